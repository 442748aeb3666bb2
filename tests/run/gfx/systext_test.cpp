#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <SDL.h>

#include "gfx/systext.h"
#include "gl_harness.h"
#include "gles/gles.h"
#include "overlay_frame.h"

namespace zuk::run {
namespace {

struct FaceNames {
  std::string family;
  std::string style;
};

FaceNames face_names(const std::string& path) {
  FT_Library library = nullptr;
  FT_Init_FreeType(&library);
  FT_Face face = nullptr;
  FaceNames names;
  if (FT_New_Face(library, path.c_str(), 0, &face) == 0) {
    names = {face->family_name, face->style_name};
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return names;
}

// What the bitmap must measure, read from FreeType here: the OS/2 table's
// Windows ascent and descent scaled to the pixel size, and the hinted
// advances summed.
struct ExpectedBitmap {
  uint32_t width, height, baseline;
};

ExpectedBitmap expected_bitmap(const std::string& text, uint32_t px, bool bold = true) {
  FT_Library library = nullptr;
  FT_Init_FreeType(&library);
  FT_Face face = nullptr;
  EXPECT_EQ(FT_New_Face(library, find_arial_font(bold)->c_str(), 0, &face), 0);
  FT_Set_Pixel_Sizes(face, 0, px);
  auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  double scale = double(px) / face->units_per_EM;
  long ascent = std::lround(os2->usWinAscent * scale), descent = std::lround(os2->usWinDescent * scale);
  long extent = 0;
  for (uint32_t c : utf8_code_points(text)) {
    FT_Load_Char(face, FT_ULong(c), FT_LOAD_DEFAULT);
    extent += (face->glyph->advance.x + 32) >> 6;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return {uint32_t(extent + 4), uint32_t(ascent + descent + 4), uint32_t(ascent + 2)};
}

TEST(SystemText, ArialBoldIsLiberationSansBold) {
  auto bold = find_arial_font(true);
  auto regular = find_arial_font(false);
  ASSERT_TRUE(bold && regular);
  FaceNames bold_names = face_names(*bold);
  EXPECT_EQ(bold_names.family, "Liberation Sans");
  EXPECT_EQ(bold_names.style, "Bold");
  EXPECT_EQ(face_names(*regular).style, "Regular");
}

TEST(SystemText, BitmapGeometryFollowsTheFontMetrics) {
  struct Case {
    std::string text;
    uint32_t px;
  };
  for (const Case& c : {Case{"OK", 22}, Case{"Leave", 34}, Case{"HE", 100}, Case{"", 16}}) {
    SCOPED_TRACE(c.text + " at " + std::to_string(c.px));
    auto bitmap = render_text_gdi(c.text, c.px, true);
    ASSERT_TRUE(bitmap);
    ExpectedBitmap expected = expected_bitmap(c.text, c.px);
    EXPECT_EQ(bitmap->width, expected.width);
    EXPECT_EQ(bitmap->height, expected.height);
    EXPECT_EQ(bitmap->baseline, expected.baseline);
    ASSERT_EQ(bitmap->coverage.size(), size_t(bitmap->width) * bitmap->height);
    if (c.text.empty()) continue;
    // Capitals stand on the baseline and reach 0.716 of the pixel size.
    int top = -1, bottom = -1;
    uint8_t darkest = 0;
    for (uint32_t y = 0; y < bitmap->height; ++y) {
      for (uint32_t x = 0; x < bitmap->width; ++x) {
        uint8_t value = bitmap->coverage[y * bitmap->width + x];
        darkest = std::max(darkest, value);
        if (value > 128) {
          if (top < 0) top = int(y);
          bottom = int(y);
        }
      }
    }
    EXPECT_EQ(darkest, 255);
    EXPECT_NEAR(bottom + 1, int(bitmap->baseline), 1);
    EXPECT_NEAR(bottom + 1 - top, 0.716 * c.px, 0.03 * c.px + 1);
  }
}

// A glyph's advance is kept per face and pixel size: texts that share
// letters, measured and rendered with the sizes taking turns, each get the
// sum of their own size's hinted advances, as a fresh face gives them.
TEST(SystemText, SharedLettersAtAlternatingSizesKeepTheirOwnAdvances) {
  struct Case {
    std::string text;
    uint32_t px;
    bool bold;
  };
  const Case cases[] = {
      {"AVATAR", 17, true},  {"AVA", 100, true},  {"TAR", 17, true},   {"AVATAR", 22, true},
      {"RAT", 100, true},    {"AVATAR", 17, false}, {"AVA", 23, true},  {"\u00E9t\u00E9", 17, true},
      {"t\u00E9", 100, true}, {"AAAA", 17, true},  {"A", 1000, true},  {"A A", 17, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " at " + std::to_string(c.px) + (c.bold ? " bold" : ""));
    auto metrics = measure_text_font(c.text, c.px, c.bold);
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->extent, expected_bitmap(c.text, c.px, c.bold).width - 4);
    auto bitmap = render_text_gdi(c.text, c.px, c.bold);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width, metrics->extent + 4);
  }
  // Regular letters are narrower than bold ones: the faces keep apart.
  EXPECT_LT(measure_text_font("AVATAR", 17, false)->extent, measure_text_font("AVATAR", 17, true)->extent);
}

TEST(SystemText, WidthIsTheRatioAtOneHundredPixels) {
  auto bitmap = render_text_gdi("OK", 100, true);
  ASSERT_TRUE(bitmap);
  EXPECT_FLOAT_EQ(text_width("OK", 16), 16 * ((float(bitmap->width) - 4) / 100) * 0.5f / 0.716f);
  EXPECT_FLOAT_EQ(text_width("", 16), 0);
}

// Columns holding any light pixel.
std::pair<int, int> ink_columns(const test::OverlayFrame& frame) {
  int left = frame.width, right = -1;
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      if (frame.at(x, y)[0] > 60) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  }
  return {left, right};
}

TEST(SystemText, DrawnTextIsAsWideAsMeasured) {
  for (const std::string text : {"Leave", "Take", "OK"}) {
    SCOPED_TRACE(text);
    test::OverlayFrame frame = test::draw_overlay_frame({GdiText{16, 100, 150, {1, 1, 1, 1}, text}}, 960, 640);
    auto [left, right] = ink_columns(frame);
    ASSERT_GE(right, left);
    // Measured at 100 pixels, drawn at 22: hinting at the small size
    // narrows the advances by up to about 4 %, and ink sits up to a pixel
    // inside them.
    float measured = text_width(text, 16) * 2;
    EXPECT_NEAR(float(right + 1 - left), measured, std::max(2.0f, measured * 0.06f));
    EXPECT_NEAR(float(left), 200.0f, 3.0f);
  }
}

// The texels of a text's place in its texture, rows top-down.
std::vector<uint8_t> placed_texels(const GlEntryPoints& gl, const TextTexture& text) {
  GLint width = 0, height = 0;
  gl.glBindTexture(GL_TEXTURE_2D, text.texture);
  gl.glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  gl.glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
  std::vector<uint8_t> all(size_t(width) * size_t(height) * 4);
  gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, all.data());
  gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
  auto x0 = size_t(std::lround(text.s0 * float(width))), y0 = size_t(std::lround(text.t0 * float(height)));
  EXPECT_EQ(std::lround(text.s1 * float(width)) - long(x0), long(text.width));
  EXPECT_EQ(std::lround(text.t1 * float(height)) - long(y0), long(text.height));
  std::vector<uint8_t> texels;
  for (size_t y = y0; y < y0 + text.height && y < size_t(height); ++y) {
    const uint8_t* row = &all[(y * size_t(width) + x0) * 4];
    texels.insert(texels.end(), row, row + std::min<size_t>(text.width, size_t(width) - x0) * 4);
  }
  return texels;
}

