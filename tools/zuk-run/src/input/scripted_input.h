#pragma once

// Scripted input: keys, controller buttons and axes, mouse buttons,
// pointer positions, drags, wheel steps, mouse and trackpad motion and the
// window's focus, each bound to a frame, from the --key= options and the
// debug console's "key" command. The events wait in one process-wide queue
// sorted by frame (events of one frame in the order they were added) until
// the dispatcher takes them, as window events, in the frame they are due.
//
// Game thread only. The queue has its own lock; a caller holding the input
// state's lock takes it inside that one.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/input_event.h"
#include "uikit/touch.h"

namespace zuk::run {

// Points (kinds 7 and 8) are on the 480 x 320 logical screen.
struct ScriptedEvent {
  uint64_t frame = 0;
  // 0 key, 1 controller button, 2 controller axis, 3 right mouse button,
  // 4 mouse motion, 5 wheel, 6 trackpad motion, 7 pointer position, 8 left
  // button, 9 focus.
  uint8_t kind = 0;
  // Pressed, or focus gained (kinds 0, 1, 3, 9).
  uint8_t down = 0;
  // The axis value (kind 2).
  int16_t value = 0;
  // Scancode, button, axis, wheel steps as i32, else x or dx as f32.
  uint32_t x = 0;
  float y = 0;
  // The left button's phase: 0 press, 1 moved while held, 3 release.
  uint32_t phase = 0;
  bool operator==(const ScriptedEvent&) const = default;
};

// However many scripts fill it, a queue holds at most this many events,
// two of the longest motions: motion and drags queue one per frame, and a
// queue without bound would fill memory for nothing a run can reach.
inline constexpr uint64_t MOST_SCRIPTED_EVENTS = 2'000'000;

// Appends the events of one script due from `from` to `to` (at least one
// frame). A script that does not read, or whose events do not all fit in
// the list, queues nothing; most print why as a "--key: " line on standard
// output.
void parse_key_spec(std::vector<ScriptedEvent>& list, uint64_t from, uint64_t to, std::string_view script);

// Every "--key=FROM-TO:SCRIPT" argument, in order, replaces what was queued.
// Malformed frames make an argument ignored, silently.
void parse_key_options(const std::vector<std::string>& args);

// Adds the events of one script to the queue.
void queue_scripted_input(uint64_t from, uint64_t to, const std::string& script);

// Removes every queued event due by `frame` and gives them, oldest first,
// as the events of a window whose game area is `window`. The dispatcher
// calls it only while a window exists; without one the events wait.
std::vector<InputEvent> take_due_scripted_events(uint64_t frame, const Letterbox& window);

}  // namespace zuk::run
