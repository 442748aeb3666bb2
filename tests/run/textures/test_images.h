#pragma once

// Synthetic RGBA8 images for the texture tests and benchmarks: edges at
// every angle, curves, soft and hard alpha, as the game's icons, text
// sheets and splash pictures have them.

#include <cstdint>
#include <vector>

namespace zuk::test {

// A transparent background with an anti-aliased disc, a diagonal bar and a
// hard-edged box in several colours.
std::vector<uint8_t> icon_image(uint32_t width, uint32_t height);

// White strokes of a few pixels on transparency, alpha as their coverage.
std::vector<uint8_t> glyph_image(uint32_t width, uint32_t height);

// Opaque smooth gradients with a few sharp edges.
std::vector<uint8_t> photo_image(uint32_t width, uint32_t height);

// Every byte from a fixed-seed generator.
std::vector<uint8_t> noise_image(uint32_t width, uint32_t height, uint32_t seed);

// The same image mirrored left to right, top to bottom, or transposed
// (a width x height image becomes height x width).
std::vector<uint8_t> mirrored_x(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height);
std::vector<uint8_t> mirrored_y(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height);
std::vector<uint8_t> transposed(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height);

}  // namespace zuk::test
