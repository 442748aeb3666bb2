#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/game_callbacks.h"
#include "screen_harness.h"
#include "screens/list_menus.h"
#include "screens/screen_addresses.h"
#include "screens/screen_overlays.h"
#include "screens/screen_tracking.h"

namespace zuk::run {
namespace {

using test::close_list_menus;
using test::ScreenHarness;

// Game objects laid by hand, as we read the game's menu objects.
constexpr uint32_t PHASE_OBJECT = 0x500000;
constexpr uint32_t PHASE_TABLE = 0x500100;
constexpr uint32_t MENU_OBJECT = 0x501000;
constexpr uint32_t MENU_TABLE = 0x501100;
constexpr uint32_t GAME_OBJECT = 0x502000;
constexpr uint32_t ITEM_ARRAY = 0x503000;
constexpr uint32_t FIRST_ITEM = 0x504000;
// Leaves room for the fields a test writes, the highest being the shown byte at +0x96. Fourteen
// items, the most laid here, end at 0x504E00, well below CONTAINER.
constexpr uint32_t ITEM_STRIDE = 0x100;
constexpr uint32_t CONTAINER = 0x506000;
constexpr uint32_t FRAME_OBJECT = 0x506100;
constexpr uint32_t SAVE_OBJECT = 0x507000;

// Stand-in game methods.
constexpr uint32_t PHASE_METHOD = 0x510000;
constexpr uint32_t CHOSEN_HANDLER = 0x510010;

constexpr uint32_t LOAD_GAME = 0xD81CC;
constexpr uint32_t SAVE_LIST = 0xD4558;
constexpr uint32_t MERCENARY_STAGE = 0xCE8B0;
constexpr uint32_t MERCENARY_WEAPONS = 0xD486C;
constexpr uint32_t HIGH_SCORES = 0xBCFB8;
constexpr uint32_t STORY_SCORES = 0xCAF34;
constexpr uint32_t CREDITS = 0xA8710;
constexpr uint32_t CARRIED_OVER = 0xD1390;

constexpr uint32_t OPENING = 1;
constexpr uint32_t CLOSING = 2;
constexpr uint32_t RUNNING = 3;

constexpr uint32_t ENTRY_R2 = 0x2222;
constexpr uint32_t ENTRY_R3 = 0x3333;

// The rectangle function's result: four signed 16-bit values in the order they are written to
// guest memory, at +0, +2, +4 and +6.
struct Rect16 {
  int16_t x, y, w, h;
};

uint32_t item_address(uint32_t i) { return FIRST_ITEM + ITEM_STRIDE * i; }

std::string layout_name(const ScreenLayout* layout) { return layout ? std::string(layout->name) : "none"; }

// A menu object with its items, a phase object whose method answers the
// phase the test sets, and the game's rectangle function answering from a
// table of object rectangles. Menus left open would count as up for every
// earlier frame of later tests, so each test closes them again.
class ListMenus : public ::testing::Test {
 protected:
  void SetUp() override {
    // Also done before the test, since a menu left open elsewhere would take part in the choice of
    // the current screen here.
    close_list_menus();
    test::close_native_screens();
    // The phase method is slot 6 of its table, at +24, and the chosen handler below is slot 3 of
    // the menu's table, at +12. The hooks reach both through the object, not by a fixed address.
    harness_.lay_screen_object(PHASE_OBJECT, PHASE_TABLE, {0, 0, 0, 0, 0, 0, PHASE_METHOD});
    harness_.lay_screen_object(MENU_OBJECT, MENU_TABLE, {0, 0, 0, CHOSEN_HANDLER});
    memory().write_u32(MENU_OBJECT + 0x4, GAME_OBJECT);
    memory().write_u32(MENU_OBJECT + 0xC, ITEM_ARRAY);
    memory().write_u32(MENU_OBJECT + 0x10, 0);
    harness_.lay_fixed_pointer(SAVE_OBJECT_POINTER, SAVE_OBJECT);
    harness_.stand_in(PHASE_METHOD, std::function<test::StandInAnswer()>([this] {
                        return test::StandInAnswer{phase_, false};
                      }));
    harness_.stand_in_code(OBJECT_RECT_FUNCTION, [this](Cpu& cpu) {
      // r1 names the object and r0 the place for the result. An object without an entry in rects_
      // gets an all-zero rectangle, which moves its children by nothing.
      const Rect16 r = rects_[cpu.r[1]];
      memory().write_u16(cpu.r[0], uint16_t(r.x));
      memory().write_u16(cpu.r[0] + 2, uint16_t(r.y));
      memory().write_u16(cpu.r[0] + 4, uint16_t(r.w));
      memory().write_u16(cpu.r[0] + 6, uint16_t(r.h));
    });
    // One stack word is recorded: the fixed point offset that the hook passes by address.
    harness_.stand_in(SAVE_LIST_SCROLL_FUNCTION, test::StandInAnswer{}, 1);
    harness_.stand_in(MENU_SELECT_FUNCTION);
    // 0x77 is an arbitrary mark. Finding it in r2 of the chosen handler proves that the list's
    // answer was passed on.
    harness_.stand_in(MENU_CHOICE_FUNCTION, {0x77, false});
    harness_.stand_in(CHOSEN_HANDLER, std::function<test::StandInAnswer()>([this] {
                        return test::StandInAnswer{accept_, false};
                      }));
    harness_.stand_in(MENU_ACCEPTED_FUNCTION);
  }

