/*
 * Follows the game's phone pages and carries out in them what the input side asked for. phone_hook
 * runs at the page functions: it stamps the page and handles map, note and row requests there,
 * while the game's per-frame function moves list cursors and publishes the current page's state.
 * Requests wait in shared cells and are taken by exchanging them with 0. phone_log_hook narrows
 * the game's log to a window of 19 entries, which page_log moves. latest_phone_page picks the page
 * from the stamps, and the arrow and selection functions at the end rely on it.
 */
#include "screens/phone.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <mutex>

#include <fmt/format.h>

#include "audio/sound.h"
#include "common/fatal.h"
#include "core/game_calls.h"
#include "core/record_reset.h"
#include "core/runtime_state.h"
#include "gfx/gfx.h"
#include "input/input.h"
#include "screens/game_screens.h"
#include "screens/screen_addresses.h"
#include "screens/screen_overlays.h"
#include "screens/screen_records.h"
#include "system/threads.h"

namespace zuk::run {

namespace {

// Game functions the phone calls; arguments as r0, r1, ...
constexpr uint32_t LIST_SELECT_ROW = 0xA674C;       // (list, row)
constexpr uint32_t LIST_CURSOR_DOWN = 0xA6C32;      // (list) -> moved
constexpr uint32_t LIST_CURSOR_UP = 0xA6C64;        // (list) -> moved
constexpr uint32_t LIST_SELECTED_ENTRY = 0xFA9E8;   // (list) -> entry or 0
constexpr uint32_t LIST_PAGE_REFRESH = 0xD90EA;     // (page)
constexpr uint32_t LOG_LIST_REBUILD = 0xD3D0C;      // (list)
constexpr uint32_t LIST_ACTIVATE_ROW = 0xD8E74;     // (page, event)
constexpr uint32_t ROWS_SELECTED_ENTRY = 0xF5602;   // (list) -> entry
constexpr uint32_t AFTER_ROW_CHOSEN = 0xFB9AC;      // (word at page + 4, 1)
constexpr uint32_t MAP_FLOOR_UP = 0xE0658;          // (map)
constexpr uint32_t MAP_FLOOR_DOWN = 0xE066A;        // (map)
constexpr uint32_t MAP_PAGE_REFRESH = 0xCEF5C;      // (page)
constexpr uint32_t MAP_PAN = 0xE0B20;               // (map, address of {dx i16, dy i16})
constexpr uint32_t NOTE_NEXT_PAGE = 0xBFD10;        // (pager)
constexpr uint32_t NOTE_PREVIOUS_PAGE = 0xBFD28;    // (pager)
constexpr uint32_t VIEW_FRAME = 0xF20F0;            // (result area, view): x, y, w, h as i16

// The game's log owner: the word here points at it.
constexpr uint32_t LOG_OWNER_POINTER = 0x238CF4;
// The log builder lists every entry unless it is called with this r3.
constexpr uint32_t LOG_BUILD_MARK = 576;

// Event kinds a page's event answers.
constexpr uint32_t EVENT_OPENS = 1;
constexpr uint32_t EVENT_CLOSES = 2;
constexpr uint32_t EVENT_UP = 3;
constexpr uint32_t EVENT_KIND_METHOD = 0x18;

// Page object fields.
constexpr uint32_t PAGE_LIST = 0x08;
// Shares its offset with PAGE_LIST but is used differently: the map page holds a pointer here,
// which is read and may be 0, while list pages hold the list itself, so its address is passed.
constexpr uint32_t PAGE_MAP = 0x08;
constexpr uint32_t PAGE_ROW_VIEWS = 0x0C;
constexpr uint32_t PAGE_ROWS_COUNT = 0x10;
constexpr uint32_t PAGE_NOTE_PAGER = 0x14;
constexpr uint32_t PAGE_NOTE_PAGES = 0x18;
// The same offset as PAGE_SELECTED, read as an unsigned 16-bit page index on the note page and as
// a 32-bit row on the others, where a negative value means that no row is selected.
constexpr uint32_t PAGE_NOTE_CURRENT = 0x1C;
constexpr uint32_t PAGE_SELECTED = 0x1C;
constexpr uint32_t PAGE_LIST_VIEW = 0x20;
constexpr uint32_t PAGE_LIST_FLAGS = 0x24;
constexpr uint32_t PAGE_LIST_COUNT = 0x3C;
constexpr uint32_t LIST_VIEW_SCROLL = 0x96;
constexpr uint32_t VIEW_PARENT = 0x3C;
constexpr uint32_t MAP_FLOOR = 0x84;
constexpr uint32_t MAP_FLOOR_COUNT = 0x90;
constexpr uint32_t NOTE_PAGE_COUNT = 0x30;
constexpr uint32_t VTABLE_CHOOSE_ROW = 0x0C;
constexpr uint32_t VTABLE_SHOW_ENTRY = 0x14;
constexpr uint8_t CURSOR_CALL_FLAG = 2;

constexpr uint32_t MAX_ROWS = 64;
// Bounds the walk up a view's parents, so a chain that loops still ends.
constexpr uint32_t MAX_VIEW_DEPTH = 8;
constexpr uint32_t LOG_SHOWN = 19;
// Counted in list steps since the scroll last changed or a cursor step was asked for. A row is
// chosen after 16 quiet steps, while the list offset is published and the log may page by itself
// after 4.
constexpr uint32_t SETTLED_CALLS = 16;
constexpr uint32_t OFFSET_SETTLED_CALLS = 4;
constexpr uint32_t PAGING_SETTLED_CALLS = 4;
// The log pages on when the cursor reaches this row, and puts the selected
// entry on the middle row when it can.
constexpr int32_t LOG_PAGE_ON_ROW = 18;
constexpr int32_t LOG_MIDDLE_ROW = 9;
// Row s of a list lies s x 40 - scroll - 45 below the list layout's one
// template row, whose top is at 116; a list at rest selects the row at
// scroll + 65.
constexpr int32_t ROW_PITCH = 40;
constexpr int32_t ROW_OFFSET = 45;
// For example, with scroll 20, row 3 lies 3 x 40 - 20 - 45 = 55 below the template, so its top is
// at 171. The row at rest is (20 + 65) / 40 = 2, whose top is at 131.
constexpr int32_t TEMPLATE_ROW_TOP = 116;
constexpr int32_t MIDDLE_ROW_OFFSET = 65;
// The game's own entry count decides the walk; more entries than any log
// could hold mean a broken owner.
constexpr uint64_t MAX_LOG_ENTRIES = 4096;
constexpr uint32_t LOG_ENTRY_SIZE = 8;

constexpr uint64_t ROW_REQUEST_FRAMES = 3;
constexpr uint64_t CURRENT_PAGE_FRAMES = 5;
constexpr uint64_t ARROW_FRAMES = 2;
constexpr uint64_t NOTE_HOLDS_LOG_FRAMES = 10;

constexpr double PAN_UNITS_PER_SECOND = 220;
// Caps the time one step may cover, so a long pause between calls moves the map by at most 220 x
// 0.1 = 22 units at velocity 1, plus the carried fraction.
constexpr double LONGEST_PAN_STEP = 0.1;

struct PageTable {
  std::array<PhonePage, PHONE_PAGE_COUNT> rows;
  PageTable() {
    // The order must match both PHONE_PAGE_FUNCTIONS and the values of PhonePageRow, because
    // row_of turns an index in this table into that enum. The assertion below checks the length
    // only, not the order.
    static constexpr const char* LAYOUTS[PHONE_PAGE_COUNT] = {
        "phone: items",   "phone: log",          "phone: key items", "phone: map",  "phone: options",
        "phone: item actions", "phone: examine", "phone: confirm",   "phone: note",
    };
    static_assert(std::size(PHONE_PAGE_FUNCTIONS) == PHONE_PAGE_COUNT);
    for (size_t i = 0; i < PHONE_PAGE_COUNT; ++i) {
      rows[i].layout = screen_layout(LAYOUTS[i]);
      if (!rows[i].layout) fatal("unknown screen layout");
      rows[i].function = PHONE_PAGE_FUNCTIONS[i];
    }
  }
};

PageTable& page_table() {
  static PageTable table;
  return table;
}

// The list and log bookkeeping between calls.
struct ListBook {
  // Set when a page opens and taken by the next list step, so the choice made on entry is tried
  // once.
  std::atomic<bool> page_entered{false};
  std::atomic<uint32_t> settle{0};
  std::atomic<int32_t> scroll{0};
  // Index of the first listed entry among the visible ones, not among all of the game's entries.
  std::atomic<uint32_t> log_first{0};
  std::atomic<uint32_t> log_visible{0};
  // Tells phone_log_hook that the rebuild was asked for by page_log, so it keeps log_first and
  // does not go back to 0.
  std::atomic<bool> log_paging{false};
  // Lets the builder call made inside phone_log_hook through, which would otherwise enter the
  // hook's own work again.
  std::atomic<bool> log_busy{false};
};

ListBook& book() {
  static ListBook b;
  return b;
}

struct PageSlot {
  std::mutex lock;
  std::optional<PhonePageState> state;
};

PageSlot& page_slot() {
  static PageSlot slot;
  return slot;
}

struct PointerCell {
  std::mutex lock;
  PointerState state;
};

PointerCell& pointer_cell() {
  static PointerCell cell;
  return cell;
}

struct PanTiming {
  std::mutex lock;
  // Clock seconds of the last pan step; 0 none.
  double last = 0;
  // Fractions of a unit not sent yet, one for each axis.
  double carry_x = 0;
  double carry_y = 0;
};

PanTiming& pan_timing() {
  static PanTiming timing;
  return timing;
}

bool stopped(const Cpu& cpu) { return cpu.stop_kind != STOP_NONE; }

// A game function with up to four arguments. sp comes back too: a guest
// that stops midway may leave its stack lowered.
uint32_t call_game(Cpu& cpu, uint32_t address, std::initializer_list<uint32_t> args) {
  // After a stop each further call does nothing and gives 0, which callers read as "not moved" or
  // "no entry". A chain of calls can therefore run on without a test after each one.
  if (stopped(cpu)) return 0;
  const uint32_t sp = cpu.r[13];
  const uint32_t result = call_guest_function(cpu, address, std::span(args.begin(), args.size()));
  cpu.r[13] = sp;
  return result;
}

// What the event object says of the call: opens, closes, up or other.
uint32_t event_kind(const GuestMemory& memory, Cpu& cpu, uint32_t event) {
  const uint32_t method = memory.read_u32(memory.read_u32(event) + EVENT_KIND_METHOD);
  return call_game(cpu, method, {event});
}

uint32_t virtual_method(const GuestMemory& memory, uint32_t object, uint32_t offset) {
  return memory.read_u32(memory.read_u32(object) + offset);
}

int16_t read_i16(const GuestMemory& memory, uint32_t address) { return int16_t(memory.read_u16(address)); }

// Works by pointer difference, so the reference must be to an element of the page table; a copy of
// a row would give a meaningless index.
PhonePageRow row_of(const PhonePage& page) { return PhonePageRow(&page - page_table().rows.data()); }

void set_slot(std::optional<PhonePageState> state) {
  PageSlot& slot = page_slot();
  std::lock_guard guard(slot.lock);
  slot.state = std::move(state);
}

// Drops the waiting floor or page turn along with the pan, so that a newly opened page does not
// inherit them. With last at 0, the next pan step measures no elapsed time.
void reset_phone_arrows() {
  screen_cells().phone_arrow_request.store(0);
  map_pan().x.store(0);
  map_pan().y.store(0);
  PanTiming& timing = pan_timing();
  std::lock_guard guard(timing.lock);
  timing.last = 0;
  timing.carry_x = 0;
  timing.carry_y = 0;
}

// Whether none of the fingers the phone lists watch is down or blocked.
bool list_fingers_idle(const RuntimeState& state) {
  const UikitState& uikit = state.uikit;
  for (size_t finger = 0; finger < 4; ++finger) {
    // The slot list may be shorter than four; a finger without a slot counts as up.
    if (finger < uikit.touch_slots.size() && uikit.touch_slots[finger].down) return false;
    if (uikit.blocked_fingers[finger].load() != 0) return false;
  }
  return true;
}

// One axis of the pan: whole units to send now, the fraction carried.
int16_t pan_units(double velocity, double dt, double& carry) {
  // Standing still drops the fraction, so the next pan starts without a remainder from the last
  // one.
  if (velocity == 0) {
    carry = 0;
    return 0;
  }
  // At velocity 1 and 1/60 s, 3.667 units build up: 3 are sent and 0.667 is carried, and the next
  // step reaches 4.333 and sends 4. Truncation toward zero treats both directions alike.
  carry += velocity * PAN_UNITS_PER_SECOND * dt;
  const double whole = std::trunc(carry);
  carry -= whole;
  // Clamped before the cast, since converting a double outside the range of int16_t is undefined.
  return int16_t(std::clamp(whole, -32768.0, 32767.0));
}

void map_page_step(RuntimeState& state, Cpu& cpu, uint32_t page) {
  const GuestMemory& memory = state.core.memory;
  const uint32_t map = memory.read_u32(page + PAGE_MAP);
  if (map == 0) return;
  // Taken even when the floor cannot change, so a refused step sounds once and is not tried again
  // in the next call. Floors count from 0: with 3 floors, a step up from floor 2 fails because 2 +
  // 1 < 3 is false.
  if (const int32_t step = screen_cells().phone_arrow_request.exchange(0); step != 0) {
    const uint32_t floor = memory.read_u8(map + MAP_FLOOR);
    const uint32_t count = memory.read_u32(map + MAP_FLOOR_COUNT);
    if ((step > 0 && uint64_t(floor) + 1 < count) || (step < 0 && floor != 0)) {
      call_game(cpu, step > 0 ? MAP_FLOOR_UP : MAP_FLOOR_DOWN, {map});
      call_game(cpu, MAP_PAGE_REFRESH, {page});
      queue_ui_sound("ui_select");
      const uint32_t now_map = memory.read_u32(page + PAGE_MAP);
      const uint32_t shown = now_map == 0 ? 1 : memory.read_u8(now_map + MAP_FLOOR) + 1u;
      input_log(fmt::format("map: floor {} of {}", shown, count));
    } else {
      queue_ui_sound("ui_dud");
    }
  }

  // The velocities are read, not taken: panning goes on in each call until the input side sets
  // them to 0 or a page opens.
  const double vx = map_pan().x.load();
  const double vy = map_pan().y.load();
  int16_t dx = 0, dy = 0;
  {
    // The lock is released at the end of this block, before the game's pan function runs, so no
    // guest code runs while it is held.
    PanTiming& timing = pan_timing();
    std::lock_guard guard(timing.lock);
    const double now = thread_clock_now(state);
    // The first step after a reset only records the time. The lower bound gives 0 if the clock
    // reads earlier than before.
    const double dt = timing.last == 0 ? 0 : std::clamp(now - timing.last, 0.0, LONGEST_PAN_STEP);
    timing.last = now;
    dx = pan_units(vx, dt, timing.carry_x);
    dy = pan_units(vy, dt, timing.carry_y);
  }
  if (dx == 0 && dy == 0) return;
  const uint32_t sp = cpu.r[13];
  // Makes room on the guest's stack for the argument the pan function reads through a pointer. The
  // step takes 4 bytes, but sp moves by 8 to keep the alignment that ARM calls expect.
  cpu.r[13] = sp - 8;
  // dx goes in the low half, which is at the lower address in little-endian memory. The cast to
  // uint16_t keeps the sign bits of dx out of dy's half: dx 3 and dy -2 give 0xFFFE0003.
  memory.write_u32(cpu.r[13], uint32_t(uint16_t(dy)) << 16 | uint16_t(dx));
  call_game(cpu, MAP_PAN, {map, cpu.r[13]});
  cpu.r[13] = sp;
}

void note_page_step(RuntimeState& state, Cpu& cpu, uint32_t page) {
  const GuestMemory& memory = state.core.memory;
  const int32_t step = screen_cells().phone_arrow_request.exchange(0);
  if (step == 0) return;
  const uint32_t pages = memory.read_u32(page + PAGE_NOTE_PAGES);
  // A refused step ends here: the game's pager is not asked to turn.
  if (pages == 0) {
    queue_ui_sound("ui_dud");
    return;
  }
  const uint32_t current = memory.read_u16(page + PAGE_NOTE_CURRENT);
  const uint32_t total = memory.read_u16(pages + NOTE_PAGE_COUNT);
  // Pages count from 0: with 3 pages, a step forward from page 2 is refused because 2 + 1 < 3 is
  // false.
  if (!((step > 0 && current + 1 < total) || (step < 0 && current != 0))) {
    queue_ui_sound("ui_dud");
    return;
  }
  call_game(cpu, step > 0 ? NOTE_NEXT_PAGE : NOTE_PREVIOUS_PAGE, {page + PAGE_NOTE_PAGER});
  queue_ui_sound("ui_highlight");
  const uint32_t shown =
      memory.read_u32(page + PAGE_NOTE_PAGES) == 0 ? 1 : memory.read_u16(page + PAGE_NOTE_CURRENT) + 1u;
  input_log(fmt::format("note: page {} of {}", shown, total));
}

// Has the game list the log from another first entry, keeping the
// selected entry selected.
void page_log(const GuestMemory& memory, Cpu& cpu, uint32_t page, int32_t step, uint32_t settled, int32_t selected,
              uint32_t view, int32_t scroll) {
  ListBook& b = book();
  const int64_t first = b.log_first.load();
  const int64_t visible = b.log_visible.load();
  // Without a cursor step the list must have been at rest for a few calls first, so the rows are
  // not exchanged while it still scrolls.
  if (visible <= LOG_SHOWN || (step == 0 && settled < PAGING_SETTLED_CALLS)) return;
  const int64_t max_first = visible - LOG_SHOWN;
  if (!((selected == 0 && first != 0) || (first < max_first && selected >= LOG_PAGE_ON_ROW))) return;
  // With 50 visible entries, first 0 and row 18 selected, the new first is 0 + 18 - 9 = 9, below
  // the limit of 31. The same entry is then row 9, and the scroll changes by (0 - 9) x 40 = -360,
  // which keeps it at the same height.
  const int64_t new_first = std::min(std::max<int64_t>(first + selected - LOG_MIDDLE_ROW, 0), max_first);
  if (new_first == first) return;
  const int64_t new_scroll = scroll + (first - new_first) * ROW_PITCH;
  // Stored before the rebuild, because phone_log_hook reads it to decide which entries the builder
  // sees.
  b.log_first.store(uint32_t(new_first));
  memory.write_u32(page + PAGE_SELECTED, uint32_t(first + selected - new_first));
  b.log_paging.store(true);
  call_game(cpu, LOG_LIST_REBUILD, {page + PAGE_LIST});
  b.log_paging.store(false);
  memory.write_u16(view + LIST_VIEW_SCROLL, uint16_t(new_scroll));
  // Recorded here too, so that the next step does not take this jump for a scroll by the player
  // and start the settling count again.
  b.scroll.store(int32_t(new_scroll));
  input_log(fmt::format("log: entries {} to {} of {}", new_first + 1, new_first + LOG_SHOWN, visible));
}

// The list cursor of the three list pages: the asked step, the row chosen
// once the list is still, and the log's paging.
void step_phone_list(const RuntimeState& state, Cpu& cpu, uint32_t page, int32_t step, PhonePageRow row) {
  const GuestMemory& memory = state.core.memory;
  ListBook& b = book();
  const uint32_t count = memory.read_u32(page + PAGE_LIST_COUNT);
  const int32_t selected = int32_t(memory.read_u32(page + PAGE_SELECTED));
  const uint32_t view = memory.read_u32(page + PAGE_LIST_VIEW);
  const int32_t scroll = read_i16(memory, view + LIST_VIEW_SCROLL);

  const bool idle = list_fingers_idle(state);
  const bool entered = b.page_entered.exchange(false);
  const int32_t previous = b.scroll.exchange(scroll);
  // Any cursor step or scroll restarts the count. fetch_add gives the value before the addition,
  // so settled is 0 in the step that saw the change.
  if (step != 0 || previous != scroll) b.settle.store(0);
  const uint32_t settled = b.settle.fetch_add(1);

  const bool unselected = selected < 0 && count != 0;
  // The log and the key items take row 0 as soon as they are entered, without waiting for the list
  // to settle. The items page waits and then takes the row at rest.
  const bool first_on_entry = entered && (row == PhonePageRow::Log || row == PhonePageRow::KeyItems);
  const bool select = unselected && (step != 0 || (idle && (settled >= SETTLED_CALLS || first_on_entry)));
  // Paging comes before the cursor call, so a step from the last listed row still has a row to go
  // to. In the example in page_log, the entry moves to row 9 and a step down then goes to row 10.
  if (row == PhonePageRow::Log && idle && !unselected) {
    page_log(memory, cpu, page, step, settled, selected, view, scroll);
  }
  if (!select && step == 0) return;

  const uint8_t flags = memory.read_u8(page + PAGE_LIST_FLAGS);
  // The flag is set just around the select and cursor calls. The whole old byte is written back
  // afterwards, also when the guest stopped in between.
  memory.write_u8(page + PAGE_LIST_FLAGS, flags | CURSOR_CALL_FLAG);
  if (select) {
    int64_t target = 0;
    if (!first_on_entry) {
      const int64_t below = int64_t(b.scroll.load()) + MIDDLE_ROW_OFFSET;
      // Rounded toward minus infinity, as rows above the list count too.
      const int64_t floored = below >= 0 ? below / ROW_PITCH : -((-below + ROW_PITCH - 1) / ROW_PITCH);
      // A selection is made here only when count is not 0, so the upper bound is never below the
      // lower one. With 2 rows, a computed row 5 becomes row 1.
      target = std::clamp<int64_t>(floored, 0, int64_t(count) - 1);
    }
    call_game(cpu, LIST_SELECT_ROW, {page + PAGE_LIST, uint32_t(target)});
  }
  bool moved = false;
  // With nothing selected, a cursor step first selects a row above and then moves one on from it.
  if (step != 0) moved = call_game(cpu, step > 0 ? LIST_CURSOR_DOWN : LIST_CURSOR_UP, {page + PAGE_LIST}) != 0;
  memory.write_u8(page + PAGE_LIST_FLAGS, flags);

  if (!select && !moved) return;
  if (const uint32_t entry = call_game(cpu, LIST_SELECTED_ENTRY, {page + PAGE_LIST}); entry != 0) {
    call_game(cpu, virtual_method(memory, page, VTABLE_SHOW_ENTRY), {page, entry, 0});
  }
  call_game(cpu, LIST_PAGE_REFRESH, {page});
}

PhonePageState list_page_state(const GuestMemory& memory, uint32_t page, PhonePageRow row) {
  const uint32_t count = std::min(memory.read_u32(page + PAGE_LIST_COUNT), MAX_ROWS);
  // Read unsigned, so "none selected" becomes a huge number and fails the comparison with count
  // below. A selected row past the cap of 64 is not reported either.
  const uint32_t selected = memory.read_u32(page + PAGE_SELECTED);
  PhonePageState state{row, std::nullopt, {}, count, 0};
  if (selected < count) {
    state.selected = selected;
    // Until the list has settled, the offset stays 0.
    if (book().settle.load() >= OFFSET_SETTLED_CALLS) {
      state.list_offset = float(int64_t(selected) * ROW_PITCH - book().scroll.load() - ROW_OFFSET);
    }
  }
  return state;
}

// The rows' rectangles of the item actions and confirm pages: each row
// view's frame, moved by the frames of its parents. Nothing once the guest
// stopped.
std::optional<PhonePageState> row_page_state(const GuestMemory& memory, Cpu& cpu, uint32_t page, PhonePageRow row) {
  const uint32_t count = std::min(memory.read_u32(page + PAGE_ROWS_COUNT), MAX_ROWS);
  const uint32_t selected = memory.read_u32(page + PAGE_SELECTED);
  const uint32_t views = memory.read_u32(page + PAGE_ROW_VIEWS);
  PhonePageState state{row, std::nullopt, {}, count, 0};
  if (selected < count) state.selected = selected;
  const uint32_t sp = cpu.r[13];
  const uint32_t area = sp - 32;
  // sp is lowered past the 32-byte result area so that the called function's own pushes land below
  // it and do not overwrite the frame.
  cpu.r[13] = area;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t view = memory.read_u32(views + 4 * i);
    ScreenRect rect;
    for (uint32_t depth = 0; depth < MAX_VIEW_DEPTH && view != 0; ++depth) {
      call_game(cpu, VIEW_FRAME, {area, view});
      // Positions add up along the parents, while the size comes from the row's own view. A row at
      // (4, 10) in a parent at (0, 60) ends up at (4, 70).
      rect.x += read_i16(memory, area);
      rect.y += read_i16(memory, area + 2);
      if (depth == 0) {
        rect.w = read_i16(memory, area + 4);
        rect.h = read_i16(memory, area + 6);
      }
      view = memory.read_u32(view + VIEW_PARENT);
    }
    state.row_rects.push_back(rect);
  }
  cpu.r[13] = sp;
  // A stop leaves rectangles with stale or partial numbers. The caller then keeps the state
  // published before.
  if (stopped(cpu)) return std::nullopt;
  return state;
}

// At the game's per-frame function: the list step asked for, and the
// current page's state for the input side.
void phone_frame_step(RuntimeState& state, Cpu& cpu, uint64_t frame) {
  // Taken before the page is known, so a step asked for on a page without a list is dropped and
  // does not move the cursor of a later page.
  const int32_t step = screen_cells().phone_page_request.exchange(0);
  const PhonePage* latest = latest_phone_page(frame, ROW_REQUEST_FRAMES);
  if (!latest) {
    set_slot(std::nullopt);
    return;
  }
  const GuestMemory& memory = state.core.memory;
  const uint32_t page = latest->page.load();
  const PhonePageRow row = row_of(*latest);
  switch (row) {
    case PhonePageRow::Map:
    case PhonePageRow::Options:
    case PhonePageRow::Note:
      set_slot(std::nullopt);
      return;
    case PhonePageRow::Examine:
      set_slot(PhonePageState{row, std::nullopt, {}, 0, 0});
      return;
    case PhonePageRow::Items:
    case PhonePageRow::Log:
    case PhonePageRow::KeyItems:
      step_phone_list(state, cpu, page, step, row);
      set_slot(list_page_state(memory, page, row));
      return;
    case PhonePageRow::ItemActions:
    case PhonePageRow::Confirm:
      if (std::optional<PhonePageState> rows = row_page_state(memory, cpu, page, row)) set_slot(std::move(rows));
      return;
  }
}

// A row request, carried out in the call of the page it was meant for.
void take_row_request(const GuestMemory& memory, Cpu& cpu, const PhonePage& row, uint32_t page, uint32_t event,
                      uint64_t frame) {
  ScreenCells& cells = screen_cells();
  if (cells.phone_row_request.load() == 0) return;
  // A request is left waiting while a different page is the latest one, and also when this call is
  // not an "up" event.
  if (latest_phone_page(frame, ROW_REQUEST_FRAMES) != &row) return;
  if (event_kind(memory, cpu, event) != EVENT_UP || stopped(cpu)) return;
  switch (row_of(row)) {
    case PhonePageRow::Items:
    case PhonePageRow::Log:
      // A cursor step still waiting moves the row first.
      if (cells.phone_page_request.load() != 0) return;
      // Taken before the activation, so it is used up even when no row is selected and nothing is
      // called.
      cells.phone_row_request.exchange(0);
      if (int32_t(memory.read_u32(page + PAGE_SELECTED)) >= 0) call_game(cpu, LIST_ACTIVATE_ROW, {page, event});
      return;
    case PhonePageRow::KeyItems:
      if (cells.phone_page_request.load() != 0) return;
      cells.phone_row_request.exchange(0);
      return;
    case PhonePageRow::Map:
    case PhonePageRow::Options:
    case PhonePageRow::Examine:
    case PhonePageRow::Note:
      cells.phone_row_request.exchange(0);
      return;
    case PhonePageRow::ItemActions:
    case PhonePageRow::Confirm: {
      // The cell holds the row plus 1, as 0 means no request: a value of 3 chooses row 2. A row
      // past the page's count is dropped.
      const uint32_t value = cells.phone_row_request.exchange(0);
      if (value == 0) return;
      const uint32_t chosen = value - 1;
      if (chosen >= memory.read_u32(page + PAGE_ROWS_COUNT)) return;
      call_game(cpu, LIST_SELECT_ROW, {page + PAGE_LIST, chosen});
      const uint32_t entry = call_game(cpu, ROWS_SELECTED_ENTRY, {page + PAGE_LIST});
      call_game(cpu, virtual_method(memory, page, VTABLE_CHOOSE_ROW), {page, chosen, entry, event});
      call_game(cpu, AFTER_ROW_CHOSEN, {memory.read_u32(page + 4), 1});
      return;
    }
  }
}

// One zeroed shown byte and the value it had.
struct ShownByte {
  uint32_t address = 0;
  uint8_t value = 0;
};

// The shown bytes of the visible entries of the game's log, in array order.
std::vector<uint32_t> visible_log_entries(const GuestMemory& memory) {
  const uint32_t owner = memory.read_u32(LOG_OWNER_POINTER);
  const uint32_t entries = memory.read_u32(owner + 0x08);
  const uint32_t listed = memory.read_u32(owner + 0x0C);
  // How many entries fit between the array's start and the end of guest memory, so a bad count
  // cannot carry the walk past it.
  const uint64_t fit = (GUEST_MEMORY_SIZE - entries) / LOG_ENTRY_SIZE;
  const uint64_t walked = std::min({uint64_t(listed), MAX_LOG_ENTRIES, fit});
  if (walked < listed) input_log(fmt::format("log: {} of the game's {} entries read", walked, listed));
  std::vector<uint32_t> visible;
  for (uint64_t i = 0; i < walked; ++i) {
    const uint32_t entry = entries + uint32_t(i * LOG_ENTRY_SIZE);
    const uint32_t object = memory.read_u32(entry);
    const uint32_t display = memory.read_u32(entry + 4);
    const uint8_t shown = memory.read_u8(display + 4);
    if ((memory.read_u16(object + 0x14) & 0x240) != 0 && shown != 0 && memory.read_u32(display) != 0) {
      visible.push_back(display + 4);
    }
  }
  return visible;
}

}  // namespace

