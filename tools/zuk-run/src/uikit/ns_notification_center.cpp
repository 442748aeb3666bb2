// -[NSNotificationCenter ...] and -[NSNotification ...].

#include "uikit/ns_notification_center.h"

#include <utility>
#include <vector>

#include "core/runtime_state.h"
#include "objc/host_call.h"
#include "objc/ns_object.h"
#include "objc/objc.h"
#include "objc/objc_text.h"
#include "uikit/uikit_methods.h"
#include "uikit/uikit_objects.h"

namespace zuk::run {

namespace {

// The guest order is observer, selector, name, object; the record starts with the name. The name
// is turned into text at registration, and one without text leaves the field unset, which
// post_notification takes as any name. Nothing looks for an existing entry, so an observer added
// twice is sent the message twice.
uint32_t add_observer(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  state.uikit.observers.push_back(NotificationObserver{string_of_object(state, call_argument(cpu, call, 2)),
                                                       call_argument(cpu, call, 0), call_argument(cpu, call, 1),
                                                       call_argument(cpu, call, 3)});
  return 0;
}

// The name and object arguments are not looked at.
uint32_t remove_observer(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const uint32_t observer = call_argument(cpu, call, 0);
  // Drops each entry of this observer, however often it was added.
  std::erase_if(state.uikit.observers, [&](const NotificationObserver& entry) { return entry.observer == observer; });
  return 0;
}

uint32_t post_notification_name(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  // A name without text is posted as an empty one, which still reaches the observers registered
  // without a name.
  const std::string name = string_of_object(state, call_argument(cpu, call, 0)).value_or("");
  post_notification(state, cpu, name, call_argument(cpu, call, 1));
  return 0;
}

// Null for an object that is no notification; the two getters below then answer nil.
const HostNotification* notification_of(const RuntimeState& state, uint32_t object) {
  return state.objc.host_objects.find_as<HostNotification>(object);
}

uint32_t notification_name(RuntimeState& state, Cpu&, const HostCall& call) {
  const HostNotification* notification = notification_of(state, call.receiver);
  return notification ? notification->name : 0;
}

uint32_t notification_object(RuntimeState& state, Cpu&, const HostCall& call) {
  const HostNotification* notification = notification_of(state, call.receiver);
  return notification ? notification->object : 0;
}

constexpr InlineMethodRow NS_NOTIFICATION_CENTER_METHODS[] = {
    {"NSNotificationCenter", INSTANCE_SIDE, "addObserver:selector:name:object:", add_observer},
    {"NSNotificationCenter", INSTANCE_SIDE, "removeObserver:", remove_observer},
    {"NSNotificationCenter", INSTANCE_SIDE, "removeObserver:name:object:", remove_observer},
    {"NSNotificationCenter", INSTANCE_SIDE, "postNotificationName:object:", post_notification_name},
    {"NSNotification", INSTANCE_SIDE, "name", notification_name},
    {"NSNotification", INSTANCE_SIDE, "object", notification_object},
};

}  // namespace

std::span<const InlineMethodRow> ns_notification_center_methods() { return NS_NOTIFICATION_CENTER_METHODS; }

void post_notification(RuntimeState& state, Cpu& cpu, std::string_view name, uint32_t object) {
  std::vector<std::pair<uint32_t, uint32_t>> receivers;
  for (const NotificationObserver& entry : state.uikit.observers) {
    // The two filters are independent, and an unset one lets everything through. An entry with no
    // name and object 0 hears every post; one with a name and object 5 hears only posts of that
    // name made with object 5.
    if ((!entry.name || *entry.name == name) && (entry.object == 0 || entry.object == object)) {
      // Only the two handles needed for delivery are copied, so the sending loop does not walk a
      // list that guest code may be changing.
      receivers.emplace_back(entry.observer, entry.selector);
    }
  }
  if (receivers.empty()) return;
  const uint32_t name_object = new_string_object(state, std::string(name));
  // One notification and one name string serve the whole post, so the receivers all get the same
  // object.
  const uint32_t notification = new_collection_object(state, "NSNotification", HostNotification{name_object, object});
  for (const auto& [observer, selector] : receivers) {
    // Guest code run for an earlier receiver can stop the CPU; the remaining receivers are then
    // skipped.
    if (cpu.stop_kind != STOP_NONE) return;
    send_and_restore(state, cpu, observer, selector, notification);
  }
}

}  // namespace zuk::run
