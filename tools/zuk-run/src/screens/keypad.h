#pragma once

// The numeric keypad of locked doors: its hook follows the open, close and
// per-frame functions and types the queued keys through the game's own
// key function; its controls show the twelve keys as cells.
//
// Contract: game thread. The presence is NativeScreens::keypad; the other
// fields are atomics because the input side reads and moves them between
// guest calls.

#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

#include "screens/prompt_badges.h"

namespace zuk::run {

// The keys row by row, three to a row.
inline constexpr std::string_view KEYPAD_KEYS = "123456789*0#";

struct KeypadState {
  // r0 of the open call.
  std::atomic<uint32_t> object{0};
  std::atomic<uint32_t> generation{0};
  // The key cell the input side selected, 0 to 11; 0 on open.
  std::atomic<uint64_t> keypad_cursor{0};
};

KeypadState& keypad_screen();

// The twelve key cells in key order.
std::vector<ScreenRect> keypad_cells();

}  // namespace zuk::run
