/*
 * Plays the game's on-screen touch controls from keyboard, mouse and pad, giving each kind of
 * control its own finger. handle_gameplay_input runs once per pass: it finds out whether the game
 * is aiming, applies the look, sets the mouse capture and places the stick finger, then handles
 * aim, knife, fire, interact and the remaining buttons in that order. These steps share aim_on,
 * knife_out and lower_pending, so an earlier step decides what a later one does in the same pass.
 * Other effects bypass the touches: requests are left in action_requests(), and the look is
 * written straight into the player's guest records. Outside gameplay the fingers are lifted and
 * this state is cleared.
 */
#include "input/gameplay.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "audio/sound.h"
#include "common/saturating_cast.h"
#include "core/cpu.h"
#include "core/game_callbacks.h"
#include "core/runtime_state.h"
#include "gfx/gfx.h"
#include "gfx/gfx_state.h"
#include "input/bindings.h"
#include "input/input.h"
#include "screens/action_hooks.h"
#include "screens/controls_picture.h"
#include "screens/credit.h"
#include "screens/screen_addresses.h"
#include "screens/screen_tracking.h"
#include "screens/take_screen.h"
#include "system/threads.h"
#include "uikit/touch.h"

namespace zuk::run {

namespace {

// Separate ids let the stick stay down while another control is held or tapped. Finger 6 is
// already used by dispatch.cpp for the screens' pending taps.
constexpr uint64_t STICK_FINGER = 2;
constexpr uint64_t FIRE_FINGER = 3;
constexpr uint64_t SLASH_FINGER = 4;
constexpr uint64_t TAP_FINGER = 5;

// Points of the game's touch controls on the 480 x 320 screen.
constexpr TouchPoint STICK_CENTRE{73, 247};
constexpr float STICK_REACH = 45;
// One spot with three uses: it raises the aim, fires while aiming and takes the offered action.
// That is why aiming and firing are held back while the action icon is up.
constexpr TouchPoint AIM_POINT{435, 192};
constexpr TouchPoint KNIFE_POINT{435, 272};
constexpr TouchPoint LOWER_POINT{435, 112};
constexpr TouchPoint PHONE_POINT{30, 30};

// Counted in calls of handle_gameplay_input: a tap made in call 100 is lifted at the start of call
// 104.
constexpr uint64_t TAP_CALLS = 4;
constexpr uint64_t LOWER_RETRY_CALLS = 15;
// The game leaves the knife stance by itself this long after the draw.
constexpr double KNIFE_STANCE_SECONDS = 0.5;

// The watches of gameplay, of the game's own aiming test and of the
// action panel count this many frames.
constexpr uint64_t GAMEPLAY_WATCH_FRAMES = 5;
constexpr uint64_t AIM_WATCH_FRAMES = 3;
constexpr uint64_t PANEL_WATCH_FRAMES = 3;

// The player's records: facing angle (4096 units a turn) and vertical aim.
constexpr uint32_t PLAYER_AIM_RECORD = 0x20;
constexpr uint32_t PLAYER_FACING_RECORD = 0x48;
constexpr uint32_t PLAYER_INPUT_MODE = 0x128;
constexpr uint32_t FACING_ANGLE = 0x14;
constexpr uint32_t VERTICAL_AIM = 0x554;
constexpr uint32_t ANGLE_MASK = 0xFFF;
constexpr int64_t VERTICAL_AIM_LIMIT = 512;
// The game takes the player's angles from its input while this is set.
constexpr uint32_t INPUT_MODE_LOOK = 3;

// Look inputs: guest angle units per logical unit of turn and tilt, the
// trackpad's logical units per unit, and the smoothing of the look stick.
constexpr float TURN_UNITS = 2;
constexpr float TILT_UNITS = 3;
constexpr float TRACKPAD_UNITS = 341.33334f;
constexpr float LOOK_SMOOTHING_SECONDS = 0.06f;
constexpr float LOOK_STICK_SPAN = 7.2f;
constexpr float LOOK_STICK_DEAD = 0.05f;
constexpr float LOGICAL_HEIGHT = 320;
constexpr float SCREEN_RATIO = 1.5f;

// The aiming curve of the stick: nothing below, full beyond.
constexpr float AIM_CURVE_LOW = 0.3f;
constexpr float AIM_CURVE_HIGH = 0.75f;
constexpr float AIM_CURVE_TOP = 0.85f;

// SDL scancodes the gameplay reads directly.
constexpr uint32_t KEY_A = 4, KEY_D = 7, KEY_S = 22, KEY_W = 26;
constexpr uint32_t KEY_ESCAPE = 41, KEY_SPACE = 44;
constexpr uint32_t KEY_RIGHT = 79, KEY_LEFT = 80, KEY_DOWN = 81, KEY_UP = 82;
constexpr uint32_t KEY_LEFT_SHIFT = 225, KEY_RIGHT_SHIFT = 229;

// ---- Fingers ----

bool finger_blocked(const RuntimeState& runtime, uint64_t finger) {
  return runtime.uikit.blocked_fingers[finger].load() != 0;
}

bool slot_down(const RuntimeState& runtime, uint64_t finger) {
  const auto& slots = runtime.uikit.touch_slots;
  return finger < slots.size() && slots[finger].down != 0;
}

// A blocked finger counts as held even if its slot is up, so put_finger moves it instead of
// beginning a new touch, and lift_finger still sends the end that clears the block.
bool held_down(const RuntimeState& runtime, uint64_t finger) {
  return slot_down(runtime, finger) || finger_blocked(runtime, finger);
}

// Ends a finger that is down or blocked where it last was; the end also
// clears a block.
void lift_finger(RuntimeState& runtime, Cpu& cpu, uint64_t finger) {
  // Does nothing for a finger that is already up, so callers can ask for the lift on each pass.
  if (!held_down(runtime, finger)) return;
  const auto& slots = runtime.uikit.touch_slots;
  const TouchPoint at = finger < slots.size() ? TouchPoint{slots[finger].x, slots[finger].y} : TouchPoint{};
  inject_touch(runtime, cpu, finger, TouchPhase::Ended, at.x, at.y);
}

void put_finger(RuntimeState& runtime, Cpu& cpu, uint64_t finger, TouchPoint at) {
  // The first call begins the touch and later ones move it, so calling this on each pass keeps a
  // control held.
  const TouchPhase phase = held_down(runtime, finger) ? TouchPhase::Moved : TouchPhase::Began;
  touch_at_screen_point(runtime, cpu, finger, phase, at.x, at.y);
}

void tap(RuntimeState& runtime, Cpu& cpu, InputState& state, TouchPoint at) {
  tap_finger5(runtime, cpu, state, at.x, at.y);
}

// The stick finger follows the direction; a centred direction brings it
// back to the centre and lifts it, which also ends a block.
void place_stick_finger(RuntimeState& runtime, Cpu& cpu, XY direction) {
  const bool deflected = direction.x != 0 || direction.y != 0;
  // A full push right, (1, 0), lands at (118, 247). With both keys of a diagonal held while
  // aiming, (1, 1) gives (118, 292), outside the circle of that reach.
  const TouchPoint at{STICK_CENTRE.x + STICK_REACH * direction.x, STICK_CENTRE.y + STICK_REACH * direction.y};
  if (held_down(runtime, STICK_FINGER)) {
    if (deflected) {
      put_finger(runtime, cpu, STICK_FINGER, at);
    } else {
      put_finger(runtime, cpu, STICK_FINGER, STICK_CENTRE);
      lift_finger(runtime, cpu, STICK_FINGER);
    }
  } else if (deflected) {
    // Down at the centre first, so that the game sees the stick pushed.
    put_finger(runtime, cpu, STICK_FINGER, STICK_CENTRE);
    put_finger(runtime, cpu, STICK_FINGER, at);
  }
}

// ---- Watches ----

// 1 or 0 while the game's aiming state is known, 2 while it is not.
uint8_t aim_probe(uint64_t frame) {
  if (!stamp_within(watched_function_stamp(ACTION_SCREEN_FUNCTION), frame, GAMEPLAY_WATCH_FRAMES)) return 2;
  // The test is inverted: a recent run of the watched function means the game is not aiming. After
  // the last run, the answer therefore takes a few frames to become 1.
  return stamp_within(watched_function_stamp(WATCHED_E4B00), frame, AIM_WATCH_FRAMES) ? 0 : 1;
}

bool action_icon_up(uint64_t frame) {
  return stamp_within(watched_function_stamp(ACTION_SCREEN_FUNCTION), frame, GAMEPLAY_WATCH_FRAMES) &&
         stamp_within(watched_function_stamp(ACTION_PANEL_FUNCTION), frame, PANEL_WATCH_FRAMES);
}

// Call it on each gameplay pass, even where the result will be ignored; the latch learns of a
// release only through this call.
bool action_pressed(InputState& state, Binding row) {
  const NamedBinding& named = binding(row);
  return latch_action(state, named.action, binding_active(state, named));
}

// ---- Look ----

struct PlayerRecords {
  // Guest addresses, with 0 for none. They are looked up again for each use, since the player can
  // disappear between passes.
  uint32_t player = 0;
  uint32_t facing = 0;
  uint32_t aim = 0;
};

uint32_t player_object(const GuestMemory& memory) {
  const uint32_t world = memory.read_u32(PLAYER_POINTER);
  return world == 0 ? 0 : memory.read_u32(world + PLAYER_OBJECT_OFFSET);
}

// None while no level is loaded.
std::optional<PlayerRecords> player_records(const GuestMemory& memory) {
  const uint32_t player = player_object(memory);
  if (player == 0) return std::nullopt;
  PlayerRecords records{player, memory.read_u32(player + PLAYER_FACING_RECORD),
                        memory.read_u32(player + PLAYER_AIM_RECORD)};
  // Both records are required, because apply_look writes to offsets from each.
  if (records.facing == 0 || records.aim == 0) return std::nullopt;
  return records;
}

// Logical units per window pixel of mouse motion.
float mouse_scale(const RuntimeState& runtime) {
  const auto size = window_size(runtime);
  if (!size) return 1;
  const auto [width, height] = *size;
  // Finds the height of the largest 3:2 area that fits the window. A 1200 x 1000 window is limited
  // by its width: 1200 / 1.5 = 800, so one pixel is 320 / 800 = 0.4 logical units. The lower bound
  // of 1 below avoids a division by zero.
  const float logical_height = width / height > SCREEN_RATIO ? height : width / SCREEN_RATIO;
  return LOGICAL_HEIGHT / std::max(logical_height, 1.0f);
}

void reset_look(InputState& state) {
  // The collected fractions go as well, so motion from an earlier look cannot nudge the next one.
  state.look_accum = {};
  state.look_velocity = {};
  state.look_time = 0;
  state.look_stick.active = false;
}

void feed_look(InputState& state, double now, float a, float b) {
  // One motion feeds two outputs: whole angle units for apply_look, and a smoothed velocity that
  // becomes a stick deflection for movement_direction.
  state.look_accum.x += TURN_UNITS * a;
  state.look_accum.y += TILT_UNITS * b;
  const float dt = float(std::max(now - state.look_time, 0.0));
  // The decay follows elapsed time, not the number of calls: after 0.06 seconds about 37% of the
  // velocity is left. A second feed in the same pass has dt 0 and k 1, so mouse and trackpad
  // motion simply add up.
  const float k = std::exp(-dt / LOOK_SMOOTHING_SECONDS);
  state.look_time = now;
  state.look_velocity.x = state.look_velocity.x * k + a;
  state.look_velocity.y = state.look_velocity.y * k + b;
  // A velocity of 3.6 is half deflection. At 0.36 or less on both axes the stick counts as
  // centred.
  const float vx = state.look_velocity.x / LOOK_STICK_SPAN;
  const float vy = state.look_velocity.y / LOOK_STICK_SPAN;
  if (std::fabs(vx) > LOOK_STICK_DEAD || std::fabs(vy) > LOOK_STICK_DEAD) {
    state.look_stick = {true, std::clamp(vx, -1.0f, 1.0f), std::clamp(vy, -1.0f, 1.0f)};
  } else {
    state.look_stick.active = false;
  }
}

// Turns and tilts the player by the whole units collected; the fractions
// wait for the next frame.
void apply_look(const GuestMemory& memory, InputState& state) {
  const auto records = player_records(memory);
  // With no level loaded the collected units are kept, and look_stick stays as it was.
  if (!records) return;
  const int32_t ix = saturating_cast<int32_t>(state.look_accum.x);
  const int32_t iy = saturating_cast<int32_t>(state.look_accum.y);
  if (ix != 0) {
    const uint32_t angle = memory.read_u32(records->facing + FACING_ANGLE);
    // The unsigned sum wraps and the mask brings it back into one turn: angle 5 with a turn of -10
    // gives 4091.
    memory.write_u32(records->facing + FACING_ANGLE, (angle + uint32_t(ix)) & ANGLE_MASK);
    state.look_accum.x -= float(ix);
  }
  if (iy != 0) {
    // Read as signed and widened to 64 bits, so the sum cannot overflow before it is clamped: 500
    // plus 40 is stored as 512.
    const int64_t aim = int64_t(int32_t(memory.read_u32(records->aim + VERTICAL_AIM))) + iy;
    memory.write_u32(records->aim + VERTICAL_AIM,
                     uint32_t(int32_t(std::clamp(aim, -VERTICAL_AIM_LIMIT, VERTICAL_AIM_LIMIT))));
  }
  if (ix != 0 || iy != 0) {
    const uint32_t player = player_object(memory);
    if (player != 0) memory.write_u32(player + PLAYER_INPUT_MODE, INPUT_MODE_LOOK);
  }
  state.look_accum.y -= float(iy);
  // The motion has gone into the angles; left active, the look stick would make movement_direction
  // apply it a second time through the stick finger.
  state.look_stick.active = false;
}

void update_look(RuntimeState& runtime, InputState& state, double now, bool gameplay, bool aiming) {
  const float scale = mouse_scale(runtime);
  // Both motions are taken out on each call, used or not, so movement gathered while not looking
  // cannot swing the view later.
  const XY mouse = std::exchange(state.mouse_motion, XY{});
  const XY pad = std::exchange(state.trackpad_motion, XY{});
  const bool right = state.right_held || state.knife_out;
  const bool left_trigger = state.triggers.left > TRIGGER_PRESSED;
  if (!gameplay || (!right && !left_trigger)) {
    reset_look(state);
    return;
  }
  // A Deck without a trackpad controller sends its trackpad as the mouse.
  const bool deck_mouse =
      left_trigger && binding_family() == ControllerFamily::Deck && steam_trackpad_controller.load() == 0;
  if (right || deck_mouse) feed_look(state, now, scale * mouse.x, scale * mouse.y);
  // The trackpad counts with the left trigger or the knife, whereas the right mouse button alone
  // enables just the mouse.
  if ((pad.x != 0 || pad.y != 0) && (left_trigger || state.knife_out)) {
    feed_look(state, now, TRACKPAD_UNITS * pad.x, TRACKPAD_UNITS * pad.y);
  }
  // Until the game itself aims, the units stay collected while the look is held and are applied
  // once it does.
  if (aiming) apply_look(runtime.core.memory, state);
}

// ---- Mouse capture ----

void note_warp(RuntimeState& runtime, InputState& state, double now) {
  const auto size = window_size(runtime);
  if (!size) return;
  state.warp = PointerWarp{now, size->first * 0.5f, size->second * 0.5f};
}

// Without gameplay the mouse stays captured while the game shows no
// screen that wants the pointer.
bool screen_wants_pointer(uint64_t frame) {
  return current_screen(frame) != nullptr || take_screen_reported(frame);
}

void update_mouse_capture(RuntimeState& runtime, InputState& state, uint64_t frame, double now, bool gameplay) {
  GfxWindow* window = window_of(runtime);
  if (window == nullptr) return;
  SdlWindow& sdl = window->sdl;
  // Read before anything changes, so a warp is noted on the pass that frees the mouse and not on
  // each pass it stays free.
  const bool captured = sdl.mouse_captured != 0;
  // Lost focus is tested first, so the mouse is let go even during gameplay.
  if (state.focus_lost) {
    set_mouse_capture(sdl, false);
    if (captured) note_warp(runtime, state, now);
  } else if (gameplay) {
    set_mouse_capture(sdl, true);
  } else if (captured) {
    if (screen_wants_pointer(frame)) {
      set_mouse_capture(sdl, false);
      note_warp(runtime, state, now);
    } else {
      set_mouse_capture(sdl, true);
    }
  } else {
    set_mouse_capture(sdl, false);
  }
}

// ---- Movement ----

float aiming_curve(float v) {
  // Works on the magnitude and puts the sign back at the end. An input of 0.5 gives 0.2 * 0.85 /
  // 0.45, about 0.38. Just below 0.75 the result nears 0.85, and from 0.75 on it jumps to 1.
  const float u = std::fabs(v);
  float mapped = 1;
  if (u < AIM_CURVE_LOW) {
    mapped = 0;
  } else if (u < AIM_CURVE_HIGH) {
    mapped = (u - AIM_CURVE_LOW) * AIM_CURVE_TOP / (AIM_CURVE_HIGH - AIM_CURVE_LOW);
  }
  return v < 0 ? -mapped : mapped;
}

XY stick_direction(const InputState& state, bool aiming) {
  const XY stick = state.stick_latch ? XY{} : state.left_stick;
  const float length = std::sqrt(stick.x * stick.x + stick.y * stick.y);
  // Written as a negation so that a NaN length also reads as centred. Past this line the length is
  // at least 0.25, so the divisions below cannot be by zero.
  if (!(length >= STICK_ACTIVE)) return {};
  const float clamped = std::min(length, 1.0f);
  const XY v{stick.x * clamped / length, stick.y * clamped / length};
  if (aiming) return {aiming_curve(v.x), aiming_curve(v.y)};
  // Walking speed ramps from 0 at length 0.25 to full at 0.75. Dividing by the clamped length
  // replaces the stick's own length with the ramp: a push of 0.4 has a ramp of 0.3, a scale of
  // 0.75 and a result of length 0.3.
  const float scale = std::clamp((clamped - STICK_ACTIVE) * 2, 0.0f, 1.0f) / clamped;
  return {v.x * scale, v.y * scale};
}

// ---- The frame's steps ----

void handle_requests(bool stands_still, uint64_t frame, bool quick_turn,
                     std::optional<uint32_t> quick_step) {
  // The two inputs have opposite conditions: a quick turn is refused while the player stands still
  // to aim or hold the knife, and a quick step is accepted only then. The exception is a step with
  // QUICK_TURN_CODE, which becomes a quick turn while walking.
  ActionRequests& requests = action_requests();
  if (quick_turn) {
    if (stands_still) {
      input_log(fmt::format("quick turn ignored (aiming), frame {}", frame));
    } else {
      requests.quick_turn_request.store(true);
      input_log(fmt::format("quick turn asked, frame {}", frame));
    }
  }
  if (quick_step) {
    const uint32_t code = *quick_step;
    if (stands_still) {
      requests.quick_step_request.store(code);
      input_log(fmt::format("quick step {} asked, frame {}", code, frame));
    } else if (code == QUICK_TURN_CODE) {
      requests.quick_turn_request.store(true);
      input_log(fmt::format("turn around asked, frame {}", frame));
    } else {
      input_log(fmt::format("quick step {} ignored (walking), frame {}", code, frame));
    }
  }
}

// Runs on each pass without gameplay, so its steps must be harmless when repeated. The stick
// finger is not lifted here, because place_stick_finger has already been given a centred
// direction.
void leave_gameplay(RuntimeState& runtime, Cpu& cpu, InputState& state) {
  lift_finger(runtime, cpu, FIRE_FINGER);
  lift_finger(runtime, cpu, SLASH_FINGER);
  state.focus_lost_in_gameplay = false;
  state.back_key_at.reset();
  state.stick_back_at.reset();
  state.stick_back_far = false;
  state.stick_left_cone = false;
  state.aim_on = false;
  state.aim_held_back = false;
  state.lower_pending = false;
  state.knife_out = false;
  action_requests().knife_held.store(false);
}

void start_aim(RuntimeState& runtime, Cpu& cpu, InputState& state, uint64_t frame, bool aiming) {
  // When the game already aims, a touch at this point would fire, so only the flag is set.
  if (!aiming) tap(runtime, cpu, state, AIM_POINT);
  state.aim_on = true;
  input_log(fmt::format("aim, frame {}", frame));
}

void handle_aim(RuntimeState& runtime, Cpu& cpu, InputState& state, uint64_t frame, bool aiming, bool icon_shown) {
  const NamedBinding& aim = binding(Binding::Aim);
  if (!binding_active(state, aim)) {
    latch_action(state, aim.action, false);
    state.aim_held_back = false;
    if (state.aim_on) {
      state.aim_on = false;
      // The lowering is only requested here; handle_fire carries it out. A lower_tap_at of 0 means
      // that no tap has been sent yet, so the first goes out without waiting.
      state.lower_pending = true;
      state.lower_tap_at = 0;
    }
    return;
  }
  if (!latch_action(state, aim.action, true)) {
    // A held aim waits for the action icon to go.
    if (state.aim_held_back && !icon_shown) {
      state.aim_held_back = false;
      start_aim(runtime, cpu, state, frame, aiming);
    }
    return;
  }
  // A new aim cancels a lowering still under way and replaces the knife.
  state.lower_pending = false;
  state.knife_out = false;
  // A tap now would take the offered action instead of raising the aim. The press is already
  // latched, so the following passes go through the held branch above until the icon is gone or
  // the input is released.
  if (icon_shown && !aiming) {
    state.aim_held_back = true;
    queue_ui_sound("ui_dud");
    input_log(fmt::format("aim held back (action icon), frame {}", frame));
    return;
  }
  start_aim(runtime, cpu, state, frame, aiming);
}

void handle_knife(RuntimeState& runtime, Cpu& cpu, InputState& state, uint64_t frame, double now) {
  if (!action_pressed(state, Binding::Knife)) return;
  // The same button draws and puts away; putting away uses the same lowering as a released aim.
  if (state.knife_out) {
    state.knife_out = false;
    state.lower_pending = true;
    state.lower_tap_at = 0;
    input_log(fmt::format("knife: put away, frame {}", frame));
    return;
  }
  state.knife_out_at = now;
  state.lower_pending = false;
  state.knife_out = true;
  // Raised before the tap, so the hook is already dropping slashes when the touch reaches the
  // game.
  action_requests().knife_held.store(true);
  tap(runtime, cpu, state, KNIFE_POINT);
  input_log(fmt::format("knife: out, frame {}", frame));
}

void handle_fire(RuntimeState& runtime, Cpu& cpu, InputState& state, uint64_t frame, double now, uint8_t probe,
                 bool aiming, bool icon_shown) {
  // The delay keeps the knife out just after the draw, when the probe may still say that the game
  // is not aiming.
  if (state.knife_out && probe == 0 && now - state.knife_out_at > KNIFE_STANCE_SECONDS) state.knife_out = false;
  const bool fire = state.fire_held || (state.triggers.right > TRIGGER_PRESSED && !state.right_trigger_latch) ||
                    key_active(state, KEY_SPACE);
  // A raised aim wins over the knife: the same input then fires instead of slashing.
  const bool slash = fire && state.knife_out && !state.aim_on;
  // While the knife is out and nothing fires, the hook keeps dropping the
  // slash the game queues at the draw.
  if (!(state.knife_out && !fire)) action_requests().knife_held.store(false);
  // The slash and fire fingers exclude each other; each branch lifts the one it does not use.
  if (slash) {
    put_finger(runtime, cpu, SLASH_FINGER, KNIFE_POINT);
    lift_finger(runtime, cpu, FIRE_FINGER);
    return;
  }
  lift_finger(runtime, cpu, SLASH_FINGER);
  if (fire) {
    // Either the game's aiming state or our own aim_on allows the shot, so firing can start before
    // the probe catches up with the aim tap.
    const bool blocked = !(aiming || state.aim_on) || icon_shown;
    if (blocked) {
      lift_finger(runtime, cpu, FIRE_FINGER);
    } else {
      put_finger(runtime, cpu, FIRE_FINGER, AIM_POINT);
    }
    return;
  }
  lift_finger(runtime, cpu, FIRE_FINGER);
  // Reached only with no fire input, so a lowering asked for while fire is held waits for its
  // release.
  if (!state.lower_pending) return;
  // With the aiming state unknown, one tap has to do: nothing would tell a retry when to stop. A
  // probe of 0 means the stance has already ended and no tap is needed.
  if (probe == 2) {
    state.lower_pending = false;
    tap(runtime, cpu, state, LOWER_POINT);
  } else if (probe == 0) {
    state.lower_pending = false;
  } else if (state.lower_tap_at == 0 || state.gameplay_calls >= state.lower_tap_at + LOWER_RETRY_CALLS) {
    // The game still aims: the tap is repeated until it stops.
    state.lower_tap_at = state.gameplay_calls;
    tap(runtime, cpu, state, LOWER_POINT);
    input_log(fmt::format("lower, frame {}", frame));
  }
}

bool take_target_recent(double now) {
  TakeTargetMemory& kept = take_target_memory();
  std::lock_guard guard(kept.lock);
  // Lets an interact still count shortly after the target was last seen, even if the icon has
  // gone.
  return kept.target != 0 && now - kept.seen_at < TAKE_TARGET_MEMORY_SECONDS;
}

void handle_interact(RuntimeState& runtime, Cpu& cpu, InputState& state, uint64_t frame, double now,
                     bool icon_shown) {
  // The press is latched before the checks below, so one made while the controls picture is up is
  // used up and does not act when the picture closes.
  if (!action_pressed(state, Binding::Interact)) return;
  if (controls_picture_shown()) {
    input_log("interact ignored (controls picture)");
    return;
  }
  const bool target = icon_shown || take_target_recent(now);
  if (!target || state.aim_on || state.knife_out) return;
  // Read before the request, so the touch fallback and the record made after it refer to the
  // action that was offered at the press.
  const uint32_t hash = current_action_id.load();
  if (request_interact(runtime)) {
    input_log(fmt::format("interact, frame {}", frame));
    return;
  }
  if (hash == 0) return;
  tap(runtime, cpu, state, AIM_POINT);
  input_log(fmt::format("interact (touch), frame {}", frame));
  const auto label = action_label_of(hash);
  // The record makes publish_gameplay_overlays blank the prompt for a while. An action whose label
  // has flag 1 is left out, so its prompt stays visible.
  if (!label || label->flag != 1) state.acted_action = ActedAction{hash, frame};
}

void handle_buttons(RuntimeState& runtime, Cpu& cpu, InputState& state, uint64_t frame) {
  const bool picture_shown = controls_picture_shown();
  // The latch call must stay on the left of the condition. Behind the picture test it would be
  // skipped while the picture is up, and a reload key still held would act when the picture
  // closes.
  if (action_pressed(state, Binding::Reload) && !picture_shown) action_requests().reload_request.store(true);
  if (action_pressed(state, Binding::Phone)) {
    tap(runtime, cpu, state, PHONE_POINT);
    input_log(fmt::format("phone, frame {}", frame));
  }
  if (action_pressed(state, Binding::Help)) toggle_controls_picture();
  if (key_active(state, KEY_ESCAPE) || button_active(state, BUTTON_B)) hide_controls_picture();
}

}  // namespace

XY movement_direction(const InputState& state, bool aiming) {
  const bool shift = key_active(state, KEY_LEFT_SHIFT) || key_active(state, KEY_RIGHT_SHIFT);
  // Shift with W, A, S or D is a quick step, no walk.
  auto held = [&](uint32_t arrow, uint32_t letter) {
    return key_active(state, arrow) || (!shift && key_active(state, letter));
  };
  // Opposite keys cancel out, and y grows downward. D with W gives (1, -1), which is kept whole
  // while aiming and shortened to about (0.71, -0.71) for walking, so diagonals are no faster.
  const float x = float(held(KEY_RIGHT, KEY_D)) - float(held(KEY_LEFT, KEY_A));
  const float y = float(held(KEY_DOWN, KEY_S)) - float(held(KEY_UP, KEY_W));
  if (x != 0 || y != 0) {
    if (aiming) return {x, y};
    const float length = std::sqrt(x * x + y * y);
    return {x / length, y / length};
  }
  // Keys come first, then the look stick, then the pad's stick. The look stick steers only while
  // aiming.
  if (state.look_stick.active && aiming) return {state.look_stick.x, state.look_stick.y};
  return stick_direction(state, aiming);
}

void tap_finger5(RuntimeState& runtime, Cpu& cpu, InputState& state, float x, float y) {
  // Lifted first so that a second tap before the release time starts a new touch; otherwise it
  // would just move the old one.
  lift_finger(runtime, cpu, TAP_FINGER);
  put_finger(runtime, cpu, TAP_FINGER, {x, y});
  state.tap_release_at = state.gameplay_calls + TAP_CALLS;
}

void handle_gameplay_input(RuntimeState& runtime, Cpu& cpu, InputState& state, uint64_t frame, bool gameplay) {
  state.gameplay_calls += 1;
  const double now = thread_clock_now(runtime);
  if (state.tap_release_at && state.gameplay_calls >= *state.tap_release_at) {
    state.tap_release_at.reset();
    lift_finger(runtime, cpu, TAP_FINGER);
  }
  const uint8_t probe = aim_probe(frame);
  // Where the game's state is unknown, our own record of aim and knife stands in for it.
  const bool aiming = probe == 2 ? (state.aim_on || state.knife_out) : probe == 1;
  // Must run before the stick finger is placed, since it decides whether look_stick is active for
  // movement_direction.
  update_look(runtime, state, now, gameplay, aiming);
  update_mouse_capture(runtime, state, frame, now, gameplay);

  const bool stands_still = state.knife_out || state.aim_on || aiming;
  // Outside gameplay the centred direction brings the finger back and lifts it.
  place_stick_finger(runtime, cpu, gameplay ? movement_direction(state, stands_still) : XY{});

  // Taken before the gameplay test, so a turn or step asked for outside gameplay is dropped
  // instead of happening on the return.
  const bool quick_turn = std::exchange(state.quick_turn, false);
  const std::optional<uint32_t> quick_step = std::exchange(state.quick_step, std::nullopt);
  // The touches sent above can run guest code, so the Cpu may have stopped since the pass began.
  if (!gameplay || cpu.stop_kind != STOP_NONE) {
    leave_gameplay(runtime, cpu, state);
    return;
  }
  handle_requests(stands_still, frame, quick_turn, quick_step);

  // The exchange opens the phone once per loss of focus. The rest of the pass is skipped, so no
  // other tap replaces this one on the shared tap finger.
  if (std::exchange(state.focus_lost_in_gameplay, false)) {
    tap(runtime, cpu, state, PHONE_POINT);
    input_log(fmt::format("focus lost: phone (pause), frame {}", frame));
    return;
  }
  const bool icon_shown = action_icon_up(frame);
  // Aim goes before knife and fire because it may put the knife away, start an aim or ask for a
  // lowering, all of which handle_fire acts on in this same pass.
  handle_aim(runtime, cpu, state, frame, aiming, icon_shown);
  handle_knife(runtime, cpu, state, frame, now);
  handle_fire(runtime, cpu, state, frame, now, probe, aiming, icon_shown);
  if (icon_shown != state.action_icon_shown) {
    state.action_icon_shown = icon_shown;
    input_log(fmt::format("action icon {}, frame {}", icon_shown ? "shown" : "gone", frame));
  }
  handle_interact(runtime, cpu, state, frame, now, icon_shown);
  // The exchange consumes the flag, so each completed interaction is recorded once; its prompt is
  // then blanked as after a touch.
  if (action_requests().interact_done.exchange(false)) {
    state.acted_action = ActedAction{current_action_id.load(), frame};
  }
  handle_buttons(runtime, cpu, state, frame);
}

}  // namespace zuk::run
