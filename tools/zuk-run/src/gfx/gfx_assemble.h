#pragma once

// The per-frame choice of native overlays: what the input side published,
// the screens' producers, the take screen's fading button rows and the
// radio screen's corner badges, and which highlight to draw.
//
// Contract: game thread only. The take rows' fades and the take buttons
// drawn last are process-wide, each under its own lock; the take screen's
// code may take the fades' lock around prune_faded_entries.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gfx/gfx_overlay.h"

namespace zuk::run {

struct RuntimeState;

// What the input side publishes once per pass for the next presentation.
struct InputOverlayFrame {
  std::vector<OverlayCmd> overlay_cmds;
  // Items before this index were built for the screen `overlay_screen`.
  uint64_t screen_items_end = 0;
  uint8_t overlay_screen = 6;
  // [first, second) of overlay_cmds, left out while the game is busy.
  std::pair<uint64_t, uint64_t> hidden_range{0, 0};
  // Whether the pointer has a position (it is not hidden).
  bool pointer_shown = false;
  SelectionRect selection_default;
  uint8_t glyph_style = 0;
};

struct AssembledOverlays {
  std::vector<OverlayCmd> cmds;
  SelectionRect selection;
  bool pointer_shown = false;
  // 0 HUD, 1 take, 2 dead, 3 results, 4 another menu screen, 5 radio, 255
  // none.
  uint8_t screen_code = 255;
};

struct PromptButtonLook {
  std::string glyph;
  std::string label;
  std::string key;
  float icon_col = 0;
  float icon_row = 0;
  bool glow = false;
};

// Kind 0 OK, 1 Use, 2 Take, 3 Leave, at its centre x.
struct TakeButtonPlace {
  uint8_t kind = 0;
  float cx = 0;
};

// Reads the runtime clock (thread_clock_now) for the fades and producers.
AssembledOverlays assemble_overlays(RuntimeState& state, const InputOverlayFrame& input, uint64_t frame);

// Appends one labelled button with its icon and key badge.
void push_prompt_button(const PromptButtonLook& look, std::vector<OverlayCmd>& list, float cx, uint8_t glyph_style);

// The width push_prompt_button gives this button.
float prompt_button_width(const PromptButtonLook& look, uint8_t glyph_style);

// The buttons of a take choice set: 0 Take and Leave, 1 Take, Use and
// Leave, anything else OK.
std::vector<TakeButtonPlace> take_row(uint8_t key);
// A take button of that kind for the controller family.
PromptButtonLook take_button_look(uint8_t kind, uint8_t family);

// The take buttons of the row presentation drew last for the current take
// screen; empty when none.
std::vector<TakeButtonPlace> take_buttons_drawn_last();

}  // namespace zuk::run
