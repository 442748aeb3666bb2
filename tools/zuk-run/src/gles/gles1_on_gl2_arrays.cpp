// Client arrays, buffers and draws: fixed-point arrays are handed to GL as
// float copies of the vertices each draw uses.

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "core/settings.h"
#include "gles/gles.h"
#include "gles/gles_impl.h"

namespace zuk::run {

using namespace gles_impl;

namespace {

struct ArrayInfo {
  const char* label;
  // No size query: three components.
  GLenum size;
  GLenum name;
  GLenum buffer_binding;
  GLenum stride;
  GLenum pointer;
};

enum ArrayRow : size_t { COLOR_ROW = 0, NORMAL_ROW = 1, TEXCOORD_ROW = 2, VERTEX_ROW = 3 };

constexpr ArrayInfo ARRAYS[ARRAY_ROWS] = {
    {"colour", 0x8081, 0x8076, 0x8898, 0x8083, 0x8090},
    {"normal", 0, 0x8075, 0x8897, 0x807F, 0x808F},
    {"texture coordinate", 0x8088, 0x8078, 0x889A, 0x808A, 0x8092},
    {"vertex", 0x807A, 0x8074, 0x8896, 0x807C, 0x808E},
};

constexpr uint8_t UNTOUCHED = 2;

struct SavedArray {
  uint8_t tag = UNTOUCHED;
  GLint size = 0;
  void* pointer = nullptr;
  GLint stride = 0;
  GLuint buffer = 0;
};

// What a draw changed around itself, put back after it.
struct PreparedArrays {
  // By ARRAYS row; the texture-coordinate row's entry stays untouched, as
  // each texture unit has its own in `texcoords`.
  std::array<SavedArray, ARRAY_ROWS> saved;
  std::array<SavedArray, TEXCOORD_UNITS> texcoords;
  // The game's GL_ARRAY_BUFFER binding, and the one GL has now.
  GLuint game_array_buffer = 0;
  GLuint bound_array_buffer = 0;
  // The game's client-active texture unit, and the one GL has now.
  uint32_t game_client_unit = 0;
  uint32_t client_unit = 0;
  bool touched = false;
};

bool any_fixed(const Gles1OnGl2& state) {
  for (uint8_t flag : state.fixed) {
    if (flag != 0) return true;
  }
  return false;
}

GLint direct_integer(Gles1OnGl2& state, GLenum pname) {
  GLint value = 0;
  state.gl.glGetIntegerv(pname, &value);
  return value;
}

void bind_array_buffer(Gles1OnGl2& state, PreparedArrays& prepared, GLuint buffer) {
  if (prepared.bound_array_buffer == buffer) return;
  state.gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
  prepared.bound_array_buffer = buffer;
}

void select_client_unit(Gles1OnGl2& state, PreparedArrays& prepared, uint32_t unit) {
  if (prepared.client_unit == unit) return;
  state.gl.glClientActiveTexture(unit);
  prepared.client_unit = unit;
}

// Whether the bytes [pointer + offset, pointer + offset + length) lie in
// the memory; computed on addresses, so no pointer is formed outside it.
bool inside(std::span<const uint8_t> memory, const void* pointer, uint64_t offset, uint64_t length) {
  const uint64_t begin = reinterpret_cast<uintptr_t>(memory.data());
  const uint64_t at = reinterpret_cast<uintptr_t>(pointer);
  if (at < begin || at - begin > memory.size()) return false;
  const uint64_t room = memory.size() - (at - begin);
  return offset <= room && length <= room - offset;
}

// Calls `read` with the bytes [offset, offset + length) of the buffer bound
// to `target`, checked against the buffer's size. `what` names the data
// for a stop; it is only called then.
template <typename What, typename Read>
void read_buffer(Gles1OnGl2& state, const char* draw, What what, GLenum target, GLuint buffer, uint64_t offset,
                 uint64_t length, Read read) {
  GLint buffer_size = 0;
  state.gl.glGetBufferParameteriv(target, GL_BUFFER_SIZE, &buffer_size);
  if (buffer_size < 0 || offset + length > uint64_t(buffer_size)) {
    stop_with("{}: {} reads {} bytes at offset {}, past the {} bytes of buffer {}", draw, what(), length, offset,
              buffer_size, buffer);
  }
  const void* mapped = state.gl.glMapBuffer(target, GL_READ_ONLY);
  if (mapped == nullptr) stop_with("{}: buffer {} of the {} could not be mapped", draw, buffer, what());
  read(static_cast<const uint8_t*>(mapped) + offset);
  state.gl.glUnmapBuffer(target);
}

// Calls `read` with `pointer` once [pointer + offset, + length) is checked
// to lie in the client memory given to the layer.
template <typename What, typename Read>
void read_client(const Gles1OnGl2& state, const char* draw, What what, const void* pointer, uint64_t offset,
                 uint64_t length, Read read) {
  if (!inside(state.client_memory, pointer, offset, length)) {
    stop_with("{}: {} reads {} bytes at {} + {}, outside the client memory given to the GL layer", draw, what(),
              length, pointer, offset);
  }
  read(static_cast<const uint8_t*>(pointer));
}

std::string index_list() { return "the index list"; }

void declare_array(Gles1OnGl2& state, size_t row, GLint size, GLsizei stride, const void* pointer) {
  switch (row) {
    case COLOR_ROW: state.gl.glColorPointer(size, GL_FLOAT, stride, pointer); return;
    case NORMAL_ROW: state.gl.glNormalPointer(GL_FLOAT, stride, pointer); return;
    case TEXCOORD_ROW: state.gl.glTexCoordPointer(size, GL_FLOAT, stride, pointer); return;
    default: state.gl.glVertexPointer(size, GL_FLOAT, stride, pointer); return;
  }
}

// One enabled fixed-point array a draw converts: an ARRAYS row, and for
// texture coordinates the unit, which the client-active unit must name
// while GL is asked about the array.
struct ConvertedArray {
  size_t row;
  // The texture unit's index; none for the other rows.
  std::optional<size_t> unit;
  SavedArray& saved;
  std::vector<float>& copy;
  DeclaredArray& declared;
};

// "the vertex array", "the texture coordinate array of texture unit 1".
std::string array_name(const ConvertedArray& array) {
  if (!array.unit) return fmt::format("the {} array", ARRAYS[array.row].label);
  return fmt::format("the {} array of texture unit {}", ARRAYS[array.row].label, *array.unit);
}

// The array's size, stride, pointer and buffer: the layer's record of its
// declaration, or GL's answers, kept as the record, where the record is not
// known or the caches are bypassed.
DeclaredArray declaration(Gles1OnGl2& state, const ConvertedArray& array) {
  if (array.declared.known == 1 && !gl_no_cache_setting()) return array.declared;
  const ArrayInfo& info = ARRAYS[array.row];
  DeclaredArray asked = array.declared;
  asked.known = 1;
  asked.buffer = direct_integer(state, info.buffer_binding);
  asked.size = 3;
  if (info.size != 0) {
    asked.size = direct_integer(state, info.size);
  } else if (array.row != NORMAL_ROW) {
    unreachable();
  }
  asked.stride = direct_integer(state, info.stride);
  state.gl.glGetPointerv(info.pointer, &asked.pointer);
  if (!gl_no_cache_setting()) array.declared = asked;
  return asked;
}

using Fixed4 = int32_t __attribute__((vector_size(16)));
using Float4 = float __attribute__((vector_size(16)));

// `count` 16.16 values, read as bytes, to floats as fixed_to_float gives
// them, four at a time where there are four (a GCC and Clang vector
// extension).
void fixed_to_floats(const uint8_t* source, size_t count, float* out) {
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    Fixed4 values;
    std::memcpy(&values, source + 4 * i, sizeof values);
    const Float4 floats = __builtin_convertvector(values, Float4) * 0x1p-16f;
    std::memcpy(out + i, &floats, sizeof floats);
  }
  for (; i < count; ++i) {
    int32_t value = 0;
    std::memcpy(&value, source + 4 * i, 4);
    out[i] = fixed_to_float(value);
  }
}

// Converts one array's vertices first .. first + count - 1 into its float
// copy, reading from the array's own buffer or from client memory, each
// read checked.
void convert_array(Gles1OnGl2& state, PreparedArrays& prepared, const char* draw, const ConvertedArray& array,
                   int32_t first, int32_t count) {
  const ArrayInfo& info = ARRAYS[array.row];
  const DeclaredArray declared = declaration(state, array);
  const GLint buffer = declared.buffer;
  const auto what = [&] { return array_name(array); };
  if (buffer < 0) stop_with("{}: {} has the negative buffer {}", draw, what(), buffer);
  const GLint size = declared.size;
  const GLint stride = declared.stride;
  void* pointer = declared.pointer;
  array.saved = {info.size != 0 ? uint8_t(1) : uint8_t(0), size, pointer, stride, GLuint(buffer)};

  if (first < 0 || count < 0 || size < 0 || stride < 0) {
    stop_with("{}: negative first {}, count {}, size {} or stride {} of {}", draw, first, count, size, stride,
              what());
  }
  const uint64_t element = stride != 0 ? uint64_t(stride) : uint64_t(size) * 4;
  if (count == 0 || size == 0) {
    array.copy.clear();
    return;
  }
  const uint64_t extent = (uint64_t(first) + uint64_t(count) - 1) * element + uint64_t(size) * 4;
  const uint64_t start = uint64_t(first) * element;
  const uintptr_t offset = reinterpret_cast<uintptr_t>(pointer);
  // The copy holds vertices first .. first + count - 1 only, and is sized
  // once the source bytes are known to exist: its length follows what the
  // draw reads, not how far into the array it starts.
  const auto fill = [&](const uint8_t* source) {
    std::vector<float>& copy = array.copy;
    copy.resize(size_t(size) * size_t(count));
    if (element == uint64_t(size) * 4) {
      fixed_to_floats(source, copy.size(), copy.data());
      return;
    }
    for (int64_t j = 0; j < count; ++j) {
      fixed_to_floats(source + uint64_t(j) * element, size_t(size), &copy[size_t(j) * size_t(size)]);
    }
  };
  if (buffer != 0) {
    bind_array_buffer(state, prepared, GLuint(buffer));
    read_buffer(state, draw, what, GL_ARRAY_BUFFER, GLuint(buffer), uint64_t(offset) + start, extent - start,
                fill);
  } else {
    read_client(state, draw, what, pointer, start, extent - start,
                [&](const uint8_t* bytes) { fill(bytes + start); });
  }
}

// The pointer GL is given for a copy: GL adds first x the element size to
// it and lands on the copy's first float. Computed on addresses, as the
// origin lies before the copy.
const void* copy_origin(const std::vector<float>& copy, GLint size, int32_t first) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(copy.data());
  return reinterpret_cast<const void*>(at - uintptr_t(first) * uintptr_t(size) * sizeof(float));
}

