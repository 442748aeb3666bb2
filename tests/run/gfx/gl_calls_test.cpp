/*
 * Checks the layer that carries out a guest program's OpenGL ES calls on desktop GL, by handing it
 * register records and then asking GL directly what it now holds. A call takes its first four
 * arguments from registers and the rest from stack words in guest memory; pointers are guest
 * addresses, and a range that runs past the end of guest memory must stop the guest before GL sees
 * it. The fixtures build on one another: one makes calls, one replaces the global hooks with
 * recorders, one draws into small framebuffers and compares pixels. Several tests are tables whose
 * rows share one GL context, so the order of rows and the setup before each one matter. The last
 * tests need environment variables that are set before their process starts, for the render scale
 * and the trace lines.
 */
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <SDL.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "core/cpu.h"
#include "core/game_dispatch.h"
#include "core/os_function_table.h"
#include "gfx/gl_calls.h"
#include "gfx_fixture.h"
#include "gles/gles.h"

namespace zuk::run {
namespace {

using test::WindowTest;

// Guest scratch memory the calls read and write.
constexpr uint32_t DATA = 0x00300000;
// Results go 64 KiB above DATA, so the inputs a test writes at DATA and the names or answers
// stored here do not overwrite each other.
constexpr uint32_t OUT = 0x00310000;
// Guest memory ends at 2^32, so 256 bytes remain from this address. A list of 64 names of 4 bytes
// would still fit; the 65 names used below need 260 bytes and do not.
constexpr uint32_t END_OF_MEMORY = 0xFFFFFF00;

// Float arguments travel in integer registers as their raw bit pattern, not as a converted number:
// bits(1) is 0x3F800000, where a plain cast would give 1.
uint32_t bits(float value) { return std::bit_cast<uint32_t>(value); }
// 16.16 fixed point: fixed(0.5) is 0x8000 and fixed(2) is 0x20000. The step through int32_t is
// needed for negative values, since converting a negative double straight to an unsigned type is
// undefined; fixed(-1) becomes 0xFFFF0000. Digits below 1/65536 are cut off, so tests that compare
// exact bytes use values such as 0.25 or 0.375.
constexpr uint32_t fixed(double value) { return uint32_t(int32_t(value * 65536)); }

using Matrix = std::array<float, 16>;

Matrix identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// Column-major a * b, as GL multiplies the current matrix.
Matrix multiply(const Matrix& a, const Matrix& b) {
  // Element (row, column) lies at column * 4 + row. The new matrix stands on the right, so it acts
  // on vertices before the matrix that was current; swapping a and b would still pass for pure
  // scales and fail once a translation follows a scale.
  Matrix out{};
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[size_t(k * 4 + row)] * b[size_t(column * 4 + k)];
      out[size_t(column * 4 + row)] = sum;
    }
  }
  return out;
}

Matrix scale(float x, float y, float z) { return {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1}; }
// The offsets sit in elements 12 to 14, the last column. In a row-major reading the same array
// would be the transposed matrix.
Matrix translate(float x, float y, float z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }
// About z by 90 degrees.
Matrix quarter_turn() { return {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }
// The matrix glOrtho is defined to multiply by. For ortho(-2, 2, -1, 1, -1, 3) the diagonal is
// 0.5, 1, -0.5 and 1, and only z has an offset, -(3 - 1) / 4 = -0.5.
Matrix ortho(float l, float r, float b, float t, float n, float f) {
  return {2 / (r - l), 0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, -2 / (f - n), 0,
          -(r + l) / (r - l), -(t + b) / (t - b), -(f + n) / (f - n), 1};
}
// The matrix glFrustum is defined to multiply by; the -1 in element 11 makes w the negated z. For
// frustum(-1, 1, -1, 1, 1, 3), x and y keep a factor of 1, element 10 is -4 / 2 = -2 and element
// 14 is -6 / 2 = -3.
Matrix frustum(float l, float r, float b, float t, float n, float f) {
  return {2 * n / (r - l), 0, 0, 0, 0, 2 * n / (t - b), 0, 0, (r + l) / (r - l), (t + b) / (t - b),
          -(f + n) / (f - n), -1, 0, 0, -2 * f * n / (f - n), 0};
}

// Base of the window tests here. call() goes through the handler as the guest would, while gl()
// reaches the host's entry points past it; comparing the two shows what the layer changed on the
// way.
class GlCallTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The hooks are one global table that outlives a test. It is set to the defaults here and
    // again in TearDown, so that recorders installed by a derived fixture neither reach the next
    // test nor run while the window is closed.
    gl_call_hooks = default_gl_call_hooks();
  }
  void TearDown() override {
    gl_call_hooks = default_gl_call_hooks();
    WindowTest::TearDown();
  }

  const GuestMemory& memory() { return state().core.memory; }
  const GlEntryPoints& gl() { return window().gles_state.gl; }

  // The call from a record in the middle of guest code, the stack words at
  // its sp; the record afterwards.
  Cpu call(std::string_view name, std::array<uint32_t, 4> registers, std::vector<uint32_t> stack = {},
           bool* handled = nullptr) {
    Cpu cpu = running_cpu(registers);
    // All five stack slots are written for every call, with 0 where the test gives no word, so a
    // call cannot pick up an argument left by an earlier one. Five are enough for the longest
    // signatures used, glTexImage2D and glTexSubImage2D: nine arguments, four of them in
    // registers. Further words in `stack` would be ignored.
    for (size_t k = 0; k < 5; ++k) memory().write_u32(cpu.r[13] + uint32_t(4 * k), k < stack.size() ? stack[k] : 0);
    const bool served = handle_gl_call(state(), cpu, name);
    // Without `handled` the call is expected to be served and the test fails if it is not. A test
    // that wants to see a refusal, or does not care, passes the pointer and judges the result
    // itself.
    if (handled != nullptr) {
      *handled = served;
    } else {
      EXPECT_TRUE(served) << name;
    }
    return cpu;
  }

  // Asks host GL, not the handler, so sizes come back as GL holds them, already multiplied by the
  // render scale where that applies. The buffer has room for 16 values, as many as a matrix, so a
  // `count` smaller than what GL writes for the name does not overrun it; a `count` above 16
  // would.
  std::vector<int32_t> ints(GLenum pname, size_t count) {
    std::vector<GLint> values(16, 0);
    gl().glGetIntegerv(pname, values.data());
    return {values.begin(), values.begin() + long(count)};
  }
  std::vector<float> floats(GLenum pname, size_t count) {
    std::vector<GLfloat> values(16, 0);
    gl().glGetFloatv(pname, values.data());
    return {values.begin(), values.begin() + long(count)};
  }
  void write_floats(uint32_t address, std::vector<float> values) {
    for (size_t k = 0; k < values.size(); ++k) memory().write_f32(address + uint32_t(4 * k), values[k]);
  }
  void write_words(uint32_t address, std::vector<uint32_t> values) {
    for (size_t k = 0; k < values.size(); ++k) memory().write_u32(address + uint32_t(4 * k), values[k]);
  }
};

// The ASSERT leaves only this helper, not the calling test, which goes on with its next check. The
// tolerance of 1e-4 takes up rounding in the chained matrix products.
void expect_near(const std::vector<float>& actual, const std::vector<float>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t k = 0; k < actual.size(); ++k) EXPECT_NEAR(actual[k], expected[k], 1e-4) << "element " << k;
}

