#pragma once

// The take screen: the game offers an item ("Take", "Use", "Leave") or shows
// a message ("OK"). Three game functions tell when it opens, is up and
// closes, and which in-game frame its object shows; the input side posts one
// choice, which the hook hands to the game inside the screen's own call.
//
// Contract: game thread. The presence, object, highlighted choice and the
// case-full stamp live in NativeScreens (screen tracking reads them); the
// counters and the posted press here are atomics the input side writes
// between guest calls.

#include <atomic>
#include <cstdint>
#include <optional>

#include "screens/screen_tracking.h"

struct Cpu;

namespace zuk::run {

struct RuntimeState;

// The choices, as the game numbers them.
inline constexpr uint8_t TAKE_CHOICE_OK = 0;
inline constexpr uint8_t TAKE_CHOICE_USE = 1;
inline constexpr uint8_t TAKE_CHOICE_TAKE = 2;
inline constexpr uint8_t TAKE_CHOICE_LEAVE = 3;

struct TakeState {
  // How many times the take screen opened; names the screen a press is for.
  std::atomic<uint32_t> opened{0};
  // Choice + 1 of the press the input side posted, 0 for none, and the
  // `opened` count it was posted during.
  std::atomic<uint32_t> pending_button{0};
  std::atomic<uint32_t> pending_generation{0};
  // The last frame the choice prompt reported itself up.
  std::atomic<FrameStamp> prompt_seen{0};
};

TakeState& take_state();

// Whether presentation drew take buttons in its last frame.
bool take_screen_up();

// Whether, within the last 5 frames, the choice prompt reported itself up
// or the take object reported one of the in-game frames that show a
// choice.
bool take_screen_reported(uint64_t frame);

// The choice whose drawn button holds the point of the 480 x 320 screen, in
// choice set 0 (Take, Leave), 1 (Take, Use, Leave) or 2 (OK); `glyphs`: the
// buttons show controller glyphs, not key names.
std::optional<uint8_t> take_button_at(uint8_t set, bool glyphs, float x, float y);

}  // namespace zuk::run
