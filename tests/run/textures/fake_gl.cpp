/*
 * Fakes the GL entry points that the texture hooks call, over one global that stands for the whole
 * GL. fake_gl_record clears that global and fills a record with functions that read or change it,
 * and those that bind, upload, read back or set parameters also add a line to its call list.
 * fake_game_upload changes the same textures without adding a line, so the list shows what the
 * hooks did and not what the game did.
 */
#include "fake_gl.h"

#include <fmt/format.h>

namespace zuk::run::test {

FakeGl fake_gl;

namespace {

void note(std::string line) { fake_gl.calls.push_back(std::move(line)); }

// Looking up an id creates its texture, so one that was never uploaded to reads as 0x0 with no
// pixels.
FakeTexture& bound_texture() { return fake_gl.textures[fake_gl.bound]; }

void store_level0(FakeTexture& texture, uint32_t width, uint32_t height, uint32_t format, const uint8_t* data) {
  texture.width = width;
  texture.height = height;
  // Zeros go in before the null check, so a null upload still gets its new size. For LUMINANCE
  // only red and alpha are then written: a byte 7 becomes 7, 0, 0, 255.
  texture.rgba.assign(size_t(width) * height * 4, 0);
  if (data == nullptr) return;
  for (size_t i = 0; i < size_t(width) * height; ++i) {
    if (format == GL_RGBA) {
      for (size_t k = 0; k < 4; ++k) texture.rgba[4 * i + k] = data[4 * i + k];
    } else if (format == GL_LUMINANCE) {
      texture.rgba[4 * i] = data[i];
      texture.rgba[4 * i + 3] = 255;
    }
  }
}

}  // namespace

Gles1OnGl2 fake_gl_record() {
  fake_gl = FakeGl{};
  Gles1OnGl2 record;
  // This has to come before the assignments below, which replace the functions the tests need.
  fill_with_missing_functions(record.gl);
  record.loaded = 1;
  GlEntryPoints& gl = record.gl;
  gl.glGetIntegerv = [](GLenum pname, GLint* value) {
    switch (pname) {
      case GL_TEXTURE_BINDING_2D: *value = GLint(fake_gl.bound); return;
      case GL_UNPACK_ALIGNMENT: *value = fake_gl.unpack_alignment; return;
      case GL_PACK_ALIGNMENT: *value = fake_gl.pack_alignment; return;
      case GL_ACTIVE_TEXTURE: *value = GL_TEXTURE0; return;
      default: *value = 0;
    }
  };
  // Levels other than 0 report size 0, and a pname other than the width gives the height.
  gl.glGetTexLevelParameteriv = [](GLenum, GLint level, GLenum pname, GLint* value) {
    const FakeTexture& texture = bound_texture();
    *value = level != 0 ? 0 : pname == GL_TEXTURE_WIDTH ? GLint(texture.width) : GLint(texture.height);
  };
  gl.glGetTexImage = [](GLenum, GLint, GLenum, GLenum, void* pixels) {
    note(fmt::format("glGetTexImage {}", fake_gl.bound));
    const FakeTexture& texture = bound_texture();
    // Rows are copied without padding, whatever the pack alignment, so the caller's buffer must
    // hold width * height * 4 bytes.
    std::copy(texture.rgba.begin(), texture.rgba.end(), static_cast<uint8_t*>(pixels));
  };
  gl.glPixelStorei = [](GLenum pname, GLint value) {
    // Pack alignment changes are kept but not listed, and any other pname is taken as the unpack
    // alignment.
    if (pname == GL_PACK_ALIGNMENT) {
      fake_gl.pack_alignment = value;
      return;
    }
    note(fmt::format("glPixelStorei {:#x} {}", pname, value));
    fake_gl.unpack_alignment = value;
  };
  gl.glTexParameteri = [](GLenum, GLenum pname, GLint value) {
    note(fmt::format("glTexParameteri {} {:#x} {}", fake_gl.bound, pname, value));
    bound_texture().parameters[pname] = value;
  };
  gl.glBindTexture = [](GLenum, GLuint id) {
    note(fmt::format("glBindTexture {}", id));
    fake_gl.bound = id;
  };
  gl.glTexImage2D = [](GLenum, GLint, GLint, GLsizei width, GLsizei height, GLint, GLenum format, GLenum,
                       const void* pixels) {
    note(fmt::format("glTexImage2D {} {}x{}", fake_gl.bound, width, height));
    store_level0(bound_texture(), uint32_t(width), uint32_t(height), format, static_cast<const uint8_t*>(pixels));
  };
  return record;
}

void fake_game_upload(uint32_t id, uint32_t width, uint32_t height, uint32_t format, const uint8_t* data,
                      bool failed) {
  // A refused upload still binds the texture, which keeps its older size and pixels.
  fake_gl.bound = id;
  if (!failed) store_level0(bound_texture(), width, height, format, data);
}

}  // namespace zuk::run::test
