/*
 * Turns window, screen and scripted points into game points and delivers finger changes to the
 * guest. A window or screen point passes through the letterbox and the window's rotation;
 * inject_touch then updates the finger's slot, picks a responder on a began and sends the phase's
 * message to it. With a touch sink set, the change goes to the sink instead and no guest objects
 * are made. Slots, event and sets live in state.uikit and are filled before the send, because the
 * guest reads them while it handles the message. Scripted touches are parsed into a list sorted by
 * frame and taken from its front.
 */
#include "uikit/touch.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>

#include <fmt/format.h>

#include "common/decimal_parse.h"
#include "common/saturating_cast.h"
#include "core/cpu.h"
#include "core/runtime_state.h"
#include "gfx/gfx.h"
#include "objc/ns_object.h"
#include "objc/objc.h"
#include "objc/objc_impl.h"
#include "objc/objc_send.h"
#include "uikit/uikit.h"
#include "uikit/uikit_methods.h"
#include "uikit/uikit_objects.h"

namespace zuk::run {

namespace {

constexpr float SCREEN_WIDTH = 480.0f;
constexpr float SCREEN_HEIGHT = 320.0f;
constexpr float GAME_WIDTH = 320.0f;
constexpr float GAME_HEIGHT = 480.0f;
constexpr float RADIANS_PER_DEGREE = 0.017453292f;
// An ended change and the next began closer than this count as one more
// tap.
constexpr double TAP_INTERVAL = 0.35;
// Later touches are still delivered; only their log lines are dropped.
constexpr size_t MOST_TOUCH_LINES = 100;
// How far the responder walk climbs: the view and 31 ancestors.
constexpr uint32_t MOST_RESPONDER_STEPS = 32;
// Ends the origin sum when superviews form a loop.
constexpr uint32_t MOST_ORIGINS = 32;
// attach_subview lets a view go below one of its own subviews; the search
// of such a tree stops this deep.
constexpr uint32_t MOST_HIT_DEPTH = 64;
// Taps and holds use different fingers, so a tap scripted during a hold is not dropped as a second
// began of the same finger.
constexpr uint64_t TAP_FINGER = 0;
constexpr uint64_t HOLD_FINGER = 1;
constexpr uint64_t TAP_LENGTH = 3;
// In frames. A drag's fourth move falls on A + 5, so the earliest ended, at A + 6, comes after it.
constexpr uint64_t SHORTEST_HOLD = 6;

// inject_touch indexes this table and PHASE_WORDS with the phase's number; choose_responder takes
// entry 0 as the began message.
constexpr std::string_view PHASE_MESSAGES[] = {"touchesBegan:withEvent:", "touchesMoved:withEvent:",
                                               "touchesCancelled:withEvent:", "touchesEnded:withEvent:"};
constexpr std::string_view PHASE_WORDS[] = {"began", "moved", "", "ended"};

const ViewRecord* view_record(const RuntimeState& state, uint32_t view) { return record_of(state.uikit.views, view); }

// The left and top edges belong to the frame, the right and bottom ones do not: at origin 20 a
// width of 100 holds x from 20 to just below 120. A height of 0 counts as 1.
bool contains(const GuestRect& frame, TouchPoint origin, float x, float y) {
  // Written as a negation so that a NaN width also contains every point.
  if (!(frame.width > 0)) return true;
  return x >= origin.x && y >= origin.y && x < origin.x + std::max(frame.width, 1.0f) &&
         y < origin.y + std::max(frame.height, 1.0f);
}

// Depth first. The point stays in window-wide game points all the way down; each view's frame is
// moved to its absolute origin instead. On a miss the view field names the view that failed, so
// callers must look at hit first.
ViewHit hit_test_from(const RuntimeState& state, uint32_t view, float x, float y, uint32_t depth) {
  if (state.uikit.views.empty()) return {false, 0};
  const ViewRecord* record = view_record(state, view);
  if (!record || record->hidden) return {false, view};
  // Subviews are not tried when their parent misses, so a part of a subview that sticks out of its
  // parent cannot be touched.
  if (!contains(record->frame, absolute_origin(state, view), x, y)) return {false, view};
  if (depth < MOST_HIT_DEPTH) {
    // The last subview in the list lies in front, so the walk runs backwards and the first hit
    // wins.
    for (auto subview = record->subviews.rbegin(); subview != record->subviews.rend(); ++subview) {
      const ViewHit found = hit_test_from(state, *subview, x, y, depth + 1);
      if (found.hit) return found;
    }
  }
  return {true, view};
}

// The view a finger beginning at the point talks to: the nearest game view
// with its own touchesBegan:withEvent: from the hit view up, else the
// first controller's view, else the key window. A host class never
// answers, even when a game category gives it the method.
uint32_t choose_responder(RuntimeState& state, float x, float y) {
  const uint32_t key_window = state.uikit.key_window;
  const ViewHit found = hit_test_view(state, key_window, x, y);
  // A miss still starts the walk, at the key window, so a touch outside all views can reach a
  // responder.
  uint32_t view = found.hit ? found.view : key_window;
  const uint32_t began = register_selector(state, PHASE_MESSAGES[0]);
  for (uint32_t step = 0; step < MOST_RESPONDER_STEPS && view != 0; ++step) {
    // The first word of a guest object is its class.
    const uint32_t cls = state.core.memory.read_u32(view);
    if (cls != 0 && !state.objc.host_classes.contains(cls) &&
        lookup_method(state, cls, began).kind != MethodLookup::Kind::None) {
      return view;
    }
    const ViewRecord* record = view_record(state, view);
    view = record ? record->superview : 0;
  }
  if (!state.uikit.controller_views.empty()) return state.uikit.controller_views.begin()->second;
  return key_window;
}

bool ignored(const TouchSlot& slot, TouchPhase phase, float x, float y) {
  switch (phase) {
    case TouchPhase::Began:
      return slot.down != 0;
    case TouchPhase::Moved:
      // An exact comparison with the last accepted point; the smallest change counts as a move.
      return slot.down == 0 || (x == slot.x && y == slot.y);
    case TouchPhase::Ended:
      return slot.down == 0;
    case TouchPhase::Cancelled:
      return false;
  }
  return false;
}

// A new NSSet holding the objects.
uint32_t new_touch_set(RuntimeState& state, std::vector<uint32_t> touches) {
  return new_collection_object(state, "NSSet", HostArray{std::move(touches)});
}

struct WindowPlace {
  Letterbox box;
  float rotation_degrees = 0;
};

// None without a window and for a window of no area (minimised), which
// would map every point to NaN and infinities.
std::optional<WindowPlace> window_place(const RuntimeState& state) {
  const auto size = window_size(state);
  const GfxWindow* window = window_of(state);
  if (!size || !window) return std::nullopt;
  if (!(size->first > 0) || !(size->second > 0)) return std::nullopt;
  return WindowPlace{letterbox_of(size->first, size->second), window->rotation_degrees};
}

// "X,Y", split at the first comma; each a decimal number, also inf and nan.
std::optional<TouchPoint> parse_point(std::string_view text) {
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto x = parse_decimal_f32(text.substr(0, comma));
  const auto y = parse_decimal_f32(text.substr(comma + 1));
  if (!x || !y) return std::nullopt;
  return TouchPoint{*x, *y};
}

ScriptedTouch scripted(uint64_t frame, uint64_t finger, TouchPhase phase, TouchPoint point) {
  return {frame, finger, phase, point.x, point.y};
}

// A-B:X,Y, or A-B:X,Y>X2,Y2 for a drag: a began at A, four moves from
// A + 2 on when the ends differ, and the ended at B but no sooner than
// A + 6.
void add_hold(std::string_view text, std::vector<ScriptedTouch>& touches) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return;
  const std::string_view frames = text.substr(0, colon);
  const size_t dash = frames.find('-');
  if (dash == std::string_view::npos) return;
  const auto first = parse_decimal_u64(frames.substr(0, dash));
  const auto last = parse_decimal_u64(frames.substr(dash + 1));
  // Everything is parsed before the first push, so a malformed argument adds no touch at all
  // rather than a began without its ended.
  if (!first || !last) return;
  const std::string_view points = text.substr(colon + 1);
  const size_t arrow = points.find('>');
  // Without an arrow the position is npos and substr takes the whole text, which then serves as
  // start and end.
  const auto start = parse_point(points.substr(0, arrow));
  const auto end = arrow == std::string_view::npos ? start : parse_point(points.substr(arrow + 1));
  if (!start || !end) return;
  touches.push_back(scripted(*first, HOLD_FINGER, TouchPhase::Began, *start));
  // A NaN end differs from every start.
  if (end->x != start->x || end->y != start->y) {
    // 10-12:100,50>200,50 gives moves at frames 12, 13, 14 and 15 with x 125, 150, 175 and 200;
    // the ended then comes at 16, since 12 is below 10 + 6.
    for (uint64_t k = 1; k <= 4; ++k) {
      const float part = float(k) * 0.25f;
      const TouchPoint along{start->x + (end->x - start->x) * part, start->y + (end->y - start->y) * part};
      // Saturating, since a wrapped frame number would be sorted to the front and come due at
      // once.
      touches.push_back(scripted(saturating_add(*first, k + 1), HOLD_FINGER, TouchPhase::Moved, along));
    }
  }
  touches.push_back(
      scripted(std::max(*last, saturating_add(*first, SHORTEST_HOLD)), HOLD_FINGER, TouchPhase::Ended, *end));
}

// F:X,Y: a began at F and the ended three frames later.
void add_tap(std::string_view text, std::vector<ScriptedTouch>& touches) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return;
  const auto frame = parse_decimal_u64(text.substr(0, colon));
  const auto point = parse_point(text.substr(colon + 1));
  if (!frame || !point) return;
  // 30:240,160 gives a began at frame 30 and an ended at 33, both at the same point.
  touches.push_back(scripted(*frame, TAP_FINGER, TouchPhase::Began, *point));
  touches.push_back(scripted(saturating_add(*frame, TAP_LENGTH), TAP_FINGER, TouchPhase::Ended, *point));
}

}  // namespace

