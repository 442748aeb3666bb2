/*
 * Stands in for part of GL by noting each call as a line of text, so that the calls made through a
 * record can be read back without a context. The record starts as the one whose entry points stop,
 * and a chosen set is then replaced; a call outside that set still stops. The replacements are
 * plain function pointers with no room for state, so the list of calls and the extension string
 * are globals shared by every record.
 */
#include "recording_gl.h"

#include <fmt/format.h>

#include "common/text.h"
#include "gl_harness.h"

namespace zuk::run::test {

std::vector<std::string> gl_calls;
// glGetString hands out a pointer into this string, so assigning to it can invalidate a pointer
// obtained earlier.
std::string recorded_extensions = "GL_ARB_multitexture GL_EXT_texture_lod_bias";

namespace {

void note(std::string line) { gl_calls.push_back(std::move(line)); }

}  // namespace

// Empties the shared list, so lines from an earlier record must be read before another is made.
Gles1OnGl2 recording_record() {
  Gles1OnGl2 record = unloaded_record();
  gl_calls.clear();
  GlEntryPoints& gl = record.gl;
  gl.glTexEnvf = [](GLenum t, GLenum p, GLfloat v) { note(fmt::format("glTexEnvf({:#x}, {:#x}, {})", t, p, float_display(v))); };
  gl.glTexEnvi = [](GLenum t, GLenum p, GLint v) { note(fmt::format("glTexEnvi({:#x}, {:#x}, {})", t, p, v)); };
  // Only the first value is noted; a colour's other components leave no trace in the line.
  gl.glTexEnvfv = [](GLenum t, GLenum p, const GLfloat* v) {
    note(fmt::format("glTexEnvfv({:#x}, {:#x}, {})", t, p, float_display(v[0])));
  };
  gl.glTexEnviv = [](GLenum t, GLenum p, const GLint* v) { note(fmt::format("glTexEnviv({:#x}, {:#x}, {})", t, p, v[0])); };
  // Answers every name with the extension string, not just GL_EXTENSIONS.
  gl.glGetString = [](GLenum name) -> const GLubyte* {
    note(fmt::format("glGetString({:#x})", name));
    return reinterpret_cast<const GLubyte*>(recorded_extensions.c_str());
  };
  gl.glLightModelf = [](GLenum p, GLfloat v) { note(fmt::format("glLightModelf({:#x}, {})", p, float_display(v))); };
  gl.glLightModeli = [](GLenum p, GLint v) { note(fmt::format("glLightModeli({:#x}, {})", p, v)); };
  // Reads four values whatever the parameter, so the caller's array must hold four.
  gl.glLightModelfv = [](GLenum p, const GLfloat* v) {
    note(fmt::format("glLightModelfv({:#x}, {}, {}, {}, {})", p, float_display(v[0]), float_display(v[1]),
                     float_display(v[2]), float_display(v[3])));
  };
  gl.glLightf = [](GLenum l, GLenum p, GLfloat v) { note(fmt::format("glLightf({:#x}, {:#x}, {})", l, p, float_display(v))); };
  gl.glLighti = [](GLenum l, GLenum p, GLint v) { note(fmt::format("glLighti({:#x}, {:#x}, {})", l, p, v)); };
  gl.glFogf = [](GLenum p, GLfloat v) { note(fmt::format("glFogf({:#x}, {})", p, float_display(v))); };
  gl.glFogi = [](GLenum p, GLint v) { note(fmt::format("glFogi({:#x}, {})", p, v)); };
  gl.glMaterialfv = [](GLenum f, GLenum p, const GLfloat* v) {
    note(fmt::format("glMaterialfv({:#x}, {:#x}, {})", f, p, float_display(v[0])));
  };
  // Writes a single integer, 0 for names other than the two limits.
  gl.glGetIntegerv = [](GLenum p, GLint* v) {
    note(fmt::format("glGetIntegerv({:#x})", p));
    *v = p == GL_MAX_CLIP_PLANES ? 6 : p == GL_MAX_TEXTURE_SIZE ? 2048 : 0;
  };
  return record;
}

}  // namespace zuk::run::test
