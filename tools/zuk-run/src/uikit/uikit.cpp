#include "uikit/uikit.h"

#include <fmt/format.h>

#include "core/runtime_state.h"

namespace zuk::run {

namespace {

constexpr size_t SHOWN_INTERFACE_LINES = 15;

void print_lines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) fmt::print("  {}\n", line);
}

}  // namespace

UikitState new_uikit_state(std::vector<ScriptedTouch> scripted_touches) {
  return UikitState{std::move(scripted_touches), {}, {}, {}, {}, {}};
}

void print_touch_report(const RuntimeState& state) { print_lines(state.uikit.touch_lines); }

void print_interface_log(const RuntimeState& state) { print_lines(state.uikit.interface_log); }

std::vector<std::string> uikit_watchdog_lines(RuntimeState& state, double elapsed) {
  std::vector<std::string> lines;
  std::lock_guard lock(state.uikit.report_lock);
  const auto& log = state.uikit.interface_log;
  const size_t first = log.size() > SHOWN_INTERFACE_LINES ? log.size() - SHOWN_INTERFACE_LINES : 0;
  for (size_t i = first; i < log.size(); ++i) lines.push_back(fmt::format("watchdog ui: {}", log[i]));
  for (const TimerRecord& timer : state.uikit.timers) {
    lines.push_back(fmt::format("watchdog timer {:#x}: every {:.3f} s, valid {}, scheduled {}, repeats {}, due in {:.3f} s",
                                timer.object, timer.interval, timer.valid != 0, timer.scheduled != 0,
                                timer.repeats != 0, timer.next_fire - elapsed));
  }
  return lines;
}

}  // namespace zuk::run
