// The gameplay controls played through the real dispatcher: window events
// as the event pump hands them, folded into the input state, bound to
// actions and turned into the game's touches, pass after pass, against the
// watch stamps the game's functions would leave and hand-laid player
// memory.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "audio/sound.h"
#include "core/ctl.h"
#include "gfx/gfx.h"
#include "gfx/gfx_state.h"
#include "input/bindings.h"
#include "input/dispatch.h"
#include "input/scripted_input.h"
#include "gameplay_support.h"
#include "run_fixture.h"
#include "screen_harness.h"
#include "screens/action_hooks.h"
#include "screens/controls_picture.h"
#include "screens/screen_addresses.h"
#include "screens/take_screen.h"
#include "support/ipa_builder.h"
#include "window_input_events.h"

namespace zuk::run {
namespace {

using test::axis_at;
using test::button_event;
using test::clear_watches;
using test::key_event;
using test::pair_event;
using test::set_watch;

constexpr uint32_t WORLD = 0x320000;
constexpr uint32_t PLAYER = 0x321000;
constexpr uint32_t FACING = 0x322000;
constexpr uint32_t AIM = 0x323000;

constexpr uint32_t KEY_D = 7, KEY_F = 9, KEY_S = 22, KEY_W = 26;
constexpr uint32_t KEY_TAB = 43, KEY_SPACE = 44;
constexpr uint32_t KEY_DOWN = 81, KEY_UP = 82, KEY_LEFT_SHIFT = 225;
constexpr uint32_t AXIS_LEFT_X = 0, AXIS_LEFT_Y = 1, AXIS_LEFT_TRIGGER = 4, AXIS_RIGHT_TRIGGER = 5;

// The harness's window is 960 x 640: the screen fills it at twice its size.
const Letterbox BOX = letterbox_of(960, 640);

InputEvent key_down(uint32_t key) { return key_event(key, true); }
InputEvent key_up(uint32_t key) { return key_event(key, false); }
InputEvent right_button(bool down) { return test::flag_event(InputEventKind::RightButton, down); }
InputEvent focus(bool gained) { return test::flag_event(InputEventKind::Focus, gained); }
InputEvent mouse_motion(float dx, float dy) { return pair_event(InputEventKind::MouseMotion, dx, dy); }
InputEvent left_button(TouchPhase phase) { return test::left_button_at(phase, BOX, 240, 160); }

void reset_input_state() {
  InputStateLock lock;
  lock.state() = InputState{};
}

InputState input_now() {
  InputStateLock lock;
  return lock.state();
}

// The lines that mention any of the words.
std::vector<std::string> lines_with(const std::vector<std::string>& lines, std::vector<std::string_view> words) {
  std::vector<std::string> kept;
  for (const std::string& line : lines) {
    for (std::string_view word : words) {
      if (line.find(word) == std::string::npos) continue;
      kept.push_back(line);
      break;
    }
  }
  return kept;
}

std::string at_frame(std::string_view line, uint64_t frame) { return fmt::format("{}, frame {}", line, frame); }

// What the game does in a pass: walks (its own aiming test runs), aims, or
// runs no HUD at all (a screen, or nothing known).
enum class Game { Walking, Aiming, Away };

class DispatchGameplay : public testing::Test {
 protected:
  void SetUp() override {
    clear_watches();
    test::close_native_screens();
    test::clear_action_requests();
    hide_controls_picture();
    take_queued_ui_sounds();
    take_state().prompt_seen = 0;
    parse_key_options({});
    reset_input_state();
    // A hidden window leaves the real mouse alone.
    window().sdl = SdlWindow{};
    window().sdl.hidden = true;
    for (uint32_t a = WORLD; a < AIM + 0x1000; a += 4) harness.memory().write_u32(a, 0);
    harness.lay_fixed_pointer(PLAYER_POINTER, WORLD);
    harness.memory().write_u32(WORLD + PLAYER_OBJECT_OFFSET, PLAYER);
    harness.memory().write_u32(PLAYER + 0x48, FACING);
    harness.memory().write_u32(PLAYER + 0x20, AIM);
    harness.set_frame(1000);
  }
  void TearDown() override {
    reset_input_state();
    window().sdl = SdlWindow{};
    harness.lay_fixed_pointer(PLAYER_POINTER, 0);
    clear_watches();
    parse_key_options({});
  }

