#pragma once

// The drawing vocabulary of the native prompts: key caps, controller
// glyphs in the look of the controller family, D-pad and arrow-key glyphs,
// the hint column, the phone's hint panels and the action prompt box.
//
// Contract: game thread. Every builder appends overlay commands in units
// of the 480 x 320 screen and draws nothing itself; only the prompt box
// keeps state, in the record its callers lock around it.

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/gfx_layout.h"
#include "gfx/gfx_overlay.h"
#include "screens/controls.h"

namespace zuk::run {

struct RuntimeState;

// A rectangle of the 480 x 320 screen.
struct ScreenRect {
  float x = 0, y = 0, w = 0, h = 0;
  bool operator==(const ScreenRect&) const = default;
};

// What a badge shows. A kind that is neither of the keyboard's two is drawn
// as a controller glyph.
struct GlyphSpec {
  enum class Kind : uint64_t {
    FaceButton = 0,
    BackButton = 1,
    StartButton = 2,
    Shoulders = 3,
    NamedButton = 4,
    DPad = 5,
    KeyRow = 6,
    ArrowKeys = 7,
  };
  Kind kind = Kind::FaceButton;
  // The letter, button name or lit arms ("u", "d", "l", "r").
  std::string text;
  // The key texts of a key row.
  std::vector<std::string> keys;
};

// A drawn controller button in a 13-unit grid around the glyph's centre.
struct GlyphShape {
  ControllerFamily family;
  GlyphSpec::Kind kind;
  // The face button's letter; empty for the back and start buttons.
  std::string_view letter;
  std::span<const PictureElement> elements;
};

// The drawn buttons of the PS5 pad and the Switch's minus and plus; every
// other glyph is the plain one.
extern const std::span<const GlyphShape> GLYPH_SHAPES;

// One row of a hint column.
struct ControlHint {
  // The hint action, 0 "Move" to 11 "Type".
  uint8_t kind = 0;
  uint8_t variant = 0;
  std::string arms;
};

// What the action prompt box shows.
struct ActionPrompt {
  enum class State : uint8_t { Normal = 0, Alert = 1, None = 2 };
  // A 64 x 64 cell of the game's action-icon texture.
  int32_t icon_column = 0;
  int32_t icon_row = 0;
  std::optional<std::string> label;
  State state = State::None;
};

struct PromptBoxState {
  std::mutex lock;
  double shown_at = 0;
  // 0 before the first call.
  double last_now = 0;
  ActionPrompt current;
  ActionPrompt previous;
  float opacity = 0;
};

// The key text and controller button of a floor panel.
struct FloorKeys {
  std::string key;
  std::string button;
};

PromptBoxState& prompt_box_state();

void key_cap_items(std::vector<OverlayCmd>& list, std::string_view text, ScreenRect box, bool lit);
void dpad_glyph_items(std::vector<OverlayCmd>& list, float x, float y, float size, std::string_view lit_arms,
                      float unlit_alpha);
void controller_glyph_items(std::vector<OverlayCmd>& list, const GlyphSpec& glyph, float x, float y, float size);
void keyboard_glyph_items(std::vector<OverlayCmd>& list, const GlyphSpec& glyph, float x, float y);
std::vector<OverlayCmd> key_badge_items(bool glyphs, std::string_view key_text, const GlyphSpec& glyph, float x,
                                        float y, float size);
// The hint column's rectangle for that bottom edge; none for no hints.
// Hints of an unknown kind are left out of the column.
std::optional<ScreenRect> glyph_button_items(bool glyphs, const std::vector<ControlHint>& hints, float bottom);
std::vector<OverlayCmd> prompt_row_items(bool glyphs, const std::vector<ControlHint>& hints, float x, float bottom);
void hint_panel_items(std::vector<OverlayCmd>& list, ScreenRect rect);
void centred_label_items(std::vector<OverlayCmd>& list, std::string_view text, float x, float y);
void floor_panel_items(std::vector<OverlayCmd>& list, bool glyphs, float y, int32_t icon_column,
                       const FloorKeys& keys, std::string_view label);
std::vector<OverlayCmd> action_prompt_items(const ActionPrompt& prompt);
// Fades the box in and out by the time since the previous call (none at the
// first call, at most 0.1 s) and cross-fades a new prompt over the one it
// replaces. The caller holds the state's lock.
std::vector<OverlayCmd> prompt_box_items(PromptBoxState& state, double now, const ActionPrompt& prompt, bool hide,
                                         bool glyphs);

}  // namespace zuk::run
