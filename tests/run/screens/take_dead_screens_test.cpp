/*
 * Drives the take, dead and results input handlers one frame at a time with made-up keys, pad
 * buttons, clicks and pointer positions. A take choice is posted to the shared take state for the
 * game side to collect, while a dead or results choice stays in InputState::end_choice and goes to
 * the game as finger taps. The handlers react to new presses, so the tests first run a frame with
 * nothing held and then one with the key down. The screen states are global and outlive a test,
 * which is why the fixture sets them up afresh each time.
 */
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "audio/sound.h"
#include "input/bindings.h"
#include "input/input.h"
#include "input/qte_dead_input.h"
#include "input/take_dead_screens.h"
#include "handler_input.h"
#include "screen_harness.h"
#include "screens/dead.h"
#include "screens/results.h"
#include "screens/screen_tracking.h"
#include "screens/take_screen.h"

namespace zuk::run {
namespace {

using test::close_native_screens;
using test::RecordedTouch;
using test::hold;
using test::log_lines_since;
using test::ScreenHarness;

// Guest addresses for the two screen objects. The handlers read the kind of offer and the
// readiness of the dead screen's buttons from memory at offsets from these, so the fixture writes
// there and not into host state.
constexpr uint32_t TAKE_OBJECT = 0x330000;
constexpr uint32_t DEAD_OBJECT = 0x331000;

// Key numbers as in the USB HID keyboard table, which is how the held keys are given to hold().
constexpr uint32_t KEY_E = 8, KEY_R = 21, KEY_RETURN = 40, KEY_ESCAPE = 41;

// The take buttons' centres on the 480 x 320 screen, by set.
constexpr float BUTTON_ROW_Y = 270;



// Leaves a click for the next handler call, in logical 480 x 320 points. The 1 marks it as
// present, and the handler resets that mark when it takes the click.
void press_at(InputState& state, float x, float y) { state.screen_press = {1, x, y}; }

// Holds all three screens open at once, each on its first opening. This works because a test calls
// just one handler, through take(), dead() or results(), and each handler looks at its own
// screen's state.
class ChoiceScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    close_native_screens();
    TakeState& take = take_state();
    // The handler copies this opening count into pending_generation with a choice, so the tests
    // expect generation 1 until they store another count.
    take.opened.store(1);
    take.pending_button.store(0);
    take.pending_generation.store(0);
    native_screens().take_object.store(TAKE_OBJECT);
    set_take_variant(0);
    DeadState& dead = dead_screen();
    dead.object.store(DEAD_OBJECT);
    dead.opened.store(1);
    dead.focus.store(0);
    set_dead_ready(false);
    ResultsState& results = results_screen();
    results.opened.store(1);
    results.ready.store(false);
    results.focus.store(0);
    // Throws away sounds queued by earlier tests, since the take tests compare the whole queue.
    take_queued_ui_sounds();
    // The tests find new log lines by the length the log had before, so a test does not start on a
    // log that is already 100 lines long.
    ASSERT_LT(input_log_lines().size(), 100u);
  }
  // The take object's address means something only in this fixture's guest memory, so it is
  // cleared before a later test with another harness can see it.
  void TearDown() override {
    close_native_screens();
    native_screens().take_object.store(0);
  }

  // Variant 2 is a message with only OK, 1 is an offer that includes Use, and 0 is an offer with
  // Take and Leave. Both fields are written each time so that nothing of the previous variant
  // remains: going from 2 to 1 has to clear the byte at 0xC4.
  void set_take_variant(uint8_t variant) {
    harness_.memory().write_u8(TAKE_OBJECT + 0xC4, variant == 2);
    harness_.memory().write_u32(TAKE_OBJECT + 0xDC, variant == 1 ? 1 : 0);
  }
  void set_dead_ready(bool ready) { harness_.memory().write_u8(DEAD_OBJECT + 0xAD, ready); }

  // The harness and the handler must be given the same frame number, so the three helpers set both
  // from one argument.
  std::optional<ScreenInputFrame> take(uint64_t frame) {
    harness_.set_frame(frame);
    return handle_take_screen(harness_.state(), cpu_, state_, frame, 1.0);
  }
  std::optional<ScreenInputFrame> dead(uint64_t frame) {
    harness_.set_frame(frame);
    return handle_dead_screen(harness_.state(), cpu_, state_, frame, 1.0);
  }
  std::optional<ScreenInputFrame> results(uint64_t frame) {
    harness_.set_frame(frame);
    return handle_results_screen(harness_.state(), cpu_, state_, frame, 1.0);
  }

