#pragma once

// OpenGL ES 1.1 scenes, each written once as a list of calls on `gl`, an
// object with the GL ES entry points as members: GlesApi itself, the
// adapter over Mesa's own OpenGL ES 1.1 in the reference program, or the
// game's import handler. The including file brings the GL header of its
// side (desktop GL/gl.h or GLES/gl.h); the enumerants used here have the
// same values in both, and the OES names desktop GL lacks are defined below.
//
// Every array, texel and index the scenes hand to GL lies in SceneMemory,
// and every name GL generates is written there too, so that the whole of
// it can stand as the game's memory. Sizes are in the game's pixels of a
// FRAME x FRAME frame; an implementation that draws at a larger scale
// enlarges viewport, scissor, storage, point size and line width itself.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#ifndef GL_FRAMEBUFFER_OES
#define GL_FRAMEBUFFER_OES 0x8D40
#define GL_RENDERBUFFER_OES 0x8D41
#define GL_COLOR_ATTACHMENT0_OES 0x8CE0
#define GL_DEPTH_ATTACHMENT_OES 0x8D00
#define GL_STENCIL_ATTACHMENT_OES 0x8D20
#define GL_FRAMEBUFFER_COMPLETE_OES 0x8CD5
#endif
#ifndef GL_RGBA8_OES
#define GL_RGBA8_OES 0x8058
#endif
#ifndef GL_DEPTH24_STENCIL8_OES
#define GL_DEPTH24_STENCIL8_OES 0x88F0
#endif
#ifndef GL_POINT_SPRITE_OES
#define GL_POINT_SPRITE_OES 0x8861
#define GL_COORD_REPLACE_OES 0x8862
#endif
#ifndef GL_FUNC_SUBTRACT_OES
#define GL_FUNC_SUBTRACT_OES 0x800A
#define GL_FUNC_REVERSE_SUBTRACT_OES 0x800B
#define GL_FUNC_ADD_OES 0x8006
#endif
#ifndef GL_PALETTE4_RGBA8_OES
#define GL_PALETTE4_RGB8_OES 0x8B90
#define GL_PALETTE4_RGBA8_OES 0x8B91
#define GL_PALETTE4_R5_G6_B5_OES 0x8B92
#define GL_PALETTE4_RGBA4_OES 0x8B93
#define GL_PALETTE4_RGB5_A1_OES 0x8B94
#define GL_PALETTE8_RGB8_OES 0x8B95
#define GL_PALETTE8_RGBA8_OES 0x8B96
#define GL_PALETTE8_R5_G6_B5_OES 0x8B97
#endif

