#include "screens/prompt_badges.h"

namespace zuk::run {

// TODO: every builder adds nothing until the badges are drawn.

PromptBoxState& prompt_box_state() {
  static PromptBoxState state;
  return state;
}

void key_cap_items(std::vector<OverlayCmd>&, std::string_view, ScreenRect, bool) {}
void dpad_glyph_items(std::vector<OverlayCmd>&, float, float, float, std::string_view, float) {}
void controller_glyph_items(std::vector<OverlayCmd>&, const GlyphSpec&, float, float, float) {}
void keyboard_glyph_items(std::vector<OverlayCmd>&, const GlyphSpec&, float, float) {}
std::vector<OverlayCmd> key_badge_items(bool, std::string_view, const GlyphSpec&, float, float, float) { return {}; }
std::optional<ScreenRect> glyph_button_items(bool, const std::vector<ControlHint>&, float) { return {}; }
std::vector<OverlayCmd> prompt_row_items(bool, const std::vector<ControlHint>&, float, float) { return {}; }
void hint_panel_items(std::vector<OverlayCmd>&, ScreenRect) {}
void centred_label_items(std::vector<OverlayCmd>&, std::string_view, float, float) {}
void floor_panel_items(std::vector<OverlayCmd>&, bool, float, int32_t, const FloorKeys&, std::string_view) {}
std::vector<OverlayCmd> action_prompt_items(const ActionPrompt&) { return {}; }
std::vector<OverlayCmd> prompt_box_items(PromptBoxState&, double, const ActionPrompt&, bool, bool) { return {}; }

}  // namespace zuk::run
