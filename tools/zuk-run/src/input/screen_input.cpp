#include "input/screen_input.h"

#include "core/runtime_state.h"
#include "gfx/gfx.h"
#include "input/input_frame.h"
#include "screens/notice.h"
#include "system/threads.h"

namespace zuk::run {

void handle_screen_input(RuntimeState& runtime, Cpu&, InputState& state, uint64_t) {
  const double now = thread_clock_now(runtime);
  publish_input_frame(runtime, state, draw_notices(now, attached_controller_count(runtime)), 0, 6, {}, 0, 0, true);
}

}  // namespace zuk::run
