/*
 * Puts hand-made SDL events in the queue, runs the window's event pump over them and compares the
 * resulting input events as text. The fixture builds keyboard, mouse and window events, and free
 * functions build those of controllers, which are SDL virtual joysticks known by their instance
 * ids. One pump() call is one pass, and what is pushed between two calls is handled together. Some
 * state lasts from pass to pass, such as held buttons, touched trackpads and the time of last
 * trackpad use, so the order of the passes matters in several tests.
 */
#include <chrono>
#include <string>
#include <vector>

#include <SDL.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gfx_fixture.h"
#include "input_event_text.h"
#include "gfx/window.h"

namespace zuk::run {
namespace {

using test::WindowTest;

class EventTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // What the window system sent on its own.
    pump();
    detected_family.store(0);
  }

  // Runs a single pass and returns its events as text, in the order delivered.
  std::vector<std::string> pump() {
    std::vector<std::string> texts;
    for (const InputEvent& event : pump_events(window().sdl)) texts.push_back(test::describe_input_event(event));
    return texts;
  }

  // SDL copies the event into its queue, so passing a temporary is fine. A failed assertion leaves
  // only this function, and the test goes on.
  static void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

  // Only the scancode is filled in and the key symbol stays 0. The modifiers belong to this one
  // event, so a release without them counts as unshifted.
  static SDL_Event key(uint32_t type, SDL_Scancode scancode, uint16_t mod = 0, uint8_t repeat = 0) {
    SDL_Event event{};
    event.type = type;
    event.key.keysym.scancode = scancode;
    event.key.keysym.mod = mod;
    event.key.repeat = repeat;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    return event;
  }

  // The mouse id defaults to an ordinary mouse.
  static SDL_Event button(uint32_t type, uint8_t which_button, int32_t x, int32_t y, uint32_t mouse = 0) {
    SDL_Event event{};
    event.type = type;
    event.button.button = which_button;
    event.button.which = mouse;
    event.button.x = x;
    event.button.y = y;
    return event;
  }

  // The state is the mask of buttons held during the motion. The position and the relative step
  // are independent, so they need not agree from event to event.
  static SDL_Event motion(int32_t x, int32_t y, int32_t dx, int32_t dy, uint32_t state, uint32_t mouse = 0) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.which = mouse;
    event.motion.state = state;
    event.motion.x = x;
    event.motion.y = y;
    event.motion.xrel = dx;
    event.motion.yrel = dy;
    return event;
  }

  static SDL_Event wheel(int32_t x, int32_t y, uint32_t direction) {
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.x = x;
    event.wheel.y = y;
    event.wheel.direction = direction;
    return event;
  }

  static SDL_Event window_event(uint8_t what) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = what;
    return event;
  }
};

TEST_F(EventTest, AltEnterSwitchesOncePerPressAndSwallowsItsRelease) {
  push(key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_LALT));
  push(key(SDL_KEYDOWN, SDL_SCANCODE_KP_ENTER, KMOD_RALT));
  push(key(SDL_KEYUP, SDL_SCANCODE_RETURN, KMOD_LALT));
  push(key(SDL_KEYUP, SDL_SCANCODE_KP_ENTER));
  // The first press switches to full screen. The keypad's Enter, pressed while the first is still
  // held, neither switches again nor is reported. Only the release of the key that switched is
  // swallowed, so the keypad's release (scancode 88) comes through.
  EXPECT_EQ(pump(), (std::vector<std::string>{"key 88 0 shift 0"}));
  EXPECT_EQ(window().sdl.full_screen.on, 1u);
  EXPECT_FALSE(window().sdl.pending_alt_enter);
  push(key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_RALT));
  push(key(SDL_KEYUP, SDL_SCANCODE_RETURN));
  EXPECT_EQ(pump(), std::vector<std::string>{});
  EXPECT_EQ(window().sdl.full_screen.on, 0u);
}

