// The credit line on real GL, above a bottom text line drawn as the game
// draws its own, in a stand-in font texture laid out as the game's. The
// picture goes to the test output folder for a person to look at.

#include <algorithm>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "runtime_fixture.h"
#include "gfx/gfx_overlay.h"
#include "gl_harness.h"
#include "overlay_frame.h"
#include "screens/credit.h"
#include "textures/textures_hooks.h"

namespace zuk::run {
namespace {

constexpr int WIDTH = 480;
constexpr int HEIGHT = 320;
constexpr uint32_t LINE_VERTICES = 0x330000;

// A 256 x 32 font texture with each of the game's glyph cells holding our
// 5 x 7 bitmap glyph, white on transparent.
std::vector<uint8_t> stand_in_font() {
  std::vector<uint8_t> pixels(256 * 32 * 4, 0);
  for (char c : std::string_view("Rabcehlmopr9ty")) {
    const GlyphCell cell = *glyph_cell_of(c);
    // Our bitmap font has capitals only.
    const char shape = c >= 'a' && c <= 'z' ? char(c - 0x20) : c;
    const auto& rows = GLYPH_FONT[uint32_t(shape) - GLYPH_FIRST];
    for (uint32_t y = 0; y < 7; ++y) {
      for (uint32_t x = 0; x < std::min(cell.width, 5u); ++x) {
        if ((rows[y] & (0x10 >> x)) == 0) continue;
        const size_t at = (size_t(cell.row * 11 + 2 + y) * 256 + cell.x + x) * 4;
        std::fill_n(pixels.begin() + ptrdiff_t(at), 4, 0xFF);
      }
    }
  }
  return pixels;
}

struct GameLine {
  std::vector<float> xy;
  std::vector<std::array<float, 4>> quads;
};

// "Replay chapter 9 later" as the game's bottom line: glyphs 1.5 times as wide
// and twice as high as their cells, on rows 297 to 319, two triangles each.
GameLine game_line() {
  const std::string_view text = "Replay chapter 9 later";
  float width = 0;
  for (char c : text) width += c == ' ' ? 4 : float(glyph_cell_of(c)->width);
  float pen = (480 - width * 1.5f) / 2;
  GameLine line;
  for (char c : text) {
    if (c == ' ') {
      pen += 6;
      continue;
    }
    const GlyphCell cell = *glyph_cell_of(c);
    const float x0 = pen / 480 - 0.5f, x1 = (pen + float(cell.width) * 1.5f) / 480 - 0.5f;
    const float y0 = 297.0f / 320 - 0.5f, y1 = 319.0f / 320 - 0.5f;
    for (float v : {x0, y0, x0, y1, x1, y1, x0, y0, x1, y1, x1, y0}) line.xy.push_back(v);
    line.quads.push_back({x0, x1, float(cell.x), float(cell.row)});
    pen += float(cell.width) * 1.5f;
  }
  return line;
}

TEST(CreditLinePicture, AboveTheGameLine) {
  RuntimeState& state = clean_test_state();
  GlesApi gles = test::real_gles();
  const GlEntryPoints& gl = gles.state.gl;
  test::OffscreenTarget target(WIDTH, HEIGHT);
  // The game's matrices: its draw coordinates span the screen, y down, and
  // its texture coordinates are 4096 to the texture.
  gl.glMatrixMode(GL_PROJECTION);
  gl.glLoadIdentity();
  gl.glOrtho(-0.5, 0.5, 0.5, -0.5, -1, 1);
  gl.glMatrixMode(GL_TEXTURE);
  gl.glLoadIdentity();
  gl.glScalef(1.0f / 4096, 1.0f / 4096, 1);
  gl.glMatrixMode(GL_MODELVIEW);
  gl.glLoadIdentity();
  gl.glEnable(GL_TEXTURE_2D);
  gl.glEnable(GL_BLEND);
  gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

  GLuint font = 0;
  gl.glGenTextures(1, &font);
  gles.glBindTexture(GL_TEXTURE_2D, font);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  const std::vector<uint8_t> font_pixels = stand_in_font();
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 256, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, font_pixels.data());
  known_texture_ids[SMALL_FONT_TEXTURE] = font;
  fallback_glyph_texture = 0;
  gl.glColor4f(0.95f, 0.85f, 0.4f, 1);

