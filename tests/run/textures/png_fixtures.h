#pragma once

// PNG files put together chunk by chunk, for faults our writer never makes.

#include <cstdint>
#include <string>
#include <vector>

#include "textures/textures_png.h"

namespace zuk::test {

struct PngChunk {
  std::string type;
  std::vector<uint8_t> data;
};

// IHDR data; colour type 6 is RGBA, 2 RGB.
inline std::vector<uint8_t> ihdr_data(uint32_t width, uint32_t height, uint8_t depth = 8, uint8_t colour = 6,
                                      uint8_t interlace = 0) {
  return {uint8_t(width >> 24),
          uint8_t(width >> 16),
          uint8_t(width >> 8),
          uint8_t(width),
          uint8_t(height >> 24),
          uint8_t(height >> 16),
          uint8_t(height >> 8),
          uint8_t(height),
          depth,
          colour,
          0,
          0,
          interlace};
}

// The signature, then the chunks in order with correct CRCs.
inline std::vector<uint8_t> png_file_of(const std::vector<PngChunk>& chunks) {
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  for (const PngChunk& chunk : chunks) run::write_png_chunk(file, chunk.type, chunk.data);
  return file;
}

}  // namespace zuk::test
