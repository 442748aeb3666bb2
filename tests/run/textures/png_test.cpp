/*
 * Tests the PNG encoder, the PNG decoder and bleed_alpha against independent answers. Encoded
 * files are taken apart chunk by chunk and also read by libpng; the decoder gets files that libpng
 * wrote, plus damaged ones assembled by hand. The helpers at the top turn the C oracle and zlib
 * calls into functions on byte vectors and record a failure when a call goes wrong. Bleeding is
 * held to a slow reference version and to small images worked out by hand.
 */
#include <png.h>
#include <zlib.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "png_fixtures.h"
#include "png_oracle.h"
#include "test_images.h"
#include "textures/textures_png.h"

namespace zuk::run {
namespace {

using Bytes = std::vector<uint8_t>;

// What libpng made of a file. On failure `ok` is false, `error` says why, and the size and pixels
// keep their empty defaults.
struct OracleImage {
  bool ok = false;
  std::string error;
  uint32_t width = 0;
  uint32_t height = 0;
  Bytes pixels;
};

OracleImage oracle_read(const Bytes& file) {
  OracleImage image;
  char error[256] = "";
  // The oracle sets this only when it succeeds. After a failure it is still null, so nothing is
  // copied and the free does nothing.
  uint8_t* pixels = nullptr;
  image.ok = oracle_read_rgba(file.data(), file.size(), &image.width, &image.height, &pixels, error, sizeof error);
  image.error = error;
  if (image.ok) image.pixels.assign(pixels, pixels + size_t(image.width) * image.height * 4);
  std::free(pixels);
  return image;
}

Bytes oracle_write(const Bytes& rows, uint32_t width, uint32_t height, int depth, int colour, int interlace,
                   int filters = PNG_FILTER_NONE) {
  char error[256] = "";
  uint8_t* file = nullptr;
  size_t size = 0;
  int ok = oracle_write_png(rows.data(), width, height, depth, colour, interlace, filters, &file, &size, error,
                            sizeof error);
  EXPECT_TRUE(ok) << error;
  // A failed write leaves the null pointer and the size 0, which make an empty vector, so the test
  // goes on with its failure recorded.
  Bytes out(file, file + size);
  std::free(file);
  return out;
}

// Level 6 matters to the one-pixel test, which compares the encoder's IDAT with this stream byte
// for byte. The other tests only need a valid stream.
Bytes zlib_stream(const Bytes& data) {
  uLongf size = compressBound(data.size());
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, data.data(), data.size(), 6), Z_OK);
  out.resize(size);
  return out;
}

// `size` must be at least the length of the unpacked data, or uncompress returns an error. The
// result is cut to the true length, so a generous guess is fine.
Bytes inflated(const Bytes& stream, size_t size) {
  Bytes out(size);
  uLongf out_size = size;
  EXPECT_EQ(uncompress(out.data(), &out_size, stream.data(), stream.size()), Z_OK);
  out.resize(out_size);
  return out;
}

