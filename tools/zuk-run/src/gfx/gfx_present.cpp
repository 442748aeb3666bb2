/*
 * Puts the game's picture in the window. present_frame copies the bound renderbuffer into a
 * texture, draws that as a rotated quad in a centred 3:2 viewport, lays the overlays, the
 * selection highlight and the pointer over it, and swaps; show_image_on_window does the like for
 * an image in CPU memory. GL is called through the raw entry points, so what the drawing changes
 * is saved first and put back before the swap. When capture_next is set, both read the back buffer
 * into captured_frame before swapping, and a later take_screenshot consumes that frame and writes
 * it through bmp_file_bytes.
 */
#include "gfx/gfx_present.h"

#include <SDL.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <vector>

#include "core/frametime.h"
#include "core/settings.h"
#include "gfx/gfx_assemble.h"
#include "gfx/gl_calls.h"
#include "gles/gles.h"
#include "platform/files.h"

namespace zuk::run {

namespace {

constexpr GLenum MATRIX_PALETTE = 0x8840;
constexpr GLbitfield ALL_CLIENT_ATTRIB_BITS = 0xFFFFFFFFu;

// GL can hold several error flags and glGetError clears one per call, hence the loop. The cap of
// 16 ends it where glGetError keeps answering with an error, as it may without a usable context.
void drain_gl_errors(const GlEntryPoints& gl) {
  for (int i = 0; i < 16 && gl.glGetError() != GL_NO_ERROR; ++i) {
  }
}

// The zero start matters: GL writes nothing for a name it refuses, and the caller then gets 0.
GLint get_integer(const GlEntryPoints& gl, GLenum name) {
  GLint value = 0;
  gl.glGetIntegerv(name, &value);
  return value;
}

// The modelview stack comes last and so stays the current one: the glRotatef and glLoadIdentity
// calls that follow act on it. The texture stack belongs to the active unit, so push and pop must
// happen with the same unit active.
void push_identity_matrices(const GlEntryPoints& gl) {
  for (GLenum mode : {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW}) {
    gl.glMatrixMode(mode);
    gl.glPushMatrix();
    gl.glLoadIdentity();
  }
}

void pop_matrices(const GlEntryPoints& gl) {
  for (GLenum mode : {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW}) {
    gl.glMatrixMode(mode);
    gl.glPopMatrix();
  }
}

// The viewport-filling quad; `flip` puts the texture's first row at the top.
void draw_frame_quad(const GlEntryPoints& gl, bool flip) {
  // GL's first texture row has t = 0. A copied framebuffer starts with its bottom row, so t = 0
  // belongs at y = -1; a top-down image needs t = 1 there.
  float t0 = flip ? 1.0f : 0.0f, t1 = flip ? 0.0f : 1.0f;
  gl.glBegin(GL_QUADS);
  gl.glTexCoord2f(0, t0);
  gl.glVertex2f(-1, -1);
  gl.glTexCoord2f(1, t0);
  gl.glVertex2f(1, -1);
  gl.glTexCoord2f(1, t1);
  gl.glVertex2f(1, 1);
  gl.glTexCoord2f(0, t1);
  gl.glVertex2f(-1, 1);
  gl.glEnd();
}

std::pair<uint32_t, uint32_t> drawable_pixels(SDL_Window* window) {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window, &w, &h);
  return {uint32_t(std::max(w, 0)), uint32_t(std::max(h, 0))};
}

// Prints the ZUK_RBCHECK line for the renderbuffer attached to copy_fbo.
void print_rb_check(const GlEntryPoints& gl, uint64_t frame, GLint rb, GLint w, GLint h, uint32_t fbo) {
  uint64_t pixels = uint64_t(std::max(w, 0)) * uint64_t(std::max(h, 0));
  std::vector<uint8_t> bytes(pixels * 4);
  uint64_t sum = 0;
  if (pixels != 0) {
    gl.glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    for (uint64_t i = 0; i < pixels; ++i) sum += uint64_t(bytes[i * 4]) + bytes[i * 4 + 1] + bytes[i * 4 + 2];
  }
  GLenum status = gl.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
  // The mean runs over red, green and blue without alpha. Two pixels (30, 60, 90) and (0, 0, 0)
  // give 180 / 6 = 30.00; the minimum divisor of 1 makes an empty renderbuffer print 0.00.
  double mean = double(sum) / double(std::max<uint64_t>(pixels * 3, 1));
  fmt::print("rbcheck frame {}: rb {} {}x{} fbo {} status {:#x} mean {:.2f}\n", frame, rb, w, h, fbo, status, mean);
  std::fflush(stdout);
}

void put_u16(std::vector<uint8_t>& out, size_t at, uint16_t value) {
  out[at] = uint8_t(value);
  out[at + 1] = uint8_t(value >> 8);
}

// Lowest byte first whatever the host's byte order, as BMP wants: 54 becomes 36 00 00 00 in hex.
void put_u32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(value >> (8 * i));
}

}  // namespace

