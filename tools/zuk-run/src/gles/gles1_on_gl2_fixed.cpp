// Fixed-function parameters and matrices.

#include <cstring>
#include <string_view>

#include "gles/gles.h"
#include "gles/gles_impl.h"

namespace zuk::run {

using namespace gles_impl;

namespace {

// Forwards OpenGL ES 1 fixed-function calls to the host's OpenGL functions through state.gl,
// covering render state, lighting, materials, fog, texture environment and matrices. Many entry
// points first check enums and parameter names against fixed ranges or the tables below, and a
// rejected value ends in one of the stop helpers instead of reaching the host. The variants taking
// GLfixed convert to float and then use the host's float call, or an integer call for parameters
// whose table row is integer-like. Where the host takes doubles, floats are widened first. Apart
// from the fog start and end values cached in state, nothing is remembered here, so the current
// matrix, lights and colours live in the host context.
constexpr ParamInfo FOG_PARAMETERS[] = {
    {0x0B65, ParamType::Int, 1}, {0x0B62, ParamType::Float, 1}, {0x0B63, ParamType::Float, 1},
    {0x0B64, ParamType::Float, 1}, {0x0B66, ParamType::FloatSpecial, 4},
};
// Row order does not matter because rows are found by name. The component count decides how many
// values a vector call converts and whether a scalar call is allowed: 0x1204 has three components,
// so glLightf and glLightx refuse it, while 0x1206 has one and passes.
constexpr ParamInfo LIGHT_PARAMETERS[] = {
    {0x1200, ParamType::Float, 4}, {0x1201, ParamType::Float, 4}, {0x1202, ParamType::Float, 4},
    {0x1203, ParamType::Float, 4}, {0x1206, ParamType::Float, 1}, {0x1204, ParamType::Float, 3},
    {0x1205, ParamType::Float, 1}, {0x1207, ParamType::Float, 1}, {0x1208, ParamType::Float, 1},
    {0x1209, ParamType::Float, 1},
};
// With four components, 0x0B53 can only be set through the vector calls. That leaves 0x0B52 as the
// one name the scalar light model calls accept.
constexpr ParamInfo LIGHT_MODEL_PARAMETERS[] = {
    {0x0B53, ParamType::Float, 4},
    {0x0B52, ParamType::Boolean, 1},
};
// All rows are Float, so the fixed-point material calls need no integer host call. Adding a row of
// a non-float type would send those calls into unreachable(). Only 0x1601 has a single component
// and so fits the scalar calls.
constexpr ParamInfo MATERIAL_PARAMETERS[] = {
    {0x1200, ParamType::Float, 4}, {0x1201, ParamType::Float, 4}, {0x1202, ParamType::Float, 4},
    {0x1600, ParamType::Float, 4}, {0x1601, ParamType::Float, 1}, {0x1602, ParamType::Float, 4},
};
// Consulted only by the fixed-point point calls, since the float versions pass their name straight
// to the host.
constexpr ParamInfo POINT_PARAMETERS[] = {
    {0x8126, ParamType::Float, 1}, {0x8127, ParamType::Float, 1}, {0x8129, ParamType::Float, 3},
    {0x8128, ParamType::Float, 1}, {0x0B10, ParamType::Boolean, 1},
};
// Shared by all the glTexEnv variants for the TEXTURE_ENV target and handed out by
// tex_env_parameters(). The Int rows matter to fixed-point callers: their values are enums or
// whole numbers, and scaling them as 16.16 would ruin them. The only row a scalar call refuses is
// 0x2201, with four components.
constexpr ParamInfo TEX_ENV_PARAMETERS[] = {
    {0x2200, ParamType::Int, 1}, {0x8862, ParamType::Int, 1}, {0x8571, ParamType::Int, 1},
    {0x8572, ParamType::Int, 1}, {0x8580, ParamType::Int, 1}, {0x8581, ParamType::Int, 1},
    {0x8582, ParamType::Int, 1}, {0x8588, ParamType::Int, 1}, {0x8589, ParamType::Int, 1},
    {0x858A, ParamType::Int, 1}, {0x8590, ParamType::Int, 1}, {0x8591, ParamType::Int, 1},
    {0x8592, ParamType::Int, 1}, {0x8598, ParamType::Int, 1}, {0x8599, ParamType::Int, 1},
    {0x859A, ParamType::Int, 1}, {0x2201, ParamType::Float, 4}, {0x8573, ParamType::Float, 1},
    {0x0D1C, ParamType::Float, 1},
};

constexpr GLenum TEXTURE_ENV = 0x2300;
constexpr GLenum TEXTURE_FILTER_CONTROL = 0x8500;
constexpr GLenum TEXTURE_LOD_BIAS = 0x8501;
constexpr GLenum POINT_SPRITE = 0x8861;
// Paired with the POINT_SPRITE target in check_target_name. The same value also has a row in
// TEX_ENV_PARAMETERS, so the name is accepted for TEXTURE_ENV too.
constexpr GLenum COORD_REPLACE = 0x8862;
constexpr GLenum TEXTURE_ENV_MODE = 0x2200;

// The scalar f check.
const ParamInfo& scalar_f_row(std::span<const ParamInfo> table, uint32_t pname) {
  const ParamInfo& row = lookup_param(table, pname);
  // A scalar call carries one value, so a vector parameter cannot be set from it. For example,
  // pname 0x0B66 in the fog table has four components and stops here.
  if (row.component_count != 1) {
    stop_with("Parameter {:#x} has component count {}, {} given.", pname, row.component_count, 1);
  }
  // The callers in this namespace ignore the row and use the call purely as a gate before
  // forwarding.
  return row;
}

// The eight comparison functions are consecutive, 0x0200 to 0x0207, so one range test covers them.
// Alpha, depth and stencil tests share it, and the function argument only labels the message.
void check_comparison(const char* function, GLenum func) {
  if (func < 0x0200 || func > 0x0207) stop_unexpected(function, "function (NEVER..ALWAYS)", func);
}

// Zero and one stand apart from the consecutive block 0x0300 to 0x0308, so 0x0302 passes and
// 0x0309 stops. Source and destination factors are held to the same set.
void check_blend_factor(GLenum factor) {
  if (factor != 0 && factor != 1 && (factor < 0x0300 || factor > 0x0308)) {
    stop_unexpected("glBlendFunc", "factor (ZERO, ONE, SRC_COLOR..SRC_ALPHA_SATURATE)", factor);
  }
}

// The accepted values are not one range: 0 and 0x150A are separate from the block 0x1E00 to
// 0x1E03. Any other value, such as 0x8507, stops.
void check_stencil_op(GLenum op) {
  if (op != 0 && op != 0x150A && (op < 0x1E00 || op > 0x1E03)) {
    stop_unexpected("glStencilOp", "operation (ZERO, INVERT, KEEP, REPLACE, INCR, DECR)", op);
  }
}

void check_clip_plane(Gles1OnGl2& state, const char* function, GLenum plane) {
  // Starting from zero means that if the query writes nothing, every plane is rejected rather than
  // compared with an indeterminate limit.
  GLint planes = 0;
  state.gl.glGetIntegerv(GL_MAX_CLIP_PLANES, &planes);
  // The limit comes from the host, so the accepted range varies with it. With 6 planes,
  // GL_CLIP_PLANE0 + 5 passes and GL_CLIP_PLANE0 + 6 stops. Both sides are 64-bit so that the
  // signed count is not converted to unsigned in the sum.
  if (plane < GL_CLIP_PLANE0 || int64_t(plane) >= int64_t(GL_CLIP_PLANE0) + planes) {
    stop_unexpected(function, "plane", plane);
  }
}

// Fixed-function ES sets both faces together, so GL_FRONT or GL_BACK alone stops here.
// glMaterialfv filters those two out before it calls this.
void check_material_face(const char* function, GLenum face) {
  if (face != GL_FRONT_AND_BACK) stop_unexpected(function, "face (FRONT_AND_BACK)", face);
}

bool host_has_extension(Gles1OnGl2& state, std::string_view name) {
  const GLubyte* list = state.gl.glGetString(GL_EXTENSIONS);
  // The null test must come first, because building a string_view from a null pointer is
  // undefined. A host that returns no list counts as lacking the extension.
  return list != nullptr && std::string_view(reinterpret_cast<const char*>(list)).find(name) != std::string_view::npos;
}

// The names the special texture-environment targets take.
void check_target_name(const char* function, GLenum target, GLenum pname) {
  // Any target other than TEXTURE_FILTER_CONTROL is treated as POINT_SPRITE, so callers must have
  // switched on the target before calling.
  const GLenum wanted = target == TEXTURE_FILTER_CONTROL ? TEXTURE_LOD_BIAS : COORD_REPLACE;
  if (pname != wanted) stop_unexpected(function, "parameter name for its target", pname);
}

// The noreturn mark lets the default cases of the switches end with this call, with no break or
// return after it.
[[noreturn]] void tex_env_not_implemented(const char* function, GLenum target, GLenum pname) {
  stop_with("not implemented: {} target {:#x}, pname {:#x}", function, target, pname);
}

// Reads exactly four coefficients, as the host's glClipPlane takes doubles where the ES calls
// supply floats or fixed values.
std::array<GLdouble, 4> plane_doubles(const GLfloat* equation) {
  return {widen(equation[0]), widen(equation[1]), widen(equation[2]), widen(equation[3])};
}

// Converts element by element in the same order, so the column-major layout that OpenGL expects is
// preserved. The caller must supply all 16 values.
std::array<GLfloat, 16> fixed_matrix_to_float(const GLfixed* m) {
  std::array<GLfloat, 16> out{};
  for (size_t i = 0; i < 16; ++i) out[i] = fixed_to_float(m[i]);
  return out;
}

}  // namespace

namespace gles_impl {

// The table has static storage, so the returned span stays valid for the whole run.
std::span<const ParamInfo> tex_env_parameters() { return TEX_ENV_PARAMETERS; }

// Does the same test as scalar_f_row for the fixed-point entry points, but puts the calling
// function's name in the message and returns a row its callers do use, to choose the conversion.
const ParamInfo& scalar_x_row(const char* function, std::span<const ParamInfo> table, uint32_t pname) {
  const ParamInfo& row = lookup_param(table, pname);
  if (row.component_count != 1) stop_with("{}({:#x}): component count {} is not 1", function, pname, row.component_count);
  return row;
}

std::array<GLfloat, 16> fixed_vector(const ParamInfo& row, const GLfixed* values) {
  std::array<GLfloat, 16> out{};
  // Reads only as many inputs as the row declares, so a game's short array is not overrun. For a
  // three-component row, values[0] to values[2] are converted and the other 13 slots stay zero.
  // The bound of 16 protects the output array.
  for (size_t i = 0; i < row.component_count && i < 16; ++i) out[i] = fixed_to_float(values[i]);
  return out;
}

// Called where a row turns out not to be a float type and the caller has only a float host call to
// give it to.
void unreachable() { stop("internal error: entered unreachable code"); }

}  // namespace gles_impl

void GlesApi::glAlphaFunc(GLenum func, GLfloat ref) {
  check_comparison("glAlphaFunc", func);
  state.gl.glAlphaFunc(func, ref);
}

// GLfixed is a 16.16 number, so a ref of 0x8000 reaches the host as 0.5.
void GlesApi::glAlphaFuncx(GLenum func, GLfixed ref) {
  check_comparison("glAlphaFuncx", func);
  state.gl.glAlphaFunc(func, fixed_to_float(ref));
}

// Both factors are checked before the host is touched, so a bad destination never leaves a
// half-applied state.
void GlesApi::glBlendFunc(GLenum sfactor, GLenum dfactor) {
  check_blend_factor(sfactor);
  check_blend_factor(dfactor);
  state.gl.glBlendFunc(sfactor, dfactor);
}

// Only these three modes are let through; another blend equation, such as 0x8007, stops.
void GlesApi::glBlendEquationOES(GLenum mode) {
  if (mode != 0x8006 && mode != 0x800A && mode != 0x800B) stop_unexpected("glBlendEquationOES", "mode", mode);
  state.gl.glBlendEquation(mode);
}

void GlesApi::glColorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha) {
  state.gl.glColorMask(red, green, blue, alpha);
}

