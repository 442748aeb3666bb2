#pragma once

// PNG files of 8-bit RGBA pixels, and the colour bleeding done before an
// image with transparent areas is written. Pure functions over bytes; the
// callers read and write the files.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "textures/textures_image.h"

namespace zuk::run {

// The whole file: signature, IHDR (RGBA, 8 bits), one IDAT holding every row
// unfiltered, IEND. `pixels` holds width x height x 4 bytes. An image without
// rows or columns gets a file whose IHDR says so and whose stream holds only
// the filter bytes.
std::vector<uint8_t> encode_png(uint32_t width, uint32_t height, std::span<const uint8_t> pixels);

// Appends one chunk: length, the 4 bytes of `type`, `data`, CRC-32.
void write_png_chunk(std::vector<uint8_t>& out, std::string_view type, std::span<const uint8_t> data);

// Reads an RGBA or RGB file of 8-bit samples, not interlaced, into RGBA.
// CRCs are not checked. The memory used is bounded by the image the header
// names, whatever the compressed stream expands to.
Result<RgbaImage> decode_png(std::span<const uint8_t> file);

// Gives fully transparent pixels the mean colour of their visible
// neighbours, spreading at most 8 pixels in; alpha bytes never change.
void bleed_alpha(uint32_t width, uint32_t height, std::span<uint8_t> pixels);

}  // namespace zuk::run
