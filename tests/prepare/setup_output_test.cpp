/*
 * Checks what setup reads from its command line and what it writes for others to read: option
 * values, progress lines, version stamps and the log. Option and progress checks are pure value
 * tables. Stamp and log checks use a temporary folder and read the files back. The log is state
 * shared by log_line and report_progress between open_log and close_log, so the order of calls in
 * that test is itself what is tested.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/text_file.h"
#include "main_setup.h"
#include "platform/files.h"
#include "support/ipa_builder.h"

namespace zuk {
namespace {

// A file that can't be read yields its error message in angle brackets, so a failed comparison
// shows the reason instead of an empty string.
std::string read_text(const std::filesystem::path& path) {
  auto bytes = platform::read_whole_file(path);
  if (!bytes) return "<" + bytes.error().message + ">";
  return std::string(bytes->begin(), bytes->end());
}

// ASSERT_TRUE needs a function returning void, and on failure it leaves just this helper; the
// calling test goes on.
void write_text(const std::filesystem::path& path, std::string_view text) {
  ASSERT_TRUE(write_text_file(path, text));
}

// The name must match up to the equals sign, so --ipax=1 isn't taken for ipa. The value starts
// after the first equals sign and may hold more: --cc=a=b gives a=b. An empty value is still a
// value, unlike an absent option.
TEST(SetupOptionsTest, FirstMatchingArgumentWins) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string option;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"first of two", {"zuk-prepare", "--out=a", "--out=b"}, "out", "a"},
      {"empty value", {"zuk-prepare", "--ipa="}, "ipa", ""},
      {"no equals sign", {"zuk-prepare", "--ipa", "game.ipa"}, "ipa", std::nullopt},
      {"single dash", {"zuk-prepare", "-ipa=x"}, "ipa", std::nullopt},
      {"longer name is another option", {"zuk-prepare", "--ipax=1", "--ipa=2"}, "ipa", "2"},
      {"value holding an equals sign", {"zuk-prepare", "--cc=a=b"}, "cc", "a=b"},
      {"program path searched too", {"--jobs=3", "--jobs=4"}, "jobs", "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(arg_value(c.args, c.option), c.expected);
  }
}

TEST(SetupProgressTest, FractionClampedToThreeDecimals) {
  struct Case {
    double fraction;
    std::string expected;
  };
  // Not-a-number compares false with every bound, so an ordinary clamp could let it through; it
  // has to come out as 0.000. The sums are shares of a larger step: 0.82 + 0.18 * 0.5 gives 0.910.
  const std::vector<Case> cases = {
      {-0.5, "progress 0.000 Linking"},
      {1.2, "progress 1.000 Linking"},
      {0.25, "progress 0.250 Linking"},
      {0.82 + 0.18 * 0.5, "progress 0.910 Linking"},
      {0.06 + 0.02 * 1, "progress 0.080 Linking"},
      {std::numeric_limits<double>::quiet_NaN(), "progress 0.000 Linking"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(progress_line(c.fraction, "Linking"), c.expected);
  }
}

TEST(SetupStampTest, CurrentOnlyWithTheVersionText) {
  auto folder = test::fresh_temp_folder("setup-stamp");
  ASSERT_TRUE(folder);
  struct Case {
    std::string name;
    std::optional<std::string> content;
    bool current;
  };
  const std::vector<Case> cases = {
      {"exact", "zuk-prepare 1.0.0", true},
      {"blanks and line breaks around", " \r\nzuk-prepare 1.0.0\n\t", true},
      {"another version", "zuk-prepare 1.0.1", false},
      {"empty", "", false},
      {"not text", std::string("zuk-prepare 1.0.0\xff"), false},
      {"missing", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one path, so the file of the case before is removed first. Without that, the
    // "missing" case would find the stamp written by "not text". The first round has nothing to
    // remove, hence the ignored result.
    std::filesystem::path stamp = *folder / "stamp";
    (void)platform::remove_file(stamp);
    if (c.content) write_text(stamp, *c.content);
    EXPECT_EQ(version_file_current(stamp), c.current);
  }
  // A folder of that name is no stamp.
  ASSERT_TRUE(platform::create_folders(*folder / "dir.version"));
  EXPECT_FALSE(version_file_current(*folder / "dir.version"));
}

TEST(SetupLogTest, HeaderLinesAndFreshLogPerRun) {
  auto folder = test::fresh_temp_folder("setup-log");
  ASSERT_TRUE(folder);
  const std::vector<std::string> args = {"/rel/zuk-prepare", "--ipa=/d/game.ipa", "stray"};

  // With no log open the line is dropped; it must not turn up in the log opened next.
  log_line("before any log");
  open_log(*folder, args);
  log_line("> \"cc\"");
  log_line("");
  report_progress(0.5, "Linking");
  close_log();
  log_line("after the log");
  EXPECT_EQ(read_text(*folder / "prepare.log"),
            "zuk-prepare 1.0.0 /rel/zuk-prepare --ipa=/d/game.ipa stray\n"
            "> \"cc\"\n"
            "\n"
            "progress 0.500 Linking\n");

  // Opening again in the same folder replaces the old log instead of adding to it.
  open_log(*folder, std::vector<std::string>{"zuk-prepare"});
  close_log();
  EXPECT_EQ(read_text(*folder / "prepare.log"), "zuk-prepare 1.0.0 zuk-prepare\n");

  // A game folder that can't hold a log leaves logging off without a word.
  open_log(*folder / "missing", args);
  log_line("nowhere");
  close_log();
  EXPECT_FALSE(platform::is_file(*folder / "missing" / "prepare.log"));
}

}  // namespace
}  // namespace zuk
