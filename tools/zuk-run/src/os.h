#pragma once

// The host versions of the game's C library: what start-up needs so far.

#include <array>
#include <cstdint>
#include <vector>

#include "guest_map.h"

namespace zuk::run {

inline constexpr size_t GUEST_HEAP_CLASSES = 32;

// The game's heap in guest memory, one free list per power-of-two class.
struct GuestHeap {
  std::array<std::vector<uint32_t>, GUEST_HEAP_CLASSES> free_lists{};
  uint64_t bytes_in_use = 0;
  uint32_t next = GUEST_HEAP_START;
  uint32_t end = GUEST_HEAP_END;
  // Just above the highest block handed out so far.
  uint32_t top() const { return next; }
};

// The state of the C-library, POSIX and CoreFoundation host functions.
// TODO: empty until those host functions exist.
struct OsState {};

inline OsState new_os_state() { return {}; }

}  // namespace zuk::run
