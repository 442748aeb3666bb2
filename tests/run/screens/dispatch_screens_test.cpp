#include <bit>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gfx/gfx.h"
#include "gfx/gfx_state.h"
#include "core/game_calls.h"
#include "input/bindings.h"
#include "input/dispatch.h"
#include "input/input.h"
#include "input/input_events.h"
#include "input/input_frame.h"
#include "input/scripted_input.h"
#include "screen_harness.h"
#include "screens/screen_addresses.h"
#include "screens/screen_overlays.h"
#include "screens/screen_requests.h"
#include "uikit/touch.h"

namespace zuk::run {
namespace {

constexpr uint32_t KEY_W = 26;
constexpr uint32_t SETTINGS_FUNCTION = 0x9DB26;
constexpr uint32_t RADIO_FUNCTION = 0x9A76C;

// Watch stamps only move forward within a process: these tests run far
// beyond the frames of the others.
constexpr uint64_t BASE_FRAME = 50'000'000;

InputEvent left_button(TouchPhase phase, const Letterbox& box, float x, float y) {
  const TouchPoint at = {box.left + x / 480 * box.width, box.top + y / 320 * box.height};
  return {.kind = InputEventKind::LeftButton, .down = 0, .aux = {0, 0}, .value = uint32_t(phase),
          .second = std::bit_cast<uint32_t>(at.x), .third = std::bit_cast<uint32_t>(at.y)};
}

InputEvent key(uint32_t scancode, bool down) {
  return {.kind = InputEventKind::Key, .down = uint8_t(down), .aux = {0, 0}, .value = scancode};
}

void reset_input_state() {
  InputStateLock lock;
  lock.state() = InputState{};
}

std::vector<std::string> log_lines_since(size_t count) {
  const std::vector<std::string> lines = input_log_lines();
  return {lines.begin() + std::ptrdiff_t(std::min(count, lines.size())), lines.end()};
}

struct ClickCase {
  std::string name;
  uint32_t screen_function;
  TouchPoint point;
  std::string log_line;
  PendingTap press;
  PendingTap release;
};

// A press on a known screen's row or corner button is logged and becomes a
// finger-6 tap at the item's tap point.
TEST(InputDispatchClicks, KnownScreensTurnPressesIntoTaps) {
  test::ScreenHarness harness;
  test::close_native_screens();
  const Letterbox box = letterbox_of(1200, 640);
  uint64_t frame = BASE_FRAME;
  const std::vector<ClickCase> cases = {
      {"a settings row left of its switch", SETTINGS_FUNCTION, {200, 220}, "menu: click Invert Y-Axis",
       {0, 0, 360, 225.5f}, {3, 3, 360, 225.5f}},
      {"the radio's left corner button", RADIO_FUNCTION, {20, 290}, "menu: click skip", {0, 0, 22, 300},
       {3, 3, 22, 300}},
  };
  for (const ClickCase& c : cases) {
    SCOPED_TRACE(c.name);
    frame += 100;
    harness.set_frame(frame);
    stamp_watched_functions(c.screen_function, 0, frame);
    note_corner_button_seen(CornerSide::Left, frame);
    Cpu cpu = harness.cpu();
    InputState state;
    DispatchFrame f(harness.state(), cpu, state);
    f.frame = frame;
    f.now = 1;
    f.box = box;
    const size_t lines = input_log_lines().size();
    handle_input_event(f, left_button(TouchPhase::Began, box, c.point.x, c.point.y));
    ASSERT_EQ(state.pending_taps.size(), 2u);
    EXPECT_EQ(state.pending_taps[0].frame, frame + c.press.frame);
    EXPECT_EQ(state.pending_taps[0].phase, c.press.phase);
    EXPECT_NEAR(state.pending_taps[0].x, c.press.x, 1e-3);
    EXPECT_NEAR(state.pending_taps[0].y, c.press.y, 1e-3);
    EXPECT_EQ(state.pending_taps[1].frame, frame + c.release.frame);
    EXPECT_EQ(state.pending_taps[1].phase, c.release.phase);
    EXPECT_EQ(log_lines_since(lines), std::vector<std::string>{c.log_line + ", frame " + std::to_string(frame)});
    EXPECT_TRUE(state.pointer_shown);
    EXPECT_EQ(state.pointer.set, 1u);
  }
}

TEST(InputDispatchClicks, ResultsScreenPressesAreKeptForItsButtons) {
  test::ScreenHarness harness;
  test::close_native_screens();
  const uint64_t frame = BASE_FRAME + 1000;
  harness.set_frame(frame);
  native_screens().results.open.store(true);
  native_screens().results.seen.store(frame + 1);
  const Letterbox box = letterbox_of(960, 640);
  Cpu cpu = harness.cpu();
  InputState state;
  DispatchFrame f(harness.state(), cpu, state);
  f.frame = frame;
  f.box = box;
  handle_input_event(f, left_button(TouchPhase::Began, box, 120, 300));
  EXPECT_EQ(state.screen_press.set, 1u);
  EXPECT_NEAR(state.screen_press.x, 120, 1e-3);
  EXPECT_NEAR(state.screen_press.y, 300, 1e-3);
  EXPECT_TRUE(state.pending_taps.empty());
  // In gameplay a press while aiming fires, whatever screen is known.
  state = {};
  state.right_held = true;
  f.gameplay_up = true;
  handle_input_event(f, left_button(TouchPhase::Began, box, 120, 300));
  EXPECT_TRUE(state.fire_held);
  EXPECT_EQ(state.screen_press.set, 0u);
  handle_input_event(f, left_button(TouchPhase::Ended, box, 120, 300));
  EXPECT_FALSE(state.fire_held);
  test::close_native_screens();
}

// The HUD function's stamp within 5 frames makes gameplay, unless a native
// screen is up over it.
TEST(InputDispatchSwitch, GameplayNeedsTheHudAndNoNativeScreen) {
  test::ScreenHarness harness;
  test::close_native_screens();
  const uint64_t frame = BASE_FRAME + 2000;
  stamp_watched_functions(ACTION_SCREEN_FUNCTION, 0, frame);
  EXPECT_TRUE(gameplay_owns_input(harness.state(), frame));
  EXPECT_TRUE(gameplay_owns_input(harness.state(), frame + 5));
  EXPECT_FALSE(gameplay_owns_input(harness.state(), frame + 6));
  ScreenOverlayFake fake;
  fake.stamps.dead = frame + 1;
  set_screen_overlay_fake(&fake);
  EXPECT_FALSE(gameplay_owns_input(harness.state(), frame));
  fake.stamps = {};
  fake.shop = {.up = true, .index = 6};
  EXPECT_FALSE(gameplay_owns_input(harness.state(), frame));
  fake.shop = {.up = true, .index = 7};
  EXPECT_TRUE(gameplay_owns_input(harness.state(), frame));
  set_screen_overlay_fake(nullptr);
}

// Into gameplay with W held: W is suppressed until released, the switch is
// logged and the gameplay overlays are published under mode 0; out of
// gameplay the screens publish under their own mode and the pointer goes.
TEST(InputDispatchSwitch, KeysHeldAtTheSwitchWaitForTheirRelease) {
  test::ScreenHarness harness;
  test::close_native_screens();
  reset_input_state();
  GfxWindow& window = *window_of(harness.state());
  uint64_t frame = BASE_FRAME + 3000;
  harness.set_frame(frame);
  stamp_watched_functions(ACTION_SCREEN_FUNCTION, 0, frame);
  const size_t lines = input_log_lines().size();
  Cpu cpu = harness.cpu();
  dispatch_input(harness.state(), cpu, {key(KEY_W, true)});
  {
    InputStateLock lock;
    const InputState& state = lock.state();
    EXPECT_TRUE(state.was_gameplay);
    EXPECT_TRUE(state.held_keys.contains(KEY_W));
    EXPECT_FALSE(key_active(state, KEY_W));
    EXPECT_EQ(state.quit_dialog_state, 2);
  }
  EXPECT_EQ(window.overlay_screen, 0);
  EXPECT_FALSE(window.pointer_pos);
  EXPECT_LE(window.hidden_range.first, window.hidden_range.second);
  EXPECT_LE(window.screen_items_end, window.overlay_cmds.size());
  EXPECT_EQ(screen_cells().hud_screen_mode.load(), 1);

  // Released and pressed again, it counts.
  frame += 1;
  harness.set_frame(frame);
  dispatch_input(harness.state(), cpu, {key(KEY_W, false)});
  dispatch_input(harness.state(), cpu, {key(KEY_W, true)});
  {
    InputStateLock lock;
    EXPECT_TRUE(key_active(lock.state(), KEY_W));
    lock.state().pointer = {1, 10, 10};
    lock.state().pointer_shown = true;
  }

  frame += 50;
  harness.set_frame(frame);
  dispatch_input(harness.state(), cpu, {});
  {
    InputStateLock lock;
    const InputState& state = lock.state();
    EXPECT_FALSE(state.was_gameplay);
    EXPECT_FALSE(key_active(state, KEY_W));
    EXPECT_EQ(state.pointer.set, 0u);
    EXPECT_FALSE(state.pointer_shown);
  }
  EXPECT_EQ(window.overlay_screen, 6);
  EXPECT_EQ(window.screen_items_end, 0u);
  const std::vector<std::string> logged = log_lines_since(lines);
  const std::vector<std::string> switches = {"into gameplay, frame " + std::to_string(BASE_FRAME + 3000),
                                             "out of gameplay, frame " + std::to_string(frame)};
  std::vector<std::string> seen;
  for (const std::string& line : logged) {
    if (line.find("gameplay, frame") != std::string::npos) seen.push_back(line);
  }
  EXPECT_EQ(seen, switches);
  reset_input_state();
}

// A guest that stops during an event ends the pass: later events are
// dropped and nothing is published.
TEST(InputDispatchSwitch, AStoppedGuestEndsThePass) {
  test::ScreenHarness harness;
  reset_input_state();
  GfxWindow& window = *window_of(harness.state());
  window.overlay_screen = 9;
  Cpu cpu = harness.cpu();
  cpu.stop_kind = STOP_EXIT;
  dispatch_input(harness.state(), cpu, {key(KEY_W, true), key(4, true)});
  {
    InputStateLock lock;
    EXPECT_EQ(lock.state().held_keys, (std::unordered_set<uint32_t>{KEY_W}));
  }
  EXPECT_EQ(window.overlay_screen, 9);
  window.overlay_screen = 6;
  reset_input_state();
}

// Losing the focus in gameplay ends every finger that is down, lets go of
// the mouse and pauses through the phone; the pass still ends with the lock
// released, so the next pass takes it again.
TEST(InputDispatchSwitch, FocusLossInGameplayEndsEveryFinger) {
  test::ScreenHarness harness;
  test::close_native_screens();
  reset_input_state();
  RuntimeState& runtime = harness.state();
  GfxWindow& window = *window_of(runtime);
  window.sdl.hidden = true;
  window.sdl.mouse_captured = 1;
  const uint64_t frame = BASE_FRAME + 4000;
  harness.set_frame(frame);
  stamp_watched_functions(ACTION_SCREEN_FUNCTION, 0, frame);
  Cpu cpu = harness.cpu();
  dispatch_input(runtime, cpu, {});
  for (uint64_t finger : {3u, 5u}) inject_touch(runtime, cpu, finger, TouchPhase::Began, 100, 200);
  ASSERT_EQ(runtime.uikit.touch_slots[3].down, 1);
  const InputEvent lost{.kind = InputEventKind::Focus, .down = 0};
  dispatch_input(runtime, cpu, {key(KEY_W, true), lost});
  EXPECT_EQ(runtime.uikit.touch_slots[3].down, 0);
  EXPECT_EQ(window.sdl.mouse_captured, 0);
  // The gameplay controls take the loss in the same pass: finger 5 goes
  // down again on the phone, which pauses the game.
  const std::vector<test::RecordedTouch>& touches = harness.touches();
  ASSERT_GE(touches.size(), 2u);
  EXPECT_EQ(touches[touches.size() - 2].finger, 5u);
  EXPECT_EQ(touches[touches.size() - 2].phase, TouchPhase::Ended);
  EXPECT_EQ(touches.back().finger, 5u);
  EXPECT_EQ(touches.back().phase, TouchPhase::Began);
  {
    InputStateLock lock;
    EXPECT_TRUE(lock.state().focus_lost);
    EXPECT_FALSE(lock.state().focus_lost_in_gameplay);
    EXPECT_TRUE(lock.state().held_keys.empty());
  }
  EXPECT_EQ(window.sdl.cursor_shown, 1);
  const InputEvent got{.kind = InputEventKind::Focus, .down = 1};
  dispatch_input(runtime, cpu, {got});
  EXPECT_EQ(window.sdl.cursor_shown, 0);
  window.sdl = SdlWindow{};
  reset_input_state();
}

// A scripted key joins the pass's events at its frame and lets go at its
// end, as a key of the window would.
TEST(InputDispatchScripted, DueScriptedKeysFollowTheWindowsEvents) {
  test::ScreenHarness harness;
  test::close_native_screens();
  reset_input_state();
  parse_key_options({});
  RuntimeState& runtime = harness.state();
  const uint64_t frame = BASE_FRAME + 6000;
  queue_scripted_input(frame + 1, frame + 3, "W");
  Cpu cpu = harness.cpu();
  const auto held = [] {
    InputStateLock lock;
    return lock.state().held_keys.count(KEY_W) != 0;
  };
  std::vector<bool> seen;
  for (uint64_t f = frame; f <= frame + 4; ++f) {
    harness.set_frame(f);
    dispatch_input(runtime, cpu, {});
    seen.push_back(held());
  }
  EXPECT_EQ(seen, (std::vector<bool>{false, true, true, false, false}));
  parse_key_options({});
  reset_input_state();
}

// A game function reached from a touch the dispatcher plays must never
// take the input lock: if one did, the pass would stop loudly instead of
// hanging on its own lock.
void call_a_locking_game_function_under_the_lock() {
  test::ScreenHarness harness;
  constexpr uint32_t HOOKED = 0xA5428;
  harness.stand_in_code(HOOKED, [](Cpu&) { InputStateLock again; });
  Cpu cpu = harness.cpu();
  InputStateLock held;
  const std::array<uint32_t, 1> args = {0};
  call_guest_function(cpu, HOOKED, args);
}

TEST(InputDispatchLockDeathTest, AGuestFunctionTakingTheLockStops) {
  EXPECT_DEATH(call_a_locking_game_function_under_the_lock(), "input state: locked again by the thread that holds it");
}

TEST(InputFrame, FieldsCarryTheWindowNames) {
  InputState state;
  state.pointer = {1, 240, 160};
  state.pointer_shown = true;
  state.controller_scheme = true;
  const Letterbox box = letterbox_of(1200, 640);
  const SelectionRect selection{1, 10, 20, 30, 40};
  std::vector<OverlayCmd> list(5, OverlayCmd{});
  // The same names in the published fields and in the window.
  auto expect_published = [&](const auto& record) {
    EXPECT_EQ(record.overlay_cmds.size(), 5u);
    EXPECT_EQ(record.screen_items_end, 4u);
    EXPECT_EQ(record.overlay_screen, 3);
    EXPECT_EQ(record.hidden_range, (std::pair<uint64_t, uint64_t>{1, 2}));
    EXPECT_EQ(record.selection_default, selection);
    EXPECT_EQ(record.glyph_style, 1);
    EXPECT_EQ(record.track_system_mouse, 1);
    ASSERT_TRUE(record.pointer_pos);
    EXPECT_FLOAT_EQ(record.pointer_pos->x, 600);
    EXPECT_FLOAT_EQ(record.pointer_pos->y, 320);
  };
  InputFrameFields fields = input_frame_fields(state, box, list, 4, 3, selection, 1, 2, true);
  expect_published(fields);

  struct Hidden {
    std::string name;
    InputState state;
    bool draw_pointer;
  };
  InputState placed = state;
  placed.pointer_placed = true;
  EXPECT_EQ(input_frame_fields(placed, box, {}, 0, 0, {}, 0, 0, true).track_system_mouse, 0);
  InputState unset = state, hidden = state, unfocused = state;
  unset.pointer.set = 0;
  hidden.pointer_shown = false;
  unfocused.focus_lost = true;
  const std::vector<Hidden> cases = {
      {"not asked for", state, false}, {"never placed", unset, true}, {"hidden", hidden, true},
      {"no focus", unfocused, true}};
  for (const Hidden& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(input_frame_fields(c.state, box, {}, 0, 0, {}, 0, 0, c.draw_pointer).pointer_pos);
  }
  EXPECT_FALSE(input_frame_fields(state, std::nullopt, {}, 0, 0, {}, 0, 0, true).pointer_pos);

  GfxWindow window;
  window.pointer_pos = PointerPosition{1, 1};
  store_input_frame(window, std::move(fields));
  expect_published(window);
}

}  // namespace
}  // namespace zuk::run
