#pragma once

// The system library services' part of the runtime state: the guest heap,
// the C-library family's state, the file layer and the guest threads.
//
// Run-loop timers live with UIKit and the frame options with the core: each
// has one owner there, next to the code that uses them.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/threads.h"
#include "system/os_heap.h"

namespace zuk::run {

// The state of the C-library, POSIX and CoreFoundation host functions.
struct OsState {
  // Printed by the exit report, one line each.
  std::vector<std::string> exit_notes;
  // Zero of the runtime's monotonic clock.
  std::chrono::steady_clock::time_point start_instant;
  // The run loop stops at its next pass.
  bool quit_requested = false;
};

// A function registered with __cxa_atexit; never called.
struct AtexitEntry {
  uint32_t function = 0;
  uint32_t argument = 0;
};

inline constexpr std::string_view GUEST_SANDBOX = "/User/Applications/00000000-0000-0000-0000-ZUK-PORT0000";

struct FsState {
  // The game archive, read-only; unset when it could not be opened.
  std::optional<std::filesystem::path> bundle;
  // The sandbox folder, "/" and the application folder's name.
  std::string bundle_guest_path;
  std::optional<std::filesystem::path> home;
  // Guest descriptors in use; 0, 1 and 2 are the standard streams.
  std::vector<int> descriptors;
  uint64_t files_opened = 0;
};

// A guest thread's routine and argument, kept until it first runs.
struct ThreadStart {
  uint32_t routine = 0;
  uint32_t argument = 0;
};

// One guest thread; its number is its index + 1, the main thread's 1.
struct GuestThread {
  // Thread-specific values, indexed by key.
  std::vector<uint32_t> specific_values;
  // The blocking call the thread is inside; empty when none.
  std::string last_call;
  // None for the main thread until the first thread is made.
  std::unique_ptr<platform::HostFiber> fiber;
  std::optional<ThreadStart> start;
  uint32_t exit_value = 0;
  // The initial guest sp.
  uint32_t stack_top = 0;
  bool finished = false;
};

// Every mutex is recursive.
struct GuestMutex {
  // A thread index; none when unlocked.
  std::optional<uint32_t> owner;
  uint32_t depth = 0;
};

// What the waits of guest threads read and how they pause the host; empty
// functions are the runtime's monotonic clock and a real sleep. Tests move
// time and count sleeps instead of waiting.
struct ThreadClock {
  // Seconds since OsState.start_instant.
  std::function<double()> now;
  std::function<void(double seconds)> sleep;
};

struct ThreadState {
  // Index 0 is the main thread.
  std::vector<GuestThread> threads;
  // Keyed by guest address.
  std::map<uint32_t, GuestMutex> mutexes;
  // Signal counts, keyed by guest address.
  std::map<uint32_t, uint64_t> conditions;
  std::map<uint32_t, int64_t> semaphores;
  // The index of the thread whose fiber runs now.
  uint32_t current = 0;
  uint32_t next_semaphore_id = 0x5E00;
  uint32_t next_key = 0;
  // Switches made by waiting threads since a wait last ended or the host
  // last slept.
  uint32_t switch_count = 0;
  ThreadClock clock;
};

struct SystemState {
  GuestHeap heap;
  OsState os;
  FsState fs;
  ThreadState threads;
  std::vector<AtexitEntry> atexit_list;
  // Head of the chain of unwinding function contexts; 0 when empty.
  uint32_t sjlj_head = 0;
};

}  // namespace zuk::run
