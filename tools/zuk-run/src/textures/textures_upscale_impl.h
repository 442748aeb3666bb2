#pragma once

// The CPU enlargement's stages and band runner, for its own files and tests.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "textures/textures_upscale.h"

namespace zuk::run {

// min(processors, 16), or 4 when the processor count is unknown.
uint32_t default_band_count();

using BandBody = void (*)(void* context, uint32_t band, uint32_t first_row, uint32_t end_row);

// Rows per band when `rows` are split over `bands`: max(1, ceil(rows / bands)).
inline uint32_t rows_per_band(uint32_t rows, uint32_t bands) {
  const uint32_t n = std::max<uint32_t>(bands, 1);
  return std::max<uint32_t>(1, rows / n + (rows % n != 0));
}

// Splits `rows` into bands of rows_per_band rows and runs
// body(context, band, first_row, end_row) for each on a thread of its own,
// returning when all are done.
void run_band_threads(uint32_t rows, uint32_t threads, BandBody body, void* context);

template <typename Body>
void run_bands(uint32_t rows, uint32_t threads, Body& body) {
  run_band_threads(
      rows, threads,
      [](void* context, uint32_t band, uint32_t first_row, uint32_t end_row) {
        (*static_cast<Body*>(context))(band, first_row, end_row);
      },
      &body);
}

// Who runs the bands of one enlargement's passes: threads of their own
// (BandThreads), or the workers of the job pool. A runner may be stopped part
// way through a pass, leaving bands unrun; from then on it runs nothing more,
// and the passes and the enlargement that use it give up without reading
// what the unrun bands would have written.
class BandRunner {
 public:
  // True when every band ran.
  bool run(uint32_t rows, BandBody body, void* context) {
    if (!stopped_) stopped_ = !run_every_band(rows, body, context);
    return !stopped_;
  }
  bool stopped() const { return stopped_; }

 protected:
  ~BandRunner() = default;

 private:
  virtual bool run_every_band(uint32_t rows, BandBody body, void* context) = 0;
  bool stopped_ = false;
};

class BandThreads final : public BandRunner {
 public:
  explicit BandThreads(uint32_t threads) : threads_(threads) {}

 private:
  bool run_every_band(uint32_t rows, BandBody body, void* context) override {
    run_band_threads(rows, threads_, body, context);
    return true;
  }
  uint32_t threads_;
};

template <typename Body>
bool run_bands(BandRunner& runner, uint32_t rows, Body& body) {
  return runner.run(
      rows,
      [](void* context, uint32_t band, uint32_t first_row, uint32_t end_row) {
        (*static_cast<Body*>(context))(band, first_row, end_row);
      },
      &body);
}

// RGBA8 to premultiplied working pixels.
WorkingImage premultiply(std::span<const uint8_t> pixels);

// The edge-directed 4x enlargement of a working image, before sharpening;
// unfinished when the runner stops.
WorkingImage enlarge_working(uint32_t width, uint32_t height, const WorkingImage& image, BandRunner& bands);
WorkingImage enlarge_working(uint32_t width, uint32_t height, const WorkingImage& image, uint32_t threads);

// Unfinished when the runner stops.
WorkingImage box_filter_pass_in_bands(uint32_t width, uint32_t height, const WorkingImage& image, bool horizontal,
                                      uint32_t radius, BoxMode mode, BandRunner& bands);
WorkingImage box_filter_pass_in_bands(uint32_t width, uint32_t height, const WorkingImage& image, bool horizontal,
                                      uint32_t radius, BoxMode mode, uint32_t threads);

// Unfinished when the runner stops.
void sharpen_image_in_bands(uint32_t width, uint32_t height, WorkingImage& image, float amount, BandRunner& bands);
void sharpen_image_in_bands(uint32_t width, uint32_t height, WorkingImage& image, float amount, uint32_t threads);

// Straight RGBA8 from working pixels; colour is 0 where alpha is at most 1/512.
std::vector<uint8_t> working_to_rgba8(const WorkingImage& image);

// `upscale_image` with its passes' bands on the runner; none when it stops.
// Every runner and band count gives the same bytes.
std::optional<RgbaImage> upscale_image_in_bands(TextureKind kind, uint32_t width, uint32_t height,
                                                std::span<const uint8_t> pixels, BandRunner& bands);
RgbaImage upscale_image_in_bands(TextureKind kind, uint32_t width, uint32_t height, std::span<const uint8_t> pixels,
                                 uint32_t threads);

// A coordinate clamped into [0, size); size is at least 1.
inline uint32_t clamped_coordinate(int64_t v, uint32_t size) {
  return uint32_t(v < 0 ? 0 : v >= int64_t(size) ? int64_t(size) - 1 : v);
}

// Rounded half away from zero and clamped to 0..255; NaN gives 0.
uint8_t rounded_byte(float value);

// The ZUK_TEXLOG line of a finished job, without its line end.
std::string upscaled_log_line(TextureHash hash, uint32_t width, uint32_t height, std::chrono::nanoseconds elapsed);

}  // namespace zuk::run
