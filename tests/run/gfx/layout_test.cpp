/*
 * Checks how place_layout_items turns layout items into overlay drawing commands under a scale and
 * an offset. A table of cases pairs items with the exact commands expected, covering shapes, text
 * alignment, empty input and item order. Text expectations are built from text_width, so they
 * follow the measured width rather than fixed numbers. A second test places the same items twice
 * and checks that the results are equal but hold separate point and text buffers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/gfx_layout.h"
#include "gfx/systext.h"

namespace zuk::run {
namespace {

// All eight components differ, so a swapped channel or a fill exchanged with the second colour
// fails the comparison.
constexpr Rgba COLOUR{0.1f, 0.2f, 0.3f, 0.4f};
constexpr Rgba OTHER{0.5f, 0.6f, 0.7f, 0.8f};
constexpr OverlayPoint TRIANGLE[] = {{0, 0}, {4, 0}, {0, 2}};

TEST(LayoutItems, PlaceEachKind) {
  // Text rows expect the width that the measurement gives, whatever it is.
  const float ok_16 = text_width("OK", 16);
  // Measured at the item's own size 12, although the expected command has size 6: alignment comes
  // before scaling, and text at half size need not be exactly half as wide.
  const float menu_12 = text_width("Menu", 12);
  struct Case {
    std::string name;
    std::vector<LayoutItem> items;
    float scale, ox, oy;
    std::vector<OverlayCmd> expected;
  };
  // Positions are scaled first and offset second: the box at x 1 with scale 2 and offset 10 lands
  // at 12, while its width 3 becomes 6 with no offset. Keep the centred text row at index 6,
  // because the check after the loop picks it by position.
  const std::vector<Case> cases = {
      {"empty", {}, 1, 0, 0, {}},
      {"box scaled then offset", {BoxItem{1, 2, 3, 4, COLOUR}}, 2, 10, 20, {FilledBox{12, 24, 6, 8, COLOUR}}},
      {"round box radius scales",
       {RoundBoxItem{2.5f, 1, 1, 10, 10, COLOUR, OTHER}},
       2,
       0,
       0,
       {GradientBox{5, 2, 2, 20, 20, COLOUR, OTHER}}},
      {"glyph disc to badge size", {DiscItem{6.5f, 0, 0, COLOUR}}, 16.0f / 13.0f, 100, 50, {Disc{8, 100, 50, COLOUR}}},
      {"polygon points placed in order",
       {PolygonItem{COLOUR, OTHER, TRIANGLE}},
       0.5f,
       1,
       2,
       {GradientPolygon{COLOUR, OTHER, {{1, 2}, {3, 2}, {1, 3}}}}},
      {"polygon without points", {PolygonItem{COLOUR, OTHER, {}}}, 3, 1, 1, {GradientPolygon{COLOUR, OTHER, {}}}},
      {"centred text keeps its centre",
       {TextItem{TextAlign::Centre, 106.52f, 16, 186.74f, 30, COLOUR, "OK"}},
       1,
       0,
       0,
       {GdiText{16, (106.52f * 0.5f + 186.74f) - ok_16 * 0.5f, 30, COLOUR, "OK"}}},
      {"right text keeps its right edge",
       {TextItem{TextAlign::Right, 50, 16, 100, 30, COLOUR, "OK"}},
       1,
       0,
       0,
       {GdiText{16, 150 - ok_16, 30, COLOUR, "OK"}}},
      {"left text starts at x", {TextItem{TextAlign::Left, 50, 16, 100, 30, COLOUR, "OK"}}, 1, 0, 0,
       {GdiText{16, 100, 30, COLOUR, "OK"}}},
      {"unknown alignment counts as left", {TextItem{TextAlign(3), 50, 16, 100, 30, COLOUR, "OK"}}, 1, 0, 0,
       {GdiText{16, 100, 30, COLOUR, "OK"}}},
      {"text aligned at its own size, then scaled",
       {TextItem{TextAlign::Right, 80, 12, 20, 40, COLOUR, "Menu"}},
       0.5f,
       7,
       3,
       {GdiText{6, ((20 + 80) - menu_12) * 0.5f + 7, 40 * 0.5f + 3, COLOUR, "Menu"}}},
      {"one command per item in order",
       {DiscItem{1, 0, 0, COLOUR}, BoxItem{0, 0, 1, 1, OTHER}},
       1,
       0,
       0,
       {Disc{1, 0, 0, COLOUR}, FilledBox{0, 0, 1, 1, OTHER}}},
  };
  for (const Case& c : cases) {
    // Names the failing row in the output, since every row shares one assertion.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(place_layout_items(c.items, c.scale, c.ox, c.oy), c.expected);
  }
  // Checks the centre independently of the table's formula: 106.52 / 2 + 186.74 = 240. The
  // tolerance absorbs float rounding.
  EXPECT_NEAR(std::get<GdiText>(place_layout_items(cases[6].items, 1, 0, 0)[0]).x + ok_16 / 2, 240.0f, 1e-4);
}

TEST(LayoutItems, TwoPlacingsShareNoStorage) {
  const std::vector<LayoutItem> items = {PolygonItem{COLOUR, OTHER, TRIANGLE},
                                         TextItem{TextAlign::Left, 10, 12, 0, 0, COLOUR, "Skip"}};
  std::vector<OverlayCmd> first = place_layout_items(items, 1, 0, 0);
  std::vector<OverlayCmd> second = place_layout_items(items, 1, 0, 0);
  // Stops here on a mismatch, as comparing buffers means little unless the contents agree.
  ASSERT_EQ(first, second);
  EXPECT_NE(std::get<GradientPolygon>(first[0]).points.data(), std::get<GradientPolygon>(second[0]).points.data());
  EXPECT_NE(std::get<GdiText>(first[1]).text.data(), std::get<GdiText>(second[1]).text.data());
}

}  // namespace
}  // namespace zuk::run