void GlesApi::glClipPlanef(GLenum plane, const GLfloat* equation) {
  check_clip_plane(state, "glClipPlanef", plane);
  const auto doubles = plane_doubles(equation);
  state.gl.glClipPlane(plane, doubles.data());
}

void GlesApi::glClipPlanex(GLenum plane, const GLfixed* equation) {
  check_clip_plane(state, "glClipPlanex", plane);
  // Goes through float first so that both clip plane calls share plane_doubles. A fixed value with
  // more than 24 significant bits is rounded at this step.
  const GLfloat floats[4] = {fixed_to_float(equation[0]), fixed_to_float(equation[1]), fixed_to_float(equation[2]),
                             fixed_to_float(equation[3])};
  const auto doubles = plane_doubles(floats);
  state.gl.glClipPlane(plane, doubles.data());
}

void GlesApi::glCullFace(GLenum mode) {
  if (mode != 0x0404 && mode != 0x0405 && mode != 0x0408 && mode != 0x0901) stop_with("Unexpected glCullFace({:#x})", mode);
  state.gl.glCullFace(mode);
}

void GlesApi::glDepthFunc(GLenum func) {
  check_comparison("glDepthFunc", func);
  state.gl.glDepthFunc(func);
}

void GlesApi::glDepthMask(GLboolean flag) { state.gl.glDepthMask(flag); }

