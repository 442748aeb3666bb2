// The checks of the capability, query, array, texture and fixed-function
// operations: every refused value stops with a message naming it; values
// the layer passes on reach GL, whose error waits for glGetError.

#include <functional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gl_harness.h"
#include "recording_gl.h"

namespace zuk::run::test {
namespace {

// One call that must end the program, with the text it must leave on standard error. The name goes
// into the trace when a row fails.
struct StopRow {
  const char* name;
  std::function<void(GlesApi&)> call;
  std::string message;
};

// The first four values are the vector (1, 0, 0, 1); the language sets the other twelve to zero,
// so up to sixteen floats can be read from it.
const GLfloat FOUR_FLOATS[16] = {1, 0, 0, 1};
// The same vector in 16.16 fixed point, where 65536 stands for 1.0.
const GLfixed FOUR_FIXED[16] = {65536, 0, 0, 65536};
// Stands in for vertex, index and texture data. It is longer than the largest size a row declares,
// 1024 + 12 = 1036 bytes.
const uint8_t BYTES[2048] = {};

// Each call runs in a child process, since a refused value exits with code 1. Parameter names are
// refused for different reasons: unknown, known but of another type, or known with a component
// count the call can't carry. The message tells these apart, so a row fails if the wrong check
// fires first.
TEST(GlesChecksDeathTest, RefusedValuesStopWithTheirMessage) {
  // Size rows worked through: a 3 x 3 PALETTE8 image wants 12 index bytes after its 1024 palette
  // bytes, so 1024 + 9 = 1033 is refused. PVRTC has a smallest stored size: 4 x 4 counts as 8 x 8
  // at 4 bits, or 16 x 8 at 2 bits, and both come to 32 bytes. That is why 31 and 16 are too few.
  const StopRow rows[] = {
      {"glEnable of a query name", [](GlesApi& g) { g.glEnable(GL_MAX_TEXTURE_SIZE); },
       "Unexpected capability for glEnable(0xd33)"},
      {"glDisable", [](GlesApi& g) { g.glDisable(0x1234); }, "Unexpected glDisable(0x1234)"},
      {"glIsEnabled", [](GlesApi& g) { g.glIsEnabled(0x0C50); }, "glIsEnabled: unexpected capability or array 0xc50"},
      {"glEnableClientState", [](GlesApi& g) { g.glEnableClientState(0x8B9C); },
       "glEnableClientState: unexpected array 0x8b9c"},
      {"glGetBooleanv FloatSpecial",
       [](GlesApi& g) {
         // Room for four components, as many as a colour has, though the call should stop before
         // writing any.
         GLboolean b[4];
         g.glGetBooleanv(GL_CURRENT_COLOR, b);
       },
       "not implemented: glGetBooleanv of FloatSpecial parameter 0xb00"},
      {"glGetBooleanv of four ints",
       [](GlesApi& g) {
         // The viewport is four integers, and this getter answers single values only, so the count
         // is what stops it, not the type.
         GLboolean b[4];
         g.glGetBooleanv(GL_VIEWPORT, b);
       },
       "glGetBooleanv(0xba2): component count 4 is not 1"},
      {"glGetFloatv of an Int",
       [](GlesApi& g) {
         // The unit is held as an integer; the float getter doesn't convert it but stops.
         GLfloat f[4];
         g.glGetFloatv(GL_ACTIVE_TEXTURE, f);
       },
       "not implemented: glGetFloatv(0x84e0) of type Int"},
      {"glGetIntegerv of a Float",
       [](GlesApi& g) {
         // The mirror case: a line width is a float, and the integer getter refuses it instead of
         // rounding.
         GLint i[4];
         g.glGetIntegerv(GL_LINE_WIDTH, i);
       },
       "glGetIntegerv(0xb21): parameter of type Float is not Int"},
      {"glGetIntegerv unknown",
       [](GlesApi& g) {
         // A number absent from the parameter table stops at the lookup, before type or count can
         // matter, hence the general message without the function's name.
         GLint i[4];
         g.glGetIntegerv(0x1234, i);
       },
       "Unhandled parameter name: 0x1234"},
      {"glGetTexEnviv of a Float",
       [](GlesApi& g) {
         GLint i[4];
         g.glGetTexEnviv(0x2300, 0x2201, i);
       },
       "glGetTexEnviv(0x2201): parameter of type Float is not Int"},
      {"glGetTexEnvfv target",
       [](GlesApi& g) {
         // The getter is narrower than the setter: glTexEnvfv takes target 0x8500 in the table
         // further down, but it can't be read back here.
         GLfloat f[4];
         g.glGetTexEnvfv(0x8500, 0x8573, f);
       },
       "glGetTexEnvfv: unexpected target 0x8500"},
      {"glGetPointerv",
       [](GlesApi& g) {
         // Left uninitialised because the name is refused before a pointer would be stored.
         void* p;
         g.glGetPointerv(0x8091, &p);
       },
       "glGetPointerv: unexpected array pointer name 0x8091"},
      {"glHint target", [](GlesApi& g) { g.glHint(0x0C53, GL_NICEST); }, "glHint: unexpected target 0xc53"},
      {"glHint mode", [](GlesApi& g) { g.glHint(GL_FOG_HINT, 0x1103); }, "Unexpected mode in glHint(0xc54, 0x1103)"},
      {"glAlphaFunc", [](GlesApi& g) { g.glAlphaFunc(0x0208, 0.5f); }, "glAlphaFunc: unexpected function"},
      {"glAlphaFuncx", [](GlesApi& g) { g.glAlphaFuncx(0x01FF, 0); }, "glAlphaFuncx: unexpected function"},
      {"glBlendFunc", [](GlesApi& g) { g.glBlendFunc(GL_ONE, 0x0309); }, "glBlendFunc: unexpected factor"},
      {"glBlendEquationOES", [](GlesApi& g) { g.glBlendEquationOES(0x8007); },
       "glBlendEquationOES: unexpected mode 0x8007"},
      {"glClipPlanef past the planes", [](GlesApi& g) { g.glClipPlanef(GL_CLIP_PLANE0 + 6, FOUR_FLOATS); },
       "glClipPlanef: unexpected plane 0x3006"},
      {"glCullFace", [](GlesApi& g) { g.glCullFace(0x0406); }, "Unexpected glCullFace(0x406)"},
      {"glDepthFunc", [](GlesApi& g) { g.glDepthFunc(0x0208); }, "glDepthFunc: unexpected function"},
      {"glFrontFace", [](GlesApi& g) { g.glFrontFace(0x0902); }, "glFrontFace: unexpected mode 0x902"},
      {"glShadeModel", [](GlesApi& g) { g.glShadeModel(0x1D02); }, "glShadeModel: unexpected mode 0x1d02"},
      {"glStencilFunc", [](GlesApi& g) { g.glStencilFunc(0x0208, 0, 0); }, "glStencilFunc: unexpected function"},
      {"glStencilOp", [](GlesApi& g) { g.glStencilOp(GL_KEEP, 0x1E04, GL_KEEP); }, "glStencilOp: unexpected operation"},
      {"glLogicOp", [](GlesApi& g) { g.glLogicOp(0x1510); }, "glLogicOp: unexpected operation"},
      {"glClear", [](GlesApi& g) { g.glClear(GL_COLOR_BUFFER_BIT | 1); }, "glClear: unexpected mask 0x4001"},
      {"glPixelStorei name", [](GlesApi& g) { g.glPixelStorei(0x0D06, 4); }, "glPixelStorei: unexpected name 0xd06"},
      {"glPixelStorei value", [](GlesApi& g) { g.glPixelStorei(GL_UNPACK_ALIGNMENT, 3); },
       "glPixelStorei: unexpected alignment 0x3"},
      {"glMatrixMode", [](GlesApi& g) { g.glMatrixMode(0x1703); }, "glMatrixMode: unexpected mode 0x1703"},
      {"glFogf of a colour", [](GlesApi& g) { g.glFogf(GL_FOG_COLOR, 1.0f); },
       "Parameter 0xb66 has component count 4, 1 given."},
      {"glFogf unknown", [](GlesApi& g) { g.glFogf(0x0B67, 1.0f); }, "Unhandled parameter name: 0xb67"},
      {"glFogx of a colour", [](GlesApi& g) { g.glFogx(GL_FOG_COLOR, 65536); }, "glFogx(0xb66): component count 4 is not 1"},
      {"glFogfv unknown", [](GlesApi& g) { g.glFogfv(0x0B61, FOUR_FLOATS); }, "Unhandled parameter name: 0xb61"},
      {"glLightf of a position", [](GlesApi& g) { g.glLightf(GL_LIGHT0, GL_POSITION, 1.0f); },
       "Parameter 0x1203 has component count 4, 1 given."},
      {"glLightfv unknown", [](GlesApi& g) { g.glLightfv(GL_LIGHT0, 0x120A, FOUR_FLOATS); },
       "Unhandled parameter name: 0x120a"},
      {"glLightModelfv unknown", [](GlesApi& g) { g.glLightModelfv(0x0B51, FOUR_FLOATS); },
       "Unhandled parameter name: 0xb51"},
      {"glMaterialf front", [](GlesApi& g) { g.glMaterialf(GL_FRONT, GL_SHININESS, 1.0f); },
       "glMaterialf: unexpected face (FRONT_AND_BACK) 0x404"},
      {"glMaterialfv other face", [](GlesApi& g) { g.glMaterialfv(0x0406, GL_DIFFUSE, FOUR_FLOATS); },
       "glMaterialfv: unexpected face (FRONT_AND_BACK) 0x406"},
      {"glMaterialfv unknown", [](GlesApi& g) { g.glMaterialfv(GL_FRONT_AND_BACK, 0x1603, FOUR_FLOATS); },
       "Unhandled parameter name: 0x1603"},
      {"glPointParameterx boolean", [](GlesApi& g) { g.glPointParameterx(GL_POINT_SMOOTH, 1); },
       "glPointParameterx: unexpected boolean parameter 0xb10"},
      {"glPointParameterxv boolean", [](GlesApi& g) { g.glPointParameterxv(GL_POINT_SMOOTH, FOUR_FIXED); },
       "internal error: entered unreachable code"},
      {"glColorPointer of three", [](GlesApi& g) { g.glColorPointer(3, GL_FLOAT, 0, BYTES); },
       "glColorPointer: size 3 is not 4"},
      {"glVertexPointer of bytes", [](GlesApi& g) { g.glVertexPointer(2, GL_BYTE, 0, BYTES); },
       "glVertexPointer: unexpected type 0x1400"},
      {"glTexCoordPointer of one", [](GlesApi& g) { g.glTexCoordPointer(1, GL_FLOAT, 0, BYTES); },
       "glTexCoordPointer: size 1 is none of 2, 3, 4"},
      {"glNormalPointer", [](GlesApi& g) { g.glNormalPointer(GL_UNSIGNED_BYTE, 0, BYTES); },
       "glNormalPointer: unexpected type 0x1401"},
      {"glBindBuffer", [](GlesApi& g) { g.glBindBuffer(0x8894, 1); }, "glBindBuffer: unexpected target 0x8894"},
      {"glDrawArrays", [](GlesApi& g) { g.glDrawArrays(7, 0, 3); }, "glDrawArrays: unexpected mode"},
      {"glDrawElements", [](GlesApi& g) { g.glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, BYTES); },
       "glDrawElements: unexpected type 0x1405"},
      {"glBindTexture", [](GlesApi& g) { g.glBindTexture(0x8513, 1); }, "glBindTexture: unexpected target 0x8513"},
      {"glTexParameterf max level", [](GlesApi& g) { g.glTexParameterf(GL_TEXTURE_2D, 0x813D, 1.0f); },
       "Unhandled parameter name: 0x813d"},
      {"glTexParameteri unknown", [](GlesApi& g) { g.glTexParameteri(GL_TEXTURE_2D, 0x1234, 1); },
       "Unhandled parameter name: 0x1234"},
      {"glTexImage2D internal BGRA",
       [](GlesApi& g) { g.glTexImage2D(GL_TEXTURE_2D, 0, 0x80E1, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, BYTES); },
       "glTexImage2D: unexpected internal format"},
      {"glTexImage2D border",
       [](GlesApi& g) { g.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, BYTES); },
       "glTexImage2D: border 1 is not 0"},
      {"glTexImage2D level",
       [](GlesApi& g) { g.glTexImage2D(GL_TEXTURE_2D, -1, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, BYTES); },
       "glTexImage2D: level -1 is negative"},
      {"glTexImage2D type",
       [](GlesApi& g) { g.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_FLOAT, BYTES); },
       "glTexImage2D: unexpected type"},
      {"glCopyTexImage2D border", [](GlesApi& g) { g.glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 0, 0, 1, 1, 1); },
       "glCopyTexImage2D: border 1 is not 0"},
      {"glCompressedTexImage2D unknown",
       [](GlesApi& g) { g.glCompressedTexImage2D(GL_TEXTURE_2D, 0, 0x83F0, 4, 4, 0, 8, BYTES); },
       "not implemented: CompressedTexImage2D internalformat: 0x83f0"},
      {"PALETTE8 at level 1",
       [](GlesApi& g) { g.glCompressedTexImage2D(GL_TEXTURE_2D, 1, 0x8B96, 3, 3, 0, 1024 + 12, BYTES); },
       "glCompressedTexImage2D: paletted level 1 is not 0"},
      {"PALETTE8 3x3 with 9 index bytes",
       [](GlesApi& g) { g.glCompressedTexImage2D(GL_TEXTURE_2D, 0, 0x8B96, 3, 3, 0, 1024 + 9, BYTES); },
       "glCompressedTexImage2D: paletted data size 1033 is not 1024 + 12"},
      {"PVRTC 4x4 short", [](GlesApi& g) { g.glCompressedTexImage2D(GL_TEXTURE_2D, 0, 0x8C02, 4, 4, 0, 31, BYTES); },
       "PVRTC data size: 31 bytes given, 32 expected"},
      {"PVRTC 2 bpp 4x4 at 4 bpp size",
       [](GlesApi& g) { g.glCompressedTexImage2D(GL_TEXTURE_2D, 0, 0x8C03, 4, 4, 0, 16, BYTES); },
       "PVRTC data size: 16 bytes given, 32 expected"},
      {"glTexEnvf other target", [](GlesApi& g) { g.glTexEnvf(0x1234, 0x2200, 1.0f); },
       "not implemented: TexEnvf target 4660"},
      {"glTexEnvi other target", [](GlesApi& g) { g.glTexEnvi(0x1234, 0x5678, 1); },
       "not implemented: target 0x1234, pname 0x5678"},
  };
  for (const StopRow& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh record for each row, so no cached value or recorded call from an earlier one can
    // affect the check.
    Gles1OnGl2 record = recording_record();
    GlesApi gles(record);
    // EXPECT_EXIT runs the call in a child, so the loop goes on after each stop. The expected text
    // holds parentheses and dots, which a regular expression would read as operators, hence
    // literal.
    EXPECT_EXIT(row.call(gles), testing::ExitedWithCode(1), literal(row.message));
  }
}