  // The finger-6 changes since `from`, with the logical point turned back
  // from game points.
  struct Tap {
    TouchPhase phase;
    float x, y;
    // The points have been through a float conversion to game points and back, so they are
    // compared to within a thousandth.
    bool operator==(const Tap& o) const {
      return phase == o.phase && std::abs(x - o.x) < 1e-3f && std::abs(y - o.y) < 1e-3f;
    }
  };
  // Game points are turned a quarter against the logical screen: logical x is the game's y, and
  // logical y is 320 minus the game's x. A touch at game point (45, 435) is reported as (435,
  // 275). Each touch must also come from finger 6.
  std::vector<Tap> taps_since(size_t from) const {
    std::vector<Tap> out;
    const std::vector<RecordedTouch>& touches = harness_.touches();
    for (size_t i = from; i < touches.size(); ++i) {
      EXPECT_EQ(touches[i].finger, 6u);
      out.push_back({touches[i].phase, touches[i].y, 320 - touches[i].x});
    }
    return out;
  }

  // Must stay above cpu_, whose initializer calls it; members are initialized in the order they
  // are declared.
  ScreenHarness harness_;
  Cpu cpu_ = harness_.cpu();
  InputState state_;
};

TEST_F(ChoiceScreens, TakeChoiceRules) {
  struct Case {
    const char* name;
    uint8_t variant;
    std::vector<uint32_t> keys;
    std::vector<uint32_t> buttons;
    bool right_click;
    std::optional<XY> click;
    // Empty means that the input is used up without a choice: nothing posted, no sound and no log
    // line.
    std::optional<TakeChoice> expected;
  };
  // The order of precedence shows in the mixed cases: a click on a button beats the keys, a click
  // beside the buttons counts as no click, and Take beats Use when E and R go down together. The
  // same point can mean different buttons, as x 240 is OK on a message but Use on an offer that
  // has it.
  const std::vector<Case> cases = {
      {"message: E", 2, {KEY_E}, {}, false, {}, TakeChoice::Ok},
      {"message: Escape", 2, {KEY_ESCAPE}, {}, false, {}, TakeChoice::Ok},
      {"message: right click", 2, {}, {}, true, {}, TakeChoice::Ok},
      {"message: R", 2, {KEY_R}, {}, false, {}, std::nullopt},
      {"message: click on OK", 2, {}, {}, false, XY{240, BUTTON_ROW_Y}, TakeChoice::Ok},
      {"offer: Return", 0, {KEY_RETURN}, {}, false, {}, TakeChoice::Take},
      {"offer: button A", 0, {}, {BUTTON_A}, false, {}, TakeChoice::Take},
      {"offer without use: R", 0, {KEY_R}, {}, false, {}, std::nullopt},
      {"offer without use: X", 0, {}, {BUTTON_X}, false, {}, std::nullopt},
      {"offer with use: R", 1, {KEY_R}, {}, false, {}, TakeChoice::Use},
      {"offer with use: X", 1, {}, {BUTTON_X}, false, {}, TakeChoice::Use},
      {"offer with use: Y is no use here", 1, {}, {BUTTON_Y}, false, {}, std::nullopt},
      {"offer with use: E beats R", 1, {KEY_E, KEY_R}, {}, false, {}, TakeChoice::Take},
      {"offer: Escape", 0, {KEY_ESCAPE}, {}, false, {}, TakeChoice::Leave},
      {"offer: button B", 0, {}, {BUTTON_B}, false, {}, TakeChoice::Leave},
      {"offer: right click", 0, {}, {}, true, {}, TakeChoice::Leave},
      {"offer: the click beats E", 0, {KEY_E}, {}, false, XY{292, BUTTON_ROW_Y}, TakeChoice::Leave},
      {"offer with use: click on Use", 1, {}, {}, false, XY{240, BUTTON_ROW_Y}, TakeChoice::Use},
      {"offer: a click beside the buttons leaves E", 0, {KEY_E}, {}, false, XY{240, 100}, TakeChoice::Take},
      {"offer: a click beside the buttons alone", 0, {}, {}, false, XY{30, BUTTON_ROW_Y}, std::nullopt},
  };
  uint64_t frame = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The new InputState also forgets when the last choice was made. Without it the cases, only
    // two frames apart, would be refused by the 30-frame limit tested below.
    state_ = InputState{};
    take_state().pending_button.store(0);
    set_take_variant(c.variant);
    hold(state_, {});
    // A frame with nothing held, so that the keys set next count as newly pressed. The first case
    // thus uses frame 100 for this and 101 for the press.
    take(frame++);
    const size_t from = input_log_lines().size();
    hold(state_, c.keys, c.buttons);
    state_.right_click = c.right_click;
    if (c.click) press_at(state_, c.click->x, c.click->y);
    const std::optional<ScreenInputFrame> out = take(frame);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->mode, 1u);
    EXPECT_TRUE(out->draw_pointer);
    // Click and right click are cleared even when they chose nothing, so they cannot act again on
    // the following frame.
    EXPECT_EQ(state_.screen_press.set, 0u);
    EXPECT_FALSE(state_.right_click);
    if (c.expected) {
      // The choice is stored plus one because 0 stands for no press: Take is posted as 3. The
      // generation ties the press to the opening it was made on.
      EXPECT_EQ(take_state().pending_button.load(), uint32_t(*c.expected) + 1);
      EXPECT_EQ(take_state().pending_generation.load(), 1u);
      const std::string sound = *c.expected == TakeChoice::Leave ? "ui_back" : "ui_select";
      EXPECT_EQ(take_queued_ui_sounds(), std::vector<std::string>{sound});
      EXPECT_EQ(log_lines_since(from), std::vector<std::string>{fmt::format("take screen: {}, frame {}",
                                                                         take_choice_name(*c.expected), frame)});
    } else {
      EXPECT_EQ(take_state().pending_button.load(), 0u);
      EXPECT_TRUE(take_queued_ui_sounds().empty());
      EXPECT_TRUE(log_lines_since(from).empty());
    }
    ++frame;
  }
}