// The host call takes doubles. Any clamping of the range is left to the host.
void GlesApi::glDepthRangef(GLfloat near_value, GLfloat far_value) {
  state.gl.glDepthRange(widen(near_value), widen(far_value));
}

void GlesApi::glDepthRangex(GLfixed near_value, GLfixed far_value) {
  state.gl.glDepthRange(widen(fixed_to_float(near_value)), widen(fixed_to_float(far_value)));
}

void GlesApi::glFrontFace(GLenum mode) {
  if (mode != GL_CW && mode != GL_CCW) stop_unexpected("glFrontFace", "mode", mode);
  state.gl.glFrontFace(mode);
}

void GlesApi::glPolygonOffset(GLfloat factor, GLfloat units) { state.gl.glPolygonOffset(factor, units); }

void GlesApi::glPolygonOffsetx(GLfixed factor, GLfixed units) {
  state.gl.glPolygonOffset(fixed_to_float(factor), fixed_to_float(units));
}

void GlesApi::glSampleCoverage(GLfloat value, GLboolean invert) { state.gl.glSampleCoverage(value, invert); }

void GlesApi::glSampleCoveragex(GLfixed value, GLboolean invert) {
  state.gl.glSampleCoverage(fixed_to_float(value), invert);
}

void GlesApi::glShadeModel(GLenum mode) {
  if (mode != GL_FLAT && mode != GL_SMOOTH) stop_unexpected("glShadeModel", "mode", mode);
  state.gl.glShadeModel(mode);
}

