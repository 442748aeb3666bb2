// Touch delivery: the three coordinate spaces, which changes a finger
// ignores, tap counts, the responder a finger talks to, hit testing and the
// touch log.

#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include <gtest/gtest.h>

#include "gfx/gfx_state.h"

#include "linked_objc.h"
#include "touch_fixture.h"

namespace zuk::run {
namespace {

using Names = std::vector<std::string>;

// The conversions work in floats, so results are compared within a thousandth of a point.
constexpr float TOLERANCE = 1e-3f;

void expect_near(TouchPoint got, TouchPoint want) {
  EXPECT_NEAR(got.x, want.x, TOLERANCE);
  EXPECT_NEAR(got.y, want.y, TOLERANCE);
}

// The logical screen is 480 x 320 and the game 320 x 480. A 1280 x 640 window has scale 2 and bars
// 160 wide, so window (0, 320) is screen (-80, 160). At 90 degrees the game point is (320 - y, x),
// here (160, -80); at -90 it is (y, 480 - x).
TEST(TouchDelivery, WindowPositionsBecomeGamePointsThroughTheLetterboxAndTheRotation) {
  struct Case {
    const char* name;
    float width;
    float height;
    float rotation;
    TouchPoint window;
    TouchPoint game;
  };
  const Case cases[] = {
      {"no bars, centre", 960, 640, 90, {480, 320}, {160, 240}},
      {"no bars, top left", 960, 640, 90, {0, 0}, {320, 0}},
      {"no bars, bottom right", 960, 640, 90, {960, 640}, {0, 480}},
      {"turned the other way", 960, 640, -90, {0, 0}, {0, 480}},
      {"bars at the sides", 1280, 640, 90, {160, 0}, {320, 0}},
      {"bars at top and bottom", 960, 960, 90, {960, 800}, {0, 480}},
      {"a point on a bar lies outside", 1280, 640, 90, {0, 320}, {160, -80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_near(window_point_to_game(letterbox_of(c.width, c.height), c.rotation, c.window.x, c.window.y), c.game);
  }
}

// The same step without the rotation: take off the bar, then divide by the scale. At 1280 x 640
// the left window edge gives (0 - 160) / 2 = -80. Points on a bar keep such values outside the
// screen instead of being moved to its edge.
TEST(TouchDelivery, WindowPositionsBecomeLogicalScreenPointsUnclamped) {
  struct Case {
    const char* name;
    float width;
    float height;
    TouchPoint window;
    TouchPoint screen;
  };
  const Case cases[] = {
      {"fitted area's corner", 1280, 640, {160, 0}, {0, 0}},
      {"fitted area's far corner", 1280, 640, {1120, 640}, {480, 320}},
      {"on the left bar", 1280, 640, {0, 0}, {-80, 0}},
      {"no bars", 960, 640, {480, 320}, {240, 160}},
      {"on the top bar", 960, 960, {0, 0}, {0, -80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_near(window_point_to_screen(letterbox_of(c.width, c.height), c.window.x, c.window.y), c.screen);
  }
}

TEST(TouchDelivery, TheScreenCentreIsTheGameCentreAtAnyWindowSize) {
  // Windows with no bars, bars at the sides and bars at top and bottom, down to 3 x 2, where the
  // scale is far below 1. The input here is already in logical points, so the answers must be the
  // same for all of them.
  const std::pair<float, float> sizes[] = {{960, 640}, {1280, 640}, {640, 960}, {1000, 1000}, {3, 2}};
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(testing::Message() << width << " x " << height);
    const Letterbox box = letterbox_of(width, height);
    expect_near(screen_point_to_game(box, 90, 240, 160), {160, 240});
    // The logical screen's corners are the game's, turned.
    expect_near(screen_point_to_game(box, 90, 0, 0), {320, 0});
    expect_near(screen_point_to_game(box, 90, 480, 320), {0, 480});
    expect_near(screen_point_to_game(box, -90, 480, 320), {320, 0});
  }
}

// A minimised window has no area: its points would be NaN and infinities.
TEST(TouchDelivery, WithoutAWindowOrWithOneOfNoAreaNothingIsDelivered) {
  struct Case {
    const char* name;
    // None: no window.
    std::optional<std::pair<float, float>> size;
  };
  const Case cases[] = {
      {"no window", std::nullopt},
      {"960 x 0", std::pair{960.0f, 0.0f}},
      {"0 x 640", std::pair{0.0f, 640.0f}},
      {"0 x 0", std::pair{0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TouchFixture f;
    // A window made without SDL reports the size it is given.
    auto window = std::make_unique<GfxWindow>();
    window->rotation_degrees = 90;
    // Without a size the window is never stored in the state, which is the case of having no
    // window at all.
    if (c.size) {
      window->size_without_sdl = *c.size;
      f.state.gfx.window.store(window.get());
    }
    EXPECT_FALSE(window_to_screen_point(f.state, 10, 10));
    // Both ways in are tried, a finger given in logical screen points and the mouse in window
    // points, and neither may leave a message, a log line or a finger down.
    touch_at_screen_point(f.state, f.cpu, 0, TouchPhase::Began, 240, 160);
    touch_from_mouse(f.state, f.cpu, TouchPhase::Began, 480, 320);
    touch_from_mouse(f.state, f.cpu, TouchPhase::Ended, 480, 320);
    EXPECT_TRUE(f.messages.empty());
    EXPECT_TRUE(f.state.uikit.touch_lines.empty());
    for (const TouchSlot& slot : f.state.uikit.touch_slots) EXPECT_EQ(slot.down, 0);
    // The window is declared after the fixture and so is destroyed first; clearing the pointer
    // keeps the state from holding a dead window while the fixture is torn down.
    f.state.gfx.window.store(nullptr);
  }
}

TEST(TouchDelivery, ChangesThatRepeatTheFingersStateAreIgnored) {
  struct Step {
    TouchPhase phase;
    float x;
    float y;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Names delivered;
    TouchPoint point;
  };
  using enum TouchPhase;
  // The point is the one from the last delivered change, so an ignored change must not move the
  // finger: after a second began at (50, 50) the slot still says (10, 10). In the last case the
  // finger is still down after two cancels, which is why the began at (3, 3) is dropped and the
  // ended at (4, 4) arrives.
  const Case cases[] = {
      {"a began while down", {{Began, 10, 10}, {Began, 50, 50}}, {"touchesBegan:withEvent:"}, {10, 10}},
      {"a moved to the same point", {{Began, 10, 10}, {Moved, 10, 10}}, {"touchesBegan:withEvent:"}, {10, 10}},
      {"a moved by 0.01 points",
       {{Began, 10, 10}, {Moved, 10.01f, 10}},
       {"touchesBegan:withEvent:", "touchesMoved:withEvent:"},
       {10.01f, 10}},
      {"a moved or ended while up", {{Moved, 5, 5}, {Ended, 5, 5}}, {}, {0, 0}},
      {"a second ended", {{Began, 1, 2}, {Ended, 3, 4}, {Ended, 5, 6}}, {"touchesBegan:withEvent:", "touchesEnded:withEvent:"}, {3, 4}},
      {"cancelled is never ignored and keeps the finger down",
       {{Began, 1, 1}, {Cancelled, 2, 2}, {Cancelled, 2, 2}, {Began, 3, 3}, {Ended, 4, 4}},
       {"touchesBegan:withEvent:", "touchesCancelled:withEvent:", "touchesCancelled:withEvent:",
        "touchesEnded:withEvent:"},
       {4, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TouchFixture f;
    // The view covers the whole window, so a missing message means that the change was ignored and
    // not that the point hit no game view.
    f.add(f.window, f.game_view(0, 0, 320, 480));
    for (const Step& step : c.steps) f.touch(step.phase, step.x, step.y);
    EXPECT_EQ(f.selectors(), c.delivered);
    // An ignored change leaves no log line either.
    EXPECT_EQ(f.state.uikit.touch_lines.size(), c.delivered.size());
    // Changes that are all ignored may leave no slots at all, and reading slot 0 would then throw.
    if (!f.state.uikit.touch_slots.empty()) {
      EXPECT_EQ((TouchPoint{f.slot(0).x, f.slot(0).y}), c.point);
    }
  }
}

TEST(TouchDelivery, FingersAboveFifteenAndBlockedFingersDeliverNothing) {
  TouchFixture f;
  f.add(f.window, f.game_view(0, 0, 320, 480));
  // Slots run from finger 0 to 15, so 16 is the first number out of range; it does not even cause
  // the slots to be made.
  f.touch(TouchPhase::Began, 1, 1, 16);
  EXPECT_TRUE(f.messages.empty());
  EXPECT_TRUE(f.state.uikit.touch_slots.empty());

  // The block is set by hand here. It swallows the began and the moved, and stays until the
  // finger's ended change.
  f.state.uikit.blocked_fingers[3] = 1;
  f.touch(TouchPhase::Began, 1, 1, 3);
  f.touch(TouchPhase::Moved, 2, 2, 3);
  EXPECT_TRUE(f.messages.empty());
  // The ended change lifts the block and is itself not delivered.
  f.touch(TouchPhase::Ended, 2, 2, 3);
  EXPECT_TRUE(f.messages.empty());
  EXPECT_EQ(f.state.uikit.blocked_fingers[3].load(), 0);
  // The block is gone, so the same finger delivers again. The list of selectors holds this one
  // began only, which also shows that nothing blocked was sent late.
  f.touch(TouchPhase::Began, 7, 8, 3);
  EXPECT_EQ(f.selectors(), (Names{"touchesBegan:withEvent:"}));
  EXPECT_EQ(f.slot(3).x, 7.0f);
}

// Time passes only where the test adds to it. The finger goes up at 10.05; a began at 10.35 makes
// the count 2, while one at 10.45 starts again at 1.
TEST(TouchDelivery, TapsCountWhileTheNextBeganFollowsTheEndedWithinAThirdOfASecondAndABit) {
  struct Case {
    double gap;
    uint32_t second_count;
  };
  for (const Case& c : {Case{0.3, 2}, Case{0.4, 1}}) {
    SCOPED_TRACE(c.gap);
    TouchFixture f;
    f.add(f.window, f.game_view(0, 0, 320, 480));
    f.touch(TouchPhase::Began, 5, 5);
    EXPECT_EQ(f.slot(0).tap_count, 1u);
    f.now += 0.05;
    f.touch(TouchPhase::Ended, 5, 5);
    f.now += c.gap;
    f.touch(TouchPhase::Began, 5, 5);
    EXPECT_EQ(f.slot(0).tap_count, c.second_count);
  }
}

TEST(TouchDelivery, EachDeliveryCarriesTheFingersTouchTheSharedEventAndTheTouchesDown) {
  TouchFixture f;
  const uint32_t game = f.game_view(0, 0, 320, 480);
  f.add(f.window, game);
  // Finger 2 goes down before finger 0, so the order of the set checked below can only come from
  // the finger numbers, not from the order of arrival.
  f.touch(TouchPhase::Began, 10, 20, 2);
  f.now = 11.0;
  f.touch(TouchPhase::Began, 30, 40, 0);
  // These are the registers that the ARM calling convention lets a called function change. The
  // fixture's touch methods overwrite all six, so delivery has to save and restore them around the
  // message.
  const uint32_t saved[] = {f.cpu.r[0], f.cpu.r[1], f.cpu.r[2], f.cpu.r[3], f.cpu.r[12], f.cpu.r[14]};
  f.now = 12.5;
  f.touch(TouchPhase::Ended, 31, 41, 2);
  // The guest's changes to the registers are undone.
  const uint32_t after[] = {f.cpu.r[0], f.cpu.r[1], f.cpu.r[2], f.cpu.r[3], f.cpu.r[12], f.cpu.r[14]};
  EXPECT_TRUE(std::equal(std::begin(saved), std::end(saved), std::begin(after)));

  ASSERT_EQ(f.messages.size(), 3u);
  const TouchMessage& ended = f.messages[2];
  EXPECT_EQ(ended.selector, "touchesEnded:withEvent:");
  EXPECT_EQ(ended.view, game);
  const uint32_t touch2 = f.slot(2).touch;
  const uint32_t touch0 = f.slot(0).touch;
  EXPECT_NE(touch2, touch0);
  // The set passed as the first argument holds only the finger that changed, while the set of all
  // touches also holds finger 0, which is still down.
  EXPECT_EQ(f.members(ended.touches), (std::vector<uint32_t>{touch2}));
  // Finger order, and the ending touch although it is up.
  EXPECT_EQ(f.members(f.state.uikit.all_touches), (std::vector<uint32_t>{touch0, touch2}));
  // One event object serves every delivery, so its address is the same in the first message and
  // the third.
  EXPECT_EQ(ended.event, f.messages[0].event);
  EXPECT_EQ(f.state.core.memory.read_u32(ended.event), class_for_name(f.state, "UIEvent"));
  EXPECT_EQ(f.state.core.memory.read_u32(touch2), class_for_name(f.state, "UITouch"));
  EXPECT_EQ(f.slot(2).down, 0);
  EXPECT_EQ(f.slot(2).last_up, 12.5);
  EXPECT_EQ(f.slot(2).time, 12.5);
  // The previous point is where the finger was before this change, its began at (10, 20), not the
  // new (31, 41).
  EXPECT_EQ((TouchPoint{f.slot(2).previous_x, f.slot(2).previous_y}), (TouchPoint{10, 20}));
  EXPECT_EQ(f.state.uikit.last_touch_time, 12.5);
  // A finger keeps its touch object for the whole run.
  f.touch(TouchPhase::Began, 1, 1, 2);
  EXPECT_EQ(f.slot(2).touch, touch2);
}

// Points are rounded to whole numbers in the log, (10.4, 20.6) to (10, 21), while the slot keeps
// the floats.
TEST(TouchDelivery, TheTouchLogNamesThePhaseTheFingerThePointAndTheViewForAHundredDeliveries) {
  TouchFixture f;
  f.add(f.window, f.game_view(0, 0, 320, 480));
  f.touch(TouchPhase::Began, 10.4f, 20.6f, 1);
  f.touch(TouchPhase::Cancelled, 11, 21, 1);
  f.touch(TouchPhase::Ended, 11, 21, 1);
  // Nothing answers at a point outside the window: the key window itself.
  f.touch(TouchPhase::Began, -5, 500, 0);
  const std::vector<std::string> want = {
      "touch began finger 1 at (10, 21) -> GameView",
      "touch  finger 1 at (11, 21) -> GameView",
      "touch ended finger 1 at (11, 21) -> GameView",
      "touch began finger 0 at (-5, 500) -> UIWindow",
  };
  EXPECT_EQ(f.state.uikit.touch_lines, want);
  // Began and ended take turns so that no change is ignored. Four lines exist already, so the log
  // is full after 96 of these; the 96th has i = 95, which is odd and therefore an ended.
  for (int i = 0; i < 200; ++i) f.touch(i % 2 ? TouchPhase::Ended : TouchPhase::Began, 1, 1, 5);
  EXPECT_EQ(f.state.uikit.touch_lines.size(), 100u);
  EXPECT_EQ(f.state.uikit.touch_lines.back(), "touch ended finger 5 at (1, 1) -> GameView");
  // Delivery goes on after the log is full: 200 messages from the loop and 3 from finger 1. The
  // began sent to the window is not counted, as only the game view's methods note messages.
  EXPECT_EQ(f.messages.size(), 203u);
}

TEST(TouchDelivery, AFingerTalksToTheNearestGameViewWithItsOwnTouchMethodsUpFromTheHitView) {
  TouchFixture f;
  // A game category gives UIView the method: the host class still never
  // answers.
  const uint32_t uiview = class_for_name(f.state, "UIView");
  f.build.load({}, {f.build.category(uiview, f.build.method_list({{"touchesBegan:withEvent:", 0x7641}}))});
  std::vector<uint32_t> category_receivers;
  // Notes who receives the category's method; the list must stay empty although the hit view is a
  // plain UIView that has it.
  f.code.add(0x7641, [&](Cpu& cpu) { category_receivers.push_back(cpu.r[0]); });
  // The game view fills only the upper half of the window, which leaves the lower half for the
  // cases without a game view.
  const uint32_t game = f.game_view(0, 0, 320, 240);
  const uint32_t plain = f.view(10, 10, 100, 100);
  f.add(f.window, game);
  f.add(game, plain);
  // The point hits the plain view, which spans 10 to 110 both ways; the walk up from there stops
  // at its superview, the game view.
  f.touch(TouchPhase::Began, 50, 50);
  EXPECT_EQ(f.slot(0).view, game);
  // The view stays the finger's even when it moves off it.
  f.touch(TouchPhase::Moved, 300, 400);
  f.touch(TouchPhase::Ended, 300, 400);
  ASSERT_EQ(f.messages.size(), 3u);
  for (const TouchMessage& m : f.messages) EXPECT_EQ(m.view, game);
  EXPECT_TRUE(category_receivers.empty());

  // Below the game view only plain views and the window: the first
  // controller's view, else the key window.
  f.touch(TouchPhase::Began, 200, 400);
  EXPECT_EQ(f.slot(0).view, f.window);
  // The finger must go up first, or the next began would be ignored and the slot would keep the
  // window as its view.
  f.touch(TouchPhase::Ended, 200, 400);
  const uint32_t controller_view = f.view(0, 0, 1, 1);
  // The controller's view is used whether or not it lies under the finger: it covers one point at
  // the origin and the touch is at (200, 400).
  f.state.uikit.controller_views[0x3000] = controller_view;
  f.touch(TouchPhase::Began, 200, 400);
  EXPECT_EQ(f.slot(0).view, controller_view);
}

TEST(TouchDelivery, ClangsGameViewsTakeTheirTouchesAndItsCategoryOnUiViewOnlyTheWindows) {
  TouchFixture f;
  // The classes come from a compiled object file linked against the listed library symbols, not
  // from tables the test builds by hand.
  const LinkedObjc linked = link_objc_fixture(
      f.state, "touch_views.o", "_touch_views_entry",
      {{"/usr/lib/libSystem.B.dylib", {}},
       {"/usr/lib/libobjc.A.dylib", {"__objc_empty_cache", "_OBJC_CLASS_$_NSObject", "_OBJC_METACLASS_$_NSObject"}},
       {"/System/Library/Frameworks/UIKit.framework/UIKit", {"_OBJC_CLASS_$_UIView", "_OBJC_METACLASS_$_UIView"}}});
  // Registers the image's classes and its category; the lookups by class name below throw if this
  // has not run.
  load_image_objc(f.state, linked.image);
  // Each entry pairs the method that ran with its receiver, so an inherited method can be told
  // from the view it was sent to.
  std::vector<std::pair<std::string, uint32_t>> sends;
  const char* const methods[] = {"-[TouchView touchesBegan:withEvent:]", "-[TouchView touchesEnded:withEvent:]",
                                 "-[UIView(GameTouches) touchesBegan:withEvent:]"};
  for (const char* method : methods) {
    // The method name is captured by value because the loop variable is gone by the time a touch
    // calls the function.
    f.code.add(linked_symbol(linked.map, method), [&, method](Cpu& cpu) { sends.emplace_back(method, cpu.r[0]); });
  }
  // The two game views stand side by side, x below 160 for the first and from 160 for the second,
  // so the point alone decides which is hit.
  const uint32_t touch_view = f.view(0, 0, 160, 480, f.state.objc.classes_by_name.at("TouchView"));
  const uint32_t inheriting = f.view(160, 0, 160, 480, f.state.objc.classes_by_name.at("InheritingView"));
  const uint32_t plain = f.view(10, 10, 50, 50);
  f.add(f.window, touch_view);
  f.add(f.window, inheriting);
  f.add(touch_view, plain);
  // Through the plain view, whose class has the category's method.
  f.touch(TouchPhase::Began, 20, 20);
  f.touch(TouchPhase::Ended, 20, 20);
  // A subclass that inherits the methods answers itself.
  f.touch(TouchPhase::Began, 200, 10, 1);
  // Outside the window: the key window, which inherits the category.
  f.touch(TouchPhase::Began, -1, -1, 2);
  const std::vector<std::pair<std::string, uint32_t>> want = {
      {"-[TouchView touchesBegan:withEvent:]", touch_view},
      {"-[TouchView touchesEnded:withEvent:]", touch_view},
      {"-[TouchView touchesBegan:withEvent:]", inheriting},
      {"-[UIView(GameTouches) touchesBegan:withEvent:]", f.window},
  };
  EXPECT_EQ(sends, want);
}

TEST(TouchDelivery, ANilResponderGetsNoMessageButTheTouchIsLogged) {
  TouchFixture f;
  // A controller is registered but its view is 0. That 0 is taken as the answer: the search does
  // not go on to the key window, and the log says nil.
  f.state.uikit.controller_views[0x3000] = 0;
  f.touch(TouchPhase::Began, 1, 1);
  EXPECT_TRUE(f.messages.empty());
  EXPECT_EQ(f.state.uikit.touch_lines, (std::vector<std::string>{"touch began finger 0 at (1, 1) -> nil"}));
}

TEST(TouchDelivery, HitTestingFindsTheFrontMostVisibleViewUnderThePoint) {
  TouchFixture f;
  const uint32_t back = f.view(0, 0, 320, 480);
  const uint32_t front = f.view(100, 100, 50, 50);
  const uint32_t inner = f.view(10, 10, 10, 10);
  const uint32_t hidden = f.view(0, 0, 60, 60);
  const uint32_t under_hidden = f.view(0, 0, 50, 50);
  // A later subview lies in front of an earlier one. The hidden view is added last, so without its
  // flag it would take the point (5, 5) from the back view.
  f.add(f.window, back);
  f.add(f.window, front);
  f.add(front, inner);
  f.add(f.window, hidden);
  f.add(hidden, under_hidden);
  f.call(hidden, "setHidden:", {1});
  struct Case {
    const char* name;
    TouchPoint point;
    ViewHit want;
  };
  // Frames add up on the way down: the inner view begins at 100 + 10 = 110, so it holds (115, 115)
  // but not (105, 105). The front view ends at 100 + 50 = 150, and 150 itself no longer belongs to
  // it.
  const Case cases[] = {
      {"a hidden view and its subtree are passed over", {5, 5}, {true, back}},
      {"a subview counts from its superview's origin", {115, 115}, {true, inner}},
      {"the superview where its subview is not", {105, 105}, {true, front}},
      {"the far edge is outside", {150, 150}, {true, back}},
      {"outside the window", {-1, 5}, {false, f.window}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hit_test_view(f.state, f.window, c.point.x, c.point.y), c.want);
  }
  // A hidden view is no hit even as the root of the search. A miss still returns the root it was
  // given, also for an address that is no view.
  EXPECT_EQ(hit_test_view(f.state, hidden, 5, 5), (ViewHit{false, hidden}));
  EXPECT_EQ(hit_test_view(f.state, 0x1234, 5, 5), (ViewHit{false, 0x1234}));
}

// Such a view still hits when the point is far from its origin, so its subviews are always
// searched.
TEST(TouchDelivery, AViewOfWidthZeroContainsEveryPoint) {
  TouchFixture f;
  const uint32_t zero = f.view(200, 300, 0, 0);
  const uint32_t sub = f.view(10, 10, 20, 20);
  // A small width still covers one point.
  const uint32_t thin = f.view(0, 0, 0.25f, 0.25f);
  f.add(f.window, zero);
  f.add(zero, sub);
  f.add(zero, thin);
  // The point is in the coordinates of the root's superview: (215, 315) less the origin (200, 300)
  // is (15, 15), inside the subview that spans 10 to 30.
  EXPECT_EQ(hit_test_view(f.state, zero, 215, 315), (ViewHit{true, sub}));
  // Relative to the root this is (0.5, 0.5), beyond the 0.25 the thin view was given but inside
  // the one point it covers.
  EXPECT_EQ(hit_test_view(f.state, zero, 200.5f, 300.5f), (ViewHit{true, thin}));
  EXPECT_EQ(hit_test_view(f.state, zero, 5, 5), (ViewHit{true, zero}));
  EXPECT_EQ(hit_test_view(f.state, zero, -1000, 1e6f), (ViewHit{true, zero}));
  // The window has a real size and does not contain the point, so the search ends there and never
  // asks the subview that would accept it.
  EXPECT_EQ(hit_test_view(f.state, f.window, -1000, 5), (ViewHit{false, f.window}));
}

// Neither the search down nor the walk up may rely on the tree having an end; a mistake here shows
// as a hang or a stack overflow, not as a failed check.
TEST(TouchDelivery, AViewTreeThatLoopsEndsTheSearchAndTheResponderWalk) {
  TouchFixture f;
  // Each contains every point, and each is the other's subview.
  const uint32_t a = f.view(0, 0, 0, 0);
  const uint32_t b = f.view(0, 0, 0, 0);
  f.add(f.window, a);
  f.add(a, b);
  // Closes the loop: a moves from the window to b, while b is still a subview of a.
  f.add(b, a);
  ASSERT_EQ(f.call(a, "superview"), b);
  const ViewHit found = hit_test_view(f.state, a, 5, 5);
  EXPECT_TRUE(found.hit);
  // Which of the two views the search stops at is left open; only that it ends with a hit on one
  // of them is fixed.
  EXPECT_TRUE(found.view == a || found.view == b);
  // The key window inside the loop: the walk up never reaches a game view.
  f.state.uikit.key_window = a;
  f.touch(TouchPhase::Began, 5, 5);
  // The walk finds no game view in the loop and gives up, and with no controller registered the
  // key window, here a, is the answer.
  EXPECT_EQ(f.slot(0).view, a);
}

}  // namespace
}  // namespace zuk::run
