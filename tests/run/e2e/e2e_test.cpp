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
#include "main_setup.h"
#include "platform/files.h"
#include "platform/process.h"
#include "run_fixture.h"
#include "support/ipa_builder.h"

extern "C" int host_plain_main(int argc, char* argv[]);

namespace zuk {
namespace {

using test::expect_lines;
using test::lines_of;
using test::run_zuk;

// Runs a program with an argument vector in `folder`; the error holds its
// command line and output.
Status run_step(const std::filesystem::path& program, std::vector<std::string> args,
                const std::filesystem::path& folder) {
  std::string line = program.string();
  for (const auto& arg : args) line += " " + arg;
  auto result = platform::run_child({program, std::move(args), folder, false});
  if (!result) return Error{line + ": " + result.error().message};
  if (result->exit.signalled || result->exit.code != 0) {
    return Error{fmt::format("{}: exit {}\n{}{}", line, result->exit.code, result->out, result->err)};
  }
  return {};
}

// Each generated file and the support code compiled on its own, then one
// link, with the flags zuk-prepare uses.
Status compile_game_library(const std::filesystem::path& folder) {
  auto names = platform::list_folder(folder / "recomp");
  if (!names) return std::move(names).error();
  std::vector<std::filesystem::path> sources;
  for (const std::string& name : *names) {
    if (name.ends_with(".c")) sources.push_back(folder / "recomp" / name);
  }
  std::sort(sources.begin(), sources.end());
  sources.push_back(std::filesystem::path(ZUK_RUNTIME_DIR) / "rc_runtime.c");
  if (auto made = platform::create_folders(folder / "obj"); !made) return made;
  std::vector<std::string> link = link_flags();
  link.insert(link.end(), {"-o", (folder / "rc_game.dll").string()});
  for (size_t i = 0; i < sources.size(); ++i) {
    const std::string object = (folder / "obj" / object_name(i)).string();
    std::vector<std::string> args = compile_flags();
    args.insert(args.end(), {"-I", ZUK_RUNTIME_DIR, "-c", sources[i].string(), "-o", object});
    if (auto s = run_step(ZUK_HOST_CC, std::move(args), folder); !s) return s;
    link.push_back(object);
  }
  // The runtime's math functions; lld takes a library anywhere among the inputs.
  link.push_back("-lm");
  return run_step(ZUK_HOST_CC, std::move(link), folder);
}

Status build_sample(const std::filesystem::path& folder) {
  auto analyze = [&](std::vector<std::string> args) { return run_step(ZUK_ANALYZE, std::move(args), folder); };
  const std::string ipa = fixtures::PLAIN_IPA;
  if (auto s = analyze({"functions", ipa, "."}); !s) return s;
  if (auto s = analyze({"functions", fixtures::LIBGCC, "lib/libgcc", "--base=0x700000"}); !s) return s;
  if (auto s = analyze({"functions", fixtures::LIBSTDCXX, "lib/libstdc++", "--base=0x800000"}); !s) return s;
  if (auto s = analyze({"recompile", ipa, ".", "all", "--lib=lib/libgcc", "--lib=lib/libstdc++"}); !s) return s;
  return compile_game_library(folder);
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
        "linked: 0 to library exports, 24 to OS functions, 0 to Apple classes, 2 to 1 OS data symbols",
        "libstdc++.6.0.9.dylib: 1 static initialisers ran to the end, 0 stopped",
        "Zukplain.ipa: 1 static initialisers ran to the end, 0 stopped",
        "first call to missing OS function arc4random from 0x2211",
    };
  }
};

TEST_F(SampleRun, MainRunsOnTheHeapStringsAndQsortAndTheReportsFollow) {
  char name[] = "Zukplain";
  char* argv[] = {name, nullptr};
  const int result = host_plain_main(1, argv);
  auto run = run_zuk({folder().string(), "--mute"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::vector<std::string> expected = lines_before_main();
  // strcmp is first called inside qsort and shares its order; the comparator
  // tail-calls it with the lr it was entered with.
  const std::vector<std::string> rest = {
      fmt::format("main returned {}", result),
      "",
      "OS functions used: 9 (8 with a native version, 1 without), in first-use order:",
      "    0 native         9 calls  first from 0x801060  malloc",
      "    1 native        33 calls  first from 0x2013  strlen",
      "    2 native         6 calls  first from 0x2057  strcpy",
      "    3 native         1 calls  first from 0x210b  qsort",
      "    3 native         2 calls  first from 0x210b  strcmp",
      "    5 native         6 calls  first from 0x2133  memcpy",
      "    6 native         8 calls  first from 0x2139  free",
      "    7 native         1 calls  first from 0x220b  __umodsi3",
      "    8 MISSING        1 calls  first from 0x2211  arc4random",
      "",
      "Objective-C: 0 game classes, 0 Apple classes made natively",
      "Methods with no native version yet: 0 (first-use order):",
      "files: 0 opened, 0 not found (first ones):",
      "input: 0 key presses, 0 controller button presses",
      "audio: 0 frames out, peak 0 (muted)",
      "thread 1: running",
      "heap: 1 KB in use",
      fmt::format("end of run: main returned {}", result),
  };
  expected.insert(expected.end(), rest.begin(), rest.end());
  expect_lines(run.out, expected);
  EXPECT_EQ(run.err, "");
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
