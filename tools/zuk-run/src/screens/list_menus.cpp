/*
 * Turns the game's list menu objects into screen rows and feeds taps and scrolls back into them.
 * The hook asks the phase object where the menu stands: opening clears the list and most cells,
 * running pushes a pending scroll, collects the rows and then carries out a queued tap, and
 * closing lowers the open flag. The functions for the input and drawing side work from the rows
 * collected last, so a request takes effect in the menu's next running call. A guest call that
 * stops ends that call's work early.
 */
#include "screens/list_menus.h"

#include <algorithm>
#include <mutex>

#include "common/fatal.h"
#include "core/cpu.h"
#include "core/game_calls.h"
#include "core/guest_memory.h"
#include "core/record_reset.h"
#include "core/runtime_state.h"
#include "screens/game_screens.h"
#include "screens/screen_addresses.h"
#include "screens/screen_overlays.h"
#include "screens/screen_records.h"

namespace zuk::run {

namespace {

// The fixed part of a menu's entry; MenuTable copies it into a MenuScreen, whose atomics hold the
// changing part.
struct MenuRow {
  std::string_view layout;
  float highlight_width;
  float row_gap;
};

// Table order; the functions are MENU_SCREEN_FUNCTIONS in the same order.
constexpr MenuRow MENU_ROWS[] = {
    {"load game", 220, 4},   {"save list", 368, 4},    {"mercenary: stage", 220, 4}, {"mercenary: weapons", 368, 4},
    {"high scores", 220, 4}, {"story scores", 368, 6}, {"story score", 0, 0},        {"mercenary scores", 0, 0},
    {"credits", 0, 0},       {"unlocked", 0, 0},       {"carried over", 0, 0},
};
constexpr size_t MENU_COUNT = std::size(MENU_ROWS);
// Rows and functions are paired by index alone, so a new menu needs an entry at the same place in
// both tables.
static_assert(MENU_COUNT == std::size(MENU_SCREEN_FUNCTIONS));

// Filled in its constructor, so a newly built table has its layouts and functions in place and
// every menu closed.
struct MenuTable {
  std::array<MenuScreen, MENU_COUNT> rows;
  MenuTable() {
    for (size_t i = 0; i < MENU_COUNT; ++i) {
      rows[i].layout = screen_layout(MENU_ROWS[i].layout);
      // A misspelt name must not pass for "no list menu".
      if (!rows[i].layout) fatal("unknown screen layout");
      rows[i].function = MENU_SCREEN_FUNCTIONS[i];
      rows[i].highlight_width = MENU_ROWS[i].highlight_width;
      rows[i].row_gap = MENU_ROWS[i].row_gap;
    }
  }
};

MenuTable& menu_table_record() {
  static MenuTable table;
  return table;
}

std::array<MenuScreen, MENU_COUNT>& menu_table() { return menu_table_record().rows; }

// These texts are the link between menu_items_of, which hands them out, and parse_row_name, which
// takes them back. Raising MAX_MENU_ITEMS needs new names here, or the added entries would be
// empty texts.
constexpr std::string_view ROW_NAMES[MAX_MENU_ITEMS] = {
    "row 1", "row 2", "row 3", "row 4", "row 5", "row 6", "row 7", "row 8", "row 9", "row 10", "row 11", "row 12",
};

constexpr uint64_t MENU_FRAMES = 10;

// The save list shows 5 rows of 40 units in the band y 94..294, and keeps
// at least 14 units of a highlighted row inside the band.
constexpr int64_t SAVE_ROW_HEIGHT = 40;
constexpr int64_t SAVE_VISIBLE_ROWS = 5;
constexpr float SAVE_BAND_TOP = 94;
constexpr float SAVE_BAND_BOTTOM = 294;
constexpr float SAVE_ROW_KEPT = 14;

// The game's menu, item and save objects.
constexpr uint32_t PHASE_METHOD_OFFSET = 24;
// Like the phase method, an offset into the table the object's first word points to, so two reads
// lead to the function.
constexpr uint32_t CHOSEN_METHOD_OFFSET = 12;
constexpr uint32_t MENU_GAME_OBJECT = 0x4;
// Added to the menu's address and not read through: the list is part of the menu object, while the
// game object at 4 is a pointer.
constexpr uint32_t MENU_LIST = 0x8;
constexpr uint32_t MENU_ITEM_ARRAY = 0xC;
constexpr uint32_t MENU_ITEM_COUNT = 0x10;
constexpr uint32_t ITEM_FLAGS = 0xC;
constexpr uint32_t ITEM_COUNTED_FLAGS = 0x800 | 0x8;
constexpr uint32_t ITEM_PARENT = 0x3C;
constexpr uint32_t ITEM_SHOWN = 0x96;
// The same offset as ITEM_SHOWN but in another object and width: one byte in an item, a signed
// 16-bit scroll in its container.
constexpr uint32_t CONTAINER_SCROLL = 0x96;
constexpr uint32_t GAME_STAGE_INDEX = 0xA30;
constexpr uint32_t SAVE_UNLOCKED_STORY_ROWS = 0x2FC;
// Bounds the climb through the parents, so a chain that loops cannot keep the hook calling guest
// code for ever.
constexpr size_t MAX_PARENTS = 9;

constexpr uint32_t PHASE_OPENING = 1;
constexpr uint32_t PHASE_CLOSING = 2;
constexpr uint32_t PHASE_RUNNING = 3;

// The stack room the two calls with stack data get below sp.
constexpr uint32_t RECT_STACK_BYTES = 32;
constexpr uint32_t SCROLL_STACK_BYTES = 8;

std::mutex list_lock;
// Guarded by list_lock.
std::optional<CollectedMenuItems> item_list;

bool stopped(const Cpu& cpu) { return cpu.stop_kind != STOP_NONE; }

// Rounds towards minus infinity, for a positive divisor, where plain division rounds towards 0:
// -27 by 40 gives -1, and 59 by 40 gives 1.
int64_t floor_div(int64_t value, int64_t divisor) {
  const int64_t quotient = value / divisor;
  return quotient * divisor > value ? quotient - 1 : quotient;
}

// Signed halfwords in the order the game writes them.
struct GuestRect {
  int16_t x = 0, y = 0, w = 0, h = 0;
};

// The object's rectangle relative to its parent, which the game writes into
// the stack room it is given; sp is back as it was, also after a stop.
GuestRect object_rect(const GuestMemory& memory, Cpu& cpu, uint32_t object) {
  const uint32_t sp = cpu.r[13];
  const uint32_t room = sp - RECT_STACK_BYTES;
  // A function that writes nothing gives an empty rectangle, not old stack
  // bytes.
  memory.write_u64(room, 0);
  // sp has to move down to the room, or the callee's own pushes would overwrite the result.
  cpu.r[13] = room;
  const uint32_t args[] = {room, object};
  call_guest_function(cpu, OBJECT_RECT_FUNCTION, args);
  cpu.r[13] = sp;
  // Read as signed, so a parent left of the origin works: 0xFFF6 is -10.
  auto half = [&](uint32_t k) { return int16_t(memory.read_u16(room + 2 * k)); };
  return {half(0), half(1), half(2), half(3)};
}

// Moves the save list to the offset, passed as 16.16 fixed point on the
// stack; sp is back as it was, also after a stop.
void scroll_save_list(const GuestMemory& memory, Cpu& cpu, uint32_t container, int32_t offset) {
  const uint32_t sp = cpu.r[13];
  const uint32_t room = sp - SCROLL_STACK_BYTES;
  // An offset of 80, two rows, is written as 0x500000; the function gets the address of this word,
  // not the value.
  memory.write_u32(room, uint32_t(offset) << 16);
  cpu.r[13] = room;
  const uint32_t args[] = {container, room};
  call_guest_function(cpu, SAVE_LIST_SCROLL_FUNCTION, args);
  cpu.r[13] = sp;
}

// Starts a menu from a known state: no rows, no tap and scroll offset 0.
void open_menu(const GuestMemory& memory, size_t row, uint32_t menu_object, uint64_t frame) {
  {
    std::lock_guard lock(list_lock);
    // Rows of the menu before must not be offered under this one until its first running call has
    // collected its own.
    item_list.reset();
  }
  MenuCells& cells = menu_cells();
  cells.menu_tap_item.store(0);
  cells.menu_scroll_offset.store(0);
  // The save list starts with a scroll due, so the game's list is moved to offset 0 as well.
  cells.menu_scroll_pending.store(row == SAVE_LIST_ROW);
  // Closing does not clear this cell, so the exchange still tells which menu was opened last.
  const uint32_t previous = cells.open_list_menu.exchange(uint32_t(row + 1));
  uint32_t restore = 0;
  if (row == MERCENARY_STAGE_ROW && previous == MERCENARY_WEAPONS_ROW + 1) {
    // Coming back from the weapons menu, stage index 2 is kept as 3; 0 stays free for "nothing to
    // restore".
    restore = memory.read_u32(memory.read_u32(menu_object + MENU_GAME_OBJECT) + GAME_STAGE_INDEX) + 1;
  }
  cells.stage_row_to_restore.store(restore);
  MenuScreen& menu = menu_table()[row];
  menu.stamp.store(frame + 1);
  // Raised after the stamp, so a reader that sees the menu open does not find the stamp of an
  // earlier opening.
  menu.open.store(true);
}

// The shown and counted items among the first 12, with their rectangles
// on the screen; none once a guest call stopped.
std::optional<std::vector<MenuItem>> collect_items(const GuestMemory& memory, Cpu& cpu, size_t row,
                                                   uint32_t menu_object) {
  std::vector<MenuItem> items;
  // Empty is a valid answer here and lets the caller go on; none is kept for a stopped guest.
  if (menu_table()[row].highlight_width <= 0) return items;
  const uint32_t array = memory.read_u32(menu_object + MENU_ITEM_ARRAY);
  const uint32_t count = std::min<uint32_t>(memory.read_u32(menu_object + MENU_ITEM_COUNT), MAX_MENU_ITEMS);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t item = memory.read_u32(array + 4 * i);
    if (memory.read_u8(item + ITEM_SHOWN) == 0) continue;
    // Both flag bits are required; an item with just one of them is left out.
    if ((memory.read_u32(item + ITEM_FLAGS) & ITEM_COUNTED_FLAGS) != ITEM_COUNTED_FLAGS) continue;
    const GuestRect own = object_rect(memory, cpu, item);
    if (stopped(cpu)) return std::nullopt;
    float x = own.x, y = own.y;
    uint32_t parent = memory.read_u32(item + ITEM_PARENT);
    // Rectangles are relative to the parent, so the offsets up the chain are added: an item at 10,
    // 40 in a parent at 20, 94 ends at 30, 134.
    for (size_t depth = 0; depth < MAX_PARENTS && parent != 0; ++depth) {
      const GuestRect offset = object_rect(memory, cpu, parent);
      if (stopped(cpu)) return std::nullopt;
      x += offset.x;
      y += offset.y;
      parent = memory.read_u32(parent + ITEM_PARENT);
    }
    // The scroll is not part of the rectangles: a row at y 214 in a list scrolled by 80 shows at
    // 134.
    if (row == SAVE_LIST_ROW) {
      y -= int16_t(memory.read_u16(memory.read_u32(item + ITEM_PARENT) + CONTAINER_SCROLL));
    }
    // The id is the index in the game's array, so items left out make gaps in the ids, and an id
    // is no index into this vector.
    items.push_back({i, x, y, float(own.w), float(own.h)});
  }
  if (row == STORY_SCORES_ROW) {
    const uint32_t unlocked = memory.read_u32(memory.read_u32(SAVE_OBJECT_POINTER) + SAVE_UNLOCKED_STORY_ROWS);
    // With 3 rows unlocked, ids 0 to 2 stay.
    std::erase_if(items, [unlocked](const MenuItem& item) { return item.id >= unlocked; });
  }
  return items;
}

// Carries out the queued tap when it is for this menu and a listed row:
// select, the list's answer, the menu's handler and, when the handler
// accepted, the game's next step.
void carry_out_tap(const GuestMemory& memory, Cpu& cpu, size_t row, uint32_t menu_object, uint32_t phase_object,
                   const std::vector<MenuItem>& items) {
  MenuCells& cells = menu_cells();
  // Taken out even when the checks below refuse it, so a tap for another menu cannot fire later.
  // The menu cell is read afterwards because the writer fills it first.
  const uint32_t tap = cells.menu_tap_item.exchange(0);
  if (tap == 0 || cells.menu_tap_menu.load() != row + 1) return;
  // A row that is hidden, locked or not collected in this very call cannot be chosen; tap 4 needs
  // an item with id 3.
  if (std::none_of(items.begin(), items.end(), [tap](const MenuItem& item) { return item.id + 1 == tap; })) return;
  const uint32_t id = tap - 1;
  const uint32_t list = menu_object + MENU_LIST;
  const uint32_t select[] = {list, id};
  call_guest_function(cpu, MENU_SELECT_FUNCTION, select);
  if (stopped(cpu)) return;
  // r1-r3 go in as the menu function received them.
  const uint32_t choice_args[] = {list};
  const uint32_t choice = call_guest_function(cpu, MENU_CHOICE_FUNCTION, choice_args);
  if (stopped(cpu)) return;
  // Looked up in the menu's own method table, so each kind of menu answers with its own handler.
  const uint32_t handler = memory.read_u32(memory.read_u32(menu_object) + CHOSEN_METHOD_OFFSET);
  const uint32_t handler_args[] = {menu_object, id, choice, phase_object};
  const uint32_t accepted = call_guest_function(cpu, handler, handler_args);
  if (stopped(cpu) || accepted == 0) return;
  const uint32_t next[] = {memory.read_u32(menu_object + MENU_GAME_OBJECT), 1};
  call_guest_function(cpu, MENU_ACCEPTED_FUNCTION, next);
}

void run_menu(const GuestMemory& memory, Cpu& cpu, size_t row, uint32_t menu_object, uint32_t phase_object) {
  MenuCells& cells = menu_cells();
  // The exchange comes last in the condition: while the list has no items the pending flag stays
  // set and the scroll waits for a later call.
  if (row == SAVE_LIST_ROW && memory.read_u32(menu_object + MENU_ITEM_COUNT) != 0 &&
      cells.menu_scroll_pending.exchange(false)) {
    // The container to scroll is found as the parent of the first item.
    const uint32_t first = memory.read_u32(memory.read_u32(menu_object + MENU_ITEM_ARRAY));
    scroll_save_list(memory, cpu, memory.read_u32(first + ITEM_PARENT), cells.menu_scroll_offset.load());
    if (stopped(cpu)) return;
  }
  // Collected after the scroll, as the rectangles depend on the container's scroll value.
  std::optional<std::vector<MenuItem>> items = collect_items(memory, cpu, row, menu_object);
  if (!items) return;
  {
    // The lock covers the copy alone; the tap below runs guest code, which must not happen under
    // it.
    std::lock_guard lock(list_lock);
    item_list = CollectedMenuItems{row, *items};
  }
  carry_out_tap(memory, cpu, row, menu_object, phase_object, *items);
}

void follow_menu(const GuestMemory& memory, Cpu& cpu, size_t row, uint64_t frame) {
  // Both registers are read before the phase call, which is free to overwrite them.
  const uint32_t menu_object = cpu.r[0];
  const uint32_t phase_object = cpu.r[1];
  const uint32_t phase_method = memory.read_u32(memory.read_u32(phase_object) + PHASE_METHOD_OFFSET);
  const uint32_t phase_args[] = {phase_object};
  const uint32_t phase = call_guest_function(cpu, phase_method, phase_args);
  if (stopped(cpu)) return;
  MenuScreen& menu = menu_table()[row];
  switch (phase) {
    case PHASE_OPENING:
      open_menu(memory, row, menu_object, frame);
      return;
    case PHASE_CLOSING:
      // The stamp, the rows and the cells stay as they are; the open flag alone takes the menu out
      // of latest_menu_screen.
      menu.open.store(false);
      return;
    case PHASE_RUNNING:
      // A running phase counts only after an opening one was seen, since that is what resets the
      // cells and the list.
      if (!menu.open.load()) return;
      menu.stamp.store(frame + 1);
      run_menu(memory, cpu, row, menu_object, phase_object);
      return;
    default:
      return;
  }
}

MenuRect rect_of(const MenuItem& item) { return {item.x, item.y, item.w, item.h}; }

}  // namespace

