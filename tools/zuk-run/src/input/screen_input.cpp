/*
 * Turns the screen that is up and the player's input into a selection, a pointer position and an
 * overlay to publish. handle_screen_input runs the steps: it builds a ScreenView, settles the
 * selection against the items in it, lets the right stick move the pointer and has run_handler
 * pick one handler. What lasts between frames sits in InputState, and the steps share it, so their
 * order counts: the stick starts from the settled selection, and the handler sees the result of
 * both. perform_due_taps stands apart from this path and sends queued taps to the game.
 */
#include "input/screen_input.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/cpu.h"
#include "core/runtime_state.h"
#include "gfx/gfx.h"
#include "input/bindings.h"
#include "input/hit_tests.h"
#include "input/input.h"
#include "input/input_frame.h"
#include "input/menu_screens.h"
#include "input/native_controls.h"
#include "input/navigation.h"
#include "input/phone_screens.h"
#include "input/qte_dead_input.h"
#include "input/screen_input_frame.h"
#include "input/screen_view.h"
#include "input/take_dead_screens.h"
#include "screens/action_hooks.h"
#include "screens/list_menus.h"
#include "screens/phone.h"
#include "screens/prompt_badges.h"
#include "screens/take_screen.h"
#include "system/threads.h"
#include "uikit/touch.h"