namespace zuk::es1 {

inline constexpr int FRAME = 64;

constexpr GLfixed fx(double value) { return GLfixed(value * 65536.0 + (value < 0 ? -0.5 : 0.5)); }

inline constexpr int RECTS = 24;
inline constexpr int GRID = 9;  // vertices per side of the lit and fogged surface
inline constexpr int GRID_INDICES = (GRID - 1) * (GRID - 1) * 6;

struct SceneMemory {
  // Names GL generates: the frame's framebuffer and renderbuffers first.
  GLuint frame[3];
  GLuint names[16];
  // Rectangles drawn as 4-vertex strips: fixed-point positions (x, y, z),
  // fixed-point texture coordinates and byte colours.
  GLfixed rect_position[RECTS][4][3];
  GLfixed rect_texcoord[RECTS][4][2];
  GLubyte rect_colour[RECTS][4][4];
  // The same kinds as float and short arrays.
  GLfloat float_position[4][2];
  GLfloat float_colour[4][4];
  GLshort short_position[6][2];
  GLshort short_texcoord[6][2];
  GLbyte byte_normal[6][3];
  GLfloat float_texcoord[4][2];
  GLubyte byte_indices[6];
  // An 8 x 8 surface over [-1, 1]^2: positions, unit normals, longer
  // normals (for GL_NORMALIZE), colours and triangle indices.
  GLfixed grid_position[GRID * GRID][3];
  GLfixed grid_normal[GRID * GRID][3];
  GLfixed grid_long_normal[GRID * GRID][3];
  GLfloat grid_float_position[GRID * GRID][3];
  GLubyte grid_colour[GRID * GRID][4];
  GLushort grid_indices[GRID_INDICES];
  // Textures, rows bottom first.
  GLubyte checker[8 * 8 * 4];
  GLushort rgb565[8 * 8];
  GLushort rgba4444[8 * 8];
  GLushort rgba5551[8 * 8];
  GLushort rgba4444_patch[4 * 4];
  GLubyte luminance_alpha[8 * 8 * 2];
  GLubyte luminance[8 * 8];
  GLubyte alpha[8 * 8];
  // 5 x 3 RGB: rows of 15 bytes (unpack alignment 1) and of 16 (alignment 4).
  GLubyte rgb_tight[5 * 3 * 3];
  GLubyte rgb_aligned[16 * 3];
  // Mipmap levels 8, 4, 2 and 1 texels wide, each one colour.
  GLubyte mip_level[4][8 * 8 * 4];
  GLubyte palette4_rgba8[16 * 4 + 32];
  GLubyte palette8_565[256 * 2 + 64];
  GLubyte palette4_5551[16 * 2 + 32];
  // Points and lines: positions in frame pixels under an ortho projection.
  GLfixed points[8][2];
  GLfixed lines[12][2];
  // The strip and the loop: the same ends moved off the pixel grid, so that
  // no edge of a wide line passes through a pixel centre.
  GLfixed joined_lines[12][2];
  GLubyte point_colour[8][4];
  // Buffer objects: interleaved fixed positions and byte colours, and indices.
  struct Interleaved {
    GLfixed position[2];
    GLubyte colour[4];
  } interleaved[6];
  GLushort buffer_indices[6];
  GLfixed clip_plane[4];
  GLfixed fixed_colour[4][4];
};

// Fills every array and texel; the same bytes on every side.
inline void fill_scene_memory(SceneMemory& m) {
  std::memset(&m, 0, sizeof m);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const int i = y * 8 + x;
      GLubyte* t = &m.checker[i * 4];
      t[0] = GLubyte(x * 36);
      t[1] = GLubyte(y * 36);
      t[2] = ((x + y) & 1) ? 255 : 40;
      t[3] = GLubyte(48 + ((x ^ y) & 7) * 29);
      m.rgb565[i] = GLushort(((x * 4) << 11) | ((y * 9) << 5) | (((x + y) & 1) ? 31 : 5));
      m.rgba4444[i] =
          GLushort((x * 2 << 12) | (y * 2 << 8) | ((((x + y) & 1) ? 15 : 3) << 4) | (((x ^ y) & 7) * 2 + 1));
      m.rgba5551[i] = GLushort((x * 4 << 11) | (y * 4 << 6) | ((x * y) & 31) << 1 | ((x + y) & 1));
      m.luminance_alpha[i * 2] = GLubyte(x * 36);
      m.luminance_alpha[i * 2 + 1] = GLubyte(40 + y * 30);
      m.luminance[i] = GLubyte((x ^ y) * 36);
      m.alpha[i] = GLubyte(x * y * 5);
    }
  }
  for (int i = 0; i < 16; ++i) m.rgba4444_patch[i] = GLushort(0xF00F | (i << 4));
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      for (int c = 0; c < 3; ++c) {
        const GLubyte v = GLubyte(c == 0 ? x * 60 : c == 1 ? y * 120 : 200 - x * 40);
        m.rgb_tight[(y * 5 + x) * 3 + c] = v;
        m.rgb_aligned[y * 16 + x * 3 + c] = v;
      }
    }
  }
  const GLubyte level_colour[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};
  for (int level = 0; level < 4; ++level) {
    for (int i = 0; i < 64; ++i) std::memcpy(&m.mip_level[level][i * 4], level_colour[level], 4);
  }
  for (int e = 0; e < 16; ++e) {
    GLubyte* p = &m.palette4_rgba8[e * 4];
    p[0] = GLubyte(e * 17);
    p[1] = GLubyte(255 - e * 13);
    p[2] = GLubyte((e * 71) & 255);
    p[3] = GLubyte(80 + e * 11);
    const GLushort v = GLushort((e * 2) << 11 | (31 - e) << 6 | (e * 3 & 31) << 1 | (e & 1));
    m.palette4_5551[e * 2] = GLubyte(v);
    m.palette4_5551[e * 2 + 1] = GLubyte(v >> 8);
  }
  for (int e = 0; e < 256; ++e) {
    const GLushort v = GLushort((e & 31) << 11 | ((e * 5) & 63) << 5 | (31 - (e & 31)));
    m.palette8_565[e * 2] = GLubyte(v);
    m.palette8_565[e * 2 + 1] = GLubyte(v >> 8);
  }
  for (int i = 0; i < 32; ++i) {
    m.palette4_rgba8[64 + i] = GLubyte((i * 7) & 0xFF);
    m.palette4_5551[32 + i] = GLubyte((i * 37 + 5) & 0xFF);
  }
  for (int i = 0; i < 64; ++i) m.palette8_565[512 + i] = GLubyte(i * 4 + (i & 3));
  for (int j = 0; j < GRID; ++j) {
    for (int i = 0; i < GRID; ++i) {
      const double x = -1 + 2.0 * i / (GRID - 1);
      const double y = -1 + 2.0 * j / (GRID - 1);
      const double z = 0.25 * std::sin(2.5 * x) * std::cos(2.0 * y);
      const double dzdx = 0.25 * 2.5 * std::cos(2.5 * x) * std::cos(2.0 * y);
      const double dzdy = -0.25 * 2.0 * std::sin(2.5 * x) * std::sin(2.0 * y);
      const double length = std::sqrt(dzdx * dzdx + dzdy * dzdy + 1);
      const double n[3] = {-dzdx / length, -dzdy / length, 1 / length};
      const int v = j * GRID + i;
      const GLubyte colour[4] = {GLubyte(i * 30), GLubyte(255 - j * 28), GLubyte(((i + j) & 1) ? 230 : 60), 255};
      std::memcpy(m.grid_colour[v], colour, 4);
      const double p[3] = {x, y, z};
      for (int k = 0; k < 3; ++k) {
        m.grid_position[v][k] = fx(p[k]);
        m.grid_float_position[v][k] = GLfloat(p[k]);
        m.grid_normal[v][k] = fx(n[k]);
        m.grid_long_normal[v][k] = fx(2.5 * n[k]);
      }
    }
  }
  int at = 0;
  for (int j = 0; j + 1 < GRID; ++j) {
    for (int i = 0; i + 1 < GRID; ++i) {
      const GLushort a = GLushort(j * GRID + i), b = GLushort(a + 1), c = GLushort(a + GRID), d = GLushort(c + 1);
      for (GLushort v : {a, b, d, a, d, c}) m.grid_indices[at++] = v;
    }
  }
  const GLfloat float_position[4][2] = {{-0.5f, -0.9f}, {0.9f, -0.5f}, {-0.9f, 0.5f}, {0.5f, 0.9f}};
  const GLfloat float_texcoord[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
  std::memcpy(m.float_texcoord, float_texcoord, sizeof float_texcoord);
  const GLfloat float_colour[4][4] = {{1, 0, 0, 1}, {0, 1, 0, 0.5f}, {0, 0, 1, 1}, {1, 1, 1, 0.25f}};
  std::memcpy(m.float_position, float_position, sizeof float_position);
  std::memcpy(m.float_colour, float_colour, sizeof float_colour);
  // Two triangles in 1/64ths: one counter-clockwise, one clockwise.
  const GLshort short_position[6][2] = {{-60, -60}, {-4, -60}, {-32, 50}, {4, -50}, {60, 40}, {60, -60}};
  const GLshort short_texcoord[6][2] = {{0, 0}, {512, 0}, {256, 512}, {-256, 0}, {768, 512}, {768, -256}};
  // 0 and 127 only: byte normals of other values become floats by one
  // rule in OpenGL ES 1.1 and desktop GL 2.1 ((2c + 1) / 255) and by
  // another (c / 127) in Mesa's ES contexts.
  // Unit length too, as GL_RESCALE_NORMAL assumes.
  const GLbyte byte_normal[6][3] = {{0, 0, 127}, {127, 0, 0}, {0, 127, 0}, {0, 0, 127}, {0, 127, 0}, {127, 0, 0}};
  std::memcpy(m.short_position, short_position, sizeof short_position);
  std::memcpy(m.short_texcoord, short_texcoord, sizeof short_texcoord);
  std::memcpy(m.byte_normal, byte_normal, sizeof byte_normal);
  const GLubyte byte_indices[6] = {5, 4, 3, 2, 1, 0};
  std::memcpy(m.byte_indices, byte_indices, sizeof byte_indices);
  // Points of odd size centred on pixel centres, of even size on pixel
  // corners; lines along pixel centres (odd widths) or corners (even
  // widths), their ends 0.05 pixels past a corner: at every scale s from 1
  // to 8 no edge or end passes through a pixel centre (where the
  // rasterisation rules leave the choice to the implementation), and each
  // covers the pixels of scale 1 made s x s.
  const double points[8][2] = {{6.5, 6.5}, {16.5, 6.5}, {30, 8}, {50, 10}, {8, 56}, {24, 52}, {44, 50}, {56, 36}};
  for (int i = 0; i < 8; ++i) {
    m.points[i][0] = fx(points[i][0]);
    m.points[i][1] = fx(points[i][1]);
    m.point_colour[i][0] = GLubyte(255 - i * 30);
    m.point_colour[i][1] = GLubyte(i * 30);
    m.point_colour[i][2] = GLubyte(128 + (i & 1) * 127);
    m.point_colour[i][3] = 255;
  }
  const double lines[12][2] = {{4.05, 20.5},  {40.05, 20.5}, {4.05, 26},     {40.05, 26},
                               {46, 14.05},   {46, 44.05},   {52, 14.05},    {52, 44.05},
                               {8.05, 32.5},  {20.05, 32.5}, {20.05, 46.5},  {8.05, 46.5}};
  for (int i = 0; i < 12; ++i) {
    m.lines[i][0] = fx(lines[i][0]);
    m.lines[i][1] = fx(lines[i][1]);
    m.joined_lines[i][0] = fx(lines[i][0] + 0.0371 * (i + 1));
    m.joined_lines[i][1] = fx(lines[i][1] + 0.0613 * (i % 5 + 1));
  }
  const double interleaved[6][2] = {{-0.9, -0.9}, {0.2, -0.9}, {-0.9, 0.2}, {0.9, 0.9}, {-0.2, 0.9}, {0.9, -0.2}};
  for (int i = 0; i < 6; ++i) {
    m.interleaved[i].position[0] = fx(interleaved[i][0]);
    m.interleaved[i].position[1] = fx(interleaved[i][1]);
    const GLubyte c[4] = {GLubyte(i * 50), GLubyte(255 - i * 40), GLubyte(i & 1 ? 255 : 0), 255};
    std::memcpy(m.interleaved[i].colour, c, 4);
  }
  const GLushort buffer_indices[6] = {0, 1, 2, 3, 4, 5};
  std::memcpy(m.buffer_indices, buffer_indices, sizeof buffer_indices);
}

// One rectangle of slot `slot` from (x0, y0) to (x1, y1) at depth z, texture
// coordinates from (s0, t0) to (s1, t1), every corner of one colour.
struct Rect {
  double x0, y0, x1, y1;
  double z = 0;
  double s0 = 0, t0 = 0, s1 = 1, t1 = 1;
};