std::span<PhonePage> phone_pages() { return page_table().rows; }

MapFloors map_floors(const GuestMemory& memory, uint32_t page) {
  const uint32_t map = memory.read_u32(page + PAGE_MAP);
  if (map == 0) return {};
  return {memory.read_u8(map + MAP_FLOOR), memory.read_u32(map + MAP_FLOOR_COUNT)};
}

NotePages note_pages(const GuestMemory& memory, uint32_t page) {
  const uint32_t pages = memory.read_u32(page + PAGE_NOTE_PAGES);
  if (pages == 0) return {};
  return {memory.read_u16(page + PAGE_NOTE_CURRENT), memory.read_u16(pages + NOTE_PAGE_COUNT)};
}

// The highest stamp wins, and on a tie the later row in the table. If even that stamp is outside
// the window, there is no current page.
const PhonePage* latest_phone_page(uint64_t frame, uint64_t frames) {
  const PhonePage* best = nullptr;
  FrameStamp best_stamp = 0;
  for (const PhonePage& row : page_table().rows) {
    const FrameStamp stamp = row.stamp.load();
    if (stamp >= best_stamp) {
      best = &row;
      best_stamp = stamp;
    }
  }
  return best && stamp_within(best_stamp, frame, frames) ? best : nullptr;
}

