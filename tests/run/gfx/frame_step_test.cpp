// The frame step and the run loop with a real window: screenshots at the
// frame limit and at the shot frames, the capture asked for one frame
// early, in-between presents, and a close that ends the pass before its
// input.

#include <SDL.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/ctl.h"
#include "gfx_fixture.h"
#include "input/navigation.h"
#include "objc/objc_state.h"
#include "system/os.h"
#include "uikit/frame_step.h"
#include "uikit/run_loop.h"

namespace zuk::run::test {
namespace {

// Gives each test an output folder of its own, named after the test, so that files() can compare a
// folder's whole contents and a shot written by one test never counts for another.
class FrameStepTest : public WindowTest {
 protected:
  // The base opens the window and sets the pointer behind state() and window(), so it comes first.
  // The folder is deleted before it is created, or bitmaps left by an earlier run would show up in
  // files().
  void SetUp() override {
    WindowTest::SetUp();
    folder_ = std::filesystem::path(ZUK_GL_TEST_OUTPUT) / "frame_step" /
              testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }

  // The game's presentRenderbuffer:.
  void present() {
    Cpu cpu = running_cpu({});
    EXPECT_EQ(present_renderbuffer(state(), cpu, HostCall{}), 1u);
  }

  // Sorted because directory_iterator gives its entries in no fixed order, while the tests compare
  // whole vectors.
  std::vector<std::string> files() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<std::string> notes() { return last_exit_notes(state(), SIZE_MAX); }

  std::filesystem::path folder_;
};

TEST_F(FrameStepTest, TheFrameLimitAsksForItsCaptureOneFrameEarlyAndSavesIt) {
  const std::string out = (folder_ / "out.bmp").string();
  state().core.frame_limit = 100;
  state().core.screenshot = out;
  // From 98, two presents are enough: the first reaches 99 and only sets capture_next, the second
  // reaches the limit of 100, saves out.bmp, asks to quit and clears capture_next.
  window().frames_presented = 98;
  present();
  EXPECT_EQ(window().frames_presented.load(), 99u);
  EXPECT_EQ(window().capture_next, 1);
  EXPECT_FALSE(quit_requested(state()));
  EXPECT_TRUE(files().empty());
  present();
  EXPECT_EQ(files(), std::vector<std::string>{"out.bmp"});
  EXPECT_EQ(notes(), std::vector<std::string>{fmt::format("saved frame 100 to {}", out)});
  EXPECT_TRUE(quit_requested(state()));
  EXPECT_EQ(window().capture_next, 0);
  // Every later step asks again; its shot has no capture behind it.
  present();
  EXPECT_EQ(notes().back(), "screenshot: no frame was captured for this screenshot");
}

TEST_F(FrameStepTest, ShotFramesAndConsoleShotsWriteTheirFiles) {
  struct Case {
    const char* name;
    bool screenshot;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"with --screenshot=", true, {"console.bmp", "out_5.bmp", "out_9.bmp"}},
      {"without", false, {"console.bmp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    state().core.shot_frames = {5, 9};
    state().core.screenshot = c.screenshot ? std::optional((folder_ / "out.bmp").string()) : std::nullopt;
    // Both cases share one window, so the count goes back to 0 for frames 5 and 9 to come round
    // again.
    window().frames_presented = 0;
    // A command file is read on from where it was left: one file per case.
    const std::filesystem::path commands = folder_.string() + (c.screenshot ? "_with.txt" : "_without.txt");
    // The temporary stream is destroyed at the end of this statement, so the command is in the
    // file before the next call reads it. The 4 passed there and the 3 written here add up to the
    // console's frame 7.
    std::ofstream(commands) << "shot " << (folder_ / "console.bmp").string() << " 3\n";
    run_ctl_commands_from(state(), 4, commands.string());
    std::filesystem::remove(commands);
    std::vector<int> captures;
    for (int k = 0; k < 12; ++k) {
      present();
      // Element k holds what frame k + 1 left behind: element 3 is 1 because frame 4 asked for the
      // capture of frame 5.
      captures.push_back(window().capture_next);
    }
    EXPECT_EQ(files(), c.expected);
    // Asked at frames 4 (for 5) and 8 (for 9), and 6 for the console's 7.
    const std::vector<int> expected_captures =
        c.screenshot ? std::vector<int>{0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0} : std::vector<int>{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(captures, expected_captures);
    for (const std::string& note : notes()) ADD_FAILURE() << note;
  }
}

TEST_F(FrameStepTest, AnInBetweenFramePresentsOnly) {
  // With a limit of 0 the first counted frame already asks to quit. The in-between present must
  // therefore leave both frames_presented and the quit request alone, and the ordinary present
  // after it must set the request.
  state().core.frame_limit = 0;
  window().drawing_inbetween = 1;
  present();
  window().drawing_inbetween = 0;
  EXPECT_EQ(window().inbetween_presented.load(), 1u);
  EXPECT_EQ(window().frames_presented.load(), 0u);
  EXPECT_FALSE(quit_requested(state()));
  present();
  EXPECT_TRUE(quit_requested(state()));
}

TEST_F(FrameStepTest, AClosedWindowEndsThePassBeforeItsInput) {
  // A touch for frame 0 would be due in the very first pass. Finding it still queued afterwards
  // shows that the pass ended before its input was handled.
  state().uikit.scripted_touches = {ScriptedTouch{0, 0, TouchPhase::Began, 10, 10}};
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1);
  Cpu cpu = running_cpu({});
  run_main_loop(state(), cpu);
  EXPECT_EQ(notes(), std::vector<std::string>{"window closed"});
  EXPECT_EQ(state().uikit.scripted_touches.size(), 1u);
}

TEST_F(FrameStepTest, TheQuitDialogsYesEndsTheRunLoopAsACloseDoes) {
  InputState input;
  open_quit_dialog(input, 1.0);
  // Three steps on frames 1 to 3: key 80 is held, then key 40, which stays held from 1.1 to 1.3.
  // The dialog must reach state 2 before the run loop starts, because no SDL_QUIT is pushed here.
  input.held_keys = {80};
  handle_quit_dialog(state(), input, 1, 1.0);
  input.held_keys = {40};
  handle_quit_dialog(state(), input, 2, 1.1);
  handle_quit_dialog(state(), input, 3, 1.3);
  EXPECT_EQ(input.quit_dialog_state, 2);
  Cpu cpu = running_cpu({});
  run_main_loop(state(), cpu);
  EXPECT_EQ(notes(), std::vector<std::string>{"window closed"});
}

}  // namespace
}  // namespace zuk::run::test
