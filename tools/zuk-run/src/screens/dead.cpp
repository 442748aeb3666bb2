/*
 * Follows the game's dead screen from a hook, draws two buttons over it and answers which one a
 * point hits. The hook updates the shared presence and, on a new opening, resets the focus; the
 * overlay then reads that presence to drive the fade and the selection rectangle. Drawing and hit
 * test take centre and width from the same table and helper, so they agree.
 */
#include "screens/dead.h"

#include <algorithm>

#include "core/runtime_state.h"
#include "gfx/gfx_assemble.h"
#include "screens/game_screens.h"
#include "screens/screen_addresses.h"
#include "screens/screen_object.h"

namespace zuk::run {

namespace {

struct DeadScreenButton {
  float centre_x;
  PromptButtonLook look;
};

const DeadScreenButton& dead_button(size_t id) {
  // The order must match DeadButton, since dead_button_at casts the index to it; ids are not
  // range-checked.
  static const DeadScreenButton buttons[] = {
      {188, {"A", "Retry", "E", 3, 3, false}},
      {292, {"B", "Quit", "Esc", 7, 2, false}},
  };
  return buttons[id];
}

constexpr size_t DEAD_BUTTON_COUNT = 2;

// The drawn button's width; its highlight and hit span share it.
float dead_button_width(const DeadScreenButton& button, bool glyphs) {
  return std::max(prompt_button_width(button.look, glyphs ? 1 : 0), 44.0f);
}

}  // namespace

DeadState& dead_screen() {
  static DeadState* dead = new DeadState;
  return *dead;
}

void dead_hook(RuntimeState& state, Cpu& cpu, uint32_t address, uint64_t frame) {
  if (address != DEAD_SCREEN_FUNCTION) return;
  DeadState& dead = dead_screen();
  if (follow_screen_object(state.core.memory, cpu, cpu.r[1], native_screens().dead, "dead", frame) ==
      ScreenChange::Opened) {
    dead.object.store(cpu.r[0]);
    dead.focus.store(0);
    // Counted last, so a reader that sees the new count finds this opening's object already
    // stored.
    dead.opened.fetch_add(1);
  }
}

ScreenOverlay draw_dead_overlay(double t, uint64_t frame, uint8_t glyph_style) {
  if (const ScreenOverlayFake* fake = screen_overlay_fake()) return fake->dead;
  DeadState& dead = dead_screen();
  bool shows = presence_up(native_screens().dead, frame);
  float opacity = step_overlay_fade(dead.fade, t, shows);
  ScreenOverlay out;
  if (opacity > 0) {
    std::vector<OverlayCmd> cmds;
    for (size_t id = 0; id < DEAD_BUTTON_COUNT; ++id) {
      push_prompt_button(dead_button(id).look, cmds, dead_button(id).centre_x, glyph_style);
    }
    extend_faded_overlay_cmds(out.cmds, cmds, opacity);
  }
  // The focus is one above the button index, 0 being none. On closing, the rectangle goes at once
  // while the buttons fade.
  uint32_t focus = dead.focus.load();
  if (shows && (focus == 1 || focus == 2)) {
    const DeadScreenButton& button = dead_button(focus - 1);
    float width = dead_button_width(button, glyph_style != 0);
    out.selection = {1, button.centre_x - width / 2, 236, width, 72};
  }
  return out;
}

std::optional<DeadButton> dead_button_at(bool glyphs, float x, float y) {
  // The same band as the selection rectangle: top 236, height 72.
  if (y < 236 || y >= 308) return std::nullopt;
  for (size_t id = 0; id < DEAD_BUTTON_COUNT; ++id) {
    const DeadScreenButton& button = dead_button(id);
    float half = dead_button_width(button, glyphs) / 2;
    if (x >= button.centre_x - half && x < button.centre_x + half) return DeadButton(id);
  }
  return std::nullopt;
}

}  // namespace zuk::run
