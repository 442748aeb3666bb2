#pragma once

// The results screen (after a chapter or a mercenary stage): its hook
// follows the screen object's state, and its overlay draws native "Retry"
// and "Scores" buttons once the game reports the screen ready.
//
// Contract: game thread. The presence is NativeScreens::results; the open
// flag and count are atomics because the input side reads them between
// guest calls; the fade has its own lock.

#include <atomic>
#include <cstdint>

#include "screens/round.h"

namespace zuk::run {

struct ResultsState {
  // Set once the game reports the screen ready; cleared on open.
  std::atomic<bool> ready{false};
  // 0 none, 1 "Retry", 2 "Scores"; the screen input machine writes it.
  std::atomic<uint32_t> focus{0};
  // Opens so far, for the input side to notice a new results screen.
  std::atomic<uint32_t> opened{0};
  OverlayFade fade;
};

ResultsState& results_screen();

}  // namespace zuk::run