// E at frame 101 sends Take. At 130 only 29 frames have passed and the new press is refused; at
// 131 it is 30 and the press goes through.
TEST_F(ChoiceScreens, TakeSendsOnceWithin30FramesAndAtOnceForANewOffer) {
  hold(state_, {});
  take(100);
  hold(state_, {KEY_E});
  take(101);
  // Reading with exchange(0) also empties the slot, as if the game had collected the press, so the
  // next check sees only what came after.
  EXPECT_EQ(take_state().pending_button.exchange(0), 3u);
  hold(state_, {});
  take(102);
  hold(state_, {KEY_E});
  take(130);
  EXPECT_EQ(take_state().pending_button.exchange(0), 0u) << "frame 130 is within 30 frames of 101";
  hold(state_, {});
  // Frame 131 is run twice, first released and then pressed, so that the new press falls exactly
  // on the limit.
  take(131);
  hold(state_, {KEY_E});
  take(131);
  EXPECT_EQ(take_state().pending_button.exchange(0), 3u);

  // A new offer: E held across it must be released first, then counts at
  // once although the last choice is recent.
  take_state().opened.store(2);
  hold(state_, {KEY_E});
  take(132);
  EXPECT_EQ(take_state().pending_button.exchange(0), 0u);
  hold(state_, {});
  take(133);
  // Only three frames after the choice at 131, yet it counts, because the limit starts over with a
  // new opening. It carries generation 2.
  hold(state_, {KEY_E});
  take(134);
  EXPECT_EQ(take_state().pending_button.exchange(0), 3u);
  EXPECT_EQ(take_state().pending_generation.load(), 2u);
}

// The selection is the choice plus one, with 0 for none. Hiding the pointer clears it although the
// position is still on Leave, and so does a position above the button row.
TEST_F(ChoiceScreens, TakeHoverPublishesTheButtonUnderTheShownPointer) {
  set_take_variant(1);
  state_.pointer = {1, 344, BUTTON_ROW_Y};
  state_.pointer_shown = true;
  take(1);
  EXPECT_EQ(native_screens().take_selection.load(), uint32_t(TakeChoice::Leave) + 1);
  state_.pointer_shown = false;
  take(2);
  EXPECT_EQ(native_screens().take_selection.load(), 0u);
  state_.pointer_shown = true;
  state_.pointer = {1, 240, 100};
  take(3);
  EXPECT_EQ(native_screens().take_selection.load(), 0u);
}

