/*
 * Finds what a pointer position lands on and turns clicks into queued touches or phone row
 * requests. Window positions first pass through the letterbox into 480 x 320 screen units, which
 * the rectangle tests work in. For the phone, page state becomes a view, and visible_items
 * combines it with the layout into the rectangles both phone tests search. A click ends as a press
 * and release pair in the input state or as a row number in the shared screen cells.
 */
#include "input/hit_tests.h"

#include <fmt/format.h>

#include "gfx/gfx.h"
#include "input/input.h"
#include "screens/prompt_badges.h"

namespace zuk::run {

namespace {

// The left and top edges count and the right and bottom ones do not, so a point on the border of
// two touching rectangles hits just one.
bool inside(float x, float y, float left, float top, float w, float h) {
  return x >= left && x < left + w && y >= top && y < top + h;
}

bool item_holds(const ScreenItem& item, float x, float y, float grow = 0) {
  return inside(x, y, item.x - grow, item.y - grow, item.w + 2 * grow, item.h + 2 * grow);
}

TapPoint tap_point_of(const ScreenItem& item) {
  if (item.tap_point) return *item.tap_point;
  return {item.x + item.w * 0.5f, item.y + item.h * 0.5f};
}

// Both frame numbers have the same type, so swapped arguments would still compile: the release
// comes first. A tap is dropped while another is queued, which keeps press and release pairs from
// interleaving.
void schedule(InputState& state, uint64_t release_frame, uint64_t frame, const ScreenItem& item) {
  if (!state.pending_taps.empty()) return;
  const TapPoint at = tap_point_of(item);
  state.pending_taps.push_back({frame, uint32_t(TouchPhase::Began), at.x, at.y});
  state.pending_taps.push_back({release_frame, uint32_t(TouchPhase::Ended), at.x, at.y});
}

}  // namespace

std::optional<Letterbox> window_letterbox(const RuntimeState& runtime) {
  const auto size = window_size(runtime);
  // A window of no area maps every point to infinities.
  if (!size || !(size->first > 0) || !(size->second > 0)) return std::nullopt;
  return letterbox_of(size->first, size->second);
}

std::optional<TouchPoint> letterbox_to_screen(const std::optional<Letterbox>& box, float x, float y) {
  if (!box) return std::nullopt;
  return window_point_to_screen(*box, x, y);
}

TouchPoint screen_to_window(const Letterbox& box, float x, float y) {
  return {box.left + x / 480.0f * box.width, box.top + y / 320.0f * box.height};
}

bool glyph_button_hit(ScreenKind kind, bool controller_scheme, float x, float y) {
  const ControlHint hint{.kind = uint8_t(kind == ScreenKind::Credits ? 9 : 10), .variant = 0, .arms = {}};
  const auto rect = glyph_button_items(controller_scheme, {hint}, 316);
  return rect && inside(x, y, rect->x, rect->y, rect->w, rect->h);
}

// The result points into the caller's items and lives no longer than they do.
const ScreenItem* slider_row_at(const std::optional<TouchPoint>& point, std::span<const ScreenItem> items) {
  if (!point || !(point->x < 300)) return nullptr;
  for (const ScreenItem& item : items) {
    if (item.tap_point && item.tap_point->x > 300 && item_holds(item, point->x, point->y)) return &item;
  }
  return nullptr;
}

bool phone_list_page(const ScreenLayout* layout) {
  if (!layout) return false;
  // Pages are recognised by address, so a copy of a layout never matches.
  return layout == screen_layout("phone: items") || layout == screen_layout("phone: log") ||
         layout == screen_layout("phone: key items");
}

PhoneListView phone_list_view(const PhonePageState& state) {
  return {true, state.list_offset, state.row_rects};
}

std::vector<ScreenItem> visible_items(const ScreenLayout& layout, const PhoneListView& view) {
  std::vector<ScreenItem> out;
  if (phone_list_page(&layout)) {
    if (!view.list_shown) return out;
    // Each item is a copy, so scrolling leaves the shared layout alone; the tap point must move
    // with the rectangle or a tap would land on the unscrolled place.
    for (ScreenItem item : layout.items) {
      if (item.w <= 0 || item.h <= 0) break;
      item.y += view.offset;
      if (item.tap_point) item.tap_point->y += view.offset;
      out.push_back(item);
    }
    return out;
  }
  const size_t count = std::min(layout.items.size(), view.rows.size());
  for (size_t i = 0; i < count; ++i) {
    ScreenItem item = layout.items[i];
    const ScreenRect& row = view.rows[i];
    item.x = row.x;
    // A row at y 100 with height 40 becomes 101 to 139, leaving a gap between stacked rows.
    item.y = row.y + 1;
    item.w = row.w;
    item.h = row.h - 2;
    out.push_back(item);
  }
  return out;
}

bool phone_row_at(const ScreenLayout& layout, float x, float y) {
  if (&layout != screen_layout("phone: items") && &layout != screen_layout("phone: log")) return false;
  // Rows scrolled partly out of the list band count only where they are still inside it.
  if (!inside(x, y, 50, 70, 382, 120)) return false;
  const auto state = phone_page_state(layout);
  if (!state) return false;
  for (const ScreenItem& item : visible_items(layout, phone_list_view(*state))) {
    if (item_holds(item, x, y, 2)) return true;
  }
  return false;
}

bool click_phone_item(const ScreenLayout* screen, const std::optional<TouchPoint>& point, uint64_t frame) {
  if (!screen || !point) return false;
  const float x = point->x, y = point->y;
  if (phone_list_page(screen)) {
    if (inside(x, y, 435, 274, 44, 44)) {
      if (screen == screen_layout("phone: log")) {
        input_log(fmt::format("menu: click the hand's corner, frame {}", frame));
        screen_cells().phone_row_request.store(1);
      }
      return true;
    }
    // Inside the band the click is left to the caller: (200, 60) is taken, (200, 100) is not.
    return x >= 50 && x < 432 && !(y >= 70 && y < 190);
  }
  const auto state = phone_page_state(*screen);
  if (!state) return false;
  const std::vector<ScreenItem> items = visible_items(*screen, phone_list_view(*state));
  for (size_t i = 0; i < items.size(); ++i) {
    if (!item_holds(items[i], x, y)) continue;
    // Requests count from 1. The index equals the layout's own, since visible_items skips no row
    // on these pages.
    screen_cells().phone_row_request.store(uint32_t(i + 1));
    input_log(fmt::format("menu: click row {}, frame {}", i + 1, frame));
    return true;
  }
  return false;
}

// A tap queued at frame 100 is released at 103, a long one at 106.
void schedule_tap(InputState& state, uint64_t frame, const ScreenItem& item) { schedule(state, frame + 3, frame, item); }

void schedule_long_tap(InputState& state, uint64_t frame, const ScreenItem& item) {
  schedule(state, frame + 6, frame, item);
}

void log_menu_click(const ScreenItem& item, uint64_t frame) {
  input_log(fmt::format("menu: click {}, frame {}", item.label, frame));
}

void log_arrow_click(int32_t step, uint64_t frame) { input_log(fmt::format("menu: click {:+}, frame {}", step, frame)); }

void log_items_arrow(int32_t direction, uint64_t frame) {
  input_log(fmt::format("menu: items arrow {}, frame {}", direction > 0 ? "down" : "up", frame));
}

}  // namespace zuk::run
