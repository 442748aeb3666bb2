#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include "gfx/systext.h"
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

TEST(SystemText, OneTexturePerTextAndPixelSize) {
  const GlEntryPoints& gl = test::test_gl();
  auto first = text_bitmap(gl, "Retry", 22);
  auto again = text_bitmap(gl, "Retry", 22);
  auto larger = text_bitmap(gl, "Retry", 23);
  auto other = text_bitmap(gl, "Quit", 22);
  ASSERT_TRUE(first && again && larger && other);
  EXPECT_EQ(first->texture, again->texture);
  EXPECT_NE(first->texture, larger->texture);
  EXPECT_NE(first->texture, other->texture);
  EXPECT_EQ(gl.glIsTexture(first->texture), GL_TRUE);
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
