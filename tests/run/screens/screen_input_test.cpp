#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "audio/sound.h"
#include "core/game_callbacks.h"
#include "gfx/gfx.h"
#include "gfx/gfx_state.h"
#include "handler_input.h"
#include "input/bindings.h"
#include "input/dispatch.h"
#include "gfx/input_event.h"
#include "input/input.h"
#include "input/navigation.h"
#include "input/screen_input.h"
#include "screen_harness.h"
#include "screens/action_hooks.h"
#include "screens/dead.h"
#include "screens/list_menus.h"
#include "screens/prompt_badges.h"
#include "screens/screen_addresses.h"
#include "screens/screen_requests.h"
#include "screens/shop.h"
#include "screens/take_screen.h"

namespace zuk::run {
namespace {

using test::hold;
using test::log_lines_since;
using test::ScreenHarness;
using test::StandInAnswer;

constexpr uint32_t KEY_A = 4, KEY_D = 7, KEY_S = 22, KEY_W = 26;
constexpr uint32_t KEY_RETURN = 40;
constexpr uint32_t KEY_RIGHT = 79, KEY_LEFT = 80, KEY_DOWN = 81, KEY_UP = 82;
constexpr uint32_t DPAD_UP = 11, DPAD_RIGHT = 14;

// Watch stamps only move forward within a process: these tests run far
// beyond the frames of the others.
constexpr uint64_t BASE_FRAME = 90'000'000;

// Hand-laid game objects: a list menu, a save object, a QTE manager.
constexpr uint32_t FIXTURE_START = 0x3A0000;
constexpr uint32_t FIXTURE_END = 0x3B0000;
constexpr uint32_t PHASE_OBJECT = 0x3A0000;
constexpr uint32_t PHASE_TABLE = 0x3A0100;
constexpr uint32_t MENU_OBJECT = 0x3A1000;
constexpr uint32_t MENU_TABLE = 0x3A1100;
constexpr uint32_t ITEM_ARRAY = 0x3A2000;
constexpr uint32_t FIRST_ITEM = 0x3A3000;
constexpr uint32_t ITEM_STRIDE = 0x100;
constexpr uint32_t SAVE_OBJECT = 0x3A6000;
constexpr uint32_t QTE_MANAGER = 0x3A7000;
constexpr uint32_t QTE_OWNER = 0x3A7100;
constexpr uint32_t QTE_LIST = 0x3A7200;
constexpr uint32_t QTE_ELEMENT = 0x3A7300;
constexpr uint32_t QTE_OBJECT_CLASS = 0x1217A8;
constexpr uint32_t PHASE_METHOD = 0x3AF000;

constexpr uint32_t PHASE_OPENING = 1;
constexpr uint32_t PHASE_RUNNING = 3;

void close_list_menus() {
  for (MenuScreen& menu : menu_screens()) {
    menu.open.store(false);
    menu.stamp.store(0);
  }
  menu_cells().stage_row_to_restore.store(0);
  menu_cells().open_list_menu.store(0);
}

void clear_prompt_box() {
  PromptBoxState& box = prompt_box_state();
  std::lock_guard guard(box.lock);
  box.shown_at = 0;
  box.last_now = 0;
  box.current = {};
  box.previous = {};
  box.opacity = 0;
}

std::string selection_text(const std::optional<std::string_view>& label) {
  return label ? std::string(*label) : "none";
}

// Screens brought up by the means the game's own calls use: the watches'
// stamps, the native screens' presences and the list menus' cells. Each
// test moves the frame on by more than the watches' 5 frames, so that what
// it showed before is no longer up.
class ScreenInput : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_native_screen_test(FIXTURE_START, FIXTURE_END);
    close_list_menus();
    clear_prompt_box();
    harness_.lay_fixed_pointer(SAVE_OBJECT_POINTER, 0);
    harness_.lay_fixed_pointer(test::QTE_MANAGER_POINTER, 0);
    ASSERT_LT(input_log_lines().size(), 100u);
  }
  void TearDown() override {
    test::close_native_screens();
    close_list_menus();
    harness_.lay_fixed_pointer(test::QTE_MANAGER_POINTER, 0);
  }

  GfxWindow& window() { return *window_of(harness_.state()); }

  // Puts the named screen up at the frame; "" shows none.
  void show(std::string_view name, uint64_t frame) {
    NativeScreens& native = native_screens();
    const std::pair<std::string_view, ScreenPresence*> presences[] = {
        {"take", &native.take}, {"dead", &native.dead}, {"results", &native.results}, {"keypad", &native.keypad}};
    for (const auto& [presence_name, presence] : presences) {
      if (presence_name != name) continue;
      presence->open.store(true);
      presence->seen.store(frame + 1);
      return;
    }
    for (MenuScreen& menu : menu_screens()) {
      if (menu.layout->name != name) continue;
      menu.open.store(true);
      menu.stamp.store(frame + 1);
      return;
    }
    for (const WatchedFunction& row : watched_screens()) {
      if (row.layout && row.layout->name == name) {
        stamp_watched_functions(row.function, 0, frame);
        return;
      }
    }
    ASSERT_TRUE(name.empty()) << name;
  }