template <class Gl>
void draw_rect(Gl& gl, SceneMemory& m, int slot, const Rect& r,
               const std::array<GLubyte, 4>& colour = {255, 255, 255, 255}) {
  const double corners[4][4] = {{r.x0, r.y0, r.s0, r.t0}, {r.x1, r.y0, r.s1, r.t0}, {r.x0, r.y1, r.s0, r.t1},
                                {r.x1, r.y1, r.s1, r.t1}};
  for (int k = 0; k < 4; ++k) {
    m.rect_position[slot][k][0] = fx(corners[k][0]);
    m.rect_position[slot][k][1] = fx(corners[k][1]);
    m.rect_position[slot][k][2] = fx(r.z);
    m.rect_texcoord[slot][k][0] = fx(corners[k][2]);
    m.rect_texcoord[slot][k][1] = fx(corners[k][3]);
    std::memcpy(m.rect_colour[slot][k], colour.data(), 4);
  }
  gl.glVertexPointer(3, GL_FIXED, 0, m.rect_position[slot]);
  gl.glTexCoordPointer(2, GL_FIXED, 0, m.rect_texcoord[slot]);
  gl.glColorPointer(4, GL_UNSIGNED_BYTE, 0, m.rect_colour[slot]);
  gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// The frame every scene draws into: a framebuffer with an RGBA8 colour and a
// packed depth and stencil renderbuffer, cleared to opaque dark grey.
template <class Gl>
void make_frame(Gl& gl, SceneMemory& m) {
  gl.glGenFramebuffersOES(1, &m.frame[0]);
  gl.glGenRenderbuffersOES(2, &m.frame[1]);
  gl.glBindFramebufferOES(GL_FRAMEBUFFER_OES, m.frame[0]);
  gl.glBindRenderbufferOES(GL_RENDERBUFFER_OES, m.frame[1]);
  gl.glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGBA8_OES, FRAME, FRAME);
  gl.glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, m.frame[1]);
  gl.glBindRenderbufferOES(GL_RENDERBUFFER_OES, m.frame[2]);
  gl.glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_DEPTH24_STENCIL8_OES, FRAME, FRAME);
  gl.glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_DEPTH_ATTACHMENT_OES, GL_RENDERBUFFER_OES, m.frame[2]);
  gl.glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_STENCIL_ATTACHMENT_OES, GL_RENDERBUFFER_OES, m.frame[2]);
  gl.glViewport(0, 0, FRAME, FRAME);
  gl.glClearColorx(fx(0.125), fx(0.125), fx(0.125), fx(1));
  gl.glClearDepthx(fx(1));
  gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

// Client arrays of positions, texture coordinates and colours on.
template <class Gl>
void rect_arrays(Gl& gl) {
  gl.glEnableClientState(GL_VERTEX_ARRAY);
  gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  gl.glEnableClientState(GL_COLOR_ARRAY);
}

// A 2 x 3 layout of tiles over the frame, tile k in normalised coordinates.
inline Rect tile(int k, double inset = 0.04) {
  const double w = 2.0 / 3, h = 1.0;
  const double x0 = -1 + (k % 3) * w, y0 = -1 + (k / 3) * h;
  return Rect{x0 + inset, y0 + inset, x0 + w - inset, y0 + h - inset};
}

template <class Gl>
void texture_8x8(Gl& gl, GLuint name, GLenum format, GLenum type, const void* texels, GLenum filter = GL_NEAREST) {
  gl.glBindTexture(GL_TEXTURE_2D, name);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(filter));
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(filter));
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), 8, 8, 0, format, type, texels);
}

// ---- the scenes ----

template <class Gl>
void scene_fixed_colours_and_matrices(Gl& gl, SceneMemory& m) {
  rect_arrays(gl);
  gl.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  gl.glDisableClientState(GL_COLOR_ARRAY);
  gl.glColor4x(fx(1), fx(0.5), fx(0.25), fx(1));
  draw_rect(gl, m, 0, tile(0));
  gl.glColor4ub(30, 200, 90, 255);
  draw_rect(gl, m, 1, tile(1));
  gl.glColor4f(0.3f, 0.4f, 0.9f, 1);
  draw_rect(gl, m, 2, tile(2));
  // Matrices in fixed point: a turned, scaled and moved rectangle, a loaded
  // matrix, and an ortho projection.
  gl.glMatrixMode(GL_PROJECTION);
  gl.glOrthox(fx(-2), fx(2), fx(-2), fx(2), fx(-1), fx(1));
  gl.glMatrixMode(GL_MODELVIEW);
  gl.glPushMatrix();
  gl.glTranslatex(fx(-1.2), fx(0.9), 0);
  gl.glRotatex(fx(30), 0, 0, fx(1));
  gl.glScalex(fx(1.5), fx(0.75), fx(1));
  gl.glColor4x(fx(0.9), fx(0.9), 0, fx(1));
  draw_rect(gl, m, 3, Rect{-0.4, -0.4, 0.4, 0.4});
  gl.glPopMatrix();
  const GLfixed shear[16] = {fx(1), 0, 0, 0, fx(0.5), fx(1), 0, 0, 0, 0, fx(1), 0, fx(0.4), fx(0.8), 0, fx(1)};
  gl.glLoadMatrixx(shear);
  const GLfixed shrink[16] = {fx(0.75), 0, 0, 0, 0, fx(0.75), 0, 0, 0, 0, fx(1), 0, 0, 0, 0, fx(1)};
  gl.glMultMatrixx(shrink);
  gl.glColor4x(fx(0.2), fx(0.9), fx(0.9), fx(1));
  draw_rect(gl, m, 4, Rect{0, 0, 0.8, 0.6});
}

template <class Gl>
void scene_vertex_colours(Gl& gl, SceneMemory& m) {
  gl.glEnableClientState(GL_VERTEX_ARRAY);
  gl.glEnableClientState(GL_COLOR_ARRAY);
  // Float positions and colours, smooth.
  gl.glVertexPointer(2, GL_FLOAT, 0, m.float_position);
  gl.glColorPointer(4, GL_FLOAT, 0, m.float_colour);
  gl.glEnable(GL_BLEND);
  gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  // Fixed colours, flat: the last vertex of each triangle gives its colour.
  const double values[4][4] = {{1, 1, 0, 1}, {0, 1, 1, 1}, {1, 0, 1, 0.5}, {0.5, 0.5, 1, 1}};
  for (int k = 0; k < 4; ++k) {
    for (int c = 0; c < 4; ++c) m.fixed_colour[k][c] = fx(values[k][c]);
  }
  gl.glShadeModel(GL_FLAT);
  gl.glMatrixMode(GL_MODELVIEW);
  gl.glScalex(fx(0.5), fx(0.5), fx(1));
  gl.glTranslatex(fx(0.5), fx(-0.5), 0);
  gl.glColorPointer(4, GL_FIXED, 0, m.fixed_colour);
  gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  // Short positions, byte indices, smooth again with byte colours.
  gl.glShadeModel(GL_SMOOTH);
  gl.glLoadIdentity();
  gl.glScalef(1.0f / 64, 1.0f / 64, 1);
  gl.glVertexPointer(2, GL_SHORT, 0, m.short_position);
  gl.glColorPointer(4, GL_UNSIGNED_BYTE, 0, m.point_colour);
  gl.glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_BYTE, m.byte_indices);
}

template <class Gl>
void scene_texture_environments(Gl& gl, SceneMemory& m) {
  rect_arrays(gl);
  gl.glGenTextures(2, m.names);
  texture_8x8(gl, m.names[0], GL_RGBA, GL_UNSIGNED_BYTE, m.checker);
  texture_8x8(gl, m.names[1], GL_RGB, GL_UNSIGNED_SHORT_5_6_5, m.rgb565);
  gl.glEnable(GL_TEXTURE_2D);
  gl.glEnable(GL_BLEND);
  gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  const GLint modes[6] = {GL_MODULATE, GL_DECAL, GL_REPLACE, GL_BLEND, GL_ADD, GL_BLEND};
  const GLfixed env_colour[4] = {fx(0.2), fx(0.6), fx(1), fx(0.5)};
  for (int k = 0; k < 6; ++k) {
    gl.glBindTexture(GL_TEXTURE_2D, m.names[k == 5 ? 1 : 0]);
    if (k % 2 == 0) {
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, modes[k]);
    } else {
      gl.glTexEnvx(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, modes[k]);
    }
    gl.glTexEnvxv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, env_colour);
    draw_rect(gl, m, k, tile(k), {GLubyte(255 - k * 30), GLubyte(120 + k * 20), GLubyte(60 * k % 256), GLubyte(200)});
  }
}

