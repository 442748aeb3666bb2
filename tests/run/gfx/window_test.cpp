/*
 * Checks the window layer in two ways. Table tests feed plain functions (window size, render
 * scale, display size, mouse coordinates, controller family) and need no window. The others open
 * real hidden SDL windows and read title, size, flags and printed lines back from SDL. One event
 * pump may exist at a time, so a test that opens a window must release or close it before the next
 * start. Settings reach the code through the process environment, so they are set before the call
 * that reads them, and standard output is captured around start-up.
 */
#include <cstdlib>
#include <string>
#include <thread>

#include <SDL.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gfx_fixture.h"
#include "gfx/window.h"
#include "screens/controls.h"

namespace zuk::run {
namespace {

using test::WindowTest;

// The pointer itself isn't read: initialising it registers the environment before main runs, so
// its set-up comes ahead of the tests. GoogleTest owns and deletes the object, so it must not be
// deleted here.
const testing::Environment* const hidden_run = testing::AddGlobalTestEnvironment(new test::HiddenRunEnvironment);

SdlStartSettings hidden_settings(uint32_t player = 1, bool full = false) {
  SdlStartSettings settings;
  settings.player = player;
  settings.hidden = true;
  settings.hidden_full = full;
  return settings;
}

// The text is taken whole or not at all: one bad half gives 960 x 640, not a mix. "1280x800x2"
// splits into "1280" and "800x2", and the second is no number; 4294967296 is one more than a
// uint32_t holds. A leading plus is accepted on either side.
TEST(WindowSize, OnlyWidthXHeightInDecimalIsTaken) {
  struct Case {
    const char* name;
    std::optional<std::string> raw;
    std::pair<uint32_t, uint32_t> expected;
  };
  const Case cases[] = {
      {"unset", std::nullopt, {960, 640}},
      {"plain", "1280x800", {1280, 800}},
      {"plus signs", "+1280x+800", {1280, 800}},
      {"upper-case X", "1280X800", {960, 640}},
      {"no height", "1280x", {960, 640}},
      {"no width", "x800", {960, 640}},
      {"negative", "-1280x800", {960, 640}},
      {"split at the first x", "1280x800x2", {960, 640}},
      {"past u32", "4294967296x800", {960, 640}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(window_size_from(c.raw), c.expected);
  }
}

TEST(RenderScale, ThePresetThenTheVariableThenTheDisplay) {
  struct Case {
    const char* name;
    std::optional<int32_t> preset;
    std::optional<std::string> raw;
    DisplaySize display;
    int32_t expected;
  };
  // The variable is clamped to 1..8, while text that is no number falls through to the display.
  // The display rows agree with the smaller of width / 480 and height / 320, rounded up: 2000 x
  // 1000 gives 1000 / 320 = 3.125, so 4, and 1024 x 768 gives 1024 / 480 = 2.13, so 3.
  const Case cases[] = {
      {"--scale=3 over the variable", 3, "5", {1920, 1080}, 3},
      {"variable 0", std::nullopt, "0", {1920, 1080}, 1},
      {"variable -5", std::nullopt, "-5", {1920, 1080}, 1},
      {"variable 12", std::nullopt, "12", {1920, 1080}, 8},
      {"variable no number", std::nullopt, "2x", {1920, 1080}, 4},
      {"1920 x 1080", std::nullopt, std::nullopt, {1920, 1080}, 4},
      {"wider than 3:2", std::nullopt, std::nullopt, {2000, 1000}, 4},
      {"narrower than 3:2", std::nullopt, std::nullopt, {1024, 768}, 3},
      {"no display mode", std::nullopt, std::nullopt, {960, 640}, 2},
      {"a huge display saturates, then clamps", std::nullopt, std::nullopt, {UINT32_MAX, UINT32_MAX}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choose_render_scale(c.preset, c.raw, c.display), c.expected);
  }
}

// A portrait desktop counts with its larger side first, times the pixel
// ratio.
TEST(RenderScale, DisplaySizesPutTheLargerSideFirst) {
  struct Case {
    const char* name;
    int32_t width;
    int32_t height;
    double ratio;
    DisplaySize expected;
  };
  // The 1.5 row tells rounding modes apart: 3 x 1.5 = 4.5 becomes 5, where rounding to even would
  // give 4. Zero and negative sides come out as 1, so later arithmetic has no empty display to
  // handle.
  const Case cases[] = {
      {"landscape", 1920, 1080, 1.0, {1920, 1080}},
      {"portrait", 1080, 1920, 1.0, {1920, 1080}},
      {"pixel ratio 2", 1440, 900, 2.0, {2880, 1800}},
      {"halves round away from zero", 3, 1, 1.5, {5, 2}},
      {"empty mode", 0, -4, 1.0, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scaled_display_size(c.width, c.height, c.ratio), c.expected);
  }
  // Joins both steps for a portrait desktop. Without the swap the width would be 1080, and 1080 /
  // 480 = 2.25 would give scale 3 instead of 4.
  EXPECT_EQ(display_render_scale(scaled_display_size(1080, 1920, 1.0)), 4);
}

TEST(MouseWarp, CoordinatesRoundAndSaturate) {
  struct Case {
    float value;
    int32_t expected;
  };
  // Converting a float outside the int32_t range, or NAN, is undefined in C++, so these inputs
  // need an answer before any cast: the nearest limit, or 0 for NAN. Halves go away from zero,
  // hence -3 for -2.5.
  const Case cases[] = {{10.4f, 10}, {10.5f, 11}, {-2.5f, -3}, {3e9f, INT32_MAX}, {-3e9f, INT32_MIN}, {NAN, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(warp_coordinate(c.value), c.expected);
  }
}

TEST(MouseWarp, NothingWithoutAWindow) {
  RuntimeState& state = clean_test_state();
  // No window has been stored in this state, so the warp has nothing to act on and must simply
  // return.
  warp_window_mouse(state, 10, 10);
  EXPECT_EQ(attached_controller_count(state), 0u);
}

TEST(ControllerFamily, VendorsFirstThenTheName) {
  struct Case {
    const char* name;
    std::optional<std::string_view> controller;
    std::optional<uint16_t> vendor;
    std::optional<uint16_t> product;
    ControllerFamily expected;
  };
  // A Sony or Nintendo vendor id decides alone, even without a name. Vendor 0x28DE needs product
  // 0x1205 as well; with 0x1102 the name is tried, and "Steam Controller" matches no family,
  // leaving Xbox. Names match in any letter case, and a PS4 pad counts as Ps5.
  const Case cases[] = {
      {"Sony", "Some Pad", 0x054C, 0x0CE6, ControllerFamily::Ps5},
      {"Nintendo", std::nullopt, 0x057E, std::nullopt, ControllerFamily::Switch},
      {"Steam Deck ids", "Steam Virtual Gamepad", 0x28DE, 0x1205, ControllerFamily::Deck},
      {"other Valve product", "Steam Controller", 0x28DE, 0x1102, ControllerFamily::Xbox},
      {"deck by name", "My STEAM DECK pad", std::nullopt, std::nullopt, ControllerFamily::Deck},
      {"ps4 by name", "Wireless PS4 Controller", 0x1234, std::nullopt, ControllerFamily::Ps5},
      {"switch by name", "Pro Controller for Switch", std::nullopt, std::nullopt, ControllerFamily::Switch},
      {"anything else", std::nullopt, std::nullopt, std::nullopt, ControllerFamily::Xbox},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(family_from_controller_name(c.controller, c.vendor, c.product), c.expected);
  }
}

// The real screen is 1920 x 1080, so the automatic scale is 4 whatever the
// window's size.
TEST_F(WindowTest, OpeningPrintsSdlTheScaleAndTheDriver) {
  const std::string lines = open_lines();
  EXPECT_TRUE(lines.starts_with(fmt::format("SDL {}.{}.{} (x11)\nrender scale: 4\nOpenGL: ", SDL_MAJOR_VERSION,
                                            SDL_MINOR_VERSION, SDL_PATCHLEVEL)))
      << lines;
  // The driver text differs between machines, so just its shape is checked: the first line break
  // after "OpenGL: " must be the last character, which makes it the final line.
  EXPECT_EQ(lines.find('\n', lines.find("OpenGL: ")), lines.size() - 1) << lines;
  EXPECT_EQ(render_scale(), 4);
  // This is the size of the whole screen, not of the 960 x 640 window checked below.
  EXPECT_EQ(drawable_size(window().sdl), (DisplaySize{1920, 1080}));
  EXPECT_STREQ(SDL_GetWindowTitle(window().sdl.window), "hollowmere QUELLFIRE (native)");
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(window().sdl.window, &width, &height);
  EXPECT_EQ(width, 960);
  EXPECT_EQ(height, 640);
  EXPECT_EQ(window().overlay_screen, 6);
  EXPECT_EQ(window_frames_presented(state()), 0u);
}

TEST(WindowStart, TheVariableSizesTheWindowAndOnePumpExists) {
  RuntimeState& state = clean_test_state();
  // Must be set before open_window, which takes the window's size from it.
  setenv("ZUK_WINDOW", "1280x800", 1);
  testing::internal::CaptureStdout();
  auto opened = open_window(90);
  ASSERT_TRUE(opened) << opened.error().message;
  // The window moves into the state here, so close_window(state) is what ends it and frees the
  // event pump for later tests.
  store_window(state, std::move(*opened));
  // A second pump while the first lives is refused.
  auto second = start_sdl("second", 100, 100, hidden_settings());
  testing::internal::GetCapturedStdout();
  unsetenv("ZUK_WINDOW");
  int width = 0;
  int height = 0;
  // Read after the refused second start, so it also shows that the refusal left the first window
  // alone.
  SDL_GetWindowSize(window_of(state)->sdl.window, &width, &height);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 800);
  EXPECT_EQ(window_of(state)->rotation_degrees, 90);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "an event pump already exists");
  close_window(state);
}

TEST(WindowStart, SdlStartsFromTheGameThreadOnly) {
  testing::internal::CaptureStdout();
  // Starting and releasing once on this thread shows that SDL works here and leaves no pump alive,
  // so the refusal below can come from the thread alone.
  auto first = start_sdl("game thread", 64, 64, hidden_settings());
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(first) << first.error().message;
  release_sdl(*first);
  // Stays empty if the other thread does manage to start SDL, and the comparison at the end then
  // fails.
  std::optional<std::string> error;
  std::thread other([&] {
    auto started = start_sdl("other thread", 64, 64, hidden_settings());
    if (!started) error = started.error().message;
  });
  // The join must come before the read of error: it orders the other thread's write ahead of it
  // and keeps the captured reference valid.
  other.join();
  EXPECT_EQ(error, "SDL can only be started from the game thread");
}

// Hidden runs stay windowed unless ZUK_HIDDEN_FULL; full screen is one pixel
// taller than the display and switching back restores the exact placement.
TEST(WindowStart, PlacementAndTitles) {
  struct Case {
    const char* name;
    SdlStartSettings settings;
    const char* title;
    uint32_t full_screen;
  };
  const Case cases[] = {
      {"hidden", hidden_settings(), "game", 0},
      {"hidden full", hidden_settings(1, true), "game", 1},
      {"player 2", hidden_settings(2), "game - PLAYER 2", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStdout();
    auto sdl = start_sdl("game", 640, 480, c.settings);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(sdl) << sdl.error().message;
    EXPECT_STREQ(SDL_GetWindowTitle(sdl->window), c.title);
    EXPECT_EQ(sdl->full_screen.on, c.full_screen);
    // Released in each round, since a living pump would make the next row's start fail.
    release_sdl(*sdl);
  }
}

TEST(WindowStart, FullScreenCoversTheDisplayAndSwitchesBackExactly) {
  testing::internal::CaptureStdout();
  auto sdl = start_sdl("game", 640, 480, hidden_settings());
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(sdl) << sdl.error().message;
  // An uneven place and size, set after start-up, so that going back to the 640 x 480 it was
  // started with would not pass for a true restore.
  SDL_SetWindowPosition(sdl->window, 37, 53);
  SDL_SetWindowSize(sdl->window, 700, 500);
  auto placement = [&] {
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(sdl->window, &x, &y);
    SDL_GetWindowSize(sdl->window, &w, &h);
    return std::array<int, 4>{x, y, w, h};
  };
  toggle_full_screen(*sdl);
  EXPECT_EQ(placement(), (std::array<int, 4>{0, 0, 1920, 1081}));
  // The border goes with the first toggle and must return with the second; the placement alone
  // would not show that.
  EXPECT_EQ(SDL_GetWindowFlags(sdl->window) & SDL_WINDOW_BORDERLESS, uint32_t(SDL_WINDOW_BORDERLESS));
  toggle_full_screen(*sdl);
  EXPECT_EQ(placement(), (std::array<int, 4>{37, 53, 700, 500}));
  EXPECT_EQ(SDL_GetWindowFlags(sdl->window) & SDL_WINDOW_BORDERLESS, 0u);
  release_sdl(*sdl);
}

TEST(WindowStart, AHiddenRunOnlyLogsMouseCapture) {
  testing::internal::CaptureStdout();
  auto sdl = start_sdl("game", 64, 64, hidden_settings());
  ASSERT_TRUE(sdl) << sdl.error().message;
  // Ends the capture of the start-up lines, so that the next capture holds the mouse lines alone.
  testing::internal::GetCapturedStdout();
  setenv("ZUK_INPUTLOG", "", 1);
  testing::internal::CaptureStdout();
  set_mouse_capture(*sdl, true);
  // Asking for the state it already has prints nothing: three calls, two lines.
  set_mouse_capture(*sdl, true);
  set_mouse_capture(*sdl, false);
  const std::string lines = testing::internal::GetCapturedStdout();
  unsetenv("ZUK_INPUTLOG");
  EXPECT_EQ(lines, "input: mouse would be captured\ninput: mouse would be let go\n");
  // SDL's relative mode stays off, so the hidden run didn't really take the mouse.
  EXPECT_EQ(SDL_GetRelativeMouseMode(), SDL_FALSE);
  release_sdl(*sdl);
}

// Run with ZUK_RENDER_SCALE=5 in a process of its own: start-up's --scale=
// wins over the variable.
TEST(PresetScaleEnv, TheCommandLineScaleWins) {
  // Comes before open_window, which settles the scale. The value outlives this test, one reason
  // for the separate process.
  set_render_scale(3);
  RuntimeState& state = clean_test_state();
  testing::internal::CaptureStdout();
  auto opened = open_window(0);
  const std::string lines = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(opened) << opened.error().message;
  store_window(state, std::move(*opened));
  // The line breaks on both sides make this match the whole line, not part of another.
  EXPECT_NE(lines.find("\nrender scale: 3\n"), std::string::npos) << lines;
  close_window(state);
}

}  // namespace
}  // namespace zuk::run
