/*
 * Places the notices behind a handler's overlay items, or alone in an otherwise empty frame.
 */
#include "input/screen_input_frame.h"

#include <iterator>

#include "gfx/gfx.h"
#include "screens/notice.h"

namespace zuk::run {

ScreenInputFrame notices_frame(const RuntimeState& runtime, double now, uint8_t mode) {
  ScreenInputFrame out;
  out.mode = mode;
  append_notices(out, runtime, now);
  return out;
}

void append_notices(ScreenInputFrame& frame, const RuntimeState& runtime, double now) {
  // Taken before the insert: with 5 items already there the first notice is item 5.
  frame.notices_start = frame.items.size();
  std::vector<OverlayCmd> notices = draw_notices(now, attached_controller_count(runtime));
  frame.items.insert(frame.items.end(), std::make_move_iterator(notices.begin()),
                     std::make_move_iterator(notices.end()));
}

}  // namespace zuk::run
