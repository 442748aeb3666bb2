#pragma once

// Touch delivery to the game's views, and the touches the command line
// scripts.
//
// Three spaces meet here: window coordinates (mouse positions), the
// logical 480 x 320 landscape screen (input mapping, scripted touches) and
// game points, 320 x 480 portrait (views, and everything the game reads).
// The game's frame fills a centred 3:2 area of the window, turned by the
// window's rotation. Game thread only, but for blocked_fingers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "uikit/uikit_state.h"

struct Cpu;

namespace zuk::run {

struct RuntimeState;

struct TouchPoint {
  float x = 0;
  float y = 0;
  bool operator==(const TouchPoint&) const = default;
};

// The game's 3:2 area of a window of that size: bars at the sides or at
// top and bottom.
struct Letterbox {
  float width = 0;
  float height = 0;
  float left = 0;
  float top = 0;
};
Letterbox letterbox_of(float window_width, float window_height);

// A window position on the logical screen; not clamped, so a point on a
// bar lies outside 480 x 320.
TouchPoint window_point_to_screen(const Letterbox& box, float x, float y);

// A logical-screen point as a window position, inside the game's area.
TouchPoint screen_point_to_window(const Letterbox& box, float x, float y);

// A window position in game points under the window's rotation, turned in
// single precision as the phone's frame is.
TouchPoint window_point_to_game(const Letterbox& box, float rotation_degrees, float x, float y);

// A logical-screen point in game points, through its place in the window.
TouchPoint screen_point_to_game(const Letterbox& box, float rotation_degrees, float x, float y);

// The logical-screen point under a window position; nothing without a
// window or with one of no width or height (minimised).
std::optional<TouchPoint> window_to_screen_point(const RuntimeState& state, float x, float y);

// Finger 0 at a window position (the mouse). Nothing without a window or
// with one of no area.
void touch_from_mouse(RuntimeState& state, Cpu& cpu, TouchPhase phase, float x, float y);

// A finger change at a point of the logical screen. Nothing without a
// window or with one of no area.
void touch_at_screen_point(RuntimeState& state, Cpu& cpu, uint64_t finger, TouchPhase phase, float x, float y);

// A finger change at a point in game points: the finger's slot, its touch
// and event objects, the touch log and the phase's message to the view
// the finger began on. Fingers above 15 do nothing; changes that repeat
// the finger's state (a began while down, a moved while up or to the same
// point, an ended while up) and every change of a blocked finger are
// ignored, but an ended one clears the block.
void inject_touch(RuntimeState& state, Cpu& cpu, uint64_t finger, TouchPhase phase, float x, float y);

struct ViewHit {
  bool hit = false;
  uint32_t view = 0;
  bool operator==(const ViewHit&) const = default;
};

// The front-most visible view under a point in game points, searched from
// `view`. A hidden view hides its whole subtree; a view whose width is not
// above 0 contains every point. A view tree that loops is searched 64
// levels deep.
ViewHit hit_test_view(const RuntimeState& state, uint32_t view, float x, float y);

// The sum of the frame origins of the view and its ancestors while they
// have records, at most 32 of them: where the view lies in its window.
TouchPoint absolute_origin(const RuntimeState& state, uint32_t view);

// Every --tap= and --hold= argument as timed finger changes, sorted by
// frame; holds before taps at the same frame. Arguments of another form
// are skipped.
std::vector<ScriptedTouch> parse_touch_script(const std::vector<std::string>& args);

// Removes and gives the first scripted touch when it is due by `frame`.
std::optional<ScriptedTouch> take_due_scripted_touch(RuntimeState& state, uint64_t frame);

}  // namespace zuk::run