// A 960 x 600 window has ratio 1.6, so the area is 900 x 600 with left 30 and top 0. An 800 x 600
// window is narrower than 3:2 and gets 800 x 533.3 with top 33.3. The height must not be 0;
// window_place checks that for its callers.
Letterbox letterbox_of(float window_width, float window_height) {
  Letterbox box;
  if (window_width / window_height > 1.5f) {
    box.width = window_height * 1.5f;
    box.height = window_height;
  } else {
    box.width = window_width;
    box.height = window_width / 1.5f;
  }
  box.left = (window_width - box.width) * 0.5f;
  box.top = (window_height - box.height) * 0.5f;
  return box;
}

// With the 900 x 600 area at left 30, window point (480, 300) gives (240, 160), and x 0 on the
// left bar gives -16.
TouchPoint window_point_to_screen(const Letterbox& box, float x, float y) {
  return {(x - box.left) / box.width * SCREEN_WIDTH, (y - box.top) / box.height * SCREEN_HEIGHT};
}

// Centres the point, turns it about the middle of the area and scales it to 320 x 480. At 0
// degrees the area's top left corner is game point (0, 0); at 90 degrees it is (320, 0) and the
// top right corner is (320, 480).
TouchPoint window_point_to_game(const Letterbox& box, float rotation_degrees, float x, float y) {
  // -1 to +1 across the game's area, +1 at the top.
  const float nx = 2.0f * (x - box.left) / box.width - 1.0f;
  // Window y grows downwards but the turn needs y upwards; the return line flips it back.
  const float ny = 1.0f - 2.0f * (y - box.top) / box.height;
  const float angle = rotation_degrees * RADIANS_PER_DEGREE;
  const float s = std::sin(angle);
  const float c = std::cos(angle);
  return {(s * ny + c * nx + 1.0f) * 0.5f * GAME_WIDTH, (1.0f - (c * ny - s * nx + 1.0f) * 0.5f) * GAME_HEIGHT};
}

