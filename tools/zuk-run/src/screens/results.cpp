/*
 * Follows the results screen through its hook and draws two native buttons over it. The hook turns
 * screen object changes into the ready flag, the focus and the open count, and asks the game for
 * readiness until it agrees. The overlay reads those atomics each frame, steps the fade and adds a
 * selection rectangle for the focused button.
 */
#include "screens/results.h"

#include <fmt/format.h>

#include "core/game_calls.h"
#include "core/runtime_state.h"
#include "gfx/systext.h"
#include "input/input.h"
#include "screens/game_screens.h"
#include "screens/screen_addresses.h"
#include "screens/screen_object.h"

namespace zuk::run {

namespace {

constexpr float BUTTON_X = 435;
constexpr Rgba PANEL{0.03f, 0.07f, 0.07f, 0.5f};
constexpr Rgba RULE{0.7f, 0.94f, 0.93f, 1};
constexpr Rgba LIGHT{0.93f, 0.95f, 0.94f, 1};

// Positions are in 480 x 320 screen units, while the icon column and row count 64 x 64 texture
// cells: column 7, row 2 starts at texel (448, 128).
struct ResultsButton {
  float centre_y;
  float panel_top;
  float panel_width;
  float icon_column, icon_row;
  const char* key;
  const char* glyph;
  const char* label;
};

constexpr ResultsButton RESULTS_BUTTONS[] = {
    {146, 172, 42, 3, 3, "E", "A", "Retry"},
    {246, 272, 45.3f, 7, 2, "Esc", "B", "Scores"},
};

void append(std::vector<OverlayCmd>& list, std::vector<OverlayCmd> more) {
  list.insert(list.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

void draw_results_button(const ResultsButton& button, std::vector<OverlayCmd>& list, bool glyphs) {
  const float half = button.panel_width / 2, top = button.panel_top;
  list.push_back(IconSprite{BUTTON_X - 22.65f, button.centre_y - 22.65f, 45.3f, 45.3f, button.icon_column * 64,
                            button.icon_row * 64, 64, 64, LIGHT});
  list.push_back(FilledBox{BUTTON_X - half, top, button.panel_width, 40, PANEL});
  list.push_back(FilledBox{BUTTON_X - half, top + 39, button.panel_width, 1, RULE});
  append(list, key_badge_items(glyphs, button.key, {GlyphSpec::Kind::FaceButton, button.glyph, {}}, BUTTON_X,
                               top + 13, 16));
  list.push_back(GdiText{16, BUTTON_X - text_width(button.label, 16) / 2, top + 28, LIGHT, button.label});
}

}  // namespace

// Allocated once and never freed, so the reference stays valid even while static objects are
// destroyed at exit.
ResultsState& results_screen() {
  static ResultsState* results = new ResultsState;
  return *results;
}

void results_hook(RuntimeState& state, Cpu& cpu, uint32_t address, uint64_t frame) {
  if (address != RESULTS_SCREEN_FUNCTION) return;
  ResultsState& results = results_screen();
  switch (follow_screen_object(state.core.memory, cpu, cpu.r[1], native_screens().results, "results", frame)) {
    case ScreenChange::Opened:
      results.ready.store(false);
      results.focus.store(0);
      // Raised after ready and focus are cleared, so a reader that sees the new count does not see
      // the previous screen's values.
      results.opened.fetch_add(1);
      break;
    case ScreenChange::Up: {
      if (results.ready.load()) break;
      const uint32_t args[] = {0};
      uint32_t answer = call_guest_function(cpu, RESULTS_READY_FUNCTION, args);
      // A nonzero answer means not ready yet, and the next Up call asks again; a stopped guest
      // call has no usable answer, so it must not set the flag.
      if (cpu.stop_kind != 0 || answer != 0) break;
      results.ready.store(true);
      input_log(fmt::format("results screen ready, frame {}", frame));
      break;
    }
    case ScreenChange::Closed:
    case ScreenChange::None: break;
  }
}

ScreenOverlay draw_results_overlay(double t, uint64_t frame, uint8_t glyph_style) {
  if (const ScreenOverlayFake* fake = screen_overlay_fake()) return fake->results;
  ResultsState& results = results_screen();
  bool shows = presence_up(native_screens().results, frame) && results.ready.load();
  // Stepped on hidden frames too, so the buttons fade out and the time base stays current.
  float opacity = step_overlay_fade(results.fade, t, shows);
  ScreenOverlay out;
  if (opacity > 0) {
    std::vector<OverlayCmd> cmds;
    for (const ResultsButton& button : RESULTS_BUTTONS) draw_results_button(button, cmds, glyph_style != 0);
    extend_faded_overlay_cmds(out.cmds, cmds, opacity);
  }
  uint32_t focus = results.focus.load();
  // The selection goes at once when the screen stops showing, though the buttons are still fading.
  // Focus 1 maps to entry 0, whose rectangle runs from 123.35, the icon's top, to 212, the panel's
  // bottom.
  if (shows && (focus == 1 || focus == 2)) {
    const ResultsButton& button = RESULTS_BUTTONS[focus - 1];
    float top = button.centre_y - 22.65f;
    out.selection = {1, BUTTON_X - 22.65f, top, 45.3f, button.panel_top + 40 - top};
  }
  return out;
}

}  // namespace zuk::run