// Whether the array is enabled: the layer's record, or GL's answer, kept
// as the record, where the record does not know or the caches are
// bypassed.
bool array_enabled(Gles1OnGl2& state, DeclaredArray& declared, GLenum name) {
  if (declared.enabled != 2 && !gl_no_cache_setting()) return declared.enabled == 1;
  GLboolean enabled = GL_FALSE;
  state.gl.glGetBooleanv(name, &enabled);
  if (!gl_no_cache_setting()) declared.enabled = enabled == GL_TRUE ? 1 : 0;
  return enabled == GL_TRUE;
}

// The index of a texture unit with a fixed-point array among the first
// `units`; a unit GL lacks stops the draw, as GL would not let the layer
// select it.
size_t texcoord_index(const char* draw, uint32_t unit, uint64_t units) {
  if (unit < GL_TEXTURE0 || unit - GL_TEXTURE0 >= units) {
    stop_with("{}: texture unit {:#x} of a fixed-point texture coordinate array is none of GL's {} units", draw,
              unit, units);
  }
  return unit - GL_TEXTURE0;
}

// Every enabled fixed-point array is converted and GL pointed at the
// copies: the texture coordinates of every unit that has them, whichever
// unit is client-active; that unit is GL's again afterwards.
PreparedArrays prepare_client_arrays(Gles1OnGl2& state, const char* draw, int32_t first, int32_t count) {
  PreparedArrays prepared;
  const auto convert = [&](const ConvertedArray& array) {
    if (!prepared.touched) {
      prepared.touched = true;
      prepared.game_array_buffer = cached_int(state, state.array_buffer_binding, GL_ARRAY_BUFFER_BINDING, false);
      prepared.bound_array_buffer = prepared.game_array_buffer;
    }
    convert_array(state, prepared, draw, array, first, count);
  };
  for (size_t row = 0; row < ARRAY_ROWS; ++row) {
    if (state.fixed[row] == 0) continue;
    if (row != TEXCOORD_ROW) {
      if (!array_enabled(state, state.declared_arrays[row], ARRAYS[row].name)) continue;
      convert({row, std::nullopt, prepared.saved[row], state.conversion_buffers[row], state.declared_arrays[row]});
      continue;
    }
    prepared.game_client_unit = cached_int(state, state.client_active_texture, GL_CLIENT_ACTIVE_TEXTURE, false);
    prepared.client_unit = prepared.game_client_unit;
    const GLint coordinate_units = direct_integer(state, GL_MAX_TEXTURE_COORDS);
    const uint64_t units = std::min<uint64_t>(TEXCOORD_UNITS, uint64_t(std::max<GLint>(coordinate_units, 0)));
    for (uint32_t unit : state.fixed_point_texture_units) {
      const size_t index = texcoord_index(draw, unit, units);
      select_client_unit(state, prepared, unit);
      DeclaredArray& declared = state.declared_texcoords[index];
      if (!array_enabled(state, declared, ARRAYS[row].name)) continue;
      convert({row, index, prepared.texcoords[index], state.texcoord_conversion_buffers[index], declared});
    }
  }
  if (prepared.touched) {
    // A pointer declared while a buffer is bound is an offset into it.
    bind_array_buffer(state, prepared, 0);
    for (size_t row = 0; row < ARRAY_ROWS; ++row) {
      const SavedArray& saved = prepared.saved[row];
      if (saved.tag == UNTOUCHED) continue;
      declare_array(state, row, saved.size, 0, copy_origin(state.conversion_buffers[row], saved.size, first));
    }
    for (size_t index = 0; index < TEXCOORD_UNITS; ++index) {
      const SavedArray& saved = prepared.texcoords[index];
      if (saved.tag == UNTOUCHED) continue;
      select_client_unit(state, prepared, GL_TEXTURE0 + uint32_t(index));
      declare_array(state, TEXCOORD_ROW, saved.size, 0,
                    copy_origin(state.texcoord_conversion_buffers[index], saved.size, first));
    }
  }
  select_client_unit(state, prepared, prepared.game_client_unit);
  return prepared;
}