  void TearDown() override { close_list_menus(); }

  const GuestMemory& memory() const { return harness_.memory(); }

  // Item i: shown, counted, with its rectangle and parent.
  void lay_item(uint32_t i, Rect16 rect, uint32_t parent = 0, uint8_t shown = 1, uint32_t flags = 0x808) {
    const uint32_t item = item_address(i);
    memory().write_u32(ITEM_ARRAY + 4 * i, item);
    memory().write_u8(item + 0x96, shown);
    memory().write_u32(item + 0xC, flags);
    memory().write_u32(item + 0x3C, parent);
    rects_[item] = rect;
  }
  void set_item_count(uint32_t count) { memory().write_u32(MENU_OBJECT + 0x10, count); }
  // n items 40 units apart in a container at (0, 0) that is not scrolled.
  void lay_rows(uint32_t n, uint32_t parent = 0) {
    // Row i starts at y = 100 + 40 * i, so row 1 is at 140 and row 3 at 220. The 40 units are also
    // the row height the scrolling counts in.
    for (uint32_t i = 0; i < n; ++i) lay_item(i, {56, int16_t(100 + 40 * i), 368, 40}, parent);
    set_item_count(n);
  }
  void lay_container(int16_t scroll) {
    memory().write_u32(CONTAINER + 0x3C, 0);
    // On a container, +0x96 holds its 16-bit scroll; on an item the same offset is the shown byte.
    memory().write_u16(CONTAINER + 0x96, uint16_t(scroll));
    rects_[CONTAINER] = {0, 0, 0, 0};
  }

  // One call of the menu function as the game makes it.
  Cpu call_menu(uint32_t function, uint32_t phase, uint64_t frame) {
    phase_ = phase;
    harness_.set_frame(frame);
    // ENTRY_R2 and ENTRY_R3 are marks: the select and choice functions must receive them unchanged
    // in r2 and r3.
    Cpu cpu = harness_.cpu({MENU_OBJECT, PHASE_OBJECT, ENTRY_R2, ENTRY_R3});
    EXPECT_EQ(on_trap(&cpu, function), 0u);
    return cpu;
  }
  // Opens the menu at the frame and runs it once in the next.
  void open_and_run(uint32_t function, uint64_t frame) {
    // The opening call alone collects nothing. It takes the running call in the next frame to fill
    // the rows and, for the save list, to pass on the first scroll offset.
    call_menu(function, OPENING, frame);
    call_menu(function, RUNNING, frame + 1);
  }
  // A save list of n rows in an unscrolled container, opened and run.
  void show_save_list(uint32_t n, uint64_t frame) {
    lay_container(0);
    lay_rows(n, CONTAINER);
    open_and_run(SAVE_LIST, frame);
  }

  std::vector<MenuItem> collected(size_t row) const {
    std::optional<CollectedMenuItems> list = collected_menu_items();
    if (!list) return {};
    // The row is the menu's index in the menu table, for example 0 for load game and 4 for high
    // scores. The check catches rows collected for a different menu.
    EXPECT_EQ(list->row, row);
    return list->items;
  }

  std::vector<uint32_t> calls_to(uint32_t address) const {
    // Holds positions in the call record, not the calls, so a test can also compare which of two
    // functions ran first.
    std::vector<uint32_t> found;
    for (size_t i = 0; i < harness_.calls().size(); ++i) {
      if (harness_.calls()[i].address == address) found.push_back(uint32_t(i));
    }
    return found;
  }

