// Touches through a real window: its size and rotation place mouse
// positions and logical-screen points in the game.

#include <cmath>

#include <gtest/gtest.h>

#include "gfx_fixture.h"
#include "uikit/touch.h"

namespace zuk::run {
namespace {

class TouchWindow : public test::WindowTest {};

TEST_F(TouchWindow, TheWindowsCentreAndCornersReachTheGameTurned) {
  window().rotation_degrees = 90;
  const auto size = window_size(state());
  ASSERT_TRUE(size);
  const auto [width, height] = *size;
  ASSERT_GT(width, 0);
  const auto screen = window_to_screen_point(state(), width / 2, height / 2);
  ASSERT_TRUE(screen);
  EXPECT_NEAR(screen->x, 240, 1e-3);
  EXPECT_NEAR(screen->y, 160, 1e-3);

  Cpu cpu = running_cpu({0, 0, 0, 0});
  touch_from_mouse(state(), cpu, TouchPhase::Began, width / 2, height / 2);
  ASSERT_EQ(state().uikit.touch_slots.size(), TOUCH_FINGERS);
  EXPECT_NEAR(state().uikit.touch_slots[0].x, 160, 1e-3);
  EXPECT_NEAR(state().uikit.touch_slots[0].y, 240, 1e-3);
  touch_at_screen_point(state(), cpu, 3, TouchPhase::Began, 0, 0);
  EXPECT_NEAR(state().uikit.touch_slots[3].x, 320, 1e-3);
  EXPECT_NEAR(state().uikit.touch_slots[3].y, 0, 1e-3);
  // No view is registered: the change is logged for no view.
  EXPECT_EQ(state().uikit.touch_lines.back(), "touch began finger 3 at (320, 0) -> nil");
}

}  // namespace
}  // namespace zuk::run