TouchPoint screen_point_to_window(const Letterbox& box, float x, float y) {
  return {box.left + x / SCREEN_WIDTH * box.width, box.top + y / SCREEN_HEIGHT * box.height};
}

// The letterbox cancels out but for rounding, and the rotation remains: at 90 degrees screen point
// (120, 80) becomes game point (240, 120).
TouchPoint screen_point_to_game(const Letterbox& box, float rotation_degrees, float x, float y) {
  const TouchPoint window = screen_point_to_window(box, x, y);
  return window_point_to_game(box, rotation_degrees, window.x, window.y);
}

std::optional<TouchPoint> window_to_screen_point(const RuntimeState& state, float x, float y) {
  const auto place = window_place(state);
  if (!place) return std::nullopt;
  return window_point_to_screen(place->box, x, y);
}

void touch_from_mouse(RuntimeState& state, Cpu& cpu, TouchPhase phase, float x, float y) {
  const auto place = window_place(state);
  if (!place) return;
  const TouchPoint game = window_point_to_game(place->box, place->rotation_degrees, x, y);
  inject_touch(state, cpu, 0, phase, game.x, game.y);
}

void touch_at_screen_point(RuntimeState& state, Cpu& cpu, uint64_t finger, TouchPhase phase, float x, float y) {
  const auto place = window_place(state);
  if (!place) return;
  const TouchPoint game = screen_point_to_game(place->box, place->rotation_degrees, x, y);
  inject_touch(state, cpu, finger, phase, game.x, game.y);
}

