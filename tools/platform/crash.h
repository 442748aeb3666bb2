#pragma once

// Crash reports, host modules, thread sampling and the stacks they read:
// the runtime host's view of its own threads when something goes wrong.
// Everything here that a signal handler calls is async-signal-safe.

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/result.h"

namespace zuk::platform {

// A thread's stack, [low, high); both 0 when unknown.
struct StackRange {
  uintptr_t low = 0;
  uintptr_t high = 0;
};

// Windows exception codes, which the crash report names.
inline constexpr uint32_t EXCEPTION_ACCESS_VIOLATION = 0xC0000005;
inline constexpr uint32_t EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001D;
inline constexpr uint32_t EXCEPTION_PRIV_INSTRUCTION = 0xC0000096;
inline constexpr uint32_t EXCEPTION_STACK_OVERFLOW = 0xC00000FD;

// How far below a stack's low limit a fault still counts as overflowing it.
inline constexpr uintptr_t STACK_GUARD_SPAN = uintptr_t(1) << 20;

// The exception code of a fault signal with its si_code and fault address,
// taken on a thread with the given stack; 0 for signals the report skips.
uint32_t crash_exception_code(int signal, int code, uintptr_t data_address, StackRange stack);

struct CrashInfo {
  uint32_t exception_code = 0;
  // The faulting instruction.
  uintptr_t address = 0;
  uintptr_t data_address = 0;
  StackRange stack;
};

using CrashHandler = void (*)(const CrashInfo& info) noexcept;

// Calls `handler` on an alternate stack of the calling thread for SIGSEGV,
// SIGBUS and SIGILL with a reported code; after it returns, the signal ends
// the process as it would have without a handler.
Status install_crash_handler(CrashHandler handler);

// Writes all the bytes to standard error with write(2).
void write_standard_error(std::string_view text) noexcept;

// The stack of the calling thread, kept for its crash reports and samples.
StackRange current_thread_stack();

// From now on the calling thread runs on this stack, which its crash reports
// and samples read; null goes back to the thread's own. The range must stay
// alive while it is in use.
void set_running_stack(const StackRange* range) noexcept;

// The stack the calling thread runs on now.
StackRange running_stack() noexcept;

// A loaded module: the executable or a shared library.
struct HostModule {
  // The file name, without its folder.
  const char* name = "";
  uintptr_t base = 0;
};

// The module holding the address, from the table taken at the last refresh.
std::optional<HostModule> find_host_module(uintptr_t address) noexcept;

// Takes the table of loaded modules again; loading a SharedLibrary does it.
void refresh_host_modules();

// The base of the running executable's own module.
uintptr_t executable_base() noexcept;

// A thread that another thread can sample.
struct SampledThread {
  uint64_t id = 0;
};

// The calling thread, made ready for sampling.
SampledThread sampled_current_thread();

struct ThreadSample {
  uintptr_t instruction = 0;
  uintptr_t stack_pointer = 0;
  // The high limit of the thread's stack; 0 when unknown.
  uintptr_t stack_high = 0;
};

// Interrupts the thread with a signal whose handler copies where it was, and
// waits for that copy; nothing when the thread did not answer in time. Only
// one thread may sample at a time.
std::optional<ThreadSample> sample_thread(SampledThread thread);

// The 8-byte word at the address of a stack that another thread is using;
// read without the address sanitizer's checks, which know nothing of it.
uint64_t read_foreign_stack_word(uintptr_t address) noexcept;

}  // namespace zuk::platform
