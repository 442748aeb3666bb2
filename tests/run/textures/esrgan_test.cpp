// Real-ESRGAN runs against the stand-in upscaler: the command it is given,
// how each way of ending reads, the output names, and the background worker.

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/text_ops.h"
#include "platform/files.h"
#include "platform/process.h"
#include "run_fixture.h"
#include "stand_in_upscaler.h"
#include "test_images.h"
#include "textures/esrgan.h"
#include "textures/textures.h"
#include "textures/textures_png.h"

namespace zuk::run {
namespace {

using test::folder_listing;
using test::StandInUpscaler;

const EsrganChoice ANIME{"realesrgan-x4plus-anime", ""};
const EsrganChoice FONT{"realesrgan-x4plus", ".font"};

// Restores the working folder when the test leaves.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::filesystem::path& folder) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~WorkingFolder() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

// Restores an environment variable when the test leaves.
class EnvironmentValue {
 public:
  EnvironmentValue(const char* name, const std::optional<std::string>& value)
      : name_(name), old_(platform::environment_value(name)) {
    set(value);
  }
  ~EnvironmentValue() { set(old_); }

 private:
  void set(const std::optional<std::string>& value) const {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> old_;
};

int own_nice() {
  errno = 0;
  return ::getpriority(PRIO_PROCESS, 0);
}

std::vector<uint8_t> png_of(uint32_t width, uint32_t height) {
  return encode_png(width, height, test::icon_image(width, height));
}

bool any_named(const std::vector<std::string>& paths, std::string_view part) {
  for (const std::string& path : paths) {
    if (path.find(part) != std::string::npos) return true;
  }
  return false;
}

// A file a shell would have made from the awkward folder names.
bool shell_ran(const std::filesystem::path& root) {
  for (const std::string& path : folder_listing(root)) {
    const std::string name = std::filesystem::path(path).filename().string();
    if (name == "pwned" || name == "pwned2") return true;
  }
  return platform::is_file("pwned") || platform::is_file("pwned2");
}

TEST(EsrganRunTest, EveryWayOfEndingAgainstTheStandIn) {
  struct Case {
    const char* mode;
    bool below_normal;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"success", false, std::nullopt},
      {"progress-exit", true, "exit Some(3): no output"},
      {"no-output", false, "exit Some(0): no output"},
      {"error-line", false, "exit Some(1): vkCreateInstance failed -9"},
      {"flood", true, std::nullopt},
      {"kill", false, "exit None: find_blob_index_by_name failed"},
  };
  const std::filesystem::path root = test::fresh_test_folder();
  const std::filesystem::path awkward = test::AWKWARD_NAME;
  StandInUpscaler upscaler(root / "tools" / awkward);
  ASSERT_TRUE(platform::create_folders(root / "work" / awkward / "load"));
  ASSERT_TRUE(platform::write_whole_file(root / "work" / awkward / "in.png", png_of(3, 2)));
  // Every path is given relative to the working folder.
  WorkingFolder inside(root);
  const std::filesystem::path program = std::filesystem::path("tools") / awkward / REALESRGAN_PROGRAM;
  const std::filesystem::path input = std::filesystem::path("work") / awkward / "in.png";
  const std::filesystem::path output = std::filesystem::path("work") / awkward / "load" / "out.png";

  size_t calls_before = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    upscaler.set_mode(c.mode);
    (void)platform::remove_file(root / output);
    Status ran = run_realesrgan(program, input, output, "realesrgan-x4plus-anime", c.below_normal);
    if (c.error) {
      ASSERT_FALSE(ran);
      EXPECT_EQ(ran.error().message, *c.error);
      EXPECT_FALSE(platform::is_file(root / output));
    } else {
      ASSERT_TRUE(ran) << ran.error().message;
      auto written = platform::read_whole_file(root / output);
      ASSERT_TRUE(written);
      auto image = decode_png(*written);
      ASSERT_TRUE(image) << image.error().message;
      EXPECT_EQ(image->width, 12u);
      EXPECT_EQ(image->height, 8u);
    }

