// Pictures of the native buttons for a person to look at, drawn off-screen
// with the real overlay drawer and font: round_buttons_keys.png,
// round_buttons_glyphs.png, results.png, dead_keys.png and dead_glyphs.png
// in the test output folder.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gl_harness.h"
#include "overlay_frame.h"
#include "screens/dead.h"
#include "screens/results.h"
#include "screens/round.h"
#include "screens/screen_overlays.h"

namespace zuk::run {
namespace {

constexpr int WIDTH = 960, HEIGHT = 640;

// A stand-in key-glyph atlas: each 64 x 64 cell a light ring around a dot
// on a hue of its own, so a wrong cell shows.
GLuint picture_icon_sheet() {
  std::vector<uint8_t> sheet(512 * 256 * 4);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 512; ++x) {
      int cell = (y / 64) * 8 + x / 64;
      float dx = float(x % 64) - 31.5f, dy = float(y % 64) - 31.5f;
      float r = std::sqrt(dx * dx + dy * dy);
      uint8_t* p = &sheet[(size_t(y) * 512 + size_t(x)) * 4];
      bool light = (r > 22 && r < 28) || r < 6;
      p[0] = uint8_t(light ? 255 : 60 + (cell * 37) % 150);
      p[1] = uint8_t(light ? 255 : 60 + (cell * 61) % 150);
      p[2] = uint8_t(light ? 255 : 60 + (cell * 23) % 150);
      p[3] = r < 28 ? 255 : 0;
    }
  }
  return test::make_icon_sheet(sheet, GL_LINEAR);
}

// A game frame to draw over: a dim gradient with a horizon.
std::vector<OverlayCmd> game_backdrop() {
  return {GradientBox{0, 0, 0, 480, 320, {0.18f, 0.22f, 0.3f, 1}, {0.05f, 0.06f, 0.08f, 1}},
          FilledBox{0, 200, 480, 2, {0.4f, 0.35f, 0.3f, 1}}};
}

test::OverlayFrame draw_picture(const std::string& name, const ScreenOverlay& overlay) {
  GLuint sheet = picture_icon_sheet();
  std::vector<OverlayCmd> cmds = game_backdrop();
  cmds.insert(cmds.end(), overlay.cmds.begin(), overlay.cmds.end());
  test::FrameMarks marks;
  if (overlay.selection.kind != 0) marks.highlight = overlay.selection;
  test::OverlayFrame frame = test::draw_overlay_frame(cmds, WIDTH, HEIGHT, sheet, marks);
  test::test_gl().glDeleteTextures(1, &sheet);
  std::vector<uint8_t> bottom_up;
  for (int y = HEIGHT - 1; y >= 0; --y) bottom_up.insert(bottom_up.end(), frame.at(0, y), frame.at(0, y) + WIDTH * 4);
  // Blending leaves the target's alpha below 1; the screen shows none of it.
  for (size_t i = 3; i < bottom_up.size(); i += 4) bottom_up[i] = 255;
  test::write_png(name, bottom_up, WIDTH, HEIGHT);
  return frame;
}

// The light rule under a label panel, at screen units (x, y).
void expect_rule(const test::OverlayFrame& frame, float x, float y) {
  const uint8_t* p = frame.at(int(x * 2), int(y * 2));
  EXPECT_GT(p[1], 200) << "at " << x << ", " << y;
}

TEST(ScreenPicturesEnv, RoundButtons) {
  ScreenControls controls;
  controls.buttons = {
      {"Leave", 7, 2, 40, 250, {0.93f, 0.95f, 0.94f}, 44, 16, 0, false},
      {"Clear", 2, 1, 140, 250, {0.98f, 0.75f, 0.45f}, 55.2f, 16, 2, false},
      {"Prev", 0, 3, 240, 250, {0.93f, 0.95f, 0.94f}, 44, 16, 3, false},
      {"Next", 1, 3, 340, 250, {0.93f, 0.95f, 0.94f}, 44, 16, 4, false},
      {"Buy", 3, 3, 440, 250, {0.6f, 0.95f, 0.7f}, 42, 16, 1, true},
  };
  controls.hints = {{0, 0, "ud"}, {3, 0, ""}, {5, 0, ""}};
  controls.enter_label = true;
  round_button_focus().store(2);
  for (bool glyphs : {false, true}) {
    RoundButtonFade fade;
    ScreenOverlay overlay = round_buttons_overlay(fade, controls, 1.0, glyphs);
    test::OverlayFrame frame = draw_picture(glyphs ? "round_buttons_glyphs.png" : "round_buttons_keys.png", overlay);
    for (const RoundButton& button : controls.buttons) expect_rule(frame, button.x, button.y + 65.5f);
  }
  round_button_focus().store(0);
}

// The overlays at full opacity: three draws 0.1 s apart.
template <typename Draw>
ScreenOverlay settled(Draw draw) {
  draw(1.0);
  draw(1.1);
  return draw(1.2);
}

TEST(ScreenPicturesEnv, ResultsAndDead) {
  const uint64_t frame = 5;
  native_screens().results.open.store(true);
  native_screens().results.seen.store(frame + 1);
  results_screen().ready.store(true);
  results_screen().focus.store(1);
  ScreenOverlay results = settled([](double t) { return draw_results_overlay(t, frame, 0); });
  test::OverlayFrame shown = draw_picture("results.png", results);
  expect_rule(shown, 435, 172 + 39.5f);
  expect_rule(shown, 435, 272 + 39.5f);
  native_screens().results.open.store(false);

  native_screens().dead.open.store(true);
  native_screens().dead.seen.store(frame + 1);
  dead_screen().focus.store(2);
  for (uint8_t glyphs : {0, 1}) {
    dead_screen().fade.opacity = 0;
    dead_screen().fade.previous_time = 0;
    ScreenOverlay dead = settled([glyphs](double t) { return draw_dead_overlay(t, frame, glyphs); });
    test::OverlayFrame drawn = draw_picture(glyphs ? "dead_glyphs.png" : "dead_keys.png", dead);
    expect_rule(drawn, 188, 307.5f);
    expect_rule(drawn, 292, 307.5f);
  }
  native_screens().dead.open.store(false);
}

}  // namespace
}  // namespace zuk::run