TEST_F(ChoiceScreens, DeadChoices) {
  struct Case {
    const char* name;
    std::vector<uint32_t> keys;
    bool right_click;
    std::optional<XY> click;
    std::optional<DeadChoice> expected;
  };
  // Retry lies around x 188 and Quit around x 292, and y 308 is already below them. As on the take
  // screen, a click on a button beats the keys and a click elsewhere leaves the decision to them.
  const std::vector<Case> cases = {
      {"click on Retry", {}, false, XY{188, 270}, DeadChoice::Retry},
      {"click on Quit beats E", {KEY_E}, false, XY{292, 270}, DeadChoice::Quit},
      {"a click outside falls back to Escape", {KEY_ESCAPE}, false, XY{50, 50}, DeadChoice::Quit},
      {"a click below the buttons falls back to E", {KEY_E}, false, XY{188, 308}, DeadChoice::Retry},
      {"a click outside alone", {}, false, XY{50, 50}, std::nullopt},
      {"right click", {}, true, {}, DeadChoice::Quit},
      {"Return", {KEY_RETURN}, false, {}, DeadChoice::Retry},
  };
  uint64_t frame = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // end_choice lives in InputState and is kept once made, so each case needs a new one.
    state_ = InputState{};
    hold(state_, {});
    dead(frame++);
    const size_t from = input_log_lines().size();
    hold(state_, c.keys);
    state_.right_click = c.right_click;
    if (c.click) press_at(state_, c.click->x, c.click->y);
    const std::optional<ScreenInputFrame> out = dead(frame);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->mode, 2u);
    EXPECT_EQ(state_.screen_press.set, 0u);
    // 0 is Retry, 1 is Quit and 2 means not chosen yet. The fixture leaves the game's buttons not
    // ready here, so a choice is accepted before it can be sent.
    EXPECT_EQ(state_.end_choice, c.expected ? uint8_t(*c.expected) : 2);
    const std::vector<std::string> lines =
        c.expected ? std::vector<std::string>{fmt::format("dead screen: {}, frame {}", dead_choice_name(*c.expected),
                                                          frame)}
                   : std::vector<std::string>{};
    EXPECT_EQ(log_lines_since(from), lines);
    ++frame;
  }
}

// The choice is made at frame 11, but the first tap waits for the ready byte and begins at 12. It
// is released 10 frames later at 22, the next begins 30 frames after the first at 42 and ends at
// 52.
TEST_F(ChoiceScreens, DeadTapsWaitForTheGameButtonsThenRepeatEvery30Frames) {
  hold(state_, {});
  dead(10);
  hold(state_, {KEY_ESCAPE});
  dead(11);
  EXPECT_EQ(state_.end_choice, 1);
  EXPECT_TRUE(state_.pending_taps.empty()) << "no tap while the game's buttons are not ready";
  const size_t from = harness_.touches().size();
  set_dead_ready(true);
  // Keeps the running total of touches after each frame, so that the frame of every press and
  // release can be checked and not only their order.
  std::vector<std::pair<uint64_t, size_t>> counts;
  for (uint64_t frame = 12; frame <= 52; ++frame) {
    dead(frame);
    counts.emplace_back(frame, harness_.touches().size() - from);
  }
  const std::vector<Tap> expected = {{TouchPhase::Began, 435, 275},
                                     {TouchPhase::Ended, 435, 275},
                                     {TouchPhase::Began, 435, 275},
                                     {TouchPhase::Ended, 435, 275}};
  EXPECT_EQ(taps_since(from), expected);
  // The first entry belongs to frame 12, hence the shift: frame 22 is entry 10.
  auto count_at = [&](uint64_t frame) { return counts[frame - 12].second; };
  EXPECT_EQ(count_at(12), 1u);
  EXPECT_EQ(count_at(21), 1u);
  EXPECT_EQ(count_at(22), 2u);
  EXPECT_EQ(count_at(41), 2u);
  EXPECT_EQ(count_at(42), 3u);
  EXPECT_EQ(count_at(52), 4u);
}

