#pragma once

// What a screen handler hands presentation at the end of its frame.
// TODO: goes once the dispatcher's publish_input_frame is on main; the
// handlers then publish these fields themselves.

#include <cstdint>
#include <optional>
#include <vector>

#include "gfx/gfx_overlay.h"

namespace zuk::run {

// The screen modes presentation compares with the screens up when it draws.
inline constexpr uint8_t INPUT_MODE_TAKE = 1;
inline constexpr uint8_t INPUT_MODE_DEAD = 2;
inline constexpr uint8_t INPUT_MODE_RESULTS = 3;
inline constexpr uint8_t INPUT_MODE_OTHER = 6;

struct ScreenInputFrame {
  std::vector<OverlayCmd> items;
  uint64_t notices_start = 0;
  uint8_t mode = INPUT_MODE_OTHER;
  std::optional<SelectionRect> selection;
  uint64_t prompt_start = 0;
  uint64_t prompt_end = 0;
  bool draw_pointer = false;
};

}  // namespace zuk::run
