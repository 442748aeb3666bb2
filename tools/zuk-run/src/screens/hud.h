#pragma once

// What the HUD reader keeps of the game's drawing: the client arrays the
// game declared last, and its verdict on each textured draw.
//
// Contract: game thread. Each recorded array has its own lock, held only
// while the record is copied or replaced; nothing clears a record. The HUD
// log has a lock of its own. Besides the log, a verdict leaves only the
// action icon cell and the corner-button stamps behind.

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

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

// What the reader knows of the screens at one draw, worked out afresh for
// every draw from the published screen state.
struct HudContext {
  enum class ScreenClass : uint8_t { None, Gameplay, Menu };
  uint64_t frame = 0;
  ScreenClass screen = ScreenClass::None;
  bool log_on = false;
  // One of the phone's list-like pages was up within 5 frames.
  bool phone_list_page = false;
  // The phone's map page ran within 5 frames.
  bool map_recent = false;
  bool take_recent = false;
  // The dead or the results screen is recent.
  bool end_recent = false;
  bool radio = false;
  // A merchant, keypad, memo, chapter end or message screen is recent.
  bool native = false;
};

HudContext hud_context(uint64_t frame);

// A cell of the icon sheet's 8 x 4 grid; outside the grid for coordinates
// outside 0..1.
struct IconCell {
  int32_t column = 0;
  int32_t row = 0;
  bool operator==(const IconCell&) const = default;
};

// The cell under the mean texture coordinates; GL_SHORT coordinates count
// 4096 to the sheet.
IconCell icon_cell_at(float s, float t, uint32_t texcoord_type);

struct HudPoint {
  float x = 0;
  float y = 0;
};

// Whether an icon-sheet triangle of that cell, centred at that point of
// the 480 x 320 screen, gives way to our own controls. In gameplay an icon
// in the action button is noted in hud_icon_cell on the way.
bool hud_triangle_hidden(const HudContext& context, IconCell cell, HudPoint point);

// The screen position of the mean of the listed vertices of the recorded
// vertex array; none for an empty list, an array that cannot be read or a
// point at clip w 0.
std::optional<HudPoint> hud_draw_centre(std::span<const uint32_t> indices, float rotation, GlesApi& gles);

// Prints "hud: " and the line unless it was printed before or 2000 distinct
// lines were.
void hud_log_once(std::string_view line);

// The reader's verdict on a draw with `texture` bound to GL_TEXTURE_2D:
// the game's own touch controls where ours stand in are left out.
DrawVerdict hud_observe_draw(uint32_t texture, uint32_t mode, std::span<const uint32_t> indices, float rotation,
                             GlesApi& gles);

}  // namespace zuk::run
