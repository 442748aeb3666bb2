#pragma once

// The input frame the input side hands the window once per pass: the
// overlay list and what presentation needs to draw it and the pointer.
//
// Contract: game thread, with the input state locked.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "gfx/gfx_overlay.h"
#include "gfx/gfx_state.h"
#include "input/input_state.h"
#include "uikit/touch.h"

namespace zuk::run {

struct RuntimeState;

// The window's input fields, under the window's names. The input side's
// names: `notices_start` is screen_items_end, `mode` is overlay_screen,
// `prompt_start` and `prompt_end` are hidden_range, `selection` is
// selection_default, the controller scheme is glyph_style and
// follow-mouse is track_system_mouse.
struct InputFrameFields {
  std::vector<OverlayCmd> overlay_cmds;
  uint64_t screen_items_end = 0;
  uint8_t overlay_screen = 6;
  std::pair<uint64_t, uint64_t> hidden_range{0, 0};
  SelectionRect selection_default;
  uint8_t glyph_style = 0;
  // Window coordinates; none while the pointer is not drawn.
  std::optional<PointerPosition> pointer_pos;
  uint8_t track_system_mouse = 0;
};

// The fields of one frame; the pointer is drawn when asked for, placed,
// shown and the window has the focus, at its place in the window.
InputFrameFields input_frame_fields(const InputState& state, const std::optional<Letterbox>& box,
                                    std::vector<OverlayCmd> overlays, uint64_t notices_start, uint8_t mode,
                                    SelectionRect selection, uint64_t prompt_start, uint64_t prompt_end,
                                    bool draw_pointer);

// Stores every field into the window at once.
void store_input_frame(GfxWindow& window, InputFrameFields fields);

// Hands the frame's overlays to the window, with the pointer when it is
// asked for, placed and shown, and the system cursor shown exactly while
// the window has no focus. Nothing without a window.
void publish_input_frame(RuntimeState& runtime, const InputState& state, std::vector<OverlayCmd> overlays,
                         uint64_t notices_start, uint8_t mode, SelectionRect selection, uint64_t prompt_start,
                         uint64_t prompt_end, bool draw_pointer);

}  // namespace zuk::run