// One row per target and operation; an empty message means accepted, with
// the GL call it makes.
struct TexEnvRow {
  // The suffix of the glTexEnv function, which call_tex_env turns into the call: "xv" means
  // glTexEnvxv.
  const char* op;
  GLenum target;
  GLenum pname;
  const char* stop;
  // Compared only when stop is empty; rows that stop leave it empty.
  const char* gl_call;
};

// Makes the one call whose suffix equals op. A suffix that matches none makes no call at all, so a
// mistyped row shows up as a missing GL call or a missing stop.
void call_tex_env(GlesApi& gles, std::string_view op, GLenum target, GLenum pname) {
  // The three arrays and the scalars below carry matching values: 0.5 as a float, 32768 / 65536 =
  // 0.5 in fixed point, and the integer 0x2100, which the recorder prints in decimal as 8448.
  const GLfloat floats[4] = {0.5f, 0, 0, 0};
  const GLfixed fixed[4] = {32768, 0, 0, 0};
  const GLint ints[4] = {0x2100, 0, 0, 0};
  if (op == "f") gles.glTexEnvf(target, pname, 0.5f);
  if (op == "x") gles.glTexEnvx(target, pname, 32768);
  if (op == "i") gles.glTexEnvi(target, pname, 0x2100);
  if (op == "fv") gles.glTexEnvfv(target, pname, floats);
  if (op == "xv") gles.glTexEnvxv(target, pname, fixed);
  if (op == "iv") gles.glTexEnviv(target, pname, ints);
}

