/*
 * Draws overlay commands into frames read back as pixels, and checks what each kind covers, which
 * colours it gets and how it fades. The drawing cases hand a command list to draw_overlay_frame
 * and look at the result through coverage (how many pixels), mask (which pixels) and expect_pixel
 * (what colour). Expected areas come from geometry or from GLYPH_FONT, not from stored pictures.
 * The icon and empty-list cases also query GL state afterwards, so they need the frame to be drawn
 * in the context that test_gl's calls reach. The fade case draws nothing and compares commands as
 * values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "gfx/gfx_overlay.h"
#include "overlay_frame.h"

namespace zuk::run {
namespace {

using test::OverlayFrame;

constexpr Rgba WHITE{1, 1, 1, 1};

// Pixels that anything was drawn on.
size_t coverage(const OverlayFrame& frame) {
  size_t count = 0;
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const uint8_t* p = frame.at(x, y);
      // Alpha is left out, so a shape drawn in pure black counts as nothing drawn; a shape whose
      // coverage is checked needs a visible colour.
      count += (p[0] | p[1] | p[2]) != 0;
    }
  }
  return count;
}

// One byte per pixel, 1 where a colour channel is non-zero, in rows of frame.width. Comparing
// masks catches a shape that moves but keeps its pixel count, which coverage cannot.
std::vector<uint8_t> mask(const OverlayFrame& frame) {
  std::vector<uint8_t> out;
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const uint8_t* p = frame.at(x, y);
      out.push_back((p[0] | p[1] | p[2]) != 0);
    }
  }
  return out;
}

// The area of a regular polygon with `corners` corners on a circle.
double polygon_area(double radius, int corners) {
  // Sums the triangles between the centre and each side. Radius 40 with 24 corners gives about
  // 4969, while a true circle has about 5027, so the corner count matters to the expected area.
  return 0.5 * corners * radius * radius * std::sin(2 * std::numbers::pi / corners);
}

void expect_pixel(const OverlayFrame& frame, int x, int y, uint8_t r, uint8_t g, uint8_t b, int tolerance = 0) {
  const uint8_t* p = frame.at(x, y);
  SCOPED_TRACE("pixel " + std::to_string(x) + ", " + std::to_string(y));
  EXPECT_NEAR(p[0], r, tolerance);
  EXPECT_NEAR(p[1], g, tolerance);
  EXPECT_NEAR(p[2], b, tolerance);
}

TEST(OverlayDraw, EachKindCoversItsShape) {
  struct Case {
    std::string name;
    OverlayCmd cmd;
    double area;
    // Edge pixels: the rasteriser decides them by their centres.
    double slack;
    std::function<void(const OverlayFrame&)> check;
  };
  const std::vector<Case> cases = {
      {"filled box", FilledBox{10, 20, 100, 50, {1, 0, 0, 1}}, 5000, 0,
       [](const OverlayFrame& f) {
         // The box is half-open: 10 + 100 makes column 109 the last one drawn and 110 the first
         // one left alone.
         expect_pixel(f, 10, 20, 255, 0, 0);
         expect_pixel(f, 109, 69, 255, 0, 0);
         expect_pixel(f, 110, 69, 0, 0, 0);
       }},
      {"blended box", FilledBox{10, 20, 10, 10, {1, 1, 1, 0.5f}}, 100, 0,
       [](const OverlayFrame& f) { expect_pixel(f, 15, 25, 128, 128, 128, 2); }},
      {"outline bars inside", Outline{{0, 1, 0}, 3, 50, 60, 40, 30}, 40 * 30 - 34 * 24, 0,
       [](const OverlayFrame& f) {
         // The bars lie within the 40 x 30 box, so its corner pixels are coloured and (53, 63),
         // three pixels in on both axes, is the first one of the empty 34 x 24 middle.
         expect_pixel(f, 50, 60, 0, 255, 0);
         expect_pixel(f, 89, 89, 0, 255, 0);
         expect_pixel(f, 53, 63, 0, 0, 0);
       }},
      {"triangle", Triangle{{1, 1, 0}, 100, 100, 200, 100, 100, 200}, 5000, 150,
       [](const OverlayFrame& f) { expect_pixel(f, 120, 120, 255, 255, 0); }},
      {"disc", Disc{40, 240, 160, {0, 0, 1, 1}}, polygon_area(40, 24), 130,
       [](const OverlayFrame& f) { expect_pixel(f, 240, 160, 0, 0, 255); }},
      {"rim disc", RimDisc{30, {1, 0, 0}, {0, 1, 1}, 240, 160}, polygon_area(31.2, 28), 100,
       [](const OverlayFrame& f) {
         // Along the row through the centre the fill ends at the radius: pixel 269 has its centre
         // 29.5 away and is red, 270 at 30.5 is already rim. The expected area uses 31.2 because
         // the rim adds 1.2 outside the radius.
         expect_pixel(f, 240, 160, 255, 0, 0);
         expect_pixel(f, 269, 160, 255, 0, 0);
         expect_pixel(f, 270, 160, 0, 255, 255);
       }},
      {"ring", GradientRing{20, 40, 240, 160, WHITE, WHITE}, polygon_area(40, 48) - polygon_area(20, 48), 200,
       [](const OverlayFrame& f) {
         expect_pixel(f, 240, 160, 0, 0, 0);
         expect_pixel(f, 270, 160, 255, 255, 255);
       }},
      {"rounded box uses half the smaller side", GradientBox{100, 100, 100, 40, 20, WHITE, WHITE},
       800 - (4 - std::numbers::pi) * 100, 40,
       [](const OverlayFrame& f) {
         // The radius of 100 is cut to 10, half of the height 20. The corner pixel is then outside
         // the curve, while points on the top and left edges beyond the curve are filled. The four
         // corners together lose (4 - pi) * 100, about 86 pixels.
         expect_pixel(f, 100, 100, 0, 0, 0);
         expect_pixel(f, 120, 101, 255, 255, 255);
         expect_pixel(f, 101, 110, 255, 255, 255);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each command gets a frame of its own, so the coverage counts that one shape and nothing of
    // its neighbours in the table.
    OverlayFrame frame = test::draw_overlay_frame({c.cmd});
    EXPECT_NEAR(double(coverage(frame)), c.area, c.slack);
    c.check(frame);
  }
}

TEST(OverlayDraw, GradientRowsRunFromTopToBottom) {
  OverlayFrame frame = test::draw_overlay_frame({GradientBox{0, 100, 100, 200, 100, {1, 0, 0, 1}, {0, 0, 1, 1}}});
  for (int y = 100; y < 200; y += 9) {
    SCOPED_TRACE("row " + std::to_string(y));
    // Colours are taken at pixel centres: row 100 has t = 0.005, so red is 254 and blue 1 rather
    // than 255 and 0. Three columns per row show that the colour does not change sideways.
    double t = (y + 0.5 - 100) / 100;
    for (int x : {101, 200, 298}) expect_pixel(frame, x, y, uint8_t(std::lround(255 * (1 - t))), 0,
                                              uint8_t(std::lround(255 * t)), 2);
  }
  OverlayFrame polygon = test::draw_overlay_frame(
      {GradientPolygon{{0, 1, 0, 1}, {0, 0, 0, 1}, {{10, 50}, {110, 50}, {110, 150}, {10, 150}}}});
  // The gradient spans the polygon's own height, 50 to 150: row 100 is at t = 0.505, which leaves
  // 255 * 0.495, about 126, of the green.
  expect_pixel(polygon, 60, 50, 0, 255, 0, 2);
  expect_pixel(polygon, 60, 100, 0, 126, 0, 2);
}

TEST(OverlayDraw, GlyphTextDrawsTheFontCells) {
  struct Case {
    std::string text;
    std::vector<uint32_t> cells;
  };
  for (const Case& c : {Case{"ab\u00B7", {'A', 'B', 0xB7}}, Case{"a\u00E9b", {'A', 0, 'B'}}}) {
    SCOPED_TRACE(c.text);
    OverlayFrame frame = test::draw_overlay_frame({GlyphText{2, 10, 40, WHITE, c.text}});
    std::vector<uint8_t> expected(size_t(frame.width) * size_t(frame.height), 0);
    for (size_t i = 0; i < c.cells.size(); ++i) {
      // A 0 stands for a character without a cell: it draws nothing but still takes its place, so
      // the B after it stays at index 2.
      if (c.cells[i] == 0) continue;
      const auto& rows = GLYPH_FONT[c.cells[i] - GLYPH_FIRST];
      for (int k = 0; k < 7; ++k) {
        for (int column = 0; column < 5; ++column) {
          // A font row holds five bits with the leftmost column in 0x10 and the rightmost in 0x01.
          if ((rows[size_t(k)] & (0x10 >> column)) == 0) continue;
          // Characters are six cells apart, five of glyph and one of gap, so at size 2 the second
          // starts at x = 10 + 12 = 22. The seven rows are 14 pixels high and centred on y = 40,
          // hence the top at 33.
          int x0 = 10 + 2 * (6 * int(i) + column), y0 = 40 - 7 + 2 * k;
          for (int y = y0; y < y0 + 2; ++y)
            for (int x = x0; x < x0 + 2; ++x) expected[size_t(y) * size_t(frame.width) + size_t(x)] = 1;
        }
      }
    }
    EXPECT_EQ(mask(frame), expected);
  }
  // The dot is the middle cell of the middle row, centred on y.
  OverlayFrame dot = test::draw_overlay_frame({GlyphText{1, 0, 100.5f, WHITE, "\u00B7"}});
  // At size 1 the glyph's top is 100.5 - 3.5 = 97, so its middle row is 100 and its middle column
  // is 2.
  EXPECT_EQ(coverage(dot), 1u);
  expect_pixel(dot, 2, 100, 255, 255, 255);
}

TEST(OverlayDraw, PolygonOutlinesOfOneShapeCoverTheSamePixels) {
  // An L: concave at (150, 150).
  const std::vector<OverlayPoint> clockwise = {{100, 100}, {200, 100}, {200, 150}, {150, 150}, {150, 200}, {100, 200}};
  std::vector<OverlayPoint> counter(clockwise.rbegin(), clockwise.rend());
  // Starting at the concave corner is the hard order: a triangulation must give the same pixels
  // whichever point comes first and whichever way the outline runs.
  std::vector<OverlayPoint> from_the_notch = {{150, 150}, {150, 200}, {100, 200}, {100, 100}, {200, 100}, {200, 150}};
  std::vector<uint8_t> reference;
  for (const auto& points : {clockwise, counter, from_the_notch}) {
    OverlayFrame frame = test::draw_overlay_frame({GradientPolygon{WHITE, WHITE, points}});
    EXPECT_EQ(coverage(frame), 100u * 50 + 50u * 50);
    if (reference.empty()) reference = mask(frame);
    EXPECT_EQ(mask(frame), reference);
  }
  // Points on one line, and a list of only two, enclose no area and must leave the frame
  // untouched.
  for (const std::vector<OverlayPoint>& line :
       {std::vector<OverlayPoint>{{10, 10}, {50, 50}, {90, 90}}, {{10, 10}, {50, 50}, {90, 90}, {130, 130}},
        std::vector<OverlayPoint>{{10, 10}, {20, 20}}}) {
    SCOPED_TRACE(line.size());
    EXPECT_EQ(coverage(test::draw_overlay_frame({GradientPolygon{WHITE, WHITE, line}})), 0u);
  }
}

TEST(OverlayDraw, IconSpriteNeedsTheIconSheet) {
  const std::vector<OverlayCmd> cmds = {IconSprite{10, 10, 50, 50, 64, 0, 64, 64, {0, 1, 0, 1}},
                                        FilledBox{100, 100, 10, 10, {1, 0, 0, 1}}};
  OverlayFrame without = test::draw_overlay_frame(cmds);
  // With no sheet given the sprite is skipped, but the list goes on: the 100 pixels are the box
  // that follows it.
  EXPECT_EQ(coverage(without), 100u);
  expect_pixel(without, 105, 105, 255, 0, 0);

  // White sheet, with its second cell in grey.
  const GlEntryPoints& gl = test::test_gl();
  std::vector<uint8_t> sheet(512 * 256 * 4, 255);
  for (int y = 0; y < 64; ++y)
    for (int x = 64; x < 128; ++x)
      for (int k = 0; k < 3; ++k) sheet[(size_t(y) * 512 + size_t(x)) * 4 + size_t(k)] = 128;
  // Nearest filtering keeps the white texels beside the grey cell from blending into it, so the
  // tint arrives as 128 of 255 in green.
  GLuint texture = test::make_icon_sheet(sheet, GL_NEAREST);
  OverlayFrame with = test::draw_overlay_frame(cmds, 480, 320, texture);
  EXPECT_EQ(coverage(with), 2600u);
  expect_pixel(with, 35, 35, 0, 128, 0, 1);
  // Both start as true so that a query that writes nothing fails the checks below.
  GLboolean texturing = GL_TRUE, blending = GL_TRUE;
  gl.glGetBooleanv(GL_TEXTURE_2D, &texturing);
  gl.glGetBooleanv(GL_BLEND, &blending);
  EXPECT_EQ(texturing, GL_FALSE);
  EXPECT_EQ(blending, GL_FALSE);
  gl.glDeleteTextures(1, &texture);
}

TEST(OverlayDraw, EmptyListDrawsNothing) {
  const GlEntryPoints& gl = test::test_gl();
  // An unusual current colour shows whether an empty list still touches GL state; a default of
  // white could hide a reset.
  gl.glColor4f(0.25f, 0.5f, 0.75f, 1);
  OverlayFrame frame = test::draw_overlay_frame({});
  EXPECT_EQ(coverage(frame), 0u);
  GLfloat colour[4] = {};
  gl.glGetFloatv(GL_CURRENT_COLOR, colour);
  EXPECT_FLOAT_EQ(colour[1], 0.5f);
}

TEST(OverlayFade, EachKindFades) {
  constexpr Rgba C{0.2f, 0.4f, 0.6f, 0.8f};
  struct Case {
    std::string name;
    OverlayCmd cmd;
    OverlayCmd expected;
  };
  const std::vector<Case> cases = {
      {"box", FilledBox{1, 2, 3, 4, C}, FilledBox{1, 2, 3, 4, {0.2f, 0.4f, 0.6f, 0.4f}}},
      {"outline stays opaque", Outline{{1, 0, 0}, 2, 1, 2, 3, 4}, Outline{{1, 0, 0}, 2, 1, 2, 3, 4}},
      {"rim disc becomes its fill", RimDisc{5, {0.1f, 0.2f, 0.3f}, {1, 1, 1}, 7, 8},
       Disc{5, 7, 8, {0.1f, 0.2f, 0.3f, 0.5f}}},
      {"triangle becomes a polygon", Triangle{{0.1f, 0.2f, 0.3f}, 1, 2, 3, 4, 5, 6},
       GradientPolygon{{0.1f, 0.2f, 0.3f, 0.5f}, {0.1f, 0.2f, 0.3f, 0.5f}, {{1, 2}, {3, 4}, {5, 6}}}},
      {"glyph text", GlyphText{2, 1, 2, C, "OK"}, GlyphText{2, 1, 2, {0.2f, 0.4f, 0.6f, 0.4f}, "OK"}},
      {"gradient box", GradientBox{3, 1, 2, 3, 4, C, WHITE},
       GradientBox{3, 1, 2, 3, 4, {0.2f, 0.4f, 0.6f, 0.4f}, {1, 1, 1, 0.5f}}},
      {"disc", Disc{3, 1, 2, C}, Disc{3, 1, 2, {0.2f, 0.4f, 0.6f, 0.4f}}},
      {"text", GdiText{16, 1, 2, C, "Take"}, GdiText{16, 1, 2, {0.2f, 0.4f, 0.6f, 0.4f}, "Take"}},
      {"polygon", GradientPolygon{C, WHITE, {{1, 2}}}, GradientPolygon{{0.2f, 0.4f, 0.6f, 0.4f}, {1, 1, 1, 0.5f}, {{1, 2}}}},
      {"icon", IconSprite{1, 2, 3, 4, 5, 6, 7, 8, C}, IconSprite{1, 2, 3, 4, 5, 6, 7, 8, {0.2f, 0.4f, 0.6f, 0.4f}}},
      {"ring", GradientRing{1, 2, 3, 4, C, WHITE},
       GradientRing{1, 2, 3, 4, {0.2f, 0.4f, 0.6f, 0.4f}, {1, 1, 1, 0.5f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Alpha is multiplied, not replaced: 0.8 becomes 0.4, and colours without alpha count as 1 and
    // become 0.5. Comparing whole commands also checks a change of kind, such as a rim disc
    // turning into a plain disc.
    EXPECT_EQ(overlay_cmd_with_alpha(c.cmd, 0.5f), c.expected);
  }
}

}  // namespace
}  // namespace zuk::run
