/*
 * Reports where a game that is still running after a set time is spending it, then ends the
 * process, and also prints the short report for a crash. The watchdog lives on a detached thread:
 * it sleeps, samples the game thread's host position and stack, polls the last OS call, prints the
 * state lines if a state has been published, and exits. What it knows of OS calls comes from
 * shared atomics that it only reads. The crash path shares add_host_address with it and builds its
 * lines in fixed buffers, because a signal handler must not allocate.
 */
#include "core/watchdog.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/fatal.h"
#include "core/game.h"
#include "core/game_debug.h"
#include "core/game_dispatch.h"
#include "core/options.h"
#include "core/settings.h"
#include "core/signal_text.h"
#include "gfx/gfx.h"
#include "objc/objc.h"
#include "platform/process.h"
#include "platform/threads.h"
#include "uikit/uikit.h"

namespace zuk::run {

namespace {

using namespace std::chrono_literals;

constexpr auto SAMPLE_PAUSE = 20ms;
constexpr auto PROFILE_PAUSE = 3ms;
constexpr auto OS_CALL_PAUSE = 25ms;
// 40 samples, 25 ms apart, take about one second; watchdog_thread sleeps one second less to make
// room for them.
constexpr uint32_t OS_CALL_SAMPLES = 40;
constexpr size_t SHOWN_OS_CALL_SAMPLES = 8;
// 65536 words of 8 bytes limit the scan to 512 KiB of stack.
constexpr uint64_t MAX_STACK_WORDS = 65536;
constexpr size_t SHOWN_RETURN_ADDRESSES = 12;
// Words between the executable's base and this far above it look like its
// return addresses.
constexpr uintptr_t EXECUTABLE_SPAN = uintptr_t(64) << 20;
constexpr int WATCHDOG_EXIT_CODE = 2;

std::string os_function_name(const std::vector<std::string>& names, uint32_t index) {
  // An index past the list, such as one seen before any call was recorded, must not be used to
  // read it.
  return index < names.size() ? names[index] : "none";
}

uint64_t host_code_offset(std::optional<platform::ThreadSample> sample) {
  // A failed sample counts as offset 0, so it still shows up in the profile.
  return sample ? uint64_t(sample->instruction - platform::executable_base()) : 0;
}

// Blocks for at least 3 ms per sample, so 1000 samples add three seconds or more to the report.
void print_profile(const WatchdogStart& start, uint64_t samples) {
  std::map<uint64_t, uint64_t> counts;
  for (uint64_t i = 0; i < samples; ++i) {
    ++counts[host_code_offset(platform::sample_thread(start.game_thread))];
    std::this_thread::sleep_for(PROFILE_PAUSE);
  }
  std::vector<std::pair<uint64_t, uint64_t>> sorted(counts.begin(), counts.end());
  // The map yields offsets in ascending order and the sort is stable, so equal counts stay ordered
  // by offset.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> pairs;
  for (const auto& [offset, count] : sorted) pairs.push_back(fmt::format("{:#x}:{}", offset, count));
  fmt::print("watchdog profile: {}\n", fmt::join(pairs, " "));
}

void print_os_call_samples(const WatchdogStart& start) {
  std::vector<std::pair<uint64_t, uint32_t>> counts;
  for (uint32_t i = 0; i < OS_CALL_SAMPLES; ++i) {
    // One word holds the whole call: the low 32 bits index the function names and the high 32 bits
    // are the calling address. 0x0001234500000007 prints name 7 "from 0x12345". Comparing whole
    // words counts the same function separately for each caller.
    const uint64_t word = last_os_call.load(std::memory_order_relaxed);
    auto found = std::find_if(counts.begin(), counts.end(), [&](const auto& entry) { return entry.first == word; });
    if (found == counts.end()) {
      counts.emplace_back(word, 1);
    } else {
      ++found->second;
    }
    std::this_thread::sleep_for(OS_CALL_PAUSE);
  }
  std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  // At most 8 lines are shown, so the printed counts need not add up to 40.
  for (size_t i = 0; i < counts.size() && i < SHOWN_OS_CALL_SAMPLES; ++i) {
    const auto [word, count] = counts[i];
    fmt::print("watchdog sample: {:2}/{}  {} from {:#x}\n", count, OS_CALL_SAMPLES,
               os_function_name(start.os_function_names, uint32_t(word)), word >> 32);
  }
}

void print_last_call_line(const WatchdogStart& start) {
  const uint64_t word = last_os_call.load(std::memory_order_relaxed);
  // The acquire load keeps the loads of r1, r2 and the count from moving ahead of it.
  const uint32_t r0 = last_os_call_r0.load(std::memory_order_acquire);
  const uint32_t args[] = {r0, last_os_call_r1.load(std::memory_order_relaxed),
                           last_os_call_r2.load(std::memory_order_relaxed)};
  const uint64_t count = os_call_count.load(std::memory_order_relaxed);
  fmt::print("watchdog: still running after {} s ({} OS calls); last OS call {}({:#x}) from {:#x}\n", start.seconds,
             count, os_function_name(start.os_function_names, uint32_t(word)), fmt::join(args, ", "), word >> 32);
}

void print_state_lines(RuntimeState& state) {
  // Counts from the first use of the origin, not from the moment the watchdog started.
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - process_time_origin()).count();
  for (const std::string& line : uikit_watchdog_lines(state, elapsed)) fmt::print("{}\n", line);
  if (auto frames = window_frames_presented(state)) fmt::print("watchdog: frames presented {}\n", *frames);
  report_missing_methods(state);
}

void run_watchdog(void* start) { watchdog_thread(*static_cast<const WatchdogStart*>(start)); }

// Writes into the caller's fixed buffer, so the crash handler can use it. With a module based at
// 0x400000, address 0x401a20 becomes the module's name followed by "+0x1a20".
void add_host_address(SignalText& text, uintptr_t address) noexcept {
  if (auto module = platform::find_host_module(address)) {
    text.add(module->name).add("+").add_hex(address - module->base);
  } else {
    text.add_hex(address).add(" (no module)");
  }
}

}  // namespace