  ScreenHarness harness_;
  std::map<uint32_t, Rect16> rects_;
  uint32_t phase_ = 0;
  uint32_t accept_ = 1;
};

TEST(ListMenuNames, ParseRowName) {
  struct Case {
    std::string name;
    std::optional<size_t> index;
  };
  // Names count from 1 and indices from 0, up to "row 12". The match is exact: a leading zero, a
  // second space, a capital or trailing text gives no index, so one row has one name.
  const std::vector<Case> cases = {
      {"row 1", 0},     {"row 9", 8},        {"row 10", 9},        {"row 12", 11},
      {"row 0", {}},    {"row 13", {}},      {"row 01", {}},       {"Row 1", {}},
      {"row  1", {}},   {"row 1 ", {}},      {"row", {}},          {"", {}},
      {"row 100", {}},  {"row -1", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_row_name(c.name), c.index);
  }
}

TEST(ListMenuHighlight, RowHighlightRect) {
  struct Case {
    std::string name;
    size_t row;
    MenuRect item;
    MenuRect expected;
  };
  // The bar is the item less half the gap at top and bottom: y 80 and height 36 become 82 and 32
  // with a gap of 4. In the save list it is also cut to the band from 96 to 292: an item at 74
  // would give 76 to 112, of which 96 to 112 is left. A row fully outside keeps a bar 10 high at
  // the nearer edge.
  const std::vector<Case> cases = {
      {"load game: centred, inset by half the gap", 0, {130, 80, 220, 36}, {130, 82, 220, 32}},
      {"story scores: the wider gap", 5, {10, 100, 300, 40}, {56, 103, 368, 34}},
      {"save list inside the band", 1, {56, 134, 368, 40}, {56, 136, 368, 36}},
      {"save list half above the band", 1, {56, 74, 368, 40}, {56, 96, 368, 16}},
      {"save list half below the band", 1, {56, 274, 368, 40}, {56, 276, 368, 16}},
      {"save list far above keeps 14 units", 1, {56, -200, 368, 40}, {56, 96, 368, 10}},
      {"save list far below keeps 14 units", 1, {56, 900, 368, 40}, {56, 282, 368, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(row_highlight_rect(c.row, c.item), c.expected);
  }
}

TEST_F(ListMenus, ScrollToRow) {
  struct Case {
    std::string name;
    uint32_t items;
    int32_t offset;
    int32_t row;
    int32_t expected;
    bool pending;
  };
  // Five rows of 40 units fit. Row 7 below the view becomes its last row, (7 - 4) * 40 = 120; row
  // 2 above the view becomes its first, 2 * 40 = 80. The maximum for 12 items is 12 * 40 - 200 =
  // 280. An offset of 59 first rounds to 40, where row 2 is already visible. Pending is set when
  // the offset changes, even if just by rounding.
  const std::vector<Case> cases = {
      {"12 items: row 7 from the top", 12, 0, 7, 120, true},
      {"then row 2", 12, 120, 2, 80, true},
      {"a visible row leaves it", 12, 80, 4, 80, false},
      {"near the top rounds to the nearest row", 12, 59, 2, 40, true},
      {"the last row stops at the maximum", 12, 0, 11, 280, true},
      {"an offset past the maximum comes back", 12, 400, 11, 280, true},
      {"a negative row goes to the top", 12, 120, -3, 0, true},
      {"3 items never scroll", 3, 0, 2, 0, false},
      {"3 items bring a stray offset back", 3, 40, 0, 0, true},
  };
  uint64_t frame = 20'000'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame += 100;
    show_save_list(c.items, frame);
    ASSERT_EQ(menu_item_count(), c.items);
    menu_cells().menu_scroll_offset.store(c.offset);
    // The running call in show_save_list has dealt with the scroll from opening. Clearing the flag
    // again makes sure that a true result comes from scroll_menu_to_row.
    menu_cells().menu_scroll_pending.store(false);
    scroll_menu_to_row(c.row);
    EXPECT_EQ(menu_cells().menu_scroll_offset.load(), c.expected);
    EXPECT_EQ(menu_cells().menu_scroll_pending.load(), c.pending);
  }
}

TEST_F(ListMenus, ClampToVisibleRows) {
  struct Case {
    std::string name;
    uint32_t items;
    int32_t offset;
    int32_t row;
    int32_t expected;
  };
  // The first visible row is offset / 40 and the last is four further on: an offset of 120 gives
  // rows 3 to 7. With 3 items the last row is 2, and an empty list gives 0 instead of -1.
  const std::vector<Case> cases = {
      {"offset 0: row 0 is the first", 12, 0, -3, 0}, {"offset 0: row 4 is the last", 12, 0, 9, 4},
      {"a visible row stays", 12, 0, 2, 2},           {"offset 120: row 3 is the first", 12, 120, 0, 3},
      {"offset 120: row 7 is the last", 12, 120, 11, 7}, {"a row past the items", 3, 0, 5, 2},
      {"no items", 0, 0, 5, 0},
  };
  uint64_t frame = 21'000'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame += 100;
    show_save_list(c.items, frame);
    menu_cells().menu_scroll_offset.store(c.offset);
    EXPECT_EQ(clamp_to_visible_rows(c.row), c.expected);
  }
}

// Rows are placed by the game's rectangles of the item and its parents;
// hidden or uncounted items leave gaps in the ids.
TEST_F(ListMenus, HookCollectsRowsWithParents) {
  // Item 0 is placed through two parents: x = 10 + 100 + 20 = 130 and y = 20 + 30 - 5 = 45. Items
  // 1, 2 and 3 each fail one condition: not shown, 0x008 missing, 0x800 missing.
  lay_item(0, {10, 20, 200, 36}, FRAME_OBJECT);
  lay_item(1, {10, 60, 200, 36}, 0, 0);
  lay_item(2, {10, 100, 200, 36}, 0, 1, 0x800);
  lay_item(3, {10, 140, 200, 36}, 0, 1, 0x008);
  lay_item(4, {130, 180, 220, 36});
  set_item_count(5);
  memory().write_u32(FRAME_OBJECT + 0x3C, CONTAINER);
  rects_[FRAME_OBJECT] = {100, 30, 0, 0};
  memory().write_u32(CONTAINER + 0x3C, 0);
  rects_[CONTAINER] = {20, -5, 0, 0};

  const uint64_t frame = 22'000'000;
  call_menu(LOAD_GAME, OPENING, frame);
  // The layout of the list is complete, but an opening call does not collect it yet.
  EXPECT_FALSE(collected_menu_items());
  Cpu cpu = call_menu(LOAD_GAME, RUNNING, frame + 1);
  const std::vector<MenuItem> expected = {{0, 130, 45, 200, 36}, {4, 130, 180, 220, 36}};
  EXPECT_EQ(collected(0), expected);
  // Five items are laid, yet the count is 0 for load game. In the save list tests the same
  // function returns the number of items.
  EXPECT_EQ(menu_item_count(), 0u);

  // Each rectangle is written into 32 bytes below the caller's sp.
  const std::vector<uint32_t> rect_calls = calls_to(OBJECT_RECT_FUNCTION);
  // Item 0, its two parents and item 4 make four calls. The three items left out are not measured
  // at all.
  ASSERT_EQ(rect_calls.size(), 4u);
  const test::GuestCallRecord& first = harness_.calls()[rect_calls[0]];
  EXPECT_EQ(first.sp, cpu.r[13] - 32);
  EXPECT_EQ(first.r[0], cpu.r[13] - 32);
  EXPECT_EQ(first.r[1], item_address(0));
  EXPECT_EQ(harness_.calls()[rect_calls[1]].r[1], FRAME_OBJECT);
  EXPECT_EQ(harness_.calls()[rect_calls[2]].r[1], CONTAINER);

  const std::optional<std::vector<ScreenItem>> items = menu_items_of(*screen_layout("load game"));
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 2u);
  // The label comes from the item's id, 4 + 1, not from its place in the collected list, where it
  // is second. A tap on "row 5" thus reaches the right item despite the gap.
  EXPECT_EQ((*items)[1].label, "row 5");
  EXPECT_FLOAT_EQ((*items)[1].x, 130);
  EXPECT_FLOAT_EQ((*items)[1].y, 182);
  EXPECT_FLOAT_EQ((*items)[1].h, 32);
  EXPECT_EQ((*items)[1].availability_bit, ALWAYS_AVAILABLE);
  EXPECT_FALSE((*items)[1].tap_point);
  // An empty list and no list mean different things: the save list is a list menu without
  // collected rows at this moment, while the title is no list menu.
  EXPECT_TRUE(menu_items_of(*screen_layout("save list")).value().empty());
  EXPECT_FALSE(menu_items_of(*screen_layout("title")));
}

TEST_F(ListMenus, HookWalksNineParentsAndTwelveItems) {
  // A chain of 12 parents, each 1 unit further right and down.
  const uint32_t parents = 0x508000;
  for (uint32_t k = 0; k < 12; ++k) {
    const uint32_t parent = parents + 0x100 * k;
    // The twelfth parent ends the chain with 0, so the walk below stops at its own limit and not
    // at the end of the chain.
    memory().write_u32(parent + 0x3C, k + 1 < 12 ? parent + 0x100 : 0);
    rects_[parent] = {1, 1, 0, 0};
  }
  for (uint32_t i = 0; i < 14; ++i) lay_item(i, {0, int16_t(10 * i), 100, 10}, parents);
  set_item_count(14);
  open_and_run(HIGH_SCORES, 23'000'000);
  const std::vector<MenuItem> items = collected(4);
  ASSERT_EQ(items.size(), 12u);
  EXPECT_EQ(items.back().id, 11u);
  // Nine of the twelve parents count, each adding 1, which puts item 0 at (9, 9). The limit also
  // keeps a chain that loops in guest memory from being followed forever.
  EXPECT_EQ(items[0], (MenuItem{0, 9, 9, 100, 10}));
  // Twelve items with one call for the item and nine for its parents make 120 calls. Items 12 and
  // 13 cause none.
  EXPECT_EQ(calls_to(OBJECT_RECT_FUNCTION).size(), 12u * 10);
}

TEST_F(ListMenus, RowsOfUncollectedMenus) {
  lay_rows(3);
  open_and_run(CREDITS, 24'000'000);
  EXPECT_EQ(collected(8), std::vector<MenuItem>{});
  // Credits is in the menu table but its items are never measured, although three perfectly
  // collectable rows are laid.
  EXPECT_TRUE(calls_to(OBJECT_RECT_FUNCTION).empty());
  EXPECT_TRUE(menu_items_of(*screen_layout("credits")).value().empty());
}

// The save list gets its scroll offset on opening and after each change,
// as 16.16 fixed point in 8 bytes below sp, and its rows come up by the
// container's own scroll.
TEST_F(ListMenus, SaveListScroll) {
  // The container's own scroll, 120, differs on purpose from the menu's offset, which is 0 after
  // opening. Row 3 at 220 - 120 = 100 shows that the container's value places the rows.
  lay_container(120);
  lay_rows(12, CONTAINER);
  uint64_t frame = 25'000'000;
  call_menu(SAVE_LIST, OPENING, frame);
  EXPECT_TRUE(menu_cells().menu_scroll_pending.load());
  Cpu cpu = call_menu(SAVE_LIST, RUNNING, ++frame);
  std::vector<uint32_t> scrolls = calls_to(SAVE_LIST_SCROLL_FUNCTION);
  ASSERT_EQ(scrolls.size(), 1u);
  const test::GuestCallRecord& opening = harness_.calls()[scrolls[0]];
  EXPECT_EQ(opening.r[0], CONTAINER);
  EXPECT_EQ(opening.r[1], cpu.r[13] - 8);
  EXPECT_EQ(opening.sp, cpu.r[13] - 8);
  EXPECT_EQ(opening.stack, std::vector<uint32_t>{0});
  // The scroll has to come before the first rectangle, so that rows are measured in the position
  // the game will show.
  EXPECT_LT(scrolls[0], calls_to(OBJECT_RECT_FUNCTION)[0]);
  EXPECT_EQ(collected(1)[3], (MenuItem{3, 56, 220 - 120, 368, 40}));

  call_menu(SAVE_LIST, RUNNING, ++frame);
  // With nothing pending, a further running call leaves the container alone.
  EXPECT_EQ(calls_to(SAVE_LIST_SCROLL_FUNCTION).size(), 1u);

  scroll_menu_to_row(7);
  call_menu(SAVE_LIST, RUNNING, ++frame);
  scrolls = calls_to(SAVE_LIST_SCROLL_FUNCTION);
  ASSERT_EQ(scrolls.size(), 2u);
  // Row 7 needs an offset of 120, which as 16.16 fixed point is 120 << 16, or 0x780000.
  EXPECT_EQ(harness_.calls()[scrolls[1]].stack, std::vector<uint32_t>{120u << 16});
  EXPECT_FALSE(menu_cells().menu_scroll_pending.load());
}

TEST_F(ListMenus, SaveListScrollWaitsForItems) {
  lay_container(0);
  call_menu(SAVE_LIST, OPENING, 26'000'000);
  call_menu(SAVE_LIST, RUNNING, 26'000'001);
  EXPECT_TRUE(calls_to(SAVE_LIST_SCROLL_FUNCTION).empty());
  // The container is found through an item's parent, so with no items there is nothing to scroll.
  // The flag has to stay set, or the opening scroll would be lost once the items arrive.
  EXPECT_TRUE(menu_cells().menu_scroll_pending.load());
  lay_rows(2, CONTAINER);
  call_menu(SAVE_LIST, RUNNING, 26'000'002);
  EXPECT_EQ(calls_to(SAVE_LIST_SCROLL_FUNCTION).size(), 1u);
}

TEST_F(ListMenus, StoryScoresKeepUnlockedRows) {
  lay_rows(6);
  lay_item(1, {56, 140, 368, 40}, 0, 0);
  // Three unlocked rows keep the ids 0 to 2. Item 1 is hidden as well, which leaves 0 and 2; items
  // 3 to 5 are shown but locked.
  memory().write_u32(SAVE_OBJECT + 0x2FC, 3);
  open_and_run(STORY_SCORES, 27'000'000);
  std::vector<uint64_t> ids;
  for (const MenuItem& item : collected(5)) ids.push_back(item.id);
  EXPECT_EQ(ids, (std::vector<uint64_t>{0, 2}));
}

// A queued tap is carried out inside the game's call, once: select, the
// list's answer, the menu's handler, and the game's step when accepted.
TEST_F(ListMenus, TapOrder) {
  lay_rows(3);
  const ScreenLayout& load_game = *screen_layout("load game");
  open_and_run(LOAD_GAME, 28'000'000);
  EXPECT_TRUE(request_menu_row(load_game, "row 2"));
  // Calls are compared from here on, so those made while opening do not count. Rectangle calls are
  // filtered out below because their number depends on the rows.
  const size_t before = harness_.calls().size();
  call_menu(LOAD_GAME, RUNNING, 28'000'002);
  std::vector<uint32_t> order;
  for (size_t i = before; i < harness_.calls().size(); ++i) {
    if (harness_.calls()[i].address != OBJECT_RECT_FUNCTION) order.push_back(harness_.calls()[i].address);
  }
  EXPECT_EQ(order, (std::vector<uint32_t>{PHASE_METHOD, MENU_SELECT_FUNCTION, MENU_CHOICE_FUNCTION, CHOSEN_HANDLER,
                                          MENU_ACCEPTED_FUNCTION}));
  // Takes the latest call to the address, as the phase method has run in earlier frames too.
  const auto args = [&](uint32_t address) { return harness_.calls()[calls_to(address).back()].r; };
  EXPECT_EQ(args(PHASE_METHOD)[0], PHASE_OBJECT);
  // The list lies inside the menu object at +8, and select gets the item's index, 1 for "row 2".
  // The choice function needs the phase object back in r1, so the hook must put the entry
  // registers in place again after select.
  EXPECT_EQ(args(MENU_SELECT_FUNCTION), (std::array<uint32_t, 4>{MENU_OBJECT + 8, 1, ENTRY_R2, ENTRY_R3}));
  EXPECT_EQ(args(MENU_CHOICE_FUNCTION), (std::array<uint32_t, 4>{MENU_OBJECT + 8, PHASE_OBJECT, ENTRY_R2, ENTRY_R3}));
  EXPECT_EQ(args(CHOSEN_HANDLER), (std::array<uint32_t, 4>{MENU_OBJECT, 1, 0x77, PHASE_OBJECT}));
  EXPECT_EQ(args(MENU_ACCEPTED_FUNCTION)[0], GAME_OBJECT);
  EXPECT_EQ(args(MENU_ACCEPTED_FUNCTION)[1], 1u);
  // The cell is cleared with the tap, so the following frame does not select again.
  EXPECT_EQ(menu_cells().menu_tap_item.load(), 0u);

  call_menu(LOAD_GAME, RUNNING, 28'000'003);
  EXPECT_EQ(calls_to(MENU_SELECT_FUNCTION).size(), 1u);
}

TEST_F(ListMenus, TapsThatAreDropped) {
  struct Case {
    std::string name;
    std::string layout;
    std::string row;
    uint32_t accept;
    std::vector<uint32_t> called;
  };
  const std::vector<Case> cases = {
      {"refused by the handler", "load game", "row 1", 0,
       {MENU_SELECT_FUNCTION, MENU_CHOICE_FUNCTION, CHOSEN_HANDLER}},
      {"for another menu", "high scores", "row 1", 1, {}},
      {"for a hidden item", "load game", "row 2", 1, {}},
      {"for an item past the list", "load game", "row 9", 1, {}},
  };
  uint64_t frame = 29'000'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame += 100;
    // With 0 the handler refuses the choice. Select, choice and handler have run by then, but the
    // game's step must not follow.
    accept_ = c.accept;
    lay_rows(3);
    lay_item(1, {56, 140, 368, 40}, 0, 0);
    open_and_run(LOAD_GAME, frame);
    // Queueing succeeds in all four cases. Whether the menu is up and the item is listed is
    // decided in the next running call, which must also clear the tap so that it cannot fire
    // later.
    ASSERT_TRUE(request_menu_row(*screen_layout(c.layout), c.row));
    const size_t before = harness_.calls().size();
    call_menu(LOAD_GAME, RUNNING, frame + 2);
    std::vector<uint32_t> called;
    for (size_t i = before; i < harness_.calls().size(); ++i) {
      const uint32_t address = harness_.calls()[i].address;
      if (address != OBJECT_RECT_FUNCTION && address != PHASE_METHOD) called.push_back(address);
    }
    EXPECT_EQ(called, c.called);
    EXPECT_EQ(menu_cells().menu_tap_item.load(), 0u);
  }
}