TEST_F(EventTest, KeysRepeatsAndShift) {
  push(key(SDL_KEYDOWN, SDL_SCANCODE_RETURN));
  push(key(SDL_KEYUP, SDL_SCANCODE_RETURN));
  push(key(SDL_KEYDOWN, SDL_SCANCODE_A, KMOD_RSHIFT));
  push(key(SDL_KEYDOWN, SDL_SCANCODE_A, KMOD_RSHIFT, 1));
  push(key(SDL_KEYDOWN, SDL_SCANCODE_A, KMOD_RSHIFT, 1));
  push(key(SDL_KEYUP, SDL_SCANCODE_A));
  push(key(SDL_KEYDOWN, SDL_SCANCODE_UNKNOWN));
  // Repeats and the unknown scancode produce nothing. Shift is read from each event: A goes down
  // with it and up without.
  EXPECT_EQ(pump(), (std::vector<std::string>{"key 40 1 shift 0", "key 40 0 shift 0", "key 4 1 shift 1",
                                              "key 4 0 shift 0"}));
}

TEST_F(EventTest, DragsWithAndWithoutCapture) {
  auto drag = [&] {
    push(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20));
    push(motion(12, 23, 2, 3, SDL_BUTTON_LMASK));
    push(motion(15, 23, 3, 0, SDL_BUTTON_LMASK));
    push(button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 15, 23));
    push(motion(16, 24, 1, 1, 0));
    return pump();
  };
  // A motion with the button held gives the relative step first and then the pointer's new place.
  // With no button held, a position takes the place of the pointer event.
  EXPECT_EQ(drag(), (std::vector<std::string>{"pointer 0 10 20", "motion 2 3", "pointer 1 12 23", "motion 3 0",
                                              "pointer 1 15 23", "pointer 3 15 23", "motion 1 1", "position 16 24"}));
  testing::internal::CaptureStdout();
  set_mouse_capture(window().sdl, true);
  testing::internal::GetCapturedStdout();
  // While captured, only the relative steps remain between press and release, and the last motion
  // reports no position.
  EXPECT_EQ(drag(), (std::vector<std::string>{"pointer 0 10 20", "motion 2 3", "motion 3 0", "pointer 3 15 23",
                                              "motion 1 1"}));
}

TEST_F(EventTest, TouchMouseWheelsAndTheRightButton) {
  push(motion(5, 6, 1, 1, SDL_BUTTON_LMASK, SDL_TOUCH_MOUSEID));
  push(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 1, 1));
  push(button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 1, 1));
  push(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 1, 1));
  push(wheel(3, 0, SDL_MOUSEWHEEL_NORMAL));
  push(wheel(0, -1, SDL_MOUSEWHEEL_NORMAL));
  push(wheel(0, -1, SDL_MOUSEWHEEL_FLIPPED));
  // Motion made by touch gives a pointer move but no relative step. The middle button and the
  // purely sideways wheel turn give nothing, and a flipped wheel has its sign reversed.
  EXPECT_EQ(pump(), (std::vector<std::string>{"pointer 1 5 6", "right 1", "right 0", "wheel -1", "wheel 1"}));
}

TEST_F(EventTest, FocusLeaveAndQuit) {
  push(window_event(SDL_WINDOWEVENT_FOCUS_LOST));
  push(window_event(SDL_WINDOWEVENT_LEAVE));
  push(window_event(SDL_WINDOWEVENT_FOCUS_GAINED));
  push(window_event(SDL_WINDOWEVENT_MOVED));
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  push(quit);
  // A window move is not reported. Nor is the quit request, which only sets the closed flag.
  EXPECT_EQ(pump(), (std::vector<std::string>{"focus 0", "left", "focus 1"}));
  EXPECT_EQ(window().sdl.closed, 1);
}

// A virtual game controller, detached again at the end of the test.
class VirtualController {
 public:
  VirtualController(const char* name, uint16_t vendor, uint16_t product) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.vendor_id = vendor;
    desc.product_id = product;
    desc.name = name;
    // Gives a negative number on failure, which is why tests ask attached() before going on.
    device_ = SDL_JoystickAttachVirtualEx(&desc);
  }
  ~VirtualController() { detach(); }
  // A copy would detach the same device a second time.
  VirtualController(const VirtualController&) = delete;
  VirtualController& operator=(const VirtualController&) = delete;

  bool attached() const { return device_ >= 0; }
  void detach() {
    if (device_ >= 0) SDL_JoystickDetachVirtual(device_);
    // Makes a second call do nothing, so a test can detach early and the destructor still runs
    // harmlessly.
    device_ = -1;
  }

 private:
  // A device index, not an instance id. Indexes move down when an earlier device goes, but locals
  // are destroyed last first, so the ones still to be detached keep theirs.
  int device_ = -1;
};

