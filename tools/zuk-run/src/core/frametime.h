#pragma once

// The frame-time record and its report at exit.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zuk::run {

// Added to by the GL and file layers, emptied at every recorded frame.
extern std::atomic<uint64_t> frame_upload_count;
extern std::atomic<uint64_t> frame_upload_nanos;
extern std::atomic<uint64_t> frame_read_bytes;

inline constexpr float SLOW_FRAME_MS = 25;

// What the counters held at a frame.
struct FrameCounters {
  uint64_t uploads = 0;
  uint64_t upload_nanos = 0;
  uint64_t read_bytes = 0;
};

struct SlowFrame {
  uint64_t frame = 0;
  float interval = 0;
  uint32_t uploads = 0;
  float upload_time = 0;
  uint32_t read_kb = 0;
  float present = 0;
  uint8_t gameplay = 0;
};

// The intervals between presents and the slow frames of one run.
class FrameTimes {
 public:
  void record(std::chrono::steady_clock::time_point now, uint64_t frame, float present_ms, bool gameplay,
              const FrameCounters& counters);
  // None while no interval was recorded.
  std::vector<std::string> report_lines() const;
  const std::vector<float>& intervals() const { return intervals_; }

 private:
  std::optional<std::chrono::steady_clock::time_point> previous_;
  std::vector<float> intervals_;
  double total_present_ = 0;
  float longest_present_ = 0;
  uint64_t slow_count_ = 0;
  std::vector<SlowFrame> slow_frames_;
};

// Called by presentation after it drew a frame; `present_ms` is how long the
// drawing took.
void record_frame_time(uint64_t frame, float present_ms, bool gameplay);

// The run's report lines. Writes the intervals to the ZUK_FRAMETIMES file
// when that is set.
std::vector<std::string> frame_time_report();

// The frame-time lines of the exit report.
void print_frame_time_report();

}  // namespace zuk::run
