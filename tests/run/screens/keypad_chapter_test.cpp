#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "audio/sound.h"
#include "core/game_callbacks.h"
#include "input/input.h"
#include "screen_harness.h"
#include "screens/chapter_screens.h"
#include "screens/keypad.h"
#include "screens/screen_addresses.h"
#include "screens/screen_overlays.h"
#include "screens/screen_requests.h"

namespace zuk::run {
namespace {

using test::close_native_screens;
using test::GuestCallRecord;
using test::ScreenHarness;
using test::StandInAnswer;
using Act = ScreenRequest::Act;

constexpr uint32_t OBJECT = 0x340000;
constexpr uint32_t PAGE_OBJECT = 0x341000;
constexpr uint32_t PAGE_TABLE = 0x341100;
constexpr uint32_t MEMO_PAGES = 0x342000;
constexpr uint32_t CHAPTER_RECORD = 0x343000;
constexpr uint32_t LEAVE_OWNER = 0x344000;
constexpr uint32_t WORLD = 0x345000;
// The range handed to the reset has to span the object addresses above. The highest is WORLD at
// 0x345000, so an object laid at 0x346000 or beyond needs a larger FIXTURE_END.
constexpr uint32_t FIXTURE_START = 0x340000;
constexpr uint32_t FIXTURE_END = 0x346000;

constexpr uint32_t STATE_METHOD = 0x123480;
constexpr uint32_t SHOWN_METHOD = 0x1234C0;
constexpr uint32_t DONE_METHOD = 0x123500;

constexpr uint32_t TYPE_KEY = 0xD2180;
constexpr uint32_t CLEAR = 0xD2518;
constexpr uint32_t LEAVE = 0xAF8D0;
constexpr uint32_t MESSAGE_CONFIRM = 0xA97BC;
constexpr uint32_t CHAPTER_CONTINUE = 0x95264;
constexpr uint32_t MEMO_PREVIOUS = 0xBFD28;
constexpr uint32_t MEMO_NEXT = 0xBFD10;

// Answers of the page's state method. The memo, chapter end and message hooks have one function
// each and tell opening, closing and running apart by this answer; the keypad has a function for
// each step, so its tests pass UP throughout.
constexpr uint32_t OPENS = 1, CLOSES = 2, UP = 3;

class NativeScreenFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_native_screen_test(FIXTURE_START, FIXTURE_END);
    // Slot i of the table sits at byte offset 4 * i, so the shown method is at +16, the state
    // method at +24 and the done method at +40. Moving an entry makes the hooks call a different
    // method.
    harness_.lay_screen_object(PAGE_OBJECT, PAGE_TABLE,
                               {0, 0, 0, 0, SHOWN_METHOD, 0, STATE_METHOD, 0, 0, 0, DONE_METHOD});
    // The hooks load these two pointers themselves: LEAVE is expected with LEAVE_OWNER in r0, and
    // CHAPTER_CONTINUE with WORLD in r0.
    harness_.lay_fixed_pointer(0x238D4C, LEAVE_OWNER);
    harness_.lay_fixed_pointer(0x238D20, WORLD);
    for (uint32_t address : {TYPE_KEY, CLEAR, LEAVE, CHAPTER_CONTINUE, MEMO_PREVIOUS, MEMO_NEXT, DONE_METHOD}) {
      harness_.stand_in(address);
    }
    // The 8 makes the harness keep eight stack words of the call, which is how the zeroed block
    // can be compared after the hook has returned.
    harness_.stand_in(MESSAGE_CONFIRM, StandInAnswer{}, 8);
    // The answer 3 counts as shown. With another answer the message hook follows a call only for
    // the object it already has open.
    harness_.stand_in(SHOWN_METHOD, StandInAnswer{3, false});
  }
  void TearDown() override { close_native_screens(); }

  const GuestMemory& memory() const { return harness_.memory(); }

