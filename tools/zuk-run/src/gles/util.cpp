/*
 * Helpers around draws: one group widens a fog range whose start equals its end, the other reads
 * the matrices and prints a description of a draw. The fog helpers change GL state through the
 * layer, and one of them leaves the restoring to its caller. The draw log combines the last
 * recorded vertex array with a list of draws already seen, each behind its own mutex.
 */
#include "gles/util.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "common/text.h"

namespace zuk::run {

// log_draw_call locks these two one after the other, never nested, so no lock order has to be kept
// between them.
LastVertexPointer last_vertex_pointer;
DrawLogSeen draw_log_seen;

namespace {

// Compared with greater-than before a pair is added, so 401 distinct pairs are logged before the
// log falls silent.
constexpr size_t DRAW_LOG_LIMIT = 400;

template <size_t N>
std::string list_text(const std::array<float, N>& values) {
  std::string text = "[";
  for (size_t i = 0; i < N; ++i) {
    if (i != 0) text += ", ";
    text += float_debug(values[i]);
  }
  return text + "]";
}

// Linear fog divides by end - start, which is 0 for an empty range. start and end are written only
// when fog is on.
bool fog_range_empty(GlesApi& layer, float& start, float& end) {
  GLboolean fog = GL_FALSE;
  layer.glGetBooleanv(GL_FOG, &fog);
  if (fog != GL_TRUE) return false;
  layer.glGetFloatv(GL_FOG_START, &start);
  layer.glGetFloatv(GL_FOG_END, &end);
  return start == end;
}

}  // namespace

FogRangeFix fog_range_fix_saved(GlesApi& layer) {
  float start = 0;
  float end = 0;
  if (!fog_range_empty(layer, start, end)) return {};
  // An end of 10 gives a start of 9.999. This start stays in GL; the returned pair is what the
  // caller needs to put the old range back.
  layer.glFogf(GL_FOG_START, end - 0.001f);
  return {true, start, end};
}

void fog_range_fix(GlesApi& layer, const uint16_t* indices, int32_t count) {
  // A negative count would turn into a huge size_t, so it becomes an empty list.
  const std::span<const uint16_t> list(indices, size_t(std::max(count, 0)));
  float start = 0;
  float end = 0;
  if (!fog_range_empty(layer, start, end)) {
    layer.draw_host_indices(GL_TRIANGLES, list);
    return;
  }
  layer.glFogf(GL_FOG_START, end - 0.001f);
  layer.draw_host_indices(GL_TRIANGLES, list);
  // Put back after the draw so that later draws and queries see the range that was set before.
  layer.glFogf(GL_FOG_START, start);
  layer.glFogf(GL_FOG_END, end);
}

GlMatrices read_gl_matrices(GlesApi& layer) {
  GlMatrices matrices;
  layer.glGetFloatv(GL_MODELVIEW_MATRIX, matrices.modelview.data());
  layer.glGetFloatv(GL_PROJECTION_MATRIX, matrices.projection.data());
  return matrices;
}

void log_draw_call(const GuestMemory& memory, int32_t count, uint32_t index_type, uint32_t index_address,
                   bool indices_in_buffer, const std::array<float, 16>& modelview,
                   const std::array<float, 16>& projection, uint32_t matrix_mode) {
  RecordedVertexArray vertices;
  {
    // Copies the record so that the guest reads and printing below run without the lock.
    std::lock_guard lock(last_vertex_pointer.mutex);
    vertices = last_vertex_pointer.array;
  }
  {
    // The search and the insertion share one lock, so two threads can't both log the same pair.
    std::lock_guard lock(draw_log_seen.mutex);
    if (draw_log_seen.pairs.size() > DRAW_LOG_LIMIT) return;
    const std::pair<uint32_t, int32_t> pair{vertices.pointer, count};
    if (std::find(draw_log_seen.pairs.begin(), draw_log_seen.pairs.end(), pair) != draw_log_seen.pairs.end()) return;
    draw_log_seen.pairs.push_back(pair);
  }
  // The loop below reads 4-byte components from guest memory, so buffer offsets and other types
  // get only the short line.
  const bool readable = !vertices.buffer_bound && !indices_in_buffer &&
                        (vertices.type == GL_FLOAT || vertices.type == GL_FIXED);
  if (!readable) {
    fmt::print("draw: {} indices, vertices {}x{:#x} at {:#x} (buffer {}, indices in buffer {})\n", count,
               vertices.size, vertices.type, vertices.pointer, vertices.buffer_bound, indices_in_buffer);
    return;
  }
  // Stride 0 means tightly packed: 3 components give 12 bytes.
  const uint32_t stride = vertices.stride != 0 ? vertices.stride : vertices.size * 4;
  const uint32_t components = std::min<uint32_t>(vertices.size, 3);
  // Start values that any accepted value replaces. With 2 components z keeps both, and its centre
  // comes out as 0.
  std::array<float, 3> low = {3.4e38f, 3.4e38f, 3.4e38f};
  std::array<float, 3> high = {-3.4e38f, -3.4e38f, -3.4e38f};
  uint32_t max_index = 0;
  uint64_t bad = 0;
  for (int32_t k = 0; k < count; ++k) {
    // Guest addresses wrap as the guest's own reads do.
    const uint32_t index = index_type == GL_UNSIGNED_SHORT ? memory.read_u16(index_address + 2 * uint32_t(k))
                                                            : memory.read_u8(index_address + uint32_t(k));
    max_index = std::max(max_index, index);
    const uint32_t vertex = vertices.pointer + stride * index;
    for (uint32_t c = 0; c < components; ++c) {
      const uint32_t at = vertex + 4 * c;
      const float value = vertices.type == GL_FIXED ? fixed_to_float(int32_t(memory.read_u32(at))) : memory.read_f32(at);
      // Left out of the box, so that one garbage vertex doesn't hide the extent of the others.
      if (!std::isfinite(value) || std::fabs(value) > 1e6f) {
        ++bad;
        continue;
      }
      low[c] = std::min(low[c], value);
      high[c] = std::max(high[c], value);
    }
  }
  std::array<float, 3> centre{};
  for (size_t c = 0; c < 3; ++c) centre[c] = (low[c] + high[c]) / 2;
  // Column-major: element (row, column) at column * 4 + row.
  std::array<float, 4> eye4{};
  for (size_t row = 0; row < 4; ++row) {
    // The centre's w is taken as 1, so the translation column is added unscaled.
    eye4[row] = modelview[row] * centre[0] + modelview[4 + row] * centre[1] + modelview[8 + row] * centre[2] +
                modelview[12 + row];
  }
  std::array<float, 4> clip{};
  for (size_t row = 0; row < 4; ++row) {
    clip[row] = projection[row] * eye4[0] + projection[4 + row] * eye4[1] + projection[8 + row] * eye4[2] +
                projection[12 + row] * eye4[3];
  }
  const std::array<float, 3> eye = {eye4[0], eye4[1], eye4[2]};
  fmt::print(
      "draw: {} indices (max index {}), vertices {} floats stride {} at {:#x}: box {}..{}, {} bad values; eye {} ndc "
      "({:.2f}, {:.2f}, {:.2f}) mode {:#x}\n",
      count, max_index, vertices.size, stride, vertices.pointer, list_text(low), list_text(high), bad, list_text(eye),
      clip[0] / clip[3], clip[1] / clip[3], clip[2] / clip[3], matrix_mode);
  fmt::print("      projection {}\n", list_text(projection));
  fmt::print("      modelview {}\n", list_text(modelview));
}

}  // namespace zuk::run