TEST(GlesChecksDeathTest, TextureEnvironmentByTargetAndOperation) {
  // Raw numbers keep the rows readable against the hexadecimal in the messages. OTHER is a target
  // the layer doesn't know.
  constexpr GLenum ENV = 0x2300, FILTER = 0x8500, SPRITE = 0x8861, T2D = 0x0DE1, OTHER = 0x1234;
  constexpr GLenum MODE = 0x2200, BIAS = 0x8501, REPLACE = 0x8862, SCALE = 0x8573;
  // The fixed-point rows show the split by parameter type: SCALE is a number, so 32768 arrives as
  // 0.5 through glTexEnvf, while MODE is an enumerant and arrives unscaled as 32768 through
  // glTexEnvi. T2D is accepted by the f and i forms alone. The f form reports an unknown target in
  // decimal, so 0x1234 reads 4660 there.
  const TexEnvRow rows[] = {
      {"f", ENV, SCALE, "", "glTexEnvf(0x2300, 0x8573, 0.5)"},
      {"f", ENV, 0x2201, "Parameter 0x2201 has component count 4, 1 given.", ""},
      {"f", FILTER, BIAS, "", "glTexEnvf(0x8500, 0x8501, 0.5)"},
      {"f", FILTER, MODE, "glTexEnvf: unexpected parameter name for its target 0x2200", ""},
      {"f", SPRITE, REPLACE, "", "glTexEnvf(0x8861, 0x8862, 0.5)"},
      {"f", SPRITE, BIAS, "glTexEnvf: unexpected parameter name for its target 0x8501", ""},
      {"f", T2D, MODE, "", "glTexEnvf(0xde1, 0x2200, 0.5)"},
      {"f", T2D, SCALE, "glTexEnvf: unexpected parameter name for GL_TEXTURE_2D 0x8573", ""},
      {"f", OTHER, MODE, "not implemented: TexEnvf target 4660", ""},
      {"x", ENV, SCALE, "", "glTexEnvf(0x2300, 0x8573, 0.5)"},
      {"x", ENV, MODE, "", "glTexEnvi(0x2300, 0x2200, 32768)"},
      {"x", FILTER, BIAS, "", "glTexEnvf(0x8500, 0x8501, 0.5)"},
      {"x", SPRITE, REPLACE, "", "glTexEnvf(0x8861, 0x8862, 0.5)"},
      {"x", SPRITE, MODE, "glTexEnvx: unexpected parameter name for its target 0x2200", ""},
      {"x", T2D, MODE, "not implemented: glTexEnvx target 0xde1, pname 0x2200", ""},
      {"x", OTHER, MODE, "not implemented: glTexEnvx target 0x1234, pname 0x2200", ""},
      {"i", ENV, MODE, "", "glTexEnvi(0x2300, 0x2200, 8448)"},
      {"i", FILTER, BIAS, "", "glTexEnvi(0x8500, 0x8501, 8448)"},
      {"i", SPRITE, REPLACE, "", "glTexEnvi(0x8861, 0x8862, 8448)"},
      {"i", T2D, MODE, "", "glTexEnvi(0xde1, 0x2200, 8448)"},
      {"i", OTHER, MODE, "not implemented: target 0x1234, pname 0x2200", ""},
      {"fv", ENV, 0x2201, "", "glTexEnvfv(0x2300, 0x2201, 0.5)"},
      {"fv", ENV, 0x1234, "Unhandled parameter name: 0x1234", ""},
      {"fv", FILTER, BIAS, "", "glTexEnvfv(0x8500, 0x8501, 0.5)"},
      {"fv", SPRITE, REPLACE, "", "glTexEnvfv(0x8861, 0x8862, 0.5)"},
      {"fv", T2D, MODE, "not implemented: glTexEnvfv target 0xde1, pname 0x2200", ""},
      {"fv", OTHER, MODE, "not implemented: glTexEnvfv target 0x1234, pname 0x2200", ""},
      {"xv", ENV, 0x2201, "", "glTexEnvfv(0x2300, 0x2201, 0.5)"},
      {"xv", ENV, MODE, "", "glTexEnviv(0x2300, 0x2200, 32768)"},
      {"xv", FILTER, BIAS, "", "glTexEnvfv(0x8500, 0x8501, 0.5)"},
      {"xv", SPRITE, REPLACE, "", "glTexEnvfv(0x8861, 0x8862, 0.5)"},
      {"xv", FILTER, REPLACE, "glTexEnvxv: unexpected parameter name for its target 0x8862", ""},
      {"xv", T2D, MODE, "not implemented: glTexEnvxv target 0xde1, pname 0x2200", ""},
      {"iv", ENV, MODE, "", "glTexEnviv(0x2300, 0x2200, 8448)"},
      {"iv", FILTER, BIAS, "", "glTexEnviv(0x8500, 0x8501, 8448)"},
      {"iv", SPRITE, REPLACE, "", "glTexEnviv(0x8861, 0x8862, 8448)"},
      {"iv", T2D, MODE, "not implemented: glTexEnviv target 0xde1, pname 0x2200", ""},
      {"iv", OTHER, MODE, "not implemented: glTexEnviv target 0x1234, pname 0x2200", ""},
  };
  for (const TexEnvRow& row : rows) {
    SCOPED_TRACE(fmt::format("glTexEnv{}({:#x}, {:#x})", row.op, row.target, row.pname));
    Gles1OnGl2 record = recording_record();
    GlesApi gles(record);
    // Accepted rows run in this process, because their recorded calls have to be read afterwards;
    // what a child process records would be lost with it.
    if (std::string_view(row.stop).empty()) {
      call_tex_env(gles, row.op, row.target, row.pname);
      // An assertion that ends the test, since back() on an empty vector is undefined.
      ASSERT_FALSE(gl_calls.empty());
      // Looks at the last call only, because the layer may query GL first, as glTexEnvfv does for
      // the bias in the next test.
      EXPECT_EQ(gl_calls.back(), row.gl_call);
    } else {
      EXPECT_EXIT(call_tex_env(gles, row.op, row.target, row.pname), testing::ExitedWithCode(1), literal(row.stop));
    }
  }
}