// One row per served name: registers, stack words, what GL holds after it
// and r0. The rows run in order on one context, so earlier rows set up
// later ones.
TEST_F(GlCallTest, EveryNameReachesGlWithItsArguments) {
  // `before` prepares guest memory or bindings right before the call, and `check` sees the record
  // the call returned. An empty `before` is skipped; `check` has no such test, so a row with
  // nothing to look at must pass `none`.
  struct Row {
    const char* name;
    std::array<uint32_t, 4> registers;
    std::vector<uint32_t> stack;
    std::function<void()> before;
    std::function<void(const Cpu&)> check;
  };
  // A copy of the modelview matrix kept by the test. Each matrix row applies its own step to this
  // copy and compares it with GL's, so a row tests the product of everything before it and not one
  // matrix alone.
  Matrix expected = identity();
  // The step runs when the row is checked, not when the table is built. After glLoadIdentity and
  // glScalef(2, 3, 4) the copy has the diagonal 2, 3, 4; glScalex(0.5, 1, 1) then makes it 1, 3,
  // 4. `expected` is captured by reference so that all rows work on the same copy.
  auto matrix_is = [&](std::function<Matrix(const Matrix&)> step) {
    return [this, &expected, step](const Cpu&) {
      expected = step(expected);
      expect_near(floats(GL_MODELVIEW_MATRIX, 16), std::vector<float>(expected.begin(), expected.end()));
    };
  };
  auto ints_are = [this](GLenum pname, std::vector<int32_t> values) {
    return [this, pname, values](const Cpu&) { EXPECT_EQ(ints(pname, values.size()), values); };
  };
  auto floats_are = [this](GLenum pname, std::vector<float> values) {
    return [this, pname, values](const Cpu&) { expect_near(floats(pname, values.size()), values); };
  };
  auto enabled_is = [this](GLenum cap, bool on) {
    return [this, cap, on](const Cpu&) { EXPECT_EQ(gl().glIsEnabled(cap) == GL_TRUE, on); };
  };
  auto floats_at = [this](uint32_t address, std::vector<float> values) {
    return [this, address, values] { write_floats(address, values); };
  };
  // Returns the write instead of doing it. The rows reuse the same few addresses, so each must
  // write its input just before its own call, or the last row's data would be there for all of
  // them.
  auto words_at = [this](uint32_t address, std::vector<uint32_t> values) {
    return [this, address, values] { write_words(address, values); };
  };
  auto env_is = [this](GLenum pname, std::vector<float> values) {
    return [this, pname, values](const Cpu&) {
      std::vector<GLfloat> got(4, 0);
      gl().glGetTexEnvfv(GL_TEXTURE_ENV, pname, got.data());
      expect_near({got.begin(), got.begin() + long(values.size())}, values);
    };
  };
  auto generated = [this](const Cpu&) { EXPECT_NE(memory().read_u32(OUT), 0u); };
  auto none = [](const Cpu&) {};
  // Object names are known only once the glGen rows have run, but the registers of all rows are
  // filled in while the table is built, when these are still 0. That is why the bind rows in the
  // table bind 0, and why later rows take the real names inside `before`, where the reference
  // captures see the stored values.
  uint32_t texture = 0;
  uint32_t buffer = 0;
  uint32_t framebuffer = 0;
  uint32_t renderbuffer = 0;
  // The scale this process runs at, so that the size GL reports for a renderbuffer can be
  // predicted whatever the setting: 16 wide at scale 2 is 32 in GL.
  const uint32_t scale_now = uint32_t(*render_scale());

  // Order carries meaning here. glPushMatrix saves the identity and raises the stack depth to 2,
  // so glPopMatrix must bring the identity back after four changes. Buffers, textures and
  // framebuffers are generated, used and deleted in that order, and the pointers are declared
  // before the draws that read them.
  const std::vector<Row> rows = {
      {"glMatrixMode", {GL_MODELVIEW}, {}, {}, ints_are(GL_MATRIX_MODE, {GL_MODELVIEW})},
      {"glLoadIdentity", {}, {}, {}, matrix_is([](const Matrix&) { return identity(); })},
      {"glPushMatrix", {}, {}, {}, ints_are(GL_MODELVIEW_STACK_DEPTH, {2})},
      {"glScalef", {bits(2), bits(3), bits(4)}, {}, {}, matrix_is([](const Matrix& m) { return multiply(m, scale(2, 3, 4)); })},
      {"glScalex", {fixed(0.5), fixed(1), fixed(1)}, {}, {}, matrix_is([](const Matrix& m) { return multiply(m, scale(0.5, 1, 1)); })},
      {"glTranslatef", {bits(1), bits(2), bits(3)}, {}, {}, matrix_is([](const Matrix& m) { return multiply(m, translate(1, 2, 3)); })},
      {"glTranslatex", {fixed(1), 0, fixed(-1)}, {}, {}, matrix_is([](const Matrix& m) { return multiply(m, translate(1, 0, -1)); })},
      {"glPopMatrix", {}, {}, {}, matrix_is([](const Matrix&) { return identity(); })},
      {"glLoadMatrixf", {DATA}, {}, floats_at(DATA, {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 1, 1, 1}),
       matrix_is([](const Matrix&) { return Matrix{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 1, 1, 1}; })},
      {"glMultMatrixf", {DATA}, {}, floats_at(DATA, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1}),
       matrix_is([](const Matrix& m) { return multiply(m, translate(3, 0, 0)); })},
      {"glLoadMatrixx", {DATA}, {},
       words_at(DATA, {fixed(1), 0, 0, 0, 0, fixed(1), 0, 0, 0, 0, fixed(1), 0, 0, 0, 0, fixed(1)}),
       matrix_is([](const Matrix&) { return identity(); })},
      {"glMultMatrixx", {DATA}, {},
       words_at(DATA, {fixed(2), 0, 0, 0, 0, fixed(2), 0, 0, 0, 0, fixed(2), 0, 0, 0, 0, fixed(1)}),
       matrix_is([](const Matrix& m) { return multiply(m, scale(2, 2, 2)); })},
      {"glRotatef", {bits(90), 0, 0, bits(1)}, {}, {}, matrix_is([](const Matrix& m) { return multiply(m, quarter_turn()); })},
      {"glRotatex", {fixed(90), 0, 0, fixed(1)}, {}, {}, matrix_is([](const Matrix& m) { return multiply(m, quarter_turn()); })},
      {"glOrthof", {bits(-2), bits(2), bits(-1), bits(1)}, {bits(-1), bits(3)}, {},
       matrix_is([](const Matrix& m) { return multiply(m, ortho(-2, 2, -1, 1, -1, 3)); })},
      {"glOrthox", {fixed(-1), fixed(1), fixed(-1), fixed(1)}, {fixed(-1), fixed(1)}, {},
       matrix_is([](const Matrix& m) { return multiply(m, ortho(-1, 1, -1, 1, -1, 1)); })},
      {"glFrustumf", {bits(-1), bits(1), bits(-1), bits(1)}, {bits(1), bits(3)}, {},
       matrix_is([](const Matrix& m) { return multiply(m, frustum(-1, 1, -1, 1, 1, 3)); })},
      {"glFrustumx", {fixed(-1), fixed(1), fixed(-2), fixed(2)}, {fixed(1), fixed(2)}, {},
       matrix_is([](const Matrix& m) { return multiply(m, frustum(-1, 1, -2, 2, 1, 2)); })},
      {"glHint", {GL_FOG_HINT, GL_NICEST}, {}, {}, ints_are(GL_FOG_HINT, {GL_NICEST})},
      {"glFogf", {GL_FOG_DENSITY, bits(0.5f)}, {}, {}, floats_are(GL_FOG_DENSITY, {0.5f})},
      {"glFogx", {GL_FOG_START, fixed(2)}, {}, {}, floats_are(GL_FOG_START, {2})},
      {"glFogfv", {GL_FOG_COLOR, DATA}, {}, floats_at(DATA, {0.25f, 0.5f, 0.75f, 1}),
       floats_are(GL_FOG_COLOR, {0.25f, 0.5f, 0.75f, 1})},
      {"glFogxv", {GL_FOG_END, DATA}, {}, words_at(DATA, {fixed(8)}), floats_are(GL_FOG_END, {8})},
      {"glFlush", {}, {}, {}, none},
      {"glClear", {GL_COLOR_BUFFER_BIT}, {}, {}, none},
      {"glEnable", {GL_BLEND}, {}, {}, enabled_is(GL_BLEND, true)},
      {"glDisable", {GL_BLEND}, {}, {}, enabled_is(GL_BLEND, false)},
      {"glIsEnabled", {0x8840}, {}, {}, none},
      // The window's own framebuffer is bound: nothing is multiplied.
      {"glScissor", {10, 20, 30, 40}, {}, {}, ints_are(GL_SCISSOR_BOX, {10, 20, 30, 40})},
      {"glViewport", {0, 0, 32, 48}, {}, {}, ints_are(GL_VIEWPORT, {0, 0, 32, 48})},
      {"glColor4f", {bits(0.25f), bits(0.5f), bits(0.75f), bits(1)}, {}, {},
       floats_are(GL_CURRENT_COLOR, {0.25f, 0.5f, 0.75f, 1})},
      {"glColor4x", {fixed(0.5), fixed(0.25), fixed(1), fixed(0.75)}, {}, {},
       floats_are(GL_CURRENT_COLOR, {0.5f, 0.25f, 1, 0.75f})},
      {"glNormal3x", {0, fixed(1), 0}, {}, {}, floats_are(GL_CURRENT_NORMAL, {0, 1, 0})},
      {"glTexEnvf", {GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, bits(float(GL_ADD))}, {}, {},
       env_is(GL_TEXTURE_ENV_MODE, {float(GL_ADD)})},
      {"glTexEnvx", {GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE}, {}, {},
       env_is(GL_TEXTURE_ENV_MODE, {float(GL_REPLACE)})},
      {"glTexEnvfv", {GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, DATA}, {}, floats_at(DATA, {0.5f, 0.5f, 0.25f, 1}),
       env_is(GL_TEXTURE_ENV_COLOR, {0.5f, 0.5f, 0.25f, 1})},
      {"glTexEnvxv", {GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, DATA}, {},
       words_at(DATA, {fixed(1), 0, fixed(0.5), fixed(1)}), env_is(GL_TEXTURE_ENV_COLOR, {1, 0, 0.5f, 1})},
      {"glCullFace", {GL_FRONT}, {}, {}, ints_are(GL_CULL_FACE_MODE, {GL_FRONT})},
      {"glAlphaFunc", {GL_GREATER, bits(0.5f)}, {}, {}, floats_are(GL_ALPHA_TEST_REF, {0.5f})},
      {"glAlphaFuncx", {GL_LESS, fixed(0.25)}, {}, {}, ints_are(GL_ALPHA_TEST_FUNC, {GL_LESS})},
      {"glBlendFunc", {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}, {}, {},
       ints_are(GL_BLEND_DST, {GL_ONE_MINUS_SRC_ALPHA})},
      {"glColorMask", {1, 0, 1, 0}, {}, {}, ints_are(GL_COLOR_WRITEMASK, {1, 0, 1, 0})},
      {"glDepthFunc", {GL_LEQUAL}, {}, {}, ints_are(GL_DEPTH_FUNC, {GL_LEQUAL})},
      {"glDepthMask", {0}, {}, {}, ints_are(GL_DEPTH_WRITEMASK, {0})},
      {"glFrontFace", {GL_CW}, {}, {}, ints_are(GL_FRONT_FACE, {GL_CW})},
      {"glShadeModel", {GL_FLAT}, {}, {}, ints_are(GL_SHADE_MODEL, {GL_FLAT})},
      {"glMaterialf", {GL_FRONT_AND_BACK, GL_SHININESS, bits(10)}, {}, {}, none},
      {"glMaterialx", {GL_FRONT_AND_BACK, GL_SHININESS, fixed(20)}, {}, {}, none},
      {"glMaterialfv", {GL_FRONT_AND_BACK, GL_AMBIENT, DATA}, {}, floats_at(DATA, {0.1f, 0.2f, 0.3f, 1}), none},
      {"glMaterialxv", {GL_FRONT_AND_BACK, GL_DIFFUSE, DATA}, {}, words_at(DATA, {fixed(1), 0, 0, fixed(1)}), none},
      {"glLightf", {GL_LIGHT0, GL_SPOT_EXPONENT, bits(2)}, {}, {}, none},
      {"glLightx", {GL_LIGHT0, GL_SPOT_CUTOFF, fixed(45)}, {}, {}, none},
      {"glLightfv", {GL_LIGHT0, GL_DIFFUSE, DATA}, {}, floats_at(DATA, {1, 1, 1, 1}), none},
      {"glLightxv", {GL_LIGHT0, GL_POSITION, DATA}, {}, words_at(DATA, {0, 0, fixed(1), 0}), none},
      {"glLightModelf", {GL_LIGHT_MODEL_TWO_SIDE, bits(1)}, {}, {}, ints_are(GL_LIGHT_MODEL_TWO_SIDE, {1})},
      {"glLightModelx", {GL_LIGHT_MODEL_TWO_SIDE, 0}, {}, {}, ints_are(GL_LIGHT_MODEL_TWO_SIDE, {0})},
      {"glLightModelfv", {GL_LIGHT_MODEL_AMBIENT, DATA}, {}, floats_at(DATA, {0.5f, 0.25f, 0, 1}),
       floats_are(GL_LIGHT_MODEL_AMBIENT, {0.5f, 0.25f, 0, 1})},
      {"glLightModelxv", {GL_LIGHT_MODEL_AMBIENT, DATA}, {}, words_at(DATA, {0, fixed(0.5), 0, fixed(1)}),
       floats_are(GL_LIGHT_MODEL_AMBIENT, {0, 0.5f, 0, 1})},
      {"glClearColor", {bits(0.25f), bits(0.5f), bits(0.75f), bits(1)}, {}, {},
       floats_are(GL_COLOR_CLEAR_VALUE, {0.25f, 0.5f, 0.75f, 1})},
      {"glClearColorx", {fixed(1), 0, fixed(0.5), fixed(1)}, {}, {}, floats_are(GL_COLOR_CLEAR_VALUE, {1, 0, 0.5f, 1})},
      {"glClearDepthx", {fixed(0.5)}, {}, {}, floats_are(GL_DEPTH_CLEAR_VALUE, {0.5f})},
      {"glDepthRangex", {fixed(0.25), fixed(0.75)}, {}, {}, floats_are(GL_DEPTH_RANGE, {0.25f, 0.75f})},
      {"glPolygonOffset", {bits(1), bits(2)}, {}, {}, floats_are(GL_POLYGON_OFFSET_UNITS, {2})},
      {"glPolygonOffsetx", {fixed(3), fixed(4)}, {}, {}, floats_are(GL_POLYGON_OFFSET_FACTOR, {3})},
      {"glLineWidthx", {fixed(2)}, {}, {}, floats_are(GL_LINE_WIDTH, {2})},
      {"glPointSizex", {fixed(3)}, {}, {}, floats_are(GL_POINT_SIZE, {3})},
      {"glPixelStorei", {GL_UNPACK_ALIGNMENT, 1}, {}, {}, ints_are(GL_UNPACK_ALIGNMENT, {1})},
      {"glGetError", {}, {}, {}, [](const Cpu& cpu) { EXPECT_EQ(cpu.r[0], 0u); }},
      {"glGetIntegerv", {GL_NUM_COMPRESSED_TEXTURE_FORMATS, OUT}, {}, {},
       [this](const Cpu&) { EXPECT_EQ(memory().read_u32(OUT), 14u); }},
      {"glGetString", {GL_VENDOR}, {}, {},
       [this](const Cpu& cpu) { EXPECT_EQ(memory().cstring(cpu.r[0], 100), "Imagination Technologies"); }},
      {"glGenBuffers", {1, OUT}, {}, {}, [&](const Cpu& cpu) {
         generated(cpu);
         // Kept for the glBufferData row, which binds it, and for the glDeleteBuffers row, which
         // writes it back to OUT because other rows have used that address since.
         buffer = memory().read_u32(OUT);
       }},
      {"glBindBuffer", {GL_ARRAY_BUFFER, 0}, {}, {},
       [&](const Cpu&) { EXPECT_EQ(ints(GL_ARRAY_BUFFER_BINDING, 1), std::vector<int32_t>{0}); }},
      {"glColorPointer", {4, GL_UNSIGNED_BYTE, 0, DATA}, {}, {}, ints_are(GL_COLOR_ARRAY_SIZE, {4})},
      {"glNormalPointer", {GL_FLOAT, 12, DATA}, {}, {}, ints_are(GL_NORMAL_ARRAY_STRIDE, {12})},
      {"glVertexPointer", {2, GL_FLOAT, 8, DATA}, {}, {}, ints_are(GL_VERTEX_ARRAY_STRIDE, {8})},
      {"glTexCoordPointer", {2, GL_SHORT, 0, DATA}, {}, {}, ints_are(GL_TEXTURE_COORD_ARRAY_TYPE, {GL_SHORT})},
      {"glEnableClientState", {GL_VERTEX_ARRAY}, {}, {}, enabled_is(GL_VERTEX_ARRAY, true)},
      {"glDrawArrays", {GL_TRIANGLES, 0, 3}, {}, floats_at(DATA, {0, 0, 1, 0, 0, 1}), none},
      {"glDrawElements", {GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, OUT}, {}, words_at(OUT, {0x00010000, 2}), none},
      {"glDisableClientState", {GL_VERTEX_ARRAY}, {}, {}, enabled_is(GL_VERTEX_ARRAY, false)},
      {"glGenTextures", {1, OUT}, {}, {}, [&](const Cpu& cpu) {
         generated(cpu);
         texture = memory().read_u32(OUT);
       }},
      {"glBindTexture", {GL_TEXTURE_2D, 0}, {}, {}, ints_are(GL_TEXTURE_BINDING_2D, {0})},
      {"glTexImage2D", {GL_TEXTURE_2D, 0, GL_RGBA, 2}, {2, 0, GL_RGBA, GL_UNSIGNED_BYTE, DATA},
       words_at(DATA, {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0x80808080}), [&](const Cpu&) {
         // Read back from GL rather than from guest memory, so the test sees what was uploaded.
         // Four distinct texels show that none was dropped or swapped.
         std::vector<uint32_t> pixels(4);
         gl().glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
         EXPECT_EQ(pixels, (std::vector<uint32_t>{0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0x80808080}));
       }},
      {"glTexSubImage2D", {GL_TEXTURE_2D, 0, 1, 1}, {1, 1, GL_RGBA, GL_UNSIGNED_BYTE, DATA},
       words_at(DATA, {0x11223344}), [&](const Cpu&) {
         std::vector<uint32_t> pixels(4);
         gl().glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
         // The one-texel update goes to x 1, y 1 of a 2x2 image, which is element 1 * 2 + 1 = 3 of
         // the pixels read back.
         EXPECT_EQ(pixels[3], 0x11223344u);
       }},
      {"glTexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST}, {}, {}, none},
      {"glTexParameterf", {GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, bits(float(GL_LINEAR))}, {}, {}, none},
      {"glTexParameterx", {GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE}, {}, {}, none},
      {"glCompressedTexImage2D", {GL_TEXTURE_2D, 0, 0x8C00, 8}, {8, 0, 32, DATA}, {},
       [&](const Cpu&) {
         GLint width = 0;
         gl().glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
         EXPECT_EQ(width, 8);
       }},
      {"glDeleteTextures", {1, OUT}, {}, [&] { memory().write_u32(OUT, texture); }, none},
      {"glActiveTexture", {GL_TEXTURE1}, {}, {}, ints_are(GL_ACTIVE_TEXTURE, {GL_TEXTURE1})},
      {"glClientActiveTexture", {GL_TEXTURE1}, {}, {}, ints_are(GL_CLIENT_ACTIVE_TEXTURE, {GL_TEXTURE1})},
      {"glBufferData", {GL_ARRAY_BUFFER, 16, DATA, GL_STATIC_DRAW}, {}, [&] {
         // Binds through the handler in `before`, since the name does not exist when the table's
         // registers are filled in. The result is taken in `served`, which keeps this helper call
         // from adding an expectation of its own.
         bool served = false;
         call("glBindBuffer", {GL_ARRAY_BUFFER, buffer}, {}, &served);
       },
       [&](const Cpu&) {
         GLint size = 0;
         gl().glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
         EXPECT_EQ(size, 16);
       }},
      {"glBufferSubData", {GL_ARRAY_BUFFER, 4, 4, DATA}, {}, {}, none},
      {"glDeleteBuffers", {1, OUT}, {}, [&] { memory().write_u32(OUT, buffer); },
       ints_are(GL_ARRAY_BUFFER_BINDING, {0})},
      {"glGenFramebuffersOES", {1, OUT}, {}, {}, [&](const Cpu& cpu) {
         generated(cpu);
         framebuffer = memory().read_u32(OUT);
       }},
      {"glBindFramebufferOES", {GL_FRAMEBUFFER_EXT, 0}, {}, {}, ints_are(GL_FRAMEBUFFER_BINDING_EXT, {0})},
      {"glGenRenderbuffersOES", {1, OUT}, {}, {}, [&](const Cpu& cpu) {
         generated(cpu);
         renderbuffer = memory().read_u32(OUT);
       }},
      {"glBindRenderbufferOES", {GL_RENDERBUFFER_EXT, 0}, {}, {}, ints_are(GL_RENDERBUFFER_BINDING_EXT, {0})},
      {"glRenderbufferStorageOES", {GL_RENDERBUFFER_EXT, GL_RGBA8, 16, 8}, {}, [&] {
         bool served = false;
         call("glBindRenderbufferOES", {GL_RENDERBUFFER_EXT, renderbuffer}, {}, &served);
       },
       [&](const Cpu&) {
         GLint width = 0;
         gl().glGetRenderbufferParameterivEXT(GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_WIDTH_EXT, &width);
         // GL holds the multiplied width. The next row asks for the height through the handler and
         // must get the 8 the game asked for, so the two rows together show that the size is
         // enlarged on the way in and reduced on the way out.
         EXPECT_EQ(width, int32_t(16 * scale_now));
       }},
      {"glGetRenderbufferParameterivOES", {GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_HEIGHT_EXT, OUT}, {}, {},
       [&](const Cpu&) { EXPECT_EQ(memory().read_u32(OUT), 8u); }},
      {"glFramebufferRenderbufferOES", {GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, 0},
       {}, [&] {
         // Attaching is an error in GL while the window's own framebuffer, name 0, is bound, so
         // the generated one is bound first. It stays bound for the texture row and the status
         // row.
         bool served = false;
         call("glBindFramebufferOES", {GL_FRAMEBUFFER_EXT, framebuffer}, {}, &served);
       },
       none},
      {"glFramebufferTexture2DOES", {GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 0}, {0}, {}, none},
      {"glCheckFramebufferStatusOES", {GL_FRAMEBUFFER_EXT}, {}, [&] {
         bool served = false;
         // The two rows before left the colour attachment empty, and a framebuffer without
         // attachments is not complete. The 16x8 storage given earlier makes this renderbuffer a
         // valid attachment.
         call("glFramebufferRenderbufferOES",
              {GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, renderbuffer}, {}, &served);
       },
       [](const Cpu& cpu) { EXPECT_EQ(cpu.r[0], uint32_t(GL_FRAMEBUFFER_COMPLETE_EXT)); }},
      {"glDeleteRenderbuffersOES", {1, OUT}, {}, [&] { memory().write_u32(OUT, renderbuffer); },
       ints_are(GL_RENDERBUFFER_BINDING_EXT, {0})},
      {"glDeleteFramebuffersOES", {1, OUT}, {}, [&] { memory().write_u32(OUT, framebuffer); },
       ints_are(GL_FRAMEBUFFER_BINDING_EXT, {0})},
  };

  // Collects the names that have a row, to be compared with the layer's own table after the loop.
  // A function added to that table without a row here fails the comparison, and so does a row for
  // a name the table lacks.
  std::set<std::string> names;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    names.insert(row.name);
    if (row.before) row.before();
    const Cpu cpu = call(row.name, row.registers, row.stack);
    row.check(cpu);
    // On entry r0 holds the first argument, such as GL_MODELVIEW, so finding 0 shows that the
    // handler wrote a result. The two names left out return a real value, which their own checks
    // compare.
    if (std::string_view(row.name) != "glGetString" && std::string_view(row.name) != "glCheckFramebufferStatusOES") {
      EXPECT_EQ(cpu.r[0], 0u);
    }
    EXPECT_EQ(cpu.r[1], row.registers[1]) << "r1 is left alone";
    // Asked after every row so that an error is reported against the row that caused it. It also
    // empties GL's error flag, without which the glGetError row could report an error of an
    // earlier call.
    EXPECT_EQ(gl().glGetError(), uint32_t(GL_NO_ERROR));
  }
  const auto served = gl_functions().names();
  EXPECT_EQ(names, std::set<std::string>(served.begin(), served.end()));
  // The set comparison above hides duplicates; the count does not. Both have to be updated when a
  // function is added.
  EXPECT_EQ(served.size(), 105u);
}


