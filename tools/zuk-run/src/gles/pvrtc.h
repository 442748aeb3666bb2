#pragma once

// PVRTC 4 and 2 bits per pixel (version 1) decoded to RGBA8888 on the
// processor.

#include <cstdint>
#include <vector>

namespace zuk::run {

// The bytes of PVRTC data for an image padded to 8 x 8 pixels (16 x 8 at
// two bits per pixel), rounded up to whole bytes.
uint64_t pvrtc_data_size(bool two_bit, uint32_t width, uint32_t height);

// RGBA8888, width x height x 4 bytes, rows from the top. Stops with "PVRTC
// data size" unless the data has exactly the size of the image padded to
// 8 x 8 pixels (16 x 8 at two bits per pixel). Blocks are in the reflected
// Morton order of the block grid rounded up to powers of two; a block whose
// place lies past the data (only possible for a size that is no power of
// two, which has no such order) reads as zeros: transparent black.
std::vector<uint8_t> decode_pvrtc(const uint8_t* data, uint32_t length, bool two_bit, uint32_t width,
                                  uint32_t height);

}  // namespace zuk::run