    const auto calls = upscaler.calls();
    ASSERT_EQ(calls.size(), calls_before + 1);
    calls_before = calls.size();
    const test::UpscalerCall& call = calls.back();
    EXPECT_EQ(call.cwd, upscaler.folder().string());
    // The partial output goes beside the input, never into the output's
    // folder.
    EXPECT_EQ(call.args, (std::vector<std::string>{"-i", (root / input).string(), "-o",
                                                   (root / "work" / awkward / "out.part.png").string(), "-n",
                                                   "realesrgan-x4plus-anime", "-s", "4", "-f", "png"}));
    EXPECT_EQ(call.nice, c.below_normal ? std::min(own_nice() + 10, 19) : own_nice());
    EXPECT_FALSE(any_named(folder_listing(root), ".part.png"));
    EXPECT_FALSE(shell_ran(root));
  }
}

TEST(EsrganRunTest, PathsThatCannotBeUsed) {
  const std::filesystem::path root = test::fresh_test_folder();
  const std::filesystem::path missing = root / "nowhere" / REALESRGAN_PROGRAM;
  Status ran = run_realesrgan(missing, root / "in.png", root / "out.png", "m", false);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().message, fmt::format("{}: No such file or directory", missing.string()));

  // A successful run whose output can't be moved into place.
  StandInUpscaler upscaler(root / "tools");
  ASSERT_TRUE(platform::write_whole_file(root / "in.png", png_of(1, 1)));
  ASSERT_TRUE(platform::create_folders(root / "out.png"));
  test::write_file(root / "out.png" / "keep", "x");
  ran = run_realesrgan(upscaler.program(), root / "in.png", root / "out.png", "m", false);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().message, "Is a directory");
  EXPECT_FALSE(any_named(folder_listing(root), ".part.png"));
}