  // One call of the screen function; the registers, sp included, must
  // come back as the game passed them.
  Cpu call(uint32_t address, uint32_t state, uint64_t frame) {
    harness_.state_method(STATE_METHOD, {state});
    harness_.set_frame(frame);
    Cpu cpu = harness_.cpu({OBJECT, PAGE_OBJECT, 0x33, 0x44});
    const auto before = test::kept_registers(cpu);
    EXPECT_EQ(on_trap(&cpu, address), 0u);
    EXPECT_EQ(test::kept_registers(cpu), before);
    return cpu;
  }

  // The calls of the game's functions other than the state and shown
  // methods, from `from` on: address and the first `count` registers.
  std::vector<std::vector<uint32_t>> game_calls(size_t from, size_t count = 2) const {
    std::vector<std::vector<uint32_t>> out;
    const auto& calls = harness_.calls();
    for (size_t i = from; i < calls.size(); ++i) {
      // These two are queries the hooks make on the way, so leaving them out lets a test compare
      // just the calls that act on the game.
      if (calls[i].address == STATE_METHOD || calls[i].address == SHOWN_METHOD) continue;
      std::vector<uint32_t> row = {calls[i].address};
      row.insert(row.end(), calls[i].r.begin(), calls[i].r.begin() + std::ptrdiff_t(count));
      out.push_back(row);
    }
    return out;
  }

  ScreenHarness harness_;
};

using KeypadHook = NativeScreenFixture;

TEST_F(KeypadHook, TypesTheKeysOfItsCells) {
  const uint64_t f = 70'000'000;
  const size_t log_from = input_log_lines().size();
  // Queued while the keypad is still closed, and with a stale cursor of 7 in place. Opening has to
  // discard the request and put the cursor back to 0; otherwise a '1' would be typed in the first
  // step.
  queue_screen_tap(ScreenRequest::Row{0});
  keypad_screen().keypad_cursor.store(7);
  call(KEYPAD_FUNCTIONS[0], UP, f);
  EXPECT_EQ(keypad_screen().object.load(), OBJECT);
  EXPECT_EQ(keypad_screen().keypad_cursor.load(), 0u);
  EXPECT_EQ(current_screen(f), screen_layout("keypad"));
  const size_t from = harness_.calls().size();
  // The request queued before the keypad opened is void.
  for (uint64_t cell : {4, 9, 11, 10, 12}) queue_screen_tap(ScreenRequest::Row{cell});
  // One step carries out the whole queue in order. Cell 4 types '5' (0x35), 9 types '*', 11 types
  // '#' and 10 types '0', while 12 lies past the last cell, 11, and makes no call.
  queue_screen_tap(Act{MenuAct::Clear});
  call(KEYPAD_FUNCTIONS[2], UP, f + 1);
  EXPECT_EQ(game_calls(from), (std::vector<std::vector<uint32_t>>{
                                  {TYPE_KEY, OBJECT, 0x35}, {TYPE_KEY, OBJECT, '*'}, {TYPE_KEY, OBJECT, '#'},
                                  {TYPE_KEY, OBJECT, '0'}, {CLEAR, OBJECT, PAGE_OBJECT}}));
  // Taking the sounds also empties their queue, so the check after Back sees that step's sound
  // alone.
  EXPECT_EQ(take_queued_ui_sounds(), std::vector<std::string>{"ui_select"});

  // Back leaves and ends the step.
  const size_t leave_from = harness_.calls().size();
  queue_screen_tap(Act{MenuAct::Back});
  // Queued behind Back in the same step, so it must not reach the game: LEAVE is the one call
  // expected.
  queue_screen_tap(ScreenRequest::Row{1});
  call(KEYPAD_FUNCTIONS[2], UP, f + 2);
  EXPECT_EQ(game_calls(leave_from), (std::vector<std::vector<uint32_t>>{{LEAVE, LEAVE_OWNER, 5}}));
  EXPECT_EQ(take_queued_ui_sounds(), std::vector<std::string>{"ui_back"});

  // Closed twice, logged once.
  call(KEYPAD_FUNCTIONS[1], UP, f + 3);
  call(KEYPAD_FUNCTIONS[1], UP, f + 4);
  // The second close still moves closed_at on to f + 4, although the log keeps the first close at
  // f + 3.
  EXPECT_EQ(native_screens().keypad.closed_at.load(), f + 4);
  EXPECT_EQ(test::input_log_since(log_from), (std::vector<std::string>{fmt::format("keypad opens, frame {}", f),
                                                             fmt::format("keypad closes, frame {}", f + 3)}));
  // The per-frame function of a closed keypad does nothing.
  const size_t closed_from = harness_.calls().size();
  queue_screen_tap(ScreenRequest::Row{1});
  call(KEYPAD_FUNCTIONS[2], UP, f + 5);
  EXPECT_TRUE(game_calls(closed_from).empty());
}