  // One frame of the machine at the clock's `now`.
  void run(uint64_t frame, double now) {
    harness_.set_frame(frame);
    harness_.set_now(now);
    handle_screen_input(harness_.state(), cpu_, state_, frame);
  }

  // The mercenary stage menu with `rows` rows 40 units apart, opened at the
  // frame and run in the next.
  void show_stage_menu(uint32_t rows, uint64_t frame) {
    harness_.lay_screen_object(PHASE_OBJECT, PHASE_TABLE, {0, 0, 0, 0, 0, 0, PHASE_METHOD});
    harness_.lay_screen_object(MENU_OBJECT, MENU_TABLE, {});
    lay_stage_rows(rows);
    harness_.stand_in_code(OBJECT_RECT_FUNCTION, [this](Cpu& cpu) {
      const uint32_t row = (cpu.r[1] - FIRST_ITEM) / ITEM_STRIDE;
      harness_.memory().write_u16(cpu.r[0], 56);
      harness_.memory().write_u16(cpu.r[0] + 2, uint16_t(100 + 40 * row));
      harness_.memory().write_u16(cpu.r[0] + 4, 368);
      harness_.memory().write_u16(cpu.r[0] + 6, 40);
    });
    call_stage_menu(PHASE_OPENING, frame);
    call_stage_menu(PHASE_RUNNING, frame + 1);
  }
  void lay_stage_rows(uint32_t rows) {
    for (uint32_t i = 0; i < rows; ++i) {
      const uint32_t item = FIRST_ITEM + ITEM_STRIDE * i;
      harness_.memory().write_u32(ITEM_ARRAY + 4 * i, item);
      harness_.memory().write_u8(item + 0x96, 1);
      harness_.memory().write_u32(item + 0xC, 0x808);
    }
    harness_.memory().write_u32(MENU_OBJECT + 0xC, ITEM_ARRAY);
    harness_.memory().write_u32(MENU_OBJECT + 0x10, rows);
  }
  void call_stage_menu(uint32_t phase, uint64_t frame) {
    harness_.stand_in(PHASE_METHOD, StandInAnswer{phase, false});
    harness_.set_frame(frame);
    Cpu cpu = harness_.cpu({MENU_OBJECT, PHASE_OBJECT, 0, 0});
    EXPECT_EQ(on_trap(&cpu, menu_screens()[MERCENARY_STAGE_ROW].function), 0u);
  }

  // A save read from the game: its rows that need a save are unavailable.
  void lay_empty_save() {
    for (uint32_t a = SAVE_OBJECT; a < SAVE_OBJECT + 0x400; a += 4) harness_.memory().write_u32(a, 0);
    harness_.lay_fixed_pointer(SAVE_OBJECT_POINTER, SAVE_OBJECT);
  }

  // A running QTE manager whose list holds the QTE object; `owner` must
  // differ between tests, as the answer is kept per owner.
  void lay_running_qte(uint32_t owner) {
    harness_.lay_fixed_pointer(test::QTE_MANAGER_POINTER, QTE_MANAGER);
    harness_.memory().write_u32(QTE_MANAGER + 0x24, owner);
    harness_.memory().write_u32(QTE_MANAGER + 0x74, 1);
    harness_.memory().write_u32(owner + 0x14, QTE_LIST);
    harness_.memory().write_u32(owner + 0x18, 1);
    harness_.memory().write_u32(QTE_LIST, QTE_ELEMENT);
    harness_.memory().write_u32(QTE_ELEMENT, QTE_OBJECT_CLASS);
  }

  ScreenHarness harness_;
  Cpu cpu_ = harness_.cpu();
  InputState state_;
};

