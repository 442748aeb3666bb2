// Built without FP contraction or fast-math, as the enlargement it stands in
// for.

#include "textures/textures_sharp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "textures/textures_upscale_impl.h"

namespace zuk::run {

namespace {

// The loops below write the inverse of this factor out as 0.25f, so the two must change together.
constexpr uint32_t SCALE = 4;
constexpr float MASK_AMOUNT = 0.8f;

using Channels = std::array<float, 4>;

// Keys' cubic convolution with a = -0.5 (Catmull-Rom).
float cubic_weight(float d) {
  // Distance 0 weighs 1 and distances 1 and 2 weigh 0. Halfway between pixels the four taps weigh
  // -0.0625, 0.5625, 0.5625 and -0.0625, which add up to 1, so the resampler needs no division by
  // a weight sum.
  if (d < 1.0f) return 1.5f * d * d * d - 2.5f * d * d + 1.0f;
  if (d < 2.0f) return -0.5f * d * d * d + 2.5f * d * d - 4.0f * d + 2.0f;
  return 0.0f;
}

// R, G and B replaced by the mean of five along rows or columns.
std::vector<Channels> blur_pass(uint32_t width, uint32_t height, const std::vector<Channels>& image, bool horizontal) {
  std::vector<Channels> out(image.size());
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // The fourth channel stays 0: a blurred image holds no alpha, and the caller takes it from
      // the resampled one.
      Channels sum{};
      for (int64_t k = -2; k <= 2; ++k) {
        const uint32_t sx = horizontal ? clamped_coordinate(int64_t(x) + k, width) : x;
        const uint32_t sy = horizontal ? y : clamped_coordinate(int64_t(y) + k, height);
        const Channels& p = image[size_t(sy) * width + sx];
        for (int c = 0; c < 3; ++c) sum[c] += p[c];
      }
      for (int c = 0; c < 3; ++c) sum[c] /= 5.0f;
      out[size_t(y) * width + x] = sum;
    }
  }
  return out;
}

}  // namespace

RgbaImage upscale_sharp(uint32_t width, uint32_t height, std::span<const uint8_t> pixels) {
  const uint32_t out_width = width * SCALE, out_height = height * SCALE;
  // Has to come before any fetch, as clamped_coordinate needs a size of at least 1.
  if (width == 0 || height == 0) return RgbaImage{out_width, out_height, {}};
  auto byte_at = [&](int64_t x, int64_t y, int c) {
    return float(
        pixels[(size_t(clamped_coordinate(y, height)) * width + clamped_coordinate(x, width)) * 4 + size_t(c)]);
  };
  std::vector<Channels> resampled(size_t(out_width) * out_height);
  for (uint32_t oy = 0; oy < out_height; ++oy) {
    // Maps pixel centre to pixel centre: row 0 lands at -0.375, so y0 is -1 and the taps are rows
    // -2 to 1, clamped when fetched.
    const float sy = (float(oy) + 0.5f) * 0.25f - 0.5f;
    const int64_t y0 = int64_t(std::floor(sy));
    for (uint32_t ox = 0; ox < out_width; ++ox) {
      const float sx = (float(ox) + 0.5f) * 0.25f - 0.5f;
      const int64_t x0 = int64_t(std::floor(sx));
      Channels& out = resampled[size_t(oy) * out_width + ox];
      for (int64_t ty = y0 - 1; ty <= y0 + 2; ++ty) {
        const float wy = cubic_weight(std::fabs(sy - float(ty)));
        for (int64_t tx = x0 - 1; tx <= x0 + 2; ++tx) {
          const float w = wy * cubic_weight(std::fabs(sx - float(tx)));
          // Negative weights can carry a sum outside 0..255; it stays unclamped until
          // rounded_byte.
          for (int c = 0; c < 4; ++c) out[c] += w * byte_at(tx, ty, c);
        }
      }
    }
  }
  // A row pass and then a column pass make the 5 x 5 mean with 10 reads per pixel instead of 25.
  const std::vector<Channels> blur =
      blur_pass(out_width, out_height, blur_pass(out_width, out_height, resampled, true), false);
  RgbaImage out{out_width, out_height, std::vector<uint8_t>(resampled.size() * 4)};
  for (size_t i = 0; i < resampled.size(); ++i) {
    for (int c = 0; c < 3; ++c) {
      const float v = resampled[i][c];
      // With v = 100 and a blur of 90 this gives 100 + 10 * 0.8 = 108.
      out.pixels[i * 4 + size_t(c)] = rounded_byte(v + (v - blur[i][c]) * MASK_AMOUNT);
    }
    out.pixels[i * 4 + 3] = rounded_byte(resampled[i][3]);
  }
  return out;
}

}  // namespace zuk::run
