/*
 * Checks the two calculations that identify a game texture: the hash over format, size and bytes,
 * against vectors computed outside the C++ code, and the number of bytes an upload covers.
 */
#include "textures/texture_hash.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace zuk::run {
namespace {

struct HashVector {
  const char* name;
  uint32_t format;
  uint32_t width;
  uint32_t height;
  int length;
  int step;
  int start;
  TextureHash hash;
};

// Computed by hash_vectors.py.
constexpr HashVector HASH_VECTORS[] = {
#include "hash_vectors.inc"
};

TEST(TextureHashTest, MatchesAnIndependentFnv1a) {
  for (const HashVector& v : HASH_VECTORS) {
    SCOPED_TRACE(v.name);
    std::vector<uint8_t> bytes;
    // The vectors store a rule in place of their data. Byte i is i * step + start, cut to 8 bits:
    // with step 3 and start 250, byte 2 is 256 and becomes 0.
    for (int i = 0; i < v.length; ++i) bytes.push_back(uint8_t(i * v.step + v.start));
    EXPECT_EQ(texture_hash(v.format, v.width, v.height, bytes), v.hash);
  }
}

TEST(TextureHashTest, UploadLengths) {
  struct Case {
    const char* name;
    uint32_t type;
    uint32_t format;
    uint32_t width;
    uint32_t height;
    uint64_t length;
  };
  // The length is width * height * bytes per pixel, so 3x5 at two bytes gives 30. Pairs of type
  // and format without a known pixel size give 0. The last case is 65536 * 32768 * 4 = 2^33, which
  // a 32-bit product would turn into 0.
  const Case cases[] = {
      {"4444 whatever the format", 0x8033, 0x1908, 3, 5, 30},
      {"5551", 0x8034, 0x1234, 3, 5, 30},
      {"565", 0x8363, 0x1907, 3, 5, 30},
      {"ALPHA", 0x1401, 0x1906, 3, 5, 15},
      {"RGB, rows tightly packed", 0x1401, 0x1907, 3, 5, 45},
      {"RGBA", 0x1401, 0x1908, 3, 5, 60},
      {"LUMINANCE", 0x1401, 0x1909, 3, 5, 15},
      {"LUMINANCE_ALPHA", 0x1401, 0x190A, 3, 5, 30},
      {"BGRA", 0x1401, 0x80E1, 3, 5, 60},
      {"FLOAT", 0x1406, 0x1908, 3, 5, 0},
      {"UNSIGNED_BYTE of another format", 0x1401, 0x1903, 3, 5, 0},
      {"type 0", 0, 0x1908, 3, 5, 0},
      {"no rows", 0x1401, 0x1908, 64, 0, 0},
      {"a product past 32 bits", 0x1401, 0x1908, 65536, 32768, uint64_t(1) << 33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(upload_length(c.type, c.format, c.width, c.height), c.length);
  }
}

}  // namespace
}  // namespace zuk::run
