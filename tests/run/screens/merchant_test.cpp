/*
 * Runs the merchant page hook on a laid-out piece of guest memory and checks what it does to the
 * game. The fixture writes the page and call objects, lists and slots, and has the harness answer
 * each game function the hook may call. A test then opens a page, queues taps and steps frames
 * through on_trap, with the state method's answer choosing between open, close and up. The harness
 * records the game calls, which are compared with expected sequences alongside sounds, log lines,
 * guest memory and the shared shop state. That shared state outlives a fixture object, so the
 * tests run on frame ranges far apart and SetUp resets before laying anything.
 */
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "audio/sound.h"
#include "core/game_callbacks.h"
#include "input/input.h"
#include "screen_harness.h"
#include "screens/screen_addresses.h"
#include "screens/screen_overlays.h"
#include "screens/screen_requests.h"
#include "screens/shop.h"

namespace zuk::run {
namespace {

using test::close_native_screens;
using test::GuestCallRecord;
using test::ScreenHarness;
using test::StandInAnswer;

// The call object (r0) and the page object (r1) of a merchant page, with
// their method tables.
constexpr uint32_t OBJECT = 0x330000;
constexpr uint32_t OBJECT_TABLE = 0x330400;
constexpr uint32_t PAGE_OBJECT = 0x331000;
constexpr uint32_t PAGE_TABLE = 0x331100;
// The list's node array, its nodes (or slots) and its scroll view.
constexpr uint32_t NODE_ARRAY = 0x332000;
constexpr uint32_t NODES = 0x333000;
// Distance between two nodes: node n lies at NODES + n * 0x100, so slot 1 is at 0x333100. Tests
// that change one slot's bytes rely on this spacing.
constexpr uint32_t NODE_SIZE = 0x100;
constexpr uint32_t SCROLL_VIEW = 0x334000;
constexpr uint32_t OWNER = 0x335000;
constexpr uint32_t FIXTURE_START = 0x330000;
constexpr uint32_t FIXTURE_END = 0x33A000;

// Stand-in game methods.
constexpr uint32_t STATE_METHOD = 0x123480;
constexpr uint32_t PAGE_KIND_METHOD = 0x123500;
constexpr uint32_t PAGE_DONE_METHOD = 0x123540;
constexpr uint32_t OBJECT_BACK_METHOD = 0x123580;
constexpr uint32_t OBJECT_QUESTION_BACK_METHOD = 0x1235C0;
constexpr uint32_t OBJECT_ITEM_METHOD = 0x123600;

// Game functions at fixed guest addresses, unlike the methods above, which are reached through an
// object's table. SetUp gives each an answer, so none of them runs game code.
constexpr uint32_t LIST_SELECT = 0xA674C;
constexpr uint32_t TUNE_UP_SELECT = 0xDA3C8;
constexpr uint32_t LIST_ITEM = 0xFA9E8;
constexpr uint32_t PAGE_REFRESH = 0xD90EA;
constexpr uint32_t ROW_ALLOWED = 0xF5584;
constexpr uint32_t QUESTION_VALUE = 0xF5602;
constexpr uint32_t QUESTION_ANSWERED = 0xFB9AC;
constexpr uint32_t QUESTION_DISMISSED = 0xFB948;
constexpr uint32_t LIST_CONFIRM = 0xD8E74;
constexpr uint32_t TUNE_UP_CONFIRM = 0xDA27C;

// Answers of the page's state method, which decide what one call of a page function means: 1 opens
// the page, 2 closes it and 3 is a frame with the page up.
constexpr uint32_t OPENS = 1, CLOSES = 2, UP = 3;

uint32_t page_function(uint8_t page) { return MERCHANT_PAGE_FUNCTIONS[page]; }

// One recorded game call with its argument registers. Equality compares the length of r too, so a
// record with four registers differs from an expectation naming two until trimmed() has cut it.
struct Call {
  uint32_t address;
  std::vector<uint32_t> r;
  bool operator==(const Call&) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it in failure messages, so
// a mismatch shows hexadecimal addresses and registers.
void PrintTo(const Call& call, std::ostream* out) {
  *out << fmt::format("{:#x}({:#x})", call.address, fmt::join(call.r, ", "));
}

class MerchantHook : public ::testing::Test {
 public:
  // Also called directly by RequestsOnEachPage to start each case afresh, so it must stay
  // repeatable. The reset comes first because everything after it writes into the fixture range or
  // registers answers.
  void SetUp() override {
    test::reset_native_screen_test(FIXTURE_START, FIXTURE_END);
    // The position in the list is the method's entry in the table: back at 3, question back at 4,
    // item at 5. The page's table below has kind at 4, state at 6 and done at 10. Moving an entry
    // makes the hook call another address.
    harness_.lay_screen_object(OBJECT, OBJECT_TABLE,
                               {0, 0, 0, OBJECT_BACK_METHOD, OBJECT_QUESTION_BACK_METHOD, OBJECT_ITEM_METHOD});
    harness_.lay_screen_object(PAGE_OBJECT, PAGE_TABLE,
                               {0, 0, 0, 0, PAGE_KIND_METHOD, 0, STATE_METHOD, 0, 0, 0, PAGE_DONE_METHOD});
    memory().write_u32(OBJECT + 4, OWNER);
    // The game's list select moves its own selection.
    harness_.stand_in(LIST_SELECT, [this] {
      // The call is already recorded when its answer runs, so back() is this very call: r0 is the
      // list's base and r1 the row. Writing the row to base + 20 updates the same word lay_list
      // fills.
      const GuestCallRecord& call = harness_.calls().back();
      memory().write_u32(call.r[0] + 20, call.r[1]);
      // Sampled inside the call because the hook puts the flag byte back afterwards; a test
      // reading it after the step could not see the temporary bit.
      flag_during_select_ = memory().read_u8(OBJECT + 36);
      return StandInAnswer{};
    });
    for (uint32_t address : {TUNE_UP_SELECT, PAGE_REFRESH, QUESTION_ANSWERED, QUESTION_DISMISSED, LIST_CONFIRM,
                             TUNE_UP_CONFIRM, PAGE_DONE_METHOD, OBJECT_BACK_METHOD, OBJECT_QUESTION_BACK_METHOD,
                             OBJECT_ITEM_METHOD}) {
      // Registered without an explicit answer: for these only the recorded call matters. The
      // functions below return values that the hook passes on or decides by.
      harness_.stand_in(address);
    }
    harness_.stand_in(LIST_ITEM, StandInAnswer{0x4444, false});
    harness_.stand_in(ROW_ALLOWED, StandInAnswer{1, false});
    harness_.stand_in(QUESTION_VALUE, StandInAnswer{0x77, false});
    harness_.stand_in(PAGE_KIND_METHOD, StandInAnswer{10, false});
  }
  void TearDown() override {
    // ControlsOfEachPage installs a pointer to a local object, so it has to be cleared here before
    // another test asks for overlays.
    set_screen_overlay_fake(nullptr);
    close_native_screens();
  }