  GfxWindow& window() { return *window_of(harness.state()); }
  RuntimeState& runtime() { return harness.state(); }

  // What the game did before stops counting at once, instead of lingering
  // for the frames its watches count.
  void show(Game game) {
    game_ = game;
    if (game != Game::Walking) set_watch(WATCHED_E4B00, 0);
    if (game == Game::Away) set_watch(ACTION_SCREEN_FUNCTION, 0);
  }
  void show_action_icon(bool shown) { icon_ = shown; }
  uint64_t frame() const { return harness.frame(); }

  // One pass of the run loop at the next frame: the game's functions of
  // the frame before leave their stamps, then the window's events reach
  // the dispatcher.
  void pass(std::vector<InputEvent> events = {}) {
    const uint64_t next = harness.frame() + 1;
    if (game_ != Game::Away) stamp_watched_functions(ACTION_SCREEN_FUNCTION, 0, next - 1);
    if (game_ == Game::Walking) stamp_watched_functions(WATCHED_E4B00, 0, next - 1);
    if (icon_) stamp_watched_functions(ACTION_PANEL_FUNCTION, 0, next - 1);
    harness.set_frame(next);
    dispatch_input(runtime(), cpu, events);
  }
  // The input log's lines of the pass, without the hidden window's
  // capture notes.
  std::vector<std::string> logged_pass(std::vector<InputEvent> events = {}) {
    std::vector<std::string> lines = test::logged_input_lines([&] { pass(std::move(events)); });
    std::erase_if(lines, [](const std::string& line) { return line.starts_with("mouse would be"); });
    return lines;
  }

  bool down(uint64_t finger) {
    const auto& slots = runtime().uikit.touch_slots;
    return finger < slots.size() && slots[finger].down != 0;
  }
  // The finger's last point on the 480 x 320 screen; the window turns the
  // game's portrait points by 90 degrees.
  TouchPoint at(uint64_t finger) {
    const TouchSlot& slot = runtime().uikit.touch_slots.at(finger);
    return {slot.y, 320 - slot.x};
  }
  void expect_at(uint64_t finger, TouchPoint expected) {
    ASSERT_TRUE(down(finger)) << "finger " << finger;
    EXPECT_NEAR(at(finger).x, expected.x, 1e-2) << "finger " << finger;
    EXPECT_NEAR(at(finger).y, expected.y, 1e-2) << "finger " << finger;
  }
  // The phases of the finger's changes that reached the game since the
  // last forget_phases.
  std::vector<std::string> phases(uint64_t finger) {
    return test::finger_phases(harness.touches(), touches_seen_, finger);
  }
  void forget_phases() { touches_seen_ = harness.touches().size(); }

  void write_player(uint32_t angle, int32_t vertical_aim) {
    harness.memory().write_u32(FACING + 0x14, angle);
    harness.memory().write_u32(AIM + 0x554, uint32_t(vertical_aim));
    harness.memory().write_u32(PLAYER + 0x128, 0);
  }

  test::ScreenHarness harness;
  Cpu cpu = harness.cpu();
  // The lines of the latest pass that a test kept.
  std::vector<std::string> said;

