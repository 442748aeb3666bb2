// PVRTC decoding from hand-made words whose colours follow from the format
// description and from random words against the plain decoder, and the
// compressed uploads drawn and read back.

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gl_harness.h"
#include "pvrtc_reference.h"

namespace zuk::run::test {
namespace {

struct Rgba {
  uint8_t r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

void PrintTo(const Rgba& c, std::ostream* os) { *os << fmt::format("({}, {}, {}, {})", c.r, c.g, c.b, c.a); }

uint8_t five_to_8(uint32_t v) { return uint8_t((v << 3) | (v >> 2)); }

// Colour A, opaque: red and green 5 bits, blue 4 bits; bit 0 is the mode.
uint32_t opaque_a(uint32_t r5, uint32_t g5, uint32_t b4) { return 0x8000 | (r5 << 10) | (g5 << 5) | (b4 << 1); }
// Colour B, opaque: 5 bits each.
uint32_t opaque_b(uint32_t r5, uint32_t g5, uint32_t b5) { return 0x8000 | (r5 << 10) | (g5 << 5) | b5; }

void put_word(std::vector<uint8_t>& data, size_t offset, uint32_t modulation, uint32_t a, uint32_t b, bool mode) {
  const uint32_t colours = (b << 16) | (a & 0xFFFE) | (mode ? 1 : 0);
  std::memcpy(&data[offset * 8], &modulation, 4);
  std::memcpy(&data[offset * 8 + 4], &colours, 4);
}

std::vector<uint8_t> uniform(size_t words, uint32_t modulation, uint32_t a, uint32_t b, bool mode) {
  std::vector<uint8_t> data(words * 8);
  for (size_t i = 0; i < words; ++i) put_word(data, i, modulation, a, b, mode);
  return data;
}

Rgba pixel(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t x, uint32_t y) {
  const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// Red A, green B: a weight w of 8 gives (A x (8 - w) + B x w) / 8.
const uint32_t RED_A = opaque_a(31, 0, 0);
const uint32_t GREEN_B = opaque_b(0, 31, 0);
Rgba red_green(uint32_t weight) {
  return {uint8_t(255 * (8 - weight) / 8), uint8_t(255 * weight / 8), 0, 255};
}

TEST(Pvrtc, UniformWordsGiveTheirModulatedColours) {
  struct Row {
    const char* name;
    uint32_t modulation;
    bool mode;
    Rgba expected;
  };
  const Row rows[] = {
      {"solid colour A", 0x00000000, false, red_green(0)},
      {"pure B", 0xFFFFFFFF, false, red_green(8)},
      {"weight 3", 0x55555555, false, red_green(3)},
      {"weight 5", 0xAAAAAAAA, false, red_green(5)},
      {"punch-through: half way, alpha 0", 0xAAAAAAAA, true, {127, 127, 0, 0}},
      {"punch-through mode 01: half way, opaque", 0x55555555, true, {127, 127, 0, 255}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto pixels = decode_pvrtc(uniform(4, row.modulation, RED_A, GREEN_B, row.mode).data(), 32, false, 8, 8);
    ASSERT_EQ(pixels.size(), 8u * 8 * 4);
    for (uint32_t y = 0; y < 8; ++y) {
      for (uint32_t x = 0; x < 8; ++x) ASSERT_EQ(pixel(pixels, 8, x, y), row.expected) << x << "," << y;
    }
  }
}

TEST(Pvrtc, TranslucentColoursExpandTheirBits) {
  // A: alpha 3 bits, red, green 4, blue 3; B: alpha 3, red, green, blue 4.
  const uint32_t a = (5u << 12) | (0x9u << 8) | (0x6u << 4) | (0x5u << 1);
  const uint32_t b = (2u << 12) | (0x3u << 8) | (0xCu << 4) | 0xAu;
  const auto only_a = decode_pvrtc(uniform(4, 0, a, b, false).data(), 32, false, 8, 8);
  // 4 bits c3c2c1c0 -> c3c2c1c0c3 in 5, 3 bits c2c1c0 -> c2c1c0c2c1; alpha
  // a2a1a0 -> a2a1a00 in 4 bits, then replicated to 8.
  EXPECT_EQ(pixel(only_a, 8, 3, 3), (Rgba{five_to_8(0x13), five_to_8(0x0C), five_to_8(0x16), 0xAA}));
  const auto only_b = decode_pvrtc(uniform(4, 0xFFFFFFFF, a, b, false).data(), 32, false, 8, 8);
  EXPECT_EQ(pixel(only_b, 8, 3, 3), (Rgba{five_to_8(0x06), five_to_8(0x19), five_to_8(0x15), 0x44}));
}

TEST(Pvrtc, TwoBitModesPlaceTheirModulation) {
  // Stored samples of rows 0 and 2 are 11, of rows 1 and 3 are 00; pixel
  // (1, 0) has no sample of its own.
  struct Row {
    const char* name;
    uint32_t modulation;
    bool mode;
    uint32_t x, y;
    uint32_t weight;
  };
  const Row rows[] = {
      {"direct: one bit, first four columns B", 0x0F0F0F0F, false, 0, 0, 8},
      {"direct: column five is A", 0x0F0F0F0F, false, 5, 0, 0},
      {"interpolated from four neighbours", 0x00FF00FE, true, 1, 0, 4},
      {"interpolated from left and right", 0x00EF00FF, true, 1, 0, 8},
      {"interpolated from above and below", 0x00FF00FF, true, 1, 0, 0},
      {"a stored sample", 0x00FF00FE, true, 2, 2, 8},
      {"the one-bit sample beside the flag", 0x00EF00FF, true, 4, 2, 8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto pixels = decode_pvrtc(uniform(4, row.modulation, RED_A, GREEN_B, row.mode).data(), 32, true, 16, 8);
    ASSERT_EQ(pixels.size(), 16u * 8 * 4);
    EXPECT_EQ(pixel(pixels, 16, row.x, row.y), red_green(row.weight));
  }
}

// Interpolated 2 bpp words (mode bit set) keep a 2-bit sample for the 16
// pixels with x + y even (x, y inside the 8 x 4 word): sample n = 4y + x / 2
// in bits 2n + 1..2n. A sample weighs 0, 3, 5 or 8 for 00, 01, 10, 11, as in
// a 4 bpp word without punch-through: 2 bpp has none. Bit 0 (the low bit of
// sample 0) picks the interpolation: 0 averages the four neighbours (sum + 2)
// / 4, 1 takes two, chosen by bit 20 (the low bit of sample 10): left and
// right when 0, above and below when 1, as (sum + 1) / 2. A sample that gives
// its low bit is read as 00 or 11 from its high bit. Neighbours wrap, and
// every word here is the same, so each lies in the same word.
//
// Modulation 0x55AA55AA: samples of rows 0 and 2 are 10 (5), of rows 1 and 3
// are 01 (3). Sample 0 is then 10, read as 11 (8), and in the four-neighbour
// word (bit 0 clear) sample 10 is a plain 10. Bit 0 set gives 0x55AA55AB
// (left and right; sample 10 is 10, read as 11); bit 20 set too gives
// 0x55BA55AB (above and below; sample 10 is 11). Pixels:
//   (2, 0) stores sample 1: 5.    (3, 1) stores sample 5: 3.
//   (3, 0): left (2, 0) 5, right (4, 0) 5, above (3, 3) 3, below (3, 1) 3:
//           four: 16 + 2 = 18 / 4 = 4; left-right: 11 / 2 = 5; above-below: 7 / 2 = 3.
//   (2, 1): left (1, 1) 3, right (3, 1) 3, above (2, 0) 5, below (2, 2) 5:
//           four: 4; left-right: 3; above-below: 5.
//   (1, 0): left (0, 0) 8, right (2, 0) 5, above (1, 3) 3, below (1, 1) 3:
//           four: 21 / 4 = 5; left-right: 14 / 2 = 7; above-below: 3.
// With red A and green B (255 each), weight w gives (255 (8 - w) / 8,
// 255 w / 8, 0, 255) rounded down: 3 (159, 95, 0, 255), 4 (127, 127, 0,
// 255), 5 (95, 159, 0, 255), 7 (31, 223, 0, 255), 8 (0, 255, 0, 255); every
// pixel opaque.
TEST(Pvrtc, TwoBitInterpolatedSamplesWeighThreeAndFive) {
  struct Row {
    const char* name;
    uint32_t modulation;
    uint32_t x, y;
    Rgba expected;
  };
  constexpr uint32_t FOUR = 0x55AA55AA;
  constexpr uint32_t LEFT_RIGHT = 0x55AA55AB;
  constexpr uint32_t ABOVE_BELOW = 0x55BA55AB;
  const Rgba w3{159, 95, 0, 255}, w4{127, 127, 0, 255}, w5{95, 159, 0, 255}, w7{31, 223, 0, 255},
      w8{0, 255, 0, 255};
  const Row rows[] = {
      {"four neighbours: stored 10", FOUR, 2, 0, w5},
      {"four neighbours: stored 01", FOUR, 3, 1, w3},
      {"four neighbours: between 10s and 01s", FOUR, 3, 0, w4},
      {"four neighbours: between 01s and 10s", FOUR, 2, 1, w4},
      {"four neighbours: beside the flag sample", FOUR, 1, 0, w5},
      {"four neighbours: sample 10 unflagged", FOUR, 4, 2, w5},
      {"left and right: stored 10", LEFT_RIGHT, 2, 0, w5},
      {"left and right: stored 01", LEFT_RIGHT, 3, 1, w3},
      {"left and right: between 10s", LEFT_RIGHT, 3, 0, w5},
      {"left and right: between 01s", LEFT_RIGHT, 2, 1, w3},
      {"left and right: beside the flag sample", LEFT_RIGHT, 1, 0, w7},
      {"left and right: the flag sample", LEFT_RIGHT, 0, 0, w8},
      {"above and below: stored 10", ABOVE_BELOW, 2, 0, w5},
      {"above and below: stored 01", ABOVE_BELOW, 3, 1, w3},
      {"above and below: between 01s", ABOVE_BELOW, 3, 0, w3},
      {"above and below: between 10s", ABOVE_BELOW, 2, 1, w5},
      {"above and below: sample 10 read as 11", ABOVE_BELOW, 4, 2, w8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto pixels = decode_pvrtc(uniform(4, row.modulation, RED_A, GREEN_B, true).data(), 32, true, 16, 8);
    // The words repeat every 8 x 4 pixels.
    EXPECT_EQ(pixel(pixels, 16, row.x, row.y), row.expected);
    EXPECT_EQ(pixel(pixels, 16, row.x + 8, row.y + 4), row.expected);
  }
}

TEST(Pvrtc, ColoursInterpolateAcrossWordsAndWrapAround) {
  // An 8 x 8 texture: words (0,0), (0,1), (1,0), (1,1) lie at Morton
  // offsets 0, 1, 2, 3; their colour A reds are 0, 16, 8, 31.
  std::vector<uint8_t> data(32);
  put_word(data, 0, 0, opaque_a(0, 0, 0), 0, false);
  put_word(data, 1, 0, opaque_a(16, 0, 0), 0, false);
  put_word(data, 2, 0, opaque_a(8, 0, 0), 0, false);
  put_word(data, 3, 0, opaque_a(31, 0, 0), 0, false);
  const auto pixels = decode_pvrtc(data.data(), 32, false, 8, 8);
  struct Row {
    uint32_t x, y;
    uint8_t red;
  };
  const Row rows[] = {
      {2, 2, 0},    // the centre of word (0,0)
      {6, 6, 255},  // the centre of word (1,1)
      // Half way between words (0,0) and (1,0): 5.4-bit sum 8 x (0 + 8) = 64.
      {4, 2, 64 / 2 + 64 / 64},
      // Pixel (0,0) lies half way to the words across both edges: all four
      // weigh 4, sum 4 x (0 + 16 + 8 + 31) = 220.
      {0, 0, 220 / 2 + 220 / 64},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(fmt::format("pixel {},{}", row.x, row.y));
    EXPECT_EQ(pixel(pixels, 8, row.x, row.y).r, row.red);
  }
}

TEST(Pvrtc, WordsOfOblongTexturesFollowTheMortonOrder) {
  struct Word {
    uint32_t x, y, offset;
  };
  struct Case {
    uint32_t width, height;
    std::vector<Word> words;
  };
  const Case cases[] = {
      {16, 8, {{0, 0, 0}, {0, 1, 1}, {1, 0, 2}, {1, 1, 3}, {2, 0, 4}, {2, 1, 5}, {3, 0, 6}, {3, 1, 7}}},
      {8,
       32,
       {{0, 0, 0}, {0, 1, 1}, {1, 0, 2}, {1, 1, 3}, {0, 2, 4}, {0, 3, 5}, {1, 2, 6}, {1, 3, 7},
        {0, 4, 8}, {0, 5, 9}, {1, 4, 10}, {1, 5, 11}, {0, 6, 12}, {0, 7, 13}, {1, 6, 14}, {1, 7, 15}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} x {}", c.width, c.height));
    std::vector<uint8_t> data(c.words.size() * 8);
    for (const Word& w : c.words) put_word(data, w.offset, 0, opaque_a(w.offset * 2, 31 - w.offset, 0), 0, false);
    const auto pixels = decode_pvrtc(data.data(), uint32_t(data.size()), false, c.width, c.height);
    for (const Word& w : c.words) {
      SCOPED_TRACE(fmt::format("word {},{}", w.x, w.y));
      const Rgba centre = pixel(pixels, c.width, 4 * w.x + 2, 4 * w.y + 2);
      EXPECT_EQ(centre.r, five_to_8(w.offset * 2));
      EXPECT_EQ(centre.g, five_to_8(31 - w.offset));
    }
  }
}

TEST(Pvrtc, SmallTexturesArePaddedAndCropped) {
  for (bool two_bit : {false, true}) {
    SCOPED_TRACE(two_bit ? "2 bpp" : "4 bpp");
    const auto pixels = decode_pvrtc(uniform(4, 0xFFFFFFFF, RED_A, GREEN_B, false).data(), 32, two_bit, 4, 4);
    ASSERT_EQ(pixels.size(), 4u * 4 * 4);
    EXPECT_EQ(pixel(pixels, 4, 3, 3), red_green(8));
  }
}

TEST(Pvrtc, WordsPastTheDataOfANonPowerOfTwoSizeAreTransparentBlack) {
  // 12 x 12 at 4 bpp: 72 bytes, nine words. Word (2,2) of the 4 x 4 Morton
  // grid lies at offset 12, past them.
  const auto data = uniform(9, 0, opaque_a(31, 31, 15), 0, false);
  const auto pixels = decode_pvrtc(data.data(), 72, false, 12, 12);
  EXPECT_EQ(pixel(pixels, 12, 2, 2), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(pixel(pixels, 12, 10, 10), (Rgba{0, 0, 0, 0}));
}

// Random words with their mode bits as the case asks: at 4 bpp the mode is
// punch-through, at 2 bpp interpolated modulation, whose flags (modulation
// bits 0, 20 and 21) the random modulation sets either way, or, flagged,
// with bit 0 set: every unstored sample then comes from its two horizontal
// or its two vertical neighbours, which across the wrap of an odd padded
// side are unstored too.
enum class ModeBits { Random, AllClear, AllSet, AllSetFlagged };

std::vector<uint8_t> random_words(std::mt19937& random, size_t bytes, ModeBits modes) {
  std::vector<uint8_t> data(bytes);
  for (uint8_t& b : data) b = uint8_t(random());
  for (size_t word = 4; word < bytes; word += 8) {
    if (modes == ModeBits::AllClear) data[word] &= 0xFE;
    if (modes == ModeBits::AllSet || modes == ModeBits::AllSetFlagged) data[word] |= 0x01;
    if (modes == ModeBits::AllSetFlagged) data[word - 4] |= 0x01;
  }
  return data;
}

TEST(Pvrtc, RandomWordsDecodeAsThePlainDecoderDoes) {
  struct Size {
    uint32_t width, height;
  };
  // The smallest sizes, padded; oblong grids both ways; sizes that are no
  // power of two, whose words lie partly past the data; odd sizes, whose
  // padded sides wrap onto pixels of the other parity at 2 bpp.
  const Size sizes[] = {{1, 1},   {4, 4},    {8, 8},     {16, 8},  {8, 16},  {32, 8},  {8, 64},
                        {64, 16}, {16, 128}, {128, 32}, {256, 256}, {12, 12}, {24, 40}, {10, 6},
                        {17, 9},  {33, 17},  {17, 64},  {64, 17}};
  for (const bool two_bit : {false, true}) {
    for (const Size size : sizes) {
      for (const ModeBits modes :
           {ModeBits::Random, ModeBits::AllClear, ModeBits::AllSet, ModeBits::AllSetFlagged}) {
        for (uint32_t seed = 1; seed <= 3; ++seed) {
          SCOPED_TRACE(fmt::format("{} bpp, {} x {}, mode bits {}, seed {}", two_bit ? 2 : 4, size.width,
                                   size.height, int(modes), seed));
          std::mt19937 random(seed * 7919 + size.width * 31 + size.height);
          const auto bytes = uint32_t(pvrtc_data_size(two_bit, size.width, size.height));
          const std::vector<uint8_t> data = random_words(random, bytes, modes);
          const auto pixels = decode_pvrtc(data.data(), bytes, two_bit, size.width, size.height);
          const auto reference = reference_decode_pvrtc(data.data(), bytes, two_bit, size.width, size.height);
          ASSERT_EQ(pixels.size(), reference.size());
          const auto differs = std::mismatch(pixels.begin(), pixels.end(), reference.begin());
          if (differs.first != pixels.end()) {
            const size_t at = size_t(differs.first - pixels.begin()) / 4;
            const uint32_t x = uint32_t(at % size.width);
            const uint32_t y = uint32_t(at / size.width);
            ADD_FAILURE() << fmt::format("first difference at pixel {},{}", x, y);
            EXPECT_EQ(pixel(pixels, size.width, x, y), pixel(reference, size.width, x, y));
          }
        }
      }
    }
  }
}

TEST(PvrtcDeathTest, DataOfAnotherSizeStops) {
  const std::vector<uint8_t> data(64);
  EXPECT_EXIT(decode_pvrtc(data.data(), 64, false, 8, 8), testing::ExitedWithCode(1),
              literal("PVRTC data size: 64 bytes given, 32 expected"));
  EXPECT_EXIT(decode_pvrtc(data.data(), 31, true, 16, 8), testing::ExitedWithCode(1),
              literal("PVRTC data size: 31 bytes given, 32 expected"));
}

// Draws the bound texture over the whole frame, texels as they are.
std::vector<uint8_t> draw_texture(GlesApi& gles) {
  static const float corners[] = {-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1};
  static const float coords[] = {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1};
  gles.state.client_memory = {};
  gles.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gles.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gles.glTexEnvi(0x2300, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  gles.glEnable(GL_TEXTURE_2D);
  gles.glEnableClientState(GL_VERTEX_ARRAY);
  gles.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  gles.glVertexPointer(2, GL_FLOAT, 0, corners);
  gles.glTexCoordPointer(2, GL_FLOAT, 0, coords);
  gles.glClear(GL_COLOR_BUFFER_BIT);
  gles.glDrawArrays(GL_TRIANGLES, 0, 6);
  return read_frame(gles);
}

GLuint fresh_texture(GlesApi& gles) {
  GLuint texture = 0;
  gles.glGenTextures(1, &texture);
  gles.glBindTexture(GL_TEXTURE_2D, texture);
  return texture;
}

TEST(GlesTextures, EveryPalettedFormatDrawsItsPaletteEntries) {
  // Four entries of every format: red, green, blue, white-transparent (or
  // white where the format has no alpha), at full channel values only, so
  // GL's widening to 8 bits is exact.
  struct Format {
    GLenum format;
    bool four_bit;
    std::vector<uint8_t> entries;  // four entries
    bool alpha;
  };
  const Format formats[] = {
      {0x8B90, true, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}, false},
      {0x8B91, true, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 0}, true},
      {0x8B92, true, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF}, false},
      {0x8B93, true, {0x0F, 0xF0, 0x0F, 0x0F, 0xFF, 0x00, 0xF0, 0xFF}, true},
      {0x8B94, true, {0x01, 0xF8, 0xC1, 0x07, 0x3F, 0x00, 0xFE, 0xFF}, true},
      {0x8B95, false, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}, false},
      {0x8B96, false, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 0}, true},
      {0x8B97, false, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF}, false},
      {0x8B98, false, {0x0F, 0xF0, 0x0F, 0x0F, 0xFF, 0x00, 0xF0, 0xFF}, true},
      {0x8B99, false, {0x01, 0xF8, 0xC1, 0x07, 0x3F, 0x00, 0xFE, 0xFF}, true},
  };
  const Rgba expected[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 0}};
  GlesApi gles = real_gles();
  for (const Format& f : formats) {
    SCOPED_TRACE(fmt::format("{:#x}", f.format));
    const size_t entry = f.entries.size() / 4;
    std::vector<uint8_t> data(entry * (f.four_bit ? 16 : 256), 0);
    std::copy(f.entries.begin(), f.entries.end(), data.begin());
    // Texels, bottom row first: 0 1 / 2 3.
    if (f.four_bit) {
      data.insert(data.end(), {0x01, 0x23});
    } else {
      data.insert(data.end(), {0, 1, 2, 3});
    }
    fresh_texture(gles);
    gles.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gles.glCompressedTexImage2D(GL_TEXTURE_2D, 0, f.format, 2, 2, 0, GLsizei(data.size()), data.data());
    const auto frame = draw_texture(gles);
    const Rgba seen[4] = {pixel(frame, FRAME_SIZE, 16, 16), pixel(frame, FRAME_SIZE, 48, 16),
                          pixel(frame, FRAME_SIZE, 16, 48), pixel(frame, FRAME_SIZE, 48, 48)};
    for (int i = 0; i < 4; ++i) {
      Rgba want = expected[i];
      if (!f.alpha) want.a = 255;
      EXPECT_EQ(seen[i], want) << "texel " << i;
    }
    GLint alignment = 0;
    gles.glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 4);
    EXPECT_EQ(gles.glGetError(), GLenum(GL_NO_ERROR));
  }
}

std::vector<uint8_t> level_pixels(GlesApi& gles, GLint level, GLint& width, GLint& height) {
  gles.state.gl.glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
  gles.state.gl.glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &height);
  std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
  gles.glPixelStorei(GL_PACK_ALIGNMENT, 1);
  gles.state.gl.glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

TEST(GlesTextures, PalettedIndicesAndSizes) {
  GlesApi gles = real_gles();
  // 3 x 1 PALETTE4_RGB8: indices 1, 2, 3 from the high nibble of byte 0,
  // its low nibble and the high nibble of byte 1.
  std::vector<uint8_t> four(16 * 3, 0);
  for (uint8_t i = 0; i < 16; ++i) four[i * 3] = uint8_t(i * 16);
  four.insert(four.end(), {0x12, 0x3F});
  fresh_texture(gles);
  gles.glCompressedTexImage2D(GL_TEXTURE_2D, 0, 0x8B90, 3, 1, 0, GLsizei(four.size()), four.data());
  GLint width = 0, height = 0;
  auto pixels = level_pixels(gles, 0, width, height);
  ASSERT_EQ(width, 3);
  EXPECT_EQ(pixels[0], 0x10);
  EXPECT_EQ(pixels[4], 0x20);
  EXPECT_EQ(pixels[8], 0x30);

  // 3 x 3 PALETTE8_RGBA8: 1024 palette bytes and 9 indices rounded up to 12.
  std::vector<uint8_t> eight(256 * 4, 0);
  for (int i = 0; i < 256; ++i) eight[size_t(i) * 4 + 1] = uint8_t(i);
  for (uint8_t i = 0; i < 12; ++i) eight.push_back(uint8_t(200 + i));
  fresh_texture(gles);
  gles.glCompressedTexImage2D(GL_TEXTURE_2D, 0, 0x8B96, 3, 3, 0, 1024 + 12, eight.data());
  pixels = level_pixels(gles, 0, width, height);
  ASSERT_EQ(height, 3);
  EXPECT_EQ(pixels[1], 200);
  EXPECT_EQ(pixels[8 * 4 + 1], 208);
  EXPECT_EQ(gles.glGetError(), GLenum(GL_NO_ERROR));
}

TEST(GlesTextures, PvrtcAtLevelOneFillsLevelOne) {
  GlesApi gles = real_gles();
  fresh_texture(gles);
  const auto data = uniform(4, 0x55555555, RED_A, GREEN_B, false);
  gles.glCompressedTexImage2D(GL_TEXTURE_2D, 1, 0x8C02, 4, 4, 0, 32, data.data());
  GLint width = 0, height = 0;
  const auto pixels = level_pixels(gles, 1, width, height);
  EXPECT_EQ(width, 4);
  EXPECT_EQ(height, 4);
  EXPECT_EQ(pixels, decode_pvrtc(data.data(), 32, false, 4, 4));
  EXPECT_EQ(pixel(pixels, 4, 1, 1), red_green(3));
  EXPECT_EQ(gles.glGetError(), GLenum(GL_NO_ERROR));
}

TEST(GlesTextures, DecodedPvrtcRowsAreReadTightlyAtAnyAlignment) {
  // 5 texels of 4 bytes a row: at the game's alignment 8 GL would skip 4
  // bytes after every row.
  GlesApi gles = real_gles();
  fresh_texture(gles);
  std::vector<uint8_t> data(8 * 4);
  for (size_t i = 0; i < 4; ++i) {
    put_word(data, i, 0x1B1B1B1B * uint32_t(i), opaque_a(31, 0, 8), opaque_b(0, 31, 0), false);
  }
  gles.glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
  gles.glCompressedTexImage2D(GL_TEXTURE_2D, 0, 0x8C00, 5, 5, 0, 32, data.data());
  GLint alignment = 0;
  gles.glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  EXPECT_EQ(alignment, 8) << "the game's own";
  GLint width = 0, height = 0;
  EXPECT_EQ(level_pixels(gles, 0, width, height), decode_pvrtc(data.data(), 32, false, 5, 5));
  EXPECT_EQ(gles.glGetError(), GLenum(GL_NO_ERROR));
}

// A size above GL's limit gets GL's own GL_INVALID_VALUE before anything is
// decoded or expanded: the data pointer, which holds far less than such a
// size needs, is never read, and the data-size rules never see the call.
TEST(GlesTextures, SizesGlCannotHoldAreRefusedBeforeDecoding) {
  GlesApi gles = real_gles();
  GLint max_size = 0;
  gles.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  ASSERT_GT(max_size, 0);
  const GLsizei over = max_size + 1;
  struct Case {
    const char* name;
    GLenum format;
    GLint level;
    GLsizei width, height, image_size;
  };
  const Case cases[] = {
      {"PVRTC 4 bpp one texel too wide", 0x8C00, 0, over, 8, GLsizei(pvrtc_data_size(false, uint32_t(over), 8))},
      {"PVRTC 2 bpp too tall for level 2", 0x8C03, 2, 16, max_size / 4 + 1,
       GLsizei(pvrtc_data_size(true, 16, uint32_t(max_size / 4 + 1)))},
      {"PVRTC of a million texels a side, any data size", 0x8C02, 0, 1 << 20, 1 << 20, 32},
      {"PALETTE4_RGB8 one texel too wide", 0x8B90, 0, over, 1, 48 + (over + 1) / 2},
      {"PALETTE8_RGBA8 of four billion texels, any data size", 0x8B96, 0, 65536, 65536, 1024},
  };
  const std::vector<uint8_t> small(32, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_texture(gles);
    gles.glCompressedTexImage2D(GL_TEXTURE_2D, c.level, c.format, c.width, c.height, 0, c.image_size, small.data());
    EXPECT_EQ(gles.glGetError(), GLenum(GL_INVALID_VALUE));
    GLint width = -1;
    gles.state.gl.glGetTexLevelParameteriv(GL_TEXTURE_2D, c.level, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 0);
  }
}

TEST(GlesTextures, DecodedPvrtcDraws) {
  // Four words of different colours over a 16 x 16 texture, drawn whole.
  std::vector<uint8_t> data(8 * 16);
  for (size_t i = 0; i < 16; ++i) {
    put_word(data, i, uint32_t(0x1B1B1B1B * (i % 3)), opaque_a(uint32_t(i * 2), 31 - uint32_t(i * 2), 8),
             opaque_b(31, 31, uint32_t(i)), i % 4 == 0);
  }
  GlesApi gles = real_gles();
  fresh_texture(gles);
  gles.glCompressedTexImage2D(GL_TEXTURE_2D, 0, 0x8C00, 16, 16, 0, GLsizei(data.size()), data.data());
  const auto frame = draw_texture(gles);
  write_png("pvrtc_16x16.png", frame, FRAME_SIZE, FRAME_SIZE);
  const auto decoded = decode_pvrtc(data.data(), uint32_t(data.size()), false, 16, 16);
  // Texel (x, y) covers frame pixels 4x .. 4x + 3; row 0 of the data is
  // the bottom row.
  for (uint32_t y = 0; y < 16; ++y) {
    for (uint32_t x = 0; x < 16; ++x) {
      Rgba want = pixel(decoded, 16, x, y);
      ASSERT_EQ(pixel(frame, FRAME_SIZE, 4 * x + 2, 4 * y + 2), want) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace zuk::run::test