TEST(GlesChecks, LodBiasIsDroppedWithoutItsExtension) {
  const GLfloat bias[4] = {-0.5f, 0, 0, 0};
  Gles1OnGl2 record = recording_record();
  GlesApi gles(record);
  // Names other extensions but not GL_EXT_texture_lod_bias, so the bias must be dropped.
  recorded_extensions = "GL_ARB_multitexture GL_EXT_texture_env_combine";
  gles.glTexEnvfv(0x8500, 0x8501, bias);
  // The extension string (0x1f03) is asked for and nothing follows: the bias is left out without a
  // stop or a GL error.
  EXPECT_EQ(gl_calls, std::vector<std::string>{"glGetString(0x1f03)"});

  // The same record now gets another answer. The extension string is read again on this call; a
  // remembered first answer would drop the bias once more.
  recorded_extensions = "GL_ARB_multitexture GL_EXT_texture_lod_bias";
  // Emptied so that the list below holds the second call's work alone.
  gl_calls.clear();
  gles.glTexEnvfv(0x8500, 0x8501, bias);
  EXPECT_EQ(gl_calls, (std::vector<std::string>{"glGetString(0x1f03)", "glTexEnvfv(0x8500, 0x8501, -0.5)"}));
}

// Values that are quantities are divided by 65536, while booleans and enumerants pass through
// unchanged as integers. Mixing the two up would still compile, so each kind has a call here.
TEST(GlesChecks, FixedPointArgumentsPickTheirCall) {
  Gles1OnGl2 record = recording_record();
  GlesApi gles(record);
  // In 16.16 fixed point these are 0.5, 0.25, -1 and 1.5, which covers a negative value and one
  // above 1.
  const GLfixed ambient[4] = {32768, 16384, -65536, 98304};
  // A boolean, so the 1 must arrive as 1; scaled as fixed point it would be 1 / 65536.
  gles.glLightModelx(GL_LIGHT_MODEL_TWO_SIDE, 1);
  gles.glLightModelxv(GL_LIGHT_MODEL_AMBIENT, ambient);
  // Shifting by 16 writes 45 degrees in fixed point, and the layer undoes it for glLightf.
  gles.glLightx(GL_LIGHT0, GL_SPOT_CUTOFF, 45 << 16);
  // An enumerant: GL_LINEAR is 9729 and must reach glFogi whole. The density in the next call goes
  // through the same function but is scaled: 98304 / 65536 = 1.5.
  gles.glFogx(GL_FOG_MODE, GL_LINEAR);
  gles.glFogx(GL_FOG_DENSITY, 98304);
  EXPECT_EQ(gl_calls, (std::vector<std::string>{
                          "glLightModeli(0xb52, 1)",
                          "glLightModelfv(0xb53, 0.5, 0.25, -1, 1.5)",
                          "glLightf(0x4000, 0x1206, 45)",
                          "glFogi(0xb65, 9729)",
                          "glFogf(0xb62, 1.5)",
                      }));
  // Exact comparison holds here: dividing by 65536, a power of two, loses nothing for these
  // values, down to the smallest step of 1 / 65536.
  EXPECT_EQ(fixed_to_float(-65536), -1.0f);
  EXPECT_EQ(fixed_to_float(98304), 1.5f);
  EXPECT_EQ(fixed_to_float(1), 0.0000152587890625f);
}

