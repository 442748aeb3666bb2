#pragma once

// The once-per-frame work after the game presents a frame.

struct Cpu;

namespace zuk::run {

struct RuntimeState;

// Runs the per-frame debug actions, watches, screenshots and the frame limit
// for the frame just shown.
// TODO: does nothing until the frame step exists.
inline void frame_step(RuntimeState&) {}

}  // namespace zuk::run