TEST_F(KeypadHook, BusyKeypadTakesNoInputAndShowsNoControls) {
  const uint64_t f = 71'000'000;
  call(KEYPAD_FUNCTIONS[0], UP, f);
  std::optional<ScreenControls> controls = keypad_screen_controls(harness_.state(), f);
  ASSERT_TRUE(controls);
  EXPECT_EQ(controls->buttons.size(), 2u);
  EXPECT_EQ(controls->buttons[1].label, "Clear");
  EXPECT_EQ(controls->buttons[1].code, 2);
  EXPECT_EQ(controls->cells, keypad_cells());
  EXPECT_EQ(controls->cursor, keypad_cells()[0]);
  ASSERT_EQ(controls->hints.size(), 3u);
  EXPECT_EQ(controls->hints[0].arms, "udlr");
  EXPECT_EQ(controls->hints[1].kind, 11);
  EXPECT_EQ(controls->style, ScreenControlStyle::KeypadGrid);
  EXPECT_EQ(current_screen_controls(harness_.state(), f)->style, ScreenControlStyle::KeypadGrid);

  // The game typed the first key and is busy: the second is lost.
  const size_t from = harness_.calls().size();
  harness_.stand_in(TYPE_KEY, [this] {
    memory().write_u8(OBJECT + 64, 1);
    return StandInAnswer{};
  });
  queue_screen_tap(ScreenRequest::Row{1});
  queue_screen_tap(ScreenRequest::Row{2});
  call(KEYPAD_FUNCTIONS[2], UP, f + 1);
  EXPECT_EQ(game_calls(from), (std::vector<std::vector<uint32_t>>{{TYPE_KEY, OBJECT, '2'}}));
  controls = keypad_screen_controls(harness_.state(), f + 1);
  ASSERT_TRUE(controls);
  // A busy keypad still returns controls, but empty ones in the ButtonsOnly style. That differs
  // from a closed or expired keypad, which returns none.
  EXPECT_TRUE(controls->buttons.empty());
  EXPECT_TRUE(controls->cells.empty());
  EXPECT_EQ(controls->style, ScreenControlStyle::ButtonsOnly);
  memory().write_u8(OBJECT + 64, 0);
  call(KEYPAD_FUNCTIONS[2], UP, f + 2);
  // The count stays at 1 after the busy byte is cleared: the second tap was thrown away, not held
  // back for a later step.
  EXPECT_EQ(game_calls(from).size(), 1u);
  // The last step ran at f + 2, so the controls last ten more frames, through f + 12, and are gone
  // at f + 13.
  EXPECT_TRUE(keypad_screen_controls(harness_.state(), f + 12));
  EXPECT_FALSE(keypad_screen_controls(harness_.state(), f + 13));
}

// A stop in the game's key function ends the step; the registers and sp
// still come back (checked by call()).
TEST_F(KeypadHook, AStopEndsTheStep) {
  const uint64_t f = 71'500'000;
  call(KEYPAD_FUNCTIONS[0], UP, f);
  harness_.stand_in(TYPE_KEY, StandInAnswer{0, true});
  const size_t from = harness_.calls().size();
  queue_screen_tap(ScreenRequest::Row{1});
  // Waits behind the key whose call stops. It must not be carried out, and no sound may be queued
  // for the step either.
  queue_screen_tap(Act{MenuAct::Clear});
  EXPECT_NE(call(KEYPAD_FUNCTIONS[2], UP, f + 1).stop_kind, 0u);
  EXPECT_EQ(game_calls(from), (std::vector<std::vector<uint32_t>>{{TYPE_KEY, OBJECT, '2'}}));
  EXPECT_TRUE(take_queued_ui_sounds().empty());
}