uint32_t be32(const Bytes& bytes, size_t at) {
  return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

using Chunk = test::PngChunk;

// The chunks of a file, each with its CRC checked.
std::vector<Chunk> chunks_of(const Bytes& file) {
  std::vector<Chunk> chunks;
  // Starts behind the eight signature bytes. Every chunk costs 12 bytes besides its data: four
  // each for length, type and CRC. The file must be made of whole chunks, since `length` is used
  // as it stands.
  size_t at = 8;
  while (at + 12 <= file.size()) {
    const uint32_t length = be32(file, at);
    Chunk chunk{std::string(file.begin() + long(at) + 4, file.begin() + long(at) + 8),
                Bytes(file.begin() + long(at) + 8, file.begin() + long(at) + 8 + length)};
    // The CRC covers the type and the data but not the length field, hence the start at `at` + 4
    // and the 4 added to the length.
    const uint32_t crc = uint32_t(crc32(0, file.data() + at + 4, 4 + length));
    EXPECT_EQ(be32(file, at + 8 + length), crc) << chunk.type;
    chunks.push_back(std::move(chunk));
    at += 12 + length;
  }
  // The walk has to end exactly at the end of the file, so stray bytes after the last chunk fail
  // here.
  EXPECT_EQ(at, file.size());
  return chunks;
}

Bytes ihdr(uint32_t width, uint32_t height, uint8_t depth = 8, uint8_t colour = 6, uint8_t interlace = 0) {
  return test::ihdr_data(width, height, depth, colour, interlace);
}

Bytes png_of(const std::vector<Chunk>& chunks) { return test::png_file_of(chunks); }

// Rows with a filter byte of 0 before each.
Bytes unfiltered_rows(const Bytes& pixels, uint32_t width, uint32_t height, size_t bpp) {
  Bytes out;
  for (uint32_t y = 0; y < height; ++y) {
    out.push_back(0);
    out.insert(out.end(), pixels.begin() + long(y * width * bpp), pixels.begin() + long((y + 1) * width * bpp));
  }
  return out;
}

Bytes rgb_to_rgba(const Bytes& rgb) {
  Bytes out;
  for (size_t i = 0; i < rgb.size(); i += 3) out.insert(out.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
  return out;
}

TEST(PngWriteTest, OnePixelFileIsExactlyTheFourParts) {
  const Bytes pixel = {10, 20, 30, 40};
  const Bytes file = encode_png(1, 1, pixel);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), (Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
  const std::vector<Chunk> chunks = chunks_of(file);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].type, "IHDR");
  EXPECT_EQ(chunks[0].data, ihdr(1, 1));
  EXPECT_EQ(chunks[1].type, "IDAT");
  // The row is stored as filter byte 0 followed by the four samples, five bytes before
  // compression.
  EXPECT_EQ(chunks[1].data, zlib_stream({0, 10, 20, 30, 40}));
  EXPECT_EQ(chunks[2].type, "IEND");
  EXPECT_TRUE(chunks[2].data.empty());
}

TEST(PngWriteTest, LibpngReadsEveryFileWithItsCrcsChecked) {
  struct Case {
    std::string name;
    uint32_t width, height;
    Bytes pixels;
  };
  const std::vector<Case> cases = {
      {"one pixel", 1, 1, {255, 0, 128, 7}},
      {"one row", 9, 1, test::noise_image(9, 1, 1)},
      {"one column", 1, 9, test::noise_image(1, 9, 2)},
      {"noise", 37, 23, test::noise_image(37, 23, 3)},
      {"icon", 128, 64, test::icon_image(128, 64)},
      {"photo", 300, 200, test::photo_image(300, 200)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = encode_png(c.width, c.height, c.pixels);
    OracleImage read = oracle_read(file);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.width, c.width);
    EXPECT_EQ(read.height, c.height);
    EXPECT_EQ(read.pixels, c.pixels);
    // The round trip through our own decoder comes second: alone it would pass if the encoder and
    // decoder shared a mistake, which the libpng comparison above rules out.
    auto ours = decode_png(file);
    ASSERT_TRUE(ours) << ours.error().message;
    EXPECT_EQ(ours->pixels, c.pixels);
  }
}

// Without this the test above would prove little about our CRCs.
TEST(PngWriteTest, TheOracleRefusesABrokenCrc) {
  Bytes file = encode_png(2, 2, test::noise_image(2, 2, 4));
  file[file.size() - 12 - 1] ^= 1;  // the IDAT CRC's last byte, before IEND
  EXPECT_FALSE(oracle_read(file).ok);
}

// No PNG reader accepts a zero width, so the file is valid in every other
// sense: chunks and CRCs, a stream of one filter byte per (empty) row.
TEST(PngWriteTest, AnImageWithoutPixelsStillMakesAWellFormedFile) {
  for (auto [width, height] : {std::pair<uint32_t, uint32_t>{0, 3}, {5, 0}, {0, 0}}) {
    SCOPED_TRACE(fmt::format("{}x{}", width, height));
    const Bytes file = encode_png(width, height, {});
    const std::vector<Chunk> chunks = chunks_of(file);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].data, ihdr(width, height));
    // With width 0 and height 3 the stream unpacks to three filter bytes. With height 0 there are
    // no rows and it is empty. The 16 is only room to unpack into.
    EXPECT_EQ(inflated(chunks[1].data, 16), Bytes(width == 0 ? height : 0, 0));
    auto back = decode_png(file);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->width, width);
    EXPECT_EQ(back->height, height);
    EXPECT_TRUE(back->pixels.empty());
  }
}

