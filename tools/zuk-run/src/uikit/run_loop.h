#pragma once

// The application run loop that UIApplicationMain enters once.

struct Cpu;

namespace zuk::run {

struct RuntimeState;

// Runs timers, frames and input until the run ends.
// TODO: returns at once until the run loop exists, so a run ends after its
// launch.
inline void run_main_loop(RuntimeState&, Cpu&) {}

}  // namespace zuk::run