TEST_F(ChoiceScreens, DeadChoiceIsMadeOncePerScreen) {
  set_dead_ready(true);
  hold(state_, {});
  dead(10);
  hold(state_, {KEY_E});
  dead(11);
  const size_t from = input_log_lines().size();
  // Taken after frame 11 has sent the press of the Retry tap, so any touch counted from here on
  // would be the release or a new tap.
  const size_t touches_from = harness_.touches().size();
  hold(state_, {KEY_ESCAPE});
  dead(12);
  EXPECT_EQ(state_.end_choice, 0) << "Quit does not replace Retry";
  EXPECT_TRUE(log_lines_since(from).empty());

  // The screen opens again with Escape held and the tap's release queued.
  ASSERT_FALSE(state_.pending_taps.empty());
  // A changed opening count starts the choice over: end_choice returns to 2 and the queued release
  // is dropped, since it belongs to the screen before.
  dead_screen().opened.store(2);
  set_dead_ready(false);
  hold(state_, {KEY_ESCAPE});
  dead(13);
  EXPECT_EQ(state_.end_choice, 2);
  EXPECT_TRUE(state_.pending_taps.empty());
  EXPECT_EQ(harness_.touches().size(), touches_from) << "the dropped release is not sent";
  // Escape was down when the screen opened, so it has to be seen released at 14 before the press
  // at 15 can choose Quit.
  hold(state_, {});
  dead(14);
  hold(state_, {KEY_ESCAPE});
  dead(15);
  EXPECT_EQ(state_.end_choice, 1);
  EXPECT_EQ(log_lines_since(from), std::vector<std::string>{"dead screen: Quit, frame 15"});
}

// The focus is the choice plus one, so 2 is Quit and 1 is Retry. At the end the point is still on
// Retry, but its flag is 0, which means that there is no pointer position to use.
TEST_F(ChoiceScreens, DeadHoverPublishesTheButtonUnderTheShownPointer) {
  state_.pointer = {1, 292, 270};
  state_.pointer_shown = true;
  dead(1);
  EXPECT_EQ(dead_screen().focus.load(), 2u);
  state_.pointer = {1, 188, 240};
  dead(2);
  EXPECT_EQ(dead_screen().focus.load(), 1u);
  state_.pointer = {0, 188, 240};
  dead(3);
  EXPECT_EQ(dead_screen().focus.load(), 0u);
}

TEST_F(ChoiceScreens, ResultsClicksWhileReady) {
  struct Case {
    const char* name;
    std::vector<uint32_t> keys;
    XY click;
    uint8_t expected;
  };
  // The buttons stand one above the other near x 435, Retry over Scores, with a gap around y 215
  // that belongs to neither. A click in the gap lets a key decide, just like one left of the
  // buttons would.
  const std::vector<Case> cases = {
      {"on Retry", {}, {435, 150}, 0},
      {"on Scores", {}, {435, 250}, 1},
      {"between the two", {}, {435, 215}, 2},
      {"left of the buttons", {}, {400, 150}, 2},
      {"on Scores beats E", {KEY_E}, {435, 300}, 1},
      {"between the two falls back to E", {KEY_E}, {435, 215}, 0},
  };
  // Clicks count only once the results are ready; the next test shows one being dropped before
  // that.
  results_screen().ready.store(true);
  uint64_t frame = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state_ = InputState{};
    hold(state_, {});
    results(frame++);
    const size_t from = input_log_lines().size();
    hold(state_, c.keys);
    press_at(state_, c.click.x, c.click.y);
    const std::optional<ScreenInputFrame> out = results(frame);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->mode, 3u);
    EXPECT_EQ(state_.end_choice, c.expected);
    const std::vector<std::string> lines =
        c.expected == 2 ? std::vector<std::string>{}
                        : std::vector<std::string>{fmt::format("results screen: {}, frame {}",
                                                               c.expected == 0 ? "Retry" : "Scores", frame)};
    EXPECT_EQ(log_lines_since(from), lines);
    ++frame;
  }
}

