#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gfx/gfx_layout.h"
#include "gfx/gfx_overlay.h"
#include "gl_harness.h"
#include "overlay_frame.h"
#include "overlay_immediate.h"

namespace zuk::run {
namespace {

using test::OverlayFrame;

constexpr Rgba LIGHT{0.93f, 0.95f, 0.94f, 1};

// A 512 x 256 sheet: each 64 x 64 cell a disc on its own hue, translucent
// at its rim, so that filtering, modulation and blending all show.
GLuint hued_icon_sheet() {
  std::vector<uint8_t> sheet(512 * 256 * 4);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 512; ++x) {
      int cell = (y / 64) * 8 + x / 64;
      float dx = float(x % 64) - 31.5f, dy = float(y % 64) - 31.5f;
      float r = std::sqrt(dx * dx + dy * dy);
      uint8_t* p = &sheet[(size_t(y) * 512 + size_t(x)) * 4];
      p[0] = uint8_t(60 + (cell * 37) % 190);
      p[1] = uint8_t(60 + (cell * 61) % 190);
      p[2] = uint8_t(60 + (cell * 23) % 190);
      p[3] = uint8_t(r < 24 ? 255 : r < 30 ? 120 : 0);
    }
  }
  return test::make_icon_sheet(sheet, GL_LINEAR);
}

const std::vector<OverlayPoint>& arrow_outline() {
  static const std::vector<OverlayPoint> points = {{0, 0}, {12, 0}, {14, 6}, {12, 12}, {0, 12}, {-2, 6}};
  return points;
}

// The mix of a controller layout, as the largest controls picture has it:
// boxes, rounded boxes, discs, polygons and centred labels on a grid.
std::vector<OverlayCmd> controller_picture(int count) {
  static const std::string labels[] = {"Jump", "Crouch", "Use", "Leave", "Menu", "Map", "Phone", "Skip"};
  std::vector<LayoutItem> items;
  Rgba colour{0.9f, 0.9f, 0.9f, 0.8f};
  Rgba shade{0.3f, 0.5f, 0.6f, 0.6f};
  for (int i = 0; i < count; ++i) {
    float x = float(i % 40) * 12, y = float(i / 40) * 12;
    switch (i % 5) {
      case 0: items.push_back(BoxItem{x, y, 10, 6, colour}); break;
      case 1: items.push_back(RoundBoxItem{3, x, y, 10, 8, colour, shade}); break;
      case 2: items.push_back(DiscItem{4, x, y, shade}); break;
      case 3: items.push_back(PolygonItem{colour, shade, arrow_outline()}); break;
      default: items.push_back(TextItem{TextAlign::Centre, 40, 12, x, y, colour, labels[i % 8]}); break;
    }
  }
  return place_layout_items(items, 1, 0, 0);
}

std::vector<OverlayCmd> every_kind() {
  return {
      GradientBox{12, 10, 10, 460, 300, {0.10f, 0.16f, 0.22f, 1}, {0.02f, 0.03f, 0.05f, 1}},
      FilledBox{24, 24, 90, 50, {0.85f, 0.25f, 0.2f, 0.8f}},
      Outline{{0.3f, 0.9f, 0.4f}, 3, 124, 24, 90, 50},
      RimDisc{22, {0.2f, 0.4f, 0.9f}, {0.95f, 0.95f, 1}, 258, 49},
      Triangle{{0.95f, 0.8f, 0.2f}, 300, 74, 345, 24, 390, 74},
      Disc{22, 430, 49, {0.8f, 0.3f, 0.8f, 0.7f}},
      GlyphText{2, 24, 100, LIGHT, "GLYPH FONT 0123 ab\u00B7\u00E9!"},
      GdiText{20, 24, 130, LIGHT, "Native text, Take or Leave?"},
      GradientRing{10, 24, 420, 120, {1, 0.9f, 0.4f, 0.9f}, {1, 0.5f, 0.1f, 0}},
      IconSprite{250, 92, 48, 48, 64, 0, 64, 64, {1, 1, 1, 1}},
      IconSprite{310, 92, 48, 48, 384, 64, 64, 64, {1, 1, 1, 0.6f}},
      GradientPolygon{{0.9f, 0.9f, 0.3f, 1},
                      {0.9f, 0.4f, 0.1f, 0.5f},
                      {{60, 180}, {66, 194}, {80, 194}, {69, 203}, {73, 218}, {60, 209}, {47, 218}, {51, 203}}},
  };
}