// What was held at the start of a changing frame waits for its release;
// the movement keys and the D-pad keep navigating, and what goes down in
// that very frame counts at once.
TEST_F(ScreenInput, AScreenChangeSuppressesWhatWasHeld) {
  struct Case {
    const char* name;
    std::vector<uint32_t> keys_before;
    std::vector<uint32_t> buttons_before;
    std::vector<uint32_t> keys_now;
    std::vector<uint32_t> buttons_now;
    std::vector<uint32_t> suppressed_keys;
    std::vector<uint32_t> suppressed_buttons;
  };
  const std::vector<Case> cases = {
      {"Return held across", {KEY_RETURN}, {}, {KEY_RETURN}, {}, {KEY_RETURN}, {}},
      {"movement keys held across",
       {KEY_W, KEY_A, KEY_S, KEY_D, KEY_RIGHT, KEY_LEFT, KEY_DOWN, KEY_UP},
       {},
       {KEY_W, KEY_A, KEY_S, KEY_D, KEY_RIGHT, KEY_LEFT, KEY_DOWN, KEY_UP},
       {},
       {},
       {}},
      {"Return pressed in the changing frame", {}, {}, {KEY_RETURN}, {}, {}, {}},
      {"Return and the right arrow", {KEY_RETURN, KEY_RIGHT}, {}, {KEY_RETURN, KEY_RIGHT}, {}, {KEY_RETURN}, {}},
      {"button A and the D-pad", {}, {BUTTON_A, DPAD_UP, DPAD_RIGHT}, {}, {BUTTON_A, DPAD_UP, DPAD_RIGHT}, {},
       {BUTTON_A}},
      {"button A pressed in the changing frame", {}, {}, {}, {BUTTON_A}, {}, {}},
  };
  uint64_t frame = BASE_FRAME;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state_ = InputState{};
    frame += 100;
    show("title", frame);
    run(frame, 1.0);
    hold(state_, c.keys_before, c.buttons_before);
    ++frame;
    show("title", frame);
    run(frame, 1.02);
    EXPECT_TRUE(state_.suppressed_keys.empty()) << "no change, nothing suppressed";

    frame += 10;
    show("options", frame);
    hold(state_, c.keys_now, c.buttons_now);
    run(frame, 1.04);
    EXPECT_EQ(state_.last_screen_name, std::optional<std::string_view>("options"));
    EXPECT_EQ(state_.suppressed_keys, (std::unordered_set<uint32_t>{c.suppressed_keys.begin(), c.suppressed_keys.end()}));
    EXPECT_EQ(state_.suppressed_buttons,
              (std::unordered_set<uint32_t>{c.suppressed_buttons.begin(), c.suppressed_buttons.end()}));
  }
}

// Leaving the take, dead or results screen, entering or leaving a native
// screen: everything held waits, also keys pressed in that frame.
TEST_F(ScreenInput, EverythingHeldWaitsAroundChoiceAndNativeScreens) {
  struct Case {
    const char* name;
    std::string_view from;
    std::string_view to;
  };
  const std::vector<Case> cases = {
      {"take to none", "take", ""},       {"dead to title", "dead", "title"},
      {"results to title", "results", "title"}, {"title to keypad", "title", "keypad"},
      {"title to credits", "title", "credits"}, {"none to unlocked", "", "unlocked"},
      {"keypad to none", "keypad", ""},   {"credits to title", "credits", "title"},
  };
  uint64_t frame = BASE_FRAME + 10'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state_ = InputState{};
    state_.last_screen_name = std::string_view("phone: options");
    frame += 100;
    show(c.from, frame);
    run(frame, 2.0);
    EXPECT_EQ(selection_text(state_.last_screen_name), c.from.empty() ? "none" : std::string(c.from));
    test::close_native_screens();
    close_list_menus();

    frame += 20;
    show(c.to, frame);
    hold(state_, {KEY_RIGHT, KEY_RETURN}, {DPAD_RIGHT});
    state_.keys_at_frame_start = {KEY_RIGHT};
    run(frame, 2.1);
    EXPECT_EQ(state_.suppressed_keys, (std::unordered_set<uint32_t>{KEY_RIGHT, KEY_RETURN}));
    EXPECT_EQ(state_.suppressed_buttons, (std::unordered_set<uint32_t>{DPAD_RIGHT}));
    test::close_native_screens();
    close_list_menus();
  }
}

// A new screen starts with its last item on confirm screens, the stage row
// the game restores on list menus, else its first available item.
TEST_F(ScreenInput, InitialSelection) {
  struct Case {
    const char* name;
    std::string_view screen;
    uint32_t stage_rows;
    uint32_t restore;
    bool save_read;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"confirm: the last item", "confirm", 0, 0, false, "No"},
      {"title before the save is read", "title", 0, 0, false, "CONTINUE"},
      {"title without a save: first available", "title", 0, 0, true, "NEW GAME"},
      {"no items", "about", 0, 0, false, "none"},
      {"stage menu: the restored row", "", 4, 3, false, "row 3"},
      {"stage menu: nothing to restore", "", 4, 0, false, "row 1"},
      {"stage menu: a restored row not shown", "", 4, 9, false, "row 1"},
      {"stage menu: restore beyond the rows' names", "", 4, 13, false, "row 1"},
  };
  uint64_t frame = BASE_FRAME + 20'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state_ = InputState{};
    harness_.lay_fixed_pointer(SAVE_OBJECT_POINTER, 0);
    if (c.save_read) lay_empty_save();
    frame += 100;
    std::string name(c.screen);
    if (c.stage_rows > 0) {
      show_stage_menu(c.stage_rows, frame);
      menu_cells().stage_row_to_restore.store(c.restore);
      name = "mercenary: stage";
      ++frame;
    } else {
      show(c.screen, frame);
    }
    const size_t from = input_log_lines().size();
    run(frame, 3.0);
    EXPECT_EQ(selection_text(state_.selected_item), c.expected);
    EXPECT_EQ(log_lines_since(from),
              std::vector<std::string>{"menu: screen " + name + ", frame " + std::to_string(frame)});
    close_list_menus();
  }
  harness_.lay_fixed_pointer(SAVE_OBJECT_POINTER, 0);
}

