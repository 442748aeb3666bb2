#pragma once

// Window events laid out as the event pump hands them to the dispatcher,
// for tests that drive the input side with real events.

#include <bit>
#include <cmath>
#include <cstdint>

#include "gfx/input_event.h"
#include "uikit/touch.h"

namespace zuk::run::test {

inline InputEvent key_event(uint32_t scancode, bool down) {
  return {.kind = InputEventKind::Key, .down = uint8_t(down), .aux = {0, 0}, .value = scancode};
}

inline InputEvent button_event(uint32_t button, bool down) {
  return {.kind = InputEventKind::ControllerButton, .down = uint8_t(down), .aux = {0, 0}, .value = button};
}

// The raw i16 an SDL axis reports, in the event's aux bytes.
inline InputEvent axis_event(uint32_t axis, int16_t raw) {
  const auto bits = uint16_t(raw);
  return {.kind = InputEventKind::ControllerAxis, .down = 0, .aux = {uint8_t(bits), uint8_t(bits >> 8)},
          .value = axis};
}

// The raw value nearest to v in -1..1.
inline InputEvent axis_at(uint32_t axis, float v) { return axis_event(axis, int16_t(std::lround(v * 32767))); }

inline InputEvent flag_event(InputEventKind kind, bool down) { return {.kind = kind, .down = uint8_t(down)}; }

// MousePosition, MouseMotion and TrackpadMotion carry x and y in the word
// and the first payload word.
inline InputEvent pair_event(InputEventKind kind, float x, float y) {
  return {.kind = kind, .down = 0, .aux = {0, 0}, .value = std::bit_cast<uint32_t>(x),
          .second = std::bit_cast<uint32_t>(y)};
}

// The left button at a point of the 480 x 320 screen, in window pixels
// through the window's letterbox.
inline InputEvent left_button_at(TouchPhase phase, const Letterbox& box, float x, float y) {
  const TouchPoint at = screen_point_to_window(box, x, y);
  return {.kind = InputEventKind::LeftButton, .down = 0, .aux = {0, 0}, .value = uint32_t(phase),
          .second = std::bit_cast<uint32_t>(at.x), .third = std::bit_cast<uint32_t>(at.y)};
}

}  // namespace zuk::run::test
