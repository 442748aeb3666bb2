// Placing the largest controls picture: place_layout_items of 1,032 items
// in the mix of a controller layout (boxes, rounded boxes, discs, polygons
// and labels), after the labels' widths are cached as in play.

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gfx/gfx_layout.h"
#include "gfx/systext.h"

using namespace zuk::run;

namespace {

constexpr int ITEMS = 1032;
constexpr int PLACINGS = 2000;
constexpr int ROUNDS = 7;

const std::vector<OverlayPoint>& outline() {
  static const std::vector<OverlayPoint> points = {{0, 0}, {12, 0}, {14, 6}, {12, 12}, {0, 12}, {-2, 6}};
  return points;
}

std::vector<LayoutItem> controller_picture() {
  static const std::string labels[] = {"Jump", "Crouch", "Use", "Leave", "Menu", "Map", "Phone", "Skip"};
  std::vector<LayoutItem> items;
  Rgba colour{0.9f, 0.9f, 0.9f, 0.8f};
  for (int i = 0; i < ITEMS; ++i) {
    float x = float(i % 40) * 12, y = float(i / 40) * 12;
    switch (i % 5) {
      case 0: items.push_back(BoxItem{x, y, 10, 6, colour}); break;
      case 1: items.push_back(RoundBoxItem{3, x, y, 10, 8, colour, colour}); break;
      case 2: items.push_back(DiscItem{4, x, y, colour}); break;
      case 3: items.push_back(PolygonItem{colour, colour, outline()}); break;
      default: items.push_back(TextItem{TextAlign::Centre, 40, 12, x, y, colour, labels[i % 8]}); break;
    }
  }
  return items;
}

}  // namespace

int main() {
  std::vector<LayoutItem> items = controller_picture();
  // The first placing measures every label; play only ever sees cached ones.
  size_t kept = place_layout_items(items, 1, 0, 0).size();
  double best = 1e300;
  for (int round = 0; round < ROUNDS; ++round) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < PLACINGS; ++i) kept += place_layout_items(items, 1, 0, 0).size();
    double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, us / PLACINGS);
  }
  fmt::print("place_layout_items, {} items: {:.1f} us a placing (best of {} rounds; {} commands)\n", ITEMS, best,
             ROUNDS, kept);
  return 0;
}
