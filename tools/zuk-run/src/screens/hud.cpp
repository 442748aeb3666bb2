/*
 * Decides, for one textured draw at a time, whether the game's own buttons and icons are drawn,
 * dropped or thinned out. The array declarations are recorded first; hud_observe_draw then builds
 * a context from the screen state and sends known textures to the pad, glow or icon-sheet test.
 * Those tests read the recorded vertices and map them through the current GL matrices to points on
 * a 480 by 320 screen, where button regions decide. So the declarations must be noted before the
 * draw that uses them, and a vertex that cannot be read leaves the draw unchanged.
 */
#include "screens/hud.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "common/saturating_cast.h"
#include "common/text.h"
#include "core/record_reset.h"
#include "core/game.h"
#include "core/runtime_state.h"
#include "core/settings.h"
#include "gfx/gfx.h"
#include "gles/gles.h"
#include "gles/util.h"
#include "screens/list_menus.h"
#include "screens/phone.h"
#include "screens/screen_addresses.h"
#include "screens/screen_records.h"
#include "screens/screen_requests.h"
#include "screens/screen_tracking.h"
#include "textures/textures_hooks.h"

namespace zuk::run {

namespace {

constexpr size_t HUD_LOG_LIMIT = 2000;

constexpr float ICON_COLUMNS = 8;
constexpr float ICON_ROWS = 4;
// The game's texture matrix scales GL_SHORT texture coordinates down by
// this much.
constexpr float SHORT_TEXCOORD_SCALE = 4096;

constexpr uint64_t PHONE_PAGE_FRAMES = 5;
constexpr uint64_t MAP_PAGE_FRAMES = 5;

// The cells that frame the action button rather than show its action.
constexpr std::array<IconCell, 4> FRAME_CELLS = {{{0, 3}, {5, 3}, {2, 2}, {3, 0}}};
// The take screen's own buttons.
constexpr std::array<IconCell, 3> TAKE_CELLS = {{{0, 0}, {7, 2}, {6, 1}}};

// The phone pages whose bottom-right corner icon gives way to ours.
constexpr std::array<std::string_view, 6> PHONE_LIST_PAGES = {
    "phone: items", "phone: log", "phone: key items", "phone: item actions", "phone: examine", "phone: confirm",
};

void record(RecordedArray& array, int32_t size, uint32_t type, int32_t stride, bool no_buffer_bound,
            const void* data) {
  // One record per array is kept, so each declaration replaces the last; the lock keeps a reader
  // from seeing fields of two declarations mixed.
  std::lock_guard guard(array.lock);
  array.record = {no_buffer_bound ? ClientArrayRecord::Client : ClientArrayRecord::Buffer, data, uint32_t(size),
                  type, uint32_t(stride)};
}

struct HudLog {
  std::mutex lock;
  std::unordered_set<std::string> lines;
};

HudLog& hud_log() {
  static HudLog log;
  return log;
}

bool is_one_of(IconCell cell, std::span<const IconCell> cells) {
  return std::find(cells.begin(), cells.end(), cell) != cells.end();
}

bool is_texture(uint32_t texture, size_t known) {
  // Id 0 means the texture is not known yet, so a draw with texture 0 must not match it.
  const uint32_t id = known_texture_ids[known].load(std::memory_order_relaxed);
  return id != 0 && id == texture;
}

uint64_t frame_now() {
  const RuntimeState* state = published_runtime_state();
  return state != nullptr ? current_frame(*state) : 0;
}

// Vertex reads never leave guest memory, whatever index the draw names.
std::span<const uint8_t> readable_guest() {
  const RuntimeState* state = published_runtime_state();
  if (state == nullptr || state->core.memory.base == nullptr) return {};
  return *state->core.memory.bytes(0, GUEST_MEMORY_SIZE);
}

VertexArrayView view_of(const ClientArrayRecord& record) {
  return {record.storage == ClientArrayRecord::Client ? 1u : 0u, static_cast<const uint8_t*>(record.address),
          int32_t(record.size), record.type, int32_t(record.stride)};
}

// (nx, ny) of a point of the game's vertex space; none at clip w 0.
std::optional<std::array<double, 2>> normalised(const GlMatrices& matrices, std::array<float, 3> point) {
  const std::array<double, 4> in = {point[0], point[1], point[2], 1};
  const auto times = [](const std::array<float, 16>& m, const std::array<double, 4>& v) {
    std::array<double, 4> out{};
    for (size_t row = 0; row < 4; ++row) {
      // GL stores matrices by column, so row r, column c is element c * 4 + r; the translation in
      // x is element 12.
      for (size_t column = 0; column < 4; ++column) out[row] += double(m[column * 4 + row]) * v[column];
    }
    return out;
  };
  const std::array<double, 4> clip = times(matrices.projection, times(matrices.modelview, in));
  if (clip[3] == 0) return std::nullopt;
  return std::array<double, 2>{clip[0] / clip[3], clip[1] / clip[3]};
}

// The game draws in portrait; the interface rotation turns it onto the
// landscape screen.
HudPoint screen_point(std::array<double, 2> n, float rotation) {
  // Turns the point counter-clockwise about the centre, then maps -1..1 to 480 by 320 with y
  // pointing down. With rotation 90, (0.5, 0) becomes (0, 0.5) and lands at x 240, y 80.
  const double a = double(rotation) * std::numbers::pi / 180;
  const double rx = std::cos(a) * n[0] - std::sin(a) * n[1];
  const double ry = std::sin(a) * n[0] + std::cos(a) * n[1];
  return {narrow_float((rx + 1) * 240), narrow_float((1 - ry) * 160)};
}

std::string point_text(std::optional<HudPoint> point) {
  if (!point) return "none";
  return fmt::format("({}, {})", fixed(point->x, 1), fixed(point->y, 1));
}

const char* shown_text(bool hidden) { return hidden ? "hidden" : "drawn"; }

DrawVerdict verdict_of(bool hidden) {
  return hidden ? DrawVerdict{DrawVerdict::Kind::Skip, {}} : DrawVerdict{};
}

// Lets hud_observe_draw return early when no screen rule can apply. A new HudContext field that
// hides something has to be added here, or its rule would be reached only for the icon sheet.
bool any_screen_context(const HudContext& c) {
  return c.screen != HudContext::ScreenClass::None || c.radio || c.end_recent || c.native || c.phone_list_page ||
         c.log_on || c.map_recent || c.take_recent;
}

DrawVerdict pad_draw(const HudContext& context, uint32_t texture, uint32_t mode, std::span<const uint32_t> indices,
                     float rotation, GlesApi& gles) {
  if (context.screen != HudContext::ScreenClass::Gameplay) return {};
  const std::optional<HudPoint> centre = hud_draw_centre(indices, rotation, gles);
  // Only a draw centred in the lower left is hidden. Without a centre the test is false and the
  // draw stays.
  const bool hidden = centre && centre->x < 170 && centre->y > 150;
  if (context.log_on) {
    hud_log_once(fmt::format("pad texture {}: mode {:#x}, {} vertices, at {}, {}", texture, mode, indices.size(),
                             point_text(centre), shown_text(hidden)));
  }
  return verdict_of(hidden);
}

DrawVerdict glow_draw(const HudContext& context, uint32_t texture, std::span<const uint32_t> indices,
                      float rotation, GlesApi& gles) {
  const bool gameplay = context.screen == HudContext::ScreenClass::Gameplay;
  if (!gameplay && !context.take_recent) return {};
  const std::optional<HudPoint> centre = hud_draw_centre(indices, rotation, gles);
  bool hidden = false;
  if (centre) {
    const auto [x, y] = *centre;
    const bool take_button = x > 390 && y >= 70 && y < 320;
    const bool action_button = x >= 395 && x < 475 && y >= 154 && y < 234;
    // In gameplay the action button's square counts at any time, but the tall take column only
    // while the take screen is recent: a glow at (400, 100) is hidden with a recent take and drawn
    // without one. Outside gameplay the column alone decides.
    hidden = gameplay ? action_button || (context.take_recent && take_button) : take_button;
  }
  if (context.log_on) {
    hud_log_once(fmt::format("action glow texture {}: at {}, {}", texture, point_text(centre), shown_text(hidden)));
  }
  return verdict_of(hidden);
}

// Vertices left over after the last full triangle are dropped, and an unlisted mode gives an empty
// list, which leaves the draw unchanged. Four strip indices a b c d give abc and bcd; as a fan
// they give abc and acd.
std::vector<std::array<uint32_t, 3>> triangles_of(uint32_t mode, std::span<const uint32_t> indices) {
  std::vector<std::array<uint32_t, 3>> triangles;
  const size_t n = indices.size();
  switch (mode) {
    case GL_TRIANGLES:
      for (size_t k = 0; k + 2 < n; k += 3) triangles.push_back({indices[k], indices[k + 1], indices[k + 2]});
      break;
    case GL_TRIANGLE_STRIP:
      for (size_t k = 2; k < n; ++k) triangles.push_back({indices[k - 2], indices[k - 1], indices[k]});
      break;
    case GL_TRIANGLE_FAN:
      for (size_t k = 2; k < n; ++k) triangles.push_back({indices[0], indices[k - 1], indices[k]});
      break;
    default: break;
  }
  return triangles;
}

// Cell and place must both match: (6, 0) around (23, 297) is left, (4, 3) around (457, 297) is
// right, each within 30 units both ways.
std::optional<CornerSide> radio_corner(IconCell cell, HudPoint point) {
  const bool bottom = std::fabs(point.y - 297) < 30;
  if (cell == IconCell{6, 0} && std::fabs(point.x - 23) < 30 && bottom) return CornerSide::Left;
  if (cell == IconCell{4, 3} && std::fabs(point.x - 457) < 30 && bottom) return CornerSide::Right;
  return std::nullopt;
}

struct IconTriangle {
  std::array<uint32_t, 3> indices{};
  IconCell cell;
  HudPoint point;
};

// Every triangle's cell and place, or none when any vertex cannot be read:
// such a draw is left alone and leaves nothing behind.
std::optional<std::vector<IconTriangle>> read_icon_triangles(const std::vector<std::array<uint32_t, 3>>& triangles,
                                                             const ClientArrayRecord& texcoords,
                                                             const ClientArrayRecord& vertices, float rotation,
                                                             const GlMatrices& matrices) {
  const std::span<const uint8_t> readable = readable_guest();
  const VertexArrayView texcoord_view = view_of(texcoords);
  const VertexArrayView vertex_view = view_of(vertices);
  // A two-component array holds only x and y; asking for a third value could read into the next
  // vertex's data.
  const uint32_t components = vertices.size >= 3 ? 3 : 2;
  std::vector<IconTriangle> read;
  read.reserve(triangles.size());
  for (const std::array<uint32_t, 3>& triangle : triangles) {
    float s = 0, t = 0;
    std::array<float, 3> position{};
    for (uint32_t index : triangle) {
      const auto texcoord = read_vertex_xy(texcoord_view, index, readable);
      const auto vertex = read_vertex_components(vertex_view, index, components, readable);
      if (!texcoord || !vertex) return std::nullopt;
      s += texcoord->first;
      t += texcoord->second;
      for (size_t k = 0; k < 3; ++k) position[k] += (*vertex)[k];
    }
    for (float& v : position) v /= 3;
    // Clip w 0 gives no position, so (0, 0) is used. That is the screen centre (240, 160), outside
    // the regions hud_triangle_hidden tests itself.
    const HudPoint point = screen_point(normalised(matrices, position).value_or(std::array<double, 2>{0, 0}),
                                        rotation);
    // The mean of the texture coordinates falls inside the cell, where a corner may lie on its
    // border: s of 0.875, 0.875 and 1 average to about 0.917, column 7, while the corner at 1
    // alone would give column 8.
    read.push_back({triangle, icon_cell_at(s / 3, t / 3, texcoords.type), point});
  }
  return read;
}

DrawVerdict icon_sheet_draw(const HudContext& context, uint32_t mode, std::span<const uint32_t> indices,
                            float rotation, GlesApi& gles) {
  const ClientArrayRecord texcoords = copy_recorded(recorded_texcoord_array());
  const ClientArrayRecord vertices = copy_recorded(recorded_vertex_array());
  if (texcoords.storage == ClientArrayRecord::Nothing || vertices.storage == ClientArrayRecord::Nothing) return {};
  const std::vector<std::array<uint32_t, 3>> triangles = triangles_of(mode, indices);
  if (triangles.empty()) return {};
  const GlMatrices matrices = read_gl_matrices(gles);
  const std::optional<std::vector<IconTriangle>> read =
      read_icon_triangles(triangles, texcoords, vertices, rotation, matrices);
  if (!read) return {};

  size_t hidden_count = 0;
  std::vector<uint16_t> kept;
  for (const IconTriangle& triangle : *read) {
    // Asked even for radio corners, since the call may also store the action icon's cell; the
    // radio test can only add to what is hidden.
    bool hidden = hud_triangle_hidden(context, triangle.cell, triangle.point);
    if (context.radio) {
      if (const std::optional<CornerSide> side = radio_corner(triangle.cell, triangle.point)) {
        note_corner_button_seen(*side, context.frame);
        hidden = true;
      }
    }
    if (context.log_on) {
      hud_log_once(fmt::format("icon sheet: mode {:#x}, {} tris, cell ({}, {}), at {}, tc {:#x}, {}", mode,
                               read->size(), triangle.cell.column, triangle.cell.row, point_text(triangle.point),
                               texcoords.type, shown_text(hidden)));
    }
    if (hidden) {
      ++hidden_count;
    } else {
      for (uint32_t index : triangle.indices) kept.push_back(uint16_t(index));
    }
  }
  // With nothing hidden the original draw goes ahead in its own mode. Otherwise the kept triangles
  // replace it as a plain list: two quads of two triangles each, with one quad hidden, leave 6
  // indices.
  if (hidden_count == 0) return {};
  if (hidden_count == read->size()) return {DrawVerdict::Kind::Skip, {}};
  return {DrawVerdict::Kind::Indices, std::move(kept)};
}

}  // namespace

RecordedArray& recorded_vertex_array() {
  static RecordedArray array;
  return array;
}

RecordedArray& recorded_texcoord_array() {
  static RecordedArray array;
  return array;
}

// These three objects are the state this code itself keeps between draws; another static record
// needs its own line here.
void reset_hud_records() {
  rebuild_record(hud_log());
  rebuild_record(recorded_vertex_array());
  rebuild_record(recorded_texcoord_array());
}

ClientArrayRecord copy_recorded(RecordedArray& array) {
  std::lock_guard guard(array.lock);
  return array.record;
}

void note_hud_vertex_draw(int32_t size, uint32_t type, int32_t stride, bool no_buffer_bound, const void* data) {
  record(recorded_vertex_array(), size, type, stride, no_buffer_bound, data);
}

void note_hud_pad_draw(int32_t size, uint32_t type, int32_t stride, bool no_buffer_bound, const void* data) {
  record(recorded_texcoord_array(), size, type, stride, no_buffer_bound, data);
}

HudContext hud_context(uint64_t frame) {
  HudContext context;
  context.frame = frame;
  const uint8_t mode = screen_cells().hud_screen_mode.load(std::memory_order_relaxed);
  // Gameplay is tested first and wins: mode 2 or a recent menu gives Menu only when the action
  // screen's stamp is not beyond this frame and the mode is not 1.
  if (watched_function_stamp(ACTION_SCREEN_FUNCTION) > frame || mode == 1) {
    context.screen = HudContext::ScreenClass::Gameplay;
  } else if (mode == 2 || latest_menu_screen(frame)) {
    context.screen = HudContext::ScreenClass::Menu;
  }
  context.log_on = hud_log_setting();
  const PhonePage* phone_page = latest_phone_page(frame, PHONE_PAGE_FRAMES);
  context.phone_list_page = phone_page != nullptr && std::find(PHONE_LIST_PAGES.begin(), PHONE_LIST_PAGES.end(),
                                                               phone_page->layout->name) != PHONE_LIST_PAGES.end();
  const FrameStamp map_stamp = phone_pages()[size_t(PhonePageRow::Map)].stamp.load(std::memory_order_relaxed);
  context.map_recent = stamp_within(map_stamp, frame, MAP_PAGE_FRAMES);
  const NativeScreens& native = native_screens();
  context.take_recent = up_or_closed_lately(native.take, frame);
  context.end_recent = up_or_closed_lately(native.dead, frame) || up_or_closed_lately(native.results, frame);
  context.radio = radio_screen_active(frame);
  context.native = native_screen_recent(frame);
  return context;
}

// Shorts are scaled down first: s 3584 and t 3072 become 0.875 and 0.75, cell (7, 3). The result
// is not limited to the sheet: s of -0.1 as a float gives column -1. The saturating cast covers
// values too large for an int.
IconCell icon_cell_at(float s, float t, uint32_t texcoord_type) {
  if (texcoord_type == GL_SHORT) {
    s /= SHORT_TEXCOORD_SCALE;
    t /= SHORT_TEXCOORD_SCALE;
  }
  return {saturating_cast<int32_t>(std::floor(s * ICON_COLUMNS)), saturating_cast<int32_t>(std::floor(t * ICON_ROWS))};
}

// The rules run in order and the first match returns. The action button's rule also stores a cell,
// so a rule put before it that matches the same triangles would stop that cell from being updated.
bool hud_triangle_hidden(const HudContext& context, IconCell cell, HudPoint point) {
  const auto [c, r] = cell;
  const auto [sx, sy] = point;
  const bool gameplay = context.screen == HudContext::ScreenClass::Gameplay;
  const bool frame_cell = is_one_of(cell, FRAME_CELLS);
  if (gameplay && sx >= 395 && sx < 475 && sy >= 154 && sy < 234) {
    // Frame cells and cells off the sheet are hidden too but not stored, so the last action icon
    // stays. The stored value runs from 1 to 32: cell (2, 1) gives 2 + 8 + 1 = 11, and (0, 0)
    // gives 1, distinct from 0.
    if (!frame_cell && c >= 0 && c <= 7 && r >= 0 && r <= 3) {
      screen_cells().hud_icon_cell.store(uint8_t(c + 8 * r + 1), std::memory_order_relaxed);
    }
    return true;
  }
  // Applies on every screen, so hud_observe_draw has to pass the icon sheet on even without a
  // screen context.
  if (cell == IconCell{7, 3} && sy < 95 && sx < 75) return true;
  if (gameplay && sx > 390 && sy > 60 && frame_cell) return true;
  if (context.screen == HudContext::ScreenClass::Menu && cell == IconCell{7, 2} && sx < 60 && sy > 260) return true;
  if (context.phone_list_page && cell == IconCell{0, 0} && sy > 270 && sx > 430) return true;
  // Two spots in the right column, centred at y 134.5 and 185, where the cell does not matter.
  if (context.map_recent && std::fabs(sx - 457) < 14 && (std::fabs(sy - 134.5f) < 14 || std::fabs(sy - 185) < 14)) {
    return true;
  }
  if (context.take_recent && sx > 390 && sy >= 70 && sy < 320 && is_one_of(cell, TAKE_CELLS)) return true;
  const bool end_button = (cell == IconCell{7, 2} || cell == IconCell{3, 3}) && sy > 150 && sx > 390;
  if (context.end_recent && end_button) return true;
  return context.native && hides_game_button(uint32_t(c), uint32_t(r), sx, sy, context.frame);
}

// Averages over the listed indices, so a vertex named twice weighs twice. A quad drawn as 0 1 2
// and 0 2 3 still gives its centre, since the doubled vertices are opposite corners. One
// unreadable vertex or a clip w of 0 gives none, which callers take as not hidden.
std::optional<HudPoint> hud_draw_centre(std::span<const uint32_t> indices, float rotation, GlesApi& gles) {
  if (indices.empty()) return std::nullopt;
  const ClientArrayRecord vertices = copy_recorded(recorded_vertex_array());
  const VertexArrayView view = view_of(vertices);
  const uint32_t components = std::clamp<uint32_t>(vertices.size, 1, 3);
  const std::span<const uint8_t> readable = readable_guest();
  const float count = float(indices.size());
  std::array<float, 3> mean{};
  for (uint32_t index : indices) {
    const std::optional<std::array<float, 3>> vertex = read_vertex_components(view, index, components, readable);
    if (!vertex) return std::nullopt;
    for (size_t k = 0; k < 3; ++k) mean[k] += (*vertex)[k] / count;
  }
  const std::optional<std::array<double, 2>> n = normalised(read_gl_matrices(gles), mean);
  if (!n) return std::nullopt;
  return screen_point(*n, rotation);
}

void hud_log_once(std::string_view line) {
  HudLog& log = hud_log();
  std::lock_guard guard(log.lock);
  // Once full, the set takes no more lines, which bounds memory and output. Lines are compared by
  // their whole text, so an icon that moves uses up an entry per printed position.
  if (log.lines.size() >= HUD_LOG_LIMIT) return;
  if (!log.lines.emplace(line).second) return;
  fmt::print("hud: {}\n", line);
}

DrawVerdict hud_observe_draw(uint32_t texture, uint32_t mode, std::span<const uint32_t> indices, float rotation,
                             GlesApi& gles) {
  const HudContext context = hud_context(frame_now());
  const bool icon_sheet = is_texture(texture, HUD_ICONS_TEXTURE);
  if (!any_screen_context(context) && !icon_sheet) return {};
  if (is_texture(texture, PAD_RING_TEXTURE) || is_texture(texture, PAD_CENTRE_TEXTURE) ||
      is_texture(texture, PAD_THIRD_TEXTURE)) {
    return pad_draw(context, texture, mode, indices, rotation, gles);
  }
  if (is_texture(texture, HUD_EXTRA_TEXTURE)) return glow_draw(context, texture, indices, rotation, gles);
  if (icon_sheet) return icon_sheet_draw(context, mode, indices, rotation, gles);
  // Only logs; the verdict stays Unchanged. The limit lets through a quad drawn as two triangles,
  // which has 6 indices.
  if (context.log_on && context.screen == HudContext::ScreenClass::Gameplay && indices.size() < 7) {
    const std::optional<HudPoint> centre = hud_draw_centre(indices, rotation, gles);
    hud_log_once(fmt::format("sprite texture {}: first at {}", texture, point_text(centre)));
  }
  return {};
}

}  // namespace zuk::run