void GlesApi::glScissor(GLint x, GLint y, GLsizei width, GLsizei height) { state.gl.glScissor(x, y, width, height); }

void GlesApi::glViewport(GLint x, GLint y, GLsizei width, GLsizei height) { state.gl.glViewport(x, y, width, height); }

void GlesApi::glLineWidth(GLfloat width) { state.gl.glLineWidth(width); }

void GlesApi::glLineWidthx(GLfixed width) { state.gl.glLineWidth(fixed_to_float(width)); }

// Only the function is checked; ref and mask go through unchanged, since the host clamps ref to
// the stencil depth.
void GlesApi::glStencilFunc(GLenum func, GLint ref, GLuint mask) {
  check_comparison("glStencilFunc", func);
  state.gl.glStencilFunc(func, ref, mask);
}

void GlesApi::glStencilOp(GLenum fail, GLenum zfail, GLenum zpass) {
  check_stencil_op(fail);
  check_stencil_op(zfail);
  check_stencil_op(zpass);
  state.gl.glStencilOp(fail, zfail, zpass);
}

void GlesApi::glStencilMask(GLuint mask) { state.gl.glStencilMask(mask); }

// The sixteen logic operations fill 0x1500 to 0x150F without gaps, so the range test is exact.
void GlesApi::glLogicOp(GLenum opcode) {
  if (opcode < 0x1500 || opcode > 0x150F) stop_unexpected("glLogicOp", "operation (CLEAR..SET)", opcode);
  state.gl.glLogicOp(opcode);
}

void GlesApi::glPointSize(GLfloat size) { state.gl.glPointSize(size); }

void GlesApi::glPointSizex(GLfixed size) { state.gl.glPointSize(fixed_to_float(size)); }

void GlesApi::glPointParameterf(GLenum pname, GLfloat param) { state.gl.glPointParameterf(pname, param); }

void GlesApi::glPointParameterx(GLenum pname, GLfixed param) {
  const ParamInfo& row = scalar_x_row("glPointParameterx", POINT_PARAMETERS, pname);
  // A Boolean row has one component and so gets past scalar_x_row. It is turned away here because
  // the value below is scaled as a 16.16 number.
  if (row.type_ == ParamType::Boolean) stop_unexpected("glPointParameterx", "boolean parameter", pname);
  if (!is_float_type(row.type_)) unreachable();
  state.gl.glPointParameterf(pname, fixed_to_float(param));
}

void GlesApi::glPointParameterfv(GLenum pname, const GLfloat* params) { state.gl.glPointParameterfv(pname, params); }

void GlesApi::glPointParameterxv(GLenum pname, const GLfixed* params) {
  const ParamInfo& row = lookup_param(POINT_PARAMETERS, pname);
  if (!is_float_type(row.type_)) unreachable();
  // The row sets how many values are read: three for 0x8129 and one for 0x8128. The array is a
  // local, which is enough because the host copies the values during the call.
  const auto values = fixed_vector(row, params);
  state.gl.glPointParameterfv(pname, values.data());
}

void GlesApi::glFogf(GLenum pname, GLfloat param) {
  // Runs before the cache is touched, so a name that is refused leaves fog_start and fog_end
  // alone.
  scalar_f_row(FOG_PARAMETERS, pname);
  // The start and end distances are kept in state as well as sent to the host. All four fog
  // setters must do this, or the cached copy would drift from what the host uses.
  if (pname == GL_FOG_START) store_cached_float(state.fog_start, param);
  if (pname == GL_FOG_END) store_cached_float(state.fog_end, param);
  state.gl.glFogf(pname, param);
}

void GlesApi::glFogx(GLenum pname, GLfixed param) {
  // The cache holds floats, so the fixed value is converted before storing. This matches what
  // glFogf would have stored for the same distance.
  if (pname == GL_FOG_START) store_cached_float(state.fog_start, fixed_to_float(param));
  if (pname == GL_FOG_END) store_cached_float(state.fog_end, fixed_to_float(param));
  // Both host calls are handed over together with the row, so an integer parameter such as 0x0B65
  // can take the glFogi path while the distances go through glFogf.
  scalar_x(
      scalar_x_row("glFogx", FOG_PARAMETERS, pname), param,
      [&](GLfloat value) { state.gl.glFogf(pname, value); },
      [&](GLint value) { state.gl.glFogi(pname, value); });
}