  const GameLine line = game_line();
  const GuestMemory& memory = state.core.memory;
  for (size_t k = 0; k < line.xy.size(); ++k) memory.write_f32(LINE_VERTICES + uint32_t(4 * k), line.xy[k]);
  note_hud_vertex_draw(2, GL_FLOAT, 0, true, memory.host(LINE_VERTICES));
  std::vector<uint32_t> indices;
  for (uint32_t k = 0; k < line.xy.size() / 2; ++k) indices.push_back(k);
  ASSERT_GE(indices.size(), 100u);
  EXPECT_EQ(observe_text_draw(gles, GL_TRIANGLES, indices, 90).kind, DrawVerdict::Kind::Unchanged);
  EXPECT_NE(fallback_glyph_texture.load(), 0u);
  GLint bound = 0;
  gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(GLuint(bound), font);

  // The game's own line after it.
  gl.glBegin(GL_QUADS);
  for (const auto& [x0, x1, cx, row] : line.quads) {
    const float l = cx * 16, r = (cx + (x1 - x0) * 480 / 1.5f) * 16, t = row * 1408, b = (row + 1) * 1408;
    gl.glTexCoord2f(l, t);
    gl.glVertex2f(x0, 297.0f / 320 - 0.5f);
    gl.glTexCoord2f(l, b);
    gl.glVertex2f(x0, 319.0f / 320 - 0.5f);
    gl.glTexCoord2f(r, b);
    gl.glVertex2f(x1, 319.0f / 320 - 0.5f);
    gl.glTexCoord2f(r, t);
    gl.glVertex2f(x1, 297.0f / 320 - 0.5f);
  }
  gl.glEnd();

  const test::OverlayFrame frame = target.frame();
  std::vector<uint8_t> bottom_up;
  for (int y = HEIGHT - 1; y >= 0; --y) bottom_up.insert(bottom_up.end(), frame.at(0, y), frame.at(0, y) + WIDTH * 4);
  test::write_png("credit_line.png", bottom_up, WIDTH, HEIGHT);

  // Lit pixels inside and outside the credit's band of rows 286 to 298 and
  // columns 202 to 278.
  auto lit = [&](int x, int y) { return frame.at(x, y)[0] > 60; };
  size_t in_band = 0, above = 0, fallback = 0;
  for (int y = 0; y < 297; ++y) {
    for (int x = 0; x < WIDTH; ++x) {
      if (!lit(x, y)) continue;
      const bool band = y >= 286 && x >= 202 && x < 278;
      in_band += band;
      above += !band;
      // The 'd' of "Remade" has no glyph of the game's: the fallback quad.
      fallback += band && x >= 226 && x < 234;
    }
  }
  EXPECT_GT(in_band, 40u);
  EXPECT_GT(fallback, 5u);
  EXPECT_EQ(above, 0u);

  known_texture_ids[SMALL_FONT_TEXTURE] = 0;
  gl.glDisable(GL_TEXTURE_2D);
  gl.glDisable(GL_BLEND);
  gl.glMatrixMode(GL_TEXTURE);
  gl.glLoadIdentity();
  gl.glMatrixMode(GL_PROJECTION);
  gl.glLoadIdentity();
  gl.glMatrixMode(GL_MODELVIEW);
  target.release();
  GLuint textures[] = {font, fallback_glyph_texture.load()};
  gl.glDeleteTextures(2, textures);
  fallback_glyph_texture = 0;
}

}  // namespace
}  // namespace zuk::run
