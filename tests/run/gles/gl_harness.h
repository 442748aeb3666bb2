#pragma once

// GL test harness: one hidden SDL window with a desktop OpenGL 2.1
// compatibility context per test process, drawing into a 64 x 64 RGBA
// framebuffer object; layers with no context whose entry points stop or
// record; and the death-test helpers.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "gles/gles.h"

namespace zuk::run::test {

inline constexpr int FRAME_SIZE = 64;

// The process's GL context (made on first use), its layer record and the
// framebuffer the tests draw into, bound and cleared to opaque black.
struct GlTestContext {
  SDL_Window* window = nullptr;
  Gles1OnGl2 record;
  GLuint framebuffer = 0;
  GLuint colour = 0;
};
GlTestContext& gl_context();

// A layer over the test context, made as host code makes it.
GlesApi real_gles();

// The framebuffer's RGBA pixels, bottom row first.
std::vector<uint8_t> read_frame(GlesApi& gles);

// Writes RGBA pixels (bottom row first) as a PNG file in the test output
// folder.
void write_png(const std::string& name, const std::vector<uint8_t>& rgba, int width, int height);

// A record with no context whose every entry point stops with "gl function
// was not loaded": for checks that stop before GL.
Gles1OnGl2 unloaded_record();

// The exact text as a death-test pattern.
std::string literal(std::string_view text);

}  // namespace zuk::run::test
