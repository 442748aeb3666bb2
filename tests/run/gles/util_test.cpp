// The fog-range fix around draws and the ZUK_GLDEBUG draw log.

#include <string>

#include <gtest/gtest.h>

#include "core/guest_memory.h"
#include "gl_harness.h"
#include "gles/util.h"

namespace zuk::run::test {
namespace {

// The fog start GL has when the draw reaches it.
float start_at_draw = 0;
// The lambda in watching_draws has to convert to a plain function pointer, so it cannot capture;
// the entry points it forwards to are kept here instead.
decltype(GlEntryPoints::glGetFloatv) real_get_float = nullptr;
decltype(GlEntryPoints::glDrawElements) real_draw_elements = nullptr;

// Replaces glDrawElements in the returned record with one that reads GL_FOG_START from GL and then
// forwards the draw. A start that is changed only for the length of the draw is gone again
// afterwards, so this is the one moment to see it. It also fills real_get_float, so it must run
// before gl_fog_range.
GlesApi watching_draws() {
  GlesApi gles = real_gles();
  real_get_float = gles.state.gl.glGetFloatv;
  real_draw_elements = gles.state.gl.glDrawElements;
  gles.state.gl.glDrawElements = [](GLenum mode, GLsizei count, GLenum type, const void* indices) {
    real_get_float(GL_FOG_START, &start_at_draw);
    real_draw_elements(mode, count, type, indices);
  };
  return gles;
}

// Asks GL directly rather than through gles.glGetFloatv, so a test can compare what GL holds with
// what the layer answers.
std::pair<float, float> gl_fog_range() {
  std::pair<float, float> range;
  real_get_float(GL_FOG_START, &range.first);
  real_get_float(GL_FOG_END, &range.second);
  return range;
}

TEST(GlesFogFix, AnEmptyFogRangeDrawsJustBelowItsEnd) {
  GlesApi gles = watching_draws();
  const uint16_t indices[3] = {0, 1, 2};
  gles.glFogf(GL_FOG_START, 5);
  gles.glFogf(GL_FOG_END, 5);
  gles.glDisable(GL_FOG);
  // With fog off, the draw sees the equal range 5..5 untouched.
  fog_range_fix(gles, indices, 3);
  EXPECT_EQ(start_at_draw, 5.0f);

  gles.glEnable(GL_FOG);
  fog_range_fix(gles, indices, 3);
  // With fog on, the draw sees 5 - 0.001 = 4.999, and GL is back at 5 once the call returns.
  EXPECT_EQ(start_at_draw, 4.999f);
  EXPECT_EQ(gl_fog_range(), std::pair(5.0f, 5.0f));
  GLfloat start = 0, end = 0;
  gles.glGetFloatv(GL_FOG_START, &start);
  gles.glGetFloatv(GL_FOG_END, &end);
  EXPECT_EQ(std::pair(start, end), std::pair(5.0f, 5.0f));

  // This variant leaves GL at the lowered start and hands the old range back in its result.
  const FogRangeFix saved = fog_range_fix_saved(gles);
  EXPECT_TRUE(saved.changed);
  EXPECT_EQ(std::pair(saved.old_start, saved.old_end), std::pair(5.0f, 5.0f));
  EXPECT_EQ(gl_fog_range(), std::pair(4.999f, 5.0f));
  // The range is now 1..5, no longer empty, so there is nothing to change.
  gles.glFogf(GL_FOG_START, 1);
  EXPECT_FALSE(fog_range_fix_saved(gles).changed);
}

TEST(GlesFogFix, MatricesAreReadInColumnOrder) {
  GlesApi gles = real_gles();
  gles.glMatrixMode(GL_MODELVIEW);
  gles.glLoadIdentity();
  gles.glTranslatef(1, 2, 3);
  gles.glMatrixMode(GL_PROJECTION);
  gles.glLoadIdentity();
  // glScalex takes 16.16 fixed point: 2 << 16 is 2.0, found at projection[0]. The translation (1,
  // 2, 3) fills elements 12 to 14 of the modelview matrix.
  gles.glScalex(2 << 16, 1 << 16, 1 << 16);
  const GlMatrices m = read_gl_matrices(gles);
  EXPECT_EQ(m.modelview[12], 1.0f);
  EXPECT_EQ(m.modelview[14], 3.0f);
  EXPECT_EQ(m.projection[0], 2.0f);
  EXPECT_EQ(m.projection[15], 1.0f);
}

// Reserved on the first call and shared by the tests after it, so bytes written by one test are
// still there in the next.
const GuestMemory& guest_memory() {
  static const GuestMemory memory = [] {
    auto reserved = reserve_guest_memory();
    if (!reserved) std::abort();
    return *reserved;
  }();
  return memory;
}

// With both matrices identity, the logged eye and ndc points equal the centre of the box: x (-2 +
// 1) / 2 = -0.5, y (0 + 2) / 2 = 1.
constexpr std::array<float, 16> IDENTITY = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// log_draw_call is given no vertex array, so each test records one here first. The lock is
// released on return, before the draw is logged.
void record_vertices(RecordedVertexArray array) {
  std::lock_guard lock(last_vertex_pointer.mutex);
  last_vertex_pointer.array = array;
}

TEST(GlesDrawLog, LogsEachPairOnceWithItsBox) {
  const GuestMemory& memory = guest_memory();
  {
    // The seen pairs are global; entries left by another test could keep an expected line from
    // being printed.
    std::lock_guard lock(draw_log_seen.mutex);
    draw_log_seen.pairs.clear();
  }
  // Fixed vertices (1, 0, 0) and (-2, 2, 0); float vertex 2 has a
  // component of 2 x 10^6.
  const int32_t fixed[6] = {65536, 0, 0, -131072, 131072, 0};
  // 16.16 fixed point: 65536 is 1.0 and -131072 is -2.0.
  for (uint32_t i = 0; i < 6; ++i) memory.write_u32(0x10000 + 4 * i, uint32_t(fixed[i]));
  const float floats[9] = {1, 0, 0, -2, 2, 0, 0.5f, 2e6f, 0};
  for (uint32_t i = 0; i < 9; ++i) memory.write_f32(0x11000 + 4 * i, floats[i]);
  const uint16_t indices[3] = {0, 1, 2};
  for (uint32_t i = 0; i < 3; ++i) memory.write_u16(0x12000 + 2 * i, indices[i]);

  testing::internal::CaptureStdout();
  // Stride 0 means tightly packed; three 4-byte components give the stride 12 in the log.
  record_vertices({3, GL_FIXED, 0, 0x10000, false});
  log_draw_call(memory, 2, GL_UNSIGNED_SHORT, 0x12000, false, IDENTITY, IDENTITY, GL_MODELVIEW);
  // A repeat of the call above, which adds nothing to the expected output.
  log_draw_call(memory, 2, GL_UNSIGNED_SHORT, 0x12000, false, IDENTITY, IDENTITY, GL_MODELVIEW);
  record_vertices({3, GL_FLOAT, 12, 0x11000, false});
  // The 2e6 component is counted as the one bad value and kept out of the box, whose top y stays
  // 2.0.
  log_draw_call(memory, 3, GL_UNSIGNED_SHORT, 0x12000, false, IDENTITY, IDENTITY, GL_PROJECTION);
  record_vertices({2, GL_SHORT, 0, 0x13000, true});
  // Vertices and indices both lie in GL buffers here, and the expected line has no box or
  // matrices.
  log_draw_call(memory, 6, GL_UNSIGNED_BYTE, 0x40, true, IDENTITY, IDENTITY, GL_MODELVIEW);
  const std::string matrix = "[1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0]";
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "draw: 2 indices (max index 1), vertices 3 floats stride 12 at 0x10000: box [-2.0, 0.0, 0.0]..[1.0, 2.0, "
            "0.0], 0 bad values; eye [-0.5, 1.0, 0.0] ndc (-0.50, 1.00, 0.00) mode 0x1700\n"
            "      projection " + matrix + "\n      modelview " + matrix + "\n" +
            "draw: 3 indices (max index 2), vertices 3 floats stride 12 at 0x11000: box [-2.0, 0.0, 0.0]..[1.0, 2.0, "
            "0.0], 1 bad values; eye [-0.5, 1.0, 0.0] ndc (-0.50, 1.00, 0.00) mode 0x1701\n"
            "      projection " + matrix + "\n      modelview " + matrix + "\n" +
            "draw: 6 indices, vertices 2x0x1402 at 0x13000 (buffer true, indices in buffer true)\n");
}

TEST(GlesDrawLog, StopsForGoodPastFourHundredPairs) {
  {
    std::lock_guard lock(draw_log_seen.mutex);
    draw_log_seen.pairs.clear();
  }
  record_vertices({2, GL_SHORT, 0, 0x13000, true});
  testing::internal::CaptureStdout();
  // Each count makes a new pair, and a draw from buffers prints one line, so newlines count the
  // logged draws. Draw 401 is still printed and 402 is not.
  for (int32_t count = 1; count <= 402; ++count) {
    log_draw_call(guest_memory(), count, GL_UNSIGNED_BYTE, 0, true, IDENTITY, IDENTITY, GL_MODELVIEW);
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 401);
  EXPECT_NE(out.find("draw: 401 indices"), std::string::npos);
  EXPECT_EQ(out.find("draw: 402 indices"), std::string::npos);
}

TEST(GlesDrawLog, GuestReadsWrapAtTheTopOfMemory) {
  const GuestMemory& memory = guest_memory();
  {
    std::lock_guard lock(draw_log_seen.mutex);
    draw_log_seen.pairs.clear();
  }
  // The vertex begins 4 bytes below 4 GiB; its second component lies at
  // guest 0.
  memory.write_f32(0xFFFFFFFC, 3.0f);
  memory.write_f32(0, 4.0f);
  memory.write_u8(0x20, 0);
  // The second component is at 0xFFFFFFFC + 4, which wraps to 0 in 32 bits.
  record_vertices({2, GL_FLOAT, 0, 0xFFFFFFFC, false});
  testing::internal::CaptureStdout();
  log_draw_call(memory, 1, GL_UNSIGNED_BYTE, 0x20, false, IDENTITY, IDENTITY, GL_MODELVIEW);
  const std::string out = testing::internal::GetCapturedStdout();
  // The searched text ends after y, because the array supplies two components and z is not under
  // test.
  EXPECT_NE(out.find("box [3.0, 4.0, "), std::string::npos) << out;
}

}  // namespace
}  // namespace zuk::run::test
