/*
 * Drains SDL's queue into one batch and turns it into input events in two passes. The first pass
 * updates the Steam filter and trackpad tracking from the whole batch, so the second can hold back
 * mouse motion even when it was queued ahead of the trackpad event that explains it. PumpContext
 * carries the clock, controller ids and output of a single pump, while the filter, the opened
 * controllers and the chosen one persist in SdlWindow. The full-screen switch and the opening of
 * new controllers wait until both passes are over.
 */
#include <algorithm>
#include <bit>
#include <cstdio>

#include <SDL.h>
#include <fmt/format.h>

#include "gfx/window.h"
#include "input/steam_kbm.h"

namespace zuk::run {

std::atomic<uint8_t> steam_trackpad_controller{0};

namespace {

constexpr uint16_t VALVE_VENDOR = 0x28DE;
constexpr double RECENT_INPUT_SECONDS = 0.25;
constexpr double TRACKPAD_MOUSE_SECONDS = 0.25;
constexpr int32_t RIGHT_TRACKPAD = 1;

SDL_JoystickID instance_of(SDL_GameController* controller) {
  return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
}

bool contains(const std::vector<SDL_JoystickID>& ids, SDL_JoystickID id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

template <typename T>
void add_once(std::vector<T>& list, T value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

template <typename T>
void remove_all(std::vector<T>& list, T value) {
  list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

InputEvent event_of(InputEventKind kind, uint8_t down = 0) {
  InputEvent event;
  event.kind = kind;
  event.down = down;
  return event;
}

// The floats travel as raw bits in integer fields, so 1.0f is stored as 0x3F800000. A reader has
// to bit_cast them back; a numeric conversion would give a meaningless value.
InputEvent point_event(InputEventKind kind, float x, float y) {
  InputEvent event = event_of(kind);
  event.value = std::bit_cast<uint32_t>(x);
  event.second = std::bit_cast<uint32_t>(y);
  return event;
}

// The phases sent from here are 0 for a press, 1 for motion with the left button held and 3 for a
// release. Coordinates sit one field later than in point_event because the phase takes the first.
InputEvent pointer_event(uint32_t phase, float x, float y) {
  InputEvent event = event_of(InputEventKind::LeftButton);
  event.value = phase;
  event.second = std::bit_cast<uint32_t>(x);
  event.third = std::bit_cast<uint32_t>(y);
  return event;
}

// Replaces the current family; tells standard error when that changed it.
void follow_family(SDL_GameController* controller) {
  const ControllerFamily family = controller_family_of(controller);
  // exchange returns the previous family, so the message appears on a change and not on every
  // button press.
  if (detected_family.exchange(uint8_t(family)) != uint8_t(family)) {
    fmt::print(stderr, "controller: {}\n", controller_family_name(family));
  }
}

// What one pump works with, taken at its start.
struct PumpContext {
  SdlWindow& sdl;
  std::vector<SDL_JoystickID> ids;
  std::vector<SDL_JoystickID> valve_ids;
  std::vector<SDL_JoystickID> pad_ids;
  double now = 0;
  float dx = 0;
  float dy = 0;
  bool toggle = false;
  // SDL device indexes, which is what an added event carries; the other controller events and the
  // id lists above use instance ids.
  std::vector<int32_t> added;
  std::vector<InputEvent> out;

  bool passes(SDL_JoystickID id) const {
    if (!sdl.controller_selection) return true;
    // With a selection but no chosen controller the optional is empty and equals no id, so every
    // controller is shut out until one stands at the selected position.
    return sdl.selected_controller == id;
  }

  SDL_GameController* controller(SDL_JoystickID id) const {
    for (SDL_GameController* opened : sdl.controllers) {
      if (instance_of(opened) == id) return opened;
    }
    return nullptr;
  }
};

// Follows the chosen controller by its instance id, not by its position:
// unplugging one opened before it leaves it chosen. A selection without a
// chosen controller takes the one at its position, when there is one.
void choose_selected_controller(SdlWindow& sdl) {
  if (!sdl.controller_selection || sdl.selected_controller) return;
  if (*sdl.controller_selection < sdl.controllers.size()) {
    sdl.selected_controller = instance_of(sdl.controllers[*sdl.controller_selection]);
  }
}

// The controllers as they stood before this pump's events.
void take_controller_ids(PumpContext& p) {
  choose_selected_controller(p.sdl);
  for (SDL_GameController* controller : p.sdl.controllers) {
    const SDL_JoystickID id = instance_of(controller);
    // Noted before the attached check, so that the removal event of a controller that is already
    // detached is still recognised in second_pass.
    p.ids.push_back(id);
    if (SDL_GameControllerGetAttached(controller) != SDL_TRUE) continue;
    if (SDL_GameControllerGetVendor(controller) != VALVE_VENDOR) continue;
    p.valve_ids.push_back(id);
    if (p.sdl.touchpad_count(controller) > 0) p.pad_ids.push_back(id);
  }
}

void prepare(PumpContext& p) {
  SteamKbmFilter& filter = p.sdl.kbm_filter;
  filter.active = p.valve_ids.empty() ? 0 : filter.enabled;
  filter.now = p.now;
  // An input noted at 10.00 is kept at 10.25 and gone at 10.26.
  std::erase_if(filter.recent_inputs, [&](const SteamKbmFilter::RecentInput& input) {
    return !(p.now - input.time <= RECENT_INPUT_SECONDS);
  });
  // With the filter off, nothing may stay marked as dropped: a leftover left-button entry would
  // make mouse_motion report drags as plain positions.
  if (filter.active == 0) {
    filter.recent_inputs.clear();
    filter.dropped_inputs.clear();
    filter.held_buttons.clear();
  }
  // An axis held off centre is traced again in every pass that moves it.
  filter.axis_off_centre.fill(false);
  filter.touched_pairs.clear();
  // If the last trackpad controller goes away with a finger down, no lift event may follow.
  // Without this reset its trackpad would stay in touched_trackpads and mouse_motion would hold
  // back relative motion for good.
  if (p.pad_ids.empty()) {
    filter.touched_trackpads.clear();
    filter.trackpad_activity.reset();
    filter.right_contact = false;
  }
}

// Steam bookkeeping and trackpad tracking, which see every controller's
// events before the selection applies.
void first_pass(PumpContext& p, const SDL_Event& event) {
  SteamKbmFilter& filter = p.sdl.kbm_filter;
  switch (event.type) {
    case SDL_CONTROLLERAXISMOTION:
      if (contains(p.valve_ids, event.caxis.which)) {
        steam_kbm_note_axis(filter, event.caxis.axis, event.caxis.value, p.now);
      }
      break;
    case SDL_CONTROLLERBUTTONDOWN:
      if (contains(p.valve_ids, event.cbutton.which)) {
        kbm_trace_controller(p.now, event.cbutton.which, event.cbutton.button);
        filter.last_controller_activity = p.now;
        add_once(filter.held_buttons, uint32_t(event.cbutton.button));
      }
      break;
    case SDL_CONTROLLERBUTTONUP:
      if (contains(p.valve_ids, event.cbutton.which)) {
        filter.last_controller_activity = p.now;
        remove_all(filter.held_buttons, uint32_t(event.cbutton.button));
      }
      break;
    case SDL_CONTROLLERTOUCHPADDOWN:
    case SDL_CONTROLLERTOUCHPADMOTION:
    case SDL_CONTROLLERTOUCHPADUP: {
      const SDL_ControllerTouchpadEvent& pad = event.ctouchpad;
      if (contains(p.valve_ids, pad.which)) {
        const uint32_t phase = event.type == SDL_CONTROLLERTOUCHPADDOWN ? 1 : event.type == SDL_CONTROLLERTOUCHPADMOTION ? 2 : 0;
        steam_kbm_note_trackpad(filter, pad.touchpad, pad.finger, phase, p.now);
      }
      if (!contains(p.pad_ids, pad.which)) break;
      // A finger lifted from any trackpad controller counts as use, chosen
      // with --controller= or not.
      if (event.type == SDL_CONTROLLERTOUCHPADUP) {
        filter.trackpad_activity = p.now;
        remove_all(filter.touched_trackpads, pad.touchpad);
        if (pad.touchpad == RIGHT_TRACKPAD) filter.right_contact = false;
        break;
      }
      if (!p.passes(pad.which)) break;
      filter.trackpad_activity = p.now;
      steam_trackpad_controller.store(1);
      add_once(filter.touched_trackpads, pad.touchpad);
      if (pad.touchpad == RIGHT_TRACKPAD) {
        // A new contact starts where the finger lands, without a jump.
        if (filter.right_contact) {
          // Steps add up over the batch and go out as one event: moving from (0.40, 0.50) to
          // (0.45, 0.48) adds 0.05 to dx and -0.02 to dy.
          p.dx += pad.x - filter.right_last.x;
          p.dy += pad.y - filter.right_last.y;
        }
        filter.right_last = TrackpadPoint{pad.x, pad.y};
        filter.right_contact = true;
      }
      break;
    }
    case SDL_WINDOWEVENT:
      // The finger may move or lift unseen while another window has the focus, so the next touch
      // starts a new contact.
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) filter.right_contact = false;
      break;
    default:
      break;
  }
  // The cases above leave with break, not return, so that every event reaches this trace.
  kbm_trace_event(event, p.now);
}

void key_event(PumpContext& p, const SDL_KeyboardEvent& key, bool down) {
  SdlWindow& sdl = p.sdl;
  const auto scancode = uint32_t(key.keysym.scancode);
  if (scancode == SDL_SCANCODE_UNKNOWN) return;
  const bool enter = scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER;
  if (down && enter && (key.keysym.mod & KMOD_ALT) != 0) {
    // While Alt+Enter is held, key repeats arrive as further presses; the pending key swallows
    // them, so that the placement does not flip back and forth.
    if (!sdl.pending_alt_enter) {
      sdl.pending_alt_enter = scancode;
      p.toggle = true;
    }
    return;
  }
  // The press never reached the output, so its release is withheld too, even when Alt was let go
  // first. The release of the other Enter key does not match and goes on as usual.
  if (!down && sdl.pending_alt_enter == scancode) {
    sdl.pending_alt_enter.reset();
    return;
  }
  if (down && key.repeat != 0) return;
  if (steam_kbm_drop_key(sdl, scancode, down)) return;
  InputEvent event = event_of(InputEventKind::Key, uint8_t(down));
  event.aux[0] = (key.keysym.mod & KMOD_SHIFT) != 0 ? 1 : 0;
  event.value = scancode;
  p.out.push_back(event);
}

void mouse_motion(PumpContext& p, const SDL_MouseMotionEvent& motion) {
  SdlWindow& sdl = p.sdl;
  SteamKbmFilter& filter = sdl.kbm_filter;
  // Mouse events that SDL makes from touches give no relative motion, only the position below.
  if (motion.which != SDL_TOUCH_MOUSEID) {
    // Motion a Steam controller's trackpad makes through the mouse; each
    // held-back motion extends the quiet time.
    if (!filter.touched_trackpads.empty()) {
      // With trackpad use last seen at 5.0, motion at 5.2 is held back and moves the mark to 5.2,
      // so motion at 5.4 is held back too. Motion at 5.7 comes 0.3 seconds after the mark and
      // passes.
      filter.trackpad_activity = p.now;
    } else if (filter.trackpad_activity && p.now - *filter.trackpad_activity < TRACKPAD_MOUSE_SECONDS) {
      filter.trackpad_activity = p.now;
    } else {
      p.out.push_back(point_event(InputEventKind::MouseMotion, float(motion.xrel), float(motion.yrel)));
    }
  }
  // A captured mouse has no meaningful window position, so only the relative motion above is
  // reported.
  if (sdl.mouse_captured != 0) return;
  const bool left_dropped = std::any_of(sdl.kbm_filter.dropped_inputs.begin(), sdl.kbm_filter.dropped_inputs.end(),
                                        [](const SteamKbmFilter::DroppedInput& input) {
                                          return input.kind == 1 && input.button == 0;
                                        });
  if ((motion.state & SDL_BUTTON_LMASK) != 0 && !left_dropped) {
    p.out.push_back(pointer_event(1, float(motion.x), float(motion.y)));
  } else {
    p.out.push_back(point_event(InputEventKind::MousePosition, float(motion.x), float(motion.y)));
  }
}

void mouse_button(PumpContext& p, const SDL_MouseButtonEvent& button, bool down) {
  const bool right = button.button == SDL_BUTTON_RIGHT;
  if (button.button != SDL_BUTTON_LEFT && !right) return;
  // A button event made from a touch skips the Steam filter, and so is never dropped by it.
  if (button.which != SDL_TOUCH_MOUSEID && steam_kbm_drop_mouse_button(p.sdl, right, down)) return;
  if (right) {
    p.out.push_back(event_of(InputEventKind::RightButton, uint8_t(down)));
  } else {
    p.out.push_back(pointer_event(down ? 0 : 3, float(button.x), float(button.y)));
  }
}

void second_pass(PumpContext& p, const SDL_Event& event) {
  SdlWindow& sdl = p.sdl;
  switch (event.type) {
    case SDL_QUIT:
      sdl.closed = 1;
      return;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_LEAVE) p.out.push_back(event_of(InputEventKind::MouseLeft));
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) p.out.push_back(event_of(InputEventKind::Focus, 1));
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) p.out.push_back(event_of(InputEventKind::Focus, 0));
      return;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      return key_event(p, event.key, event.type == SDL_KEYDOWN);
    case SDL_MOUSEMOTION:
      return mouse_motion(p, event.motion);
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return mouse_button(p, event.button, event.type == SDL_MOUSEBUTTONDOWN);
    case SDL_MOUSEWHEEL: {
      if (event.wheel.y == 0 || steam_kbm_drop_wheel(sdl)) return;
      InputEvent wheel = event_of(InputEventKind::Wheel);
      // A flipped wheel reports its steps with the sign reversed, which is undone here. The signed
      // count is stored as unsigned: -1 becomes 4294967295 and has to be cast back by the reader.
      const int32_t steps = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
      wheel.value = uint32_t(steps);
      p.out.push_back(wheel);
      return;
    }
    case SDL_CONTROLLERAXISMOTION: {
      if (!p.passes(event.caxis.which)) return;
      steam_trackpad_controller.store(contains(p.pad_ids, event.caxis.which) ? 1 : 0);
      InputEvent axis = event_of(InputEventKind::ControllerAxis);
      // The signed axis value is split into two bytes, low byte first: -2 is 0xFFFE, giving 0xFE
      // in aux[0] and 0xFF in aux[1].
      const auto value = uint16_t(event.caxis.value);
      axis.aux[0] = uint8_t(value);
      axis.aux[1] = uint8_t(value >> 8);
      axis.value = event.caxis.axis;
      p.out.push_back(axis);
      return;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      const bool down = event.type == SDL_CONTROLLERBUTTONDOWN;
      if (!p.passes(event.cbutton.which)) return;
      if (down) {
        // Only a press makes a controller's family current here, so a drifting stick does not. The
        // lookup gives null when the controller was removed earlier in the same batch.
        if (SDL_GameController* controller = p.controller(event.cbutton.which)) follow_family(controller);
      }
      steam_trackpad_controller.store(contains(p.pad_ids, event.cbutton.which) ? 1 : 0);
      InputEvent button = event_of(InputEventKind::ControllerButton, uint8_t(down));
      button.value = event.cbutton.button;
      p.out.push_back(button);
      return;
    }
    case SDL_CONTROLLERDEVICEADDED:
      p.added.push_back(event.cdevice.which);
      return;
    case SDL_CONTROLLERDEVICEREMOVED: {
      if (!contains(p.ids, event.cdevice.which)) return;
      if (SDL_GameController* controller = p.controller(event.cdevice.which)) {
        const char* name = SDL_GameControllerName(controller);
        fmt::print("controller disconnected: {}\n", name ? name : "");
        // Taken off the list before it is closed, since later lookups in this batch pass every
        // listed pointer to SDL.
        remove_all(sdl.controllers, controller);
        SDL_GameControllerClose(controller);
      }
      // The choice is made anew when the next controller is opened or the next pump starts,
      // whichever comes first.
      if (sdl.selected_controller == event.cdevice.which) sdl.selected_controller.reset();
      p.out.push_back(event_of(InputEventKind::ControllerDevice, 0));
      return;
    }
    default:
      return;
  }
}

void open_added_controllers(PumpContext& p) {
  SdlWindow& sdl = p.sdl;
  if (!sdl.game_controller_subsystem) return;
  for (int32_t index : p.added) {
    SDL_GameController* controller = SDL_GameControllerOpen(index);
    if (controller == nullptr) continue;
    const char* name = SDL_GameControllerName(controller);
    fmt::print("controller connected: {} ({:04x}:{:04x}, {})\n", name ? name : "",
               SDL_GameControllerGetVendor(controller), SDL_GameControllerGetProduct(controller),
               controller_family_name(controller_family_of(controller)));
    kbm_trace_trackpad_count(instance_of(controller), sdl.touchpad_count(controller));
    follow_family(controller);
    sdl.controllers.push_back(controller);
    // Removals in this batch are already done. When the only controller, selected by position 0,
    // is unplugged and plugged in again within one batch, the new one lands at position 0 and is
    // chosen at once.
    choose_selected_controller(sdl);
    p.out.push_back(event_of(InputEventKind::ControllerDevice, 1));
  }
}

}  // namespace