// The float-vector form tolerates GL_FRONT, whereas glMaterialf stops for the same face and
// glMaterialfv itself stops for 0x406, as the refusal table shows.
TEST(GlesChecks, MaterialWithOneFaceIsIgnoredWithALine) {
  Gles1OnGl2 record = recording_record();
  GlesApi gles(record);
  const GLfloat diffuse[4] = {1, 0, 0, 1};
  testing::internal::CaptureStderr();
  gles.glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
  const std::string err = testing::internal::GetCapturedStderr();
  // The line contains the address of the caller's array, so the expected text is built at run
  // time. The cast is needed because fmt formats void pointers but rejects a pointer to float.
  EXPECT_EQ(err, fmt::format("App is calling glMaterialfv(0x404, 0x1201, {}) with wrong face value, ignoring\n",
                             static_cast<const void*>(diffuse)));
  // Ignored means that nothing reached GL, not even with the face replaced.
  EXPECT_TRUE(gl_calls.empty());
  gles.glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
  // With both faces named, the same array goes through. The recorder writes down just the first of
  // its four values, hence the single 1.
  EXPECT_EQ(gl_calls, std::vector<std::string>{"glMaterialfv(0x408, 0x1201, 1)"});
}

TEST(GlesChecksDeathTest, MissingEntryPointStops) {
  Gles1OnGl2 record = unloaded_record();
  GlesApi gles(record);
  // With nothing loaded, the call ends in a message and exit code 1 instead of a jump through an
  // empty function pointer.
  EXPECT_EXIT(gles.glFinish(), testing::ExitedWithCode(1), literal("gl function was not loaded"));
}

