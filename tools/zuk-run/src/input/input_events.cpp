/*
 * Applies one input event at a time to the shared InputState and, for the left mouse button and a
 * lost focus, to the game's touches. handle_input_event picks the handler by kind; most handlers
 * just record held keys, sticks, sums or one-shot marks for later code to read. The left button
 * takes a longer path: its window point is mapped to the 480 x 320 screen, the two list screens
 * get the first look, and the rest splits into release and press or motion. Press, motion and
 * release of one click share the drag, item_press and fire_held fields, so each phase depends on
 * what the one before left there.
 */
#include "input/input_events.h"

#include <SDL.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/cpu.h"
#include "core/runtime_state.h"
#include "gfx/gfx.h"
#include "input/bindings.h"
#include "input/hit_tests.h"
#include "input/input.h"
#include "screens/list_menus.h"
#include "screens/notice.h"
#include "screens/phone.h"
#include "screens/screen_requests.h"
#include "screens/screen_tracking.h"

namespace zuk::run {

namespace {

// SDL scancodes, the numbers key events carry and held_keys stores.
constexpr uint32_t KEY_A = 4;
constexpr uint32_t KEY_D = 7;
constexpr uint32_t KEY_S = 22;
constexpr uint32_t KEY_W = 26;
constexpr uint32_t KEY_DOWN = 81;
constexpr uint32_t KEY_LEFT_SHIFT = 225;
constexpr uint32_t KEY_RIGHT_SHIFT = 229;

// Two presses of the back key this close make a quick turn.
constexpr double BACK_DOUBLE_TAP = 0.3;
// A flick back and release this quick makes a quick turn.
constexpr double FLICK_BACK_TIME = 0.2;
// The band of the save list's rows, and how far a press moves to drag.
constexpr float SAVE_LIST_LEFT = 62;
constexpr float DRAG_START = 6;
// Five rows of 40 fill the 200 units from y 94 to y 294 in which save_list_drag picks up a row, so
// these figures change together.
constexpr int32_t SAVE_ROW_HEIGHT = 40;
constexpr uint32_t SAVE_ROWS_SHOWN = 5;

// Events carry coordinates as the raw bits of a float: 0x3F800000 reads as 1.0, where a numeric
// conversion would give 1065353216.
float word_float(uint32_t word) { return std::bit_cast<float>(word); }

// No point gives set 0, so storing the result also wipes the point of an earlier event.
FlaggedPoint flagged(const std::optional<TouchPoint>& point) {
  if (!point) return {};
  return {1, point->x, point->y};
}

bool is_screen(const ScreenLayout* screen, std::string_view name) { return screen && screen->name == name; }

// The left and top edges belong to the box, the right and bottom ones do not, so two boxes sharing
// an edge never both claim a point.
bool inside(float x, float y, float left, float top, float w, float h) {
  return x >= left && x < left + w && y >= top && y < top + h;
}

// The first match in list order wins where items overlap. The result points into the caller's
// items and lives no longer than they do.
const ScreenItem* item_at(std::span<const ScreenItem> items, float x, float y) {
  for (const ScreenItem& item : items) {
    if (inside(x, y, item.x, item.y, item.w, item.h)) return &item;
  }
  return nullptr;
}

// Rounded to the nearest integer, saturated to i32; NaN gives 0.
int32_t saturating_i32(float value) {
  // NaN compares false with both bounds and would otherwise reach the cast, which is undefined for
  // it.
  if (std::isnan(value)) return 0;
  const double rounded = std::round(double(value));
  if (rounded <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (rounded >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return int32_t(rounded);
}

// Without a point pointer_shown is still set, but the pointer's own flag is 0 and
// input_frame_fields then draws none.
void show_pointer_at(InputState& state, const std::optional<TouchPoint>& point, double now) {
  state.pointer_move_notice = flagged(point);
  state.pointer = flagged(point);
  state.pointer_shown = true;
  state.pointer_placed = false;
  state.mouse_moved_at = now;
}

// `except` leaves one shift out, which lets handle_key ask whether the other one was already down.
// The default 0 matches neither.
bool shift_active(const InputState& state, uint32_t except = 0) {
  for (uint32_t shift : {KEY_LEFT_SHIFT, KEY_RIGHT_SHIFT}) {
    if (shift != except && key_active(state, shift)) return true;
  }
  return false;
}

uint64_t attached_now(const DispatchFrame& f) { return attached_controller_count(f.runtime); }

// The save list takes presses in its row band and drags it; true when the
// event is used up here.
bool save_list_drag(DispatchFrame& f, TouchPhase phase, const TouchPoint& point) {
  InputState& state = f.state;
  MenuCells& menu = menu_cells();
  if (phase == TouchPhase::Began) {
    // Left of the list the event goes on to the ordinary press handling.
    if (point.x < SAVE_LIST_LEFT) return false;
    // A press right of the edge but above, below or beside this band is still used up, yet starts
    // no drag.
    if (point.x < 470 && point.y >= 94 && point.y < 294) {
      const auto items = menu_items_of(*menu_screens()[SAVE_LIST_ROW].layout);
      const ScreenItem* row = items ? item_at(*items, point.x, point.y) : nullptr;
      // The row is fixed at the press and clicked at the release, if no drag came between. A press
      // on no row stores none, so its release clicks nothing.
      state.drag_row = row ? std::optional(row->label) : std::nullopt;
      state.drag_scroll = menu.menu_scroll_offset.load();
      state.drag_state = 0;
      state.drag_start = {point.x, point.y};
    }
    return true;
  }
  if (phase == TouchPhase::Moved) {
    // Motion that belongs to no press in the band is swallowed here.
    if (state.drag_state == 2) return true;
    // Moving more than 6 on either axis makes it a drag, and coming back does not turn it into a
    // click again.
    if (std::abs(point.x - state.drag_start.x) > DRAG_START || std::abs(point.y - state.drag_start.y) > DRAG_START) {
      state.drag_state = 1;
    }
    if (state.drag_state == 1) {
      // With 8 rows the furthest offset is (8 - 5) * 40 = 120; with five or fewer it is 0. From a
      // start of 40, dragging up by 30 gives 70 and by 100 gives 140, held to 120. Measuring from
      // the press keeps rounding from adding up, and 64 bits keep the subtraction from
      // overflowing.
      const int64_t rows = int64_t(menu_item_count()) - int64_t(SAVE_ROWS_SHOWN);
      const int64_t most = std::max<int64_t>(0, rows) * SAVE_ROW_HEIGHT;
      const int64_t wanted = int64_t(state.drag_scroll) - int64_t(saturating_i32(point.y - state.drag_start.y));
      const auto offset = int32_t(std::clamp<int64_t>(wanted, 0, most));
      // The offset is in place before the flag is raised, and a motion that leaves it unchanged
      // raises none.
      if (menu.menu_scroll_offset.exchange(offset) != offset) menu.menu_scroll_pending.store(true);
    }
    return true;
  }
  if (phase == TouchPhase::Ended) {
    // Read before the state is set to 2, which ends the drag and stops later motion from
    // scrolling.
    const bool clicked = state.drag_state == 0;
    state.drag_state = 2;
    if (clicked && state.drag_row) {
      input_log(fmt::format("menu: click {}, frame {}", *state.drag_row, f.frame));
      request_menu_row(*menu_screens()[SAVE_LIST_ROW].layout, *state.drag_row);
    }
  }
  // The release still lifts the mouse's finger.
  return false;
}

// An item whose label is not a row name is logged as a click but requests nothing.
void story_scores_press(const DispatchFrame& f, const TouchPoint& point) {
  const auto items = menu_items_of(*menu_screens()[STORY_SCORES_ROW].layout);
  const ScreenItem* item = items ? item_at(*items, point.x, point.y) : nullptr;
  if (!item) return;
  log_menu_click(*item, f.frame);
  const auto row = parse_row_name(item->label);
  if (!row) return;
  // Both cells count from one: row 0 is stored as 1.
  menu_cells().menu_tap_menu.store(uint32_t(STORY_SCORES_ROW + 1));
  menu_cells().menu_tap_item.store(uint32_t(*row + 1));
}

void left_button_release(DispatchFrame& f, const ScreenLayout* screen, const std::optional<TouchPoint>& point,
                         float x, float y) {
  InputState& state = f.state;
  state.fire_held = false;
  state.page_repeat.reset();
  // Taken and cleared whatever the screen, so an old press cannot pair with a later release. A
  // press at (100, 120) let go at (106, 114) still clicks; at x 107 it does not.
  const FlaggedPoint pressed = state.item_press;
  state.item_press = {};
  if (pressed.set && point && std::abs(point->x - pressed.x) <= 6 && std::abs(point->y - pressed.y) <= 6 &&
      phone_list_page(screen)) {
    input_log(fmt::format("menu: click the selected item, frame {}", f.frame));
    screen_cells().phone_row_request.store(1);
  }
  // Sent even when the press sent no Began, as after one that just set fire_held.
  touch_from_mouse(f.runtime, f.cpu, TouchPhase::Ended, x, y);
}

// A press on a screen without its own handling: the screen's buttons, rows
// and arrows, else a plain finger-0 touch.
void screen_press(DispatchFrame& f, const ScreenLayout* screen, const std::optional<TouchPoint>& point, float x,
                  float y) {
  // A press in the window but off the game's screen does nothing; x 480 and y 320 are already
  // outside.
  if (!point || !inside(point->x, point->y, 0, 0, 480, 320)) return;
  InputState& state = f.state;
  const float sx = point->x, sy = point->y;
  if (is_screen(screen, "radio")) {
    if (const auto side = round_button_at(sx, sy, f.frame)) {
      // If the screen lacks the button on that side, the press falls through to the tests below.
      const std::optional<ScreenItem>& button = *side == CornerSide::Left ? screen->back : screen->extra;
      if (button) {
        log_menu_click(*button, f.frame);
        schedule_tap(state, f.frame, *button);
        return;
      }
    }
  }
  if (is_screen(screen, "settings") || is_screen(screen, "phone: settings")) {
    if (const ScreenItem* row = slider_row_at(point, screen->items)) {
      log_menu_click(*row, f.frame);
      schedule_tap(state, f.frame, *row);
      return;
    }
  }
  if (is_screen(screen, "phone: map") || is_screen(screen, "phone: note")) {
    if (const PhoneArrowHit arrow = phone_arrow_at(f.runtime, f.frame, sx, sy); arrow.hit) {
      log_arrow_click(arrow.step, f.frame);
      // A hit with step 0 is logged and used up without asking for a move.
      if (arrow.step != 0) screen_cells().phone_arrow_request.store(arrow.step);
      return;
    }
  }
  // Two arrows share this column. Between them, from y 70 to 193, the direction stays 0 and the
  // press goes on to the row test.
  if (phone_list_page(screen) && sx >= 50 && sx < 84) {
    int32_t direction = 0;
    if (sy >= 56 && sy < 70) direction = -1;
    if (sy >= 193 && sy < 215) direction = 1;
    if (direction != 0) {
      log_items_arrow(direction, f.frame);
      screen_cells().phone_page_request.store(direction);
      // The first step is requested at once. The next is due 0.22 s on, at 10.22 for a press at
      // 10.0, and left_button_release cancels it.
      state.page_repeat = PageRepeat{direction, f.now + 0.22};
      return;
    }
  }
  if (screen && phone_row_at(*screen, sx, sy)) {
    // The click waits for left_button_release, which compares its point with this one; until then
    // the game just sees a finger down.
    state.item_press = flagged(point);
    touch_from_mouse(f.runtime, f.cpu, TouchPhase::Began, x, y);
    return;
  }
  if (!click_phone_item(screen, point, f.frame)) touch_from_mouse(f.runtime, f.cpu, TouchPhase::Began, x, y);
}

// The order of the tests decides who gets the event: gameplay first, then the quit dialog, then
// screens with their own handling, and last the general press.
void left_button_press_or_motion(DispatchFrame& f, const ScreenLayout* screen, TouchPhase phase,
                                 const std::optional<TouchPoint>& point, float x, float y) {
  InputState& state = f.state;
  const bool press = phase == TouchPhase::Began;
  if (press && f.gameplay_up && (state.right_held || state.knife_out)) {
    state.fire_held = true;
    return;
  }
  // In gameplay the left button sends no touch from here. fire_held also blocks motion after
  // gameplay has ended, until the button is let go.
  if (f.gameplay_up || state.fire_held) return;
  const NativeScreens& native = native_screens();
  const uint32_t offer = native.last_offer_state.load();
  if (f.captured && stamp_within(native.case_full_stamp.load(), f.frame, 5) && (offer == 1 || offer == 2)) return;
  // While the dialog is not closed, a press is noted for it and nothing reaches the screen
  // beneath.
  if (state.quit_dialog_state != 2) {
    if (press) state.click_notice = flagged(point);
    return;
  }
  if (is_screen(screen, "results") || is_screen(screen, "take") || is_screen(screen, "dead")) {
    if (press) state.screen_press = flagged(point);
    return;
  }
  if (screen && screen->kind == ScreenKind::NativeControls) {
    if (!press) {
      touch_from_mouse(f.runtime, f.cpu, phase, x, y);
      return;
    }
    const auto controls = current_screen_controls(f.runtime, f.frame);
    // Points into `controls`, which has to outlive it. With no touch area each press becomes a
    // screen_press.
    const ScreenRect* area = controls && controls->touch_area ? &*controls->touch_area : nullptr;
    if (area && point && inside(point->x, point->y, area->x, area->y, area->w, area->h)) {
      touch_from_mouse(f.runtime, f.cpu, TouchPhase::Began, x, y);
    } else {
      state.screen_press = flagged(point);
    }
    return;
  }
  if (screen && (screen->kind == ScreenKind::Credits || screen->kind == ScreenKind::Unlock)) {
    const std::optional<ScreenItem>& button = screen->kind == ScreenKind::Credits ? screen->back : screen->extra;
    if (button) {
      // Motion passes through, while a press that misses the glyph button is used up. Without a
      // button these screens are handled like any other.
      if (!press) {
        touch_from_mouse(f.runtime, f.cpu, phase, x, y);
      } else if (point && glyph_button_hit(screen->kind, state.controller_scheme, point->x, point->y)) {
        log_menu_click(*button, f.frame);
        schedule_long_tap(state, f.frame, *button);
      }
      return;
    }
  }
  if (!press) {
    touch_from_mouse(f.runtime, f.cpu, phase, x, y);
    return;
  }
  screen_press(f, screen, point, x, y);
}

}  // namespace

// Both axes count together: (0.3, 0.4) has length 0.5. A stick exactly at the limit is outside.
bool stick_outside_dead_zone(const XY& stick) { return std::hypot(stick.x, stick.y) >= STICK_ACTIVE; }

void handle_left_button(DispatchFrame& f, const InputEvent& event) {
  InputState& state = f.state;
  set_control_scheme(ControlScheme::Keyboard, f.now);
  const auto phase = TouchPhase(event.value);
  const float x = word_float(event.second), y = word_float(event.third);
  const std::optional<TouchPoint> point = letterbox_to_screen(f.box, x, y);
  // Runs before any screen handling, so the pointer follows even an event that a list screen uses
  // up.
  if (!f.captured && !f.gameplay_up) show_pointer_at(state, point, f.now);
  const ScreenLayout* screen = current_screen(f.frame);
  const bool dialog_closed = state.quit_dialog_state == 2;
  // False while the quit dialog is up, which lets the press get through to the dialog's branch.
  const bool save_list = is_screen(screen, "save list") && point && dialog_closed;
  if (save_list && !f.gameplay_up && save_list_drag(f, phase, *point)) return;
  // Takes just the press; its motion and release carry on below.
  if (!save_list && dialog_closed && !f.gameplay_up && phase == TouchPhase::Began &&
      is_screen(screen, "story scores") && point && point->x >= SAVE_LIST_LEFT) {
    story_scores_press(f, *point);
    return;
  }
  if (phase == TouchPhase::Ended) {
    left_button_release(f, screen, point, x, y);
    return;
  }
  left_button_press_or_motion(f, screen, phase, point, x, y);
}

void handle_right_button(DispatchFrame& f, const InputEvent& event) {
  InputState& state = f.state;
  if (event.down) {
    // right_click marks a fresh press outside gameplay. A second down while the button is held
    // does not set it again.
    if (!state.right_held && !f.gameplay_up) state.right_click = true;
    state.right_held = true;
  } else {
    state.right_held = false;
  }
  set_control_scheme(ControlScheme::Keyboard, f.now);
}

void handle_wheel(DispatchFrame& f, const InputEvent& event) {
  set_control_scheme(ControlScheme::Keyboard, f.now);
  // The value is a signed step in an unsigned word, so 0xFFFFFFFF is -1. Steps add up in 64 bits
  // and stop at the i32 limits instead of wrapping.
  const int64_t sum = int64_t(f.state.wheel) + int64_t(std::bit_cast<int32_t>(event.value));
  f.state.wheel = int32_t(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                              std::numeric_limits<int32_t>::max()));
}

void handle_key(DispatchFrame& f, const InputEvent& event) {
  InputState& state = f.state;
  const uint32_t key = event.value;
  if (!event.down) {
    state.held_keys.erase(key);
    return;
  }
  count_key_press();
  set_control_scheme(ControlScheme::Keyboard, f.now);
  input_log(fmt::format("key {} down, frame {}", SDL_GetScancodeName(SDL_Scancode(key)), f.frame));
  state.pointer_shown = false;
  // With shift down, S asks for a quick step in gameplay, so it does not count as a back tap. S
  // and Down share one time and can pair with each other.
  if ((key == KEY_DOWN || key == KEY_S) && !shift_active(state)) {
    if (state.back_key_at && f.now - *state.back_key_at <= BACK_DOUBLE_TAP) {
      // Presses at 10.0 and 10.25 turn. The time is then dropped, so a third at 10.4 starts a new
      // pair instead of turning again.
      state.quick_turn = true;
      state.back_key_at.reset();
    } else {
      state.back_key_at = f.now;
    }
  }
  if (f.gameplay_up) {
    // In the order of the D-pad codes, 11 to 14 for up, down, left and right: A is index 2 and
    // gives 13, left.
    constexpr uint32_t MOVE_KEYS[] = {KEY_W, KEY_S, KEY_A, KEY_D};
    for (uint32_t i = 0; i < 4; ++i) {
      if (key == MOVE_KEYS[i] && shift_active(state)) state.quick_step = BUTTON_DPAD_UP + i;
    }
    // Shift pressed after the direction works as well. With several directions held the first in
    // the table wins, and a second shift adds no further step.
    if ((key == KEY_LEFT_SHIFT || key == KEY_RIGHT_SHIFT) && !shift_active(state, key)) {
      for (uint32_t i = 0; i < 4; ++i) {
        if (!key_active(state, MOVE_KEYS[i])) continue;
        state.quick_step = BUTTON_DPAD_UP + i;
        break;
      }
    }
  }
  // Added last, so the tests above see the keys as they stood before this event.
  state.held_keys.insert(key);
}

void handle_controller_button(DispatchFrame& f, const InputEvent& event) {
  InputState& state = f.state;
  const uint32_t button = event.value;
  if (!event.down) {
    state.held_buttons.erase(button);
    return;
  }
  state.pointer_shown = false;
  set_control_scheme(ControlScheme::Controller, f.now);
  count_button_press();
  input_log(fmt::format("controller {} down, frame {}", controller_button_name(button), f.frame));
  // The D-pad buttons are already the codes quick_step holds.
  if (f.gameplay_up && button >= BUTTON_DPAD_UP && button <= BUTTON_DPAD_RIGHT) state.quick_step = button;
  state.held_buttons.insert(button);
}

void handle_controller_axis(DispatchFrame& f, const InputEvent& event) {
  InputState& state = f.state;
  // Low byte first: bytes 0x00 and 0x80 make -32768, or about -1.00003, which the clamp below
  // brings to -1.
  const auto raw = int16_t(uint16_t(event.aux[0] | (event.aux[1] << 8)));
  const float v = float(raw) / 32767.0f;
  const uint32_t axis = event.value;
  const bool trigger = axis == 4 || axis == 5;
  if (std::abs(v) > (trigger ? TRIGGER_PRESSED : STICK_ACTIVE)) set_control_scheme(ControlScheme::Controller, f.now);
  // The right stick, axes 2 and 3, leaves the pointer visible.
  if (axis != 2 && axis != 3 && std::abs(v) > STICK_ACTIVE) state.pointer_shown = false;
  const float stored = std::clamp(v, -1.0f, 1.0f);
  switch (axis) {
    case 0: state.left_stick.x = stored; break;
    case 1: state.left_stick.y = stored; break;
    case 2: state.right_stick.x = stored; break;
    case 3: state.right_stick.y = stored; break;
    case 4: state.triggers.left = stored; break;
    case 5: state.triggers.right = stored; break;
    default: return;
  }
  if (axis > 1) return;
  const float length = std::hypot(state.left_stick.x, state.left_stick.y);
  // Back at the centre the flick is judged, then forgotten either way. Leaving at 5.00 and
  // returning at 5.15 turns, if the stick went far enough and never strayed from the cone.
  if (length < STICK_ACTIVE) {
    const auto back_at = state.stick_back_at;
    state.stick_back_at.reset();
    if (back_at && f.now - *back_at <= FLICK_BACK_TIME && state.stick_back_far && !state.stick_left_cone) {
      state.quick_turn = true;
    }
    state.stick_back_far = false;
    state.stick_left_cone = false;
    return;
  }
  // Starts when the stick leaves the centre in any direction; the cone test below rules out the
  // wrong ones.
  if (!state.stick_back_at) state.stick_back_at = f.now;
  // y over length is the cosine of the angle from straight back: 1 for (0, 0.9), 0.8 for (0.3,
  // 0.4). One sample outside the cone spoils the flick until the stick is centred.
  if (state.left_stick.y / length < FLICK_BACK_CONE) {
    state.stick_left_cone = true;
  } else if (length >= FLICK_BACK_LENGTH) {
    state.stick_back_far = true;
  }
}

void handle_mouse_position(DispatchFrame& f, const InputEvent& event) {
  InputState& state = f.state;
  const float x = word_float(event.value), y = word_float(event.second);
  if (state.warp_expect.set) {
    const FlaggedPoint expected = state.warp_expect;
    // Good for one report, whether or not it matches, so a stale expectation cannot swallow later
    // movement.
    state.warp_expect = {};
    if (std::abs(x - expected.x) < 1.5f && std::abs(y - expected.y) < 1.5f) return;
  }
  if (f.captured) return;
  // The window system reports the warp to the window centre whenever it gets
  // to it, which on a busy machine or across a slow frame is long after the
  // warp: its report is known by where it lands, not by when, and the warp's
  // window ends once the pointer is seen anywhere else.
  if (state.warp) {
    if (std::abs(x - state.warp->x) < 3 && std::abs(y - state.warp->y) < 3) return;
    state.warp.reset();
  }
  show_pointer_at(state, letterbox_to_screen(f.box, x, y), f.now);
}

// Adds up the movement of several events. Unlike the buttons and the wheel, it leaves the control
// scheme alone.
void handle_mouse_motion(DispatchFrame& f, const InputEvent& event) {
  f.state.mouse_motion.x += word_float(event.value);
  f.state.mouse_motion.y += word_float(event.second);
}

void handle_trackpad_motion(DispatchFrame& f, const InputEvent& event) {
  f.state.trackpad_motion.x += word_float(event.value);
  f.state.trackpad_motion.y += word_float(event.second);
  set_control_scheme(ControlScheme::Controller, f.now);
}

void handle_controller_device(DispatchFrame& f, const InputEvent& event) {
  if (event.down) return;
  InputState& state = f.state;
  // The releases of a removed controller will not come, so all it could hold is dropped. The state
  // does not tell controllers apart, so another one's held buttons go too.
  notify_controller_disconnected(attached_now(f), f.now);
  state.held_buttons.clear();
  state.triggers = {};
  state.left_stick = {};
  state.right_stick = {};
}

void handle_mouse_left(DispatchFrame& f, const InputEvent&) {
  if (!f.captured) f.state.pointer_shown = false;
}

void handle_focus(DispatchFrame& f, const InputEvent& event) {
  InputState& state = f.state;
  input_log(fmt::format("window {} the keyboard focus, frame {}", event.down ? "got" : "lost", f.frame));
  // Gaining focus changes nothing else; keys held before the loss have to be pressed anew.
  state.focus_lost = !event.down;
  if (event.down) return;
  state.pointer_shown = false;
  state.held_keys.clear();
  state.held_buttons.clear();
  state.right_held = false;
  state.fire_held = false;
  state.triggers = {};
  state.pending_taps.clear();
  state.left_stick = {};
  state.right_stick = {};
  UikitState& ui = f.runtime.uikit;
  // The size is checked before slot 2 is read. Finger 2 is moved to this point before the loop
  // below lifts it, and also when it is merely marked as blocked.
  const bool stick_down = ui.touch_slots.size() >= 3 && ui.touch_slots[2].down != 0;
  if (stick_down || ui.blocked_fingers[2].load() != 0) {
    touch_at_screen_point(f.runtime, f.cpu, 2, TouchPhase::Moved, 73, 247);
  }
  // Lifts each finger still down, but ends as soon as a touch leaves a stop in the Cpu. The mouse
  // is released after that in either case.
  for (size_t finger = 0; finger < ui.touch_slots.size() && f.cpu.stop_kind == STOP_NONE; ++finger) {
    const TouchSlot& slot = ui.touch_slots[finger];
    if (slot.down) inject_touch(f.runtime, f.cpu, finger, TouchPhase::Ended, slot.x, slot.y);
  }
  if (GfxWindow* window = window_of(f.runtime)) set_mouse_capture(window->sdl, false);
  if (f.gameplay_up) state.focus_lost_in_gameplay = true;
}

// There is no default case, so a kind not listed here would change nothing.
void handle_input_event(DispatchFrame& f, const InputEvent& event) {
  switch (event.kind) {
    case InputEventKind::LeftButton: handle_left_button(f, event); break;
    case InputEventKind::RightButton: handle_right_button(f, event); break;
    case InputEventKind::Wheel: handle_wheel(f, event); break;
    case InputEventKind::Key: handle_key(f, event); break;
    case InputEventKind::ControllerButton: handle_controller_button(f, event); break;
    case InputEventKind::ControllerAxis: handle_controller_axis(f, event); break;
    case InputEventKind::MousePosition: handle_mouse_position(f, event); break;
    case InputEventKind::MouseMotion: handle_mouse_motion(f, event); break;
    case InputEventKind::TrackpadMotion: handle_trackpad_motion(f, event); break;
    case InputEventKind::ControllerDevice: handle_controller_device(f, event); break;
    case InputEventKind::MouseLeft: handle_mouse_left(f, event); break;
    case InputEventKind::Focus: handle_focus(f, event); break;
  }
}

}  // namespace zuk::run
