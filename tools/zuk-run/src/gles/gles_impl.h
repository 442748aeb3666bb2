#pragma once

// What the layer's files share and nobody else uses.

#include <array>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "gles/gles.h"

namespace zuk::run::gles_impl {

// Stops the program with the message.
[[noreturn]] void stop(std::string_view message);

template <typename... Args>
[[noreturn]] void stop_with(fmt::format_string<Args...> format, Args&&... args) {
  stop(fmt::format(format, std::forward<Args>(args)...));
}

// The function's name and the value it refused.
[[noreturn]] void stop_unexpected(std::string_view function, std::string_view what, uint32_t value);

// The row of `pname`, first match; nothing when absent.
const ParamInfo* find_param(std::span<const ParamInfo> table, uint32_t pname);
// The row, or a stop with "Unhandled parameter name: {:#x}".
const ParamInfo& lookup_param(std::span<const ParamInfo> table, uint32_t pname);

// Reads of cached values by the cache protocol. `answered` marks a value
// handed to a caller, which ZUK_GLCHECK compares with GL.
uint32_t cached_int(Gles1OnGl2& state, CachedGlValue& cell, GLenum pname, bool answered);
float cached_float(Gles1OnGl2& state, CachedGlValue& cell, GLenum pname, bool answered);
// The texture bound to GL_TEXTURE_2D on the active unit.
uint32_t cached_texture_binding(Gles1OnGl2& state, bool answered);

inline void store_cached(CachedGlValue& cell, uint32_t value) {
  cell.set = 1;
  cell.value = value;
}
void store_cached_float(CachedGlValue& cell, float value);

// The record of `array` (an ARRAYS name) that GL's array calls act on now:
// for texture coordinates the client-active unit's, none for a unit past
// the recorded ones; none for a name that is no array.
DeclaredArray* current_declared_array(Gles1OnGl2& state, GLenum array);
// Every array's declaration not known (its enablement stays).
void forget_declared_arrays(Gles1OnGl2& state);

// Parameter tables of the fixed-function and texture operations.
std::span<const ParamInfo> tex_env_parameters();
std::span<const ParamInfo> texture_parameters();

// The scalar x rule: the row of `pname`, which must have one component.
const ParamInfo& scalar_x_row(const char* function, std::span<const ParamInfo> table, uint32_t pname);

// The vector x rule's float values: the first component_count values
// converted, the rest of the 16 zero.
std::array<GLfloat, 16> fixed_vector(const ParamInfo& row, const GLfixed* values);

inline bool is_float_type(ParamType type) { return type == ParamType::Float || type == ParamType::FloatSpecial; }

[[noreturn]] void unreachable();

// The scalar x rule's call: a float parameter converted to `float_call`,
// an integer one unchanged to `int_call`.
template <typename FloatCall, typename IntCall>
void scalar_x(const ParamInfo& row, GLfixed param, FloatCall float_call, IntCall int_call) {
  if (is_float_type(row.type_)) {
    float_call(fixed_to_float(param));
  } else {
    int_call(param);
  }
}

// The vector x rule's call, likewise with fixed_vector.
template <typename FloatCall, typename IntCall>
void vector_x(const ParamInfo& row, const GLfixed* params, FloatCall float_call, IntCall int_call) {
  if (is_float_type(row.type_)) {
    const auto values = fixed_vector(row, params);
    float_call(values.data());
  } else {
    int_call(params);
  }
}

inline double widen(float value) { return double(value); }

}  // namespace zuk::run::gles_impl
