#pragma once

// For tests that drive the screen handlers with InputState filled by hand:
// one frame of held input as the dispatcher leaves it, and the input log
// lines the handlers wrote.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "input/input.h"
#include "input/input_state.h"
#include "screen_harness.h"

namespace zuk::run::test {

// The frame-start copies become the previous frame's held sets, the given
// keys and buttons are held, and released ones leave the suppressed sets.
inline void hold(InputState& state, std::vector<uint32_t> keys, std::vector<uint32_t> buttons = {}, XY stick = {}) {
  state.keys_at_frame_start = state.held_keys;
  state.buttons_at_frame_start = state.held_buttons;
  state.held_keys = {keys.begin(), keys.end()};
  state.held_buttons = {buttons.begin(), buttons.end()};
  std::erase_if(state.suppressed_keys, [&](uint32_t k) { return !state.held_keys.contains(k); });
  std::erase_if(state.suppressed_buttons, [&](uint32_t b) { return !state.held_buttons.contains(b); });
  state.left_stick = stick;
}

// The lines the input log kept after the first `from`.
inline std::vector<std::string> log_lines_since(size_t from) {
  std::vector<std::string> lines = input_log_lines();
  return {lines.begin() + std::ptrdiff_t(std::min(from, lines.size())), lines.end()};
}

}  // namespace zuk::run::test
