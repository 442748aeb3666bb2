#pragma once

// OpenGL ES 1.1 on desktop OpenGL 2.1 (compatibility profile with
// EXT_framebuffer_object).
//
// Contract:
// - Every call runs on the game thread with the record's context current;
//   host code gets a GlesApi from make_gles right before its GL calls and
//   drops it afterwards. Only glcheck_right and glcheck_wrong are shared
//   with other threads (atomics).
// - Pointer arguments are host pointers (the import handler turns guest
//   addresses into host ones), or offsets into the bound buffer where GL
//   takes one.
// - An enumerant or parameter the layer does not expect stops the program
//   with a message naming the function and the value; errors desktop GL
//   raises itself stay in GL for glGetError.
// - GLfixed values become floats as value x 2^-16.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "gles/gles_state.h"
#include "gles/pvrtc.h"

struct SDL_Window;

namespace zuk::run {

// Cached answers found right and wrong under ZUK_GLCHECK.
extern std::atomic<uint64_t> glcheck_right;
extern std::atomic<uint64_t> glcheck_wrong;

enum class ParamType : uint8_t { Boolean = 0, Float = 1, Int = 2, FloatSpecial = 3 };

struct ParamInfo {
  uint32_t pname;
  ParamType type_;
  uint8_t component_count;
};

// The table of the query operations.
std::span<const ParamInfo> get_parameters();

// A record holding a new desktop OpenGL 2.1 context for the window; loads no
// entry points.
Result<Gles1OnGl2> create_gles_state(SDL_Window* window);

// GLfixed -> float, value x 2^-16: the int rounded to float and scaled by
// a power of two, which is exactly the double product rounded once.
inline float fixed_to_float(GLfixed value) { return float(value) * 0x1p-16f; }

class GlesApi {
 public:
  explicit GlesApi(Gles1OnGl2& record) : state(record) {}

  Gles1OnGl2& state;