// GL's arrays, GL_ARRAY_BUFFER binding and client-active unit are the
// game's again.
void restore_client_arrays(Gles1OnGl2& state, PreparedArrays& prepared) {
  if (!prepared.touched) return;
  for (size_t row = 0; row < ARRAY_ROWS; ++row) {
    const SavedArray& saved = prepared.saved[row];
    if (saved.tag == UNTOUCHED) continue;
    bind_array_buffer(state, prepared, saved.buffer);
    declare_array(state, row, saved.size, saved.stride, saved.pointer);
  }
  for (size_t index = 0; index < TEXCOORD_UNITS; ++index) {
    const SavedArray& saved = prepared.texcoords[index];
    if (saved.tag == UNTOUCHED) continue;
    select_client_unit(state, prepared, GL_TEXTURE0 + uint32_t(index));
    bind_array_buffer(state, prepared, saved.buffer);
    declare_array(state, TEXCOORD_ROW, saved.size, saved.stride, saved.pointer);
  }
  select_client_unit(state, prepared, prepared.game_client_unit);
  bind_array_buffer(state, prepared, prepared.game_array_buffer);
}

void check_mode(const char* function, GLenum mode) {
  if (mode > GL_TRIANGLE_FAN) stop_unexpected(function, "mode (POINTS..TRIANGLE_FAN)", mode);
}