void GlesApi::glFogfv(GLenum pname, const GLfloat* params) {
  // Start and end are single values, so only params[0] is read for the cache.
  if (pname == GL_FOG_START) store_cached_float(state.fog_start, params[0]);
  if (pname == GL_FOG_END) store_cached_float(state.fog_end, params[0]);
  // The five fog names are consecutive, so this range accepts exactly the names in FOG_PARAMETERS.
  if (pname < 0x0B62 || pname > 0x0B66) stop_with("Unhandled parameter name: {:#x}", pname);
  state.gl.glFogfv(pname, params);
}

void GlesApi::glFogxv(GLenum pname, const GLfixed* params) {
  if (pname == GL_FOG_START) store_cached_float(state.fog_start, fixed_to_float(params[0]));
  if (pname == GL_FOG_END) store_cached_float(state.fog_end, fixed_to_float(params[0]));
  vector_x(
      lookup_param(FOG_PARAMETERS, pname), params,
      [&](const GLfloat* values) { state.gl.glFogfv(pname, values); },
      [&](const GLint* values) { state.gl.glFogiv(pname, values); });
}

// Neither the light number nor the value is checked here; only the name is, and the host judges
// the rest.
void GlesApi::glLightf(GLenum light, GLenum pname, GLfloat param) {
  scalar_f_row(LIGHT_PARAMETERS, pname);
  state.gl.glLightf(light, pname, param);
}

void GlesApi::glLightx(GLenum light, GLenum pname, GLfixed param) {
  scalar_x(
      scalar_x_row("glLightx", LIGHT_PARAMETERS, pname), param,
      [&](GLfloat value) { state.gl.glLightf(light, pname, value); },
      [&](GLint value) { state.gl.glLighti(light, pname, value); });
}

void GlesApi::glLightfv(GLenum light, GLenum pname, const GLfloat* params) {
  // The ten names in LIGHT_PARAMETERS fill 0x1200 to 0x1209 without gaps, so the range matches the
  // table. The table must be kept in step if a name is added.
  if (pname < 0x1200 || pname > 0x1209) stop_with("Unhandled parameter name: {:#x}", pname);
  state.gl.glLightfv(light, pname, params);
}

// params must hold as many values as the row for pname declares: four for 0x1200, three for 0x1204
// and one for 0x1205.
void GlesApi::glLightxv(GLenum light, GLenum pname, const GLfixed* params) {
  vector_x(
      lookup_param(LIGHT_PARAMETERS, pname), params,
      [&](const GLfloat* values) { state.gl.glLightfv(light, pname, values); },
      [&](const GLint* values) { state.gl.glLightiv(light, pname, values); });
}

void GlesApi::glLightModelf(GLenum pname, GLfloat param) {
  scalar_f_row(LIGHT_MODEL_PARAMETERS, pname);
  state.gl.glLightModelf(pname, param);
}

// The only single-component name is the Boolean 0x0B52, which is why a glLightModeli callback is
// supplied beside the float one.
void GlesApi::glLightModelx(GLenum pname, GLfixed param) {
  scalar_x(
      scalar_x_row("glLightModelx", LIGHT_MODEL_PARAMETERS, pname), param,
      [&](GLfloat value) { state.gl.glLightModelf(pname, value); },
      [&](GLint value) { state.gl.glLightModeli(pname, value); });
}

void GlesApi::glLightModelfv(GLenum pname, const GLfloat* params) {
  if (pname != 0x0B52 && pname != 0x0B53) stop_with("Unhandled parameter name: {:#x}", pname);
  state.gl.glLightModelfv(pname, params);
}

void GlesApi::glLightModelxv(GLenum pname, const GLfixed* params) {
  vector_x(
      lookup_param(LIGHT_MODEL_PARAMETERS, pname), params,
      [&](const GLfloat* values) { state.gl.glLightModelfv(pname, values); },
      [&](const GLint* values) { state.gl.glLightModeliv(pname, values); });
}

void GlesApi::glMaterialf(GLenum face, GLenum pname, GLfloat param) {
  check_material_face("glMaterialf", face);
  scalar_f_row(MATERIAL_PARAMETERS, pname);
  state.gl.glMaterialf(face, pname, param);
}

void GlesApi::glMaterialx(GLenum face, GLenum pname, GLfixed param) {
  check_material_face("glMaterialx", face);
  const ParamInfo& row = scalar_x_row("glMaterialx", MATERIAL_PARAMETERS, pname);
  // Guards the direct float conversion below, which would be wrong for an integer or boolean row.
  if (!is_float_type(row.type_)) unreachable();
  state.gl.glMaterialf(face, pname, fixed_to_float(param));
}

