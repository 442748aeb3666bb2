/*
 * Checks which button and key codes a binding row stands for, and when an InputState of held,
 * suppressed and latched inputs makes a row active. The binding tests fill a local InputState by
 * hand, while the controller family comes from the global detected_family, which the tests that
 * set it put back to 0 for those that follow. The two Env tests hold only in a process started
 * with the ZUK_DEVICE value named above them. The closing tests cover InputStateLock, which guards
 * one shared record and ends the process when the thread holding it locks again, even from another
 * fiber.
 */
#include "input/bindings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/threads.h"

namespace zuk::run {
namespace {

// Numbered as in the USB HID keyboard usage table.
constexpr uint32_t KEY_E = 8, KEY_RETURN = 40, KEY_ESCAPE = 41;

// Copies the codes into a vector, so that a comparison covers their order as well as their values.
// The CodeList stays in a local because both iterators must come from the same object.
std::vector<uint32_t> buttons_of(Binding row, ControllerFamily family) {
  const CodeList buttons = binding_buttons(binding(row), family);
  return {buttons.list().begin(), buttons.list().end()};
}

TEST(InputBindings, EveryRowSitsAtItsOwnIndexWithItsName) {
  // One row per enum value, which a lookup by Binding relies on.
  ASSERT_EQ(binding_table().size(), size_t(Binding::Count));
  EXPECT_EQ(binding(Binding::Confirm).action, "confirm");
  // The two confirm rows differ in their keys but share a name, and so share one latch in
  // latch_action.
  EXPECT_EQ(binding(Binding::ConfirmWithoutE).action, "confirm");
  EXPECT_EQ(binding(Binding::BackOnPagedPhone).action, "back");
  EXPECT_EQ(binding(Binding::Type0).action, "type 0");
  EXPECT_EQ(binding(Binding::Type9).action, "type 9");
  // Digit 0 is the key after 9 on both rows.
  std::span<const uint32_t> zero = binding(Binding::Type0).keys.list();
  EXPECT_EQ(std::vector<uint32_t>(zero.begin(), zero.end()), (std::vector<uint32_t>{39, 98}));
  std::span<const uint32_t> nine = binding(Binding::Type9).keys.list();
  EXPECT_EQ(std::vector<uint32_t>(nine.begin(), nine.end()), (std::vector<uint32_t>{38, 97}));
  EXPECT_EQ(binding(Binding::FloorUp).layout_characters, "+=");
  EXPECT_EQ(binding(Binding::FloorUp).trigger, TriggerSide::Right);
}

// X and Y change places for the Switch family, in every row that names
// them; A and B never do.
TEST(InputBindings, TheSwitchFamilyExchangesXAndY) {
  struct Case {
    std::string name;
    Binding row;
    ControllerFamily family;
    std::vector<uint32_t> expected;
  };
  // The exchange happens in place: Phone is {Y, START} on Ps5 and {X, START} on Switch, with START
  // still second.
  const std::vector<Case> cases = {
      {"reload on Xbox", Binding::Reload, ControllerFamily::Xbox, {BUTTON_X}},
      {"reload on Ps5", Binding::Reload, ControllerFamily::Ps5, {BUTTON_X}},
      {"reload on Deck", Binding::Reload, ControllerFamily::Deck, {BUTTON_X}},
      {"reload on Switch", Binding::Reload, ControllerFamily::Switch, {BUTTON_Y}},
      {"phone on Ps5", Binding::Phone, ControllerFamily::Ps5, {BUTTON_Y, BUTTON_START}},
      {"phone on Switch", Binding::Phone, ControllerFamily::Switch, {BUTTON_X, BUTTON_START}},
      {"shut on Switch", Binding::Shut, ControllerFamily::Switch, {BUTTON_X, BUTTON_START}},
      {"paged back on Switch", Binding::BackOnPagedPhone, ControllerFamily::Switch, {BUTTON_B, BUTTON_X, BUTTON_START}},
      {"clear on Switch", Binding::Clear, ControllerFamily::Switch, {BUTTON_Y}},
      {"interact keeps A", Binding::Interact, ControllerFamily::Switch, {BUTTON_A}},
      {"leave keeps B", Binding::TakeLeave, ControllerFamily::Switch, {BUTTON_B}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(buttons_of(c.row, c.family), c.expected);
  }
}

// Without ZUK_DEVICE the bindings follow the detected controller.
TEST(InputBindings, BindingFamilyFollowsTheDetectedController) {
  struct Case {
    uint8_t detected;
    ControllerFamily family;
    uint32_t reload;
  };
  // 7 matches none of the four families and falls back to Xbox.
  const std::vector<Case> cases = {
      {0, ControllerFamily::Xbox, BUTTON_X},   {1, ControllerFamily::Ps5, BUTTON_X},
      {2, ControllerFamily::Switch, BUTTON_Y}, {3, ControllerFamily::Deck, BUTTON_X},
      {7, ControllerFamily::Xbox, BUTTON_X},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.detected));
    detected_family.store(c.detected);
    EXPECT_EQ(binding_family(), c.family);
    InputState state;
    state.held_buttons = {c.reload};
    // binding_active is passed no family. It finds the one stored in detected_family, so on Switch
    // the held Y counts as reload.
    EXPECT_TRUE(binding_active(state, binding(Binding::Reload)));
  }
  detected_family.store(0);
}

// Run with ZUK_DEVICE=switch.
TEST(BindingSwitchEnv, ReloadIsYAndPhoneIsXWhateverIsConnected) {
  // 2, the Switch's own value, is left out: it would give these results even without the
  // environment variable.
  for (uint8_t detected : {0, 1, 3}) {
    SCOPED_TRACE(int(detected));
    detected_family.store(detected);
    EXPECT_EQ(binding_family(), ControllerFamily::Switch);
    InputState state;
    state.held_buttons = {BUTTON_Y};
    EXPECT_TRUE(binding_active(state, binding(Binding::Reload)));
    EXPECT_FALSE(binding_active(state, binding(Binding::Phone)));
    state.held_buttons = {BUTTON_X};
    EXPECT_TRUE(binding_active(state, binding(Binding::Phone)));
    EXPECT_FALSE(binding_active(state, binding(Binding::Reload)));
  }
  detected_family.store(0);
}

// Run with ZUK_DEVICE=ps5.
TEST(BindingPs5Env, ReloadAndPhoneKeepXAndY) {
  // The detected family is deliberately one that exchanges X and Y, so reload on X can only come
  // from ZUK_DEVICE.
  detected_family.store(uint8_t(ControllerFamily::Switch));
  EXPECT_EQ(binding_family(), ControllerFamily::Ps5);
  InputState state;
  state.held_buttons = {BUTTON_X};
  EXPECT_TRUE(binding_active(state, binding(Binding::Reload)));
  state.held_buttons = {BUTTON_Y};
  EXPECT_TRUE(binding_active(state, binding(Binding::Phone)));
  detected_family.store(0);
}

// A code counts when it is held and not suppressed, and one such code is enough. With Return and E
// held and Return suppressed, E still gives true. Keys and buttons are each checked against their
// own suppressed set.
TEST(InputBindings, HeldCountsOnlyUntilSuppressed) {
  struct Case {
    std::string name;
    std::vector<uint32_t> held_keys, suppressed_keys, held_buttons, suppressed_buttons;
    bool expected;
  };
  // Asked: keys {Return, E}, buttons {A}.
  const std::vector<Case> cases = {
      {"nothing held", {}, {}, {}, {}, false},
      {"Return held", {KEY_RETURN}, {}, {}, {}, true},
      {"Return held but suppressed", {KEY_RETURN}, {KEY_RETURN}, {}, {}, false},
      {"suppressed Return, fresh E", {KEY_RETURN, KEY_E}, {KEY_RETURN}, {}, {}, true},
      {"suppressed but not held", {}, {KEY_E}, {}, {}, false},
      {"an unlisted key", {KEY_ESCAPE}, {}, {}, {}, false},
      {"A held", {}, {}, {BUTTON_A}, {}, true},
      {"A suppressed", {}, {}, {BUTTON_A}, {BUTTON_A}, false},
      {"a suppressed key does not hide a button", {KEY_E}, {KEY_E}, {BUTTON_A}, {}, true},
  };
  const std::vector<uint32_t> keys = {KEY_RETURN, KEY_E}, buttons = {BUTTON_A};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputState state;
    state.held_keys = {c.held_keys.begin(), c.held_keys.end()};
    state.suppressed_keys = {c.suppressed_keys.begin(), c.suppressed_keys.end()};
    state.held_buttons = {c.held_buttons.begin(), c.held_buttons.end()};
    state.suppressed_buttons = {c.suppressed_buttons.begin(), c.suppressed_buttons.end()};
    EXPECT_EQ(fresh_press(state, keys, buttons), c.expected);
  }
}