MapPan& map_pan() {
  static MapPan pan;
  return pan;
}

void reset_phone_records() {
  // A static record added to the phone must be listed here as well, or its contents outlive the
  // reset.
  rebuild_record(page_table());
  rebuild_record(book());
  rebuild_record(page_slot());
  rebuild_record(pointer_cell());
  rebuild_record(pan_timing());
  rebuild_record(map_pan());
}

void set_pointer_state(const PointerState& state) {
  PointerCell& cell = pointer_cell();
  std::lock_guard guard(cell.lock);
  cell.state = state;
}

const ScreenLayout* current_phone_page(uint64_t frame) {
  const PhonePage* latest = latest_phone_page(frame, CURRENT_PAGE_FRAMES);
  return latest ? latest->layout : nullptr;
}

std::optional<PhonePageState> phone_page_state(const ScreenLayout& layout) {
  PageSlot& slot = page_slot();
  std::lock_guard guard(slot.lock);
  // Layouts are compared by address, so the caller must pass the same object as the page table
  // holds; an equal copy finds nothing.
  if (!slot.state || page_table().rows[size_t(slot.state->page)].layout != &layout) return std::nullopt;
  return slot.state;
}

void phone_hook(RuntimeState& state, Cpu& cpu, uint32_t address, uint64_t frame) {
  if (address == FRAME_FUNCTION) {
    phone_frame_step(state, cpu, frame);
    return;
  }
  auto& rows = page_table().rows;
  auto found = std::find_if(rows.begin(), rows.end(), [address](const PhonePage& r) { return r.function == address; });
  if (found == rows.end()) return;
  PhonePage& row = *found;
  const GuestMemory& memory = state.core.memory;
  // Both registers are read before event_kind calls the game, which passes its own argument in r0.
  const uint32_t page = cpu.r[0];
  const uint32_t event = cpu.r[1];
  const uint32_t kind = event_kind(memory, cpu, event);
  if (stopped(cpu)) return;
  if (kind == EVENT_CLOSES) {
    // Seen one frame earlier, so the page leaves every window a frame sooner.
    row.stamp.store(std::min(row.stamp.load(), frame));
    return;
  }
  row.stamp.store(frame + 1);
  row.page.store(page);
  if (kind == EVENT_OPENS) {
    ListBook& b = book();
    // Requests still waiting here were meant for an earlier page, so opening drops them. Only
    // page_entered is raised, for the next list step.
    b.page_entered.store(true);
    b.settle.store(0);
    screen_cells().phone_page_request.store(0);
    screen_cells().phone_row_request.store(0);
    reset_phone_arrows();
  } else if (kind == EVENT_UP) {
    if (row_of(row) == PhonePageRow::Map) map_page_step(state, cpu, page);
    if (row_of(row) == PhonePageRow::Note) note_page_step(state, cpu, page);
  }
  take_row_request(memory, cpu, row, page, event, frame);
}

