#pragma once

// The gameplay controls: keys, mouse, controller and trackpad played as the
// game's own touches on fixed fingers (2 the stick, 3 fire, 4 the knife
// slash, 5 short taps), the player turned and the aim tilted in guest
// memory while aiming, the requests the action hooks carry out (quick
// turn, quick step, interact, reload), the controls picture and the mouse
// capture.
//
// Contract: game thread, with the input state locked by the dispatcher for
// the whole call; nothing here locks it again. Every touch goes through the
// given Cpu. Its stop kind is read once, before the gameplay steps: a
// stopped guest only lifts the fingers; the dispatcher tests it again
// after the call.

#include <cstdint>

#include "input/input_state.h"

struct Cpu;

namespace zuk::run {

struct RuntimeState;

// Called once per frame, on screens too; `frame` is the runtime's frame
// number and `gameplay` whether gameplay is up. Without gameplay it only
// sets the mouse capture, lifts its fingers and resets its state.
void handle_gameplay_input(RuntimeState& runtime, Cpu& cpu, InputState& state, uint64_t frame, bool gameplay);

// Lifts finger 5 when it is down or blocked, puts it down at (x, y) on the
// 480 x 320 screen and lifts it at the start of the fourth call of
// handle_gameplay_input after this one.
void tap_finger5(RuntimeState& runtime, Cpu& cpu, InputState& state, float x, float y);

// The movement direction of the held keys, the look stick or the left
// stick, each component in -1..1 (a diagonal of keys while aiming has
// length √2). `aiming` is whether the player aims or has the knife out:
// keys then keep their full diagonal and the stick follows the aiming
// curve.
XY movement_direction(const InputState& state, bool aiming);

}  // namespace zuk::run