// A call the layer lets through, with the error GL itself must then hold. GL_NO_ERROR marks values
// that GL accepts too.
struct PassedOnRow {
  const char* name;
  std::function<void(GlesApi&)> call;
  GLenum error;
};

TEST(GlesChecks, ValuesGlEsRefusesLeaveTheirErrorForGlGetError) {
  // What passes depends on the function, not just on the value: glDisable(GL_MAX_TEXTURE_SIZE)
  // gets through here, while glEnable of the same name stops in the refusal table. Likewise 0x813D
  // passes in glTexParameteri but stops in glTexParameterf, and a hint mode of 0 passes where
  // 0x1103 stops. Tightening a check therefore changes which of the two tables a row belongs to.
  const PassedOnRow rows[] = {
      {"glEnable(GL_SMOOTH)", [](GlesApi& g) { g.glEnable(GL_SMOOTH); }, GL_INVALID_ENUM},
      {"glCullFace(GL_CCW)", [](GlesApi& g) { g.glCullFace(GL_CCW); }, GL_INVALID_ENUM},
      {"glMatrixMode(GL_MODELVIEW_MATRIX)", [](GlesApi& g) { g.glMatrixMode(GL_MODELVIEW_MATRIX); }, GL_INVALID_ENUM},
      {"glDisable(GL_MAX_TEXTURE_SIZE)", [](GlesApi& g) { g.glDisable(GL_MAX_TEXTURE_SIZE); }, GL_INVALID_ENUM},
      {"glHint(GL_FOG_HINT, 0)", [](GlesApi& g) { g.glHint(GL_FOG_HINT, 0); }, GL_INVALID_ENUM},
      {"glTexEnvi(GL_TEXTURE_2D, MODE)", [](GlesApi& g) { g.glTexEnvi(GL_TEXTURE_2D, GL_TEXTURE_ENV_MODE, GL_MODULATE); },
       GL_INVALID_ENUM},
      {"glTexImage2D BGRA from RGBA",
       [](GlesApi& g) {
         // A local is enough, since glTexImage2D reads client memory before it returns. BGRA is
         // accepted as the layout of the data; as the internal format it is refused.
         const uint8_t pixel[4] = {1, 2, 3, 4};
         g.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixel);
       },
       GL_NO_ERROR},
      {"glTexParameteri max level", [](GlesApi& g) { g.glTexParameteri(GL_TEXTURE_2D, 0x813D, 0); }, GL_NO_ERROR},
  };
  // One real context serves all the rows, so an error left by one would be seen by the next.
  GlesApi gles = real_gles();
  for (const PassedOnRow& row : rows) {
    SCOPED_TRACE(row.name);
    // GL can hold more than one error flag, and each glGetError hands back and clears one, so the
    // loop runs until none is left. Skipping it could blame this row for an earlier error.
    while (gles.glGetError() != GL_NO_ERROR) {
    }
    row.call(gles);
    // The first read gives the row's own error and clears it; the second must find nothing, which
    // shows that the call raised one error at most.
    EXPECT_EQ(gles.glGetError(), row.error);
    EXPECT_EQ(gles.glGetError(), GLenum(GL_NO_ERROR));
  }
}

}  // namespace
}  // namespace zuk::run::test
