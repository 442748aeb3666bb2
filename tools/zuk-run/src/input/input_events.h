#pragma once

// The dispatcher's event handlers: one per InputEvent kind, each folding
// its event into InputState and, for the mouse, into the game's touches.
//
// Contract: game thread, with the input state locked by the dispatcher.
// A handler that touches the game leaves the stop kind in the Cpu for the
// caller to read.

#include <cstdint>
#include <optional>

#include "gfx/input_event.h"
#include "input/input_state.h"
#include "uikit/touch.h"

struct Cpu;

namespace zuk::run {

struct RuntimeState;

// What every handler of one dispatcher pass reads.
struct DispatchFrame {
  DispatchFrame(RuntimeState& runtime_state, Cpu& guest, InputState& input)
      : runtime(runtime_state), cpu(guest), state(input) {}

  RuntimeState& runtime;
  Cpu& cpu;
  InputState& state;
  uint64_t frame = 0;
  // Seconds since the runtime started.
  double now = 0;
  bool gameplay_up = false;
  // A window exists and holds the mouse.
  bool captured = false;
  // The window's letterbox; none without a window.
  std::optional<Letterbox> box;
};

void handle_left_button(DispatchFrame& f, const InputEvent& event);
void handle_right_button(DispatchFrame& f, const InputEvent& event);
void handle_wheel(DispatchFrame& f, const InputEvent& event);
void handle_key(DispatchFrame& f, const InputEvent& event);
void handle_controller_button(DispatchFrame& f, const InputEvent& event);
void handle_controller_axis(DispatchFrame& f, const InputEvent& event);
void handle_mouse_position(DispatchFrame& f, const InputEvent& event);
void handle_mouse_motion(DispatchFrame& f, const InputEvent& event);
void handle_trackpad_motion(DispatchFrame& f, const InputEvent& event);
void handle_controller_device(DispatchFrame& f, const InputEvent& event);
void handle_mouse_left(DispatchFrame& f, const InputEvent& event);
void handle_focus(DispatchFrame& f, const InputEvent& event);

// The handler of the event's kind.
void handle_input_event(DispatchFrame& f, const InputEvent& event);

// The length of a stick at or beyond the dead zone.
bool stick_outside_dead_zone(const XY& stick);

}  // namespace zuk::run