// Before the results are ready a click is thrown away and does not come back at frame 12. A key is
// treated differently: Escape at 13 makes the choice at once, and only its tap waits.
TEST_F(ChoiceScreens, ResultsBeforeReadyTakesKeysButNoClicksAndTapsOnceReady) {
  hold(state_, {});
  results(10);
  press_at(state_, 435, 150);
  results(11);
  EXPECT_EQ(state_.end_choice, 2);
  EXPECT_EQ(state_.screen_press.set, 0u) << "the early click is dropped";
  results_screen().ready.store(true);
  results(12);
  EXPECT_EQ(state_.end_choice, 2);

  results_screen().ready.store(false);
  hold(state_, {KEY_ESCAPE});
  results(13);
  EXPECT_EQ(state_.end_choice, 1);
  EXPECT_TRUE(state_.pending_taps.empty());
  const size_t from = harness_.touches().size();
  results_screen().ready.store(true);
  // With the dead screen's timing the tap begins at 14, is released at 24 and begins again at 44.
  // The loop stops there, so there are two presses and one release.
  for (uint64_t frame = 14; frame <= 44; ++frame) results(frame);
  const std::vector<Tap> expected = {
      {TouchPhase::Began, 435, 275}, {TouchPhase::Ended, 435, 275}, {TouchPhase::Began, 435, 275}};
  EXPECT_EQ(taps_since(from), expected);
}

// Return chooses Retry at frame 11. Neither Escape at 12 nor a click on Scores at 13 may change
// that or log a line, since the tap for Retry is already under way.
TEST_F(ChoiceScreens, ResultsChoiceIsNeverOverwritten) {
  results_screen().ready.store(true);
  hold(state_, {});
  results(10);
  hold(state_, {KEY_RETURN});
  results(11);
  const size_t from = input_log_lines().size();
  hold(state_, {KEY_ESCAPE});
  results(12);
  hold(state_, {});
  press_at(state_, 435, 250);
  results(13);
  EXPECT_EQ(state_.end_choice, 0);
  EXPECT_TRUE(log_lines_since(from).empty());
  // Retry is tapped at y 194 and Scores at 275, so the first touch shows which choice was sent to
  // the game.
  EXPECT_EQ(taps_since(0).front(), (Tap{TouchPhase::Began, 435, 194}));
}

TEST_F(ChoiceScreens, ResultsHoverZones) {
  struct Case {
    const char* name;
    FlaggedPoint pointer;
    bool shown;
    uint32_t focus;
  };
  // The points near the edges fix the zones: y 124 is still Retry, x 413 and y 311 are still
  // Scores, and x 457.65 is already too far right.
  const std::vector<Case> cases = {
      {"Retry", {1, 435, 124}, true, 1},   {"Scores", {1, 413, 311}, true, 2},
      {"between", {1, 435, 215}, true, 0}, {"right of them", {1, 457.65f, 150}, true, 0},
      {"hidden", {1, 435, 150}, false, 0}, {"no pointer", {0, 435, 150}, true, 0},
  };
  uint64_t frame = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same InputState serves all cases, because the focus is worked out anew from the pointer
    // on each frame.
    state_.pointer = c.pointer;
    state_.pointer_shown = c.shown;
    results(frame++);
    EXPECT_EQ(results_screen().focus.load(), c.focus);
  }
}

// The Switch family's "Use" is its Y button, as its pad is labelled.
TEST(DeviceSwitchEnv, TakeUseIsTheYButton) {
  // Runs without the fixture, so it opens the take screen itself and must clear the object's
  // address at the end.
  ScreenHarness harness;
  Cpu cpu = harness.cpu();
  take_state().opened.store(1);
  take_state().pending_button.store(0);
  native_screens().take_object.store(TAKE_OBJECT);
  // The same two fields as set_take_variant(1): an offer, not a message, with Use available.
  harness.memory().write_u8(TAKE_OBJECT + 0xC4, 0);
  harness.memory().write_u32(TAKE_OBJECT + 0xDC, 1);
  InputState state;
  // X goes first and must choose nothing. Had it been accepted at frame 3, Y at frame 5 would fall
  // within the 30-frame limit and be refused as well.
  for (const auto& [frame, button] : std::vector<std::pair<uint64_t, uint32_t>>{{1, BUTTON_X}, {2, BUTTON_Y}}) {
    hold(state, {});
    // Each button takes two frames, one released and one pressed: 2 and 3 for X, 4 and 5 for Y.
    handle_take_screen(harness.state(), cpu, state, 2 * frame, 1.0);
    hold(state, {}, {button});
    handle_take_screen(harness.state(), cpu, state, 2 * frame + 1, 1.0);
    EXPECT_EQ(take_state().pending_button.exchange(0), button == BUTTON_Y ? uint32_t(TakeChoice::Use) + 1 : 0u);
  }
  native_screens().take_object.store(0);
}

}  // namespace
}  // namespace zuk::run