// The text ends with a space, which belongs to the expected string; the length of 524 checked
// below counts it.
constexpr std::string_view EXTENSION_LIST =
    "GL_APPLE_framebuffer_multisample GL_APPLE_texture_max_level GL_EXT_discard_framebuffer "
    "GL_EXT_texture_filter_anisotropic GL_EXT_texture_lod_bias GL_IMG_read_format "
    "GL_IMG_texture_compression_pvrtc GL_IMG_texture_format_BGRA8888 GL_OES_blend_subtract "
    "GL_OES_compressed_paletted_texture GL_OES_depth24 GL_OES_draw_texture GL_OES_framebuffer_object "
    "GL_OES_mapbuffer GL_OES_matrix_palette GL_OES_point_size_array GL_OES_point_sprite GL_OES_read_format "
    "GL_OES_rgb8_rgba8 GL_OES_texture_mirrored_repeat GL_OES_vertex_array_object ";

TEST_F(GlCallTest, IdentityStringsAreTheGuestsOwnAndKept) {
  struct Case {
    uint32_t name;
    std::string_view text;
  };
  const Case cases[] = {{GL_VENDOR, "Imagination Technologies"},
                        {GL_RENDERER, "PowerVR MBXLite with VGPLite"},
                        {GL_VERSION, "OpenGL ES-CM 1.1 (76)"},
                        {GL_EXTENSIONS, EXTENSION_LIST},
                        {0x1234, EXTENSION_LIST}};
  // Gathers one guest address per name. All five must differ, which also shows that the unknown
  // name 0x1234 gets the extension text in a place of its own and not the address used for
  // GL_EXTENSIONS.
  std::set<uint32_t> addresses;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t first = call("glGetString", {c.name}).r[0];
    // The second request must return the same address: a game may keep the pointer, and a new copy
    // on each call would use up guest memory.
    EXPECT_EQ(call("glGetString", {c.name}).r[0], first);
    // One byte more than the text, so that the terminating zero is compared too; guest code that
    // walks the string depends on it.
    auto bytes = memory().bytes(first, c.text.size() + 1);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), std::string(c.text) + '\0');
    addresses.insert(first);
  }
  EXPECT_EQ(EXTENSION_LIST.size(), 524u);
  EXPECT_EQ(addresses.size(), 5u);
}

TEST_F(GlCallTest, QueriesTheLayerAnswersItself) {
  // The fourteen formats are compared in order, since a game sees them as a plain list. The count
  // matches the answer to GL_NUM_COMPRESSED_TEXTURE_FORMATS in the table test.
  call("glGetIntegerv", {GL_COMPRESSED_TEXTURE_FORMATS, OUT});
  std::vector<uint32_t> formats;
  for (uint32_t k = 0; k < 14; ++k) formats.push_back(memory().read_u32(OUT + 4 * k));
  EXPECT_EQ(formats, (std::vector<uint32_t>{0x8C03, 0x8C02, 0x8C01, 0x8C00, 0x8B92, 0x8B94, 0x8B90, 0x8B93, 0x8B91,
                                            0x8B97, 0x8B99, 0x8B95, 0x8B98, 0x8B96}));
  for (uint32_t pname : {0x8CDFu, 0x8D57u}) {
    // A value that is not the answer is put there first, so that a call which writes nothing
    // cannot pass on what the previous round left.
    memory().write_u32(OUT, 7);
    call("glGetIntegerv", {pname, OUT});
    EXPECT_EQ(memory().read_u32(OUT), 1u) << pname;
  }
  // The matrix palette is neither enabled nor switched.
  call("glEnable", {0x8840});
  call("glDisable", {0x8840});
  // Asked after a disable as well as an enable, and still 0 with no GL error: the capability never
  // reaches desktop GL, which would reject it as an unknown enum.
  EXPECT_EQ(call("glIsEnabled", {0x8840}).r[0], 0u);
  EXPECT_EQ(gl().glGetError(), uint32_t(GL_NO_ERROR));
}

TEST_F(GlCallTest, OtherCapabilitiesAndNamesAreNotServed) {
  // Starts as true and must be turned to false by the call, so the check does not pass merely
  // because the handler left it alone.
  bool handled = true;
  call("glIsEnabled", {GL_TEXTURE_2D}, {}, &handled);
  EXPECT_FALSE(handled);
  for (const char* name : {"glGetFloatv", "glWeightPointerOES", "printf", "g"}) {
    call(name, {}, {}, &handled);
    EXPECT_FALSE(handled) << name;
  }
  // Through the dispatcher the capability is a missing OS function.
  const uint32_t index = intern_os_function(state(), "glIsEnabled");
  // A nonzero r1 tells the two paths apart. A served call leaves r1 as it was, as the table test
  // checks; the dispatcher's answer for a missing function clears r0 and r1 both.
  Cpu cpu = running_cpu({GL_TEXTURE_2D, 5, 0, 0});
  testing::internal::CaptureStdout();
  call_os_function(state(), cpu, index);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "first call to missing OS function glIsEnabled from 0xabc0\n");
  EXPECT_EQ(cpu.r[0], 0u);
  EXPECT_EQ(cpu.r[1], 0u);
}

TEST_F(GlCallTest, UnsupportedArraysChangeNothingAndLeaveANote) {
  call("glEnableClientState", {0x8B9C});
  call("glDisableClientState", {0x8B9C});
  // The calls count as served, or call() would have failed the test. Being skipped shows only in
  // the exit notes, one per call, and in GL having no error to report.
  const std::vector<std::string>& notes = state().system.os.exit_notes;
  EXPECT_EQ(notes, (std::vector<std::string>{"glEnableClientState(0x8b9c) skipped: array not supported",
                                             "glDisableClientState(0x8b9c) skipped: array not supported"}));
  EXPECT_EQ(gl().glGetError(), uint32_t(GL_NO_ERROR));
}

// Uses TEST without the window fixture, so that no GL context exists. In this state even
// glGetFloatv is accepted, which is refused once a window is open, while glWeightPointerOES is
// still refused. Only the first of the four accepted calls prints a line.
TEST(GlEarlyCalls, AreAnsweredZeroAndNotedOnce) {
  RuntimeState& state = clean_test_state();
  testing::internal::CaptureStdout();
  for (const char* name : {"glGetError", "glClear", "glGetFloatv", "glGetString"}) {
    Cpu cpu = running_cpu({0x1F00, 2, 3, 4});
    EXPECT_TRUE(handle_gl_call(state, cpu, name)) << name;
    EXPECT_EQ(cpu.r[0], 0u) << name;
    EXPECT_EQ(cpu.r[1], 2u) << name;
  }
  Cpu cpu = running_cpu({});
  EXPECT_FALSE(handle_gl_call(state, cpu, "glWeightPointerOES"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "glGetError called before an EAGLContext exists (ignored)\n");
}

// What the hooks were given, in order.
std::vector<std::string> hook_calls;
// What observe_text_draw answers. It keeps its value until it is set again, so one assignment
// covers every observed draw that follows. It is a global, like the log, because the recording
// lambdas capture nothing.
DrawVerdict next_verdict;

// Starts from the default table and replaces the entries the tests watch, so any other hook keeps
// its default behaviour. Each replacement adds one line to hook_calls, in the order the layer
// calls them.
GlCallHooks recording_hooks() {
  GlCallHooks hooks = default_gl_call_hooks();
  hooks.on_tex_image = [](GlesApi&, uint32_t target, int32_t level, uint32_t format, uint32_t type, int32_t width,
                          int32_t height, uint32_t length, const void* data) {
    hook_calls.push_back(fmt::format("tex image {:#x} {} {:#x} {:#x} {}x{} {} {}", target, level, format, type, width,
                                     height, length, data == nullptr ? "null" : "data"));
  };
  hooks.apply_upscaled_textures = [](GlesApi&) { hook_calls.push_back("apply upscaled"); };
  hooks.tex_parameter_override = [](GlesApi&, uint32_t pname, float value) {
    hook_calls.push_back(fmt::format("parameter {:#x} {}", pname, value));
    // Only 0x813D is changed, by a factor of a million, so that the value found in GL shows
    // whether the hook's return value was used or the game's own. The line logged above holds the
    // value before the change.
    return pname == 0x813D ? value * 1e6f : value;
  };
  hooks.forget_deleted_textures = [](const uint32_t* ids, uint32_t count) {
    // Copied into a vector so that fmt::join can list it. The ids arrive as a host pointer and a
    // count, and the list includes names that GL never generated.
    std::vector<uint32_t> listed(ids, ids + count);
    hook_calls.push_back(fmt::format("forget {}", fmt::join(listed, " ")));
  };
  hooks.observe_text_draw = [](GlesApi&, uint32_t mode, std::span<const uint32_t> indices, float rotation) {
    hook_calls.push_back(fmt::format("observe {} [{}] {}", mode, fmt::join(indices, " "), rotation));
    return next_verdict;
  };
  hooks.note_hud_vertex_draw = [](int32_t size, uint32_t type, int32_t stride, bool client, const void* data) {
    // A host address differs from run to run and cannot be compared as text, so the line says only
    // whether the value is the offset 0x40, which the tests pass while a buffer is bound, or
    // something else.
    hook_calls.push_back(fmt::format("vertex {} {:#x} {} {} {}", size, type, stride, client,
                                     reinterpret_cast<uintptr_t>(data) == 0x40 ? "offset" : "pointer"));
  };
  hooks.note_hud_pad_draw = [](int32_t size, uint32_t type, int32_t stride, bool client, const void* data) {
    hook_calls.push_back(fmt::format("pad {} {:#x} {} {} {}", size, type, stride, client,
                                     reinterpret_cast<uintptr_t>(data) == 0x40 ? "offset" : "pointer"));
  };
  return hooks;
}

// Adds the recorders on top of the plain call fixture. The order matters: the base SetUp installs
// the default hooks and would undo the recorders if it came last, and both globals are emptied
// because they still hold what the previous test left.
class GlHookTest : public GlCallTest {
 protected:
  void SetUp() override {
    GlCallTest::SetUp();
    hook_calls.clear();
    next_verdict = {};
    gl_call_hooks = recording_hooks();
  }
};

TEST_F(GlHookTest, UploadsAndParametersGoThroughTheTextureHooks) {
  memory().write_u32(OUT, 0);
  call("glGenTextures", {1, OUT});
  const uint32_t texture = memory().read_u32(OUT);
  call("glBindTexture", {GL_TEXTURE_2D, texture});
  // The internal format is GL_RGB but the pixel format is GL_RGBA. The hook's line shows 0x1908,
  // so it is given the format of the data and not the one GL stores.
  call("glTexImage2D", {GL_TEXTURE_2D, 0, GL_RGB, 4}, {2, 0, GL_RGBA, GL_UNSIGNED_BYTE, DATA});
  // A data address of 0 in an upload means storage without contents. It must arrive at the hook as
  // a null pointer, not as the host address of guest address 0.
  call("glTexImage2D", {GL_TEXTURE_2D, 1, GL_RGBA, 2}, {1, 0, GL_RGBA, GL_UNSIGNED_BYTE, 0});
  call("glCompressedTexImage2D", {GL_TEXTURE_2D, 0, 0x8C00, 8}, {8, 0, 32, DATA});
  call("glTexParameteri", {GL_TEXTURE_2D, 0x813D, 3000});
  GLint level = 0;
  // Fetched from SDL to ask GL for the stored parameter without passing the handler or its hooks.
  auto get_parameter = reinterpret_cast<void (*)(GLenum, GLenum, GLint*)>(SDL_GL_GetProcAddress("glGetTexParameteriv"));
  get_parameter(GL_TEXTURE_2D, 0x813D, &level);
  // The hook turned 3000 into 3e9, which is above INT32_MAX, 2147483647. The conversion back to an
  // integer must clamp, since converting a float that is out of range is undefined. The next call
  // checks a product that fits: 7 gives 7000000.
  EXPECT_EQ(level, INT32_MAX) << "saturated";
  call("glTexParameteri", {GL_TEXTURE_2D, 0x813D, 7});
  get_parameter(GL_TEXTURE_2D, 0x813D, &level);
  EXPECT_EQ(level, 7000000);
  call("glTexParameterx", {GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE});
  get_parameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &level);
  EXPECT_EQ(level, GL_CLAMP_TO_EDGE);
  call("glTexParameterf", {GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, bits(float(GL_NEAREST))});
  // 99 was never generated. GL ignores such names without an error, and the hook is still given
  // the whole list.
  write_words(OUT, {texture, 99});
  call("glDeleteTextures", {2, OUT});
  EXPECT_EQ(hook_calls, (std::vector<std::string>{
                            "tex image 0xde1 0 0x1908 0x1401 4x2 0 data",
                            "tex image 0xde1 1 0x1908 0x1401 2x1 0 null",
                            "tex image 0xde1 0 0x8c00 0x0 8x8 32 data",
                            "parameter 0x813d 3000",
                            "parameter 0x813d 7",
                            "parameter 0x2803 33071",
                            "parameter 0x2801 9728",
                            fmt::format("forget {} 99", texture),
                        }));
  EXPECT_EQ(gl().glGetError(), uint32_t(GL_NO_ERROR));
}

