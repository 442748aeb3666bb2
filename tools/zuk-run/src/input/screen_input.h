#pragma once

// The input of the screens other than gameplay: menus, pages, dialogs.
// Each frame finds the screen that is up and its items, keeps the
// selection and the pointer, suppresses what was held across a screen
// change, hands the frame to the quit dialog or to the screen's handler
// and publishes what that handler hands back.
//
// Contract: game thread, with the input state locked by the dispatcher.
// Taps run guest code on `cpu`; a stop ends the frame at once, without
// publishing.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "input/input_state.h"
#include "screens/screen_tracking.h"

struct Cpu;

namespace zuk::run {

struct RuntimeState;

// Runs when no gameplay is up.
void handle_screen_input(RuntimeState& runtime, Cpu& cpu, InputState& state, uint64_t frame);

// Injects the taps due by `frame` with finger 6, front first; false when
// the Cpu stopped (the rest stay queued).
bool perform_due_taps(RuntimeState& runtime, Cpu& cpu, InputState& state, uint64_t frame);

// Whether the item can be chosen with the row flags the game's save gives
// now (read_player_flags refreshes them each frame).
bool item_available(const ScreenItem& item);

// The label of the first available item; none when no item is available.
std::optional<std::string_view> first_available_item(std::span<const ScreenItem> items);

}  // namespace zuk::run
