/*
 * Runs one frame of the take, dead or results screen, turning keys, clicks and pointer position
 * into a choice and a hovered button. Each handler first compares the screen's opened count with
 * the last one seen and resets its input state when it differs. A take choice is posted in shared
 * state, while a dead or results choice is kept in the input state and turned into timed taps.
 * Hovered buttons are published as index plus one, with zero for none.
 */
#include "input/take_dead_screens.h"

#include "audio/sound.h"
#include "core/runtime_state.h"
#include "input/bindings.h"
#include "input/input.h"
#include "input/qte_dead_input.h"
#include "input/screen_input.h"
#include "screens/dead.h"
#include "screens/results.h"
#include "screens/screen_tracking.h"
#include "screens/take_screen.h"
#include "uikit/touch.h"

namespace zuk::run {

namespace {

// Take object fields: a message shows only "OK"; an offer with "Use".
constexpr uint32_t TAKE_IS_MESSAGE = 0xC4;
// Compared with exactly 1, unlike the message flag, where any nonzero byte counts.
constexpr uint32_t TAKE_OFFERS_USE = 0xDC;
constexpr uint8_t TAKE_SET_PLAIN = 0;
constexpr uint8_t TAKE_SET_WITH_USE = 1;
constexpr uint8_t TAKE_SET_MESSAGE = 2;

// Dead screen object: set once the game's own buttons take touches.
constexpr uint32_t DEAD_BUTTONS_READY = 0xAD;

// The game's own buttons of the dead and results screens.
constexpr float GAME_BUTTON_X = 435;
// Retry taps go here and the other choice to the second button. With x 435, both points also lie
// inside the matching drawn spans of the results screen.
constexpr float GAME_FIRST_BUTTON_Y = 194;
constexpr float GAME_SECOND_BUTTON_Y = 275;

// The results screen's drawn buttons, as spans of the 480 x 320 screen.
constexpr float RESULTS_LEFT = 412.35f;
// The span is centred on 435, the x of the game's own buttons: 435 - 22.65 to 435 + 22.65.
constexpr float RESULTS_RIGHT = 457.65f;
constexpr float RESULTS_RETRY_TOP = 123.35f;
constexpr float RESULTS_RETRY_BOTTOM = 212;
constexpr float RESULTS_SCORES_TOP = 223.35f;
constexpr float RESULTS_SCORES_BOTTOM = 312;

// The message flag is tested first, so it wins even when the offer field is also 1.
uint8_t take_variant(const RuntimeState& runtime) {
  const GuestMemory& memory = runtime.core.memory;
  const uint32_t object = native_screens().take_object.load();
  if (memory.read_u8(object + TAKE_IS_MESSAGE) != 0) return TAKE_SET_MESSAGE;
  if (memory.read_u32(object + TAKE_OFFERS_USE) == 1) return TAKE_SET_WITH_USE;
  return TAKE_SET_PLAIN;
}

bool pointer_hovers(const InputState& state) { return state.pointer.set != 0 && state.pointer_shown; }

// Takes the pending left press, if any.
std::optional<XY> take_screen_press(InputState& state) {
  // Clearing the flag makes a press count once, even if it then hits no button.
  if (state.screen_press.set == 0) return std::nullopt;
  state.screen_press.set = 0;
  return XY{state.screen_press.x, state.screen_press.y};
}

// Queues the chosen button's tap, again every 30 frames while the game's
// buttons stay ready.
void tap_game_button(InputState& state, uint64_t frame, bool buttons_ready) {
  // A choice made before the game's buttons are ready is not lost: it stays in end_choice and is
  // tapped in the first frame that finds them ready.
  if (state.end_choice == NO_SCREEN_CHOICE || !buttons_ready) return;
  if (state.screen_tap_armed && frame < state.screen_tap_frame + SCREEN_CHOICE_RESEND_FRAMES) return;
  state.screen_tap_armed = true;
  // The attempt is recorded before the queue is checked. If older taps are still pending, nothing
  // is queued and the next attempt comes 30 frames later.
  state.screen_tap_frame = frame;
  if (!state.pending_taps.empty()) return;
  const float y = state.end_choice == uint8_t(DeadChoice::Retry) ? GAME_FIRST_BUTTON_Y : GAME_SECOND_BUTTON_Y;
  state.pending_taps.push_back({frame, uint32_t(TouchPhase::Began), GAME_BUTTON_X, y});
  // For a press queued at frame 100 the release is due at 110, well before the next attempt at
  // 130.
  state.pending_taps.push_back({frame + SCREEN_TAP_HOLD_FRAMES, uint32_t(TouchPhase::Ended), GAME_BUTTON_X, y});
}

// The results button under a point: 0 Retry, 1 Scores.
std::optional<uint8_t> results_button_at(float x, float y) {
  // Upper bounds are exclusive. At x 430, y 150 gives 0 and y 250 gives 1, while y 215 falls in
  // the gap between the buttons and gives none.
  if (x < RESULTS_LEFT || x >= RESULTS_RIGHT) return std::nullopt;
  if (y >= RESULTS_RETRY_TOP && y < RESULTS_RETRY_BOTTOM) return uint8_t(0);
  if (y >= RESULTS_SCORES_TOP && y < RESULTS_SCORES_BOTTOM) return uint8_t(1);
  return std::nullopt;
}

}  // namespace

std::optional<ScreenInputFrame> handle_take_screen(RuntimeState& runtime, Cpu& /*cpu*/, InputState& state,
                                                   uint64_t frame, double now) {
  TakeState& take = take_state();
  const uint8_t variant = take_variant(runtime);
  const uint32_t generation = take.opened.load();
  // On a newly opened screen, whatever is held now goes into the suppressed sets before any
  // binding is latched, and earlier clicks are dropped so that they cannot choose here.
  if (generation != state.take_generation_seen) {
    state.take_generation_seen = generation;
    state.suppressed_keys = state.held_keys;
    state.suppressed_buttons = state.held_buttons;
    state.screen_press.set = 0;
    state.right_click = false;
  }

  // All three bindings are latched each frame, before any is tested, so the priority order below
  // cannot skip a latch.
  const bool take_key = latch_binding(state, Binding::Take);
  const bool use_key = latch_binding(state, Binding::TakeUse);
  const bool leave_key = latch_binding(state, Binding::TakeLeave);
  const bool back = state.right_click;
  state.right_click = false;

  std::optional<uint8_t> click;
  if (std::optional<XY> press = take_screen_press(state)) {
    click = take_button_at(variant, state.controller_scheme, press->x, press->y);
  }

  std::optional<uint8_t> choice;
  // A message has one answer, so take, leave and right click all mean Ok. Otherwise take beats
  // use, and use beats leave; without a use offer the use key is passed over.
  if (variant == TAKE_SET_MESSAGE) {
    if (take_key || leave_key || back) choice = uint8_t(TakeChoice::Ok);
  } else if (take_key) {
    choice = uint8_t(TakeChoice::Take);
  } else if (use_key && variant == TAKE_SET_WITH_USE) {
    choice = uint8_t(TakeChoice::Use);
  } else if (leave_key || back) {
    choice = uint8_t(TakeChoice::Leave);
  }
  // A click on a button overrides the keys of the same frame; one beside the buttons leaves their
  // choice standing.
  if (click) choice = click;

  // After a choice at frame 100, others for the same screen are discarded up to 129 and accepted
  // from 130. A new generation is accepted at once.
  const bool sent_lately = generation == state.take_choice_generation && state.take_choice_sent &&
                           frame < state.take_choice_frame + SCREEN_CHOICE_RESEND_FRAMES;
  if (choice && !sent_lately) {
    state.take_choice_sent = true;
    state.take_choice_generation = generation;
    state.take_choice_frame = frame;
    // The generation is stored before the button, so the screen a choice belongs to is in place
    // when the button appears.
    take.pending_generation.store(generation);
    take.pending_button.store(uint32_t(*choice) + 1);
    const TakeChoice chosen = TakeChoice(*choice);
    queue_ui_sound(chosen == TakeChoice::Leave ? "ui_back" : "ui_select");
    input_log_format("take screen: {}, frame {}", take_choice_name(chosen), frame);
  }

  std::optional<uint8_t> hovered;
  if (pointer_hovers(state)) hovered = take_button_at(variant, state.controller_scheme, state.pointer.x, state.pointer.y);
  native_screens().take_selection.store(hovered ? uint32_t(*hovered) + 1 : 0);

  return notices_frame(runtime, now, INPUT_MODE_TAKE);
}

std::optional<ScreenInputFrame> handle_dead_screen(RuntimeState& runtime, Cpu& cpu, InputState& state, uint64_t frame,
                                                   double now) {
  DeadState& dead = dead_screen();
  const uint32_t generation = dead.opened.load();
  if (generation != state.dead_generation_seen) {
    state.dead_generation_seen = generation;
    reset_screen_choice(state);
  }

  uint8_t choice = NO_SCREEN_CHOICE;
  if (std::optional<XY> press = take_screen_press(state)) {
    const std::optional<DeadButton> button = dead_button_at(state.controller_scheme, press->x, press->y);
    // Called in both branches, so keys are processed each frame even when a click decides.
    const uint8_t keys = handle_dead_input(state);
    choice = button ? uint8_t(*button) : keys;
  } else {
    choice = handle_dead_input(state);
  }
  // The first choice holds; later ones are ignored while it stands.
  if (state.end_choice == NO_SCREEN_CHOICE && choice != NO_SCREEN_CHOICE) {
    state.end_choice = choice;
    input_log_format("dead screen: {}, frame {}", dead_choice_name(DeadChoice(choice)), frame);
  }

  const bool ready = runtime.core.memory.read_u8(dead.object.load() + DEAD_BUTTONS_READY) != 0;
  tap_game_button(state, frame, ready);
  // Comes after queueing, so a press due this frame is already in the list. A stop returns before
  // the focus is updated.
  if (!perform_due_taps(runtime, cpu, state, frame)) return std::nullopt;

  std::optional<DeadButton> hovered;
  if (pointer_hovers(state)) hovered = dead_button_at(state.controller_scheme, state.pointer.x, state.pointer.y);
  dead.focus.store(hovered ? uint32_t(*hovered) + 1 : 0);

  return notices_frame(runtime, now, INPUT_MODE_DEAD);
}

std::optional<ScreenInputFrame> handle_results_screen(RuntimeState& runtime, Cpu& cpu, InputState& state,
                                                      uint64_t frame, double now) {
  ResultsState& results = results_screen();
  const uint32_t generation = results.opened.load();
  if (generation != state.results_generation_seen) {
    state.results_generation_seen = generation;
    reset_screen_choice(state);
  }

  // Read once, so the click test and the tap below agree within the frame. Only clicks depend on
  // it; a key choice made earlier waits.
  const bool ready = results.ready.load();
  // A click before the buttons are drawn is dropped, not kept for later.
  const std::optional<XY> press = take_screen_press(state);
  const uint8_t keys = handle_dead_input(state);
  uint8_t choice = NO_SCREEN_CHOICE;
  // The choice is made once per opened screen, never overwritten.
  if (state.end_choice == NO_SCREEN_CHOICE) {
    choice = keys;
    if (press && ready) {
      if (std::optional<uint8_t> button = results_button_at(press->x, press->y)) choice = *button;
    }
  }
  if (choice != NO_SCREEN_CHOICE) {
    state.end_choice = choice;
    input_log_format("results screen: {}, frame {}", choice == uint8_t(DeadChoice::Retry) ? "Retry" : "Scores", frame);
  }

  tap_game_button(state, frame, ready);
  if (!perform_due_taps(runtime, cpu, state, frame)) return std::nullopt;

  std::optional<uint8_t> hovered;
  if (pointer_hovers(state)) hovered = results_button_at(state.pointer.x, state.pointer.y);
  results.focus.store(hovered ? uint32_t(*hovered) + 1 : 0);

  return notices_frame(runtime, now, INPUT_MODE_RESULTS);
}

}  // namespace zuk::run