TEST_F(GlHookTest, DrawsAskTheWatchWithTheirIndices) {
  // A value other than 0, so that the number at the end of each observe line proves the window's
  // rotation was passed on.
  window().rotation_degrees = 90;
  // The four points are enough for every client array draw below that is carried out with the
  // vertex array enabled: the highest vertex named is 3.
  write_floats(DATA, {0, 0, 1, 0, 0, 1, 1, 1});
  call("glVertexPointer", {2, GL_FLOAT, 0, DATA});
  call("glTexCoordPointer", {2, GL_FLOAT, 8, DATA});
  call("glEnableClientState", {GL_VERTEX_ARRAY});
  // First vertex 1 and count 3 are given to the watch as the written-out list 1 2 3, the same form
  // an indexed draw takes.
  call("glDrawArrays", {GL_TRIANGLE_STRIP, 1, 3});
  call("glDrawArrays", {GL_TRIANGLES, 0, 0});
  call("glDrawArrays", {GL_TRIANGLES, 0, uint32_t(-4)});
  // A count of -4 is neither a range error nor a reason to stop the guest: the watch sees an empty
  // list and GL sets its own error. Reading the error here also clears it for the check at the
  // end.
  EXPECT_EQ(gl().glGetError(), uint32_t(GL_INVALID_VALUE)) << "GL itself refuses the count";
  // The 70000 points that follow are drawn with the vertex array off, so no client vertices are
  // needed for them. In the log that draw leaves only its "apply upscaled" line.
  call("glDisableClientState", {GL_VERTEX_ARRAY});
  // Past what 16-bit replacement indices can name: drawn unasked.
  call("glDrawArrays", {GL_POINTS, 0, 70000});
  // Read as 16-bit values these words are 3, 0, 1, 2; read as bytes they begin 3, 0, 0. The two
  // draws that follow use the same address with different index types and must log these two
  // lists.
  write_words(OUT, {0x00000003, 0x00020001});
  call("glEnableClientState", {GL_VERTEX_ARRAY});
  call("glDrawElements", {GL_TRIANGLES, 4, GL_UNSIGNED_SHORT, OUT});
  call("glDrawElements", {GL_TRIANGLES, 3, GL_UNSIGNED_BYTE, OUT});
  // The log line of a draw is the same whatever the verdict, since the watch is asked before it is
  // obeyed. This test checks the questions; what a replacement list draws is checked by pixels in
  // a later test.
  next_verdict = {DrawVerdict::Kind::Indices, {0, 1, 2}};
  call("glDrawArrays", {GL_TRIANGLES, 0, 4});
  next_verdict = {DrawVerdict::Kind::Skip, {}};
  call("glDrawArrays", {GL_TRIANGLES, 0, 4});
  // Indices in a buffer, and offsets while an array buffer is bound.
  memory().write_u32(OUT, 0);
  call("glGenBuffers", {1, OUT});
  const uint32_t buffer = memory().read_u32(OUT);
  call("glBindBuffer", {GL_ARRAY_BUFFER, buffer});
  call("glBufferData", {GL_ARRAY_BUFFER, 64, DATA, GL_STATIC_DRAW});
  // With an array buffer bound the last argument is an offset, so the hook is told `false` for
  // client memory. After unbinding, the same call with DATA is a client pointer again.
  call("glVertexPointer", {2, GL_FLOAT, 0, 0x40});
  call("glBindBuffer", {GL_ARRAY_BUFFER, 0});
  call("glVertexPointer", {2, GL_FLOAT, 0, DATA});
  call("glBindBuffer", {GL_ELEMENT_ARRAY_BUFFER, buffer});
  // The buffer was filled from DATA, whose first two floats are 0, so the three indices are 0.
  // Although the verdict is still Skip, the log shows only "apply upscaled": with its indices in a
  // buffer, the draw is not put to the watch.
  call("glDrawElements", {GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, 0});
  call("glBindBuffer", {GL_ELEMENT_ARRAY_BUFFER, 0});
  call("glDisableClientState", {GL_VERTEX_ARRAY});
  EXPECT_EQ(hook_calls, (std::vector<std::string>{
                            "vertex 2 0x1406 0 true pointer",
                            "pad 2 0x1406 8 true pointer",
                            "apply upscaled",
                            "observe 5 [1 2 3] 90",
                            "apply upscaled",
                            "observe 4 [] 90",
                            "apply upscaled",
                            "observe 4 [] 90",
                            "apply upscaled",
                            "apply upscaled",
                            "observe 4 [3 0 1 2] 90",
                            "apply upscaled",
                            "observe 4 [3 0 0] 90",
                            "apply upscaled",
                            "observe 4 [0 1 2 3] 90",
                            "apply upscaled",
                            "observe 4 [0 1 2 3] 90",
                            "vertex 2 0x1406 0 false offset",
                            "vertex 2 0x1406 0 true pointer",
                            "apply upscaled",
                        }));
  EXPECT_EQ(gl().glGetError(), uint32_t(GL_NO_ERROR));
}

TEST_F(GlHookTest, ABorderedUploadReachesNothing) {
  testing::internal::CaptureStderr();
  // Only the border word differs from an ordinary upload. The call counts as served and returns 0,
  // but the expected message lists all nine arguments in hexadecimal, the four registers first and
  // then the stack words.
  const Cpu cpu = call("glTexImage2D", {GL_TEXTURE_2D, 0, GL_RGBA, 2}, {2, 1, GL_RGBA, GL_UNSIGNED_BYTE, DATA});
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "glTexImage2D with border 1: [de1, 0, 1908, 2, 2, 1, 1908, 1401, 300000] (lr 0xabc0)\n");
  EXPECT_EQ(cpu.r[0], 0u);
  EXPECT_EQ(hook_calls, std::vector<std::string>{});
  // Starts at -1 so that the 0 must come from GL. No texture is bound in this test, so the
  // question goes to the default texture, which has no image unless the upload got through.
  GLint width = -1;
  gl().glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  EXPECT_EQ(width, 0);
}

// Each range passes the end of guest memory: the guest stops and GL sees
// nothing.
TEST_F(GlHookTest, GuestRangesPastTheEndStopTheGuest) {
  // `length` is the byte count the stop message must name, computed from what the call would read
  // and not from what is left of memory: 16 x 16 RGBA texels are 1024 bytes, 200 indices of 16
  // bits are 400.
  struct Case {
    const char* name;
    std::array<uint32_t, 4> registers;
    std::vector<uint32_t> stack;
    std::function<void()> before;
    uint64_t length;
  };
  // Puts the vertex array 256 bytes before the end and writes the indices 0, 1 and 1000. Two
  // floats per vertex make 8 bytes, so 100 vertices need 800 bytes, and the largest index, not the
  // number of indices, needs 1000 * 8 + 8 = 8008.
  auto vertices_at_end = [this] {
    call("glVertexPointer", {2, GL_FLOAT, 0, END_OF_MEMORY});
    call("glEnableClientState", {GL_VERTEX_ARRAY});
    write_words(OUT, {0x00010000, 1000});
  };
  const Case cases[] = {
      {"glTexImage2D", {GL_TEXTURE_2D, 0, GL_RGBA, 16}, {16, 0, GL_RGBA, GL_UNSIGNED_BYTE, END_OF_MEMORY}, {}, 1024},
      {"glTexSubImage2D", {GL_TEXTURE_2D, 0, 0, 0}, {16, 16, GL_RGBA, GL_UNSIGNED_BYTE, END_OF_MEMORY}, {}, 1024},
      {"glCompressedTexImage2D", {GL_TEXTURE_2D, 0, 0x8C00, 16}, {16, 0, 512, END_OF_MEMORY}, {}, 512},
      {"glDeleteTextures", {65, END_OF_MEMORY}, {}, {}, 260},
      {"glBufferData", {GL_ARRAY_BUFFER, 512, END_OF_MEMORY, GL_STATIC_DRAW}, {}, {}, 512},
      {"glBufferSubData", {GL_ARRAY_BUFFER, 0, 512, END_OF_MEMORY}, {}, {}, 512},
      {"glDrawElements", {GL_TRIANGLES, 200, GL_UNSIGNED_SHORT, END_OF_MEMORY}, {}, {}, 400},
      {"glDrawArrays", {GL_TRIANGLES, 0, 100}, {}, vertices_at_end, 800},
      {"glDrawElements", {GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, OUT}, {}, vertices_at_end, 8008},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.before) c.before();
    // Cleared after `before`, because declaring a vertex pointer records a line of its own that is
    // not part of the call under test.
    hook_calls.clear();
    testing::internal::CaptureStderr();
    const Cpu cpu = call(c.name, c.registers, c.stack);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              fmt::format("{}: {} bytes at 0xffffff00 pass the end of guest memory; the guest stops\n", c.name,
                          c.length));
    EXPECT_EQ(cpu.stop_kind, STOP_BAD_GUEST_RANGE);
    // The guest is stopped at the address the call would have returned to, so a report points at
    // the game's code that made the call.
    EXPECT_EQ(cpu.stop_address, CALLER_LR);
    call("glDisableClientState", {GL_VERTEX_ARRAY});
    // The draws ask only for the finished enlargements first.
    for (const std::string& line : hook_calls) EXPECT_EQ(line, "apply upscaled");
    EXPECT_EQ(gl().glGetError(), uint32_t(GL_NO_ERROR));
  }
}

