#pragma once

// What the GL import handler keeps for other host code: the GL error the
// ZUK_GLERR check took out of GL, and the game's last colour array.

#include <cstdint>
#include <mutex>

namespace zuk::run {

// 0 when empty; the game's next glGetError takes it.
struct PendingGlError {
  std::mutex mutex;
  uint32_t value = 0;
};
extern PendingGlError pending_gl_error;

struct LastColorPointer {
  std::mutex mutex;
  uint32_t size = 0;
  uint32_t type = 0;
  uint32_t stride = 0;
  // A host pointer, or the offset into the buffer bound when declared.
  const void* data = nullptr;
  bool buffer_bound = false;
};
extern LastColorPointer last_color_pointer;

}  // namespace zuk::run
