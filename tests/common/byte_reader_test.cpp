/*
 * Tests a reader that walks over a byte buffer and gives std::nullopt when a read does not fit.
 * The cases also check that a refused read leaves the position alone and that huge offsets do not
 * wrap.
 */
#include "common/byte_reader.h"

#include <gtest/gtest.h>

#include <vector>

namespace zuk {
namespace {

TEST(ByteReader, FixedWidthReadsStopAtTheEnd) {
  const std::vector<uint8_t> bytes = {0x01, 0x02, 0x03, 0x04, 0x05};
  ByteReader r(bytes);
  EXPECT_EQ(r.u32(), 0x04030201u);
  EXPECT_EQ(r.u16(), std::nullopt);
  EXPECT_EQ(r.offset(), 4u);
  EXPECT_EQ(r.u8(), 0x05);
  EXPECT_EQ(r.u8(), std::nullopt);
  EXPECT_EQ(read_u32_be_at(bytes, 1), 0x02030405u);
  EXPECT_EQ(read_u32_at(bytes, 2), std::nullopt);
  // Offset plus 4 would wrap to 3 in 64 bits and seem to fit.
  EXPECT_EQ(read_u32_at(bytes, ~uint64_t(0)), std::nullopt);
}

TEST(ByteReader, Leb128) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::optional<uint64_t> uleb;
    std::optional<int64_t> sleb;
  };
  // Each byte holds seven bits, lowest first: C0 BB 78 is 64 + 7552 + 1966080 = 1973696. Bit 6 of
  // the last byte is the sign, so the signed value is 2^21 less, -123456. The tenth byte has room
  // for bit 63 alone.
  const Case cases[] = {
      {{0x00}, 0, 0},
      {{0x7F}, 127, -1},
      {{0xE5, 0x8E, 0x26}, 624485, 624485},
      {{0xC0, 0xBB, 0x78}, 1973696, -123456},
      {{0x80}, std::nullopt, std::nullopt},  // runs off the end
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, ~uint64_t(0), std::nullopt},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, std::nullopt, -1},
      // A value beyond 64 bits is refused.
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}, std::nullopt, std::nullopt},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, std::nullopt, std::nullopt},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    ByteReader u(cases[i].bytes);
    EXPECT_EQ(u.uleb128(), cases[i].uleb);
    ByteReader s(cases[i].bytes);
    EXPECT_EQ(s.sleb128(), cases[i].sleb);
  }
}

TEST(ByteReader, CstringAndSub) {
  const std::vector<uint8_t> bytes = {'a', 'b', 0, 'c', 'd'};
  ByteReader r(bytes);
  EXPECT_EQ(r.cstring(16), "ab");
  EXPECT_EQ(r.cstring(16), std::nullopt);  // no NUL before the end
  // The first call stepped over the NUL as well; the second moved nothing.
  EXPECT_EQ(r.offset(), 3u);
  ByteReader limited(bytes);
  EXPECT_EQ(limited.cstring(2), std::nullopt);  // the NUL lies beyond the limit
  EXPECT_TRUE(ByteReader(bytes).sub(3, 2).has_value());
  EXPECT_FALSE(ByteReader(bytes).sub(3, 3).has_value());
  EXPECT_FALSE(ByteReader(bytes).sub(~uint64_t(0), 2).has_value());
}

}  // namespace
}  // namespace zuk