TEST(PngReadTest, EveryFilterOfLibpngInRgbaAndRgb) {
  const std::vector<std::pair<std::string, int>> filters = {
      {"None", PNG_FILTER_NONE},   {"Sub", PNG_FILTER_SUB},     {"Up", PNG_FILTER_UP},
      {"Average", PNG_FILTER_AVG}, {"Paeth", PNG_FILTER_PAETH}, {"all", PNG_ALL_FILTERS},
  };
  const uint32_t width = 41, height = 29;
  // Noise gives every filter arithmetic wrap-around; the icon gives Paeth
  // all three of its choices.
  Bytes rgba = test::icon_image(width, height);
  const Bytes noise = test::noise_image(width, 8, 5);
  // Replaces the first 8 of the 29 rows with noise, 41 * 8 * 4 = 1312 bytes, and leaves the icon
  // below, so one image exercises both.
  std::copy(noise.begin(), noise.end(), rgba.begin());
  Bytes rgb;
  for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
  for (const auto& [name, filter] : filters) {
    for (int colour : {PNG_COLOR_TYPE_RGBA, PNG_COLOR_TYPE_RGB}) {
      SCOPED_TRACE(fmt::format("{} colour type {}", name, colour));
      const bool alpha = colour == PNG_COLOR_TYPE_RGBA;
      const Bytes file = oracle_write(alpha ? rgba : rgb, width, height, 8, colour, 0, filter);
      // The file really uses the filter on the rows after the first.
      const size_t row = width * (alpha ? 4 : 3) + 1;
      // An encoder may spread one compressed stream over several IDAT chunks, so they are joined
      // before unpacking.
      Bytes idat;
      for (const Chunk& chunk : chunks_of(file)) {
        if (chunk.type == "IDAT") idat.insert(idat.end(), chunk.data.begin(), chunk.data.end());
      }
      const Bytes raw = inflated(idat, row * height);
      if (filter != PNG_ALL_FILTERS) {
        // libpng's filter masks start at bit 3 for None, while the byte in the file counts from 0.
        // PNG_FILTER_UP is 0x20, which has five trailing zeros, and 5 - 3 = 2 is the type byte of
        // Up. The mask for all filters lets libpng choose per row, so it has no single value to
        // check.
        for (uint32_t y = 1; y < height; ++y) ASSERT_EQ(raw[y * row], std::countr_zero(unsigned(filter)) - 3);
      }
      auto ours = decode_png(file);
      ASSERT_TRUE(ours) << ours.error().message;
      EXPECT_EQ(ours->width, width);
      EXPECT_EQ(ours->height, height);
      const OracleImage theirs = oracle_read(file);
      ASSERT_TRUE(theirs.ok) << theirs.error;
      EXPECT_EQ(ours->pixels, theirs.pixels);
      // The source pixels are the final measure: agreement with libpng alone would not show that
      // the fixture held the intended image.
      EXPECT_EQ(ours->pixels, alpha ? rgba : rgb_to_rgba(rgb));
    }
  }
}

TEST(PngReadTest, OtherFormatsAreRefusedNamingTheirHeader) {
  struct Case {
    std::string name;
    int depth, colour, interlace;
    size_t bytes_per_pixel;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"16-bit RGBA", 16, PNG_COLOR_TYPE_RGBA, 0, 8, "unsupported PNG (depth 16, colour type 6, interlace 0)"},
      {"16-bit RGB", 16, PNG_COLOR_TYPE_RGB, 0, 6, "unsupported PNG (depth 16, colour type 2, interlace 0)"},
      {"palette", 8, PNG_COLOR_TYPE_PALETTE, 0, 1, "unsupported PNG (depth 8, colour type 3, interlace 0)"},
      {"grey", 8, PNG_COLOR_TYPE_GRAY, 0, 1, "unsupported PNG (depth 8, colour type 0, interlace 0)"},
      {"grey and alpha", 8, PNG_COLOR_TYPE_GRAY_ALPHA, 0, 2, "unsupported PNG (depth 8, colour type 4, interlace 0)"},
      {"interlaced", 8, PNG_COLOR_TYPE_RGBA, 1, 4, "unsupported PNG (depth 8, colour type 6, interlace 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The bytes per pixel size the packed rows to what libpng expects for the format, for example
    // 8 for four 16-bit samples. In the palette case the value 100 is an index and lies within the
    // 256 entries.
    const Bytes file = oracle_write(Bytes(8 * 8 * c.bytes_per_pixel, 100), 8, 8, c.depth, c.colour, c.interlace);
    auto result = decode_png(file);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.expected);
  }
}