// Keeps what a pointer call declares for the record's array. A negative
// stride is an error to GL, after which a driver may hold either
// declaration (Mesa takes the new one): the draws ask GL.
void note_declaration(Gles1OnGl2& state, DeclaredArray& declared, GLint size, GLsizei stride, const void* pointer) {
  if (stride < 0) {
    declared.known = 0;
    return;
  }
  declared.known = 1;
  declared.size = size;
  declared.stride = stride;
  declared.pointer = const_cast<void*>(pointer);
  declared.buffer = GLint(cached_int(state, state.array_buffer_binding, GL_ARRAY_BUFFER_BINDING, false));
}

}  // namespace

DeclaredArray* gles_impl::current_declared_array(Gles1OnGl2& state, GLenum array) {
  for (size_t row = 0; row < ARRAY_ROWS; ++row) {
    if (ARRAYS[row].name != array) continue;
    if (row != TEXCOORD_ROW) return &state.declared_arrays[row];
    const uint32_t unit = cached_int(state, state.client_active_texture, GL_CLIENT_ACTIVE_TEXTURE, false);
    if (unit < GL_TEXTURE0 || unit - GL_TEXTURE0 >= TEXCOORD_UNITS) return nullptr;
    return &state.declared_texcoords[unit - GL_TEXTURE0];
  }
  return nullptr;
}