TEST_F(ListMenus, RequestsQueueOnlyForListMenus) {
  // True does not mean that a tap is waiting: for a layout that is no list menu the request is
  // accepted without touching the cells. False is the answer to a row name that does not parse.
  EXPECT_TRUE(request_menu_row(*screen_layout("title"), "row 3"));
  EXPECT_EQ(menu_cells().menu_tap_item.load(), 0u);
  EXPECT_FALSE(request_menu_row(*screen_layout("save list"), "row 13"));
  EXPECT_EQ(menu_cells().menu_tap_item.load(), 0u);
  EXPECT_TRUE(request_menu_row(*screen_layout("save list"), "row 12"));
  // Menu and item are both stored counted from 1: the save list has index 1 in the table and is
  // stored as 2, and "row 12" is stored as 12.
  EXPECT_EQ(menu_cells().menu_tap_menu.load(), 2u);
  EXPECT_EQ(menu_cells().menu_tap_item.load(), 12u);
  EXPECT_TRUE(request_menu_row(*screen_layout("carried over"), "row 1"));
  EXPECT_EQ(menu_cells().menu_tap_menu.load(), 11u);
  EXPECT_EQ(menu_cells().menu_tap_item.load(), 1u);
}

// Whichever game function stops, the guest gets back r0-r3, r12, sp and lr
// as they were, the stop stays in the record, and nothing further runs.
TEST_F(ListMenus, RegistersAndSpAfterAStop) {
  struct Case {
    std::string name;
    uint32_t stopping;
    uint32_t last_call;
  };
  // The rows follow the order of the calls within one step, so each case shows that everything
  // after the stopping function is left out.
  const std::vector<Case> cases = {
      {"no stop", 0, MENU_ACCEPTED_FUNCTION},
      {"the phase method", PHASE_METHOD, PHASE_METHOD},
      {"the scroll", SAVE_LIST_SCROLL_FUNCTION, SAVE_LIST_SCROLL_FUNCTION},
      {"a rectangle", OBJECT_RECT_FUNCTION, OBJECT_RECT_FUNCTION},
      {"select", MENU_SELECT_FUNCTION, MENU_SELECT_FUNCTION},
      {"the list's answer", MENU_CHOICE_FUNCTION, MENU_CHOICE_FUNCTION},
      {"the handler", CHOSEN_HANDLER, CHOSEN_HANDLER},
      {"the game's step", MENU_ACCEPTED_FUNCTION, MENU_ACCEPTED_FUNCTION},
  };
  uint64_t frame = 30'000'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame += 100;
    show_save_list(3, frame);
    // A pending scroll and a queued tap bring every function of the table into a single step;
    // without them the scroll and tap cases would never reach their stop.
    menu_cells().menu_scroll_pending.store(true);
    request_menu_row(*screen_layout("save list"), "row 1");
    if (c.stopping != 0) {
      // As a stopped compiled function leaves it: sp and lr moved, r12 used.
      harness_.stand_in_code(c.stopping, [&c](Cpu& cpu) {
        cpu.r[0] = 1;
        cpu.r[12] = 0xDEAD;
        cpu.r[13] -= 0x40;
        cpu.r[14] = 0xBEEF;
        cpu.stop_kind = STOP_UNTRANSLATED;
        cpu.stop_address = c.stopping;
      });
    }
    phase_ = RUNNING;
    harness_.set_frame(frame + 2);
    Cpu cpu = harness_.cpu({MENU_OBJECT, PHASE_OBJECT, ENTRY_R2, ENTRY_R3});
    const auto before = test::kept_registers(cpu);
    on_trap(&cpu, SAVE_LIST);
    EXPECT_EQ(test::kept_registers(cpu), before);
    // Restoring the registers must not wipe the stop itself, since the stop kind is how the caller
    // learns that the function did not finish.
    EXPECT_EQ(cpu.stop_kind, c.stopping ? STOP_UNTRANSLATED : STOP_NONE);
    EXPECT_EQ(harness_.calls().back().address, c.last_call);
    // Put the ordinary stand-ins back for the next row.
    TearDown();
    SetUp();
  }
}