// Controller events name their device by instance id, which is not the index used to attach it.
SDL_JoystickID instance_of(SDL_GameController* controller) {
  return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
}

// Opens the controllers attached so far, each with two touchpads as SDL's
// virtual ones cannot report, and gives their instance ids.
std::vector<SDL_JoystickID> open_with_trackpads(SdlWindow& sdl) {
  sdl.touchpad_count = [](SDL_GameController*) { return 2; };
  // This pass opens the controllers, so the touchpad count must be replaced before it. Its
  // connection events are dropped here and do not reach the test's own comparisons.
  pump_events(sdl);
  std::vector<SDL_JoystickID> ids;
  for (SDL_GameController* controller : sdl.controllers) ids.push_back(instance_of(controller));
  return ids;
}

SDL_Event controller_button(SDL_JoystickID which, uint8_t pressed_button, bool down) {
  SDL_Event event{};
  event.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
  event.cbutton.which = which;
  event.cbutton.button = pressed_button;
  event.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
  return event;
}

SDL_Event controller_axis(SDL_JoystickID which, uint8_t axis, int16_t value) {
  SDL_Event event{};
  event.type = SDL_CONTROLLERAXISMOTION;
  event.caxis.which = which;
  event.caxis.axis = axis;
  event.caxis.value = value;
  return event;
}

// Pad 1 is the right trackpad in these tests and pad 0 the other. Positions are fractions of the
// pad, from 0 to 1.
SDL_Event touchpad(uint32_t type, SDL_JoystickID which, int32_t pad, float x, float y) {
  SDL_Event event{};
  event.type = type;
  event.ctouchpad.which = which;
  event.ctouchpad.touchpad = pad;
  event.ctouchpad.x = x;
  event.ctouchpad.y = y;
  return event;
}

TEST_F(EventTest, ControllersComeAndGo) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  VirtualController pad("Test Pad", 0x045E, 0x028E);
  VirtualController sony("Test Sony Pad", 0x054C, 0x0CE6);
  ASSERT_TRUE(pad.attached() && sony.attached()) << SDL_GetError();
  const std::vector<std::string> connected = pump();
  EXPECT_EQ(attached_controller_count(state()), 2u);
  sony.detach();
  const std::vector<std::string> disconnected = pump();
  // Both captures end before the comparisons, so that failure messages are not swallowed with the
  // output.
  const std::string lines = testing::internal::GetCapturedStdout();
  const std::string family_lines = testing::internal::GetCapturedStderr();
  EXPECT_EQ(connected, (std::vector<std::string>{"device 1", "device 1"}));
  EXPECT_EQ(disconnected, (std::vector<std::string>{"device 0"}));
  EXPECT_EQ(lines,
            "controller connected: Test Pad (045e:028e, Xbox)\n"
            "controller connected: Test Sony Pad (054c:0ce6, Ps5)\n"
            "controller disconnected: Test Sony Pad\n");
  // Two controllers connect, but just one line reports a family.
  EXPECT_EQ(family_lines, "controller: Ps5\n");
  EXPECT_EQ(attached_controller_count(state()), 1u);
}