  const GuestMemory& memory() const { return harness_.memory(); }
  uint32_t base(uint8_t page) const { return shop_list_base(OBJECT, page); }

  // A list of `rows` rows 40 apart inside a scroll view at y 60.
  void lay_list(uint8_t page, uint32_t rows, int32_t selection) {
    const uint32_t b = base(page);
    memory().write_u32(b + 4, NODE_ARRAY);
    // A selection of -1 is stored as 0xFFFFFFFF and means that no row is selected.
    memory().write_u32(b + 20, uint32_t(selection));
    memory().write_u32(b + 24, SCROLL_VIEW);
    memory().write_u32(b + 52, rows);
    memory().write_u16(SCROLL_VIEW + 38, 60);
    // The count word above keeps the full claim while at most 64 nodes are laid, so a test can
    // claim a billion rows without writing them. A row's y is relative to the scroll view that is
    // its parent: row 2 has 80 and lies at 80 + 60 = 140 on the screen.
    for (uint32_t row = 0; row < std::min(rows, 64u); ++row) {
      const uint32_t node = NODES + row * NODE_SIZE;
      memory().write_u32(NODE_ARRAY + 4 * row, node);
      memory().write_u16(node + 38, uint16_t(40 * row));
      memory().write_u32(node + 60, SCROLL_VIEW);
    }
  }
  // Slots (menu, tune-up, question pages): `usable` usable ones of `count`.
  void lay_slots(uint8_t page, uint32_t count, uint32_t usable, int32_t selection) {
    const uint32_t b = base(page);
    memory().write_u32(b + 4, NODE_ARRAY);
    // Slot pages keep their count at base + 8, whereas lists keep theirs at base + 52.
    memory().write_u32(b + 8, count);
    memory().write_u32(b + 20, uint32_t(selection));
    for (uint32_t slot = 0; slot < std::min(count, 16u); ++slot) {
      const uint32_t node = NODES + slot * NODE_SIZE;
      memory().write_u32(NODE_ARRAY + 4 * slot, node);
      // The two values differ in bit 3 alone, which marks a usable slot. With count 3 and usable
      // 2, slots 0 and 1 get 0x808 and slot 2 gets 0x800.
      memory().write_u32(node + 12, slot < usable ? 0x808 : 0x800);
      // Written as a screen position, 70, 110, 150 and so on, with no parent set. lay_list uses
      // the same nodes and does set a parent at + 60, which stays in place here; a test that
      // checks slot positions therefore lays its slots before any list.
      memory().write_u16(node + 38, uint16_t(70 + 40 * slot));
      // Nonzero lets the tune-up page confirm this slot; tests clear it to take the confirm away.
      memory().write_u8(node + 150, 1);
    }
  }

