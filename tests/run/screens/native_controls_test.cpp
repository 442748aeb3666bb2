/*
 * Drives native_controls_frame one simulated frame at a time and checks what a screen's controls
 * make of keys, gamepad buttons, wheel and pointer. Builder functions describe the screens and the
 * input of a frame; the fixture's step copies that input into InputState, runs the frame, then
 * moves the frame number and the clock on. Results are read from state outside the fixture: queued
 * screen requests and UI sounds, the input log, two cursors and the round button focus. The usual
 * order is start_case, then open with nothing held, then the input under test.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "audio/sound.h"
#include "input/input.h"
#include "input/native_controls.h"
#include "screen_harness.h"

namespace zuk::run {
namespace {

using test::ScreenHarness;

// USB HID usage numbers, which SDL scancodes share. The digit row runs from 1 to 9 and then 0, so
// KEY_0 is 39, and the number pad's digits have numbers of their own.
constexpr uint32_t KEY_E = 8, KEY_Q = 20, KEY_S = 22;
constexpr uint32_t KEY_3 = 32, KEY_8 = 37, KEY_1 = 30, KEY_2 = 31, KEY_0 = 39;
constexpr uint32_t KEY_RETURN = 40, KEY_ESCAPE = 41, KEY_BACKSPACE = 42;
constexpr uint32_t KEY_PAGE_DOWN = 78, KEY_RIGHT = 79, KEY_LEFT = 80, KEY_DOWN = 81, KEY_UP = 82;
constexpr uint32_t KEY_PAD_STAR = 85, KEY_PAD_3 = 91, KEY_PAD_8 = 96;
constexpr uint32_t KEY_LEFT_SHIFT = 225, KEY_RIGHT_SHIFT = 229;

// The log keeps 120 lines for the whole program; a test that reads its
// lines needs room left.
bool log_has_room() { return input_log_lines().size() < 100; }

std::vector<std::string> lines_since(size_t from) {
  std::vector<std::string> lines = input_log_lines();
  // The start is clamped to the end of the log, so a mark past the end gives an empty list and not
  // an invalid range.
  return {lines.begin() + std::ptrdiff_t(std::min(from, lines.size())), lines.end()};
}

RoundButton button(std::string label, float x, uint8_t code, bool panel_highlight, float panel_width = 42) {
  RoundButton b;
  b.label = std::move(label);
  b.x = x;
  b.y = 250;
  b.panel_width = panel_width;
  b.code = code;
  b.panel_highlight = panel_highlight;
  return b;
}

// Rows 36 high at a pitch of 40. Row 2 starts at y 60 + 2 * 40 = 140, so the click at (200, 140)
// in RequestsByStyle lands on its top edge.
std::vector<ScreenRect> merchant_rows(size_t n) {
  std::vector<ScreenRect> rows;
  for (size_t i = 0; i < n; ++i) rows.push_back({51, 60 + 40 * float(i), 378, 36});
  return rows;
}

// Filled row by row, so an index is row * 3 + column. Typed keys rely on this order: 1 is cell 0,
// 3 is cell 2, and the last row holds *, 0 and # as cells 9, 10 and 11.
std::vector<ScreenRect> keypad_cells() {
  const float xs[] = {148, 240, 331}, ys[] = {128, 177, 226, 274};
  std::vector<ScreenRect> cells;
  for (float y : ys) {
    for (float x : xs) cells.push_back({x - 40.5f, y - 20, 81, 40});
  }
  return cells;
}

NativeScreen merchant(ScreenControlStyle style, bool menu_page, size_t rows) {
  NativeScreen s;
  s.name = menu_page ? "merchant: menu" : "merchant: buy";
  s.menu_page = menu_page;
  s.controls.style = style;
  s.controls.cells = merchant_rows(rows);
  s.controls.cells_clickable = menu_page;
  s.controls.buttons = {button("Leave", 23, 0, true)};
  if (style == ScreenControlStyle::MerchantLongList) s.controls.touch_area = ScreenRect{40, 50, 400, 170};
  return s;
}

NativeScreen keypad() {
  NativeScreen s;
  s.name = "keypad";
  s.keypad = true;
  s.controls.style = ScreenControlStyle::KeypadGrid;
  s.controls.cells = keypad_cells();
  s.controls.cells_clickable = true;
  s.controls.buttons = {button("Leave", 23, 0, true), button("Clear", 457, 2, true)};
  return s;
}

// OK is the only button, so Escape has nothing to press unless a test adds a back button or sets
// back_confirms. With enter_label set, E is expected not to confirm.
NativeScreen chapter(ScreenControlStyle style) {
  NativeScreen s;
  s.name = style == ScreenControlStyle::MemoPages ? "memo" : "chapter end";
  s.controls.style = style;
  s.controls.buttons = {button("OK", 457, 1, false, 44)};
  s.controls.enter_label = true;
  return s;
}

NativeScreen with(NativeScreen s, void (*change)(ScreenControls&)) {
  change(s.controls);
  return s;
}

// One frame's input.
struct Input {
  // The full set held in this frame, not a change: a key missing from the next frame's set counts
  // as released.
  std::vector<uint32_t> keys;
  std::vector<uint32_t> buttons;
  int32_t wheel = 0;
  std::optional<XY> press;
  bool right_click = false;
};

Input keys(std::vector<uint32_t> held) {
  Input in;
  in.keys = std::move(held);
  return in;
}
Input buttons(std::vector<uint32_t> held) {
  Input in;
  in.buttons = std::move(held);
  return in;
}
Input wheel(int32_t steps) {
  Input in;
  in.wheel = steps;
  return in;
}
Input press_at(XY point) {
  Input in;
  in.press = point;
  return in;
}
Input right_click() {
  Input in;
  in.right_click = true;
  return in;
}

class NativeControls : public ::testing::Test {
 protected:
  void SetUp() override { start_case(); }

  // Queued sounds and the button focus live outside state_, so a new InputState alone would not
  // clear them. The fixture's table tests call this again for each case, and log_from_ then marks
  // where its log lines begin.
  void start_case() {
    take_queued_ui_sounds();
    round_button_focus().store(0);
    state_ = InputState{};
    frame_ = 20;
    now_ = 2.0;
    log_from_ = input_log_lines().size();
  }

  // A new screen generation, taken with nothing held.
  void open(const NativeScreen& screen) {
    // Opened before the step, so that the step is the new screen's first frame and sees the keys
    // released; a key held then would be ignored until let go. The step uses up frame 20, which is
    // why the input sent next is logged as frame 21.
    open_screen_generation();
    step(screen, {});
  }

  // dt is added after the frame has run, so it sets the gap to the following step: a call with
  // 0.22 acts now and puts the next call 0.22 s later.
  ScreenInputFrame step(const std::optional<NativeScreen>& screen, const Input& in, double dt = 1.0 / 60) {
    // Saved before held_keys is replaced, otherwise both sets would be the same and a key pressed
    // in this frame could not be told from one already held.
    state_.keys_at_frame_start = state_.held_keys;
    state_.held_keys = {in.keys.begin(), in.keys.end()};
    state_.held_buttons = {in.buttons.begin(), in.buttons.end()};
    // As the dispatcher does: a released key is no longer suppressed.
    std::erase_if(state_.suppressed_keys, [&](uint32_t k) { return state_.held_keys.count(k) == 0; });
    std::erase_if(state_.suppressed_buttons, [&](uint32_t b) { return state_.held_buttons.count(b) == 0; });
    state_.wheel = in.wheel;
    if (in.press) state_.screen_press = {1, in.press->x, in.press->y};
    state_.right_click = in.right_click;
    ScreenInputFrame out = native_controls_frame(harness_.state(), state_, frame_, now_, screen);
    ++frame_;
    now_ += dt;
    return out;
  }

  // Empties the queue of the current generation, so a second call sees only what was requested
  // since the first.
  std::vector<ScreenRequest> requests() { return take_screen_taps(screen_generation().load()); }

  ScreenHarness harness_;
  InputState state_;
  uint64_t frame_ = 20;
  double now_ = 2.0;
  size_t log_from_ = 0;
};

ScreenRequest act(MenuAct code) { return ScreenRequest::Act{code}; }
// The arguments follow the order the log prints, Move(1, true), while the struct takes the flag
// first. The flag is true for a step from a new press and false for repeats and the wheel.
ScreenRequest move(int32_t delta, bool dud) { return ScreenRequest::Move{uint8_t(dud), delta}; }
ScreenRequest row(uint64_t index) { return ScreenRequest::Row{index}; }

TEST(ControlsButtonAt, DiscAndLabelPanel) {
  const std::vector<RoundButton> buttons = {button("Leave", 23, 0, true), button("OK", 240, 1, false, 44)};
  struct Case {
    const char* name;
    XY point;
    std::optional<uint8_t> code;
  };
  // Several points lie just inside or outside an edge: 22.6 above the centre hits and 23 misses, y
  // 315.9 hits and 316 misses. The plain button is also hit at (217.4, 227.4), about 32 from its
  // centre, so its upper part is a square and not a circle.
  const Case cases[] = {
      {"centre of the disc", {23, 250}, 0},
      {"on the disc's rim, above the panel", {23, 250 - 22.6f}, 0},
      {"the label panel below the disc", {40, 310}, 0},
      {"past the panel's right edge", {44, 300}, std::nullopt},
      {"past the panel's bottom", {23, 316}, std::nullopt},
      {"a plain button's upper corner", {240 - 22.6f, 250 - 22.6f}, 1},
      {"above a plain button", {240, 227}, std::nullopt},
      {"a plain button's panel", {261.9f, 315.9f}, 1},
      {"nowhere", {120, 100}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<RoundButton> hit = controls_button_at(buttons, c.point.x, c.point.y);
    ASSERT_EQ(hit.has_value(), c.code.has_value());
    if (hit) {
      EXPECT_EQ(hit->code, *c.code);
    }
  }
}

TEST_F(NativeControls, RequestsByStyle) {
  struct Case {
    const char* name;
    NativeScreen screen;
    uint64_t cursor;
    Input input;
    std::vector<ScreenRequest> requests;
    uint64_t cursor_after;
    std::vector<std::string> sounds;
  };
  const NativeScreen menu = merchant(ScreenControlStyle::MerchantRows, true, 3);
  const NativeScreen short_list = merchant(ScreenControlStyle::MerchantRows, false, 3);
  const NativeScreen long_list = merchant(ScreenControlStyle::MerchantLongList, false, 6);
  const NativeScreen go_only = chapter(ScreenControlStyle::ButtonsOnly);
  const NativeScreen memo = with(chapter(ScreenControlStyle::MemoPages), [](ScreenControls& c) {
    c.buttons.push_back(button("Back", 23, 0, true));
    c.buttons.push_back(button("Prev", 150, 3, false));
    c.buttons.push_back(button("Next", 330, 4, false));
  });
  const NativeScreen confirming_back = with(go_only, [](ScreenControls& c) { c.back_confirms = true; });
  // Menu rows and keypad cells move a cursor; in the lists the cursor stays and the request
  // carries the step, 1 for a direction and 3 for a page. wheel(3) still gives a single move(-1).
  // The keypad does not wrap: from 0, cell 10, down finds no row and plays ui_dud. Two directions
  // combine in one frame: from 3, cell 2, down leads to 5 and left to 4.
  const Case cases[] = {
      {"menu page: down moves the selection", menu, 0, keys({KEY_DOWN}), {}, 1, {"ui_highlight"}},
      {"menu page: up at the top is a dud", menu, 0, keys({KEY_UP}), {}, 0, {"ui_dud"}},
      {"menu page: the wheel does nothing", menu, 1, wheel(1), {}, 1, {}},
      {"menu page: confirm chooses the row", menu, 2, keys({KEY_RETURN}), {row(2)}, 2, {}},
      {"menu page: E confirms", menu, 1, keys({KEY_E}), {row(1)}, 1, {}},
      {"menu page: a click on a row", menu, 0, press_at(XY{200, 140}), {row(2)}, 2, {}},
      {"short list: down steps the game's list", short_list, 0, keys({KEY_DOWN}), {move(1, true)}, 0, {}},
      {"short list: D-pad up", short_list, 0, buttons({11}), {move(-1, true)}, 0, {}},
      {"short list: page on does nothing", short_list, 0, keys({KEY_PAGE_DOWN}), {}, 0, {}},
      {"long list: page on", long_list, 0, keys({KEY_PAGE_DOWN}), {move(3, true)}, 0, {}},
      {"long list: page back by Q", long_list, 0, keys({KEY_Q}), {move(-3, true)}, 0, {}},
      {"long list: right shoulder", long_list, 0, buttons({10}), {move(3, true)}, 0, {}},
      {"long list: a wheel notch up, once", long_list, 0, wheel(3), {move(-1, false)}, 0, {}},
      {"long list: the wheel down", long_list, 0, wheel(-1), {move(1, false)}, 0, {}},
      {"long list: left does nothing", long_list, 0, keys({KEY_LEFT}), {}, 0, {}},
      {"long list: the up arrow", long_list, 0, press_at(XY{60, 60}), {move(-1, true)}, 0, {}},
      {"long list: the down arrow", long_list, 0, press_at(XY{60, 200}), {move(1, true)}, 0, {}},
      {"long list: back replaces the step", long_list, 0, keys({KEY_DOWN, KEY_ESCAPE}), {act(MenuAct::Back)}, 0, {}},
      {"a click on the leave button", long_list, 0, press_at(XY{23, 300}), {act(MenuAct::Back)}, 0, {}},
      {"a right click leaves", short_list, 0, right_click(), {act(MenuAct::Back)}, 0, {}},
      {"button B leaves", short_list, 0, buttons({1}), {act(MenuAct::Back)}, 0, {}},
      {"buttons only: confirm presses Go", go_only, 0, keys({KEY_RETURN}), {act(MenuAct::Go)}, 0, {}},
      {"buttons only: E is no confirm where Enter shows", go_only, 0, keys({KEY_E}), {}, 0, {}},
      {"buttons only: back without a back button leaves Go standing",
       go_only,
       0,
       keys({KEY_RETURN, KEY_ESCAPE}),
       {act(MenuAct::Go)},
       0,
       {}},
      {"back confirms", confirming_back, 0, keys({KEY_ESCAPE}), {act(MenuAct::Go)}, 0, {}},
      {"memo: right turns the page", memo, 0, keys({KEY_RIGHT}), {act(MenuAct::Next)}, 0, {}},
      {"memo: left turns back", memo, 0, keys({KEY_LEFT}), {act(MenuAct::Prev)}, 0, {}},
      {"memo: down does nothing", memo, 0, keys({KEY_DOWN}), {}, 0, {}},
      {"keypad: right from 1", keypad(), 0, keys({KEY_RIGHT}), {}, 1, {"ui_highlight"}},
      {"keypad: right from 3 stays", keypad(), 2, keys({KEY_RIGHT}), {}, 2, {"ui_dud"}},
      {"keypad: down from 0 stays", keypad(), 10, keys({KEY_DOWN}), {}, 10, {"ui_dud"}},
      {"keypad: down and left from 3", keypad(), 2, keys({KEY_DOWN, KEY_LEFT}), {}, 4, {"ui_highlight"}},
      {"keypad: Backspace clears", keypad(), 0, keys({KEY_BACKSPACE}), {act(MenuAct::Clear)}, 0, {}},
      {"keypad: button X clears", keypad(), 0, buttons({2}), {act(MenuAct::Clear)}, 0, {}},
      {"keypad: Escape leaves", keypad(), 0, keys({KEY_ESCAPE}), {act(MenuAct::Back)}, 0, {}},
      {"keypad: confirm presses the cell", keypad(), 7, keys({KEY_RETURN}), {row(7)}, 7, {}},
      {"keypad: a click on a cell", keypad(), 0, press_at(XY{331, 274}), {row(11)}, 11, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_case();
    open(c.screen);
    // Set once the screen is open, so that opening it cannot change the starting point. Both
    // cursors get the value, since the style decides which one is read at the end, and sounds
    // queued up to here are dropped.
    set_shop_row_cursor(c.cursor);
    set_keypad_key_cursor(c.cursor);
    take_queued_ui_sounds();
    step(c.screen, c.input);
    EXPECT_EQ(requests(), c.requests);
    const bool keypad_grid = c.screen.controls.style == ScreenControlStyle::KeypadGrid;
    EXPECT_EQ(keypad_grid ? keypad_key_cursor() : shop_row_cursor(), c.cursor_after);
    EXPECT_EQ(take_queued_ui_sounds(), c.sounds);
  }
}

TEST_F(NativeControls, LogsTheRequestWithTheScreensName) {
  ASSERT_TRUE(log_has_room());
  const NativeScreen list = merchant(ScreenControlStyle::MerchantLongList, false, 6);
  open(list);
  step(list, keys({KEY_DOWN}));
  // Opening took frame 20 and logged nothing, so the request's line is the only one and says frame
  // 21.
  EXPECT_EQ(lines_since(log_from_), std::vector<std::string>{"merchant: buy: Move(1, true), frame 21"});
}

TEST_F(NativeControls, HeldDirectionWaitsForTheNewPageAndThenRepeats) {
  const NativeScreen list = merchant(ScreenControlStyle::MerchantLongList, false, 6);
  open(list);
  step(list, keys({KEY_S}));
  EXPECT_EQ(requests(), std::vector<ScreenRequest>{move(1, true)});
  // A new page opens while S is held: nothing until it changes.
  open_screen_generation();
  // 30 frames are half a second, well past the 0.22 s after which a held key repeats, so silence
  // shows that the key is ignored and not merely waiting.
  for (int i = 0; i < 30; ++i) step(list, keys({KEY_S}));
  EXPECT_TRUE(requests().empty());
  step(list, {});
  // A new press after the release. Its dt puts the next step at the first repeat; the step after
  // that comes only 1/60 s later, short of the 0.055 s between repeats.
  step(list, keys({KEY_S}), 0.22);
  EXPECT_EQ(requests(), std::vector<ScreenRequest>{move(1, true)});
  step(list, keys({KEY_S}));
  EXPECT_EQ(requests(), std::vector<ScreenRequest>{move(1, false)}) << "repeats 0.22 s after the press";
  step(list, keys({KEY_S}));
  EXPECT_TRUE(requests().empty());
}

TEST_F(NativeControls, KeysHeldWhenThePageOpensMustBeReleased) {
  const NativeScreen screen = chapter(ScreenControlStyle::ButtonsOnly);
  open(screen);
  // Return is down before the generation opens, so the first step does not see it as newly
  // pressed. The second held step shows that it stays ignored.
  state_.held_keys = {KEY_RETURN};
  open_screen_generation();
  step(screen, keys({KEY_RETURN}));
  step(screen, keys({KEY_RETURN}));
  EXPECT_TRUE(requests().empty());
  step(screen, {});
  step(screen, keys({KEY_RETURN}));
  EXPECT_EQ(requests(), std::vector<ScreenRequest>{act(MenuAct::Go)});
}

TEST_F(NativeControls, KeypadTyping) {
  struct Case {
    const char* name;
    std::vector<uint32_t> keys;
    // Sent in order of index, not of the keys given: KEY_2 with KEY_1 gives 0, 1. Shift replaces
    // the digit's own cell, so shift and 3 give 11 without 2.
    std::vector<uint64_t> cells;
  };
  const Case cases[] = {
      {"3", {KEY_3}, {2}},
      {"0", {KEY_0}, {10}},
      {"keypad 3", {KEY_PAD_3}, {2}},
      {"keypad *", {KEY_PAD_STAR}, {9}},
      {"shift 3 is #", {KEY_LEFT_SHIFT, KEY_3}, {11}},
      {"shift keypad 3 is #", {KEY_RIGHT_SHIFT, KEY_PAD_3}, {11}},
      {"shift 8 is *", {KEY_LEFT_SHIFT, KEY_8}, {9}},
      {"shift keypad 8 is *", {KEY_RIGHT_SHIFT, KEY_PAD_8}, {9}},
      {"two digits in row order", {KEY_2, KEY_1}, {0, 1}},
      {"a digit and keypad *", {KEY_PAD_STAR, KEY_1}, {0, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_case();
    ASSERT_TRUE(log_has_room());
    const NativeScreen pad = keypad();
    open(pad);
    state_.pointer_shown = true;
    step(pad, keys(c.keys));
    std::vector<ScreenRequest> expected;
    std::vector<std::string> lines;
    for (uint64_t cell : c.cells) {
      expected.push_back(row(cell));
      lines.push_back(fmt::format("keypad: typed key {}, frame 21", cell));
    }
    EXPECT_EQ(requests(), expected);
    EXPECT_EQ(lines_since(log_from_), lines);
    EXPECT_EQ(keypad_key_cursor(), c.cells.back());
    EXPECT_FALSE(state_.pointer_shown);
    // Held, the keys type nothing more.
    step(pad, keys(c.keys));
    EXPECT_TRUE(requests().empty());
  }
}

TEST_F(NativeControls, DigitsTypeOnlyOnTheKeypad) {
  const NativeScreen list = merchant(ScreenControlStyle::MerchantRows, true, 3);
  open(list);
  step(list, keys({KEY_1}));
  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(shop_row_cursor(), 0u);
}

TEST_F(NativeControls, PointerHoverSelectsRowsAndFocusesButtons) {
  const NativeScreen pad = keypad();
  open(pad);
  state_.pointer_shown = true;
  // (240, 177) is the centre of cell 4. The focus stays 0, which stands for no button: codes start
  // at 0, with Leave, so the stored value is code + 1.
  state_.pointer = {1, 240, 177};
  state_.pointer_move_notice = {1, 240, 177};
  step(pad, {});
  EXPECT_EQ(keypad_key_cursor(), 4u);
  EXPECT_EQ(take_queued_ui_sounds(), std::vector<std::string>{"ui_highlight"});
  EXPECT_EQ(round_button_focus().load(), 0u);

  state_.pointer = {1, 457, 300};
  step(pad, {});
  EXPECT_EQ(round_button_focus().load(), 3u) << "the Clear button's code + 1";
  state_.pointer_shown = false;
  step(pad, {});
  EXPECT_EQ(round_button_focus().load(), 0u);
}

TEST_F(NativeControls, AHeldListArrowRepeatsWhileThePointerStaysOnIt) {
  const NativeScreen list = merchant(ScreenControlStyle::MerchantLongList, false, 6);
  open(list);
  state_.pointer = {1, 60, 200};
  step(list, press_at(XY{60, 200}));
  EXPECT_EQ(requests(), std::vector<ScreenRequest>{move(1, true)});
  step(list, {}, 0.22);
  EXPECT_TRUE(requests().empty());
  step(list, {}, 0.055);
  EXPECT_EQ(requests(), std::vector<ScreenRequest>{move(1, false)});
  // The next step is 0.055 s after the last repeat, so another would be due if the pointer were
  // still on the arrow.
  state_.pointer = {1, 200, 100};
  step(list, {});
  EXPECT_TRUE(requests().empty()) << "the pointer left the arrow";
}

TEST_F(NativeControls, AHeldListArrowStepsOnceAfterAStallAndThenOnItsBeat) {
  const NativeScreen list = merchant(ScreenControlStyle::MerchantLongList, false, 6);
  open(list);
  state_.pointer = {1, 60, 200};
  step(list, press_at(XY{60, 200}));
  EXPECT_EQ(requests(), std::vector<ScreenRequest>{move(1, true)});
  // The game stalls for a second with the arrow held.
  step(list, {}, 1.0);
  EXPECT_TRUE(requests().empty());
  // 21 frames after the stall: the first steps at once, then one every
  // 0.055 s counted from it (frames 4, 7, 10, 14, 17, 20), not one a
  // frame to catch up.
  std::vector<int> stepped;
  // About 14 beats of 0.055 s went by in the stall, and frame 0 answers them with one step. The
  // next is due 0.055 s later, which is 3.3 frames, so frame 4 is the first to reach it.
  for (int k = 0; k < 21; ++k) {
    step(list, {});
    if (!requests().empty()) stepped.push_back(k);
  }
  EXPECT_EQ(stepped, (std::vector<int>{0, 4, 7, 10, 14, 17, 20}));
}

TEST_F(NativeControls, WithoutControlsOnlyTheNoticesArePublished) {
  // There is no screen to hand to open, so the generation is opened alone. notices_start 0 means
  // that no items come before the notices.
  open_screen_generation();
  const ScreenInputFrame out = step(std::nullopt, keys({KEY_RETURN}));
  EXPECT_EQ(out.mode, 4);
  EXPECT_EQ(out.notices_start, 0u);
  EXPECT_TRUE(out.draw_pointer);
  EXPECT_TRUE(requests().empty());
}

}  // namespace
}  // namespace zuk::run