  std::string driver_description();
  GLenum glGetError();
  void glEnable(GLenum cap);
  GLboolean glIsEnabled(GLenum cap);
  void glDisable(GLenum cap);
  void glClientActiveTexture(GLenum texture);
  void glEnableClientState(GLenum array);
  void glDisableClientState(GLenum array);
  void glGetBooleanv(GLenum pname, GLboolean* params);
  void glGetFloatv(GLenum pname, GLfloat* params);
  void glGetIntegerv(GLenum pname, GLint* params);
  void glGetTexEnviv(GLenum target, GLenum pname, GLint* params);
  void glGetTexEnvfv(GLenum target, GLenum pname, GLfloat* params);
  void glGetPointerv(GLenum pname, void** params);
  void glHint(GLenum target, GLenum mode);
  void glFinish();
  void glFlush();
  const GLubyte* glGetString(GLenum name);
  void glAlphaFunc(GLenum func, GLfloat ref);
  void glAlphaFuncx(GLenum func, GLfixed ref);
  void glBlendFunc(GLenum sfactor, GLenum dfactor);
  void glBlendEquationOES(GLenum mode);
  void glColorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha);
  void glClipPlanef(GLenum plane, const GLfloat* equation);
  void glClipPlanex(GLenum plane, const GLfixed* equation);
  void glCullFace(GLenum mode);
  void glDepthFunc(GLenum func);
  void glDepthMask(GLboolean flag);
  void glDepthRangef(GLfloat near_value, GLfloat far_value);
  void glDepthRangex(GLfixed near_value, GLfixed far_value);
  void glFrontFace(GLenum mode);
  void glPolygonOffset(GLfloat factor, GLfloat units);
  void glPolygonOffsetx(GLfixed factor, GLfixed units);
  void glSampleCoverage(GLfloat value, GLboolean invert);
  void glSampleCoveragex(GLfixed value, GLboolean invert);
  void glShadeModel(GLenum mode);
  void glScissor(GLint x, GLint y, GLsizei width, GLsizei height);
  void glViewport(GLint x, GLint y, GLsizei width, GLsizei height);
  void glLineWidth(GLfloat width);
  void glLineWidthx(GLfixed width);
  void glStencilFunc(GLenum func, GLint ref, GLuint mask);
  void glStencilOp(GLenum fail, GLenum zfail, GLenum zpass);
  void glStencilMask(GLuint mask);
  void glLogicOp(GLenum opcode);
  void glPointSize(GLfloat size);
  void glPointSizex(GLfixed size);
  void glPointParameterf(GLenum pname, GLfloat param);
  void glPointParameterx(GLenum pname, GLfixed param);
  void glPointParameterfv(GLenum pname, const GLfloat* params);
  void glPointParameterxv(GLenum pname, const GLfixed* params);
  void glFogf(GLenum pname, GLfloat param);
  void glFogx(GLenum pname, GLfixed param);
  void glFogfv(GLenum pname, const GLfloat* params);
  void glFogxv(GLenum pname, const GLfixed* params);
  void glLightf(GLenum light, GLenum pname, GLfloat param);
  void glLightx(GLenum light, GLenum pname, GLfixed param);
  void glLightfv(GLenum light, GLenum pname, const GLfloat* params);
  void glLightxv(GLenum light, GLenum pname, const GLfixed* params);
  void glLightModelf(GLenum pname, GLfloat param);
  void glLightModelx(GLenum pname, GLfixed param);
  void glLightModelfv(GLenum pname, const GLfloat* params);
  void glLightModelxv(GLenum pname, const GLfixed* params);
  void glMaterialf(GLenum face, GLenum pname, GLfloat param);
  void glMaterialx(GLenum face, GLenum pname, GLfixed param);
  void glMaterialfv(GLenum face, GLenum pname, const GLfloat* params);
  void glMaterialxv(GLenum face, GLenum pname, const GLfixed* params);
  GLboolean glIsBuffer(GLuint buffer);
  void glGenBuffers(GLsizei n, GLuint* buffers);
  void glDeleteBuffers(GLsizei n, const GLuint* buffers);
  void glBindBuffer(GLenum target, GLuint buffer);
  void glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage);
  void glBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data);
  void glColor4f(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha);
  void glColor4x(GLfixed red, GLfixed green, GLfixed blue, GLfixed alpha);
  void glColor4ub(GLubyte red, GLubyte green, GLubyte blue, GLubyte alpha);
  void glNormal3f(GLfloat nx, GLfloat ny, GLfloat nz);
  void glNormal3x(GLfixed nx, GLfixed ny, GLfixed nz);
  void glColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer);
  void glNormalPointer(GLenum type, GLsizei stride, const void* pointer);
  void glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer);
  void glVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer);
  void glDrawArrays(GLenum mode, GLint first, GLsizei count);
  void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices);
  // glDrawElements of a u16 index list in host memory (a replacement list
  // of host code): read where it lies, so neither taken for an offset into
  // a bound element buffer nor checked against the client memory; the
  // vertex arrays it names are the game's, and are checked as for any draw.
  void draw_host_indices(GLenum mode, std::span<const uint16_t> indices);
  void glClear(GLbitfield mask);
  void glClearColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha);
  void glClearColorx(GLfixed red, GLfixed green, GLfixed blue, GLfixed alpha);
  void glClearDepthf(GLfloat depth);
  void glClearDepthx(GLfixed depth);
  void glClearStencil(GLint s);
  void glPixelStorei(GLenum pname, GLint param);
  void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels);
  void glGenTextures(GLsizei n, GLuint* textures);
  void glDeleteTextures(GLsizei n, const GLuint* textures);
  void glActiveTexture(GLenum texture);
  GLboolean glIsTexture(GLuint texture);
  void glBindTexture(GLenum target, GLuint texture);
  void glTexParameteri(GLenum target, GLenum pname, GLint param);
  void glTexParameterf(GLenum target, GLenum pname, GLfloat param);
  void glTexParameterx(GLenum target, GLenum pname, GLfixed param);
  void glTexParameteriv(GLenum target, GLenum pname, const GLint* params);
  void glTexParameterfv(GLenum target, GLenum pname, const GLfloat* params);
  void glTexParameterxv(GLenum target, GLenum pname, const GLfixed* params);
  void glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border,
                    GLenum format, GLenum type, const void* pixels);
  void glTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,
                       GLenum format, GLenum type, const void* pixels);
  void glCompressedTexImage2D(GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height,
                              GLint border, GLsizei image_size, const void* data);
  void glCopyTexImage2D(GLenum target, GLint level, GLenum internalformat, GLint x, GLint y, GLsizei width,
                        GLsizei height, GLint border);
  void glCopyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y,
                           GLsizei width, GLsizei height);
  void glTexEnvf(GLenum target, GLenum pname, GLfloat param);
  void glTexEnvx(GLenum target, GLenum pname, GLfixed param);
  void glTexEnvi(GLenum target, GLenum pname, GLint param);
  void glTexEnvfv(GLenum target, GLenum pname, const GLfloat* params);
  void glTexEnvxv(GLenum target, GLenum pname, const GLfixed* params);
  void glTexEnviv(GLenum target, GLenum pname, const GLint* params);
  void glMultiTexCoord4f(GLenum target, GLfloat s, GLfloat t, GLfloat r, GLfloat q);
  void glMultiTexCoord4x(GLenum target, GLfixed s, GLfixed t, GLfixed r, GLfixed q);
  void glMatrixMode(GLenum mode);
  void glLoadIdentity();
  void glLoadMatrixf(const GLfloat* m);
  void glLoadMatrixx(const GLfixed* m);
  void glMultMatrixf(const GLfloat* m);
  void glMultMatrixx(const GLfixed* m);
  void glPushMatrix();
  void glPopMatrix();
  void glOrthof(GLfloat left, GLfloat right, GLfloat bottom, GLfloat top, GLfloat near_value, GLfloat far_value);
  void glOrthox(GLfixed left, GLfixed right, GLfixed bottom, GLfixed top, GLfixed near_value, GLfixed far_value);
  void glFrustumf(GLfloat left, GLfloat right, GLfloat bottom, GLfloat top, GLfloat near_value, GLfloat far_value);
  void glFrustumx(GLfixed left, GLfixed right, GLfixed bottom, GLfixed top, GLfixed near_value, GLfixed far_value);
  void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z);
  void glRotatex(GLfixed angle, GLfixed x, GLfixed y, GLfixed z);
  void glScalef(GLfloat x, GLfloat y, GLfloat z);
  void glScalex(GLfixed x, GLfixed y, GLfixed z);
  void glTranslatef(GLfloat x, GLfloat y, GLfloat z);
  void glTranslatex(GLfixed x, GLfixed y, GLfixed z);
  void glGenFramebuffersOES(GLsizei n, GLuint* framebuffers);
  void glGenRenderbuffersOES(GLsizei n, GLuint* renderbuffers);
  GLboolean glIsFramebufferOES(GLuint framebuffer);
  GLboolean glIsRenderbufferOES(GLuint renderbuffer);
  void glBindFramebufferOES(GLenum target, GLuint framebuffer);
  void glBindRenderbufferOES(GLenum target, GLuint renderbuffer);
  void glRenderbufferStorageOES(GLenum target, GLenum internalformat, GLsizei width, GLsizei height);
  void glFramebufferRenderbufferOES(GLenum target, GLenum attachment, GLenum renderbuffer_target,
                                    GLuint renderbuffer);
  void glFramebufferTexture2DOES(GLenum target, GLenum attachment, GLenum texture_target, GLuint texture,
                                 GLint level);
  void glGetFramebufferAttachmentParameterivOES(GLenum target, GLenum attachment, GLenum pname, GLint* params);
  void glGetRenderbufferParameterivOES(GLenum target, GLenum pname, GLint* params);
  GLenum glCheckFramebufferStatusOES(GLenum target);
  void glDeleteFramebuffersOES(GLsizei n, const GLuint* framebuffers);
  void glDeleteRenderbuffersOES(GLsizei n, const GLuint* renderbuffers);
  void glGenerateMipmapOES(GLenum target);
  void glGetBufferParameteriv(GLenum target, GLenum pname, GLint* params);
  void* glMapBufferOES(GLenum target, GLenum access);
  GLboolean glUnmapBufferOES(GLenum target);
};