// Files put together chunk by chunk, each with one fault or quirk.
TEST(PngReadTest, DamagedAndUnusualFiles) {
  const uint32_t width = 3, height = 2;
  const Bytes pixels = test::noise_image(width, height, 6);
  const Bytes rows = unfiltered_rows(pixels, width, height, 4);
  const Bytes stream = zlib_stream(rows);
  const Bytes good = png_of({{"IHDR", ihdr(width, height)}, {"IDAT", stream}, {"IEND", {}}});
  // Takes the file by value, so each case damages its own copy and `good` stays whole.
  auto with_byte_flipped = [](Bytes file, size_t at) {
    file[at] ^= 0x40;
    return file;
  };
  Bytes rows_with_filter_9 = rows;
  rows_with_filter_9[0] = 9;
  const Bytes header = ihdr(width, height);
  const Bytes short_header(header.begin(), header.end() - 1);
  Bytes extra_rows = rows;
  // 50 bytes beyond the two rows the header promises; the decoder must stop at the rows it needs.
  extra_rows.insert(extra_rows.end(), 50, 7);

  struct Case {
    std::string name;
    Bytes file;
    std::optional<std::string> error;  // nothing: decodes to `pixels`
  };
  // Offset 8 + 8 + 13 is the first byte of the IHDR CRC, after the signature, the length and type,
  // and 13 data bytes. The three CRC cases still decode, so the decoder does not check CRCs.
  // Dropping 12 + 4 bytes removes IEND and the IDAT CRC and is tolerated; one byte more cuts into
  // the data and gives "cut short". Four bytes a pixel at 4294967295 squared exceed 64 bits and
  // are refused by size, while height 3 fits and fails later for lack of data.
  const std::vector<Case> cases = {
      {"as written", good, {}},
      {"wrong IHDR CRC", with_byte_flipped(good, 8 + 8 + 13), {}},
      {"wrong IDAT CRC", with_byte_flipped(good, good.size() - 12 - 2), {}},
      {"wrong IEND CRC", with_byte_flipped(good, good.size() - 1), {}},
      {"ends right after the last IDAT's data", Bytes(good.begin(), good.end() - 12 - 4), {}},
      {"stream split over three IDATs",
       png_of({{"IHDR", ihdr(width, height)},
               {"IDAT", Bytes(stream.begin(), stream.begin() + 3)},
               {"tEXt", {'a', 0, 'b'}},
               {"IDAT", Bytes(stream.begin() + 3, stream.end() - 2)},
               {"IDAT", Bytes(stream.end() - 2, stream.end())}}),
       {}},
      {"a later IHDR wins", png_of({{"IHDR", ihdr(1, 1, 16, 0)}, {"IHDR", ihdr(width, height)}, {"IDAT", stream}}), {}},
      {"rows past the image are ignored",
       png_of({{"IHDR", ihdr(width, height)}, {"IDAT", zlib_stream(extra_rows)}}),
       {}},
      {"bytes after the stream are ignored",
       png_of({{"IHDR", ihdr(width, height)}, {"IDAT", stream}, {"IDAT", {1, 2, 3}}}),
       {}},
      {"not a PNG", Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A}, "not a PNG"},
      {"wrong signature", with_byte_flipped(good, 1), "not a PNG"},
      {"chunk runs past the end", Bytes(good.begin(), good.end() - 12 - 4 - 1), "cut short"},
      {"no IHDR", png_of({{"IDAT", stream}, {"IEND", {}}}), "no IHDR"},
      {"short IHDR", png_of({{"IHDR", short_header}, {"IDAT", stream}}), "IHDR too short (12 bytes)"},
      {"overflowing size", png_of({{"IHDR", ihdr(0xFFFFFFFF, 0xFFFFFFFF)}, {"IDAT", stream}}),
       "image too large (4294967295x4294967295)"},
      {"overflowing size, RGB", png_of({{"IHDR", ihdr(0xFFFFFFFF, 0xFFFFFFFF, 8, 2)}, {"IDAT", stream}}),
       "image too large (4294967295x4294967295)"},
      {"huge size the data doesn't fill", png_of({{"IHDR", ihdr(0xFFFFFFFF, 3)}, {"IDAT", stream}}),
       "image data cut short"},
      {"too few rows", png_of({{"IHDR", ihdr(width, height + 1)}, {"IDAT", stream}}), "image data cut short"},
      {"no IDAT", png_of({{"IHDR", ihdr(width, height)}, {"IEND", {}}}), "compressed data cut short"},
      {"stream cut short", png_of({{"IHDR", ihdr(width, height)}, {"IDAT", Bytes(stream.begin(), stream.end() - 5)}}),
       "compressed data cut short"},
      {"stream header broken", png_of({{"IHDR", ihdr(width, height)}, {"IDAT", with_byte_flipped(stream, 0)}}),
       "incorrect header check"},
      {"stream checksum broken",
       png_of({{"IHDR", ihdr(width, height)}, {"IDAT", with_byte_flipped(stream, stream.size() - 1)}}),
       "incorrect data check"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = decode_png(c.file);
    if (c.error) {
      // ASSERT, because reading error() from a result that holds an image would not be valid.
      ASSERT_FALSE(result) << "decoded";
      EXPECT_EQ(result.error().message, *c.error);
      continue;
    }
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->width, width);
    EXPECT_EQ(result->height, height);
    EXPECT_EQ(result->pixels, pixels);
  }
  // An unknown filter type leaves its row's bytes as they are.
  auto odd = decode_png(png_of({{"IHDR", ihdr(width, height)}, {"IDAT", zlib_stream(rows_with_filter_9)}}));
  ASSERT_TRUE(odd) << odd.error().message;
  EXPECT_EQ(odd->pixels, pixels);
}

