// The take screen against stand-ins for the game's take functions: our
// reading of the game, not the game.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/game_callbacks.h"
#include "gfx/gfx_assemble.h"
#include "input/input.h"
#include "screen_harness.h"
#include "screens/screen_overlays.h"
#include "screens/screen_tracking.h"
#include "screens/take_screen.h"

namespace zuk::run {
namespace {

using test::close_native_screens;
using test::GuestCallRecord;
using test::kept_registers;
using test::ScreenHarness;

constexpr uint32_t TAKE_SCREEN = 0xCB258;
constexpr uint32_t TAKE_FRAME = 0xDED7C;
constexpr uint32_t TAKE_PROMPT = 0xC5CC4;
constexpr uint32_t TAKE_CHOICE = 0xCB560;

// The screen object the game passes in r1, its method table, and the offer
// object it passes in r0.
constexpr uint32_t SCREEN_OBJECT = 0x310000;
constexpr uint32_t SCREEN_METHODS = 0x310100;
constexpr uint32_t OFFER_OBJECT = 0x320000;
constexpr uint32_t STATE_METHOD = 0x330018;
constexpr uint32_t FRAME_METHOD = 0x330010;

constexpr uint8_t OK = TAKE_CHOICE_OK, USE = TAKE_CHOICE_USE, TAKE = TAKE_CHOICE_TAKE, LEAVE = TAKE_CHOICE_LEAVE;

// The input log's lines since `from` lines were kept.
std::vector<std::string> log_since(size_t from) {
  std::vector<std::string> lines = input_log_lines();
  return std::vector<std::string>(lines.begin() + std::ptrdiff_t(std::min(from, lines.size())), lines.end());
}

// A take screen whose state method answers `states` in turn, and a frame
// method answering `frames` in turn.
struct TakeGame {
  ScreenHarness harness;

  TakeGame(std::vector<uint32_t> states, std::vector<uint32_t> frames = {0}) {
    close_native_screens();
    harness.state_method(STATE_METHOD, std::move(states));
    harness.state_method(FRAME_METHOD, std::move(frames));
    harness.stand_in(TAKE_CHOICE);
    harness.lay_screen_object(SCREEN_OBJECT, SCREEN_METHODS, {0, 0, 0, 0, FRAME_METHOD, 0, STATE_METHOD});
  }

  // The game calls one take function at the frame; the registers come back
  // as they went in.
  void call(uint32_t address, uint64_t frame) {
    harness.set_frame(frame);
    Cpu cpu = harness.cpu({OFFER_OBJECT, SCREEN_OBJECT, 0x77, 0x88});
    const auto before = kept_registers(cpu);
    EXPECT_EQ(on_trap(&cpu, address), 0u);
    EXPECT_EQ(kept_registers(cpu), before);
  }

