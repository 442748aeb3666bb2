// The game window opened by a CoreGraphics image or the game's EAGLContext,
// on real SDL and desktop GL (a virtual X screen), and the notes when no
// window can open.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gfx/gfx.h"
#include "gfx/gfx_present.h"
#include "gfx_fixture.h"
#include "gles/gles.h"
#include "system/os.h"
#include "uikit/cg.h"
#include "uikit_fixture.h"

namespace zuk::run {
namespace {

const testing::Environment* const hidden_run = testing::AddGlobalTestEnvironment(new test::HiddenRunEnvironment);

constexpr uint32_t PIXELS = 0x21E00000;
constexpr uint32_t ALPHA_LAST = 1;
constexpr uint32_t GL_RENDERBUFFER_OES = 0x8D41;

using Bgr = std::array<uint8_t, 3>;
constexpr Bgr RED{0, 0, 255}, BLUE{255, 0, 0};

// Whatever a test opened is closed again, so that the next can open its
// own.
struct WindowFixture : UikitFixture {
  ~WindowFixture() { close_window(state); }

  // A CoreGraphics image of the size, its top half red and its bottom half
  // blue.
  uint32_t image(uint32_t width, uint32_t height) {
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t at = PIXELS + 4 * (y * width + x);
        state.core.memory.write_u32(at, y < height / 2 ? 0x000000FF : 0x00FF0000);
      }
    }
    cpu.r[0] = PIXELS;
    cpu.r[1] = width;
    cpu.r[2] = height;
    cpu.r[3] = 8;
    state.core.memory.write_u32(cpu.r[13], 0);
    state.core.memory.write_u32(cpu.r[13] + 8, ALPHA_LAST);
    EXPECT_TRUE(handle_cg_call(state, cpu, "CGBitmapContextCreate"));
    EXPECT_TRUE(handle_cg_call(state, cpu, "CGBitmapContextCreateImage"));
    return cpu.r[0];
  }

  // The frame the image shows as, read back before the swap.
  CapturedFrame shown(uint32_t image) {
    window_of(state)->capture_next = 1;
    present_cg_image(state, image);
    GfxWindow* window = window_of(state);
    EXPECT_TRUE(window->captured_frame.has_value());
    if (!window->captured_frame) return {};
    CapturedFrame frame = std::move(*window->captured_frame);
    window->captured_frame.reset();
    return frame;
  }

  // The notes after the first context's.
  std::vector<std::string> notes() {
    std::vector<std::string> all = last_exit_notes(state, 100);
    if (!all.empty() && all.front().starts_with("CGBitmapContext ")) all.erase(all.begin());
    return all;
  }
};

// x from the left, y from the top.
Bgr pixel(const CapturedFrame& frame, uint32_t x, uint32_t y) {
  const uint8_t* p = frame.bytes.data() + (size_t(frame.height - 1 - y) * frame.width + x) * 3;
  return {p[0], p[1], p[2]};
}

TEST(CgWindow, AnImageOpensTheWindowTurnedByItsShape) {
  struct Case {
    const char* name;
    uint32_t width, height;
    float rotation;
    // Where the image's top and bottom halves land in the 960 x 640 window.
    uint32_t top_x, top_y, bottom_x, bottom_y;
  };
  const Case cases[] = {
      {"a portrait image is turned into landscape", 320, 480, 90.0f, 100, 320, 860, 320},
      {"a landscape image is not turned", 480, 320, 0.0f, 480, 100, 480, 540},
      {"a square image is not turned", 64, 64, 0.0f, 480, 100, 480, 540},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowFixture f;
    const uint32_t image = f.image(c.width, c.height);
    testing::internal::CaptureStdout();
    present_cg_image(f.state, image);
    testing::internal::GetCapturedStdout();
    GfxWindow* window = window_of(f.state);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->rotation_degrees, c.rotation);
    EXPECT_EQ(window->frames_presented, 1u);
    const CapturedFrame frame = f.shown(image);
    ASSERT_EQ(frame.width, 960u);
    ASSERT_EQ(frame.height, 640u);
    EXPECT_EQ(pixel(frame, c.top_x, c.top_y), RED);
    EXPECT_EQ(pixel(frame, c.bottom_x, c.bottom_y), BLUE);
    // The same window shows every later image.
    EXPECT_EQ(window_of(f.state), window);
    EXPECT_EQ(window->frames_presented, 2u);
    EXPECT_TRUE(f.notes().empty());
  }
}