// Every draw and name list either stays inside guest memory or stops the
// guest before GL sees it: replacement lists of the watch, which are host
// memory, with each fixed-point flag set; vertices named by indices in an
// element buffer; a negative first vertex; name lists at the end of
// memory. The rows run in order on one context; each starts from float
// arrays at DATA with only the vertex array enabled and no buffer bound.
TEST_F(GlHookTest, DrawsAndNameListsStayInsideGuestMemory) {
  // 16 bytes before the end: four names of 4 bytes fit exactly, eight names need 32 bytes and must
  // stop the guest. The glGen and glDelete rows below use these two counts.
  constexpr uint32_t NEAR_END = 0xFFFFFFF0;
  constexpr uint32_t FIXED_DATA = 0x00320000;
  constexpr uint32_t INDICES = 0x00330000;
  // Vertices 0 to 2: a triangle over the whole viewport; 3 to 5 one
  // outside it, which the game's draws name and the replacement does not.
  // In floats and in fixed point.
  const std::vector<float> positions = {-1, -1, 3, -1, -1, 3, 5, 5, 6, 5, 5, 6};
  write_floats(DATA, positions);
  // The same twelve numbers again as fixed point, so a row gets the same picture from either copy,
  // provided the layer converts the array. They take 48 bytes, well short of the colours at offset
  // 0x100.
  for (size_t k = 0; k < positions.size(); ++k) memory().write_u32(FIXED_DATA + uint32_t(4 * k), fixed(positions[k]));
  // Fixed-point red for the six vertices, after the positions.
  constexpr uint32_t FIXED_RED = FIXED_DATA + 0x100;
  // Four words, 16 bytes, for each vertex. All six are red, so a wrong vertex would not change the
  // colour, but unconverted or missing colour data would.
  for (uint32_t v = 0; v < 6; ++v) write_words(FIXED_RED + 16 * v, {fixed(1), 0, 0, fixed(1)});
  // The 16-bit indices 3, 4 and 5, two in this word and one in the next write. They name the
  // triangle outside the viewport.
  memory().write_u32(INDICES, 0x00040003);
  memory().write_u16(INDICES + 4, 5);

  // A small colour target, so that a row's pixels can be read.
  GLuint target = 0;
  GLuint colour = 0;
  // Made with the host's entry points and not through the handler, so the render scale does not
  // touch the size and pixel (4, 4) is the middle of the 8 x 8 target in every run.
  gl().glGenFramebuffersEXT(1, &target);
  gl().glGenRenderbuffersEXT(1, &colour);
  gl().glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target);
  gl().glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, colour);
  gl().glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, 8, 8);
  gl().glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, colour);
  gl().glViewport(0, 0, 8, 8);
  auto centre = [this] {
    std::array<uint8_t, 4> pixel{};
    gl().glReadPixels(4, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    return pixel;
  };
  const std::array<uint8_t, 4> white{255, 255, 255, 255};
  const std::array<uint8_t, 4> red{255, 0, 0, 255};

  // Run before every row to undo what the previous one left. Buffers are unbound first: while one
  // is bound, the DATA passed below would be taken as an offset into it.
  auto plain_arrays = [this] {
    call("glBindBuffer", {GL_ARRAY_BUFFER, 0});
    call("glBindBuffer", {GL_ELEMENT_ARRAY_BUFFER, 0});
    // Unit 2's array is never declared.
    for (uint32_t unit : {GL_TEXTURE2, GL_TEXTURE1, GL_TEXTURE0}) {
      // Counting down ends with unit 0 as the active client unit, which is the one the rows mean
      // when they declare texture coordinates without choosing a unit.
      call("glClientActiveTexture", {unit});
      if (unit != GL_TEXTURE2) call("glTexCoordPointer", {2, GL_FLOAT, 0, DATA});
      call("glDisableClientState", {GL_TEXTURE_COORD_ARRAY});
    }
    call("glColorPointer", {4, GL_FLOAT, 0, DATA});
    call("glDisableClientState", {GL_COLOR_ARRAY});
    call("glNormalPointer", {GL_FLOAT, 0, DATA});
    call("glDisableClientState", {GL_NORMAL_ARRAY});
    call("glVertexPointer", {2, GL_FLOAT, 0, DATA});
    call("glEnableClientState", {GL_VERTEX_ARRAY});
  };
  // The draws name vertices 3 to 5, outside the viewport, and the replacement names 0 to 2, which
  // cover it. A lit centre pixel therefore proves that the replacement list was drawn and not the
  // game's own.
  auto replaced = [] { next_verdict = {DrawVerdict::Kind::Indices, {0, 1, 2}}; };
  uint32_t element_buffer = 0;
  // Writes the list to guest memory and uploads it through the handler. The new buffer stays bound
  // for the row's draw and is unbound by the next plain_arrays(). The name goes to element_buffer
  // because a stop message and a binding check need it later.
  auto indices_in_buffer = [this, &element_buffer](std::vector<uint16_t> indices) {
    for (size_t k = 0; k < indices.size(); ++k) memory().write_u16(OUT + 0x100 + uint32_t(2 * k), indices[k]);
    memory().write_u32(OUT, 0);
    call("glGenBuffers", {1, OUT});
    element_buffer = memory().read_u32(OUT);
    call("glBindBuffer", {GL_ELEMENT_ARRAY_BUFFER, element_buffer});
    call("glBufferData", {GL_ELEMENT_ARRAY_BUFFER, uint32_t(2 * indices.size()), OUT + 0x100, GL_STATIC_DRAW});
  };

  // Each row is one call on the prepared state. `stops` decides what is expected: if set, the
  // guest must stop with that line and the target must stay black; if empty, standard error must
  // be empty and the guest must go on.
  struct Row {
    const char* what;
    std::function<void()> before;
    const char* name;
    std::array<uint32_t, 4> registers;
    // The stop line on standard error; none when the call is carried out.
    std::function<std::string()> stops;
    // The centre pixel after a draw; none when not looked at.
    std::optional<std::array<uint8_t, 4>> pixel;
    std::function<void()> check;
  };
  // Returns a function, like every `stops` entry, because some messages contain a buffer name that
  // exists only after the row's `before` has run.
  auto past_end = [](const char* name, uint64_t length, uint32_t address) {
    return [=] {
      return fmt::format("{}: {} bytes at {:#x} pass the end of guest memory; the guest stops\n", name, length,
                         address);
    };
  };
  auto generated = [this] {
    for (uint32_t k = 0; k < 4; ++k) EXPECT_NE(memory().read_u32(NEAR_END + 4 * k), 0u) << "name " << k;
  };
  // Zeroed first so that `generated` cannot mistake older contents for new names. The deletion
  // rows that follow give the same four names back.
  auto names_near_end = [this] { write_words(NEAR_END, {0, 0, 0, 0}); };
  // The single point at vertex 0x07000000 reads 8 bytes at 0x38000000 past FIXED_DATA, which is
  // still inside memory. Its conversion buffer must hold just 2 floats; converting from vertex 0
  // onwards would need more than 200 million.
  const Row rows[] = {
      {"replacement with a fixed colour array",
       [&] {
         call("glColorPointer", {4, GL_FIXED, 0, FIXED_RED});
         call("glEnableClientState", {GL_COLOR_ARRAY});
         replaced();
       },
       "glDrawArrays", {GL_TRIANGLES, 3, 3}, {}, red, {}},
      {"replacement with a disabled fixed normal array from an earlier draw",
       [&] {
         // The fixed-point normals are declared while their array stays disabled, and a plain draw
         // is made with them. The replaced draw after it must work although that declaration is
         // still there.
         call("glNormalPointer", {GL_FIXED, 0, FIXED_DATA});
         call("glDrawArrays", {GL_TRIANGLES, 0, 3});
         replaced();
       },
       "glDrawArrays", {GL_TRIANGLES, 3, 3}, {}, white, {}},
      {"replacement with a fixed texture-coordinate array",
       [&] {
         call("glTexCoordPointer", {2, GL_FIXED, 0, FIXED_DATA});
         call("glEnableClientState", {GL_TEXTURE_COORD_ARRAY});
         replaced();
       },
       "glDrawArrays", {GL_TRIANGLES, 3, 3}, {}, white, {}},
      {"replacement with a fixed vertex array",
       [&] {
         call("glVertexPointer", {2, GL_FIXED, 0, FIXED_DATA});
         replaced();
       },
       "glDrawArrays", {GL_TRIANGLES, 3, 3}, {}, white, {}},
      {"replacement of a client index list with a fixed vertex array",
       [&] {
         call("glVertexPointer", {2, GL_FIXED, 0, FIXED_DATA});
         replaced();
       },
       "glDrawElements", {GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, INDICES}, {}, white, {}},
      {"replacement while an element buffer is bound",
       [&] {
         call("glVertexPointer", {2, GL_FIXED, 0, FIXED_DATA});
         // The bound buffer holds other indices, 7 7 7. The replacement list lies in host memory,
         // and GL would read its address as an offset into this buffer if it stayed bound during
         // the draw. The row's check then wants the game's binding back.
         indices_in_buffer({7, 7, 7});
         replaced();
       },
       "glDrawArrays", {GL_TRIANGLES, 3, 3}, {}, white,
       [&] { EXPECT_EQ(ints(GL_ELEMENT_ARRAY_BUFFER_BINDING, 1), std::vector<int32_t>{int32_t(element_buffer)}); }},
      {"indices in a buffer naming client vertices inside memory",
       [&] { indices_in_buffer({0, 1, 2}); },
       "glDrawElements", {GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, 0}, {}, white, {}},
      {"indices in a buffer naming client vertex 30000 at the end of memory",
       [&] {
         // The list itself is short and inside its buffer; the trouble is the vertex it names. The
         // largest index, 30000, sets the length: 30000 * 8 + 8 = 240008 bytes, where 256 remain.
         call("glVertexPointer", {2, GL_FLOAT, 0, END_OF_MEMORY});
         indices_in_buffer({0, 30000, 1});
       },
       "glDrawElements", {GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, 0},
       past_end("glDrawElements", 30000 * 8 + 8, END_OF_MEMORY), {}, {}},
      {"indices in a buffer with a fixed vertex array at the end of memory",
       [&] {
         call("glVertexPointer", {2, GL_FIXED, 0, END_OF_MEMORY});
         indices_in_buffer({0, 30000, 1});
       },
       "glDrawElements", {GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, 0},
       past_end("glDrawElements", 30000 * 8 + 8, END_OF_MEMORY), {}, {}},
      {"indices past the end of their buffer",
       [&] { indices_in_buffer({0, 1, 2}); },
       "glDrawElements", {GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, 2},
       [&] {
         // The buffer holds three 16-bit indices, 6 bytes. Starting at offset 2, three indices end
         // at byte 8. The name is formatted here because it is known only after the upload.
         return fmt::format(
             "glDrawElements: 6 bytes at offset 0x2 pass the end of element buffer {} (6 bytes); the guest stops\n",
             element_buffer);
       },
       {}, {}},
      {"an enabled array never declared",
       [&] {
         // plain_arrays() never declares unit 2, so enabling it leaves an array with nothing
         // behind it. Unit 0 is made active again so that only the enable differs from an ordinary
         // draw.
         call("glClientActiveTexture", {GL_TEXTURE2});
         call("glEnableClientState", {GL_TEXTURE_COORD_ARRAY});
         call("glClientActiveTexture", {GL_TEXTURE0});
       },
       "glDrawArrays", {GL_TRIANGLES, 0, 3},
       [] {
         return std::string(
             "glDrawArrays: the texture coordinate (unit 2) array is enabled with no data: never declared, or its "
             "buffer deleted; the guest stops\n");
       },
       {}, {}},
      {"an enabled array whose buffer was deleted",
       [&] {
         memory().write_u32(OUT, 0);
         call("glGenBuffers", {1, OUT});
         call("glBindBuffer", {GL_ARRAY_BUFFER, memory().read_u32(OUT)});
         call("glBufferData", {GL_ARRAY_BUFFER, 64, DATA, GL_STATIC_DRAW});
         // Declared from the buffer while it is bound, then the buffer is deleted. The array is
         // still enabled and its 0x40 was an offset, so it must not be taken for a guest address
         // once the buffer is gone.
         call("glVertexPointer", {2, GL_FLOAT, 0, 0x40});
         call("glDeleteBuffers", {1, OUT});
       },
       "glDrawElements", {GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, INDICES},
       [] {
         return std::string(
             "glDrawElements: the vertex array is enabled with no data: never declared, or its buffer deleted; the "
             "guest stops\n");
       },
       {}, {}},
      {"an array in a buffer draws from it",
       [&] {
         memory().write_u32(OUT, 0);
         call("glGenBuffers", {1, OUT});
         call("glBindBuffer", {GL_ARRAY_BUFFER, memory().read_u32(OUT)});
         call("glBufferData", {GL_ARRAY_BUFFER, 64, DATA, GL_STATIC_DRAW});
         // Here 0 is an offset, because a buffer is bound when the pointer is declared. The
         // binding is dropped before the draw: an array keeps the buffer it was declared with, so
         // the triangle must still come from the 64 bytes uploaded from DATA.
         call("glVertexPointer", {2, GL_FLOAT, 0, 0});
         call("glBindBuffer", {GL_ARRAY_BUFFER, 0});
       },
       "glDrawArrays", {GL_TRIANGLES, 0, 3}, {}, white, {}},
      {"a negative first vertex", {}, "glDrawArrays", {GL_TRIANGLES, uint32_t(-1), 3},
       [] { return std::string("glDrawArrays: first vertex -1 is negative; the guest stops\n"); }, {}, {}},
      {"a negative first vertex with a fixed vertex array",
       [&] { call("glVertexPointer", {2, GL_FIXED, 0, FIXED_DATA}); }, "glDrawArrays",
       {GL_TRIANGLES, uint32_t(-2), 3},
       [] { return std::string("glDrawArrays: first vertex -2 is negative; the guest stops\n"); }, {}, {}},
      {"one fixed vertex far into its array is the only one converted",
       [&] { call("glVertexPointer", {2, GL_FIXED, 0, FIXED_DATA}); }, "glDrawArrays",
       {GL_POINTS, 0x07000000, 1}, {}, {},
       [&] { EXPECT_EQ(window().gles_state.conversion_buffers[3].size(), 2u); }},
      {"client vertices and indices at guest address 0 are guest memory",
       [&] { call("glVertexPointer", {2, GL_FLOAT, 0, 0}); }, "glDrawElements",
       {GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, 0}, {}, {}, {}},
      {"more indices than a replacement names are drawn unasked",
       [&] { next_verdict = {DrawVerdict::Kind::Skip, {}}; }, "glDrawElements",
       {GL_POINTS, 70000, GL_UNSIGNED_BYTE, DATA}, {}, {},
       [] { for (const std::string& line : hook_calls) EXPECT_EQ(line, "apply upscaled"); }},
      {"glGenBuffers past the end", {}, "glGenBuffers", {8, NEAR_END},
       past_end("glGenBuffers", 32, NEAR_END), {}, {}},
      {"glGenBuffers up to the end", names_near_end, "glGenBuffers", {4, NEAR_END}, {}, {}, generated},
      {"glDeleteBuffers past the end", {}, "glDeleteBuffers", {8, NEAR_END},
       past_end("glDeleteBuffers", 32, NEAR_END), {}, {}},
      {"glDeleteBuffers up to the end", {}, "glDeleteBuffers", {4, NEAR_END}, {}, {}, {}},
      {"glGenFramebuffersOES past the end", {}, "glGenFramebuffersOES", {8, NEAR_END},
       past_end("glGenFramebuffersOES", 32, NEAR_END), {}, {}},
      {"glGenFramebuffersOES up to the end", names_near_end, "glGenFramebuffersOES", {4, NEAR_END}, {}, {},
       generated},
      {"glDeleteFramebuffersOES past the end", {}, "glDeleteFramebuffersOES", {8, NEAR_END},
       past_end("glDeleteFramebuffersOES", 32, NEAR_END), {}, {}},
      {"glDeleteFramebuffersOES up to the end", {}, "glDeleteFramebuffersOES", {4, NEAR_END}, {}, {}, {}},
      {"glGenRenderbuffersOES past the end", {}, "glGenRenderbuffersOES", {8, NEAR_END},
       past_end("glGenRenderbuffersOES", 32, NEAR_END), {}, {}},
      {"glGenRenderbuffersOES up to the end", names_near_end, "glGenRenderbuffersOES", {4, NEAR_END}, {}, {},
       generated},
      {"glDeleteRenderbuffersOES past the end", {}, "glDeleteRenderbuffersOES", {8, NEAR_END},
       past_end("glDeleteRenderbuffersOES", 32, NEAR_END), {}, {}},
      {"glDeleteRenderbuffersOES up to the end", {}, "glDeleteRenderbuffersOES", {4, NEAR_END}, {}, {}, {}},
      {"glGenTextures past the end", {}, "glGenTextures", {8, NEAR_END}, past_end("glGenTextures", 32, NEAR_END),
       {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    plain_arrays();
    // Cleared before the row's `before`, which may set a verdict, and after the previous row,
    // whose verdict would otherwise still apply.
    next_verdict = {};
    if (row.before) row.before();
    // Bound and cleared again for every row, past the handler, so that a black centre means this
    // row drew nothing and a coloured one is its own work.
    gl().glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target);
    gl().glClearColor(0, 0, 0, 1);
    gl().glClear(GL_COLOR_BUFFER_BIT);
    // An assertion, not an expectation: with an error left over from the setup, the check after
    // the call could not tell which of the two caused it.
    ASSERT_EQ(gl().glGetError(), uint32_t(GL_NO_ERROR));
    hook_calls.clear();
    testing::internal::CaptureStderr();
    const Cpu cpu = call(row.name, row.registers);
    const std::string stopped = testing::internal::GetCapturedStderr();
    if (row.stops) {
      EXPECT_EQ(stopped, row.stops());
      EXPECT_EQ(cpu.stop_kind, STOP_BAD_GUEST_RANGE);
      EXPECT_EQ(cpu.stop_address, CALLER_LR);
      // Nothing was drawn.
      EXPECT_EQ(centre(), (std::array<uint8_t, 4>{0, 0, 0, 255}));
    } else {
      EXPECT_EQ(stopped, "");
      EXPECT_EQ(cpu.stop_kind, STOP_NONE);
      if (row.pixel) {
        EXPECT_EQ(centre(), *row.pixel);
      }
    }
    // Runs after both outcomes. It comes before the error check, so an error that its own
    // questions raise in GL is noticed as well.
    if (row.check) row.check();
    EXPECT_EQ(gl().glGetError(), uint32_t(GL_NO_ERROR));
  }
  // The target is unbound before it is deleted, and both objects go by the host's entry points
  // that made them.
  gl().glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  gl().glDeleteFramebuffersEXT(1, &target);
  gl().glDeleteRenderbuffersEXT(1, &colour);
}

// Raw bytes are the common form in which the next test compares floats, fixed-point words,
// integers and texels, so one row type can serve them all.
std::vector<uint8_t> bytes_of(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  return {bytes, bytes + size};
}
std::vector<uint8_t> float_bytes(const std::vector<float>& values) {
  return bytes_of(values.data(), 4 * values.size());
}
// The guest's form of the same numbers: 0.5 becomes the word 0x8000 and the bytes 00 80 00 00. A
// row gives these bytes as input and the float bytes as what GL must hold.
std::vector<uint8_t> fixed_bytes(const std::vector<float>& values) {
  std::vector<uint32_t> words;
  for (float value : values) words.push_back(fixed(value));
  return bytes_of(words.data(), 4 * words.size());
}
std::vector<uint8_t> word_bytes(const std::vector<uint32_t>& words) { return bytes_of(words.data(), 4 * words.size()); }

// Every call that hands GL a guest pointer, at the exact bytes GL reads or
// writes there for its name: up to the end of guest memory the call is
// carried out, two bytes further the guest stops before GL sees it, and at
// address 0 GL works on guest memory, never on a null host pointer. A name
// the layer refuses counts as 16 values, the most any name holds.
TEST_F(GlHookTest, VectorParametersAndUploadsStayInsideGuestMemory) {
  // Stands for the address under test in registers and stack words.
  constexpr uint32_t AT = 0xA7A7A7A7;
  using Bytes = std::vector<uint8_t>;
  auto proc = [](const char* name) { return SDL_GL_GetProcAddress(name); };
  auto get_light = reinterpret_cast<void (*)(GLenum, GLenum, GLfloat*)>(proc("glGetLightfv"));
  auto get_material = reinterpret_cast<void (*)(GLenum, GLenum, GLfloat*)>(proc("glGetMaterialfv"));
  auto get_buffer = reinterpret_cast<void (*)(GLenum, GLintptr, GLsizeiptr, void*)>(proc("glGetBufferSubData"));
  // Builds a question for later: the name and count are copied in, and GL is asked only when the
  // row runs it after its call.
  auto gl_floats = [this](GLenum pname, size_t n) { return [=, this] { return float_bytes(floats(pname, n)); }; };
  auto gl_ints = [this](GLenum pname, size_t n) {
    return [=, this] {
      const std::vector<int32_t> values = ints(pname, n);
      return bytes_of(values.data(), 4 * n);
    };
  };
  auto light = [&](GLenum which, GLenum pname, size_t n) {
    return [=] {
      std::vector<float> values(16);
      get_light(which, pname, values.data());
      return float_bytes({values.begin(), values.begin() + long(n)});
    };
  };
  auto material = [&](GLenum pname, size_t n) {
    return [=] {
      std::vector<float> values(16);
      // The rows set GL_FRONT_AND_BACK, so asking for one face is enough; GL's query takes a
      // single face.
      get_material(GL_FRONT, pname, values.data());
      return float_bytes({values.begin(), values.begin() + long(n)});
    };
  };
  auto tex_env_floats = [this](GLenum pname, size_t n) {
    return [=, this] {
      std::vector<float> values(16);
      gl().glGetTexEnvfv(GL_TEXTURE_ENV, pname, values.data());
      return float_bytes({values.begin(), values.begin() + long(n)});
    };
  };
  auto texels = [this] {
    Bytes pixels(16);
    gl().glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  };

  // A 2x2 texture, a 16-byte array buffer and an 8x4 renderbuffer, bound.
  memory().write_u32(OUT, 0);
  call("glGenTextures", {1, OUT});
  call("glBindTexture", {GL_TEXTURE_2D, memory().read_u32(OUT)});
  call("glGenBuffers", {1, OUT});
  call("glBindBuffer", {GL_ARRAY_BUFFER, memory().read_u32(OUT)});
  // A data address of 0 reserves the 16 bytes without filling them, which is all the
  // glBufferSubData row needs.
  call("glBufferData", {GL_ARRAY_BUFFER, 16, 0, GL_STATIC_DRAW});
  call("glGenRenderbuffersOES", {1, OUT});
  call("glBindRenderbufferOES", {GL_RENDERBUFFER_EXT, memory().read_u32(OUT)});
  // Set past the handler, so GL's width is 8 whatever the render scale. The handler divides when
  // it answers, so the query row expects 8 divided by the scale, for instance 4 at scale 2.
  gl().glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, 8, 4);
  // Makes the 2x2 image anew before each placement, so texels uploaded at one address cannot pass
  // for those of the next. It goes straight to GL and leaves no line in hook_calls.
  auto empty_texture = [this] {
    gl().glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  };
  const Bytes sub_image = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // Sixteen RGBA entries, then the indices 0 1 2 3.
  Bytes paletted;
  // Entry k is {16k, k, 7, 255}, so every entry is different. With the two index bytes the data is
  // 16 * 4 + 2 = 66 bytes long.
  for (uint8_t k = 0; k < 16; ++k) paletted.insert(paletted.end(), {uint8_t(16 * k), uint8_t(k), 7, 255});
  // Two indices to a byte, the high half first: 0x01 is 0, 1 and 0x23 is 2, 3. The four texels are
  // then the first four palette entries in order, which is what palette_start holds.
  paletted.insert(paletted.end(), {0x01, 0x23});
  const Bytes palette_start(paletted.begin(), paletted.begin() + 16);
  // Sixteen different values, so a swapped or transposed element shows. The same numbers serve for
  // the multiplying calls, since the loop loads the identity before each call and the product is
  // then the matrix itself.
  const std::vector<float> m = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const std::vector<uint32_t> formats = {0x8C03, 0x8C02, 0x8C01, 0x8C00, 0x8B92, 0x8B94, 0x8B90,
                                         0x8B93, 0x8B91, 0x8B97, 0x8B99, 0x8B95, 0x8B98, 0x8B96};

  // A row describes one call at one length; the loop supplies the addresses. An empty `given`
  // marks a query, and an empty `answer` marks a name the layer refuses.
  struct Row {
    const char* name;
    std::array<uint32_t, 4> registers;
    std::vector<uint32_t> stack;
    // The bytes GL takes at AT.
    uint64_t length;
    // What a call that reads finds at AT; none for a query.
    Bytes given;
    // After a call that reads, what GL then holds (the given bytes when
    // `holds` is empty); after a query, the answer expected at AT. None
    // for a name the layer refuses, which only the stop can show.
    std::function<Bytes()> answer;
    // Needed where GL's form differs from the guest's: fixed-point input that is read back as
    // floats, the two-sided lighting flag that is given as a float and read as an integer, or
    // paletted data that becomes texels.
    Bytes holds = {};
    std::function<void()> before = {};
  };
  // Names with several lengths appear more than once, since the length depends on the parameter: a
  // fog colour takes 16 bytes and a density 4, a spot direction 12 and a cutoff 4. A length taken
  // too large would fail the placement that fits exactly.
  const Row rows[] = {
      {"glLoadMatrixf", {AT}, {}, 64, float_bytes(m), gl_floats(GL_MODELVIEW_MATRIX, 16)},
      {"glLoadMatrixx", {AT}, {}, 64, fixed_bytes(m), gl_floats(GL_MODELVIEW_MATRIX, 16), float_bytes(m)},
      {"glMultMatrixf", {AT}, {}, 64, float_bytes(m), gl_floats(GL_MODELVIEW_MATRIX, 16)},
      {"glMultMatrixx", {AT}, {}, 64, fixed_bytes(m), gl_floats(GL_MODELVIEW_MATRIX, 16), float_bytes(m)},
      {"glFogfv", {GL_FOG_COLOR, AT}, {}, 16, float_bytes({0.25f, 0.5f, 0.75f, 1}), gl_floats(GL_FOG_COLOR, 4)},
      {"glFogfv", {GL_FOG_DENSITY, AT}, {}, 4, float_bytes({0.5f}), gl_floats(GL_FOG_DENSITY, 1)},
      {"glFogxv", {GL_FOG_COLOR, AT}, {}, 16, fixed_bytes({0.5f, 0.25f, 0.125f, 1}), gl_floats(GL_FOG_COLOR, 4),
       float_bytes({0.5f, 0.25f, 0.125f, 1})},
      {"glFogxv", {GL_FOG_END, AT}, {}, 4, fixed_bytes({50}), gl_floats(GL_FOG_END, 1), float_bytes({50})},
      {"glLightfv", {GL_LIGHT0, GL_AMBIENT, AT}, {}, 16, float_bytes({0.125f, 0.25f, 0.375f, 0.5f}),
       light(GL_LIGHT0, GL_AMBIENT, 4)},
      {"glLightfv", {GL_LIGHT1, GL_SPOT_DIRECTION, AT}, {}, 12, float_bytes({0, 0.5f, -0.75f}),
       light(GL_LIGHT1, GL_SPOT_DIRECTION, 3)},
      {"glLightfv", {GL_LIGHT0, GL_SPOT_CUTOFF, AT}, {}, 4, float_bytes({45}), light(GL_LIGHT0, GL_SPOT_CUTOFF, 1)},
      {"glLightxv", {GL_LIGHT2, GL_DIFFUSE, AT}, {}, 16, fixed_bytes({0.5f, 0.25f, 0.75f, 1}),
       light(GL_LIGHT2, GL_DIFFUSE, 4), float_bytes({0.5f, 0.25f, 0.75f, 1})},
      {"glLightxv", {GL_LIGHT2, GL_SPOT_DIRECTION, AT}, {}, 12, fixed_bytes({0.5f, -0.25f, 0.75f}),
       light(GL_LIGHT2, GL_SPOT_DIRECTION, 3), float_bytes({0.5f, -0.25f, 0.75f})},
      {"glMaterialfv", {GL_FRONT_AND_BACK, GL_DIFFUSE, AT}, {}, 16, float_bytes({0.25f, 0.5f, 0.625f, 0.75f}),
       material(GL_DIFFUSE, 4)},
      {"glMaterialfv", {GL_FRONT_AND_BACK, GL_SHININESS, AT}, {}, 4, float_bytes({10}), material(GL_SHININESS, 1)},
      {"glMaterialxv", {GL_FRONT_AND_BACK, GL_EMISSION, AT}, {}, 16, fixed_bytes({0.25f, 0.5f, 0.75f, 1}),
       material(GL_EMISSION, 4), float_bytes({0.25f, 0.5f, 0.75f, 1})},
      {"glLightModelfv", {GL_LIGHT_MODEL_AMBIENT, AT}, {}, 16, float_bytes({0.375f, 0.25f, 0.125f, 1}),
       gl_floats(GL_LIGHT_MODEL_AMBIENT, 4)},
      {"glLightModelfv", {GL_LIGHT_MODEL_TWO_SIDE, AT}, {}, 4, float_bytes({1}), gl_ints(GL_LIGHT_MODEL_TWO_SIDE, 1),
       word_bytes({1})},
      {"glLightModelxv", {GL_LIGHT_MODEL_AMBIENT, AT}, {}, 16, fixed_bytes({0.5f, 0.5f, 0.25f, 1}),
       gl_floats(GL_LIGHT_MODEL_AMBIENT, 4), float_bytes({0.5f, 0.5f, 0.25f, 1})},
      {"glTexEnvfv", {GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, AT}, {}, 16, float_bytes({0.125f, 0.25f, 0.5f, 1}),
       tex_env_floats(GL_TEXTURE_ENV_COLOR, 4)},
      {"glTexEnvfv", {GL_TEXTURE_ENV, GL_RGB_SCALE, AT}, {}, 4, float_bytes({2}), tex_env_floats(GL_RGB_SCALE, 1)},
      {"glTexEnvxv", {GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, AT}, {}, 16, fixed_bytes({0.75f, 0.5f, 0.25f, 1}),
       tex_env_floats(GL_TEXTURE_ENV_COLOR, 4), float_bytes({0.75f, 0.5f, 0.25f, 1})},
      {"glTexEnvxv", {GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, AT}, {}, 4, word_bytes({GL_ADD}),
       [this] {
         // The mode is an enum, so the fixed-point call must pass the word on unchanged. Divided
         // by 65536 like a colour component, GL_ADD would no longer name a mode.
         GLint mode = 0;
         gl().glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
         return word_bytes({uint32_t(mode)});
       }},
      {"glGetIntegerv", {GL_VIEWPORT, AT}, {}, 16, {}, gl_ints(GL_VIEWPORT, 4)},
      {"glGetIntegerv", {GL_SCISSOR_BOX, AT}, {}, 16, {}, gl_ints(GL_SCISSOR_BOX, 4)},
      {"glGetIntegerv", {GL_MAX_VIEWPORT_DIMS, AT}, {}, 8, {}, gl_ints(GL_MAX_VIEWPORT_DIMS, 2)},
      {"glGetIntegerv", {GL_MATRIX_MODE, AT}, {}, 4, {}, gl_ints(GL_MATRIX_MODE, 1)},
      {"glGetIntegerv", {GL_COMPRESSED_TEXTURE_FORMATS, AT}, {}, 56, {}, [&] { return word_bytes(formats); }},
      {"glGetIntegerv", {GL_NUM_COMPRESSED_TEXTURE_FORMATS, AT}, {}, 4, {}, [] { return word_bytes({14}); }},
      {"glGetRenderbufferParameterivOES", {GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_WIDTH_EXT, AT}, {}, 4, {},
       [] { return word_bytes({uint32_t(8 / render_scale().value_or(1))}); }},
      {"glTexSubImage2D", {GL_TEXTURE_2D, 0, 0, 0}, {2, 2, GL_RGBA, GL_UNSIGNED_BYTE, AT}, 16, sub_image, texels,
       {}, empty_texture},
      {"glCompressedTexImage2D", {GL_TEXTURE_2D, 0, 0x8B91, 2}, {2, 0, uint32_t(paletted.size()), AT},
       paletted.size(), paletted, texels, palette_start},
      {"glBufferSubData", {GL_ARRAY_BUFFER, 0, 16, AT}, {}, 16, sub_image,
       [&] {
         Bytes data(16);
         // Asks GL for the buffer's contents, since guest memory holds the given bytes whether or
         // not they were uploaded.
         get_buffer(GL_ARRAY_BUFFER, 0, 16, data.data());
         return data;
       }},
      {"glFogfv", {0x1234, AT}, {}, 64, {}, {}},
      {"glFogxv", {0x1234, AT}, {}, 64, {}, {}},
      {"glLightfv", {GL_LIGHT0, 0x1234, AT}, {}, 64, {}, {}},
      {"glLightxv", {GL_LIGHT0, 0x1234, AT}, {}, 64, {}, {}},
      {"glMaterialfv", {GL_FRONT_AND_BACK, 0x1234, AT}, {}, 64, {}, {}},
      {"glMaterialxv", {GL_FRONT_AND_BACK, 0x1234, AT}, {}, 64, {}, {}},
      {"glLightModelfv", {0x1234, AT}, {}, 64, {}, {}},
      {"glLightModelxv", {0x1234, AT}, {}, 64, {}, {}},
      {"glTexEnvfv", {GL_TEXTURE_ENV, 0x1234, AT}, {}, 64, {}, {}},
      {"glTexEnvxv", {GL_TEXTURE_ENV, 0x1234, AT}, {}, 64, {}, {}},
      {"glGetIntegerv", {0x1234, AT}, {}, 64, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(fmt::format("{}({:#x})", row.name, fmt::join(row.registers, ", ")));
    // The last address at which the range still fits. For 64 bytes that is 0xFFFFFFC0; two further
    // on, the range passes the end by two bytes and must be refused.
    const uint64_t end = GUEST_MEMORY_SIZE - row.length;
    // The flag tells whether the range fits. Address 0 is a case of its own: a pointer of 0 must
    // be turned into the start of guest memory like any other address.
    std::vector<std::pair<uint32_t, bool>> placements = {{uint32_t(end), true}, {uint32_t(end + 2), false}, {0, true}};
    // For a name the layer refuses there is nothing to read back, so only the placement past the
    // end is tried.
    if (!row.answer) placements = {{uint32_t(end + 2), false}};
    for (const auto& [address, fits] : placements) {
      SCOPED_TRACE(fmt::format("at {:#x}", address));
      // The multiplying rows need the identity, and the load rows must not find the matrix of the
      // previous placement. The mode is set as well, since the identity goes to whichever stack is
      // current.
      gl().glMatrixMode(GL_MODELVIEW);
      gl().glLoadIdentity();
      if (row.before) row.before();
      // A query gets 0xEE in its place, so bytes the call did not write show up in the comparison.
      // The second condition ends the fill at the end of memory for the placement that passes it;
      // k is 64 bits wide, so the sum cannot wrap to 0.
      for (uint64_t k = 0; k < row.length && address + k < GUEST_MEMORY_SIZE; ++k) {
        memory().write_u8(address + uint32_t(k), row.given.empty() ? 0xEE : row.given[k]);
      }
      // Copies, because the row is used again for the next address. The marker is replaced in
      // registers and stack words alike, since the pointer's position differs from call to call.
      std::array<uint32_t, 4> registers = row.registers;
      std::vector<uint32_t> stack = row.stack;
      for (uint32_t& word : registers) word = word == AT ? address : word;
      for (uint32_t& word : stack) word = word == AT ? address : word;
      hook_calls.clear();
      testing::internal::CaptureStderr();
      const Cpu cpu = call(row.name, registers, stack);
      const std::string stopped = testing::internal::GetCapturedStderr();
      if (!fits) {
        EXPECT_EQ(stopped, fmt::format("{}: {} bytes at {:#x} pass the end of guest memory; the guest stops\n",
                                       row.name, row.length, address));
        EXPECT_EQ(cpu.stop_kind, STOP_BAD_GUEST_RANGE);
        EXPECT_EQ(cpu.stop_address, CALLER_LR);
        // The upload hooks must not have run either: they would be handed a pointer to a range
        // that does not fit.
        EXPECT_EQ(hook_calls, std::vector<std::string>{});
      } else {
        EXPECT_EQ(stopped, "");
        EXPECT_EQ(cpu.stop_kind, STOP_NONE);
        // For a query the answer lies in guest memory and is compared with what GL says. For a
        // reading call it is the other way round: GL's state is compared with the bytes given.
        if (row.given.empty()) {
          Bytes answered;
          for (uint64_t k = 0; k < row.length; ++k) answered.push_back(memory().read_u8(address + uint32_t(k)));
          EXPECT_EQ(answered, row.answer());
        } else {
          EXPECT_EQ(row.answer(), row.holds.empty() ? row.given : row.holds);
        }
      }
      EXPECT_EQ(gl().glGetError(), uint32_t(GL_NO_ERROR));
    }
  }
  call("glBindBuffer", {GL_ARRAY_BUFFER, 0});
}

// GL reads every row but the last padded to the unpack alignment.
TEST_F(GlHookTest, UploadRangesFollowTheUnpackAlignment) {
  // 0xFFFFFFDF, from which 33 bytes reach exactly to the end. A row of three RGB texels has 9
  // bytes and is padded to 12 at alignment 4; the last row is not padded, so the image takes 12 +
  // 12 + 9 = 33 and not 36.
  constexpr uint32_t FITS = 0xFFFFFFFF - 33 + 1;
  call("glPixelStorei", {GL_UNPACK_ALIGNMENT, 4});
  const Cpu fitting = call("glTexImage2D", {GL_TEXTURE_2D, 0, GL_RGB, 3}, {3, 0, GL_RGB, GL_UNSIGNED_BYTE, FITS});
  EXPECT_EQ(fitting.stop_kind, STOP_NONE);
  testing::internal::CaptureStderr();
  const Cpu past = call("glTexImage2D", {GL_TEXTURE_2D, 0, GL_RGB, 3}, {3, 0, GL_RGB, GL_UNSIGNED_BYTE, FITS + 1});
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "glTexImage2D: 33 bytes at 0xffffffe0 pass the end of guest memory; the guest stops\n");
  EXPECT_EQ(past.stop_kind, STOP_BAD_GUEST_RANGE);
  // One line only: the upload that fits reached the hook, the one a byte further did not.
  EXPECT_EQ(hook_calls, (std::vector<std::string>{"tex image 0xde1 0 0x1907 0x1401 3x3 0 data"}));
}

