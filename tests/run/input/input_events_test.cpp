/*
 * Feeds hand-built input events to the handlers one at a time and compares the InputState, log
 * lines, counters and control scheme that result, then checks the geometry behind clicks and taps.
 * Small builders pack each value into the raw fields of an InputEvent, and tables of cases run
 * through one loop per test. What must last from one event to the next lives in the InputState,
 * since the handler table builds a new DispatchFrame for each step. The press counters, the notice
 * record and the screen cells outlive a single test, so the tests reset them or compare
 * differences.
 */
#include "input/input_events.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <mutex>
#include <utility>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "input/hit_tests.h"
#include "input/input.h"
#include "input_log_lines.h"
#include "runtime_fixture.h"
#include "screens/notice.h"

namespace zuk::run {
namespace {

// SDL scancodes, which name a key's physical position and not the character printed on it: 26 is
// the place of W on a US keyboard, whatever the user's layout puts there.
constexpr uint32_t KEY_A = 4, KEY_D = 7, KEY_S = 22, KEY_W = 26, KEY_DOWN = 81, KEY_LSHIFT = 225;

InputEvent key(uint32_t scancode, bool down) {
  return {.kind = InputEventKind::Key, .down = uint8_t(down), .aux = {0, 0}, .value = scancode};
}
InputEvent button(uint32_t number, bool down) {
  return {.kind = InputEventKind::ControllerButton, .down = uint8_t(down), .aux = {0, 0}, .value = number};
}
// The signed value travels as two bytes, low byte first. -100 becomes 0xFF9C and so aux {0x9C,
// 0xFF}; 16384 is 0x4000 and so {0x00, 0x40}. Going through uint16_t keeps the shift free of sign
// bits.
InputEvent axis(uint32_t number, int16_t value) {
  const auto raw = uint16_t(value);
  return {.kind = InputEventKind::ControllerAxis, .down = 0, .aux = {uint8_t(raw), uint8_t(raw >> 8)}, .value = number};
}
// The floats are carried bit for bit in the integer fields. A plain conversion would drop the
// fraction of 0.25 and could not hold -2.
InputEvent pair_event(InputEventKind kind, float x, float y) {
  return {.kind = kind, .down = 0, .aux = {0, 0}, .value = std::bit_cast<uint32_t>(x), .second = std::bit_cast<uint32_t>(y)};
}
// What down means depends on the kind: pressed for a mouse button, added for a controller, gained
// for the focus.
InputEvent flag_event(InputEventKind kind, bool down) { return {.kind = kind, .down = uint8_t(down)}; }
// Negative steps keep their bits, so -3 travels as 0xFFFFFFFD. In the saturation case 2147483000 +
// 1000 stops at 2147483647 before the -3 is taken off; a plain signed sum would overflow.
InputEvent wheel(int32_t steps) {
  return {.kind = InputEventKind::Wheel, .down = 0, .aux = {0, 0}, .value = std::bit_cast<uint32_t>(steps)};
}

// One event at a time, each at its own time.
struct Step {
  InputEvent event;
  // In seconds. Cases that do not depend on time leave it at 0.
  double now = 0;
};

// One row of the handler table: the starting state, the events in order, and the checks made after
// the last one.
struct HandlerCase {
  std::string name;
  bool gameplay = false;
  // May be null, which leaves the InputState at its defaults; check has no such guard and must be
  // set.
  std::function<void(InputState&)> before;
  std::vector<Step> steps;
  std::function<void(const InputState&)> check;
};

TEST(InputEventHandlers, FoldEventsIntoTheInputState) {
  const std::vector<HandlerCase> cases = {
      {"a key down is held, up lets go", false, nullptr,
       {{key(KEY_W, true)}, {key(KEY_A, true)}, {key(KEY_W, false)}},
       [](const InputState& s) {
         EXPECT_EQ(s.held_keys, (std::unordered_set<uint32_t>{KEY_A}));
         EXPECT_FALSE(s.pointer_shown);
       }},
      {"S twice within 0.3 s turns quickly", false, nullptr,
       {{key(KEY_S, true), 1.0}, {key(KEY_S, false), 1.1}, {key(KEY_S, true), 1.25}},
       [](const InputState& s) {
         // The time runs from press to press, 1.25 - 1.0 = 0.25 s; the release between them does
         // not restart it.
         EXPECT_TRUE(s.quick_turn);
         // The pair uses up the remembered press, so the second press is not kept as the start of
         // another pair.
         EXPECT_FALSE(s.back_key_at);
       }},
      {"down arrow twice 0.31 s apart does not", false, nullptr,
       {{key(KEY_DOWN, true), 1.0}, {key(KEY_DOWN, false), 1.1}, {key(KEY_DOWN, true), 1.31}},
       [](const InputState& s) {
         EXPECT_FALSE(s.quick_turn);
         // A press that comes too late is not lost: it replaces the one at 1.0 and becomes the
         // first of a possible new pair.
         EXPECT_EQ(s.back_key_at, 1.31);
       }},
      {"with Shift held the second S does not turn, in gameplay it steps back", true, nullptr,
       {{key(KEY_S, true), 1.0}, {key(KEY_S, false), 1.05}, {key(KEY_LSHIFT, true), 1.1}, {key(KEY_S, true), 1.2}},
       [](const InputState& s) {
         EXPECT_FALSE(s.quick_turn);
         // The two S presses are only 0.2 s apart and would turn without Shift. The step is given
         // as an SDL D-pad button number: 11 up, 12 down, 13 left, 14 right.
         EXPECT_EQ(s.quick_step, 12u);
       }},
      {"Shift then D steps right", true, nullptr, {{key(KEY_LSHIFT, true)}, {key(KEY_D, true)}},
       [](const InputState& s) { EXPECT_EQ(s.quick_step, 14u); }},
      {"D then Shift steps right", true, nullptr, {{key(KEY_D, true)}, {key(KEY_LSHIFT, true)}},
       [](const InputState& s) { EXPECT_EQ(s.quick_step, 14u); }},
      {"a suppressed Shift steps nowhere", true,
       [](InputState& s) {
         // Shift is put in both sets, because a Shift that is merely held would make D step right,
         // as in the cases above. The entry in suppressed_keys is what stops it.
         s.held_keys.insert(KEY_LSHIFT);
         s.suppressed_keys.insert(KEY_LSHIFT);
       },
       {{key(KEY_D, true)}}, [](const InputState& s) { EXPECT_FALSE(s.quick_step); }},
      {"Shift+W off gameplay steps nowhere", false, nullptr, {{key(KEY_LSHIFT, true)}, {key(KEY_W, true)}},
       [](const InputState& s) { EXPECT_FALSE(s.quick_step); }},
      {"a D-pad press steps in gameplay, the button is held", true, nullptr, {{button(13, true)}, {button(0, true)}},
       [](const InputState& s) {
         EXPECT_EQ(s.quick_step, 13u);
         // The step does not use up the D-pad button: it stays in the held set beside button 0.
         EXPECT_EQ(s.held_buttons, (std::unordered_set<uint32_t>{13, 0}));
       }},
      {"a button up lets go", false, nullptr, {{button(0, true)}, {button(0, false)}},
       [](const InputState& s) { EXPECT_TRUE(s.held_buttons.empty()); }},
      {"axes land in sticks and triggers, -32768 clamped", false, nullptr,
       {{axis(0, -32768)}, {axis(1, 16384)}, {axis(2, 32767)}, {axis(3, -100)}, {axis(4, 20000)}, {axis(5, 32767)}},
       [](const InputState& s) {
         // Axis values are divided by 32767, so -32768 would come out slightly beyond -1 without
         // the clamp.
         EXPECT_FLOAT_EQ(s.left_stick.x, -1.0f);
         EXPECT_FLOAT_EQ(s.left_stick.y, 16384.0f / 32767.0f);
         EXPECT_FLOAT_EQ(s.right_stick.x, 1.0f);
         // Guards the sign through the two bytes: 0xFF9C read as unsigned would be 65436, or about
         // 2.0 instead of -0.003.
         EXPECT_FLOAT_EQ(s.right_stick.y, -100.0f / 32767.0f);
         EXPECT_FLOAT_EQ(s.triggers.left, 20000.0f / 32767.0f);
         EXPECT_FLOAT_EQ(s.triggers.right, 1.0f);
       }},
      {"a right stick push keeps the pointer, a left one hides it", false,
       [](InputState& s) { s.pointer_shown = true; }, {{axis(2, 30000)}},
       [](const InputState& s) { EXPECT_TRUE(s.pointer_shown); }},
      {"a flick back and release within 0.2 s turns quickly", false, nullptr,
       {{axis(1, 30000), 1.0}, {axis(1, 0), 1.15}},
       [](const InputState& s) {
         // Positive y is back. The pull reaches 30000 / 32767, about 0.92, and is let go after
         // 0.15 s. The cases that follow each break one condition: 0.25 s is too long, 20000
         // sideways against 30000 back leans about 34 degrees off, and 16000 reaches only about
         // 0.49.
         EXPECT_TRUE(s.quick_turn);
         // The release ends the flick, so its start time must not remain for a later one.
         EXPECT_FALSE(s.stick_back_at);
       }},
      {"a flick back released after 0.2 s does not", false, nullptr, {{axis(1, 30000), 1.0}, {axis(1, 0), 1.25}},
       [](const InputState& s) { EXPECT_FALSE(s.quick_turn); }},
      {"a flick that passes outside the back cone does not", false, nullptr,
       {{axis(1, 30000), 1.0}, {axis(0, 20000), 1.05}, {axis(0, 0), 1.1}, {axis(1, 0), 1.15}},
       [](const InputState& s) { EXPECT_FALSE(s.quick_turn); }},
      {"a short pull back does not", false, nullptr, {{axis(1, 16000), 1.0}, {axis(1, 0), 1.1}},
       [](const InputState& s) { EXPECT_FALSE(s.quick_turn); }},
      {"the right button clicks once off gameplay", false, nullptr,
       {{flag_event(InputEventKind::RightButton, true)}},
       [](const InputState& s) {
         // right_click records the press itself and right_held the state of the button; in
         // gameplay, as the next case shows, a press sets no click.
         EXPECT_TRUE(s.right_click);
         EXPECT_TRUE(s.right_held);
       }},
      {"the right button in gameplay only holds, up lets go", true, nullptr,
       {{flag_event(InputEventKind::RightButton, true)}, {flag_event(InputEventKind::RightButton, false)}},
       [](const InputState& s) {
         EXPECT_FALSE(s.right_click);
         EXPECT_FALSE(s.right_held);
       }},
      {"wheel steps add up and saturate", false, [](InputState& s) { s.wheel = 2147483000; },
       {{wheel(1000)}, {wheel(-3)}}, [](const InputState& s) { EXPECT_EQ(s.wheel, 2147483647 - 3); }},
      {"mouse and trackpad motion add up", false, nullptr,
       {{pair_event(InputEventKind::MouseMotion, 1.5f, -2)}, {pair_event(InputEventKind::MouseMotion, 1, 1)},
        {pair_event(InputEventKind::TrackpadMotion, 0.25f, 0.5f)}},
       [](const InputState& s) {
         EXPECT_FLOAT_EQ(s.mouse_motion.x, 2.5f);
         EXPECT_FLOAT_EQ(s.mouse_motion.y, -1.0f);
         // Trackpad motion has its own sum and must not leak into the mouse's, which would then
         // read 2.75 and -0.5.
         EXPECT_FLOAT_EQ(s.trackpad_motion.x, 0.25f);
         EXPECT_FLOAT_EQ(s.trackpad_motion.y, 0.5f);
       }},
      {"a removed controller lets go of every button and axis", false,
       [](InputState& s) {
         s.held_buttons = {0, 1};
         s.triggers = {1, 1};
         s.left_stick = {1, 0};
         s.right_stick = {0, 1};
       },
       {{flag_event(InputEventKind::ControllerDevice, false)}},
       [](const InputState& s) {
         EXPECT_TRUE(s.held_buttons.empty());
         // Each of the four values starts at 1, so the sum would be 4 if nothing were cleared and
         // at least 1 if one were missed.
         EXPECT_EQ(s.triggers.left + s.triggers.right + s.left_stick.x + s.right_stick.y, 0.0f);
       }},
      {"an added controller changes nothing", false, [](InputState& s) { s.held_buttons = {0}; },
       {{flag_event(InputEventKind::ControllerDevice, true)}},
       [](const InputState& s) { EXPECT_EQ(s.held_buttons.size(), 1u); }},
      {"the pointer leaving the window hides it", false, [](InputState& s) { s.pointer_shown = true; },
       {{flag_event(InputEventKind::MouseLeft, false)}}, [](const InputState& s) { EXPECT_FALSE(s.pointer_shown); }},
      {"a mouse position shows the pointer", false, nullptr,
       {{pair_event(InputEventKind::MousePosition, 10, 20), 2.0}},
       [](const InputState& s) {
         EXPECT_TRUE(s.pointer_shown);
         EXPECT_FALSE(s.pointer_placed);
         EXPECT_EQ(s.mouse_moved_at, 2.0);
         // The event shows the pointer and stamps the time, but it does not fill in the pointer
         // field.
         EXPECT_EQ(s.pointer.set, 0u);
       }},
      {"a position within 3 units of a fresh warp is the warp's own", false,
       [](InputState& s) { s.warp = PointerWarp{1.0, 100, 100}; },
       {{pair_event(InputEventKind::MousePosition, 102, 98), 1.05}},
       [](const InputState& s) {
         // The point is 2 units off on both axes, so it counts as the echo of the program's own
         // warp and not as the user's hand on the mouse.
         EXPECT_FALSE(s.pointer_shown);
         // The warp stays after a match, so that a repeated report of it is recognised too.
         EXPECT_TRUE(s.warp);
       }},
      // A busy window system reports the warp late, and maybe twice.
      {"the warp's report seconds late, even twice, is still its own", false,
       [](InputState& s) { s.warp = PointerWarp{1.0, 100, 100}; },
       {{pair_event(InputEventKind::MousePosition, 100, 100), 4.0},
        {pair_event(InputEventKind::MousePosition, 101, 99), 9.0}},
       [](const InputState& s) {
         // The reports come 3 and 8 seconds after the warp at 1.0: what ends a warp is a position
         // elsewhere, not its age.
         EXPECT_FALSE(s.pointer_shown);
         EXPECT_TRUE(s.warp);
       }},
      {"once the pointer was seen elsewhere the warp point is a place like any other", false,
       [](InputState& s) { s.warp = PointerWarp{1.0, 100, 100}; },
       {{pair_event(InputEventKind::MousePosition, 110, 100), 1.05},
        {pair_event(InputEventKind::MousePosition, 100, 100), 1.1}},
       [](const InputState& s) {
         EXPECT_TRUE(s.pointer_shown);
         EXPECT_FALSE(s.warp);
         // The first report, 10 units away, ended the warp, so the second counts as real movement
         // although it lies exactly on the warp point. The time is therefore 1.1 and not 1.05.
         EXPECT_EQ(s.mouse_moved_at, 1.1);
       }},
      {"one 4 units away is taken and ends the warp", false,
       [](InputState& s) { s.warp = PointerWarp{1.0, 100, 100}; },
       {{pair_event(InputEventKind::MousePosition, 104, 100), 1.05}},
       [](const InputState& s) {
         EXPECT_TRUE(s.pointer_shown);
         EXPECT_FALSE(s.warp);
       }},
      {"the expected warp position is dropped once", false,
       [](InputState& s) { s.warp_expect = {1, 50, 50}; },
       {{pair_event(InputEventKind::MousePosition, 51, 49)}},
       [](const InputState& s) {
         EXPECT_FALSE(s.pointer_shown);
         // Unlike warp, which survives its matches, warp_expect is good for one report: the match
         // clears set, and the next position is judged afresh.
         EXPECT_EQ(s.warp_expect.set, 0u);
       }},
      {"losing focus lets go of everything held", true,
       [](InputState& s) {
         // Everything that can be held is set beforehand, so a field the handler forgets to clear
         // shows up in the checks.
         s.held_keys = {KEY_W};
         s.held_buttons = {0};
         s.right_held = s.fire_held = s.pointer_shown = true;
         s.triggers = {1, 1};
         s.left_stick = {1, 1};
         s.pending_taps = {{1, 0, 2, 3}};
       },
       {{flag_event(InputEventKind::Focus, false)}},
       [](const InputState& s) {
         EXPECT_TRUE(s.focus_lost);
         // Set because this case runs with gameplay up; it is kept apart from focus_lost, which
         // tells only that the focus is gone.
         EXPECT_TRUE(s.focus_lost_in_gameplay);
         EXPECT_TRUE(s.held_keys.empty() && s.held_buttons.empty() && s.pending_taps.empty());
         EXPECT_FALSE(s.right_held || s.fire_held || s.pointer_shown);
         EXPECT_EQ(s.triggers.left + s.left_stick.x, 0.0f);
       }},
      {"getting it back only clears the flag", false, [](InputState& s) { s.focus_lost = true; },
       {{flag_event(InputEventKind::Focus, true)}}, [](const InputState& s) { EXPECT_FALSE(s.focus_lost); }},
  };
  // The runtime is shared by all the cases, while the Cpu and the InputState are new for each, so
  // held keys or a pending warp cannot reach the next case.
  RuntimeState& runtime = clean_test_state();
  for (const HandlerCase& c : cases) {
    SCOPED_TRACE(c.name);
    Cpu cpu = running_cpu({});
    InputState state;
    // Calling an empty std::function throws, hence the test before the call.
    if (c.before) c.before(state);
    for (const Step& step : c.steps) {
      // Built anew for each event with that step's time, so double presses and flicks can be
      // recognised only through what the InputState remembers.
      DispatchFrame f(runtime, cpu, state);
      f.frame = 7;
      f.now = step.now;
      f.gameplay_up = c.gameplay;
      handle_input_event(f, step.event);
    }
    c.check(state);
  }
}

// The summary's two counts.
std::pair<uint64_t, uint64_t> summary_counts() {
  // The counters are read through the printed summary, so its wording is part of what the tests
  // fix.
  testing::internal::CaptureStdout();
  print_input_summary();
  const std::string summary = testing::internal::GetCapturedStdout();
  unsigned long long keys = 0, buttons = 0;
  // sscanf returns how many numbers it filled in. Anything but 2 means that the text has changed;
  // the failure is recorded without leaving the function, since ASSERT macros cannot be used where
  // a value is returned.
  if (std::sscanf(summary.c_str(), "input: %llu key presses, %llu controller button presses", &keys, &buttons) != 2) {
    ADD_FAILURE() << summary;
  }
  return {keys, buttons};
}

TEST(InputEventHandlers, KeyAndButtonPressesAreCountedAndLogged) {
  RuntimeState& runtime = clean_test_state();
  Cpu cpu = running_cpu({});
  InputState state;
  DispatchFrame f(runtime, cpu, state);
  f.frame = 42;
  // The baseline: presses handled by earlier tests in the same process are already counted, so
  // only the difference can be checked.
  const auto [keys, buttons] = summary_counts();
  const std::vector<std::string> lines = test::logged_input_lines([&] {
    handle_input_event(f, key(KEY_W, true));
    handle_input_event(f, key(KEY_W, false));
    handle_input_event(f, button(0, true));
    handle_input_event(f, button(0, false));
  });
  // Four events add one to each count and write two lines, because releases are neither counted
  // nor logged.
  EXPECT_EQ(summary_counts(), std::pair(keys + 1, buttons + 1));
  EXPECT_EQ(lines, (std::vector<std::string>{"key W down, frame 42", "controller A down, frame 42"}));
}

TEST(InputEventHandlers, ButtonLinesUseTheLogsButtonNames) {
  RuntimeState& runtime = clean_test_state();
  Cpu cpu = running_cpu({});
  InputState state;
  DispatchFrame f(runtime, cpu, state);
  f.frame = 7;
  // By SDL button number; one past the table is written as its number.
  const char* const names[] = {
      "A",         "B",          "X",            "Y",             "Back",   "Guide",    "Start",
      "LeftStick", "RightStick", "LeftShoulder", "RightShoulder", "DPadUp", "DPadDown", "DPadLeft",
      "DPadRight", "Misc1",      "Paddle1",      "Paddle2",       "Paddle3", "Paddle4", "Touchpad",
      "21",
  };
  std::vector<std::string> expected;
  // The index is the button number, so the order of the names matters. The last entry, index 21,
  // expects the bare number.
  for (uint32_t b = 0; b < std::size(names); ++b) expected.push_back(fmt::format("controller {} down, frame 7", names[b]));
  const std::vector<std::string> lines = test::logged_input_lines([&] {
    for (uint32_t b = 0; b < std::size(names); ++b) {
      handle_input_event(f, button(b, true));
      handle_input_event(f, button(b, false));
    }
  });
  EXPECT_EQ(lines, expected);
}

TEST(InputEventHandlers, PressesPickTheirControlScheme) {
  RuntimeState& runtime = clean_test_state();
  Cpu cpu = running_cpu({});
  InputState state;
  DispatchFrame f(runtime, cpu, state);
  f.now = 5;
  {
    // Clears a scheme left by an earlier test. The guard has its own block, so the lock is free
    // again before any event is handled.
    std::lock_guard guard(notice_record().lock);
    notice_record().state = {};
  }
  handle_input_event(f, axis(4, 16000));
  // A trigger counts as used only from some way in: 16000 is about 0.49 of its travel and does not
  // switch, 17000 is about 0.52 and does.
  EXPECT_NE(notice_record().state.scheme, ControlScheme::Controller);
  handle_input_event(f, axis(4, 17000));
  EXPECT_EQ(notice_record().state.scheme, ControlScheme::Controller);
  // Goes back to the keyboard scheme first, so that the stick event after it has something to
  // change. For a stick 9000, about 0.27, is enough.
  handle_input_event(f, wheel(1));
  EXPECT_EQ(notice_record().state.scheme, ControlScheme::Keyboard);
  handle_input_event(f, axis(0, 9000));
  EXPECT_EQ(notice_record().state.scheme, ControlScheme::Controller);
}

struct LetterboxCase {
  std::string name;
  float width, height;
  // The same point in both systems: window in the window's own units, screen in the 480 by 320
  // units of the guest's screen.
  TouchPoint window, screen;
};

TEST(InputLetterbox, MapsWindowPointsOntoTheScreenAndBack) {
  const std::vector<LetterboxCase> cases = {
      {"exact 3:2", 960, 640, {480, 320}, {240, 160}},
      {"exact 3:2 corner", 960, 640, {0, 0}, {0, 0}},
      {"wide: bars at the sides", 1200, 640, {120, 0}, {0, 0}},
      {"wide: far corner", 1200, 640, {1080, 640}, {480, 320}},
      {"tall: bars above and below", 960, 960, {0, 160}, {0, 0}},
      {"tall: centre", 960, 960, {480, 480}, {240, 160}},
      {"on a bar the point lies off the screen", 1200, 640, {60, 320}, {-30, 160}},
  };
  for (const LetterboxCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The smaller of the two scales wins and the rest becomes bars. For 1200 by 640 that is
    // min(2.5, 2) = 2, a picture 960 wide and bars of 120, so window x 60 gives (60 - 120) / 2 =
    // -30.
    const Letterbox box = letterbox_of(c.width, c.height);
    const auto screen = letterbox_to_screen(box, c.window.x, c.window.y);
    // A point on a bar still gives a result, with coordinates off the screen; callers that need a
    // point on the screen must check the range themselves.
    ASSERT_TRUE(screen);
    EXPECT_NEAR(screen->x, c.screen.x, 1e-3);
    EXPECT_NEAR(screen->y, c.screen.y, 1e-3);
    const TouchPoint back = screen_to_window(box, c.screen.x, c.screen.y);
    EXPECT_NEAR(back.x, c.window.x, 1e-3);
    EXPECT_NEAR(back.y, c.window.y, 1e-3);
  }
  EXPECT_FALSE(letterbox_to_screen(std::nullopt, 1, 1));
}

// Label, x, y, width, height and tap point. The tap points lie at 350, 200 and 301 to fall on both
// sides of the limit of 300 that decides whether a row answers.
constexpr ScreenItem SLIDER_ROWS[] = {
    {"music", 40, 100, 400, 40, TapPoint{350, 120}},
    {"sound", 40, 140, 400, 40, TapPoint{200, 160}},
    {"brightness", 40, 180, 400, 40, TapPoint{301, 200}},
};

struct SliderCase {
  std::string name;
  std::optional<TouchPoint> point;
  // Null when no row should answer.
  const char* row;
};

TEST(InputHitTests, SliderRowsAnswerLeftOfTheSliders) {
  const std::vector<SliderCase> cases = {
      {"a row whose tap point is right of 300", TouchPoint{100, 110}, "music"},
      {"a row whose tap point is left of 300", TouchPoint{100, 150}, nullptr},
      {"just right of 300 counts", TouchPoint{299.9f, 219.9f}, "brightness"},
      {"a point at 300 or beyond is the slider's own", TouchPoint{300, 110}, nullptr},
      {"below every row", TouchPoint{100, 230}, nullptr},
      {"no window", std::nullopt, nullptr},
  };
  for (const SliderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Both the clicked point and the row's tap point count: the click must be left of 300 and the
    // tap point right of it. The row at y 140 fails the second condition, although the click lies
    // inside it.
    const ScreenItem* row = slider_row_at(c.point, SLIDER_ROWS);
    if (!c.row) {
      EXPECT_EQ(row, nullptr);
    } else {
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(row->label, c.row);
    }
  }
}

TEST(InputHitTests, TapsQueueAPressAndItsReleaseIntoAnEmptyList) {
  InputState state;
  // Without a tap point the tap goes to the middle: 2 + 40 / 2 = 22 and 280 + 40 / 2 = 300.
  const ScreenItem centre{"skip", 2, 280, 40, 40, std::nullopt};
  schedule_tap(state, 10, centre);
  ASSERT_EQ(state.pending_taps.size(), 2u);
  EXPECT_EQ(state.pending_taps[0].frame, 10u);
  EXPECT_EQ(state.pending_taps[0].phase, 0u);
  // The release comes 3 frames after the press, with phase 3 against the press's 0.
  EXPECT_EQ(state.pending_taps[1].frame, 13u);
  EXPECT_EQ(state.pending_taps[1].phase, 3u);
  EXPECT_EQ(state.pending_taps[1].x, 22.0f);
  EXPECT_EQ(state.pending_taps[1].y, 300.0f);
  // Ignored, as the list still holds the first tap; two taps are never interleaved.
  schedule_long_tap(state, 20, SLIDER_ROWS[0]);
  EXPECT_EQ(state.pending_taps.size(), 2u);
  state.pending_taps.clear();
  schedule_long_tap(state, 20, SLIDER_ROWS[0]);
  ASSERT_EQ(state.pending_taps.size(), 2u);
  // A long tap holds for 6 frames, 20 + 6, where a plain one holds for 3.
  EXPECT_EQ(state.pending_taps[1].frame, 26u);
  // The row's own tap point is used; its middle would be at x = 40 + 400 / 2 = 240.
  EXPECT_EQ(state.pending_taps[0].x, 350.0f);
  EXPECT_EQ(state.pending_taps[0].y, 120.0f);
}

struct PhoneClickCase {
  std::string name;
  const char* screen;
  TouchPoint point;
  // Whether the click was used up, which is separate from row_request: a click can be taken
  // without asking for any row.
  bool taken;
  uint32_t row_request;
};

TEST(InputHitTests, PhoneListPagesTakeTheirCornerAndBands) {
  const std::vector<PhoneClickCase> cases = {
      {"the hand's corner on the log page activates the selection", "phone: log", {440, 300}, true, 1},
      {"the corner on the items page is only taken", "phone: items", {478.9f, 274}, true, 0},
      {"the corner ends at 479", "phone: items", {479, 300}, false, 0},
      {"above the list band", "phone: key items", {100, 69}, true, 0},
      {"inside the list band", "phone: items", {100, 70}, false, 0},
      {"below the band, left of 50", "phone: items", {49, 200}, false, 0},
      {"a screen without list rows", "settings", {100, 100}, false, 0},
  };
  for (const PhoneClickCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cell is shared, so a request left by the log page case would otherwise show up in the
    // cases after it.
    screen_cells().phone_row_request.store(0);
    EXPECT_EQ(click_phone_item(screen_layout(c.screen), c.point, 3), c.taken);
    EXPECT_EQ(screen_cells().phone_row_request.load(), c.row_request);
  }
  // Neither a missing layout nor a missing point is an error: the click is just not taken, even at
  // a place the log page would accept.
  EXPECT_FALSE(click_phone_item(nullptr, TouchPoint{440, 300}, 3));
  EXPECT_FALSE(click_phone_item(screen_layout("phone: log"), std::nullopt, 3));
}

TEST(InputHitTests, VisibleItemsFollowTheListOrTheLiveRows) {
  const ScreenLayout* items_page = screen_layout("phone: items");
  ASSERT_NE(items_page, nullptr);
  ASSERT_FALSE(items_page->items.empty());
  // While the list is shown its items move with the offset, here 12 down; when it is hidden the
  // page has no items to hit, whatever the offset.
  const auto moved = visible_items(*items_page, {.list_shown = true, .offset = 12, .rows = {}});
  ASSERT_FALSE(moved.empty());
  EXPECT_EQ(moved[0].y, items_page->items[0].y + 12);
  EXPECT_TRUE(visible_items(*items_page, {.list_shown = false, .offset = 12, .rows = {}}).empty());

  const ScreenLayout* settings = screen_layout("settings");
  ASSERT_NE(settings, nullptr);
  ASSERT_GE(settings->items.size(), 2u);
  const auto live = visible_items(*settings, {.list_shown = false, .offset = 0, .rows = {{10, 20, 30, 40}}});
  // The live rows decide how many items there are: one rectangle gives one item, although the
  // layout has at least two. Labels are matched by position.
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].label, settings->items[0].label);
  EXPECT_EQ(live[0].x, 10.0f);
  // A live row loses one unit at its top and one at its bottom, so y goes from 20 to 21 and the
  // height from 40 to 38, while x and width stay.
  EXPECT_EQ(live[0].y, 21.0f);
  EXPECT_EQ(live[0].w, 30.0f);
  EXPECT_EQ(live[0].h, 38.0f);
}

}  // namespace
}  // namespace zuk::run
