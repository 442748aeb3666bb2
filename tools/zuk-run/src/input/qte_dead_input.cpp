/*
 * Answers quick-time prompts and reads the choice on the dead screen. Each frame the prompt's
 * record is read from guest memory; a record that differs from the remembered one clears the
 * answer and suppresses directions already held. Keys, buttons and stick flicks are then reduced
 * to one direction code, which is stored as a request at most once per record. The dead screen
 * returns its choice directly, and reset_screen_choice clears what an earlier press could leave
 * behind for it.
 */
#include "input/qte_dead_input.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/runtime_state.h"
#include "input/bindings.h"
#include "input/input.h"
#include "screens/action_hooks.h"
#include "screens/list_menus.h"
#include "system/threads.h"

namespace zuk::run {

namespace {

// QTE manager fields.
constexpr uint32_t MANAGER_CURRENT = 0x60;
constexpr uint32_t MANAGER_BLOCK_A = 0x78;
constexpr uint32_t MANAGER_BLOCK_B = 0x7C;
constexpr uint32_t RECORD_WANTED_DIRECTION = 0x10;

// In the order a press answers: up, down, left, right (codes 5 to 8).
constexpr std::array<Binding, 4> QTE_ROWS = {Binding::QteUp, Binding::QteDown, Binding::QteLeft, Binding::QteRight};
constexpr uint32_t QTE_DOWN = 6;
constexpr uint32_t QTE_LEFT = 7;

// A flick is one axis beyond the far mark with the other inside the near
// one.
constexpr float FLICK_FAR = 0.6f;
constexpr float FLICK_NEAR = 0.35f;

bool held(const std::unordered_set<uint32_t>& set, uint32_t code) { return set.find(code) != set.end(); }

// A direction held from before the record appeared must not answer it.
void suppress_held_directions(InputState& state) {
  for (Binding id : QTE_ROWS) {
    const NamedBinding& row = binding(id);
    for (uint32_t key : row.keys.list()) {
      // Both sets must hold the key: one that went down during this very frame is a fresh press
      // and may still answer.
      if (held(state.held_keys, key) && held(state.keys_at_frame_start, key)) state.suppressed_keys.insert(key);
    }
    const CodeList buttons = binding_buttons(row, binding_family());
    for (uint32_t button : buttons.list()) {
      if (held(state.held_buttons, button) && held(state.buttons_at_frame_start, button)) {
        state.suppressed_buttons.insert(button);
      }
    }
  }
}

// The flick's direction, 0 for none; re-arms once the stick is centred.
uint32_t stick_flick(InputState& state) {
  const float x = state.left_stick.x;
  const float y = state.left_stick.y;
  const float length = std::sqrt(x * x + y * y);
  const float scale = std::min(length, 1.0f) / length;
  // The length test must come first: for a stick at exactly (0, 0) the scale is 0 / 0, and the
  // products would compare as false.
  if (length < STICK_ACTIVE || (x * scale == 0 && y * scale == 0)) {
    state.qte_stick_armed = true;
    return 0;
  }
  if (!state.qte_stick_armed) return 0;
  uint32_t flick = 0;
  // (0.7, 0.1) is a flick to the right. (0.7, 0.5) is none, since y is past the near mark, but the
  // stick stays armed and can still become a flick as it moves on.
  if (std::fabs(x) > FLICK_FAR && std::fabs(y) < FLICK_NEAR) {
    flick = x > 0 ? QTE_RIGHT : QTE_LEFT;
  } else if (std::fabs(x) < FLICK_NEAR && std::fabs(y) > FLICK_FAR) {
    // Positive y points toward the player.
    flick = y > 0 ? QTE_DOWN : QTE_UP;
  }
  if (flick != 0) state.qte_stick_armed = false;
  return flick;
}

}  // namespace

// Any value other than Retry reads "Quit".
std::string_view dead_choice_name(DeadChoice choice) { return choice == DeadChoice::Retry ? "Retry" : "Quit"; }

// A value beyond the list is clamped to the last name, "Leave", instead of reading past the array.
std::string_view take_choice_name(TakeChoice choice) {
  constexpr std::array<std::string_view, 4> NAMES = {"Ok", "Use", "Take", "Leave"};
  return NAMES[std::min<size_t>(size_t(choice), NAMES.size() - 1)];
}

ScreenInputFrame handle_qte_input(RuntimeState& runtime, InputState& state, uint64_t frame,
                                  const ScreenLayout* layout, bool recently_up) {
  // Wheel, hover and right click have no use during a prompt; dropping them here keeps them from
  // acting on a menu that follows.
  state.wheel = 0;
  state.pointer_move_notice.set = 0;
  state.right_click = false;

  const GuestMemory& memory = runtime.core.memory;
  const uint32_t manager = memory.read_u32(QTE_MANAGER_POINTER);
  const uint32_t record = manager != 0 ? memory.read_u32(manager + MANAGER_CURRENT) : 0;
  if (manager == 0) {
    // With the manager gone the remembered record is forgotten, so a later record at the same
    // address counts as new.
    if (state.qte_record != 0) {
      state.qte_record = 0;
      state.qte_answered = 0;
    }
  } else if (record != state.qte_record) {
    state.qte_record = record;
    state.qte_answered = 0;
    // Must run before the latches below are read, or a direction held since before the prompt
    // would answer it in its first frame.
    if (record != 0) suppress_held_directions(state);
  }

  uint32_t answer = 0;
  bool pressed = false;
  for (size_t i = 0; i < QTE_ROWS.size(); ++i) {
    // The latch is read before the pressed test so that all four are updated each frame. The first
    // row in order wins: left is index 2, giving 5 + 2 = 7.
    if (latch_binding(state, QTE_ROWS[i]) && !pressed) {
      answer = QTE_UP + uint32_t(i);
      pressed = true;
    }
  }
  // Evaluated after the keys so that the stick re-arms even when a key wins.
  const uint32_t flick = stick_flick(state);
  if (flick != 0) {
    // A key outranks a flick in the same frame; the flick is used up all the same.
    if (!pressed) answer = flick;
    pressed = true;
  }

  // A press made while either block byte is set is dropped, not kept for later.
  if (manager != 0 && record != 0 && memory.read_u8(manager + MANAGER_BLOCK_B) == 0 &&
      memory.read_u8(manager + MANAGER_BLOCK_A) == 0 && pressed) {
    const uint32_t wanted = memory.read_u32(record + RECORD_WANTED_DIRECTION);
    // The wanted direction is only checked to be one of the four codes, not compared with the
    // answer: a wrong direction is sent too and uses up the record's one answer.
    if (wanted >= QTE_UP && wanted <= QTE_RIGHT && state.qte_answered != record) {
      state.qte_answered = record;
      action_requests().qte_direction.store(answer);
      input_log_format("qte: press {}, frame {}", answer, frame);
    }
  }

  ScreenInputFrame out = notices_frame(runtime, thread_clock_now(runtime), INPUT_MODE_OTHER);
  publish_menu_highlight(layout, std::nullopt);
  out.draw_pointer = recently_up;
  return out;
}

// Both latches are read before the choice, and Retry wins if both come together. A right click
// counts as Quit and is consumed either way.
uint8_t handle_dead_input(InputState& state) {
  const bool retry = latch_binding(state, Binding::DeadRetry);
  const bool quit = latch_binding(state, Binding::DeadQuit) || state.right_click;
  state.right_click = false;
  if (retry) return uint8_t(DeadChoice::Retry);
  if (quit) return uint8_t(DeadChoice::Quit);
  return NO_SCREEN_CHOICE;
}

// Inputs held at this moment are suppressed, so the press that led here cannot also choose. Queued
// taps and the earlier choice go as well, and the two actions are forgotten as pressed so that the
// next press of either counts as new.
void reset_screen_choice(InputState& state) {
  state.suppressed_keys = state.held_keys;
  state.suppressed_buttons = state.held_buttons;
  state.right_click = false;
  state.screen_press.set = 0;
  state.end_choice = NO_SCREEN_CHOICE;
  state.screen_tap_armed = false;
  state.pending_taps.clear();
  state.pressed_actions.erase(binding(Binding::DeadRetry).action);
  state.pressed_actions.erase(binding(Binding::DeadQuit).action);
}

}  // namespace zuk::run