TEST(KeypadCells, ThreeColumnsFourRows) {
  const std::vector<ScreenRect> cells = keypad_cells();
  ASSERT_EQ(cells.size(), 12u);
  // Cells run row by row, so cell 4 is row 1, column 1 and cell 11 is row 3, column 2. The columns
  // are not evenly spaced: x goes from 107.5 to 199.5 and then to 290.5, steps of 92 and 91.
  EXPECT_EQ(cells[0], (ScreenRect{107.5f, 108, 81, 40}));
  EXPECT_EQ(cells[4], (ScreenRect{199.5f, 157, 81, 40}));
  EXPECT_EQ(cells[11], (ScreenRect{290.5f, 254, 81, 40}));
}

using ChapterScreensHook = NativeScreenFixture;

TEST_F(ChapterScreensHook, MemoTurnsPagesWithinItsList) {
  const uint64_t f = 72'000'000;
  // The memo's list starts at OBJECT + 184, the address passed to the page functions. It holds the
  // pointer to its pages at +4 and the current page, counted from 0, at +8; the number of pages is
  // at +48 of the pages.
  memory().write_u32(OBJECT + 188, MEMO_PAGES);
  memory().write_u16(MEMO_PAGES + 48, 2);
  const size_t log_from = input_log_lines().size();
  call(MEMO_FUNCTION, OPENS, f);
  EXPECT_EQ(current_screen(f), screen_layout("memo"));
  auto labels = [&](uint64_t frame) {
    std::vector<std::string> out;
    const std::optional<ScreenControls> controls = chapter_screen_controls(harness_.state(), frame);
    if (!controls) return out;
    for (const RoundButton& button : controls->buttons) out.push_back(button.label);
    return out;
  };
  EXPECT_EQ(labels(f), (std::vector<std::string>{"Next", "Close"}));
  EXPECT_TRUE(chapter_screen_controls(harness_.state(), f)->fade);

  const size_t from = harness_.calls().size();
  // On page 0 there is nothing before, so this gives ui_dud and no game call. The request behind
  // it still runs, since a dud does not end the step.
  queue_screen_tap(Act{MenuAct::Prev});
  queue_screen_tap(Act{MenuAct::Next});
  call(MEMO_FUNCTION, UP, f + 1);
  EXPECT_EQ(game_calls(from, 1), (std::vector<std::vector<uint32_t>>{{MEMO_NEXT, OBJECT + 184}}));
  EXPECT_EQ(take_queued_ui_sounds(), (std::vector<std::string>{"ui_dud", "ui_highlight"}));

  // On the last page: no Next, and a next request is a dud.
  memory().write_u16(OBJECT + 192, 1);
  EXPECT_EQ(labels(f + 1), (std::vector<std::string>{"Previous", "Close"}));
  const size_t last_from = harness_.calls().size();
  queue_screen_tap(Act{MenuAct::Next});
  queue_screen_tap(Act{MenuAct::Prev});
  queue_screen_tap(Act{MenuAct::Back});
  // Follows Back, which ends the step, so neither a second MEMO_PREVIOUS nor a fourth sound may
  // appear.
  queue_screen_tap(Act{MenuAct::Prev});
  call(MEMO_FUNCTION, UP, f + 2);
  EXPECT_EQ(game_calls(last_from, 2),
            (std::vector<std::vector<uint32_t>>{{MEMO_PREVIOUS, OBJECT + 184, PAGE_OBJECT}, {DONE_METHOD, PAGE_OBJECT, 0}}));
  EXPECT_EQ(take_queued_ui_sounds(), (std::vector<std::string>{"ui_dud", "ui_highlight", "ui_back"}));

  call(MEMO_FUNCTION, CLOSES, f + 3);
  EXPECT_FALSE(chapter_screen_controls(harness_.state(), f + 3));
  // The controls go in the closing frame itself, yet the screen still counts as recent 29 frames
  // later.
  EXPECT_TRUE(native_screen_recent(f + 32));
  EXPECT_EQ(test::input_log_since(log_from), (std::vector<std::string>{fmt::format("memo opens, frame {}", f),
                                                             fmt::format("memo closes, frame {}", f + 3)}));
}