// One 8 x 8 texture of one format per tile: the left three replace, the
// right three modulate a colour, all blended.
template <class Gl>
void draw_format_tiles(Gl& gl, SceneMemory& m, GLenum format, GLenum type, const void* texels) {
  rect_arrays(gl);
  gl.glGenTextures(1, m.names);
  texture_8x8(gl, m.names[0], format, type, texels);
  gl.glEnable(GL_TEXTURE_2D);
  gl.glEnable(GL_BLEND);
  gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  for (int k = 0; k < 6; ++k) {
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, k < 3 ? GL_REPLACE : GL_MODULATE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, k % 3 == 2 ? GL_LINEAR : GL_NEAREST);
    Rect r = tile(k);
    if (k % 3 == 1) r.s1 = r.t1 = 2.5;  // repeats
    draw_rect(gl, m, k, r, {200, 255, 120, 230});
  }
}

template <class Gl>
void scene_texture_565(Gl& gl, SceneMemory& m) {
  draw_format_tiles(gl, m, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, m.rgb565);
}

template <class Gl>
void scene_texture_4444(Gl& gl, SceneMemory& m) {
  draw_format_tiles(gl, m, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, m.rgba4444);
  // A patch replaced in the middle of the texture.
  gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 2, 3, 4, 4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, m.rgba4444_patch);
  gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  draw_rect(gl, m, 6, Rect{-0.3, -0.3, 0.3, 0.3});
}

template <class Gl>
void scene_texture_5551(Gl& gl, SceneMemory& m) {
  draw_format_tiles(gl, m, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, m.rgba5551);
}

template <class Gl>
void scene_texture_luminance_alpha(Gl& gl, SceneMemory& m) {
  rect_arrays(gl);
  gl.glGenTextures(3, m.names);
  texture_8x8(gl, m.names[0], GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, m.luminance_alpha);
  texture_8x8(gl, m.names[1], GL_LUMINANCE, GL_UNSIGNED_BYTE, m.luminance);
  texture_8x8(gl, m.names[2], GL_ALPHA, GL_UNSIGNED_BYTE, m.alpha);
  gl.glEnable(GL_TEXTURE_2D);
  gl.glEnable(GL_BLEND);
  gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  for (int k = 0; k < 6; ++k) {
    gl.glBindTexture(GL_TEXTURE_2D, m.names[k % 3]);
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, k < 3 ? GL_MODULATE : GL_REPLACE);
    draw_rect(gl, m, k, tile(k), {255, 160, 60, 255});
  }
}

// A 5 x 3 RGB texture with rows of 15 bytes at unpack alignment 1 and of 16
// at alignment 4, stretched with linear filtering and clamped.
template <class Gl>
void scene_texture_rgb_rows(Gl& gl, SceneMemory& m) {
  rect_arrays(gl);
  gl.glGenTextures(2, m.names);
  gl.glEnable(GL_TEXTURE_2D);
  for (int k = 0; k < 2; ++k) {
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, k == 0 ? 1 : 4);
    gl.glBindTexture(GL_TEXTURE_2D, m.names[k]);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, k == 0 ? GL_NEAREST : GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 5, 3, 0, GL_RGB, GL_UNSIGNED_BYTE, k == 0 ? m.rgb_tight : m.rgb_aligned);
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    draw_rect(gl, m, k, Rect{-0.95, k == 0 ? 0.05 : -0.95, 0.95, k == 0 ? 0.95 : -0.05, 0, -0.2, -0.2, 1.2, 1.2});
  }
}

template <class Gl>
void scene_paletted(Gl& gl, SceneMemory& m) {
  rect_arrays(gl);
  gl.glGenTextures(3, m.names);
  gl.glEnable(GL_TEXTURE_2D);
  gl.glEnable(GL_BLEND);
  gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  const struct {
    GLenum format;
    const GLubyte* data;
    GLsizei size;
  } uploads[3] = {{GL_PALETTE4_RGBA8_OES, m.palette4_rgba8, GLsizei(sizeof m.palette4_rgba8)},
                  {GL_PALETTE8_R5_G6_B5_OES, m.palette8_565, GLsizei(sizeof m.palette8_565)},
                  {GL_PALETTE4_RGB5_A1_OES, m.palette4_5551, GLsizei(sizeof m.palette4_5551)}};
  for (int k = 0; k < 3; ++k) {
    gl.glBindTexture(GL_TEXTURE_2D, m.names[k]);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.glCompressedTexImage2D(GL_TEXTURE_2D, 0, uploads[k].format, 8, 8, 0, uploads[k].size, uploads[k].data);
    draw_rect(gl, m, k, tile(k));
    Rect wide = tile(k + 3);
    wide.s1 = 1.5;
    draw_rect(gl, m, k + 3, wide);
  }
}

template <class Gl>
void scene_mipmaps(Gl& gl, SceneMemory& m) {
  rect_arrays(gl);
  gl.glGenTextures(2, m.names);
  gl.glEnable(GL_TEXTURE_2D);
  gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  gl.glBindTexture(GL_TEXTURE_2D, m.names[0]);
  for (int level = 0; level < 4; ++level) {
    const GLsizei size = 8 >> level;
    gl.glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, m.mip_level[level]);
  }
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // Rectangles of 32, 12, 6 and 3 pixels pick the levels; the right half
  // blends between levels.
  const double sizes[4] = {0.5, 0.1875, 0.09375, 0.046875};
  for (int k = 0; k < 4; ++k) {
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    const double x = -0.95 + 0.05 * k + (k > 0 ? 0.5 + 0.25 * (k - 1) : 0);
    draw_rect(gl, m, k, Rect{x, 0.2, x + sizes[k], 0.2 + sizes[k]});
    gl.glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    draw_rect(gl, m, k + 4, Rect{x, -0.9, x + sizes[k] * 0.7, -0.9 + sizes[k] * 0.7});
  }
  // A floor in perspective through every level, then a texture whose
  // levels GL makes itself.
  gl.glMatrixMode(GL_PROJECTION);
  gl.glFrustumx(fx(-0.5), fx(0.5), fx(-0.5), fx(0.5), fx(1), fx(20));
  gl.glMatrixMode(GL_MODELVIEW);
  gl.glTranslatex(0, fx(-0.6), fx(-2));
  gl.glRotatex(fx(-80), fx(1), 0, 0);
  Rect floor{-1, -6, 1, 1, 0, 0, 0, 4, 16};
  draw_rect(gl, m, 8, floor);
  gl.glBindTexture(GL_TEXTURE_2D, m.names[1]);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, m.checker);
  gl.glLoadIdentity();
  gl.glTranslatex(fx(0.6), fx(0.45), fx(-1.5));
  draw_rect(gl, m, 9, Rect{-0.1, -0.1, 0.1, 0.1, 0, 0, 0, 1, 1});
}