void gles_impl::forget_declared_arrays(Gles1OnGl2& state) {
  for (DeclaredArray& declared : state.declared_arrays) declared.known = 0;
  for (DeclaredArray& declared : state.declared_texcoords) declared.known = 0;
}

void GlesApi::glColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  if (size != 4) stop_with("glColorPointer: size {} is not 4", size);
  if (type != GL_UNSIGNED_BYTE && type != GL_FLOAT && type != GL_FIXED) stop_unexpected("glColorPointer", "type", type);
  state.fixed[COLOR_ROW] = type == GL_FIXED ? 1 : 0;
  note_declaration(state, state.declared_arrays[COLOR_ROW], size, stride, pointer);
  state.gl.glColorPointer(size, type == GL_FIXED ? GLenum(GL_FLOAT) : type, stride, pointer);
}

void GlesApi::glNormalPointer(GLenum type, GLsizei stride, const void* pointer) {
  if (type != GL_BYTE && type != GL_SHORT && type != GL_FLOAT && type != GL_FIXED) {
    stop_unexpected("glNormalPointer", "type", type);
  }
  state.fixed[NORMAL_ROW] = type == GL_FIXED ? 1 : 0;
  note_declaration(state, state.declared_arrays[NORMAL_ROW], 3, stride, pointer);
  state.gl.glNormalPointer(type == GL_FIXED ? GLenum(GL_FLOAT) : type, stride, pointer);
}

void GlesApi::glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  if (size < 2 || size > 4) stop_with("glTexCoordPointer: size {} is none of 2, 3, 4", size);
  if (type != GL_SHORT && type != GL_FLOAT && type != GL_FIXED) stop_unexpected("glTexCoordPointer", "type", type);
  const uint32_t unit = cached_int(state, state.client_active_texture, GL_CLIENT_ACTIVE_TEXTURE, false);
  if (type == GL_FIXED) {
    state.fixed_point_texture_units.insert(unit);
    state.fixed[TEXCOORD_ROW] = 1;
  } else {
    state.fixed_point_texture_units.erase(unit);
    if (state.fixed_point_texture_units.empty()) state.fixed[TEXCOORD_ROW] = 0;
  }
  if (unit >= GL_TEXTURE0 && unit - GL_TEXTURE0 < TEXCOORD_UNITS) {
    note_declaration(state, state.declared_texcoords[unit - GL_TEXTURE0], size, stride, pointer);
  }
  state.gl.glTexCoordPointer(size, type == GL_FIXED ? GLenum(GL_FLOAT) : type, stride, pointer);
}