// The bitmap as a text's texels are made from it: white, the coverage as
// alpha.
std::vector<uint8_t> white_with_coverage(const TextBitmap& bitmap) {
  std::vector<uint8_t> texels(bitmap.coverage.size() * 4, 255);
  for (size_t i = 0; i < bitmap.coverage.size(); ++i) texels[i * 4 + 3] = bitmap.coverage[i];
  return texels;
}

TEST(SystemText, OnePlacePerTextAndPixelSize) {
  const GlEntryPoints& gl = test::test_gl();
  auto first = text_bitmap(gl, "Retry", 22);
  auto again = text_bitmap(gl, "Retry", 22);
  auto larger = text_bitmap(gl, "Retry", 23);
  auto other = text_bitmap(gl, "Quit", 22);
  ASSERT_TRUE(first && again && larger && other);
  EXPECT_EQ(first->texture, again->texture);
  EXPECT_EQ(first->s0, again->s0);
  EXPECT_EQ(first->t0, again->t0);
  // Texts share pages, each in a place of its own.
  EXPECT_EQ(first->texture, other->texture);
  EXPECT_TRUE(first->s0 != other->s0 || first->t0 != other->t0);
  EXPECT_TRUE(first->s0 != larger->s0 || first->t0 != larger->t0);
  EXPECT_EQ(gl.glIsTexture(first->texture), GL_TRUE);
}