TEST_F(EventTest, OnlyTheSelectedControllerReachesTheList) {
  testing::internal::CaptureStdout();
  VirtualController first("First Pad", 0x28DE, 0x1102);
  VirtualController second("Second Switch Pad", 0x057E, 0x2009);
  pump();
  ASSERT_EQ(window().sdl.controllers.size(), 2u);
  // An index into the list of opened controllers, so this selects the second one.
  window().sdl.controller_selection = 1;
  const SDL_JoystickID one = instance_of(window().sdl.controllers[0]);
  const SDL_JoystickID two = instance_of(window().sdl.controllers[1]);
  push(controller_button(one, SDL_CONTROLLER_BUTTON_A, true));
  push(controller_button(two, SDL_CONTROLLER_BUTTON_B, true));
  push(controller_axis(one, SDL_CONTROLLER_AXIS_LEFTX, 1000));
  push(controller_axis(two, SDL_CONTROLLER_AXIS_LEFTY, -32768));
  push(controller_button(two, SDL_CONTROLLER_BUTTON_B, false));
  const std::vector<std::string> events = pump();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(events, (std::vector<std::string>{"button 1 1", "axis 1 -32768", "button 1 0"}));
  EXPECT_EQ(detected_family.load(), uint8_t(ControllerFamily::Switch));
  // The first controller's Steam bookkeeping still ran.
  EXPECT_TRUE(window().sdl.kbm_filter.last_controller_activity.has_value());
  // Button A of the unselected controller is noted as held although its press was kept out of the
  // event list.
  EXPECT_EQ(window().sdl.kbm_filter.held_buttons, std::vector<uint32_t>{SDL_CONTROLLER_BUTTON_A});
}

TEST_F(EventTest, RightTrackpadMotionComesFirstSummed) {
  testing::internal::CaptureStdout();
  VirtualController steam("Steam Pad", 0x28DE, 0x1102);
  const std::vector<SDL_JoystickID> ids = open_with_trackpads(window().sdl);
  ASSERT_EQ(ids.size(), 1u);
  const SDL_JoystickID id = ids[0];
  push(key(SDL_KEYDOWN, SDL_SCANCODE_B));
  push(touchpad(SDL_CONTROLLERTOUCHPADDOWN, id, 1, 0.5f, 0.5f));
  push(touchpad(SDL_CONTROLLERTOUCHPADMOTION, id, 1, 0.6f, 0.55f));
  push(motion(1, 1, 4, 4, 0));
  push(touchpad(SDL_CONTROLLERTOUCHPADMOTION, id, 1, 0.75f, 0.6f));
  const std::vector<std::string> events = pump();
  testing::internal::GetCapturedStdout();
  // The mouse motion the pad makes is kept out of the relative motion.
  EXPECT_EQ(events, (std::vector<std::string>{"trackpad 0.25 0.10", "key 5 1 shift 0", "position 1 1"}));
  EXPECT_EQ(steam_trackpad_controller.load(), 1);
  EXPECT_EQ(window().sdl.kbm_filter.touched_trackpads, std::vector<int32_t>{1});
  push(touchpad(SDL_CONTROLLERTOUCHPADUP, id, 1, 0.75f, 0.6f));
  EXPECT_EQ(pump(), std::vector<std::string>{});
  EXPECT_FALSE(window().sdl.kbm_filter.right_contact);
  EXPECT_TRUE(window().sdl.kbm_filter.touched_trackpads.empty());
}