std::span<MenuScreen> menu_screens() { return menu_table(); }

std::optional<size_t> menu_row_of(const ScreenLayout& layout) {
  const auto& table = menu_table();
  // Layouts are compared by address, so the caller has to pass the very object screen_layout gave;
  // a copy with equal contents matches no menu.
  auto found = std::find_if(table.begin(), table.end(), [&](const MenuScreen& menu) { return menu.layout == &layout; });
  if (found == table.end()) return std::nullopt;
  return size_t(found - table.begin());
}

MenuCells& menu_cells() {
  static MenuCells cells;
  return cells;
}

void reset_list_menu_records() {
  rebuild_record(menu_table_record());
  rebuild_record(menu_cells());
  // The list lives outside both records and is dropped separately, under its own lock.
  std::lock_guard guard(list_lock);
  item_list.reset();
}

// The save list with "row 3" selected gives 2 and 3. An unknown layout or name puts 0 in its cell,
// which also wipes the previous highlight.
void publish_menu_highlight(const ScreenLayout* layout, std::optional<std::string_view> selected) {
  const std::optional<size_t> menu = layout ? menu_row_of(*layout) : std::nullopt;
  const std::optional<size_t> row = selected ? parse_row_name(*selected) : std::nullopt;
  MenuCells& cells = menu_cells();
  cells.menu_highlight_menu.store(menu ? uint32_t(*menu + 1) : 0);
  cells.menu_highlight_item.store(row ? uint32_t(*row + 1) : 0);
}

