#pragma once

// UIKit, the run loop and touches: the part of the runtime state they own.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zuk::run {

// One run-loop timer. The watchdog reads the list from its thread, so it is
// changed under the exit notes' lock (system/os.h).
struct TimerRecord {
  double interval = 0;
  // Seconds since the run's start.
  double next_fire = 0;
  // The guest NSTimer object.
  uint32_t timer = 0;
  uint32_t target = 0;
  // As the game passed it.
  uint32_t selector = 0;
  uint32_t user_info = 0;
  uint8_t repeats = 0;
  uint8_t scheduled = 0;
  uint8_t valid = 0;
};

// 0 began, 1 moved, 2 cancelled, 3 ended.
enum class TouchPhase : uint32_t { Began = 0, Moved = 1, Cancelled = 2, Ended = 3 };

// One finger, in game points (320 x 480 portrait).
struct TouchSlot {
  float x = 0;
  float y = 0;
  // The point before the last change.
  float previous_x = 0;
  float previous_y = 0;
  // Clock time of the last change.
  double time = 0;
  // Clock time of the last ended change.
  double last_up = 0;
  // The finger's UITouch, made on first use and kept.
  uint32_t touch = 0;
  // Where the finger's messages go, chosen when it begins.
  uint32_t view = 0;
  TouchPhase phase = TouchPhase::Began;
  uint32_t tap_count = 0;
  uint8_t down = 0;
};

inline constexpr size_t TOUCH_FINGERS = 16;

// One atomic byte per finger. The state is built and then moved into
// place, so a copy takes the bytes' values.
struct BlockedFingers {
  std::array<std::atomic<uint8_t>, TOUCH_FINGERS> bytes{};

  BlockedFingers() = default;
  BlockedFingers(const BlockedFingers& other) { *this = other; }
  BlockedFingers& operator=(const BlockedFingers& other) {
    for (size_t i = 0; i < TOUCH_FINGERS; ++i) bytes[i].store(other.bytes[i].load());
    return *this;
  }
  std::atomic<uint8_t>& operator[](size_t finger) { return bytes[finger]; }
  const std::atomic<uint8_t>& operator[](size_t finger) const { return bytes[finger]; }
};

// One scripted finger change on the 480 x 320 logical screen.
struct ScriptedTouch {
  uint64_t frame = 0;
  uint64_t finger = 0;
  TouchPhase phase = TouchPhase::Began;
  float x = 0;
  float y = 0;
};

// In points; a view's origin is relative to its superview.
struct GuestRect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  bool operator==(const GuestRect&) const = default;
};

struct ViewRecord {
  // Back to front: the last is the front-most.
  std::vector<uint32_t> subviews;
  GuestRect frame;
  uint32_t layer = 0;
  // 0 for none.
  uint32_t superview = 0;
  uint8_t hidden = 0;
};

struct LayerRecord {
  // The view that owns the layer, answered as its delegate.
  uint32_t view = 0;
  // The object last given to setDrawableProperties:, not retained.
  uint32_t drawable_properties = 0;
  uint8_t opaque = 0;
};

struct NotificationObserver {
  // None means every name.
  std::optional<std::string> name;
  uint32_t observer = 0;
  uint32_t selector = 0;
  // 0 means any object.
  uint32_t object = 0;
};

// A bitmap context the game paints into directly in guest memory.
struct CgBitmapContext {
  // Guest address.
  uint32_t data = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bits_per_component = 0;
  uint32_t bytes_per_row = 0;
  uint32_t bitmap_info = 0;
};

// A copy of a context made at creation: RGBA8 rows in the context's row
// order, alpha always 255.
struct CgImageRecord {
  std::vector<uint8_t> pixels;
  uint32_t width = 0;
  uint32_t height = 0;
  // Removed with its pixels when it reaches 0.
  uint32_t retain_count = 1;
};

// Contexts and images behind opaque handles from one sequence, never
// reused within a run.
struct CgState {
  std::unordered_map<uint32_t, CgBitmapContext> contexts;
  std::unordered_map<uint32_t, CgImageRecord> images;
  uint32_t next_cg_handle = 0;
  // Set once the first context has gone into the exit notes.
  uint8_t context_noted = 0;
};

// The in-between frames still to draw before the next game step: slot k of
// `count` is due at start + k x spacing, for k = next ... count. Kept as a
// rule, not a list, so that no count of slots needs memory.
struct InBetweenQueue {
  // Clock seconds.
  double start = 0;
  double spacing = 0;
  // 1-based; past `count` when the queue is empty.
  uint64_t next = 1;
  uint64_t count = 0;
};

struct FirstTick {
  double time = 0;
  double interval = 0;
};

// What the run loop keeps between its passes.
struct RunLoopState {
  InBetweenQueue inbetween_queue;
  std::optional<FirstTick> first_tick;
  // onTick callbacks run.
  uint64_t steps = 0;
  // Summed lateness of onTick callbacks.
  double late_seconds = 0;
  // Summed overrun of onTick callbacks beyond their interval.
  double long_seconds = 0;
  // In-between slots dropped to keep up.
  uint64_t inbetween_skipped = 0;
  // Running estimate of the seconds one in-between frame takes.
  double inbetween_cost = 0;
};

// The clock timers and the run loop count in and the host sleep of an idle
// pass; empty functions are the runtime's monotonic clock (seconds since
// OsState.start_instant) and a real sleep. Tests move time instead of
// waiting.
struct RunLoopClock {
  std::function<double()> now;
  std::function<void(double seconds)> sleep;
};

struct UikitState {
  std::vector<ScriptedTouch> scripted_touches;
  // In the order the timers were made.
  std::vector<TimerRecord> timers;
  RunLoopClock clock;
  RunLoopState run_loop;
  // The lines written for delivered touches, the first 100.
  std::vector<std::string> touch_lines;
  // One per finger once the first change was delivered; empty before.
  std::vector<TouchSlot> touch_slots;
  // The one UIEvent of every delivery, made on first use.
  uint32_t touch_event = 0;
  // The NSSet of every touch down, made by the last delivery.
  uint32_t all_touches = 0;
  double last_touch_time = 0;
  // Non-zero while an input handler keeps the finger to itself; read from
  // other threads. Only an ended change clears it.
  BlockedFingers blocked_fingers;
  // The one shared object of a class (and "Info.plist"'s dictionary), by
  // name.
  std::unordered_map<std::string, uint32_t> singletons;
  // Records are never removed, also not when the game frees the object.
  std::unordered_map<uint32_t, ViewRecord> views;
  std::unordered_map<uint32_t, LayerRecord> layers;
  // 0 until a window becomes key; never cleared.
  uint32_t key_window = 0;
  // View controller to its view (0 allowed).
  std::unordered_map<uint32_t, uint32_t> controller_views;
  // MPMoviePlayerViewController to the player made for it.
  std::unordered_map<uint32_t, uint32_t> movie_controllers;
  // Players played or presented since the run loop's last pass, each once.
  std::vector<uint32_t> skipped_movies;
  std::unordered_map<uint32_t, uint32_t> alert_delegates;
  // UIImage to the CoreGraphics image handle it wraps.
  std::unordered_map<uint32_t, uint32_t> images;
  CgState cg;
  // The EAGLContext last made current, nil included; only recorded.
  uint32_t current_context = 0;
  // In the order they were added; never merged.
  std::vector<NotificationObserver> observers;
  // Takes each delivered finger change, in game points, in place of the
  // game's views; empty in a run. Tests record the input side's touches.
  std::function<void(uint64_t finger, TouchPhase phase, float x, float y)> touch_sink;
};

}  // namespace zuk::run
