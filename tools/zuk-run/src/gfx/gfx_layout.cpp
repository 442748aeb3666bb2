/*
 * Turns items in a drawing's own units into overlay commands for the screen, with one scale and
 * offset for the whole list. place_layout_items visits each item with the same Placer, whose
 * overload for that type builds the command. Positions take scale and offset; sizes and radii take
 * the scale alone.
 */
#include "gfx/gfx_layout.h"

#include "gfx/systext.h"

namespace zuk::run {

namespace {

struct Placer {
  float s;
  float ox;
  float oy;

  // Multiply first, then add, as the layouts were designed.
  float px(float x) const { return x * s + ox; }
  float py(float y) const { return y * s + oy; }

  OverlayCmd operator()(const BoxItem& item) const {
    return FilledBox{px(item.x), py(item.y), item.w * s, item.h * s, item.colour};
  }
  OverlayCmd operator()(const RoundBoxItem& item) const {
    return GradientBox{item.radius * s, px(item.x), py(item.y), item.w * s, item.h * s, item.top, item.bottom};
  }
  OverlayCmd operator()(const DiscItem& item) const {
    return Disc{item.radius * s, px(item.x), py(item.y), item.colour};
  }
  // The command gets its own copy of the points, so it no longer depends on the item's span.
  OverlayCmd operator()(const PolygonItem& item) const {
    GradientPolygon polygon{item.top, item.bottom, {}};
    polygon.points.reserve(item.points.size());
    for (const OverlayPoint& point : item.points) polygon.points.push_back({px(point.x), py(point.y)});
    return polygon;
  }
  OverlayCmd operator()(const TextItem& item) const {
    // Aligned in layout units at the item's own size, then scaled.
    float width = text_width(item.text, item.size);
    float left = item.x;
    if (item.align == TextAlign::Centre) {
      // With x 100, box_width 80 and width 30, left is 40 + 100 - 15 = 125; wider text overhangs
      // both sides equally.
      left = (item.box_width * 0.5f + item.x) - width * 0.5f;
    } else if (item.align == TextAlign::Right) {
      left = (item.x + item.box_width) - width;
    }
    return GdiText{item.size * s, px(left), py(item.y), item.colour, std::string(item.text)};
  }
};

}  // namespace

std::vector<OverlayCmd> place_layout_items(std::span<const LayoutItem> items, float scale, float offset_x,
                                           float offset_y) {
  Placer placer{scale, offset_x, offset_y};
  std::vector<OverlayCmd> cmds;
  cmds.reserve(items.size());
  for (const LayoutItem& item : items) cmds.push_back(std::visit(placer, item));
  return cmds;
}

}  // namespace zuk::run
