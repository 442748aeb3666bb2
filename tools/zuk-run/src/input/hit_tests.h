#pragma once

// The letterbox and the hit tests the dispatcher's mouse handling uses,
// with the finger-6 tap scheduling and the click log lines.
//
// Contract: game thread. Pure but for the log lines and the phone request
// cell click_phone_item writes.

#include <cstdint>
#include <optional>
#include <vector>

#include "input/input_state.h"
#include "screens/phone.h"
#include "screens/screen_tracking.h"
#include "uikit/touch.h"

namespace zuk::run {

struct RuntimeState;

// The letterbox of the window's size; none without a window or while it
// has no area.
std::optional<Letterbox> window_letterbox(const RuntimeState& runtime);

// A window position on the 480 x 320 screen through the 3:2 letterbox;
// nothing without a window.
std::optional<TouchPoint> letterbox_to_screen(const std::optional<Letterbox>& box, float x, float y);
// The inverse: a screen point in window coordinates.
TouchPoint screen_to_window(const Letterbox& box, float x, float y);

// Whether the point lies in the screen's back (Credits) or forward
// (Unlock) glyph button at the bottom edge.
bool glyph_button_hit(ScreenKind kind, bool controller_scheme, float x, float y);

// The slider row under a point left of the sliders: the first item whose
// tap point lies right of 300 and whose rectangle holds it.
const ScreenItem* slider_row_at(const std::optional<TouchPoint>& point, std::span<const ScreenItem> items);

// The phone's items, log and key-items pages.
bool phone_list_page(const ScreenLayout* layout);

// The items a list shows now: on the phone list pages moved down by the
// list's offset while it is shown, up to the first item without a
// rectangle; elsewhere paired with the live rows, each 1 unit inside.
// What a phone page shows the pointer: the list's offset while the list is
// shown, and the live row rectangles of the other pages.
struct PhoneListView {
  bool list_shown = false;
  float offset = 0;
  std::vector<ScreenRect> rows;
};
PhoneListView phone_list_view(const PhonePageState& state);

std::vector<ScreenItem> visible_items(const ScreenLayout& layout, const PhoneListView& view);

// Whether the point lies on a row of the phone's items or log page, rows
// grown by 2 units on every side.
bool phone_row_at(const ScreenLayout& layout, float x, float y);

// A click on the phone's list pages and rows. True when the click is
// taken: the hand's corner (on the log page it activates the selection), a
// list page outside the list band, or a row of another screen's list,
// which it asks to activate.
bool click_phone_item(const ScreenLayout* screen, const std::optional<TouchPoint>& point, uint64_t frame);

// Queue a finger-6 press and its release 3 (long: 6) frames later at the
// item's tap point, else its centre; nothing while taps are queued.
void schedule_tap(InputState& state, uint64_t frame, const ScreenItem& item);
void schedule_long_tap(InputState& state, uint64_t frame, const ScreenItem& item);

void log_menu_click(const ScreenItem& item, uint64_t frame);
void log_arrow_click(int32_t step, uint64_t frame);
void log_items_arrow(int32_t direction, uint64_t frame);

}  // namespace zuk::run
