#pragma once

// The CPU enlargement's stages and band runner, for its own files and tests.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "textures/textures_upscale.h"

namespace zuk::run {

// min(processors, 16), or 4 when the processor count is unknown.
uint32_t default_band_count();

// Splits `rows` into bands of max(1, ceil(rows / threads)) rows and runs
// body(context, band, first_row, end_row) for each on a thread of its own,
// returning when all are done.
void run_band_threads(uint32_t rows, uint32_t threads,
                      void (*body)(void* context, uint32_t band, uint32_t first_row, uint32_t end_row), void* context);

template <typename Body>
void run_bands(uint32_t rows, uint32_t threads, Body& body) {
  run_band_threads(
      rows, threads,
      [](void* context, uint32_t band, uint32_t first_row, uint32_t end_row) {
        (*static_cast<Body*>(context))(band, first_row, end_row);
      },
      &body);
}

// RGBA8 to premultiplied working pixels.
WorkingImage premultiply(std::span<const uint8_t> pixels);

// The edge-directed 4x enlargement of a working image, before sharpening.
WorkingImage enlarge_working(uint32_t width, uint32_t height, const WorkingImage& image, uint32_t threads);

WorkingImage box_filter_pass_in_bands(uint32_t width, uint32_t height, const WorkingImage& image, bool horizontal,
                                      uint32_t radius, BoxMode mode, uint32_t threads);
void sharpen_image_in_bands(uint32_t width, uint32_t height, WorkingImage& image, float amount, uint32_t threads);

// Straight RGBA8 from working pixels; colour is 0 where alpha is at most 1/512.
std::vector<uint8_t> working_to_rgba8(const WorkingImage& image);

// `upscale_image` over a given number of band threads.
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
