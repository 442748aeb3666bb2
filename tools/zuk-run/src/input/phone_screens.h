#pragma once

// What the phone pages add to the menu screens: suppression on entering
// and leaving the phone and the map, the three list pages moved by
// requests to the phone hook, the map's pan, floors and pointer, the note
// pages' page turning, and the phone key that closes the phone level by
// level.
//
// Contract: game thread, inside the dispatcher's frame with the input
// state locked. Everything here only writes request cells and InputState;
// the phone hooks carry the requests out inside the game's calls.

#include <cstdint>
#include <functional>
#include <optional>

#include "input/input_state.h"
#include "input/navigation.h"
#include "input/screen_view.h"

namespace zuk::run {

// The character a key types in the keyboard layout, by SDL scancode; 0
// when it types none. Tests put a layout of their own in place; an empty
// one puts SDL's back, which knows the layout only while SDL's video is up
// (before, the floor keys count by their scancodes alone). Set it before
// the input runs: the game thread reads it unlocked.
using KeyForScancode = std::function<uint32_t(uint32_t scancode)>;
void set_key_for_scancode(KeyForScancode lookup);

// On a screen change: copies the held sets into the suppressed ones and
// latches the triggers and the stick when the phone is entered from no
// screen, the map is entered, or the map is left.
void note_phone_screen_change(InputState& state, const ScreenLayout* previous, const ScreenLayout* next);

// A list page's up or down step: a new press always asks the hook to
// move, a repeat only while the list can still move that way. True when
// the press belongs to a list with rows, which never plays the dud.
bool phone_list_step(InputState& state, const ScreenView& view, const NavStep& step, uint64_t frame);

// Every frame of a list page: the held arrow's repeat and the wheel. On
// other screens the arrow repeat is cleared.
void phone_list_arrows(InputState& state, const ScreenView& view, double now);

// Every frame of the menu handler: the map's pan and pointer; (0, 0) and
// hidden on other screens.
void phone_map_frame(const InputState& state, const ScreenView& view);

// The map's floor keys and the note pages' page turning, in place of the
// menu's moves and paging; true on those two screens.
bool phone_floor_and_note(InputState& state, const ScreenView& view, uint64_t frame);

// Every frame of the menu handler: the close chain, which taps each new
// phone page's close button until the phone is shut, and, on the phone
// screens without page buttons, the close key that starts it. Off the
// phone the chain is forgotten.
void phone_shut(InputState& state, const ScreenView& view, uint64_t frame);

}  // namespace zuk::run
