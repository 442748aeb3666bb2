#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gfx/gfx_assemble.h"
#include "gfx/gfx_layout.h"
#include "gl_harness.h"
#include "overlay_frame.h"

namespace zuk::run {
namespace {

// A stand-in icon sheet: each 64 x 64 cell a light ring on its own hue.
GLuint demo_icon_sheet() {
  std::vector<uint8_t> sheet(512 * 256 * 4);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 512; ++x) {
      int cell = (y / 64) * 8 + x / 64;
      float dx = float(x % 64) - 31.5f, dy = float(y % 64) - 31.5f;
      float r = std::sqrt(dx * dx + dy * dy);
      uint8_t* p = &sheet[(size_t(y) * 512 + size_t(x)) * 4];
      bool ring = r > 20 && r < 27;
      p[0] = uint8_t(ring ? 255 : 80 + (cell * 37) % 160);
      p[1] = uint8_t(ring ? 255 : 80 + (cell * 61) % 160);
      p[2] = uint8_t(ring ? 255 : 80 + (cell * 23) % 160);
      p[3] = r < 27 ? 255 : 0;
    }
  }
  return test::make_icon_sheet(sheet, GL_LINEAR);
}

constexpr OverlayPoint STAR[] = {{0, -20}, {6, -6}, {20, -6}, {9, 3}, {13, 18}, {0, 9}, {-13, 18}, {-9, 3}, {-20, -6},
                                 {-6, -6}};

// One frame with every kind of command, placed layout items, GDI text, a
// take-screen button row, the highlight and the pointer, kept as a picture
// in the test output (overlay_demo.bmp, turned into PNG after the run).
TEST(OverlayDemo, EveryKindInOneFrame) {
  const GlEntryPoints& gl = test::test_gl();
  GLuint sheet = demo_icon_sheet();
  Rgba light{0.93f, 0.95f, 0.94f, 1};
  std::vector<OverlayCmd> cmds = {
      GradientBox{12, 10, 10, 460, 300, {0.10f, 0.16f, 0.22f, 1}, {0.02f, 0.03f, 0.05f, 1}},
      FilledBox{24, 24, 90, 50, {0.85f, 0.25f, 0.2f, 0.8f}},
      Outline{{0.3f, 0.9f, 0.4f}, 3, 124, 24, 90, 50},
      RimDisc{22, {0.2f, 0.4f, 0.9f}, {0.95f, 0.95f, 1}, 258, 49},
      Triangle{{0.95f, 0.8f, 0.2f}, 300, 74, 345, 24, 390, 74},
      Disc{22, 430, 49, {0.8f, 0.3f, 0.8f, 0.7f}},
      GlyphText{2, 24, 100, light, "GLYPH FONT 0123 ab\u00B7"},
      GdiText{20, 24, 130, light, "Native text, Take or Leave?"},
      GradientRing{10, 24, 420, 120, {1, 0.9f, 0.4f, 0.9f}, {1, 0.5f, 0.1f, 0}},
      IconSprite{250, 92, 48, 48, 64, 0, 64, 64, {1, 1, 1, 1}},
      IconSprite{310, 92, 48, 48, 384, 64, 64, 64, {1, 1, 1, 0.6f}},
  };
  std::vector<LayoutItem> picture = {
      RoundBoxItem{6, 0, 0, 120, 60, {0.3f, 0.3f, 0.35f, 1}, {0.12f, 0.12f, 0.15f, 1}},
      PolygonItem{{0.9f, 0.9f, 0.3f, 1}, {0.9f, 0.4f, 0.1f, 1}, std::span(STAR).subspan(0)},
      DiscItem{8, 100, 30, {0.2f, 0.8f, 0.9f, 1}},
      TextItem{TextAlign::Centre, 120, 12, 0, 52, light, "Layout"},
  };
  // The star is centred on (0, 0): moved inside the box by the offset.
  std::vector<OverlayCmd> placed = place_layout_items(picture, 1, 40, 160);
  for (OverlayPoint& point : std::get<GradientPolygon>(placed[1]).points) point.x += 30, point.y += 28;
  cmds.insert(cmds.end(), placed.begin(), placed.end());
  PromptButtonLook take{"A", "Take", "E", 1, 0, true};
  PromptButtonLook leave{"B", "Leave", "Esc", 6, 1, false};
  push_prompt_button(take, cmds, 188, 0);
  push_prompt_button(leave, cmds, 292, 0);
  float width = std::max(prompt_button_width(take, 0), 44.0f);

  test::FrameMarks marks{std::nullopt, SelectionRect{1, 188 - width / 2, 236, width, 72}, OverlayPoint{700, 380}};
  test::OverlayFrame frame = test::draw_overlay_frame(cmds, 960, 640, sheet, marks);
  test::write_bmp("overlay_demo.bmp", frame);
  gl.glDeleteTextures(1, &sheet);

  // Spot checks, so a broken demonstration fails: the red box blends over
  // the dark gradient, the outline is opaque green.
  const uint8_t* box = frame.at(100, 90);
  EXPECT_GT(box[0], 150);
  EXPECT_LT(box[1], 100);
  const uint8_t* outline = frame.at(250, 49);
  EXPECT_NEAR(outline[1], 230, 2);
}

}  // namespace
}  // namespace zuk::run
