#pragma once

// The OpenGL ES layer's state record, owned by the window record and living
// as long as the window. Data only: the layer (gles/gles.h) makes and reads
// it.

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <vector>

#include "gles/gl_entry_points.h"

namespace zuk::run {

// One cached piece of GL state; `value` holds f32 bits for the fog range.
struct CachedGlValue {
  uint32_t set = 0;
  uint32_t value = 0;
};

// Rows of ARRAYS, the order of the conversion buffers and fixed flags.
inline constexpr size_t ARRAY_ROWS = 4;
// Texture units whose fixed-point texture coordinates a draw converts: the
// eight that desktop GL drivers give fixed-function texturing; a
// fixed-point array on a unit past them, or past the driver's own count,
// stops the draw.
inline constexpr size_t TEXCOORD_UNITS = 8;

// What the layer last declared to GL for one client array, so that a draw
// reads it here instead of asking GL. Not known until the array is
// declared through the layer, and again once GL may have changed it
// otherwise (deleted buffers unbind arrays from them; what a declaration
// with an error leaves is the driver's); a draw then asks GL and keeps the
// answer. Under ZUK_GLNOCACHE draws always ask GL.
struct DeclaredArray {
  // 1: size, stride, pointer and buffer are GL's.
  uint8_t known = 0;
  // 0 disabled, 1 enabled, 2 not known.
  uint8_t enabled = 2;
  GLint size = 0;
  GLint stride = 0;
  // A host pointer, or the offset into `buffer`.
  void* pointer = nullptr;
  // The GL_ARRAY_BUFFER binding at the declaration.
  GLint buffer = 0;
};

struct Gles1OnGl2 {
  // Float copies of fixed-point arrays: colour, normal, texture
  // coordinates, vertex. Each texture unit has a copy of its own, in
  // `texcoord_conversion_buffers`; the texture-coordinate entry here stays
  // empty.
  std::array<std::vector<float>, ARRAY_ROWS> conversion_buffers;
  // Float copies of fixed-point texture-coordinate arrays, by texture unit
  // (0 is GL_TEXTURE0).
  std::array<std::vector<float>, TEXCOORD_UNITS> texcoord_conversion_buffers;
  CachedGlValue active_texture;
  CachedGlValue client_active_texture;
  CachedGlValue array_buffer_binding;
  CachedGlValue element_array_buffer_binding;
  CachedGlValue fog_start;
  CachedGlValue fog_end;
  // Texture units whose texture-coordinate array was declared GL_FIXED.
  std::set<uint32_t> fixed_point_texture_units;
  // Texture unit -> texture last bound to GL_TEXTURE_2D on it.
  std::map<uint32_t, uint32_t> texture_bindings;
  // Whether each ARRAYS row is declared in fixed point.
  std::array<uint8_t, ARRAY_ROWS> fixed = {0, 0, 0, 0};
  // 0 off, 1 on, 2 not yet read from GL.
  uint8_t fog_enabled = 2;
  // The SDL OpenGL context.
  void* context = nullptr;
  // 1 once `gl` has been loaded for `context`.
  uint8_t loaded = 0;
  // The layer's record of GL's client arrays, by ARRAYS row (the
  // texture-coordinate entry stays unused) and by texture unit.
  std::array<DeclaredArray, ARRAY_ROWS> declared_arrays;
  std::array<DeclaredArray, TEXCOORD_UNITS> declared_texcoords;
  // The entry points every GL call of the layer goes through.
  GlEntryPoints gl;
  // The host bytes that client-memory arrays and indices may lie in (guest
  // memory, set by the GL import handler); a conversion read outside them
  // stops the draw.
  std::span<const uint8_t> client_memory;
};

}  // namespace zuk::run
