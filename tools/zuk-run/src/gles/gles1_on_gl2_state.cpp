// Capabilities and state queries.

#include <algorithm>

#include "common/text.h"
#include "core/settings.h"
#include "gles/gles.h"
#include "gles/gles_impl.h"

namespace zuk::run {

using namespace gles_impl;

namespace {

// Checks the enum arguments of OpenGL ES 1 enable, query and hint calls against fixed lists or
// parameter tables, then forwards them to the GL entry points in state.gl. An argument outside its
// list stops the program instead of reaching GL. The enabling calls also keep shared records in
// state: the fog flag, the client-active unit and the enablement of declared arrays. Queries for
// fog, buffer bindings and texture units are answered from such records, so a setter has to update
// its record as well as call GL.
constexpr uint32_t CAPABILITIES[] = {
    0x0B10, 0x0B20, 0x0B44, 0x0B50, 0x0B57, 0x0B60, 0x0B71, 0x0B90, 0x0BA1, 0x0BC0, 0x0BD0, 0x0BE2,
    0x0BF2, 0x0C11, 0x0DE1, 0x3000, 0x3001, 0x3002, 0x3003, 0x3004, 0x3005, 0x4000, 0x4001, 0x4002,
    0x4003, 0x4004, 0x4005, 0x4006, 0x4007, 0x8037, 0x803A, 0x809D, 0x809E, 0x809F, 0x80A0, 0x8861,
};
// Pins the table's size, so an entry dropped or added by accident breaks the build rather than
// changing which calls stop.
static_assert(std::size(CAPABILITIES) == 36);

constexpr uint32_t ARRAY_NAMES[] = {0x8074, 0x8075, 0x8076, 0x8078};

template <size_t N>
bool listed(const uint32_t (&values)[N], uint32_t value) {
  return std::find(std::begin(values), std::end(values), value) != std::end(values);
}

// The two lists stay separate because forget_enabled_array has to tell an array name from an
// ordinary capability.
bool capability_or_array(uint32_t value) { return listed(CAPABILITIES, value) || listed(ARRAY_NAMES, value); }

// glEnable and glDisable of an array name: whether they act on the array is
// the driver's affair (Mesa's do), so the draws ask GL next time.
void forget_enabled_array(Gles1OnGl2& state, GLenum cap) {
  if (!listed(ARRAY_NAMES, cap)) return;
  // 2 stands for "not known", beside the 0 and 1 that glDisableClientState and glEnableClientState
  // store. Every record is marked, whichever array was named.
  for (DeclaredArray& record : state.declared_arrays) record.enabled = 2;
  for (DeclaredArray& record : state.declared_texcoords) record.enabled = 2;
}

const char* type_name(ParamType type) {
  switch (type) {
    case ParamType::Boolean: return "Boolean";
    case ParamType::Float: return "Float";
    case ParamType::Int: return "Int";
    case ParamType::FloatSpecial: return "FloatSpecial";
  }
  return "?";
}

}  // namespace

std::string GlesApi::driver_description() {
  const auto text = [this](GLenum name) {
    const GLubyte* value = state.gl.glGetString(name);
    // glGetString returns null when it fails, and a std::string must not be built from null, so
    // such a part of the description is left empty.
    return value == nullptr ? std::string() : utf8_lossy(reinterpret_cast<const char*>(value));
  };
  return fmt::format("OpenGL {} / {} / {}", text(GL_VERSION), text(GL_VENDOR), text(GL_RENDERER));
}

GLenum GlesApi::glGetError() { return state.gl.glGetError(); }

void GlesApi::glEnable(GLenum cap) {
  // Codes let through here although neither list has them; glIsEnabled still stops on them.
  const bool extra = cap == 0x0C50 || cap == 0x1702 || cap == 0x1D01 || cap == 0x8009;
  if (!capability_or_array(cap) && !extra) stop_with("Unexpected capability for glEnable({:#x})", cap);
  // Later fog queries are answered through fog_enabled_cached, so this flag has to change together
  // with GL's own.
  if (cap == GL_FOG) state.fog_enabled = 1;
  forget_enabled_array(state, cap);
  state.gl.glEnable(cap);
}

GLboolean GlesApi::glIsEnabled(GLenum cap) {
  // Fog is answered before the list check and without a direct glIsEnabled call here.
  if (cap == GL_FOG) return fog_enabled_cached(state) ? GL_TRUE : GL_FALSE;
  if (!capability_or_array(cap)) stop_unexpected("glIsEnabled", "capability or array", cap);
  return state.gl.glIsEnabled(cap);
}

void GlesApi::glDisable(GLenum cap) {
  // Wider than glEnable's exceptions: any name with a row in the query parameter table may be
  // disabled too, and GL decides what that means.
  const bool extra = cap == 0x1702 || cap == 0x8620 || cap == 0x86A3 || find_param(get_parameters(), cap) != nullptr;
  if (!capability_or_array(cap) && !extra) stop_with("Unexpected glDisable({:#x})", cap);
  if (cap == GL_FOG) state.fog_enabled = 0;
  forget_enabled_array(state, cap);
  state.gl.glDisable(cap);
}

void GlesApi::glClientActiveTexture(GLenum texture) {
  // Texture coordinate records are chosen by the client-active unit, so this value decides which
  // record a later glEnableClientState or glDisableClientState changes.
  store_cached(state.client_active_texture, texture);
  state.gl.glClientActiveTexture(texture);
}

void GlesApi::glEnableClientState(GLenum array) {
  if (!capability_or_array(array)) stop_unexpected("glEnableClientState", "array", array);
  // The record is null for a capability that is no array and for a unit past the recorded ones; GL
  // still gets the call. Storing 1 also ends a "not known" state left by glEnable or glDisable.
  if (DeclaredArray* record = current_declared_array(state, array)) record->enabled = 1;
  state.gl.glEnableClientState(array);
}

void GlesApi::glDisableClientState(GLenum array) {
  if (!capability_or_array(array)) stop_unexpected("glDisableClientState", "array", array);
  if (DeclaredArray* record = current_declared_array(state, array)) record->enabled = 0;
  state.gl.glDisableClientState(array);
}

void GlesApi::glGetBooleanv(GLenum pname, GLboolean* params) {
  if (pname == GL_FOG) {
    params[0] = fog_enabled_cached(state) ? GL_TRUE : GL_FALSE;
    return;
  }
  // The row's type picks the GL getter. Boolean rows are forwarded with the caller's pointer, so
  // they may fill several elements; numeric rows are read into a local and reduced to one boolean.
  const ParamInfo& row = lookup_param(get_parameters(), pname);
  switch (row.type_) {
    case ParamType::Boolean:
      state.gl.glGetBooleanv(pname, params);
      return;
    case ParamType::Float:
    case ParamType::Int: {
      // The locals below hold one value, so a parameter with more components would make GL write
      // past them.
      if (row.component_count != 1) stop_with("glGetBooleanv({:#x}): component count {} is not 1", pname, row.component_count);
      bool non_zero = false;
      if (row.type_ == ParamType::Float) {
        GLfloat value = 0;
        state.gl.glGetFloatv(pname, &value);
        // The test is against exact zero, without rounding: 0.25 gives GL_TRUE.
        non_zero = value != 0;
      } else {
        GLint value = 0;
        state.gl.glGetIntegerv(pname, &value);
        non_zero = value != 0;
      }
      params[0] = non_zero ? GL_TRUE : GL_FALSE;
      return;
    }
    case ParamType::FloatSpecial:
      stop_with("not implemented: glGetBooleanv of FloatSpecial parameter {:#x}", pname);
  }
}

void GlesApi::glGetFloatv(GLenum pname, GLfloat* params) {
  const ParamInfo& row = lookup_param(get_parameters(), pname);
  // No conversion is offered: Int and Boolean parameters stop here, even where GL itself would
  // convert them.
  if (row.type_ != ParamType::Float && row.type_ != ParamType::FloatSpecial) {
    stop_with("not implemented: glGetFloatv({:#x}) of type {}", pname, type_name(row.type_));
  }
  if (gl_no_cache_setting()) {
    state.gl.glGetFloatv(pname, params);
  } else if (pname == GL_FOG_START) {
    // The final true marks a value handed to the caller, which makes it subject to the ZUK_GLCHECK
    // comparison with GL.
    params[0] = cached_float(state, state.fog_start, pname, true);
  } else if (pname == GL_FOG_END) {
    params[0] = cached_float(state, state.fog_end, pname, true);
  } else {
    state.gl.glGetFloatv(pname, params);
  }
}

void GlesApi::glGetIntegerv(GLenum pname, GLint* params) {
  const ParamInfo& row = lookup_param(get_parameters(), pname);
  // 0x8127 is the one Float parameter allowed through. It matches no cached case below, so GL does
  // the conversion to integer.
  if (row.type_ != ParamType::Int && !(row.type_ == ParamType::Float && pname == 0x8127)) {
    stop_with("glGetIntegerv({:#x}): parameter of type {} is not Int", pname, type_name(row.type_));
  }
  if (gl_no_cache_setting()) {
    state.gl.glGetIntegerv(pname, params);
    return;
  }
  switch (pname) {
    case GL_ACTIVE_TEXTURE: params[0] = GLint(cached_int(state, state.active_texture, pname, true)); return;
    case GL_CLIENT_ACTIVE_TEXTURE:
      params[0] = GLint(cached_int(state, state.client_active_texture, pname, true));
      return;
    case GL_ARRAY_BUFFER_BINDING:
      params[0] = GLint(cached_int(state, state.array_buffer_binding, pname, true));
      return;
    case GL_ELEMENT_ARRAY_BUFFER_BINDING:
      params[0] = GLint(cached_int(state, state.element_array_buffer_binding, pname, true));
      return;
    // Texture bindings are remembered per unit rather than in a single cell, hence the separate
    // reader.
    case GL_TEXTURE_BINDING_2D: params[0] = GLint(cached_texture_binding(state, true)); return;
    default: state.gl.glGetIntegerv(pname, params);
  }
}

namespace {

// Declared ahead because the definition comes after its two callers; both unnamed namespace blocks
// are the same namespace. The callers use it for its checks alone.
const ParamInfo& tex_env_query_row(const char* function, GLenum target, GLenum pname, ParamType type);

}  // namespace

void GlesApi::glGetTexEnviv(GLenum target, GLenum pname, GLint* params) {
  tex_env_query_row("glGetTexEnviv", target, pname, ParamType::Int);
  state.gl.glGetTexEnviv(target, pname, params);
}

void GlesApi::glGetTexEnvfv(GLenum target, GLenum pname, GLfloat* params) {
  tex_env_query_row("glGetTexEnvfv", target, pname, ParamType::Float);
  state.gl.glGetTexEnvfv(target, pname, params);
}

namespace {

const ParamInfo& tex_env_query_row(const char* function, GLenum target, GLenum pname, ParamType type) {
  const ParamInfo& row = lookup_param(tex_env_parameters(), pname);
  // The types must match exactly: asking for a Float parameter through glGetTexEnviv stops rather
  // than returning a rounded value.
  if (row.type_ != type) stop_with("{}({:#x}): parameter of type {} is not {}", function, pname, type_name(row.type_), type_name(type));
  if (target != GL_TEXTURE_ENV) stop_unexpected(function, "target", target);
  return row;
}

}  // namespace

void GlesApi::glGetPointerv(GLenum pname, void** params) {
  if (pname != 0x808E && pname != 0x808F && pname != 0x8090 && pname != 0x8092) {
    stop_unexpected("glGetPointerv", "array pointer name", pname);
  }
  // The pointer comes from GL itself, not from the declared array records.
  state.gl.glGetPointerv(pname, params);
}

void GlesApi::glHint(GLenum target, GLenum mode) {
  if (target != 0x0C50 && target != 0x0C51 && target != 0x0C52 && target != 0x0C54 && target != 0x8192) {
    stop_unexpected("glHint", "target", target);
  }
  // Mode 0 is let through besides the three listed modes, and GL receives it unchanged.
  if (mode != 0x1100 && mode != 0x1101 && mode != 0x1102 && mode != 0) {
    stop_with("Unexpected mode in glHint({:#x}, {:#x})", target, mode);
  }
  state.gl.glHint(target, mode);
}

void GlesApi::glFinish() { state.gl.glFinish(); }

void GlesApi::glFlush() { state.gl.glFlush(); }

const GLubyte* GlesApi::glGetString(GLenum name) { return state.gl.glGetString(name); }

}  // namespace zuk::run
