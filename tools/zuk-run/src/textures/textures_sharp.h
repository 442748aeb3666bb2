#pragma once

// The crisp 4x enlargement: Catmull-Rom resampling of straight colour and an
// unsharp mask of R, G and B. Runs on the calling thread.

#include <cstdint>
#include <span>

#include "textures/textures_image.h"

namespace zuk::run {

// 4 x width by 4 x height; an image without rows or columns gives one
// without pixels.
RgbaImage upscale_sharp(uint32_t width, uint32_t height, std::span<const uint8_t> pixels);

}  // namespace zuk::run