void menus_hook(RuntimeState& state, Cpu& cpu, uint32_t address, uint64_t frame) {
  auto& table = menu_table();
  auto found = std::find_if(table.begin(), table.end(), [address](const MenuScreen& m) { return m.function == address; });
  if (found == table.end()) return;
  const size_t row = size_t(found - table.begin());
  // A function that stopped may leave sp anywhere; the game's menu function
  // gets it back as it was.
  const uint32_t sp = cpu.r[13];
  follow_menu(state.core.memory, cpu, row, frame);
  cpu.r[13] = sp;
}

std::optional<size_t> latest_menu_screen(uint64_t frame) {
  std::optional<size_t> latest;
  FrameStamp latest_stamp = 0;
  const auto& table = menu_table();
  for (size_t row = 0; row < table.size(); ++row) {
    const FrameStamp stamp = table[row].stamp.load();
    // Both tests are needed: a closed menu can still have a recent stamp, and one that went away
    // without a closing phase still has its flag set.
    if (!table[row].open.load() || !stamp_within(stamp, frame, MENU_FRAMES)) continue;
    if (!latest || stamp >= latest_stamp) {
      latest = row;
      latest_stamp = stamp;
    }
  }
  return latest;
}

std::optional<CollectedMenuItems> collected_menu_items() {
  std::lock_guard lock(list_lock);
  return item_list;
}

