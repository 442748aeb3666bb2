/*
 * Builds RGBA8 test pictures by computing each pixel from its position, or from a seeded
 * generator, so the same arguments give the same bytes. The shapes come from signed distances,
 * positive inside, which coverage() turns into soft alpha. The mirroring and transposing functions
 * share one copy loop and differ in the source pixel they pick.
 */
#include "test_images.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>

namespace zuk::test {

namespace {

void put(std::vector<uint8_t>& pixels, uint32_t width, uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b,
         uint8_t a) {
  // Widening y first keeps the product from wrapping in 32 bits.
  const size_t i = (size_t(y) * width + x) * 4;
  pixels[i] = r, pixels[i + 1] = g, pixels[i + 2] = b, pixels[i + 3] = a;
}

// Alpha ramps over one pixel around the outline: -0.5 or less gives 0, 0.5 or more gives 255, and
// exactly on the edge 0.5 x 255 = 127.5 is cut to 127.
uint8_t coverage(double distance_inside) { return uint8_t(std::clamp(distance_inside + 0.5, 0.0, 1.0) * 255.0); }

// Takes the size of the result, not of the source. `pick` maps a result position to the index of a
// source pixel, counted in pixels and not in bytes.
template <typename Pick>
std::vector<uint8_t> remapped(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height, Pick pick) {
  std::vector<uint8_t> out(pixels.size());
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const size_t from = pick(x, y) * 4;
      const size_t to = (size_t(y) * width + x) * 4;
      std::copy_n(pixels.begin() + ptrdiff_t(from), 4, out.begin() + ptrdiff_t(to));
    }
  }
  return out;
}

}  // namespace

std::vector<uint8_t> icon_image(uint32_t width, uint32_t height) {
  std::vector<uint8_t> pixels(size_t(width) * height * 4);
  const double cx = width * 0.35, cy = height * 0.4, radius = std::min(width, height) * 0.28;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      const double disc = radius - std::hypot(px - cx, py - cy);
      // Dividing by 1.41 turns the horizontal offset from the slanted centre line into a distance
      // across the bar, which fits a 45 degree slope, that of a square image.
      const double bar = width * 0.06 - std::fabs((px - py * width / double(height)) - width * 0.3) / 1.41;
      const bool box = x > width * 0.62 && x < width * 0.9 && y > height * 0.55 && y < height * 0.85;
      // The order decides what lies on top: box, then disc, then bar.
      if (box) {
        put(pixels, width, x, y, 30, 200, 90, 255);
      } else if (disc > -0.5) {
        put(pixels, width, x, y, 240, uint8_t(120 + 100 * y / height), 40, coverage(disc));
      } else if (bar > -0.5) {
        // Three quarters of the coverage leaves the bar translucent even in its middle, at 255 x 3
        // / 4 = 191.
        put(pixels, width, x, y, 60, 90, 230, uint8_t(coverage(bar) * 3 / 4));
      } else {
        put(pixels, width, x, y, 0, 0, 0, 0);
      }
    }
  }
  return pixels;
}

std::vector<uint8_t> glyph_image(uint32_t width, uint32_t height) {
  std::vector<uint8_t> pixels(size_t(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // Letter-like cells of 16 x 16: a ring, a vertical and a slanted stroke.
      const double cx = (x % 16) + 0.5, cy = (y % 16) + 0.5;
      const double ring = 1.3 - std::fabs(std::hypot(cx - 8, cy - 8) - 5.0);
      const double stem = 1.0 - std::fabs(cx - 3.0);
      // 1.08 is about sqrt(1 + 0.4 x 0.4), which makes the horizontal offset a distance across the
      // stroke.
      const double slant = 1.0 - std::fabs(cx - 8 - (cy - 8) * 0.4) / 1.08;
      const unsigned cell = (x / 16 + 3 * (y / 16)) % 3;
      const double inside = cell == 0 ? ring : cell == 1 ? std::max(stem, ring) : slant;
      put(pixels, width, x, y, 255, 255, 255, coverage(inside));
    }
  }
  return pixels;
}

std::vector<uint8_t> photo_image(uint32_t width, uint32_t height) {
  std::vector<uint8_t> pixels(size_t(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const double u = double(x) / width, v = double(y) / height;
      uint8_t r = uint8_t(255 * u), g = uint8_t(255 * (0.5 + 0.5 * std::sin(9 * v + 3 * u))), b = uint8_t(255 * v);
      if (std::fabs(u - 0.5) < 0.1 && v > 0.3) r = 250, g = 250, b = 250;
      put(pixels, width, x, y, r, g, b, 255);
    }
  }
  return pixels;
}

std::vector<uint8_t> noise_image(uint32_t width, uint32_t height, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> pixels(size_t(width) * height * 4);
  // The cast keeps the low eight bits. The standard fixes the output of mt19937, so a seed gives
  // the same image on every platform.
  for (uint8_t& byte : pixels) byte = uint8_t(random());
  return pixels;
}

std::vector<uint8_t> mirrored_x(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height) {
  return remapped(pixels, width, height, [&](uint32_t x, uint32_t y) { return size_t(y) * width + (width - 1 - x); });
}

std::vector<uint8_t> mirrored_y(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height) {
  return remapped(pixels, width, height, [&](uint32_t x, uint32_t y) { return size_t(height - 1 - y) * width + x; });
}

std::vector<uint8_t> transposed(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height) {
  // The result is height wide: its pixel (x, y) is the source's (y, x).
  return remapped(pixels, height, width, [&](uint32_t x, uint32_t y) { return size_t(x) * width + y; });
}

}  // namespace zuk::test
