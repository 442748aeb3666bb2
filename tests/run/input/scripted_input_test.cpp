// Scripted input: every --key= form, the silent rejects and the messages
// (rows in key_script_rows.h), the queue by frame and the window events the
// dispatcher takes from it.

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include <SDL.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "input/scripted_input.h"
#include "input_event_text.h"
#include "key_script_rows.h"

namespace zuk::run {
namespace {

// The meaning of x and y depends on the kind: x may be a scancode, a button, an axis, a signed
// step count or the bits of a float.
std::string describe(const ScriptedEvent& e) {
  // Reinterprets the 32 bits without converting them. It is done for every kind but printed only
  // for motion, swipe, hover and left, where x holds a float.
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
      // Wheel steps are signed but stored in an unsigned word: -3 is held as 4294967293 and the
      // cast brings it back.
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
  // A kind outside 0 to 9 turns into text that matches no expected row, so the comparison fails
  // visibly.
  return "?";
}

struct Parsed {
  std::vector<std::string> events;
  std::string printed;
};

// The events the script adds to a list of `queued_before` others.
Parsed parse(uint64_t from, uint64_t to, std::string_view script, uint64_t queued_before = 0) {
  // Blank events fill the list up to the wanted length; only their number matters, and the loop
  // below skips them.
  std::vector<ScriptedEvent> list(queued_before);
  testing::internal::CaptureStdout();
  parse_key_spec(list, from, to, script);
  // Ends the capture, so it has to come after parse_key_spec; otherwise the messages would be
  // missed.
  Parsed parsed{{}, testing::internal::GetCapturedStdout()};
  for (size_t i = queued_before; i < list.size(); ++i) parsed.events.push_back(describe(list[i]));
  return parsed;
}

// The queue's events due at each frame up to `last`, as the dispatcher
// takes them from a window without bars.
std::vector<std::string> due_until(uint64_t last) {
  std::vector<std::string> due;
  // Taking events removes them from the queue, so a call drains it up to `last`. Asking frame by
  // frame makes the label the frame at which an event was handed out.
  for (uint64_t frame = 0; frame <= last; ++frame) {
    for (const InputEvent& event : take_due_scripted_events(frame, letterbox_of(960, 640))) {
      due.push_back(fmt::format("f{} {}", frame, test::describe_input_event(event)));
    }
  }
  return due;
}

using Lines = std::vector<std::string>;

TEST(ScriptedInput, EveryFormQueuesItsEventsInOrder) {
  for (const zuk::test::KeyScriptRow& row : zuk::test::key_script_rows()) {
    SCOPED_TRACE(row.name);
    const Parsed parsed = parse(row.from, row.to, row.script, row.queued_before);
    EXPECT_EQ(parsed.events, row.events);
    EXPECT_EQ(parsed.printed, "");
  }
}

TEST(ScriptedInput, ScriptsThatDoNotReadSayWhyAndQueueNothing) {
  for (const zuk::test::RefusedKeyScriptRow& row : zuk::test::refused_key_script_rows()) {
    SCOPED_TRACE(row.name);
    const Parsed parsed = parse(0, row.to, row.script, row.queued_before);
    // The list must not grow at all: a script that fails partway may not leave its first events
    // behind.
    EXPECT_EQ(parsed.events, Lines{});
    EXPECT_EQ(parsed.printed, row.printed);
  }
}

TEST(ScriptedInput, DragsSpreadTheirMovesOverTheSpan) {
  const Parsed parsed = parse(0, 20, "Drag:100,50,250");
  Lines expected = {"f0 left 0 100 50"};
  // The 200 units from 50 to 250 are split into 16 moves of 12.5, one per frame: move 8 is at 150
  // and move 16 already at 250. The release still waits for frame 20, the end of the span.
  for (int j = 1; j <= 16; ++j) expected.push_back(fmt::format("f{} left 1 100 {}", j, 50 + 12.5 * j));
  expected.push_back("f20 left 3 100 250");
  EXPECT_EQ(parsed.events, expected);
  // The longest span still queues its motion.
  EXPECT_EQ(parse(0, 1'000'000, "MouseMove:1,1").events.size(), 1'000'000u);
}

TEST(ScriptedInput, OptionsReplaceTheQueueAndMalformedOnesAreIgnoredSilently) {
  // This Escape must be gone after parse_key_options; if the queue were only added to, its key 41
  // would show up in the list below.
  queue_scripted_input(0, 1, "Escape");
  testing::internal::CaptureStdout();
  parse_key_options(zuk::test::key_options_with_malformed_ones());
  const std::string printed = testing::internal::GetCapturedStdout();
  // Of the malformed options only this one prints: its text is looked up as a key name as a whole.
  EXPECT_EQ(printed, "--key: unknown key name Wheel:1:2\n");
  // Key 4 is A, held from 3 to 7, and key 40 is Return, held from 10 to 11. Running to 12 shows
  // that nothing follows them.
  EXPECT_EQ(due_until(12), (Lines{"f3 key 4 1 shift 0", "f7 key 4 0 shift 0", "f10 key 40 1 shift 0",
                                  "f11 key 40 0 shift 0"}));
}

TEST(ScriptedInput, EventsComeDueByFrameInTheOrderTheyWereAdded) {
  // The queue is shared by the tests of a process, so it is emptied before anything is added.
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
  // C (key 6) was added last but was due at 2 and 3, so both its events come before the two
  // presses of frame 5. A and B share a frame and keep the order in which they were added.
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
  // A 640 high window doubles the logical screen, so Hover 240,160 lands at 160 + 240 * 2 = 640
  // and 160 * 2 = 320. MouseMove is relative and stays 2,-3. The axis value is -0.5 * 32767 cut
  // towards zero. Only the events of frame 0 appear.
  EXPECT_EQ(events, (Lines{"position 640 320", "pointer 0 160 640", "axis 1 -16383", "button 1 1", "right 1",
                           "wheel -3", "motion 2 -3", "trackpad 0.25 0.00", "focus 0"}));
  // The releases due at frame 1 are still queued; clearing them keeps them out of other tests.
  parse_key_options({});
}

}  // namespace
}  // namespace zuk::run
