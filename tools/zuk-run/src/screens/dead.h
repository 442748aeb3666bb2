#pragma once

// The dead screen: its hook follows the screen object's state, and its
// overlay draws native "Retry" and "Quit" buttons over it.
//
// Contract: game thread. The presence is NativeScreens::dead; the open flag
// and count are atomics because the input side reads them between guest
// calls; the fade has its own lock.

#include <atomic>
#include <cstdint>
#include <optional>

#include "screens/round.h"

namespace zuk::run {

struct DeadState {
  // r0 of the call at which the screen opened.
  std::atomic<uint32_t> object{0};
  // 0 none, 1 "Retry", 2 "Quit"; the input side writes it.
  std::atomic<uint32_t> focus{0};
  std::atomic<uint32_t> opened{0};
  OverlayFade fade;
};

DeadState& dead_screen();

enum class DeadButton : uint32_t { Retry = 0, Quit = 1 };

// The dead-screen button whose drawn span holds the point.
std::optional<DeadButton> dead_button_at(bool glyphs, float x, float y);

}  // namespace zuk::run