  // One call of the page function at the frame with the state answer; the
  // registers must come back as the game passed them.
  void call(uint32_t address, uint32_t state, uint64_t frame) {
    // Set anew on each call, since the same page function has to see a different state from one
    // frame to the next.
    harness_.state_method(STATE_METHOD, {state});
    harness_.set_frame(frame);
    // 0x33 and 0x44 are markers in r2 and r3. They turn up again in the expected calls wherever
    // the hook leaves those registers as the game passed them.
    Cpu cpu = harness_.cpu({OBJECT, PAGE_OBJECT, 0x33, 0x44});
    const auto before = test::kept_registers(cpu);
    EXPECT_EQ(on_trap(&cpu, address), 0u);
    EXPECT_EQ(test::kept_registers(cpu), before);
    // Kept so that a test can tell a step that was cut short (nonzero) from one that ran to its
    // end.
    stop_ = cpu.stop_kind;
  }
  void open(uint8_t page, uint64_t frame) { call(page_function(page), OPENS, frame); }
  void up(uint8_t page, uint64_t frame) { call(page_function(page), UP, frame); }

  // The game calls after the state method, from `from` on.
  std::vector<Call> game_calls(size_t from = 0) const {
    std::vector<Call> out;
    const auto& calls = harness_.calls();
    // The index counts raw records, state queries included, so a starting point must come from
    // harness_.calls().size() and not from the size of an earlier result of this method.
    for (size_t i = from; i < calls.size(); ++i) {
      if (calls[i].address == STATE_METHOD) continue;
      out.push_back({calls[i].address, {calls[i].r.begin(), calls[i].r.end()}});
    }
    return out;
  }
  // A list selection as select_shop_row makes it.
  std::vector<Call> selects(uint8_t page, uint32_t row) const {
    // The four calls form a chain: the list moves to the row, the list's item is fetched, its
    // answer 0x4444 goes on as r1 of the object's item method with the page in r2, and the page is
    // refreshed. Order and registers are both compared.
    return {{LIST_SELECT, {base(page), row, 0x33, 0x44}},
            {LIST_ITEM, {base(page), PAGE_OBJECT, 0x33, 0x44}},
            {OBJECT_ITEM_METHOD, {OBJECT, 0x4444, PAGE_OBJECT, 0x44}},
            {PAGE_REFRESH, {OBJECT, PAGE_OBJECT, 0x33, 0x44}}};
  }

