#include "input/dispatch.h"

#include "core/ctl.h"
#include "core/cpu.h"
#include "core/runtime_state.h"
#include "gfx/gfx.h"
#include "uikit/touch.h"

namespace zuk::run {

void dispatch_input(RuntimeState& state, Cpu& cpu, const std::vector<InputEvent>& events) {
  (void)events;
  const uint64_t frame = current_frame(state);
  run_ctl_commands(state, frame);
  while (cpu.stop_kind == STOP_NONE) {
    auto touch = take_due_scripted_touch(state, frame);
    if (!touch) break;
    touch_at_screen_point(state, cpu, touch->finger, touch->phase, touch->x, touch->y);
  }
}

}  // namespace zuk::run