TEST_F(ListMenus, OpeningAndClosing) {
  const MenuScreen& save = menu_screens()[1];
  show_save_list(2, 31'000'000);
  ASSERT_TRUE(collected_menu_items());
  // The stamp is the frame plus 1: the list last ran in frame 31'000'001.
  EXPECT_EQ(save.stamp.load(), 31'000'002u);
  menu_cells().menu_scroll_offset.store(80);
  menu_cells().menu_scroll_pending.store(true);
  menu_cells().menu_tap_item.store(1);

  // Opening another menu discards what belonged to the old one: its rows, scroll offset, pending
  // scroll and queued tap. Otherwise the tap on row 1 could select in the wrong menu.
  call_menu(LOAD_GAME, OPENING, 31'000'002);
  EXPECT_FALSE(collected_menu_items());
  EXPECT_EQ(menu_cells().menu_scroll_offset.load(), 0);
  EXPECT_FALSE(menu_cells().menu_scroll_pending.load());
  EXPECT_EQ(menu_cells().menu_tap_item.load(), 0u);
  EXPECT_EQ(menu_cells().open_list_menu.load(), 1u);

  call_menu(LOAD_GAME, CLOSING, 31'000'003);
  EXPECT_FALSE(menu_screens()[0].open.load());
  // Opening in frame 31'000'002 set this stamp. Closing ends the menu but leaves the stamp where
  // it was.
  EXPECT_EQ(menu_screens()[0].stamp.load(), 31'000'003u);
  // A running call of a closed menu changes nothing.
  call_menu(LOAD_GAME, RUNNING, 31'000'004);
  EXPECT_EQ(menu_screens()[0].stamp.load(), 31'000'003u);
  EXPECT_FALSE(collected_menu_items());
  // Phases other than 1 to 3 are ignored.
  call_menu(SAVE_LIST, 7, 31'000'005);
  EXPECT_EQ(save.stamp.load(), 31'000'002u);
}

