// The cached GL values: answered without GL, filled on first read, compared
// with GL under ZUK_GLCHECK and bypassed under ZUK_GLNOCACHE (those suites
// run in processes of their own with the switch set).

#include <string>

#include <gtest/gtest.h>

#include "core/settings.h"
#include "gfx/gfx.h"
#include "gl_harness.h"

namespace zuk::run::test {
namespace {

// Lives outside the record because the stubs are plain function pointers: their lambdas can't
// capture, so they need a variable they can reach by name.
int is_enabled_calls = 0;

// Loads just the GL functions these tests may reach. A call to any other entry stops the program,
// which turns an unexpected query into a failure.
Gles1OnGl2 counting_record() {
  Gles1OnGl2 record = unloaded_record();
  is_enabled_calls = 0;
  record.gl.glIsEnabled = [](GLenum) -> GLboolean {
    ++is_enabled_calls;
    return GL_FALSE;
  };
  record.gl.glEnable = [](GLenum) {};
  record.gl.glFogf = [](GLenum, GLfloat) {};
  record.gl.glFogi = [](GLenum, GLint) {};
  record.gl.glActiveTexture = [](GLenum) {};
  record.gl.glBindTexture = [](GLenum, GLuint) {};
  record.gl.glDeleteTextures = [](GLsizei, const GLuint*) {};
  return record;
}

TEST(GlesCache, TheFogSwitchIsReadFromGlOnce) {
  Gles1OnGl2 record = counting_record();
  GlesApi gles(record);
  EXPECT_FALSE(fog_enabled_cached(record));
  EXPECT_FALSE(fog_enabled_cached(record));
  EXPECT_EQ(gles.glIsEnabled(GL_FOG), GL_FALSE);
  // Three reads through two routes cost one GL call, so the free function and the API share the
  // same cached value.
  EXPECT_EQ(is_enabled_calls, 1);
  // The stub goes on answering GL_FALSE, so the GL_TRUE read below can come from the cache alone,
  // which glEnable must have updated.
  gles.glEnable(GL_FOG);
  GLboolean fog = GL_FALSE;
  gles.glGetBooleanv(GL_FOG, &fog);
  EXPECT_EQ(fog, GL_TRUE);
  EXPECT_EQ(is_enabled_calls, 1);
}

TEST(GlesCache, FogRangeAndBindingsAnswerWithoutGl) {
  // Every GL query of this record stops the program.
  Gles1OnGl2 record = counting_record();
  GlesApi gles(record);
  // Fixed point with 16 fraction bits: 6553600 / 65536 = 100, the float read back below.
  gles.glFogx(GL_FOG_END, 6553600);
  gles.glFogf(GL_FOG_START, 2.5f);
  GLfloat value = 0;
  gles.glGetFloatv(GL_FOG_END, &value);
  EXPECT_EQ(value, 100.0f);
  gles.glGetFloatv(GL_FOG_START, &value);
  EXPECT_EQ(value, 2.5f);

  gles.glActiveTexture(GL_TEXTURE1);
  // Bindings are kept per texture unit, so this one is filed under GL_TEXTURE1, and the query
  // below answers for the unit that is active.
  gles.glBindTexture(GL_TEXTURE_2D, 7);
  GLint answer = 0;
  gles.glGetIntegerv(GL_ACTIVE_TEXTURE, &answer);
  EXPECT_EQ(answer, GL_TEXTURE1);
  gles.glGetIntegerv(GL_TEXTURE_BINDING_2D, &answer);
  EXPECT_EQ(answer, 7);
  // Even a delete of zero names drops all remembered bindings, so the next binding query has to
  // ask GL.
  gles.glDeleteTextures(0, nullptr);
  EXPECT_TRUE(record.texture_bindings.empty());
}

TEST(GlesCache, DeletedBuffersAreAskedAgain) {
  GlesApi gles = real_gles();
  GLuint buffers[2] = {};
  gles.glGenBuffers(2, buffers);
  gles.glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  gles.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  gles.glDeleteBuffers(2, buffers);
  // Deleting a bound buffer unbinds it in GL, so the remembered name is stale. A set of 0 marks
  // the value as unknown; the next read fetches 0 from GL and sets it to 1 again.
  EXPECT_EQ(gles.state.array_buffer_binding.set, 0u);
  GLint answer = -1;
  gles.glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &answer);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(gles.state.element_array_buffer_binding.set, 1u);
}

// The check's counts, and with them its print budget, are the process's:
// each test starts them afresh.
void reset_gl_check_counts() {
  glcheck_right.store(0);
  glcheck_wrong.store(0);
}

TEST(GlCheckEnv, AWrongCachePrintsTwentyLinesAndCountsEveryTime) {
  // Without the switch in the environment no comparison takes place, and the expected lines could
  // not appear.
  ASSERT_TRUE(gl_check_setting());
  reset_gl_check_counts();
  GlesApi gles = real_gles();
  gles.glActiveTexture(GL_TEXTURE1);
  // Plants a wrong value: GL has unit 33985 while the cache now says 33984.
  gles.state.active_texture.value = GL_TEXTURE0;
  testing::internal::CaptureStdout();
  // Each read still returns the cached value, wrong or not. The first 20 mismatches print a line,
  // and the other 5 are just counted.
  for (int i = 0; i < 25; ++i) {
    GLint unit = 0;
    gles.glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    EXPECT_EQ(unit, GL_TEXTURE0);
  }
  // With the cache mended, one more read agrees with GL and gives the single right value in the
  // report.
  gles.state.active_texture.value = GL_TEXTURE1;
  GLint unit = 0;
  gles.glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
  print_gl_check_report();
  const std::string out = testing::internal::GetCapturedStdout();
  std::string expected;
  for (int i = 0; i < 20; ++i) expected += "glcheck: 0x84e0 cached 33984 but GL has 33985\n";
  expected += "glcheck: 1 cached GL values right, 25 wrong\n";
  EXPECT_EQ(out, expected);
}

TEST(GlCheckEnv, ValuesPrintInTheirShortestForm) {
  ASSERT_TRUE(gl_check_setting());
  reset_gl_check_counts();
  GlesApi gles = real_gles();
  gles.glFogf(GL_FOG_END, 5.5f);
  // The cache keeps a float as its 32 bits, so the planted value has to be bit-cast; a plain
  // assignment would store the integer 100.
  gles.state.fog_end.value = std::bit_cast<uint32_t>(100.0f);
  gles.glEnable(GL_FOG);
  gles.state.fog_enabled = 0;
  testing::internal::CaptureStdout();
  GLfloat end = 0;
  gles.glGetFloatv(GL_FOG_END, &end);
  GLboolean fog = GL_TRUE;
  gles.glGetBooleanv(GL_FOG, &fog);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "glcheck: 0xb64 cached 100 but GL has 5.5\nglcheck: 0xb60 cached 0 but GL has 1\n");
  // The check reports but doesn't correct: the caller gets the cached values.
  EXPECT_EQ(end, 100.0f);
  EXPECT_EQ(fog, GL_FALSE);
}

TEST(GlNoCacheEnv, GlIsAskedYetActiveTextureRecords) {
  ASSERT_TRUE(gl_no_cache_setting());
  GlesApi gles = real_gles();
  gles.glActiveTexture(GL_TEXTURE1);
  // Recorded even with the cache bypassed, because bindings are filed by active unit.
  EXPECT_EQ(gles.state.active_texture.set, 1u);
  EXPECT_EQ(gles.state.active_texture.value, GLuint(GL_TEXTURE1));
  // GL moves on behind the cache's back; the answer follows GL.
  gles.state.gl.glActiveTexture(GL_TEXTURE2);
  GLint unit = 0;
  gles.glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
  EXPECT_EQ(unit, GL_TEXTURE2);
  gles.glBindTexture(GL_TEXTURE_2D, 0);
  // Filed under the unit GL really has, not under GL_TEXTURE1, the last one set through the layer.
  EXPECT_EQ(gles.state.texture_bindings.count(GL_TEXTURE2), 1u);
}

}  // namespace
}  // namespace zuk::run::test