TEST(EsrganFindTest, TheFolderGivenThenTheVariableThenBesideTheProgram) {
  const std::filesystem::path root = test::fresh_test_folder();
  StandInUpscaler given(root / "given");
  StandInUpscaler named(root / "named");
  ASSERT_TRUE(platform::create_folders(root / "folder-not-file" / REALESRGAN_PROGRAM));
  struct Case {
    const char* name;
    std::optional<std::filesystem::path> folder;
    std::optional<std::string> variable;
    std::optional<std::filesystem::path> expected;
  };
  const Case cases[] = {
      {"option", root / "given", std::nullopt, given.program()},
      {"option wins over the variable", root / "empty", (root / "named").string(), std::nullopt},
      {"variable", std::nullopt, (root / "named").string(), named.program()},
      {"variable naming the program itself", std::nullopt, named.program().string(), std::nullopt},
      {"a folder under the program's name", root / "folder-not-file", std::nullopt, std::nullopt},
      // The test program's own folder has no realesrgan folder.
      {"beside the running program", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnvironmentValue variable("ZUK_REALESRGAN", c.variable);
    EXPECT_EQ(find_realesrgan(c.folder), c.expected);
  }
}

TEST(EsrganOutputNameTest, ByModelAndSuffix) {
  struct Case {
    const char* name;
    std::optional<EsrganChoice> choice;
    const char* expected;
  };
  const Case cases[] = {
      {"00000000000000ab_2x2.png", ANIME, "00000000000000ab_2x2.png"},
      {"00000000000000ab_2x2.png", FONT, "00000000000000ab_2x2.font.png"},
      {"00000000000000ab_2x2.png", std::nullopt, "00000000000000ab_2x2.sharp.png"},
      {"00000000000000ab_2x2_pvrtc.png", FONT, "00000000000000ab_2x2_pvrtc.font.png"},
      // Only a lower-case ".png" is the extension.
      {"00000000000000ab_2x2.PNG", FONT, "00000000000000ab_2x2.PNG.font.png"},
      {"00000000000000ab_2x2.PNG", std::nullopt, "00000000000000ab_2x2.PNG.sharp.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(esrgan_output_name(c.name, c.choice), c.expected);
  }
}

// Each job's input lives in a folder of the worker's own, so a player's dump
// of the same name survives, and nothing is left beside textures/load.
TEST(EsrganJobTest, OneJobAtATimeLeavesThePlayersDumpsAlone) {
  const std::filesystem::path root = test::fresh_test_folder();
  StandInUpscaler upscaler(root / "tools");
  const std::filesystem::path textures = root / "textures";
  const std::vector<uint8_t> png = png_of(2, 2);
  struct Case {
    const char* mode;
    std::string name;
    std::optional<EsrganChoice> choice;
    std::string line;
    std::vector<std::string> load;
    size_t calls;
  };
  const Case cases[] = {
      {"success", "00000000000000ab_2x2.png", ANIME,
       "textures: upscaled 00000000000000ab_2x2.png for the next start", {"00000000000000ab_2x2.png"}, 1},
      {"success", "00000000000000ac_2x2.png", FONT,
       "textures: upscaled 00000000000000ac_2x2.png for the next start", {"00000000000000ac_2x2.font.png"}, 1},
      {"success", "00000000000000ad_2x2.png", std::nullopt,
       "textures: upscaled 00000000000000ad_2x2.png for the next start", {"00000000000000ad_2x2.sharp.png"}, 0},
      {"progress-exit", "00000000000000ae_2x2.png", ANIME, "textures: 00000000000000ae_2x2.png: exit Some(3): no output",
       {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(platform::remove_tree(textures));
    ASSERT_TRUE(platform::create_folders(textures / "load"));
    test::write_file(textures / "dump" / c.name, "the player's own dump");
    upscaler.set_mode(c.mode);
    const size_t before = upscaler.calls().size();

    EXPECT_EQ(run_esrgan_job({c.name, png, c.choice}, upscaler.program(), textures), c.line);
    EXPECT_EQ(upscaler.calls().size(), before + c.calls);
    std::vector<std::string> expected = {"dump", "dump/" + c.name, "load"};
    for (const std::string& name : c.load) expected.push_back("load/" + name);
    EXPECT_EQ(folder_listing(textures), expected);
    auto dump = platform::read_whole_file(textures / "dump" / c.name);
    ASSERT_TRUE(dump);
    EXPECT_EQ(as_text(*dump), "the player's own dump");
    if (!c.choice && !c.load.empty()) {
      auto copied = platform::read_whole_file(textures / "load" / c.load[0]);
      ASSERT_TRUE(copied);
      EXPECT_EQ(*copied, png);
    }
  }
}

platform::ChildOutput run_helper(const std::vector<std::string>& args) {
  auto out = platform::run_child({ZUK_TEXTURES_HELPER, args, {}, false});
  EXPECT_TRUE(out) << out.error().message;
  return out ? *out : platform::ChildOutput{};
}

// The worker runs only after a finished preparation that kept Real-ESRGAN
// on; it gets each image once per run.
TEST(EsrganWorkerTest, StartsOnlyAfterAPreparationThatKeptItOn) {
  struct Case {
    const char* name;
    std::optional<std::string> marker;
    std::vector<std::string> listing;
    size_t calls;
  };
  const Case cases[] = {
      {"marker", "# Made by zuk-run 1.0.0 --prepare-textures.\nupscaled 1, failed 0, already there 0, made at run time 0\n",
       {"load 00000000000000ab_2x2.png", "load 00000000000000cd_2x2.sharp.png"}, 1},
      {"no marker", std::nullopt, {}, 0},
      {"switched off", "upscaled 0, failed 0\nreal-esrgan: off: Real-ESRGAN could not run (exit Some(1): x)\n", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path root = test::fresh_test_folder() / c.name;
    StandInUpscaler upscaler(root / "tools");
    ASSERT_TRUE(platform::create_folders(root / "build" / "textures" / "load"));
    test::write_file(root / "build" / "textures" / "dump" / "00000000000000ab_2x2.png", "mine");
    if (c.marker) test::write_file(root / "build" / "textures" / "upscaled.txt", *c.marker);
    EnvironmentValue variable("ZUK_REALESRGAN", upscaler.folder().string());

    auto run = run_helper({"esrgan", (root / "build").string(), std::to_string(c.calls ? 2 : 0)});
    EXPECT_EQ(run.exit.code, 0) << run.err;
    // The worker's own lines may come between the helper's.
    std::vector<std::string> listing;
    for (const std::string& line : test::lines_of(run.out)) {
      if (line.starts_with("load ")) listing.push_back(line);
    }
    EXPECT_EQ(listing, c.listing) << run.out;
    EXPECT_EQ(upscaler.calls().size(), c.calls);
    EXPECT_EQ(test::folder_listing(root / "build" / "textures" / "dump"),
              std::vector<std::string>{"00000000000000ab_2x2.png"});
  }
}

// An enlargement that does not finish, because the upscaler fails or is
// killed, or because the run itself is stopped while the upscaler works,
// leaves the next start no replacement for its image, and no worker folder
// or partial file anywhere.
TEST(EsrganWorkerTest, AStoppedEnlargementLeavesTheNextStartNothing) {
  struct Case {
    const char* name;
    const char* mode;
    // Files the helper waits for in textures/load; it waits for ever (until
    // it is killed) when they never come.
    size_t files;
    bool helper_killed;
    // What a run of an earlier version left: a partial file in
    // textures/load and an empty worker folder.
    bool leftovers;
  };
  const Case cases[] = {
      {"the run stopped while the upscaler worked", "stop-caller", 2, true, false},
      {"the upscaler killed part-way", "kill", 1, false, false},
      {"the upscaler failing part-way", "progress-exit", 1, false, false},
      {"what an earlier version left", "stop-caller", 2, true, true},
  };
  const std::string marker =
      "# Made by zuk-run 1.0.0 --prepare-textures.\nupscaled 1, failed 0, already there 0, made at run time 0\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path root = test::fresh_test_folder() / c.mode / (c.leftovers ? "old" : "new");
    const std::filesystem::path build = root / "build";
    const std::filesystem::path textures = build / "textures";
    StandInUpscaler upscaler(root / "tools");
    upscaler.set_mode(c.mode);
    ASSERT_TRUE(platform::create_folders(textures / "load"));
    test::write_file(textures / "upscaled.txt", marker);
    if (c.leftovers) {
      test::write_file(textures / "load" / "00000000000000ef_2x2.part.png", "partial");
      ASSERT_TRUE(platform::create_folders(textures / ".esrgan-OLD123"));
    }
    {
      EnvironmentValue variable("ZUK_REALESRGAN", upscaler.folder().string());
      auto run = run_helper({"esrgan", build.string(), std::to_string(c.files)});
      EXPECT_EQ(run.exit.signalled, c.helper_killed) << run.out << run.err;
    }
    // The image the upscaler worked on (0xab) was not finished; the sharp one
    // (0xcd) goes after it, so only a run that went on has it.
    ASSERT_EQ(upscaler.calls().size(), 1u);
    std::map<TextureHash, std::string> expected;
    if (!c.helper_killed) expected[0xcd] = "00000000000000cd_2x2.sharp.png";

    // The next start, without a worker (no upscaler is found).
    testing::internal::CaptureStdout();
    init_textures(build, false, true);
    start_background_upscale(build);
    testing::internal::GetCapturedStdout();
    std::map<TextureHash, std::string> replacements;
    {
      TextureStateCell& cell = texture_state_cell();
      std::lock_guard lock(cell.mutex);
      for (const auto& [hash, path] : cell.state->replacements) replacements[hash] = path.filename().string();
    }
    EXPECT_EQ(replacements, expected);
    // Start-up leaves an old partial file alone; it only does not take it.
    for (const std::string& path : folder_listing(textures)) {
      EXPECT_EQ(path.find(".esrgan-"), std::string::npos) << path;
      if (path != "load/00000000000000ef_2x2.part.png") {
        EXPECT_FALSE(path.ends_with(".part.png")) << path;
      }
    }
  }
}

}  // namespace
}  // namespace zuk::run