// Makes the record's context current on the window and loads the entry
// points when another context is current or none were loaded yet.
GlesApi make_gles(Gles1OnGl2& record, SDL_Window* window);

// glIsEnabled(GL_FOG) through the cache.
bool fog_enabled_cached(Gles1OnGl2& record);

// glCompressedTexImage2D of the four PVRTC formats; false for any other.
bool compressed_tex_image_pvrtc(GlesApi& gles, GLenum target, GLint level, GLenum internalformat,
                                GLsizei width, GLsizei height, GLint border, const void* data,
                                GLsizei image_size);

// An array description for read_vertex_xy.
struct VertexArrayView {
  uint32_t present = 0;
  const uint8_t* data = nullptr;
  int32_t size = 0;
  uint32_t type = 0;
  int32_t stride = 0;
};

// x and y of one vertex; nothing for another type, or when the vertex's
// bytes do not lie inside `readable`.
std::optional<std::pair<float, float>> read_vertex_xy(const VertexArrayView& view, uint32_t vertex_index,
                                                       std::span<const uint8_t> readable);
// The first `count` (1 to 3) components of one vertex, the rest 0; the same
// types and bounds as read_vertex_xy.
std::optional<std::array<float, 3>> read_vertex_components(const VertexArrayView& view, uint32_t vertex_index,
                                                          uint32_t count, std::span<const uint8_t> readable);

}  // namespace zuk::run
