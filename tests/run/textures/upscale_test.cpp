/*
 * Checks the fourfold enlargement of RGBA images, from whole pictures down to its single steps:
 * box filters, sharpening, rounding, the font alpha curve and the split into bands. Some tests
 * compare with exact bytes, others with a slow reference written in doubles, and others with
 * properties that must hold for any picture, such as symmetry or staying within the range of the
 * neighbours. Most whole-picture tests loop over ALL_KINDS, so an entry added there is covered by
 * them too. The last test writes PNG sheets and reads them back with a second decoder.
 */
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/files.h"
#include "png_oracle.h"
#include "test_images.h"
#include "textures/textures_png.h"
#include "textures/textures_sharp.h"
#include "textures/textures_upscale.h"
#include "textures/textures_upscale_impl.h"

namespace zuk::run {
namespace {

using Bytes = std::vector<uint8_t>;

// The names serve as trace labels and as the panel names of the sheets written at the end.
const std::vector<std::pair<std::string, TextureKind>> ALL_KINDS = {
    {"ui", TextureKind::Ui}, {"photo", TextureKind::Photo}, {"font", TextureKind::Font}, {"sharp", TextureKind::Sharp}};

Bytes repeated(const Bytes& pixel, size_t count) {
  Bytes out;
  for (size_t i = 0; i < count; ++i) out.insert(out.end(), pixel.begin(), pixel.end());
  return out;
}

// The first pixel and channel where two images differ by more than
// `tolerance`, as text; empty when none does.
std::string first_difference(const Bytes& a, const Bytes& b, uint32_t width, int tolerance) {
  // Comparing the sizes first also keeps b[i] within bounds in the loop.
  if (a.size() != b.size()) return fmt::format("sizes {} and {}", a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::abs(int(a[i]) - int(b[i])) > tolerance) {
      const size_t pixel = i / 4;
      return fmt::format("pixel ({}, {}) channel {}: {} and {}", pixel % width, pixel / width, i % 4, a[i], b[i]);
    }
  }
  return "";
}

// With a single source pixel, each tap is clamped onto it, so the result shows what the colour and
// alpha conversions do on their own.
TEST(UpscaleTest, OnePixelGivesFourByFourOfIt) {
  struct Case {
    std::string name;
    Bytes pixel;
    Bytes expected;  // of the edge-directed kinds
  };
  const std::vector<Case> cases = {
      {"opaque", {200, 100, 50, 255}, {200, 100, 50, 255}},
      {"half transparent", {200, 100, 50, 128}, {200, 100, 50, 128}},
      {"transparent", {9, 8, 7, 0}, {0, 0, 0, 0}},
      {"white", {255, 255, 255, 255}, {255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    for (const auto& [name, kind] : ALL_KINDS) {
      SCOPED_TRACE(fmt::format("{}, {}", c.name, name));
      RgbaImage out = upscale_image(kind, 1, 1, c.pixel);
      EXPECT_EQ(out.width, 4u);
      EXPECT_EQ(out.height, 4u);
      // The sharp kind keeps the colour of a fully transparent pixel, {9, 8, 7, 0}, while the
      // other kinds return zeros for it.
      Bytes expected = kind == TextureKind::Sharp ? c.pixel : c.expected;
      // The font kind also bends alpha: the half transparent case expects font_alpha(128) = 242,
      // not 128.
      if (kind == TextureKind::Font) expected[3] = font_alpha(expected[3]);
      EXPECT_EQ(out.pixels, repeated(expected, 16));
    }
  }
}

TEST(UpscaleTest, UniformImagesStayUniform) {
  // All three colours are opaque, and the font curve leaves alpha 255 as it is, so one expectation
  // fits every kind.
  for (const Bytes& pixel : {Bytes{30, 60, 90, 255}, Bytes{255, 0, 255, 255}, Bytes{0, 0, 0, 255}}) {
    for (const auto& [name, kind] : ALL_KINDS) {
      SCOPED_TRACE(fmt::format("{} {}", name, pixel[0]));
      RgbaImage out = upscale_image(kind, 7, 5, repeated(pixel, 35));
      EXPECT_EQ(out.width, 28u);
      EXPECT_EQ(out.height, 20u);
      EXPECT_EQ(out.pixels, repeated(pixel, 28 * 20));
    }
  }
}

TEST(UpscaleTest, EmptyImagesGiveEmptyImages) {
  for (auto [width, height] : {std::pair<uint32_t, uint32_t>{0, 5}, {6, 0}, {0, 0}}) {
    for (const auto& [name, kind] : ALL_KINDS) {
      SCOPED_TRACE(fmt::format("{} {}x{}", name, width, height));
      RgbaImage out = upscale_image(kind, width, height, {});
      // The sides are still multiplied when the other one is zero: 0 x 5 becomes 0 x 20 with no
      // pixels.
      EXPECT_EQ(out.width, width * 4);
      EXPECT_EQ(out.height, height * 4);
      EXPECT_TRUE(out.pixels.empty());
    }
  }
}

// Lowest and highest value of one channel over a window of an image.
struct Range {
  // The range starts inside out, so the first value seen becomes both its lowest and its highest.
  float lo = std::numeric_limits<float>::max();
  float hi = std::numeric_limits<float>::lowest();
};

// Both ends of the window are included. Signed coordinates let it begin at -1, and clamping then
// repeats the border pixel.
Range range_of(const WorkingImage& image, uint32_t width, uint32_t height, int64_t x0, int64_t y0, int64_t x1,
               int64_t y1, int c) {
  Range r;
  for (int64_t y = y0; y <= y1; ++y) {
    for (int64_t x = x0; x <= x1; ++x) {
      const size_t i =
          size_t(std::clamp<int64_t>(y, 0, height - 1)) * width + size_t(std::clamp<int64_t>(x, 0, width - 1));
      r.lo = std::min(r.lo, image[i][c]);
      r.hi = std::max(r.hi, image[i][c]);
    }
  }
  return r;
}

// The resampler written out plainly in doubles, straight from its
// description, as an oracle for the steering that the symmetric properties
// below can't see (axes of the tensor swapped, the two stretch factors
// confused).
std::vector<std::array<double, 4>> reference_enlargement(uint32_t width, uint32_t height, const Bytes& bytes) {
  using Pixel = std::array<double, 4>;
  // Reads outside the image repeat the border pixel. The coordinates must be signed, as the taps
  // start left of and above the image.
  auto at = [&](int64_t x, int64_t y) {
    return size_t(std::clamp<int64_t>(y, 0, height - 1)) * width + size_t(std::clamp<int64_t>(x, 0, width - 1));
  };
  std::vector<Pixel> src(size_t(width) * height);
  std::vector<double> luma(src.size());
  for (size_t i = 0; i < src.size(); ++i) {
    const double a = bytes[i * 4 + 3] / 255.0;
    // Colours are multiplied by alpha before any averaging, so transparent pixels add no colour to
    // their neighbours.
    src[i] = {bytes[i * 4] / 255.0 * a, bytes[i * 4 + 1] / 255.0 * a, bytes[i * 4 + 2] / 255.0 * a, a};
    // Half of the brightness is alpha itself, so opaque black beside transparency still shows as
    // an edge, 0.5 against 0.
    luma[i] = 0.5 * a + 0.5 * (0.299 * src[i][0] + 0.587 * src[i][1] + 0.114 * src[i][2]);
  }
  std::vector<std::array<double, 3>> tensor(src.size());
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t x = 0; x < width; ++x) {
      // At a border one of the two reads is clamped to the pixel itself, which halves the slope
      // there.
      const double gx = (luma[at(x + 1, y)] - luma[at(x - 1, y)]) * 0.5;
      const double gy = (luma[at(x, y + 1)] - luma[at(x, y - 1)]) * 0.5;
      tensor[at(x, y)] = {gx * gx, gy * gy, gx * gy};
    }
  }
  std::vector<Pixel> out(src.size() * 16);
  for (int64_t oy = 0; oy < 4 * height; ++oy) {
    for (int64_t ox = 0; ox < 4 * width; ++ox) {
      // Pixel centres are mapped, not corners: ox = 0 lies at 0.125 - 0.5 = -0.375 in the source.
      const double sx = (ox + 0.5) / 4 - 0.5, sy = (oy + 0.5) / 4 - 0.5;
      // floor is needed because a plain cast rounds towards zero: -0.375 must give x0 = -1 and fx
      // = 0.625, not x0 = 0.
      const int64_t x0 = int64_t(std::floor(sx)), y0 = int64_t(std::floor(sy));
      const double fx = sx - x0, fy = sy - y0;
      std::array<double, 3> j{};
      for (int k = 0; k < 3; ++k) {
        // The gradient products are blended between the four nearest source pixels, so the
        // steering changes gradually from one output pixel to the next.
        j[k] = (1 - fx) * (1 - fy) * tensor[at(x0, y0)][k] + fx * (1 - fy) * tensor[at(x0 + 1, y0)][k] +
               (1 - fx) * fy * tensor[at(x0, y0 + 1)][k] + fx * fy * tensor[at(x0 + 1, y0 + 1)][k];
      }
      const auto [jxx, jyy, jxy] = j;
      const double q = std::sqrt((jxx - jyy) * (jxx - jyy) + 4 * jxy * jxy);
      // The eigenvalues of the symmetric matrix (jxx, jxy; jxy, jyy). e1 is the squared gradient
      // along the strongest direction, e2 the one at right angles to it.
      const double e1 = (jxx + jyy + q) / 2, e2 = (jxx + jyy - q) / 2;
      // (e1 - jyy, jxy) is the eigenvector of e1 and points across the edge. With jxy near zero it
      // can shrink to nothing, so the axis with the larger gradient is taken instead.
      double nx = std::fabs(jxy) > 1e-12 ? e1 - jyy : jxx >= jyy ? 1 : 0;
      double ny = std::fabs(jxy) > 1e-12 ? jxy : jxx >= jyy ? 0 : 1;
      const double length = std::max(std::hypot(nx, ny), 1e-12);
      nx /= length, ny /= length;
      // 1 where all gradients share one direction, 0 where none prevails. The threshold avoids
      // dividing by zero in flat areas.
      const double c = e1 + e2 > 1e-10 ? (e1 - e2) / (e1 + e2) : 0;
      // Steering fades in as the gradient grows from 0.01 to 0.08: a gradient of 0.045 gives t =
      // 0.5, and t x t x (3 - 2t) is then 0.5 as well.
      const double t = std::clamp((std::sqrt(e1) - 0.01) / 0.07, 0.0, 1.0);
      const double g = c * t * t * (3 - 2 * t);
      Pixel sum{};
      double total = 0;
      for (int64_t ty = y0 - 1; ty <= y0 + 2; ++ty) {
        for (int64_t tx = x0 - 1; tx <= x0 + 2; ++tx) {
          const double ex = tx - sx, ey = ty - sy;
          // u runs across the edge and v along it. At g = 1 distances across count 1.5 times and
          // those along are divided by 2.5, so the kernel gets narrow across the edge and long
          // beside it.
          const double u = (ex * nx + ey * ny) * (1 + 0.5 * g), v = (ey * nx - ex * ny) / (1 + 1.5 * g);
          const double r2 = u * u + v * v;
          // The weight is 1 at the centre, crosses zero at distance 1, is negative up to 2 and
          // zero from there on. The negative part keeps edges crisp but can overshoot, hence the
          // clamp below.
          const double w = r2 >= 4 ? 0 : (1.5625 * std::pow(0.4 * r2 - 1, 2) - 0.5625) * std::pow(0.25 * r2 - 1, 2);
          for (int k = 0; k < 4; ++k) sum[k] += w * src[at(tx, ty)][k];
          total += w;
        }
      }
      Pixel& p = out[size_t(oy) * 4 * width + size_t(ox)];
      for (int k = 0; k < 4; ++k) {
        // The weights don't add up to 1 once the kernel is stretched, so the sum is divided by
        // their total.
        const double v = std::fabs(total) > 1e-6 ? sum[k] / total : 0;
        double lo = 1e9, hi = -1e9;
        // Only the four nearest pixels set the limits, not all sixteen taps.
        for (auto [dx, dy] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
          lo = std::min(lo, src[at(x0 + dx, y0 + dy)][k]);
          hi = std::max(hi, src[at(x0 + dx, y0 + dy)][k]);
        }
        p[k] = std::clamp(v, lo, hi);
      }
      // The channels were clamped one by one, which can leave a colour above its alpha. This has
      // to come after alpha has its final value.
      for (int k = 0; k < 3; ++k) p[k] = std::min(p[k], p[3]);
    }
  }
  return out;
}

TEST(UpscaleTest, EnlargementFollowsItsDescription) {
  // Unequal sides make a mix-up of width and height show.
  const uint32_t width = 21, height = 14;
  for (const auto& [name, pixels] : {std::pair<std::string, Bytes>{"icon", test::icon_image(width, height)},
                                     {"glyphs", test::glyph_image(width, height)},
                                     {"noise", test::noise_image(width, height, 10)}}) {
    SCOPED_TRACE(name);
    const WorkingImage ours = enlarge_working(width, height, premultiply(pixels), 3);
    const auto expected = reference_enlargement(width, height, pixels);
    ASSERT_EQ(ours.size(), expected.size());
    for (size_t i = 0; i < ours.size(); ++i) {
      for (int c = 0; c < 4; ++c) {
        // The tolerance allows for floats against doubles and is far below one byte step, 1 / 255
        // = 0.0039.
        ASSERT_NEAR(ours[i][c], expected[i][c], 1e-4)
            << fmt::format("({}, {}) channel {}", i % (4 * width), i / (4 * width), c);
      }
    }
  }
}

TEST(UpscaleTest, ResultsStayInTheRangeOfTheirNeighboursBeforeAndAfterSharpening) {
  const uint32_t width = 19, height = 13;
  for (const auto& [name, pixels] : {std::pair<std::string, Bytes>{"icon", test::icon_image(width, height)},
                                     {"glyphs", test::glyph_image(width, height)},
                                     {"noise", test::noise_image(width, height, 8)}}) {
    SCOPED_TRACE(name);
    const WorkingImage source = premultiply(pixels);
    WorkingImage image = enlarge_working(width, height, source, 4);
    const uint32_t w4 = width * 4, h4 = height * 4;
    for (uint32_t oy = 0; oy < h4; ++oy) {
      for (uint32_t ox = 0; ox < w4; ++ox) {
        // The four nearest source pixels: x0 = floor((ox + 0.5) / 4 - 0.5).
        const int64_t x0 = int64_t(std::floor((ox + 0.5) / 4 - 0.5)), y0 = int64_t(std::floor((oy + 0.5) / 4 - 0.5));
        for (int c = 0; c < 4; ++c) {
          const Range r = range_of(source, width, height, x0, y0, x0 + 1, y0 + 1, c);
          const float v = image[size_t(oy) * w4 + ox][c];
          // No tolerance is needed, because a clamped value is at most equal to one of the source
          // values it was clamped to.
          ASSERT_TRUE(v >= r.lo && v <= r.hi)
              << fmt::format("({}, {}) channel {}: {} not in [{}, {}]", ox, oy, c, v, r.lo, r.hi);
        }
        ASSERT_LE(image[size_t(oy) * w4 + ox][0], image[size_t(oy) * w4 + ox][3]);
      }
    }
    // sharpen_image overwrites its input, so the ranges have to come from a copy.
    const WorkingImage before = image;
    sharpen_image(w4, h4, image, 0.7f);
    for (uint32_t y = 0; y < h4; ++y) {
      for (uint32_t x = 0; x < w4; ++x) {
        for (int c = 0; c < 4; ++c) {
          // After sharpening, the limits are the 3 x 3 neighbours in the enlarged image, no longer
          // the source pixels.
          const Range r = range_of(before, w4, h4, int64_t(x) - 1, int64_t(y) - 1, int64_t(x) + 1, int64_t(y) + 1, c);
          const float v = image[size_t(y) * w4 + x][c];
          ASSERT_TRUE(v >= r.lo && v <= r.hi)
              << fmt::format("({}, {}) channel {}: {} not in [{}, {}]", x, y, c, v, r.lo, r.hi);
        }
      }
    }
  }
}

TEST(UpscaleTest, SharpeningPushesAwayFromTheMeanWithinTheNeighbourhood) {
  // Rows 0 0 0 0.2 1 1 1; alpha 1, except one pixel whose colour exceeds it.
  const uint32_t width = 7, height = 3;
  const float row[width] = {0, 0, 0, 0.2f, 1, 1, 1};
  WorkingImage image(width * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) image[y * width + x] = WorkPixel{row[x], row[x], 0.0f, 1.0f};
  }
  // The last column holds colour 1, so this one pixel breaks the rule that colour is at most
  // alpha, and sharpening has to restore it.
  image[1 * width + 6][3] = 0.9f;
  // The means below span five columns: around x = 3 it is (0 + 0 + 0.2 + 1 + 1) / 5 = 0.44. All
  // rows hold the same colours, so averaging over rows changes nothing.
  sharpen_image(width, height, image, 0.7f);
  // 0.2 + (0.2 - 0.44) x 0.7, inside its 3 x 3 range [0, 1].
  EXPECT_NEAR(image[1 * width + 3][0], 0.032f, 1e-6f);
  // 1 + (1 - 0.64) x 0.7, clamped to the 3 x 3 maximum.
  EXPECT_EQ(image[1 * width + 4][0], 1.0f);
  // 0 - 0.04 x 0.7, clamped to the 3 x 3 minimum.
  EXPECT_EQ(image[1 * width + 2][0], 0.0f);
  // Colour never ends above its alpha.
  EXPECT_LE(image[1 * width + 6][0], image[1 * width + 6][3]);
  // Shows that the check above holds because the colour came down, not because alpha rose to 1.
  EXPECT_LT(image[1 * width + 6][3], 1.0f);
}

