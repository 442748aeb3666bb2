// The Steam controller state and the ZUK_KBM_TRACE lines. The variable is
// read once per process: the *Env tests run in runs of their own with it
// set (tests/run/input/CMakeLists.txt).

#include <set>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "gfx/window.h"
#include "input/steam_kbm.h"

namespace zuk::run {
namespace {

SDL_Event key(uint32_t type, SDL_Scancode scancode, uint8_t repeat = 0) {
  // Zeroes the whole union, so fields a helper does not set read as 0 in the trace.
  SDL_Event event{};
  event.type = type;
  event.key.keysym.scancode = scancode;
  event.key.repeat = repeat;
  return event;
}

SDL_Event mouse_button(uint32_t type, uint8_t button, uint32_t mouse) {
  SDL_Event event{};
  event.type = type;
  event.button.button = button;
  event.button.which = mouse;
  return event;
}

SDL_Event wheel(int32_t y, uint32_t direction) {
  SDL_Event event{};
  event.type = SDL_MOUSEWHEEL;
  event.wheel.y = y;
  event.wheel.direction = direction;
  event.wheel.which = 2;
  return event;
}

// Everything the trace writes for one scripted pass of the pump.
std::string trace_one_pass() {
  // One filter serves the whole pass, because axis and trackpad lines are written only when the
  // state it remembers changes.
  SteamKbmFilter filter;
  testing::internal::CaptureStdout();
  // 6554 still counts as centred and writes nothing; 6555 on the next call is the first value that
  // does.
  steam_kbm_note_axis(filter, 0, 6554, 1.5);
  steam_kbm_note_axis(filter, 0, 6555, 1.5);
  // Swinging to the other side stays off centre, so there is no new line.
  steam_kbm_note_axis(filter, 0, -6555, 1.5);
  // Axis 5 is a trigger with a lower limit than the sticks, and its state is separate from that of
  // axis 0.
  steam_kbm_note_axis(filter, 5, 3278, 1.5);
  steam_kbm_note_axis(filter, 0, 0, 1.5);
  steam_kbm_note_trackpad(filter, 1, 0, 1, 1.25);
  // The same finger reported again, and then with state 2, adds no line; only the first touch and
  // the final state 0 do.
  steam_kbm_note_trackpad(filter, 1, 0, 1, 1.25);
  steam_kbm_note_trackpad(filter, 1, 0, 2, 1.25);
  steam_kbm_note_trackpad(filter, 1, 0, 0, 1.25);
  kbm_trace_event(key(SDL_KEYDOWN, SDL_SCANCODE_RETURN), 2);
  // A key repeat is left out of the trace.
  kbm_trace_event(key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, 1), 2);
  // Times are printed to three decimals, so 2.0006 shows as 2.001.
  kbm_trace_event(key(SDL_KEYUP, SDL_SCANCODE_RETURN), 2.0006);
  kbm_trace_event(key(SDL_KEYDOWN, SDL_SCANCODE_UNKNOWN), 2);
  kbm_trace_event(key(SDL_KEYDOWN, SDL_SCANCODE_1), 2);
  kbm_trace_event(mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 0), 3);
  // SDL_TOUCH_MOUSEID is -1 as an unsigned 32-bit number, which the trace prints as 4294967295.
  kbm_trace_event(mouse_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_X2, SDL_TOUCH_MOUSEID), 3);
  // 9 is past SDL_BUTTON_X2, the last button with a name, and is traced as Unknown.
  kbm_trace_event(mouse_button(SDL_MOUSEBUTTONDOWN, 9, 0), 3);
  // The trace prints y as it arrives: a flipped direction does not turn -1 into 1.
  kbm_trace_event(wheel(-1, SDL_MOUSEWHEEL_FLIPPED), 3);
  SDL_Event other{};
  // Mouse motion is an event type the trace passes over.
  other.type = SDL_MOUSEMOTION;
  kbm_trace_event(other, 3);
  // The time comes first here, then the controller and the button; the right trackpad call below
  // takes its time last.
  kbm_trace_controller(4, 3, 9);
  kbm_trace_right_trackpad(0.1f, -0.25f, 4);
  kbm_trace_trackpad_count(3, 2);
  return testing::internal::GetCapturedStdout();
}