// Return held across the switch into gameplay stays suppressed; E, pressed
// after it, interacts.
TEST(InputBindings, AKeyHeldAcrossASwitchWaitsForItsRelease) {
  InputState state;
  state.held_keys = {KEY_RETURN};
  state.suppressed_keys = state.held_keys;
  state.keys_at_frame_start = state.held_keys;
  // E must be added after the two copies above. It is then held but neither suppressed nor in
  // keys_at_frame_start, which is what makes it both active and newly pressed.
  state.held_keys.insert(KEY_E);
  EXPECT_TRUE(binding_active(state, binding(Binding::Interact)));
  EXPECT_TRUE(newly_pressed_key(state, KEY_E));
  EXPECT_FALSE(newly_pressed_key(state, KEY_RETURN));
  // Confirm is active through E alone, since Return is still suppressed; ConfirmWithoutE has only
  // Return to go by and stays inactive.
  EXPECT_TRUE(binding_active(state, binding(Binding::Confirm)));
  EXPECT_FALSE(binding_active(state, binding(Binding::ConfirmWithoutE)));
}

// A trigger counts above 0.5 and only while its latch is clear; the right
// mouse button is the keyboard's aim.
TEST(InputBindings, TriggersCountAboveHalfWhileUnlatched) {
  struct Case {
    std::string name;
    float left;
    bool latch;
    bool right_held;
    bool expected;
  };
  // The comparison is strict, so exactly 0.5 does not count. The last case sets the latch as well,
  // showing that it holds back the trigger but not the mouse button.
  const std::vector<Case> cases = {
      {"0.45 after a switch", 0.45f, true, false, false}, {"0.45 unlatched", 0.45f, false, false, false},
      {"exactly 0.5", 0.5f, false, false, false},         {"0.6 still latched", 0.6f, true, false, false},
      {"0.6 unlatched", 0.6f, false, false, true},        {"right mouse", 0, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputState state;
    state.triggers.left = c.left;
    state.left_trigger_latch = c.latch;
    state.right_held = c.right_held;
    EXPECT_EQ(binding_active(state, binding(Binding::Aim)), c.expected);
    // FloorDown shares the left trigger with Aim but not the right mouse button, so the mouse case
    // must leave it inactive.
    EXPECT_EQ(binding_active(state, binding(Binding::FloorDown)), c.expected && !c.right_held);
    EXPECT_FALSE(binding_active(state, binding(Binding::FloorUp)));
  }
}

// A held action fires once; releasing it re-arms it. Rows that share a
// name share the latch.
TEST(InputBindings, TheLatchFiresOncePerPress) {
  struct Step {
    std::string_view name;
    bool pressed;
    bool fires;
  };
  // Each name has its own latch. Back fires in step 3 while confirm is still held, and in step 6
  // it stays silent although confirm was released in between. The second release in step 8 changes
  // nothing, and step 9 fires again.
  const std::vector<Step> steps = {
      {"confirm", true, true},   {"confirm", true, false}, {"confirm", true, false}, {"back", true, true},
      {"confirm", false, false}, {"confirm", true, true},  {"back", true, false},    {"back", false, false},
      {"back", false, false},    {"back", true, true},
  };
  // The latches live in the state, so one state has to serve all the steps.
  InputState state;
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    // Calls with pressed false matter too: they are what re-arms the action.
    EXPECT_EQ(latch_action(state, steps[i].name, steps[i].pressed), steps[i].fires);
  }
}

