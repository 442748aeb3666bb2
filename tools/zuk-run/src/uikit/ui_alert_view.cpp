// -[UIAlertView ...]: no alert is drawn; each answers at once as if its
// first button had been tapped, and its texts go to the output and the exit
// notes.

#include <fmt/format.h>

#include "core/runtime_state.h"
#include "objc/host_call.h"
#include "objc/host_methods.h"
#include "objc/ns_object.h"
#include "objc/objc.h"
#include "objc/objc_send.h"
#include "objc/objc_text.h"
#include "system/os.h"
#include "uikit/uikit_methods.h"

namespace zuk::run {

namespace {

uint32_t set_alert_delegate(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  state.uikit.alert_delegates[call.receiver] = call_argument(cpu, call, 0);
  return 0;
}

uint32_t set_alert_text(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const std::string text = string_of_object(state, call_argument(cpu, call, 0)).value_or("");
  fmt::print("alert text: {}\n", text);
  append_exit_note(state, "alert: " + text);
  return 0;
}

// Button 0 is tapped, then the alert is dismissed with it.
uint32_t show_alert(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const uint32_t* recorded = record_of(state.uikit.alert_delegates, call.receiver);
  if (!recorded || *recorded == 0) return 0;
  const uint32_t delegate = *recorded;
  const uint32_t delegate_class = state.core.memory.read_u32(delegate);
  for (std::string_view name : {"alertView:clickedButtonAtIndex:", "alertView:didDismissWithButtonIndex:"}) {
    if (lookup_method(state, delegate_class, register_selector(state, name)).kind == MethodLookup::Kind::None) continue;
    send_message(state, cpu, delegate, name, {call.receiver, 0});
  }
  return 0;
}

constexpr InlineMethodRow UI_ALERT_VIEW_METHODS[] = {
    {"UIAlertView", INSTANCE_SIDE, "show", show_alert},
    {"UIAlertView", INSTANCE_SIDE, "setTitle:", set_alert_text},
    {"UIAlertView", INSTANCE_SIDE, "setMessage:", set_alert_text},
    {"UIAlertView", INSTANCE_SIDE, "setDelegate:", set_alert_delegate},
    {"UIAlertView", INSTANCE_SIDE, "addButtonWithTitle:", host_method_nil},
};

}  // namespace

std::span<const InlineMethodRow> ui_alert_view_methods() { return UI_ALERT_VIEW_METHODS; }

}  // namespace zuk::run
