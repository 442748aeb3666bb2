/*
 * Carries input requests to the native screens through one locked queue whose entries bear the
 * generation they were queued under. Opening a screen raises the generation, and the screen's hook
 * later takes the queue with the number it kept, so requests meant for an earlier screen fall
 * away. Beside the queue, the code picks the control set on show, keeps the stamps of the game's
 * corner buttons for hit tests, and decides which game sprites a native control replaces.
 */
#include "screens/screen_requests.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "core/record_reset.h"
#include "screens/screen_records.h"

namespace zuk::run {

namespace {

struct ScreenTapQueue {
  std::mutex lock;
  std::vector<ScreenTap> taps;
};

ScreenTapQueue& tap_queue() {
  // Allocated once and never freed, so the queue stays usable even while other statics are
  // destroyed at exit.
  static ScreenTapQueue* queue = new ScreenTapQueue;
  return *queue;
}

std::array<std::atomic<FrameStamp>, 2> corner_seen{};

constexpr std::string_view MENU_ACT_NAMES[] = {"Back", "Go", "Clear", "Prev", "Next"};

// A corner button counts for 3 frames after the game drew it.
constexpr uint64_t CORNER_FRAMES = 3;
constexpr float CORNER_RADIUS = 22.65f;
bool within(float x, float y, float cx, float cy, float radius) {
  return std::hypot(x - cx, y - cy) <= radius;
}

}  // namespace

std::string screen_request_text(const ScreenRequest& request) {
  if (const auto* act = std::get_if<ScreenRequest::Act>(&request.value)) {
    size_t code = size_t(act->code);
    // A code beyond the five names prints as Act(?) instead of reading past the table.
    return fmt::format("Act({})", code < std::size(MENU_ACT_NAMES) ? MENU_ACT_NAMES[code] : "?");
  }
  if (const auto* move = std::get_if<ScreenRequest::Move>(&request.value)) {
    return fmt::format("Move({}, {})", move->delta, (move->dud_at_edge & 1) != 0);
  }
  return fmt::format("Row({})", std::get<ScreenRequest::Row>(request.value).index);
}

std::atomic<uint32_t>& screen_generation() {
  static std::atomic<uint32_t> generation{0};
  return generation;
}

std::atomic<uint32_t>& round_button_focus() {
  static std::atomic<uint32_t> focus{0};
  return focus;
}

void reset_screen_request_records() {
  rebuild_record(tap_queue());
  for (std::atomic<FrameStamp>& seen : corner_seen) seen.store(0);
  screen_generation().store(0);
  round_button_focus().store(0);
}

uint32_t open_screen_generation() {
  round_button_focus().store(0, std::memory_order_relaxed);
  // fetch_add gives the value from before the increment, hence the + 1: the first screen to open
  // gets 1, while requests queued before it carry 0.
  return screen_generation().fetch_add(1, std::memory_order_relaxed) + 1;
}

void queue_screen_tap(const ScreenRequest& request) {
  ScreenTapQueue& queue = tap_queue();
  std::lock_guard guard(queue.lock);
  uint32_t generation = screen_generation().load(std::memory_order_relaxed);
  // Stale requests go before the limit is tested, so a queue filled for an earlier screen cannot
  // block requests for the current one.
  std::erase_if(queue.taps, [generation](const ScreenTap& tap) { return tap.generation != generation; });
  if (queue.taps.size() >= SCREEN_TAP_LIMIT) return;
  queue.taps.push_back({generation, request});
}

std::vector<ScreenRequest> take_screen_taps(uint32_t generation) {
  std::vector<ScreenTap> taken;
  {
    ScreenTapQueue& queue = tap_queue();
    std::lock_guard guard(queue.lock);
    // The swap empties the queue while the lock is held and leaves the filtering outside it.
    // Requests of other generations are not put back, so they are lost here.
    taken.swap(queue.taps);
  }
  std::vector<ScreenRequest> requests;
  for (const ScreenTap& tap : taken) {
    if (tap.generation == generation) requests.push_back(tap.request);
  }
  return requests;
}

std::optional<ScreenControls> current_screen_controls(const RuntimeState& state, uint64_t frame) {
  if (auto controls = shop_screen_controls(state, frame)) return controls;
  if (auto controls = keypad_screen_controls(state, frame)) return controls;
  return chapter_screen_controls(state, frame);
}

std::array<FrameStamp, 2> corner_button_seen() {
  return {corner_seen[0].load(std::memory_order_relaxed), corner_seen[1].load(std::memory_order_relaxed)};
}

void note_corner_button_seen(CornerSide side, uint64_t frame) {
  corner_seen[size_t(side)].store(frame + 1, std::memory_order_relaxed);
}

std::optional<CornerSide> round_button_at(float x, float y, uint64_t frame) {
  std::array<FrameStamp, 2> seen = corner_button_seen();
  // The strip widens the hit area below the circle's centre. The point (5, 300) is about 53 from
  // the left centre (23, 250), well outside the radius, yet it counts because it lies in the
  // strip.
  bool strip = y >= 250 && y < 316;
  if (stamp_within(seen[0], frame, CORNER_FRAMES) &&
      (within(x, y, 23, 250, CORNER_RADIUS) || (strip && x >= 2 && x < 44))) {
    return CornerSide::Left;
  }
  if (stamp_within(seen[1], frame, CORNER_FRAMES) &&
      (within(x, y, 457, 250, CORNER_RADIUS) || (strip && x >= 436 && x < 478))) {
    return CornerSide::Right;
  }
  return std::nullopt;
}

bool hides_game_button(uint32_t kind, uint32_t variant, float x, float y, uint64_t frame) {
  const NativeScreens& native = native_screens();
  bool bottom_left = x < 60 && y > 260;
  bool bottom_right = x > 420 && y > 260;
  // This area contains all of bottom_right and reaches further: a sprite at (400, 240) lies in
  // this one only.
  bool top_right = x > 390 && y > 235;
  auto is = [kind, variant](uint32_t k, uint32_t v) { return kind == k && variant == v; };
  // A screen that is recent but stands in for none of these falls through
  // to the next one.
  const auto lately = [frame](const ScreenPresence& presence) { return up_or_closed_lately(presence, frame); };
  if (lately(native.merchant) &&
      ((is(7, 2) && bottom_left) || (is(6, 3) && bottom_right) || (is(0, 0) && bottom_right))) {
    return true;
  }
  if (lately(native.keypad) && ((is(1, 3) && bottom_right) || (is(7, 2) && bottom_left))) return true;
  if ((lately(native.chapter_end) || lately(native.message)) && is(6, 1) && top_right) return true;
  // The same sprite pair can belong to different places: (7, 2) is hidden at bottom_left for the
  // merchant and the keypad, but in the top_right area for the memo. The pairs (4, 3) and (1, 3)
  // are matched by y alone here, at any x.
  if (lately(native.memo) && ((is(7, 2) && top_right) || ((is(4, 3) || is(1, 3)) && y < 80))) return true;
  return false;
}

}  // namespace zuk::run
