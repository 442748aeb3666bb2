#pragma once

// The two aids for runs that hang or crash: the watchdog thread and the
// crash report.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/crash.h"

namespace zuk::run {

struct WatchdogStart {
  uint64_t seconds = 0;
  platform::SampledThread game_thread;
  // One name per OS-function index, copied when the thread starts.
  std::vector<std::string> os_function_names;
};

// Starts the watchdog on its own thread; stops the program with "failed to
// spawn thread" when it cannot.
void start_watchdog(WatchdogStart start);

// The body of the watchdog thread: reports, then ends the process with 2.
[[noreturn]] void watchdog_thread(const WatchdogStart& start);

// Prints where the thread is and gives its host-code offset, or 0 when it
// could not be sampled (then nothing is printed).
uint64_t watchdog_sample(platform::SampledThread thread);

// "module+0x..." or "0x... (no module)".
std::string describe_host_address(uintptr_t address);

// Installs crash_handler; a failure leaves the run without crash reports.
void install_crash_report();

// Prints the crash lines on standard error; async-signal-safe.
void crash_handler(const platform::CrashInfo& crash) noexcept;

}  // namespace zuk::run
