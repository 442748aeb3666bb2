/*
 * Checks the small decisions setup takes before compiling: how many jobs to run, what each object
 * file is called, which C files are compiled and which clang does it. The first two are plain
 * value tables. The other two work on a fresh temporary folder and add files step by step, asking
 * the same function again after each step. The compiler lookup also changes PATH for the whole
 * process, so the old value is saved and put back.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "main_setup.h"
#include "platform/files.h"
#include "prepare/stand_ins.h"
#include "support/ipa_builder.h"

namespace zuk {
namespace {

TEST(JobCountTest, UnsignedDecimalOnly) {
  // An empty count means the text is refused. One leading plus is accepted, but blanks, a minus
  // and a hex prefix are not.
  struct Case {
    std::string text;
    std::optional<uint64_t> count;
  };
  const std::vector<Case> cases = {
      {"0", 0},
      {"+3", 3},
      {"12", 12},
      {"007", 7},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},
      {"-3", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++3", std::nullopt},
      {"3 ", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_job_count(c.text), c.count);
  }
  // The default isn't a fixed number, so just its bounds of 1 and 8 are checked.
  uint64_t jobs = default_jobs();
  EXPECT_GE(jobs, 1u);
  EXPECT_LE(jobs, 8u);
}

TEST(ObjectNameTest, AtLeastThreeDigits) {
  // Three digits is a minimum width, not a limit: 42 is padded to 042, while 1000 keeps its four
  // digits instead of being cut.
  EXPECT_EQ(object_name(0), "000.o");
  EXPECT_EQ(object_name(42), "042.o");
  EXPECT_EQ(object_name(999), "999.o");
  EXPECT_EQ(object_name(1000), "1000.o");
}

TEST(SourceListTest, LowerCaseCFilesInPathOrderThenTheRuntime) {
  auto folder = test::fresh_temp_folder("source-list");
  ASSERT_TRUE(folder);
  const std::filesystem::path game = *folder / "game";
  const std::filesystem::path release = *folder / "release";

  // The game folder doesn't exist yet, which is an error. An existing but empty recomp folder
  // isn't one: the list then holds just the runtime source.
  auto missing = source_list(release, game);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "No such file or directory");

  ASSERT_TRUE(platform::create_folders(game / "recomp"));
  auto empty = source_list(release, game);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, std::vector<std::filesystem::path>{release / "runtime" / "rc_runtime.c"});

  // Created out of order, so the sorted result can't come from creation order. Upper case sorts
  // first (Z before r), and the bare name .c counts as a name without an extension.
  for (const char* name : {"rc_table.c", "rc_funcs_010.c", "x.C", "rc_funcs_002.c", "images.json", "Z.c", "c", ".c",
                           "a.c.txt"}) {
    ASSERT_TRUE(test::write_text(game / "recomp" / name, ""));
  }
  auto sources = source_list(release, game);
  ASSERT_TRUE(sources);
  const std::vector<std::filesystem::path> expected = {
      game / "recomp" / "Z.c",       game / "recomp" / "rc_funcs_002.c",   game / "recomp" / "rc_funcs_010.c",
      game / "recomp" / "rc_table.c", release / "runtime" / "rc_runtime.c",
  };
  EXPECT_EQ(*sources, expected);
}

TEST(FindCompilerTest, OptionThenReleaseThenSystem) {
  auto folder = test::fresh_temp_folder("find-compiler");
  ASSERT_TRUE(folder);
  const std::filesystem::path release = *folder / "release";
  const std::filesystem::path bundled = release / "clang" / "bin" / "clang";
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";

  // The path after --cc= comes back as given, although no such file exists.
  auto given = find_compiler(std::vector<std::string>{"zuk-prepare", "--cc=./no/such/cc"}, release);
  ASSERT_TRUE(given);
  EXPECT_EQ(*given, "./no/such/cc");

  const std::vector<std::string> none = {"zuk-prepare"};
  ASSERT_TRUE(test::write_script(*folder / "bin" / "clang", "exit 0"));
  setenv("PATH", (*folder / "bin").c_str(), 1);
  auto system = find_compiler(none, release);
  setenv("PATH", "/nonexistent", 1);
  auto nothing = find_compiler(none, release);
  ASSERT_TRUE(test::write_script(bundled, "exit 0"));
  auto release_own = find_compiler(none, release);
  setenv("PATH", saved_path.c_str(), 1);

  // PATH is restored by now, so a fatal failure from here on can't leak the changed value into
  // later tests of this process.
  ASSERT_TRUE(system);
  EXPECT_EQ(*system, *folder / "bin" / "clang");
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().message, bundled.string() + " not found (is the release complete?)");
  ASSERT_TRUE(release_own);
  EXPECT_EQ(*release_own, bundled);
}

}  // namespace
}  // namespace zuk
