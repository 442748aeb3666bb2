#pragma once

// What the HUD reader keeps of the game's drawing: the client arrays the
// game declared last, and its verdict on each textured draw.
//
// Contract: game thread. Each recorded array has its own lock, held only
// while the record is copied or replaced; nothing clears a record.

#include <cstdint>
#include <mutex>
#include <span>

#include "screens/credit.h"

namespace zuk::run {

class GlesApi;

// One glVertexPointer or glTexCoordPointer declaration as the game made it.
struct ClientArrayRecord {
  enum Storage : uint64_t { Buffer = 0, Client = 1, Nothing = 2 };
  uint64_t storage = Nothing;
  // Host address of the data; the offset into the buffer for Buffer.
  const void* address = nullptr;
  // Components per vertex.
  uint32_t size = 0;
  uint32_t type = 0;
  // 0: tightly packed.
  uint32_t stride = 0;
};

struct RecordedArray {
  std::mutex lock;
  ClientArrayRecord record;
};

RecordedArray& recorded_vertex_array();
RecordedArray& recorded_texcoord_array();

// A copy of the record, taken under its lock.
ClientArrayRecord copy_recorded(RecordedArray& array);

// The reader's verdict on a draw with `texture` bound to GL_TEXTURE_2D.
// TODO: answers Unchanged for every draw until the HUD reader exists.
DrawVerdict hud_observe_draw(uint32_t texture, uint32_t mode, std::span<const uint32_t> indices, float rotation,
                             GlesApi& gles);

}  // namespace zuk::run
