/*
 * Draws the selection highlight and the pointer with immediate GL calls. The highlight is laid out
 * in 480 x 320 logical units, while the pointer maps its own dw x dh surface. Both leave blending
 * off and the current colour changed; the pointer also leaves smooth shading and its line width
 * set.
 */
#include <algorithm>

#include "gfx/gfx_overlay.h"
#include "screens/screen_overlays.h"

namespace zuk::run {

namespace {

struct Glow {
  float grow;
  Rgba colour;
  float thickness;
};

// Drawn in this order: the dark halo lies underneath, then the light rings go from widest and
// faintest to narrowest and brightest.
constexpr Glow GLOWS[] = {{2.5f, {0.02f, 0.05f, 0.05f, 0.55f}, 1},
                          {4.5f, {0.47f, 0.74f, 0.74f, 0.10f}, 1},
                          {3.5f, {0.47f, 0.74f, 0.74f, 0.18f}, 1},
                          {2.5f, {0.47f, 0.74f, 0.74f, 0.30f}, 1},
                          {1.5f, {0.70f, 0.94f, 0.93f, 0.95f}, 1.2f}};

}  // namespace

void draw_selection_highlight(const GlEntryPoints& gl, const SelectionRect& rect) {
  gl.glEnable(GL_BLEND);
  gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  for (const Glow& glow : GLOWS) {
    SelectionRect grown{1, rect.x - glow.grow, rect.y - glow.grow, rect.w + 2 * glow.grow, rect.h + 2 * glow.grow};
    draw_gl_rect(gl, grown, glow.colour, glow.thickness);
  }
  // draw_gl_rect leaves blending off; the brackets blend too.
  gl.glEnable(GL_BLEND);
  // A third of the width, at most 7: width 12 gives 4, width 30 gives 7.
  float length = std::min(rect.w / 3.0f, 7.0f);
  float x0 = rect.x - 2.3f, x1 = rect.x + rect.w + 2.3f, y0 = rect.y - 2.3f, y1 = rect.y + rect.h + 2.3f;
  gl.glColor4f(0.88f, 1, 0.98f, 1);
  gl.glBegin(GL_QUADS);
  // Two quads make each corner's L; their shared 2 x 2 square is drawn twice, which shows no seam
  // at alpha 1.
  overlay_quad(gl, x0, y0, x0 + length, y0 + 2);
  overlay_quad(gl, x0, y0, x0 + 2, y0 + length);
  overlay_quad(gl, x1 - length, y0, x1, y0 + 2);
  overlay_quad(gl, x1 - 2, y0, x1, y0 + length);
  overlay_quad(gl, x0, y1 - 2, x0 + length, y1);
  overlay_quad(gl, x0, y1 - length, x0 + 2, y1);
  overlay_quad(gl, x1 - length, y1 - 2, x1, y1);
  overlay_quad(gl, x1 - 2, y1 - length, x1, y1);
  gl.glEnd();
  gl.glDisable(GL_BLEND);
}

void draw_pointer(const GlEntryPoints& gl, float x, float y, float k, float dw, float dh) {
  auto vertex = [&](float dx, float dy) { gl.glVertex2f((x + dx) / dw * 2 - 1, 1 - (y + dy) / dh * 2); };
  gl.glShadeModel(GL_SMOOTH);
  gl.glBegin(GL_TRIANGLES);
  gl.glColor4f(0.70f, 0.94f, 0.93f, 1);
  vertex(0, 0);
  // Stays current for both far corners, so smooth shading fades from the bright tip.
  gl.glColor4f(0.3525f, 0.555f, 0.555f, 1);
  vertex(5 * k, 18 * k);
  vertex(18 * k, 5 * k);
  gl.glEnd();
  gl.glEnable(GL_BLEND);
  gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl.glLineWidth(std::max(0.6f * k, 1.0f));
  gl.glColor4f(0.9f, 1, 0.96f, 0.55f);
  gl.glBegin(GL_LINE_LOOP);
  // The same triangle shrunk to 0.78 about its centroid (23/3, 23/3): 23/3 * 0.22 = 1.686667.
  vertex(1.686667f * k, 1.686667f * k);
  vertex(5.586667f * k, 15.72667f * k);
  vertex(15.72667f * k, 5.586667f * k);
  gl.glEnd();
  gl.glDisable(GL_BLEND);
  gl.glLineWidth(std::max(1.2f * k, 1.0f));
  gl.glColor4f(0.02f, 0.05f, 0.05f, 1);
  gl.glBegin(GL_LINE_LOOP);
  vertex(0, 0);
  vertex(5 * k, 18 * k);
  vertex(18 * k, 5 * k);
  gl.glEnd();
}

}  // namespace zuk::run