  std::vector<GuestCallRecord> choices() const {
    std::vector<GuestCallRecord> found;
    for (const GuestCallRecord& call : harness.calls()) {
      if (call.address == TAKE_CHOICE) found.push_back(call);
    }
    return found;
  }
};

void post_press(uint8_t choice, uint32_t generation) {
  take_state().pending_generation.store(generation);
  take_state().pending_button.store(choice + 1u);
}

TEST(TakeHookOurReading, OpensIsUpAndCloses) {
  TakeGame game({1, 3, 3, 2, 2});
  NativeScreens& native = native_screens();
  const size_t logged = input_log_lines().size();
  const uint32_t opened = take_state().opened.load();
  native.take_selection.store(3);

  game.call(TAKE_SCREEN, 100);
  EXPECT_TRUE(native.take.open.load());
  EXPECT_EQ(native.take.seen.load(), 101u);
  EXPECT_EQ(native.take_object.load(), OFFER_OBJECT);
  EXPECT_EQ(native.take_selection.load(), 0u);
  EXPECT_EQ(take_state().opened.load(), opened + 1);
  EXPECT_EQ(current_screen(100), screen_layout("take"));

  game.call(TAKE_SCREEN, 104);
  game.call(TAKE_SCREEN, 105);
  EXPECT_EQ(native.take.seen.load(), 106u);
  EXPECT_EQ(current_screen(115), screen_layout("take"));
  EXPECT_NE(current_screen(116), screen_layout("take"));

  game.call(TAKE_SCREEN, 107);
  // A second close of the same screen is not another close.
  game.call(TAKE_SCREEN, 109);
  EXPECT_FALSE(native.take.open.load());
  EXPECT_EQ(native.take.closed_at.load(), 108u);
  EXPECT_NE(current_screen(107), screen_layout("take"));
  EXPECT_EQ(take_state().opened.load(), opened + 1);
  EXPECT_EQ(log_since(logged), (std::vector<std::string>{"take screen opens, frame 100", "take screen closes, frame 107"}));
  // The state method got the screen object in r0.
  ASSERT_FALSE(game.harness.calls().empty());
  EXPECT_EQ(game.harness.calls().front().r[0], SCREEN_OBJECT);
  EXPECT_EQ(game.harness.calls().front().r[1], SCREEN_OBJECT);
  EXPECT_TRUE(game.choices().empty());
}

// The press reaches the game's choice function once, with the screen's r0,
// the choice and the screen object, and only for the screen it was posted
// during.
TEST(TakeHookOurReading, APressReachesOnlyTheScreenItWasPostedFor) {
  struct Case {
    std::string name;
    // Post presses between the calls of the scripted screens, given the
    // open count at the time.
    std::function<void(uint32_t generation)> after_open;
    std::function<void(uint32_t generation)> after_close;
    std::function<void(uint32_t generation)> after_reopen;
    std::vector<uint32_t> delivered;
  };
  const auto nothing = [](uint32_t) {};
  const std::vector<Case> cases = {
      {"posted while up", [](uint32_t g) { post_press(LEAVE, g); }, nothing, nothing, {LEAVE}},
      {"a second post replaces the first",
       [](uint32_t g) {
         post_press(TAKE, g);
         post_press(USE, g);
       },
       nothing, nothing, {USE}},
      {"posted before the next take screen opened", nothing, [](uint32_t g) { post_press(TAKE, g); }, nothing, {}},
      {"posted for the screen before", nothing, nothing, [](uint32_t g) { post_press(TAKE, g - 1); }, {}},
      {"posted for the new screen", nothing, nothing, [](uint32_t g) { post_press(OK, g); }, {OK}},
  };
  uint64_t n = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    n += 100;
    // Open, up, close, open again, up, up.
    TakeGame game({1, 3, 2, 1, 3, 3});
    game.call(TAKE_SCREEN, n);
    c.after_open(take_state().opened.load());
    game.call(TAKE_SCREEN, n + 1);
    game.call(TAKE_SCREEN, n + 2);
    c.after_close(take_state().opened.load());
    game.call(TAKE_SCREEN, n + 3);
    c.after_reopen(take_state().opened.load());
    game.call(TAKE_SCREEN, n + 4);
    game.call(TAKE_SCREEN, n + 5);

    std::vector<uint32_t> delivered;
    for (const GuestCallRecord& call : game.choices()) {
      EXPECT_EQ(call.r[0], OFFER_OBJECT);
      EXPECT_EQ(call.r[2], SCREEN_OBJECT);
      delivered.push_back(call.r[1]);
    }
    EXPECT_EQ(delivered, c.delivered);
    EXPECT_EQ(take_state().pending_button.load(), 0u);
  }
}

// The frame method is asked only while the screen is up; a change of the
// in-game frame is logged once, and frame 11 is the full case.
TEST(TakeHookOurReading, InGameFramesAndTheFullCase) {
  TakeGame game({3, 3, 3, 1, 3}, {4, 4, 11, 6});
  const size_t logged = input_log_lines().size();
  NativeScreens& native = native_screens();
  native.last_offer_state.store(0);
  game.call(TAKE_FRAME, 200);
  game.call(TAKE_FRAME, 201);
  EXPECT_EQ(native.last_offer_state.load(), 5u);
  EXPECT_NE(current_screen(201), screen_layout("case full"));
  game.call(TAKE_FRAME, 202);
  EXPECT_EQ(native.case_full_stamp.load(), 203u);
  EXPECT_EQ(current_screen(207), screen_layout("case full"));
  EXPECT_NE(current_screen(208), screen_layout("case full"));
  // Opening is not an up-frame: the frame method is not asked.
  game.call(TAKE_FRAME, 203);
  game.call(TAKE_FRAME, 204);
  EXPECT_EQ(log_since(logged), (std::vector<std::string>{"in-game frame 4, frame 200", "in-game frame 11, frame 202",
                                                          "in-game frame 6, frame 204"}));
  size_t frame_calls = 0;
  for (const GuestCallRecord& call : game.harness.calls()) frame_calls += call.address == FRAME_METHOD;
  EXPECT_EQ(frame_calls, 4u);
  // Neither function opens the screen.
  EXPECT_FALSE(native.take.open.load());
}

TEST(TakeHookOurReading, ThePromptReportsItsUpFrames) {
  TakeGame game({3, 1, 2, 3});
  game.call(TAKE_PROMPT, 300);
  EXPECT_EQ(take_state().prompt_seen.load(), 301u);
  game.call(TAKE_PROMPT, 301);
  game.call(TAKE_PROMPT, 302);
  EXPECT_EQ(take_state().prompt_seen.load(), 301u);
  game.call(TAKE_PROMPT, 303);
  EXPECT_EQ(take_state().prompt_seen.load(), 304u);
  EXPECT_FALSE(native_screens().take.open.load());
}

// A state method that stops the guest leaves the take state alone and the
// game's functions unentered.
TEST(TakeHookOurReading, AStoppedStateMethodChangesNothing) {
  ScreenHarness harness;
  close_native_screens();
  harness.stand_in(STATE_METHOD, {1, true});
  harness.stand_in(FRAME_METHOD, {5});
  harness.lay_screen_object(SCREEN_OBJECT, SCREEN_METHODS, {0, 0, 0, 0, FRAME_METHOD, 0, STATE_METHOD});
  const uint32_t opened = take_state().opened.load();
  for (uint32_t address : {TAKE_SCREEN, TAKE_FRAME, TAKE_PROMPT}) {
    Cpu cpu = harness.cpu({OFFER_OBJECT, SCREEN_OBJECT, 0, 0});
    take_hook(harness.state(), cpu, address, 400);
    EXPECT_NE(cpu.stop_kind, 0u);
  }
  EXPECT_FALSE(native_screens().take.open.load());
  EXPECT_EQ(take_state().opened.load(), opened);
  EXPECT_EQ(harness.called_addresses(), (std::vector<uint32_t>{STATE_METHOD, STATE_METHOD, STATE_METHOD}));
}

// take_button_at hits exactly the highlight presentation draws for each
// button, and nothing above or below the button row.
TEST(TakeButtonAtOurReading, HitsTheDrawnButtons) {
  ScreenHarness harness;
  const uint64_t frame = 500;
  harness.set_frame(frame);
  ScreenOverlayFake fake;
  fake.stamps.take = frame + 1;
  fake.take_object = OFFER_OBJECT;
  set_screen_overlay_fake(&fake);
  struct Case {
    uint8_t set;
    std::vector<uint8_t> choices;
  };
  const std::vector<Case> sets = {{0, {TAKE, LEAVE}}, {1, {TAKE, USE, LEAVE}}, {2, {OK}}};
  std::optional<SelectionRect> leave_with_keys, leave_with_glyphs;
  for (const Case& c : sets) {
    // The offer as presentation reads it: a message, or "Use" offered.
    harness.memory().write_u8(OFFER_OBJECT + 0xC4, c.set == 2);
    harness.memory().write_u32(OFFER_OBJECT + 0xDC, c.set == 1 ? 1 : 0);
    for (bool glyphs : {false, true}) {
      for (uint8_t choice : c.choices) {
        SCOPED_TRACE(testing::Message() << "set " << int(c.set) << " glyphs " << glyphs << " choice " << int(choice));
        fake.take_selection = choice + 1u;
        InputOverlayFrame input;
        input.overlay_screen = 1;
        input.glyph_style = glyphs ? 1 : 0;
        const SelectionRect drawn = assemble_overlays(harness.state(), input, frame).selection;
        ASSERT_EQ(drawn.kind, 1);
        EXPECT_TRUE(take_screen_up());
        const float left = drawn.x, right = drawn.x + drawn.w, mid = drawn.x + drawn.w / 2;
        EXPECT_EQ(take_button_at(c.set, glyphs, left, 260), choice);
        EXPECT_EQ(take_button_at(c.set, glyphs, right - 0.01f, 260), choice);
        EXPECT_NE(take_button_at(c.set, glyphs, left - 0.01f, 260), choice);
        EXPECT_NE(take_button_at(c.set, glyphs, right + 0.01f, 260), choice);
        EXPECT_EQ(take_button_at(c.set, glyphs, mid, 236), choice);
        EXPECT_EQ(take_button_at(c.set, glyphs, mid, 307.99f), choice);
        EXPECT_EQ(take_button_at(c.set, glyphs, mid, 235), std::nullopt);
        EXPECT_EQ(take_button_at(c.set, glyphs, mid, 308), std::nullopt);
        if (c.set == 1 && choice == LEAVE) (glyphs ? leave_with_glyphs : leave_with_keys) = drawn;
      }
    }
  }
  // The name "Esc" is wider than a glyph.
  ASSERT_TRUE(leave_with_keys && leave_with_glyphs);
  EXPECT_GT(leave_with_keys->w, leave_with_glyphs->w);
  EXPECT_NE(take_button_at(1, true, leave_with_keys->x + 0.01f, 260), LEAVE);
  EXPECT_EQ(take_button_at(1, false, leave_with_keys->x + 0.01f, 260), LEAVE);
  EXPECT_EQ(take_button_at(3, false, 240, 260), std::nullopt);

  // Without a take screen presentation draws no take buttons.
  fake.stamps.take = 0;
  assemble_overlays(harness.state(), InputOverlayFrame{}, frame);
  EXPECT_FALSE(take_screen_up());
  set_screen_overlay_fake(nullptr);
}

}  // namespace
}  // namespace zuk::run
