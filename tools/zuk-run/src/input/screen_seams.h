#pragma once

// What the dispatcher's mouse handling asks of the list menus, the phone
// pages and the action icon, answered here until their modules exist.
//
// Contract: game thread; every answer is the one for "nothing known".

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "screens/prompt_badges.h"
#include "screens/screen_tracking.h"

namespace zuk::run {

// The list-menu cells the input side writes and menus_hook reads.
// TODO: these move to the list menus' own record once the list menus exist.
struct MenuInputCells {
  std::atomic<int32_t> scroll_offset{0};
  std::atomic<bool> scroll_pending{false};
  // Row + 1 in the menu screen table; 0 none.
  std::atomic<uint32_t> tap_menu{0};
  // Item + 1; 0 none.
  std::atomic<uint32_t> tap_item{0};
  std::atomic<uint32_t> highlight_menu{0};
  std::atomic<uint32_t> highlight_item{0};
};
MenuInputCells& menu_input_cells();

// TODO: no rows, no count and no requests until the list menus exist.
std::span<const ScreenItem> menu_items_of(std::string_view menu);
uint32_t menu_item_count();
void request_menu_row(std::string_view menu, std::string_view row);
std::optional<uint32_t> parse_row_name(std::string_view label);
// The menu's row in the menu screen table.
std::optional<uint32_t> menu_screen_row(std::string_view menu);

// What a phone list page shows: the list's offset while it is shown, and
// the live row rectangles of other screens.
struct PhoneListView {
  bool list_shown = false;
  float offset = 0;
  std::vector<ScreenRect> rows;
};

// TODO: absent until the phone pages exist.
std::optional<PhoneListView> phone_page_state(const ScreenLayout& layout);
// The step (-1, 0 or +1) of the map floor or note page arrow under the
// point; none off the arrows.
// TODO: none until the phone pages exist.
std::optional<int32_t> phone_arrow_at(const ScreenLayout& layout, float x, float y);

// The game's hash of the action its action button offers; 0 none.
// TODO: 0 until the HUD reader tracks the action icon.
uint32_t action_icon_hash();

}  // namespace zuk::run
