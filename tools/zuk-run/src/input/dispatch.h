#pragma once

// The per-pass input dispatcher the run loop hands the window's events to.

#include <vector>

#include "gfx/input_event.h"

struct Cpu;

namespace zuk::run {

struct RuntimeState;

// Runs the debug console's due commands, folds the pass's events into the
// input state, plays the due scripted touches, follows the switch between
// gameplay and the screens, runs their input handlers and publishes the
// input frame. A guest call that stops the Cpu ends the pass at once.
//
// Contract: game thread. Holds the input state's lock for the whole pass,
// guest calls included.
void dispatch_input(RuntimeState& state, Cpu& cpu, const std::vector<InputEvent>& events);

// Whether gameplay owns the input: the HUD function ran within 5 frames
// and no take, dead, results, merchant, keypad, memo, chapter end or
// message screen is up.
bool gameplay_owns_input(const RuntimeState& state, uint64_t frame);

}  // namespace zuk::run
