#include "gfx/gfx_overlay.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <optional>
#include <string_view>

#include "gfx/systext.h"
#include "textures/textures_hooks.h"

namespace zuk::run {

float text_scale = 0;

namespace {

struct GlyphRows {
  uint32_t code_point;
  std::array<uint8_t, 7> rows;
};

constexpr GlyphRows DRAWN_GLYPHS[] = {
    {0x21, {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}}, {0x27, {0x04, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00}},
    {0x28, {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}}, {0x29, {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
    {0x2B, {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}}, {0x2C, {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}},
    {0x2D, {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {0x2E, {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {0x2F, {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10}}, {0x30, {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {0x31, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {0x32, {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {0x33, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}}, {0x34, {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {0x35, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}}, {0x36, {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {0x37, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}}, {0x38, {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {0x39, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}}, {0x3A, {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {0x3F, {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}}, {0x41, {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {0x42, {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}}, {0x43, {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {0x44, {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}}, {0x45, {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {0x46, {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}}, {0x47, {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {0x48, {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {0x49, {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {0x4A, {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}}, {0x4B, {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {0x4C, {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}}, {0x4D, {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {0x4E, {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}}, {0x4F, {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {0x50, {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}}, {0x51, {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {0x52, {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}}, {0x53, {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {0x54, {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}}, {0x55, {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {0x56, {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}}, {0x57, {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {0x58, {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}}, {0x59, {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}},
    {0x5A, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}}, {0xB7, {0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00}},
};
static_assert(std::size(DRAWN_GLYPHS) == 48);

constexpr std::array<std::array<uint8_t, 7>, GLYPH_COUNT> make_glyph_font() {
  std::array<std::array<uint8_t, 7>, GLYPH_COUNT> font{};
  for (const GlyphRows& glyph : DRAWN_GLYPHS) font[glyph.code_point - GLYPH_FIRST] = glyph.rows;
  return font;
}

// The capital height of the text face as a fraction of its pixel size.
constexpr float CAPITAL_HEIGHT = 0.716f;
constexpr float TWO_PI = 2.0f * std::numbers::pi_v<float>;

Rgba mix(const Rgba& top, const Rgba& bottom, float t) {
  return {top.r + (bottom.r - top.r) * t, top.g + (bottom.g - top.g) * t, top.b + (bottom.b - top.b) * t,
          top.a + (bottom.a - top.a) * t};
}

float cross(OverlayPoint a, OverlayPoint b, OverlayPoint c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

int32_t round_saturated(float value) {
  if (std::isnan(value)) return 0;
  double rounded = std::round(double(value));
  if (rounded >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (rounded <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return int32_t(rounded);
}

// Normalised device coordinates of a logical point.
float device_x(float x) { return x / 480.0f * 2.0f - 1.0f; }
float device_y(float y) { return 1.0f - y / 320.0f * 2.0f; }

// One vertex as it is sent; untextured runs leave out s and t.
struct Vertex {
  float x, y;
  float r, g, b, a;
  float s, t;
};

// A switch as a run draws with it: left as the caller had it (nothing
// before in the list touched it), or set by the executor.
enum class Switch : uint8_t { Caller, Off, On };

// One glBegin primitive: `count` vertices from `first`.
struct Primitive {
  GLenum mode;
  uint32_t first;
  uint32_t count;
};

// The state a command draws with, as drawing the list in order leaves it
// at that command. Commands before the first gradient draw with the
// caller's shade model, the rest smooth.
struct DrawState {
  Switch blend = Switch::Caller;
  Switch texturing = Switch::Caller;
  // Bound while texturing is on, else 0.
  GLuint texture = 0;
  bool smooth = false;
  bool operator==(const DrawState&) const = default;
};

// Commands drawn with one state, in list order, each a piece: its
// primitives from `first` up to `end`. No state changes between them,
// so GL takes them in as one batch; a command that switched blending or
// texturing on and off around itself made every command a draw call of its
// own, with its state validated anew.
struct Run {
  DrawState state;
  std::vector<uint32_t> pieces;
};

struct Piece {
  uint32_t first;
  uint32_t end;
};

// Where commands have drawn so far: the window in 48 x 32 cells of 10
// logical units, each holding the last run that draws into it. A run may
// take in a later command only if it comes at or after every run that
// draws where the command draws: commands that share no pixel can go in
// either order, and every pixel still sees the same fragments in the same
// order, so the frame is the same.
constexpr int GRID_COLUMNS = 48;
constexpr int GRID_ROWS = 32;

struct Grid {
  std::array<int32_t, GRID_COLUMNS * GRID_ROWS> last_run{};

  void clear() { last_run.fill(-1); }

  // Cells of the device-space box of finite vertices, a window pixel wider
  // each way than they reach (points snap to GL's subpixel grid); the
  // border cells stand for everything outside.
  struct Span {
    int x0, y0, x1, y1;
  };
  static constexpr Span EVERYWHERE{0, 0, GRID_COLUMNS - 1, GRID_ROWS - 1};
  static Span span(float xmin, float ymin, float xmax, float ymax) {
    float pixel = 2.0f / 480.0f / std::max(text_scale, 0.25f);
    auto column = [](float x) {
      float c = std::floor((x + 1.0f) * 0.5f * float(GRID_COLUMNS));
      return c < 0 ? 0 : c >= float(GRID_COLUMNS) ? GRID_COLUMNS - 1 : int(c);
    };
    auto row = [](float y) {
      float r = std::floor((y + 1.0f) * 0.5f * float(GRID_ROWS));
      return r < 0 ? 0 : r >= float(GRID_ROWS) ? GRID_ROWS - 1 : int(r);
    };
    return {column(xmin - pixel), row(ymin - pixel * 1.5f), column(xmax + pixel), row(ymax + pixel * 1.5f)};
  }

  int32_t latest(const Span& s) const {
    int32_t latest = -1;
    for (int y = s.y0; y <= s.y1; ++y) {
      for (int x = s.x0; x <= s.x1; ++x) latest = std::max(latest, last_run[size_t(y * GRID_COLUMNS + x)]);
    }
    return latest;
  }

  void mark(const Span& s, int32_t run) {
    for (int y = s.y0; y <= s.y1; ++y) {
      for (int x = s.x0; x <= s.x1; ++x) {
        int32_t& cell = last_run[size_t(y * GRID_COLUMNS + x)];
        cell = std::max(cell, run);
      }
    }
  }
};

// The commands' primitives with the state each needs: the very primitives
// a command drawn on its own sends, so the pixels are the same. Each
// command goes into the last run of its state if that run comes at or
// after everything it overlaps, else into a new run at the end.
struct Batch {
  std::vector<Vertex> vertices;
  std::vector<Primitive> primitives;
  std::vector<Piece> pieces;
  std::vector<Run> runs;
  size_t runs_used = 0;
  Grid grid;
  // The state drawing the list in order leaves, and the command's own.
  DrawState current;
  uint32_t command_first = 0;

  void clear() {
    vertices.clear();
    primitives.clear();
    pieces.clear();
    for (size_t i = 0; i < runs_used; ++i) runs[i].pieces.clear();
    runs_used = 0;
    grid.clear();
    current = DrawState{};
  }

  // Opaque kinds never switch blending on, nor texture-free kinds
  // texturing: they only need what an earlier command switched on off
  // again.
  void state(bool blend, GLuint texture, bool smooth) {
    if (blend) current.blend = Switch::On;
    if (!blend && current.blend == Switch::On) current.blend = Switch::Off;
    if (texture != 0) current.texturing = Switch::On, current.texture = texture;
    if (texture == 0 && current.texturing == Switch::On) current.texturing = Switch::Off, current.texture = 0;
    if (smooth) current.smooth = true;
  }

  void begin_command() { command_first = uint32_t(primitives.size()); }

  // Files the command's primitives, if it has any, into a run.
  void end_command() {
    uint32_t end = uint32_t(primitives.size());
    if (end == command_first) return;
    float xmin = std::numeric_limits<float>::infinity(), ymin = xmin;
    float xmax = -xmin, ymax = -xmin;
    bool finite = true;
    for (uint32_t k = primitives[command_first].first; k < vertices.size(); ++k) {
      const Vertex& v = vertices[k];
      finite = finite && std::isfinite(v.x) && std::isfinite(v.y);
      xmin = std::fmin(xmin, v.x), xmax = std::fmax(xmax, v.x);
      ymin = std::fmin(ymin, v.y), ymax = std::fmax(ymax, v.y);
    }
    // A vertex not finite may reach anywhere.
    Grid::Span span = finite ? Grid::span(xmin, ymin, xmax, ymax) : Grid::EVERYWHERE;
    int32_t after = grid.latest(span);
    int32_t run = -1;
    for (int32_t r = int32_t(runs_used) - 1; r >= std::max(after, 0); --r) {
      if (runs[size_t(r)].state == current) {
        run = r;
        break;
      }
    }
    if (run < 0) {
      if (runs_used == runs.size()) runs.emplace_back();
      run = int32_t(runs_used++);
      runs[size_t(run)].state = current;
    }
    runs[size_t(run)].pieces.push_back(uint32_t(pieces.size()));
    pieces.push_back({command_first, end});
    grid.mark(span, run);
  }

  static Vertex at(float x, float y, const Rgba& c, float s = 0, float t = 0) {
    return {device_x(x), device_y(y), c.r, c.g, c.b, c.a, s, t};
  }

  // Opens a primitive of `mode`; quads and triangles extend the one before
  // in the same command when it has their mode, as they would inside one
  // glBegin.
  void begin(GLenum mode) {
    uint32_t first = uint32_t(vertices.size());
    bool joins = mode == GL_QUADS || mode == GL_TRIANGLES;
    if (joins && primitives.size() > command_first && primitives.back().mode == mode) return;
    primitives.push_back({mode, first, 0});
  }

  void add(const Vertex& v) {
    vertices.push_back(v);
    primitives.back().count += 1;
  }

  void quad(float x0, float y0, float x1, float y1, const Rgba& c) {
    begin(GL_QUADS);
    add(at(x0, y0, c));
    add(at(x1, y0, c));
    add(at(x1, y1, c));
    add(at(x0, y1, c));
  }

  // The covered part of a text whose bitmap's top left is at window pixel
  // (left, top), `ts` window pixels a logical unit, moved by d logical
  // units: the texels it draws land where drawing the whole bitmap puts
  // them, and what it leaves out has no coverage.
  void text_quad(const TextTexture& t, float left, float top, float ts, float d, const Rgba& c) {
    auto [ix0, iy0, ix1, iy1] = t.ink;
    if (ix1 <= ix0 || iy1 <= iy0) return;
    float x0 = (left + float(ix0)) / ts + d, x1 = (left + float(ix1)) / ts + d;
    float y0 = (top + float(iy0)) / ts + d, y1 = (top + float(iy1)) / ts + d;
    float ds = (t.s1 - t.s0) / float(t.width), dt = (t.t1 - t.t0) / float(t.height);
    float s0 = t.s0 + float(ix0) * ds, s1 = t.s0 + float(ix1) * ds;
    float t0 = t.t0 + float(iy0) * dt, t1 = t.t0 + float(iy1) * dt;
    begin(GL_QUADS);
    add(at(x0, y0, c, s0, t0));
    add(at(x1, y0, c, s1, t0));
    add(at(x1, y1, c, s1, t1));
    add(at(x0, y1, c, s0, t1));
  }

  // A fan of the centre and steps + 1 points on the circle.
  void circle(float cx, float cy, float radius, int steps, const Rgba& c) {
    begin(GL_TRIANGLE_FAN);
    add(at(cx, cy, c));
    for (int i = 0; i <= steps; ++i) {
      float angle = float(i) / float(steps) * TWO_PI;
      add(at(cx + std::cos(angle) * radius, cy + std::sin(angle) * radius, c));
    }
  }

  void glyph_text(float s, float x, float y, const Rgba& colour, std::string_view text) {
    state(true, 0, false);
    std::vector<uint32_t> code_points = utf8_code_points(text);
    for (size_t i = 0; i < code_points.size(); ++i) {
      uint32_t code_point = code_points[i];
      if (code_point >= 'a' && code_point <= 'z') code_point -= 0x20;
      if (code_point < GLYPH_FIRST || code_point >= GLYPH_FIRST + GLYPH_COUNT) continue;
      const auto& rows = GLYPH_FONT[code_point - GLYPH_FIRST];
      for (int k = 0; k < 7; ++k) {
        for (int c = 0; c < 5; ++c) {
          if ((rows[size_t(k)] & (0x10 >> c)) == 0) continue;
          float x0 = x + s * float(6 * i + size_t(c));
          float y0 = y - 3.5f * s + float(k) * s;
          quad(x0, y0, x0 + s, y0 + s, colour);
        }
      }
    }
  }
};

constexpr Rgba opaque(const Rgb& c) { return {c.r, c.g, c.b, 1.0f}; }

struct Builder {
  const GlEntryPoints& gl;
  uint32_t icon_texture;
  Batch& batch;

  void operator()(const FilledBox& box) const {
    batch.state(true, 0, false);
    batch.quad(box.x, box.y, box.x + box.w, box.y + box.h, box.colour);
  }

  void operator()(const Outline& outline) const {
    float x = outline.x, y = outline.y, w = outline.w, h = outline.h, t = outline.thickness;
    Rgba c = opaque(outline.colour);
    batch.state(false, 0, false);
    batch.quad(x, y, x + w, y + t, c);
    batch.quad(x, y + h - t, x + w, y + h, c);
    batch.quad(x, y, x + t, y + h, c);
    batch.quad(x + w - t, y, x + w, y + h, c);
  }

  void operator()(const RimDisc& disc) const {
    batch.state(false, 0, false);
    batch.circle(disc.x, disc.y, disc.radius + 1.2f, 28, opaque(disc.rim));
    batch.circle(disc.x, disc.y, disc.radius, 28, opaque(disc.fill));
  }

  void operator()(const Triangle& triangle) const {
    Rgba c = opaque(triangle.colour);
    batch.state(false, 0, false);
    batch.begin(GL_TRIANGLES);
    batch.add(Batch::at(triangle.x1, triangle.y1, c));
    batch.add(Batch::at(triangle.x2, triangle.y2, c));
    batch.add(Batch::at(triangle.x3, triangle.y3, c));
  }

  void operator()(const GlyphText& text) const { batch.glyph_text(text.scale, text.x, text.y, text.colour, text.text); }

  void operator()(const GradientBox& box) const {
    // fmin keeps the other value where a half-size is NaN.
    float r = std::fmin(std::fmin(box.radius, box.w / 2.0f), box.h / 2.0f);
    batch.state(true, 0, true);
    batch.begin(GL_TRIANGLE_FAN);
    auto coloured_vertex = [&](float x, float y) {
      batch.add(Batch::at(x, y, mix(box.top, box.bottom, std::clamp((y - box.y) / box.h, 0.0f, 1.0f))));
    };
    struct Corner {
      float cx, cy, start_degrees;
    };
    const Corner corners[4] = {{box.x + r, box.y + r, 180.0f},
                               {box.x + box.w - r, box.y + r, 270.0f},
                               {box.x + box.w - r, box.y + box.h - r, 0.0f},
                               {box.x + r, box.y + box.h - r, 90.0f}};
    coloured_vertex(box.x + box.w / 2.0f, box.y + box.h / 2.0f);
    for (const Corner& corner : corners) {
      for (int k = 0; k <= 8; ++k) {
        float angle = (corner.start_degrees + 11.25f * float(k)) * std::numbers::pi_v<float> / 180.0f;
        coloured_vertex(corner.cx + std::cos(angle) * r, corner.cy + std::sin(angle) * r);
      }
    }
    coloured_vertex(corners[0].cx - r, corners[0].cy);
  }

  void operator()(const Disc& disc) const {
    batch.state(true, 0, false);
    batch.circle(disc.x, disc.y, disc.radius, 24, disc.colour);
  }

  void operator()(const GdiText& text) const {
    int32_t px = round_saturated(text.size * 0.5f * text_scale / CAPITAL_HEIGHT);
    std::optional<TextTexture> bitmap;
    if (text_scale > 0 && px > 0) bitmap = text_bitmap(gl, text.text, uint32_t(px));
    if (!bitmap) {
      batch.glyph_text(text.size / 12.0f, text.x, text.y, text.colour, text.text);
      return;
    }
    // Whole window pixels, with the capitals centred on y.
    float ts = text_scale;
    float left = std::round(text.x * ts - 2.0f);
    float top = std::round((text.y - text.size / 4.0f) * ts - float(bitmap->baseline) + CAPITAL_HEIGHT * float(px));
    batch.state(true, bitmap->texture, false);
    // The shadow sits at least one window pixel off.
    float d = std::max(text.size * 0.06f, 1.0f / ts);
    batch.text_quad(*bitmap, left, top, ts, d, {0, 0, 0, text.colour.a * 0.7f});
    batch.text_quad(*bitmap, left, top, ts, 0, text.colour);
  }

  void operator()(const GradientPolygon& polygon) const {
    if (polygon.points.size() < 3) return;
    float ymin = std::numeric_limits<float>::infinity();
    float ymax = -std::numeric_limits<float>::infinity();
    for (const OverlayPoint& point : polygon.points) {
      ymin = std::fmin(ymin, point.y);
      ymax = std::fmax(ymax, point.y);
    }
    batch.state(true, 0, true);
    batch.begin(GL_TRIANGLES);
    for (const auto& triangle : triangulate_polygon(polygon.points)) {
      for (uint32_t index : triangle) {
        const OverlayPoint& point = polygon.points[index];
        float t = ymax > ymin ? (point.y - ymin) / (ymax - ymin) : 0.0f;
        batch.add(Batch::at(point.x, point.y, mix(polygon.top, polygon.bottom, t)));
      }
    }
  }

  void operator()(const IconSprite& sprite) const {
    if (icon_texture == 0) return;
    batch.state(true, icon_texture, false);
    float s0 = sprite.u / 512.0f, s1 = (sprite.u + sprite.du) / 512.0f;
    float t0 = sprite.v / 256.0f, t1 = (sprite.v + sprite.dv) / 256.0f;
    float x0 = sprite.x, y0 = sprite.y, x1 = sprite.x + sprite.w, y1 = sprite.y + sprite.h;
    const Rgba& c = sprite.colour;
    batch.begin(GL_QUADS);
    batch.add(Batch::at(x0, y0, c, s0, t0));
    batch.add(Batch::at(x1, y0, c, s1, t0));
    batch.add(Batch::at(x1, y1, c, s1, t1));
    batch.add(Batch::at(x0, y1, c, s0, t1));
  }

  void operator()(const GradientRing& ring) const {
    batch.state(true, 0, true);
    batch.begin(GL_TRIANGLE_STRIP);
    for (int i = 0; i <= 48; ++i) {
      float angle = float(i) / 48.0f * TWO_PI;
      float c = std::cos(angle), s = std::sin(angle);
      batch.add(Batch::at(ring.x + c * ring.inner_radius, ring.y + s * ring.inner_radius, ring.inner));
      batch.add(Batch::at(ring.x + c * ring.outer_radius, ring.y + s * ring.outer_radius, ring.outer));
    }
  }
};

// Sets each run's state where it differs from the run before and sends
// its primitives, quads and triangles of neighbouring commands inside one
// glBegin. A colour or texture coordinate is sent only where it changes:
// the current one carries over to the next vertex.
void draw_runs(const GlEntryPoints& gl, const Batch& batch) {
  Switch blend = Switch::Caller, texturing = Switch::Caller;
  bool smooth = false;
  for (size_t i = 0; i < batch.runs_used; ++i) {
    const Run& run = batch.runs[i];
    const DrawState& state = run.state;
    if (state.blend != blend && state.blend == Switch::On) {
      gl.glEnable(GL_BLEND);
      gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    if (state.blend != blend && state.blend == Switch::Off) gl.glDisable(GL_BLEND);
    if (state.texturing == Switch::On) {
      // Texels without coverage give fragments that blending leaves as
      // they were: the alpha test drops them before they cost a blend.
      if (texturing != Switch::On) {
        gl.glEnable(GL_TEXTURE_2D);
        gl.glEnable(GL_ALPHA_TEST);
        gl.glAlphaFunc(GL_GREATER, 0);
      }
      // Rebound every time: making a text's texture binds it.
      gl.glBindTexture(GL_TEXTURE_2D, state.texture);
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
    if (state.texturing != texturing && state.texturing == Switch::Off) {
      gl.glDisable(GL_TEXTURE_2D);
      gl.glDisable(GL_ALPHA_TEST);
    }
    if (state.smooth && !smooth) gl.glShadeModel(GL_SMOOTH);
    blend = state.blend;
    texturing = state.texturing;
    smooth = state.smooth;
    bool textured = state.texturing == Switch::On;
    // The mode of the glBegin still open, if one is.
    std::optional<GLenum> open;
    const Vertex* colour = nullptr;
    for (uint32_t piece : run.pieces) {
      const Piece& p = batch.pieces[piece];
      for (uint32_t k = p.first; k < p.end; ++k) {
        const Primitive& primitive = batch.primitives[k];
        bool joins = (primitive.mode == GL_QUADS || primitive.mode == GL_TRIANGLES) && open == primitive.mode;
        if (!joins) {
          if (open) gl.glEnd();
          gl.glBegin(primitive.mode);
          open = primitive.mode;
          colour = nullptr;
        }
        for (uint32_t v_index = primitive.first; v_index < primitive.first + primitive.count; ++v_index) {
          const Vertex& v = batch.vertices[v_index];
          if (colour == nullptr || v.r != colour->r || v.g != colour->g || v.b != colour->b || v.a != colour->a) {
            gl.glColor4f(v.r, v.g, v.b, v.a);
            colour = &v;
          }
          if (textured) gl.glTexCoord2f(v.s, v.t);
          gl.glVertex2f(v.x, v.y);
        }
      }
    }
    if (open) gl.glEnd();
  }
  if (blend == Switch::On) gl.glDisable(GL_BLEND);
  if (texturing == Switch::On) {
    gl.glDisable(GL_TEXTURE_2D);
    gl.glDisable(GL_ALPHA_TEST);
  }
}

struct Fader {
  float opacity;

  // Outlines have no alpha and stay as they are.
  template <typename Cmd>
  OverlayCmd operator()(Cmd cmd) const {
    if constexpr (requires { cmd.colour.a; }) {
      cmd.colour.a *= opacity;
    } else if constexpr (requires { cmd.top.a; }) {
      cmd.top.a *= opacity;
      cmd.bottom.a *= opacity;
    } else if constexpr (requires { cmd.inner.a; }) {
      cmd.inner.a *= opacity;
      cmd.outer.a *= opacity;
    }
    return cmd;
  }
  OverlayCmd operator()(RimDisc cmd) const {
    return Disc{cmd.radius, cmd.x, cmd.y, {cmd.fill.r, cmd.fill.g, cmd.fill.b, opacity}};
  }
  OverlayCmd operator()(Triangle cmd) const {
    Rgba colour{cmd.colour.r, cmd.colour.g, cmd.colour.b, opacity};
    return GradientPolygon{colour, colour, {{cmd.x1, cmd.y1}, {cmd.x2, cmd.y2}, {cmd.x3, cmd.y3}}};
  }
};

}  // namespace

const std::array<std::array<uint8_t, 7>, GLYPH_COUNT> GLYPH_FONT = make_glyph_font();

void overlay_vertex(const GlEntryPoints& gl, float x, float y) { gl.glVertex2f(device_x(x), device_y(y)); }

void overlay_quad(const GlEntryPoints& gl, float x0, float y0, float x1, float y1) {
  overlay_vertex(gl, x0, y0);
  overlay_vertex(gl, x1, y0);
  overlay_vertex(gl, x1, y1);
  overlay_vertex(gl, x0, y1);
}

std::vector<std::array<uint32_t, 3>> triangulate_polygon(const std::vector<OverlayPoint>& points) {
  std::vector<std::array<uint32_t, 3>> triangles;
  size_t n = points.size();
  if (n < 3) return triangles;
  double shoelace = 0;
  for (size_t i = 0; i < n; ++i) {
    const OverlayPoint& a = points[i];
    const OverlayPoint& b = points[(i + 1) % n];
    shoelace += double(a.x) * b.y - double(a.y) * b.x;
  }
  float sign = shoelace < 0 ? -1.0f : 1.0f;
  std::vector<uint32_t> list(n);
  for (size_t i = 0; i < n; ++i) list[i] = uint32_t(i);
  auto same = [](OverlayPoint p, OverlayPoint q) { return p.x == q.x && p.y == q.y; };
  uint64_t scans = 0;
  while (list.size() >= 4 && scans < uint64_t(n) * n) {
    ++scans;
    size_t m = list.size();
    bool found = false;
    for (size_t i = 0; i < m && !found; ++i) {
      uint32_t prev = list[(i + m - 1) % m], cur = list[i], next = list[(i + 1) % m];
      OverlayPoint a = points[prev], b = points[cur], c = points[next];
      if (!(cross(a, b, c) * sign > 0)) continue;
      bool ear = true;
      for (uint32_t index : list) {
        OverlayPoint p = points[index];
        if (same(p, a) || same(p, b) || same(p, c)) continue;
        if (cross(a, b, p) * sign >= 0 && cross(b, c, p) * sign >= 0 && cross(c, a, p) * sign >= 0) {
          ear = false;
          break;
        }
      }
      if (!ear) continue;
      triangles.push_back({prev, cur, next});
      list.erase(list.begin() + std::ptrdiff_t(i));
      found = true;
    }
    if (!found) return triangles;
  }
  if (list.size() == 3) triangles.push_back({list[0], list[1], list[2]});
  return triangles;
}

void draw_overlay_cmds(const GlEntryPoints& gl, const std::vector<OverlayCmd>& cmds, uint32_t icon_texture) {
  // The lists keep their storage from frame to frame.
  thread_local Batch batch;
  batch.clear();
  Builder builder{gl, icon_texture, batch};
  for (const OverlayCmd& cmd : cmds) {
    batch.begin_command();
    std::visit(builder, cmd);
    batch.end_command();
  }
  if (batch.runs_used > 0) draw_runs(gl, batch);
}

void draw_overlay_cmds(const GlEntryPoints& gl, const std::vector<OverlayCmd>& cmds) {
  draw_overlay_cmds(gl, cmds, key_icon_texture.load(std::memory_order_relaxed));
}

OverlayCmd overlay_cmd_with_alpha(OverlayCmd cmd, float opacity) {
  return std::visit(Fader{opacity}, std::move(cmd));
}

}  // namespace zuk::run
