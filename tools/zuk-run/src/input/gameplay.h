#pragma once

// The gameplay controls: the virtual stick, aim, fire, knife, interact,
// reload and phone, played as the game's own touches.
//
// Contract: game thread, with the input state locked by the dispatcher for
// the whole call. Every touch goes through the given Cpu; the caller reads
// its stop kind afterwards.

#include <cstdint>

#include "input/input_state.h"

struct Cpu;

namespace zuk::run {

struct RuntimeState;

// Runs every frame; `gameplay` is whether gameplay owns the input.
void handle_gameplay_input(RuntimeState& runtime, Cpu& cpu, InputState& state, uint64_t frame, bool gameplay);

// Lifts finger 5 when it is down or blocked, puts it down at (x, y) and
// lets it go four calls later.
void tap_finger5(RuntimeState& runtime, Cpu& cpu, InputState& state, float x, float y);

}  // namespace zuk::run
