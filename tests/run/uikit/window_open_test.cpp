// The game window opened by a CoreGraphics image or the game's EAGLContext,
// on real SDL and desktop GL (a virtual X screen), and the notes when no
// window can open.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gfx/gfx.h"
#include "gfx/gfx_present.h"
#include "gfx_fixture.h"
#include "gles/gles.h"
#include "support/ipa_builder.h"
#include "objc/objc.h"
#include "platform/files.h"
#include "platform/process.h"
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

// The test game has no Info.plist orientation: every image turns the
// window by 90 degrees, as the GL frames that follow it need.
TEST(CgWindow, AnImageOpensTheWindowTurnedAsTheGlContextWould) {
  struct Case {
    const char* name;
    uint32_t width, height;
  };
  const Case cases[] = {
      {"a portrait image", 320, 480},
      {"a landscape image", 480, 320},
      {"a square image", 64, 64},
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
    EXPECT_EQ(window->rotation_degrees, 90.0f);
    EXPECT_EQ(window->frames_presented, 1u);
    const CapturedFrame frame = f.shown(image);
    ASSERT_EQ(frame.width, 960u);
    ASSERT_EQ(frame.height, 640u);
    // The image's top half lands on the left, its bottom half on the right.
    EXPECT_EQ(pixel(frame, 100, 320), RED);
    EXPECT_EQ(pixel(frame, 860, 320), BLUE);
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
  window->rotation_degrees = 45.0f;
  const uint32_t context = f.host_object("EAGLContext");
  EXPECT_EQ(f.call(context, "initWithAPI:", {1}), context);
  EXPECT_EQ(window_of(f.state), window);
  EXPECT_EQ(window->rotation_degrees, 45.0f);
}

// A game whose Info.plist holds the orientation; none for a game without
// the entry.
std::filesystem::path game_with_orientation(const std::optional<std::string>& orientation) {
  auto folder = zuk::test::fresh_temp_folder("window_orientation");
  EXPECT_TRUE(folder);
  if (!folder || !orientation) return {};
  std::vector<zuk::test::ArchiveEntry> entries = zuk::test::ipa_entries("Game.app", "Game", {0xfe, 0xed});
  const std::string info = fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
      "<key>UIInterfaceOrientation</key><string>{}</string></dict></plist>\n",
      *orientation);
  entries.back().data.assign(info.begin(), info.end());
  const std::filesystem::path game = *folder / "Game.ipa";
  EXPECT_TRUE(platform::write_whole_file(game, zuk::test::build_zip(entries)));
  return game;
}

// Whichever opens the window, a CoreGraphics image of either shape or the
// GL context, it turns as the Info.plist orientation says. The orientation
// is read once per process, so ctest runs this once per row, named in
// ZUK_TEST_ORIENTATION; run alone it takes the first row.
TEST(EaglWindow, BothOpeningsTurnAsTheInfoPlistSays) {
  struct Case {
    const char* row;
    std::optional<std::string> orientation;
    float degrees;
  };
  const Case cases[] = {
      {"none", std::nullopt, 90.0f},
      {"landscape-left", "UIInterfaceOrientationLandscapeLeft", -90.0f},
      {"landscape-right", "UIInterfaceOrientationLandscapeRight", 90.0f},
      {"portrait", "UIInterfaceOrientationPortrait", 90.0f},
      {"upside-down", "UIInterfaceOrientationPortraitUpsideDown", 90.0f},
  };
  const std::string row = platform::environment_value("ZUK_TEST_ORIENTATION").value_or("none");
  const Case* picked = nullptr;
  for (const Case& c : cases) {
    if (row == c.row) picked = &c;
  }
  ASSERT_NE(picked, nullptr) << "no row " << row;
  const Case& c = *picked;
  SCOPED_TRACE(c.row);
  const std::filesystem::path game = game_with_orientation(c.orientation);

  struct Opening {
    const char* name;
    // 0 x 0: the GL context.
    uint32_t width, height;
  };
  const Opening openings[] = {{"a portrait image", 320, 480}, {"a landscape image", 480, 320}, {"the GL context", 0, 0}};
  for (const Opening& opening : openings) {
    SCOPED_TRACE(opening.name);
    WindowFixture f;
    set_bundle_archive(f.state, game);
    testing::internal::CaptureStdout();
    if (opening.width == 0) {
      const uint32_t context = f.host_object("EAGLContext");
      EXPECT_EQ(f.call(context, "initWithAPI:", {1}), context);
    } else {
      present_cg_image(f.state, f.image(opening.width, opening.height));
    }
    testing::internal::GetCapturedStdout();
    GfxWindow* window = window_of(f.state);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->rotation_degrees, c.degrees);
    // The image's top half lands on the left when turned by 90 degrees, on
    // the right when turned back by 90.
    const CapturedFrame frame = f.shown(f.image(320, 480));
    ASSERT_EQ(frame.width, 960u);
    ASSERT_EQ(frame.height, 640u);
    EXPECT_EQ(pixel(frame, 100, 320), c.degrees > 0 ? RED : BLUE);
    EXPECT_EQ(pixel(frame, 860, 320), c.degrees > 0 ? BLUE : RED);
  }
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
