#pragma once

// The input of the screens other than gameplay: menus, pages, dialogs.
//
// Contract: game thread, with the input state locked by the dispatcher.

#include <cstdint>

#include "input/input_state.h"

struct Cpu;

namespace zuk::run {

struct RuntimeState;

// Runs when no gameplay is up; publishes the frame's input overlays.
// TODO: publishes only the notices, under mode 6, until the screen input
// machine exists.
void handle_screen_input(RuntimeState& runtime, Cpu& cpu, InputState& state, uint64_t frame);

}  // namespace zuk::run