// The pump's event clock moved on by `seconds` before the next pass.
void advance_clock(SdlWindow& sdl, double seconds) {
  // Moving the clock's start into the past makes the elapsed time longer, so no test has to sleep.
  sdl.event_clock_start -=
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

using Events = std::vector<std::string>;

TEST_F(EventTest, MouseMotionWaitsWhileATrackpadWasUsedLately) {
  testing::internal::CaptureStdout();
  VirtualController steam("Steam Pad", 0x28DE, 0x1102);
  const std::vector<SDL_JoystickID> ids = open_with_trackpads(window().sdl);
  ASSERT_EQ(ids.size(), 1u);
  const SDL_JoystickID id = ids[0];
  // Even a touch of the left pad that moves nothing and gives no event counts as trackpad use.
  push(touchpad(SDL_CONTROLLERTOUCHPADDOWN, id, 0, 0.5f, 0.5f));
  push(touchpad(SDL_CONTROLLERTOUCHPADUP, id, 0, 0.5f, 0.5f));
  EXPECT_EQ(pump(), Events{});
  struct Step {
    const char* name;
    double after;
    Events events;
  };
  // Each held-back motion extends the quiet time.
  const Step steps[] = {
      {"0.2 s after the trackpad", 0.2, {"position 1 1"}},
      {"0.2 s after that motion", 0.2, {"position 1 1"}},
      {"after a pause of 0.25 s", 0.25, {"motion 4 4", "position 1 1"}},
      {"at once after delivered motion", 0, {"motion 4 4", "position 1 1"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    advance_clock(window().sdl, step.after);
    push(motion(1, 1, 4, 4, 0));
    EXPECT_EQ(pump(), step.events);
  }
  testing::internal::GetCapturedStdout();
}

TEST_F(EventTest, AnotherTrackpadControllersFingerUpStillCountsAsUse) {
  testing::internal::CaptureStdout();
  VirtualController chosen("Steam Pad", 0x28DE, 0x1102);
  VirtualController other("Other Steam Pad", 0x28DE, 0x1102);
  const std::vector<SDL_JoystickID> ids = open_with_trackpads(window().sdl);
  ASSERT_EQ(ids.size(), 2u);
  window().sdl.controller_selection = 0;
  const SDL_JoystickID two = ids[1];
  push(touchpad(SDL_CONTROLLERTOUCHPADDOWN, two, 1, 0.5f, 0.5f));
  push(touchpad(SDL_CONTROLLERTOUCHPADMOTION, two, 1, 0.7f, 0.5f));
  push(motion(1, 1, 4, 4, 0));
  // The finger on the unselected controller gives no trackpad motion, and touching or moving it
  // does not hold the mouse back.
  EXPECT_EQ(pump(), (Events{"motion 4 4", "position 1 1"}));
  push(touchpad(SDL_CONTROLLERTOUCHPADUP, two, 1, 0.7f, 0.5f));
  push(motion(1, 1, 4, 4, 0));
  // Lifting that finger does hold it back: the relative step is gone and the position alone is
  // left.
  EXPECT_EQ(pump(), Events{"position 1 1"});
  testing::internal::GetCapturedStdout();
}

TEST_F(EventTest, TheRightTrackpadIsFollowedFromEachNewContact) {
  testing::internal::CaptureStdout();
  VirtualController steam("Steam Pad", 0x28DE, 0x1102);
  const std::vector<SDL_JoystickID> ids = open_with_trackpads(window().sdl);
  ASSERT_EQ(ids.size(), 1u);
  const SDL_JoystickID id = ids[0];
  SteamKbmFilter& filter = window().sdl.kbm_filter;
  push(touchpad(SDL_CONTROLLERTOUCHPADDOWN, id, 1, 0.5f, 0.5f));
  push(controller_axis(id, SDL_CONTROLLER_AXIS_LEFTX, 20000));
  EXPECT_EQ(pump(), Events{"axis 0 20000"});
  EXPECT_TRUE(filter.axis_off_centre[SDL_CONTROLLER_AXIS_LEFTX]);
  EXPECT_EQ(filter.touched_pairs.size(), 1u);
  push(touchpad(SDL_CONTROLLERTOUCHPADMOTION, id, 1, 0.6f, 0.5f));
  // The contact began in the pass before, at 0.5, so the place of the finger is remembered between
  // passes.
  EXPECT_EQ(pump(), Events{"trackpad 0.10 0.00"});
  // Each pass notes its own axes and fingers.
  EXPECT_FALSE(filter.axis_off_centre[SDL_CONTROLLER_AXIS_LEFTX]);
  EXPECT_TRUE(filter.touched_pairs.empty());
  push(touchpad(SDL_CONTROLLERTOUCHPADUP, id, 1, 0.6f, 0.5f));
  push(touchpad(SDL_CONTROLLERTOUCHPADDOWN, id, 1, 0.9f, 0.9f));
  // The finger lifts at 0.6 and lands at 0.9 within one pass. A new contact only sets the starting
  // place, so the jump is not reported as motion.
  EXPECT_EQ(pump(), Events{});
  push(touchpad(SDL_CONTROLLERTOUCHPADMOTION, id, 1, 0.8f, 0.9f));
  // Measured from the new contact: 0.8 - 0.9 = -0.10. Measured from the old one it would have been
  // 0.20.
  EXPECT_EQ(pump(), Events{"trackpad -0.10 0.00"});
  testing::internal::GetCapturedStdout();
}

}  // namespace
}  // namespace zuk::run