bool phone_log_hook(RuntimeState& state, Cpu& cpu, uint32_t address) {
  ListBook& b = book();
  if (address != PHONE_LOG_FUNCTION || cpu.r[3] != LOG_BUILD_MARK || b.log_busy.load()) return false;
  const GuestMemory& memory = state.core.memory;
  const std::vector<uint32_t> visible = visible_log_entries(memory);
  const uint32_t count = uint32_t(visible.size());
  b.log_visible.store(count);
  const PhonePage& note = page_table().rows[size_t(PhonePageRow::Note)];
  // A fresh build starts from the first entry. It keeps the window during a paging rebuild and
  // shortly after a note was shown, so the log comes back where it was left.
  if (!b.log_paging.load() && !stamp_within(note.stamp.load(), current_frame(state), NOTE_HOLDS_LOG_FRAMES)) {
    b.log_first.store(0);
  }
  // Pulled back when the log has become shorter: with 50 visible entries the last window starts at
  // 31. With 19 or fewer it starts at 0, and the hook leaves the build alone.
  const uint32_t first = std::min(b.log_first.load(), count > LOG_SHOWN ? count - LOG_SHOWN : 0);
  b.log_first.store(first);
  if (count <= LOG_SHOWN) return false;

  // Entries outside the window are hidden by zeroing their shown bytes during the build. If two
  // share a byte, the second saves 0, so the restore below runs backwards and ends with the
  // original value.
  std::vector<ShownByte> zeroed;
  for (uint32_t i = 0; i < count; ++i) {
    if (i >= first && i < first + LOG_SHOWN) continue;
    // Read now, not at the walk: two entries may share one display.
    zeroed.push_back({visible[i], memory.read_u8(visible[i])});
    memory.write_u8(visible[i], 0);
  }
  b.log_busy.store(true);
  const uint32_t result = call_game(cpu, PHONE_LOG_FUNCTION, {});
  b.log_busy.store(false);
  // Put back whatever the builder did, a stop included.
  for (auto it = zeroed.rbegin(); it != zeroed.rend(); ++it) memory.write_u8(it->address, it->value);
  cpu.r[0] = result;
  return true;
}