namespace zuk::run {

namespace {

// A long pause must not fling the pointer.
constexpr double LONGEST_FRAME = 0.1;
constexpr uint64_t RECENTLY_UP_FRAMES = 15;
// The story screen's pointer stops deciding this long after it last moved.
constexpr double STORY_POINTER_SECONDS = 2.0;

// Compared with the length of the stick's vector, so a diagonal push of 0.2 on both axes, about
// 0.28 long, gets through.
constexpr float POINTER_STICK_DEAD_ZONE = 0.25f;
// Screen units a second at full deflection.
constexpr float POINTER_STICK_SPEED = 420;
// The first push shows the pointer this far inside the selection's right
// edge.
constexpr float POINTER_INSET = 10;
constexpr float SCREEN_RIGHT = 479;
constexpr float SCREEN_BOTTOM = 319;
constexpr TapPoint SCREEN_CENTRE{240, 160};

// W, A, S, D and the arrows keep navigating across a screen change, as do
// the D-pad's buttons.
constexpr uint32_t MOVEMENT_KEYS[] = {26, 4, 22, 7, 79, 80, 81, 82};
constexpr uint32_t DPAD_FIRST = 11;
constexpr uint32_t DPAD_LAST = 14;

constexpr uint8_t HUD_MODE_MENU = 2;
constexpr uint8_t HUD_MODE_NONE = 0;

constexpr size_t LAST_RESTORED_ROW = 12;

// For these kinds change_screen suppresses everything held, both on the way in and on the way out.
bool native_kind(ScreenKind kind) {
  return kind == ScreenKind::NativeControls || kind == ScreenKind::Credits || kind == ScreenKind::Unlock;
}

bool confirm_screen(const ScreenLayout* layout) {
  return layout && (layout->name == "phone: confirm" || layout->name == "confirm");
}

// The selection is kept as a label, not an index, so it survives rows that move as long as one
// still carries that label.
bool has_label(std::span<const ScreenItem> items, std::string_view label) {
  return std::any_of(items.begin(), items.end(), [label](const ScreenItem& item) { return item.label == label; });
}

// The items a list menu or phone page shows now stand in for the layout's.
ScreenView view_of(const ScreenLayout* layout) {
  ScreenView view;
  view.layout = layout;
  if (!layout) return view;
  // The phone pages are asked only when the list menus give no answer; an empty row list still
  // counts as one.
  if (std::optional<std::vector<ScreenItem>> rows = menu_items_of(*layout)) {
    view.items = std::move(*rows);
    view.source = ItemSource::ListMenu;
  } else if (std::optional<PhonePageState> page = phone_page_state(*layout)) {
    // Must come before the page is moved into the view below.
    view.items = visible_items(*layout, phone_list_view(*page));
    view.source = ItemSource::PhonePage;
    view.page = std::move(page);
  } else {
    view.items.assign(layout->items.begin(), layout->items.end());
  }
  return view;
}

// A screen, or the take screen between its game calls, counts as up for
// 15 frames after it was last seen.
bool note_screen_seen(InputState& state, const ScreenLayout* layout, uint64_t frame) {
  if (layout || take_screen_reported(frame)) {
    state.screen_seen = frame + 1;
    return true;
  }
  return stamp_within(state.screen_seen, frame, RECENTLY_UP_FRAMES);
}

// With a screen up the box starts afresh; with none it fades out what
// gameplay showed last.
std::vector<OverlayCmd> prompt_box_frame(const InputState& state, const ScreenLayout* layout, double now) {
  PromptBoxState& box = prompt_box_state();
  std::lock_guard guard(box.lock);
  if (layout) {
    box.shown_at = 0;
    box.last_now = 0;
    box.current = {};
    box.previous = {};
    box.opacity = 0;
    return {};
  }
  return prompt_box_items(box, now, ActionPrompt{}, false, state.controller_scheme);
}

// The "row N" item of the stage row the game restores, on list menus.
std::optional<std::string_view> restored_row(const ScreenView& view) {
  // Read once, so the range test and the search use the same value. It counts from 1 while
  // parse_row_name counts from 0: a stored 3 looks for the label that parses as 2. Refusing 0 also
  // keeps row - 1 from wrapping.
  const uint32_t row = menu_cells().stage_row_to_restore.load();
  if (view.source != ItemSource::ListMenu || row < 1 || row > LAST_RESTORED_ROW) return std::nullopt;
  for (const ScreenItem& item : view.items) {
    if (parse_row_name(item.label) == std::optional<size_t>(row - 1)) return item.label;
  }
  return std::nullopt;
}

// A new screen's selection: confirm screens start on their last item, "No"
// or its like.
std::optional<std::string_view> initial_selection(const ScreenView& view) {
  if (view.items.empty()) return std::nullopt;
  // Taken even if that item is unavailable; check_selection, later in the same frame, then moves
  // on to an available one.
  if (confirm_screen(view.layout)) return view.items.back().label;
  if (std::optional<std::string_view> row = restored_row(view)) return row;
  if (std::optional<std::string_view> available = first_available_item(view.items)) return available;
  // With no item available the first one is selected all the same, and check_selection leaves it
  // there.
  return view.items.front().label;
}

// Suppresses what was already down when the frame began and still is, so a key held from the old
// screen does not act on the new one. A key first pressed during this frame stays live.
void suppress_held_since_frame_start(InputState& state) {
  for (uint32_t key : state.held_keys) {
    if (!state.keys_at_frame_start.contains(key) || std::ranges::find(MOVEMENT_KEYS, key) != std::end(MOVEMENT_KEYS)) {
      continue;
    }
    state.suppressed_keys.insert(key);
  }
  for (uint32_t button : state.held_buttons) {
    if (!state.buttons_at_frame_start.contains(button) || (button >= DPAD_FIRST && button <= DPAD_LAST)) continue;
    state.suppressed_buttons.insert(button);
  }
}

void change_screen(InputState& state, const ScreenView& view, uint64_t frame) {
  const ScreenLayout* next = view.layout;
  // Looked up first, because last_screen_name is overwritten further down; prev_screen_native is
  // likewise tested before it gets its new value.
  const ScreenLayout* previous = state.last_screen_name ? screen_layout(*state.last_screen_name) : nullptr;
  suppress_held_since_frame_start(state);
  const auto& last = state.last_screen_name;
  const bool left_choice_screen = last && (*last == "take" || *last == "dead" || *last == "results");
  if (left_choice_screen || (next && native_kind(next->kind)) || state.prev_screen_native) {
    // Replaces the sets built above with everything held now, so here the movement keys, the D-pad
    // and presses of this very frame are stopped too.
    state.suppressed_keys = state.held_keys;
    state.suppressed_buttons = state.held_buttons;
  }
  note_phone_screen_change(state, previous, next);
  state.prev_screen_native = next && native_kind(next->kind);
  state.last_screen_name = next ? std::optional(next->name) : std::nullopt;
  state.selected_item = initial_selection(view);
  // With the pointer hidden, the next stick push starts from the new screen's selection instead of
  // the old pointer position.
  if (state.controller_scheme) state.pointer_shown = false;
  // 2 is the value run_handler takes as no quit dialog; leaving the title screen therefore closes
  // it.
  if (!next || next->kind != ScreenKind::Title) state.quit_dialog_state = 2;
  input_log_format("menu: screen {}, frame {}", next ? next->name : std::string_view("(unknown)"), frame);
}

// The rows changed under a remembered selection.
void mend_lost_selection(InputState& state, const ScreenView& view) {
  if (view.source == ItemSource::Layout || !state.selected_item) return;
  if (has_label(view.items, *state.selected_item)) return;
  if (std::optional<std::string_view> row = restored_row(view)) {
    state.selected_item = row;
  } else if (!view.items.empty()) {
    state.selected_item = view.items.front().label;
  } else {
    state.selected_item.reset();
  }
}

void follow_save_list(InputState& state, const ScreenLayout* layout) {
  if (!layout || layout->name != "save list") {
    state.drag_state = 2;
    return;
  }
  const int32_t offset = menu_cells().menu_scroll_offset.load();
  if (offset == state.scroll_offset_seen) return;
  state.scroll_offset_seen = offset;
  // The row under the pointer is taken again once the list scrolled.
  if (state.pointer_shown) state.pointer_move_notice = state.pointer;
}

// Runs after the selection was chosen or mended. An unavailable item gives way to the first
// available one; if there is none, or the label is not among the items, the selection stays.
void check_selection(InputState& state, const ScreenView& view) {
  if (phone_list_page(view.layout)) {
    // Every row there carries one label; the game's own cursor picks the
    // row.
    if (!view.items.empty()) state.selected_item = view.items.front().label;
    return;
  }
  if (!state.selected_item) return;
  const auto selected = std::ranges::find(view.items, *state.selected_item, &ScreenItem::label);
  if (selected == view.items.end() || item_available(*selected)) return;
  if (std::optional<std::string_view> available = first_available_item(view.items)) state.selected_item = available;
}

// The start is the shown pointer, else the selected item, else the last hidden position, else the
// centre.
void move_pointer_by_stick(RuntimeState& runtime, InputState& state, const ScreenView& view, float dt, double now) {
  const XY stick = state.right_stick;
  // The negated comparison also returns for a NaN length.
  if (!(std::hypot(stick.x, stick.y) > POINTER_STICK_DEAD_ZONE)) return;
  TapPoint start = SCREEN_CENTRE;
  const auto selected = state.selected_item ? std::ranges::find(view.items, *state.selected_item, &ScreenItem::label)
                                            : view.items.end();
  if (state.pointer.set && state.pointer_shown) {
    start = {state.pointer.x, state.pointer.y};
  } else if (selected != view.items.end()) {
    // An item at x 100, y 40, 200 wide and 30 high gives the point 290, 55.
    start = {selected->x + selected->w - POINTER_INSET, selected->y + selected->h / 2};
  } else if (state.pointer.set) {
    start = {state.pointer.x, state.pointer.y};
  }
  TapPoint point = start;
  // The push that first shows the pointer places it without moving it; later frames add the
  // motion. At full deflection and 1/60 second that is 7 units, and the longest frame of 0.1
  // seconds gives 42.
  if (state.pointer_shown) {
    point.x = std::clamp(start.x + stick.x * POINTER_STICK_SPEED * dt, 0.0f, SCREEN_RIGHT);
    point.y = std::clamp(start.y + stick.y * POINTER_STICK_SPEED * dt, 0.0f, SCREEN_BOTTOM);
  }
  state.pointer_shown = true;
  state.pointer_placed = true;
  state.mouse_moved_at = now;
  state.pointer = {1, point.x, point.y};
  state.pointer_move_notice = {1, point.x, point.y};
  // The system mouse follows, and its motion to there is not taken for the
  // player's.
  if (const std::optional<Letterbox> box = window_letterbox(runtime)) {
    const TouchPoint at = screen_to_window(*box, point.x, point.y);
    state.warp_expect = {1, at.x, at.y};
    warp_window_mouse(runtime, at.x, at.y);
  }
}

// None when the Cpu stopped during a tap.
std::optional<ScreenInputFrame> run_handler(RuntimeState& runtime, Cpu& cpu, InputState& state, uint64_t frame,
                                            double now, const ScreenView& view) {
  // The open quit dialog takes the frame before all screens, also when no layout is known.
  if (state.quit_dialog_state != 2) return handle_quit_dialog(runtime, state, frame, now);
  if (!view.layout) return handle_menu_screen(runtime, cpu, state, frame, now, view);
  switch (view.layout->kind) {
    case ScreenKind::Take:
      return handle_take_screen(runtime, cpu, state, frame, now);
    case ScreenKind::Dead:
      return handle_dead_screen(runtime, cpu, state, frame, now);
    case ScreenKind::Results:
      return handle_results_screen(runtime, cpu, state, frame, now);
    case ScreenKind::NativeControls:
      return handle_native_controls(runtime, cpu, state, frame, now);
    case ScreenKind::Story:
      if (qte_is_up(runtime)) return handle_qte_input(runtime, state, frame, view.layout, view.recently_up);
      break;
    case ScreenKind::Menu:
    case ScreenKind::Title:
    case ScreenKind::Radio:
    case ScreenKind::Credits:
    case ScreenKind::Unlock:
      break;
  }
  return handle_menu_screen(runtime, cpu, state, frame, now, view);
}

// The prompt box goes in front of the handler's items.
void publish(RuntimeState& runtime, const InputState& state, std::vector<OverlayCmd> box, ScreenInputFrame out) {
  // Counted before the insert and the move. The handler's notices_start counts from its own first
  // item, so the box in front shifts it: 4 box items and a start of 10 publish 14.
  const uint64_t box_items = box.size();
  box.insert(box.end(), std::make_move_iterator(out.items.begin()), std::make_move_iterator(out.items.end()));
  SelectionRect selection;
  if (out.selection) selection = {1, out.selection->x, out.selection->y, out.selection->w, out.selection->h};
  publish_input_frame(runtime, state, std::move(box), out.notices_start + box_items, out.mode, selection, 0,
                      box_items, out.draw_pointer);
}

}  // namespace

bool item_available(const ScreenItem& item) {
  return menu_row_available(menu_row_flags.load(), item.availability_bit);
}

std::optional<std::string_view> first_available_item(std::span<const ScreenItem> items) {
  const auto found = std::ranges::find_if(items, item_available);
  if (found == items.end()) return std::nullopt;
  return found->label;
}

bool perform_due_taps(RuntimeState& runtime, Cpu& cpu, InputState& state, uint64_t frame) {
  // Only the front is tested, so a tap whose frame is not yet due holds back the ones behind it.
  while (!state.pending_taps.empty() && state.pending_taps.front().frame <= frame) {
    const PendingTap tap = state.pending_taps.front();
    // Removed before it is sent, so a tap during which the Cpu stops is not sent again on the next
    // call.
    state.pending_taps.erase(state.pending_taps.begin());
    touch_at_screen_point(runtime, cpu, SCREEN_TAP_FINGER, TouchPhase(tap.phase), tap.x, tap.y);
    if (cpu.stop_kind != STOP_NONE) return false;
  }
  return true;
}

void handle_screen_input(RuntimeState& runtime, Cpu& cpu, InputState& state, uint64_t frame) {
  const double now = thread_clock_now(runtime);
  // The first call has no earlier time and gets 0. A clock that went back also gives 0, and a
  // pause of 3 seconds counts as 0.1.
  const float dt = state.last_call_time == 0 ? 0.0f : float(std::clamp(now - state.last_call_time, 0.0, LONGEST_FRAME));
  state.last_call_time = now;

  ScreenView view = view_of(current_screen(frame));
  const ScreenLayout* layout = view.layout;
  const bool menu_mode = layout && (layout->kind == ScreenKind::Menu || layout->kind == ScreenKind::Title);
  screen_cells().hud_screen_mode.store(menu_mode ? HUD_MODE_MENU : HUD_MODE_NONE);
  view.recently_up = note_screen_seen(state, layout, frame);

  // Comes before the stick is read, so a push in this frame shows the pointer again.
  if (layout && layout->kind == ScreenKind::Story && now - state.mouse_moved_at > STORY_POINTER_SECONDS) {
    state.pointer_shown = false;
  }
  std::vector<OverlayCmd> box = prompt_box_frame(state, layout, now);
  // Has to run before the selection steps, which ask item_available about the row flags this
  // refreshes.
  read_player_flags(runtime);

  const std::optional<std::string_view> name = layout ? std::optional(layout->name) : std::nullopt;
  if (name != state.last_screen_name) {
    change_screen(state, view, frame);
  } else {
    mend_lost_selection(state, view);
  }
  follow_save_list(state, layout);
  check_selection(state, view);
  move_pointer_by_stick(runtime, state, view, dt, now);

  std::optional<ScreenInputFrame> out = run_handler(runtime, cpu, state, frame, now, view);
  if (!out) return;
  publish(runtime, state, std::move(box), std::move(*out));
}

}  // namespace zuk::run
