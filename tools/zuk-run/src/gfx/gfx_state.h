#pragma once

// The window and the OpenGL ES layer: the part of the runtime state they own.

#include <cstdint>

namespace zuk::run {

// TODO: holds no window until the window exists; frames presented stay 0.
struct GfxState {
  uint64_t frames_presented = 0;
  uint64_t inbetween_presented = 0;
  bool window_open = false;
};

}  // namespace zuk::run
