/*
 * Drives the QTE and dead-screen input handlers frame by frame and checks what they make of held
 * keys, pad buttons, the stick and the right click. The QTE fixture lays a manager and a record in
 * the harness's memory, and its tests call hold to set what is down and then frame to run the
 * handler once and collect the direction it sent. InputState carries the latches from one frame to
 * the next, so the order of the hold and frame pairs is what a test really states. The dead-screen
 * tests need no game memory: they fill an InputState and read the returned choice.
 */
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "input/bindings.h"
#include "input/input.h"
#include "input/qte_dead_input.h"
#include "handler_input.h"
#include "screen_harness.h"
#include "screens/action_hooks.h"
#include "screens/list_menus.h"

namespace zuk::run {
namespace {

using test::hold;
using test::log_lines_since;
using test::ScreenHarness;

// Addresses inside the harness's memory. There are two records because the handler tells one QTE
// from the next by the record's address, so a test starts a new QTE by switching to the other one.
constexpr uint32_t MANAGER = 0x320000;
constexpr uint32_t RECORD = 0x320200;
constexpr uint32_t OTHER_RECORD = 0x320300;

// These match the USB HID keyboard usage numbers, so they name key positions and not the
// characters typed.
constexpr uint32_t KEY_A = 4, KEY_D = 7, KEY_E = 8, KEY_S = 22, KEY_W = 26;
constexpr uint32_t KEY_RETURN = 40, KEY_ESCAPE = 41, KEY_BACKSPACE = 42, KEY_SPACE = 44;
constexpr uint32_t KEY_RIGHT = 79, KEY_LEFT = 80, KEY_DOWN = 81, KEY_UP = 82, KEY_PAD_ENTER = 88;



class QteInput : public ::testing::Test {
 protected:
  // Starts from an unblocked manager with a record that wants up, so a test lays only what
  // differs. The direction request is shared by the whole process and is cleared in case an
  // earlier test left one.
  void SetUp() override {
    action_requests().qte_direction.store(0);
    harness_.lay_fixed_pointer(QTE_MANAGER_POINTER, MANAGER);
    set_record(RECORD, QTE_UP);
    harness_.memory().write_u8(MANAGER + 0x78, 0);
    harness_.memory().write_u8(MANAGER + 0x7C, 0);
  }
  void TearDown() override { harness_.lay_fixed_pointer(QTE_MANAGER_POINTER, 0); }

  // The manager holds the record's address at +0x60 and the record holds its wanted direction at
  // +0x10. A zero record means no QTE is running, so nothing is written through it.
  void set_record(uint32_t record, uint32_t wanted) {
    harness_.memory().write_u32(MANAGER + 0x60, record);
    if (record != 0) harness_.memory().write_u32(record + 0x10, wanted);
  }
  // One QTE frame; the direction sent, 0 for none.
  uint32_t frame(uint64_t number) {
    // The exchange takes the direction and leaves 0, so a direction sent in one frame can't be
    // read again as the answer of the next.
    handle_qte_input(harness_.state(), state_, number, nullptr, false);
    return action_requests().qte_direction.exchange(0);
  }