// The game's framebuffers, made through the handler. Vertices of the
// drawing helpers lie at DATA, in the default matrices' device coordinates.
std::set<std::pair<int, int>> box_pixels(int x0, int y0, int x1, int y1) {
  // The upper bounds are left out, so box_pixels(16, 16, 32, 48) covers x 16 to 31 and y 16 to 47.
  std::set<std::pair<int, int>> box;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) box.insert({x, y});
  }
  return box;
}

// Builds render targets as a game does, through the handler, and reads the pixels back from GL.
// The two target helpers leave their framebuffer bound, so whatever follows draws into it and is
// read from it.
class GlTargetTest : public GlCallTest {
 protected:
  uint32_t generated(const char* name) {
    // Zeroed first, so a call that writes no name returns 0 rather than the name of the object
    // made before it.
    memory().write_u32(OUT, 0);
    call(name, {1, OUT});
    return memory().read_u32(OUT);
  }
  // A framebuffer drawing into a colour renderbuffer of the game's size
  // `side` (its storage is multiplied by the render scale).
  uint32_t renderbuffer_target(uint32_t side) {
    const uint32_t renderbuffer = generated("glGenRenderbuffersOES");
    call("glBindRenderbufferOES", {GL_RENDERBUFFER_EXT, renderbuffer});
    call("glRenderbufferStorageOES", {GL_RENDERBUFFER_EXT, GL_RGBA8, side, side});
    const uint32_t framebuffer = generated("glGenFramebuffersOES");
    call("glBindFramebufferOES", {GL_FRAMEBUFFER_EXT, framebuffer});
    call("glFramebufferRenderbufferOES", {GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT,
                                          renderbuffer});
    EXPECT_EQ(call("glCheckFramebufferStatusOES", {GL_FRAMEBUFFER_EXT}).r[0], uint32_t(GL_FRAMEBUFFER_COMPLETE_EXT));
    return framebuffer;
  }
  // A framebuffer drawing into a side x side texture, which the texture
  // keeps as the game made it.
  uint32_t texture_target(uint32_t side, uint32_t* texture_out = nullptr) {
    const uint32_t texture = generated("glGenTextures");
    call("glBindTexture", {GL_TEXTURE_2D, texture});
    call("glTexImage2D", {GL_TEXTURE_2D, 0, GL_RGBA, side}, {side, 0, GL_RGBA, GL_UNSIGNED_BYTE, 0});
    // GL's default minifying filter uses mipmaps, and this texture has only level 0. With
    // GL_NEAREST it is complete as it is.
    call("glTexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST});
    const uint32_t framebuffer = generated("glGenFramebuffersOES");
    call("glBindFramebufferOES", {GL_FRAMEBUFFER_EXT, framebuffer});
    call("glFramebufferTexture2DOES", {GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture}, {0});
    EXPECT_EQ(call("glCheckFramebufferStatusOES", {GL_FRAMEBUFFER_EXT}).r[0], uint32_t(GL_FRAMEBUFFER_COMPLETE_EXT));
    if (texture_out != nullptr) *texture_out = texture;
    return framebuffer;
  }
  void clear_black() {
    // Sets black for the background and white for what is drawn next, so that lit_pixels can tell
    // them apart by one channel. Depth and stencil are left alone.
    call("glClearColor", {0, 0, 0, bits(1)});
    call("glClear", {GL_COLOR_BUFFER_BIT});
    call("glColor4f", {bits(1), bits(1), bits(1), bits(1)});
  }
  void draw(uint32_t mode, std::vector<float> xy) {
    write_floats(DATA, xy);
    call("glVertexPointer", {2, GL_FLOAT, 0, DATA});
    call("glEnableClientState", {GL_VERTEX_ARRAY});
    call("glDrawArrays", {mode, 0, uint32_t(xy.size() / 2)});
    call("glDisableClientState", {GL_VERTEX_ARRAY});
  }
  // The lit pixels of the bound framebuffer, side x side from GL.
  std::set<std::pair<int, int>> lit_pixels(int side) {
    std::vector<uint8_t> pixels(size_t(side) * size_t(side) * 4);
    gl().glReadPixels(0, 0, side, side, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    std::set<std::pair<int, int>> lit;
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        // Looks at the red byte of each texel only, which is enough for white on black. Row 0 is
        // the bottom row, as glReadPixels delivers it.
        if (pixels[(size_t(y) * size_t(side) + size_t(x)) * 4] > 127) lit.insert({x, y});
      }
    }
    return lit;
  }
  std::vector<int32_t> read_back(GLenum pname, uint32_t count) {
    // Filled with a pattern first, so that a value the handler fails to write is visible in the
    // result. Unlike ints(), this asks through the handler and gives the numbers the game would
    // see.
    for (uint32_t k = 0; k < count; ++k) memory().write_u32(OUT + 4 * k, 0xDEADBEEF);
    call("glGetIntegerv", {pname, OUT});
    std::vector<int32_t> values;
    for (uint32_t k = 0; k < count; ++k) values.push_back(int32_t(memory().read_u32(OUT + 4 * k)));
    return values;
  }
  // A square over the middle half of a 64 x 64 texture, cut to the left half
  // of the texture by a scissor: texels 16..31 x 16..47, whatever the render
  // scale. The same scene through the layer directly is the scale-1 picture.
  void expect_texture_target_covers_its_own_texels() {
    texture_target(64);
    call("glViewport", {0, 0, 64, 64});
    call("glScissor", {0, 0, 32, 64});
    call("glEnable", {GL_SCISSOR_TEST});
    clear_black();
    // In a viewport of 64, the device coordinate -0.5 falls on (1 - 0.5) * 32 = 16 and 0.5 on 48.
    // The scissor cuts x off at 32, which leaves the box expected below. Enlarging the viewport or
    // the scissor by mistake would move an edge.
    draw(GL_TRIANGLE_STRIP, {-0.5f, -0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f});
    const auto through_handler = lit_pixels(64);
    call("glDisable", {GL_SCISSOR_TEST});
    EXPECT_EQ(through_handler, box_pixels(16, 16, 32, 48));

    // A new texture, so the first picture is not what gets read. The clear colour and the white
    // drawing colour are still those that clear_black set, since both halves use one GL context;
    // the scissor test was switched off and is switched on again.
    texture_target(64);
    GlesApi gles = make_gles(window().gles_state, window().sdl.window);
    gles.glViewport(0, 0, 64, 64);
    gles.glScissor(0, 0, 32, 64);
    gles.glEnable(GL_SCISSOR_TEST);
    gles.glClear(GL_COLOR_BUFFER_BIT);
    static const float square[] = {-0.5f, -0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
    // The vertices that follow are a host array, not guest memory, so the range for guest memory
    // is emptied before the pointer is declared.
    gles.state.client_memory = {};
    gles.glVertexPointer(2, GL_FLOAT, 0, square);
    gles.glEnableClientState(GL_VERTEX_ARRAY);
    gles.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    gles.glDisableClientState(GL_VERTEX_ARRAY);
    gles.glDisable(GL_SCISSOR_TEST);
    EXPECT_EQ(lit_pixels(64), through_handler);
    EXPECT_EQ(gl().glGetError(), uint32_t(GL_NO_ERROR));
  }
};

// Each runs in a process of its own with its variable set.
class GlErrEnv : public GlCallTest {};
class GlScale2Env : public GlTargetTest {};
class GlScale3Env : public GlTargetTest {};
class GlStateEnv : public GlCallTest {};

TEST_F(GlTargetTest, ATextureTargetCoversItsOwnTexelsAtTheDefaultScale) {
  expect_texture_target_covers_its_own_texels();
}

TEST_F(GlScale2Env, ATextureTargetCoversItsOwnTexels) { expect_texture_target_covers_its_own_texels(); }

TEST_F(GlErrEnv, TheFirstErrorWaitsForTheGamesGlGetError) {
  testing::internal::CaptureStdout();
  // Mode 0 passes the layer, and desktop GL refuses it.
  call("glHint", {GL_FOG_HINT, 0});
  // Two failing calls, two trace lines, yet only one error is left for the game: the 0x500 is
  // handed out once and the next glGetError returns 0. This is how GL itself behaves, which holds
  // an error until it is asked for.
  call("glHint", {GL_FOG_HINT, 0});
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "glerr f0 glHint(0xc54, 0x0, 0x0, 0x0) -> 0x500 lr=0xabc0\n"
            "glerr f0 glHint(0xc54, 0x0, 0x0, 0x0) -> 0x500 lr=0xabc0\n");
  EXPECT_EQ(call("glGetError", {}).r[0], 0x500u);
  EXPECT_EQ(call("glGetError", {}).r[0], 0u) << "GL's own answer";
}

