/*
 * Checks how menu input becomes selection moves, sounds, touches and requests to the game. The
 * first tests call the navigation helpers directly on small hand-made item lists. The fixture
 * tests build a view of a named screen, put keys, wheel or pointer input into a shared input state
 * and run the menu handler one frame at a time, then read back the selection, queued sounds,
 * recorded touches, log lines and request cells. Those cells, the row flags and the input log are
 * global, so setup resets or marks them before a test. A save list has to be laid in guest memory
 * and opened before its view is built.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/sound.h"
#include "core/game_callbacks.h"
#include "handler_input.h"
#include "input/input.h"
#include "input/menu_screens.h"
#include "input/navigation.h"
#include "screen_harness.h"
#include "screens/action_hooks.h"
#include "screens/list_menus.h"
#include "screens/option_sliders.h"
#include "screens/prompt_badges.h"
#include "screens/screen_addresses.h"
#include "screens/screen_requests.h"
#include "screens/screen_tracking.h"

namespace zuk::run {
namespace {

using test::hold;
using test::log_lines_since;
using test::RecordedTouch;
using test::ScreenHarness;

constexpr uint32_t KEY_E = 8, KEY_S = 22, KEY_RETURN = 40, KEY_ESCAPE = 41;
constexpr uint32_t KEY_RIGHT = 79, KEY_LEFT = 80, KEY_DOWN = 81;

// A save list laid by hand: a menu object whose items sit in a container
// that is not scrolled, rows 40 units apart from y 100.
constexpr uint32_t PHASE_OBJECT = 0x540000;
constexpr uint32_t PHASE_TABLE = 0x540100;
constexpr uint32_t PHASE_METHOD = 0x540200;
constexpr uint32_t MENU_OBJECT = 0x541000;
constexpr uint32_t MENU_TABLE = 0x541100;
constexpr uint32_t ITEM_ARRAY = 0x542000;
constexpr uint32_t FIRST_ITEM = 0x543000;
constexpr uint32_t ITEM_STRIDE = 0x100;
constexpr uint32_t CONTAINER = 0x548000;

ScreenItem item(std::string_view label, float x, float y, float w = 20, float h = 20, uint8_t bit = ALWAYS_AVAILABLE) {
  return ScreenItem{label, x, y, w, h, std::nullopt, bit};
}

// Turns an optional item into a list of no or one label, so that one comparison covers both
// "nothing found" and "this item", and a failure prints the label.
std::vector<std::string> labels(const std::optional<ScreenItem>& found) {
  return found ? std::vector<std::string>{std::string(found->label)} : std::vector<std::string>{};
}

// Being in line counts for more than being near: going down from a, "mid left" is 50 ahead but 40
// aside, and c, 100 ahead and 0 aside, still wins. The flags matter too: with 0 the locked row can
// be reached, with 0x80 it cannot.
TEST(MenuNavigation, NearestItemInDirection) {
  // A 2 x 2 grid, two items between its rows and a row the flags may hide.
  const std::vector<ScreenItem> items = {
      item("a", 0, 0), item("b", 100, 0), item("c", 0, 100), item("d", 100, 100),
      item("mid left", 40, 50), item("mid right", 60, 50), item("locked", 0, 200, 20, 20, 3),
  };
  struct Case {
    const char* name;
    std::string_view from;
    int32_t dx, dy;
    uint8_t flags;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"right of a is b", "a", 1, 0, 0, {"b"}},
      {"down from a: c straight below beats the nearer item aside", "a", 0, 1, 0, {"c"}},
      {"down from c: only the locked row is ahead, and the flags allow it", "c", 0, 1, 0, {"locked"}},
      {"down from c: the locked row is hidden once its bit is known clear", "c", 0, 1, 0x80, {}},
      {"left of a: nothing", "a", -1, 0, 0, {}},
      {"up from d: b straight above beats the middle ones aside", "d", 0, -1, 0, {"b"}},
      {"diagonal from a reaches the middle first, the one closer to the line", "a", 1, 1, 0, {"mid left"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The search takes no flags argument and reads this global, so it must be set before the call.
    menu_row_flags.store(c.flags);
    // The result is dereferenced unchecked below, so a case's from label must name an item of the
    // grid.
    const auto from = std::find_if(items.begin(), items.end(), [&](const ScreenItem& i) { return i.label == c.from; });
    EXPECT_EQ(labels(nearest_item_in_direction(items, c.dx, c.dy, *from)), c.expected);
  }
  // These plain tests have no fixture to reset the global, so the last case's flags would
  // otherwise leak into later tests.
  menu_row_flags.store(0);
}

TEST(MenuNavigation, EqualScoresEarlierItemWins) {
  // Both lie 50 ahead and 10 aside, on opposite sides.
  const std::vector<ScreenItem> items = {item("from", 0, 0), item("first", 10, 50), item("second", -10, 50)};
  menu_row_flags.store(0);
  EXPECT_EQ(labels(nearest_item_in_direction(items, 0, 1, items[0])), std::vector<std::string>{"first"});
  // The same three items with the last two exchanged: the winner changes with them, which shows
  // that list order breaks the tie and not the side an item lies on.
  const std::vector<ScreenItem> swapped = {items[0], items[2], items[1]};
  EXPECT_EQ(labels(nearest_item_in_direction(swapped, 0, 1, swapped[0])), std::vector<std::string>{"second"});
}

TEST(MenuNavigation, NeighbourItemAndAxes) {
  const std::vector<ScreenItem> column = {item("a", 0, 0), item("b", 0, 40), item("c", 0, 80)};
  // A step past the end is clamped: b is index 1, and 1 + 5 stops at index 2, which is c. When the
  // clamp leaves no movement, as for a with -1, the answer is nothing rather than the item itself,
  // and an unknown label also gives nothing.
  EXPECT_EQ(labels(neighbour_item(column, "a", 1)), std::vector<std::string>{"b"});
  EXPECT_EQ(labels(neighbour_item(column, "b", 5)), std::vector<std::string>{"c"});
  EXPECT_EQ(labels(neighbour_item(column, "a", -1)), std::vector<std::string>{});
  EXPECT_EQ(labels(neighbour_item(column, "missing", 1)), std::vector<std::string>{});

  struct Case {
    const char* name;
    std::vector<ScreenItem> items;
    std::string_view expected;
  };
  // An axis counts only when the items spread along it by more than a small tolerance. A spread of
  // 8 is still treated as none, in x for the column and in y for the row, while 100 counts. An
  // empty list falls back to up and down.
  const Case cases[] = {
      {"empty", {}, "ud"},
      {"a column", column, "ud"},
      {"x spread of 8 is still a column", {item("a", 0, 0), item("b", 8, 40)}, "ud"},
      {"a row", {item("a", 0, 0), item("b", 100, 8)}, "lr"},
      {"a grid", {item("a", 0, 0), item("b", 100, 100)}, "udlr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(navigation_axes(c.items), c.expected);
  }
}

// A tap as the game received it, turned back to the 480 x 320 screen.
struct Tap {
  TouchPhase phase;
  float x, y;
  uint64_t frame;
  // Positions have been through float arithmetic on the way to the game and back, so they compare
  // within a thousandth; phase and frame must match exactly.
  bool operator==(const Tap& o) const {
    return phase == o.phase && std::abs(x - o.x) < 1e-3f && std::abs(y - o.y) < 1e-3f && frame == o.frame;
  }
};

// GoogleTest uses this operator to print a readable tap when a comparison fails, instead of raw
// bytes.
std::ostream& operator<<(std::ostream& out, const Tap& t) {
  return out << "{phase " << int(t.phase) << ", " << t.x << ", " << t.y << ", frame " << t.frame << "}";
}

// Fixture that plays the part of the frame loop. GoogleTest builds a new one for each test, so the
// input state, clock and frame counter start afresh, but the global cells do not.
class MenuScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    test::close_list_menus();
    menu_row_flags.store(0);
    // The returned sounds are dropped on purpose: anything left in the queue by an earlier test
    // would otherwise be collected by this test's first frame.
    take_queued_ui_sounds();
    screen_cells().phone_row_request.store(0);
    for (auto& step : option_sliders().slider_step_request) step.store(0);
    for (auto& at : option_sliders().slider_state) at.store(SLIDER_INSIDE);
    // A fatal failure here keeps the test body from running, so no test compares log lines when
    // there may be no room left for them.
    ASSERT_LT(input_log_lines().size(), 90u) << "the input log needs room for this test's lines";
    // Marks where this test's own lines begin; lines() reports only what was logged after this
    // point.
    log_from_ = input_log_lines().size();
  }
  void TearDown() override { test::close_list_menus(); }

  // The view the screen machine would hand over for a layout.
  static ScreenView view_of(std::string_view name) {
    ScreenView view;
    view.layout = screen_layout(name);
    // A non-fatal check, because the fatal kind cannot be used in a function that returns a value.
    // The early return then hands back a view without a layout.
    EXPECT_NE(view.layout, nullptr) << name;
    if (!view.layout) return view;
    // List menus take their items from the menu as it stands now, so a save list view is a
    // snapshot and must be built after show_save_list. Other screens take the fixed items of their
    // layout.
    if (std::optional<std::vector<ScreenItem>> rows = menu_items_of(*view.layout)) {
      view.items = *rows;
      view.source = ItemSource::ListMenu;
    } else {
      view.items.assign(view.layout->items.begin(), view.layout->items.end());
    }
    view.recently_up = true;
    return view;
  }

  // One frame 1/60 s after the last; the sounds it queued are kept.
  std::optional<ScreenInputFrame> run(const ScreenView& view, double dt = 1.0 / 60) {
    // Clock and counter move before the handler is called, so after run() frame_ is the frame just
    // handled. Anything prepared for the coming frame must therefore use frame_ + 1.
    now_ += dt;
    ++frame_;
    harness_.set_frame(frame_);
    std::optional<ScreenInputFrame> out = handle_menu_screen(harness_.state(), cpu_, state_, frame_, now_, view);
    for (std::string& sound : take_queued_ui_sounds()) sounds_.push_back(std::move(sound));
    return out;
  }

  // Presses the keys for one frame, then lets them go for one.
  void press(const ScreenView& view, std::vector<uint32_t> keys) {
    hold(state_, std::move(keys));
    run(view);
    // The empty frame ends the press; without it the next press of the same key would count as a
    // key still held. It also means that after press() the keys went down on frame_ - 1.
    hold(state_, {});
    run(view);
  }

  // Reads touch_frames_ by touch index, so the touches from the given index on must have been
  // produced through run_taps, which fills that list.
  std::vector<Tap> taps_since(size_t from) const {
    std::vector<Tap> out;
    const std::vector<RecordedTouch>& touches = harness_.touches();
    for (size_t i = from; i < touches.size(); ++i) {
      EXPECT_EQ(touches[i].finger, 6u);
      // The game receives touches on a screen turned by a quarter: screen x arrives as y, and
      // screen y as 320 minus x. A touch received at x 275, y 435 becomes 435, 320 - 275 = 45.
      out.push_back({touches[i].phase, touches[i].y, 320 - touches[i].x, touch_frames_[i]});
    }
    return out;
  }

  // Runs frames until the queued taps are done, noting each touch's frame.
  void run_taps(const ScreenView& view, int frames) {
    for (int i = 0; i < frames; ++i) {
      const size_t before = harness_.touches().size();
      run(view);
      // The first resize pads with 0 for touches that arrived in frames run without noting; the
      // second stamps those of this frame. Together they keep the list index for index in step
      // with the harness's touches.
      touch_frames_.resize(before, 0);
      touch_frames_.resize(harness_.touches().size(), frame_);
    }
  }

  std::vector<std::string> lines() const { return log_lines_since(log_from_); }

  // A save list of n rows, opened and run once by the game's menu function.
  void show_save_list(uint32_t n) {
    const GuestMemory& memory = harness_.memory();
    harness_.lay_screen_object(PHASE_OBJECT, PHASE_TABLE, {0, 0, 0, 0, 0, 0, PHASE_METHOD});
    harness_.lay_screen_object(MENU_OBJECT, MENU_TABLE, {});
    memory.write_u32(MENU_OBJECT + 0xC, ITEM_ARRAY);
    memory.write_u32(MENU_OBJECT + 0x10, n);
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t row = FIRST_ITEM + ITEM_STRIDE * i;
      memory.write_u32(ITEM_ARRAY + 4 * i, row);
      memory.write_u8(row + 0x96, 1);
      memory.write_u32(row + 0xC, 0x808);
      memory.write_u32(row + 0x3C, CONTAINER);
    }
    memory.write_u32(CONTAINER + 0x3C, 0);
    memory.write_u16(CONTAINER + 0x96, 0);
    // Captures this and not a value, so that each call answers with the current phase_, which the
    // loop below changes between the two traps.
    harness_.stand_in(PHASE_METHOD, std::function<test::StandInAnswer()>([this] {
                        return test::StandInAnswer{phase_, false};
                      }));
    // Answers a rectangle query: r1 holds the object, r0 the place for four 16-bit values, x, y,
    // width and height. The third row, at 0x543200, has index 2 and gets 56, 100 + 40 * 2 = 180,
    // 368, 40. Any object outside the row range gets zeros.
    harness_.stand_in_code(OBJECT_RECT_FUNCTION, [&memory](Cpu& cpu) {
      const uint32_t object = cpu.r[1];
      const bool row = object >= FIRST_ITEM && object < CONTAINER;
      const uint32_t index = row ? (object - FIRST_ITEM) / ITEM_STRIDE : 0;
      memory.write_u16(cpu.r[0], row ? 56 : 0);
      memory.write_u16(cpu.r[0] + 2, row ? uint16_t(100 + 40 * index) : 0);
      memory.write_u16(cpu.r[0] + 4, row ? 368 : 0);
      memory.write_u16(cpu.r[0] + 6, row ? 40 : 0);
    });
    harness_.stand_in(SAVE_LIST_SCROLL_FUNCTION, test::StandInAnswer{}, 1);
    // The menu function is trapped twice, on successive frames: phase 1 opens the list and phase 3
    // runs it. The order matters, since the rows have to be known before the tests ask for them.
    for (const uint32_t phase : {1u, 3u}) {
      phase_ = phase;
      ++frame_;
      harness_.set_frame(frame_);
      Cpu cpu = harness_.cpu({MENU_OBJECT, PHASE_OBJECT, 0, 0});
      ASSERT_EQ(on_trap(&cpu, MENU_SCREEN_FUNCTIONS[SAVE_LIST_ROW]), 0u);
    }
    ASSERT_EQ(menu_item_count(), n);
  }

  ScreenHarness harness_;
  // Initialised from harness_, so it must stay declared after it: members are built in order of
  // declaration.
  Cpu cpu_ = harness_.cpu();
  InputState state_;
  uint64_t frame_ = 30'000'000;
  double now_ = 10;
  uint32_t phase_ = 0;
  std::vector<std::string> sounds_;
  // Frame of each recorded touch, parallel to the harness's touch list; 0 where the frame was not
  // noted.
  std::vector<uint64_t> touch_frames_;
  size_t log_from_ = 0;
};

TEST_F(MenuScreens, DudOncePerPressOnAVerticalList) {
  const ScreenView title = view_of("title");
  state_.selected_item = "CONTINUE";
  hold(state_, {KEY_RIGHT});
  // Half a second of repeats: one dud for the press.
  for (int i = 0; i < 30; ++i) run(title);
  // The title is a vertical list, so right leads nowhere. Thirty held frames last half a second,
  // long enough for key repeats, yet the refusal sounds once; only a release and a new press bring
  // it again.
  EXPECT_EQ(sounds_, std::vector<std::string>{"ui_dud"});
  EXPECT_EQ(state_.selected_item, "CONTINUE");
  hold(state_, {});
  run(title);
  hold(state_, {KEY_RIGHT});
  run(title);
  EXPECT_EQ(sounds_, (std::vector<std::string>{"ui_dud", "ui_dud"}));
}

TEST_F(MenuScreens, DownMovesAndHighlights) {
  const ScreenView title = view_of("title");
  state_.selected_item = "CONTINUE";
  state_.pointer_shown = true;
  std::optional<ScreenInputFrame> out;
  hold(state_, {KEY_DOWN});
  out = run(title);
  EXPECT_EQ(state_.selected_item, "NEW GAME");
  EXPECT_FALSE(state_.pointer_shown);
  EXPECT_EQ(sounds_, std::vector<std::string>{"ui_highlight"});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->selection, (ScreenRect{130, 120, 220, 36}));
  EXPECT_EQ(out->mode, INPUT_MODE_OTHER);
  // Separate from pointer_shown, which the key press has just cleared: a menu frame still reports
  // true here, while the frame without a screen in NoScreen reports false.
  EXPECT_TRUE(out->draw_pointer);
  // A row the save flags lock is passed over.
  menu_row_flags.store(0x80);
  hold(state_, {});
  run(title);
  hold(state_, {KEY_DOWN});
  run(title);
  EXPECT_EQ(state_.selected_item, "OPTIONS");
}

TEST_F(MenuScreens, PointerHoverSelectsTheAvailableItemUnderIt) {
  const ScreenView title = view_of("title");
  state_.selected_item = "NEW GAME";
  menu_row_flags.store(0x80);
  state_.pointer_move_notice = {1, 200, 90};  // over the locked CONTINUE
  run(title);
  EXPECT_EQ(state_.selected_item, "NEW GAME");
  // A move notice is used up even when the item under the pointer is locked and nothing is
  // selected, so it cannot take effect on a later frame.
  EXPECT_EQ(state_.pointer_move_notice.set, 0u);
  state_.pointer_move_notice = {1, 200, 210};
  run(title);
  EXPECT_EQ(state_.selected_item, "OPTIONS");
  EXPECT_EQ(sounds_, std::vector<std::string>{"ui_highlight"});
}

TEST_F(MenuScreens, SlidersAtTheirEnds) {
  const ScreenView settings = view_of("settings");
  struct Case {
    const char* name;
    uint32_t slider_state;
    uint32_t key;
    int32_t request;
    std::vector<std::string> sounds;
  };
  const Case cases[] = {
      {"at the maximum, right asks nothing and duds once", SLIDER_AT_MAXIMUM, KEY_RIGHT, 0, {"ui_dud"}},
      {"at the maximum, left steps down", SLIDER_AT_MAXIMUM, KEY_LEFT, -1, {}},
      {"at the minimum, left duds once", SLIDER_AT_MINIMUM, KEY_LEFT, 0, {"ui_dud"}},
      {"inside, right steps up", SLIDER_INSIDE, KEY_RIGHT, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sounds_.clear();
    state_.selected_item = "Music Volume";
    option_sliders().slider_state[SLIDER_MUSIC].store(c.slider_state);
    option_sliders().slider_step_request[SLIDER_MUSIC].store(0);
    hold(state_, {c.key});
    run(settings);
    // Taking the first step out, as the game would, leaves 0 behind, so that the check after the
    // loop sees only what the repeats wrote.
    EXPECT_EQ(option_sliders().slider_step_request[SLIDER_MUSIC].exchange(0), c.request);
    // Held on: repeats step again where the slider can move, never dud.
    for (int i = 0; i < 20; ++i) run(settings);
    // The twenty held frames last a third of a second. The request is still a single step of 1 or
    // -1 and not a sum, although nobody took it in the meantime.
    EXPECT_EQ(option_sliders().slider_step_request[SLIDER_MUSIC].load(), c.request);
    EXPECT_EQ(sounds_, c.sounds);
    EXPECT_EQ(state_.selected_item, "Music Volume");
    hold(state_, {});
    run(settings);
  }
  // Steps meant for the music slider must not reach its neighbour.
  EXPECT_EQ(option_sliders().slider_step_request[SLIDER_SOUND_EFFECTS].load(), 0);
}

TEST_F(MenuScreens, HoldingDownOnATwelveRowSaveList) {
  show_save_list(12);
  const ScreenView list = view_of("save list");
  ASSERT_EQ(list.items.size(), 12u);
  state_.selected_item = "row 1";
  hold(state_, {KEY_S});
  // Frames at 10 ms; steps at 0, 0.22, 0.275, 0.33, 0.385 and 0.44 s.
  std::vector<std::string> seen;
  for (int i = 0; i <= 45; ++i) {
    // The first frame adds no time, so the press falls at 0 and frame i at i * 10 ms. The last, at
    // 0.45 s, comes just after the step due at 0.44 s: six steps in all, from row 1 to row 7.
    run(list, i == 0 ? 0 : 0.01);
    if (seen.empty() || seen.back() != state_.selected_item) seen.emplace_back(*state_.selected_item);
    if (state_.selected_item == "row 6") {
      EXPECT_EQ(menu_cells().menu_scroll_offset.load(), 40) << "row 6 is the fifth shown";
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"row 2", "row 3", "row 4", "row 5", "row 6", "row 7"}));
  // Five rows of 40 units are visible and the list scrolls just far enough to show the selection.
  // With row 7 as the fifth shown, rows 1 and 2 are above the window: 2 * 40 = 80.
  EXPECT_EQ(menu_cells().menu_scroll_offset.load(), 80);
  EXPECT_TRUE(menu_cells().menu_scroll_pending.load());
  EXPECT_EQ(state_.scroll_offset_seen, 80);
  // The menu is stored as its index plus one, and the item is counted from 1, so row 7 is 7.
  EXPECT_EQ(menu_cells().menu_highlight_menu.load(), SAVE_LIST_ROW + 1);
  EXPECT_EQ(menu_cells().menu_highlight_item.load(), 7u);
}

TEST_F(MenuScreens, SaveListWheelAndPaging) {
  show_save_list(12);
  const ScreenView list = view_of("save list");
  struct Case {
    const char* name;
    int32_t offset;
    int32_t wheel;
    int32_t expected;
  };
  // A positive wheel scrolls up. An offset between rows is first rounded against the direction of
  // travel, so one notch never moves more than one row and always ends on a row edge. The lowest
  // offset possible for 12 rows is (12 - 5) * 40 = 280.
  const Case cases[] = {
      {"up 1 at 50: ceil(50 / 40) = 2, then 1 row up", 50, 1, 40},
      {"down 1 at 50: floor(50 / 40) = 1, then 1 row down", 50, -1, 80},
      {"far down stops at the last 5 rows", 0, -20, 280},
      {"far up stops at the top", 120, 9, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state_.selected_item = "row 4";
    menu_cells().menu_scroll_offset.store(c.offset);
    menu_cells().menu_scroll_pending.store(false);
    state_.wheel = c.wheel;
    run(list);
    EXPECT_EQ(menu_cells().menu_scroll_offset.load(), c.expected);
    EXPECT_TRUE(menu_cells().menu_scroll_pending.load());
    EXPECT_EQ(state_.wheel, 0);
    // The selection stays among the rows shown.
    const size_t index = size_t(*parse_row_name(*state_.selected_item));
    // The two bounds admit just the five rows in the window: at offset 280 the index may be 7
    // (280, at least 267) up to 11 (440, at most 466).
    EXPECT_GE(int64_t(index) * 40, c.expected - 13);
    EXPECT_LE(int64_t(index) * 40, c.expected + 186);
  }

  // Paging by 5 with E and PageDown, clamped at the end, dud past it.
  menu_cells().menu_scroll_offset.store(0);
  state_.selected_item = "row 1";
  sounds_.clear();
  press(list, {KEY_E});
  EXPECT_EQ(state_.selected_item, "row 6");
  press(list, {78});
  EXPECT_EQ(state_.selected_item, "row 11");
  // From row 11 a page of 5 would reach row 16, so it stops at row 12 and still counts as a move.
  // Only the next press, which cannot move at all, gives the dud.
  press(list, {KEY_E});
  EXPECT_EQ(state_.selected_item, "row 12");
  press(list, {KEY_E});
  EXPECT_EQ(state_.selected_item, "row 12");
  press(list, {20});
  EXPECT_EQ(state_.selected_item, "row 7");
  EXPECT_EQ(sounds_, (std::vector<std::string>{"ui_highlight", "ui_highlight", "ui_highlight", "ui_dud",
                                               "ui_highlight"}));
  EXPECT_EQ(menu_cells().menu_tap_item.load(), 0u) << "E pages there and presses nothing";
  const std::vector<std::string> logged = lines();
  // Five presses of two frames each have run, so the first one went down on frame_ - 9. Counting
  // the line, instead of comparing the whole log, leaves room for the lines of the other pages.
  EXPECT_EQ(std::count(logged.begin(), logged.end(), "menu: page to row 6, frame " + std::to_string(frame_ - 9)),
            1);
}

TEST_F(MenuScreens, AWheelTurnedWhereNothingScrollsIsDropped) {
  show_save_list(12);
  state_.wheel = -3;
  run(view_of("title"));
  // The wheel is cleared on a screen that cannot scroll. Had the -3 survived, the save list would
  // open scrolled by 3 * 40 = 120.
  EXPECT_EQ(state_.wheel, 0);
  state_.selected_item = "row 1";
  run(view_of("save list"));
  EXPECT_EQ(menu_cells().menu_scroll_offset.load(), 0);
}

TEST_F(MenuScreens, FiveRowsOrFewerDoNotPage) {
  show_save_list(5);
  const ScreenView list = view_of("save list");
  state_.selected_item = "row 1";
  press(list, {KEY_E});
  EXPECT_EQ(state_.selected_item, "row 1");
  // With five rows the whole list is visible, so E neither moves the selection nor sounds a dud.
  EXPECT_TRUE(sounds_.empty());
}

TEST_F(MenuScreens, ConfirmOnAListRowRequestsTheRow) {
  show_save_list(12);
  const ScreenView list = view_of("save list");
  state_.selected_item = "row 3";
  const size_t touches = harness_.touches().size();
  press(list, {KEY_RETURN});
  EXPECT_EQ(menu_cells().menu_tap_menu.load(), SAVE_LIST_ROW + 1);
  EXPECT_EQ(menu_cells().menu_tap_item.load(), 3u);
  // A list row is chosen through the request cells, menu index plus one and row counted from 1,
  // and no touch is sent to the game.
  EXPECT_EQ(harness_.touches().size(), touches);
  EXPECT_EQ(lines(), std::vector<std::string>{"menu: press row 3, frame " + std::to_string(frame_ - 1)});
}

TEST_F(MenuScreens, ConfirmOnAPhoneRowRequestsTheRow) {
  ScreenView view = view_of("phone: item actions");
  // The source is set by hand because view_of never marks a view as a phone page; it is what sends
  // the confirm to phone_row_request and not to a tap.
  view.source = ItemSource::PhonePage;
  state_.selected_item = "row 2";
  press(view, {KEY_RETURN});
  EXPECT_EQ(screen_cells().phone_row_request.load(), 2u);
  EXPECT_TRUE(state_.pending_taps.empty());
}

TEST_F(MenuScreens, ConfirmOnTheStoryScreenTapsSkip) {
  const ScreenView story = view_of("story");
  const size_t from = harness_.touches().size();
  hold(state_, {KEY_RETURN});
  run_taps(story, 1);
  const uint64_t pressed = frame_;
  hold(state_, {});
  // The finger lifts three frames after it went down, so four more frames are enough to record the
  // release and show that nothing follows it.
  run_taps(story, 4);
  EXPECT_EQ(taps_since(from),
            (std::vector<Tap>{{TouchPhase::Began, 435, 45, pressed}, {TouchPhase::Ended, 435, 45, pressed + 3}}));
  EXPECT_EQ(lines(), std::vector<std::string>{"menu: press skip, frame " + std::to_string(pressed)});
}

TEST_F(MenuScreens, BackOnTheTitleOpensTheQuitDialog) {
  const ScreenView title = view_of("title");
  state_.selected_item = "NEW GAME";
  // A right click there does nothing.
  state_.right_click = true;
  run(title);
  // The click is used up although it has no effect on the title, so it cannot act as back on the
  // next screen.
  EXPECT_FALSE(state_.right_click);
  EXPECT_EQ(state_.quit_dialog_state, 2);
  EXPECT_TRUE(state_.pending_taps.empty());
  EXPECT_TRUE(lines().empty());

  hold(state_, {KEY_ESCAPE});
  const std::optional<ScreenInputFrame> out = run(title);
  EXPECT_EQ(state_.quit_dialog_state, 0);
  EXPECT_TRUE(state_.quit_dialog_shown);
  // The dialog opens with yes not selected.
  EXPECT_FALSE(state_.quit_dialog_yes);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->mode, INPUT_MODE_OTHER);
  EXPECT_GT(out->notices_start, quit_dialog_panel_items(0).size()) << "the dialog's panel and hints lead";
  EXPECT_EQ(lines(), std::vector<std::string>{"menu: quit dialog, frame " + std::to_string(frame_)});
}

TEST_F(MenuScreens, BackAndRightClickTapTheBackButton) {
  const ScreenView options = view_of("options");
  state_.right_click = true;
  run_taps(options, 1);
  EXPECT_EQ(lines(), std::vector<std::string>{"menu: back back, frame " + std::to_string(frame_)});
  // The touch down was sent in the same frame as the click, so only the release is still queued,
  // three frames ahead.
  ASSERT_EQ(state_.pending_taps.size(), 1u);
  EXPECT_EQ(state_.pending_taps.front().frame, frame_ + 3);
}

TEST_F(MenuScreens, UnlockAndCreditsPressTheirButtonLong) {
  struct Case {
    const char* name;
    std::string_view screen;
    uint32_t key;
    std::string line;
  };
  const Case cases[] = {
      {"unlock: confirm taps continue", "unlocked", KEY_RETURN, "menu: continue"},
      {"unlock: back does nothing", "unlocked", KEY_ESCAPE, ""},
      {"credits: back taps skip", "credits", KEY_ESCAPE, "menu: skip"},
      {"credits: confirm does nothing", "credits", KEY_RETURN, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScreenView view = view_of(c.screen);
    // Moves the mark forward for each case, so that lines() does not return the lines of the case
    // before.
    log_from_ = input_log_lines().size();
    const size_t from = harness_.touches().size();
    hold(state_, {c.key});
    run_taps(view, 1);
    const uint64_t pressed = frame_;
    hold(state_, {});
    // These buttons are held for six frames, twice as long as an ordinary tap, and seven more
    // frames take in the release.
    run_taps(view, 7);
    if (c.line.empty()) {
      EXPECT_TRUE(taps_since(from).empty());
      EXPECT_TRUE(lines().empty());
      continue;
    }
    EXPECT_EQ(taps_since(from),
              (std::vector<Tap>{{TouchPhase::Began, 24, 295, pressed}, {TouchPhase::Ended, 24, 295, pressed + 6}}));
    EXPECT_EQ(lines(), std::vector<std::string>{c.line + ", frame " + std::to_string(pressed)});
  }
  EXPECT_EQ(menu_cells().menu_highlight_menu.load(), *menu_row_of(*screen_layout("credits")) + 1);
  // The menu is still named but no row is highlighted: rows count from 1, so 0 stands for none.
  EXPECT_EQ(menu_cells().menu_highlight_item.load(), 0u);
}

TEST_F(MenuScreens, EOnThePhoneItemsPageIsPageOn) {
  ScreenView items = view_of("phone: items");
  items.source = ItemSource::PhonePage;
  items.page = PhonePageState{};
  items.page->row_count = 4;
  state_.selected_item = "item";
  press(items, {KEY_E});
  EXPECT_EQ(lines(), std::vector<std::string>{"menu: next page, frame " + std::to_string(frame_ - 1)});
  EXPECT_EQ(screen_cells().phone_row_request.load(), 0u);
  // The press went in at once; its release waits.
  ASSERT_EQ(state_.pending_taps.size(), 1u);
  EXPECT_EQ(state_.pending_taps.front().x, 458);
  // Return still presses the row under the game's cursor.
  press(items, {KEY_RETURN});
  EXPECT_EQ(screen_cells().phone_row_request.load(), 1u);
}

TEST_F(MenuScreens, RadioCornerHighlight) {
  const ScreenView radio = view_of("radio");
  state_.pointer = {1, 20, 300};
  state_.pointer_shown = true;
  // run() raises the counter first, so the corner button has to be noted for the coming frame to
  // count as drawn in it.
  note_corner_button_seen(CornerSide::Left, frame_ + 1);
  std::optional<ScreenInputFrame> out = run(radio);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->mode, INPUT_MODE_RADIO);
  EXPECT_EQ(out->selection, (ScreenRect{5.4f, 279.4f, 35.2f, 33.2f}));
  EXPECT_EQ(out->notices_start, 0u) << "the radio has no prompt row";
  // The right corner is not drawn: no ring there.
  state_.pointer = {1, 457, 260};
  out = run(radio);
  EXPECT_EQ(out->selection, std::nullopt);
}

TEST_F(MenuScreens, NoScreen) {
  ScreenView none;
  state_.selected_item = "stale";
  hold(state_, {KEY_RETURN});
  state_.shut_pending = ShutPending{"phone: items", frame_};
  const std::optional<ScreenInputFrame> out = run(none);
  // Without a layout the handler still returns a frame, only an empty one. It ignores the held key
  // and drops the pending shut, which belonged to a screen no longer there.
  ASSERT_TRUE(out);
  EXPECT_EQ(out->notices_start, 0u);
  EXPECT_EQ(out->mode, INPUT_MODE_OTHER);
  EXPECT_FALSE(out->draw_pointer);
  EXPECT_FALSE(state_.shut_pending);
  EXPECT_TRUE(lines().empty());
}

TEST_F(MenuScreens, PromptRowEntries) {
  show_save_list(12);
  struct Case {
    const char* name;
    std::string_view screen;
    std::vector<ControlHint> expected;
  };
  const Case cases[] = {
      {"title", "title", {{0, 0, "ud"}, {3, 0, ""}, {7, 0, ""}}},
      {"settings", "settings", {{0, 0, "ud"}, {1, 0, ""}, {3, 0, ""}, {5, 0, ""}}},
      {"story", "story", {{8, 0, ""}, {9, 0, ""}}},
      {"a save list of 12", "save list", {{0, 0, "ud"}, {2, 0, ""}, {3, 1, ""}, {5, 0, ""}}},
      {"phone: note", "phone: note", {{6, 0, ""}}},
      {"phone: map", "phone: map", {{0, 0, "udlr"}, {2, 0, ""}, {5, 0, ""}}},
      {"radio", "radio", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<ScreenInputFrame> out = run(view_of(c.screen));
    ASSERT_TRUE(out);
    const std::vector<OverlayCmd> expected =
        c.expected.empty() ? std::vector<OverlayCmd>{} : prompt_row_items(false, c.expected, 4, 316);
    // The prompt row fills the items before notices_start. The sizes must agree first, since the
    // comparison below walks as many items as are expected, and whatever comes after them is left
    // unchecked.
    ASSERT_EQ(out->notices_start, expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out->items.begin()));
  }
}

TEST_F(MenuScreens, PhoneListPagePromptsFollowThePageCount) {
  struct Case {
    const char* name;
    std::string_view screen;
    uint32_t count;
    std::vector<ControlHint> expected;
  };
  // The hint numbered 3 appears only when the page has rows to select, the log shows 4 in its
  // place, and the key items page shows neither even with three rows.
  const Case cases[] = {
      {"items with rows", "phone: items", 3, {{0, 0, "ud"}, {2, 0, ""}, {3, 0, ""}, {5, 0, ""}}},
      {"items without rows", "phone: items", 0, {{0, 0, "ud"}, {2, 0, ""}, {5, 0, ""}}},
      {"the log reads", "phone: log", 3, {{0, 0, "ud"}, {2, 0, ""}, {4, 0, ""}, {5, 0, ""}}},
      {"key items never select", "phone: key items", 3, {{0, 0, "ud"}, {2, 0, ""}, {5, 0, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenView view = view_of(c.screen);
    view.source = ItemSource::PhonePage;
    view.page = PhonePageState{};
    view.page->row_count = c.count;
    const std::optional<ScreenInputFrame> out = run(view);
    ASSERT_TRUE(out);
    const std::vector<OverlayCmd> expected = prompt_row_items(false, c.expected, 4, 316);
    ASSERT_EQ(out->notices_start, expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out->items.begin()));
  }
}

TEST_F(MenuScreens, StoppedCpuEndsTheFrame) {
  const ScreenView story = view_of("story");
  // Due on the very next frame, so the handler has a touch to deliver while the CPU is stopped. It
  // then returns no frame at all, unlike the empty frame given when there is no screen.
  state_.pending_taps = {{frame_ + 1, uint32_t(TouchPhase::Began), 435, 45}};
  cpu_.stop_kind = 2;
  EXPECT_FALSE(run(story));
}

}  // namespace
}  // namespace zuk::run
