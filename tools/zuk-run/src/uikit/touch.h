#pragma once

// Touch delivery to the game's views: what start-up needs of it so far.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>


#include "uikit/uikit_state.h"

struct Cpu;

namespace zuk::run {

struct RuntimeState;

// Every --tap= and --hold= argument as timed finger changes, sorted by frame.
// TODO: gives no touches until touch delivery exists to play them.
inline std::vector<ScriptedTouch> parse_touch_script(const std::vector<std::string>& args) {
  (void)args;
  return {};
}

// Removes and gives the first scripted touch when it is due by `frame`.
std::optional<ScriptedTouch> take_due_scripted_touch(RuntimeState& state, uint64_t frame);

// A finger change at a point of the 480 x 320 logical screen.
// TODO: reaches no view until touch delivery exists.
void touch_at_screen_point(RuntimeState& state, Cpu& cpu, uint64_t finger, TouchPhase phase, float x, float y);

}  // namespace zuk::run
