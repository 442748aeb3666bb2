/*
 * Plain data, built afresh on each call: a consumer feeds a row's arguments in and compares the
 * whole ordered result. In these rows a tap carries 0 in its second field and ends three frames
 * after it begins; a hold carries 1 there. Changes are listed by frame, not by argument.
 */
#pragma once

// The --tap= and --hold= arguments of the scripted-touch tests, with the
// finger changes each gives, and the arguments that are skipped. The
// fuzzers' seeds are written from them too.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "uikit/touch.h"

namespace zuk::test {

struct TouchScriptRow {
  const char* name;
  std::vector<std::string> args;
  // In the order they are due, so both the order and the number of changes are part of the
  // expectation.
  std::vector<run::ScriptedTouch> want;
};

inline std::vector<TouchScriptRow> touch_script_rows() {
  using enum run::TouchPhase;
  // The last frame number. Later frames stick to it instead of wrapping: a tap at MAX ends at MAX,
  // not at frame 2.
  constexpr uint64_t MAX = std::numeric_limits<uint64_t>::max();
  constexpr float INF = std::numeric_limits<float>::infinity();
  // NaN compares unequal to itself, so a plain float == against this row fails even on the right
  // output.
  const float not_a_number = std::numeric_limits<float>::quiet_NaN();
  // A drag makes four moves, a quarter of the way each, from the second frame after the start: for
  // 50 to 250 the step is 200 / 4 = 50, giving 100, 150, 200 and 250 at frames 102 to 105. A hold
  // ends at its second number but no sooner than six frames after its start, so 100-101 ends at
  // 106.
  return {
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
       {{1, 1, Began, not_a_number, 1},
        {3, 1, Moved, not_a_number, 1},
        {4, 1, Moved, not_a_number, 1},
        {5, 1, Moved, not_a_number, 1},
        {6, 1, Moved, not_a_number, 1},
        {7, 1, Ended, not_a_number, 1}}},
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
}

// Each alone gives no finger change.
inline std::vector<std::string> skipped_touch_arguments() {
  // Pass them one at a time. Many differ from a valid argument by one character, such as a space,
  // a second sign or a missing number; 18446744073709551616 is one more than a uint64_t holds.
  return {
      "--hold=7:1,2",          "--tap=x:1,2",   "--tap=5:1",     "--tap=5",       "--hold=-5-9:1,2",
      "--hold=5-:1,2",         "--tap=-5:1,2",  "--tap=+:1,2",   "--tap=:1,2",    "--tap=++5:1,2",
      "--hold=1-2:1,2,3",      "--hold=1-2:1,2>3", "--hold=1-2:1,2>", "--tap=18446744073709551616:1,2",
      "--tap=1:1e,2",          "--tap=1:+-1,2", "--tap=1:1,2 ",  "--tap=1: 1,2",  "--tap=1:0x10,2",
      "--tap=1:nan(1),2",      "--tap=1:,2",    "--tap=1:.,2",   "--tap=1 :1,2",  "--tap=٣:1,2",
      "-tap=1:1,2",            "--Tap=1:1,2",
  };
}

}  // namespace zuk::test
