#pragma once

// A plain PVRTC decoder that works pixel by pixel, each pixel from its four
// nearest words and its own modulation: slow, but each step reads as the
// format description gives it. The layer's decoder must agree with it byte
// for byte.

#include <cstdint>
#include <vector>

namespace zuk::run::test {

// RGBA8888, width x height x 4 bytes, rows from the top, for data of the
// size decode_pvrtc takes; words past the data read as zeros.
std::vector<uint8_t> reference_decode_pvrtc(const uint8_t* data, uint32_t length, bool two_bit, uint32_t width,
                                            uint32_t height);

}  // namespace zuk::run::test
