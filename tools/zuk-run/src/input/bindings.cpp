/*
 * Turns held keys, buttons, triggers and the right mouse button into named actions, through a
 * constexpr table indexed by Binding. A query looks up its row with binding(), asks binding_active
 * whether any input of the row is down and unsuppressed, and passes the answer to latch_action,
 * which reduces a held press to a single true. The held, suppressed and latched sets it reads
 * belong to the one InputState record, which the dispatcher keeps current. That record is reached
 * through InputStateLock, which notes the owning thread so that a nested lock stops with a message
 * instead of hanging.
 */
#include "input/bindings.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "common/fatal.h"
#include "core/record_reset.h"
#include "input/input.h"

namespace zuk::run {

namespace {

// SDL scancodes.
constexpr uint32_t KEY_A = 4, KEY_D = 7, KEY_E = 8, KEY_F = 9, KEY_Q = 20, KEY_R = 21, KEY_S = 22, KEY_W = 26;
constexpr uint32_t KEY_RETURN = 40, KEY_ESCAPE = 41, KEY_BACKSPACE = 42, KEY_TAB = 43, KEY_SPACE = 44;
constexpr uint32_t KEY_MINUS = 45, KEY_EQUALS = 46;
constexpr uint32_t KEY_F1 = 58, KEY_PAGE_UP = 75, KEY_PAGE_DOWN = 78;
constexpr uint32_t KEY_RIGHT = 79, KEY_LEFT = 80, KEY_DOWN = 81, KEY_UP = 82;
constexpr uint32_t KEY_PAD_STAR = 85, KEY_PAD_MINUS = 86, KEY_PAD_PLUS = 87, KEY_PAD_ENTER = 88;
// Digit 0 sits after 9 on both rows.
constexpr uint32_t KEY_1 = 30, KEY_0 = 39, KEY_PAD_1 = 89, KEY_PAD_0 = 98;

// Digits 1 to 9 run upward from KEY_1, so 3 gives 30 + 3 - 1 = 32. Zero needs its own case because
// its code, 39, follows that of 9. Defined for 0 to 9 only.
constexpr uint32_t digit_key(uint32_t digit) { return digit == 0 ? KEY_0 : KEY_1 + digit - 1; }
constexpr uint32_t pad_digit_key(uint32_t digit) { return digit == 0 ? KEY_PAD_0 : KEY_PAD_1 + digit - 1; }

// The trigger, mouse and layout fields keep their empty defaults. A CodeList has room for four
// codes; a fifth in a table row fails to compile, because the list is built in a constant
// expression.
constexpr NamedBinding row(Binding id, std::string_view action, CodeList keys, CodeList buttons) {
  NamedBinding out{};
  out.row = id;
  out.action = action;
  out.keys = keys;
  out.buttons = buttons;
  return out;
}

// The button list stays empty because binding_active reads the trigger as an analog level, not as
// a button code.
constexpr NamedBinding trigger_row(Binding id, std::string_view action, CodeList keys, TriggerSide side,
                                   bool right_mouse, std::string_view layout_characters) {
  NamedBinding out = row(id, action, keys, {});
  out.trigger = side;
  out.right_mouse = right_mouse;
  out.layout_characters = layout_characters;
  return out;
}

// Binds the digit on both the main row and the keypad: 7 gives codes 36 and 95.
constexpr NamedBinding type_row(Binding id, std::string_view action, uint32_t digit) {
  return row(id, action, {digit_key(digit), pad_digit_key(digit)}, {});
}

// Several rows share an action string, and with it a latch: a press reported through Confirm is
// not new to ConfirmWithoutE. Codes repeat across rows too (E confirms, pages on, takes and
// interacts), so a handler must pick rows that do not clash on its screen.
constexpr std::array<NamedBinding, size_t(Binding::Count)> BINDINGS = {{
    row(Binding::Confirm, "confirm", {KEY_RETURN, KEY_PAD_ENTER, KEY_SPACE, KEY_E}, {BUTTON_A}),
    row(Binding::ConfirmWithoutE, "confirm", {KEY_RETURN, KEY_PAD_ENTER, KEY_SPACE}, {BUTTON_A}),
    row(Binding::Back, "back", {KEY_ESCAPE, KEY_BACKSPACE}, {BUTTON_B}),
    row(Binding::BackOnKeypad, "back", {KEY_ESCAPE}, {BUTTON_B}),
    row(Binding::BackOnPagedPhone, "back", {KEY_ESCAPE, KEY_BACKSPACE, KEY_TAB}, {BUTTON_B, BUTTON_Y, BUTTON_START}),
    row(Binding::PageBack, "page back", {KEY_Q, KEY_PAGE_UP}, {BUTTON_LEFT_SHOULDER}),
    row(Binding::PageOn, "page on", {KEY_E, KEY_PAGE_DOWN}, {BUTTON_RIGHT_SHOULDER}),
    row(Binding::Shut, "shut", {KEY_TAB}, {BUTTON_Y, BUTTON_START}),
    trigger_row(Binding::FloorUp, "floor up", {KEY_EQUALS, KEY_PAD_PLUS}, TriggerSide::Right, false, "+="),
    trigger_row(Binding::FloorDown, "floor down", {KEY_MINUS, KEY_PAD_MINUS}, TriggerSide::Left, false, "-"),
    row(Binding::MapRight, "map right", {KEY_RIGHT, KEY_D}, {BUTTON_DPAD_RIGHT}),
    row(Binding::MapLeft, "map left", {KEY_LEFT, KEY_A}, {BUTTON_DPAD_LEFT}),
    row(Binding::MapDown, "map down", {KEY_DOWN, KEY_S}, {BUTTON_DPAD_DOWN}),
    row(Binding::MapUp, "map up", {KEY_UP, KEY_W}, {BUTTON_DPAD_UP}),
    row(Binding::Clear, "clear", {KEY_BACKSPACE}, {BUTTON_X}),
    type_row(Binding::Type0, "type 0", 0),
    type_row(Binding::Type1, "type 1", 1),
    type_row(Binding::Type2, "type 2", 2),
    type_row(Binding::Type3, "type 3", 3),
    type_row(Binding::Type4, "type 4", 4),
    type_row(Binding::Type5, "type 5", 5),
    type_row(Binding::Type6, "type 6", 6),
    type_row(Binding::Type7, "type 7", 7),
    type_row(Binding::Type8, "type 8", 8),
    type_row(Binding::Type9, "type 9", 9),
    row(Binding::TypeStar, "type *", {KEY_PAD_STAR}, {}),
    row(Binding::Take, "take", {KEY_E, KEY_RETURN, KEY_PAD_ENTER, KEY_SPACE}, {BUTTON_A}),
    row(Binding::TakeUse, "take: use", {KEY_R}, {BUTTON_X}),
    row(Binding::TakeLeave, "take: leave", {KEY_ESCAPE, KEY_BACKSPACE}, {BUTTON_B}),
    row(Binding::DeadRetry, "dead: retry", {KEY_RETURN, KEY_PAD_ENTER, KEY_SPACE, KEY_E}, {BUTTON_A}),
    row(Binding::DeadQuit, "dead: quit", {KEY_ESCAPE, KEY_BACKSPACE}, {BUTTON_B}),
    row(Binding::QteUp, "qte up", {KEY_W, KEY_UP}, {BUTTON_DPAD_UP}),
    row(Binding::QteDown, "qte down", {KEY_S, KEY_DOWN}, {BUTTON_DPAD_DOWN}),
    row(Binding::QteLeft, "qte left", {KEY_A, KEY_LEFT}, {BUTTON_DPAD_LEFT}),
    row(Binding::QteRight, "qte right", {KEY_D, KEY_RIGHT}, {BUTTON_DPAD_RIGHT}),
    trigger_row(Binding::Aim, "aim", {}, TriggerSide::Left, true, ""),
    row(Binding::Interact, "interact", {KEY_E}, {BUTTON_A}),
    row(Binding::Knife, "knife", {KEY_F}, {BUTTON_LEFT_SHOULDER}),
    row(Binding::Reload, "reload", {KEY_R}, {BUTTON_X}),
    row(Binding::Phone, "phone", {KEY_TAB}, {BUTTON_Y, BUTTON_START}),
    row(Binding::Help, "help", {KEY_F1}, {BUTTON_BACK}),
}};

// A row left out at the end is caught as well: the missing element is zero-initialised, so its id
// is 0 and differs from its index.
constexpr bool rows_in_order() {
  for (size_t i = 0; i < BINDINGS.size(); ++i) {
    if (size_t(BINDINGS[i].row) != i) return false;
  }
  return true;
}
static_assert(rows_in_order(), "binding rows must sit at their own index");

bool contains(const std::unordered_set<uint32_t>& set, uint32_t code) { return set.find(code) != set.end(); }

struct InputStateCell {
  std::mutex lock;
  // The thread inside the lock; a default id while nobody is.
  std::atomic<std::thread::id> owner{};
  InputState state;
};

// Allocated once and never deleted, so the mutex and the record stay usable while static objects
// are destroyed at exit.
InputStateCell& input_state_cell() {
  static InputStateCell* cell = new InputStateCell;
  return *cell;
}

// A second lock on the holding thread (a hook, or another fiber) would
// wait for ever on itself.
std::unique_lock<std::mutex> take_input_state_lock() {
  InputStateCell& cell = input_state_cell();
  // A thread stores just its own id here, so another thread changing the owner meanwhile cannot
  // cause a false match.
  if (cell.owner.load() == std::this_thread::get_id()) {
    fatal("input state: locked again by the thread that holds it");
  }
  std::unique_lock guard(cell.lock);
  // Stored only once the mutex is held, so a thread still waiting for it is not taken for the
  // owner.
  cell.owner.store(std::this_thread::get_id());
  return guard;
}

}  // namespace

void reset_input_state_record() { rebuild_record(input_state_cell()); }

std::span<const NamedBinding> binding_table() { return BINDINGS; }

// There is no range check; Binding::Count lies one past the last row and must not be passed.
const NamedBinding& binding(Binding row) { return BINDINGS[size_t(row)]; }

// The detected family is the one cell the event pump keeps, the same one
// the glyphs follow.
ControllerFamily binding_family() { return glyph_family(); }

// Edits a copy, so the table keeps its Xbox names. Each code is tested once with else-if; two
// separate tests would turn X into Y and straight back. On Switch, the Shut row's {3, 6} becomes
// {2, 6}.
CodeList binding_buttons(const NamedBinding& row, ControllerFamily family) {
  CodeList buttons = row.buttons;
  if (family != ControllerFamily::Switch) return buttons;
  for (uint8_t i = 0; i < buttons.count; ++i) {
    uint32_t& code = buttons.codes[i];
    if (code == BUTTON_X) {
      code = BUTTON_Y;
    } else if (code == BUTTON_Y) {
      code = BUTTON_X;
    }
  }
  return buttons;
}

bool key_active(const InputState& state, uint32_t key) {
  return contains(state.held_keys, key) && !contains(state.suppressed_keys, key);
}

bool button_active(const InputState& state, uint32_t button) {
  return contains(state.held_buttons, button) && !contains(state.suppressed_buttons, button);
}

// Ignores suppression, unlike key_active: it only asks whether the key was absent from the set
// copied before this pass's events.
bool newly_pressed_key(const InputState& state, uint32_t key) {
  return contains(state.held_keys, key) && !contains(state.keys_at_frame_start, key);
}

bool newly_pressed_button(const InputState& state, uint32_t button) {
  return contains(state.held_buttons, button) && !contains(state.buttons_at_frame_start, button);
}

// Stays true for as long as a listed code is held; limiting it to one report per press is left to
// latch_action.
bool fresh_press(const InputState& state, std::span<const uint32_t> keys, std::span<const uint32_t> buttons) {
  return std::any_of(keys.begin(), keys.end(), [&](uint32_t key) { return key_active(state, key); }) ||
         std::any_of(buttons.begin(), buttons.end(), [&](uint32_t button) { return button_active(state, button); });
}

bool binding_active(const InputState& state, const NamedBinding& row) {
  // Kept in a named variable because list() only views the codes, and the view must not outlive
  // them.
  const CodeList buttons = binding_buttons(row, binding_family());
  if (fresh_press(state, row.keys.list(), buttons.list())) return true;
  // The right button has no suppression set. Holding it into gameplay is handled by track_switch,
  // which marks "aim" as already pressed.
  if (row.right_mouse && state.right_held) return true;
  if (row.trigger == TriggerSide::Left) return state.triggers.left > TRIGGER_PRESSED && !state.left_trigger_latch;
  if (row.trigger == TriggerSide::Right) return state.triggers.right > TRIGGER_PRESSED && !state.right_trigger_latch;
  return false;
}

// The insert succeeds only while the name is absent, so a held press gives true, false, false. The
// erase happens only on a call with pressed false, so callers must also call while the input is
// up. Two rows with the same name must not be polled in one frame: the inactive one would erase
// the other's latch.
bool latch_action(InputState& state, std::string_view name, bool pressed) {
  if (!pressed) {
    state.pressed_actions.erase(name);
    return false;
  }
  return state.pressed_actions.insert(name).second;
}

bool latch_binding(InputState& state, Binding id) {
  const NamedBinding& row = binding(id);
  return latch_action(state, row.action, binding_active(state, row));
}

InputStateLock::InputStateLock() : guard_(take_input_state_lock()), state_(&input_state_cell().state) {}

InputStateLock::~InputStateLock() {
  // Cleared while the mutex is still held; after the unlock, this store could wipe the id of the
  // next thread to get in.
  input_state_cell().owner.store(std::thread::id{});
  guard_.unlock();
}

}  // namespace zuk::run
