#pragma once

// What frame presentation asks of the game screens each frame: which
// screens are up, the screens' own overlays and highlights, and the
// helpers that fade and outline them.
//
// Contract: game thread, apart from the fade helpers, which touch only the
// lists they are given. The questions are answered from the screen
// tracking; a producer whose screen is not followed yet gives an empty
// list. A test puts a fake in place of every answer for the whole process
// with set_screen_overlay_fake.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "gfx/gfx_overlay.h"
#include "screens/game_screens.h"

namespace zuk::run {

struct RuntimeState;

// Each screen counts as up while its stamp is set and frame < stamp + 10.
struct ScreenStamps {
  FrameStamp take = 0;
  FrameStamp dead = 0;
  FrameStamp results = 0;
  FrameStamp shop = 0;
  FrameStamp keypad = 0;
  FrameStamp memo = 0;
  FrameStamp chapter_end = 0;
  FrameStamp message = 0;
};

struct ShopSeen {
  bool up = false;
  // Which of the merchant's seven layouts, 0 to 6.
  uint8_t index = 0;
};

// A producer's commands and the highlight it proposes (kind 0: none).
struct ScreenOverlay {
  std::vector<OverlayCmd> cmds;
  SelectionRect selection;
};

// One take-screen button row that is shown or still fading out.
struct PromptFade {
  uint8_t key = 0;
  float opacity = 0;
};

// Every answer of the screens, for tests.
struct ScreenOverlayFake {
  ScreenStamps stamps;
  ShopSeen shop;
  bool radio_active = false;
  bool any_screen_up = false;
  uint32_t take_object = 0;
  // The selected take button's kind + 1; 0 none.
  uint32_t take_selection = 0;
  uint32_t phone_object = 0;
  std::array<uint64_t, 2> round_button_stamps = {0, 0};
  std::optional<SelectionRect> menu_rect;
  std::optional<SelectionRect> phone_rect;
  ScreenOverlay dead;
  ScreenOverlay results;
  ScreenOverlay round;
  std::vector<OverlayCmd> prompts;
  std::vector<OverlayCmd> qte;
};

// Null puts the defaults back.
void set_screen_overlay_fake(const ScreenOverlayFake* fake);
// The fake in place; null when the screens answer for themselves.
const ScreenOverlayFake* screen_overlay_fake();

ScreenStamps screen_stamps(const RuntimeState& state);
ShopSeen shop_screen_seen(uint64_t frame);
// The take screen's guest object; 0 none.
uint32_t take_screen_object();
uint32_t take_screen_selection();
// The phone's guest object; 0 none.
uint32_t phone_object();
// Frame + 1 when the game showed the radio screen's left or right button.
std::array<uint64_t, 2> round_button_stamps();

SelectionRect menu_selection_rect(uint64_t frame, SelectionRect given);
SelectionRect phone_selection_rect(const RuntimeState& state, uint64_t frame, SelectionRect current);

ScreenOverlay draw_dead_overlay(double t, uint64_t frame, uint8_t glyph_style);
ScreenOverlay draw_results_overlay(double t, uint64_t frame, uint8_t glyph_style);
ScreenOverlay draw_round_buttons(RuntimeState& state, double t, uint64_t frame, uint8_t glyph_style);
std::vector<OverlayCmd> push_screen_prompts(RuntimeState& state, uint64_t frame, uint8_t glyph_style);
std::vector<OverlayCmd> draw_qte_prompt(RuntimeState& state, uint64_t frame, uint8_t glyph_style);
void push_glow_rings(std::vector<OverlayCmd>& list, float x, Rgb colour);

// Appends every source command faded to the opacity.
void extend_faded_overlay_cmds(std::vector<OverlayCmd>& destination, const std::vector<OverlayCmd>& source,
                               float opacity);

// Drops the faded-out entries other than the key's; key 255 keeps only the
// entries still visible. The caller holds the list's lock; this takes none.
void prune_faded_entries(std::vector<PromptFade>& entries, uint8_t key);

// The outline of a rectangle of the 480 x 320 screen as quads of the given
// thickness, inside the rectangle, with raw GL.
void draw_gl_rect(const GlEntryPoints& gl, const SelectionRect& rect, Rgba colour, float thickness);

}  // namespace zuk::run
