#include "input/phone_screens.h"

// TODO: the phone's input is not built yet; these do nothing.

namespace zuk::run {

void set_key_for_scancode(KeyForScancode) {}
void note_phone_screen_change(InputState&, const ScreenLayout*, const ScreenLayout*) {}
bool phone_list_step(InputState&, const ScreenView&, const NavStep&, uint64_t) { return false; }
void phone_list_arrows(InputState&, const ScreenView&, double) {}
void phone_map_frame(const InputState&, const ScreenView&) {}
bool phone_floor_and_note(InputState&, const ScreenView&, uint64_t) { return false; }
void phone_shut(InputState&, const ScreenView&, uint64_t) {}

}  // namespace zuk::run
