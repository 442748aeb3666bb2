// The harness's touch port: what the input side delivers reaches the
// finger's slot and the test, never the game's views.

#include <gtest/gtest.h>

#include "screen_harness.h"
#include "uikit/touch.h"

namespace zuk::run {
namespace {

using test::ScreenHarness;

TEST(ScreenHarnessTouches, RecordsTheInputSidesTouchesWithoutTheGamesViews) {
  ScreenHarness harness;
  Cpu cpu = harness.cpu();
  touch_at_screen_point(harness.state(), cpu, 2, TouchPhase::Began, 100, 200);
  ASSERT_EQ(harness.touches().size(), 1u);
  const test::RecordedTouch& touch = harness.touches()[0];
  EXPECT_EQ(touch.finger, 2u);
  EXPECT_EQ(touch.phase, TouchPhase::Began);
  EXPECT_NEAR(touch.x, 120, 1e-3);
  EXPECT_NEAR(touch.y, 100, 1e-3);
  EXPECT_EQ(harness.state().uikit.touch_slots[2].down, 1);
  EXPECT_TRUE(harness.state().uikit.touch_lines.empty());
  EXPECT_EQ(test::kept_registers(cpu), test::kept_registers(harness.cpu()));
}

}  // namespace
}  // namespace zuk::run
