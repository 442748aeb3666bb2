// Views, windows and layers: geometry, the view tree, the key window, views
// decoded from an interface file and drawing on demand.

#include <cstring>

#include <gtest/gtest.h>

#include "objc/nib.h"
#include "uikit/ui_view.h"
#include "uikit_fixture.h"

namespace zuk::run {
namespace {

using Floats = std::vector<float>;

// Asks through the subviews message, as a game would, and returns a copy of the list, so a later
// change to the tree does not alter a result already taken. std::get throws if the answer holds
// something other than an array.
std::vector<uint32_t> subviews_of(UikitFixture& f, uint32_t view) {
  const uint32_t array = f.call(view, "subviews");
  return std::get<HostArray>(*f.state.objc.host_objects.find(array)).objects;
}

TEST(UikitViews, GeometryFollowsTheFrame) {
  struct Case {
    const char* name;
    Floats frame;
    const char* selector;
    std::vector<uint32_t> args;
    Floats after;
  };
  // The frame {10, 10, 200, 100} has its centre at (110, 60). With the new size 100 by 50 the
  // origin becomes (110 - 50, 60 - 25) = (60, 35). For setCenter: half the size is taken from the
  // new centre: (0 - 50, 0 - 20) = (-50, -20).
  const Case cases[] = {
      {"setBounds: keeps the centre", {10, 10, 200, 100}, "setBounds:", {f32(0), f32(0), f32(100), f32(50)},
       {60, 35, 100, 50}},
      {"setBounds: ignores the origin", {10, 10, 200, 100}, "setBounds:", {f32(99), f32(99), f32(100), f32(50)},
       {60, 35, 100, 50}},
      {"setCenter: moves the origin", {10, 20, 100, 40}, "setCenter:", {f32(0), f32(0)}, {-50, -20, 100, 40}},
      {"setFrame: takes all four", {10, 20, 100, 40}, "setFrame:", {f32(1), f32(2), f32(3), f32(4)}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UikitFixture f;
    const uint32_t view = f.view(c.frame[0], c.frame[1], c.frame[2], c.frame[3]);
    f.call(view, c.selector, c.args);
    EXPECT_EQ(f.frame_of(view), c.after);
  }
  UikitFixture f;
  const uint32_t view = f.view(10, 20, 100, 40);
  EXPECT_EQ(f.call_struct(view, "center", 2), (Floats{60, 40}));
  // A point result is two words: the rest stays.
  EXPECT_EQ(f.state.core.memory.read_u32(UikitFixture::RESULT + 8), 0xEEEEEEEEu);
  // The bounds have the frame's size with an origin of 0, and the layer reports the same rectangle
  // as its view.
  EXPECT_EQ(f.call_struct(view, "bounds", 4), (Floats{0, 0, 100, 40}));
  EXPECT_EQ(f.call_struct(f.call(view, "layer"), "bounds", 4), (Floats{0, 0, 100, 40}));
  // Not registered: zeros, and setters change nothing.
  const uint32_t loose = f.host_object("UIView");
  // The geometry lives in the view records of the state, not in the object. A view without a
  // record has nowhere to keep a frame, and the setter must not create a record, which the lookup
  // below confirms.
  f.call(loose, "setFrame:", {f32(1), f32(2), f32(3), f32(4)});
  EXPECT_EQ(f.frame_of(loose), (Floats{0, 0, 0, 0}));
  EXPECT_EQ(f.call_struct(loose, "center", 2), (Floats{0, 0}));
  EXPECT_TRUE(f.state.uikit.views.find(loose) == f.state.uikit.views.end());
  // A plain send of a rectangle selector has no structure address: the
  // receiver keeps its class word.
  f.call(view, "frame");
  // In a plain send r0 is the receiver, so a rectangle written through r0 would land on the
  // object's first word, its class.
  EXPECT_EQ(f.state.core.memory.read_u32(view), class_for_name(f.state, "UIView"));
}

TEST(UikitViews, AddSubviewMovesAViewNeverDuplicatesItAndIgnoresNil) {
  UikitFixture f;
  const uint32_t parent = f.view(0, 0, 320, 480);
  const uint32_t other = f.view(0, 0, 10, 10);
  const uint32_t a = f.view(0, 0, 1, 1);
  const uint32_t b = f.view(0, 0, 2, 2);
  f.call(parent, "addSubview:", {a});
  f.call(parent, "addSubview:", {b});
  // Adding a view that is already there takes it out and puts it at the end, so a, b becomes b, a.
  // The list is also the order from back to front, so this brings the view to the front.
  f.call(parent, "addSubview:", {a});
  EXPECT_EQ(subviews_of(f, parent), (std::vector<uint32_t>{b, a}));
  f.call(parent, "addSubview:", {0});
  EXPECT_EQ(subviews_of(f, parent), (std::vector<uint32_t>{b, a}));
  // Adding b to another parent must update three places: the old parent's list, the new parent's
  // list and b's own superview.
  f.call(other, "addSubview:", {b});
  EXPECT_EQ(subviews_of(f, parent), (std::vector<uint32_t>{a}));
  EXPECT_EQ(subviews_of(f, other), (std::vector<uint32_t>{b}));
  EXPECT_EQ(f.call(b, "superview"), other);
  f.call(a, "removeFromSuperview");
  EXPECT_TRUE(subviews_of(f, parent).empty());
  EXPECT_EQ(f.call(a, "superview"), 0u);
  // An unregistered child is still listed; it has no superview to keep.
  const uint32_t loose = f.host_object("UIView");
  f.call(parent, "addSubview:", {loose});
  EXPECT_EQ(subviews_of(f, parent), (std::vector<uint32_t>{loose}));
  EXPECT_EQ(f.call(loose, "superview"), 0u);
}

TEST(UikitViews, WindowFindsTheNearestWindowUpTheTree) {
  UikitFixture f;
  // The window is of a game class derived from UIWindow, so the search has to accept subclasses
  // and not compare with the exact class.
  const uint32_t game_window = f.build.game_class("GameWindow", class_for_name(f.state, "UIWindow"));
  f.build.load({game_window});
  const uint32_t window = f.view(0, 0, 320, 480, game_window);
  const uint32_t middle = f.view(0, 0, 100, 100);
  const uint32_t leaf = f.view(0, 0, 10, 10);
  f.call(window, "addSubview:", {middle});
  f.call(middle, "addSubview:", {leaf});
  EXPECT_EQ(f.call(leaf, "window"), window);
  // The search starts at the view itself, so a window is its own window.
  EXPECT_EQ(f.call(window, "window"), window);
  const uint32_t orphan = f.view(0, 0, 1, 1);
  EXPECT_EQ(f.call(orphan, "window"), 0u);
  // A window answers itself unregistered; a cycle ends after 64 views.
  const uint32_t unregistered = f.host_object("UIWindow");
  EXPECT_EQ(f.call(unregistered, "window"), unregistered);
  const uint32_t x = f.view(0, 0, 1, 1);
  const uint32_t y = f.view(0, 0, 1, 1);
  // The links are written by hand to make x and y each other's superview. Without a limit on the
  // steps the search would go round forever.
  f.state.uikit.views[x].superview = y;
  f.state.uikit.views[y].superview = x;
  EXPECT_EQ(f.call(x, "window"), 0u);
  // The key window, unhidden.
  f.call(window, "setHidden:", {0x100});
  EXPECT_EQ(f.call(window, "isHidden"), 0u);
  f.call(window, "setHidden:", {1});
  EXPECT_EQ(f.call(window, "isHidden"), 1u);
  // The window was hidden just above, so the check that follows shows that this message really
  // unhides it and does not merely set the key window.
  f.call(window, "makeKeyAndVisible");
  EXPECT_EQ(f.state.uikit.key_window, window);
  EXPECT_EQ(f.call(window, "isHidden"), 0u);
}

// One Data value as the file holds floats: a type byte, then the values.
NibData floats_data(std::initializer_list<float> values) {
  NibData data{{0x06}};
  for (float value : values) {
    // The floats start after the type byte and are not aligned to four bytes, so they are copied
    // byte by byte, in the order this machine stores them.
    uint8_t bytes[4];
    std::memcpy(bytes, &value, 4);
    data.bytes.insert(data.bytes.end(), bytes, bytes + 4);
  }
  return data;
}

TEST(UikitViews, AViewDecodedFromAnInterfaceFile) {
  UikitFixture f;
  const uint32_t first = f.view(0, 0, 1, 1);
  const uint32_t second = f.view(0, 0, 2, 2);
  const uint32_t members = new_array_object(f.state, {first, second});
  // This object has all four keys. The reference 2 is an index into the context's lists below,
  // where the array of the two views stands.
  NibObject with_bounds{"UIView",
                        {{"UIBounds", floats_data({0, 0, 320, 480})},
                         {"UICenter", floats_data({160, 240})},
                         {"UISubviews", NibObjectRef{2}},
                         {"UIHidden", NibBool{true}}}};
  NibObject bare{"UIView", {{"UIHidden", NibBool{false}}, {"UISubviews", NibObjectRef{3}}}};
  NibObject size_only{"UIView", {{"UIBounds", floats_data({5, 5, 40, 20})}}};
  NibContext context;
  context.objects = {with_bounds, bare, NibObject{"NSArray", {}}, NibObject{"NSString", {}}, size_only};
  // This list runs in step with objects, index by index. Reference 2 finds the array made above.
  // Reference 3 finds a string, which must give no subviews rather than be read as an array.
  context.made = {{0, 0}, {0, 0}, {1, members}, {1, new_string_object(f.state, "not views")}, {0, 0}};

  struct Case {
    const char* name;
    uint32_t index;
    Floats frame;
    std::vector<uint32_t> subviews;
    uint32_t hidden;
  };
  // With the centre (160, 240) and the size 320 by 480 the origin is (160 - 160, 240 - 240) = (0,
  // 0). The last row has bounds starting at (5, 5) but no centre: that origin is dropped and only
  // the size 40 by 20 is used. The second number of a row is the object's index in the context.
  const Case cases[] = {
      {"bounds and centre", 0, {0, 0, 320, 480}, {first, second}, 1},
      {"nothing but a non-array", 1, {0, 0, 0, 0}, {}, 0},
      {"no centre: the origin is 0", 4, {0, 0, 40, 20}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The index selects the object being decoded. The coder argument 0x5000 is only a placeholder
    // word, and the values come from the context, which is copied into the state anew for each
    // case.
    context.current_object = c.index;
    f.state.objc.nib = context;
    const uint32_t view = f.host_object("UIView");
    EXPECT_EQ(f.call(view, "initWithCoder:", {0x5000}), view);
    EXPECT_EQ(f.frame_of(view), c.frame);
    EXPECT_EQ(subviews_of(f, view), c.subviews);
    EXPECT_EQ(f.call(view, "isHidden"), c.hidden);
  }
  EXPECT_EQ(f.call(first, "superview"), f.state.uikit.views.at(second).superview);
  // Without a file being decoded: a zero frame.
  f.state.objc.nib.reset();
  const uint32_t view = f.host_object("UIView");
  f.call(view, "initWithCoder:", {0x5000});
  EXPECT_EQ(f.frame_of(view), (Floats{0, 0, 0, 0}));
}

TEST(UikitViews, SetNeedsDisplaySendsDrawRectAtOnceWithTheWholeScreen) {
  UikitFixture f;
  std::vector<uint32_t> seen;
  // This function stands for the compiled drawRect:. The rectangle is four words: x and y arrive
  // in r2 and r3, width and height in the two words at sp. All are saved here because the
  // registers change again before the checks.
  f.code.add(0x7501, [&](Cpu& cpu) {
    const GuestMemory& memory = f.state.core.memory;
    seen = {cpu.r[0], cpu.r[2], cpu.r[3], memory.read_u32(cpu.r[13]), memory.read_u32(cpu.r[13] + 4), cpu.r[13]};
    // Code that leaves the registers changed.
    cpu.r[12] = 0xDEAD;
    cpu.r[13] += 0x40;
    cpu.r[14] = 0xBEEF;
  });
  const uint32_t drawing = f.build.game_class("DrawingView", class_for_name(f.state, "UIView"),
                                              f.build.method_list({{"drawRect:", 0x7501}}));
  f.build.load({drawing});
  const uint32_t view = f.view(0, 0, 320, 480, drawing);
  // setNeedsDisplay has no arguments, so the fixture's call sets only r0 and r1. These marks are
  // therefore still in place when the message is sent and can be compared after it.
  f.cpu.r[2] = 0x2222;
  f.cpu.r[3] = 0x3333;
  f.cpu.r[12] = 0x1212;
  f.cpu.r[14] = 0x1414;
  const uint32_t sp = f.cpu.r[13];
  f.call(view, "setNeedsDisplay");
  // The stack pointer is 8 lower inside the method, which is room for the two words of the
  // rectangle that do not fit in registers.
  EXPECT_EQ(seen, (std::vector<uint32_t>{view, 0, 0, f32(320), f32(480), sp - 8}));
  EXPECT_EQ(f.cpu.r[0], 0u);
  EXPECT_EQ(f.cpu.r[1], f.selector("setNeedsDisplay"));
  EXPECT_EQ(f.cpu.r[2], 0x2222u);
  EXPECT_EQ(f.cpu.r[3], 0x3333u);
  EXPECT_EQ(f.cpu.r[12], 0x1212u);
  // The method returned with sp 0x40 too high and with r12 and r14 overwritten. The sender has to
  // put back its own saved values, or the caller would go on with the wrong stack.
  EXPECT_EQ(f.cpu.r[13], sp);
  EXPECT_EQ(f.cpu.r[14], 0x1414u);
  // A view without drawRect: gets nothing sent.
  seen.clear();
  f.call(f.view(0, 0, 1, 1), "setNeedsDisplay");
  EXPECT_TRUE(seen.empty());
  // A missing drawRect: is normal for a view, so it is not listed as a missing method either.
  EXPECT_TRUE(f.state.objc.missing_methods.empty());
}

TEST(UikitViews, LayersKeepTheirFlagsAndDrawableProperties) {
  UikitFixture f;
  const uint32_t view = f.view(0, 0, 320, 480);
  const uint32_t layer = f.call(view, "layer");
  EXPECT_EQ(f.call(layer, "isOpaque"), 0u);
  // The low byte of 0x201 is 1, and the flag reads back as exactly 1, without the higher bits.
  f.call(layer, "setOpaque:", {0x201});
  EXPECT_EQ(f.call(layer, "isOpaque"), 1u);
  // The properties object is kept as a bare word and handed back as it was. 0x4444 is not a real
  // object here.
  f.call(layer, "setDrawableProperties:", {0x4444});
  EXPECT_EQ(f.call(layer, "drawableProperties"), 0x4444u);
  EXPECT_EQ(as_f32(f.call(layer, "contentsScale")), 1.0f);
  // A second registration gives the view a new layer.
  f.call(view, "init");
  // init registers the view again with a frame of zeros, so a layer address taken before it is no
  // longer the view's layer.
  EXPECT_NE(f.call(view, "layer"), layer);
  EXPECT_EQ(f.frame_of(view), (Floats{0, 0, 0, 0}));
  // A layer that belongs to no view has no record: its setters store nothing and its getters
  // answer 0.
  const uint32_t loose = f.host_object("CALayer");
  f.call(loose, "setOpaque:", {1});
  EXPECT_EQ(f.call(loose, "isOpaque"), 0u);
  EXPECT_EQ(f.call(loose, "delegate"), 0u);
}

}  // namespace
}  // namespace zuk::run
