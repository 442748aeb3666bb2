#pragma once

// Guest threads as fibers on the game thread: what start-up needs so far.

#include <cstdint>

namespace zuk::run {

// TODO: holds only the main thread's index until guest threads exist.
struct ThreadState {
  uint32_t current = 0;
};

}  // namespace zuk::run