// Every change of blending and texturing between neighbours, in both
// directions, with translucent commands over each other so that the order
// shows: texts and sprites of different textures back to back, opaque
// kinds between blended ones.
std::vector<OverlayCmd> switching_neighbours() {
  return {
      Outline{{0.2f, 0.7f, 0.9f}, 4, 10, 10, 200, 120},
      FilledBox{20, 20, 120, 60, {0.9f, 0.2f, 0.2f, 0.5f}},
      FilledBox{60, 40, 120, 60, {0.2f, 0.9f, 0.2f, 0.5f}},
      GdiText{18, 30, 50, {1, 1, 0.6f, 0.9f}, "Over the boxes"},
      GdiText{14, 30, 75, {0.6f, 1, 1, 0.8f}, "Second label"},
      IconSprite{150, 30, 40, 40, 0, 0, 64, 64, {1, 0.8f, 0.8f, 0.9f}},
      GdiText{12, 150, 80, LIGHT, "Sprite"},
      Triangle{{0.95f, 0.5f, 0.1f}, 220, 20, 300, 20, 260, 100},
      IconSprite{240, 40, 50, 50, 128, 64, 64, 64, {1, 1, 1, 0.7f}},
      IconSprite{270, 50, 50, 50, 192, 128, 64, 64, {0.5f, 1, 0.5f, 1}},
      RimDisc{20, {0.8f, 0.2f, 0.5f}, {1, 1, 1}, 350, 60},
      Disc{24, 370, 70, {0.2f, 0.3f, 1, 0.5f}},
      GlyphText{1.5f, 330, 100, {1, 1, 1, 0.7f}, "MIXED 42"},
      GradientRing{14, 30, 420, 60, {0.3f, 1, 0.4f, 0.9f}, {0.1f, 0.3f, 1, 0.2f}},
      GdiText{16, 380, 60, {1, 1, 1, 1}, "Ring"},
      Outline{{1, 1, 1}, 2, 330, 20, 140, 90},
      GradientBox{8, 20, 150, 200, 80, {0.9f, 0.9f, 0.9f, 0.4f}, {0.1f, 0.1f, 0.1f, 0.9f}},
      GdiText{20, 40, 190, {0.1f, 0.1f, 0.1f, 1}, "Inside the box"},
      FilledBox{100, 170, 200, 40, {0, 0, 0, 0.3f}},
      Triangle{{0.3f, 0.3f, 0.9f}, 250, 150, 300, 230, 200, 230},
      GlyphText{3, 240, 260, {1, 0.3f, 0.3f, 1}, "END"},
  };
}

// Commands that draw nothing, among ones that draw: a polygon of two points
// and one on a line, an empty text, a sprite cut from nothing and a text of
// size 0 (drawn as font cells of scale 0).
std::vector<OverlayCmd> nothing_between() {
  return {
      FilledBox{10, 10, 100, 100, {0.9f, 0.9f, 0.2f, 0.6f}},
      GradientPolygon{LIGHT, LIGHT, {{10, 10}, {50, 50}}},
      Outline{{1, 0, 0}, 2, 20, 20, 60, 60},
      GradientPolygon{LIGHT, LIGHT, {{10, 10}, {50, 50}, {90, 90}}},
      GlyphText{2, 40, 40, LIGHT, ""},
      GdiText{0, 40, 60, LIGHT, "No size"},
      IconSprite{60, 60, 0, 0, 0, 0, 0, 0, {1, 1, 1, 1}},
      GdiText{16, 40, 80, LIGHT, ""},
      Disc{10, 80, 80, {0.2f, 0.9f, 0.9f, 0.5f}},
  };
}

// Texts large enough to fill more than one shared page, one wider than a
// page, and translucent boxes over and under them, so that texts from
// different textures and the boxes between them must keep their order.
std::vector<OverlayCmd> texts_across_pages() {
  std::vector<OverlayCmd> cmds;
  for (int i = 0; i < 48; ++i) {
    float size = 20 + float(i % 6) * 8;
    float x = float(i % 4) * 110 + 4, y = float(i / 4) * 26 + 20;
    cmds.push_back(FilledBox{x + 10, y - 8, 60, 16, {0.9f, 0.3f, 0.2f, 0.4f}});
    cmds.push_back(GdiText{size, x, y, {0.95f, 0.95f, 1, 0.85f}, fmt::format("Across pages {}", i)});
  }
  cmds.push_back(GdiText{150, -20, 200, {1, 0.8f, 0.3f, 0.7f}, "A text wider than any page"});
  cmds.push_back(FilledBox{0, 180, 480, 40, {0.2f, 0.2f, 0.9f, 0.3f}});
  return cmds;
}