// The wider-than-3:2 case is limited by the height, the other by the width. 1920 x 1080 has the
// ratio 1.78, so the box is 1620 x 1080 at x = 150, y = 0; 900 x 900 gives 900 x 600 at y = 150. A
// zero height takes the width branch and so never divides.
LetterboxViewport letterbox_viewport(uint32_t dw, uint32_t dh) {
  double w = dw, h = dh;
  double vw = w, vh = w / 1.5;
  if (h != 0 && w / h > 1.5) {
    vw = h * 1.5;
    vh = h;
  }
  return {warp_coordinate(float((w - vw) / 2)), warp_coordinate(float((h - vh) / 2)), warp_coordinate(float(vw)),
          warp_coordinate(float(vh))};
}

void present_frame(RuntimeState& state, GfxWindow& window) {
  auto t0 = std::chrono::steady_clock::now();
  auto [dw, dh] = drawable_pixels(window.sdl.window);
  uint64_t frame = window.frames_presented.load();

  InputOverlayFrame input;
  input.overlay_cmds = window.overlay_cmds;
  input.screen_items_end = window.screen_items_end;
  input.overlay_screen = window.overlay_screen;
  input.hidden_range = window.hidden_range;
  input.pointer_shown = window.pointer_pos.has_value();
  input.selection_default = window.selection_default;
  input.glyph_style = window.glyph_style;
  AssembledOverlays overlays = assemble_overlays(state, input, frame);

  std::optional<PointerPosition> pointer;
  if (overlays.pointer_shown && window.pointer_pos) {
    float px = window.pointer_pos->x, py = window.pointer_pos->y;
    // A hidden window keeps the stored position, since the system mouse says nothing about it.
    if (window.track_system_mouse && !window.sdl.hidden) {
      int mx = 0, my = 0;
      SDL_GetMouseState(&mx, &my);
      px = float(mx);
      py = float(my);
    }
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window.sdl.window, &ww, &wh);
    ww = ww == 0 ? 1 : ww;
    wh = wh == 0 ? 1 : wh;
    // Window coordinates become drawable pixels, which differ on high-density screens: x = 100 in
    // a 480 wide window with a 960 wide drawable becomes 200.
    pointer = PointerPosition{px * float(dw) / float(ww), py * float(dh) / float(wh)};
  }

  {
    GlesApi layer = make_gles(window.gles_state, window.sdl.window);
    const GlEntryPoints& gl = layer.state.gl;
    // Read before the first GL call made here, so that an error found now is the game's own. It is
    // handed on at the end, after the errors of this drawing are drained.
    GLenum pending = gl.glGetError();
    GLint rb = get_integer(gl, GL_RENDERBUFFER_BINDING_EXT);
    GLint w = 0, h = 0;
    gl.glGetRenderbufferParameterivEXT(GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_WIDTH_EXT, &w);
    gl.glGetRenderbufferParameterivEXT(GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_HEIGHT_EXT, &h);
    // The attribute stacks pushed below do not cover the framebuffer and renderbuffer bindings, so
    // these are kept by hand.
    GLint saved_fbo = get_integer(gl, GL_FRAMEBUFFER_BINDING_EXT);
    GLint saved_unit = get_integer(gl, GL_ACTIVE_TEXTURE);
    GLint saved_client_unit = get_integer(gl, GL_CLIENT_ACTIVE_TEXTURE);
    GLint saved_array_buffer = get_integer(gl, GL_ARRAY_BUFFER_BINDING);
    gl.glPushAttrib(GL_ALL_ATTRIB_BITS);
    gl.glPushClientAttrib(ALL_CLIENT_ATTRIB_BITS);
    gl.glActiveTexture(GL_TEXTURE1);
    gl.glDisable(GL_TEXTURE_2D);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glClientActiveTexture(GL_TEXTURE0);
    // Asked after unit 0 became active, so this is unit 0's texture; it is bound again below while
    // unit 0 is still the active one.
    GLint saved_texture = get_integer(gl, GL_TEXTURE_BINDING_2D);

    if (window.copy_fbo == 0) {
      gl.glGenFramebuffersEXT(1, &window.copy_fbo);
      gl.glGenTextures(1, &window.frame_texture);
    }
    // Attaching the renderbuffer to a framebuffer of our own lets the copy read it whatever
    // framebuffer the game has bound.
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, window.copy_fbo);
    gl.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, GLuint(rb));
    gl.glBindTexture(GL_TEXTURE_2D, window.frame_texture);
    gl.glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, w, h, 0);
    if (window.capture_next && rb_check_setting()) print_rb_check(gl, frame, rb, w, h, window.copy_fbo);
    // The default minifying filter wants mipmaps; with level 0 alone the texture would be
    // incomplete and the quad would not show it.
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Magnified, the frame's border texels would blend with the opposite
    // edge under the default GL_REPEAT.
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);

    LetterboxViewport view = letterbox_viewport(dw, dh);
    gl.glViewport(view.x0, view.y0, view.width, view.height);
    // The unrounded width of the letterbox over 480 units: a 1920 x 1080 drawable gives 1620 / 480
    // = 3.375.
    text_scale = float(double(dw) / double(dh) > 1.5 ? double(dh) * 1.5 : double(dw)) / 480.0f;

    for (GLenum cap : {GLenum(GL_LIGHTING), GLenum(GL_DEPTH_TEST), GLenum(GL_BLEND), GLenum(GL_CULL_FACE),
                       GLenum(GL_FOG), GLenum(GL_ALPHA_TEST), GLenum(GL_SCISSOR_TEST), GLenum(GL_STENCIL_TEST),
                       GLenum(GL_COLOR_MATERIAL), MATRIX_PALETTE}) {
      gl.glDisable(cap);
    }
    gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.glEnable(GL_TEXTURE_2D);
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    push_identity_matrices(gl);
    gl.glRotatef(window.rotation_degrees, 0, 0, 1);
    gl.glClearColor(0, 0, 0, 1);
    // glClear ignores the viewport, so the bars beside the picture turn black too. The scissor
    // test and a partial colour mask would limit it, which is why both are dealt with first.
    gl.glClear(GL_COLOR_BUFFER_BIT);
    draw_frame_quad(gl, false);

    if (!overlays.cmds.empty()) {
      // Drops the window rotation, which is meant for the game's picture alone. The blocks below
      // repeat this and the texturing switch because the blocks before them may not have run.
      gl.glLoadIdentity();
      gl.glDisable(GL_TEXTURE_2D);
      draw_overlay_cmds(gl, overlays.cmds);
    }
    if (overlays.selection.kind == 1) {
      gl.glLoadIdentity();
      gl.glDisable(GL_TEXTURE_2D);
      draw_selection_highlight(gl, overlays.selection);
    }
    if (pointer) {
      gl.glLoadIdentity();
      gl.glDisable(GL_TEXTURE_2D);
      // The pointer is placed in drawable pixels and may stand on the black bars, outside the
      // letterbox.
      gl.glViewport(0, 0, GLsizei(dw), GLsizei(dh));
      gl.glShadeModel(GL_SMOOTH);
      draw_pointer(gl, pointer->x, pointer->y, text_scale, float(dw), float(dh));
    }

    pop_matrices(gl);
    gl.glBindTexture(GL_TEXTURE_2D, GLuint(saved_texture));
    gl.glBindBuffer(GL_ARRAY_BUFFER, GLuint(saved_array_buffer));
    gl.glPopClientAttrib();
    gl.glPopAttrib();
    gl.glActiveTexture(GLenum(saved_unit));
    gl.glClientActiveTexture(GLenum(saved_client_unit));
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, GLuint(saved_fbo));
    gl.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, GLuint(rb));
    drain_gl_errors(gl);
    if (pending != GL_NO_ERROR) {
      std::lock_guard lock(pending_gl_error.mutex);
      // An error already waiting stays, so the game gets the earliest one first.
      if (pending_gl_error.value == 0) pending_gl_error.value = pending;
    }
  }

  bool capture = window.capture_next != 0;
  window.capture_next = 0;
  // Must come before the swap, after which the back buffer's contents are undefined.
  if (capture) window.captured_frame = read_back_pixels(window, dw, dh);
  SDL_GL_SwapWindow(window.sdl.window);
  // In-between frames leave frames_presented alone, so decisions keyed to the frame number do not
  // advance, and their time is not recorded.
  if (window.drawing_inbetween) {
    window.inbetween_presented += 1;
    return;
  }
  auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0);
  record_frame_time(frame, float(elapsed.count()), overlays.screen_code == 0);
  window.frames_presented += 1;
}

