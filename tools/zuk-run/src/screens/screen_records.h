#pragma once

// Test programs only: the screens part's process-wide records (the screen
// stamps and cells, the native screens, list menus, phone, shop, notices,
// queued taps and the hook flags) back to how the program starts.

namespace zuk::run {

// Every record of the screens part as at start-up. Game thread, with no
// game code running and no lock of the part held.
void reset_screen_records_for_tests();

// The shares of the files whose records no header names; only
// reset_screen_records_for_tests calls them.
void reset_hud_records();
void reset_list_menu_records();
void reset_phone_records();
void reset_qte_records();
void reset_screen_request_records();
void reset_screen_tracking_records();

}  // namespace zuk::run