std::string describe_host_address(uintptr_t address) {
  SignalText text;
  add_host_address(text, address);
  return std::string(text.view());
}

uint64_t watchdog_sample(platform::SampledThread thread) {
  const auto sample = platform::sample_thread(thread);
  // Sleeps even after a failed sample, so that two calls in a row stay 20 ms apart.
  std::this_thread::sleep_for(SAMPLE_PAUSE);
  if (!sample) return 0;
  const uintptr_t base = platform::executable_base();
  // The comparison keeps the unsigned subtraction from wrapping when the stack pointer is not
  // below the top; no words are read then.
  const uint64_t words = sample->stack_high > sample->stack_pointer
                             ? std::min<uint64_t>((sample->stack_high - sample->stack_pointer) / 8, MAX_STACK_WORDS)
                             : 0;
  std::vector<std::string> returns;
  for (uint64_t i = 0; i < words && returns.size() < SHOWN_RETURN_ADDRESSES; ++i) {
    const uint64_t value = platform::read_foreign_stack_word(sample->stack_pointer + 8 * i);
    // Any word in the range counts, so plain data that happens to fall there is listed too.
    // Subtracting the base gives offsets that stay comparable between runs wherever the executable
    // is loaded.
    if (value > base && value < base + EXECUTABLE_SPAN) returns.push_back(fmt::format("{:#x}", value - base));
  }
  fmt::print("watchdog: thread at {}; exe return addresses on its stack: {}\n",
             describe_host_address(sample->instruction), fmt::join(returns, " "));
  return uint64_t(sample->instruction) - base;
}

void watchdog_thread(const WatchdogStart& start) {
  // For 10 seconds this sleeps 9; two samples of 20 ms and 40 polls of 25 ms then bring the
  // summary line to about 10.04 s, before any profiling time.
  if (start.seconds > 1) std::this_thread::sleep_for(std::chrono::seconds(start.seconds - 1));
  const uint64_t first = watchdog_sample(start.game_thread);
  const uint64_t second = watchdog_sample(start.game_thread);
  fmt::print("watchdog host code offsets: {:#x} {:#x}\n", first, second);
  // Only a valid number in ZUK_PROFILE starts the profile.
  if (auto samples = read_number_u64(platform::environment_value("ZUK_PROFILE"))) print_profile(start, *samples);
  print_os_call_samples(start);
  print_last_call_line(start);
  // The watchdog may fire before the state is published; the host and OS call lines above do not
  // need it.
  if (RuntimeState* state = published_runtime_state()) {
    print_state_lines(*state);
    if (auto coverage = coverage_file_setting()) write_coverage_file(*coverage);
  }
  // _Exit need not write out buffered output, so the report has to be flushed here or it could be
  // lost.
  std::fflush(stdout);
  // The game thread goes on meanwhile: no exit handlers may run under it.
  std::_Exit(WATCHDOG_EXIT_CODE);
}

void start_watchdog(WatchdogStart start) {
  // The thread keeps its record until it ends the process.
  auto* record = new WatchdogStart(std::move(start));
  // Without its thread the requested time limit would silently not apply, so the run ends here.
  if (auto started = platform::start_detached_thread(run_watchdog, record); !started) fatal("failed to spawn thread");
}

void install_crash_report() {
  // Without the handler a crash still ends the run, only unexplained.
  (void)platform::install_crash_handler(crash_handler);
}

void crash_handler(const platform::CrashInfo& crash) noexcept {
  // Each line has its own buffer and is written as soon as it is complete, so the address line is
  // already out if a later step fails.
  SignalText where;
  where.add("crash: exception ").add_hex(crash.exception_code).add(" at ");
  add_host_address(where, crash.address);
  where.add(" (data address ").add_hex(crash.data_address).add(")\n");
  platform::write_standard_error(where.view());
  SignalText stack;
  stack.add("stack ").add_hex(crash.stack.low).add("..").add_hex(crash.stack.high).add("\n");
  platform::write_standard_error(stack.view());
  print_last_os_call();
}

}  // namespace zuk::run