// The order matters: block, repeat check, slot update, sets, then the send, which comes last
// because it runs guest code that may read the slots or inject touches itself.
void inject_touch(RuntimeState& state, Cpu& cpu, uint64_t finger, TouchPhase phase, float x, float y) {
  if (finger >= TOUCH_FINGERS) return;
  UikitState& ui = state.uikit;
  // The ended change that clears the block is swallowed too, so the game sees nothing of a blocked
  // finger until its next began.
  if (ui.blocked_fingers[finger].load() != 0) {
    if (phase == TouchPhase::Ended) ui.blocked_fingers[finger].store(0);
    return;
  }
  if (ui.touch_slots.empty()) ui.touch_slots.resize(TOUCH_FINGERS);
  const double now = uikit_clock_now(state);
  // The slots never move again: guest code run below may deliver touches.
  TouchSlot& slot = ui.touch_slots[finger];
  if (ignored(slot, phase, x, y)) return;
  const bool to_views = !ui.touch_sink;
  // Made once for each finger and kept in its slot, so the guest sees the same UITouch object from
  // one tap to the next.
  if (to_views && slot.touch == 0) slot.touch = allocate_instance(state, class_for_name(state, "UITouch"));
  if (to_views && ui.touch_event == 0) ui.touch_event = allocate_instance(state, class_for_name(state, "UIEvent"));

  if (phase == TouchPhase::Began) {
    // Chosen on a began only; later moves and the ended go to this view even when the finger has
    // left it.
    slot.view = to_views ? choose_responder(state, x, y) : 0;
    // Only time counts, not distance: after an ended at 2.00 s a began at 2.20 s raises the count,
    // one at 2.40 s starts again at 1.
    slot.tap_count = now - slot.last_up < TAP_INTERVAL ? slot.tap_count + 1 : 1;
    slot.down = 1;
    // Previous equals current on a began, so a drag distance computed from the two starts at zero.
    slot.previous_x = x;
    slot.previous_y = y;
  } else {
    // Must be saved before x and y are overwritten below.
    slot.previous_x = slot.x;
    slot.previous_y = slot.y;
    if (phase == TouchPhase::Ended) {
      slot.down = 0;
      slot.last_up = now;
    }
  }
  slot.x = x;
  slot.y = y;
  slot.phase = phase;
  slot.time = now;
  ui.last_touch_time = now;
  // The sink is told after the slot is updated; this path makes no sets and writes no log line.
  if (!to_views) return ui.touch_sink(finger, phase, x, y);

  // The ending touch belongs to its own delivery's set although it is up.
  std::vector<uint32_t> all;
  for (size_t f = 0; f < TOUCH_FINGERS; ++f) {
    const TouchSlot& other = ui.touch_slots[f];
    if (other.down != 0 || f == finger) all.push_back(other.touch);
  }
  ui.all_touches = new_touch_set(state, std::move(all));
  // The message carries just the changed finger, the event all of them: with finger 1 held and
  // finger 0 moving, this set has one touch and all_touches two.
  const uint32_t touches = new_touch_set(state, {slot.touch});

  const size_t phase_index = size_t(phase);
  if (ui.touch_lines.size() < MOST_TOUCH_LINES) {
    ui.touch_lines.push_back(fmt::format("touch {} finger {} at ({:.0f}, {:.0f}) -> {}", PHASE_WORDS[phase_index],
                                         finger, x, y, class_name_of_object(state, slot.view)));
  }
  // The view is 0 when there is neither a controller view nor a key window; then nothing is sent.
  if (slot.view != 0) send_message(state, cpu, slot.view, PHASE_MESSAGES[phase_index], {touches, ui.touch_event});
}

