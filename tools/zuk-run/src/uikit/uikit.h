#pragma once

// UIKit, the run loop and touches: what the runtime core asks of them so far.

#include <string>
#include <vector>

#include "uikit/uikit_state.h"

namespace zuk::run {

struct RuntimeState;

// The part of a fresh runtime state, with the touches the command line
// scripted.
UikitState new_uikit_state(std::vector<ScriptedTouch> scripted_touches);

// The touch log of the exit report: each line after two blanks.
void print_touch_report(const RuntimeState& state);

// What the watchdog shows of UIKit from its own thread: the last exit notes
// and every timer, due times counted from `elapsed` seconds after the
// start.
std::vector<std::string> uikit_watchdog_lines(RuntimeState& state, double elapsed);

// The clock timers count in: seconds since OsState.start_instant.
double uikit_clock_now(const RuntimeState& state);

// Sleeps the host thread on that clock's side.
void uikit_sleep(const RuntimeState& state, double seconds);

}  // namespace zuk::run