TEST_F(ChapterScreensHook, ChapterEndContinuesOnceItsResultsShow) {
  const uint64_t f = 73'000'000;
  memory().write_u32(OBJECT + 148, CHAPTER_RECORD);
  call(CHAPTER_END_FUNCTION, OPENS, f);
  // Taken after opening, so the opening line stays out of the comparison and the single "chapter
  // results ready" line stands alone, however many steps follow.
  const size_t log_from = input_log_lines().size();
  // Comes too early: the byte at OBJECT + 192 is still 0. The request is dropped, or Continue
  // would already be used up when the results appear at f + 2.
  queue_screen_tap(Act{MenuAct::Go});
  call(CHAPTER_END_FUNCTION, UP, f + 1);
  EXPECT_TRUE(chapter_screen_controls(harness_.state(), f + 1)->buttons.empty());
  EXPECT_FALSE(chapter_screens().results_confirmed.load());

  memory().write_u8(OBJECT + 192, 1);
  call(CHAPTER_END_FUNCTION, UP, f + 2);
  call(CHAPTER_END_FUNCTION, UP, f + 3);
  std::optional<ScreenControls> controls = chapter_screen_controls(harness_.state(), f + 3);
  ASSERT_EQ(controls->buttons.size(), 1u);
  EXPECT_EQ(controls->buttons[0].label, "Continue");
  EXPECT_EQ(controls->buttons[0].panel_width, 56.4f);

  const size_t from = harness_.calls().size();
  // A continue value other than 0 goes to CHAPTER_CONTINUE in r2, here 6, beside the address
  // OBJECT + 152 in r1.
  memory().write_u32(OBJECT + 184, 6);
  queue_screen_tap(Act{MenuAct::Go});
  call(CHAPTER_END_FUNCTION, UP, f + 4);
  EXPECT_EQ(game_calls(from, 4),
            (std::vector<std::vector<uint32_t>>{{CHAPTER_CONTINUE, WORLD, OBJECT + 152, 6, 0}}));
  EXPECT_EQ(take_queued_ui_sounds(), std::vector<std::string>{"ui_select"});
  EXPECT_TRUE(chapter_screen_controls(harness_.state(), f + 4)->buttons.empty());
  // The results are already confirmed, so a second Go must not continue the chapter twice. Opening
  // the screen again is what allows another confirm.
  queue_screen_tap(Act{MenuAct::Go});
  call(CHAPTER_END_FUNCTION, UP, f + 5);
  EXPECT_EQ(game_calls(from, 4).size(), 1u);
  EXPECT_EQ(test::input_log_since(log_from), std::vector<std::string>{"chapter results ready"});

  // Opened again, with the continue value 0: the page's own method.
  call(CHAPTER_END_FUNCTION, OPENS, f + 6);
  memory().write_u32(OBJECT + 184, 0);
  const size_t again = harness_.calls().size();
  queue_screen_tap(Act{MenuAct::Go});
  call(CHAPTER_END_FUNCTION, UP, f + 7);
  EXPECT_EQ(game_calls(again), (std::vector<std::vector<uint32_t>>{{DONE_METHOD, PAGE_OBJECT, 0}}));
}