uint64_t menu_item_count() {
  std::lock_guard lock(list_lock);
  return item_list && item_list->row == SAVE_LIST_ROW ? item_list->items.size() : 0;
}

void scroll_menu_to_row(int32_t row) {
  MenuCells& cells = menu_cells();
  const int64_t count = int64_t(menu_item_count());
  // The largest offset, with the last row at the bottom of the band: 10 rows give 200, and 5 or
  // fewer give 0.
  const int64_t max = std::max<int64_t>(count - SAVE_VISIBLE_ROWS, 0) * SAVE_ROW_HEIGHT;
  const int32_t old = cells.menu_scroll_offset.load();
  // The row now at the top, to the nearest row.
  int64_t top = floor_div(int64_t(old) + SAVE_ROW_HEIGHT / 2, SAVE_ROW_HEIGHT);
  // Moves no further than needed. From offset 0, row 7 allows top rows 3 to 7, so the top becomes
  // 3 and the offset 120, with row 7 the last one visible.
  top = std::max<int64_t>(std::clamp<int64_t>(top, int64_t(row) - (SAVE_VISIBLE_ROWS - 1), row), 0);
  const int32_t offset = int32_t(std::min(top * SAVE_ROW_HEIGHT, max));
  cells.menu_scroll_offset.store(offset);
  // An unchanged offset raises no flag, but one still waiting from before is left set.
  if (offset != old) cells.menu_scroll_pending.store(true);
}

