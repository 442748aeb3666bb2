/*
 * Puts the process-wide records of the screens part back to their start-up state between tests:
 * some files reset their own share, the plain cells are stored as 0, and the other records go
 * through rebuild_record.
 */
#include "screens/screen_records.h"

#include <mutex>

#include "core/record_reset.h"
#include "screens/action_hooks.h"
#include "screens/chapter_screens.h"
#include "screens/controls.h"
#include "screens/controls_picture.h"
#include "screens/credit.h"
#include "screens/dead.h"
#include "screens/keypad.h"
#include "screens/notice.h"
#include "screens/option_sliders.h"
#include "screens/prompt_badges.h"
#include "screens/results.h"
#include "screens/round.h"
#include "screens/screen_overlays.h"
#include "screens/shop.h"
#include "screens/take_screen.h"

namespace zuk::run {

void reset_screen_records_for_tests() {
  reset_hud_records();
  reset_list_menu_records();
  reset_phone_records();
  reset_qte_records();
  reset_screen_request_records();
  reset_screen_tracking_records();
  rebuild_record(action_requests());
  rebuild_record(take_target_memory());
  rebuild_record(action_ticks());
  menu_row_flags.store(0);
  rebuild_record(chapter_screens());
  detected_family.store(0);
  rebuild_record(controls_picture_record());
  fallback_glyph_texture.store(0);
  rebuild_record(dead_screen());
  rebuild_record(keypad_screen());
  rebuild_record(notice_record());
  rebuild_record(option_sliders());
  rebuild_record(prompt_box_state());
  rebuild_record(results_screen());
  // The whole record is handed over, its mutex included, which is why nobody may hold that lock
  // during the reset.
  rebuild_record(round_button_fade());
  rebuild_record(take_state());
  set_screen_overlay_fake(nullptr);
  // Taken last, so the shop's lock is held for the shop's own rebuild and not across the other
  // resets.
  std::lock_guard guard(shop_lock());
  rebuild_record(shop_state());
}

}  // namespace zuk::run
