// What the game asks of a touch message's arguments: touches, the event,
// sets, arrays and enumerators, as compiled code sends the messages.

#include <gtest/gtest.h>

#include "touch_fixture.h"
#include "uikit/uikit_objects.h"

namespace zuk::run {
namespace {

using Floats = std::vector<float>;
using Objects = std::vector<uint32_t>;

// Two quick taps at one point run through finger slot 0, and the checks come after the second
// Ended, so each answer is read from what the slot keeps once the finger is up. The second Began
// comes 0.1 s after the first Ended, which makes the tap count 2, and the move to (30, 40) in
// between does not reset it. The phase word 3 is Ended.
TEST(TouchObjects, ATouchAnswersFromItsFingersSlotEvenAfterItEnded) {
  TouchFixture f;
  const uint32_t game = f.game_view(0, 0, 320, 480);
  f.add(f.window, game);
  f.touch(TouchPhase::Began, 10, 20);
  f.now = 10.1;
  f.touch(TouchPhase::Ended, 10, 20);
  f.now = 10.2;
  f.touch(TouchPhase::Began, 10, 20);
  f.now = 10.25;
  f.touch(TouchPhase::Moved, 30, 40);
  f.now = 10.5;
  f.touch(TouchPhase::Ended, 35, 45);
  const uint32_t touch = f.slot(0).touch;
  EXPECT_EQ(f.call(touch, "view"), game);
  EXPECT_EQ(f.call(touch, "phase"), 3u);
  EXPECT_EQ(f.call(touch, "tapCount"), 2u);
  EXPECT_EQ(f.call_f64(touch, "timestamp"), 10.5);
  EXPECT_EQ(f.call(touch, "window"), f.window);
  // The last point is where the finger ended, (35, 45), and the previous one is the Moved point
  // (30, 40), not the Began point: the slot remembers one step back.
  EXPECT_EQ(f.call_struct(touch, "locationInView:", 2, {0}), (Floats{35, 45}));
  EXPECT_EQ(f.call_struct(touch, "previousLocationInView:", 2, {0}), (Floats{30, 40}));

  const uint32_t event = f.messages.back().event;
  EXPECT_EQ(f.call_f64(event, "timestamp"), 10.5);
  const uint32_t all = f.state.uikit.all_touches;
  // 0x4444 is no view or window made here, yet the same set comes back: the argument does not
  // filter the touches. For allTouches, which takes no argument, the word in r2 is simply ignored.
  for (const char* selector : {"allTouches", "touchesForView:", "touchesForWindow:"}) {
    SCOPED_TRACE(selector);
    EXPECT_EQ(f.call(event, selector, {0x4444}), all);
  }
  EXPECT_EQ(f.members(all), (Objects{touch}));
}

TEST(TouchObjects, ATouchWithoutASlotAnswersZeros) {
  TouchFixture f;
  const uint32_t loose = f.host_object("UITouch");
  for (const char* selector : {"view", "phase", "tapCount"}) {
    SCOPED_TRACE(selector);
    EXPECT_EQ(f.call(loose, selector), 0u);
  }
  f.cpu.r[1] = 0x5555;
  EXPECT_EQ(f.call_f64(loose, "timestamp"), 0.0);
  // The send itself put the selector in r1, so a zero here shows that both words of the double
  // were written, not just r0.
  EXPECT_EQ(f.cpu.r[1], 0u);
  EXPECT_EQ(f.call_struct(loose, "locationInView:", 2, {0}), (Floats{0, 0}));
  // No touch delivered yet: the event's time is 0 and it has no set.
  EXPECT_EQ(f.call_f64(f.host_object("UIEvent"), "timestamp"), 0.0);
  EXPECT_EQ(f.call(f.host_object("UIEvent"), "allTouches"), 0u);
  // The zeros above have to come from methods that exist. A selector that nobody implements would
  // leave its mark in this list.
  EXPECT_TRUE(f.state.objc.missing_methods.empty());
}

TEST(TouchObjects, ALocationIsRelativeToTheViewAskedAbout) {
  TouchFixture f;
  const uint32_t outer = f.view(10, 10, 300, 300);
  const uint32_t inner = f.game_view(100, 50, 100, 100);
  f.add(f.window, outer);
  f.add(outer, inner);
  f.touch(TouchPhase::Began, 150, 100);
  const uint32_t touch = f.slot(0).touch;
  struct Case {
    const char* name;
    uint32_t view;
    Floats want;
  };
  // A view's origin in the window is the sum of the frames above it. The inner view lies at (10 +
  // 100, 10 + 50) = (110, 60), so the touch at (150, 100) is at (40, 40) in it. Nil and an address
  // without a view record both fall back to window coordinates.
  const Case cases[] = {
      {"nil", 0, {150, 100}},
      {"the key window", f.window, {150, 100}},
      {"a view inside a view inside the window", inner, {40, 40}},
      {"a view without a record", 0x4000, {150, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(f.call_struct(touch, "locationInView:", 2, {c.view}), c.want);
    // A point is two words: the rest stays.
    EXPECT_EQ(f.state.core.memory.read_u32(UikitFixture::RESULT + 8), 0xEEEEEEEEu);
    // A plain send answers x in r0 and y in r1.
    f.call(touch, "locationInView:", {c.view});
    EXPECT_EQ((Floats{as_f32(f.cpu.r[0]), as_f32(f.cpu.r[1])}), c.want);
  }
  // The structure-returning send leaves r1 as it was.
  f.state.core.memory.write_u32(UikitFixture::RESULT, 0);
  // With a structure result everything moves up one register: r0 has the result address, r1 the
  // receiver, r2 the selector and r3 the first argument. The zero written to RESULT beforehand
  // means that the 40 read below must come from this send.
  f.cpu.r[0] = UikitFixture::RESULT;
  f.cpu.r[1] = touch;
  f.cpu.r[2] = f.selector("locationInView:");
  f.cpu.r[3] = inner;
  objc_send(f.state, f.cpu, SendKind::Stret);
  EXPECT_EQ(f.cpu.r[1], touch);
  EXPECT_EQ(as_f32(f.state.core.memory.read_u32(UikitFixture::RESULT)), 40.0f);
}

TEST(TouchObjects, ADeliverysTouchSetHoldsTheDeliveringTouch) {
  TouchFixture f;
  f.add(f.window, f.game_view(0, 0, 320, 480));
  f.touch(TouchPhase::Began, 1, 1, 4);
  f.touch(TouchPhase::Began, 2, 2, 9);
  // Finger 4 went down first and finger 9 second, and each delivery carries a set of its own. The
  // last message's set therefore holds finger 9's touch alone, while all_touches holds both.
  const uint32_t set = f.messages.back().touches;
  const uint32_t touch = f.slot(9).touch;
  const uint32_t other = f.slot(4).touch;
  EXPECT_EQ(f.state.core.memory.read_u32(set), class_for_name(f.state, "NSSet"));
  EXPECT_EQ(f.call(set, "count"), 1u);
  EXPECT_EQ(f.call(set, "anyObject"), touch);
  struct Case {
    const char* name;
    uint32_t set;
    uint32_t argument;
    uint32_t want;
  };
  // This set has 0 as a real member. Answering with the member itself would give 0 and look like
  // "not found", so the wanted answer for that case is 1.
  const uint32_t with_nil = new_collection_object(f.state, "NSSet", HostArray{{0, touch}});
  const Case cases[] = {
      {"a member", set, touch, touch},
      {"not a member", set, other, 0},
      {"nil, not a member", set, 0, 0},
      {"nil, a member", with_nil, 0, 1},
      {"no array contents", f.host_object("NSSet"), touch, 0},
  };
  // Both selectors must give the same word. When the member is found, containsObject: also answers
  // its address, not 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(f.call(c.set, "member:", {c.argument}), c.want);
    EXPECT_EQ(f.call(c.set, "containsObject:", {c.argument}), c.want);
  }
  const uint32_t all = f.state.uikit.all_touches;
  EXPECT_EQ(f.call(all, "count"), 2u);
  // anyObject is the first in the list, here finger 4's touch, as the fingers are kept in the
  // order they went down. allObjects gives that same order.
  EXPECT_EQ(f.call(all, "anyObject"), other);
  const uint32_t array = f.call(all, "allObjects");
  EXPECT_EQ(f.state.core.memory.read_u32(array), class_for_name(f.state, "NSArray"));
  EXPECT_EQ(f.members(array), (Objects{other, touch}));
  EXPECT_EQ(f.call(f.host_object("NSSet"), "anyObject"), 0u);
  EXPECT_EQ(f.call(f.host_object("NSSet"), "count"), 0u);
}

TEST(TouchObjects, EnumeratorsGiveTheirMembersInOrderThenNil) {
  TouchFixture f;
  // The members are plain numbers, not objects. Enumeration passes the words through without
  // looking at what they point to.
  const uint32_t set = new_collection_object(f.state, "NSSet", HostArray{{0x100, 0x200}});
  const uint32_t enumerator = f.call(set, "objectEnumerator");
  EXPECT_EQ(f.state.core.memory.read_u32(enumerator), class_for_name(f.state, "NSEnumerator"));
  EXPECT_EQ(f.call(enumerator, "nextObject"), 0x100u);
  EXPECT_EQ(f.call(enumerator, "nextObject"), 0x200u);
  EXPECT_EQ(f.call(enumerator, "nextObject"), 0u);
  // Asking again after the end still gives nil: the position does not wrap around to the first
  // member.
  EXPECT_EQ(f.call(enumerator, "nextObject"), 0u);
  // The set keeps its members.
  EXPECT_EQ(f.call(set, "count"), 2u);
  const uint32_t array = new_array_object(f.state, {0x300});
  EXPECT_EQ(f.call(f.call(array, "objectEnumerator"), "nextObject"), 0x300u);
  // An object without array contents: an enumerator of nothing.
  const uint32_t empty = f.call(f.host_object("NSSet"), "objectEnumerator");
  EXPECT_EQ(f.members(empty), Objects{});
  EXPECT_EQ(f.call(empty, "nextObject"), 0u);
  EXPECT_EQ(f.call(f.host_object("NSEnumerator"), "nextObject"), 0u);
}

TEST(TouchObjects, FastEnumerationGivesBatchesOfTheCapacityThenZero) {
  constexpr uint32_t STATE = 0x21F20000;
  constexpr uint32_t BUFFER = 0x21F20100;
  struct Case {
    const char* name;
    uint32_t capacity;
    std::vector<Objects> batches;
  };
  const Case cases[] = {
      {"all at once", 16, {{0x10, 0x20, 0x30}}},
      {"two and one", 2, {{0x10, 0x20}, {0x30}}},
  };
  // The three classes get the same contents and must behave alike.
  for (const char* class_name : {"NSSet", "NSArray", "NSEnumerator"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << class_name << ": " << c.name);
      // A new fixture for each case keeps the position and memory left by one enumeration out of
      // the next.
      TouchFixture f;
      const GuestMemory& memory = f.state.core.memory;
      const uint32_t collection = new_collection_object(f.state, class_name, HostArray{{0x10, 0x20, 0x30}});
      // The state is eight words: the position, the items pointer, the mutations pointer and five
      // extra words. The position has to be 0 to start from the first member. The others get
      // distinct marks so that a stray write shows.
      for (uint32_t i = 0; i < 8; ++i) memory.write_u32(STATE + 4 * i, i == 0 ? 0 : 0xAAAA0000 + i);
      for (uint32_t i = 0; i < 16; ++i) memory.write_u32(BUFFER + 4 * i, 0xEEEEEEEE);
      uint32_t given = 0;
      for (const Objects& batch : c.batches) {
        // STATE and BUFFER travel in r2 and r3, the capacity in the first word at sp. The position
        // word carries the progress from call to call: with capacity 2 the calls return 2, 1 and
        // 0, and the word goes 0, 2, 3 and stays 3.
        ASSERT_EQ(f.call(collection, "countByEnumeratingWithState:objects:count:", {STATE, BUFFER, c.capacity}),
                  batch.size());
        for (uint32_t k = 0; k < batch.size(); ++k) EXPECT_EQ(memory.read_u32(BUFFER + 4 * k), batch[k]);
        given += uint32_t(batch.size());
        EXPECT_EQ(memory.read_u32(STATE), given);
        EXPECT_EQ(memory.read_u32(STATE + 4), BUFFER);
        // The mutations pointer leads to the first extra word. A compiled for-in loop compares the
        // word behind it on each pass, so it must be readable and must not change while the loop
        // runs.
        EXPECT_EQ(memory.read_u32(STATE + 8), STATE + 12);
      }
      // Beyond the batch and in the extra words, nothing was written.
      EXPECT_EQ(memory.read_u32(BUFFER + 4 * uint32_t(c.batches[0].size())), 0xEEEEEEEEu);
      for (uint32_t i = 3; i < 8; ++i) EXPECT_EQ(memory.read_u32(STATE + 4 * i), 0xAAAA0000 + i);
      // The call after the last batch returns 0, which ends the loop, and leaves the position at
      // 3.
      EXPECT_EQ(f.call(collection, "countByEnumeratingWithState:objects:count:", {STATE, BUFFER, c.capacity}), 0u);
      EXPECT_EQ(memory.read_u32(STATE), 3u);
    }
  }
}

}  // namespace
}  // namespace zuk::run