// The passes exactly as described, pixel by pixel over the whole image, to
// hold the faster frontier walk to.
void reference_bleed(uint32_t width, uint32_t height, Bytes& pixels) {
  std::vector<uint8_t> filled(size_t(width) * height);
  // A pixel counts as filled once its alpha is not 0. This is tracked apart from the image because
  // bleeding writes colours but must leave alpha at 0, so alpha can't tell later which pixels were
  // reached.
  for (size_t i = 0; i < filled.size(); ++i) filled[i] = pixels[i * 4 + 3] != 0;
  for (int pass = 0; pass < 8; ++pass) {
    // Neighbours are judged by this snapshot. Reading `filled` directly would let a pixel coloured
    // in this pass feed the next one, and the result would depend on the scan direction. Colours
    // can be read from `pixels` in place, since a pass writes only to pixels the snapshot marks as
    // empty.
    const std::vector<uint8_t> before = filled;
    bool changed = false;
    // Signed 64-bit coordinates let y - 1 and x - 1 become -1 at the border, where the range check
    // catches them; with uint32_t they would wrap to a huge value.
    for (int64_t y = 0; y < height; ++y) {
      for (int64_t x = 0; x < width; ++x) {
        const size_t i = size_t(y) * width + size_t(x);
        if (before[i]) continue;
        unsigned sum[3] = {}, n = 0;
        for (int64_t ny = y - 1; ny <= y + 1; ++ny) {
          for (int64_t nx = x - 1; nx <= x + 1; ++nx) {
            if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
            const size_t j = size_t(ny) * width + size_t(nx);
            if (!before[j]) continue;
            for (int c = 0; c < 3; ++c) sum[c] += pixels[j * 4 + size_t(c)];
            ++n;
          }
        }
        // No filled neighbour yet: the pixel stays empty and may be reached by a later pass. This
        // also keeps the division below from dividing by zero.
        if (n == 0) continue;
        for (int c = 0; c < 3; ++c) pixels[i * 4 + size_t(c)] = uint8_t(sum[c] / n);
        filled[i] = 1;
        changed = true;
      }
    }
    // A pass without changes means every later one would find the same picture, so stopping early
    // can't alter the result.
    if (!changed) break;
  }
}

TEST(BleedAlphaTest, MatchesThePassesAsDescribed) {
  struct Case {
    std::string name;
    uint32_t width, height;
    unsigned visible_one_in;
  };
  // The sizes cover borders on all sides, including images one pixel thick. "sparse" has about 19
  // visible pixels among 2867, so the colour has to travel over several passes, while "dense" is
  // nearly filled by the first.
  for (const Case& c : {Case{"sparse", 61, 47, 150}, Case{"dense", 33, 29, 3}, Case{"one row", 80, 1, 20},
                        Case{"one column", 1, 70, 25}, Case{"one dot", 40, 40, 100000}}) {
    SCOPED_TRACE(c.name);
    Bytes pixels = test::noise_image(c.width, c.height, 13);
    // The fixed seed gives the same picture on every run, so a failure can be repeated.
    std::mt19937 random(14);
    for (size_t i = 0; i < pixels.size(); i += 4) pixels[i + 3] = random() % c.visible_one_in == 0 ? 200 : 0;
    // One chance in 100000 over 1600 pixels would usually leave nothing visible, so the dot in the
    // middle is set by hand.
    if (c.name == "one dot") pixels[(20 * 40 + 20) * 4 + 3] = 255;
    Bytes expected = pixels;
    reference_bleed(c.width, c.height, expected);
    bleed_alpha(c.width, c.height, pixels);
    EXPECT_EQ(pixels, expected);
  }
}