template <class Gl>
void scene_combine(Gl& gl, SceneMemory& m) {
  rect_arrays(gl);
  gl.glGenTextures(2, m.names);
  texture_8x8(gl, m.names[0], GL_RGBA, GL_UNSIGNED_BYTE, m.checker);
  texture_8x8(gl, m.names[1], GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, m.luminance_alpha);
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glEnable(GL_TEXTURE_2D);
  gl.glBindTexture(GL_TEXTURE_2D, m.names[0]);
  gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
  const GLfloat constant[4] = {0.9f, 0.3f, 0.1f, 0.6f};
  gl.glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, constant);
  struct Setup {
    GLint rgb, alpha, src0, src1, src2, op0, op1, op2;
    GLfloat rgb_scale, alpha_scale;
  };
  const Setup setups[6] = {
      {GL_REPLACE, GL_REPLACE, GL_CONSTANT, GL_TEXTURE, GL_TEXTURE, GL_SRC_COLOR, GL_SRC_COLOR, GL_SRC_ALPHA, 1, 1},
      {GL_MODULATE, GL_MODULATE, GL_TEXTURE, GL_PRIMARY_COLOR, GL_TEXTURE, GL_SRC_COLOR, GL_SRC_COLOR, GL_SRC_ALPHA, 2,
       1},
      {GL_ADD_SIGNED, GL_ADD, GL_TEXTURE, GL_PRIMARY_COLOR, GL_TEXTURE, GL_ONE_MINUS_SRC_COLOR, GL_SRC_COLOR,
       GL_SRC_ALPHA, 1, 1},
      {GL_INTERPOLATE, GL_REPLACE, GL_TEXTURE, GL_PRIMARY_COLOR, GL_CONSTANT, GL_SRC_COLOR, GL_SRC_COLOR,
       GL_ONE_MINUS_SRC_ALPHA, 1, 1},
      {GL_SUBTRACT, GL_SUBTRACT, GL_TEXTURE, GL_CONSTANT, GL_TEXTURE, GL_SRC_COLOR, GL_SRC_ALPHA, GL_SRC_ALPHA, 4, 2},
      {GL_DOT3_RGB, GL_MODULATE, GL_TEXTURE, GL_PRIMARY_COLOR, GL_TEXTURE, GL_SRC_COLOR, GL_SRC_COLOR, GL_SRC_ALPHA, 1,
       1},
  };
  for (int k = 0; k < 6; ++k) {
    const Setup& s = setups[k];
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, s.rgb);
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, s.alpha);
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_RGB, s.src0);
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_RGB, s.src1);
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_SRC2_RGB, s.src2);
    gl.glTexEnvx(GL_TEXTURE_ENV, GL_SRC0_ALPHA, s.src0);
    gl.glTexEnvx(GL_TEXTURE_ENV, GL_SRC1_ALPHA, s.src1);
    gl.glTexEnvx(GL_TEXTURE_ENV, GL_SRC2_ALPHA, s.src2);
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, s.op0);
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, s.op1);
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_RGB, s.op2);
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA, GL_SRC_ALPHA);
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_ALPHA, GL_SRC_ALPHA);
    gl.glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, s.rgb_scale);
    gl.glTexEnvx(GL_TEXTURE_ENV, GL_ALPHA_SCALE, fx(s.alpha_scale));
    if (k == 5) {
      // A second unit modulates the first one's result by a texture of its
      // own, with texture coordinates of its own.
      gl.glActiveTexture(GL_TEXTURE1);
      gl.glEnable(GL_TEXTURE_2D);
      gl.glBindTexture(GL_TEXTURE_2D, m.names[1]);
      gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
      gl.glClientActiveTexture(GL_TEXTURE1);
      gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      gl.glTexCoordPointer(2, GL_FLOAT, 0, m.float_texcoord);
      gl.glClientActiveTexture(GL_TEXTURE0);
      gl.glActiveTexture(GL_TEXTURE0);
    }
    draw_rect(gl, m, k, tile(k), {GLubyte(100 + k * 25), GLubyte(220 - k * 20), GLubyte(140), GLubyte(180 + k * 10)});
  }
}

// Fixed-point texture coordinates on the second unit, declared while the
// first unit is the active one.
template <class Gl>
void scene_second_unit_fixed_texcoords(Gl& gl, SceneMemory& m) {
  rect_arrays(gl);
  gl.glGenTextures(2, m.names);
  texture_8x8(gl, m.names[0], GL_RGBA, GL_UNSIGNED_BYTE, m.checker);
  texture_8x8(gl, m.names[1], GL_LUMINANCE, GL_UNSIGNED_BYTE, m.luminance);
  gl.glEnable(GL_TEXTURE_2D);
  gl.glActiveTexture(GL_TEXTURE1);
  gl.glEnable(GL_TEXTURE_2D);
  gl.glBindTexture(GL_TEXTURE_2D, m.names[1]);
  gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  gl.glClientActiveTexture(GL_TEXTURE1);
  gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  for (int c = 0; c < 4; ++c) {
    m.rect_texcoord[12][c][0] = fx((c & 1) ? 2 : 0);
    m.rect_texcoord[12][c][1] = fx((c & 2) ? 1 : 0);
  }
  gl.glTexCoordPointer(2, GL_FIXED, 0, m.rect_texcoord[12]);
  gl.glClientActiveTexture(GL_TEXTURE0);
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glBindTexture(GL_TEXTURE_2D, m.names[0]);
  draw_rect(gl, m, 0, Rect{-0.9, -0.9, 0.9, 0.9});
}

template <class Gl>
void lit_surface(Gl& gl, SceneMemory& m, const GLfixed (*normals)[3]) {
  gl.glEnableClientState(GL_VERTEX_ARRAY);
  gl.glEnableClientState(GL_NORMAL_ARRAY);
  gl.glVertexPointer(3, GL_FIXED, 0, m.grid_position);
  gl.glNormalPointer(GL_FIXED, 0, normals);
  gl.glDrawElements(GL_TRIANGLES, GRID_INDICES, GL_UNSIGNED_SHORT, m.grid_indices);
}

template <class Gl>
void scene_lighting(Gl& gl, SceneMemory& m) {
  gl.glMatrixMode(GL_PROJECTION);
  gl.glFrustumx(fx(-0.6), fx(0.6), fx(-0.6), fx(0.6), fx(1), fx(10));
  gl.glMatrixMode(GL_MODELVIEW);
  gl.glEnable(GL_DEPTH_TEST);
  gl.glDepthFunc(GL_LEQUAL);
  gl.glEnable(GL_LIGHTING);
  gl.glEnable(GL_LIGHT0);
  gl.glEnable(GL_LIGHT1);
  const GLfixed model_ambient[4] = {fx(0.1), fx(0.1), fx(0.15), fx(1)};
  gl.glLightModelxv(GL_LIGHT_MODEL_AMBIENT, model_ambient);
  // Light 0: white, from the upper left, at infinity.
  const GLfixed direction[4] = {fx(-0.5), fx(0.5), fx(1), 0};
  const GLfixed white[4] = {fx(0.45), fx(0.45), fx(0.45), fx(1)};
  gl.glLightxv(GL_LIGHT0, GL_POSITION, direction);
  gl.glLightxv(GL_LIGHT0, GL_DIFFUSE, white);
  gl.glLightxv(GL_LIGHT0, GL_SPECULAR, white);
  // Light 1: a reddish spot close by, fading with distance.
  const GLfloat spot_position[4] = {0.6f, -0.4f, 0.8f, 1};
  const GLfloat spot_direction[3] = {-0.5f, 0.4f, -1};
  const GLfloat red[4] = {1, 0.3f, 0.2f, 1};
  gl.glLightfv(GL_LIGHT1, GL_POSITION, spot_position);
  gl.glLightfv(GL_LIGHT1, GL_SPOT_DIRECTION, spot_direction);
  gl.glLightfv(GL_LIGHT1, GL_DIFFUSE, red);
  gl.glLightf(GL_LIGHT1, GL_SPOT_CUTOFF, 35);
  gl.glLightx(GL_LIGHT1, GL_SPOT_EXPONENT, fx(4));
  gl.glLightx(GL_LIGHT1, GL_CONSTANT_ATTENUATION, fx(0.5));
  gl.glLightf(GL_LIGHT1, GL_LINEAR_ATTENUATION, 0.4f);
  gl.glLightx(GL_LIGHT1, GL_QUADRATIC_ATTENUATION, fx(0.1));
  const GLfixed diffuse[4] = {fx(0.3), fx(0.6), fx(0.9), fx(1)};
  const GLfixed specular[4] = {fx(0.6), fx(0.6), fx(0.5), fx(1)};
  const GLfloat emission[4] = {0.05f, 0.02f, 0, 1};
  gl.glMaterialxv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, diffuse);
  gl.glMaterialxv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
  gl.glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emission);
  gl.glMaterialx(GL_FRONT_AND_BACK, GL_SHININESS, fx(24));
  // Left: unit normals under a uniform scale, made unit again by
  // GL_RESCALE_NORMAL. Right: long normals under an uneven scale, made unit
  // by GL_NORMALIZE, tilted so that part of it shows its back, lit from both
  // sides.
  gl.glEnable(GL_RESCALE_NORMAL);
  gl.glPushMatrix();
  gl.glTranslatex(fx(-0.55), fx(0.1), fx(-2.6));
  gl.glScalex(fx(0.55), fx(0.55), fx(0.55));
  lit_surface(gl, m, m.grid_normal);
  gl.glPopMatrix();
  gl.glDisable(GL_RESCALE_NORMAL);
  gl.glEnable(GL_NORMALIZE);
  gl.glLightModelx(GL_LIGHT_MODEL_TWO_SIDE, 1);
  gl.glPushMatrix();
  gl.glTranslatex(fx(0.55), fx(-0.1), fx(-2.6));
  gl.glRotatex(fx(112), 0, fx(1), fx(0.2));
  gl.glScalex(fx(0.5), fx(0.8), fx(0.5));
  lit_surface(gl, m, m.grid_long_normal);
  gl.glPopMatrix();
  // Bottom: byte normals, rescaled under a uniform scale.
  gl.glDisable(GL_NORMALIZE);
  gl.glEnable(GL_RESCALE_NORMAL);
  gl.glNormalPointer(GL_BYTE, 0, m.byte_normal);
  gl.glVertexPointer(2, GL_SHORT, 0, m.short_position);
  gl.glTranslatex(0, fx(-0.75), fx(-2.5));
  gl.glScalex(fx(0.01), fx(0.01), fx(0.01));
  gl.glDrawArrays(GL_TRIANGLES, 0, 6);
}

