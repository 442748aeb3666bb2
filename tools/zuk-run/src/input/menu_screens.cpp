#include "input/menu_screens.h"

#include "core/runtime_state.h"
#include "gfx/gfx.h"
#include "screens/notice.h"
#include "system/threads.h"

namespace zuk::run {

std::optional<ScreenInputFrame> handle_menu_screen(RuntimeState& runtime, Cpu&, InputState&, uint64_t, double now,
                                                   const ScreenView&) {
  ScreenInputFrame out;
  out.items = draw_notices(now, attached_controller_count(runtime));
  return out;
}

}  // namespace zuk::run