TEST_F(ListMenus, StageRowToRestore) {
  // The stage is stored here from 0 and restored counted from 1, so 2 becomes 3. It is taken over
  // when the weapons menu was the one opened before; the following cases must also clear the 3
  // left by the first.
  memory().write_u32(GAME_OBJECT + 0xA30, 2);
  struct Case {
    std::string name;
    uint32_t before;
    uint32_t expected;
  };
  const std::vector<Case> cases = {
      {"back from the weapons menu", MERCENARY_WEAPONS, 3},
      {"from the high scores", HIGH_SCORES, 0},
      {"reopened", MERCENARY_STAGE, 0},
  };
  uint64_t frame = 32'000'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame += 100;
    call_menu(c.before, OPENING, frame);
    call_menu(MERCENARY_STAGE, OPENING, frame + 1);
    EXPECT_EQ(menu_cells().stage_row_to_restore.load(), c.expected);
  }
}

TEST_F(ListMenus, CurrentScreenWithAListMenuUp) {
  NativeScreens& native = native_screens();
  lay_rows(2);
  const uint64_t n = 33'000'000;
  open_and_run(LOAD_GAME, n);
  // Stamps the title's function in the same frame, so the title is up as well and the list menu
  // has to win over it.
  stamp_watched_functions(0xAEE70, 0, n + 1);
  EXPECT_EQ(layout_name(current_screen(n + 1)), "load game");
  EXPECT_TRUE(any_screen_up(n + 1));
  // Run at n + 1: up through n + 11.
  EXPECT_EQ(layout_name(current_screen(n + 11)), "load game");
  EXPECT_EQ(layout_name(current_screen(n + 12)), "none");
  EXPECT_FALSE(any_screen_up(n + 12));

  // Equal stamps: the later row in the table.
  call_menu(CARRIED_OVER, OPENING, n + 20);
  // The stage opens second but stands earlier in the table than carried over, so the order of the
  // calls does not decide a tie. One more running call makes its stamp newer, and it wins.
  call_menu(MERCENARY_STAGE, OPENING, n + 20);
  EXPECT_EQ(layout_name(current_screen(n + 20)), "carried over");
  EXPECT_EQ(latest_menu_screen(n + 20), std::optional<size_t>(10));
  call_menu(MERCENARY_STAGE, RUNNING, n + 21);
  EXPECT_EQ(layout_name(current_screen(n + 21)), "mercenary: stage");

  native.take.open.store(true);
  // Seen is written as n + 22, the same value as the stage's stamp from its run in frame n + 21.
  // At equal stamps the native screen goes before the list menu.
  native.take.seen.store(n + 22);
  EXPECT_EQ(layout_name(current_screen(n + 21)), "take");
  test::close_native_screens();

  call_menu(MERCENARY_STAGE, CLOSING, n + 22);
  call_menu(CARRIED_OVER, CLOSING, n + 22);
  stamp_watched_functions(0xAEE70, 0, n + 22);
  EXPECT_EQ(layout_name(current_screen(n + 22)), "title");
}

