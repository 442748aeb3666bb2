#pragma once

// Routines around the game's draws: the fog-range fix, the replacement draw,
// the matrix query of the HUD reader and the ZUK_GLDEBUG draw log.

#include <array>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "core/guest_memory.h"
#include "gles/gles.h"

namespace zuk::run {

// The game's current vertex array as its glVertexPointer declared it.
struct RecordedVertexArray {
  uint32_t size = 0;
  uint32_t type = 0;
  // 0: tightly packed.
  uint32_t stride = 0;
  // Guest address, or offset into the bound buffer.
  uint32_t pointer = 0;
  bool buffer_bound = false;
};

// Written by the GL import handler's glVertexPointer, read by the draw log.
struct LastVertexPointer {
  std::mutex mutex;
  RecordedVertexArray array;
};
extern LastVertexPointer last_vertex_pointer;

// The (vertex pointer, index count) pairs the draw log has printed; it stops
// for good once it holds more than 400.
struct DrawLogSeen {
  std::mutex mutex;
  std::vector<std::pair<uint32_t, int32_t>> pairs;
};
extern DrawLogSeen draw_log_seen;

struct FogRangeFix {
  bool changed = false;
  float old_start = 0;
  float old_end = 0;
};

// With fog on and an empty fog range, moves the start 0.001 below the end
// so desktop GL keeps the fog; the caller draws and puts both values back
// when `changed`.
FogRangeFix fog_range_fix_saved(GlesApi& layer);

// The replacement draw: GL_TRIANGLES over the u16 indices, a list in host
// memory, with the fix.
void fog_range_fix(GlesApi& layer, const uint16_t* indices, int32_t count);

struct GlMatrices {
  std::array<float, 16> modelview{};
  std::array<float, 16> projection{};
};
GlMatrices read_gl_matrices(GlesApi& layer);

// One ZUK_GLDEBUG line (and its matrix lines) for a glDrawElements, once
// per (vertex pointer, count).
void log_draw_call(const GuestMemory& memory, int32_t count, uint32_t index_type, uint32_t index_address,
                   bool indices_in_buffer, const std::array<float, 16>& modelview,
                   const std::array<float, 16>& projection, uint32_t matrix_mode);

}  // namespace zuk::run