TEST(SteamKbm, SticksAndTriggersHaveTheirThresholds) {
  struct Case {
    const char* name;
    uint32_t axis;
    int16_t value;
    bool off;
  };
  // Axes 0 to 3 are sticks and count in both directions; 4 and 5 are triggers and count only when
  // positive, so -32768 leaves one unpressed. Each limit is tested on both sides, as the limit
  // value itself is not enough.
  const Case cases[] = {
      {"a stick at 6554 is centred", 0, 6554, false},
      {"a stick at 6555 is off centre", 1, 6555, true},
      {"a stick at -6554 is centred", 2, -6554, false},
      {"a stick at -6555 is off centre", 3, -6555, true},
      {"a stick at the bottom", 3, -32768, true},
      {"a trigger at 3277 is not pressed", 4, 3277, false},
      {"a trigger at 3278 is pressed", 5, 3278, true},
      {"a trigger pushed below centre", 5, -32768, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh filter for each case, so that no axis starts off centre from the one before.
    SteamKbmFilter filter;
    steam_kbm_note_axis(filter, c.axis, c.value, 0);
    EXPECT_EQ(filter.axis_off_centre[c.axis], c.off);
  }
  SteamKbmFilter filter;
  // There are six axes, 0 to 5. Axis 6 must be ignored even at full deflection, since it has no
  // slot in the array.
  steam_kbm_note_axis(filter, 6, 32767, 0);
  EXPECT_EQ(filter.axis_off_centre, (std::array<bool, 6>{}));
}

TEST(SteamKbm, TrackpadFingersAreNotedOnceAndLetGoWhole) {
  SteamKbmFilter filter;
  using Pairs = std::vector<SteamKbmFilter::PadFinger>;
  steam_kbm_note_trackpad(filter, 1, 0, 1, 0);
  steam_kbm_note_trackpad(filter, 1, 0, 1, 0);
  steam_kbm_note_trackpad(filter, 0, 2, 1, 0);
  steam_kbm_note_trackpad(filter, 0, 2, 2, 0);
  // The repeated touch and the state 2 report add no pairs, and the pairs stay in the order of
  // first touch.
  EXPECT_EQ(filter.touched_pairs, (Pairs{{1, 0}, {0, 2}}));
  // Noting touches does not produce a duplicate, so one is put in by hand. Letting go must then
  // remove both copies of {1, 0} and leave {0, 2} alone.
  filter.touched_pairs.push_back({1, 0});
  steam_kbm_note_trackpad(filter, 1, 0, 0, 0);
  EXPECT_EQ(filter.touched_pairs, (Pairs{{0, 2}}));
}

TEST(SteamKbm, EveryScancodeHasOneSymbol) {
  struct Case {
    uint32_t scancode;
    std::optional<std::string_view> symbol;
  };
  // Scancode 0, a number without a key such as 3, and the first number past the table give no
  // symbol rather than an empty one.
  const Case cases[] = {
      {SDL_SCANCODE_RETURN, "Return"},  {SDL_SCANCODE_ESCAPE, "Escape"}, {SDL_SCANCODE_SPACE, "Space"},
      {SDL_SCANCODE_KP_ENTER, "KpEnter"}, {SDL_SCANCODE_LSHIFT, "LShift"}, {SDL_SCANCODE_1, "Num1"},
      {SDL_SCANCODE_0, "Num0"},         {SDL_SCANCODE_A, "A"},           {SDL_SCANCODE_PAGEUP, "PageUp"},
      {SDL_SCANCODE_UNKNOWN, std::nullopt}, {3, std::nullopt},          {SDL_NUM_SCANCODES, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scancode);
    EXPECT_EQ(scancode_symbol(c.scancode), c.symbol);
  }
  // Every scancode SDL names has a symbol of its own; some without a name
  // in SDL have one too.
  std::set<std::string_view> symbols;
  // Starts at 1 because 0 is SDL_SCANCODE_UNKNOWN, which has no symbol.
  for (uint32_t scancode = 1; scancode < SDL_NUM_SCANCODES; ++scancode) {
    const std::string_view sdl_name = SDL_GetScancodeName(SDL_Scancode(scancode));
    const auto symbol = scancode_symbol(scancode);
    SCOPED_TRACE(scancode);
    // The check runs one way only: a name in SDL requires a symbol, but a symbol does not require
    // a name.
    EXPECT_TRUE(symbol || sdl_name.empty());
    if (symbol) {
      // insert reports false for a string already in the set, so two scancodes sharing a symbol
      // fail here.
      EXPECT_TRUE(symbols.insert(*symbol).second);
    }
  }
}

// The same calls as in the traced run, so an empty capture covers every kind of trace line at
// once.
TEST(SteamKbm, WithoutTheVariableNothingIsTraced) { EXPECT_EQ(trace_one_pass(), ""); }

TEST(KbmTraceOtherEnv, AValueOtherThanOneTracesNothing) { EXPECT_EQ(trace_one_pass(), ""); }

// The expected text lists only the calls that write, in call order. Return appears twice, down and
// up, because its repeat is dropped, and an unknown scancode is written as None.
TEST(KbmTraceEnv, TheTraceWritesItsLines) {
  EXPECT_EQ(trace_one_pass(),
            "kbm: 1.500 controller axis 0 off centre\n"
            "kbm: 1.500 controller axis 5 off centre\n"
            "kbm: 1.500 controller axis 0 centred\n"
            "kbm: 1.250 controller trackpad 1 touched\n"
            "kbm: 1.250 controller trackpad 1 let go\n"
            "kbm: 2.000 key Some(Return) down\n"
            "kbm: 2.001 key Some(Return) up\n"
            "kbm: 2.000 key None down\n"
            "kbm: 2.000 key Some(Num1) down\n"
            "kbm: 3.000 Left button down, mouse 0\n"
            "kbm: 3.000 X2 button up, mouse 4294967295\n"
            "kbm: 3.000 Unknown button down, mouse 0\n"
            "kbm: 3.000 wheel -1, mouse 2\n"
            "kbm: 4.000 controller 3: LeftShoulder\n"
            "kbm: 4.000 right trackpad moved 0.1000,-0.2500\n"
            "kbm: controller 3 has 2 trackpads\n");
}

}  // namespace
}  // namespace zuk::run