TEST_F(GlScale2Env, ARenderbufferTargetIsDrawnAtTheScale) {
  EXPECT_NE(open_lines().find("\nrender scale: 2\n"), std::string::npos) << open_lines();
  const uint32_t layer = renderbuffer_target(32);
  call("glViewport", {0, 0, 32, 32});
  EXPECT_EQ(ints(GL_VIEWPORT, 4), (std::vector<int32_t>{0, 0, 64, 64}));
  // A game that saves its viewport and sets it again keeps it.
  EXPECT_EQ(read_back(GL_VIEWPORT, 4), (std::vector<int32_t>{0, 0, 32, 32}));
  // Hands back the numbers the query just gave, as a game does that restores its viewport. Had the
  // query answered with GL's 64, the layer would double it again to 128.
  call("glViewport", {memory().read_u32(OUT), memory().read_u32(OUT + 4), memory().read_u32(OUT + 8),
                      memory().read_u32(OUT + 12)});
  EXPECT_EQ(ints(GL_VIEWPORT, 4), (std::vector<int32_t>{0, 0, 64, 64}));
  GLint width = 0;
  gl().glGetRenderbufferParameterivEXT(GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_WIDTH_EXT, &width);
  EXPECT_EQ(width, 64);
  call("glGetRenderbufferParameterivOES", {GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_WIDTH_EXT, OUT});
  call("glGetRenderbufferParameterivOES", {GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_HEIGHT_EXT, OUT + 4});
  EXPECT_EQ(memory().read_u32(OUT), 32u);
  EXPECT_EQ(memory().read_u32(OUT + 4), 32u);

  // A point of size 8 about the middle: 16 x 16 pixels.
  clear_black();
  // Size 8 becomes 16 at scale 2. The middle of the 64-pixel target is 32, so the point reaches
  // from 24 up to, but not including, 40 on both axes.
  call("glPointSizex", {fixed(8)});
  draw(GL_POINTS, {0, 0});
  EXPECT_EQ(lit_pixels(64), box_pixels(24, 24, 40, 40));
  EXPECT_EQ(read_back(GL_POINT_SIZE, 1), std::vector<int32_t>{8});
  // A line of width 3 across the middle: 6 rows.
  clear_black();
  // Width 3 becomes 6, which is rows 29 to 34 around the middle at 32. The query still answers 3.
  call("glLineWidthx", {fixed(3)});
  draw(GL_LINES, {-1, 0, 1, 0});
  EXPECT_EQ(lit_pixels(64), box_pixels(0, 29, 64, 35));
  EXPECT_EQ(read_back(GL_LINE_WIDTH, 1), std::vector<int32_t>{3});
  call("glScissor", {4, 4, 8, 8});
  EXPECT_EQ(ints(GL_SCISSOR_BOX, 4), (std::vector<int32_t>{8, 8, 16, 16}));
  EXPECT_EQ(read_back(GL_SCISSOR_BOX, 4), (std::vector<int32_t>{4, 4, 8, 8}));

  // Drawing into a texture takes the game's numbers, back at the layer the
  // scaled ones.
  texture_target(32);
  // No viewport, scissor, point or line call was made since the texture was bound: the bind alone
  // must set GL's values back to the game's numbers, and the next bind must enlarge them again.
  EXPECT_EQ(ints(GL_VIEWPORT, 4), (std::vector<int32_t>{0, 0, 32, 32}));
  EXPECT_EQ(ints(GL_SCISSOR_BOX, 4), (std::vector<int32_t>{4, 4, 8, 8}));
  expect_near(floats(GL_POINT_SIZE, 1), {8});
  expect_near(floats(GL_LINE_WIDTH, 1), {3});
  call("glBindFramebufferOES", {GL_FRAMEBUFFER_EXT, layer});
  EXPECT_EQ(ints(GL_VIEWPORT, 4), (std::vector<int32_t>{0, 0, 64, 64}));
  EXPECT_EQ(ints(GL_SCISSOR_BOX, 4), (std::vector<int32_t>{8, 8, 16, 16}));
  expect_near(floats(GL_POINT_SIZE, 1), {16});
  expect_near(floats(GL_LINE_WIDTH, 1), {6});
  EXPECT_EQ(read_back(GL_VIEWPORT, 4), (std::vector<int32_t>{0, 0, 32, 32}));
  // Deleting the bound framebuffer leaves the window's bound.
  memory().write_u32(OUT, layer);
  call("glDeleteFramebuffersOES", {1, OUT});
  // Deleting the bound framebuffer counts as binding 0, and the window's own framebuffer is not
  // multiplied, so the viewport is 32 again without any call from the game.
  EXPECT_EQ(ints(GL_VIEWPORT, 4), (std::vector<int32_t>{0, 0, 32, 32}));
  // Sizes GL refuses reach it unchanged and are not kept.
  call("glPointSizex", {uint32_t(fixed(-1))});
  EXPECT_EQ(gl().glGetError(), uint32_t(GL_INVALID_VALUE));
  // GL kept its old size when it refused -1, so the layer must keep 8 as well. Had it stored -1,
  // the query and the next change of framebuffer would use a size GL does not have.
  EXPECT_EQ(read_back(GL_POINT_SIZE, 1), std::vector<int32_t>{8});
  EXPECT_EQ(gl().glGetError(), uint32_t(GL_NO_ERROR));
}