void GlesApi::glMaterialfv(GLenum face, GLenum pname, const GLfloat* params) {
  // A single face is tolerated in this call alone: a message goes to stderr and the host's
  // material stays as it was. This must come before check_material_face, which would stop the run
  // for the same values.
  if (face == GL_FRONT || face == GL_BACK) {
    fmt::print(stderr, "App is calling glMaterialfv({:#x}, {:#x}, {}) with wrong face value, ignoring\n", face, pname,
               static_cast<const void*>(params));
    return;
  }
  check_material_face("glMaterialfv", face);
  // The names form two separate blocks, and together they are the six rows of MATERIAL_PARAMETERS.
  const bool known = (pname >= 0x1200 && pname <= 0x1202) || (pname >= 0x1600 && pname <= 0x1602);
  if (!known) stop_with("Unhandled parameter name: {:#x}", pname);
  state.gl.glMaterialfv(face, pname, params);
}

void GlesApi::glMaterialxv(GLenum face, GLenum pname, const GLfixed* params) {
  check_material_face("glMaterialxv", face);
  const ParamInfo& row = lookup_param(MATERIAL_PARAMETERS, pname);
  if (!is_float_type(row.type_)) unreachable();
  const auto values = fixed_vector(row, params);
  state.gl.glMaterialfv(face, pname, values.data());
}

void GlesApi::glClear(GLbitfield mask) {
  // Clears the three known buffer bits and requires nothing to be left. A mask of 0x4100 passes
  // and so does 0, while 0x8000 stops.
  if ((mask & ~GLbitfield(0x4000 | 0x0100 | 0x0400)) != 0) stop_unexpected("glClear", "mask", mask);
  state.gl.glClear(mask);
}

void GlesApi::glClearColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
  state.gl.glClearColor(red, green, blue, alpha);
}

void GlesApi::glClearColorx(GLfixed red, GLfixed green, GLfixed blue, GLfixed alpha) {
  state.gl.glClearColor(fixed_to_float(red), fixed_to_float(green), fixed_to_float(blue), fixed_to_float(alpha));
}

// Desktop OpenGL takes the clear depth as a double, so the float is widened.
void GlesApi::glClearDepthf(GLfloat depth) { state.gl.glClearDepth(widen(depth)); }

void GlesApi::glClearDepthx(GLfixed depth) { state.gl.glClearDepth(widen(fixed_to_float(depth))); }

void GlesApi::glClearStencil(GLint s) { state.gl.glClearStencil(s); }

void GlesApi::glPixelStorei(GLenum pname, GLint param) {
  if (pname != GL_PACK_ALIGNMENT && pname != GL_UNPACK_ALIGNMENT) stop_unexpected("glPixelStorei", "name", pname);
  // Only the four alignments OpenGL defines are allowed. The cast suits the unsigned argument of
  // the message, so a negative value is reported as its large unsigned form.
  if (param != 1 && param != 2 && param != 4 && param != 8) stop_unexpected("glPixelStorei", "alignment", uint32_t(param));
  state.gl.glPixelStorei(pname, param);
}

void GlesApi::glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                           void* pixels) {
  // Nothing is checked, so pixels must have room for the rows as padded by the pack alignment.
  // Three RGB byte pixels take 9 bytes, but with an alignment of 4 each row advances by 12.
  state.gl.glReadPixels(x, y, width, height, format, type, pixels);
}

void GlesApi::glColor4f(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
  state.gl.glColor4f(red, green, blue, alpha);
}

void GlesApi::glColor4x(GLfixed red, GLfixed green, GLfixed blue, GLfixed alpha) {
  state.gl.glColor4f(fixed_to_float(red), fixed_to_float(green), fixed_to_float(blue), fixed_to_float(alpha));
}

// Bytes go to the host unconverted, and it maps 0 to 255 onto 0.0 to 1.0 itself.
void GlesApi::glColor4ub(GLubyte red, GLubyte green, GLubyte blue, GLubyte alpha) {
  state.gl.glColor4ub(red, green, blue, alpha);
}

void GlesApi::glNormal3f(GLfloat nx, GLfloat ny, GLfloat nz) { state.gl.glNormal3f(nx, ny, nz); }

void GlesApi::glNormal3x(GLfixed nx, GLfixed ny, GLfixed nz) {
  state.gl.glNormal3f(fixed_to_float(nx), fixed_to_float(ny), fixed_to_float(nz));
}

void GlesApi::glMultiTexCoord4f(GLenum target, GLfloat s, GLfloat t, GLfloat r, GLfloat q) {
  state.gl.glMultiTexCoord4f(target, s, t, r, q);
}

void GlesApi::glMultiTexCoord4x(GLenum target, GLfixed s, GLfixed t, GLfixed r, GLfixed q) {
  state.gl.glMultiTexCoord4f(target, fixed_to_float(s), fixed_to_float(t), fixed_to_float(r), fixed_to_float(q));
}

