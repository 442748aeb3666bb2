#pragma once

// The watches on the game's drawing that the GL import handler asks.
// TODO: every draw is drawn as the game made it, and nothing is recorded,
// until the credit line, action labels and HUD reader exist.

#include <cstdint>
#include <span>
#include <vector>

namespace zuk::run {

class GlesApi;

// What to do with one game draw.
struct DrawVerdict {
  enum class Kind : uint8_t { Unchanged, Skip, Indices };
  Kind kind = Kind::Unchanged;
  // For Indices: drawn as GL_TRIANGLES instead.
  std::vector<uint16_t> indices;
};

// Asked for every game glDrawArrays and for glDrawElements with client
// indices, with the vertex indices the draw will use.
DrawVerdict observe_text_draw(GlesApi& gles, uint32_t mode, std::span<const uint32_t> indices,
                              float rotation_degrees);

// The game's latest vertex and texture-coordinate array declarations,
// before GL sees them; `data` is a host pointer, or the buffer offset when
// a buffer is bound.
void note_hud_vertex_draw(int32_t size, uint32_t type, int32_t stride, bool no_buffer_bound, const void* data);
void note_hud_pad_draw(int32_t size, uint32_t type, int32_t stride, bool no_buffer_bound, const void* data);

}  // namespace zuk::run
