// Scripted touches: the --tap= and --hold= forms, their frames and points,
// and the order of the queue.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "uikit/touch.h"

namespace zuk::run {
namespace {

constexpr uint64_t MAX = std::numeric_limits<uint64_t>::max();
constexpr float INF = std::numeric_limits<float>::infinity();
const float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();

using enum TouchPhase;
using Touches = std::vector<ScriptedTouch>;

// NaN matches NaN: the script keeps what it was given.
bool same_coordinate(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

void expect_touches(const Touches& got, const Touches& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].frame, want[i].frame);
    EXPECT_EQ(got[i].finger, want[i].finger);
    EXPECT_EQ(got[i].phase, want[i].phase);
    EXPECT_TRUE(same_coordinate(got[i].x, want[i].x)) << got[i].x << " vs " << want[i].x;
    EXPECT_TRUE(same_coordinate(got[i].y, want[i].y)) << got[i].y << " vs " << want[i].y;
  }
}

TEST(TouchScript, EachFormGivesItsTimedFingerChanges) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Touches want;
  };
  const Case cases[] = {
      {"a tap", {"--tap=120:240,160"}, {{120, 0, Began, 240, 160}, {123, 0, Ended, 240, 160}}},
      {"a drag",
       {"--hold=100-110:50,60>250,260"},
       {{100, 1, Began, 50, 60},
        {102, 1, Moved, 100, 110},
        {103, 1, Moved, 150, 160},
        {104, 1, Moved, 200, 210},
        {105, 1, Moved, 250, 260},
        {110, 1, Ended, 250, 260}}},
      {"a short hold lasts six frames", {"--hold=100-101:50,60"}, {{100, 1, Began, 50, 60}, {106, 1, Ended, 50, 60}}},
      {"a drag to the same point has no moves",
       {"--hold=1-20:5,5>5,5"},
       {{1, 1, Began, 5, 5}, {20, 1, Ended, 5, 5}}},
      {"frames with a plus", {"--hold=+7-+20:1,2"}, {{7, 1, Began, 1, 2}, {20, 1, Ended, 1, 2}}},
      {"a tap at +7", {"--tap=+7:1,2"}, {{7, 0, Began, 1, 2}, {10, 0, Ended, 1, 2}}},
      {"signed, exponent and bare-point coordinates",
       {"--tap=0:+1.5e1,-.5"},
       {{0, 0, Began, 15, -0.5f}, {3, 0, Ended, 15, -0.5f}}},
      {"infinite coordinates",
       {"--tap=1:inf,-INF"},
       {{1, 0, Began, INF, -INF}, {4, 0, Ended, INF, -INF}}},
      {"past a float's range is infinite", {"--tap=1:1e39,-1e999"}, {{1, 0, Began, INF, -INF}, {4, 0, Ended, INF, -INF}}},
      // A NaN end differs from its start: the four moves carry NaN.
      {"a not-a-number coordinate",
       {"--hold=1-2:nan,1"},
       {{1, 1, Began, NOT_A_NUMBER, 1},
        {3, 1, Moved, NOT_A_NUMBER, 1},
        {4, 1, Moved, NOT_A_NUMBER, 1},
        {5, 1, Moved, NOT_A_NUMBER, 1},
        {6, 1, Moved, NOT_A_NUMBER, 1},
        {7, 1, Ended, NOT_A_NUMBER, 1}}},
      {"the last frame there is",
       {"--tap=18446744073709551615:1,2"},
       {{MAX, 0, Began, 1, 2}, {MAX, 0, Ended, 1, 2}}},
      {"a hold's frames stop at the last frame",
       {"--hold=18446744073709551614-5:0,0>4,8"},
       {{MAX - 1, 1, Began, 0, 0},
        {MAX, 1, Moved, 1, 2},
        {MAX, 1, Moved, 2, 4},
        {MAX, 1, Moved, 3, 6},
        {MAX, 1, Moved, 4, 8},
        {MAX, 1, Ended, 4, 8}}},
      {"a tap and a hold due together: the hold first",
       {"--tap=100:1,1", "--hold=100-120:2,2"},
       {{100, 1, Began, 2, 2}, {100, 0, Began, 1, 1}, {103, 0, Ended, 1, 1}, {120, 1, Ended, 2, 2}}},
      {"taps in argument order at one frame",
       {"--tap=5:1,1", "zuk", "--tap=5:2,2", "--tap=1:3,3"},
       {{1, 0, Began, 3, 3}, {4, 0, Ended, 3, 3}, {5, 0, Began, 1, 1}, {5, 0, Began, 2, 2}, {8, 0, Ended, 1, 1},
        {8, 0, Ended, 2, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_touches(parse_touch_script(c.args), c.want);
  }
}

TEST(TouchScript, ArgumentsOfAnotherFormAreSkipped) {
  const char* const skipped[] = {
      "--hold=7:1,2",          "--tap=x:1,2",   "--tap=5:1",     "--tap=5",       "--hold=-5-9:1,2",
      "--hold=5-:1,2",         "--tap=-5:1,2",  "--tap=+:1,2",   "--tap=:1,2",    "--tap=++5:1,2",
      "--hold=1-2:1,2,3",      "--hold=1-2:1,2>3", "--hold=1-2:1,2>", "--tap=18446744073709551616:1,2",
      "--tap=1:1e,2",          "--tap=1:+-1,2", "--tap=1:1,2 ",  "--tap=1: 1,2",  "--tap=1:0x10,2",
      "--tap=1:nan(1),2",      "--tap=1:,2",    "--tap=1:.,2",   "--tap=1 :1,2",  "--tap=٣:1,2",
      "-tap=1:1,2",            "--Tap=1:1,2",
  };
  for (const char* arg : skipped) {
    SCOPED_TRACE(arg);
    EXPECT_TRUE(parse_touch_script({arg}).empty());
  }
}

}  // namespace
}  // namespace zuk::run