// Texts of every size until they fill a page and start another, and one
// wider than a page: each place holds its bitmap's texels, the texels
// around a place are white without coverage (what clamping a texture of
// its own would read), and the part worth drawing holds all the coverage.
TEST(SystemText, TextsFillPagesAndAWideOneHasATextureOfItsOwn) {
  const GlEntryPoints& gl = test::test_gl();
  std::vector<std::pair<std::string, uint32_t>> texts;
  for (int i = 0; i < 60; ++i) texts.emplace_back(fmt::format("Page filler {}", i), 40 + uint32_t(i % 7) * 9);
  texts.emplace_back(std::string(60, 'W'), 90);
  std::set<uint32_t> pages;
  GLuint own = 0;
  for (const auto& [text, size] : texts) {
    SCOPED_TRACE(fmt::format("{} at {}", text, size));
    auto placed = text_bitmap(gl, text, size);
    auto bitmap = render_text_gdi(text, size, true);
    ASSERT_TRUE(placed && bitmap);
    ASSERT_EQ(placed->width, bitmap->width);
    ASSERT_EQ(placed->height, bitmap->height);
    EXPECT_EQ(placed_texels(gl, *placed), white_with_coverage(*bitmap));
    if (placed->s0 == 0 && placed->t0 == 0 && placed->s1 == 1 && placed->t1 == 1) {
      own = placed->texture;
      continue;
    }
    auto [x0, y0, x1, y1] = placed->ink;
    for (uint32_t y = 0; y < bitmap->height; ++y) {
      for (uint32_t x = 0; x < bitmap->width; ++x) {
        bool kept = x > x0 && x + 1 < x1 && y > y0 && y + 1 < y1;
        if (!kept && bitmap->coverage[size_t(y) * bitmap->width + x] != 0) {
          ADD_FAILURE() << "coverage at (" << x << ", " << y << ") is not one texel inside the drawn part";
          return;
        }
      }
    }
    pages.insert(placed->texture);
    // A ring of texels around the place, inside the page.
    TextTexture ring = *placed;
    float du = (placed->s1 - placed->s0) / float(placed->width), dv = (placed->t1 - placed->t0) / float(placed->height);
    ring.s0 -= du, ring.t0 -= dv, ring.s1 += du, ring.t1 += dv;
    ring.width += 2, ring.height += 2;
    std::vector<uint8_t> around = placed_texels(gl, ring);
    ASSERT_EQ(around.size(), size_t(ring.width) * ring.height * 4);
    for (uint32_t y = 0; y < ring.height; ++y) {
      for (uint32_t x = 0; x < ring.width; ++x) {
        if (x != 0 && y != 0 && x + 1 != ring.width && y + 1 != ring.height) continue;
        const uint8_t* texel = &around[(size_t(y) * ring.width + x) * 4];
        ASSERT_EQ(std::vector<uint8_t>(texel, texel + 4), (std::vector<uint8_t>{255, 255, 255, 0}))
            << "at (" << x << ", " << y << ") around the place";
      }
    }
  }
  EXPECT_GE(pages.size(), 2u);
  EXPECT_NE(own, 0u);
  EXPECT_EQ(pages.count(own), 0u);
}

