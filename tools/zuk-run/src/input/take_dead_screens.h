#pragma once

// The take, dead and results screens: keys, buttons, clicks and the
// pointer become the screen's choice. The take choice is posted for the
// take hook; the dead and results choices become finger-6 taps on the
// game's own buttons, repeated while the game's buttons are ready.
//
// Contract: game thread, inside the InputState lock; the taps run guest
// code on `cpu`, and a stop ends the frame at once.

#include <cstdint>
#include <optional>

#include "input/input_state.h"
#include "input/screen_input_frame.h"

struct Cpu;

namespace zuk::run {

struct RuntimeState;

// A choice is sent again for the same screen, or a tap repeated, only
// after this many frames.
inline constexpr uint64_t SCREEN_CHOICE_RESEND_FRAMES = 30;
// A dead or results tap is released this many frames after its press.
inline constexpr uint64_t SCREEN_TAP_HOLD_FRAMES = 10;
// The finger of screen taps.
inline constexpr uint64_t SCREEN_TAP_FINGER = 6;

// Each runs one frame of its screen; none when the Cpu stopped during a
// tap. `now` is seconds since the runtime started.
std::optional<ScreenInputFrame> handle_take_screen(RuntimeState& runtime, Cpu& cpu, InputState& state, uint64_t frame,
                                                   double now);
std::optional<ScreenInputFrame> handle_dead_screen(RuntimeState& runtime, Cpu& cpu, InputState& state, uint64_t frame,
                                                   double now);
std::optional<ScreenInputFrame> handle_results_screen(RuntimeState& runtime, Cpu& cpu, InputState& state,
                                                      uint64_t frame, double now);

}  // namespace zuk::run
