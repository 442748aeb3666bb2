// A run whose game keeps sending a message nobody answers, ended by the
// watchdog: the report it prints meanwhile.

#include <regex>

#include <gtest/gtest.h>

#include "hand_game.h"
#include "run_fixture.h"

namespace zuk::run {
namespace {

TEST(ObjcWatchdog, TheReportOfAGameThatKeepsMissingPrintsWhileItRuns) {
  auto folder = test::make_hand_game_folder("objc_watchdog", "keep_missing_library", {"_objc_msgSend"});
  auto run = test::run_zuk({folder.string(), "--watchdog=1", "--mute"});
  EXPECT_EQ(run.exit_code, 2) << run.err;
  const std::vector<std::string> lines = test::lines_of(run.out);
  auto heading = std::find(lines.begin(), lines.end(), "Objective-C: 0 game classes, 0 Apple classes made natively");
  ASSERT_NE(heading, lines.end()) << run.out;
  ASSERT_GE(lines.end() - heading, 4) << run.out;
  EXPECT_EQ(heading[-1], "");
  EXPECT_EQ(heading[1], "Methods with no native version yet: 2 (first-use order):");
  // The class is a root of the game's own, with no +initialize to find.
  EXPECT_EQ(heading[2], "    0        1 calls  first from 0x5058  +[Looper initialize]  (receiver Looper)");
  EXPECT_TRUE(std::regex_match(
      heading[3], std::regex(R"(    1 +[1-9]\d* calls  first from 0x5058  -\[Looper spin\]  \(receiver Looper\))")))
      << heading[3];
}

}  // namespace
}  // namespace zuk::run
