#pragma once

// Touch delivery to the game's views: what start-up needs of it so far.

#include <cstdint>
#include <string>
#include <vector>

namespace zuk::run {

// 0 began, 1 moved, 2 cancelled, 3 ended.
enum class TouchPhase : uint32_t { Began = 0, Moved = 1, Cancelled = 2, Ended = 3 };

// One scripted finger change on the 480 x 320 logical screen.
struct ScriptedTouch {
  uint64_t frame = 0;
  uint64_t finger = 0;
  TouchPhase phase = TouchPhase::Began;
  float x = 0;
  float y = 0;
};

// Every --tap= and --hold= argument as timed finger changes, sorted by frame.
// TODO: gives no touches until touch delivery exists to play them.
inline std::vector<ScriptedTouch> parse_touch_script(const std::vector<std::string>& args) {
  (void)args;
  return {};
}

}  // namespace zuk::run