  ScreenHarness harness_;
  InputState state_;
};

TEST_F(QteInput, KeysButtonsAndFlicksAnswer) {
  struct Case {
    const char* name;
    std::vector<uint32_t> keys;
    std::vector<uint32_t> buttons;
    XY stick;
    uint32_t expected;
  };
  // Directions are 5 up, 6 down, 7 left and 8 right. Stick y grows downward, so {0.1, 0.9} gives
  // 6. A flick needs one axis to lead clearly: {0.7, 0.2} counts, {0.7, 0.5} does not. When two
  // directions are pressed, up is taken before right and down before left.
  const std::vector<Case> cases = {
      {"W", {KEY_W}, {}, {}, 5},
      {"up arrow", {KEY_UP}, {}, {}, 5},
      {"S", {KEY_S}, {}, {}, 6},
      {"down arrow", {KEY_DOWN}, {}, {}, 6},
      {"A", {KEY_A}, {}, {}, 7},
      {"left arrow", {KEY_LEFT}, {}, {}, 7},
      {"D", {KEY_D}, {}, {}, 8},
      {"right arrow", {KEY_RIGHT}, {}, {}, 8},
      {"d-pad up", {}, {BUTTON_DPAD_UP}, {}, 5},
      {"d-pad down", {}, {BUTTON_DPAD_DOWN}, {}, 6},
      {"d-pad left", {}, {BUTTON_DPAD_LEFT}, {}, 7},
      {"d-pad right", {}, {BUTTON_DPAD_RIGHT}, {}, 8},
      {"W and D together: up first", {KEY_W, KEY_D}, {}, {}, 5},
      {"S and d-pad left: down first", {KEY_S}, {BUTTON_DPAD_LEFT}, {}, 6},
      {"flick right", {}, {}, {0.7f, 0.2f}, 8},
      {"flick left", {}, {}, {-0.7f, 0.1f}, 7},
      {"flick toward the player", {}, {}, {0.1f, 0.9f}, 6},
      {"flick away", {}, {}, {0.0f, -0.9f}, 5},
      {"diagonal is no flick", {}, {}, {0.7f, 0.5f}, 0},
      {"short push is no flick", {}, {}, {0.2f, 0.1f}, 0},
      {"a key beats the flick", {KEY_D}, {}, {-0.7f, 0.0f}, 8},
      {"a stray key answers nothing", {KEY_E}, {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one record, so without a fresh state the first answer would silence the
    // cases after it.
    state_ = InputState{};
    // The record is seen in a frame with nothing held.
    hold(state_, {});
    ASSERT_EQ(frame(10), 0u);
    const size_t from = input_log_lines().size();
    hold(state_, c.keys, c.buttons, c.stick);
    EXPECT_EQ(frame(11), c.expected);
    const std::vector<std::string> expected_lines =
        c.expected == 0 ? std::vector<std::string>{} : std::vector<std::string>{fmt::format("qte: press {}, frame 11", c.expected)};
    EXPECT_EQ(log_lines_since(from), expected_lines);
  }
}

// W is already down when the record appears in frame 2, so it can't count as an answer. It takes
// the empty frame 4 to release the latch, and the new press in frame 5 sends up.
TEST_F(QteInput, ADirectionHeldFromBeforeTheRecordWaitsForItsRelease) {
  set_record(0, 0);
  hold(state_, {KEY_W});
  EXPECT_EQ(frame(1), 0u);
  set_record(RECORD, QTE_UP);
  hold(state_, {KEY_W});
  EXPECT_EQ(frame(2), 0u);
  hold(state_, {KEY_W});
  EXPECT_EQ(frame(3), 0u);
  hold(state_, {});
  EXPECT_EQ(frame(4), 0u);
  hold(state_, {KEY_W});
  EXPECT_EQ(frame(5), QTE_UP);
}

// The latch follows the keys even while there is no record. Frame 1 sees W up, so W in frame 2 is
// a new press and no frame is lost when the QTE starts.
TEST_F(QteInput, ADirectionPressedInTheRecordsFirstFrameAnswers) {
  set_record(0, 0);
  hold(state_, {});
  EXPECT_EQ(frame(1), 0u);
  set_record(RECORD, QTE_UP);
  hold(state_, {KEY_W}, {});
  EXPECT_EQ(frame(2), QTE_UP);
}

TEST_F(QteInput, OneAnswerPerRecord) {
  hold(state_, {});
  frame(1);
  hold(state_, {KEY_W});
  EXPECT_EQ(frame(2), QTE_UP);
  hold(state_, {});
  frame(3);
  hold(state_, {KEY_S});
  EXPECT_EQ(frame(4), 0u);
  // The new address allows a second answer. This record wants 6, yet W and d-pad down together
  // send 5, because up is looked at first and the wanted direction doesn't steer the choice.
  set_record(OTHER_RECORD, 6);
  hold(state_, {});
  frame(5);
  hold(state_, {KEY_W}, {BUTTON_DPAD_DOWN});
  EXPECT_EQ(frame(6), QTE_UP) << "the answer is the press, not the wanted direction";
}

// Falling below the flick distance is not enough to flick again. After the flick in frame 2 the
// stick rests at 0.3, still outside the dead zone, so the flick left in frame 5 is ignored. Only
// after {0.1, 0.1} in frame 6 does the same flick send 7.
TEST_F(QteInput, TheStickReArmsOnlyInsideItsDeadZone) {
  hold(state_, {});
  frame(1);
  hold(state_, {}, {}, {0.7f, 0.2f});
  EXPECT_EQ(frame(2), 8u);
  set_record(OTHER_RECORD, QTE_UP);
  hold(state_, {}, {}, {0.7f, 0.2f});
  EXPECT_EQ(frame(3), 0u);
  hold(state_, {}, {}, {0.3f, 0.0f});
  EXPECT_EQ(frame(4), 0u) << "0.3 is outside the dead zone";
  hold(state_, {}, {}, {-0.8f, 0.0f});
  EXPECT_EQ(frame(5), 0u);
  hold(state_, {}, {}, {0.1f, 0.1f});
  EXPECT_EQ(frame(6), 0u);
  hold(state_, {}, {}, {-0.8f, 0.0f});
  EXPECT_EQ(frame(7), 7u);
}

// A sends left, but the flick made in the same frame is spent too. Otherwise the stick, still held
// over, would answer the next record in frame 3 by itself.
TEST_F(QteInput, AFlickBeatenByAKeyStillUsesUpTheStick) {
  hold(state_, {});
  frame(1);
  hold(state_, {KEY_A}, {}, {0.7f, 0.0f});
  EXPECT_EQ(frame(2), 7u);
  set_record(OTHER_RECORD, QTE_UP);
  hold(state_, {}, {}, {0.7f, 0.0f});
  EXPECT_EQ(frame(3), 0u);
}

TEST_F(QteInput, ABlockedManagerUsesUpThePress) {
  struct Case {
    const char* name;
    // Zero sets no block byte; those cases block through a wanted direction just outside 5 to 8.
    uint32_t block_offset;
    uint32_t wanted;
  };
  const std::vector<Case> cases = {
      {"byte +0x78 set", 0x78, QTE_UP},
      {"byte +0x7C set", 0x7C, QTE_UP},
      {"wanted direction 4", 0, 4},
      {"wanted direction 9", 0, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state_ = InputState{};
    set_record(RECORD, c.wanted);
    if (c.block_offset != 0) harness_.memory().write_u8(MANAGER + c.block_offset, 1);
    hold(state_, {});
    frame(1);
    hold(state_, {KEY_W});
    EXPECT_EQ(frame(2), 0u);
    harness_.memory().write_u8(MANAGER + 0x78, 0);
    harness_.memory().write_u8(MANAGER + 0x7C, 0);
    set_record(RECORD, QTE_UP);
    hold(state_, {KEY_W});
    // The blocked press was latched but did not mark the record as answered, so after a release in
    // frame 4 the same record still takes W in frame 5.
    EXPECT_EQ(frame(3), 0u) << "the held press stays latched";
    hold(state_, {});
    frame(4);
    hold(state_, {KEY_W});
    EXPECT_EQ(frame(5), QTE_UP);
  }
}

TEST_F(QteInput, NoManagerForgetsTheRecord) {
  hold(state_, {});
  frame(1);
  hold(state_, {KEY_W});
  EXPECT_EQ(frame(2), QTE_UP);
  EXPECT_EQ(state_.qte_answered, RECORD);
  // With the manager pointer at 0 both the seen and the answered record go back to 0. If the
  // answered one stayed, a later QTE at the same address would take no answer.
  harness_.lay_fixed_pointer(QTE_MANAGER_POINTER, 0);
  hold(state_, {});
  EXPECT_EQ(frame(3), 0u);
  EXPECT_EQ(state_.qte_record, 0u);
  EXPECT_EQ(state_.qte_answered, 0u);
  // The same record coming back is a new QTE.
  harness_.lay_fixed_pointer(QTE_MANAGER_POINTER, MANAGER);
  hold(state_, {KEY_W});
  EXPECT_EQ(frame(4), QTE_UP);
}

TEST_F(QteInput, TheFrameDropsScreenInputsAndHighlightsTheMenu) {
  state_.wheel = 3;
  state_.right_click = true;
  state_.pointer_move_notice = {1, 10, 20};
  menu_cells().menu_highlight_item.store(4);
  const MenuScreen& second = menu_screens()[1];
  const ScreenInputFrame out = handle_qte_input(harness_.state(), state_, 1, second.layout, true);
  EXPECT_EQ(state_.wheel, 0);
  EXPECT_FALSE(state_.right_click);
  EXPECT_EQ(state_.pointer_move_notice.set, 0u);
  // The highlighted menu is stored as its index plus one, so entry 1 gives 2 and 0 is left to mean
  // no menu, as the null layout below shows.
  EXPECT_EQ(menu_cells().menu_highlight_menu.load(), 2u);
  EXPECT_EQ(menu_cells().menu_highlight_item.load(), 0u);
  EXPECT_EQ(out.mode, 6u);
  EXPECT_EQ(out.notices_start, 0u);
  EXPECT_FALSE(out.selection.has_value());
  EXPECT_TRUE(out.draw_pointer);
  handle_qte_input(harness_.state(), state_, 2, nullptr, false);
  EXPECT_EQ(menu_cells().menu_highlight_menu.load(), 0u);
}

// The handler returns 0 for retry, 1 for quit and 2 for no choice. The second call in each case
// holds the same input and must give 2, since a held key or button is latched and the right click
// was cleared by the first call.
TEST(DeadInput, KeysButtonsAndTheRightClick) {
  struct Case {
    const char* name;
    std::vector<uint32_t> keys;
    std::vector<uint32_t> buttons;
    bool right_click;
    uint8_t expected;
  };
  const std::vector<Case> cases = {
      {"Return", {KEY_RETURN}, {}, false, 0},
      {"keypad Enter", {KEY_PAD_ENTER}, {}, false, 0},
      {"Space", {KEY_SPACE}, {}, false, 0},
      {"E", {KEY_E}, {}, false, 0},
      {"button A", {}, {BUTTON_A}, false, 0},
      {"Escape", {KEY_ESCAPE}, {}, false, 1},
      {"Backspace", {KEY_BACKSPACE}, {}, false, 1},
      {"button B", {}, {BUTTON_B}, false, 1},
      {"right click", {}, {}, true, 1},
      {"E and Escape: retry wins", {KEY_E, KEY_ESCAPE}, {}, true, 0},
      {"button X", {}, {BUTTON_X}, false, 2},
      {"nothing", {}, {}, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputState state;
    hold(state, c.keys, c.buttons);
    state.right_click = c.right_click;
    EXPECT_EQ(handle_dead_input(state), c.expected);
    EXPECT_FALSE(state.right_click) << "a right click is used up";
    hold(state, c.keys, c.buttons);
    EXPECT_EQ(handle_dead_input(state), 2) << "one choice per press";
  }
}

// Both latches have to move in the frame where retry wins. If only E were latched, Escape still
// held in the next frame would count as a new press and quit.
TEST(DeadInput, TheQuitLatchMovesWhenRetryWins) {
  InputState state;
  hold(state, {KEY_E, KEY_ESCAPE});
  EXPECT_EQ(handle_dead_input(state), 0);
  hold(state, {KEY_ESCAPE});
  EXPECT_EQ(handle_dead_input(state), 2) << "Escape was taken with E";
}

TEST(DeadInput, ResetWantsEverythingHeldReleasedFirst) {
  InputState state;
  hold(state, {KEY_RETURN}, {BUTTON_B});
  state.right_click = true;
  state.screen_press = {1, 5, 5};
  state.end_choice = 0;
  state.screen_tap_armed = true;
  state.pending_taps.push_back({3, 0, 1, 2});
  // Two latched actions go in: the reset must drop the dead screen's own and leave the unrelated
  // confirm alone.
  state.pressed_actions.insert(binding(Binding::DeadRetry).action);
  state.pressed_actions.insert("confirm");
  reset_screen_choice(state);
  EXPECT_FALSE(state.right_click);
  EXPECT_EQ(state.screen_press.set, 0u);
  EXPECT_EQ(state.end_choice, 2);
  EXPECT_FALSE(state.screen_tap_armed);
  EXPECT_TRUE(state.pending_taps.empty());
  EXPECT_FALSE(state.pressed_actions.contains("dead: retry"));
  EXPECT_TRUE(state.pressed_actions.contains("confirm"));
  // Return and B were down during the reset, so they give no choice until a frame with nothing
  // held; only then does Return retry.
  hold(state, {KEY_RETURN}, {BUTTON_B});
  EXPECT_EQ(handle_dead_input(state), 2);
  hold(state, {});
  EXPECT_EQ(handle_dead_input(state), 2);
  hold(state, {KEY_RETURN});
  EXPECT_EQ(handle_dead_input(state), 0);
}

}  // namespace
}  // namespace zuk::run
