/*
 * Draws overlay command lists into an off-screen framebuffer of the test context and returns the
 * pixels with the top row first, ready to compare or to write out as a BMP. Both drawing functions
 * take the same path: construct the target, which stays bound, set up matrices and text_scale, run
 * the executor, read the frame, then release. The read must come before the release, which deletes
 * the pixels. GL state and text_scale outlive a call, so each call sets what its executor
 * inherits.
 */
#include "overlay_frame.h"

#include <fstream>

#include "gl_harness.h"
#include "screens/screen_overlays.h"

namespace zuk::run::test {

namespace {

// Least significant byte first whatever the host's byte order: 54 in 4 bytes goes out as 54, 0, 0,
// 0.
void put_le(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

}  // namespace

const GlEntryPoints& test_gl() {
  GlesApi gles = real_gles();
  return gles.state.gl;
}

OffscreenTarget::OffscreenTarget(int width, int height) : width_(width), height_(height) {
  const GlEntryPoints& gl = test_gl();
  gl.glGenFramebuffersEXT(1, &framebuffer_);
  gl.glGenRenderbuffersEXT(1, &colour_);
  gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer_);
  gl.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, colour_);
  gl.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, width, height);
  gl.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, colour_);
  gl.glViewport(0, 0, width, height);
  gl.glClearColor(0, 0, 0, 1);
  gl.glClear(GL_COLOR_BUFFER_BIT);
}

OverlayFrame OffscreenTarget::frame() const {
  const GlEntryPoints& gl = test_gl();
  OverlayFrame frame{width_, height_, std::vector<uint8_t>(size_t(width_) * size_t(height_) * 4)};
  std::vector<uint8_t> bottom_up(frame.rgba.size());
  // No padding between rows: an alignment of 8 would pad rows of odd width, and the buffer has no
  // room for that.
  gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
  size_t row = size_t(width_) * 4;
  for (int y = 0; y < height_; ++y) {
    // GL returns the bottom row first, so at height 320 output row 0 comes from row 319 of the
    // read.
    std::copy_n(bottom_up.begin() + std::ptrdiff_t(size_t(height_ - 1 - y) * row), row,
                frame.rgba.begin() + std::ptrdiff_t(size_t(y) * row));
  }
  return frame;
}

// The class has no destructor, so the owner calls this once, after the last frame().
void OffscreenTarget::release() {
  const GlEntryPoints& gl = test_gl();
  gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, gl_context().framebuffer);
  gl.glDeleteRenderbuffersEXT(1, &colour_);
  gl.glDeleteFramebuffersEXT(1, &framebuffer_);
}

namespace {

// Frame presentation's set-up for the overlays.
void prepare_overlay_target(const GlEntryPoints& gl, int width) {
  gl.glMatrixMode(GL_PROJECTION);
  gl.glLoadIdentity();
  gl.glMatrixMode(GL_MODELVIEW);
  gl.glLoadIdentity();
  gl.glDisable(GL_TEXTURE_2D);
  // A 960-pixel target gives 2 window pixels to one overlay unit; text sizes and the pointer
  // depend on it.
  text_scale = float(width) / 480.0f;
}

}  // namespace

OverlayFrame draw_overlay_frame_by(OverlayExecutor draw, const std::vector<OverlayCmd>& cmds, int width, int height,
                                   uint32_t icon_texture, GLenum shade_model) {
  const GlEntryPoints& gl = test_gl();
  OffscreenTarget target(width, height);
  prepare_overlay_target(gl, width);
  // Set for each frame, because a gradient in the previous one leaves GL_SMOOTH behind and a
  // flat-shaded run would otherwise start smooth.
  gl.glShadeModel(shade_model);
  draw(gl, cmds, icon_texture);
  OverlayFrame frame = target.frame();
  target.release();
  return frame;
}

OverlayFrame draw_overlay_frame(const std::vector<OverlayCmd>& cmds, int width, int height, uint32_t icon_texture,
                                const FrameMarks& marks) {
  const GlEntryPoints& gl = test_gl();
  OffscreenTarget target(width, height);
  prepare_overlay_target(gl, width);
  draw_overlay_cmds(gl, cmds, icon_texture);
  if (marks.outline) draw_gl_rect(gl, marks.outline->rect, marks.outline->colour, marks.outline->thickness);
  if (marks.highlight) draw_selection_highlight(gl, *marks.highlight);
  if (marks.pointer) draw_pointer(gl, marks.pointer->x, marks.pointer->y, text_scale, float(width), float(height));
  OverlayFrame frame = target.frame();
  target.release();
  return frame;
}

// Expects 512 * 256 * 4 = 524288 bytes. Only level 0 is uploaded, so a filter that needs mipmaps
// would leave the texture incomplete. The caller owns the texture, which stays bound.
GLuint make_icon_sheet(const std::vector<uint8_t>& rgba, GLint filter) {
  const GlEntryPoints& gl = test_gl();
  GLuint texture = 0;
  gl.glGenTextures(1, &texture);
  gl.glBindTexture(GL_TEXTURE_2D, texture);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 512, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  return texture;
}

void write_bmp(const std::string& name, const OverlayFrame& frame) {
  // Rounds up to a multiple of 4: a width of 5 has 15 bytes of colour and takes 16.
  uint32_t row_bytes = (uint32_t(frame.width) * 3 + 3) & ~3u;
  uint32_t image_bytes = row_bytes * uint32_t(frame.height);
  std::vector<uint8_t> file = {'B', 'M'};
  // The 14-byte file header and the 40-byte info header make 54, which is also where the pixels
  // start.
  put_le(file, 54 + image_bytes, 4);
  put_le(file, 0, 4);
  put_le(file, 54, 4);
  put_le(file, 40, 4);
  put_le(file, uint32_t(frame.width), 4);
  // A positive height tells readers that the rows run from bottom to top, which is why the loop
  // below starts at the last row.
  put_le(file, uint32_t(frame.height), 4);
  put_le(file, 1, 2);
  put_le(file, 24, 2);
  put_le(file, 0, 4);
  put_le(file, image_bytes, 4);
  put_le(file, 2835, 4);
  put_le(file, 2835, 4);
  put_le(file, 0, 4);
  put_le(file, 0, 4);
  for (int y = frame.height - 1; y >= 0; --y) {
    for (int x = 0; x < frame.width; ++x) {
      const uint8_t* pixel = frame.at(x, y);
      file.insert(file.end(), {pixel[2], pixel[1], pixel[0]});
    }
    file.resize(file.size() + (row_bytes - uint32_t(frame.width) * 3), 0);
  }
  // Binary mode, or Windows would turn each byte of value 10 into two.
  std::ofstream out(std::string(ZUK_GL_TEST_OUTPUT) + "/" + name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

}  // namespace zuk::run::test