int32_t clamp_to_visible_rows(int32_t row) {
  const int64_t offset = menu_cells().menu_scroll_offset.load();
  // A row counts as visible with at least 14 units inside the 200-unit band, hence 13 and 186. At
  // offset 0 that is rows 0 to 4; at offset 27 the first is row 1, as row 0 shows just 13 units.
  const int64_t first = std::max<int64_t>(floor_div(offset + 13, SAVE_ROW_HEIGHT), 0);
  const int64_t last =
      std::max(std::min(floor_div(offset + 186, SAVE_ROW_HEIGHT), int64_t(menu_item_count()) - 1), first);
  // With no rows collected, last is raised to first, so the answer is the first row at this
  // offset.
  return int32_t(row < first ? first : std::min<int64_t>(row, last));
}

std::optional<size_t> parse_row_name(std::string_view name) {
  const auto* found = std::find(std::begin(ROW_NAMES), std::end(ROW_NAMES), name);
  if (found == std::end(ROW_NAMES)) return std::nullopt;
  return size_t(found - std::begin(ROW_NAMES));
}

bool request_menu_row(const ScreenLayout& layout, std::string_view name) {
  const std::optional<size_t> index = parse_row_name(name);
  if (!index) return false;
  if (const std::optional<size_t> row = menu_row_of(layout)) {
    MenuCells& cells = menu_cells();
    // There is room for one tap: a second one before the menu's next running call replaces the
    // first.
    cells.menu_tap_menu.store(uint32_t(*row + 1));
    cells.menu_tap_item.store(uint32_t(*index + 1));
  }
  return true;
}

