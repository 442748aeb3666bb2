#pragma once

// What the gameplay tests share: the stamps the game's watched functions
// would leave, set by hand, and the finger changes the game received.

#include <cstdint>
#include <string>
#include <vector>

#include "screen_harness.h"
#include "screens/screen_tracking.h"

namespace zuk::run::test {

// Every plain watch of the function gets the stamp; 0 clears it.
inline void set_watch(uint32_t function, FrameStamp stamp) {
  for (WatchedFunction& row : plain_watches()) {
    if (row.function == function) row.stamp.store(stamp);
  }
}

inline void clear_watches() {
  for (auto rows : {plain_watches(), phone_watches(), watched_screens()}) {
    for (WatchedFunction& row : rows) row.stamp.store(0);
  }
}

// The phases of the finger's changes among the touches from `from` on.
inline std::vector<std::string> finger_phases(const std::vector<RecordedTouch>& touches, size_t from,
                                              uint64_t finger) {
  static constexpr const char* NAMES[] = {"began", "moved", "cancelled", "ended"};
  std::vector<std::string> out;
  for (size_t i = from; i < touches.size(); ++i) {
    if (touches[i].finger == finger) out.push_back(NAMES[uint32_t(touches[i].phase) & 3]);
  }
  return out;
}

}  // namespace zuk::run::test
