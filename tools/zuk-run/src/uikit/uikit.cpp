/*
 * Sets up the UIKit part of the runtime state, reports on touches and timers, and supplies the
 * clock and the sleep. The last two use the functions in the state's clock where they are set, and
 * the host's steady clock and thread sleep otherwise.
 */
#include "uikit/uikit.h"

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "core/runtime_state.h"
#include "system/os.h"

namespace zuk::run {

namespace {

constexpr size_t SHOWN_NOTES = 15;

}  // namespace

UikitState new_uikit_state(std::vector<ScriptedTouch> scripted_touches) {
  UikitState uikit;
  uikit.scripted_touches = std::move(scripted_touches);
  return uikit;
}

void print_touch_report(const RuntimeState& state) {
  for (const std::string& line : state.uikit.touch_lines) fmt::print("  {}\n", line);
}

std::vector<std::string> uikit_watchdog_lines(RuntimeState& state, double elapsed) {
  std::vector<std::string> lines;
  for (const std::string& note : last_exit_notes(state, SHOWN_NOTES)) lines.push_back(fmt::format("watchdog ui: {}", note));
  // Held until the return, so over the whole walk of the timers.
  auto lock = lock_exit_notes(state);
  for (const TimerRecord& timer : state.uikit.timers) {
    // An overdue timer shows a negative time: next_fire 12.5 at elapsed 13 gives -0.500.
    lines.push_back(fmt::format("watchdog timer {:#x}: every {:.3f} s, valid {}, scheduled {}, repeats {}, due in {:.3f} s",
                                timer.timer, timer.interval, timer.valid != 0, timer.scheduled != 0,
                                timer.repeats != 0, timer.next_fire - elapsed));
  }
  return lines;
}

double uikit_clock_now(const RuntimeState& state) {
  if (state.uikit.clock.now) return state.uikit.clock.now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - state.system.os.start_instant).count();
}

void uikit_sleep(const RuntimeState& state, double seconds) {
  if (state.uikit.clock.sleep) return state.uikit.clock.sleep(seconds);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace zuk::run
