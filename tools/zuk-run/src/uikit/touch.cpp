#include "uikit/touch.h"

#include "core/runtime_state.h"

namespace zuk::run {

std::optional<ScriptedTouch> take_due_scripted_touch(RuntimeState& state, uint64_t frame) {
  std::vector<ScriptedTouch>& queue = state.uikit.scripted_touches;
  if (queue.empty() || queue.front().frame > frame) return std::nullopt;
  ScriptedTouch touch = queue.front();
  queue.erase(queue.begin());
  return touch;
}

void touch_at_screen_point(RuntimeState& state, Cpu& cpu, uint64_t finger, TouchPhase phase, float x, float y) {
  (void)state;
  (void)cpu;
  (void)finger;
  (void)phase;
  (void)x;
  (void)y;
}

}  // namespace zuk::run
