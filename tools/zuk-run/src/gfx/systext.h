#pragma once

// One line of text in a clean sans-serif face at the window's resolution:
// "Arial" bold through fontconfig (Liberation Sans, its metric twin, here)
// rendered with FreeType into a coverage bitmap, uploaded as white texels
// whose alpha is the coverage onto a page that many texts share, and
// measured with the same font.
//
// Contract:
// - text_bitmap runs on the game thread with the window's context current;
//   its texture cache and pages are per thread and per GL context, so a
//   text drawn in one context is never looked for in another.
// - text_width may be called from any thread; its cache is process-wide
//   under one lock, and a new text is rendered while the lock is held.
// - Where no font can be had, drawing falls back to the bitmap font and
//   measuring to its formula, silently.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gles/gl_entry_points.h"

namespace zuk::run {

// Coverage one byte a pixel, rows top-down; the text is drawn at (2, 2), so
// width is the extent + 4, height the font height + 4 and baseline the
// ascent + 2.
struct TextBitmap {
  std::vector<uint8_t> coverage;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t baseline = 0;
};

// The bitmap's place: width x height texels of `texture` from (s0, t0) to
// (s1, t1), rows top-down. Texts share textures; a text larger than the
// shared pages has one of its own, all of it.
struct TextTexture {
  uint32_t texture = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t baseline = 0;
  float s0 = 0, t0 = 0, s1 = 1, t1 = 1;
  // The part worth drawing, in texels of the bitmap from its top left:
  // every texel with coverage and one more around them, so that a linear
  // sample outside reads none. Empty (x0 == x1) when nothing is covered.
  std::array<uint32_t, 4> ink{0, 0, 0, 0};
};

// The font file that stands for "Arial", regular or bold; none when no font
// can be had.
using FontLookup = std::optional<std::string> (*)(bool bold);
std::optional<std::string> find_arial_font(bool bold);

// Replaces the font lookup for the whole process; a test uses it before
// any text is rendered.
void set_font_lookup(FontLookup lookup);

// Test programs only (through reset_gfx_records_for_tests): the faces
// closed, the measured widths and the calling thread's text textures
// forgotten (a test's context goes with its textures) and the lookup back
// to find_arial_font, so that the next case's lookup is the one asked.
void reset_font_records_for_tests();

// Font metrics at a pixel size, for the bitmap's geometry: ascent and
// descent from the OS/2 table's Windows values, their sum the height, and
// the extent as the sum of hinted advances, no kerning.
struct TextMetrics {
  uint32_t ascent = 0;
  uint32_t descent = 0;
  uint32_t extent = 0;
};
std::optional<TextMetrics> measure_text_font(std::string_view text, uint32_t pixel_size, bool bold);

// The name keeps the system's own: one line rendered as GDI rendered it,
// with a character height of pixel_size.
std::optional<TextBitmap> render_text_gdi(std::string_view text, uint32_t pixel_size, bool bold);

// Every GL context is announced when made, so that the text caches tell a
// new context from a deleted one whose handle it reuses.
void text_context_made(void* context);

// Cached per GL context and (text, pixel size), failures too; always bold. Leaves the
// texture it wrote bound.
std::optional<TextTexture> text_bitmap(const GlEntryPoints& gl, std::string_view text, uint32_t pixel_size);

// The width in logical units of the text drawn as GdiText of that size.
float text_width(std::string_view text, float size);

// Unicode scalar values of UTF-8 text; an invalid sequence gives U+FFFD.
std::vector<uint32_t> utf8_code_points(std::string_view text);

}  // namespace zuk::run
