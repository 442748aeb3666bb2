/*
 * Draws overlay commands one at a time in glBegin/glEnd pairs, as the plain reference that the
 * batched executor's frames are compared with. The list is walked in order and std::visit picks
 * the Drawer overload for each command's kind. Kinds that blend or texture switch that state on
 * for themselves and off again, since the opaque kinds set neither and count on finding both off.
 * The gradients leave smooth shading on for the commands after them. Text also depends on
 * text_scale, which must be set before the list is drawn.
 */
#include "overlay_immediate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "gfx/systext.h"

namespace zuk::run::test {

namespace {

// The capital height of the text face as a fraction of its pixel size.
constexpr float CAPITAL_HEIGHT = 0.716f;
constexpr float TWO_PI = 2.0f * std::numbers::pi_v<float>;

// t = 0 gives top and t = 1 bottom. Nothing is clamped here, so callers keep t in that range.
Rgba mix(const Rgba& top, const Rgba& bottom, float t) {
  return {top.r + (bottom.r - top.r) * t, top.g + (bottom.g - top.g) * t, top.b + (bottom.b - top.b) * t,
          top.a + (bottom.a - top.a) * t};
}

// Casting a float outside the int32_t range is undefined, so such values stop at the limits: 3e9
// becomes 2147483647. NaN becomes 0, and halves round away from zero. The limits are compared as
// doubles because a float can't hold 2147483647 exactly.
int32_t round_saturated(float value) {
  if (std::isnan(value)) return 0;
  double rounded = std::round(double(value));
  if (rounded >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (rounded <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return int32_t(rounded);
}

struct Drawer {
  const GlEntryPoints& gl;
  uint32_t icon_texture;

  void vertex(float x, float y) const { overlay_vertex(gl, x, y); }
  void colour(const Rgba& c) const { gl.glColor4f(c.r, c.g, c.b, c.a); }
  void colour(const Rgb& c) const { gl.glColor4f(c.r, c.g, c.b, 1.0f); }

  void blend_on() const {
    gl.glEnable(GL_BLEND);
    gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  void blend_off() const { gl.glDisable(GL_BLEND); }

  void quad(float x0, float y0, float x1, float y1) const { overlay_quad(gl, x0, y0, x1, y1); }

  // The rim has steps + 1 vertices: the last returns to the starting angle, and without it one
  // wedge would be missing. With 28 steps that makes 30 vertices, the centre included.
  void fan(float cx, float cy, float radius, int steps) const {
    gl.glBegin(GL_TRIANGLE_FAN);
    vertex(cx, cy);
    for (int i = 0; i <= steps; ++i) {
      float angle = float(i) / float(steps) * TWO_PI;
      vertex(cx + std::cos(angle) * radius, cy + std::sin(angle) * radius);
    }
    gl.glEnd();
  }

  void operator()(const FilledBox& box) const {
    blend_on();
    colour(box.colour);
    gl.glBegin(GL_QUADS);
    quad(box.x, box.y, box.x + box.w, box.y + box.h);
    gl.glEnd();
    blend_off();
  }

  // Four bars inside the rectangle, overlapping at the corners. The overlap doesn't show because
  // blending is off; blended, the corners would be covered twice.
  void operator()(const Outline& outline) const {
    float x = outline.x, y = outline.y, w = outline.w, h = outline.h, t = outline.thickness;
    colour(outline.colour);
    gl.glBegin(GL_QUADS);
    quad(x, y, x + w, y + t);
    quad(x, y + h - t, x + w, y + h);
    quad(x, y, x + t, y + h);
    quad(x + w - t, y, x + w, y + h);
    gl.glEnd();
  }

  // The larger disc goes first and the fill covers its middle, leaving a rim 1.2 units wide:
  // radius 22 is drawn at 23.2, then at 22.
  void operator()(const RimDisc& disc) const {
    colour(disc.rim);
    fan(disc.x, disc.y, disc.radius + 1.2f, 28);
    colour(disc.fill);
    fan(disc.x, disc.y, disc.radius, 28);
  }

  void operator()(const Triangle& triangle) const {
    colour(triangle.colour);
    gl.glBegin(GL_TRIANGLES);
    vertex(triangle.x1, triangle.y1);
    vertex(triangle.x2, triangle.y2);
    vertex(triangle.x3, triangle.y3);
    gl.glEnd();
  }

  void operator()(const GlyphText& text) const {
    float s = text.scale;
    blend_on();
    colour(text.colour);
    gl.glBegin(GL_QUADS);
    std::vector<uint32_t> code_points = utf8_code_points(text.text);
    for (size_t i = 0; i < code_points.size(); ++i) {
      uint32_t code_point = code_points[i];
      // Lower-case ASCII letters are drawn with the capitals' glyphs.
      if (code_point >= 'a' && code_point <= 'z') code_point -= 0x20;
      // A character outside the font draws nothing but still counts in i, so it leaves a blank
      // cell.
      if (code_point < GLYPH_FIRST || code_point >= GLYPH_FIRST + GLYPH_COUNT) continue;
      const auto& rows = GLYPH_FONT[code_point - GLYPH_FIRST];
      for (int k = 0; k < 7; ++k) {
        for (int c = 0; c < 5; ++c) {
          // Bit 0x10 is the leftmost of the five columns: a row of 0x11 lights columns 0 and 4.
          if ((rows[size_t(k)] & (0x10 >> c)) == 0) continue;
          // Each character advances 6 cells, 5 columns and a gap: at scale 2 the second starts 12
          // units to the right.
          float x0 = text.x + s * float(6 * i + size_t(c));
          // The seven rows are centred on y: at scale 2 and y = 100 they span 93 to 107.
          float y0 = text.y - 3.5f * s + float(k) * s;
          quad(x0, y0, x0 + s, y0 + s);
        }
      }
    }
    gl.glEnd();
    blend_off();
  }

  void operator()(const GradientBox& box) const {
    // fmin keeps the other value where a half-size is NaN.
    float r = std::fmin(std::fmin(box.radius, box.w / 2.0f), box.h / 2.0f);
    // With r at most half of each side, opposite corner arcs can meet but not cross.
    blend_on();
    gl.glShadeModel(GL_SMOOTH);
    // Colour follows the vertex's height in the box, so the centre gets the even mix. The clamp
    // keeps rounding in the arcs from carrying t past either end.
    auto coloured_vertex = [&](float x, float y) {
      colour(mix(box.top, box.bottom, std::clamp((y - box.y) / box.h, 0.0f, 1.0f)));
      vertex(x, y);
    };
    struct Corner {
      float cx, cy, start_degrees;
    };
    // The arcs run clockwise on screen from the top left, y pointing down: 180 degrees is the left
    // edge and 270 the top. Each arc ends where a straight side starts, so consecutive vertices
    // draw the sides as well.
    const Corner corners[4] = {{box.x + r, box.y + r, 180.0f},
                               {box.x + box.w - r, box.y + r, 270.0f},
                               {box.x + box.w - r, box.y + box.h - r, 0.0f},
                               {box.x + r, box.y + box.h - r, 90.0f}};
    gl.glBegin(GL_TRIANGLE_FAN);
    coloured_vertex(box.x + box.w / 2.0f, box.y + box.h / 2.0f);
    for (const Corner& corner : corners) {
      // Nine vertices make eight steps of 11.25 degrees, a full 90.
      for (int k = 0; k <= 8; ++k) {
        float angle = (corner.start_degrees + 11.25f * float(k)) * std::numbers::pi_v<float> / 180.0f;
        coloured_vertex(corner.cx + std::cos(angle) * r, corner.cy + std::sin(angle) * r);
      }
    }
    // Back to the first arc's start, which closes the fan along the left edge.
    coloured_vertex(corners[0].cx - r, corners[0].cy);
    gl.glEnd();
    blend_off();
  }

  void operator()(const Disc& disc) const {
    blend_on();
    colour(disc.colour);
    fan(disc.x, disc.y, disc.radius, 24);
    blend_off();
  }

  void textured_quad(float x0, float y0, float x1, float y1) const {
    gl.glTexCoord2f(0, 0);
    vertex(x0, y0);
    gl.glTexCoord2f(1, 0);
    vertex(x1, y0);
    gl.glTexCoord2f(1, 1);
    vertex(x1, y1);
    gl.glTexCoord2f(0, 1);
    vertex(x0, y1);
  }

  void operator()(const GdiText& text) const {
    // Capitals are to be half the text size high: size 20 at text_scale 2 needs 20 window pixels,
    // and 20 / 0.716 rounds to a pixel size of 28.
    int32_t px = round_saturated(text.size * 0.5f * text_scale / CAPITAL_HEIGHT);
    std::optional<TextTexture> bitmap;
    if (text_scale > 0 && px > 0) bitmap = text_bitmap(gl, text.text, uint32_t(px));
    // Without a bitmap, as for size 0, the text is drawn in font cells: size 24 gives scale 2.
    if (!bitmap) {
      (*this)(GlyphText{text.size / 12.0f, text.x, text.y, text.colour, text.text});
      return;
    }
    // Whole window pixels, with the capitals centred on y.
    float ts = text_scale;
    float left = std::round(text.x * ts - 2.0f);
    // The capitals' top lies a quarter of the size above y, and the baseline their height below
    // that. For size 20, y = 130 and scale 2 they run from 250 to about 270, around 260. Rounding
    // to whole pixels keeps texels on window pixels, so linear filtering doesn't blur the text.
    float top = std::round((text.y - text.size / 4.0f) * ts - float(bitmap->baseline) + CAPITAL_HEIGHT * float(px));
    float x0 = left / ts, y0 = top / ts;
    float x1 = (left + float(bitmap->width)) / ts, y1 = (top + float(bitmap->height)) / ts;
    // A texture of the text's own, made as the executor once made them,
    // not its place among the shared texts.
    GLuint own = own_text_texture(text.text, uint32_t(px));
    gl.glEnable(GL_TEXTURE_2D);
    gl.glBindTexture(GL_TEXTURE_2D, own);
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    blend_on();
    // The shadow sits at least one window pixel off.
    float d = std::max(text.size * 0.06f, 1.0f / ts);
    // The shadow is drawn before the text so that the text covers it, and it fades with the text's
    // own alpha.
    gl.glColor4f(0, 0, 0, text.colour.a * 0.7f);
    gl.glBegin(GL_QUADS);
    textured_quad(x0 + d, y0 + d, x1 + d, y1 + d);
    gl.glEnd();
    colour(text.colour);
    gl.glBegin(GL_QUADS);
    textured_quad(x0, y0, x1, y1);
    gl.glEnd();
    blend_off();
    gl.glDisable(GL_TEXTURE_2D);
    // Deleting right after the draw is fine in GL: commands already issued still use the texture.
    gl.glDeleteTextures(1, &own);
  }

  // The text's bitmap on a texture of its own, edges clamped.
  GLuint own_text_texture(const std::string& text, uint32_t pixel_size) const {
    auto bitmap = render_text_gdi(text, pixel_size, true);
    if (!bitmap) return 0;
    // White texels with the coverage as alpha: GL_MODULATE then gives the text's colour, its alpha
    // scaled by coverage, and the same texture serves the black shadow.
    std::vector<uint8_t> pixels(bitmap->coverage.size() * 4, 255);
    for (size_t i = 0; i < bitmap->coverage.size(); ++i) pixels[i * 4 + 3] = bitmap->coverage[i];
    GLuint texture = 0;
    gl.glGenTextures(1, &texture);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    // The unpack alignment is context state shared with other uploads, so it is put back
    // afterwards.
    GLint alignment = 4;
    gl.glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(bitmap->width), GLsizei(bitmap->height), 0, GL_RGBA,
                    GL_UNSIGNED_BYTE, pixels.data());
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    // The default minifying filter wants mipmaps, and with level 0 alone the texture would be
    // incomplete.
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
  }

  void operator()(const GradientPolygon& polygon) const {
    // Fewer than three points enclose nothing; leaving here also leaves the GL state untouched.
    if (polygon.points.size() < 3) return;
    float ymin = std::numeric_limits<float>::infinity();
    float ymax = -std::numeric_limits<float>::infinity();
    for (const OverlayPoint& point : polygon.points) {
      ymin = std::fmin(ymin, point.y);
      ymax = std::fmax(ymax, point.y);
    }
    blend_on();
    gl.glShadeModel(GL_SMOOTH);
    gl.glBegin(GL_TRIANGLES);
    for (const auto& triangle : triangulate_polygon(polygon.points)) {
      for (uint32_t index : triangle) {
        const OverlayPoint& point = polygon.points[index];
        // Points all at one height would give 0 / 0, so they take the top colour. Otherwise
        // heights from 0 to 12 put a point at 6 halfway.
        float t = ymax > ymin ? (point.y - ymin) / (ymax - ymin) : 0.0f;
        colour(mix(polygon.top, polygon.bottom, t));
        vertex(point.x, point.y);
      }
    }
    gl.glEnd();
    blend_off();
  }

  void operator()(const IconSprite& sprite) const {
    // Texture 0 means there is no icon sheet, and the sprite is left out.
    if (icon_texture == 0) return;
    gl.glEnable(GL_TEXTURE_2D);
    gl.glBindTexture(GL_TEXTURE_2D, icon_texture);
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    blend_on();
    colour(sprite.colour);
    // Sheet pixels to texture coordinates: u = 384 with du = 64 gives 0.75 to 0.875, and v = 64
    // with dv = 64 gives 0.25 to 0.5.
    float s0 = sprite.u / 512.0f, s1 = (sprite.u + sprite.du) / 512.0f;
    float t0 = sprite.v / 256.0f, t1 = (sprite.v + sprite.dv) / 256.0f;
    gl.glBegin(GL_QUADS);
    gl.glTexCoord2f(s0, t0);
    vertex(sprite.x, sprite.y);
    gl.glTexCoord2f(s1, t0);
    vertex(sprite.x + sprite.w, sprite.y);
    gl.glTexCoord2f(s1, t1);
    vertex(sprite.x + sprite.w, sprite.y + sprite.h);
    gl.glTexCoord2f(s0, t1);
    vertex(sprite.x, sprite.y + sprite.h);
    gl.glEnd();
    blend_off();
    gl.glDisable(GL_TEXTURE_2D);
  }

  void operator()(const GradientRing& ring) const {
    blend_on();
    gl.glShadeModel(GL_SMOOTH);
    gl.glBegin(GL_TRIANGLE_STRIP);
    // Inner and outer vertices alternate along the strip, and the 49th pair repeats the first
    // angle to close the ring.
    for (int i = 0; i <= 48; ++i) {
      float angle = float(i) / 48.0f * TWO_PI;
      float c = std::cos(angle), s = std::sin(angle);
      colour(ring.inner);
      vertex(ring.x + c * ring.inner_radius, ring.y + s * ring.inner_radius);
      colour(ring.outer);
      vertex(ring.x + c * ring.outer_radius, ring.y + s * ring.outer_radius);
    }
    gl.glEnd();
    blend_off();
  }
};

}  // namespace

void draw_overlay_cmds_immediate(const GlEntryPoints& gl, const std::vector<OverlayCmd>& cmds,
                                 uint32_t icon_texture) {
  Drawer drawer{gl, icon_texture};
  // List order is drawing order, which shows wherever translucent commands overlap. std::visit
  // needs an overload for each kind, so a new kind without one doesn't compile.
  for (const OverlayCmd& cmd : cmds) std::visit(drawer, cmd);
}

}  // namespace zuk::run::test
