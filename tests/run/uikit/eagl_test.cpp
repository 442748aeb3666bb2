// EAGLContext without a window: the refusal, the current context, the
// rotation it would open with and the renderbuffer storage size.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gfx/gfx.h"
#include "system/os.h"
#include "uikit/eagl_context.h"
#include "uikit_fixture.h"

namespace zuk::run {
namespace {

// Tests the EAGL context without opening a window. Two tables check the plain helpers: an
// orientation string gives degrees, and a side in points becomes a rounded extent, then a scaled
// storage side. The other tests each send guest messages through a fresh fixture and read back the
// answer, together with the exit notes or the missing methods where those matter.
constexpr uint32_t GL_RENDERBUFFER_OES = 0x8D41;
constexpr int32_t MAX = std::numeric_limits<int32_t>::max();
constexpr int32_t MIN = std::numeric_limits<int32_t>::min();

TEST(Eagl, OnlyLandscapeLeftTurnsTheWindowBackwards) {
  struct Case {
    const char* orientation;
    float degrees;
  };
  const Case cases[] = {
      {"UIInterfaceOrientationLandscapeLeft", -90.0f},
      {"UIInterfaceOrientationLandscapeRight", 90.0f},
      {"UIInterfaceOrientationPortrait", 90.0f},
      {"", 90.0f},
      {"uiinterfaceorientationlandscapeleft", 90.0f},
      {"UIInterfaceOrientationLandscapeLeft ", 90.0f},
  };
  // The match is on the exact string: the lower-case name and the one with a trailing space both
  // get 90.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    EXPECT_EQ(interface_rotation(c.orientation), c.degrees);
  }
}

TEST(Eagl, StorageSidesRoundHalvesAwayFromZeroSaturateAndScale) {
  struct Case {
    const char* name;
    float points;
    int32_t scale;
    int32_t extent;
    int32_t storage;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Rounding comes before scaling: -0.5 at scale 3 becomes -1 and then -3, where scaling first
  // would give -1.5. Both steps clamp to the int32_t range: 3e9 is clamped while rounding, and
  // 1073741824 times 8, which is 8589934592, while scaling.
  const Case cases[] = {
      {"a half rounds up", 319.5f, 1, 320, 320},
      {"below a half rounds down", 319.4f, 1, 319, 319},
      {"the phone's width at scale 2", 320.0f, 2, 320, 640},
      {"the phone's height at scale 2", 480.0f, 2, 480, 960},
      {"a negative half rounds away from zero", -0.5f, 3, -1, -3},
      {"NaN", nan, 4, 0, 0},
      {"past the top", 3e9f, 1, MAX, MAX},
      {"infinity", inf, 2, MAX, MAX},
      {"past the bottom", -3e9f, 1, MIN, MIN},
      {"a scaled side past the top", 1073741824.0f, 8, 1073741824, MAX},
      {"a scaled side past the bottom", -1073741824.0f, 8, -1073741824, MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t extent = frame_extent(c.points);
    EXPECT_EQ(extent, c.extent);
    EXPECT_EQ(storage_extent(extent, c.scale), c.storage);
  }
}

TEST(Eagl, AnotherApiThanOpenGlEs1IsRefusedWithANote) {
  UikitFixture f;
  const uint32_t context = f.host_object("EAGLContext");
  EXPECT_EQ(f.call(context, "initWithAPI:", {2}), 0u);
  EXPECT_EQ(f.call(context, "initWithAPI:sharegroup:", {0, 0x1234}), 0u);
  EXPECT_EQ(window_of(f.state), nullptr);
  // The whole list is compared, so an extra note fails too. The refusals stand oldest first.
  EXPECT_EQ(last_exit_notes(f.state, 10),
            (std::vector<std::string>{"EAGLContext initWithAPI:2 refused (only OpenGL ES 1)",
                                      "EAGLContext initWithAPI:0 refused (only OpenGL ES 1)"}));
  // Whatever it was made with, a context answers OpenGL ES 1.
  EXPECT_EQ(f.call(context, "API"), 1u);
}

TEST(Eagl, TheCurrentContextIsOnlyRecorded) {
  UikitFixture f;
  const uint32_t cls = class_for_name(f.state, "EAGLContext");
  const uint32_t context = f.host_object("EAGLContext");
  EXPECT_EQ(f.call(cls, "currentContext"), 0u);
  EXPECT_EQ(f.call(cls, "setCurrentContext:", {context}), 1u);
  EXPECT_EQ(f.call(cls, "currentContext"), context);
  EXPECT_EQ(f.call(cls, "setCurrentContext:", {0}), 1u);
  EXPECT_EQ(f.call(cls, "currentContext"), 0u);
  // An unanswered message also returns 0, so the zero answers above prove something only if no
  // selector was missing.
  EXPECT_TRUE(f.state.objc.missing_methods.empty());
}

TEST(Eagl, RenderbufferStorageNotesTheViewsRoundedSizeAndClass) {
  UikitFixture f;
  const uint32_t context = f.host_object("EAGLContext");
  const uint32_t game_view = f.build.game_class("GameView", class_for_name(f.state, "UIView"));
  f.build.load({game_view});
  // 319.5 rounds up to 320 and 480.4 down to 480. The view is of a game subclass, so the note has
  // to name the view's own class and not UIView.
  const uint32_t view = f.view(0, 0, 319.5f, 480.4f, game_view);
  const uint32_t layer = f.call(view, "layer");
  ASSERT_NE(layer, 0u);
  EXPECT_EQ(f.call(context, "renderbufferStorage:fromDrawable:", {GL_RENDERBUFFER_OES, layer}), 1u);
  // A layer no view owns.
  EXPECT_EQ(f.call(context, "renderbufferStorage:fromDrawable:", {GL_RENDERBUFFER_OES, 0x4444}), 1u);
  // An unknown layer is no failure: the call still answers 1, and the note falls back to 0 x 0 and
  // nil.
  EXPECT_EQ(last_exit_notes(f.state, 10), (std::vector<std::string>{"renderbuffer 320 x 480 for the layer of GameView",
                                                                    "renderbuffer 0 x 0 for the layer of nil"}));
}

}  // namespace
}  // namespace zuk::run