TEST(UpscaleTest, BoxPassesClampAtTheBordersAndSkipNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Channel 0 checks the arithmetic, channel 2 how NaN is treated.
  const WorkingImage row = {{1, 0, nan, 0}, {2, 0, nan, 0}, {6, 0, 5, 0}};
  const WorkingImage mean = box_filter_pass(3, 1, row, true, 1, BoxMode::Mean);
  // With radius 1 the window of the first pixel reaches one step outside and counts the border
  // value 1 twice.
  EXPECT_FLOAT_EQ(mean[0][0], (1 + 1 + 2) / 3.0f);
  EXPECT_FLOAT_EQ(mean[1][0], 3.0f);
  EXPECT_FLOAT_EQ(mean[2][0], (2 + 6 + 6) / 3.0f);
  const WorkingImage low = box_filter_pass(3, 1, row, true, 1, BoxMode::Min);
  const WorkingImage high = box_filter_pass(3, 1, row, true, 1, BoxMode::Max);
  EXPECT_EQ(low[0][0], 1.0f);
  EXPECT_EQ(high[0][0], 2.0f);
  // Pixel 1 sees NaN, NaN and 5 and keeps the 5. The clamped window of pixel 0 holds nothing but
  // NaN, so its minimum stays at the largest float and its maximum at the lowest.
  EXPECT_EQ(low[1][2], 5.0f);
  EXPECT_EQ(low[0][2], std::numeric_limits<float>::max());
  EXPECT_EQ(high[0][2], std::numeric_limits<float>::lowest());
  // A vertical pass reads the column, not the row.
  const WorkingImage column = box_filter_pass(1, 3, row, false, 1, BoxMode::Max);
  // The same three pixels read as a column: the first sees 1, 1 and 2.
  EXPECT_EQ(column[0][0], 2.0f);
  // In an image one row high, a vertical window clamps onto the pixel itself.
  EXPECT_EQ(box_filter_pass(3, 1, row, false, 1, BoxMode::Max)[0][0], 1.0f);
}

