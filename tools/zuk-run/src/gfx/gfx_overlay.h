#pragma once

// Native overlay drawing: the commands that the screen modules and the
// input side build each frame, in units of the 480 x 320 landscape screen
// (x to the right, y downwards), and their executor.
//
// Contract:
// - Lists are built on any thread, but drawn only on the game thread with
//   the window's GL context current, through the layer's raw entry-point
//   table: overlay drawing never goes through GlesApi, so the layer's
//   caches still describe the game's own state afterwards.
// - draw_overlay_cmds expects the letterboxed viewport, identity
//   matrices, texturing and the alpha test off; it leaves blending,
//   texturing and the alpha test off and the shade model smooth, and saves
//   nothing else. It switches state only where a command needs other state
//   than the one before it, and a command that shares no pixel with the
//   commands after a run of its state joins that run, so commands that
//   share state reach GL as a few batches; every pixel still sees the same
//   fragments in the same order.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "gles/gl_entry_points.h"

namespace zuk::run {

struct Rgba {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 0;
  bool operator==(const Rgba&) const = default;
};

struct Rgb {
  float r = 0;
  float g = 0;
  float b = 0;
  bool operator==(const Rgb&) const = default;
};

struct OverlayPoint {
  float x = 0;
  float y = 0;
  bool operator==(const OverlayPoint&) const = default;
};

struct FilledBox {
  float x, y, w, h;
  Rgba colour;
  bool operator==(const FilledBox&) const = default;
};

// The bars lie inside the rectangle.
struct Outline {
  Rgb colour;
  float thickness;
  float x, y, w, h;
  bool operator==(const Outline&) const = default;
};

struct RimDisc {
  float radius;
  Rgb fill;
  Rgb rim;
  float x, y;
  bool operator==(const RimDisc&) const = default;
};

struct Triangle {
  Rgb colour;
  float x1, y1, x2, y2, x3, y3;
  bool operator==(const Triangle&) const = default;
};

// x is the left edge, y the vertical centre; scale is logical units per
// font pixel.
struct GlyphText {
  float scale;
  float x, y;
  Rgba colour;
  std::string text;
  bool operator==(const GlyphText&) const = default;
};

struct GradientBox {
  float radius;
  float x, y, w, h;
  Rgba top;
  Rgba bottom;
  bool operator==(const GradientBox&) const = default;
};

struct Disc {
  float radius;
  float x, y;
  Rgba colour;
  bool operator==(const Disc&) const = default;
};

// size is a logical text height; y is the vertical centre of the capitals.
struct GdiText {
  float size;
  float x, y;
  Rgba colour;
  std::string text;
  bool operator==(const GdiText&) const = default;
};

struct GradientPolygon {
  Rgba top;
  Rgba bottom;
  std::vector<OverlayPoint> points;
  bool operator==(const GradientPolygon&) const = default;
};

// u, v, du, dv are pixels of the 512 x 256 icon texture.
struct IconSprite {
  float x, y, w, h;
  float u, v, du, dv;
  Rgba colour;
  bool operator==(const IconSprite&) const = default;
};

struct GradientRing {
  float inner_radius, outer_radius;
  float x, y;
  Rgba inner;
  Rgba outer;
  bool operator==(const GradientRing&) const = default;
};

// A highlight on the 480 x 320 screen.
struct SelectionRect {
  // 0 none, 1 shown.
  uint32_t kind = 0;
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
  bool operator==(const SelectionRect&) const = default;
};

// The alternative index is the command's kind, 0 to 10.
using OverlayCmd = std::variant<FilledBox, Outline, RimDisc, Triangle, GlyphText, GradientBox, Disc, GdiText,
                                GradientPolygon, IconSprite, GradientRing>;

// Window pixels per logical unit for the frame being drawn; frame
// presentation writes it before the overlays are drawn. Game thread.
extern float text_scale;

inline constexpr uint32_t GLYPH_FIRST = 0x21;
inline constexpr uint32_t GLYPH_COUNT = 151;
// 5 x 7 cells by code point - 0x21, rows top to bottom, bit 0x10 leftmost.
extern const std::array<std::array<uint8_t, 7>, GLYPH_COUNT> GLYPH_FONT;

// A logical point sent to GL in normalised device coordinates, and the
// four corners of an axis-aligned quad, inside glBegin(GL_QUADS).
void overlay_vertex(const GlEntryPoints& gl, float x, float y);
void overlay_quad(const GlEntryPoints& gl, float x0, float y0, float x1, float y1);

// Draws every command in order; `icon_texture` is the GL name of the HUD
// icon sheet, 0 while unknown (icon sprites are then skipped).
void draw_overlay_cmds(const GlEntryPoints& gl, const std::vector<OverlayCmd>& cmds, uint32_t icon_texture);

// draw_overlay_cmds with the icon sheet that the texture layer recorded.
void draw_overlay_cmds(const GlEntryPoints& gl, const std::vector<OverlayCmd>& cmds);

// The selection highlight over the overlays: five glowing outlines and
// corner brackets around the rectangle, in the viewport's logical units.
// Leaves blending off.
void draw_selection_highlight(const GlEntryPoints& gl, const SelectionRect& rect);

// The mouse pointer's arrow with its bevel and outline, its tip at (x, y)
// drawable pixels of a dw x dh drawable, k window pixels per logical unit.
// The caller sets the whole-drawable viewport; leaves blending off.
void draw_pointer(const GlEntryPoints& gl, float x, float y, float k, float dw, float dh);

// A faded copy: alphas times the opacity; an outline stays opaque, a rim
// disc becomes a disc of its fill and a triangle a polygon.
OverlayCmd overlay_cmd_with_alpha(OverlayCmd cmd, float opacity);

// The triangles of a polygon's ear clipping as point indices, in emission
// order; stops early where no ear is found.
std::vector<std::array<uint32_t, 3>> triangulate_polygon(const std::vector<OverlayPoint>& points);

}  // namespace zuk::run
