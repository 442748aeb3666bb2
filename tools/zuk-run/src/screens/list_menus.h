#pragma once

// The game's list menus: the load and save lists, the mercenary menus, the
// score tables, the credits and the two unlock screens. One kind of game
// menu object drives them all; its hook tells when one is up, collects the
// screen rectangles of its rows from the game's own objects and carries out
// inside the game's call the row taps and scrolls the input side queued.
//
// Contract: every caller runs on the game thread, but the cells are atomics
// and the collected list sits behind one mutex, so a reader elsewhere is
// safe. The mutex is never held while guest code runs and never nested with
// another lock. A tap is written menu first, item second, and taken by
// exchanging the item cell.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "screens/screen_tracking.h"

namespace zuk::run {

// One row of the menu table; the row index is the menu's identity. Menus
// and items are kept in the cells as index + 1, 0 meaning none.
struct MenuScreen {
  const ScreenLayout* layout = nullptr;
  // The last frame the menu function ran while the menu was open.
  std::atomic<FrameStamp> stamp{0};
  uint32_t function = 0;
  // Width of the row highlight; 0: the rows are not collected.
  float highlight_width = 0;
  // The highlight is inset by half of it at top and bottom.
  float row_gap = 0;
  std::atomic<bool> open{false};
};

// The eleven rows in table order.
std::span<MenuScreen> menu_screens();
// The row of the list menu shown with that layout; none for other screens.
std::optional<size_t> menu_row_of(const ScreenLayout& layout);

inline constexpr size_t SAVE_LIST_ROW = 1;
inline constexpr size_t MERCENARY_STAGE_ROW = 2;
inline constexpr size_t MERCENARY_WEAPONS_ROW = 3;
inline constexpr size_t STORY_SCORES_ROW = 5;

// At most this many rows are looked at.
inline constexpr size_t MAX_MENU_ITEMS = 12;

// A rectangle on the 480 x 320 screen, top-left corner and size.
struct MenuRect {
  float x = 0, y = 0, w = 0, h = 0;
  bool operator==(const MenuRect&) const = default;
};

// One collected row: its index in the game's item array and its rectangle.
struct MenuItem {
  uint64_t id = 0;
  float x = 0, y = 0, w = 0, h = 0;
  bool operator==(const MenuItem&) const = default;
};

// The requests the input side leaves for the hook and what they share.
struct MenuCells {
  // Scroll offset of the save list, 40 units a row.
  std::atomic<int32_t> menu_scroll_offset{0};
  // The offset changed and must reach the game.
  std::atomic<bool> menu_scroll_pending{false};
  std::atomic<uint32_t> open_list_menu{0};
  std::atomic<uint32_t> menu_tap_item{0};
  std::atomic<uint32_t> menu_tap_menu{0};
  // The stage row + 1 for the cursor when the stage menu comes back from
  // the weapons menu.
  std::atomic<uint32_t> stage_row_to_restore{0};
  std::atomic<uint32_t> menu_highlight_menu{0};
  std::atomic<uint32_t> menu_highlight_item{0};
};

MenuCells& menu_cells();

// The highlight cells for the screen up: its list menu's row + 1 and the
// selected "row N"'s N (0 for another screen or no row selected).
void publish_menu_highlight(const ScreenLayout* layout, std::optional<std::string_view> selected);

// menus_hook (game_screens.h) acts at the eleven menu functions and never
// takes the call over. The guest sees r0-r3, r12, sp and lr as they were,
// also after a stop, which stays in the record; no further guest function
// runs once one stopped.

// The row of the list menu that is up: open and run within 10 frames; the
// latest stamp wins, a later row on a tie.
std::optional<size_t> latest_menu_screen(uint64_t frame);

// The rows the hook collected last, with the menu they belong to; none
// before the first collection and after a menu opened.
struct CollectedMenuItems {
  size_t row = 0;
  std::vector<MenuItem> items;
};
std::optional<CollectedMenuItems> collected_menu_items();

// The collected rows of the save list; 0 while the rows are another menu's.
uint64_t menu_item_count();

// Scrolls the save list so that item `row` is among the 5 visible ones.
void scroll_menu_to_row(int32_t row);
// The nearest item to `row` that is visible at the current offset.
int32_t clamp_to_visible_rows(int32_t row);

// "row 1" to "row 12" give 0 to 11; every other text gives none.
std::optional<size_t> parse_row_name(std::string_view name);

// Queues a tap on the named row of the list menu of that layout; answers
// whether the name is a row name, also when the layout is no list menu's
// (nothing is queued then).
bool request_menu_row(const ScreenLayout& layout, std::string_view name);

// The collected rows as screen items "row 1" onwards; none when the layout
// is no list menu's, empty when its rows are not collected.
std::optional<std::vector<ScreenItem>> menu_items_of(const ScreenLayout& layout);

// The highlight of one item of the menu in that row.
MenuRect row_highlight_rect(size_t row, const MenuRect& item);

}  // namespace zuk::run
