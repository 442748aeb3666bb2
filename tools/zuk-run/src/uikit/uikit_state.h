#pragma once

// UIKit, the run loop and touches: the part of the runtime state they own.

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace zuk::run {

// One run-loop timer.
struct TimerRecord {
  double interval = 0;
  // Seconds since the run's start.
  double next_fire = 0;
  // The timer object's guest address.
  uint32_t object = 0;
  uint8_t repeats = 0;
  uint8_t scheduled = 0;
  uint8_t valid = 0;
};

// 0 began, 1 moved, 2 cancelled, 3 ended.
enum class TouchPhase : uint32_t { Began = 0, Moved = 1, Cancelled = 2, Ended = 3 };

// One scripted finger change on the 480 x 320 logical screen.
struct ScriptedTouch {
  uint64_t frame = 0;
  uint64_t finger = 0;
  TouchPhase phase = TouchPhase::Began;
  float x = 0;
  float y = 0;
};

struct UikitState {
  std::vector<ScriptedTouch> scripted_touches;
  // The watchdog reads the interface log and the timers while the game
  // thread changes them: their writers hold this lock.
  std::mutex report_lock;
  // Notable events for the exit report, in the order they happened.
  std::vector<std::string> interface_log;
  // In the order the timers were made.
  std::vector<TimerRecord> timers;
  // The lines written for delivered touches.
  std::vector<std::string> touch_lines;
  // The one shared object of a class (and "Info.plist"'s dictionary), by
  // name.
  std::unordered_map<std::string, uint32_t> singletons;
};

}  // namespace zuk::run