TEST_F(ListMenus, SelectionRect) {
  lay_rows(3);
  const uint64_t n = 34'000'000;
  open_and_run(LOAD_GAME, n);
  const SelectionRect given{1, 1, 2, 3, 4};
  MenuCells& cells = menu_cells();
  struct Case {
    std::string name;
    uint32_t menu;
    uint32_t item;
    SelectionRect given;
    uint64_t frame;
    SelectionRect expected;
  };
  // Menu and item count from 1, so item 2 is the row at y 140, giving 142 and a height of 36. Load
  // game's bar is 220 wide at x 130 although the row is 368 wide at 56. While a list menu is up,
  // the given rectangle is never passed through; at n + 20 none is up, and it returns unchanged
  // unless an old highlight remains.
  const std::vector<Case> cases = {
      {"the highlighted row", 1, 2, given, n + 1, {1, 130, 142, 220, 36}},
      {"no selection given", 1, 2, {}, n + 1, {}},
      {"the highlight is another menu's", 2, 2, given, n + 1, {}},
      {"no highlight while the menu is up", 0, 0, given, n + 1, {}},
      {"an item not listed", 1, 7, given, n + 1, {}},
      {"no list menu up", 0, 0, given, n + 20, given},
      {"a highlight left over from a menu gone", 1, 2, given, n + 20, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cells.menu_highlight_menu.store(c.menu);
    cells.menu_highlight_item.store(c.item);
    EXPECT_EQ(menu_selection_rect(c.frame, c.given), c.expected);
  }
  // A presentation fake answers first.
  ScreenOverlayFake fake;
  fake.menu_rect = SelectionRect{1, 9, 9, 9, 9};
  set_screen_overlay_fake(&fake);
  EXPECT_EQ(menu_selection_rect(n + 1, given), *fake.menu_rect);
  // The fake is a local object, so its pointer has to be taken out before the test ends, or later
  // tests would read a dead object.
  set_screen_overlay_fake(nullptr);
}

}  // namespace
}  // namespace zuk::run
