// zuk-prepare on the synthetic game and its two libraries with the real
// analyser, the repository's runtime and the system's clang: the library it
// links loads and exports only the five entry points; the texture step runs
// once against a stand-in runtime and once against the real zuk-run.

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/json_writer.h"
#include "fixture_images.h"
#include "ipa.h"
#include "main_setup.h"
#include "platform/files.h"
#include "platform/process.h"
#include "prepare/stand_ins.h"
#include "support/ipa_builder.h"

namespace zuk {
namespace {

using test::read_text;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::string_view line : output_lines(text)) lines.emplace_back(line);
  return lines;
}

// A release folder as `cmake --install` lays it out, without a clang folder,
// so that setup takes the system's clang; the game folder starts empty.
class SetupChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = test::fresh_temp_folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(made);
    auto resolved = platform::canonical_path(*made);
    ASSERT_TRUE(resolved);
    release = *resolved / "release";
    game = *resolved / "game";
    ASSERT_TRUE(platform::create_folders(release / "runtime"));
    ASSERT_TRUE(platform::create_folders(release / "dylibs"));
    ASSERT_TRUE(platform::copy_file(ZUK_PREPARE_DRIVER, release / "zuk-prepare"));
    ASSERT_TRUE(platform::copy_file(ZUK_ANALYZE, release / "zuk-analyze"));
    for (const char* source : {"rc_runtime.c", "rc_cpu.h"}) {
      ASSERT_TRUE(platform::copy_file(std::filesystem::path(ZUK_RUNTIME_DIR) / source, release / "runtime" / source));
    }
    ASSERT_TRUE(platform::copy_file(fixtures::LIBGCC, release / "dylibs" / "libgcc_s.1.dylib"));
    ASSERT_TRUE(platform::copy_file(fixtures::LIBSTDCXX, release / "dylibs" / "libstdc++.6.0.9.dylib"));

    auto found = platform::find_on_path("clang");
    ASSERT_TRUE(found) << "no clang on PATH";
    clang = *found;
    auto fingerprint = game_code_fingerprint(fixtures::GAME_IPA);
    ASSERT_TRUE(fingerprint) << fingerprint.error().message;
    setenv("ZUK_TEST_FINGERPRINT", fmt::format("{:016x}", *fingerprint).c_str(), 1);
  }

  platform::ChildOutput run_setup(std::vector<std::string> more) {
    std::vector<std::string> args = {std::string("--ipa=") + fixtures::GAME_IPA, "--out=" + game.string()};
    args.insert(args.end(), more.begin(), more.end());
    auto result = platform::run_child({release / "zuk-prepare", std::move(args), {}, false});
    EXPECT_TRUE(result) << result.error().message;
    return result ? *result : platform::ChildOutput{};
  }

  // The lines up to "Linking" for the number of files named in the output,
  // which the translation decides; the count lines in order for one job.
  std::string build_output(const std::string& out, uint64_t jobs, size_t& files) const {
    std::smatch match;
    const std::regex counted("\ncompiling ([0-9]+) files with ");
    files = std::regex_search(out, match, counted) ? std::stoul(match[1]) : 0;
    std::string text =
        "progress 0.000 Checking your copy of the game\n"
        "progress 0.020 Mapping the game's code\n"
        "progress 0.060 Mapping libgcc_s.1.dylib\n"
        "progress 0.080 Mapping libstdc++.6.0.9.dylib\n"
        "progress 0.120 Recompiling the game to C\n";
    text += fmt::format("\ncompiling {} files with {} ({} at a time)\n", files, clang.string(), jobs);
    text += "progress 0.250 Compiling the game (this takes a few minutes)\n";
    for (size_t d = 1; d <= files; ++d) {
      text += fmt::format("progress {:.3f} Compiling the game ({} of {})\n", 0.25 + 0.55 * double(d) / double(files),
                          d, files);
    }
    return text + "progress 0.810 Linking\nprogress 0.820 Upscaling the game's images\n";
  }

  std::filesystem::path library() const { return game / "rc_game.dll"; }

  std::filesystem::path release;
  std::filesystem::path game;
  std::filesystem::path clang;
};

// Every generated file and the runtime went through the compiler once (in
// any order, jobs start side by side); the C is gone afterwards and the image
// list is relative.
void expect_compiled_and_cleaned(const std::filesystem::path& release, const std::filesystem::path& game,
                                 size_t files) {
  std::vector<std::string> compiled;
  for (const std::string& line : lines_of(read_text(game / "prepare.log"))) {
    size_t source = line.find("\" \"-c\" \"");
    if (source != std::string::npos) compiled.push_back(line.substr(source + 8, line.find('"', source + 8) - source - 8));
  }
  ASSERT_GE(files, 2u);
  ASSERT_EQ(std::set<std::string>(compiled.begin(), compiled.end()).size(), files);
  ASSERT_EQ(compiled.size(), files);
  const std::string runtime = (release / "runtime" / "rc_runtime.c").string();
  EXPECT_EQ(std::count(compiled.begin(), compiled.end(), runtime), 1);
  for (const std::string& source : compiled) {
    if (source != runtime) {
      EXPECT_EQ(std::filesystem::path(source).parent_path(), game / "recomp") << source;
    }
  }
  auto left = platform::list_folder(game / "recomp");
  ASSERT_TRUE(left);
  for (const std::string& name : *left) EXPECT_FALSE(name.ends_with(".c")) << name;
  EXPECT_FALSE(std::filesystem::exists(game / "obj"));
  EXPECT_FALSE(std::filesystem::exists(game / "rc_game.dll.tmp"));

  auto images = parse_json(read_text(game / "recomp" / "images.json"));
  ASSERT_TRUE(images) << images.error().message;
  ASSERT_EQ(images->size(), 3u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"game.ipa", ""},
      {"dylibs/libgcc_s.1.dylib", "lib/libgcc"},
      {"dylibs/libstdc++.6.0.9.dylib", "lib/libstdc++"},
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((*images)[i]["path"], expected[i].first);
    EXPECT_EQ((*images)[i]["dir"], expected[i].second);
  }
}