void GlesApi::glVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  if (size < 2 || size > 4) stop_with("glVertexPointer: size {} is none of 2, 3, 4", size);
  if (type != GL_SHORT && type != GL_FLOAT && type != GL_FIXED) stop_unexpected("glVertexPointer", "type", type);
  state.fixed[VERTEX_ROW] = type == GL_FIXED ? 1 : 0;
  note_declaration(state, state.declared_arrays[VERTEX_ROW], size, stride, pointer);
  state.gl.glVertexPointer(size, type == GL_FIXED ? GLenum(GL_FLOAT) : type, stride, pointer);
}

GLboolean GlesApi::glIsBuffer(GLuint buffer) { return state.gl.glIsBuffer(buffer); }

void GlesApi::glGenBuffers(GLsizei n, GLuint* buffers) { state.gl.glGenBuffers(n, buffers); }

void GlesApi::glDeleteBuffers(GLsizei n, const GLuint* buffers) {
  state.array_buffer_binding.set = 0;
  state.element_array_buffer_binding.set = 0;
  // GL unbinds arrays from the buffers it deletes.
  forget_declared_arrays(state);
  state.gl.glDeleteBuffers(n, buffers);
}

namespace {

void check_buffer_target(const char* function, GLenum target) {
  if (target != GL_ARRAY_BUFFER && target != GL_ELEMENT_ARRAY_BUFFER) stop_unexpected(function, "target", target);
}

}  // namespace

void GlesApi::glBindBuffer(GLenum target, GLuint buffer) {
  check_buffer_target("glBindBuffer", target);
  store_cached(target == GL_ARRAY_BUFFER ? state.array_buffer_binding : state.element_array_buffer_binding, buffer);
  state.gl.glBindBuffer(target, buffer);
}

void GlesApi::glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
  check_buffer_target("glBufferData", target);
  state.gl.glBufferData(target, size, data, usage);
}

void GlesApi::glBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
  check_buffer_target("glBufferSubData", target);
  state.gl.glBufferSubData(target, offset, size, data);
}

void GlesApi::glGetBufferParameteriv(GLenum target, GLenum pname, GLint* params) {
  state.gl.glGetBufferParameteriv(target, pname, params);
}

void* GlesApi::glMapBufferOES(GLenum target, GLenum access) { return state.gl.glMapBuffer(target, access); }

GLboolean GlesApi::glUnmapBufferOES(GLenum target) { return state.gl.glUnmapBuffer(target); }

void GlesApi::glDrawArrays(GLenum mode, GLint first, GLsizei count) {
  check_mode("glDrawArrays", mode);
  PreparedArrays prepared = prepare_client_arrays(state, "glDrawArrays", first, count);
  state.gl.glDrawArrays(mode, first, count);
  restore_client_arrays(state, prepared);
}

namespace {

// The smallest and largest of the indices, as the first vertex and the
// vertex count they span; none for no indices.
struct IndexSpan {
  uint32_t min = std::numeric_limits<uint32_t>::max();
  uint32_t max = 0;
  bool empty() const { return min > max; }
};

void widen(IndexSpan& span, uint32_t index) {
  span.min = std::min(span.min, index);
  span.max = std::max(span.max, index);
}

// The draw with the fixed-point rows converted for the vertices `span`
// names.
void draw_elements_converted(Gles1OnGl2& state, const char* draw, GLenum mode, GLsizei count, GLenum type,
                             const void* indices, const IndexSpan& span) {
  const int32_t first = span.empty() ? 0 : int32_t(span.min);
  const int32_t range = span.empty() ? 0 : int32_t(span.max - span.min + 1);
  PreparedArrays prepared = prepare_client_arrays(state, draw, first, range);
  state.gl.glDrawElements(mode, count, type, indices);
  restore_client_arrays(state, prepared);
}

}  // namespace