TEST_F(GlScale3Env, ScissorBoxesAreEnlarged) {
  renderbuffer_target(64);
  // All four numbers are multiplied, the position as well as the size. Four different values show
  // that none is mixed up with another.
  call("glScissor", {10, 20, 30, 40});
  EXPECT_EQ(ints(GL_SCISSOR_BOX, 4), (std::vector<int32_t>{30, 60, 90, 120}));
  EXPECT_EQ(read_back(GL_SCISSOR_BOX, 4), (std::vector<int32_t>{10, 20, 30, 40}));
}

// ZUK_GLSTATE=0; ZUK_GLDEBUG is read at the first draw.
TEST_F(GlStateEnv, TheStateLines) {
  // Set before any draw is made, since a later change would not be noticed.
  setenv("ZUK_GLDEBUG", "1", 1);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  memory().write_u32(OUT, 0);
  call("glGenRenderbuffersOES", {1, OUT});
  call("glBindRenderbufferOES", {GL_RENDERBUFFER_EXT, memory().read_u32(OUT)});
  call("glRenderbufferStorageOES", {GL_RENDERBUFFER_EXT, GL_RGBA8, 320, 480});
  call("glGenFramebuffersOES", {1, OUT});
  const uint32_t framebuffer = memory().read_u32(OUT);
  call("glBindFramebufferOES", {GL_FRAMEBUFFER_EXT, 0});
  call("glDepthRangex", {0, fixed(1)});
  // Four clears but only three lines expected below: the trace of clears stops after the third.
  for (int k = 0; k < 4; ++k) call("glClear", {GL_COLOR_BUFFER_BIT});
  // Bytes 0, 16, 32 up to 240, four to a vertex, so the colours line shows which vertex each group
  // belongs to.
  for (uint32_t k = 0; k < 16; ++k) memory().write_u8(DATA + k, uint8_t(k * 16));
  write_floats(DATA + 0x100, {0, 0, 1, 0, 0, 1, 1, 1});
  call("glColorPointer", {4, GL_UNSIGNED_BYTE, 0, DATA});
  call("glVertexPointer", {2, GL_FLOAT, 0, DATA + 0x100});
  call("glEnableClientState", {GL_COLOR_ARRAY});
  call("glEnableClientState", {GL_VERTEX_ARRAY});
  write_words(OUT, {0x00010000, 2});
  call("glDrawElements", {GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, OUT});
  // Declared while a buffer was bound: no colours to read.
  memory().write_u32(OUT + 8, 0);
  call("glGenBuffers", {1, OUT + 8});
  call("glBindBuffer", {GL_ARRAY_BUFFER, memory().read_u32(OUT + 8)});
  // With a buffer bound, 0 is an offset and not guest address 0. The trace must not look for
  // colours in guest memory, so the second draw has one line fewer than the first.
  call("glColorPointer", {4, GL_UNSIGNED_BYTE, 0, 0});
  call("glBindBuffer", {GL_ARRAY_BUFFER, 0});
  call("glDrawElements", {GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, OUT});
  call("glDisableClientState", {GL_COLOR_ARRAY});
  call("glDisableClientState", {GL_VERTEX_ARRAY});
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  // Renderbuffer storage is traced at the size the game asked for. These lines go to standard
  // error, while those for clears and draws go to standard output, so the order between the two
  // groups cannot be compared.
  EXPECT_EQ(err, fmt::format("glstate: RenderbufferStorage 0x8058 320x480\n"
                             "glstate: GenFramebuffers -> {}\n"
                             "glstate: BindFramebuffer 0\n"
                             "glstate: DepthRangex 0x0 0x10000\n"
                             "glstate: fb binding 0\n"
                             "glstate: fb binding 0\n",
                             framebuffer));
  std::vector<std::string> lines;
  // Relies on the output ending in a newline: after the last line, end + 1 equals out.size() and
  // the loop ends.
  for (size_t start = 0; start < out.size();) {
    const size_t end = out.find('\n', start);
    lines.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  // Three clears, three lines of the draw log, one colours line, and two state lines for each of
  // the two draws make 11. An assertion, because fixed positions are read below.
  ASSERT_EQ(lines.size(), 11u) << out;
  for (size_t k = 0; k < 3; ++k) EXPECT_EQ(lines[k], "glstate: clear 0x4000, depth clear 1 mask 1 scissor 0");
  // The draw log's line and its two matrix lines, once for the pair.
  EXPECT_TRUE(lines[3].starts_with("draw: 3 indices")) << lines[3];
  EXPECT_EQ(lines[6],
            "glstate: colours 0x1401 [0, 16, 32, 48] [64, 80, 96, 112] [128, 144, 160, 176] [192, 208, 224, 240]");
  const std::string state_line =
      "glstate: 3 idx, colour [1.0, 1.0, 1.0, 1.0], colour array true, tex2d false tex 0 env 0x2100, blend false "
      "0x1/0x0, lighting false, alpha test false, depth false";
  // The second draw has no colours line.
  for (size_t k : {7, 9}) {
    EXPECT_TRUE(lines[k].starts_with("glstate: depth func 0x201 mask 1 bits ")) << lines[k];
    EXPECT_TRUE(lines[k].ends_with(" range [0.0, 1.0] clear [1.0]")) << lines[k];
    EXPECT_EQ(lines[k + 1], state_line);
  }
}

}  // namespace
}  // namespace zuk::run
