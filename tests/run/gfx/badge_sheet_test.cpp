/*
 * Draws the glyphs of four controller families, keyboard caps, hint columns, a floor panel and the
 * prompt box into one frame, saves it as a picture and checks two pixels. The items are laid out
 * on a 480 x 320 screen and drawn at twice that size. Several of the item builders take no family
 * argument, so the test switches the shared detected family between calls and puts it back
 * afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "gl_harness.h"
#include "overlay_frame.h"
#include "screens/controls.h"
#include "screens/prompt_badges.h"

namespace zuk::run {
namespace {

using Kind = GlyphSpec::Kind;

constexpr Rgba LIGHT{0.7f, 0.94f, 0.93f, 1};

GlyphSpec face(std::string letter) { return {Kind::FaceButton, std::move(letter), {}}; }
GlyphSpec of_kind(Kind kind, std::string text = "") { return {kind, std::move(text), {}}; }

// A sheet of every glyph family, the keyboard glyphs, hint columns and the
// prompt box, kept as badges_sheet.png in the test output for a person.
TEST(BadgeSheet, EveryFamilyHintColumnAndPromptBox) {
  std::vector<OverlayCmd> cmds = {FilledBox{0, 0, 480, 320, {0.16f, 0.2f, 0.24f, 1}}};
  const std::vector<GlyphSpec> glyphs = {face("A"), face("B"), face("X"), face("Y"), face("C"),
                                         of_kind(Kind::BackButton), of_kind(Kind::StartButton),
                                         of_kind(Kind::DPad, "ud")};
  // This value is shared by the whole process, so it is kept here and restored once the last
  // family glyphs are built.
  const uint8_t detected = detected_family.load();
  for (uint8_t f = 0; f < 4; ++f) {
    detected_family.store(f);
    const float y = 16 + 30 * float(f);
    cmds.push_back(GdiText{10, 4, y, LIGHT, std::string(controller_family_name(ControllerFamily(f)))});
    for (size_t i = 0; i < glyphs.size(); ++i) controller_glyph_items(cmds, glyphs[i], 60 + 26 * float(i), y, 20);
    controller_glyph_items(cmds, of_kind(Kind::Shoulders), 290, y, 16);
    controller_glyph_items(cmds, of_kind(Kind::NamedButton, "LT"), 322, y, 16);
  }
  const float keys_y = 140;
  key_cap_items(cmds, "-", {4, keys_y - 8, 16, 16}, true);
  key_cap_items(cmds, "W", {24, keys_y - 8, 16, 16}, false);
  keyboard_glyph_items(cmds, GlyphSpec{Kind::KeyRow, "", {"Q", "E", "Enter", "Backspace"}}, 110, keys_y);
  keyboard_glyph_items(cmds, of_kind(Kind::ArrowKeys, "ul"), 200, keys_y);
  std::vector<OverlayCmd> badge = key_badge_items(false, "Esc", face("B"), 240, keys_y, 16);
  cmds.insert(cmds.end(), badge.begin(), badge.end());
  dpad_glyph_items(cmds, 280, keys_y, 30, "r", 0.8f);

  const std::vector<ControlHint> hints = {{0, 0, "udlr"}, {2, 0, ""}, {3, 1, ""}, {5, 0, ""}};
  detected_family.store(uint8_t(ControllerFamily::Ps5));
  for (bool with_glyphs : {false, true}) {
    std::vector<OverlayCmd> column = prompt_row_items(with_glyphs, hints, with_glyphs ? 74 : 2, 316);
    cmds.insert(cmds.end(), column.begin(), column.end());
  }
  detected_family.store(uint8_t(ControllerFamily::Switch));
  floor_panel_items(cmds, true, 110 + 70, 6, {"+", "RT"}, "up");
  detected_family.store(detected);
  PromptBoxState state;
  ActionPrompt alert{2, 1, "Climb", ActionPrompt::State::Alert};
  // The box's state carries over from call to call, so it is stepped from 1.0 to 1.4 s with the
  // items thrown away. Only the pass at 1.45 is drawn.
  for (int i = 0; i <= 20; ++i) prompt_box_items(state, 1 + i * 0.02, alert, false, false);
  std::vector<OverlayCmd> box = prompt_box_items(state, 1.45, alert, false, false);
  cmds.insert(cmds.end(), box.begin(), box.end());

  test::OverlayFrame frame = test::draw_overlay_frame(cmds, 960, 640);
  std::vector<uint8_t> bottom_up(frame.rgba.size());
  const size_t row = size_t(frame.width) * 4;
  // Turns the picture upside down for the PNG writer, which is given its rows bottom first: row 0
  // of the frame goes to row 639.
  for (int y = 0; y < frame.height; ++y) {
    std::copy_n(frame.rgba.begin() + std::ptrdiff_t(size_t(y) * row), row,
                bottom_up.begin() + std::ptrdiff_t(size_t(frame.height - 1 - y) * row));
  }
  test::write_png("badges_sheet.png", bottom_up, frame.width, frame.height);

  // Spot checks, so a broken sheet fails: the Ps5 cross's rim is light and
  // so is the dash bar of the first key cap.
  const uint8_t* rim = frame.at(int((60 + 9.5f) * 2), int((16 + 30) * 2));
  EXPECT_GT(rim[1], 180);
  // The cap spans x 4 to 20, so 12 is its middle.
  const uint8_t* dash = frame.at(2 * 12, int(2 * (keys_y - 0.4f)));
  EXPECT_GT(dash[1], 180);
}

}  // namespace
}  // namespace zuk::run