TEST(UpscaleTest, ColourVanishesWhereAlphaIsAtMostOneIn512) {
  struct Case {
    float alpha;
    Bytes expected;
  };
  const std::vector<Case> cases = {
      {0.0f, {0, 0, 0, 0}},       {0.5f / 512, {0, 0, 0, 0}},
      {1.0f / 512, {0, 0, 0, 0}}, {1.01f / 512, {255, 128, 0, 1}},
      {0.5f, {255, 128, 0, 128}}, {1.5f, {255, 128, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alpha);
    // Straight colour (1, 0.5, 0) premultiplied; 1.5 stands for an overshoot.
    const float a = std::min(c.alpha, 1.0f);
    // Alpha 1 / 512 is 0.498 of a byte step and rounds to 0, so colour goes where alpha does. At
    // 0.5 the premultiplied 0.25 is divided back to 0.5, which is 127.5 and rounds to 128.
    EXPECT_EQ(working_to_rgba8({{a, a * 0.5f, 0.0f, c.alpha}}), c.expected);
  }
  // Negative and NaN channels become 0, and alpha 0.7 x 255 = 178.5 rounds up to 179.
  EXPECT_EQ(working_to_rgba8({{-0.2f, 0.0f, std::numeric_limits<float>::quiet_NaN(), 0.7f}}), (Bytes{0, 0, 0, 179}));
}

TEST(UpscaleTest, FontAlphaCurve) {
  // The counter is an int because a uint8_t would wrap, and the loops up to 255 would never end.
  for (int a = 0; a <= 51; ++a) EXPECT_EQ(font_alpha(uint8_t(a)), 0) << a;
  for (int a = 140; a <= 255; ++a) EXPECT_EQ(font_alpha(uint8_t(a)), 255) << a;
  EXPECT_EQ(font_alpha(60), 7);
  // The samples fit a smoothstep from 0.2 to 0.55 of full alpha: for 96, t = (96 / 255 - 0.2) /
  // 0.35 = 0.504, and 255 x t x t x (3 - 2t) = 129.
  EXPECT_EQ(font_alpha(96), 129);
  EXPECT_EQ(font_alpha(128), 242);
  // The curve must never fall, or a more covered pixel could come out fainter than a less covered
  // one.
  for (int a = 1; a <= 255; ++a) EXPECT_GE(font_alpha(uint8_t(a)), font_alpha(uint8_t(a - 1))) << a;
}

TEST(UpscaleTest, HalvesRoundAwayFromZero) {
  EXPECT_EQ(rounded_byte(0.49f), 0);
  EXPECT_EQ(rounded_byte(0.5f), 1);
  // Rounding halves to even would give 2 here, and 254 for 254.5 below.
  EXPECT_EQ(rounded_byte(2.5f), 3);
  EXPECT_EQ(rounded_byte(254.5f), 255);
  EXPECT_EQ(rounded_byte(300.0f), 255);
  // -0.5 rounds away from zero to -1 and is then clamped to 0.
  EXPECT_EQ(rounded_byte(-0.5f), 0);
  EXPECT_EQ(rounded_byte(std::numeric_limits<float>::quiet_NaN()), 0);
}

// Mirroring or transposing the input does the same to the output, up to
// rounding: a swapped x and y, or a tap window one pixel off, breaks it.
TEST(UpscaleTest, MirroredAndTransposedInputsGiveMirroredAndTransposedOutputs) {
  const uint32_t width = 23, height = 17;
  const std::vector<std::pair<std::string, Bytes>> images = {
      {"icon", test::icon_image(width, height)},
      {"glyphs", test::glyph_image(width, height)},
      {"noise", test::noise_image(width, height, 9)},
  };
  for (const auto& [image_name, pixels] : images) {
    for (const auto& [kind_name, kind] : ALL_KINDS) {
      SCOPED_TRACE(fmt::format("{} {}", image_name, kind_name));
      const Bytes out = upscale_image(kind, width, height, pixels).pixels;
      const uint32_t w4 = width * 4, h4 = height * 4;
      // One step of difference is allowed, since a mirrored image adds the same floats in another
      // order.
      EXPECT_EQ(first_difference(upscale_image(kind, width, height, test::mirrored_x(pixels, width, height)).pixels,
                                 test::mirrored_x(out, w4, h4), w4, 1),
                "")
          << "mirrored left to right";
      EXPECT_EQ(first_difference(upscale_image(kind, width, height, test::mirrored_y(pixels, width, height)).pixels,
                                 test::mirrored_y(out, w4, h4), w4, 1),
                "")
          << "mirrored top to bottom";
      // The sides are swapped here as well, because the transposed picture is height wide.
      const RgbaImage turned = upscale_image(kind, height, width, test::transposed(pixels, width, height));
      ASSERT_EQ(turned.width, h4);
      // The transposed output is h4 wide, so h4 is what turns an index into a position.
      EXPECT_EQ(first_difference(turned.pixels, test::transposed(out, w4, h4), h4, 1), "") << "transposed";
    }
  }
}

TEST(UpscaleTest, EveryBandCountGivesTheSameBytes) {
  const uint32_t width = 29, height = 11;
  const Bytes pixels = test::icon_image(width, height);
  for (const auto& [name, kind] : ALL_KINDS) {
    SCOPED_TRACE(name);
    const Bytes one = upscale_image_in_bands(kind, width, height, pixels, 1).pixels;
    // The output has 44 rows, so 100 asks for more bands than there are rows. The bytes must match
    // exactly, with no tolerance, or the result would depend on the number of threads.
    for (uint32_t bands : {2u, 3u, 7u, 16u, 100u}) {
      EXPECT_EQ(upscale_image_in_bands(kind, width, height, pixels, bands).pixels, one) << bands << " bands";
    }
  }
}

// Runs the bands of the first `whole` passes, then half the bands of one
// more and reports that pass cut short, as a stopping pool does.
class StoppingBands final : public BandRunner {
 public:
  explicit StoppingBands(uint32_t whole) : whole_(whole) {}
  // Counts every pass begun, including the one cut short, so a test can tell whether another
  // followed it.
  uint32_t passes = 0;

 private:
  bool run_every_band(uint32_t rows, BandBody body, void* context) override {
    const uint32_t band_rows = rows_per_band(rows, 4);
    uint32_t band = 0;
    for (uint32_t first = 0; first < rows; first += band_rows, ++band) {
      // In the pass to be stopped the odd bands are left out, so their rows stay unwritten, as
      // when workers quit halfway.
      if (passes == whole_ && band % 2 == 1) continue;
      body(context, band, first, std::min(rows, first + band_rows));
    }
    // The comparison uses the count before it is raised. With whole_ = 2, passes 0 and 1 return
    // true, and the third returns false and leaves passes at 3.
    return passes++ < whole_;
  }
  uint32_t whole_;
};

// A runner stopped during any pass: the enlargement gives nothing, and no
// later pass runs to read the rows the stopped one left unwritten.
TEST(UpscaleTest, AStoppedRunnerEndsTheEnlargementAtThatPass) {
  const uint32_t width = 23, height = 9;
  const Bytes pixels = test::icon_image(width, height);
  // A first run with a limit it doesn't reach counts the passes of a full enlargement. The check
  // on never.passes confirms that the limit was high enough.
  StoppingBands never(1000);
  ASSERT_TRUE(upscale_image_in_bands(TextureKind::Ui, width, height, pixels, never));
  ASSERT_LT(never.passes, 1000u);
  for (uint32_t whole = 0; whole < never.passes; ++whole) {
    SCOPED_TRACE(fmt::format("stopped in pass {}", whole));
    // Each round needs a new runner, as the count of passes is never reset.
    StoppingBands bands(whole);
    EXPECT_FALSE(upscale_image_in_bands(TextureKind::Ui, width, height, pixels, bands));
    // One more than the whole passes means that the stopped pass was the last to start.
    EXPECT_EQ(bands.passes, whole + 1);
    EXPECT_TRUE(bands.stopped());
  }
}

TEST(UpscaleTest, BandsCoverEveryRowOnce) {
  struct Case {
    uint32_t rows, threads, bands;
  };
  // Bands hold the row count divided by the threads, rounded up. 10 rows on 4 threads give 3, 3, 3
  // and 1, while 9 rows fill only three bands of 3, fewer than the threads.
  for (const Case& c :
       {Case{64, 16, 16}, Case{10, 4, 4}, Case{9, 4, 3}, Case{3, 16, 3}, Case{1, 1, 1}, Case{0, 4, 0}}) {
    SCOPED_TRACE(fmt::format("{} rows on {} threads", c.rows, c.threads));
    // Bands may run on several threads at once, so the counters are atomic. A row missed shows as
    // 0, a row done twice as 2.
    std::vector<std::atomic<int>> seen(c.rows);
    std::atomic<uint32_t> bands = 0;
    auto body = [&](uint32_t, uint32_t first, uint32_t end) {
      ++bands;
      for (uint32_t row = first; row < end; ++row) ++seen[row];
    };
    run_bands(c.rows, c.threads, body);
    EXPECT_EQ(bands, c.bands);
    for (uint32_t row = 0; row < c.rows; ++row) EXPECT_EQ(seen[row], 1) << row;
  }
  EXPECT_GE(default_band_count(), 1u);
  EXPECT_LE(default_band_count(), 16u);
}

TEST(SharpUpscaleTest, HardEdgeOvershootIsClampedAndAlphaOnlyResampled) {
  // Black to white across columns, alpha stepping from 0 to 255 with it.
  const uint32_t width = 8, height = 3;
  Bytes pixels;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t v = x < 4 ? 0 : 255;
      pixels.insert(pixels.end(), {v, v, v, v});
    }
  }
  const RgbaImage out = upscale_sharp(width, height, pixels);
  ASSERT_EQ(out.width, 32u);
  ASSERT_EQ(out.height, 12u);
  // Every row is the same, so the expected values come from one row: a
  // Catmull-Rom resampling, a mean of five and the mask, in doubles.
  auto cubic = [](double d) {
    // The Catmull-Rom kernel: 1 at distance 0, 0 at distances 1 and 2, and negative in between,
    // which causes the overshoot.
    d = std::fabs(d);
    return d < 1 ? 1.5 * d * d * d - 2.5 * d * d + 1 : d < 2 ? -0.5 * d * d * d + 2.5 * d * d - 4 * d + 2 : 0.0;
  };
  std::vector<double> resampled(out.width);
  for (uint32_t ox = 0; ox < out.width; ++ox) {
    // At ox = 18 this gives 4.125. The black column 3 then weighs -0.048, so the resampled value
    // is 1.048 x 255 = 267 even before sharpening.
    const double sx = (ox + 0.5) * 0.25 - 0.5;
    const int x0 = int(std::floor(sx));
    for (int tx = x0 - 1; tx <= x0 + 2; ++tx)
      resampled[ox] += cubic(sx - tx) * (std::clamp(tx, 0, int(width) - 1) < 4 ? 0 : 255);
  }
  bool below = false, above = false;
  for (uint32_t ox = 0; ox < out.width; ++ox) {
    double blur = 0;
    // A mean along the row is enough here, as averaging equal rows changes nothing.
    for (int k = -2; k <= 2; ++k) blur += resampled[size_t(std::clamp(int(ox) + k, 0, int(out.width) - 1))] / 5;
    const double colour = resampled[ox] + (resampled[ox] - blur) * 0.8;
    // Records that the values really left the byte range on both sides. Without that, the clamping
    // would go untested.
    below |= colour < -1;
    above |= colour > 256;
    for (uint32_t oy = 0; oy < out.height; ++oy) {
      SCOPED_TRACE(fmt::format("({}, {})", ox, oy));
      const uint8_t* p = &out.pixels[(size_t(oy) * out.width + ox) * 4];
      EXPECT_NEAR(p[0], std::clamp(std::round(colour), 0.0, 255.0), 1.0);
      EXPECT_EQ(p[1], p[0]);
      EXPECT_EQ(p[2], p[0]);
      // Alpha is compared with the resampled value, without the sharpening term that the colour
      // has.
      EXPECT_NEAR(p[3], std::clamp(std::round(resampled[ox]), 0.0, 255.0), 1.0);
    }
  }
  EXPECT_TRUE(below && above) << "the edge should overshoot both ways";
}