TEST_F(ChapterScreensHook, MessageConfirmGetsAZeroedBlockBelowTheStack) {
  const uint64_t f = 74'000'000;
  memory().write_u32(OBJECT + 152, 1);
  call(MESSAGE_FUNCTION, OPENS, f);
  std::optional<ScreenControls> controls = chapter_screen_controls(harness_.state(), f);
  ASSERT_TRUE(controls);
  EXPECT_TRUE(controls->back_confirms);
  EXPECT_EQ(controls->buttons[0].label, "OK");

  // The block is zeroed whatever the stack held before.
  const Cpu sample = harness_.cpu();
  // Fills the 32 bytes below sp with nonzero words. Without this, a hook that forgot to clear its
  // block could pass on memory that happened to be zero.
  for (uint32_t k = 0; k < 8; ++k) memory().write_u32(sample.r[13] - 32 + 4 * k, 0xDEAD0000 + k);
  const size_t from = harness_.calls().size();
  queue_screen_tap(Act{MenuAct::Go});
  call(MESSAGE_FUNCTION, UP, f + 1);
  const GuestCallRecord& confirm = harness_.calls().back();
  ASSERT_EQ(confirm.address, MESSAGE_CONFIRM);
  // The hook must lower sp to the block's start as well as pass that address in r1. Were sp left
  // above the block, the called function's own pushes would overwrite it.
  EXPECT_EQ(confirm.sp, sample.r[13] - 32);
  EXPECT_EQ(confirm.r[1], sample.r[13] - 32);
  EXPECT_EQ(confirm.r[0], OBJECT);
  EXPECT_EQ(confirm.r[2], PAGE_OBJECT);
  EXPECT_EQ(confirm.stack, std::vector<uint32_t>(8, 0));
  EXPECT_EQ(game_calls(from).size(), 1u);
  EXPECT_EQ(take_queued_ui_sounds(), std::vector<std::string>{"ui_select"});

  // A stop inside the call: sp still comes back (checked by call()).
  harness_.stand_in(MESSAGE_CONFIRM, StandInAnswer{0, true});
  queue_screen_tap(Act{MenuAct::Go});
  EXPECT_NE(call(MESSAGE_FUNCTION, UP, f + 2).stop_kind, 0u);
}

TEST_F(ChapterScreensHook, AConfirmForAnotherMessagePageIsVoid) {
  const uint64_t f = 75'000'000;
  memory().write_u32(OBJECT + 152, 1);
  call(MESSAGE_FUNCTION, OPENS, f);
  const uint32_t generation = chapter_screens().message.generation.load();
  const size_t from = harness_.calls().size();
  // Meant for page 1. The page number at OBJECT + 152 becomes 2 before the next step, which must
  // then start a new generation, clear the button focus and drop this request.
  queue_screen_tap(Act{MenuAct::Go});
  round_button_focus().store(2);
  memory().write_u32(OBJECT + 152, 2);
  call(MESSAGE_FUNCTION, UP, f + 1);
  EXPECT_EQ(chapter_screens().message.generation.load(), generation + 1);
  EXPECT_EQ(round_button_focus().load(), 0u);
  EXPECT_EQ(chapter_screens().message_page.load(), 2u);
  // A second step on the unchanged page shows that the old request is gone and was not just
  // delayed by one frame.
  call(MESSAGE_FUNCTION, UP, f + 2);
  EXPECT_TRUE(game_calls(from).empty());
  EXPECT_TRUE(take_queued_ui_sounds().empty());

  // Not shown (+16 answers other than 3): followed only for its own object.
  harness_.stand_in(SHOWN_METHOD, StandInAnswer{1, false});
  // Built by hand because call() passes OBJECT in r0. A closing call for OBJECT + 4 must leave the
  // message open; the same call for OBJECT closes it.
  Cpu other = harness_.cpu({OBJECT + 4, PAGE_OBJECT, 0, 0});
  harness_.state_method(STATE_METHOD, {CLOSES});
  on_trap(&other, MESSAGE_FUNCTION);
  EXPECT_TRUE(native_screens().message.open.load());
  call(MESSAGE_FUNCTION, CLOSES, f + 3);
  EXPECT_FALSE(native_screens().message.open.load());
}

}  // namespace
}  // namespace zuk::run
