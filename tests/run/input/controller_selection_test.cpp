// The event pump's controller selection over SDL's virtual joysticks, with
// SDL's game-controller subsystem alone: no window, no video driver.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "gfx/window.h"
#include "input_event_text.h"

namespace zuk::run {
namespace {

// A virtual game controller that SDL reports as plugged in.
struct VirtualPad {
  const char* name;
  uint16_t vendor;
  uint16_t product;
};

constexpr VirtualPad FIRST{"First Pad", 0x045E, 0x028E};
constexpr VirtualPad SECOND{"Second Sony Pad", 0x054C, 0x0CE6};
constexpr VirtualPad THIRD{"Third Switch Pad", 0x057E, 0x2009};

enum class Op { Plug, Unplug, Press };

// One pass: an act on one pad (by its letter), then the pump; the events
// that passed the selection.
struct PadStep {
  Op op;
  char pad;
  std::vector<std::string> events;
};

class ControllerSelection : public testing::Test {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { stop(); }

  // A pump record of its own over a fresh game-controller subsystem.
  void start() {
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    sdl_ = SdlWindow{};
    sdl_.game_controller_subsystem = true;
    sdl_.event_clock_start = std::chrono::steady_clock::now();
    sdl_.touchpad_count = [](_SDL_GameController*) { return 0; };
  }
  void stop() {
    release_sdl(sdl_);
    for (const auto& [pad, id] : ids_) unplug_id(id);
    ids_.clear();
    SDL_Quit();
  }

  void plug(char pad, const VirtualPad& kind) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.vendor_id = kind.vendor;
    desc.product_id = kind.product;
    desc.name = kind.name;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    ids_[pad] = SDL_JoystickGetDeviceInstanceID(index);
  }

  // Device indices shift as joysticks go; the instance id stays.
  static void unplug_id(SDL_JoystickID id) {
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == id) {
        SDL_JoystickDetachVirtual(i);
        return;
      }
    }
  }
  void unplug(char pad) {
    unplug_id(ids_.at(pad));
    ids_.erase(pad);
  }

  // Presses and releases button A on the pad, through SDL's own update.
  void press(char pad) {
    SDL_Joystick* joystick = SDL_JoystickFromInstanceID(ids_.at(pad));
    ASSERT_NE(joystick, nullptr) << "pad " << pad << " was never opened";
    ASSERT_EQ(SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED), 0) << SDL_GetError();
    SDL_JoystickUpdate();
    ASSERT_EQ(SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, SDL_RELEASED), 0) << SDL_GetError();
  }

  // The events that passed; the pump's status lines are left out.
  std::vector<std::string> pump() {
    testing::internal::CaptureStdout();
    const std::vector<InputEvent> events = pump_events(sdl_);
    testing::internal::GetCapturedStdout();
    std::vector<std::string> texts;
    for (const InputEvent& event : events) texts.push_back(test::describe_input_event(event));
    return texts;
  }

  void run(std::optional<uint32_t> selection, const std::vector<PadStep>& steps) {
    sdl_.controller_selection = selection;
    for (size_t k = 0; k < steps.size(); ++k) {
      const PadStep& step = steps[k];
      SCOPED_TRACE(testing::Message() << "step " << k << ", pad " << step.pad);
      if (step.op == Op::Plug) plug(step.pad, step.pad == 'a' ? FIRST : step.pad == 'b' ? SECOND : THIRD);
      if (step.op == Op::Unplug) unplug(step.pad);
      if (step.op == Op::Press) press(step.pad);
      EXPECT_EQ(pump(), step.events);
    }
  }

  SdlWindow sdl_;
  std::map<char, SDL_JoystickID> ids_;
};

const std::vector<std::string> ADDED{"device 1"};
const std::vector<std::string> REMOVED{"device 0"};
const std::vector<std::string> PRESSED{"button 0 1", "button 0 0"};
const std::vector<std::string> NOTHING{};

TEST_F(ControllerSelection, TheChosenControllerIsFollowedNotItsPosition) {
  struct Case {
    const char* name;
    std::optional<uint32_t> selection;
    std::vector<PadStep> steps;
  };
  const Case cases[] = {
      {"the second, after the first is unplugged",
       1,
       {{Op::Plug, 'a', ADDED},
        {Op::Plug, 'b', ADDED},
        {Op::Press, 'a', NOTHING},
        {Op::Press, 'b', PRESSED},
        {Op::Unplug, 'a', REMOVED},
        {Op::Press, 'b', PRESSED},
        // Plugged in again, the first comes after the second: still not chosen.
        {Op::Plug, 'a', ADDED},
        {Op::Press, 'a', NOTHING},
        {Op::Press, 'b', PRESSED}}},
      {"the second unplugged: the one that takes its place",
       1,
       {{Op::Plug, 'a', ADDED},
        {Op::Plug, 'b', ADDED},
        {Op::Unplug, 'b', REMOVED},
        {Op::Press, 'a', NOTHING},
        {Op::Plug, 'c', ADDED},
        {Op::Press, 'c', PRESSED},
        {Op::Press, 'a', NOTHING}}},
      {"the first, after the second is unplugged",
       0,
       {{Op::Plug, 'a', ADDED},
        {Op::Plug, 'b', ADDED},
        {Op::Unplug, 'b', REMOVED},
        {Op::Press, 'a', PRESSED}}},
      {"the second, before there is one",
       1,
       {{Op::Plug, 'a', ADDED}, {Op::Press, 'a', NOTHING}, {Op::Plug, 'b', ADDED}, {Op::Press, 'b', PRESSED}}},
      {"no selection: every controller",
       std::nullopt,
       {{Op::Plug, 'a', ADDED},
        {Op::Plug, 'b', ADDED},
        {Op::Unplug, 'a', REMOVED},
        {Op::Press, 'b', PRESSED}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stop();
    start();
    run(c.selection, c.steps);
  }
}

// The family line goes to standard error; the connected and disconnected
// lines stay on standard output.
TEST_F(ControllerSelection, TheFamilyLineGoesToStandardError) {
  detected_family.store(0);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  plug('b', SECOND);
  pump_events(sdl_);
  unplug('b');
  pump_events(sdl_);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out,
            "controller connected: Second Sony Pad (054c:0ce6, Ps5)\n"
            "controller disconnected: Second Sony Pad\n");
  EXPECT_EQ(err, "controller: Ps5\n");
  detected_family.store(0);
}

}  // namespace
}  // namespace zuk::run