CapturedFrame read_back_pixels(GfxWindow& window, uint32_t width, uint32_t height) {
  GlesApi layer = make_gles(window.gles_state, window.sdl.window);
  const GlEntryPoints& gl = layer.state.gl;
  GLint saved_fbo = get_integer(gl, GL_FRAMEBUFFER_BINDING_EXT);
  GLint saved_pack = get_integer(gl, GL_PACK_ALIGNMENT);
  gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  gl.glReadBuffer(GL_BACK);
  // Rows of three-byte pixels must come without padding: a width of 5 gives 15 bytes, which the
  // default alignment of 4 would stretch to 16, past the end of the buffer.
  gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
  CapturedFrame frame{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 3)};
  gl.glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_BGR, GL_UNSIGNED_BYTE, frame.bytes.data());
  gl.glPixelStorei(GL_PACK_ALIGNMENT, saved_pack);
  gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, GLuint(saved_fbo));
  drain_gl_errors(gl);
  return frame;
}

std::vector<uint8_t> bmp_file_bytes(const CapturedFrame& frame) {
  size_t row = size_t(frame.width) * 3;
  // BMP rows are padded to four bytes: a width of 5 has 15 bytes of pixels and takes 16 in the
  // file.
  size_t padded = (row + 3) / 4 * 4;
  size_t image = padded * frame.height;
  std::vector<uint8_t> out(54 + image, 0);
  out[0] = 'B';
  out[1] = 'M';
  put_u32(out, 2, uint32_t(54 + image));
  put_u32(out, 10, 54);
  put_u32(out, 14, 40);
  put_u32(out, 18, frame.width);
  put_u32(out, 22, frame.height);
  put_u16(out, 26, 1);
  put_u16(out, 28, 24);
  put_u32(out, 34, uint32_t(image));
  put_u32(out, 38, 2835);
  put_u32(out, 42, 2835);
  // The second condition stops at the last whole row the frame holds; rows beyond it stay zero,
  // which is black.
  for (size_t y = 0; y < frame.height && (y + 1) * row <= frame.bytes.size(); ++y) {
    std::copy_n(frame.bytes.begin() + ptrdiff_t(y * row), row, out.begin() + ptrdiff_t(54 + y * padded));
  }
  return out;
}