  ScreenHarness harness_;
  uint8_t flag_during_select_ = 0;
  uint32_t stop_ = 0;
};

// r1.. as the previous guest call left them is not what the hook passes;
// compare only the argument registers each call is given.
std::vector<Call> trimmed(std::vector<Call> calls, const std::vector<size_t>& counts) {
  // Calls beyond the end of counts keep all four registers and are not dropped, so an unexpected
  // extra call still makes the comparison fail.
  for (size_t i = 0; i < calls.size() && i < counts.size(); ++i) calls[i].r.resize(counts[i]);
  return calls;
}

TEST_F(MerchantHook, OpenUpAndClose) {
  const uint8_t buy = 1;
  const uint64_t f = 60'000'000;
  lay_list(buy, 3, -1);
  memory().write_u8(OBJECT + 36, 0x81);
  // The log is shared between tests, so only the lines after this point belong to this one.
  const size_t log_from = input_log_lines().size();
  const uint32_t generation = screen_generation().load();
  // A value other than 0, so that the check below shows that opening the page resets the focus.
  round_button_focus().store(2);

  open(buy, f);
  EXPECT_EQ(screen_generation().load(), generation + 1);
  EXPECT_EQ(round_button_focus().load(), 0u);
  EXPECT_TRUE(shop_screen_seen(f).up);
  EXPECT_EQ(shop_screen_seen(f).index, buy);
  EXPECT_EQ(current_screen(f), &merchant_page_layout(buy));
  EXPECT_TRUE(game_calls().empty());

  // The first up-frame selects row 0 of a list without selection, with
  // bit 1 of the flag byte set for that one call.
  up(buy, f + 1);
  EXPECT_EQ(game_calls(), selects(buy, 0));
  // 0x81 with bit 1 set is 0x83; the next check wants the original 0x81 back, so the other bits
  // must survive.
  EXPECT_EQ(flag_during_select_, 0x83);
  EXPECT_EQ(memory().read_u8(OBJECT + 36), 0x81);
  {
    std::lock_guard guard(shop_lock());
    EXPECT_EQ(shop_state().saved_selection[buy], 0u);
  }
  // The last up-frame was f + 1 and holds for ten more frames: f + 11 still counts as up, f + 12
  // does not.
  EXPECT_TRUE(shop_screen_seen(f + 11).up);
  EXPECT_FALSE(shop_screen_seen(f + 12).up);

  // Another page's answer does not close this one.
  call(page_function(2), CLOSES, f + 2);
  EXPECT_TRUE(shop_screen_seen(f + 2).up);
  call(page_function(buy), CLOSES, f + 2);
  EXPECT_FALSE(shop_screen_seen(f + 2).up);
  EXPECT_FALSE(native_screens().merchant.open.load());
  // The closing frame is stored plus one, here f + 2 as f + 3. That leaves 0 free for the state
  // with no recent close, which ClosingTheMerchant expects.
  EXPECT_EQ(native_screens().merchant.closed_at.load(), f + 3);
  EXPECT_EQ(stop_, 0u);
  const std::vector<std::string> lines = input_log_lines();
  EXPECT_EQ(std::vector<std::string>(lines.begin() + std::ptrdiff_t(log_from), lines.end()),
            std::vector<std::string>{fmt::format("merchant: buy opens, frame {}", f)});
}

TEST_F(MerchantHook, ClosingTheMerchant) {
  const uint64_t f = 61'000'000;
  lay_list(1, 3, 0);
  open(1, f);
  // The state answer is still UP, so it is the function's address that closes the page here.
  // Closed at f + 1, the screen stays recent for 30 frames, up to f + 31.
  call(MERCHANT_CLOSE_FUNCTIONS[1], UP, f + 1);
  EXPECT_FALSE(shop_screen_seen(f + 1).up);
  EXPECT_TRUE(native_screen_recent(f + 31));
  EXPECT_FALSE(native_screen_recent(f + 32));
  {
    std::lock_guard guard(shop_lock());
    EXPECT_FALSE(shop_state().previous_page.has_value());
    EXPECT_EQ(shop_state().closed_at, f + 2);
  }
  // 0xC60F0 leaves nothing recent, also with no page open.
  open(1, f + 2);
  call(MERCHANT_CLOSE_FUNCTIONS[0], UP, f + 3);
  EXPECT_FALSE(native_screen_recent(f + 4));
  EXPECT_FALSE(native_screens().merchant.open.load());
  call(MERCHANT_CLOSE_FUNCTIONS[1], UP, f + 5);
  call(MERCHANT_CLOSE_FUNCTIONS[0], UP, f + 6);
  EXPECT_EQ(native_screens().merchant.closed_at.load(), 0u);
}

// Where the menu's cursor and a list's row start, by the page the player
// comes from.
TEST_F(MerchantHook, RestoreRules) {
  const uint64_t f = 62'000'000;
  struct Case {
    std::string name;
    std::vector<uint8_t> pages_before;
    uint8_t page;
    uint64_t expected;
  };
  const std::vector<Case> menu_cases = {
      {"fresh", {}, 0, 0},
      {"back from sell", {2}, 0, 1},
      {"back from select", {3}, 0, 2},
      {"back from tune up", {4}, 0, 0},
      {"question", {}, 5, 1},
  };
  for (const Case& c : menu_cases) {
    SCOPED_TRACE(c.name);
    // Forgets the previous page, so that a case does not inherit the route of the one before it.
    call(MERCHANT_CLOSE_FUNCTIONS[0], UP, f);
    // No case expects 9, so a match proves that opening the page wrote the selection.
    set_shop_selection(9);
    for (uint8_t before : c.pages_before) open(before, f);
    open(c.page, f);
    EXPECT_EQ(shop_selection(), c.expected);
  }
  // The message page leaves the selection alone.
  open(6, f);
  EXPECT_EQ(shop_selection(), 1u);

  // The buy list: row 2 saved, then the question, then back: restored.
  const uint8_t buy = 1;
  call(MERCHANT_CLOSE_FUNCTIONS[0], UP, f);
  lay_list(buy, 4, 2);
  open(buy, f);
  up(buy, f + 1);
  EXPECT_TRUE(game_calls().empty()) << "the game's own selection stands";
  open(5, f + 2);
  // Wipes the game's own selection; row 2 can then come back only from the row saved at the
  // earlier up-frame.
  memory().write_u32(base(buy) + 20, uint32_t(-1));
  open(buy, f + 3);
  up(buy, f + 4);
  EXPECT_EQ(game_calls(), selects(buy, 2));
  // From the menu it starts again at the game's selection.
  open(0, f + 5);
  // The game's selection is 1 while the saved row is still 2. No call afterwards means that the
  // saved row was not brought back over the game's.
  memory().write_u32(base(buy) + 20, 1);
  const size_t from = harness_.calls().size();
  open(buy, f + 6);
  up(buy, f + 7);
  EXPECT_TRUE(game_calls(from).empty());
  // The select list keeps its row while the player tunes a weapon up.
  const uint8_t weapons = 3;
  lay_list(weapons, 4, 2);
  open(weapons, f + 20);
  up(weapons, f + 21);
  open(4, f + 22);
  // The same wipe for the select list, this time with the tune-up page in between instead of the
  // question.
  memory().write_u32(base(weapons) + 20, uint32_t(-1));
  const size_t tuned = harness_.calls().size();
  open(weapons, f + 23);
  up(weapons, f + 24);
  EXPECT_EQ(game_calls(tuned), selects(weapons, 2));
  lay_list(buy, 4, 1);
  // A saved row past the list's end is capped at its last row.
  {
    std::lock_guard guard(shop_lock());
    // Row 40 of a list with 4 rows must come out as row 3. The question page is opened next
    // because returning from it is a route that restores the saved row.
    shop_state().saved_selection[buy] = 40;
  }
  const size_t capped = harness_.calls().size();
  open(5, f + 30);
  open(buy, f + 31);
  up(buy, f + 32);
  EXPECT_EQ(game_calls(capped), selects(buy, 3));
}

TEST_F(MerchantHook, AutoSelectAfterSixteenIdleFrames) {
  const uint8_t sell = 2;
  const uint64_t f = 63'000'000;
  lay_list(sell, 3, -1);
  // Replaces the fixture's answer by one that does not write the row, so the list stays at -1
  // after the first up-frame and remains without a selection through the idle frames.
  harness_.stand_in(LIST_SELECT);
  open(sell, f);
  up(sell, f + 1);
  const size_t after_restore = harness_.calls().size();
  // Together with f + 1 these make 15 up-frames without a touch; f + 16 is the sixteenth.
  for (uint64_t k = 2; k <= 15; ++k) up(sell, f + k);
  EXPECT_TRUE(game_calls(after_restore).empty());
  // Rows at 60, 100 and 140: row 1's middle is nearest the centre line.
  up(sell, f + 16);
  EXPECT_EQ(game_calls(after_restore), selects(sell, 1));

  // A touch resets the count; a blocked finger counts as a touch.
  open(sell, f + 20);
  up(sell, f + 21);
  const size_t reopened = harness_.calls().size();
  for (uint64_t k = 2; k <= 10; ++k) up(sell, f + 20 + k);
  harness_.state().uikit.blocked_fingers[3].store(1);
  up(sell, f + 31);
  harness_.state().uikit.blocked_fingers[3].store(0);
  // The touch was at f + 31, so f + 32 to f + 46 are 15 idle frames and f + 47 is the sixteenth,
  // the first that may select.
  for (uint64_t k = 1; k <= 15; ++k) up(sell, f + 31 + k);
  EXPECT_TRUE(game_calls(reopened).empty());
  up(sell, f + 47);
  EXPECT_EQ(game_calls(reopened), selects(sell, 1));
}

// Every request kind on every page kind: the game calls and the sound.
TEST_F(MerchantHook, RequestsOnEachPage) {
  using Act = ScreenRequest::Act;
  using Move = ScreenRequest::Move;
  using Row = ScreenRequest::Row;
  // One scenario: lay prepares guest memory, the requests are queued together and carried out in
  // one up-frame. Entry i of argument_counts says how many registers of call i are compared;
  // sounds must match in order.
  struct Case {
    std::string name;
    uint8_t page;
    std::function<void(MerchantHook&)> lay;
    std::vector<ScreenRequest> requests;
    std::vector<Call> calls;
    std::vector<size_t> argument_counts;
    std::vector<std::string> sounds;
  };
  const uint32_t menu_base = shop_list_base(OBJECT, 0);
  const uint32_t buy_base = shop_list_base(OBJECT, 1);
  // Both helpers return a lambda that captures by value, since their own parameters are gone by
  // the time the case runs.
  auto list = [](uint32_t rows, int32_t s) { return [=](MerchantHook& h) { h.lay_list(1, rows, s); }; };
  auto slots = [](uint8_t page, int32_t s) { return [=](MerchantHook& h) { h.lay_slots(page, 3, 3, s); }; };
  const std::vector<Case> cases = {
      {"list: move down", 1, list(3, 0), {Move{1, 1}},
       {{LIST_SELECT, {buy_base, 1}}, {LIST_ITEM, {buy_base}}, {OBJECT_ITEM_METHOD, {OBJECT, 0x4444, PAGE_OBJECT}},
        {PAGE_REFRESH, {OBJECT}}},
       {2, 1, 3, 1}, {"ui_highlight"}},
      {"list: move up at the top", 1, list(3, 0), {Move{1, -1}}, {}, {}, {"ui_dud"}},
      {"list: move up at the top, quietly", 1, list(3, 0), {Move{0, -1}}, {}, {}, {}},
      {"list: move far is clamped", 1, list(3, 1), {Move{1, 50}},
       {{LIST_SELECT, {buy_base, 2}}, {LIST_ITEM, {buy_base}}, {OBJECT_ITEM_METHOD, {OBJECT, 0x4444, PAGE_OBJECT}},
        {PAGE_REFRESH, {OBJECT}}},
       {2, 1, 3, 1}, {"ui_highlight"}},
      {"list: a row does nothing", 1, list(3, 0), {Row{1}}, {}, {}, {}},
      {"list: confirm ends the step", 1, list(3, 0), {Act{MenuAct::Go}, Move{1, 1}},
       {{LIST_CONFIRM, {OBJECT, PAGE_OBJECT}}}, {2}, {"ui_select"}},
      {"list: back", 1, list(3, 0), {Act{MenuAct::Back}, Act{MenuAct::Go}},
       {{OBJECT_BACK_METHOD, {OBJECT, PAGE_OBJECT}}}, {2}, {"ui_back"}},
      {"list: other buttons do nothing", 1, list(3, 0), {Act{MenuAct::Clear}, Act{MenuAct::Next}}, {}, {}, {}},
      {"menu: a refused row, then another", 0,
       [](MerchantHook& h) {
         h.lay_slots(0, 3, 3, 0);
         // The first query is refused and later ones are allowed, the last answer being kept for
         // good. Row 1 thus gives the dud sound, row 2 is selected and finishes the page, and the
         // queued row 0 is never asked about. The shared pointer keeps the list alive after lay
         // returns.
         auto answers = std::make_shared<std::vector<uint32_t>>(std::vector<uint32_t>{0, 1});
         h.harness_.stand_in(ROW_ALLOWED, [answers] {
           uint32_t a = answers->front();
           if (answers->size() > 1) answers->erase(answers->begin());
           return StandInAnswer{a, false};
         });
       },
       {Row{1}, Row{2}, Row{0}},
       {{ROW_ALLOWED, {menu_base, 1}}, {ROW_ALLOWED, {menu_base, 2}}, {LIST_SELECT, {menu_base, 2}},
        {PAGE_DONE_METHOD, {PAGE_OBJECT, 3}}},
       {2, 2, 2, 2}, {"ui_dud", "ui_select"}},
      {"menu: a row past the slots", 0, slots(0, 0), {Row{3}}, {}, {}, {}},
      {"menu: back", 0, slots(0, 0), {Act{MenuAct::Back}}, {{OBJECT_BACK_METHOD, {OBJECT, PAGE_OBJECT}}}, {2},
       {"ui_back"}},
      {"question: a row", 5, slots(5, 0), {Row{1}, Row{0}},
       {{ROW_ALLOWED, {menu_base, 1}}, {LIST_SELECT, {menu_base, 1}}, {QUESTION_VALUE, {menu_base}},
        {OBJECT_BACK_METHOD, {OBJECT, 1, 0x77, PAGE_OBJECT}}, {QUESTION_ANSWERED, {OWNER, 1}}},
       {2, 2, 1, 4, 2}, {}},
      {"question: back", 5, slots(5, 0), {Act{MenuAct::Back}},
       {{OBJECT_QUESTION_BACK_METHOD, {OBJECT, PAGE_OBJECT}}, {QUESTION_DISMISSED, {OWNER, 1}}}, {2, 2}, {}},
      {"message: back", 6, [](MerchantHook&) {}, {Row{0}, Act{MenuAct::Back}},
       {{PAGE_KIND_METHOD, {PAGE_OBJECT}}, {PAGE_DONE_METHOD, {PAGE_OBJECT, 4}}}, {1, 2}, {"ui_back"}},
      {"tune up: a row", 4, slots(4, 0), {Row{0}, Row{2}},
       {{LIST_SELECT, {OBJECT + 12, 2}}, {TUNE_UP_SELECT, {OBJECT, 2}}}, {2, 2}, {"ui_highlight"}},
      {"tune up: move", 4, slots(4, 0), {Move{1, 1}},
       {{LIST_SELECT, {OBJECT + 12, 1}}, {TUNE_UP_SELECT, {OBJECT, 1}}}, {2, 2}, {"ui_highlight"}},
      {"tune up: confirm", 4, slots(4, 1), {Act{MenuAct::Go}}, {{TUNE_UP_CONFIRM, {OBJECT, PAGE_OBJECT}}}, {2},
       {"ui_select"}},
      {"tune up: confirm of a slot that cannot be tuned", 4,
       [](MerchantHook& h) {
         h.lay_slots(4, 3, 3, 1);
         // Clears the tuning byte of slot 1, the selected one, so the confirm must give neither a
         // call nor a sound.
         h.memory().write_u8(NODES + NODE_SIZE + 150, 0);
       },
       {Act{MenuAct::Go}}, {}, {}, {}},
  };
  uint64_t f = 64'000'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lays the whole fixture again, so that answers replaced by an earlier case, such as the
    // menu's ROW_ALLOWED, do not carry over.
    SetUp();
    c.lay(*this);
    open(c.page, f);
    // Lets the page do its first-frame selection work before the starting index is taken, so that
    // only the effects of the requests are compared.
    up(c.page, f + 1);
    const size_t from = harness_.calls().size();
    (void)take_queued_ui_sounds();
    for (const ScreenRequest& request : c.requests) queue_screen_tap(request);
    up(c.page, f + 2);
    EXPECT_EQ(trimmed(game_calls(from), c.argument_counts), c.calls);
    EXPECT_EQ(take_queued_ui_sounds(), c.sounds);
    // Taken once: the next frame carries out nothing.
    const size_t after = harness_.calls().size();
    up(c.page, f + 3);
    EXPECT_TRUE(game_calls(after).empty());
    f += 10;
  }
}

TEST_F(MerchantHook, StaleRequestsAreVoid) {
  const uint64_t f = 65'000'000;
  // Row 0 is already selected, so the up-frame has nothing to restore, and an empty call list
  // means that the queued confirm was dropped.
  lay_list(1, 3, 0);
  open(1, f);
  queue_screen_tap(ScreenRequest::Act{MenuAct::Go});
  // The page opened again: a new generation.
  open(1, f + 1);
  up(1, f + 2);
  EXPECT_TRUE(game_calls().empty());
}

TEST_F(MerchantHook, TheLockIsFreeDuringGameCalls) {
  const uint64_t f = 66'000'000;
  lay_slots(0, 3, 3, 0);
  int free_calls = 0;
  int calls = 0;
  auto probe = [&] {
    ++calls;
    bool free = false;
    // Tried from another thread because try_lock on a plain mutex already owned by the calling
    // thread is undefined. Joining before free is read orders the write ahead of the read.
    std::thread other([&free] {
      free = shop_lock().try_lock();
      if (free) shop_lock().unlock();
    });
    other.join();
    if (free) ++free_calls;
    return StandInAnswer{1, false};
  };
  // These are the three calls that a menu row makes, in this order. The answer 1 is what lets
  // ROW_ALLOWED pass; after a refusal the other two would not follow.
  for (uint32_t address : {ROW_ALLOWED, LIST_SELECT, PAGE_DONE_METHOD}) harness_.stand_in(address, probe);
  open(0, f);
  queue_screen_tap(ScreenRequest::Row{1});
  up(0, f + 1);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(free_calls, 3);
  EXPECT_EQ(shop_selection(), 1u);
}

TEST_F(MerchantHook, AStopEndsTheStepWithRegistersKept) {
  const uint64_t f = 67'000'000;
  lay_list(1, 3, -1);
  memory().write_u8(OBJECT + 36, 0x10);
  // The second member asks for a stop during the call. With no row selected, the first up-frame
  // selects row 0 and is cut off there: the item is not fetched, the queued confirm is not carried
  // out, and the flag byte must still be put back.
  harness_.stand_in(LIST_SELECT, StandInAnswer{0, true});
  open(1, f);
  queue_screen_tap(ScreenRequest::Act{MenuAct::Go});
  up(1, f + 1);
  EXPECT_NE(stop_, 0u);
  EXPECT_EQ(game_calls(), (std::vector<Call>{{LIST_SELECT, {base(1), 0, 0x33, 0x44}}}));
  EXPECT_EQ(memory().read_u8(OBJECT + 36), 0x10);
  EXPECT_TRUE(take_queued_ui_sounds().empty());
}

TEST_F(MerchantHook, WalksStayBounded) {
  const uint64_t f = 68'000'000;
  // 1000 usable slots count as 8.
  lay_slots(0, 1000, 16, 0);
  open(0, f);
  up(0, f + 1);
  std::optional<ScreenControls> menu = shop_screen_controls(harness_.state(), f + 1);
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->cells.size(), 8u);
  // A list claiming a billion rows has 64.
  lay_list(1, 1'000'000'000, 0);
  open(1, f + 2);
  up(1, f + 3);
  const size_t from = harness_.calls().size();
  // The first field 0 asks for a quiet move, as in the request cases. From row 0 a step of 1000 is
  // clamped to 64 - 1 = 63.
  queue_screen_tap(ScreenRequest::Move{0, 1000});
  up(1, f + 4);
  ASSERT_FALSE(game_calls(from).empty());
  EXPECT_EQ(game_calls(from)[0].r[1], 63u);
  // A node that is its own parent is walked ten times.
  const uint32_t looped = NODES;
  memory().write_u32(looped + 60, looped);
  // Each of the ten steps adds the node's own 7, which gives 70.
  memory().write_u16(looped + 38, 7);
  EXPECT_EQ(row_y(memory(), base(1), 1, 0), 70);
  // Without a node the row lies at 0.
  memory().write_u32(NODE_ARRAY, 0);
  EXPECT_EQ(row_y(memory(), base(1), 1, 0), 0);
}

TEST_F(MerchantHook, RowYSubtractsTheScrollOffset) {
  lay_list(1, 3, 0);
  // The offset is a signed 16-bit value and is subtracted: row 2 lies at 80 + 60 - (-25) = 165.
  memory().write_u16(SCROLL_VIEW + 150, uint16_t(-25));
  EXPECT_EQ(row_y(memory(), base(1), 1, 2), 80 + 60 + 25);
  // Only list pages scroll.
  EXPECT_EQ(row_y(memory(), base(1), 0, 2), 80 + 60);
  // A cell starts 2 below its row and is 36 high in a 40 pitch. Row 0 is at 0 + 60 + 25 = 85 and
  // its cell at 87; row 1 follows at 127.
  EXPECT_EQ(row_cells(memory(), base(1), 1, 2),
            (std::vector<ScreenRect>{{51, 87, 378, 36}, {51, 127, 378, 36}}));
}

TEST_F(MerchantHook, ControlsOfEachPage) {
  const uint64_t f = 69'000'000;
  const Rgb bright{0.878f, 0.969f, 0.976f};
  const Rgb dim{0.749f, 0.780f, 0.784f};
  // Opening is enough for a page to count as seen at that frame, so no up-frame is needed before
  // asking for its controls.
  auto controls_of = [&](uint8_t page, uint64_t frame) {
    open(page, frame);
    return shop_screen_controls(harness_.state(), frame);
  };
  EXPECT_FALSE(shop_screen_controls(harness_.state(), f));

  lay_slots(0, 3, 2, 0);
  set_shop_selection(0);
  std::optional<ScreenControls> menu = controls_of(0, f);
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->buttons, (std::vector<RoundButton>{{"Leave", 7, 2, 23, 250, bright, 42, 16, 0, true}}));
  // Three slots are laid but only two are usable, hence two cells. Their tops are the slot
  // positions 70 and 110 plus 2.
  EXPECT_EQ(menu->cells, (std::vector<ScreenRect>{{51, 72, 378, 36}, {51, 112, 378, 36}}));
  EXPECT_EQ(menu->cursor, (ScreenRect{51, 72, 378, 36}));
  ASSERT_EQ(menu->hints.size(), 2u);
  EXPECT_EQ(menu->hints[0].arms, "ud");
  EXPECT_EQ(menu->hints[1].kind, 3);
  EXPECT_TRUE(menu->cells_clickable);
  EXPECT_EQ(menu->style, ScreenControlStyle::MerchantRows);
  // Selection 5 lies past the two cells, so there is no cursor to draw.
  set_shop_selection(5);
  EXPECT_FALSE(shop_screen_controls(harness_.state(), f)->cursor);
  EXPECT_EQ(current_screen_controls(harness_.state(), f)->buttons, menu->buttons);