void GlesApi::glTexEnvf(GLenum target, GLenum pname, GLfloat param) {
  // Each target has its own rule for names: TEXTURE_ENV uses the table, and the filter and sprite
  // targets take one name each. Breaking out of the switch leads to the shared host call, so every
  // case must either validate or stop.
  switch (target) {
    case TEXTURE_ENV: scalar_f_row(TEX_ENV_PARAMETERS, pname); break;
    case TEXTURE_FILTER_CONTROL:
    case POINT_SPRITE: check_target_name("glTexEnvf", target, pname); break;
    case GL_TEXTURE_2D:
      // With this target only TEXTURE_ENV_MODE is let through, and the target itself is passed on
      // unchanged. The fixed-point and vector variants have no such case and stop on it.
      if (pname != TEXTURE_ENV_MODE) stop_unexpected("glTexEnvf", "parameter name for GL_TEXTURE_2D", pname);
      break;
    default: stop_with("not implemented: TexEnvf target {}", target);
  }
  state.gl.glTexEnvf(target, pname, param);
}

void GlesApi::glTexEnvx(GLenum target, GLenum pname, GLfixed param) {
  switch (target) {
    case TEXTURE_ENV: {
      // The row's type matters most here. A mode enum must arrive as the integer it is, whereas a
      // scale such as 0x0D1C is a real 16.16 number, where 0x20000 means 2.0.
      scalar_x(
          scalar_x_row("glTexEnvx", TEX_ENV_PARAMETERS, pname), param,
          [&](GLfloat value) { state.gl.glTexEnvf(target, pname, value); },
          [&](GLint value) { state.gl.glTexEnvi(target, pname, value); });
      return;
    }
    case TEXTURE_FILTER_CONTROL:
    case POINT_SPRITE:
      check_target_name("glTexEnvx", target, pname);
      // These targets have no table row to consult, so the value is converted as 16.16 without
      // exception.
      state.gl.glTexEnvf(target, pname, fixed_to_float(param));
      return;
    default: tex_env_not_implemented("glTexEnvx", target, pname);
  }
}

void GlesApi::glTexEnvi(GLenum target, GLenum pname, GLint param) {
  switch (target) {
    // Float rows are accepted as well as integer ones, since only the component count is tested;
    // the host converts the integer.
    case TEXTURE_ENV: scalar_f_row(TEX_ENV_PARAMETERS, pname); break;
    case TEXTURE_FILTER_CONTROL:
    case POINT_SPRITE: check_target_name("glTexEnvi", target, pname); break;
    case GL_TEXTURE_2D:
      if (pname != TEXTURE_ENV_MODE) stop_unexpected("glTexEnvi", "parameter name for GL_TEXTURE_2D", pname);
      break;
    default: stop_with("not implemented: target 0x{:X}, pname 0x{:X}", target, pname);
  }
  state.gl.glTexEnvi(target, pname, param);
}

void GlesApi::glTexEnvfv(GLenum target, GLenum pname, const GLfloat* params) {
  switch (target) {
    // Unlike the scalar calls, any component count is fine here, so 0x2201 with its four values
    // passes.
    case TEXTURE_ENV: lookup_param(TEX_ENV_PARAMETERS, pname); break;
    case TEXTURE_FILTER_CONTROL:
      // The name is checked before the extension, so a wrong name stops the run even on a host
      // where the call would be skipped.
      check_target_name("glTexEnvfv", target, pname);
      // A host without the extension would raise an error the game never
      // expects; the bias is only a refinement.
      if (!host_has_extension(state, "EXT_texture_lod_bias")) return;
      break;
    case POINT_SPRITE: check_target_name("glTexEnvfv", target, pname); break;
    default: tex_env_not_implemented("glTexEnvfv", target, pname);
  }
  state.gl.glTexEnvfv(target, pname, params);
}

void GlesApi::glTexEnvxv(GLenum target, GLenum pname, const GLfixed* params) {
  switch (target) {
    case TEXTURE_ENV: {
      vector_x(
          lookup_param(TEX_ENV_PARAMETERS, pname), params,
          [&](const GLfloat* values) { state.gl.glTexEnvfv(target, pname, values); },
          [&](const GLint* values) { state.gl.glTexEnviv(target, pname, values); });
      return;
    }
    case TEXTURE_FILTER_CONTROL:
    case POINT_SPRITE: {
      check_target_name("glTexEnvxv", target, pname);
      // Both targets take one value, so only params[0] is read; the zeros fill out the array for a
      // host call that receives a pointer.
      const GLfloat values[4] = {fixed_to_float(params[0]), 0, 0, 0};
      state.gl.glTexEnvfv(target, pname, values);
      return;
    }
    default: tex_env_not_implemented("glTexEnvxv", target, pname);
  }
}

