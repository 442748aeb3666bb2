#pragma once

// The merchant's seven touch pages: which one is open, the list selection
// a keyboard or controller moves, the native controls of each page, and
// the queued requests carried out through the game's own list and page
// functions inside the page's call.
//
// Contract:
// - shop_hook runs on the game thread inside the page's call; everything
//   else may be asked between guest calls.
// - ShopState is guarded by shop_lock, which is never held across a guest
//   call: the hook copies what it needs, unlocks, calls, and locks again.
// - The hook also keeps NativeScreens' merchant presence and page, which
//   the screen queries read.

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "core/cpu.h"
#include "core/guest_memory.h"
#include "screens/prompt_badges.h"
#include "screens/screen_tracking.h"

namespace zuk::run {

enum class ShopPageKind : uint32_t { Menu = 0, List = 1, TuneUp = 2, Question = 3, Message = 4 };

// One merchant page; its index is its row of the table.
struct ShopPage {
  std::string_view layout;
  std::string_view tab_label;
  uint32_t function = 0;
  ShopPageKind kind = ShopPageKind::Menu;
};

inline constexpr size_t SHOP_PAGE_COUNT = 7;
inline constexpr uint8_t SHOP_MENU_PAGE = 0;
inline constexpr uint8_t SHOP_SELECT_PAGE = 3;
inline constexpr uint8_t SHOP_TUNE_UP_PAGE = 4;
inline constexpr uint8_t SHOP_QUESTION_PAGE = 5;
inline constexpr uint8_t SHOP_MESSAGE_PAGE = 6;

const std::array<ShopPage, SHOP_PAGE_COUNT>& shop_pages();

struct ShopState {
  // The open page's last up-frame.
  FrameStamp seen = 0;
  std::optional<uint8_t> page;
  // The page that opened last, kept after it closed.
  std::optional<uint8_t> previous_page;
  // Per page, the row to restore when it opens again.
  std::array<std::optional<uint64_t>, SHOP_PAGE_COUNT> saved_selection;
  // The row the menu and question pages show as selected.
  uint64_t selection = 0;
  // r0 of the call at which the page opened.
  uint32_t object = 0;
  uint32_t generation = 0;
  // Up-frames in a row with neither a list selection nor a touch.
  uint32_t idle_frames = 0;
  // The next up-frame restores the list selection.
  bool restore = false;
  // When the merchant closed; 0 when it closed through 0xC60F0.
  FrameStamp closed_at = 0;
};

std::mutex& shop_lock();
// The caller holds shop_lock.
ShopState& shop_state();

uint64_t shop_selection();
void set_shop_selection(uint64_t row);

// The list base of the page's call object: r0 + 8, plus 4 on the tune-up
// page.
uint32_t shop_list_base(uint32_t object, uint8_t page);
// The screen y of a list row: the local y of its node and of its parents,
// at most ten nodes, less the scroll view's offset on the list pages.
float row_y(const GuestMemory& memory, uint32_t list_base, uint8_t page, uint64_t row);
// (51, row_y + 2, 378, 36) for each row.
std::vector<ScreenRect> row_cells(const GuestMemory& memory, uint32_t list_base, uint8_t page, uint64_t rows);

// Makes the game select a row of the page whose call passed r0 = object
// and r1 = page_object; the record's registers come back as they were.
void select_shop_row(const GuestMemory& memory, Cpu& cpu, uint8_t page, uint32_t object, uint64_t row,
                     uint32_t page_object);

}  // namespace zuk::run
