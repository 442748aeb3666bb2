// The notices and the controls pictures drawn off-screen, kept as PNG
// files in the test output for a person to look at.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/systext.h"
#include "gl_harness.h"
#include "overlay_frame.h"
#include "screens/controls.h"
#include "screens/controls_picture.h"
#include "screens/notice.h"

namespace zuk::run {
namespace {

// Rows [0, height) of a frame, bottom row first, as write_png takes them.
std::vector<uint8_t> bottom_up_crop(const test::OverlayFrame& frame, int width, int height) {
  std::vector<uint8_t> out;
  out.reserve(size_t(width) * size_t(height) * 4);
  for (int y = height - 1; y >= 0; --y) out.insert(out.end(), frame.at(0, y), frame.at(0, y) + size_t(width) * 4);
  return out;
}

// Pixels that are not the black background.
size_t lit_pixels(const test::OverlayFrame& frame) {
  size_t lit = 0;
  for (size_t i = 0; i < frame.rgba.size(); i += 4) {
    if (frame.rgba[i] + frame.rgba[i + 1] + frame.rgba[i + 2] > 30) ++lit;
  }
  return lit;
}

void reset_notices() {
  NoticeRecord& record = notice_record();
  std::lock_guard guard(record.lock);
  record.state = NoticeState{};
}

// Each device's panel at full strength, one strip each, the keyboard's
// with a notice beside it: notices.png.
TEST(ScreenPicturesEnv, EveryDeviceInItsPanel) {
  set_font_lookup(&find_arial_font);
  const int scale = 4, strip_w = 200 * scale, strip_h = 40 * scale;
  std::vector<uint8_t> strips;
  for (int variant = 0; variant < 5; ++variant) {
    SCOPED_TRACE(variant);
    reset_notices();
    detected_family.store(uint8_t(variant == 0 ? 0 : variant - 1));
    testing::internal::CaptureStdout();
    draw_notices(0, variant == 0 ? 0 : 1);
    set_control_scheme(variant == 0 ? ControlScheme::Controller : ControlScheme::Keyboard, 0.1);
    set_control_scheme(variant == 0 ? ControlScheme::Keyboard : ControlScheme::Controller, 10);
    testing::internal::GetCapturedStdout();
    std::vector<OverlayCmd> cmds = draw_notices(12.1, 1);
    test::OverlayFrame frame = test::draw_overlay_frame(cmds, 480 * scale, 320 * scale);
    EXPECT_GT(lit_pixels(frame), size_t(40 * 30 * scale * scale / 2));
    std::vector<uint8_t> strip = bottom_up_crop(frame, strip_w, strip_h);
    strips.insert(strips.begin(), strip.begin(), strip.end());
  }
  test::write_png("notices.png", strips, strip_w, strip_h * 5);
  detected_family.store(0);
}

TEST(ScreenPicturesEnv, EveryControlsPicture) {
  set_font_lookup(&find_arial_font);
  const char* names[CONTROLS_PICTURE_COUNT] = {"controls_keyboard.png", "controls_xbox.png", "controls_ps5.png",
                                               "controls_switch.png", "controls_deck.png"};
  for (size_t i = 0; i < CONTROLS_PICTURE_COUNT; ++i) {
    SCOPED_TRACE(names[i]);
    std::vector<OverlayCmd> cmds = place_layout_items(controls_picture_elements(i), 1, 0, 0);
    test::OverlayFrame frame = test::draw_overlay_frame(cmds, 960, 640);
    EXPECT_GT(lit_pixels(frame), size_t(800 * 560 / 2));
    test::write_png(names[i], bottom_up_crop(frame, 960, 640), 960, 640);
  }
}

}  // namespace
}  // namespace zuk::run
