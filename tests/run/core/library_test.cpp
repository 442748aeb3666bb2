// Binding the compiled game library: the checks in their order and the exact
// failure texts, in process and as zuk-run reports them, and the trap flags
// start-up writes into the library's coverage map.

#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "run_fixture.h"
#include "runtime_fixture.h"

namespace zuk::run {
namespace {

using test::test_library;

// Text for a library that couldn't be loaded or lacks something binding needs: the path, the step
// that failed, then the hint to prepare the game.
std::string not_set_up(const std::filesystem::path& path, std::string_view what) {
  return fmt::format("{}: {} (the game isn't set up yet: run zuk-prepare)", path.string(), what);
}

std::string other_version(const std::filesystem::path& path) {
  return fmt::format("{}: made for another version of zuk-run (set up the game again)", path.string());
}

// One row per faulty fixture library. The expected text is a function of the path because the same
// row is checked at two paths: the fixture's own and rc_game.dll in a build folder.
struct BrokenLibrary {
  const char* library;
  std::function<std::string(const std::filesystem::path&)> expected;
  // Whether binding got as far as handing over the callbacks.
  bool init_called;
};

// Rows shared by the in-process test and the zuk-run test. The first two give the same text, so
// only init_called tells a refusal before rc_dll_init from a failure reported by it.
const std::vector<BrokenLibrary>& broken_libraries() {
  static const std::vector<BrokenLibrary> cases = {
      {"cpu_size_library", other_version, false},
      {"init_fails_library", other_version, true},
      {"no_trap_library", [](const auto& p) { return not_set_up(p, "GetProcAddress failed"); }, true},
      {"null_coverage_library", [](const auto& p) { return not_set_up(p, "rc_cov_ptr gave no coverage map"); }, true},
  };
  return cases;
}

TEST(GameLibraryBinding, BrokenLibrariesGiveTheirTexts) {
  for (const auto& c : broken_libraries()) {
    SCOPED_TRACE(c.library);
    auto path = test_library(c.library);
    auto bound = bind_game_library(path);
    ASSERT_FALSE(bound.ok());
    EXPECT_EQ(bound.error().message, c.expected(path));
  }
}

TEST(GameLibraryBinding, AMissingOrForeignFileIsNotSetUp) {
  auto folder = test::make_build_folder("not-a-library", "", "");
  test::write_file(folder / "rc_game.dll", "not a shared library");
  // A path that doesn't exist and a file that is plain text both fail at the load step, so they
  // share one text.
  for (auto path : {folder / "missing" / "rc_game.dll", folder / "rc_game.dll"}) {
    SCOPED_TRACE(path.string());
    auto bound = bind_game_library(path);
    ASSERT_FALSE(bound.ok());
    EXPECT_EQ(bound.error().message, not_set_up(path, "LoadLibraryExW failed"));
  }
}

TEST(GameLibraryBinding, AGoodLibraryGivesItsLookupTrapAndCoverage) {
  auto bound = bind_game_library(test_library("good_library"));
  ASSERT_TRUE(bound.ok()) << bound.error().message;
  ASSERT_NE(bound->coverage, nullptr);
  // The lookup answers for exact function addresses: the fixture has one at 0x1000, and 0x1004
  // gives null rather than the nearest function.
  EXPECT_NE(bound->rc_lookup(0x1000), nullptr);
  EXPECT_EQ(bound->rc_lookup(0x1004), nullptr);
  Cpu cpu{};
  bound->rc_trap(&cpu, 0x1234, 2);
  EXPECT_EQ(cpu.stop_kind, 2u);
  EXPECT_EQ(cpu.stop_address, 0x1234u);
}

TEST(GameLibraryBindingDeathTest, UseBeforeBindingStops) {
  // The statement runs in a child process, so the exit doesn't end the test run. The anchors make
  // any further output on stderr a failure.
  EXPECT_EXIT(game_library(), testing::ExitedWithCode(1), "^game code not loaded\n$");
}

TEST(GameLibraryBinding, ZukRunReportsEachFailureAndCreatesNothing) {
  for (const auto& c : broken_libraries()) {
    SCOPED_TRACE(c.library);
    auto folder = test::make_build_folder(c.library, c.library, test::fixture_image_list());
    auto before = test::folder_listing(folder);
    auto run = test::run_zuk({folder.string()});
    EXPECT_EQ(run.exit_code, 1);
    // The kind table line goes to stdout before binding, so it is there even when the library is
    // refused.
    EXPECT_EQ(run.out, fmt::format("{}\n", test::KIND_TABLE_LINE));
    // The fixture prints this from rc_dll_init, which shows how far binding got. It comes before
    // the error text on stderr.
    std::string marker = c.init_called ? "test library: rc_dll_init\n" : "";
    EXPECT_EQ(run.err, marker + c.expected(folder / "rc_game.dll") + "\n");
    EXPECT_EQ(test::folder_listing(folder), before);
  }
}

TEST(TrapFlags, TracedAddressesParseLeniently) {
  struct Case {
    const char* text;
    std::set<uint32_t> expected;
  };
  // Entries are hexadecimal with or without 0x, and a bad one is dropped without ending the list.
  // In the second row 0x0x1f and +1F both give 0x1f, while 0X10 is dropped. 100000000 doesn't fit
  // in 32 bits.
  const std::vector<Case> cases = {
      {"0x1000, 0x500000,zz", {0x1000, 0x500000}},
      {" 0x0x1f ,+1F,0X10,", {0x1f}},
      {"ffffffff,100000000", {0xffffffff}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_traced_functions(c.text), c.expected);
  }
}

TEST(TrapFlags, OnlyAddressesWithACoverageByteAreFlagged) {
  // One byte stands for two guest addresses. 0x1001 lands in byte 0x800 and 0x3fffff in byte
  // 0x1fffff, while 0x500000 has no byte and must be skipped. All bytes start with the ran bit so
  // that a plain store in place of an OR shows up.
  std::vector<uint8_t> coverage(COVERAGE_LIMIT / 2, COVERAGE_RAN);
  flag_trap_entries(coverage.data(), parse_traced_functions("0x1001, 0x500000, 0x3fffff"));
  std::set<size_t> flagged;
  for (size_t i = 0; i < coverage.size(); ++i) {
    EXPECT_EQ(coverage[i] & COVERAGE_RAN, COVERAGE_RAN) << "byte " << i << " lost its ran bit";
    if (coverage[i] & COVERAGE_TRAP) flagged.insert(i);
  }
  std::set<size_t> expected = {0x800, 0x1fffff};
  // Hooked functions are flagged whether or not they are traced.
  for (uint32_t address : hooked_functions()) expected.insert(address / 2);
  EXPECT_EQ(flagged, expected);
  // Spot checks of the hook list: first and last groups, the one above 1 MiB.
  for (uint32_t address : {0x2912Cu, 0x290ECu, 0x10AAECu, 0xA95DCu, 0xD3B38u}) {
    EXPECT_TRUE(flagged.contains(address / 2)) << std::hex << address;
  }
}

TEST(TrapFlags, TheTracedSetIsReplacedWhole) {
  replace_traced_functions({0x10, 0x20});
  // The second call must drop 0x10, not merge the two sets.
  replace_traced_functions({0x30});
  EXPECT_FALSE(is_traced_function(0x10));
  EXPECT_TRUE(is_traced_function(0x30));
}

}  // namespace
}  // namespace zuk::run
