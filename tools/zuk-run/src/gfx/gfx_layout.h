#pragma once

// Fixed overlay drawings (pictograms, controls pictures, controller glyphs)
// kept as static lists of layout items in the drawing's own units, and
// their placing on the 480 x 320 screen. Placing keeps no state; it only
// reaches the text-width cache, under that cache's lock.

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "gfx/gfx_overlay.h"

namespace zuk::run {

// Any value above 2 counts as left.
enum class TextAlign : uint8_t { Left = 0, Centre = 1, Right = 2 };

struct BoxItem {
  float x, y, w, h;
  Rgba colour;
};

struct RoundBoxItem {
  float radius;
  float x, y, w, h;
  Rgba top;
  Rgba bottom;
};

struct DiscItem {
  float radius;
  float x, y;
  Rgba colour;
};

// The points are a view of static data.
struct PolygonItem {
  Rgba top;
  Rgba bottom;
  std::span<const OverlayPoint> points;
};

// The box runs from x to x + box_width; on placing the text is measured
// again and aligned in the box. The text is a view of static data.
struct TextItem {
  TextAlign align;
  float box_width;
  float size;
  float x, y;
  Rgba colour;
  std::string_view text;
};

using LayoutItem = std::variant<BoxItem, RoundBoxItem, DiscItem, PolygonItem, TextItem>;

// One command per item, in item order; point (x, y) goes to
// (x * scale + offset_x, y * scale + offset_y).
std::vector<OverlayCmd> place_layout_items(std::span<const LayoutItem> items, float scale, float offset_x,
                                           float offset_y);

// The built-in vector pictures (controls pictures, notice pictograms,
// controller glyphs) are lists of these items, placed by the one converter.
using PictureElement = LayoutItem;

inline std::vector<OverlayCmd> shape_template_items(std::span<const PictureElement> elements, float offset_x,
                                                    float offset_y, float scale) {
  return place_layout_items(elements, scale, offset_x, offset_y);
}

}  // namespace zuk::run
