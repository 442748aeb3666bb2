// Scripted input: every --key= form, the silent rejects and the messages, the
// queue by frame and the window events the dispatcher takes from it.

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include <SDL.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "input/scripted_input.h"
#include "input_event_text.h"

namespace zuk::run {
namespace {

constexpr uint64_t TOP = UINT64_MAX;

std::string describe(const ScriptedEvent& e) {
  const float x = std::bit_cast<float>(e.x);
  switch (e.kind) {
    case 0:
      return fmt::format("f{} key {} {}", e.frame, e.x, e.down);
    case 1:
      return fmt::format("f{} button {} {}", e.frame, e.x, e.down);
    case 2:
      return fmt::format("f{} axis {} {}", e.frame, e.x, e.value);
    case 3:
      return fmt::format("f{} right {}", e.frame, e.down);
    case 4:
      return fmt::format("f{} motion {} {}", e.frame, x, e.y);
    case 5:
      return fmt::format("f{} wheel {}", e.frame, int32_t(e.x));
    case 6:
      return fmt::format("f{} swipe {} {}", e.frame, x, e.y);
    case 7:
      return fmt::format("f{} hover {} {}", e.frame, x, e.y);
    case 8:
      return fmt::format("f{} left {} {} {}", e.frame, e.phase, x, e.y);
    case 9:
      return fmt::format("f{} focus {}", e.frame, e.down);
  }
  return "?";
}

struct Parsed {
  std::vector<std::string> events;
  std::string printed;
};

Parsed parse(uint64_t from, uint64_t to, std::string_view script) {
  std::vector<ScriptedEvent> list;
  testing::internal::CaptureStdout();
  parse_key_spec(list, from, to, script);
  Parsed parsed{{}, testing::internal::GetCapturedStdout()};
  for (const ScriptedEvent& event : list) parsed.events.push_back(describe(event));
  return parsed;
}

// The queue's events due at each frame up to `last`, as the dispatcher
// takes them from a window without bars.
std::vector<std::string> due_until(uint64_t last) {
  std::vector<std::string> due;
  for (uint64_t frame = 0; frame <= last; ++frame) {
    for (const InputEvent& event : take_due_scripted_events(frame, letterbox_of(960, 640))) {
      due.push_back(fmt::format("f{} {}", frame, test::describe_input_event(event)));
    }
  }
  return due;
}

using Lines = std::vector<std::string>;

TEST(ScriptedInput, EveryFormQueuesItsEventsInOrder) {
  struct Case {
    const char* name;
    uint64_t from;
    uint64_t to;
    std::string_view script;
    Lines events;
  };
  const Case cases[] = {
      {"a key spans at least one frame", 10, 10, "Return", {"f10 key 40 1", "f11 key 40 0"}},
      {"a key up at TO", 3, 9, "Space", {"f3 key 44 1", "f9 key 44 0"}},
      {"SDL's own key names", 0, 2, "Left Shift", {"f0 key 225 1", "f2 key 225 0"}},
      {"focus lost, then gained", 5, 9, "Unfocus", {"f5 focus 0", "f9 focus 1"}},
      {"a right click holds two frames", 5, 100, "MouseRightClick", {"f5 right 1", "f7 right 0"}},
      {"the right button held", 5, 9, "MouseRight", {"f5 right 1", "f9 right 0"}},
      {"hover", 3, 4, "Hover:240,160", {"f3 hover 240 160"}},
      {"a click holds three frames", 100, 100, "Click:240,160", {"f100 left 0 240 160", "f103 left 3 240 160"}},
      {"a longer click", 0, 10, "Click:1.5,-2e1", {"f0 left 0 1.5 -20", "f10 left 3 1.5 -20"}},
      {"wheel steps", 1, 2, "Wheel:-3", {"f1 wheel -3"}},
      {"wheel with a plus", 1, 2, "Wheel:+2", {"f1 wheel 2"}},
      {"a short drag moves once", 0, 2, "Drag:1,2,3", {"f0 left 0 1 2", "f1 left 1 1 3", "f2 left 3 1 3"}},
      {"drag pieces that do not read are skipped", 0, 2, "Drag:1,x,2,,nan,3",
       {"f0 left 0 1 2", "f1 left 1 1 3", "f2 left 3 1 3"}},
      {"drag with two numbers", 0, 20, "Drag:100,50", {}},
      {"drag with four numbers", 0, 20, "Drag:1,2,3,4", {}},
      {"mouse motion in a one-frame span", 10, 10, "MouseMove:3,0", {"f10 motion 3 0"}},
      {"mouse motion every frame", 4, 7, "MouseMove:-1,2.5", {"f4 motion -1 2.5", "f5 motion -1 2.5", "f6 motion -1 2.5"}},
      {"trackpad motion every frame", 0, 2, "Swipe:0.1,0", {"f0 swipe 0.1 0", "f1 swipe 0.1 0"}},
      {"a controller button", 0, 5, "Pad:a", {"f0 button 0 1", "f5 button 0 0"}},
      {"the last button", 0, 5, "Pad:touchpad", {"f0 button 20 1", "f5 button 20 0"}},
      {"an axis past -1", 0, 1, "Axis:leftx=-2", {"f0 axis 0 -32767", "f1 axis 0 0"}},
      {"half an axis truncates", 0, 1, "Axis:leftx=0.5", {"f0 axis 0 16383", "f1 axis 0 0"}},
      {"an axis without a value is full", 0, 1, "Axis:lefttrigger", {"f0 axis 4 32767", "f1 axis 4 0"}},
      {"a NaN axis value is centred", 0, 1, "Axis:righty=nan", {"f0 axis 3 0", "f1 axis 3 0"}},
      {"an infinite axis value is full", 0, 1, "Axis:rightx=-inf", {"f0 axis 2 -32767", "f1 axis 2 0"}},
      // Far-off frames stay at the last one rather than wrap round to 0.
      {"a key at the last frame", TOP, 0, "Return", {fmt::format("f{} key 40 1", TOP), fmt::format("f{} key 40 0", TOP)}},
      {"a click near the last frame", TOP - 1, 0, "Click:1,2",
       {fmt::format("f{} left 0 1 2", TOP - 1), fmt::format("f{} left 3 1 2", TOP)}},
      {"a right click near the last frame", TOP - 1, 0, "MouseRightClick",
       {fmt::format("f{} right 1", TOP - 1), fmt::format("f{} right 0", TOP)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed parsed = parse(c.from, c.to, c.script);
    EXPECT_EQ(parsed.events, c.events);
    EXPECT_EQ(parsed.printed, "");
  }
}

TEST(ScriptedInput, ScriptsThatDoNotReadSayWhyAndQueueNothing) {
  struct Case {
    const char* name;
    uint64_t to;
    std::string_view script;
    std::string printed;
  };
  const Case cases[] = {
      {"a point of three numbers", 1, "Hover:1,2,3", "--key: bad point 1,2,3\n"},
      {"a point without a comma", 1, "Click:5", "--key: bad point 5\n"},
      {"a point that does not read", 1, "Click:a,1", "--key: bad point a,1\n"},
      {"a mouse move without a comma", 1, "MouseMove:3", "--key: bad mouse move 3\n"},
      {"a trackpad move that does not read", 1, "Swipe:a,b", "--key: bad trackpad move a,b\n"},
      {"a mouse move of NaN", 1, "MouseMove:nan,0", "--key: bad mouse move nan,0\n"},
      {"an infinite swipe", 1, "Swipe:1,-inf", "--key: bad trackpad move 1,-inf\n"},
      {"an infinite point", 1, "Click:inf,1", "--key: bad point inf,1\n"},
      {"an unknown button", 1, "Pad:nothing", "--key: unknown controller button nothing\n"},
      {"an unknown axis", 1, "Axis:bogus=1", "--key: bad axis bogus=1\n"},
      {"an axis value that does not read", 1, "Axis:leftx=x", "--key: bad axis leftx=x\n"},
      {"an unknown key", 1, "NoSuchKey", "--key: unknown key name NoSuchKey\n"},
      {"a wheel whose number does not read", 2, "Wheel:x", "--key: unknown key name Wheel:x\n"},
      {"a wheel past i32", 2, "Wheel:2147483648", "--key: unknown key name Wheel:2147483648\n"},
      // The first colon must be the sixth character.
      {"a longer word before the point", 1, "Hovers:1,2", "--key: unknown key name Hovers:1,2\n"},
      {"words are case-sensitive", 1, "unfocus", "--key: unknown key name unfocus\n"},
      {"a key name cut by a NUL", 1, std::string_view("Return\0x", 8), std::string("--key: unknown key name Return\0x\n", 33)},
      {"a button name cut by a NUL", 1, std::string_view("Pad:a\0x", 7),
       std::string("--key: unknown controller button a\0x\n", 37)},
      // One event per frame: a span past a million frames is refused.
      {"a long mouse move", 1'000'001, "MouseMove:1,1", "--key: span too long 1,1\n"},
      {"a long swipe", 2'000'000, "Swipe:1,1", "--key: span too long 1,1\n"},
      {"a long drag", 1'000'001, "Drag:1,2,3", "--key: span too long 1,2,3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed parsed = parse(0, c.to, c.script);
    EXPECT_EQ(parsed.events, Lines{});
    EXPECT_EQ(parsed.printed, c.printed);
  }
}

TEST(ScriptedInput, DragsSpreadTheirMovesOverTheSpan) {
  const Parsed parsed = parse(0, 20, "Drag:100,50,250");
  Lines expected = {"f0 left 0 100 50"};
  for (int j = 1; j <= 16; ++j) expected.push_back(fmt::format("f{} left 1 100 {}", j, 50 + 12.5 * j));
  expected.push_back("f20 left 3 100 250");
  EXPECT_EQ(parsed.events, expected);
  // The longest span still queues its motion.
  EXPECT_EQ(parse(0, 1'000'000, "MouseMove:1,1").events.size(), 1'000'000u);
}

TEST(ScriptedInput, OptionsReplaceTheQueueAndMalformedOnesAreIgnoredSilently) {
  queue_scripted_input(0, 1, "Escape");
  testing::internal::CaptureStdout();
  parse_key_options({"--key=10-10:Return", "--key=5:Return", "--key=5-x:Return", "--key=-5:Return",
                     "--key=1--2:A", "--key=+-1:A", "--key=18446744073709551616-1:A", "--key=1-2",
                     "--key=-:A", "--Key=1-2:A", "--key 1-2:A", "plain", "--key=+3-+7:A", "--key=2-3:Wheel:1:2"});
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "--key: unknown key name Wheel:1:2\n");
  EXPECT_EQ(due_until(12), (Lines{"f3 key 4 1 shift 0", "f7 key 4 0 shift 0", "f10 key 40 1 shift 0",
                                  "f11 key 40 0 shift 0"}));
}

TEST(ScriptedInput, EventsComeDueByFrameInTheOrderTheyWereAdded) {
  parse_key_options({});
  queue_scripted_input(5, 6, "A");
  queue_scripted_input(5, 6, "B");
  queue_scripted_input(2, 3, "C");
  const Letterbox window = letterbox_of(960, 640);
  EXPECT_TRUE(take_due_scripted_events(1, window).empty());
  // Events whose frame has passed come in the next frame taken.
  Lines at_five;
  for (const InputEvent& event : take_due_scripted_events(5, window)) {
    at_five.push_back(test::describe_input_event(event));
  }
  EXPECT_EQ(at_five, (Lines{"key 6 1 shift 0", "key 6 0 shift 0", "key 4 1 shift 0", "key 5 1 shift 0"}));
  EXPECT_EQ(due_until(6), (Lines{"f6 key 4 0 shift 0", "f6 key 5 0 shift 0"}));
}

TEST(ScriptedInput, DueEventsBecomeTheWindowsEvents) {
  parse_key_options({"--key=0-1:Hover:240,160", "--key=0-1:Click:0,320", "--key=0-1:Axis:lefty=-0.5",
                     "--key=0-1:Pad:b", "--key=0-1:MouseRight", "--key=0-1:Wheel:-3", "--key=0-1:MouseMove:2,-3",
                     "--key=0-1:Swipe:0.25,0", "--key=0-1:Unfocus"});
  // Bars of 160 at each side: the logical screen fills 160..1120.
  Lines events;
  for (const InputEvent& event : take_due_scripted_events(0, letterbox_of(1280, 640))) {
    events.push_back(test::describe_input_event(event));
  }
  EXPECT_EQ(events, (Lines{"position 640 320", "pointer 0 160 640", "axis 1 -16383", "button 1 1", "right 1",
                           "wheel -3", "motion 2 -3", "trackpad 0.25 0.00", "focus 0"}));
  parse_key_options({});
}

}  // namespace
}  // namespace zuk::run