PhoneArrowHit phone_arrow_at(const RuntimeState& state, uint64_t frame, float x, float y) {
  const PhonePage* latest = latest_phone_page(frame, ARROW_FRAMES);
  if (!latest) return {};
  const GuestMemory& memory = state.core.memory;
  const uint32_t page = latest->page.load();
  if (row_of(*latest) == PhonePageRow::Map) {
    const MapFloors floors = map_floors(memory, page);
    const bool arrow_column = x >= 434.35f && x < 479.65f;
    // The second value is the floor step, 0 where the point is in the arrow strip but there is no
    // floor to go to. The bounds match the rectangles in phone_arrow_hover_rect, such as 87.35 +
    // 100.65 = 188.
    if (arrow_column && y >= 87.35f && y < 188 && uint64_t(floors.floor) + 1 < floors.count) return {true, 1};
    if (arrow_column && y >= 191.35f && y < 292 && floors.floor != 0) return {true, -1};
    return {x >= 425 && x < 480 && y >= 60 && y < 320, 0};
  }
  if (row_of(*latest) == PhonePageRow::Note) {
    const NotePages pages = note_pages(memory, page);
    if (y >= 89) return {};
    if (x < 47) return {true, int8_t(pages.current != 0 ? -1 : 0)};
    if (x >= 433) return {true, int8_t(pages.current + 1 < pages.total ? 1 : 0)};
  }
  return {};
}

