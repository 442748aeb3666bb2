/*
 * Measures the time between presents and turns it into the report of slow frames and averages. For
 * each drawn frame record_frame_time empties the shared counters that other layers add to and
 * passes them with the current time to the one FrameTimes of the run. The report is made from the
 * same object under the same lock; FrameTimes has no lock itself, so outside access has to go
 * through these functions.
 */
#include "core/frametime.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/text_ops.h"
#include "platform/files.h"
#include "platform/process.h"

namespace zuk::run {

std::atomic<uint64_t> frame_upload_count{0};
std::atomic<uint64_t> frame_upload_nanos{0};
std::atomic<uint64_t> frame_read_bytes{0};

namespace {

constexpr size_t KEPT_SLOW_FRAMES = 400;
constexpr size_t SHOWN_HITCHES = 10;
constexpr size_t LISTED_HITCH_FRAMES = 60;
// A present longer than this is named as a hitch's cause.
constexpr float SLOW_PRESENT_MS = 5;

std::mutex run_lock;
FrameTimes run_times;

// The count must be from 1 to the size of the list: 0 would divide by zero. Callers raise it to at
// least 1.
float mean_of_first(const std::vector<float>& sorted, size_t count) {
  double sum = 0;
  for (size_t i = 0; i < count; ++i) sum += sorted[i];
  return float(sum / double(count));
}

// Frames per second for a frame time: 25 ms gives 40. The floor keeps an interval of 0 from
// dividing by zero.
float rate(float ms) { return 1000 / std::max(ms, 0.001f); }

std::string hitch_line(const SlowFrame& slow) {
  std::vector<std::string> causes;
  if (slow.uploads > 0) causes.push_back(fmt::format("{} textures made ({:.1f} ms)", slow.uploads, slow.upload_time));
  if (slow.read_kb > 0) causes.push_back(fmt::format("{} KB read", slow.read_kb));
  if (slow.present > SLOW_PRESENT_MS) causes.push_back(fmt::format("present {:.1f} ms", slow.present));
  if (causes.empty()) causes.push_back("nothing counted (the game's own step)");
  return fmt::format("  hitch frame {} {:.1f} ms ({}): {}", slow.frame, slow.interval,
                     slow.gameplay ? "gameplay" : "menu / cutscene / load", fmt::join(causes, ", "));
}

void write_intervals(const std::string& path, const std::vector<float>& intervals) {
  std::string text;
  for (float interval : intervals) text += fmt::format("{:.2f}\n", interval);
  // A file that cannot be written only loses the raw intervals.
  (void)platform::write_whole_file(path, as_bytes(text));
}

}  // namespace

void FrameTimes::record(std::chrono::steady_clock::time_point now, uint64_t frame, float present_ms, bool gameplay,
                        const FrameCounters& counters) {
  // Counts the first present too, though it has no interval; this is why the report divides by n +
  // 1.
  total_present_ += double(present_ms);
  if (!std::isnan(present_ms)) longest_present_ = std::max(longest_present_, present_ms);
  // The first call only sets the starting point, as an interval needs two presents.
  const auto previous = std::exchange(previous_, now);
  if (!previous) return;
  const auto interval = float(std::chrono::duration<double, std::milli>(now - *previous).count());
  intervals_.push_back(interval);
  if (!(interval > SLOW_FRAME_MS)) return;
  // Counted before the limit is checked, so the total stays right when the list is full. The list
  // holds the earliest slow frames, not the slowest.
  ++slow_count_;
  if (slow_frames_.size() >= KEPT_SLOW_FRAMES) return;
  // Nanoseconds become milliseconds, and bytes become whole KB rounded down: 1500 bytes count as
  // 1, fewer than 1024 as 0, which hitch_line leaves out.
  slow_frames_.push_back({frame, interval, uint32_t(counters.uploads), float(double(counters.upload_nanos) / 1e6),
                          uint32_t(counters.read_bytes / 1024), present_ms, uint8_t(gameplay ? 1 : 0)});
}

std::vector<std::string> FrameTimes::report_lines() const {
  const size_t n = intervals_.size();
  if (n == 0) return {};
  std::vector<float> sorted = intervals_;
  // Slowest first, so the "low" figures are means over the front of the list. A total order keeps
  // the comparison valid for every float.
  std::sort(sorted.begin(), sorted.end(), [](float a, float b) { return std::strong_order(a, b) > 0; });
  double sum = 0;
  for (float interval : intervals_) sum += interval;
  const auto average = float(sum / double(n));
  // Both shares round up. For 2500 intervals they are the 25 and the 3 slowest (2.5 rounded up);
  // for 50, one each.
  const float low_1 = mean_of_first(sorted, std::max<size_t>(1, (n + 99) / 100));
  const float low_01 = mean_of_first(sorted, std::max<size_t>(1, size_t(std::ceil(0.1 * double(n) / 100))));

  std::vector<std::string> lines;
  lines.push_back(fmt::format(
      "frame times: {} frames, average {:.1f} ms ({:.1f} fps), 1% low {:.1f} ms ({:.1f} fps), 0.1% low {:.1f} ms "
      "({:.1f} fps); {} over {} ms; the port's present {:.2f} ms a frame (at most {:.1f})",
      n, average, rate(average), low_1, rate(low_1), low_01, rate(low_01), slow_count_, SLOW_FRAME_MS,
      total_present_ / double(n + 1), longest_present_));
  std::vector<SlowFrame> hitches = slow_frames_;
  // Works on a copy because the frame list below needs the recorded order. Equal intervals stay in
  // that order.
  std::stable_sort(hitches.begin(), hitches.end(),
                   [](const SlowFrame& a, const SlowFrame& b) { return a.interval > b.interval; });
  for (size_t i = 0; i < hitches.size() && i < SHOWN_HITCHES; ++i) lines.push_back(hitch_line(hitches[i]));
  if (slow_count_ != 0) {
    std::vector<uint64_t> frames;
    for (size_t i = 0; i < slow_frames_.size() && i < LISTED_HITCH_FRAMES; ++i) frames.push_back(slow_frames_[i].frame);
    // The dots depend on the full count: 75 slow frames print 60 numbers and then the dots.
    lines.push_back(
        fmt::format("  hitch frames: {}{}", fmt::join(frames, " "), slow_count_ > LISTED_HITCH_FRAMES ? " ..." : ""));
  }
  return lines;
}

void record_frame_time(uint64_t frame, float present_ms, bool gameplay) {
  const auto now = std::chrono::steady_clock::now();
  // Exchange reads and clears in one step, so an amount added meanwhile goes to the next frame and
  // is not lost. The first frame empties them too, which keeps work done before it out of the
  // first interval.
  const FrameCounters counters{frame_upload_count.exchange(0), frame_upload_nanos.exchange(0),
                               frame_read_bytes.exchange(0)};
  std::lock_guard lock(run_lock);
  run_times.record(now, frame, present_ms, gameplay, counters);
}

std::vector<std::string> frame_time_report() {
  std::lock_guard lock(run_lock);
  // Checked first, so a run without intervals leaves the ZUK_FRAMETIMES file untouched.
  if (run_times.intervals().empty()) return {};
  if (auto path = platform::environment_value("ZUK_FRAMETIMES")) write_intervals(*path, run_times.intervals());
  return run_times.report_lines();
}

void print_frame_time_report() {
  for (const std::string& line : frame_time_report()) fmt::print("{}\n", line);
}

}  // namespace zuk::run
