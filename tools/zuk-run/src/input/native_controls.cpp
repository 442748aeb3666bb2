/*
 * Turns one frame of input on the shop, keypad and chapter screens into requests, which are queued
 * and not run here. current_native_screen asks the three in turn for their controls, and
 * native_controls_frame then lets the pointer, wheel, direction and bindings each propose a
 * request; the last one proposed is queued. Typed keypad characters are queued on their own after
 * it. The current row lives with the shop or the keypad, not in InputState, and the control style
 * decides which of the two is used. A new screen generation is handled first, to silence input
 * still held.
 */
#include "input/native_controls.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>

#include "audio/sound.h"
#include "gfx/gfx.h"
#include "gfx/gfx_state.h"
#include "input/bindings.h"
#include "input/input.h"
#include "screens/keypad.h"
#include "screens/screen_overlays.h"
#include "screens/shop.h"

namespace zuk::run {

namespace {

constexpr float DISC_RADIUS = 22.65f;
constexpr float DISC_WIDTH = 45.3f;
// The label panel reaches this far below a button's centre.
constexpr float PANEL_BOTTOM = 66;

// act casts these codes to MenuAct, so their values must agree with that enum.
constexpr uint8_t CODE_BACK = 0, CODE_GO = 1, CODE_CLEAR = 2;

constexpr uint32_t KEY_LEFT_SHIFT = 225, KEY_RIGHT_SHIFT = 229;
constexpr size_t KEYPAD_CELLS = 12;
// Cells of the typed characters, in the keypad's order "123456789*0#".
constexpr uint64_t CELL_STAR = 9, CELL_ZERO = 10, CELL_HASH = 11;

// The list's scroll arrows, left of its rows.
constexpr ScreenRect UP_ARROW{50, 56, 34, 14};
constexpr ScreenRect DOWN_ARROW{50, 193, 34, 22};

bool holds(const ScreenRect& r, float x, float y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

std::optional<size_t> cell_at(const std::vector<ScreenRect>& cells, float x, float y) {
  for (size_t i = 0; i < cells.size(); ++i) {
    if (holds(cells[i], x, y)) return i;
  }
  return std::nullopt;
}

bool has_button(const ScreenControls& controls, uint8_t code) {
  return std::any_of(controls.buttons.begin(), controls.buttons.end(),
                     [code](const RoundButton& b) { return b.code == code; });
}

bool keypad_grid(const ScreenControls& controls) { return controls.style == ScreenControlStyle::KeypadGrid; }

uint64_t current_row(const ScreenControls& controls) {
  return keypad_grid(controls) ? keypad_key_cursor() : shop_row_cursor();
}

void make_current(const ScreenControls& controls, size_t index) {
  if (keypad_grid(controls)) {
    // A cell index past the last of the 12 keys is held to 11; the shop's row is stored as given.
    set_keypad_key_cursor(std::min<uint64_t>(index, KEYPAD_CELLS - 1));
  } else {
    set_shop_row_cursor(index);
  }
}

ScreenRequest move_by(int32_t delta, bool dud_at_edge) { return ScreenRequest::Move{uint8_t(dud_at_edge), delta}; }
ScreenRequest act(uint8_t code) { return ScreenRequest::Act{MenuAct(code)}; }

// A new screen generation: what is held from before must be released, and
// a held direction must change, before it acts here.
void enter_generation(InputState& state, uint32_t generation) {
  state.controls_generation_seen = generation;
  state.suppressed_keys = state.held_keys;
  state.suppressed_buttons = state.held_buttons;
  state.right_click = false;
  state.screen_press = {};
  state.wheel = 0;
  state.page_repeat.reset();
  // Taking the direction already held as the current one means it is no new press, and a repeat
  // time at the maximum means it does not repeat either, until the direction changes.
  state.nav_dir = menu_direction(state);
  state.nav_repeat_at = std::numeric_limits<double>::max();
  // With the pointer shown a waiting move is kept, so the cell under it can still become current
  // on the new screen.
  if (!state.pointer_shown) state.pointer_move_notice = {};
}

std::optional<ScreenRequest> click(InputState& state, const ScreenControls& controls, double now) {
  const FlaggedPoint press = state.screen_press;
  state.screen_press = {};
  if (press.set == 0) return std::nullopt;
  if (std::optional<RoundButton> button = controls_button_at(controls.buttons, press.x, press.y)) {
    return act(button->code);
  }
  // Rows that are no selectable list take no clicks; the list's arrows
  // beside them still do.
  const std::optional<size_t> cell = cell_at(controls.cells, press.x, press.y);
  if (cell && controls.cells_clickable) {
    make_current(controls, *cell);
    return ScreenRequest::Row{*cell};
  }
  if (!controls.touch_area) return std::nullopt;
  for (int32_t direction : {-1, 1}) {
    if (holds(direction < 0 ? UP_ARROW : DOWN_ARROW, press.x, press.y)) {
      state.page_repeat = PageRepeat{direction, now + NAV_FIRST_REPEAT};
      return move_by(direction, true);
    }
  }
  return std::nullopt;
}

std::optional<ScreenRequest> arrow_repeat(InputState& state, const ScreenControls& controls, double now) {
  if (!state.page_repeat) return std::nullopt;
  if (!controls.touch_area) {
    state.page_repeat.reset();
    return std::nullopt;
  }
  PageRepeat& repeat = *state.page_repeat;
  if (now < repeat.next) return std::nullopt;
  // The time advances before the pointer is tested, so time spent off the arrow is skipped and
  // returning to it does not release a burst of moves.
  repeat.next = next_repeat_time(repeat.next, now);
  const ScreenRect& arrow = repeat.direction < 0 ? UP_ARROW : DOWN_ARROW;
  if (state.pointer.set != 0 && holds(arrow, state.pointer.x, state.pointer.y)) return move_by(repeat.direction, false);
  return std::nullopt;
}

std::optional<ScreenRequest> wheel_step(InputState& state, const NativeScreen& screen) {
  const int32_t wheel = state.wheel;
  state.wheel = 0;
  const ScreenControlStyle style = screen.controls.style;
  const bool list = style == ScreenControlStyle::MerchantRows || style == ScreenControlStyle::MerchantLongList;
  if (wheel == 0 || !list || screen.menu_page) return std::nullopt;
  // Only the sign of the wheel counts: a turn of 3 still moves one row up.
  return move_by(wheel > 0 ? -1 : 1, false);
}

void highlight_or_dud(bool changed, bool dud) {
  if (changed) {
    queue_ui_sound("ui_highlight");
  } else if (dud) {
    queue_ui_sound("ui_dud");
  }
}

std::optional<ScreenRequest> direction_step(InputState& state, const NativeScreen& screen, double now) {
  const NavStep step = timed_menu_direction(state, now);
  if (!step.acts) return std::nullopt;
  const ScreenControls& controls = screen.controls;
  const int32_t dx = step.direction.dx, dy = step.direction.dy;
  const uint64_t c = current_row(controls);
  switch (controls.style) {
    case ScreenControlStyle::MerchantRows: {
      // Outside the menu page the move is sent as a request; on the menu page the cursor is set
      // right here and no request results.
      if (!screen.menu_page && dy != 0) return move_by(dy, step.new_press);
      if (controls.cells.empty()) return std::nullopt;
      const int64_t last = int64_t(controls.cells.size()) - 1;
      // With 4 cells, down from row 3 gives 4, clamped to 3: nothing changes, and a new press
      // sounds the dud while a repeat stays quiet.
      const uint64_t target = uint64_t(std::clamp<int64_t>(int64_t(c) + dy, 0, last));
      if (target != c) set_shop_row_cursor(target);
      highlight_or_dud(target != c, step.new_press && dy != 0);
      return std::nullopt;
    }
    case ScreenControlStyle::MerchantLongList:
      if (screen.menu_page || dy == 0) return std::nullopt;
      return move_by(dy, step.new_press);
    case ScreenControlStyle::KeypadGrid: {
      // Cells run three to a row: 5 is row 1, column 2, so down gives 2 * 3 + 2 = 8. Clamping row
      // and column apart keeps right from 5 at 5 instead of stepping on to 6.
      const int64_t row = std::clamp<int64_t>(int64_t(c / 3) + dy, 0, 3);
      const int64_t column = std::clamp<int64_t>(int64_t(c % 3) + dx, 0, 2);
      const uint64_t target = uint64_t(row * 3 + column);
      if (target != c) set_keypad_key_cursor(target);
      highlight_or_dud(target != c, step.new_press);
      return std::nullopt;
    }
    case ScreenControlStyle::MemoPages:
      // Holding a direction turns one page, since repeats are ignored.
      if (!step.new_press || dx == 0) return std::nullopt;
      return act(uint8_t(dx > 0 ? MenuAct::Next : MenuAct::Prev));
    case ScreenControlStyle::ButtonsOnly:
      break;
  }
  return std::nullopt;
}

bool latched(InputState& state, Binding row) {
  const NamedBinding& b = binding(row);
  return latch_action(state, b.action, binding_active(state, b));
}

// The cells typed this frame, "type 0" to "type 9" and then "type *".
std::vector<uint64_t> typed_cells(InputState& state) {
  const bool shift = state.held_keys.count(KEY_LEFT_SHIFT) != 0 || state.held_keys.count(KEY_RIGHT_SHIFT) != 0;
  constexpr std::array<Binding, 10> DIGITS = {Binding::Type0, Binding::Type1, Binding::Type2, Binding::Type3,
                                              Binding::Type4, Binding::Type5, Binding::Type6, Binding::Type7,
                                              Binding::Type8, Binding::Type9};
  std::vector<uint64_t> cells;
  for (uint64_t digit = 0; digit < DIGITS.size(); ++digit) {
    // Every digit is latched each frame, so several new ones are returned together, in digit order
    // and not in the order pressed.
    if (!latched(state, DIGITS[digit])) continue;
    // Shift with 8 or 3 types * or #, as on a US keyboard.
    if (shift && digit == 8) {
      cells.push_back(CELL_STAR);
    } else if (shift && digit == 3) {
      cells.push_back(CELL_HASH);
    } else {
      // Keys 1 to 9 sit in cells 0 to 8, so digit 5 gives 4, while 0 comes after the star in cell
      // 10.
      cells.push_back(digit == 0 ? CELL_ZERO : digit - 1);
    }
  }
  if (latched(state, Binding::TypeStar)) cells.push_back(CELL_STAR);
  return cells;
}

}  // namespace

uint64_t shop_row_cursor() { return shop_selection(); }
void set_shop_row_cursor(uint64_t row) { set_shop_selection(row); }
uint64_t keypad_key_cursor() { return keypad_screen().keypad_cursor.load(std::memory_order_relaxed); }
// The cell is stored unchecked; the callers in this file keep it within 0 to 11.
void set_keypad_key_cursor(uint64_t cell) { keypad_screen().keypad_cursor.store(cell, std::memory_order_relaxed); }

std::optional<NativeScreen> current_native_screen(const RuntimeState& runtime, uint64_t frame) {
  const ScreenLayout* layout = current_screen(frame);
  const std::string_view name = layout ? layout->name : std::string_view("(unknown)");
  if (std::optional<ScreenControls> controls = shop_screen_controls(runtime, frame)) {
    const ShopSeen shop = shop_screen_seen(frame);
    return NativeScreen{name, std::move(*controls), false, shop.up && (shop.index == 0 || shop.index == 5)};
  }
  if (std::optional<ScreenControls> controls = keypad_screen_controls(runtime, frame)) {
    return NativeScreen{name, std::move(*controls), true, false};
  }
  if (std::optional<ScreenControls> controls = chapter_screen_controls(runtime, frame)) {
    return NativeScreen{name, std::move(*controls), false, false};
  }
  return std::nullopt;
}

std::optional<RoundButton> controls_button_at(const std::vector<RoundButton>& buttons, float x, float y) {
  for (const RoundButton& b : buttons) {
    bool hit = false;
    // With panel_highlight the disc and the panel below its centre are tested apart, so the
    // corners beside the top of the disc miss. Otherwise one rectangle covers both, at least as
    // wide as the disc: a panel width of 30 is raised to 45.3.
    if (b.panel_highlight) {
      const bool on_disc = std::hypot(x - b.x, y - b.y) <= DISC_RADIUS;
      const bool on_panel = x >= b.x - b.panel_width / 2 && x < b.x + b.panel_width / 2 && y >= b.y &&
                            y < b.y + PANEL_BOTTOM;
      hit = on_disc || on_panel;
    } else {
      const float w = std::max(b.panel_width, DISC_WIDTH);
      hit = x >= b.x - w / 2 && x < b.x + w / 2 && y >= b.y - DISC_RADIUS && y < b.y + PANEL_BOTTOM;
    }
    if (hit) return b;
  }
  return std::nullopt;
}

ScreenInputFrame handle_native_controls(RuntimeState& runtime, Cpu&, InputState& state, uint64_t frame,
                                         double now) {
  return native_controls_frame(runtime, state, frame, now, current_native_screen(runtime, frame));
}

ScreenInputFrame native_controls_frame(RuntimeState& runtime, InputState& state, uint64_t frame, double now,
                                        const std::optional<NativeScreen>& screen) {
  const uint32_t generation = screen_generation().load(std::memory_order_relaxed);
  // Done before the test for a screen, so the change is noted even while no screen has controls.
  if (generation != state.controls_generation_seen) enter_generation(state, generation);
  if (!screen) return notices_frame(runtime, now, INPUT_MODE_NATIVE);
  const ScreenControls& controls = screen->controls;

  const FlaggedPoint hover = state.pointer_move_notice;
  state.pointer_move_notice = {};
  if (hover.set != 0 && controls.cells_clickable) {
    const std::optional<size_t> cell = cell_at(controls.cells, hover.x, hover.y);
    // A move within the current cell is ignored, so the highlight sound plays only when another
    // cell is entered.
    if (cell && *cell != current_row(controls)) {
      make_current(controls, *cell);
      queue_ui_sound("ui_highlight");
    }
  }

  // A later step's request replaces an earlier one.
  std::optional<ScreenRequest> request = click(state, controls, now);
  if (std::optional<ScreenRequest> r = arrow_repeat(state, controls, now)) request = r;
  if (std::optional<ScreenRequest> r = wheel_step(state, *screen)) request = r;
  if (std::optional<ScreenRequest> r = direction_step(state, *screen, now)) request = r;

  const bool page_back = latched(state, Binding::PageBack);
  const bool page_on = latched(state, Binding::PageOn);
  // Both are latched on every style but used on the long list only. With both in one frame, on
  // wins and the move is 3 down.
  if ((page_back || page_on) && controls.style == ScreenControlStyle::MerchantLongList) {
    state.pointer_shown = false;
    request = move_by(page_on ? 3 : -3, true);
  }
  if (latched(state, controls.enter_label ? Binding::ConfirmWithoutE : Binding::Confirm)) {
    state.pointer_shown = false;
    // Clickable cells come before the go button, so a screen with both sends its current row.
    if (controls.cells_clickable) {
      request = ScreenRequest::Row{current_row(controls)};
    } else if (has_button(controls, CODE_GO)) {
      request = act(CODE_GO);
    }
  }
  if (latched(state, Binding::Clear) && has_button(controls, CODE_CLEAR)) {
    state.pointer_shown = false;
    request = act(CODE_CLEAR);
  }
  const bool back = latched(state, screen->keypad ? Binding::BackOnKeypad : Binding::Back);
  const bool right_click = state.right_click;
  state.right_click = false;
  if (back || right_click) {
    // Back is read last, so in a shared frame it replaces a confirm or clear. With back_confirms
    // it acts as go, even where there is a back button.
    if (controls.back_confirms) {
      request = act(CODE_GO);
    } else if (has_button(controls, CODE_BACK)) {
      request = act(CODE_BACK);
    }
  }
  if (request) {
    input_log_format("{}: {}, frame {}", screen->name, screen_request_text(*request), frame);
    queue_screen_tap(*request);
  }

  // The keys are latched on other styles too and then dropped by the break. On the keypad each
  // typed cell is queued, after the request above.
  for (uint64_t cell : typed_cells(state)) {
    if (!keypad_grid(controls)) break;
    state.pointer_shown = false;
    set_keypad_key_cursor(cell);
    input_log_format("keypad: typed key {}, frame {}", cell, frame);
    queue_screen_tap(ScreenRequest::Row{cell});
  }

  // 0 means no button is under the shown pointer, so codes are stored one higher: back, code 0,
  // becomes 1.
  uint32_t focus = 0;
  if (state.pointer.set != 0 && state.pointer_shown) {
    if (std::optional<RoundButton> b = controls_button_at(controls.buttons, state.pointer.x, state.pointer.y)) {
      focus = uint32_t(b->code) + 1;
    }
  }
  round_button_focus().store(focus, std::memory_order_release);

  return notices_frame(runtime, now, INPUT_MODE_NATIVE);
}

}  // namespace zuk::run
