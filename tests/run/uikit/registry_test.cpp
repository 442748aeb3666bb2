// The registry's two lookups as message sending reaches them: exact rows,
// fall-through to the next link and to the superclass, the stub rows and
// the shared objects.

#include <gtest/gtest.h>

#include "objc/host_methods.h"
#include "uikit_fixture.h"

namespace zuk::run {
namespace {

// Tests how a class name, a side and a selector find a host method. The first two tests call the
// lookup functions directly, where only an exact row answers and no superclass is tried. The
// others send real messages through a fixture, so a miss climbs to the superclass and is recorded
// if nothing answers there either. An unanswered message returns 0 just as many stub rows do, so
// tests that expect 0 also check the list of missing methods or the second result register.
TEST(UikitRegistry, RowsMatchExactlyAndEverythingElseFallsThrough) {
  struct Row {
    const char* name;
    std::string_view class_name;
    bool class_side;
    std::string_view selector;
    bool answered;
  };
  const Row rows[] = {
      {"a row", "UIView", false, "setHidden:", true},
      {"last byte differs", "UIView", false, "setHiddem:", false},
      {"first byte differs", "UIView", false, "xetHidden:", false},
      {"a prefix", "UIView", false, "setHidden", false},
      {"case counts", "UIView", false, "SetHidden:", false},
      {"the other side", "UIView", true, "setHidden:", false},
      {"a class name off by one byte", "UIViex", false, "setHidden:", false},
      {"UIWindow has only its own two", "UIWindow", false, "setHidden:", false},
      {"UIWindow's own", "UIWindow", false, "makeKeyAndVisible", true},
      {"the class side of UIApplication has no rows", "UIApplication", true, "keyWindow", false},
      {"the instance side of UIColor has no rows", "UIColor", false, "blackColor", false},
      {"the next link answers the touch rows", "NSSet", false, "count", true},
      {"the next link's rows are exact too", "NSSet", false, "counT", false},
      {"an enumerator is no object enumerator", "NSEnumerator", false, "objectEnumerator", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(lookup_uikit_method(row.class_name, row.class_side, row.selector) != nullptr, row.answered);
  }
}

// The table above reaches the NSSet rows through lookup_uikit_method. Here the link is asked
// alone, which shows that it holds no UIView rows of its own.
TEST(UikitRegistry, TheTouchLinkAnswersTheInstanceSideOnly) {
  EXPECT_NE(lookup_touch_method("NSSet", false, "count"), nullptr);
  EXPECT_EQ(lookup_touch_method("NSSet", true, "count"), nullptr);
  EXPECT_NE(lookup_touch_method("NSEnumerator", false, "nextObject"), nullptr);
  EXPECT_EQ(lookup_touch_method("NSEnumerator", true, "nextObject"), nullptr);
  EXPECT_EQ(lookup_touch_method("UIView", false, "setHidden:"), nullptr);
}

TEST(UikitRegistry, AnUnansweredSelectorMovesToTheSuperclassLevel) {
  UikitFixture f;
  // NSMutableDictionary has no count row; NSDictionary's answers.
  const uint32_t dictionary = f.call(class_for_name(f.state, "NSMutableDictionary"), "dictionary");
  f.call(dictionary, "setObject:forKey:", {0x1234, new_string_object(f.state, "k")});
  EXPECT_EQ(f.call(dictionary, "count"), 1u);
  // A window reaches the view rows after its own.
  const uint32_t window = f.view(0, 0, 320, 480, class_for_name(f.state, "UIWindow"));
  // UIWindow has no frame row of its own, so the right answer can only come from the UIView level.
  EXPECT_EQ(f.frame_of(window), (std::vector<float>{0, 0, 320, 480}));
  // One byte off at every level: nothing answers, and the miss is filed
  // under the receiver's own class.
  f.call(dictionary, "countt");
  EXPECT_TRUE(f.missing("-[NSMutableDictionary countt]"));
  // A message that nothing answers leaves 0 in r0, which the guest reads as nil.
  EXPECT_EQ(f.cpu.r[0], 0u);
}

TEST(UikitRegistry, LayerClassAnswersCaLayerUnlessTheGameOverridesIt) {
  UikitFixture f;
  const uint32_t eagl_layer = class_for_name(f.state, "CAEAGLLayer");
  f.code.add(0x7401, [&](Cpu& cpu) { cpu.r[0] = eagl_layer; });
  const uint32_t plain = f.build.game_class("PlainView", class_for_name(f.state, "UIView"));
  // layerClass is sent to the class itself, so its list goes in the class-side argument, and the 0
  // before it stands for no instance methods.
  const uint32_t gl = f.build.game_class("GLView", class_for_name(f.state, "UIView"), 0,
                                         f.build.method_list({{"layerClass", 0x7401}}));
  f.build.load({plain, gl});
  EXPECT_EQ(f.call(class_for_name(f.state, "UIView"), "layerClass"), class_for_name(f.state, "CALayer"));
  EXPECT_EQ(f.call(plain, "layerClass"), class_for_name(f.state, "CALayer"));
  EXPECT_EQ(f.call(gl, "layerClass"), eagl_layer);
  // The layer a view is registered with is of that class.
  const uint32_t gl_view = f.view(0, 0, 320, 480, gl);
  const uint32_t layer = f.call(gl_view, "layer");
  // The first word of a guest object is its class, so this reads which class the layer was made
  // with.
  EXPECT_EQ(f.state.core.memory.read_u32(layer), eagl_layer);
  EXPECT_EQ(f.call(layer, "delegate"), gl_view);
  EXPECT_EQ(f.state.core.memory.read_u32(f.call(f.view(0, 0, 1, 1, plain), "layer")),
            class_for_name(f.state, "CALayer"));
}

TEST(UikitRegistry, PerformSelectorAfterDelayIsNeverPerformed) {
  UikitFixture f;
  bool performed = false;
  f.code.add(0x7411, [&](Cpu&) { performed = true; });
  const uint32_t cls = f.build.game_class("Later", class_for_name(f.state, "NSObject"),
                                          f.build.method_list({{"later", 0x7411}}));
  f.build.load({cls});
  const uint32_t object = f.build.object(cls);
  f.cpu.r[1] = 0x5555;
  // The delay, a double, in the two words at sp.
  EXPECT_EQ(f.call(object, "performSelector:withObject:afterDelay:", {f.selector("later"), 0, 0, 0x3FF00000}), 0u);
  // The delay asked for was one second: 0 and 0x3FF00000 are the low and high words of the double
  // 1.0.
  EXPECT_FALSE(performed);
  // A miss would have returned 0 as well. The empty list shows that the selector has a row, which
  // takes the request and does nothing.
  EXPECT_TRUE(f.state.objc.missing_methods.empty());
}

TEST(UikitRegistry, AMoviesDurationIsZeroInBothResultRegisters) {
  UikitFixture f;
  const uint32_t player = f.host_object("MPMoviePlayerController");
  for (const char* name : {"duration", "currentPlaybackTime"}) {
    SCOPED_TRACE(name);
    // A double comes back in r0 and r1 together, so r1 starts out nonzero to expose a method that
    // clears r0 alone.
    f.cpu.r[1] = 0x5555;
    EXPECT_EQ(f.call_f64(player, name), 0.0);
    // Comparing with 0.0 would also accept negative zero, whose high word is 0x80000000. This
    // check does not.
    EXPECT_EQ(f.cpu.r[1], 0u);
  }
}

// The GL context's and the touch objects' rows all have host methods now.
TEST(UikitRegistry, ContextAndTouchRowsAreServed) {
  UikitFixture f;
  const uint32_t context = f.host_object("EAGLContext");
  // Presents (no window here) and answers YES.
  EXPECT_EQ(f.call(context, "presentRenderbuffer:", {0x8D41}), 1u);
  // Always OpenGL ES 1, whatever the context was made with.
  EXPECT_EQ(f.call(context, "API"), 1u);
  EXPECT_EQ(f.call(class_for_name(f.state, "EAGLContext"), "currentContext"), 0u);
  EXPECT_EQ(f.call(f.host_object("UIEvent"), "type"), 0u);
  EXPECT_EQ(f.call(f.host_object("NSSet"), "count"), 0u);
  // The zeros above would look the same if their rows were absent, so this check is what proves
  // that they were served.
  EXPECT_EQ(f.state.objc.missing_methods.size(), 0u);
}

TEST(UikitRegistry, SharedObjectsAreOnePerClass) {
  UikitFixture f;
  const uint32_t color = class_for_name(f.state, "UIColor");
  const uint32_t black = f.call(color, "blackColor");
  EXPECT_EQ(f.call(color, "whiteColor"), black);
  // The components are passed as raw float bits. They make no difference: red gives the same
  // object as black and white.
  EXPECT_EQ(f.call(color, "colorWithRed:green:blue:alpha:", {f32(1), f32(0), f32(0), f32(1)}), black);
  EXPECT_EQ(f.state.core.memory.read_u32(black), color);
  const uint32_t device = class_for_name(f.state, "UIDevice");
  EXPECT_EQ(f.call(device, "currentDevice"), f.call(device, "currentDevice"));
  const uint32_t run_loop = class_for_name(f.state, "NSRunLoop");
  EXPECT_EQ(f.call(run_loop, "mainRunLoop"), f.call(run_loop, "currentRunLoop"));
  // Sharing stops at the class: the run loop and the colour are different objects.
  EXPECT_NE(f.call(run_loop, "mainRunLoop"), black);
}

}  // namespace
}  // namespace zuk::run
