#pragma once

// The system library services' part of the runtime state: the guest heap,
// the C-library family's state, the file layer and the guest threads.
//
// Run-loop timers live with UIKit and the frame options with the core: each
// has one owner there, next to the code that uses them.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// TODO: holds only the main thread's index until guest threads exist.
struct ThreadState {
  uint32_t current = 0;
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