// The rows of a list menu changed under the selection: the restored row,
// else the first row.
TEST_F(ScreenInput, ALostSelectionFallsBackToARow) {
  struct Case {
    const char* name;
    uint32_t restore;
    std::string expected;
  };
  const std::vector<Case> cases = {{"no row to restore", 0, "row 1"}, {"the restored row", 2, "row 2"}};
  uint64_t frame = BASE_FRAME + 30'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state_ = InputState{};
    frame += 100;
    show_stage_menu(5, frame);
    run(frame + 1, 4.0);
    state_.selected_item = std::string_view("row 5");
    run(frame + 2, 4.02);
    EXPECT_EQ(selection_text(state_.selected_item), "row 5");
    lay_stage_rows(3);
    call_stage_menu(PHASE_RUNNING, frame + 3);
    menu_cells().stage_row_to_restore.store(c.restore);
    run(frame + 3, 4.04);
    EXPECT_EQ(selection_text(state_.selected_item), c.expected);
    close_list_menus();
  }
  // A layout's own items keep a label they do not carry.
  frame += 100;
  state_ = InputState{};
  show("options", frame);
  run(frame, 4.1);
  state_.selected_item = std::string_view("gone");
  show("options", frame + 1);
  run(frame + 1, 4.12);
  EXPECT_EQ(selection_text(state_.selected_item), "gone");
}

// An item that is not available cannot stay selected while another is.
TEST_F(ScreenInput, TheSelectionMovesOffUnavailableItems) {
  const uint64_t frame = BASE_FRAME + 40'000;
  show("title", frame);
  run(frame, 5.0);
  EXPECT_EQ(selection_text(state_.selected_item), "CONTINUE");
  lay_empty_save();
  show("title", frame + 1);
  run(frame + 1, 5.02);
  EXPECT_EQ(selection_text(state_.selected_item), "NEW GAME");
  harness_.lay_fixed_pointer(SAVE_OBJECT_POINTER, 0);
}

// Off the title screen the quit dialog closes; with controller glyphs a
// new screen hides the pointer.
TEST_F(ScreenInput, AScreenChangeClosesTheDialogOffTheTitle) {
  struct Case {
    const char* name;
    std::string_view to;
    bool controller;
    bool pointer_shown;
  };
  const std::vector<Case> cases = {
      {"to options", "options", false, true},
      {"to no screen", "", false, true},
      {"to options with a controller", "options", true, false},
  };
  uint64_t frame = BASE_FRAME + 45'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state_ = InputState{};
    frame += 100;
    show("title", frame);
    run(frame, 5.5);
    open_quit_dialog(state_, 5.5);
    state_.pointer_shown = true;
    state_.controller_scheme = c.controller;
    show("title", frame + 1);
    run(frame + 1, 5.52);
    EXPECT_EQ(state_.quit_dialog_state, 0) << "the same screen keeps it";
    frame += 10;
    show(c.to, frame);
    run(frame, 5.6);
    EXPECT_EQ(state_.quit_dialog_state, 2);
    EXPECT_EQ(state_.pointer_shown, c.pointer_shown);
  }
}

// A screen, or the take screen's reports between its calls, marks the
// frame as seen.
TEST_F(ScreenInput, TheSeenStampFollowsScreensAndTakeReports) {
  struct Case {
    const char* name;
    std::string_view screen;
    bool prompt;
    uint32_t game_frame;
    bool seen;
  };
  const std::vector<Case> cases = {
      {"a screen", "options", false, 0, true},
      {"no screen", "", false, 0, false},
      {"the take prompt", "", true, 0, true},
      {"an in-game frame with a choice", "", false, 3, true},
      {"an in-game frame without one", "", false, 4, false},
  };
  uint64_t frame = BASE_FRAME + 47'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state_ = InputState{};
    frame += 100;
    take_state().prompt_seen.store(c.prompt ? frame + 1 : 0);
    native_screens().last_offer_state.store(c.game_frame);
    native_screens().case_full_stamp.store(c.game_frame != 0 ? frame + 1 : 0);
    show(c.screen, frame);
    run(frame, 5.7);
    EXPECT_EQ(state_.screen_seen, c.seen ? frame + 1 : 0);
  }
  take_state().prompt_seen.store(0);
}

