// The frame step without a window: ZUK_WATCH pieces and their reads, the
// stall, the frame limit at frame 0 and the thread turn after a present.

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gfx/gfx_state.h"
#include "system/os.h"
#include "system/threads.h"
#include "uikit/frame_step.h"
#include "uikit_fixture.h"

namespace zuk::run {
namespace {

// Tests memory watches and the frame step around them. A piece of text is parsed into a spot,
// which read_watch turns into a value or nothing, and watch_lines prints the values that are new
// or changed. spot_text flattens a parsed spot into one string so that a table can compare all its
// fields at once. The later tests drive the whole step, directly or through a present, and the two
// Env tests need their environment variable set before the run.
std::string spot_text(const std::optional<WatchSpot>& spot) {
  if (!spot) return "skipped";
  return fmt::format("{}{}{:#x}+{:#x}", spot->byte ? "b:" : "", spot->follow ? "*" : "", spot->address, spot->offset);
}

TEST(WatchPieces, ReadAsHexWithTheirForms) {
  struct Case {
    const char* piece;
    const char* expected;
  };
  // Without a star a leading plus belongs to the number, so +20 is address 0x20. After a star, the
  // plus that follows the address starts the offset, and one more plus is tolerated. The limit is
  // on the value and not on the digits: leading zeros are fine, but 100000000 is 2^32 and one too
  // large for 32 bits.
  const Case cases[] = {
      {"1000", "0x1000+0x0"},
      {"b:0x1000", "b:0x1000+0x0"},
      {"*1000+10", "*0x1000+0x10"},
      {"b:*0x1000+0x10", "b:*0x1000+0x10"},
      {"*+1000", "*0x1000+0x0"},
      {"*1000++10", "*0x1000+0x10"},
      {"0x0x20", "0x20+0x0"},
      {"+20", "0x20+0x0"},
      {"00000000000FFFFFFFD", "0xfffffffd+0x0"},
      {"FFFFFFFD", "0xfffffffd+0x0"},
      {"-20", "skipped"},
      {"+", "skipped"},
      {"", "skipped"},
      {"100000000", "skipped"},
      {"*1000+", "skipped"},
      {"*1000+100000000", "skipped"},
      {"b:", "skipped"},
      {"*", "skipped"},
      {"12g", "skipped"},
      {" 20", "skipped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.piece);
    EXPECT_EQ(spot_text(parse_watch_piece(c.piece)), c.expected);
  }
}

struct WatchFixture : UikitFixture {
  // The base class is constructed first, so state exists by the time this reference is bound.
  const GuestMemory& memory = state.core.memory;

  WatchFixture() {
    // The top of guest memory and its bottom hold a word that wraps.
    memory.write_u8(0xFFFFFFFD, 0x11);
    memory.write_u8(0xFFFFFFFE, 0x22);
    memory.write_u8(0xFFFFFFFF, 0x33);
    memory.write_u8(0, 0x44);
    // A pointer to follow: *1000+10 reads 0x2000 here, adds 0x10 and finds 0xCAFE at 0x2010.
    memory.write_u32(0x1000, 0x2000);
    memory.write_u32(0x2010, 0xCAFE);
    memory.write_u8(0x3000, 0x7F);
    // A null pointer: following it gives no value, whatever the offset.
    memory.write_u32(0x4000, 0);
    memory.write_u8(0x6000, 0);
  }
};

TEST(WatchPieces, ReadsWrapAtTheTopOfGuestMemory) {
  WatchFixture f;
  f.memory.write_u32(0x5000, 0xFFFFFFFD);
  // 0xFFFFF000 + 0x3010 is 0x100002010, which wraps to 0x2010, where the fixture keeps 0xCAFE.
  f.memory.write_u32(0xFFFFFFF0, 0xFFFFF000);
  f.memory.write_u32(0x44332211, 0x600D);
  struct Case {
    const char* piece;
    std::optional<uint32_t> expected;
  };
  const Case cases[] = {
      {"FFFFFFFD", 0x44332211},
      {"b:FFFFFFFF", 0x33},
      {"*1000+10", 0xCAFE},
      {"b:3000", 0x7F},
      // The pointer word itself wraps.
      {"*FFFFFFFD", 0x600D},
      // The followed pointer points at the top.
      {"*5000", 0x44332211},
      {"b:*5000+2", 0x33},
      // Pointer plus offset wraps to the bottom.
      {"*FFFFFFF0+3010", 0xCAFE},
      {"*4000", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.piece);
    auto spot = parse_watch_piece(c.piece);
    // The spot is dereferenced below, so a piece that fails to parse ends the test here.
    ASSERT_TRUE(spot);
    EXPECT_EQ(read_watch(f.memory, *spot), c.expected);
  }
}

TEST(WatchPieces, AValueIsPrintedFirstAndThenOnlyWhenItChanges) {
  WatchFixture f;
  std::vector<WatchEntry> entries = watch_entries("b:0x6000,*4000+10,,-20,FFFFFFFD,*1000+10");
  // The empty piece and -20 keep their entries but print nothing. Neither does *4000+10 while its
  // pointer is null.
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(watch_lines(f.memory, 0, entries),
            (std::vector<std::string>{"watch f0 b:0x6000 = 0x0", "watch f0 FFFFFFFD = 0x44332211",
                                      "watch f0 *1000+10 = 0xcafe"}));
  EXPECT_TRUE(watch_lines(f.memory, 1, entries).empty());
  f.memory.write_u8(0x6000, 0x01);
  // The pointer is no longer null, so this watch prints for the first time, in frame 2.
  f.memory.write_u32(0x4000, 0x2000);
  f.memory.write_u8(0, 0x55);
  EXPECT_EQ(watch_lines(f.memory, 2, entries),
            (std::vector<std::string>{"watch f2 b:0x6000 = 0x1", "watch f2 *4000+10 = 0xcafe",
                                      "watch f2 FFFFFFFD = 0x55332211"}));
  // The pointer moves: the watched word is read past its new target.
  f.memory.write_u32(0x3010, 0xBEEF);
  f.memory.write_u32(0x1000, 0x3000);
  EXPECT_EQ(watch_lines(f.memory, 3, entries), std::vector<std::string>{"watch f3 *1000+10 = 0xbeef"});
  EXPECT_TRUE(watch_entries("").empty());
}

TEST(FrameStep, WithoutAWindowTheStepRunsAtFrameZeroAndTheNextThreadRuns) {
  RuntimeState& state = clean_test_state();
  HostGameCode code;
  std::vector<std::string> log;
  code.add(0x7000, [&](Cpu&) {
    log.push_back("worker");
    yield_to_next_fiber(state);
    log.push_back("worker again");
  });
  ASSERT_NE(create_guest_thread(state, 0x7000, 0), 0u);
  // The first step is frame 0 and already reaches this limit, which is why one present requests
  // the quit.
  state.core.frame_limit = 0;
  state.core.screenshot = "out.bmp";
  state.core.shot_frames = {0};
  Cpu cpu = running_cpu({});
  EXPECT_EQ(present_renderbuffer(state, cpu, HostCall{}), 1u);
  // Had creating the thread run it, the present would have resumed it and logged its second line
  // as well.
  EXPECT_EQ(log, std::vector<std::string>{"worker"});
  EXPECT_TRUE(quit_requested(state));
  // No window: nothing to save and nothing noted.
  for (const std::string& note : last_exit_notes(state, SIZE_MAX)) EXPECT_TRUE(note.starts_with("thread")) << note;
  // The quit request does not keep a further present from giving the worker its turn.
  EXPECT_EQ(present_renderbuffer(state, cpu, HostCall{}), 1u);
  EXPECT_EQ(log, (std::vector<std::string>{"worker", "worker again"}));
}

// Run with ZUK_WATCH set.
TEST(FrameWatchEnv, EachStepPrintsTheWatchesThatChanged) {
  WatchFixture f;
  testing::internal::CaptureStdout();
  frame_step(f.state);
  f.memory.write_u8(0x3000, 0x80);
  frame_step(f.state);
  // Nothing has changed since the last step, so this one prints nothing. With no window the frame
  // number stays 0 throughout.
  frame_step(f.state);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "watch f0 b:3000 = 0x7f\nwatch f0 FFFFFFFD = 0x44332211\nwatch f0 *1000+10 = 0xcafe\n"
            "watch f0 b:3000 = 0x80\n");
}

// Run with ZUK_STALL=1:250: the host sleeps in the step of frame 1 only.
TEST(FrameStallEnv, TheStepOfItsFrameSleeps) {
  RuntimeState& state = clean_test_state();
  std::vector<double> sleeps;
  state.uikit.clock.sleep = [&](double seconds) { sleeps.push_back(seconds); };
  frame_step(state);
  EXPECT_TRUE(sleeps.empty());
  auto window = std::make_unique<GfxWindow>();
  window->frames_presented = 1;
  state.gfx.window = window.get();
  frame_step(state);
  window->frames_presented = 2;
  frame_step(state);
  // The state outlives the local window, so its pointer is cleared before the window is destroyed.
  state.gfx.window = nullptr;
  EXPECT_EQ(sleeps, std::vector<double>{0.25});
}

}  // namespace
}  // namespace zuk::run