 private:
  Game game_ = Game::Walking;
  bool icon_ = false;
  size_t touches_seen_ = 0;
};

using Phases = std::vector<std::string>;

// ---- The stick finger ----

struct StickCase {
  const char* name;
  Game game;
  std::vector<InputEvent> push;
  std::vector<InputEvent> release;
  std::optional<TouchPoint> expected;
};

// Keys and the left stick put finger 2 down at the stick's centre, slide it
// to the direction's point in the same pass, and bring it back and lift it
// once they are released.
TEST_F(DispatchGameplay, TheStickFingerFollowsKeysAndTheLeftStick) {
  const std::vector<StickCase> cases = {
      {"W and D walking", Game::Walking, {key_down(KEY_W), key_down(KEY_D)}, {key_up(KEY_W), key_up(KEY_D)},
       TouchPoint{104.82f, 215.18f}},
      {"W and D while the game aims", Game::Aiming, {key_down(KEY_W), key_down(KEY_D)},
       {key_up(KEY_W), key_up(KEY_D)}, TouchPoint{118, 202}},
      {"Shift and W is no walk", Game::Walking, {key_down(KEY_LEFT_SHIFT), key_down(KEY_W)},
       {key_up(KEY_LEFT_SHIFT), key_up(KEY_W)}, std::nullopt},
      {"Shift and Up walks", Game::Walking, {key_down(KEY_LEFT_SHIFT), key_down(KEY_UP)},
       {key_up(KEY_LEFT_SHIFT), key_up(KEY_UP)}, TouchPoint{73, 202}},
      {"stick 0.2 is dead", Game::Walking, {axis_at(AXIS_LEFT_X, 0.2f)}, {axis_at(AXIS_LEFT_X, 0)}, std::nullopt},
      {"stick 0.5 right walking", Game::Walking, {axis_at(AXIS_LEFT_X, 0.5f)}, {axis_at(AXIS_LEFT_X, 0)},
       TouchPoint{95.5f, 247}},
      {"stick 0.4 right walking", Game::Walking, {axis_at(AXIS_LEFT_X, 0.4f)}, {axis_at(AXIS_LEFT_X, 0)},
       TouchPoint{86.5f, 247}},
      {"stick 0.5 right while the game aims", Game::Aiming, {axis_at(AXIS_LEFT_X, 0.5f)},
       {axis_at(AXIS_LEFT_X, 0)}, TouchPoint{90.0f, 247}},
  };
  pass();
  for (const StickCase& c : cases) {
    SCOPED_TRACE(c.name);
    show(c.game);
    pass();
    forget_phases();
    pass(c.push);
    if (!c.expected) {
      EXPECT_FALSE(down(2));
      EXPECT_TRUE(phases(2).empty());
      pass(c.release);
      continue;
    }
    expect_at(2, *c.expected);
    EXPECT_EQ(phases(2), (Phases{"began", "moved"}));
    forget_phases();
    pass();
    EXPECT_TRUE(phases(2).empty()) << "a held direction sends nothing new";
    pass(c.release);
    EXPECT_FALSE(down(2));
    EXPECT_NEAR(at(2).x, 73, 1e-2);
    EXPECT_NEAR(at(2).y, 247, 1e-2);
    EXPECT_EQ(phases(2), (Phases{"moved", "ended"}));
  }
}

// A finger 2 the scripted touches hold blocked sends nothing while the
// stick is pushed; centring the stick ends the block, and the next push
// goes down as usual.
TEST_F(DispatchGameplay, ABlockedStickFingerWaitsForTheStickToCentre) {
  pass();
  runtime().uikit.blocked_fingers[2].store(1);
  forget_phases();
  pass({key_down(KEY_D)});
  pass();
  EXPECT_FALSE(down(2));
  EXPECT_NE(runtime().uikit.blocked_fingers[2].load(), 0);
  pass({key_up(KEY_D)});
  EXPECT_EQ(runtime().uikit.blocked_fingers[2].load(), 0);
  EXPECT_TRUE(phases(2).empty());
  pass({key_down(KEY_D)});
  expect_at(2, {118, 247});
  EXPECT_EQ(phases(2), (Phases{"began", "moved"}));
}

// ---- Finger 5 ----

// The phone tap of pass N goes up at the start of pass N + 4.
TEST_F(DispatchGameplay, AFingerFiveTapIsLiftedFourPassesLater) {
  pass();
  forget_phases();
  said = lines_with(logged_pass({key_down(KEY_TAB)}), {"phone"});
  EXPECT_EQ(said, Phases{at_frame("phone", frame())});
  expect_at(5, {30, 30});
  std::vector<bool> held;
  for (int i = 1; i <= 4; ++i) {
    pass(i == 1 ? std::vector<InputEvent>{key_up(KEY_TAB)} : std::vector<InputEvent>{});
    held.push_back(down(5));
  }
  EXPECT_EQ(held, (std::vector<bool>{true, true, true, false}));
  EXPECT_EQ(phases(5), (Phases{"began", "ended"}));
}

// ---- Aim and lower ----

// The aim taps while the game walks; once the game aims, releasing the aim
// taps the lower point at once and again every 15 passes until the game
// stops aiming.
TEST_F(DispatchGameplay, AimTapsAndReleasedAimLowersEveryFifteenPasses) {
  pass();
  said = lines_with(logged_pass({right_button(true)}), {"aim", "lower"});
  EXPECT_EQ(said, Phases{at_frame("aim", frame())});
  expect_at(5, {435, 192});
  show(Game::Aiming);
  for (int i = 0; i < 4; ++i) pass();
  EXPECT_FALSE(down(5));
  said = lines_with(logged_pass({right_button(false)}), {"aim", "lower"});
  EXPECT_EQ(said, Phases{at_frame("lower", frame())});
  expect_at(5, {435, 112});
  const uint64_t first_lower = frame();
  std::vector<std::string> lowers;
  for (int i = 0; i < 30; ++i) {
    for (const std::string& line : lines_with(logged_pass(), {"lower"})) lowers.push_back(line);
  }
  EXPECT_EQ(lowers, (Phases{at_frame("lower", first_lower + 15), at_frame("lower", first_lower + 30)}));
  show(Game::Walking);
  pass();
  std::vector<std::string> after;
  for (int i = 0; i < 20; ++i) {
    for (const std::string& line : lines_with(logged_pass(), {"lower"})) after.push_back(line);
  }
  EXPECT_TRUE(after.empty());
  EXPECT_FALSE(input_now().lower_pending);
}

// An aim pressed while the action icon is shown waits with a dud sound and
// taps once the icon has gone, the button still held.
TEST_F(DispatchGameplay, AnAimHeldBackByTheActionIconFollowsWhenTheIconGoes) {
  show_action_icon(true);
  pass();
  pass();
  said = lines_with(logged_pass({right_button(true)}), {"aim"});
  EXPECT_EQ(said,
            Phases{at_frame("aim held back (action icon)", frame())});
  EXPECT_EQ(take_queued_ui_sounds(), Phases{"ui_dud"});
  EXPECT_FALSE(down(5));
  show_action_icon(false);
  std::vector<std::string> lines;
  for (int i = 0; i < 3; ++i) {
    for (const std::string& line : lines_with(logged_pass(), {"aim", "icon"})) lines.push_back(line);
  }
  // The panel's watch counts its last stamp three frames.
  EXPECT_EQ(lines, (Phases{at_frame("aim", frame()), at_frame("action icon gone", frame())}));
  expect_at(5, {435, 192});
  EXPECT_TRUE(take_queued_ui_sounds().empty());
}

// A left trigger held through the switch into gameplay aims only after it
// has dropped to 0.4 or below and risen beyond 0.5 again.
TEST_F(DispatchGameplay, ALeftTriggerHeldIntoGameplayWaitsForItsRelease) {
  show(Game::Away);
  pass({axis_at(AXIS_LEFT_TRIGGER, 0.9f)});
  show(Game::Walking);
  std::vector<std::string> lines;
  auto run = [&](std::vector<InputEvent> events) {
    for (const std::string& line : lines_with(logged_pass(std::move(events)), {"aim"})) lines.push_back(line);
  };
  run({});
  run({axis_at(AXIS_LEFT_TRIGGER, 0.45f)});
  run({axis_at(AXIS_LEFT_TRIGGER, 0.9f)});
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(down(5));
  run({axis_at(AXIS_LEFT_TRIGGER, 0.3f)});
  run({axis_at(AXIS_LEFT_TRIGGER, 0.9f)});
  EXPECT_EQ(lines, Phases{at_frame("aim", frame())});
  expect_at(5, {435, 192});
}

// ---- Knife and fire ----

// F draws the knife with a tap on the knife point; fire then slashes on
// finger 4, by Space or by the mouse's left button; F again puts it away
// and lowers.
TEST_F(DispatchGameplay, TheKnifeComesOutSlashesAndGoesAway) {
  pass();
  said = lines_with(logged_pass({key_down(KEY_F)}), {"knife"});
  EXPECT_EQ(said, Phases{at_frame("knife: out", frame())});
  expect_at(5, {435, 272});
  EXPECT_TRUE(action_requests().knife_held.load());
  // The game takes the knife stance: it aims.
  show(Game::Aiming);
  pass({key_up(KEY_F)});
  EXPECT_TRUE(action_requests().knife_held.load()) << "the draw's own slash is still dropped";
  struct Fire {
    const char* name;
    InputEvent press;
    InputEvent release;
  };
  for (const Fire& fire : {Fire{"Space", key_down(KEY_SPACE), key_up(KEY_SPACE)},
                           Fire{"the left button", left_button(TouchPhase::Began), left_button(TouchPhase::Ended)}}) {
    SCOPED_TRACE(fire.name);
    pass({fire.press});
    expect_at(4, {435, 272});
    EXPECT_FALSE(down(3));
    EXPECT_FALSE(action_requests().knife_held.load());
    pass({fire.release});
    EXPECT_FALSE(down(4));
  }
  said = lines_with(logged_pass({key_down(KEY_F)}), {"knife", "lower"});
  EXPECT_EQ(said,
            (Phases{at_frame("knife: put away", frame()), at_frame("lower", frame())}));
  expect_at(5, {435, 112});
  EXPECT_FALSE(input_now().knife_out);
}

// The game leaves the knife stance by itself: half a second after the draw
// with the game walking the knife counts as put away, and fire no longer
// slashes.
TEST_F(DispatchGameplay, TheKnifeTimesOutWhileTheGameWalks) {
  pass();
  harness.set_now(10.0);
  pass({key_down(KEY_F)});
  ASSERT_TRUE(input_now().knife_out);
  harness.set_now(10.4);
  pass({key_up(KEY_F)});
  EXPECT_TRUE(input_now().knife_out);
  harness.set_now(10.6);
  pass({key_down(KEY_SPACE)});
  EXPECT_FALSE(input_now().knife_out);
  EXPECT_FALSE(down(4));
  EXPECT_FALSE(down(3)) << "walking, fire does nothing";
}

struct FireCase {
  const char* name;
  Game game;
  bool aim;
  InputEvent press;
  InputEvent release;
  bool fires;
};

// Fire holds finger 3 on the aim point while the player aims, and only
// then: Space, the left button under the right one, or the right trigger.
TEST_F(DispatchGameplay, FireHoldsFingerThreeWhileAiming) {
  const std::vector<FireCase> cases = {
      {"Space", Game::Aiming, true, key_down(KEY_SPACE), key_up(KEY_SPACE), true},
      {"the left button", Game::Aiming, true, left_button(TouchPhase::Began), left_button(TouchPhase::Ended), true},
      {"the right trigger", Game::Aiming, true, axis_at(AXIS_RIGHT_TRIGGER, 0.9f), axis_at(AXIS_RIGHT_TRIGGER, 0),
       true},
      {"the right trigger just below half", Game::Aiming, true, test::axis_event(AXIS_RIGHT_TRIGGER, 16383),
       axis_at(AXIS_RIGHT_TRIGGER, 0), false},
      {"Space while the game walks", Game::Walking, false, key_down(KEY_SPACE), key_up(KEY_SPACE), false},
      {"the left button without aiming", Game::Walking, false, left_button(TouchPhase::Began),
       left_button(TouchPhase::Ended), false},
  };
  pass();
  for (const FireCase& c : cases) {
    SCOPED_TRACE(c.name);
    show(c.game);
    pass({right_button(c.aim)});
    pass({c.press});
    EXPECT_EQ(down(3), c.fires);
    if (c.fires) expect_at(3, {435, 192});
    forget_phases();
    pass();
    EXPECT_TRUE(phases(3).empty()) << "held fire sends nothing new";
    pass({c.release});
    EXPECT_FALSE(down(3));
    pass({right_button(false)});
  }
}

// ---- Look ----

struct LookCase {
  const char* name;
  uint32_t angle;
  int32_t vertical_aim;
  std::vector<InputEvent> motion;
  uint32_t expected_angle;
  int32_t expected_aim;
};

// In the 960 x 640 window a window pixel is half a screen unit: ten pixels
// right turn the player by 10 of 4096, ten down tilt the aim by 15.
TEST_F(DispatchGameplay, MouseMotionTurnsAndTiltsThePlayerWhileAiming) {
  const std::vector<LookCase> cases = {
      {"ten pixels right", 100, 0, {mouse_motion(10, 0)}, 110, 0},
      {"ten pixels down", 100, 0, {mouse_motion(0, 10)}, 100, 15},
      {"two motions of one pass add up", 100, 0, {mouse_motion(4, 0), mouse_motion(6, 0)}, 110, 0},
      {"a turn wraps at a full turn", 4090, 0, {mouse_motion(10, 0)}, 4, 0},
      {"a turn left wraps below zero", 5, 0, {mouse_motion(-10, 0)}, 4091, 0},
      {"the tilt stops at 512", 0, 510, {mouse_motion(0, 10)}, 0, 512},
      {"the tilt stops at -512", 0, -500, {mouse_motion(0, -40)}, 0, -512},
  };
  show(Game::Aiming);
  pass();
  pass({right_button(true)});
  for (const LookCase& c : cases) {
    SCOPED_TRACE(c.name);
    write_player(c.angle, c.vertical_aim);
    pass(c.motion);
    EXPECT_EQ(harness.memory().read_u32(FACING + 0x14), c.expected_angle);
    EXPECT_EQ(int32_t(harness.memory().read_u32(AIM + 0x554)), c.expected_aim);
    EXPECT_EQ(harness.memory().read_u32(PLAYER + 0x128), 3u);
  }
  // Without the right button the mouse turns nothing.
  pass({right_button(false)});
  write_player(100, 0);
  pass({mouse_motion(10, 10)});
  EXPECT_EQ(harness.memory().read_u32(FACING + 0x14), 100u);
  EXPECT_EQ(harness.memory().read_u32(AIM + 0x554), 0u);
  EXPECT_EQ(harness.memory().read_u32(PLAYER + 0x128), 0u);
}

// ---- Mouse capture and focus ----

// Gameplay captures the mouse; without gameplay it stays captured until a
// known screen shows, which lets it go to the window's centre, and the
// pointer move that letting go causes is not taken for the player's.
TEST_F(DispatchGameplay, TheMouseIsCapturedInGameplayAndLetGoOnAScreen) {
  pass();
  EXPECT_EQ(window().sdl.mouse_captured, 1);
  show(Game::Away);
  pass();
  EXPECT_EQ(window().sdl.mouse_captured, 1) << "no known screen";
  EXPECT_FALSE(input_now().warp);
  harness.set_now(3.0);
  watched_screens()[0].stamp.store(frame() + 2);
  pass();
  EXPECT_EQ(window().sdl.mouse_captured, 0);
  const auto warp = input_now().warp;
  ASSERT_TRUE(warp);
  EXPECT_EQ(warp->time, 3.0);
  EXPECT_EQ(warp->x, 480);
  EXPECT_EQ(warp->y, 320);
  harness.set_now(3.05);
  watched_screens()[0].stamp.store(frame() + 2);
  pass({pair_event(InputEventKind::MousePosition, 481, 321)});
  EXPECT_EQ(input_now().pointer.set, 0u);
  EXPECT_TRUE(input_now().warp);
  watched_screens()[0].stamp.store(frame() + 2);
  pass({pair_event(InputEventKind::MousePosition, 484, 320)});
  const InputState after = input_now();
  EXPECT_EQ(after.pointer.set, 1u);
  EXPECT_NEAR(after.pointer.x, 242, 1e-3);
  EXPECT_NEAR(after.pointer.y, 160, 1e-3);
  EXPECT_FALSE(after.warp);
  watched_screens()[0].stamp.store(0);
  show(Game::Walking);
  pass();
  EXPECT_EQ(window().sdl.mouse_captured, 1);
}

// Losing the focus in gameplay brings the stick finger back to the centre,
// ends every finger, lets go of the mouse and pauses through the phone;
// the focus back captures it again.
TEST_F(DispatchGameplay, FocusLossEndsEveryFingerAndLetsGoOfTheMouse) {
  show(Game::Aiming);
  pass();
  pass({right_button(true)});
  pass({key_down(KEY_D), key_down(KEY_SPACE)});
  ASSERT_TRUE(down(2));
  ASSERT_TRUE(down(3));
  ASSERT_EQ(window().sdl.mouse_captured, 1);
  forget_phases();
  const std::vector<std::string> lines = logged_pass({focus(false)});
  EXPECT_EQ(lines_with(lines, {"focus"}), (Phases{at_frame("window lost the keyboard focus", frame()),
                                                  at_frame("focus lost: phone (pause)", frame())}));
  EXPECT_EQ(phases(2), (Phases{"moved", "ended"}));
  EXPECT_NEAR(at(2).x, 73, 1e-2);
  EXPECT_NEAR(at(2).y, 247, 1e-2);
  EXPECT_EQ(phases(3), Phases{"ended"});
  EXPECT_EQ(phases(5), Phases{"began"});
  expect_at(5, {30, 30});
  EXPECT_EQ(window().sdl.mouse_captured, 0);
  EXPECT_FALSE(input_now().focus_lost_in_gameplay);
  pass({focus(true)});
  EXPECT_EQ(window().sdl.mouse_captured, 1);
  EXPECT_FALSE(down(2)) << "the keys went with the focus";
}

// ---- Quick turn and quick step ----

struct Timed {
  double now;
  Game game;
  std::vector<InputEvent> events;
};

struct QuickCase {
  const char* name;
  std::vector<Timed> passes;
  std::vector<std::string> lines;
  bool turn_request;
  uint32_t step_request;
};

// Without the frame number.
std::string without_frame(const std::string& line) { return line.substr(0, line.find(", frame ")); }

// Double taps of the back key, Shift with a direction key, the D-pad and a
// flick of the stick become quick turns and quick steps, refused or turned
// into a turn around as the player walks or aims.
TEST_F(DispatchGameplay, QuickTurnsAndStepsFromKeysButtonsAndTheStick) {
  const Game W = Game::Walking, A = Game::Aiming;
  const std::vector<QuickCase> cases = {
      {"S twice within 0.3 s",
       {{1.0, W, {key_down(KEY_S)}}, {1.1, W, {key_up(KEY_S)}}, {1.25, W, {key_down(KEY_S)}}},
       {"quick turn asked"}, true, 0},
      {"S twice 0.35 s apart",
       {{1.0, W, {key_down(KEY_S)}}, {1.1, W, {key_up(KEY_S)}}, {1.35, W, {key_down(KEY_S)}}}, {}, false, 0},
      {"Down then S while aiming",
       {{1.0, A, {key_down(KEY_DOWN), key_up(KEY_DOWN)}}, {1.2, A, {key_down(KEY_S)}}},
       {"quick turn ignored (aiming)"}, false, 0},
      {"Shift then D walking", {{1.0, W, {key_down(KEY_LEFT_SHIFT)}}, {1.1, W, {key_down(KEY_D)}}},
       {"quick step 14 ignored (walking)"}, false, 0},
      {"D then Shift while aiming", {{1.0, A, {key_down(KEY_D)}}, {1.1, A, {key_down(KEY_LEFT_SHIFT)}}},
       {"quick step 14 asked"}, false, 14},
      {"Shift and S walking turns around", {{1.0, W, {key_down(KEY_LEFT_SHIFT), key_down(KEY_S)}}},
       {"turn around asked"}, true, 0},
      {"D-pad left while aiming", {{1.0, A, {button_event(BUTTON_DPAD_LEFT, true)}}}, {"quick step 13 asked"},
       false, 13},
      {"D-pad down walking", {{1.0, W, {button_event(BUTTON_DPAD_DOWN, true)}}}, {"turn around asked"}, true, 0},
      {"the stick flicked back", {{1.0, W, {axis_at(AXIS_LEFT_Y, 0.8f)}}, {1.15, W, {axis_at(AXIS_LEFT_Y, 0)}}},
       {"quick turn asked"}, true, 0},
      {"the stick pulled back slowly", {{1.0, W, {axis_at(AXIS_LEFT_Y, 0.8f)}}, {1.25, W, {axis_at(AXIS_LEFT_Y, 0)}}},
       {}, false, 0},
      {"the stick flicked back past the side",
       {{1.0, W, {axis_at(AXIS_LEFT_X, 0.8f)}}, {1.05, W, {axis_at(AXIS_LEFT_Y, 0.8f), axis_at(AXIS_LEFT_X, 0)}},
        {1.1, W, {axis_at(AXIS_LEFT_Y, 0)}}},
       {}, false, 0},
      {"Shift held into gameplay stays suppressed",
       {{1.0, Game::Away, {key_down(KEY_LEFT_SHIFT)}}, {1.1, W, {}}, {1.2, A, {key_down(KEY_D)}}}, {}, false, 0},
      {"the D-pad on a screen is dropped", {{1.0, Game::Away, {button_event(BUTTON_DPAD_LEFT, true)}}}, {}, false,
       0},
  };
  for (const QuickCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset_input_state();
    test::clear_action_requests();
    show(c.passes.front().game);
    harness.set_now(0);
    pass();
    std::vector<std::string> lines;
    for (const Timed& step : c.passes) {
      harness.set_now(step.now);
      show(step.game);
      for (const std::string& line : lines_with(logged_pass(step.events), {"quick", "turn around"})) {
        lines.push_back(without_frame(line));
      }
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(action_requests().quick_turn_request.load(), c.turn_request);
    EXPECT_EQ(action_requests().quick_step_request.load(), c.step_request);
  }
}

// ---- The controls picture ----

// The strength of the controls picture in the frame the dispatcher
// published: its backdrop's alpha over the backdrop's full 0.6; 0 without.
float controls_picture_strength(const GfxWindow& window) {
  for (const OverlayCmd& cmd : window.overlay_cmds) {
    const auto* box = std::get_if<FilledBox>(&cmd);
    if (!box || box->w != 480 || box->h != 320) continue;
    if (std::abs(box->colour.r - 0.03f) > 1e-4f || std::abs(box->colour.g - 0.07f) > 1e-4f) continue;
    return box->colour.a / 0.6f;
  }
  return 0;
}

// Only gameplay draws the picture. A screen that comes up over it (the
// phone) puts it away whole, fading or not, so that it does not flash back
// part-faded when the screen closes; the help key then fades it in anew.
TEST_F(DispatchGameplay, TheControlsPictureIsGoneWhenGameplayComesBack) {
  constexpr uint32_t KEY_F1 = 58, KEY_ESCAPE = 41;
  struct Case {
    const char* name;
    // Passes in gameplay, 0.05 s apart, after the help key's press; with
    // Escape in the last of them.
    int passes;
    bool escape;
    float strength_when_the_phone_opens;
  };
  const Case cases[] = {
      {"fully shown", 6, false, 1.0f},
      {"half faded in", 2, false, 0.5f},
      {"fading out", 5, true, 0.75f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drop_controls_picture();
    reset_input_state();
    double now = 10;
    harness.set_now(now);
    show(Game::Walking);
    pass();
    pass({key_down(KEY_F1)});
    pass({key_up(KEY_F1)});
    for (int k = 0; k < c.passes; ++k) {
      harness.set_now(now += 0.05);
      pass(c.escape && k == c.passes - 1 ? std::vector<InputEvent>{key_down(KEY_ESCAPE)} : std::vector<InputEvent>{});
    }
    EXPECT_NEAR(controls_picture_strength(window()), c.strength_when_the_phone_opens, 1e-4);
    pass({key_up(KEY_ESCAPE)});
    // The phone is up for two seconds; its screen draws no picture.
    show(Game::Away);
    for (int k = 0; k < 10; ++k) pass();
    ASSERT_FALSE(input_now().was_gameplay);
    harness.set_now(now += 2);
    show(Game::Walking);
    pass();
    ASSERT_TRUE(input_now().was_gameplay);
    EXPECT_EQ(controls_picture_strength(window()), 0) << "the first frame back";
    for (int k = 0; k < 4; ++k) {
      harness.set_now(now += 0.05);
      pass();
      EXPECT_EQ(controls_picture_strength(window()), 0);
    }
    EXPECT_FALSE(controls_picture_shown());
    // The help key fades it in from nothing.
    pass({key_down(KEY_F1)});
    pass({key_up(KEY_F1)});
    harness.set_now(now += 0.05);
    pass();
    EXPECT_NEAR(controls_picture_strength(window()), 0.25f, 1e-4);
  }
  drop_controls_picture();
}

// ---- The console's key command ----

// The console reads one command file a process, the first --control= one;
// lines are only ever appended to it.
void append_console_line(std::string_view line) {
  static std::string text;
  static const std::filesystem::path path = [] {
    const auto folder = zuk::test::fresh_temp_folder("dispatch-console-key");
    const std::filesystem::path made = folder.value_or(std::filesystem::temp_directory_path()) / "ctl.txt";
    zuk::test::write_file(made, "");
    std::vector<std::string> args = {"--control=" + made.string()};
    read_control_option(args);
    return made;
  }();
  text += line;
  text += '\n';
  zuk::test::write_file(path, text);
}

// "key 0 1 Space" given at frame 50 presses Space in frame 50, after the
// window's own events of that frame, and lets it go in frame 51.
TEST_F(DispatchGameplay, TheConsolesKeyCommandPressesInItsFrameAndReleasesInTheNext) {
  harness.set_frame(48);
  pass();
  append_console_line("key 0 1 Space");
  const std::vector<std::string> at_50 = lines_with(logged_pass({key_down(KEY_W)}), {"key "});
  ASSERT_EQ(frame(), 50u);
  EXPECT_EQ(at_50, (Phases{"key W down, frame 50", "key Space down, frame 50"}));
  EXPECT_TRUE(input_now().held_keys.contains(KEY_SPACE));
  pass();
  EXPECT_FALSE(input_now().held_keys.contains(KEY_SPACE));
  EXPECT_TRUE(input_now().held_keys.contains(KEY_W));
}

}  // namespace
}  // namespace zuk::run