ViewHit hit_test_view(const RuntimeState& state, uint32_t view, float x, float y) {
  return hit_test_from(state, view, x, y, 0);
}

// A view at (10, 20) in a superview at (5, 5) of a window at (0, 0) gives (15, 25). An unrecorded
// view, nil included, gives (0, 0).
TouchPoint absolute_origin(const RuntimeState& state, uint32_t view) {
  TouchPoint origin;
  for (uint32_t count = 0; count < MOST_ORIGINS; ++count) {
    const ViewRecord* record = view_record(state, view);
    if (!record) break;
    origin.x += record->frame.x;
    origin.y += record->frame.y;
    view = record->superview;
  }
  return origin;
}

std::vector<ScriptedTouch> parse_touch_script(const std::vector<std::string>& args) {
  std::vector<ScriptedTouch> touches;
  constexpr std::string_view HOLD = "--hold=";
  constexpr std::string_view TAP = "--tap=";
  for (const std::string& arg : args) {
    if (arg.starts_with(HOLD)) add_hold(std::string_view(arg).substr(HOLD.size()), touches);
  }
  for (const std::string& arg : args) {
    if (arg.starts_with(TAP)) add_tap(std::string_view(arg).substr(TAP.size()), touches);
  }
  // Stable, so that holds stay before taps and a began stays before its ended when saturation puts
  // both on the same frame.
  std::stable_sort(touches.begin(), touches.end(),
                   [](const ScriptedTouch& a, const ScriptedTouch& b) { return a.frame < b.frame; });
  return touches;
}

// Gives one touch a call, so a caller that wants all touches due by a frame repeats it until
// nothing comes back. Only the front is looked at, which relies on the queue being sorted; touches
// of earlier frames still come out, late.
std::optional<ScriptedTouch> take_due_scripted_touch(RuntimeState& state, uint64_t frame) {
  std::vector<ScriptedTouch>& queue = state.uikit.scripted_touches;
  if (queue.empty() || queue.front().frame > frame) return std::nullopt;
  ScriptedTouch touch = queue.front();
  queue.erase(queue.begin());
  return touch;
}

}  // namespace zuk::run