// The number of differing pixels and the first of them.
struct Difference {
  size_t pixels = 0;
  std::string first;
};

Difference compare_frames(const OverlayFrame& batched, const OverlayFrame& immediate) {
  Difference difference;
  for (int y = 0; y < batched.height; ++y) {
    for (int x = 0; x < batched.width; ++x) {
      const uint8_t* a = batched.at(x, y);
      const uint8_t* b = immediate.at(x, y);
      if (std::equal(a, a + 4, b)) continue;
      if (difference.pixels++ == 0) {
        difference.first = fmt::format("({}, {}): batched {} {} {} {}, immediate {} {} {} {}", x, y, a[0], a[1], a[2],
                                       a[3], b[0], b[1], b[2], b[3]);
      }
    }
  }
  return difference;
}

// The real executor, by its three-argument overload.
void draw_batched(const GlEntryPoints& gl, const std::vector<OverlayCmd>& cmds, uint32_t icon_texture) {
  draw_overlay_cmds(gl, cmds, icon_texture);
}

// Bottom row first, as write_png takes it.
std::vector<uint8_t> bottom_up(const OverlayFrame& frame) {
  std::vector<uint8_t> rows;
  for (int y = frame.height - 1; y >= 0; --y) rows.insert(rows.end(), frame.at(0, y), frame.at(0, y + 1));
  return rows;
}

TEST(OverlayBatch, FramesEqualTheImmediateExecutorPixelForPixel) {
  const GlEntryPoints& gl = test::test_gl();
  GLuint sheet = hued_icon_sheet();
  struct Case {
    std::string name;
    std::vector<OverlayCmd> cmds;
    int width;
    int height;
    // The caller's shade model: the kinds without gradients inherit it.
    GLenum shade_model;
  };
  const std::vector<Case> cases = {
      {"every kind", every_kind(), 960, 640, GL_SMOOTH},
      {"every kind at the logical size", every_kind(), 480, 320, GL_SMOOTH},
      {"controls picture", controller_picture(1032), 960, 640, GL_SMOOTH},
      {"switching neighbours", switching_neighbours(), 960, 640, GL_SMOOTH},
      {"switching neighbours, flat until a gradient", switching_neighbours(), 1440, 960, GL_FLAT},
      {"commands that draw nothing", nothing_between(), 960, 640, GL_SMOOTH},
      {"texts across pages", texts_across_pages(), 960, 640, GL_SMOOTH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OverlayFrame immediate =
        test::draw_overlay_frame_by(test::draw_overlay_cmds_immediate, c.cmds, c.width, c.height, sheet, c.shade_model);
    OverlayFrame batched = test::draw_overlay_frame_by(draw_batched, c.cmds, c.width, c.height, sheet, c.shade_model);
    Difference difference = compare_frames(batched, immediate);
    EXPECT_EQ(difference.pixels, 0u) << "first at " << difference.first;
    if (c.name == "controls picture" || c.name == "switching neighbours" || c.name == "texts across pages") {
      std::string file = c.name == "controls picture"       ? "overlay_batch_controls.png"
                         : c.name == "switching neighbours" ? "overlay_batch_switching.png"
                                                            : "overlay_batch_pages.png";
      test::write_png(file, bottom_up(batched), batched.width, batched.height);
    }
  }
  // Both end the same way: blending, texturing and the alpha test off,
  // smooth shading.
  GLboolean blending = GL_TRUE, texturing = GL_TRUE, alpha_test = GL_TRUE;
  GLint shade_model = 0;
  gl.glGetBooleanv(GL_BLEND, &blending);
  gl.glGetBooleanv(GL_TEXTURE_2D, &texturing);
  gl.glGetBooleanv(GL_ALPHA_TEST, &alpha_test);
  EXPECT_EQ(alpha_test, GL_FALSE);
  gl.glGetIntegerv(GL_SHADE_MODEL, &shade_model);
  EXPECT_EQ(blending, GL_FALSE);
  EXPECT_EQ(texturing, GL_FALSE);
  EXPECT_EQ(shade_model, GL_SMOOTH);
  gl.glDeleteTextures(1, &sheet);
}

}  // namespace
}  // namespace zuk::run