// The colour array stands for ambient and diffuse. The lit colours stay
// below 1: Mesa's ES 1.1 interpolates them unclamped, where OpenGL ES 1.1
// (and desktop GL) clamps each vertex's colour first, so a vertex lit past
// 1 leaves Mesa's triangle brighter inside.
template <class Gl>
void scene_lighting_colour_material(Gl& gl, SceneMemory& m) {
  gl.glEnable(GL_LIGHTING);
  gl.glEnable(GL_LIGHT0);
  const GLfixed direction[4] = {fx(-0.5), fx(0.5), fx(1), 0};
  const GLfixed light[4] = {fx(0.7), fx(0.5), fx(0.3), fx(1)};
  gl.glLightxv(GL_LIGHT0, GL_POSITION, direction);
  gl.glLightxv(GL_LIGHT0, GL_DIFFUSE, light);
  gl.glEnable(GL_COLOR_MATERIAL);
  gl.glEnableClientState(GL_VERTEX_ARRAY);
  gl.glEnableClientState(GL_NORMAL_ARRAY);
  gl.glEnableClientState(GL_COLOR_ARRAY);
  gl.glColorPointer(4, GL_UNSIGNED_BYTE, 0, m.point_colour);
  gl.glNormalPointer(GL_BYTE, 0, m.byte_normal);
  gl.glVertexPointer(2, GL_SHORT, 0, m.short_position);
  gl.glScalex(fx(1.0 / 64), fx(1.0 / 64), fx(1));
  gl.glEnable(GL_NORMALIZE);
  gl.glDrawArrays(GL_TRIANGLES, 0, 6);
}

template <class Gl>
void scene_fog(Gl& gl, SceneMemory& m) {
  gl.glMatrixMode(GL_PROJECTION);
  gl.glFrustumx(fx(-0.5), fx(0.5), fx(-0.5), fx(0.5), fx(1), fx(30));
  gl.glMatrixMode(GL_MODELVIEW);
  gl.glEnable(GL_FOG);
  const GLfixed fog_colour[4] = {fx(0.7), fx(0.75), fx(0.8), fx(1)};
  gl.glFogxv(GL_FOG_COLOR, fog_colour);
  gl.glEnable(GL_DEPTH_TEST);
  gl.glEnableClientState(GL_VERTEX_ARRAY);
  gl.glEnableClientState(GL_COLOR_ARRAY);
  gl.glColorPointer(4, GL_UNSIGNED_BYTE, 0, m.grid_colour);
  gl.glVertexPointer(3, GL_FIXED, 0, m.grid_position);
  const struct {
    GLint mode;
    double start, end, density, x;
  } fogs[3] = {{GL_LINEAR, 2, 9, 0, -1.1}, {GL_EXP, 0, 0, 0.18, 0}, {GL_EXP2, 0, 0, 0.15, 1.1}};
  for (const auto& f : fogs) {
    gl.glFogx(GL_FOG_MODE, f.mode);
    if (f.mode == GL_LINEAR) {
      gl.glFogx(GL_FOG_START, fx(f.start));
      gl.glFogf(GL_FOG_END, GLfloat(f.end));
    } else {
      gl.glFogx(GL_FOG_DENSITY, fx(f.density));
    }
    gl.glLoadIdentity();
    gl.glTranslatex(fx(f.x), fx(-0.4), fx(-3));
    gl.glRotatex(fx(-75), fx(1), 0, 0);
    gl.glScalex(fx(0.5), fx(6), fx(1));
    gl.glTranslatex(0, fx(-0.9), 0);
    gl.glDrawElements(GL_TRIANGLES, GRID_INDICES, GL_UNSIGNED_SHORT, m.grid_indices);
  }
  // The same surface from float positions, without fog.
  gl.glDisable(GL_FOG);
  gl.glVertexPointer(3, GL_FLOAT, 0, m.grid_float_position);
  gl.glLoadIdentity();
  gl.glTranslatex(0, fx(0.7), fx(-3));
  gl.glScalex(fx(1.2), fx(0.2), fx(1));
  gl.glDrawElements(GL_TRIANGLES, GRID_INDICES, GL_UNSIGNED_SHORT, m.grid_indices);
}

template <class Gl>
void scene_culling(Gl& gl, SceneMemory& m) {
  gl.glEnableClientState(GL_VERTEX_ARRAY);
  gl.glVertexPointer(2, GL_SHORT, 0, m.short_position);
  // Short texture coordinates in 1/512ths, through the texture matrix.
  gl.glGenTextures(1, m.names);
  texture_8x8(gl, m.names[0], GL_RGBA, GL_UNSIGNED_BYTE, m.checker);
  gl.glEnable(GL_TEXTURE_2D);
  gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  gl.glTexCoordPointer(2, GL_SHORT, 0, m.short_texcoord);
  gl.glMatrixMode(GL_TEXTURE);
  gl.glScalex(fx(1.0 / 512), fx(1.0 / 512), fx(1));
  gl.glMatrixMode(GL_MODELVIEW);
  const struct {
    bool cull;
    GLenum face, front;
    double x, y;
  } rows[4] = {{false, GL_BACK, GL_CCW, -0.5, 0.5},
               {true, GL_BACK, GL_CCW, 0.5, 0.5},
               {true, GL_FRONT, GL_CCW, -0.5, -0.5},
               {true, GL_BACK, GL_CW, 0.5, -0.5}};
  for (int k = 0; k < 4; ++k) {
    if (rows[k].cull) {
      gl.glEnable(GL_CULL_FACE);
    } else {
      gl.glDisable(GL_CULL_FACE);
    }
    gl.glCullFace(rows[k].face);
    gl.glFrontFace(rows[k].front);
    gl.glLoadIdentity();
    gl.glTranslatex(fx(rows[k].x), fx(rows[k].y), 0);
    gl.glScalex(fx(0.45 / 64), fx(0.45 / 64), fx(1));
    gl.glColor4ub(GLubyte(60 + k * 60), GLubyte(250 - k * 50), 120, 255);
    gl.glDrawArrays(GL_TRIANGLES, 0, 6);
  }
  // Culling everything leaves the frame alone.
  gl.glCullFace(GL_FRONT_AND_BACK);
  gl.glLoadIdentity();
  gl.glDrawArrays(GL_TRIANGLES, 0, 6);
}

