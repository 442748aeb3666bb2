// The plain sample game from its .ipa to the end of a run: `functions` on the
// game and its two libraries, `recompile` in mode all, the compile into
// rc_game.dll with setup's flags, then zuk-run on the folder. main's result
// is the host build's of the same source.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fixture_images.h"
#include "platform/files.h"
#include "platform/process.h"
#include "run_fixture.h"
#include "support/game_library.h"
#include "support/ipa_builder.h"

extern "C" int host_plain_main(int argc, char* argv[]);
extern "C" unsigned g_worker_exit_value;

namespace zuk {
namespace {

using test::expect_lines;
using test::lines_of;
using test::run_zuk;

// The lines of standard error less the address sanitizer's one warning
// about fiber switches, which a sanitizer build prints at the first one.
std::vector<std::string> errors_beside_the_sanitizer(const std::string& err) {
  std::vector<std::string> lines = lines_of(err);
  std::erase_if(lines, [](const std::string& line) {
    return line.starts_with("==") && line.find("WARNING: ASan doesn't fully support makecontext/swapcontext") !=
                                         std::string::npos;
  });
  return lines;
}

Status build_sample(const std::filesystem::path& folder) {
  auto analyze = [&](std::vector<std::string> args) { return test::run_program(ZUK_ANALYZE, std::move(args), folder); };
  const std::string ipa = fixtures::PLAIN_IPA;
  if (auto s = analyze({"functions", ipa, "."}); !s) return s;
  if (auto s = analyze({"functions", fixtures::LIBGCC, "lib/libgcc", "--base=0x700000"}); !s) return s;
  if (auto s = analyze({"functions", fixtures::LIBSTDCXX, "lib/libstdc++", "--base=0x800000"}); !s) return s;
  if (auto s = analyze({"recompile", ipa, ".", "all", "--lib=lib/libgcc", "--lib=lib/libstdc++"}); !s) return s;
  return test::compile_game_library(folder, ZUK_HOST_CC, ZUK_RUNTIME_DIR);
}

class SampleRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto made = test::fresh_temp_folder("sample");
    if (!made) {
      error() = "no temp folder";
      return;
    }
    folder() = *made;
    if (auto s = build_sample(*made); !s) error() = s.error().message;
  }

  void SetUp() override { ASSERT_EQ(error(), ""); }

  static std::filesystem::path& folder() {
    static std::filesystem::path path;
    return path;
  }
  static std::string& error() {
    static std::string text;
    return text;
  }

  // Everything up to main: start-up, binding and both images' initialisers.
  static std::vector<std::string> lines_before_main() {
    return {
        fmt::format("game code: {}/rc_game.dll", folder().string()),
        fmt::format("files: bundle /User/Applications/00000000-0000-0000-0000-ZUK-PORT0000/Zukplain.app from the "
                    ".ipa (read-only), home {}/home",
                    folder().string()),
        "loaded Zukplain.ipa at 0x1000",
        "loaded libgcc_s.1.dylib at 0x700000",
        "loaded libstdc++.6.0.9.dylib at 0x800000",
        "linked: 0 to library exports, 38 to OS functions, 0 to Apple classes, 2 to 1 OS data symbols",
        "libstdc++.6.0.9.dylib: 1 static initialisers ran to the end, 0 stopped",
        "Zukplain.ipa: 1 static initialisers ran to the end, 0 stopped",
        "first call to missing OS function arc4random from 0x2219",
    };
  }
};

TEST_F(SampleRun, MainRunsOnTheHeapStringsQsortAndAWorkerThreadAndTheReportsFollow) {
  char name[] = "Zukplain";
  char* argv[] = {name, nullptr};
  const int result = host_plain_main(1, argv);
  const unsigned host_worker_exit_value = g_worker_exit_value;
  auto run = run_zuk({folder().string(), "--mute"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::vector<std::string> expected = lines_before_main();
  // strcmp is first called inside qsort and shares its order; the comparator
  // tail-calls it with the lr it was entered with. The worker first runs
  // inside main's pthread_cond_wait and first unlocks the mutex there.
  const std::vector<std::string> rest = {
      fmt::format("main returned {}", result),
      "",
      "OS functions used: 16 (15 with a native version, 1 without), in first-use order:",
      "    0 native         9 calls  first from 0x801060  malloc",
      "    1 native        33 calls  first from 0x2013  strlen",
      "    2 native         1 calls  first from 0x2033  pthread_create",
      "    3 native         6 calls  first from 0x205b  strcpy",
      "    4 native         1 calls  first from 0x210f  qsort",
      "    4 native         2 calls  first from 0x210f  strcmp",
      "    6 native         6 calls  first from 0x2137  memcpy",
      "    7 native         8 calls  first from 0x213d  free",
      "    8 native         3 calls  first from 0x2343  pthread_mutex_lock",
      "    9 native         2 calls  first from 0x236d  pthread_cond_signal",
      "   10 native         1 calls  first from 0x238f  pthread_cond_wait",
      "   10 native         3 calls  first from 0x22e7  pthread_mutex_unlock",
      "   11 native         1 calls  first from 0x22ef  usleep",
      "   13 native         1 calls  first from 0x23bd  pthread_join",
      "   14 native         1 calls  first from 0x2213  __umodsi3",
      "   15 MISSING        1 calls  first from 0x2219  arc4random",
      "",
      "Objective-C: 0 game classes, 0 Apple classes made natively",
      "Methods with no native version yet: 0 (first-use order):",
      "files: 0 opened, 0 not found (first ones):",
      "input: 0 key presses, 0 controller button presses",
      "audio: 0 frames out, peak 0 (muted)",
      "  thread 2 created at 0x227f",
      fmt::format("  thread 2 returned {:#x}", host_worker_exit_value),
      "thread 1: running",
      "thread 2: finished",
      "heap: 1 KB in use",
      fmt::format("end of run: main returned {}", result),
  };
  expected.insert(expected.end(), rest.begin(), rest.end());
  expect_lines(run.out, expected);
  EXPECT_EQ(errors_beside_the_sanitizer(run.err), std::vector<std::string>{});
}

TEST_F(SampleRun, StrictStopsMainAtTheMissingFunction) {
  auto run = run_zuk({folder().string(), "--mute", "--strict"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::vector<std::string> expected = lines_before_main();
  const auto lines = lines_of(run.out);
  ASSERT_GT(lines.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
  EXPECT_EQ(lines[expected.size()], "main stopped: OS function arc4random has no native version yet");
  EXPECT_EQ(lines.back(), "end of run: main stopped: OS function arc4random has no native version yet");
}

}  // namespace
}  // namespace zuk
