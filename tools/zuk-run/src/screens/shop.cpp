/*
 * Follows the merchant's pages through hooks on the game's own page functions and carries out the
 * player's requests by calling further game functions. shop_hook sorts each call into opening,
 * closing or up; an up call settles the list selection, carries out queued requests and then
 * remembers the selection for that page. ShopState holds what lasts between calls and is guarded
 * by shop_lock, which is released before any game function is called. Opening, closing and each
 * up-frame are also mirrored into native_screens for the screen queries. shop_screen_controls
 * turns the same state and the game's lists into buttons, cells, cursor and hints.
 */
#include "screens/shop.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "audio/sound.h"
#include "core/game_calls.h"
#include "core/runtime_state.h"
#include "input/input.h"
#include "screens/game_screens.h"
#include "screens/native_calls.h"
#include "screens/screen_addresses.h"
#include "screens/screen_object.h"
#include "screens/screen_overlays.h"
#include "screens/screen_requests.h"

namespace zuk::run {

namespace {

// The game's list and page functions the hook calls.
constexpr uint32_t LIST_SELECT_FUNCTION = 0xA674C;
constexpr uint32_t TUNE_UP_SELECT_FUNCTION = 0xDA3C8;
constexpr uint32_t LIST_ITEM_FUNCTION = 0xFA9E8;
constexpr uint32_t PAGE_REFRESH_FUNCTION = 0xD90EA;
constexpr uint32_t ROW_ALLOWED_FUNCTION = 0xF5584;
constexpr uint32_t QUESTION_VALUE_FUNCTION = 0xF5602;
constexpr uint32_t QUESTION_ANSWERED_FUNCTION = 0xFB9AC;
constexpr uint32_t QUESTION_DISMISSED_FUNCTION = 0xFB948;
constexpr uint32_t LIST_CONFIRM_FUNCTION = 0xD8E74;
constexpr uint32_t TUNE_UP_CONFIRM_FUNCTION = 0xDA27C;

// Method offsets of the page object and of the call object.
constexpr uint32_t ITEM_CHOSEN_METHOD = 20;
constexpr uint32_t PAGE_DONE_METHOD = 40;
constexpr uint32_t MESSAGE_KIND_METHOD = 16;
// These offsets are read from the call object and the two above from the page object, so the equal
// number 16 names different methods. Offset 12 is used both here and by PAGE_BACK_METHOD on the
// same object; the page kind decides which meaning applies.
constexpr uint32_t QUESTION_ANSWER_METHOD = 12;
constexpr uint32_t QUESTION_BACK_METHOD = 16;
constexpr uint32_t PAGE_BACK_METHOD = 12;

// The byte whose bit 1 is set for the one list-select call.
constexpr uint32_t SELECT_FLAG_OFFSET = 36;
// Applied by select_shop_row just around its list-select call.
constexpr uint8_t SELECT_FLAG_BIT = 0x02;

// Counts and links come from game memory, so these caps bound the loops over rows, slots and
// parent nodes whatever the memory holds.
constexpr uint32_t MAX_LIST_ROWS = 64;
constexpr uint32_t MAX_SLOTS = 8;
constexpr uint32_t MAX_ROW_NODES = 10;
// Two separate bits, 0x800 and 0x008; a slot counts when both are set.
constexpr uint32_t USABLE_SLOT_BITS = 0x808;
// Counted in up-frames of the page without a selection or a touch, not in frames of the program.
constexpr uint32_t IDLE_FRAMES_BEFORE_SELECT = 16;
// The list's centre line that an automatic selection aims at.
constexpr float LIST_CENTRE_Y = 129;
constexpr size_t TOUCH_FINGERS_WATCHED = 4;
constexpr uint64_t SHOP_UP_FRAMES = 10;

constexpr Rgb BRIGHT = {0.878f, 0.969f, 0.976f};
constexpr Rgb DIM = {0.749f, 0.780f, 0.784f};

// The index is not checked. Callers pass a page found by page_at or one already compared with
// SHOP_PAGE_COUNT.
const ShopPage& page_of(uint8_t page) { return shop_pages()[page]; }

bool is_list(uint8_t page) { return page_of(page).kind == ShopPageKind::List; }

// Read as signed: a negative value, such as 0xFFFFFFFF read as -1, means that no row is selected.
int32_t game_selection(const GuestMemory& memory, uint32_t list_base) {
  return int32_t(memory.read_u32(list_base + 20));
}

uint32_t list_rows(const GuestMemory& memory, uint32_t list_base) {
  return std::min(memory.read_u32(list_base + 52), MAX_LIST_ROWS);
}

// The list holds a pointer at offset 4 to an array of 4-byte guest addresses, so slot 3 is read 12
// bytes into that array.
uint32_t slot_address(const GuestMemory& memory, uint32_t list_base, uint64_t slot) {
  return memory.read_u32(memory.read_u32(list_base + 4) + uint32_t(4 * slot));
}

// The leading slots that are set and carry both usable bits.
uint32_t usable_slots(const GuestMemory& memory, uint32_t list_base) {
  const uint32_t count = std::min(memory.read_u32(list_base + 8), MAX_SLOTS);
  uint32_t usable = 0;
  while (usable < count) {
    const uint32_t slot = slot_address(memory, list_base, usable);
    // Stops at the first slot that fails, so usable, unusable, usable gives 1. Every index below
    // the result is then known to have a non-zero slot.
    if (slot == 0 || (memory.read_u32(slot + 12) & USABLE_SLOT_BITS) != USABLE_SLOT_BITS) break;
    ++usable;
  }
  return usable;
}

// The slot must lie below usable_slots, because its address is followed without a check.
bool slot_upgradable(const GuestMemory& memory, uint32_t list_base, uint64_t slot) {
  return memory.read_u8(slot_address(memory, list_base, slot) + 150) != 0;
}

// Message has no rows, which makes choose_row refuse any index there. Menu, question and tune-up
// count slots, while the list pages have a row count of their own.
uint32_t page_rows(const GuestMemory& memory, uint32_t list_base, uint8_t page) {
  switch (page_of(page).kind) {
    case ShopPageKind::Message: return 0;
    case ShopPageKind::List: return list_rows(memory, list_base);
    default: return usable_slots(memory, list_base);
  }
}

// A blocked finger counts as a touch just like one that is down, so the automatic selection also
// waits for fingers withheld from the game.
bool touching(const RuntimeState& state) {
  const UikitState& uikit = state.uikit;
  for (size_t finger = 0; finger < TOUCH_FINGERS_WATCHED; ++finger) {
    if (uikit.blocked_fingers[finger].load() != 0) return true;
    if (finger < uikit.touch_slots.size() && uikit.touch_slots[finger].down != 0) return true;
  }
  return false;
}

// The row whose middle lies nearest the list's centre line; the earlier
// row wins a tie.
uint64_t row_nearest_centre(const GuestMemory& memory, uint32_t list_base, uint8_t page, uint32_t rows) {
  uint64_t best = 0;
  float best_distance = std::numeric_limits<float>::infinity();
  for (uint32_t row = 0; row < rows; ++row) {
    // row_y gives the top of a row and 20 leads to its middle. Tops of 69, 109 and 149 give
    // middles of 89, 129 and 169, so the second row is chosen with distance 0.
    const float distance = std::fabs(row_y(memory, list_base, page, row) + 20 - LIST_CENTRE_Y);
    if (distance < best_distance) {
      best = row;
      best_distance = distance;
    }
  }
  return best;
}

// The open flag is stored last, after the page and the stamp that give it meaning.
void mirror_presence_open(uint8_t page, FrameStamp seen) {
  NativeScreens& native = native_screens();
  native.merchant_page.store(page);
  native.merchant.seen.store(seen);
  native.merchant.open.store(true);
}

// Passing 0 closes the screen without the recently-closed period that up_or_closed_lately would
// otherwise grant.
void close_presence(FrameStamp closed_at) {
  ScreenPresence& merchant = native_screens().merchant;
  merchant.open.store(false);
  merchant.closed_at.store(closed_at);
}

// The two close functions: 0xC60F0 leaves the merchant not counted as
// closed lately.
void close_merchant(uint32_t address, uint64_t frame) {
  const bool counted = address == MERCHANT_CLOSE_FUNCTIONS[1];
  std::lock_guard guard(shop_lock());
  ShopState& shop = shop_state();
  const bool was_open = shop.page.has_value();
  // If close_page already ran in frame 500, closed_at is 501. The counted function then leaves it
  // alone, so the period is not started afresh, while the other one still clears it to 0.
  if (was_open || !counted) {
    shop.page.reset();
    shop.closed_at = counted ? frame + 1 : 0;
    close_presence(shop.closed_at);
  }
  // Ends the visit: the next menu starts on its first row and no list restores a row from this
  // visit.
  shop.previous_page.reset();
  shop.saved_selection.fill(std::nullopt);
}

void open_page(uint8_t page, uint32_t object, uint64_t frame) {
  {
    std::lock_guard guard(shop_lock());
    ShopState& shop = shop_state();
    switch (page_of(page).kind) {
      case ShopPageKind::Menu: {
        // Back from buy, sell or select, the menu's cursor is on that row.
        const int previous = shop.previous_page ? int(*shop.previous_page) - 1 : -1;
        shop.selection = previous >= 0 && previous <= 2 ? uint64_t(previous) : 0;
        break;
      }
      // A question starts with its second row selected.
      case ShopPageKind::Question: shop.selection = 1; break;
      case ShopPageKind::Message: break;
      case ShopPageKind::List:
      case ShopPageKind::TuneUp: {
        // A remembered row survives a question or message shown over the list, and the tune-up
        // page opened from select. Any other way in starts the page without one, so
        // settle_list_selection falls back on the game's own selection.
        const bool back_from_question = shop.previous_page && *shop.previous_page >= SHOP_QUESTION_PAGE;
        const bool back_from_tune_up = page == SHOP_SELECT_PAGE && shop.previous_page == SHOP_TUNE_UP_PAGE;
        if (!back_from_question && !back_from_tune_up) shop.saved_selection[page].reset();
        break;
      }
    }
    shop.page = page;
    // Written at opening rather than at closing, so the next open_page still finds the page before
    // it. It must stay below the switch, which reads the old value.
    shop.previous_page = page;
    shop.object = object;
    // Consumed by the first up-frame, which puts the selection back.
    shop.restore = true;
    shop.idle_frames = 0;
    // Requests are later fetched with this number, which ties them to this opening of the page.
    shop.generation = open_screen_generation();
    shop.seen = frame + 1;
    mirror_presence_open(page, shop.seen);
  }
  input_log(fmt::format("{} opens, frame {}", page_of(page).layout, frame));
}

void close_page(uint8_t page, uint64_t frame) {
  std::lock_guard guard(shop_lock());
  ShopState& shop = shop_state();
  // When another page has already opened, the late close of the old one must not close its
  // successor.
  if (shop.page != page) return;
  shop.page.reset();
  shop.closed_at = frame + 1;
  close_presence(shop.closed_at);
}

// A copy of the shop's fields for one up-frame, taken under the lock so that the game calls can
// run without it.
struct UpFrame {
  uint32_t generation = 0;
  uint32_t idle_frames = 0;
  bool restore = false;
  std::optional<uint64_t> saved;
};

// What the call knows of the page and the registers the game passed.
struct PageCall {
  const GuestMemory& memory;
  Cpu& cpu;
  uint8_t page;
  uint32_t object;
  uint32_t page_object;
  uint32_t list_base;
};

void select_row(const PageCall& call, uint64_t row) {
  select_shop_row(call.memory, call.cpu, call.page, call.object, row, call.page_object);
}

// Restores the list selection on the first up-frame, or picks a row by
// itself after the player left the list unselected for a while.
void settle_list_selection(const RuntimeState& state, const PageCall& call, uint32_t rows, const UpFrame& up) {
  // Needs at least one row: rows - 1 would wrap around at 0. The caller checks this.
  const int32_t s = game_selection(call.memory, call.list_base);
  const bool touched = touching(state);
  if (up.restore) {
    // The remembered row comes first, then the game's own selection, then row 0. The next line
    // limits it to the present list: a saved row 9 in a list shortened to 6 rows becomes 5.
    uint64_t target = up.saved ? *up.saved : s >= 0 ? uint64_t(s) : 0;
    target = std::min<uint64_t>(target, rows - 1);
    // A row the game already has selected is not selected again, which spares the item and refresh
    // calls.
    if (s < 0 || target != uint64_t(s)) select_row(call, target);
  } else if (s < 0 && !touched && up.idle_frames >= IDLE_FRAMES_BEFORE_SELECT) {
    select_row(call, row_nearest_centre(call.memory, call.list_base, call.page, rows));
  }
  // Uses the selection read at the start, so after an automatic pick the counter is cleared by the
  // next frame that finds a row selected.
  if (s >= 0 || touched) {
    std::lock_guard guard(shop_lock());
    shop_state().idle_frames = 0;
  }
}

// A Move: the game's selection moved within the rows.
void move_selection(const PageCall& call, uint32_t rows, const ScreenRequest::Move& move) {
  const int32_t s = game_selection(call.memory, call.list_base);
  // With no row selected there is nothing to move from; the request is dropped without a sound.
  if (rows == 0 || s < 0) return;
  // Clamps in 64 bits, so a large delta cannot overflow. From row 4 of 6, a delta of +3 gives row
  // 5; repeated there, the target equals the selection and counts as hitting the edge.
  const int64_t target = std::clamp<int64_t>(int64_t(s) + move.delta, 0, int64_t(rows) - 1);
  if (target == s) {
    if ((move.dud_at_edge & 1) != 0) queue_ui_sound("ui_dud");
    return;
  }
  select_row(call, uint64_t(target));
  if (!guest_stopped(call.cpu)) queue_ui_sound("ui_highlight");
}

// A Row; true when it ends the step.
bool choose_row(const PageCall& call, uint32_t rows, uint64_t index) {
  if (index >= rows) return false;
  const ShopPageKind kind = page_of(call.page).kind;
  Cpu& cpu = call.cpu;
  const uint32_t row = uint32_t(index);
  if (kind == ShopPageKind::TuneUp) {
    // Tapping the row that is already selected does nothing and plays no sound.
    if (game_selection(call.memory, call.list_base) == int32_t(row)) return false;
    // object + 12 is the list base of the tune-up page, as shop_list_base computes it. The list is
    // told first and the page shows the choice afterwards.
    const uint32_t pick[] = {call.object + 12, row};
    call_guest_function(cpu, LIST_SELECT_FUNCTION, pick);
    if (guest_stopped(cpu)) return true;
    const uint32_t show[] = {call.object, row};
    call_guest_function(cpu, TUNE_UP_SELECT_FUNCTION, show);
    if (guest_stopped(cpu)) return true;
    queue_ui_sound("ui_highlight");
    return false;
  }
  // List pages ignore Row requests; their selection moves through Move requests and
  // settle_list_selection.
  if (kind != ShopPageKind::Menu && kind != ShopPageKind::Question) return false;
  const uint32_t ask[] = {call.list_base, row};
  const uint32_t allowed = call_guest_function(cpu, ROW_ALLOWED_FUNCTION, ask);
  if (guest_stopped(cpu)) return true;
  // The game refuses this row, so the shop's cursor stays where it was.
  if (allowed == 0) {
    queue_ui_sound("ui_dud");
    return false;
  }
  {
    // The lock is held just for the store; the game calls that follow run without it.
    std::lock_guard guard(shop_lock());
    shop_state().selection = index;
  }
  call_guest_function(cpu, LIST_SELECT_FUNCTION, ask);
  if (guest_stopped(cpu)) return true;
  const GuestMemory& memory = call.memory;
  if (kind == ShopPageKind::Menu) {
    // The game's menu answer counts from 1, so the first row is passed as 1.
    const uint32_t done[] = {call.page_object, row + 1};
    call_guest_function(cpu, object_method(memory, call.page_object, PAGE_DONE_METHOD), done);
    if (!guest_stopped(cpu)) queue_ui_sound("ui_select");
    return true;
  }
  // The order matters: the value is asked for after the row has been selected and handed on with
  // the answer, and the object behind call.object + 4 is told last.
  const uint32_t base[] = {call.list_base};
  const uint32_t value = call_guest_function(cpu, QUESTION_VALUE_FUNCTION, base);
  if (guest_stopped(cpu)) return true;
  const uint32_t answer[] = {call.object, row, value, call.page_object};
  call_guest_function(cpu, object_method(memory, call.object, QUESTION_ANSWER_METHOD), answer);
  if (guest_stopped(cpu)) return true;
  const uint32_t answered[] = {memory.read_u32(call.object + 4), 1};
  call_guest_function(cpu, QUESTION_ANSWERED_FUNCTION, answered);
  return true;
}

// A confirm; true when it ends the step.
bool confirm(const PageCall& call, uint32_t rows) {
  const int32_t s = game_selection(call.memory, call.list_base);
  const ShopPageKind kind = page_of(call.page).kind;
  const uint32_t args[] = {call.object, call.page_object};
  uint32_t function = 0;
  if (kind == ShopPageKind::List && rows > 0 && s >= 0) {
    // The row is compared with the usable slots before slot_upgradable follows its address;
    // swapping the two conditions could read a slot that is not there.
    function = LIST_CONFIRM_FUNCTION;
  } else if (kind == ShopPageKind::TuneUp && s >= 0 && uint32_t(s) < rows &&
             slot_upgradable(call.memory, call.list_base, uint64_t(s))) {
    function = TUNE_UP_CONFIRM_FUNCTION;
  } else {
    return false;
  }
  call_guest_function(call.cpu, function, args);
  if (!guest_stopped(call.cpu)) queue_ui_sound("ui_select");
  return true;
}

void go_back(const PageCall& call) {
  const GuestMemory& memory = call.memory;
  Cpu& cpu = call.cpu;
  switch (page_of(call.page).kind) {
    // Returns from inside the case, so unlike the other kinds a dismissed question plays no
    // "ui_back" sound.
    case ShopPageKind::Question: {
      const uint32_t back[] = {call.object, call.page_object};
      call_guest_function(cpu, object_method(memory, call.object, QUESTION_BACK_METHOD), back);
      if (guest_stopped(cpu)) return;
      const uint32_t dismissed[] = {memory.read_u32(call.object + 4), 1};
      call_guest_function(cpu, QUESTION_DISMISSED_FUNCTION, dismissed);
      return;
    }
    case ShopPageKind::Message: {
      const uint32_t self[] = {call.page_object};
      const uint32_t a = call_guest_function(cpu, object_method(memory, call.page_object, MESSAGE_KIND_METHOD), self);
      if (guest_stopped(cpu)) return;
      // The value the message's method returned decides which answer the page gets; values other
      // than 10 and 12 share the answer 1.
      const uint32_t done[] = {call.page_object, a == 10 ? 4u : a == 12 ? 2u : 1u};
      call_guest_function(cpu, object_method(memory, call.page_object, PAGE_DONE_METHOD), done);
      break;
    }
    // Menu, list and tune-up pages all go back through the same method of the call object.
    default: {
      const uint32_t back[] = {call.object, call.page_object};
      call_guest_function(cpu, object_method(memory, call.object, PAGE_BACK_METHOD), back);
      break;
    }
  }
  if (!guest_stopped(cpu)) queue_ui_sound("ui_back");
}

// Carries out the page's requests in order until one ends the step.
void carry_out_requests(const PageCall& call, uint32_t rows, uint32_t generation) {
  // The row count stays the one read at the start of the frame. Once a request has answered or
  // left the page, the rest of the fetched ones are not carried out, since they were meant for the
  // page as it stood.
  for (const ScreenRequest& request : take_screen_taps(generation)) {
    if (guest_stopped(call.cpu)) return;
    bool ends = false;
    if (const auto* move = std::get_if<ScreenRequest::Move>(&request.value)) {
      move_selection(call, rows, *move);
    } else if (const auto* row = std::get_if<ScreenRequest::Row>(&request.value)) {
      ends = choose_row(call, rows, row->index);
    } else if (const auto* act = std::get_if<ScreenRequest::Act>(&request.value)) {
      if (act->code == MenuAct::Go) ends = confirm(call, rows);
      if (act->code == MenuAct::Back) {
        go_back(call);
        ends = true;
      }
    }
    if (ends) return;
  }
}

void page_up(RuntimeState& state, const PageCall& call, uint64_t frame) {
  UpFrame up;
  {
    std::lock_guard guard(shop_lock());
    ShopState& shop = shop_state();
    shop.seen = frame + 1;
    native_screens().merchant.seen.store(shop.seen);
    // Counts this frame in, so after opening the first up-frame reads 1 and the sixteenth
    // untouched one without a selection reaches the limit.
    up.idle_frames = ++shop.idle_frames;
    // Reads and clears the flag in one step under the lock, so the restore happens for one frame
    // per opening.
    up.restore = std::exchange(shop.restore, false);
    up.saved = shop.saved_selection[call.page];
    up.generation = shop.generation;
  }
  const uint32_t rows = page_rows(call.memory, call.list_base, call.page);
  // These two kinds keep their selection in the game's list. Menu and question use shop.selection
  // instead, so the game's value is neither settled nor saved for them.
  const bool keeps_selection = page_of(call.page).kind == ShopPageKind::List ||
                               page_of(call.page).kind == ShopPageKind::TuneUp;
  if (keeps_selection && rows > 0) settle_list_selection(state, call, rows, up);
  if (!guest_stopped(call.cpu)) carry_out_requests(call, rows, up.generation);
  if (!keeps_selection || guest_stopped(call.cpu)) return;
  // Read again, because settling and the requests may have changed it. A negative value returns
  // early, so the last real row stays remembered.
  const int32_t s = game_selection(call.memory, call.list_base);
  if (s < 0) return;
  std::lock_guard guard(shop_lock());
  shop_state().saved_selection[call.page] = uint64_t(s);
}

std::optional<uint8_t> page_at(uint32_t address) {
  for (uint8_t page = 0; page < SHOP_PAGE_COUNT; ++page) {
    if (shop_pages()[page].function == address) return page;
  }
  return std::nullopt;
}

RoundButton left_button(uint8_t page) {
  RoundButton button{"Back", 7, 2, 23, 250, BRIGHT, 42, 16, 0, true};
  if (page == SHOP_MENU_PAGE) button.label = "Leave";
  if (page == SHOP_MESSAGE_PAGE) {
    button.label = "Close";
    button.colour = DIM;
  }
  if (page == SHOP_QUESTION_PAGE) button.colour = DIM;
  return button;
}

ControlHint hint(uint8_t kind, std::string arms = {}) { return ControlHint{kind, 0, std::move(arms)}; }

constexpr uint8_t HINT_MOVE = 0;
constexpr uint8_t HINT_PAGE = 2;
constexpr uint8_t HINT_SELECT = 3;

// Shared by the list and tune-up pages, which take their cursor from the game's selection and not
// from shop.selection.
void list_controls(const GuestMemory& memory, uint8_t page, uint32_t list_base, ScreenControls& controls) {
  const bool tune_up = page == SHOP_TUNE_UP_PAGE;
  const uint32_t rows = page_rows(memory, list_base, page);
  const int32_t s = game_selection(memory, list_base);
  // Guards both the slot read below and the index into the cells; the game's selection may be -1
  // or lie past the last row.
  const bool valid = s >= 0 && uint32_t(s) < rows;
  if (valid && (!tune_up || slot_upgradable(memory, list_base, uint64_t(s)))) {
    const std::string_view label = page_of(page).tab_label;
    const bool select = label == "Select";
    // Appears when there is a row to act on, and on the tune-up page when that slot passes the
    // same test confirm uses. Its centre x of 457 mirrors the left button's 23 on the 480 wide
    // screen.
    controls.buttons.push_back(RoundButton{std::string(label), select ? 0.0f : 6.0f, select ? 0.0f : 3.0f, 457,
                                           250, BRIGHT, 42, tune_up ? 14.0f : 16.0f, 1, true});
  }
  if (rows > 1) controls.hints.push_back(hint(HINT_MOVE, "ud"));
  // The touch area below is 120 high and shows three rows of 40, so paging makes sense from the
  // fourth row on.
  const bool long_list = !tune_up && rows > 3;
  if (long_list) controls.hints.push_back(hint(HINT_PAGE));
  controls.style = long_list ? ScreenControlStyle::MerchantLongList : ScreenControlStyle::MerchantRows;
  if (tune_up) {
    controls.cells = row_cells(memory, list_base, page, rows);
    if (valid) controls.cursor = controls.cells[size_t(s)];
    return;
  }
  controls.enter_label = true;
  controls.touch_area = ScreenRect{49, 69, 382, 120};
  if (!valid) return;
  const float y = row_y(memory, list_base, page, uint64_t(s));
  // The window runs from y 69 to 189. A row may stick out by 12 at either end, 57 at the top or
  // 161 + 40 = 201 at the bottom; beyond that it is scrolled away and gets no cursor.
  if (y >= 57 && y <= 161) controls.cursor = ScreenRect{51, y + 2, 372, 36};
}

}  // namespace

const std::array<ShopPage, SHOP_PAGE_COUNT>& shop_pages() {
  // The position in this table is the page index used throughout, in ShopState, saved_selection
  // and merchant_page. The order must agree with the SHOP_ page constants and with
  // merchant_page_layout.
  static const std::array<ShopPage, SHOP_PAGE_COUNT> pages = {{
      {"merchant: menu", "", MERCHANT_PAGE_FUNCTIONS[0], ShopPageKind::Menu},
      {"merchant: buy", "Buy", MERCHANT_PAGE_FUNCTIONS[1], ShopPageKind::List},
      {"merchant: sell", "Sell", MERCHANT_PAGE_FUNCTIONS[2], ShopPageKind::List},
      {"merchant: weapons", "Select", MERCHANT_PAGE_FUNCTIONS[3], ShopPageKind::List},
      {"merchant: upgrades", "Tune up", MERCHANT_PAGE_FUNCTIONS[4], ShopPageKind::TuneUp},
      {"merchant: question", "", MERCHANT_PAGE_FUNCTIONS[5], ShopPageKind::Question},
      {"merchant: message", "", MERCHANT_PAGE_FUNCTIONS[6], ShopPageKind::Message},
  }};
  return pages;
}

std::mutex& shop_lock() {
  // Allocated once and never freed, so the mutex stays usable while other statics are being
  // destroyed at exit. It is not recursive: a function that takes it must not be called with it
  // held.
  static std::mutex* lock = new std::mutex;
  return *lock;
}

ShopState& shop_state() {
  // Each use in this file holds shop_lock for as long as the reference is used.
  static ShopState* shop = new ShopState;
  return *shop;
}

uint64_t shop_selection() {
  std::lock_guard guard(shop_lock());
  return shop_state().selection;
}

void set_shop_selection(uint64_t row) {
  std::lock_guard guard(shop_lock());
  // The row is not checked here; shop_screen_controls shows no cursor when it lies past the cells.
  shop_state().selection = row;
}

uint32_t shop_list_base(uint32_t object, uint8_t page) {
  // The tune-up page keeps its list 4 bytes further on, at object + 12 instead of object + 8.
  return object + 8 + (page == SHOP_TUNE_UP_PAGE ? 4 : 0);
}

// Sums the offsets of the row's node and of the nodes above it to get a position on the screen.
// With a row at 80 inside a view at 69 whose value at offset 150 is 40, the result is 80 + 69 - 40
// = 109. A zero node address at the start gives 0.
float row_y(const GuestMemory& memory, uint32_t list_base, uint8_t page, uint64_t row) {
  // Stays 0 on pages that are not lists, which turns off the scroll correction in the loop.
  const uint32_t view = is_list(page) ? memory.read_u32(list_base + 24) : 0;
  uint32_t node = memory.read_u32(memory.read_u32(list_base + 4) + uint32_t(4 * row));
  float y = 0;
  for (uint32_t walked = 0; node != 0 && walked < MAX_ROW_NODES; ++walked) {
    // The stored values are signed 16-bit numbers; without the cast an offset of -10 would be read
    // as 65526.
    y += float(int16_t(memory.read_u16(node + 38)));
    if (view != 0 && node == view) y -= float(int16_t(memory.read_u16(view + 150)));
    node = memory.read_u32(node + 60);
  }
  return y;
}

std::vector<ScreenRect> row_cells(const GuestMemory& memory, uint32_t list_base, uint8_t page, uint64_t rows) {
  std::vector<ScreenRect> cells;
  // A cell starts 2 below the top of its row and is 36 high, which leaves a gap of 4 between rows
  // 40 apart.
  for (uint64_t row = 0; row < rows; ++row) cells.push_back({51, row_y(memory, list_base, page, row) + 2, 378, 36});
  return cells;
}

void select_shop_row(const GuestMemory& memory, Cpu& cpu, uint8_t page, uint32_t object, uint64_t row,
                     uint32_t page_object) {
  const uint32_t index = uint32_t(row);
  // The tune-up page needs no flag and no item call, just the selection and its display.
  if (page == SHOP_TUNE_UP_PAGE) {
    const uint32_t pick[] = {object + 12, index};
    call_guest_function(cpu, LIST_SELECT_FUNCTION, pick);
    if (guest_stopped(cpu)) return;
    const uint32_t show[] = {object, index};
    call_guest_function(cpu, TUNE_UP_SELECT_FUNCTION, show);
    return;
  }
  const uint32_t list_base = shop_list_base(object, page);
  const uint32_t flag_address = object + SELECT_FLAG_OFFSET;
  const uint8_t flags = memory.read_u8(flag_address);
  // Set for the list-select call alone. The old byte is written back before the stop check, so it
  // is restored even when the guest has stopped.
  memory.write_u8(flag_address, flags | SELECT_FLAG_BIT);
  const uint32_t pick[] = {list_base, index};
  call_guest_function(cpu, LIST_SELECT_FUNCTION, pick);
  memory.write_u8(flag_address, flags);
  if (guest_stopped(cpu)) return;
  const uint32_t base[] = {list_base};
  const uint32_t item = call_guest_function(cpu, LIST_ITEM_FUNCTION, base);
  if (guest_stopped(cpu)) return;
  // No item for the row means there is nothing to announce, but the page is still refreshed.
  if (item != 0) {
    const uint32_t chosen[] = {object, item, page_object};
    call_guest_function(cpu, object_method(memory, object, ITEM_CHOSEN_METHOD), chosen);
    if (guest_stopped(cpu)) return;
  }
  const uint32_t self[] = {object};
  call_guest_function(cpu, PAGE_REFRESH_FUNCTION, self);
}

void shop_hook(RuntimeState& state, Cpu& cpu, uint32_t address, uint64_t frame) {
  // The close functions belong to the whole merchant and not to a page, so they are handled before
  // the page lookup.
  if (address == MERCHANT_CLOSE_FUNCTIONS[0] || address == MERCHANT_CLOSE_FUNCTIONS[1]) {
    close_merchant(address, frame);
    return;
  }
  const std::optional<uint8_t> page = page_at(address);
  if (!page) return;
  // Declared before the first game call, and in scope until the hook returns, because the calls
  // below work on the same cpu the game's own code goes on with.
  KeptCallerRegisters kept(cpu);
  const GuestMemory& memory = state.core.memory;
  // Both registers are copied at once, since later calls pass their own arguments in them.
  const uint32_t object = cpu.r[0];
  const uint32_t page_object = cpu.r[1];
  const std::optional<ScreenObjectState> answer = screen_object_state(memory, cpu, page_object);
  if (!answer) return;
  switch (*answer) {
    case ScreenObjectState::Opens: open_page(*page, object, frame); return;
    case ScreenObjectState::Closes: close_page(*page, frame); return;
    case ScreenObjectState::Up: {
      {
        std::lock_guard guard(shop_lock());
        // An up call from a page that is not the current one is ignored. The inner block ends the
        // lock before page_up, which takes it again.
        if (shop_state().page != *page) return;
      }
      const PageCall call{memory, cpu, *page, object, page_object, shop_list_base(object, *page)};
      page_up(state, call, frame);
      return;
    }
  }
}

ShopSeen shop_screen_seen(uint64_t frame) {
  if (const ScreenOverlayFake* fake = screen_overlay_fake()) return fake->shop;
  std::lock_guard guard(shop_lock());
  const ShopState& shop = shop_state();
  // The page must be open and its up calls recent. Without a page the index reads 0, which is also
  // the menu's, so it means something just when up is true.
  return {shop.page.has_value() && stamp_within(shop.seen, frame, SHOP_UP_FRAMES), shop.page.value_or(0)};
}

std::optional<ScreenControls> shop_screen_controls(const RuntimeState& state, uint64_t frame) {
  const ShopSeen seen = shop_screen_seen(frame);
  // The index is checked because a fake may supply it, and page_of does not check.
  if (!seen.up || seen.index >= SHOP_PAGE_COUNT) return std::nullopt;
  const uint8_t page = seen.index;
  uint64_t selection = 0;
  uint32_t object = 0;
  {
    // Copies the two fields and lets go of the lock before the walk through game memory.
    std::lock_guard guard(shop_lock());
    selection = shop_state().selection;
    object = shop_state().object;
  }
  const GuestMemory& memory = state.core.memory;
  const uint32_t list_base = shop_list_base(object, page);
  ScreenControls controls;
  controls.buttons.push_back(left_button(page));
  switch (page_of(page).kind) {
    case ShopPageKind::Menu:
      controls.cells = row_cells(memory, list_base, page, usable_slots(memory, list_base));
      break;
    case ShopPageKind::Question:
      // The two answers have fixed places, so the game's list is not read for them.
      controls.cells = {ScreenRect{60, 123, 359, 36}, ScreenRect{60, 163, 359, 36}};
      break;
    case ShopPageKind::Message:
      controls.style = ScreenControlStyle::ButtonsOnly;
      return controls;
    case ShopPageKind::List:
    case ShopPageKind::TuneUp:
      list_controls(memory, page, list_base, controls);
      return controls;
  }
  // A selection past the cells, for example in a menu with fewer usable slots, leaves the cursor
  // unset.
  if (selection < controls.cells.size()) controls.cursor = controls.cells[size_t(selection)];
  controls.hints = {hint(HINT_MOVE, "ud"), hint(HINT_SELECT)};
  controls.cells_clickable = true;
  controls.style = ScreenControlStyle::MerchantRows;
  return controls;
}

}  // namespace zuk::run
