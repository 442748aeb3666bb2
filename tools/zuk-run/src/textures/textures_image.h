#pragma once

#include <cstdint>
#include <vector>

namespace zuk::run {

// An image of 8-bit RGBA pixels: width x height x 4 bytes, rows top to
// bottom, pixels left to right, bytes R, G, B, A.
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

}  // namespace zuk::run
