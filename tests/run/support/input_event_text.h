/*
 * Picks a text form by event kind and reads the shared integer fields as that kind stores them:
 * plain numbers, signed numbers or the bits of a float.
 */
#pragma once

// A window event as a short text with the fields its kind fills, for
// comparing event lists in tests.

#include <bit>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "gfx/input_event.h"

namespace zuk::run::test {

inline std::string describe_input_event(const InputEvent& e) {
  // Reinterprets the bits rather than converting the number: 0x3FC00000 gives 1.5.
  auto f = [](uint32_t bits) { return std::bit_cast<float>(bits); };
  switch (e.kind) {
    case InputEventKind::LeftButton:
      return fmt::format("pointer {} {} {}", e.value, f(e.second), f(e.third));
    case InputEventKind::RightButton:
      return fmt::format("right {}", e.down);
    case InputEventKind::Wheel:
      return fmt::format("wheel {}", int32_t(e.value));
    case InputEventKind::Key:
      return fmt::format("key {} {} shift {}", e.value, e.down, e.aux[0]);
    case InputEventKind::ControllerButton:
      return fmt::format("button {} {}", e.value, e.down);
    case InputEventKind::ControllerAxis:
      // The axis value is split over two bytes, low one first. Narrowing to 16 bits before the
      // signed cast restores the sign: 0x01 and 0x80 make 0x8001, printed as -32767.
      return fmt::format("axis {} {}", e.value, int16_t(uint16_t(e.aux[0] | e.aux[1] << 8)));
    case InputEventKind::MousePosition:
      return fmt::format("position {} {}", f(e.value), f(e.second));
    case InputEventKind::MouseMotion:
      return fmt::format("motion {} {}", f(e.value), f(e.second));
    case InputEventKind::TrackpadMotion:
      return fmt::format("trackpad {:.2f} {:.2f}", f(e.value), f(e.second));
    case InputEventKind::ControllerDevice:
      return fmt::format("device {}", e.down);
    case InputEventKind::MouseLeft:
      return "left";
    case InputEventKind::Focus:
      return fmt::format("focus {}", e.down);
  }
  // Reached only when kind holds a value without a case above.
  return "?";
}

}  // namespace zuk::run::test
