#pragma once

// One input event of the window, as the event pump hands it to the input
// dispatcher. Data only.

#include <cstdint>

namespace zuk::run {

enum class InputEventKind : uint8_t {
  LeftButton = 0,
  RightButton = 1,
  Wheel = 2,
  Key = 3,
  ControllerButton = 4,
  ControllerAxis = 5,
  MousePosition = 6,
  MouseMotion = 7,
  TrackpadMotion = 8,
  ControllerDevice = 9,
  MouseLeft = 10,
  Focus = 11,
};

// Positions are window coordinates (not drawable pixels); trackpad motion is
// in pad units, the whole pad 0 to 1. What each kind fills:
//   LeftButton: value phase (0 pressed, 1 moved while held, 3 released), x, y
//   RightButton, ControllerDevice, Focus: down
//   Wheel: value steps (i32)
//   Key: down, aux[0] Shift held, value scancode
//   ControllerButton: down, value button
//   ControllerAxis: aux the i16 axis value, value axis
//   MousePosition: x, y in value and x; MouseMotion, TrackpadMotion: dx, dy
struct InputEvent {
  InputEventKind kind = InputEventKind::LeftButton;
  uint8_t down = 0;
  uint8_t aux[2] = {0, 0};
  uint32_t value = 0;
  uint32_t second = 0;
  uint32_t third = 0;
};

}  // namespace zuk::run
