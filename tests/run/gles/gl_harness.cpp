/*
 * Gives GL tests a hidden SDL window with a context and an offscreen framebuffer, and turns what
 * they draw into pixels or PNG files. A call to real_gles goes through gl_context, which rebuilds
 * the context when the running test has changed, so GL names and references to the record's
 * contents don't carry over between tests. The framebuffer stays bound after setup, and read_frame
 * reads whichever one is bound at the time. The PNG writer builds its own checksums and
 * uncompressed zlib stream, so it needs no image library.
 */
#include "gl_harness.h"

#include <array>
#include <cstdio>
#include <fstream>

#include <SDL.h>
#include <fmt/format.h>

namespace zuk::run::test {

namespace {

// Bitwise CRC-32 as PNG uses it. The inversion on entry and exit lets a previous result be passed
// as crc to continue over more data.
uint32_t crc32(const uint8_t* data, size_t length, uint32_t crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void put_u32_be(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

// The length field counts the data alone, while the CRC covers the type and the data. type must
// hold at least four characters.
void put_chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  put_u32_be(out, uint32_t(data.size()));
  std::vector<uint8_t> typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  out.insert(out.end(), typed.begin(), typed.end());
  put_u32_be(out, crc32(typed.data(), typed.size()));
}

// A new context with its own layer record and framebuffer for `made`'s
// window; the one before, if any, is deleted with all its GL objects.
void make_fresh_record(GlTestContext& made) {
  if (made.record.context != nullptr) SDL_GL_DeleteContext(made.record.context);
  auto record = create_gles_state(made.window);
  if (!record) {
    ADD_FAILURE() << "create_gles_state: " << record.error().message;
    // ADD_FAILURE only records the failure and lets execution go on, so the abort keeps an
    // unusable record from being used.
    std::abort();
  }
  made.record = std::move(*record);
  GlesApi gles = make_gles(made.record, made.window);
  gles.glGenFramebuffersOES(1, &made.framebuffer);
  gles.glGenRenderbuffersOES(1, &made.colour);
  gles.glBindFramebufferOES(GL_FRAMEBUFFER_EXT, made.framebuffer);
  gles.glBindRenderbufferOES(GL_RENDERBUFFER_EXT, made.colour);
  gles.glRenderbufferStorageOES(GL_RENDERBUFFER_EXT, GL_RGBA8, FRAME_SIZE, FRAME_SIZE);
  gles.glFramebufferRenderbufferOES(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, made.colour);
  if (gles.glCheckFramebufferStatusOES(GL_FRAMEBUFFER_EXT) != GL_FRAMEBUFFER_COMPLETE_EXT) {
    ADD_FAILURE() << "test framebuffer incomplete";
    std::abort();
  }
  gles.glViewport(0, 0, FRAME_SIZE, FRAME_SIZE);
  gles.glClearColor(0, 0, 0, 1);
  gles.glClear(GL_COLOR_BUFFER_BIT);
}

}  // namespace

// The window lives for the process; each test gets a record and context of
// its own, so that no fixed-point flag, cached value or client array of one
// test reaches the next.
GlTestContext& gl_context() {
  static GlTestContext* context = [] {
    auto* made = new GlTestContext;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      ADD_FAILURE() << "SDL_Init: " << SDL_GetError();
      std::abort();
    }
    made->window = SDL_CreateWindow("gles test", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, FRAME_SIZE, FRAME_SIZE,
                                    SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (made->window == nullptr) {
      ADD_FAILURE() << "SDL_CreateWindow: " << SDL_GetError();
      std::abort();
    }
    return made;
  }();
  static const testing::TestInfo* made_for = nullptr;
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  if (context->record.context == nullptr || test != made_for) {
    const bool first = context->record.context == nullptr;
    make_fresh_record(*context);
    // Must be set before the print below: real_gles calls gl_context again, and a stale made_for
    // would make that call rebuild the context and recurse.
    made_for = test;
    if (first) fmt::print("gl driver: {}\n", real_gles().driver_description());
  }
  return *context;
}

GlesApi real_gles() {
  GlTestContext& context = gl_context();
  return make_gles(context.record, context.window);
}

std::vector<uint8_t> read_frame(GlesApi& gles) {
  std::vector<uint8_t> pixels(size_t(FRAME_SIZE) * FRAME_SIZE * 4);
  // Rows are packed without padding, matching the size of the vector. The first row returned is
  // the bottom of the image.
  gles.glPixelStorei(GL_PACK_ALIGNMENT, 1);
  gles.glReadPixels(0, 0, FRAME_SIZE, FRAME_SIZE, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

void write_png(const std::string& name, const std::vector<uint8_t>& rgba, int width, int height) {
  std::vector<uint8_t> raw;
  // Rows go in from last to first because GL stores the bottom row first and PNG the top one. Each
  // row is preceded by filter type 0, meaning unfiltered.
  for (int y = height - 1; y >= 0; --y) {
    raw.push_back(0);
    raw.insert(raw.end(), rgba.begin() + ptrdiff_t(y) * width * 4, rgba.begin() + ptrdiff_t(y + 1) * width * 4);
  }
  // zlib stream of stored deflate blocks.
  std::vector<uint8_t> z = {0x78, 0x01};
  // Adler-32 of the uncompressed bytes, which ends the zlib stream.
  uint32_t a = 1, b = 0;
  for (uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  // A stored block holds at most 65535 bytes: 70000 bytes become blocks of 65535 and 4465, with
  // only the second marked last. The at == 0 test still emits one final block for empty input.
  for (size_t at = 0; at < raw.size() || at == 0;) {
    const size_t n = std::min<size_t>(65535, raw.size() - at);
    const bool last = at + n == raw.size();
    z.push_back(last ? 1 : 0);
    // Length and its complement, low byte first: 4465 is written as 71 11 8E EE in hex.
    z.push_back(uint8_t(n));
    z.push_back(uint8_t(n >> 8));
    z.push_back(uint8_t(~n));
    z.push_back(uint8_t(~n >> 8));
    z.insert(z.end(), raw.begin() + ptrdiff_t(at), raw.begin() + ptrdiff_t(at + n));
    at += n;
    if (last) break;
  }
  put_u32_be(z, (b << 16) | a);
  std::vector<uint8_t> header;
  put_u32_be(header, uint32_t(width));
  put_u32_be(header, uint32_t(height));
  // Eight bits per channel, colour type 6 (RGBA), then default compression and filter methods and
  // no interlacing.
  header.insert(header.end(), {8, 6, 0, 0, 0});
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  put_chunk(file, "IHDR", header);
  put_chunk(file, "IDAT", z);
  put_chunk(file, "IEND", {});
  std::ofstream out(std::string(ZUK_GL_TEST_OUTPUT) + "/" + name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

Gles1OnGl2 unloaded_record() {
  Gles1OnGl2 record;
  fill_with_missing_functions(record.gl);
  record.loaded = 1;
  return record;
}

// Escapes regex metacharacters so that text matches itself: a.b(1) becomes a\.b\(1\).
std::string literal(std::string_view text) {
  std::string pattern;
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

}  // namespace zuk::run::test