void GlesApi::glTexEnviv(GLenum target, GLenum pname, const GLint* params) {
  switch (target) {
    // Values are passed on as integers with no conversion, so params must hold as many as the host
    // reads for pname.
    case TEXTURE_ENV: lookup_param(TEX_ENV_PARAMETERS, pname); break;
    case TEXTURE_FILTER_CONTROL:
    case POINT_SPRITE: check_target_name("glTexEnviv", target, pname); break;
    default: tex_env_not_implemented("glTexEnviv", target, pname);
  }
  state.gl.glTexEnviv(target, pname, params);
}

void GlesApi::glMatrixMode(GLenum mode) {
  // Later matrix calls act on whichever stack this selects in the host, as no copy of the mode is
  // kept here.
  if (mode != 0x1700 && mode != 0x1701 && mode != 0x1702 && mode != 0x0BA6) stop_unexpected("glMatrixMode", "mode", mode);
  state.gl.glMatrixMode(mode);
}

void GlesApi::glLoadIdentity() { state.gl.glLoadIdentity(); }

void GlesApi::glLoadMatrixf(const GLfloat* m) { state.gl.glLoadMatrixf(m); }

void GlesApi::glLoadMatrixx(const GLfixed* m) {
  // The converted copy lives only until the end of this method, which suffices because the host
  // reads the matrix during the call.
  const auto floats = fixed_matrix_to_float(m);
  state.gl.glLoadMatrixf(floats.data());
}

void GlesApi::glMultMatrixf(const GLfloat* m) { state.gl.glMultMatrixf(m); }

void GlesApi::glMultMatrixx(const GLfixed* m) {
  // Scaling happens before the multiply, so the host combines two float matrices and no product is
  // computed in fixed point.
  const auto floats = fixed_matrix_to_float(m);
  state.gl.glMultMatrixf(floats.data());
}

void GlesApi::glPushMatrix() { state.gl.glPushMatrix(); }

void GlesApi::glPopMatrix() { state.gl.glPopMatrix(); }

void GlesApi::glOrthof(GLfloat left, GLfloat right, GLfloat bottom, GLfloat top, GLfloat near_value,
                       GLfloat far_value) {
  state.gl.glOrtho(widen(left), widen(right), widen(bottom), widen(top), widen(near_value), widen(far_value));
}

// Delegates to glOrthof rather than the host, so the widening to double is done in one place for
// both variants.
void GlesApi::glOrthox(GLfixed left, GLfixed right, GLfixed bottom, GLfixed top, GLfixed near_value,
                       GLfixed far_value) {
  glOrthof(fixed_to_float(left), fixed_to_float(right), fixed_to_float(bottom), fixed_to_float(top),
           fixed_to_float(near_value), fixed_to_float(far_value));
}

void GlesApi::glFrustumf(GLfloat left, GLfloat right, GLfloat bottom, GLfloat top, GLfloat near_value,
                         GLfloat far_value) {
  state.gl.glFrustum(widen(left), widen(right), widen(bottom), widen(top), widen(near_value), widen(far_value));
}

// Each bound is converted to float here, and glFrustumf then widens it. Checks on the planes, such
// as near being positive, are left to the host.
void GlesApi::glFrustumx(GLfixed left, GLfixed right, GLfixed bottom, GLfixed top, GLfixed near_value,
                         GLfixed far_value) {
  glFrustumf(fixed_to_float(left), fixed_to_float(right), fixed_to_float(bottom), fixed_to_float(top),
             fixed_to_float(near_value), fixed_to_float(far_value));
}

void GlesApi::glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) { state.gl.glRotatef(angle, x, y, z); }

// The angle is in degrees and scaled like the axis, so a 90 degree turn arrives as 90 * 65536 =
// 5898240.
void GlesApi::glRotatex(GLfixed angle, GLfixed x, GLfixed y, GLfixed z) {
  state.gl.glRotatef(fixed_to_float(angle), fixed_to_float(x), fixed_to_float(y), fixed_to_float(z));
}

void GlesApi::glScalef(GLfloat x, GLfloat y, GLfloat z) { state.gl.glScalef(x, y, z); }

void GlesApi::glScalex(GLfixed x, GLfixed y, GLfixed z) {
  state.gl.glScalef(fixed_to_float(x), fixed_to_float(y), fixed_to_float(z));
}

void GlesApi::glTranslatef(GLfloat x, GLfloat y, GLfloat z) { state.gl.glTranslatef(x, y, z); }

// The host multiplies the translation into the current matrix, so its order relative to rotate and
// scale calls matters.
void GlesApi::glTranslatex(GLfixed x, GLfixed y, GLfixed z) {
  state.gl.glTranslatef(fixed_to_float(x), fixed_to_float(y), fixed_to_float(z));
}

}  // namespace zuk::run