// Points and lines in frame pixels with the game's fixed-point sizes: the
// scene drawn at a larger render scale.
template <class Gl>
void scene_points_and_lines(Gl& gl, SceneMemory& m) {
  gl.glMatrixMode(GL_PROJECTION);
  gl.glOrthox(0, fx(FRAME), 0, fx(FRAME), fx(-1), fx(1));
  gl.glMatrixMode(GL_MODELVIEW);
  gl.glEnableClientState(GL_VERTEX_ARRAY);
  gl.glEnableClientState(GL_COLOR_ARRAY);
  gl.glVertexPointer(2, GL_FIXED, 0, m.points);
  gl.glColorPointer(4, GL_UNSIGNED_BYTE, 0, m.point_colour);
  const double sizes[4] = {1, 2, 4, 8};
  for (int k = 0; k < 4; ++k) {
    gl.glPointSizex(fx(sizes[k]));
    gl.glDrawArrays(GL_POINTS, k * 2, 2);
  }
  gl.glDisableClientState(GL_COLOR_ARRAY);
  gl.glVertexPointer(2, GL_FIXED, 0, m.lines);
  const double widths[3] = {1, 2, 4};
  for (int k = 0; k < 3; ++k) {
    gl.glLineWidthx(fx(widths[k]));
    gl.glColor4x(fx(1), fx(0.3 + 0.3 * k), fx(0.2), fx(1));
    gl.glDrawArrays(GL_LINES, k * 2, 2);
  }
  gl.glLineWidthx(fx(2));
  gl.glColor4x(fx(0.3), fx(0.6), fx(1), fx(1));
  gl.glDrawArrays(GL_LINES, 6, 2);
}

// A strip and a loop, whose joints a wide line covers otherwise than a
// thin one: compared at one scale only.
template <class Gl>
void scene_line_strip_and_loop(Gl& gl, SceneMemory& m) {
  gl.glMatrixMode(GL_PROJECTION);
  gl.glOrthox(0, fx(FRAME), 0, fx(FRAME), fx(-1), fx(1));
  gl.glMatrixMode(GL_MODELVIEW);
  gl.glEnableClientState(GL_VERTEX_ARRAY);
  gl.glVertexPointer(2, GL_FIXED, 0, m.joined_lines);
  gl.glLineWidthx(fx(3));
  gl.glColor4x(fx(0.3), fx(0.6), fx(1), fx(1));
  gl.glDrawArrays(GL_LINE_STRIP, 0, 5);
  gl.glColor4x(fx(0.9), fx(0.9), fx(0.9), fx(1));
  gl.glLineWidthx(fx(1));
  gl.glDrawArrays(GL_LINE_LOOP, 6, 6);
}

template <class Gl>
void scene_point_sprites(Gl& gl, SceneMemory& m) {
  gl.glGenTextures(1, m.names);
  texture_8x8(gl, m.names[0], GL_RGBA, GL_UNSIGNED_BYTE, m.checker);
  gl.glEnable(GL_TEXTURE_2D);
  gl.glEnable(GL_BLEND);
  gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  gl.glEnable(GL_POINT_SPRITE_OES);
  gl.glTexEnvi(GL_POINT_SPRITE_OES, GL_COORD_REPLACE_OES, GL_TRUE);
  gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  gl.glMatrixMode(GL_PROJECTION);
  gl.glOrthox(0, fx(FRAME), 0, fx(FRAME), fx(-1), fx(1));
  gl.glMatrixMode(GL_MODELVIEW);
  gl.glEnableClientState(GL_VERTEX_ARRAY);
  gl.glEnableClientState(GL_COLOR_ARRAY);
  gl.glVertexPointer(2, GL_FIXED, 0, m.points);
  gl.glColorPointer(4, GL_UNSIGNED_BYTE, 0, m.point_colour);
  // 2 and 1 pixels per texel: no texel edge passes through a pixel centre.
  // (the points centred on pixel corners).
  gl.glPointSize(16);
  gl.glDrawArrays(GL_POINTS, 2, 3);
  gl.glPointSizex(fx(8));
  gl.glDrawArrays(GL_POINTS, 5, 3);
}

template <class Gl>
void scene_scissor(Gl& gl, SceneMemory& m) {
  rect_arrays(gl);
  gl.glEnable(GL_SCISSOR_TEST);
  gl.glScissor(8, 12, 40, 24);
  gl.glClearColor(0.2f, 0.5f, 0.3f, 1);
  gl.glClear(GL_COLOR_BUFFER_BIT);
  gl.glScissor(20, 4, 30, 50);
  draw_rect(gl, m, 0, Rect{-0.9, -0.9, 0.9, 0.9}, {230, 120, 40, 255});
  gl.glDisable(GL_SCISSOR_TEST);
  draw_rect(gl, m, 1, Rect{-0.95, 0.8, 0.95, 0.95}, {40, 120, 230, 255});
  // A viewport of its own: the same rectangle in the lower left quarter.
  gl.glViewport(0, 0, FRAME / 2, FRAME / 2);
  draw_rect(gl, m, 2, Rect{-0.5, -0.5, 0.5, 0.5}, {250, 250, 250, 255});
}

template <class Gl>
void scene_blending_and_alpha_test(Gl& gl, SceneMemory& m) {
  rect_arrays(gl);
  gl.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  gl.glEnable(GL_BLEND);
  const struct {
    GLenum source, destination, equation;
  } blends[6] = {{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD_OES},
                 {GL_ONE, GL_ONE, GL_FUNC_ADD_OES},
                 {GL_DST_COLOR, GL_ZERO, GL_FUNC_ADD_OES},
                 {GL_SRC_ALPHA_SATURATE, GL_ONE, GL_FUNC_ADD_OES},
                 {GL_ONE, GL_ONE, GL_FUNC_REVERSE_SUBTRACT_OES},
                 {GL_ONE_MINUS_DST_ALPHA, GL_SRC_COLOR, GL_FUNC_SUBTRACT_OES}};
  for (int k = 0; k < 6; ++k) {
    gl.glBlendFunc(GL_ONE, GL_ZERO);
    gl.glBlendEquationOES(GL_FUNC_ADD_OES);
    Rect r = tile(k);
    draw_rect(gl, m, k, Rect{r.x0, r.y0, r.x1, (r.y0 + r.y1) / 2}, {200, 90, 30, 160});
    gl.glBlendFunc(blends[k].source, blends[k].destination);
    gl.glBlendEquationOES(blends[k].equation);
    draw_rect(gl, m, k + 6, Rect{(r.x0 + r.x1) / 2, r.y0 + 0.1, r.x1, r.y1}, {60, 160, 220, 100});
  }
  // Alpha test: the smooth alpha ramp is cut at one half.
  gl.glBlendFunc(GL_ONE, GL_ZERO);
  gl.glBlendEquationOES(GL_FUNC_ADD_OES);
  gl.glEnable(GL_ALPHA_TEST);
  gl.glAlphaFuncx(GL_GREATER, fx(0.5));
  gl.glVertexPointer(2, GL_FLOAT, 0, m.float_position);
  gl.glColorPointer(4, GL_FLOAT, 0, m.float_colour);
  gl.glScalex(fx(0.3), fx(0.3), fx(1));
  gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

template <class Gl>
void scene_depth_and_stencil(Gl& gl, SceneMemory& m) {
  rect_arrays(gl);
  gl.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  gl.glEnable(GL_DEPTH_TEST);
  gl.glDepthFunc(GL_LESS);
  draw_rect(gl, m, 0, Rect{-0.8, -0.8, 0.3, 0.3, 0.2}, {250, 60, 60, 255});
  draw_rect(gl, m, 1, Rect{-0.3, -0.3, 0.8, 0.8, -0.2}, {60, 250, 60, 255});
  draw_rect(gl, m, 2, Rect{-0.6, 0.1, 0.6, 0.6, 0.5}, {60, 60, 250, 255});  // behind both
  // A narrower depth range puts the next rectangle in front of all.
  gl.glDepthRangex(0, fx(0.25));
  draw_rect(gl, m, 3, Rect{0.4, -0.9, 0.9, -0.4, 0.9}, {250, 250, 60, 255});
  gl.glDepthRangex(0, fx(1));
  // Coplanar rectangles: polygon offset decides.
  gl.glEnable(GL_POLYGON_OFFSET_FILL);
  gl.glPolygonOffsetx(fx(-1), fx(-2));
  draw_rect(gl, m, 4, Rect{-0.9, 0.4, -0.5, 0.9, -0.2}, {250, 60, 250, 255});
  gl.glDisable(GL_POLYGON_OFFSET_FILL);
  // Stencil: a window marked, then a rectangle drawn only inside it.
  gl.glDisable(GL_DEPTH_TEST);
  gl.glEnable(GL_STENCIL_TEST);
  gl.glStencilFunc(GL_ALWAYS, 1, 0xFF);
  gl.glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  gl.glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  draw_rect(gl, m, 5, Rect{-0.1, -0.95, 0.2, 0.95});
  gl.glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
  gl.glStencilFunc(GL_EQUAL, 1, 0xFF);
  gl.glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
  gl.glStencilMask(0x0F);
  draw_rect(gl, m, 6, Rect{-0.95, -0.5, 0.95, -0.1}, {255, 255, 255, 255});
  gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl.glStencilFunc(GL_EQUAL, 2, 0xFF);
  draw_rect(gl, m, 7, Rect{-0.95, -0.3, 0.95, 0.0}, {20, 200, 200, 255});
}

template <class Gl>
void scene_buffers(Gl& gl, SceneMemory& m) {
  gl.glGenBuffers(2, m.names);
  gl.glBindBuffer(GL_ARRAY_BUFFER, m.names[0]);
  gl.glBufferData(GL_ARRAY_BUFFER, sizeof m.interleaved, nullptr, GL_STATIC_DRAW);
  gl.glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof m.interleaved, m.interleaved);
  gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.names[1]);
  gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof m.buffer_indices, m.buffer_indices, GL_STATIC_DRAW);
  gl.glEnableClientState(GL_VERTEX_ARRAY);
  gl.glEnableClientState(GL_COLOR_ARRAY);
  const GLsizei stride = GLsizei(sizeof(SceneMemory::Interleaved));
  gl.glVertexPointer(2, GL_FIXED, stride, reinterpret_cast<const void*>(0));
  gl.glColorPointer(4, GL_UNSIGNED_BYTE, stride, reinterpret_cast<const void*>(8));
  gl.glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(0));
  gl.glDrawArrays(GL_TRIANGLES, 3, 3);
  // Client indices while only the vertices lie in a buffer.
  gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  gl.glMatrixMode(GL_MODELVIEW);
  gl.glScalex(fx(0.5), fx(0.5), fx(1));
  gl.glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_BYTE, m.byte_indices);
  gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
}

