// +[NSTimer ...], -[NSTimer ...] and -[NSRunLoop ...]: the host side of the
// game's timers. Records change under the exit notes' lock, which the
// watchdog reads them with.

#include "uikit/ns_timer.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "core/runtime_state.h"
#include "gfx/gfx.h"
#include "objc/host_call.h"
#include "objc/ns_object.h"
#include "objc/objc.h"
#include "objc/objc_impl.h"
#include "system/os.h"
#include "uikit/uikit.h"
#include "uikit/uikit_methods.h"
#include "uikit/uikit_objects.h"

namespace zuk::run {

namespace {

// Adds the note of this kind of timer, the target's class and the
// selector, unless one is there already.
void note_timer_kind(RuntimeState& state, double interval, uint32_t target, uint32_t selector) {
  const std::string desc =
      fmt::format("-> -[{} {}]", class_name_of_object(state, target), selector_name(state, selector));
  for (const std::string& note : last_exit_notes(state, SIZE_MAX)) {
    if (note.starts_with("timer") && note.find(desc) != std::string::npos) return;
  }
  append_exit_note(state, fmt::format("timer every {:.4f} s {} (repeats of this one not logged)", interval, desc));
}

// Applies `change` to every record of the timer; true when there was one.
template <typename Change>
bool change_records(RuntimeState& state, uint32_t timer, Change change) {
  auto lock = lock_exit_notes(state);
  bool found = false;
  for (TimerRecord& record : state.uikit.timers) {
    if (record.timer != timer) continue;
    change(record);
    found = true;
  }
  return found;
}

// The first record of the timer, copied; nothing when it has none.
std::optional<TimerRecord> first_record(RuntimeState& state, uint32_t timer) {
  std::optional<TimerRecord> first;
  change_records(state, timer, [&](const TimerRecord& record) {
    if (!first) first = record;
  });
  return first;
}

uint32_t timer_invalidate(RuntimeState& state, Cpu&, const HostCall& call) {
  change_records(state, call.receiver, [](TimerRecord& record) { record.valid = 0; });
  return 0;
}

uint32_t timer_is_valid(RuntimeState& state, Cpu&, const HostCall& call) {
  bool valid = false;
  change_records(state, call.receiver, [&](const TimerRecord& record) { valid = valid || record.valid != 0; });
  return valid ? 1 : 0;
}

uint32_t timer_user_info(RuntimeState& state, Cpu&, const HostCall& call) {
  const auto record = first_record(state, call.receiver);
  return record ? record->user_info : 0;
}

uint32_t timer_interval(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const auto record = first_record(state, call.receiver);
  return answer_double(cpu, record ? record->interval : 0.0);
}

// The mode is not looked at.
uint32_t add_timer_for_mode(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  change_records(state, call_argument(cpu, call, 0), [](TimerRecord& record) { record.scheduled = 1; });
  return 0;
}

uint32_t get_cf_run_loop(RuntimeState& state, Cpu&, const HostCall& call) {
  const auto& singletons = state.uikit.singletons;
  auto shared = singletons.find("NSRunLoop");
  if (shared == singletons.end()) return call.receiver;
  return std::max(call.receiver, shared->second);
}

constexpr InlineMethodRow NS_TIMER_METHODS[] = {
    {"NSTimer", CLASS_SIDE, "scheduledTimerWithTimeInterval:target:selector:userInfo:repeats:", schedule_timer},
    {"NSTimer", CLASS_SIDE, "timerWithTimeInterval:target:selector:userInfo:repeats:", schedule_timer},
    {"NSTimer", INSTANCE_SIDE, "invalidate", timer_invalidate},
    {"NSTimer", INSTANCE_SIDE, "isValid", timer_is_valid},
    {"NSTimer", INSTANCE_SIDE, "userInfo", timer_user_info},
    {"NSTimer", INSTANCE_SIDE, "timeInterval", timer_interval},
    {"NSRunLoop", INSTANCE_SIDE, "addTimer:forMode:", add_timer_for_mode},
    {"NSRunLoop", INSTANCE_SIDE, "getCFRunLoop", get_cf_run_loop},
};

}  // namespace

std::span<const InlineMethodRow> ns_timer_methods() { return NS_TIMER_METHODS; }

double timer_step(double interval) {
  constexpr double SHORTEST_STEP = 0.001;
  // Written so that NaN takes the floor.
  return interval >= SHORTEST_STEP ? interval : SHORTEST_STEP;
}

uint32_t schedule_timer(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const double interval = std::bit_cast<double>(call_argument_u64(cpu, call, 0));
  const uint32_t target = call_argument(cpu, call, 2);
  const uint32_t selector = call_argument(cpu, call, 3);
  const uint32_t user_info = call_argument(cpu, call, 4);
  const uint8_t repeats = (call_argument(cpu, call, 5) & 0xFF) != 0 ? 1 : 0;
  const uint8_t scheduled = selector_name(state, call.selector).starts_with("scheduled") ? 1 : 0;
  const uint32_t timer = allocate_instance(state, class_for_name(state, "NSTimer"));
  const double now = uikit_clock_now(state);
  // Looked up at every call: the empty value counts as set.
  if (std::getenv("ZUK_TIMER_LOG") != nullptr) {
    fmt::print("timer t={:.4f} interval={:.4f} frame={}\n", now, interval, current_frame(state));
  }
  {
    auto lock = lock_exit_notes(state);
    state.uikit.timers.push_back(
        TimerRecord{interval, now + (interval > 0 ? interval : 0.0), timer, target, selector, user_info, repeats,
                    scheduled, 1});
  }
  note_timer_kind(state, interval, target, selector);
  return timer;
}

}  // namespace zuk::run
