#pragma once

// Named actions with their fixed bindings, the thresholds of the analog
// inputs, the shared tests over InputState and the record's lock.
//
// Contract: game thread. The dispatcher takes the lock once per frame and
// holds it for the whole frame, guest calls included; the handlers it calls
// use the record it hands them and never lock again. Nothing reached from
// guest code (hooks, host methods) may take it: taking it again on the
// thread that holds it, from another fiber too, stops the program.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <span>
#include <string_view>

#include "input/input_state.h"
#include "screens/controls.h"

namespace zuk::run {

// A stick axis beyond this selects the controller scheme; a left stick
// shorter than this is in its dead zone.
inline constexpr float STICK_ACTIVE = 0.25f;
// A trigger beyond this presses; at or below the release level its latch
// clears.
inline constexpr float TRIGGER_PRESSED = 0.5f;
inline constexpr float TRIGGER_RELEASED = 0.4f;
// The flick back: this long, with y / length at least the cone.
inline constexpr float FLICK_BACK_LENGTH = 0.6388889f;
inline constexpr float FLICK_BACK_CONE = 0.90966796875f;
// One axis beyond this steps the menu cursor.
inline constexpr float MENU_STICK_STEP = 0.6f;

// SDL game-controller buttons as the bindings name them.
inline constexpr uint32_t BUTTON_A = 0;
inline constexpr uint32_t BUTTON_B = 1;
inline constexpr uint32_t BUTTON_X = 2;
inline constexpr uint32_t BUTTON_Y = 3;
inline constexpr uint32_t BUTTON_BACK = 4;
inline constexpr uint32_t BUTTON_START = 6;
inline constexpr uint32_t BUTTON_LEFT_SHOULDER = 9;
inline constexpr uint32_t BUTTON_RIGHT_SHOULDER = 10;
inline constexpr uint32_t BUTTON_DPAD_UP = 11;
inline constexpr uint32_t BUTTON_DPAD_DOWN = 12;
inline constexpr uint32_t BUTTON_DPAD_LEFT = 13;
inline constexpr uint32_t BUTTON_DPAD_RIGHT = 14;

// A short fixed list of SDL codes.
struct CodeList {
  std::array<uint32_t, 4> codes{};
  uint8_t count = 0;

  constexpr CodeList() = default;
  constexpr CodeList(std::initializer_list<uint32_t> list) {
    for (uint32_t code : list) codes[count++] = code;
  }
  constexpr std::span<const uint32_t> list() const& { return {codes.data(), count}; }
  // A view of a temporary list would dangle.
  std::span<const uint32_t> list() const&& = delete;
};

enum class TriggerSide : uint8_t { None = 0, Left = 1, Right = 2 };

// Rows of the binding table. A handler picks its rows by these; rows that
// share an action name share its press latch.
enum class Binding : uint8_t {
  Confirm,
  // Where the native controls show "Enter", E stays free for paging.
  ConfirmWithoutE,
  Back,
  BackOnKeypad,
  BackOnPagedPhone,
  PageBack,
  PageOn,
  Shut,
  FloorUp,
  FloorDown,
  // The map's pan, held rather than latched.
  MapRight,
  MapLeft,
  MapDown,
  MapUp,
  Clear,
  Type0,
  Type1,
  Type2,
  Type3,
  Type4,
  Type5,
  Type6,
  Type7,
  Type8,
  Type9,
  TypeStar,
  Take,
  TakeUse,
  TakeLeave,
  DeadRetry,
  DeadQuit,
  QteUp,
  QteDown,
  QteLeft,
  QteRight,
  Aim,
  Interact,
  Knife,
  Reload,
  Phone,
  Help,
  Count,
};

struct NamedBinding {
  Binding row;
  std::string_view action;
  CodeList keys;
  // As an Xbox pad names them; binding_buttons applies the family's swap.
  CodeList buttons;
  TriggerSide trigger = TriggerSide::None;
  // The right mouse button, as right_held.
  bool right_mouse = false;
  // Keys chosen by the character the keyboard layout gives them. The
  // row's own keys count by scancode here; the layout's answer for them is
  // the caller's (input/phone_screens.h).
  std::string_view layout_characters;
};

std::span<const NamedBinding> binding_table();
const NamedBinding& binding(Binding row);

// The family whose buttons the bindings use: the one ZUK_DEVICE names,
// else the detected one.
ControllerFamily binding_family();

// The row's buttons for the family: the Switch family exchanges X and Y.
CodeList binding_buttons(const NamedBinding& row, ControllerFamily family);

bool key_active(const InputState& state, uint32_t key);
bool button_active(const InputState& state, uint32_t button);
// Pressed within this frame.
bool newly_pressed_key(const InputState& state, uint32_t key);
bool newly_pressed_button(const InputState& state, uint32_t button);

// Any listed key or button is active.
bool fresh_press(const InputState& state, std::span<const uint32_t> keys, std::span<const uint32_t> buttons);

// Whether any binding of the row is active now, with binding_family()'s
// buttons; a trigger counts while above its press level and unlatched.
bool binding_active(const InputState& state, const NamedBinding& row);

// The press latch: true once for a press, again only after the action was
// released.
bool latch_action(InputState& state, std::string_view name, bool pressed);
// latch_action of the row's action with binding_active as the press.
bool latch_binding(InputState& state, Binding row);

// The process-wide record, built at the first lock and never freed.
class InputStateLock {
 public:
  InputStateLock();
  ~InputStateLock();
  InputStateLock(const InputStateLock&) = delete;
  InputStateLock& operator=(const InputStateLock&) = delete;

  InputState& state() { return *state_; }

 private:
  std::unique_lock<std::mutex> guard_;
  InputState* state_;
};

}  // namespace zuk::run