// A scrolled save list is followed once per scroll (the menu handler then
// takes the row under the shown pointer again, and uses the notice up in
// the same call); other screens end any drag.
TEST_F(ScreenInput, TheSaveListFollowsItsScrolling) {
  uint64_t frame = BASE_FRAME + 48'000;
  state_.pointer = {1, 100, 150};
  state_.pointer_shown = true;
  state_.drag_state = 1;
  show("save list", frame);
  run(frame, 5.8);
  EXPECT_EQ(state_.drag_state, 1);
  EXPECT_EQ(state_.pointer_move_notice.set, 0u);
  menu_cells().menu_scroll_offset.store(40);
  show("save list", ++frame);
  run(frame, 5.82);
  EXPECT_EQ(state_.scroll_offset_seen, 40);
  show("save list", ++frame);
  run(frame, 5.84);
  EXPECT_EQ(state_.scroll_offset_seen, 40);
  close_list_menus();
  show("options", frame += 20);
  run(frame, 5.9);
  EXPECT_EQ(state_.drag_state, 2);
  menu_cells().menu_scroll_offset.store(0);
}

// The right stick shows the pointer at the selection first, then moves it
// at 420 units a second, clamped to the screen, the system mouse with it.
TEST_F(ScreenInput, TheStickMovesThePointer) {
  uint64_t frame = BASE_FRAME + 50'000;
  // The harness's window is 960 x 640: two pixels a unit.
  struct Step {
    const char* name;
    double now;
    XY stick;
    XY expected;
  };
  const std::vector<Step> steps = {
      {"a small push does nothing", 6.0, {0.2f, 0.1f}, {0, 0}},
      {"the first push shows it inside the selection", 6.05, {1, 0}, {340, 138}},
      {"then it moves", 6.1, {1, 0}, {361, 138}},
      {"down and left at half deflection", 6.15, {-0.5f, 0.5f}, {350.5f, 148.5f}},
      {"a long pause moves it by 0.1 s", 16.0, {1, 1}, {392.5f, 190.5f}},
      {"clamped at the right", 16.1, {1, 0}, {434.5f, 190.5f}},
      {"clamped at the right", 16.2, {1, 0}, {476.5f, 190.5f}},
      {"clamped at the right", 16.3, {1, 1}, {479, 232.5f}},
      {"clamped at the bottom", 16.4, {0, 1}, {479, 274.5f}},
      {"clamped at the bottom", 16.5, {0, 1}, {479, 316.5f}},
      {"clamped at the bottom", 16.6, {0, 1}, {479, 319}},
  };
  show("title", frame);
  run(frame, 5.9);
  state_.selected_item = std::string_view("NEW GAME");
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    ++frame;
    show("title", frame);
    state_.right_stick = s.stick;
    state_.warp_expect = {};
    state_.pointer_move_notice = {};
    run(frame, s.now);
    if (s.expected.x == 0) {
      EXPECT_FALSE(state_.pointer_shown);
      EXPECT_EQ(state_.pointer.set, 0u);
      EXPECT_EQ(state_.warp_expect.set, 0u);
      continue;
    }
    EXPECT_TRUE(state_.pointer_shown);
    EXPECT_TRUE(state_.pointer_placed);
    EXPECT_EQ(state_.mouse_moved_at, s.now);
    EXPECT_EQ(state_.pointer.set, 1u);
    EXPECT_NEAR(state_.pointer.x, s.expected.x, 1e-3);
    EXPECT_NEAR(state_.pointer.y, s.expected.y, 1e-3);
    EXPECT_EQ(state_.warp_expect.set, 1u);
    EXPECT_NEAR(state_.warp_expect.x, 2 * s.expected.x, 1e-3);
    EXPECT_NEAR(state_.warp_expect.y, 2 * s.expected.y, 1e-3);
  }

  // The moved pointer's notice reaches the menu's hover in the same call:
  // pushed down from OPTIONS (a long pause counts as 0.1 s), it lands on
  // EXTRAS.
  state_.pointer = {1, 200, 200};
  state_.pointer_shown = true;
  state_.selected_item = std::string_view("NEW GAME");
  state_.right_stick = {0, 1};
  show("title", ++frame);
  run(frame, 30.0);
  EXPECT_NEAR(state_.pointer.y, 242, 1e-3);
  EXPECT_EQ(state_.selected_item, std::optional<std::string_view>("EXTRAS"));

  // Without a selection or a pointer it starts at the centre.
  state_ = InputState{};
  frame += 100;
  show("about", frame);
  state_.right_stick = {0, -1};
  run(frame, 20.0);
  EXPECT_NEAR(state_.pointer.x, 240, 1e-3);
  EXPECT_NEAR(state_.pointer.y, 160, 1e-3);
}

// The story screen's pointer stops deciding 2 s after it last moved.
TEST_F(ScreenInput, TheStoryPointerHidesAfterTwoSeconds) {
  uint64_t frame = BASE_FRAME + 60'000;
  for (const auto& [screen, now, shown] : {std::tuple{"story", 2.9, true}, std::tuple{"story", 3.1, false},
                                           std::tuple{"title", 3.5, true}}) {
    SCOPED_TRACE(std::string(screen) + " at " + std::to_string(now));
    frame += 100;
    state_ = InputState{};
    state_.last_screen_name = screen_layout(screen)->name;
    state_.pointer_shown = true;
    state_.mouse_moved_at = 1.0;
    show(screen, frame);
    run(frame, now);
    EXPECT_EQ(state_.pointer_shown, shown);
  }
}