TEST(BleedAlphaTest, BlackAndWhiteNeighboursGiveGrey127) {
  // The mean of 0 and 255 is 127.5 and rounds down. The middle pixel's old colour 90, 91, 92 takes
  // no part because its alpha is 0.
  Bytes pixels = {0, 0, 0, 255, 90, 91, 92, 0, 255, 255, 255, 255};
  bleed_alpha(3, 1, pixels);
  EXPECT_EQ(pixels, (Bytes{0, 0, 0, 255, 127, 127, 127, 0, 255, 255, 255, 255}));
}

TEST(BleedAlphaTest, AllTransparentImageIsUnchanged) {
  // Noise gives the hidden pixels varied colours, so any write to them would show.
  Bytes pixels = test::noise_image(17, 9, 7);
  for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0;
  const Bytes before = pixels;
  bleed_alpha(17, 9, pixels);
  EXPECT_EQ(pixels, before);
}

// One visible pixel in a field of transparent ones: colour reaches exactly
// the pixels at most 8 steps away (king moves), alpha stays everywhere.
TEST(BleedAlphaTest, ColourSpreadsEightStepsAndNoFurther) {
  const uint32_t size = 23;
  // Off centre on purpose. To the left and above, the spread runs into the border before its eight
  // steps are used up; to the right it ends at column 12 and below at row 14, leaving untouched
  // pixels beyond.
  const uint32_t cx = 4, cy = 6;
  Bytes pixels;
  for (uint32_t i = 0; i < size * size; ++i) pixels.insert(pixels.end(), {1, 2, 3, 0});
  const size_t centre = (cy * size + cx) * 4;
  pixels[centre] = 200, pixels[centre + 1] = 100, pixels[centre + 2] = 50, pixels[centre + 3] = 9;
  bleed_alpha(size, size, pixels);
  for (uint32_t y = 0; y < size; ++y) {
    for (uint32_t x = 0; x < size; ++x) {
      SCOPED_TRACE(fmt::format("({}, {})", x, y));
      // Steps count diagonal moves as one, so the larger of the two distances decides: (7, 16) is
      // 3 across and 10 down, hence 10 steps and no colour. The larger value stands first in each
      // subtraction because the coordinates are unsigned.
      const uint32_t steps = std::max(x > cx ? x - cx : cx - x, y > cy ? y - cy : cy - y);
      const uint8_t* p = &pixels[(y * size + x) * 4];
      const Bytes expected = steps == 0   ? Bytes{200, 100, 50, 9}
                             : steps <= 8 ? Bytes{200, 100, 50, 0}
                                          : Bytes{1, 2, 3, 0};
      ASSERT_EQ(Bytes(p, p + 4), expected);
    }
  }
}

// Means round down and count only the neighbours filled when the pass began.
TEST(BleedAlphaTest, MeansOfTheNeighboursFilledBeforeThePass) {
  // Row: red, empty, empty, blue. Pass 1 fills both middles from one
  // neighbour each; pass 2 has nothing left.
  Bytes row = {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255};
  bleed_alpha(4, 1, row);
  // If the second empty pixel already saw the first one's new red, it would become the mean 127,
  // 0, 127 and not pure blue.
  EXPECT_EQ(row, (Bytes{255, 0, 0, 255, 255, 0, 0, 0, 0, 0, 255, 0, 0, 0, 255, 255}));
  // Three filled neighbours of one empty corner: (10 + 11 + 13) / 3 = 11.
  Bytes square = {0, 0, 0, 0, 10, 10, 10, 1, 11, 11, 11, 1, 13, 13, 13, 1};
  // An alpha of 1 is enough to count as filled, and the three colours weigh the same however faint
  // their pixels are.
  bleed_alpha(2, 2, square);
  EXPECT_EQ(Bytes(square.begin(), square.begin() + 4), (Bytes{11, 11, 11, 0}));
}

}  // namespace
}  // namespace zuk::run