std::vector<InputEvent> pump_events(SdlWindow& sdl) {
  PumpContext p{.sdl = sdl, .ids = {}, .valve_ids = {}, .pad_ids = {}, .added = {}, .out = {}};
  // Comes before polling, because SDL updates its controllers while it gathers events; prepare
  // then relies on the id lists to decide what to reset.
  take_controller_ids(p);
  std::vector<SDL_Event> events;
  SDL_Event event;
  while (SDL_PollEvent(&event) == 1) events.push_back(event);
  // Read once after the queue is drained, so all events of a batch share one time, and the
  // quarter-second limits are measured between pumps, not between single events.
  p.now = std::chrono::duration<double>(std::chrono::steady_clock::now() - sdl.event_clock_start).count();
  prepare(p);

  for (const SDL_Event& each : events) first_pass(p, each);
  if (p.dx != 0 || p.dy != 0) {
    kbm_trace_right_trackpad(p.dx, p.dy, p.now);
    p.out.push_back(point_event(InputEventKind::TrackpadMotion, p.dx, p.dy));
  }
  for (const SDL_Event& each : events) second_pass(p, each);

  // Window events that the switch causes are queued after this batch and handled by the next pump.
  if (p.toggle) toggle_full_screen(sdl);
  open_added_controllers(p);
  // Pushes out the connect and disconnect lines even when standard output is a file or pipe and so
  // buffered.
  std::fflush(stdout);
  // A member of a local is not moved from implicitly, so without std::move the vector would be
  // copied.
  return std::move(p.out);
}

}  // namespace zuk::run