template <class Gl>
void scene_clip_plane_and_logic_op(Gl& gl, SceneMemory& m) {
  rect_arrays(gl);
  gl.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  m.clip_plane[0] = fx(1);
  m.clip_plane[1] = fx(-0.6);
  m.clip_plane[2] = 0;
  m.clip_plane[3] = fx(0.2);
  gl.glClipPlanex(GL_CLIP_PLANE0, m.clip_plane);
  gl.glEnable(GL_CLIP_PLANE0);
  draw_rect(gl, m, 0, Rect{-0.9, -0.9, 0.9, 0.9}, {90, 200, 250, 255});
  gl.glDisable(GL_CLIP_PLANE0);
  gl.glEnable(GL_COLOR_LOGIC_OP);
  gl.glLogicOp(GL_XOR);
  draw_rect(gl, m, 1, Rect{-0.5, -0.5, 0.5, 0.5}, {255, 255, 0, 255});
  gl.glLogicOp(GL_OR_REVERSE);
  draw_rect(gl, m, 2, Rect{0.2, -0.95, 0.95, -0.2}, {10, 200, 70, 255});
  gl.glDisable(GL_COLOR_LOGIC_OP);
}

// The frame copied into a texture, a texture drawn into through a
// framebuffer of its own, and both drawn back into the frame.
template <class Gl>
void scene_copy_and_render_to_texture(Gl& gl, SceneMemory& m) {
  rect_arrays(gl);
  gl.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  draw_rect(gl, m, 0, Rect{-1, -1, 0, 0}, {250, 100, 0, 255});
  draw_rect(gl, m, 1, Rect{-0.75, -0.75, -0.25, -0.25}, {0, 100, 250, 255});
  gl.glGenTextures(2, m.names);
  gl.glBindTexture(GL_TEXTURE_2D, m.names[0]);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl.glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 0, 0, 32, 32, 0);
  gl.glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 24, 24, 4, 4, 8, 8);
  // The second texture is a framebuffer's colour.
  gl.glBindTexture(GL_TEXTURE_2D, m.names[1]);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  gl.glGenFramebuffersOES(1, &m.names[2]);
  gl.glBindFramebufferOES(GL_FRAMEBUFFER_OES, m.names[2]);
  gl.glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, m.names[1], 0);
  m.names[3] = gl.glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES);
  gl.glViewport(0, 0, 16, 16);
  gl.glClearColorx(0, fx(0.5), 0, fx(1));
  gl.glClear(GL_COLOR_BUFFER_BIT);
  draw_rect(gl, m, 2, Rect{-0.5, -1, 1, 0.5}, {255, 255, 255, 255});
  gl.glBindFramebufferOES(GL_FRAMEBUFFER_OES, m.frame[0]);
  gl.glViewport(0, 0, FRAME, FRAME);
  gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  gl.glEnable(GL_TEXTURE_2D);
  gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  gl.glBindTexture(GL_TEXTURE_2D, m.names[0]);
  draw_rect(gl, m, 3, Rect{0.05, 0.05, 0.95, 0.95});
  gl.glBindTexture(GL_TEXTURE_2D, m.names[1]);
  draw_rect(gl, m, 4, Rect{-0.95, 0.1, -0.1, 0.95});
  gl.glDeleteFramebuffersOES(1, &m.names[2]);
}

template <class Gl>
struct Scene {
  std::string_view name;
  void (*draw)(Gl&, SceneMemory&);
};

// The table of scenes, in the order the reference writes them.
template <class Gl>
constexpr std::array<Scene<Gl>, 25> scenes() {
  return {{
      {"fixed_colours_and_matrices", &scene_fixed_colours_and_matrices<Gl>},
      {"vertex_colours", &scene_vertex_colours<Gl>},
      {"texture_environments", &scene_texture_environments<Gl>},
      {"texture_565", &scene_texture_565<Gl>},
      {"texture_4444", &scene_texture_4444<Gl>},
      {"texture_5551", &scene_texture_5551<Gl>},
      {"texture_luminance_alpha", &scene_texture_luminance_alpha<Gl>},
      {"texture_rgb_rows", &scene_texture_rgb_rows<Gl>},
      {"paletted", &scene_paletted<Gl>},
      {"mipmaps", &scene_mipmaps<Gl>},
      {"combine", &scene_combine<Gl>},
      {"second_unit_fixed_texcoords", &scene_second_unit_fixed_texcoords<Gl>},
      {"lighting", &scene_lighting<Gl>},
      {"lighting_colour_material", &scene_lighting_colour_material<Gl>},
      {"fog", &scene_fog<Gl>},
      {"culling", &scene_culling<Gl>},
      {"points_and_lines", &scene_points_and_lines<Gl>},
      {"line_strip_and_loop", &scene_line_strip_and_loop<Gl>},
      {"point_sprites", &scene_point_sprites<Gl>},
      {"scissor", &scene_scissor<Gl>},
      {"blending_and_alpha_test", &scene_blending_and_alpha_test<Gl>},
      {"depth_and_stencil", &scene_depth_and_stencil<Gl>},
      {"buffers", &scene_buffers<Gl>},
      {"clip_plane_and_logic_op", &scene_clip_plane_and_logic_op<Gl>},
      {"copy_and_render_to_texture", &scene_copy_and_render_to_texture<Gl>},
  }};
}

}  // namespace zuk::es1