TEST_F(ScreenInput, HudScreenModeFollowsTheKind) {
  struct Case {
    std::string_view screen;
    uint8_t mode;
  };
  const Case cases[] = {{"title", 2}, {"options", 2}, {"story", 0}, {"radio", 0}, {"take", 0}, {"", 0}};
  uint64_t frame = BASE_FRAME + 70'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    frame += 100;
    screen_cells().hud_screen_mode.store(1);
    show(c.screen, frame);
    run(frame, 7.0);
    EXPECT_EQ(screen_cells().hud_screen_mode.load(), c.mode);
    test::close_native_screens();
  }
}

// The action prompt that gameplay showed fades out over 0.2 s once no
// screen is up; a screen starts the box afresh.
TEST_F(ScreenInput, ThePromptBoxFadesOutWithoutAScreen) {
  uint64_t frame = BASE_FRAME + 80'000;
  {
    PromptBoxState& box = prompt_box_state();
    std::lock_guard guard(box.lock);
    box.current.label = "Open";
    box.current.state = ActionPrompt::State::Normal;
    box.opacity = 1;
    box.last_now = 8.0;
  }
  struct Step {
    double now;
    float opacity;
  };
  for (const Step& s : {Step{8.05, 0.75f}, Step{8.15, 0.25f}, Step{8.25, 0}}) {
    SCOPED_TRACE(s.now);
    run(++frame, s.now);
    {
      PromptBoxState& box = prompt_box_state();
      std::lock_guard guard(box.lock);
      EXPECT_NEAR(box.opacity, s.opacity, 1e-4);
    }
    GfxWindow& w = window();
    EXPECT_EQ(w.hidden_range.first, 0u);
    EXPECT_EQ(w.hidden_range.second > 0, s.opacity > 0);
    EXPECT_GE(w.screen_items_end, w.hidden_range.second);
    EXPECT_LE(w.screen_items_end, w.overlay_cmds.size());
  }
  {
    PromptBoxState& box = prompt_box_state();
    std::lock_guard guard(box.lock);
    box.opacity = 1;
  }
  show("title", ++frame);
  run(frame, 8.3);
  PromptBoxState& box = prompt_box_state();
  std::lock_guard guard(box.lock);
  EXPECT_EQ(box.opacity, 0);
  EXPECT_EQ(box.current.state, ActionPrompt::State::None);
  EXPECT_FALSE(box.current.label);
  EXPECT_EQ(box.last_now, 0);
  EXPECT_EQ(window().hidden_range, (std::pair<uint64_t, uint64_t>{0, 0}));
}

// The quit dialog while it is open, else the handler of the screen's kind.
TEST_F(ScreenInput, TheHandlerFollowsTheScreensKind) {
  enum class Handler { Take, Dead, Results, Native, Qte, Dialog, Menu };
  struct Case {
    const char* name;
    std::string_view screen;
    bool qte;
    bool dialog;
    Handler expected;
  };
  const std::vector<Case> cases = {
      {"take", "take", false, false, Handler::Take},
      {"dead", "dead", false, false, Handler::Dead},
      {"results", "results", false, false, Handler::Results},
      {"keypad", "keypad", false, false, Handler::Native},
      {"story with a QTE", "story", true, false, Handler::Qte},
      {"story without one", "story", false, false, Handler::Menu},
      {"title", "title", false, false, Handler::Menu},
      {"title with the dialog open", "title", false, true, Handler::Dialog},
      {"title with the dialog and a QTE", "title", true, true, Handler::Dialog},
      {"radio", "radio", false, false, Handler::Menu},
      {"credits", "credits", false, false, Handler::Menu},
      {"options", "options", true, false, Handler::Menu},
      {"no screen", "", false, false, Handler::Menu},
  };
  uint64_t frame = BASE_FRAME + 90'000;
  uint32_t owner = QTE_OWNER;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame += 100;
    state_ = InputState{};
    state_.last_screen_name = c.screen.empty() ? std::nullopt : std::optional(screen_layout(c.screen)->name);
    harness_.lay_fixed_pointer(test::QTE_MANAGER_POINTER, 0);
    if (c.qte) lay_running_qte(owner += 0x40);
    if (c.dialog) open_quit_dialog(state_, 8.0);
    window().overlay_screen = 9;
    window().selection_default = {};
    show(c.screen, frame);
    run(frame, 9.0);
    const uint8_t mode = window().overlay_screen;
    switch (c.expected) {
      case Handler::Take: EXPECT_EQ(mode, 1); break;
      case Handler::Dead: EXPECT_EQ(mode, 2); break;
      case Handler::Results: EXPECT_EQ(mode, 3); break;
      case Handler::Native: EXPECT_EQ(mode, 4); break;
      case Handler::Qte:
      case Handler::Dialog:
      case Handler::Menu:
        // The radio screen publishes its own mode once its handler draws it.
        EXPECT_TRUE(mode == 6 || (mode == 5 && c.screen == "radio")) << int(mode);
        break;
    }
    // Only the QTE input arms the stick for a flick.
    EXPECT_EQ(state_.qte_stick_armed, c.expected == Handler::Qte);
    // The open dialog shows its selected "No".
    EXPECT_EQ(window().selection_default.kind == 1 && window().selection_default.x == QUIT_NO_BUTTON.x,
              c.expected == Handler::Dialog);
    test::close_native_screens();
    close_list_menus();
  }
}