std::optional<ScreenRect> phone_arrow_hover_rect(const RuntimeState& state, uint64_t frame) {
  PointerState pointer;
  {
    // Copied under the lock, which is released before guest memory is read for the hit test.
    PointerCell& cell = pointer_cell();
    std::lock_guard guard(cell.lock);
    pointer = cell.state;
  }
  if (!pointer.shown) return std::nullopt;
  const PhoneArrowHit hit = phone_arrow_at(state, frame, pointer.x, pointer.y);
  if (hit == PhoneArrowHit{true, -1}) return ScreenRect{434.35f, 191.35f, 45.3f, 100.65f};
  if (hit == PhoneArrowHit{true, 1}) return ScreenRect{434.35f, 87.35f, 45.3f, 100.65f};
  return std::nullopt;
}

SelectionRect phone_selection_rect(const RuntimeState& state, uint64_t frame, SelectionRect current) {
  // A fake overlay's rectangle goes before everything else, even when no phone page is current.
  if (const ScreenOverlayFake* f = screen_overlay_fake(); f && f->phone_rect) return *f->phone_rect;
  const PhonePage* latest = latest_phone_page(frame, ARROW_FRAMES);
  if (!latest) return current;
  const GuestMemory& memory = state.core.memory;
  const uint32_t page = latest->page.load();
  switch (row_of(*latest)) {
    case PhonePageRow::Items:
    case PhonePageRow::Log:
    case PhonePageRow::KeyItems: {
      const uint32_t view = memory.read_u32(page + PAGE_LIST_VIEW);
      const uint32_t selected = memory.read_u32(page + PAGE_SELECTED);
      if (view == 0 || selected >= memory.read_u32(page + PAGE_LIST_COUNT)) return {};
      const int64_t top = int64_t(selected) * ROW_PITCH - read_i16(memory, view + LIST_VIEW_SCROLL) - ROW_OFFSET +
                          TEMPLATE_ROW_TOP;
      // The rectangle is cut to y 69 to 189. A top at 171 gives a height of 189 - 171 = 18, and a
      // top at 45 gives y 69 and a height of 12. A remainder of 8 or less shows no selection.
      const int64_t y0 = std::max<int64_t>(top, 69);
      const int64_t h = std::min<int64_t>(top + 36, 189) - y0;
      if (h <= 8) return {};
      return SelectionRect{1, 51, float(y0), 372, float(h)};
    }
    case PhonePageRow::Map: {
      const std::optional<ScreenRect> hover = phone_arrow_hover_rect(state, frame);
      if (!hover) return {};
      return SelectionRect{1, hover->x, hover->y, hover->w, hover->h};
    }
    case PhonePageRow::Note:
      return {};
    case PhonePageRow::Options:
    case PhonePageRow::ItemActions:
    case PhonePageRow::Examine:
    case PhonePageRow::Confirm:
      return current;
  }
  return current;
}

}  // namespace zuk::run
