#pragma once

// What a screen handler hands back at the end of its frame: the overlay
// list and the fields the screen input machine publishes with it.

#include <cstdint>
#include <optional>
#include <vector>

#include "gfx/gfx_overlay.h"
#include "screens/prompt_badges.h"

namespace zuk::run {

struct RuntimeState;

// The screen modes presentation compares with the screens up when it draws.
inline constexpr uint8_t INPUT_MODE_TAKE = 1;
inline constexpr uint8_t INPUT_MODE_DEAD = 2;
inline constexpr uint8_t INPUT_MODE_RESULTS = 3;
inline constexpr uint8_t INPUT_MODE_NATIVE = 4;
inline constexpr uint8_t INPUT_MODE_RADIO = 5;
inline constexpr uint8_t INPUT_MODE_OTHER = 6;

struct ScreenInputFrame {
  std::vector<OverlayCmd> items;
  // The first notice item.
  uint64_t notices_start = 0;
  uint8_t mode = INPUT_MODE_OTHER;
  std::optional<ScreenRect> selection;
  // [prompt_start, prompt_end) are the prompt-box items.
  uint64_t prompt_start = 0;
  uint64_t prompt_end = 0;
  bool draw_pointer = true;
};

// A frame of only the notices (none of them without a window).
ScreenInputFrame notices_frame(const RuntimeState& runtime, double now, uint8_t mode);

// The notices follow the frame's items, from notices_start on.
void append_notices(ScreenInputFrame& frame, const RuntimeState& runtime, double now);

}  // namespace zuk::run
