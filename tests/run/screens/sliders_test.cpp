// The option sliders against a stand-in for the game's slider callbacks:
// our reading of the game, not the game.

#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/game_callbacks.h"
#include "input/input.h"
#include "screen_harness.h"
#include "screens/game_screens.h"
#include "screens/option_sliders.h"

namespace zuk::run {
namespace {

using test::kept_registers;
using test::ScreenHarness;
using test::StandInAnswer;

// The address handed to on_trap and sliders_hook below. It selects the slider handling, and the
// last test shows that SLIDER_FUNCTION + 4 does not.
constexpr uint32_t SLIDER_FUNCTION = 0x10AAEC;
// The position in this array is the slider number: a record is matched to a slider by its callback
// address alone, and the same index then picks slider_step_request and slider_state. Reordering
// the addresses would make every case drive the wrong slider.
constexpr uint32_t CALLBACKS[SLIDER_COUNT] = {0x8E2B0, 0x8E474, 0x8E370};
constexpr uint32_t RECORD = 0x340000;
constexpr uint32_t VALUE = 0x340100;

// The match is on the whole label. Another case, a trailing space, a first word alone and an empty
// string each give nullopt, so no near match can move a slider.
TEST(ParseSliderName, ExactLabelsOnly) {
  struct Case {
    std::string text;
    std::optional<uint8_t> expected;
  };
  const std::vector<Case> cases = {
      {"SFX Volume", SLIDER_SOUND_EFFECTS}, {"Music Volume", SLIDER_MUSIC}, {"Brightness", SLIDER_BRIGHTNESS},
      {"sfx volume", std::nullopt},         {"BRIGHTNESS", std::nullopt},   {"Brightness ", std::nullopt},
      {"Music", std::nullopt},              {"", std::nullopt},             {"Invert Y-Axis", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_slider_name(c.text), c.expected);
  }
}

// The game runs its slider function for one slider: a pending step moves
// the value through the slider's callback, clamped to the record's range.
TEST(SlidersHookOurReading, AppliesAPendingStepInsideTheRange) {
  // One run of the slider function. An empty called_with means the callback must not run at all,
  // which is a stronger demand than running it with an unchanged value.
  struct Case {
    std::string name;
    uint8_t slider;
    int32_t minimum, maximum, value, request;
    // What the game's callback stores for the value it is given.
    std::function<int32_t(int32_t)> stores;
    std::optional<int32_t> called_with;
    uint32_t state;
    std::vector<std::string> logged;
  };
  const auto same = [](int32_t v) { return v; };
  // The callback gets the value plus the request, clamped to the range: 3 - 3 = 0 becomes 2 when
  // the minimum is 2. The huge steps need a sum wider than 32 bits, as 9 + INT32_MAX would
  // overflow before the clamp. A value already outside the range is pulled in even with no request
  // (-4 becomes 0), while a minimum above the maximum leaves the value alone.
  const std::vector<Case> cases = {
      {"a step inside", 1, 0, 10, 5, 1, same, 6, SLIDER_INSIDE, {"slider 1: 5 -> 6"}},
      {"+1 at the maximum", 0, 0, 10, 10, 1, same, std::nullopt, SLIDER_AT_MAXIMUM, {}},
      {"-3 at one above the minimum", 0, 2, 10, 3, -3, same, 2, SLIDER_AT_MINIMUM, {"slider 0: 3 -> 2"}},
      {"the log carries what the game stored", 2, 0, 100, 50, 1, [](int32_t) { return 55; }, 51, SLIDER_INSIDE,
       {"slider 2: 50 -> 55"}},
      {"no request, at the minimum", 2, -5, 5, -5, 0, same, std::nullopt, SLIDER_AT_MINIMUM, {}},
      {"a value below the minimum", 1, 0, 10, -4, 0, same, 0, SLIDER_AT_MINIMUM, {"slider 1: -4 -> 0"}},
      {"a huge step stops at the maximum", 0, -10, 10, 9, INT32_MAX, same, 10, SLIDER_AT_MAXIMUM,
       {"slider 0: 9 -> 10"}},
      {"a huge step down stops at the minimum", 0, INT32_MIN + 1, 0, -1, INT32_MIN, same, INT32_MIN + 1,
       SLIDER_AT_MINIMUM, {fmt::format("slider 0: -1 -> {}", INT32_MIN + 1)}},
      {"minimum above maximum", 1, 10, 0, 5, 1, same, std::nullopt, SLIDER_INSIDE, {}},
  };
  // Counts the cases so that every second one has bit 0 set in its callback address.
  uint64_t run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenHarness harness;
    const GuestMemory& memory = harness.memory();
    std::vector<int32_t> given;
    // Acts as the game's callback: it notes the argument from r0 and writes what the case says the
    // game stores. The answer 0xDEAD differs from every stored value, so a log line built from the
    // return value and not from memory would fail.
    harness.stand_in(CALLBACKS[c.slider], std::function<StandInAnswer()>([&] {
                       const int32_t v = int32_t(harness.calls().back().r[0]);
                       given.push_back(v);
                       memory.write_u32(VALUE, uint32_t(c.stores(v)));
                       return StandInAnswer{0xDEAD, false};
                     }));
    // The record holds the address of the value at 0x08, not the value itself. The range follows
    // at 0x0C and 0x10 and the callback at 0x18.
    memory.write_u32(RECORD + 0x08, VALUE);
    memory.write_u32(RECORD + 0x0C, uint32_t(c.minimum));
    memory.write_u32(RECORD + 0x10, uint32_t(c.maximum));
    // The instruction-set bit of the callback is not part of its name.
    memory.write_u32(RECORD + 0x18, CALLBACKS[c.slider] | (run++ % 2));
    memory.write_u32(VALUE, uint32_t(c.value));
    OptionSliders& sliders = option_sliders();
    // The two sliders not under test get the marks 7 and 9, which must still be there afterwards.
    // This catches a request taken from, or a state written to, the wrong index.
    for (size_t i = 0; i < SLIDER_COUNT; ++i) {
      sliders.slider_step_request[i].store(i == c.slider ? c.request : 7);
      sliders.slider_state[i].store(9);
    }
    // The log also holds the lines of earlier cases, so only those added after this point are
    // compared.
    const size_t logged = input_log_lines().size();

    Cpu cpu = harness.cpu({RECORD, 0x22, 0x33, 0x44});
    // The callback changes registers while the hook runs, so they are compared around the whole
    // trap: the game's own code must find them as they were.
    const auto before = kept_registers(cpu);
    EXPECT_EQ(on_trap(&cpu, SLIDER_FUNCTION), 0u);
    EXPECT_EQ(kept_registers(cpu), before);

    EXPECT_EQ(given, c.called_with ? std::vector<int32_t>{*c.called_with} : std::vector<int32_t>{});
    const std::vector<std::string> lines = input_log_lines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + std::ptrdiff_t(logged), lines.end()), c.logged);
    for (size_t i = 0; i < SLIDER_COUNT; ++i) {
      SCOPED_TRACE(i);
      // The request is used up even when it moves nothing, as with +1 at the maximum. A request
      // left standing would be applied on a later run.
      EXPECT_EQ(sliders.slider_step_request[i].load(), i == c.slider ? 0 : 7);
      EXPECT_EQ(sliders.slider_state[i].load(), i == c.slider ? c.state : 9u);
    }
  }
}

