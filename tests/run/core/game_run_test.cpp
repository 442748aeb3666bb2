// Whole runs of the hand-made game: initialisers, main, the exit reports,
// --strict, ZUK_CALLLOG and ZUK_FNTEST.

#include <cstdlib>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "hand_game.h"
#include "run_fixture.h"
#include "runtime_fixture.h"

namespace zuk::run {
namespace {

using test::make_hand_game_folder;
using test::expect_lines;
using test::lines_of;
using test::run_zuk;

TEST(GameRun, FntestItemsReadAsHex) {
  struct Case {
    const char* text;
    std::vector<FntestItem> items;
  };
  // An item without a colon, like "zz" or an empty one, is dropped. With a colon it is kept: an
  // unreadable address or argument reads as 0, and an empty argument list becomes a single 0.
  // Spaces and a repeated 0x are accepted.
  const Case cases[] = {
      {"0x1234:1,2;zz", {{0x1234, {1, 2}}}},
      {" 0x0x50c0 : 0xa , ff ;9:", {{0x50C0, {0xA, 0xFF}}, {9, {0}}}},
      {"nothing:x,1;;:", {{0, {0, 1}}, {0, {0}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto items = parse_fntest(c.text);
    ASSERT_EQ(items.size(), c.items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].address, c.items[i].address);
      EXPECT_EQ(items[i].args, c.items[i].args);
    }
  }
}

// The lines up to the first image's load line are the start-up's.
std::vector<std::string> startup_lines(const std::filesystem::path& folder) {
  // These are five lines, so the tests below that index into the output find the initialisers'
  // line at 5 and the first line after it at 6. A line added here shifts all those indexes.
  return {
      test::KIND_TABLE_LINE,
      fmt::format("game code: {}/rc_game.dll", folder.string()),
      fmt::format("files: bundle /User/Applications/00000000-0000-0000-0000-ZUK-PORT0000/Hand.app from the .ipa "
                  "(read-only), home {}/home",
                  folder.string()),
      "loaded Hand.ipa at 0x4000",
      "linked: 0 to library exports, 6 to OS functions, 0 to Apple classes, 1 to 1 OS data symbols",
  };
}

TEST(GameRun, MainRunsAfterTheInitialisersAndTheReportsFollow) {
  auto folder = make_hand_game_folder("hand");
  auto run = run_zuk({folder.string(), "--mute"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // 'a' + 1000 x 4 + the initialiser's 300 + the missing function's 0.
  std::vector<std::string> expected = startup_lines(folder);
  // The order matters: the missing function is reported at the moment main calls it, while the
  // reason why the initialiser stopped is held back until main has returned. A stopped initialiser
  // does not keep main from running, and the exit code stays 0.
  const std::vector<std::string> rest = {
      "Hand.ipa: 1 static initialisers ran to the end, 1 stopped",
      "first call to missing OS function HandMissing from 0x507c",
      "main returned 4397",
      "  Hand.ipa initialiser 0x5020: reached untranslated code at 0x7000",
      "",
      "OS functions used: 6 (5 with a native version, 1 without), in first-use order:",
      "    0 native         1 calls  first from 0x5048  malloc",
      "    1 native         1 calls  first from 0x5054  strcpy",
      "    2 native         1 calls  first from 0x5068  qsort",
      "    3 native         1 calls  first from 0x5070  strlen",
      "    4 MISSING        1 calls  first from 0x507c  HandMissing",
      "    5 native         1 calls  first from 0x5088  free",
      "  call to 0x7000 (untranslated code): 1 times",
      "",
      "Objective-C: 0 game classes, 0 Apple classes made natively",
      "Methods with no native version yet: 0 (first-use order):",
      "files: 0 opened, 0 not found (first ones):",
      "input: 0 key presses, 0 controller button presses",
      "audio: 0 frames out, peak 0 (muted)",
      "thread 1: running",
      "heap: 0 KB in use",
      "end of run: main returned 4397",
  };
  expected.insert(expected.end(), rest.begin(), rest.end());
  expect_lines(run.out, expected);
  // The call log goes to the error stream, so without ZUK_CALLLOG nothing may appear there.
  EXPECT_EQ(run.err, "");
}

TEST(GameRun, StrictStopsMainAtTheMissingFunction) {
  auto folder = make_hand_game_folder("strict");
  auto run = run_zuk({folder.string(), "--strict"});
  // A strict stop is still an orderly end of the run: the exit code is 0 and the reason appears
  // twice, when main stops and again in the last line.
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const auto lines = lines_of(run.out);
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[6], "first call to missing OS function HandMissing from 0x507c");
  EXPECT_EQ(lines[7], "main stopped: OS function HandMissing has no native version yet");
  EXPECT_EQ(lines.back(), "end of run: main stopped: OS function HandMissing has no native version yet");
}

// Sets an environment variable for the runs of one test.
class ScopedEnv {
 public:
  // Only the pointer to the name is kept, so the name must outlive this object, as a string
  // literal does.
  ScopedEnv(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
  // This removes the variable instead of restoring an earlier value. It also runs when a failed
  // ASSERT leaves the test early, so the setting does not reach later tests.
  ~ScopedEnv() { unsetenv(name_); }

 private:
  const char* name_;
};

TEST(GameRun, TheCallLogShowsTheFirstCalls) {
  auto folder = make_hand_game_folder("calllog");
  // The object must exist before run_zuk starts, and the value 2 limits the log to the first two
  // of the run's OS calls.
  ScopedEnv log("ZUK_CALLLOG", "2");
  auto run = run_zuk({folder.string()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // Four argument registers are printed whatever the function takes, so the values after malloc's
  // single argument are just what the registers held.
  EXPECT_EQ(run.err,
            "call malloc(0x10, 0xf07fff80, 0xf07fff88, 0x0) lr=0x5048\n"
            "call strcpy(0x40000008, 0x6020, 0xf07fff88, 0x0) lr=0x5054\n");
}

TEST(GameRun, FntestCallsSingleFunctionsBeforeMain) {
  auto folder = make_hand_game_folder("fntest");
  // The three items are a function that returns, an address that gets no result line, and the
  // initialiser that stops at untranslated code. The arguments are hex even without 0x.
  ScopedEnv fntest("ZUK_FNTEST", "0x50c0:6020,6022;0x9999:1;0x5020:");
  auto run = run_zuk({folder.string()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const auto lines = lines_of(run.out);
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines[5], "Hand.ipa: 1 static initialisers ran to the end, 1 stopped");
  // 'd' - 'c'; then a function that stops keeps its stop kind.
  EXPECT_EQ(lines[6], "fntest 0x50c0([6020, 6022]) -> r0-r3 [1, 6022, 0, 0] halt 0");
  // The result for 0x5020 follows directly on that for 0x50c0, so 0x9999 printed nothing between
  // them. The empty argument list was passed as a single 0.
  EXPECT_EQ(lines[7], "fntest 0x5020([0]) -> r0-r3 [0, 0, 0, 0] halt 2");
  // Main still runs after a tested function has stopped, and reaches its missing function as
  // usual.
  EXPECT_EQ(lines[8], "first call to missing OS function HandMissing from 0x507c");
}

}  // namespace
}  // namespace zuk::run