Status take_screenshot(GfxWindow& window, const std::filesystem::path& path) {
  std::optional<CapturedFrame> frame = std::move(window.captured_frame);
  // A moved-from optional still counts as filled, so without the reset a second call would write
  // an empty picture instead of returning the error.
  window.captured_frame.reset();
  if (!frame) return Error{"no frame was captured for this screenshot"};
  return platform::write_whole_file(path, bmp_file_bytes(*frame));
}

void show_image_on_window(GfxWindow& window, const uint8_t* pixels, uint32_t width, uint32_t height) {
  auto [dw, dh] = drawable_pixels(window.sdl.window);
  {
    GlesApi layer = make_gles(window.gles_state, window.sdl.window);
    const GlEntryPoints& gl = layer.state.gl;
    gl.glGetError();
    GLint saved_fbo = get_integer(gl, GL_FRAMEBUFFER_BINDING_EXT);
    // This is the texture of the unit the game has active, so it is bound again only after
    // glPopAttrib has made that unit active once more.
    GLint saved_texture = get_integer(gl, GL_TEXTURE_BINDING_2D);
    gl.glPushAttrib(GL_ALL_ATTRIB_BITS);
    // Pixel-store state is client state: glPushAttrib alone would leave the
    // game's unpack alignment at 4.
    gl.glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    if (window.frame_texture == 0) gl.glGenTextures(1, &window.frame_texture);
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, window.frame_texture);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(width), GLsizei(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.glViewport(0, 0, GLsizei(dw), GLsizei(dh));
    gl.glClearColor(0, 0, 0, 1);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    LetterboxViewport view = letterbox_viewport(dw, dh);
    gl.glViewport(view.x0, view.y0, view.width, view.height);
    for (GLenum cap : {GL_LIGHTING, GL_DEPTH_TEST, GL_BLEND, GL_CULL_FACE, GL_FOG, GL_ALPHA_TEST, GL_SCISSOR_TEST}) {
      gl.glDisable(cap);
    }
    gl.glEnable(GL_TEXTURE_2D);
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    push_identity_matrices(gl);
    gl.glRotatef(window.rotation_degrees, 0, 0, 1);
    draw_frame_quad(gl, true);
    pop_matrices(gl);
    gl.glPopClientAttrib();
    gl.glPopAttrib();
    gl.glBindTexture(GL_TEXTURE_2D, GLuint(saved_texture));
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, GLuint(saved_fbo));
    drain_gl_errors(gl);
  }
  if (window.capture_next) window.captured_frame = read_back_pixels(window, dw, dh);
  window.capture_next = 0;
  SDL_GL_SwapWindow(window.sdl.window);
  window.frames_presented += 1;
}

}  // namespace zuk::run
