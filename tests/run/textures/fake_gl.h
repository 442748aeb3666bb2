#pragma once

// A GL for the texture hooks without a context: it keeps, per texture, the
// level-0 size and RGBA pixels and the parameters set, and lists the calls
// the hooks make that change or read textures.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "gles/gles.h"

namespace zuk::run::test {

struct FakeTexture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
  std::map<GLenum, GLint> parameters;
};

struct FakeGl {
  std::map<uint32_t, FakeTexture> textures;
  uint32_t bound = 0;
  GLint unpack_alignment = 4;
  GLint pack_alignment = 4;
  // "glTexImage2D 7 8x8", "glGetTexImage 7", "glBindTexture 7",
  // "glPixelStorei 0xcf5 1", "glTexParameteri 7 0x2801 9987".
  std::vector<std::string> calls;
};

extern FakeGl fake_gl;

// Resets fake_gl and gives a layer record whose texture calls act on it;
// every other entry point stops.
Gles1OnGl2 fake_gl_record();

// What the game's own upload leaves in GL: the texture bound and, unless
// the upload failed, its new level 0. RGBA and LUMINANCE bytes are kept as
// GL would give them back; other formats read back as zeros.
void fake_game_upload(uint32_t id, uint32_t width, uint32_t height, uint32_t format, const uint8_t* data,
                      bool failed = false);

}  // namespace zuk::run::test