// A guest that stops during a due tap ends the frame: nothing is
// published and the rest of the taps wait.
TEST_F(ScreenInput, AStopDuringADueTapEndsTheFrame) {
  const uint64_t frame = BASE_FRAME + 100'000;
  std::vector<TouchPhase> phases;
  harness_.state().uikit.touch_sink = [&](uint64_t, TouchPhase phase, float, float) {
    phases.push_back(phase);
    cpu_.stop_kind = STOP_UNTRANSLATED;
  };
  show("dead", frame);
  run(frame, 10.0);
  ASSERT_EQ(window().overlay_screen, 2);
  state_.end_choice = 0;
  const uint32_t object = 0x3A8000;
  dead_screen().object.store(object);
  harness_.memory().write_u8(object + 0xAD, 1);
  window().overlay_screen = 9;
  show("dead", frame + 1);
  run(frame + 1, 10.02);
  EXPECT_EQ(phases, std::vector<TouchPhase>{TouchPhase::Began});
  EXPECT_EQ(window().overlay_screen, 9);
  ASSERT_EQ(state_.pending_taps.size(), 1u);
  EXPECT_EQ(state_.pending_taps[0].phase, uint32_t(TouchPhase::Ended));
  dead_screen().object.store(0);
}

// The merchant's menu page as the game lays it: three usable slots.
constexpr uint32_t SHOP_OBJECT = 0x3A8000;
constexpr uint32_t SHOP_OBJECT_TABLE = 0x3A8400;
constexpr uint32_t SHOP_PAGE = 0x3A9000;
constexpr uint32_t SHOP_PAGE_TABLE = 0x3A9100;
constexpr uint32_t SHOP_NODE_ARRAY = 0x3AA000;
constexpr uint32_t SHOP_NODES = 0x3AB000;
constexpr uint32_t SHOP_STATE_METHOD = 0x3AF100;
constexpr uint32_t SHOP_PAGE_DONE = 0x3AF140;
constexpr uint32_t SHOP_ITEM_METHOD = 0x3AF180;
constexpr uint32_t SHOP_LIST_SELECT = 0xA674C;
constexpr uint32_t SHOP_ROW_ALLOWED = 0xF5584;
constexpr uint32_t SOUND_OBJECT = 0x3AC000;

InputEvent key_down(uint32_t scancode) {
  return {.kind = InputEventKind::Key, .down = 1, .aux = {0, 0}, .value = scancode};
}

