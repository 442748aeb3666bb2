// The gameplay controls against hand-laid player memory, the watch stamps
// the game's functions would leave, and a window of SDL's dummy video
// driver, whose size places the touches.

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "audio/sound.h"
#include "core/game_callbacks.h"
#include "gfx/gfx.h"
#include "gfx/gfx_state.h"
#include "input/bindings.h"
#include "input/gameplay.h"
#include "gameplay_support.h"
#include "screen_harness.h"
#include "screens/action_hooks.h"
#include "screens/controls_picture.h"
#include "screens/screen_addresses.h"
#include "screens/take_screen.h"

namespace zuk::run {
namespace {

using test::clear_watches;
using test::ScreenHarness;
using test::set_watch;

// SetUp links these guest addresses into one chain: the fixed player pointer leads to WORLD, WORLD
// to PLAYER, and PLAYER to FACING (at 0x48) and AIM (at 0x20). Tests write angle and tilt straight
// into the last two blocks.
constexpr uint32_t WORLD = 0x320000;
constexpr uint32_t PLAYER = 0x321000;
constexpr uint32_t FACING = 0x322000;
constexpr uint32_t AIM = 0x323000;

// SDL scancodes, the numbers that held_keys and suppressed_keys hold.
constexpr uint32_t KEY_A = 4, KEY_D = 7, KEY_E = 8, KEY_F = 9, KEY_R = 21, KEY_W = 26;
constexpr uint32_t KEY_ESCAPE = 41, KEY_TAB = 43, KEY_SPACE = 44, KEY_F1 = 58;
constexpr uint32_t KEY_RIGHT = 79, KEY_UP = 82, KEY_LEFT_SHIFT = 225;

// These records live outside the fixture, so a request, picture or sound left by one test would
// reach the next. The sounds are taken for the side effect of emptying the queue; the returned
// list is dropped.
void reset_shared_records() {
  test::clear_action_requests();
  hide_controls_picture();
  take_queued_ui_sounds();
  steam_trackpad_controller = 0;
}

// What the game shows: gameplay with the game walking (its aiming test
// runs), gameplay with the game aiming, or no watch at all (not known).
enum class Game { Unknown, Walking, Aiming };

// Tests set `input` and the pretended game state, then drive frames through call(), which stamps
// the watches and runs handle_gameplay_input once. Results are read from three places: the touch
// slots (down, at), the touches the harness recorded (phases), and the input log (logged_call).
class Gameplay : public testing::Test {
 protected:
  void SetUp() override {
    clear_watches();
    reset_shared_records();
    // The hint has to come before the video subsystem starts, because SDL picks its driver at that
    // moment.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    sdl_window_ = SDL_CreateWindow("gameplay", 0, 0, 480, 320, SDL_WINDOW_HIDDEN);
    ASSERT_NE(sdl_window_, nullptr) << SDL_GetError();
    window().sdl.window = sdl_window_;
    window().sdl.mouse_captured = 0;
    window().rotation_degrees = 0;
    // Clears 0x320000 up to 0x324000, all four blocks, a word at a time. The links are written
    // afterwards; in the other order this loop would wipe them.
    for (uint32_t a = WORLD; a < AIM + 0x1000; a += 4) memory().write_u32(a, 0);
    harness.lay_fixed_pointer(PLAYER_POINTER, WORLD);
    memory().write_u32(WORLD + PLAYER_OBJECT_OFFSET, PLAYER);
    memory().write_u32(PLAYER + 0x48, FACING);
    memory().write_u32(PLAYER + 0x20, AIM);
    // call() adds one before it runs, so the first call of a test is frame 101, the number the
    // expected log lines start from.
    harness.set_frame(100);
  }
  // gtest runs this even when an ASSERT in SetUp failed, hence the null check. The window record
  // drops its pointer before the window is destroyed, so it does not keep a dangling one.
  void TearDown() override {
    window().sdl.window = nullptr;
    window().sdl.mouse_captured = 0;
    if (sdl_window_ != nullptr) SDL_DestroyWindow(sdl_window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    harness.lay_fixed_pointer(PLAYER_POINTER, 0);
    clear_watches();
  }

  GfxWindow& window() { return *window_of(harness.state()); }
  void resize(int width, int height) { SDL_SetWindowSize(sdl_window_, width, height); }
  const GuestMemory& memory() { return harness.memory(); }
  RuntimeState& runtime() { return harness.state(); }

  // The choice holds for the calls that follow until it is changed. Changing it only stops the
  // stamping: a stamp already left stays until it is too old to count.
  void show(Game game) { game_ = game; }
  void show_action_icon(bool shown) { icon_ = shown; }

  // One frame: the game's watches of the frame, then the call.
  void call(bool gameplay = true) {
    // Stamps are stored as frame + 1, which keeps 0 free to mean "no stamp". Walking and Aiming
    // both stamp the action screen; the extra stamp on WATCHED_E4B00 is what tells walking apart.
    const uint64_t frame = harness.frame() + 1;
    harness.set_frame(frame);
    if (game_ != Game::Unknown) set_watch(ACTION_SCREEN_FUNCTION, frame + 1);
    if (game_ == Game::Walking) set_watch(WATCHED_E4B00, frame + 1);
    if (icon_) set_watch(ACTION_PANEL_FUNCTION, frame + 1);
    handle_gameplay_input(runtime(), cpu, input, frame, gameplay);
  }
  std::vector<std::string> logged_call(bool gameplay = true) {
    return test::logged_input_lines([&] { call(gameplay); });
  }

  // An index past the slots reads as a finger that is up, while at() throws for it.
  bool down(uint64_t finger) {
    const auto& slots = runtime().uikit.touch_slots;
    return finger < slots.size() && slots[finger].down != 0;
  }
  // The finger's last point on the 480 x 320 screen (game points turned
  // back for rotation 0).
  TouchPoint at(uint64_t finger) {
    // The slot keeps its last point after the finger is lifted, so tests can also ask where a
    // finger was let go.
    const TouchSlot& slot = runtime().uikit.touch_slots.at(finger);
    // The game's points are 320 wide and 480 high. The slot point (290, 288), for example, comes
    // back as (435, 192).
    return {slot.x * 1.5f, slot.y / 1.5f};
  }
  // The phases of the finger's changes that reached the game since the last
  // forget_phases, through the harness's touch port.
  std::vector<std::string> phases(uint64_t finger) {
    // Taps that begin and end inside one call leave no trace in the slots, but they do show up
    // here.
    return test::finger_phases(harness.touches(), touches_seen_, finger);
  }
  void forget_phases() { touches_seen_ = harness.touches().size(); }

  void expect_at(uint64_t finger, float x, float y) {
    // A failed ASSERT leaves this helper alone, not the test that called it. It is here to skip
    // the position checks for a finger that is up.
    ASSERT_TRUE(down(finger)) << "finger " << finger;
    EXPECT_NEAR(at(finger).x, x, 1e-2) << "finger " << finger;
    EXPECT_NEAR(at(finger).y, y, 1e-2) << "finger " << finger;
  }

  ScreenHarness harness;
  InputState input;
  // Must stay below `harness`: members are built in declaration order and this one is made from
  // it.
  Cpu cpu = harness.cpu();

 private:
  SDL_Window* sdl_window_ = nullptr;
  Game game_ = Game::Unknown;
  bool icon_ = false;
  // Index into the harness's touch list where phases() starts reading; the list itself is not
  // cleared.
  size_t touches_seen_ = 0;
};

// ---- Movement ----

struct MovementCase {
  const char* name;
  std::vector<uint32_t> keys;
  // Negative y is forward, as with W, and x grows to the right.
  XY stick;
  bool aiming;
  XY expected;
};

// Walking scales a diagonal to length 1, so W and D give 0.7071 on both axes; aiming keeps the
// full 1 on both. Keys win over the stick completely: with Right held, the stick's y of 1 is
// ignored.
TEST(GameplayMovement, KeysAndTheStickFollowTheirCurves) {
  const float d = 0.70710678f;
  // The walking values fit (v - 0.25) * 2: 0.4 gives 0.3 and 0.75 gives 1. The aiming values fit
  // (v - 0.3) * 0.85 / 0.45: 0.5 gives 0.3778 and 0.74 gives 0.8311, then 0.75 jumps to a full 1.
  // While aiming the axes are handled separately, so 0.25 beside 0.8 drops to 0.
  const std::vector<MovementCase> cases = {
      {"W and D walking", {KEY_W, KEY_D}, {}, false, {d, -d}},
      {"W and D aiming", {KEY_W, KEY_D}, {}, true, {1, -1}},
      {"Shift and W is a quick step", {KEY_LEFT_SHIFT, KEY_W}, {}, false, {0, 0}},
      {"Shift and Up walks", {KEY_LEFT_SHIFT, KEY_UP}, {}, false, {0, -1}},
      {"A and D cancel", {KEY_A, KEY_D}, {}, false, {0, 0}},
      {"keys before the stick", {KEY_RIGHT}, {0, 1}, false, {1, 0}},
      {"stick 0.2 is dead", {}, {0.2f, 0}, false, {0, 0}},
      {"stick 0.5 walking", {}, {0.5f, 0}, false, {0.5f, 0}},
      {"stick 0.4 walking", {}, {0.4f, 0}, false, {0.3f, 0}},
      {"stick 0.75 walking", {}, {0, -0.75f}, false, {0, -1}},
      {"stick beyond 1 walking", {}, {2, 0}, false, {1, 0}},
      {"stick 0.5 aiming", {}, {0.5f, 0}, true, {0.377778f, 0}},
      {"stick 0.74 aiming", {}, {-0.74f, 0}, true, {-0.831111f, 0}},
      {"stick 0.75 aiming", {}, {0.75f, 0}, true, {1, 0}},
      {"stick aiming, small component dropped", {}, {0.8f, 0.25f}, true, {1, 0}},
  };
  for (const MovementCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new state per row, so keys held in one case do not leak into the next.
    InputState state;
    state.held_keys.insert(c.keys.begin(), c.keys.end());
    state.left_stick = c.stick;
    const XY got = movement_direction(state, c.aiming);
    EXPECT_NEAR(got.x, c.expected.x, 1e-4);
    EXPECT_NEAR(got.y, c.expected.y, 1e-4);
  }
}

TEST(GameplayMovement, LatchesSuppressionAndTheLookStick) {
  InputState state;
  state.left_stick = {1, 0};
  state.stick_latch = true;
  // While latched, a fully deflected stick counts as centred; clearing the latch makes the same
  // deflection count again.
  EXPECT_EQ(movement_direction(state, false).x, 0);
  state.stick_latch = false;
  state.look_stick = {true, -0.5f, 0.25f};
  // The look stick steers only while aiming.
  EXPECT_EQ(movement_direction(state, false).x, 1);
  // The left stick is still at (1, 0) here, so this also shows the look stick taking precedence
  // over it while aiming.
  EXPECT_EQ(movement_direction(state, true).x, -0.5f);
  EXPECT_EQ(movement_direction(state, true).y, 0.25f);
  state.held_keys.insert(KEY_W);
  state.suppressed_keys.insert(KEY_W);
  // W is held but suppressed. Had it counted, keys would have won over the look stick and x would
  // be 0.
  EXPECT_EQ(movement_direction(state, true).x, -0.5f);
}

// ---- The stick finger ----

TEST_F(Gameplay, TheStickFingerGoesDownAtTheCentreFollowsAndReturns) {
  input.held_keys = {KEY_W, KEY_D};
  call();
  // The stick's centre is (73, 247) and its reach 45 points. A walking diagonal moves it 45 *
  // 0.7071 = 31.82 on both axes: 73 + 31.82 = 104.82 and 247 - 31.82 = 215.18.
  expect_at(2, 104.82f, 215.18f);
  EXPECT_EQ(phases(2), (std::vector<std::string>{"began", "moved"}));
  forget_phases();
  call();
  EXPECT_TRUE(phases(2).empty()) << "the same point sends nothing";
  // While aiming the diagonal keeps its full length.
  input.aim_on = true;
  call();
  // Full length on both axes: 73 + 45 = 118 and 247 - 45 = 202.
  expect_at(2, 118, 202);
  forget_phases();
  input.held_keys.clear();
  call();
  EXPECT_FALSE(down(2));
  EXPECT_NEAR(at(2).x, 73, 1e-2);
  EXPECT_NEAR(at(2).y, 247, 1e-2);
  // Letting go first moves the finger back to the centre and lifts it there, so the last point the
  // game sees is a centred stick.
  EXPECT_EQ(phases(2), (std::vector<std::string>{"moved", "ended"}));
}

TEST_F(Gameplay, TheStickPlacesFingerTwoOnItsCurve) {
  input.left_stick = {0.5f, 0};
  call();
  // The curve's output times the reach of 45, added to 73: walking 0.5 gives 95.5 and 0.4 (output
  // 0.3) gives 86.5. Aiming 0.5 (output 0.3778) gives 73 + 17 = 90.
  expect_at(2, 95.5f, 247);
  input.left_stick = {0.4f, 0};
  call();
  expect_at(2, 86.5f, 247);
  input.aim_on = true;
  input.left_stick = {0.5f, 0};
  call();
  expect_at(2, 90.0f, 247);
  input.left_stick = {0.2f, 0};
  call();
  // 0.2 lies in the dead zone, which counts as a centred stick and lifts the finger.
  EXPECT_FALSE(down(2));
}

TEST_F(Gameplay, ABlockedStickFingerIsLeftAloneUntilTheStickCentres) {
  // A blocked finger must stay untouched while the direction is held; two calls run to show that
  // the block is not worn off by time.
  runtime().uikit.blocked_fingers[2].store(1);
  input.held_keys = {KEY_D};
  call();
  call();
  EXPECT_FALSE(down(2));
  EXPECT_TRUE(phases(2).empty());
  EXPECT_NE(runtime().uikit.blocked_fingers[2].load(), 0);
  // The centred stick lifts the finger, which ends the block.
  input.held_keys.clear();
  call();
  EXPECT_EQ(runtime().uikit.blocked_fingers[2].load(), 0);
  // The finger was not down, so clearing the block sends nothing to the game. The next deflection
  // then starts a full new touch.
  EXPECT_TRUE(phases(2).empty());
  input.held_keys = {KEY_D};
  call();
  expect_at(2, 118, 247);
  EXPECT_EQ(phases(2), (std::vector<std::string>{"began", "moved"}));
}

// ---- Finger 5 ----

TEST_F(Gameplay, AFingerFiveTapIsLiftedFourCallsLater) {
  // Tab stays held for the whole test. The press acts once; a second tap would push the release
  // back and the last checks would fail.
  input.held_keys = {KEY_TAB};
  const auto lines = logged_call();
  EXPECT_EQ(lines, (std::vector<std::string>{"phone, frame 101"}));
  expect_at(5, 30, 30);
  // The release is counted in calls: the tap in call 1 is due for lifting in call 5, so calls 2 to
  // 4 still find the finger down.
  for (int i = 0; i < 3; ++i) {
    call();
    EXPECT_TRUE(down(5)) << "call " << i + 2;
  }
  call();
  EXPECT_FALSE(down(5));
  EXPECT_FALSE(input.tap_release_at.has_value());
}

TEST_F(Gameplay, ATapOverADownOrBlockedFingerFiveLiftsItFirst) {
  tap_finger5(runtime(), cpu, input, 10, 20);
  forget_phases();
  tap_finger5(runtime(), cpu, input, 435, 112);
  // A finger that is already down has to end before it can begin again, otherwise the game would
  // not see the second tap as a new touch.
  EXPECT_EQ(phases(5), (std::vector<std::string>{"ended", "began"}));
  expect_at(5, 435, 112);
  tap_finger5(runtime(), cpu, input, 0, 0);
  forget_phases();
  runtime().uikit.blocked_fingers[5].store(1);
  tap_finger5(runtime(), cpu, input, 435, 272);
  // A tap clears a block on finger 5, unlike the stick finger, which waits for its stick to
  // centre.
  EXPECT_EQ(runtime().uikit.blocked_fingers[5].load(), 0);
  expect_at(5, 435, 272);
  // The release time follows the latest tap. No call() runs in this test, so gameplay_calls has
  // not moved since that tap.
  EXPECT_EQ(input.tap_release_at, input.gameplay_calls + 4);
}

// ---- Aim ----

TEST_F(Gameplay, AimTapsWhenTheGameDoesNotAimAndLowersOnRelease) {
  show(Game::Unknown);
  input.right_held = true;
  EXPECT_EQ(logged_call(), (std::vector<std::string>{"aim, frame 101"}));
  expect_at(5, 435, 192);
  EXPECT_TRUE(input.aim_on);
  EXPECT_TRUE(logged_call().empty()) << "a held aim acts once";
  // The tap came in call 1 and falls due in call 5. These run calls 3 to 6, enough to have it
  // lifted.
  for (int i = 0; i < 4; ++i) call();
  EXPECT_FALSE(down(5));
  // Released without knowing the game's state: one lower tap, no line.
  input.right_held = false;
  EXPECT_TRUE(logged_call().empty());
  expect_at(5, 435, 112);
  EXPECT_FALSE(input.aim_on);
  // With the game's state unknown nothing could confirm the lowering, so no repeat is left
  // waiting.
  EXPECT_FALSE(input.lower_pending);
}

TEST_F(Gameplay, AnAimPressWhileTheIconIsShownWaitsForItToGo) {
  show(Game::Walking);
  show_action_icon(true);
  call();
  input.right_held = true;
  // The press is held back, not dropped: it stays pending while the button is down, and a dud
  // sound tells the player.
  EXPECT_EQ(logged_call(), (std::vector<std::string>{"aim held back (action icon), frame 102"}));
  EXPECT_EQ(take_queued_ui_sounds(), (std::vector<std::string>{"ui_dud"}));
  EXPECT_FALSE(down(5));
  // Released before the icon goes: nothing. The panel's watch counts
  // three frames more.
  input.right_held = false;
  call();
  show_action_icon(false);
  // The panel was last stamped in frame 103. Skipping to 106 makes the next call frame 107, four
  // frames on and one past the three that still count.
  harness.set_frame(harness.frame() + 3);
  EXPECT_EQ(logged_call(), (std::vector<std::string>{"action icon gone, frame 107"}));
  EXPECT_FALSE(input.aim_on);
  EXPECT_FALSE(down(5));
  // Held until the icon goes: the aim tap follows.
  show_action_icon(true);
  call();
  input.right_held = true;
  call();
  EXPECT_TRUE(take_queued_ui_sounds().size() == 1);
  EXPECT_FALSE(down(5));
  show_action_icon(false);
  harness.set_frame(harness.frame() + 3);
  const auto lines = logged_call();
  // Frame 109 was the last with the icon, and the skip leads to 113. The waiting aim acts in the
  // same call that notices the icon has gone.
  EXPECT_EQ(lines, (std::vector<std::string>{"aim, frame 113", "action icon gone, frame 113"}));
  expect_at(5, 435, 192);
  EXPECT_TRUE(input.aim_on);
}

// The latch makes a trigger that is already pulled count as released until it is cleared.
TEST_F(Gameplay, ALatchedLeftTriggerDoesNotAim) {
  input.triggers.left = 0.9f;
  input.left_trigger_latch = true;
  call();
  EXPECT_FALSE(input.aim_on);
  input.left_trigger_latch = false;
  call();
  EXPECT_TRUE(input.aim_on);
}

TEST_F(Gameplay, LowerTapsRepeatEveryFifteenCallsWhileTheGameAims) {
  // The game already aims, so the press sets aim_on without a tap; tapping could only change a
  // state that is already right.
  show(Game::Aiming);
  input.right_held = true;
  EXPECT_EQ(logged_call(), (std::vector<std::string>{"aim, frame 101"}));
  EXPECT_FALSE(down(5)) << "the game aims already";
  input.right_held = false;
  EXPECT_EQ(logged_call(), (std::vector<std::string>{"lower, frame 102"}));
  expect_at(5, 435, 112);
  std::vector<std::string> lines;
  // These are frames 103 to 117. The first lower tap was in 102, so the repeat falls due in the
  // last of them, 102 + 15 = 117.
  for (int i = 0; i < 15; ++i) {
    for (const std::string& line : logged_call()) lines.push_back(line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"lower, frame 117"}));
  show(Game::Walking);
  call();
  EXPECT_FALSE(input.lower_pending);
  // Twenty calls outlast the interval of fifteen, so a repeat still pending would show up.
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(logged_call().empty());
}

// ---- Knife, fire and slash ----

TEST_F(Gameplay, TheKnifeComesOutSlashesAndGoesAway) {
  show(Game::Aiming);
  input.held_keys = {KEY_F};
  EXPECT_EQ(logged_call(), (std::vector<std::string>{"knife: out, frame 101"}));
  expect_at(5, 435, 272);
  EXPECT_TRUE(input.knife_out);
  EXPECT_TRUE(action_requests().knife_held.load());
  // Replacing the set releases F and presses Space in one call: knife_held ends with the key,
  // while the knife stays out and turns the fire key into a slash on finger 4.
  input.held_keys = {KEY_SPACE};
  call();
  expect_at(4, 435, 272);
  EXPECT_FALSE(down(3));
  EXPECT_FALSE(action_requests().knife_held.load());
  input.held_keys.clear();
  call();
  EXPECT_FALSE(down(4));
  input.held_keys = {KEY_F};
  // Putting the knife away also asks for a lower tap, because the game still reports aiming.
  EXPECT_EQ(logged_call(), (std::vector<std::string>{"knife: put away, frame 104", "lower, frame 104"}));
  EXPECT_FALSE(input.knife_out);
}

TEST_F(Gameplay, TheKnifeTimesOutWhenTheGameReportsNoAiming) {
  // While the game's state is not known the knife stays out.
  input.held_keys = {KEY_F};
  call();
  ASSERT_TRUE(input.knife_out);
  input.held_keys.clear();
  harness.set_now(5.0);
  call();
  EXPECT_TRUE(input.knife_out);
  // A second press puts the knife away, which gives the walking half of the test a clean start.
  input.held_keys = {KEY_F};
  call();
  ASSERT_FALSE(input.knife_out);

  show(Game::Walking);
  harness.set_now(0);
  input.held_keys.clear();
  // F was still held, so one call without it is needed before the next press counts as new.
  call();
  input.held_keys = {KEY_F};
  call();
  ASSERT_TRUE(input.knife_out);
  input.held_keys.clear();
  // Drawn at time 0, the knife survives 0.4 seconds without aiming and is gone by 0.6.
  harness.set_now(0.4);
  call();
  EXPECT_TRUE(input.knife_out);
  harness.set_now(0.6);
  input.held_keys = {KEY_SPACE};
  call();
  EXPECT_FALSE(input.knife_out);
  // The timeout is handled before the fire key in the same call, so Space finds no knife and does
  // not slash.
  EXPECT_FALSE(down(4));
  EXPECT_FALSE(down(3)) << "walking, fire does nothing";
}

TEST_F(Gameplay, FireHoldsFingerThreeOnlyWhileAimingWithoutTheIcon) {
  show(Game::Aiming);
  input.right_held = true;
  input.held_keys = {KEY_SPACE};
  call();
  expect_at(3, 435, 192);
  forget_phases();
  call();
  EXPECT_TRUE(phases(3).empty());
  show_action_icon(true);
  call();
  EXPECT_FALSE(down(3));
  show_action_icon(false);
  // Ages the panel's last stamp out, as in the aim test; otherwise the icon would still block
  // firing. Space is then swapped for the right trigger, which fires the same way.
  harness.set_frame(harness.frame() + 3);
  input.held_keys.clear();
  input.triggers.right = 0.9f;
  call();
  EXPECT_TRUE(down(3));
  input.right_trigger_latch = true;
  call();
  EXPECT_FALSE(down(3));
}

// ---- Look ----

struct LookCase {
  const char* name;
  // Angles run from 0 to 4095, a full turn being 4096, and tilt from -512 to 512.
  uint32_t angle;
  int32_t aim;
  XY motion;
  uint32_t expected_angle;
  int32_t expected_aim;
};

TEST_F(Gameplay, LookTurnsAndTiltsThePlayerInAWindowOf960By640) {
  resize(960, 640);
  const auto size = window_size(runtime());
  // The expected numbers belong to this window size, so the test stops here if the resize did not
  // take effect.
  ASSERT_TRUE(size);
  ASSERT_EQ(size->first, 960);
  ASSERT_EQ(size->second, 640);
  // A pixel turns by 1 and tilts by 1.5. So 4090 + 10 = 4100 wraps to 4, 5 - 10 = -5 wraps to
  // 4091, and 510 + 15 is cut to 512.
  const std::vector<LookCase> cases = {
      {"ten pixels right", 100, 0, {10, 0}, 110, 0},
      {"ten pixels down", 100, 0, {0, 10}, 100, 15},
      {"turn wraps at a full turn", 4090, 0, {10, 0}, 4, 0},
      {"turn left wraps below zero", 5, 0, {-10, 0}, 4091, 0},
      {"tilt stops at 512", 0, 510, {0, 10}, 0, 512},
      {"tilt stops at -512", 0, -500, {0, -40}, 0, -512},
  };
  show(Game::Aiming);
  input.right_held = true;
  for (const LookCase& c : cases) {
    SCOPED_TRACE(c.name);
    memory().write_u32(FACING + 0x14, c.angle);
    memory().write_u32(AIM + 0x554, uint32_t(c.aim));
    // Cleared per case, so the 3 expected below must come from this call's write.
    memory().write_u32(PLAYER + 0x128, 0);
    input.mouse_motion = c.motion;
    call();
    EXPECT_EQ(memory().read_u32(FACING + 0x14), c.expected_angle);
    EXPECT_EQ(int32_t(memory().read_u32(AIM + 0x554)), c.expected_aim);
    EXPECT_EQ(memory().read_u32(PLAYER + 0x128), 3u);
    EXPECT_EQ(input.mouse_motion.x, 0);
    // With a player and an aim record the look goes straight into memory, and the look stick stays
    // out of it.
    EXPECT_FALSE(input.look_stick.active);
  }
}

TEST_F(Gameplay, LookFractionsWaitAndNothingIsWrittenWithoutAPlayer) {
  show(Game::Aiming);
  input.right_held = true;
  memory().write_u32(FACING + 0x14, 0);
  input.mouse_motion = {0.3f, 0};
  call();
  // The first 0.3 comes to less than one step of the angle. The fraction is kept, and the second
  // 0.3 brings the sum to a whole step.
  EXPECT_EQ(memory().read_u32(FACING + 0x14), 0u);
  EXPECT_EQ(memory().read_u32(PLAYER + 0x128), 0u);
  input.mouse_motion = {0.3f, 0};
  call();
  EXPECT_EQ(memory().read_u32(FACING + 0x14), 1u);
  // No aim record: the look acts through the stick instead.
  memory().write_u32(PLAYER + 0x20, 0);
  input.mouse_motion = {30, 0};
  call();
  EXPECT_EQ(memory().read_u32(FACING + 0x14), 1u);
  EXPECT_TRUE(input.look_stick.active);
  EXPECT_TRUE(down(2));
  // 73 is the stick's centre, so motion to the right now pushes finger 2 to the right.
  EXPECT_GT(at(2).x, 73);
  // Releasing the aim resets the look.
  input.right_held = false;
  call();
  EXPECT_FALSE(input.look_stick.active);
  EXPECT_EQ(input.look_accum.x, 0);
  EXPECT_EQ(input.look_time, 0);
}

TEST_F(Gameplay, TheTrackpadTurnsWithTheLeftTrigger) {
  show(Game::Aiming);
  input.triggers.left = 0.9f;
  memory().write_u32(FACING + 0x14, 0);
  input.trackpad_motion = {0.015f, 0};
  // 0.015 * 1024 / 3 * 2 = 10.24, of which the whole part, 10, is written.
  call();
  // 1024 / 3 per trackpad unit, doubled for the turn.
  EXPECT_EQ(memory().read_u32(FACING + 0x14), 10u);
  EXPECT_EQ(input.trackpad_motion.x, 0);
  // The mouse needs the right button (or a Deck) with the trigger.
  input.mouse_motion = {10, 0};
  call();
  EXPECT_EQ(memory().read_u32(FACING + 0x14), 10u);
}

// ---- Requests ----

struct RequestCase {
  // One row of request and outcome. In `lines`, {} stands for the frame number; a step_request of
  // 0 means that no step was asked for.
  const char* name;
  bool aiming;
  bool quick_turn;
  std::optional<uint32_t> quick_step;
  bool turn_request;
  uint32_t step_request;
  std::vector<std::string> lines;
};

TEST_F(Gameplay, QuickTurnsAndStepsAreAskedOrRefused) {
  // Turns are refused while aiming and steps while walking. The exception is step 12, back, which
  // becomes a turn around when walking.
  const std::vector<RequestCase> cases = {
      {"turn walking", false, true, std::nullopt, true, 0, {"quick turn asked, frame {}"}},
      {"turn aiming", true, true, std::nullopt, false, 0, {"quick turn ignored (aiming), frame {}"}},
      {"step back walking", false, false, 12, true, 0, {"turn around asked, frame {}"}},
      {"step left walking", false, false, 13, false, 0, {"quick step 13 ignored (walking), frame {}"}},
      {"step left aiming", true, false, 13, false, 13, {"quick step 13 asked, frame {}"}},
      {"step back aiming", true, false, 12, false, 12, {"quick step 12 asked, frame {}"}},
      {"both walking", false, true, 11, true, 0,
       {"quick turn asked, frame {}", "quick step 11 ignored (walking), frame {}"}},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset_shared_records();
    // The game's state stays unknown in this test, so aim_on is the one thing that separates the
    // aiming rows from the walking ones.
    input.aim_on = c.aiming;
    input.quick_turn = c.quick_turn;
    input.quick_step = c.quick_step;
    const auto lines = logged_call();
    std::vector<std::string> expected;
    // The pattern is not known at compile time, so fmt needs it wrapped in runtime().
    // harness.frame() is read after the call and is therefore that call's frame.
    for (const std::string& line : c.lines) expected.push_back(fmt::format(fmt::runtime(line), harness.frame()));
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(action_requests().quick_turn_request.load(), c.turn_request);
    EXPECT_EQ(action_requests().quick_step_request.load(), c.step_request);
    // A refused request is used up too; it must not fire later when the state changes.
    EXPECT_FALSE(input.quick_turn);
    EXPECT_FALSE(input.quick_step);
  }
}

TEST_F(Gameplay, RequestsOutsideGameplayOrAfterAStopAreDropped) {
  input.quick_turn = true;
  input.quick_step = 13;
  // Outside gameplay the requests are thrown away, not saved for the return.
  EXPECT_TRUE(logged_call(false).empty());
  EXPECT_FALSE(action_requests().quick_turn_request.load());
  EXPECT_FALSE(input.quick_turn);
  EXPECT_FALSE(input.quick_step);
  input.quick_turn = true;
  cpu.stop_kind = STOP_EXIT;
  EXPECT_TRUE(logged_call().empty());
  EXPECT_FALSE(action_requests().quick_turn_request.load());
}

// ---- Leaving gameplay ----

TEST_F(Gameplay, LeavingGameplayLiftsTheFingersAndEndsAimAndKnife) {
  show(Game::Aiming);
  input.right_held = true;
  input.held_keys = {KEY_SPACE, KEY_W};
  call();
  ASSERT_TRUE(down(2));
  ASSERT_TRUE(down(3));
  // Set by hand so that the checks below prove the clearing, whichever way the state arose.
  input.knife_out = true;
  input.lower_pending = true;
  input.back_key_at = 1.0;
  input.stick_back_far = true;
  action_requests().knife_held = true;
  call(false);
  EXPECT_FALSE(down(2));
  EXPECT_FALSE(down(3));
  EXPECT_FALSE(input.aim_on);
  EXPECT_FALSE(input.knife_out);
  EXPECT_FALSE(input.lower_pending);
  EXPECT_FALSE(input.back_key_at);
  EXPECT_FALSE(input.stick_back_far);
  EXPECT_FALSE(action_requests().knife_held.load());
  // The aim press stays latched until the button is released.
  EXPECT_EQ(input.pressed_actions.count("aim"), 1u);
}

TEST_F(Gameplay, FocusLostInGameplayTapsThePhoneAndNothingElse) {
  input.focus_lost_in_gameplay = true;
  // F is pressed in the same call to show that the pause wins: the knife stays away and finger 5
  // is free for the phone.
  input.held_keys = {KEY_F};
  EXPECT_EQ(logged_call(), (std::vector<std::string>{"focus lost: phone (pause), frame 101"}));
  expect_at(5, 30, 30);
  EXPECT_FALSE(input.knife_out);
  EXPECT_FALSE(input.focus_lost_in_gameplay);
}

// ---- Mouse capture ----

TEST_F(Gameplay, TheMouseIsCapturedInGameplayAndLetGoOnAScreenOrFocusLoss) {
  call();
  EXPECT_EQ(window().sdl.mouse_captured, 1);
  // No gameplay and no known screen: it stays captured.
  call(false);
  EXPECT_EQ(window().sdl.mouse_captured, 1);
  EXPECT_FALSE(input.warp);
  // A known screen lets it go, to the centre.
  harness.set_now(2.0);
  // The next call runs at frame() + 1 and stamps are one past their frame, so this reads as seen
  // in that very frame.
  watched_screens()[0].stamp.store(harness.frame() + 2);
  call(false);
  EXPECT_EQ(window().sdl.mouse_captured, 0);
  ASSERT_TRUE(input.warp);
  EXPECT_EQ(input.warp->time, 2.0);
  // The middle of the 480 by 320 window; the time is the harness clock set above.
  EXPECT_EQ(input.warp->x, 240);
  EXPECT_EQ(input.warp->y, 160);
  // Cleared so that a second warp would be noticed. The mouse is free by now, so the next call
  // must not ask for one.
  input.warp.reset();
  call(false);
  EXPECT_EQ(window().sdl.mouse_captured, 0);
  EXPECT_FALSE(input.warp);
  // Focus loss lets go even in gameplay; only a captured mouse warps.
  call();
  input.focus_lost = true;
  call();
  EXPECT_EQ(window().sdl.mouse_captured, 0);
  EXPECT_TRUE(input.warp);
  input.warp.reset();
  call();
  EXPECT_FALSE(input.warp);
}

// The take screen wants the pointer while its prompt reports itself and on
// the in-game frames that show its buttons; the game's own choice frames
// keep the mouse captured.
TEST_F(Gameplay, TheTakeScreensReportsLetTheMouseGo) {
  NativeScreens& native = native_screens();
  // How many frames before the screen-side call the report came; 0 none.
  struct Case {
    const char* name;
    uint64_t prompt_ago;
    uint32_t game_frame;
    uint64_t game_frame_ago;
    uint8_t captured;
  };
  for (const Case& c : {Case{"nothing reported", 0, 0, 0, 1}, Case{"the prompt", 1, 0, 0, 0},
                        Case{"a button frame", 0, 6, 1, 0}, Case{"another frame", 0, 5, 1, 1},
                        Case{"a button frame long ago", 0, 6, 6, 1}}) {
    SCOPED_TRACE(c.name);
    // A gameplay call first, because the mouse must be captured again before each case can show
    // whether it is let go.
    call();
    ASSERT_EQ(window().sdl.mouse_captured, 1);
    const uint64_t next = harness.frame() + 1;
    // Gives the stamp that a report `prompt_ago` frames before the coming call would have left.
    // With next = 102 and 1 frame ago it is 102, the stamp of frame 101.
    take_state().prompt_seen = c.prompt_ago ? next + 1 - c.prompt_ago : 0;
    native.last_offer_state = c.game_frame;
    native.case_full_stamp = c.game_frame_ago ? next + 1 - c.game_frame_ago : 0;
    call(false);
    EXPECT_EQ(window().sdl.mouse_captured, c.captured);
  }
  // SetUp does not clear these shared records, so they are put back here for later tests.
  take_state().prompt_seen = 0;
  native.last_offer_state = 0;
  native.case_full_stamp = 0;
}

// ---- Interact, reload, phone and help ----

TEST_F(Gameplay, InteractAsksTheHookTouchesOrIsIgnored) {
  show(Game::Walking);
  show_action_icon(true);
  current_action_id = 0x1234;
  current_action_flag = 1;
  input.held_keys = {KEY_E};
  EXPECT_EQ(logged_call(), (std::vector<std::string>{"action icon shown, frame 101", "interact, frame 101"}));
  // With the action's flag set the request goes to the hook and no finger is used.
  EXPECT_TRUE(action_requests().interact_request.load());
  EXPECT_FALSE(down(5));
  // The hook refuses (no flag): a touch at the aim point.
  action_requests().interact_request = false;
  current_action_flag = 0;
  input.held_keys.clear();
  // A call with E released, so that the next press counts as new.
  call();
  input.held_keys = {KEY_E};
  EXPECT_EQ(logged_call(), (std::vector<std::string>{"interact (touch), frame 103"}));
  expect_at(5, 435, 192);
  ASSERT_TRUE(input.acted_action);
  EXPECT_EQ(input.acted_action->hash, 0x1234u);
  EXPECT_EQ(input.acted_action->frame, 103u);
  // With the controls picture shown the press is latched and ignored.
  input.held_keys.clear();
  call();
  toggle_controls_picture();
  input.held_keys = {KEY_E};
  EXPECT_EQ(logged_call(), (std::vector<std::string>{"interact ignored (controls picture)"}));
  EXPECT_EQ(input.pressed_actions.count("interact"), 1u);
  // The ignored press was latched, so holding E on does not log it again.
  EXPECT_TRUE(logged_call().empty());
}

TEST_F(Gameplay, InteractDoneRecordsTheOfferedAction) {
  current_action_id = 0x4321;
  action_requests().interact_done = true;
  call();
  ASSERT_TRUE(input.acted_action);
  EXPECT_EQ(input.acted_action->hash, 0x4321u);
  // The report is consumed by the call, so one finished interaction is recorded once.
  EXPECT_FALSE(action_requests().interact_done.load());
}

TEST_F(Gameplay, ReloadHelpAndEscape) {
  input.held_keys = {KEY_R};
  call();
  // exchange both reads and clears the request, so the next check can see only a newly made one.
  EXPECT_TRUE(action_requests().reload_request.exchange(false));
  call();
  EXPECT_FALSE(action_requests().reload_request.load()) << "once per press";
  input.held_keys = {KEY_F1};
  call();
  EXPECT_TRUE(controls_picture_shown());
  call();
  EXPECT_TRUE(controls_picture_shown()) << "F1 toggles once per press";
  input.held_keys = {KEY_R};
  // F1 replaced R in the held keys, which released the reload latch. This is therefore a new
  // press, and it is the picture that stops it.
  call();
  EXPECT_FALSE(action_requests().reload_request.load()) << "no reload under the picture";
  EXPECT_EQ(input.pressed_actions.count("reload"), 1u);
  input.held_keys = {KEY_ESCAPE};
  call();
  EXPECT_FALSE(controls_picture_shown());
  toggle_controls_picture();
  call();
  EXPECT_FALSE(controls_picture_shown()) << "Escape hides in every call";
  input.held_keys.clear();
  input.held_buttons = {BUTTON_START};
  // Start shares the phone action with Tab. It is the eighth call of the test, hence frame 108.
  EXPECT_EQ(logged_call(), (std::vector<std::string>{"phone, frame 108"}));
}

}  // namespace
}  // namespace zuk::run