// A text's place belongs to the context it was made in: in another
// context, and in a new one that may reuse a deleted context's handle, the
// same text is made again on a page of that context; back in the first,
// the first place is still the one.
TEST(SystemText, EachContextHoldsItsOwnTexts) {
  const GlEntryPoints& gl = test::test_gl();
  test::GlTestContext& harness = test::gl_context();
  auto bitmap = render_text_gdi("Context", 22, true);
  ASSERT_TRUE(bitmap);
  auto first = text_bitmap(gl, "Context", 22);
  ASSERT_TRUE(first);
  EXPECT_EQ(placed_texels(gl, *first), white_with_coverage(*bitmap));
  for (const char* step : {"a second context", "a third after the second was deleted"}) {
    SCOPED_TRACE(step);
    auto other = create_gles_state(harness.window);
    ASSERT_TRUE(other) << other.error().message;
    auto again = text_bitmap(gl, "Context", 22);
    ASSERT_TRUE(again);
    EXPECT_EQ(gl.glIsTexture(again->texture), GL_TRUE);
    EXPECT_EQ(placed_texels(gl, *again), white_with_coverage(*bitmap));
    SDL_GL_DeleteContext(other->context);
  }
  ASSERT_EQ(SDL_GL_MakeCurrent(harness.window, harness.record.context), 0);
  auto back = text_bitmap(gl, "Context", 22);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->texture, first->texture);
  EXPECT_EQ(back->s0, first->s0);
  EXPECT_EQ(back->t0, first->t0);
  EXPECT_EQ(placed_texels(gl, *back), white_with_coverage(*bitmap));
}

TEST(SystemText, TextScaleTwoAndSizeSixteenUsePixelSize22) {
  const GlEntryPoints& gl = test::test_gl();
  test::draw_overlay_frame({GdiText{16, 10, 20, {1, 1, 1, 1}, "Scores"}}, 960, 640);
  GLint bound = 0;
  gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  auto expected = text_bitmap(gl, "Scores", 22);
  ASSERT_TRUE(expected);
  EXPECT_EQ(uint32_t(bound), expected->texture);
}

TEST(SystemText, TextUploadKeepsTheUnpackAlignment) {
  const GlEntryPoints& gl = test::test_gl();
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
  ASSERT_TRUE(text_bitmap(gl, "Alignment", 19));
  GLint alignment = 0;
  gl.glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  EXPECT_EQ(alignment, 8);
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

std::optional<std::string> no_font(bool) { return std::nullopt; }

// The lookup is taken once per process: the faces, widths and text
// textures that earlier cases made with the font are forgotten first, and
// the cases after this one find the font again.
class NoFont : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_font_records_for_tests();
    set_font_lookup(&no_font);
  }
  void TearDown() override { reset_font_records_for_tests(); }
};

TEST_F(NoFont, MeasuresAndDrawsWithTheBitmapFont) {
  EXPECT_FALSE(render_text_gdi("Leave", 22, true));
  EXPECT_NEAR(text_width("Leave", 16), 38.67f, 0.005f);
  EXPECT_FLOAT_EQ(text_width("", 16), 0);
  const GlEntryPoints& gl = test::test_gl();
  EXPECT_FALSE(text_bitmap(gl, "Leave", 22));
  Rgba white{1, 1, 1, 1};
  test::OverlayFrame as_text = test::draw_overlay_frame({GdiText{24, 30, 40, white, "Leave"}});
  test::OverlayFrame as_glyphs = test::draw_overlay_frame({GlyphText{2, 30, 40, white, "Leave"}});
  EXPECT_EQ(as_text.rgba, as_glyphs.rgba);
}

}  // namespace
}  // namespace zuk::run
