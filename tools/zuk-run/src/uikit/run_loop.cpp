// The host run loop: one pass after another until the game stops, with the
// game's timers fired in creation order and in-between frames drawn between
// its steps.

#include "uikit/run_loop.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "audio/audio.h"
#include "core/cpu.h"
#include "core/game_callbacks.h"
#include "core/game_calls.h"
#include "core/game_debug.h"
#include "core/runtime_state.h"
#include "core/settings.h"
#include "gfx/gfx.h"
#include "gfx/gfx_present.h"
#include "gfx/window.h"
#include "input/dispatch.h"
#include "objc/objc.h"
#include "objc/objc_impl.h"
#include "objc/objc_send.h"
#include "system/os.h"
#include "system/threads.h"
#include "uikit/frame_step.h"
#include "uikit/ns_notification_center.h"
#include "uikit/ns_timer.h"
#include "uikit/uikit.h"

namespace zuk::run {

namespace {

constexpr double LONGEST_WAKE = 0.25;
constexpr double LONGEST_SLEEP = 0.05;
constexpr double LONGEST_THREAD_SLICE = 0.002;
constexpr double IDLE_STOP_SECONDS = 10.0;
// In-between frames keep this far from the next timer.
constexpr double TIMER_MARGIN = 0.005;
constexpr double DROPPED_COST_DECAY = 0.98;
constexpr double GAME_SPEED_MIN_SECONDS = 1.0;
constexpr std::string_view TICK_NAME = "onTick";

bool stopped(const Cpu& cpu) { return cpu.stop_kind != STOP_NONE; }

bool queue_empty(const InBetweenQueue& queue) { return queue.next > queue.count; }
uint64_t queue_length(const InBetweenQueue& queue) { return queue_empty(queue) ? 0 : queue.count - queue.next + 1; }
double first_due(const InBetweenQueue& queue) { return queue.start + double(queue.next) * queue.spacing; }

// What one pass has learnt so far.
struct Pass {
  double now = 0;
  double wake = 0;
  bool worked = false;
};

// The earliest next fire time of the timers that are scheduled and valid.
std::optional<double> next_timer_due(const RuntimeState& state) {
  std::optional<double> due;
  for (const TimerRecord& timer : state.uikit.timers) {
    if (timer.valid == 0 || timer.scheduled == 0) continue;
    due = due ? std::min(*due, timer.next_fire) : timer.next_fire;
  }
  return due;
}

bool any_valid_timer(const RuntimeState& state) {
  return std::any_of(state.uikit.timers.begin(), state.uikit.timers.end(),
                     [](const TimerRecord& timer) { return timer.valid != 0; });
}

void become_active(RuntimeState& state, Cpu& cpu) {
  const uint32_t application = state.objc.application;
  const uint32_t delegate = state.objc.app_delegate;
  if (delegate != 0) {
    constexpr std::string_view BECAME_ACTIVE = "applicationDidBecomeActive:";
    const uint32_t isa = state.core.memory.read_u32(delegate);
    if (lookup_method(state, isa, register_selector(state, BECAME_ACTIVE)).kind != MethodLookup::Kind::None) {
      send_message(state, cpu, delegate, BECAME_ACTIVE, {application});
    }
  }
  post_notification(state, cpu, "UIApplicationDidBecomeActiveNotification", application);
}

void finish_skipped_movies(RuntimeState& state, Cpu& cpu) {
  std::vector<uint32_t> players;
  players.swap(state.uikit.skipped_movies);
  for (uint32_t player : players) {
    append_exit_note(state, "movie skipped (no video decoder yet)");
    post_notification(state, cpu, "MPMoviePlayerPlaybackDidFinishNotification", player);
  }
}

// Runs the game's frame entry once more on the current game state; the frame
// it presents is an in-between frame and skips the frame step.
void draw_inbetween(RuntimeState& state, Cpu& cpu, uint32_t entry_r0) {
  GfxWindow* window = window_of(state);
  const std::optional<std::filesystem::path> shot =
      extra_shot_path(state.core.screenshot, extra_shots_setting(), window ? window->frames_presented.load() : 0,
                      window ? window->inbetween_presented.load() % 1000 : 0);
  uint8_t capture_before = 0;
  if (window) {
    window->drawing_inbetween = 1;
    capture_before = window->capture_next;
    window->capture_next = shot ? 1 : 0;
  }
  const uint32_t args[] = {entry_r0};
  call_guest_function(cpu, 0, args);
  if (!window) return;
  window->drawing_inbetween = 0;
  window->capture_next = capture_before;
  if (shot) note_screenshot(state, take_screenshot(*window, *shot));
}

void serve_inbetween_queue(RuntimeState& state, Cpu& cpu, Pass& pass) {
  RunLoopState& loop = state.uikit.run_loop;
  InBetweenQueue& queue = loop.inbetween_queue;
  if (queue_empty(queue)) return;
  if (pass.now < first_due(queue)) {
    pass.wake = std::min(pass.wake, first_due(queue));
    return;
  }
  pass.worked = true;
  const double timer_due = next_timer_due(state).value_or(std::numeric_limits<double>::infinity()) + TIMER_MARGIN;
  if (pass.now + loop.inbetween_cost > timer_due) {
    loop.inbetween_skipped += queue_length(queue);
    queue.next = queue.count + 1;
    loop.inbetween_cost *= DROPPED_COST_DECAY;
    pass.worked = false;
    return;
  }
  queue.next += 1;
  if (const uint32_t entry_r0 = frame_entry_r0.load(std::memory_order_acquire); entry_r0 != 0) {
    draw_inbetween(state, cpu, entry_r0);
  }
  // Rises at once to a slower frame, falls by a fifth of the gap per faster
  // one.
  const double dt = uikit_clock_now(state) - pass.now;
  loop.inbetween_cost = dt > loop.inbetween_cost ? dt : 0.8 * loop.inbetween_cost + 0.2 * dt;
  if (!queue_empty(queue)) pass.wake = std::min(pass.wake, first_due(queue));
}

// Spreads the in-between frames evenly over the time to the next timer.
void plan_inbetween_frames(RuntimeState& state) {
  const uint32_t count = extra_render_setting();
  if (count == 0) return;
  const std::optional<double> next = next_timer_due(state);
  if (!next) return;
  const double t = uikit_clock_now(state);
  const double spacing = std::max(*next - t, 0.0) / (double(count) + 1);
  state.uikit.run_loop.inbetween_queue = InBetweenQueue{t, spacing, 1, count};
}

// Fires the timer at `index` when it is due.
void fire_timer(RuntimeState& state, Cpu& cpu, size_t index, Pass& pass) {
  const TimerRecord timer = state.uikit.timers[index];
  if (timer.valid == 0 || timer.scheduled == 0) return;
  if (pass.now < timer.next_fire) {
    pass.wake = std::min(pass.wake, timer.next_fire);
    return;
  }
  double late = 0;
  {
    auto lock = lock_exit_notes(state);
    TimerRecord& record = state.uikit.timers[index];
    if (record.repeats != 0) {
      // A timer far behind fires once now and catches up, not once per
      // missed interval. A fire time that is no number is taken as now.
      const double next = record.next_fire + timer_step(record.interval);
      late = pass.now > next ? pass.now - next : 0.0;
      record.next_fire = next > pass.now ? next : pass.now;
    } else {
      late = pass.now - record.next_fire;
      record.valid = 0;
    }
  }
  const std::string name = selector_name(state, timer.selector);
  const bool tick = name == TICK_NAME;
  RunLoopState& loop = state.uikit.run_loop;
  if (tick) {
    loop.steps += 1;
    // The statistics take the step, so that an interval below it or NaN
    // gives sound figures.
    if (!loop.first_tick) loop.first_tick = FirstTick{pass.now, timer_step(timer.interval)};
    loop.late_seconds += late;
  }
  send_message(state, cpu, timer.target, name, {timer.timer});
  check_render_diff(state, cpu);
  if (tick) {
    loop.long_seconds += std::max(0.0, uikit_clock_now(state) - pass.now - timer_step(timer.interval));
    plan_inbetween_frames(state);
  }
  pass.worked = true;
  // Callbacks may have added timers, never removed any.
  const TimerRecord& after = state.uikit.timers[index];
  if (after.valid != 0) pass.wake = std::min(pass.wake, after.next_fire);
}

void remove_invalid_timers(RuntimeState& state) {
  auto lock = lock_exit_notes(state);
  std::erase_if(state.uikit.timers, [](const TimerRecord& timer) { return timer.valid == 0; });
}

void note_game_speed(RuntimeState& state) {
  const RunLoopState& loop = state.uikit.run_loop;
  if (!loop.first_tick) return;
  const double elapsed = uikit_clock_now(state) - loop.first_tick->time;
  if (!(elapsed >= GAME_SPEED_MIN_SECONDS)) return;
  const double interval = loop.first_tick->interval;
  const double percent = std::min(double(loop.steps) * interval / elapsed * 100, 100.0);
  append_exit_note(state, fmt::format("game speed: {} steps in {:.1f} s ({:.0f} % of full speed; {:.1f} s lost to "
                                      "steps starting late, {:.1f} s to steps longer than {:.0f} ms, as when "
                                      "loading); {} in-between frames skipped to keep up",
                                      loop.steps, elapsed, percent, loop.late_seconds, loop.long_seconds,
                                      interval * 1000, loop.inbetween_skipped));
}

// Sleeps until `wake`, at most a twentieth of a second; live guest threads
// run meanwhile in short slices.
void sleep_until(RuntimeState& state, double wake) {
  const double wait = std::clamp(wake - uikit_clock_now(state), 0.0, LONGEST_SLEEP);
  if (other_thread_unfinished(state)) {
    guest_usleep(state, std::min(wait, LONGEST_THREAD_SLICE));
  } else {
    uikit_sleep(state, wait);
  }
}

}  // namespace

std::optional<std::filesystem::path> extra_shot_path(const std::optional<std::string>& screenshot,
                                                     std::optional<std::pair<uint64_t, uint64_t>> range,
                                                     uint64_t frame, uint64_t n) {
  if (!screenshot || !range) return std::nullopt;
  // Both ends count, so a range up to the last frame number needs no end
  // past it.
  if (frame < range->first || frame > range->second) return std::nullopt;
  return numbered_shot_path(*screenshot, fmt::format("{}_{}", frame, n));
}

void run_main_loop(RuntimeState& state, Cpu& cpu) {
  become_active(state, cpu);
  bool previous_idle = false;
  double idle_since = 0;
  while (!stopped(cpu) && !quit_requested(state)) {
    yield_to_next_fiber(state);
    pump_audio(state, cpu);
    std::vector<InputEvent> events;
    if (GfxWindow* window = window_of(state)) {
      events = pump_events(window->sdl);
      if (window->sdl.closed != 0) {
        append_exit_note(state, "window closed");
        break;
      }
    }
    dispatch_input(state, cpu, events);
    finish_skipped_movies(state, cpu);
    if (stopped(cpu)) break;

    const double now = uikit_clock_now(state);
    Pass pass{now, now + LONGEST_WAKE, false};
    serve_inbetween_queue(state, cpu, pass);
    // The length is read again after each callback: timers a callback makes
    // are walked in the same pass.
    for (size_t i = 0; !stopped(cpu) && i < state.uikit.timers.size() && !quit_requested(state); ++i) {
      fire_timer(state, cpu, i, pass);
    }
    remove_invalid_timers(state);
    if (pass.worked) {
      previous_idle = false;
      continue;
    }
    if (!previous_idle) idle_since = now;
    previous_idle = true;
    if (!any_valid_timer(state) && now - idle_since > IDLE_STOP_SECONDS && !other_thread_unfinished(state)) {
      append_exit_note(state, "run loop: no timers for 10 s, stopping");
      break;
    }
    sleep_until(state, pass.wake);
  }
  note_game_speed(state);
}

}  // namespace zuk::run