// Return on the merchant's menu page: the key's line, the native screen's
// row request, the page hook choosing the row through the game's own
// functions inside the page's call, and "ui_select" played by the game's
// sound routine in its next frame function.
TEST_F(ScreenInput, TheRoadOfOneKeyPress) {
  const uint64_t f = BASE_FRAME + 110'000;
  harness_.lay_screen_object(SHOP_OBJECT, SHOP_OBJECT_TABLE, {0, 0, 0, 0, 0, SHOP_ITEM_METHOD});
  harness_.lay_screen_object(SHOP_PAGE, SHOP_PAGE_TABLE,
                             {0, 0, 0, 0, 0, 0, SHOP_STATE_METHOD, 0, 0, 0, SHOP_PAGE_DONE});
  const uint32_t base = shop_list_base(SHOP_OBJECT, 0);
  harness_.memory().write_u32(base + 4, SHOP_NODE_ARRAY);
  harness_.memory().write_u32(base + 8, 3);
  for (uint32_t slot = 0; slot < 3; ++slot) {
    const uint32_t node = SHOP_NODES + slot * 0x100;
    harness_.memory().write_u32(SHOP_NODE_ARRAY + 4 * slot, node);
    harness_.memory().write_u32(node + 12, 0x808);
    harness_.memory().write_u16(node + 38, uint16_t(70 + 40 * slot));
    harness_.memory().write_u8(node + 150, 1);
  }
  for (uint32_t address : {SHOP_LIST_SELECT, SHOP_PAGE_DONE, SHOP_ITEM_METHOD, PLAY_SOUND_FUNCTION}) {
    harness_.stand_in(address);
  }
  harness_.stand_in(SHOP_ROW_ALLOWED, StandInAnswer{1, false});
  harness_.lay_fixed_pointer(SOUND_OBJECT_POINTER, SOUND_OBJECT);
  auto page_call = [&](uint32_t page_state, uint64_t frame) {
    harness_.state_method(SHOP_STATE_METHOD, {page_state});
    harness_.set_frame(frame);
    Cpu cpu = harness_.cpu({SHOP_OBJECT, SHOP_PAGE, 0x33, 0x44});
    EXPECT_EQ(on_trap(&cpu, MERCHANT_PAGE_FUNCTIONS[0]), 0u);
  };
  {
    InputStateLock lock;
    lock.state() = InputState{};
  }
  const size_t from = input_log_lines().size();
  page_call(1, f);
  page_call(3, f + 1);
  // The page comes up on the input side; Return goes down a frame later.
  Cpu cpu = harness_.cpu();
  dispatch_input(harness_.state(), cpu, {});
  harness_.set_frame(f + 2);
  dispatch_input(harness_.state(), cpu, {key_down(KEY_RETURN)});
  EXPECT_EQ(window().overlay_screen, 4);
  const size_t calls_before = harness_.calls().size();
  page_call(3, f + 3);
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> calls;
  for (size_t i = calls_before; i < harness_.calls().size(); ++i) {
    const test::GuestCallRecord& call = harness_.calls()[i];
    if (call.address != SHOP_STATE_METHOD) calls.push_back({call.address, {call.r[0], call.r[1]}});
  }
  const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> expected_calls = {
      {SHOP_ROW_ALLOWED, {base, 0}}, {SHOP_LIST_SELECT, {base, 0}}, {SHOP_PAGE_DONE, {SHOP_PAGE, 1}}};
  EXPECT_EQ(calls, expected_calls);

  harness_.set_frame(f + 3);
  Cpu frame_cpu = harness_.cpu();
  EXPECT_EQ(on_trap(&frame_cpu, FRAME_FUNCTION), 0u);
  const test::GuestCallRecord& played = harness_.calls().back();
  EXPECT_EQ(played.address, PLAY_SOUND_FUNCTION);
  EXPECT_EQ(played.r[0], SOUND_OBJECT);
  EXPECT_EQ(played.r[1], ui_sound_hash("ui_select"));

  const std::vector<std::string> expected_lines = {
      "merchant: menu opens, frame " + std::to_string(f),
      "menu: screen merchant: menu, frame " + std::to_string(f + 1),
      "key Return down, frame " + std::to_string(f + 2),
      "merchant: menu: Row(0), frame " + std::to_string(f + 2),
      "sound ui_select",
  };
  EXPECT_EQ(log_lines_since(from), expected_lines);
  harness_.lay_fixed_pointer(SOUND_OBJECT_POINTER, 0);
  InputStateLock lock;
  lock.state() = InputState{};
}

// Escape on the title opens the quit dialog, Left selects "Yes" and Return
// takes it, each a key event through the dispatcher; the window's quit
// flag is set once the dialog has faded out for 0.2 s, not before.
TEST_F(ScreenInput, TheTitlesBackKeyThenLeftAndReturnQuit) {
  uint64_t f = BASE_FRAME + 120'000;
  {
    InputStateLock lock;
    lock.state() = InputState{};
  }
  window().sdl.closed = 0;
  const size_t from = input_log_lines().size();
  Cpu cpu = harness_.cpu();
  const auto pass = [&](double now, std::vector<InputEvent> events) {
    show("title", f);
    harness_.set_frame(f);
    harness_.set_now(now);
    dispatch_input(harness_.state(), cpu, events);
    ++f;
  };
  const auto key_up = [](uint32_t scancode) {
    InputEvent event = key_down(scancode);
    event.down = 0;
    return event;
  };
  constexpr uint32_t KEY_ESCAPE = 41;
  pass(40.0, {});
  pass(40.02, {key_down(KEY_ESCAPE)});
  pass(40.04, {key_up(KEY_ESCAPE)});
  pass(40.06, {key_down(KEY_LEFT)});
  pass(40.08, {key_up(KEY_LEFT)});
  const uint64_t chosen = f;
  pass(40.10, {key_down(KEY_RETURN)});
  pass(40.12, {key_up(KEY_RETURN)});
  pass(40.29, {});
  EXPECT_EQ(window().sdl.closed, 0) << "still fading out";
  pass(40.31, {});
  EXPECT_EQ(window().sdl.closed, 1);

  std::vector<std::string> dialog;
  for (const std::string& line : log_lines_since(from)) {
    if (line.starts_with("menu: ")) dialog.push_back(line);
  }
  const std::vector<std::string> expected = {
      "menu: screen title, frame " + std::to_string(chosen - 5),
      "menu: quit dialog, frame " + std::to_string(chosen - 4),
      "menu: quit (Yes), frame " + std::to_string(chosen),
  };
  EXPECT_EQ(dialog, expected);
  window().sdl.closed = 0;
  InputStateLock lock;
  lock.state() = InputState{};
}

}  // namespace
}  // namespace zuk::run
