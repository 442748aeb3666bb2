// The frame-time record fed with presents at chosen instants, and its report.

#include <gtest/gtest.h>

#include "core/frametime.h"

namespace zuk::run {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

struct Present {
  uint64_t at_us = 0;
  float present_ms = 1;
  bool gameplay = false;
  FrameCounters counters;
};

FrameTimes record_presents(const std::vector<Present>& presents) {
  FrameTimes times;
  // A fixed origin in place of the real clock makes the intervals exact on every run.
  const Clock::time_point start{};
  uint64_t frame = 1;
  for (const Present& p : presents) {
    // Frame numbers start at 1, and an interval is reported under the present that ends it.
    times.record(start + microseconds(p.at_us), frame++, p.present_ms, p.gameplay, p.counters);
  }
  return times;
}

// Presents `intervals_ms` apart, starting at 0.
std::vector<Present> spaced(const std::vector<double>& intervals_ms) {
  // The default present at 0 opens the first interval, so the interval at index i ends at frame i
  // + 2.
  std::vector<Present> presents(1);
  uint64_t at = 0;
  for (double ms : intervals_ms) {
    // Adding 0.5 rounds to the nearest microsecond, so 25.01 ms becomes 25010 even if the product
    // falls just below it.
    at += uint64_t(ms * 1000 + 0.5);
    presents.push_back({at, 1, false, {}});
  }
  return presents;
}

TEST(FrameTimes, TheReportSummarisesIntervalsAndHitches) {
  const std::vector<Present> presents = {
      {0, 1, false, {}},
      {10'000, 2, true, {}},
      {20'000, 3, false, {}},
      {50'000, 8, true, {2, 3'500'000, 2048}},
  };
  // The average is 50 ms over three intervals, but the port's present time is averaged over all
  // four presents: (1 + 2 + 3 + 8) / 4 = 3.5.
  EXPECT_EQ(record_presents(presents).report_lines(),
            (std::vector<std::string>{
                "frame times: 3 frames, average 16.7 ms (60.0 fps), 1% low 30.0 ms (33.3 fps), 0.1% low 30.0 ms "
                "(33.3 fps); 1 over 25 ms; the port's present 3.50 ms a frame (at most 8.0)",
                "  hitch frame 4 30.0 ms (gameplay): 2 textures made (3.5 ms), 2 KB read, present 8.0 ms",
                "  hitch frames: 4",
            }));
}

TEST(FrameTimes, EdgeCases) {
  EXPECT_TRUE(record_presents({{0, 1, false, {}}}).report_lines().empty()) << "one present has no interval";

  // The sum is 1480 + 40 + 30 = 1550 ms over 150 frames. One percent of 150 is 1.5, taken as the
  // two longest, (40 + 30) / 2 = 35; 0.1% still takes one frame, the 40.
  std::vector<double> many(148, 10.0);
  many.push_back(40);
  many.push_back(30);
  auto lines = record_presents(spaced(many)).report_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("150 frames, average 10.3 ms (96.8 fps), 1% low 35.0 ms (28.6 fps), 0.1% low 40.0 ms "
                          "(25.0 fps); 2 over 25 ms"),
            std::string::npos)
      << lines[0];

  // The limit is exclusive: 25.0 ms is no hitch, while 25.01 ms is one although it prints as 25.0.
  lines = record_presents(spaced({25.0, 25.01})).report_lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("; 1 over 25 ms;"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "  hitch frame 3 25.0 ms (menu / cutscene / load): nothing counted (the game's own step)");
  EXPECT_EQ(lines[2], "  hitch frames: 3");
}

TEST(FrameTimes, HitchesAreListedLongestFirstAndFramesCapped) {
  std::vector<double> intervals;
  for (int i = 0; i < 401; ++i) intervals.push_back(30 + (i % 7));
  const auto lines = record_presents(spaced(intervals)).report_lines();
  // The summary, the ten longest hitches and the list of frame numbers.
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_NE(lines[0].find("; 401 over 25 ms;"), std::string::npos) << lines[0];
  // Equal intervals keep their order: the first 36 ms frames are 8, 15, 22, ...
  EXPECT_EQ(lines[1], "  hitch frame 8 36.0 ms (menu / cutscene / load): nothing counted (the game's own step)");
  EXPECT_EQ(lines[2], "  hitch frame 15 36.0 ms (menu / cutscene / load): nothing counted (the game's own step)");
  std::string frames = "  hitch frames:";
  // The closing list runs in frame order, not by length, and stops after 60 numbers.
  for (int frame = 2; frame <= 61; ++frame) frames += " " + std::to_string(frame);
  EXPECT_EQ(lines[11], frames + " ...");
}

}  // namespace
}  // namespace zuk::run
