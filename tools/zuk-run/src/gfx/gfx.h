#pragma once

// The window and the OpenGL ES layer: the part of the runtime state they own.

#include <cstdint>
#include <string_view>

struct Cpu;

namespace zuk::run {

struct RuntimeState;

// TODO: holds no window until the window exists; frames presented stay 0.
struct GfxState {
  uint64_t frames_presented = 0;
  uint64_t inbetween_presented = 0;
  bool window_open = false;
};

// The GL import handler.
// TODO: serves no name until the OpenGL ES layer exists.
bool handle_gl_call(RuntimeState& state, Cpu& cpu, std::string_view name);

// Cached GL values found right and wrong under ZUK_GLCHECK.
struct GlCacheCheckCounts {
  uint64_t right = 0;
  uint64_t wrong = 0;
};
// TODO: both stay 0 until the GL state cache exists.
GlCacheCheckCounts gl_cache_check_counts();

}  // namespace zuk::run