  std::optional<ScreenControls> question = controls_of(5, f);
  EXPECT_EQ(question->buttons[0].label, "Back");
  EXPECT_EQ(question->buttons[0].colour, dim);
  EXPECT_EQ(question->cursor, (ScreenRect{60, 163, 359, 36}));

  std::optional<ScreenControls> message = controls_of(6, f);
  EXPECT_EQ(message->buttons, (std::vector<RoundButton>{{"Close", 7, 2, 23, 250, dim, 42, 16, 0, true}}));
  EXPECT_TRUE(message->hints.empty());
  EXPECT_EQ(message->style, ScreenControlStyle::ButtonsOnly);

  // A long list: Page hint, the row cursor while the row is in view.
  lay_list(3, 5, 1);
  std::optional<ScreenControls> select = controls_of(3, f);
  ASSERT_EQ(select->buttons.size(), 2u);
  EXPECT_EQ(select->buttons[1], (RoundButton{"Select", 0, 0, 457, 250, bright, 42, 16, 1, true}));
  ASSERT_EQ(select->hints.size(), 2u);
  EXPECT_EQ(select->hints[1].kind, 2);
  EXPECT_EQ(select->style, ScreenControlStyle::MerchantLongList);
  EXPECT_TRUE(select->enter_label);
  EXPECT_EQ(select->touch_area, (ScreenRect{49, 69, 382, 120}));
  EXPECT_EQ(select->cursor, (ScreenRect{51, 102, 372, 36}));
  EXPECT_TRUE(select->cells.empty());
  memory().write_u32(base(3) + 20, 3);
  // Row 3 is at 120 + 60 = 180 and its cell would span 182 to 218, while the touch area ends at 69
  // + 120 = 189.
  EXPECT_FALSE(shop_screen_controls(harness_.state(), f)->cursor) << "row 3 lies at 180";