TEST(EaglWindow, TheFirstContextOpensTheOneWindowTurnedBy90) {
  WindowFixture f;
  const uint32_t first = f.host_object("EAGLContext");
  const uint32_t second = f.host_object("EAGLContext");
  testing::internal::CaptureStdout();
  EXPECT_EQ(f.call(first, "initWithAPI:", {1}), first);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("render scale: "), std::string::npos) << printed;
  GfxWindow* window = window_of(f.state);
  ASSERT_NE(window, nullptr);
  // The test game has no Info.plist orientation.
  EXPECT_EQ(window->rotation_degrees, 90.0f);
  EXPECT_EQ(f.call(second, "initWithAPI:sharegroup:", {1, first}), second);
  EXPECT_EQ(window_of(f.state), window);
  EXPECT_EQ(f.call(second, "initWithAPI:", {2}), 0u);
  EXPECT_EQ(f.notes(), std::vector<std::string>{"EAGLContext initWithAPI:2 refused (only OpenGL ES 1)"});
}

TEST(EaglWindow, AWindowAnImageOpenedStaysWithItsRotation) {
  WindowFixture f;
  present_cg_image(f.state, f.image(480, 320));
  GfxWindow* window = window_of(f.state);
  ASSERT_NE(window, nullptr);
  const uint32_t context = f.host_object("EAGLContext");
  EXPECT_EQ(f.call(context, "initWithAPI:", {1}), context);
  EXPECT_EQ(window_of(f.state), window);
  EXPECT_EQ(window->rotation_degrees, 0.0f);
}

// Run with ZUK_RENDER_SCALE=2.
TEST(EaglWindow, StorageIsTheViewsSizeTimesTheRenderScale) {
  WindowFixture f;
  const uint32_t context = f.host_object("EAGLContext");
  ASSERT_EQ(f.call(context, "initWithAPI:", {1}), context);
  ASSERT_EQ(render_scale(), 2);
  GfxWindow& window = *window_of(f.state);
  GLuint renderbuffer = 0;
  {
    GlesApi gles = make_gles(window.gles_state, window.sdl.window);
    gles.glGenRenderbuffersOES(1, &renderbuffer);
    gles.glBindRenderbufferOES(GL_RENDERBUFFER_OES, renderbuffer);
  }
  const uint32_t view = f.view(0, 0, 320, 480);
  EXPECT_EQ(f.call(context, "renderbufferStorage:fromDrawable:", {GL_RENDERBUFFER_OES, f.call(view, "layer")}), 1u);
  GlesApi gles = make_gles(window.gles_state, window.sdl.window);
  GLint width = 0, height = 0, format = 0;
  gles.glGetRenderbufferParameterivOES(GL_RENDERBUFFER_OES, GL_RENDERBUFFER_WIDTH_EXT, &width);
  gles.glGetRenderbufferParameterivOES(GL_RENDERBUFFER_OES, GL_RENDERBUFFER_HEIGHT_EXT, &height);
  gles.glGetRenderbufferParameterivOES(GL_RENDERBUFFER_OES, GL_RENDERBUFFER_INTERNAL_FORMAT_EXT, &format);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 960);
  EXPECT_EQ(format, GL_RGBA8);
  EXPECT_EQ(gles.glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(f.notes(), std::vector<std::string>{"renderbuffer 320 x 480 for the layer of UIView"});
}

// Run with a video driver SDL does not have.
TEST(NoVideoEnv, EachFailedOpeningIsNotedAndTheGameGoesOn) {
  WindowFixture f;
  const uint32_t image = f.image(320, 480);
  present_cg_image(f.state, image);
  const uint32_t context = f.host_object("EAGLContext");
  EXPECT_EQ(f.call(context, "initWithAPI:", {1}), 0u);
  present_cg_image(f.state, image);
  EXPECT_EQ(window_of(f.state), nullptr);
  const std::vector<std::string> notes = f.notes();
  ASSERT_EQ(notes.size(), 3u);
  const std::string prefix = "could not open the window: ";
  for (const std::string& note : notes) {
    SCOPED_TRACE(note);
    EXPECT_EQ(note.substr(0, prefix.size()), prefix);
    EXPECT_GT(note.size(), prefix.size());
  }
}

}  // namespace
}  // namespace zuk::run