TEST_F(SetupChainTest, BuildsALoadableLibraryThenAlreadyBuilt) {
  ASSERT_TRUE(test::write_script(release / "zuk-run", test::STAND_IN_RUNTIME));
  auto run = run_setup({"--jobs=1"});
  size_t files = 0;
  EXPECT_EQ(run.exit.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, build_output(run.out, 1, files) +
                         fmt::format("progress 0.910 Packing textures\nprogress 0.820 y\nprogress 1.000 Done\n"
                                     "set up: {}\n",
                                     library().string()));
  expect_compiled_and_cleaned(release, game, files);
  EXPECT_EQ(read_text(game / "rc_game.version"), "zuk-prepare 1.0.0");
  EXPECT_EQ(read_text(game / "setup.version"), "zuk-prepare 1.0.0");

  auto symbols = platform::run_child(
      {ZUK_HOST_NM, {"-D", "--defined-only", "--format=just-symbols", library().string()}, {}, false});
  ASSERT_TRUE(symbols);
  EXPECT_EQ(symbols->out, "rc_cov_ptr\nrc_cpu_size\nrc_dll_init\nrc_lookup\nrc_trap\n");
  // The library names every library it needs: nothing is left for the
  // loading program to happen to provide.
  auto needs = platform::run_child({ZUK_LDD, {"-r", library().string()}, {}, false});
  ASSERT_TRUE(needs);
  EXPECT_EQ(needs->err, "");
  EXPECT_EQ(needs->out.find("undefined symbol"), std::string::npos) << needs->out;

  void* handle = dlopen(library().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto cpu_size = reinterpret_cast<uint32_t (*)()>(dlsym(handle, "rc_cpu_size"));
  ASSERT_NE(cpu_size, nullptr);
  EXPECT_EQ(cpu_size(), 360u);
  auto lookup = reinterpret_cast<void* (*)(uint32_t)>(dlsym(handle, "rc_lookup"));
  ASSERT_NE(lookup, nullptr);
  EXPECT_NE(lookup(fixtures::PLACED_ADDRESS), nullptr);
  EXPECT_EQ(lookup(0x10), nullptr);
  dlclose(handle);

  auto again = run_setup({"--jobs=1"});
  EXPECT_EQ(again.exit.code, 0);
  EXPECT_EQ(again.out, "progress 1.000 Already built\n");
  EXPECT_EQ(again.err, "");
}

// The runtime's texture preparation is the last step: on the synthetic
// game it finds no image of the kind table and no Real-ESRGAN, switches the
// program off in its marker, and the setup completes.
TEST_F(SetupChainTest, RealRuntimeRunsTheTextureStep) {
  ASSERT_TRUE(platform::copy_file(ZUK_RUN, release / "zuk-run"));
  auto run = run_setup({"--jobs=8"});
  size_t files = 0;
  const std::string built = build_output(run.out, 8, files);
  // Several jobs may finish out of order: compare the count lines as a set.
  std::vector<std::string> out_lines = lines_of(run.out);
  std::vector<std::string> built_lines = lines_of(built);
  ASSERT_GE(out_lines.size(), built_lines.size()) << run.out << run.err;
  EXPECT_EQ(std::multiset<std::string>(out_lines.begin(), out_lines.begin() + long(built_lines.size())),
            std::multiset<std::string>(built_lines.begin(), built_lines.end()));
  EXPECT_EQ(out_lines[built_lines.size() - 1], "progress 0.820 Upscaling the game's images");
  expect_compiled_and_cleaned(release, game, files);
  EXPECT_EQ(read_text(game / "rc_game.version"), "zuk-prepare 1.0.0");
  EXPECT_TRUE(platform::is_file(library()));

  EXPECT_EQ(run.exit.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The runtime's own progress, at 0 and at 1 of its share.
  EXPECT_EQ(std::vector<std::string>(out_lines.begin() + long(built_lines.size()), out_lines.end()),
            (std::vector<std::string>{"progress 0.820 Reading the game's images", "progress 1.000 Images upscaled",
                                      "progress 1.000 Done", "set up: " + library().string()}));
  EXPECT_EQ(read_text(game / "textures" / "upscaled.txt"),
            "# Made by zuk-run 1.0.0 --prepare-textures. Delete this file to have setup upscale again.\n"
            "upscaled 0, failed 0, already there 0, made at run time 38\n"
            "real-esrgan: off: Real-ESRGAN not found (realesrgan/ next to zuk-run)\n");
  EXPECT_EQ(read_text(game / "setup.version"), "zuk-prepare 1.0.0");
  EXPECT_TRUE(read_text(game / "prepare.log").find("textures: saved 2 images from the .ipa\n") != std::string::npos);

  auto again = run_setup({"--jobs=8"});
  EXPECT_EQ(again.exit.code, 0);
  EXPECT_EQ(again.out, "progress 1.000 Already built\n");
}

}  // namespace
}  // namespace zuk
