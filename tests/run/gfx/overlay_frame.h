#pragma once

// Test support: an overlay list drawn off-screen on the test GL context, as
// frame presentation sets it up (the whole target is the 3:2 viewport,
// identity matrices, texturing off, text_scale = width / 480), and pictures
// of it for a person as 24-bit BMP files.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gfx/gfx_overlay.h"

namespace zuk::run::test {

// RGBA pixels, top row first.
struct OverlayFrame {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;

  const uint8_t* at(int x, int y) const { return rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4; }
};

// The raw entry points of the test context, made current.
const GlEntryPoints& test_gl();

// What frame presentation draws over the overlays.
struct GlRect {
  SelectionRect rect;
  Rgba colour;
  float thickness = 1;
};

struct FrameMarks {
  // A draw_gl_rect outline.
  std::optional<GlRect> outline;
  std::optional<SelectionRect> highlight;
  // Drawable pixels.
  std::optional<OverlayPoint> pointer;
};

// A width x height framebuffer of the test context, bound, with the
// viewport over it and cleared to opaque black; frame() reads it and
// release() binds the context's own framebuffer again.
class OffscreenTarget {
 public:
  OffscreenTarget(int width, int height);
  OverlayFrame frame() const;
  void release();

 private:
  int width_, height_;
  GLuint framebuffer_ = 0, colour_ = 0;
};

// Clears a width x height target to opaque black and draws the list, then
// the marks.
OverlayFrame draw_overlay_frame(const std::vector<OverlayCmd>& cmds, int width = 480, int height = 320,
                                uint32_t icon_texture = 0, const FrameMarks& marks = {});

// An executor with draw_overlay_cmds' arguments.
using OverlayExecutor = void (*)(const GlEntryPoints& gl, const std::vector<OverlayCmd>& cmds,
                                 uint32_t icon_texture);

// draw_overlay_frame through the given executor, with the shade model set
// to `shade_model` first (the executor inherits it from its caller).
OverlayFrame draw_overlay_frame_by(OverlayExecutor draw, const std::vector<OverlayCmd>& cmds, int width, int height,
                                   uint32_t icon_texture, GLenum shade_model = GL_SMOOTH);

// A 512 x 256 icon sheet texture of the RGBA pixels (top row first) with
// the given filter.
GLuint make_icon_sheet(const std::vector<uint8_t>& rgba, GLint filter);

// Bottom-up BGR rows padded to 4 bytes; the file goes to the test output
// folder.
void write_bmp(const std::string& name, const OverlayFrame& frame);

}  // namespace zuk::run::test