std::optional<std::vector<ScreenItem>> menu_items_of(const ScreenLayout& layout) {
  const std::optional<size_t> row = menu_row_of(layout);
  if (!row) return std::nullopt;
  std::vector<ScreenItem> screen_items;
  std::lock_guard lock(list_lock);
  if (!item_list || item_list->row != *row) return screen_items;
  for (const MenuItem& item : item_list->items) {
    const MenuRect rect = row_highlight_rect(*row, rect_of(item));
    // The name follows the id, not the position in the list: id 4 is "row 5" even when id 3 was
    // left out. Ids stay below MAX_MENU_ITEMS, which keeps the index in range.
    screen_items.push_back(
        ScreenItem{ROW_NAMES[item.id], rect.x, rect.y, rect.w, rect.h, std::nullopt, ALWAYS_AVAILABLE});
  }
  return screen_items;
}

// The highlight is centred on x 240 with the menu's own width; from the item it takes only y and
// height. A save row at y 94 and 40 high gives 56, 96, 368, 36.
MenuRect row_highlight_rect(size_t row, const MenuRect& item) {
  const MenuScreen& menu = menu_table()[std::min(row, MENU_COUNT - 1)];
  const float gap = menu.row_gap / 2;
  const float width = menu.highlight_width;
  MenuRect rect{240 - width / 2, item.y + gap, width, item.h - 2 * gap};
  if (row == SAVE_LIST_ROW) {
    // min over max, not std::clamp: a bounds pair from odd guest heights
    // may come reversed.
    const float y0 = std::min(std::max(item.y, SAVE_BAND_TOP + SAVE_ROW_KEPT - item.h),
                              SAVE_BAND_BOTTOM - SAVE_ROW_KEPT);
    // A row at y 60 and 40 high is first held at y 68 and then cut to the band, leaving 96 to 106.
    // A highlighted row scrolled out of view thus still shows a strip at the edge.
    const float top = std::max(y0 + gap, SAVE_BAND_TOP + gap);
    const float bottom = std::min(y0 + item.h - gap, SAVE_BAND_BOTTOM - gap);
    rect.y = top;
    rect.h = bottom - top;
  }
  return rect;
}

SelectionRect menu_selection_rect(uint64_t frame, SelectionRect given) {
  if (const ScreenOverlayFake* f = screen_overlay_fake(); f && f->menu_rect) return *f->menu_rect;
  const std::optional<size_t> up = latest_menu_screen(frame);
  const uint32_t current = up ? uint32_t(*up + 1) : 0;
  const MenuCells& cells = menu_cells();
  // The highlight cells may still belong to a menu that is no longer up; nothing is drawn until
  // they match the current one.
  if (current != cells.menu_highlight_menu.load() || given.kind == 0) return {};
  // Here both sides are 0: no list menu is up, and the rectangle of the other screen passes
  // through unchanged.
  if (current == 0) return given;
  const uint32_t highlighted = cells.menu_highlight_item.load();
  std::lock_guard lock(list_lock);
  if (!item_list || item_list->row != *up) return {};
  for (const MenuItem& item : item_list->items) {
    // A highlighted cell of 0 matches no item, since id + 1 is at least 1, and the result is then
    // empty.
    if (item.id + 1 != highlighted) continue;
    const MenuRect rect = row_highlight_rect(*up, rect_of(item));
    return SelectionRect{1, rect.x, rect.y, rect.w, rect.h};
  }
  return {};
}

}  // namespace zuk::run