  lay_list(1, 1, 0);
  std::optional<ScreenControls> buy = controls_of(1, f);
  EXPECT_EQ(buy->buttons[1].label, "Buy");
  EXPECT_EQ(buy->buttons[1].icon_column, 6);
  EXPECT_TRUE(buy->hints.empty());
  EXPECT_EQ(buy->style, ScreenControlStyle::MerchantRows);

  lay_slots(4, 2, 2, 1);
  std::optional<ScreenControls> tune = controls_of(4, f);
  ASSERT_EQ(tune->buttons.size(), 2u);
  EXPECT_EQ(tune->buttons[1].text_size, 14);
  EXPECT_EQ(tune->cells.size(), 2u);
  EXPECT_EQ(tune->cursor, tune->cells[1]);
  // Slot 1 is the selected one; once it cannot be tuned, the confirm button goes and one button is
  // left.
  memory().write_u8(NODES + NODE_SIZE + 150, 0);
  EXPECT_EQ(shop_screen_controls(harness_.state(), f)->buttons.size(), 1u);

  // Presentation's fake answers first.
  ScreenOverlayFake fake;
  fake.shop = {true, 6};
  set_screen_overlay_fake(&fake);
  // At f + 100 the tune-up page opened at f is long out of its ten-frame window, so the message
  // page's Close label can only come from the fake.
  EXPECT_EQ(shop_screen_controls(harness_.state(), f + 100)->buttons[0].label, "Close");
}

}  // namespace
}  // namespace zuk::run
