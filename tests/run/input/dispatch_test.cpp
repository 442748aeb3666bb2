#include <gtest/gtest.h>

#include "input/dispatch.h"
#include "runtime_fixture.h"

namespace zuk::run {
namespace {

// Without a window the frame is 0: only touches due then leave the queue,
// in order, and a stopped guest takes none.
TEST(InputDispatch, PlaysTheScriptedTouchesDueByTheFrame) {
  RuntimeState& state = clean_test_state();
  state.uikit.scripted_touches = {
      {.frame = 0, .finger = 0, .phase = TouchPhase::Began, .x = 1, .y = 2},
      {.frame = 0, .finger = 0, .phase = TouchPhase::Ended, .x = 1, .y = 2},
      {.frame = 3, .finger = 1, .phase = TouchPhase::Began, .x = 5, .y = 6},
  };
  Cpu stopped = running_cpu({});
  stopped.stop_kind = STOP_EXIT;
  dispatch_input(state, stopped, {});
  EXPECT_EQ(state.uikit.scripted_touches.size(), 3u);
  Cpu cpu = running_cpu({});
  dispatch_input(state, cpu, {});
  ASSERT_EQ(state.uikit.scripted_touches.size(), 1u);
  EXPECT_EQ(state.uikit.scripted_touches.front().frame, 3u);
}

}  // namespace
}  // namespace zuk::run