TEST(InputStateLocking, TheRecordOutlivesEachLock) {
  {
    // The inner block ends this lock before the next one is taken; two at once on this thread
    // would end the process.
    InputStateLock lock;
    lock.state() = InputState{};
    lock.state().gameplay_calls = 41;
  }
  InputStateLock again;
  EXPECT_EQ(again.state().gameplay_calls, 41u);
  // This is the value a new InputState starts with, kept from the reset above.
  EXPECT_EQ(again.state().quit_dialog_state, 2);
  // The record is shared by the whole process, so the 41 is cleared for later tests.
  again.state() = InputState{};
}

// What a hook reached from guest code under the dispatcher's lock would do.
void lock_inside_lock() {
  InputStateLock outer;
  InputStateLock inner;
}

// Owns both fibers, so they stay alive while control passes from one to the other.
struct FiberPair {
  std::unique_ptr<platform::HostFiber> thread;
  std::unique_ptr<platform::HostFiber> guest;
};

// A guest fiber switched to while the dispatcher holds the lock.
void fiber_takes_the_lock(void* argument) noexcept {
  (void)argument;
  InputStateLock lock;
  // Reached only if the lock was granted. The process then dies without the expected message, and
  // the death test fails.
  std::abort();
}

// Both fibers run on the same host thread, so the lock taken here is still held by that thread
// when the guest fiber asks for it.
void lock_then_switch_fiber() {
  FiberPair pair;
  // The calling thread needs a fiber of its own for switch_fiber to switch away from.
  pair.thread = platform::HostFiber::of_calling_thread();
  auto made = platform::HostFiber::create(size_t(1) << 20, fiber_takes_the_lock, &pair);
  if (!made) std::abort();
  pair.guest = std::move(made.value());
  // Taken last, so that it is held across the switch and nothing before it runs under the lock.
  InputStateLock lock;
  platform::switch_fiber(*pair.thread, *pair.guest);
}

TEST(InputStateLockingDeathTest, TakingItAgainOnTheHoldingThreadStops) {
  const char* message = "input state: locked again by the thread that holds it";
  // EXPECT_DEATH runs its statement in a child process, so the lock left held there does not reach
  // the other tests.
  EXPECT_DEATH(lock_inside_lock(), message);
  EXPECT_DEATH(lock_then_switch_fiber(), message);
}

}  // namespace
}  // namespace zuk::run
