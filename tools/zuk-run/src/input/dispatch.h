#pragma once

// The per-pass input dispatcher the run loop hands the window's events to.

#include <vector>

#include "gfx/input_event.h"

struct Cpu;

namespace zuk::run {

struct RuntimeState;

// Runs the debug console's new commands, then plays the scripted touches
// due by the current frame.
// TODO: the window's events mean nothing to the game until the input
// actions exist.
void dispatch_input(RuntimeState& state, Cpu& cpu, const std::vector<InputEvent>& events);

}  // namespace zuk::run