// Two small images for a person to look at: the test's output folder keeps
// them after the run.
TEST(UpscaleTest, WritesViewableEnlargements) {
  const std::filesystem::path folder = std::filesystem::path(ZUK_TEST_OUTPUT_DIR);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  ASSERT_FALSE(error) << error.message();
  struct Picture {
    std::string name;
    TextureKind kind;
    uint32_t width, height;
    Bytes pixels;
  };
  const std::vector<Picture> pictures = {
      {"icon_source", TextureKind::Sharp, 48, 32, test::icon_image(48, 32)},
      {"glyphs_source", TextureKind::Sharp, 48, 32, test::glyph_image(48, 32)},
  };
  for (const Picture& picture : pictures) {
    SCOPED_TRACE(picture.name);
    // The source at 4x by pixel repetition, beside each enlargement.
    Bytes blocky;
    for (uint32_t y = 0; y < picture.height * 4; ++y) {
      for (uint32_t x = 0; x < picture.width * 4; ++x) {
        // Integer division repeats each source pixel over a 4 x 4 block.
        const size_t i = (size_t(y / 4) * picture.width + x / 4) * 4;
        blocky.insert(blocky.end(), picture.pixels.begin() + long(i), picture.pixels.begin() + long(i) + 4);
      }
    }
    std::vector<std::pair<std::string, Bytes>> panels = {{"source", blocky}};
    for (const auto& [kind_name, kind] : ALL_KINDS) {
      panels.push_back({kind_name, upscale_image(kind, picture.width, picture.height, picture.pixels).pixels});
    }
    // Side by side on a grey checkerboard, so alpha shows.
    const uint32_t panel_width = picture.width * 4, height = picture.height * 4;
    // The source and the four kinds make five panels, each 48 x 4 = 192 wide, so a sheet is 960
    // wide.
    const uint32_t width = panel_width * uint32_t(panels.size());
    Bytes sheet(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        const Bytes& panel = panels[x / panel_width].second;
        const uint8_t* p = &panel[(size_t(y) * panel_width + x % panel_width) * 4];
        const int back = ((x / 8 + y / 8) % 2) ? 90 : 60;
        uint8_t* q = &sheet[(size_t(y) * width + x) * 4];
        // Colours here aren't premultiplied, so they are weighted by alpha while blending. The
        // weights add up to 255, which keeps the result within a byte.
        for (int c = 0; c < 3; ++c) q[c] = uint8_t((p[c] * p[3] + back * (255 - p[3])) / 255);
        q[3] = 255;
      }
    }
    const Bytes file = encode_png(width, height, sheet);
    const std::string name = picture.name.substr(0, picture.name.find('_')) + "_enlarged.png";
    ASSERT_TRUE(platform::write_whole_file(folder / name, file).ok());
    char message[256] = "";
    uint32_t read_width = 0, read_height = 0;
    uint8_t* read = nullptr;
    // A separate decoder reads the file back, so a mistake shared by our own encoder and decoder
    // can't hide.
    ASSERT_TRUE(oracle_read_rgba(file.data(), file.size(), &read_width, &read_height, &read, message, sizeof message))
        << message;
    EXPECT_EQ(Bytes(read, read + sheet.size()), sheet);
    // The decoder hands over a buffer that the caller must release with free, not delete.
    std::free(read);
  }
}

}  // namespace
}  // namespace zuk::run