void GlesApi::glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  check_mode("glDrawElements", mode);
  if (type != GL_UNSIGNED_BYTE && type != GL_UNSIGNED_SHORT) stop_unexpected("glDrawElements", "type", type);
  if (!any_fixed(state)) {
    state.gl.glDrawElements(mode, count, type, indices);
    return;
  }
  if (count < 0) stop_with("glDrawElements: count {} is negative", count);
  const uint64_t index_size = type == GL_UNSIGNED_BYTE ? 1 : 2;
  IndexSpan span;
  const auto scan = [&](const uint8_t* bytes) {
    for (int32_t i = 0; i < count; ++i) {
      uint32_t index = bytes[i * index_size];
      if (index_size == 2) {
        uint16_t wide = 0;
        std::memcpy(&wide, bytes + i * 2, 2);
        index = wide;
      }
      widen(span, index);
    }
  };
  if (count > 0) {
    const uint64_t length = uint64_t(count) * index_size;
    const GLint buffer = direct_integer(state, GL_ELEMENT_ARRAY_BUFFER_BINDING);
    if (buffer != 0) {
      read_buffer(state, "glDrawElements", index_list, GL_ELEMENT_ARRAY_BUFFER, GLuint(buffer),
                  reinterpret_cast<uintptr_t>(indices), length, scan);
    } else {
      read_client(state, "glDrawElements", index_list, indices, 0, length, scan);
    }
  }
  draw_elements_converted(state, "glDrawElements", mode, count, type, indices, span);
}

void GlesApi::draw_host_indices(GLenum mode, std::span<const uint16_t> indices) {
  check_mode("glDrawElements", mode);
  if (indices.size() > size_t(std::numeric_limits<GLsizei>::max())) {
    stop_with("glDrawElements: {} host indices are more than GL can draw at once", indices.size());
  }
  const auto count = GLsizei(indices.size());
  // A bound element buffer would take the host pointer for an offset.
  const GLint element_buffer = direct_integer(state, GL_ELEMENT_ARRAY_BUFFER_BINDING);
  if (element_buffer != 0) state.gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  if (any_fixed(state)) {
    IndexSpan span;
    for (uint16_t index : indices) widen(span, index);
    draw_elements_converted(state, "glDrawElements", mode, count, GL_UNSIGNED_SHORT, indices.data(), span);
  } else {
    state.gl.glDrawElements(mode, count, GL_UNSIGNED_SHORT, indices.data());
  }
  if (element_buffer != 0) state.gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, GLuint(element_buffer));
}

std::optional<std::array<float, 3>> read_vertex_components(const VertexArrayView& view, uint32_t vertex_index,
                                                          uint32_t count, std::span<const uint8_t> readable) {
  if (view.present != 1 || view.size < 0 || view.stride < 0 || count < 1 || count > 3) return std::nullopt;
  uint64_t type_size = 0;
  switch (view.type) {
    case GL_BYTE: type_size = 1; break;
    case GL_SHORT: type_size = 2; break;
    case GL_FLOAT:
    case GL_FIXED: type_size = 4; break;
    default: return std::nullopt;
  }
  const uint64_t element = view.stride != 0 ? uint64_t(view.stride) : uint64_t(view.size) * type_size;
  const uint64_t offset = uint64_t(vertex_index) * element;
  if (!inside(readable, view.data, offset, count * type_size)) return std::nullopt;
  const uint8_t* at = view.data + offset;
  const auto component = [&](uint64_t k) -> float {
    const uint8_t* bytes = at + k * type_size;
    switch (view.type) {
      case GL_BYTE: return float(int8_t(bytes[0]));
      case GL_SHORT: {
        int16_t value = 0;
        std::memcpy(&value, bytes, 2);
        return float(value);
      }
      case GL_FLOAT: {
        float value = 0;
        std::memcpy(&value, bytes, 4);
        return value;
      }
      default: {
        int32_t value = 0;
        std::memcpy(&value, bytes, 4);
        return fixed_to_float(value);
      }
    }
  };
  std::array<float, 3> values{};
  for (uint32_t k = 0; k < count; ++k) values[k] = component(k);
  return values;
}

std::optional<std::pair<float, float>> read_vertex_xy(const VertexArrayView& view, uint32_t vertex_index,
                                                       std::span<const uint8_t> readable) {
  const std::optional<std::array<float, 3>> values = read_vertex_components(view, vertex_index, 2, readable);
  if (!values) return std::nullopt;
  return std::pair{(*values)[0], (*values)[1]};
}

}  // namespace zuk::run