// Only the slider function, and only a record of one of the three sliders,
// takes a request.
TEST(SlidersHookOurReading, OtherRecordsAndFunctionsLeaveTheRequests) {
  ScreenHarness harness;
  const GuestMemory& memory = harness.memory();
  // All three callbacks can be called here, so a wrongly accepted record would show up in
  // harness.calls(), which must be empty at the end.
  for (uint32_t callback : CALLBACKS) harness.stand_in(callback);
  memory.write_u32(RECORD + 0x08, VALUE);
  memory.write_u32(RECORD + 0x0C, 0);
  memory.write_u32(RECORD + 0x10, 10);
  memory.write_u32(VALUE, 5);
  struct Case {
    std::string name;
    uint32_t address;
    uint32_t callback;
  };
  // 0x8E2B4 lies four bytes past the first slider's callback, so a match on a nearby address
  // fails. The last case has a valid record and only the function address is wrong.
  const std::vector<Case> cases = {
      {"another callback", SLIDER_FUNCTION, 0x8E2B4},
      {"no callback", SLIDER_FUNCTION, 0},
      {"another function", SLIDER_FUNCTION + 4, CALLBACKS[0]},
  };
  OptionSliders& sliders = option_sliders();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memory.write_u32(RECORD + 0x18, c.callback);
    for (size_t i = 0; i < SLIDER_COUNT; ++i) {
      // A request of 1 on each slider could be applied, since the value 5 has room to move in 0 to
      // 10. If it stays, the record or the function was refused, not the step.
      sliders.slider_step_request[i].store(1);
      sliders.slider_state[i].store(9);
    }
    Cpu cpu = harness.cpu({RECORD, 0, 0, 0});
    sliders_hook(harness.state(), cpu, c.address);
    for (size_t i = 0; i < SLIDER_COUNT; ++i) {
      EXPECT_EQ(sliders.slider_step_request[i].load(), 1);
      EXPECT_EQ(sliders.slider_state[i].load(), 9u);
    }
  }
  EXPECT_TRUE(harness.calls().empty());
}

}  // namespace
}  // namespace zuk::run
