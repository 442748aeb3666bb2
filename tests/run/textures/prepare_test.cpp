// The texture preparation run on test-built archives with the stand-in
// upscaler: its transcript and marker, the runs after it, and the folders it
// must leave alone.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/text_ops.h"
#include "platform/files.h"
#include "run_fixture.h"
#include "stand_in_upscaler.h"
#include "support/texture_archive_builder.h"
#include "system/fs.h"
#include "test_images.h"
#include "textures/esrgan.h"
#include "textures/texture_hash.h"
#include "textures/textures_prepare.h"

namespace zuk::run {
namespace {

using Bytes = std::vector<uint8_t>;

// An image's index in `images` is its place in the list the test passed, not the order in which
// the run handles it.
struct Image {
  uint32_t size;
  const char* kind;  // none: not in the kind table
  TextureHash hash;
  std::string name;  // as extracted
};

// make_bundle writes Acv_Tex.bin alone, so a run reports these five archives as absent. Most tests
// compare the whole output, so their order counts too.
constexpr std::string_view NOT_IN_THE_IPA =
    "textures: Acv_3DBase.bin not in the .ipa\n"
    "textures: Acv_3DChar.bin not in the .ipa\n"
    "textures: Acv_3DStg01.bin not in the .ipa\n"
    "textures: Acv_3DStg02.bin not in the .ipa\n"
    "textures: Acv_3DStg03.bin not in the .ipa\n";

constexpr std::string_view MARKER_HEAD =
    "# Made by zuk-run 1.0.0 --prepare-textures. Delete this file to have setup upscale again.\n";

// The whole output of a run around `middle` (the program's line, the jobs
// and their failures) and the marker's text.
std::string transcript(size_t saved, const std::string& middle, const std::string& marker_text) {
  // The prefix "textures: " stands before the first line of the marker text alone; the counts line
  // and a possible "real-esrgan: off" line follow bare. `middle` has to bring its own final
  // newline.
  return fmt::format(
      "progress 0.000 Reading the game's images\n{}textures: saved {} images from the .ipa\n{}textures: {}"
      "progress 1.000 Images upscaled\n",
      NOT_IN_THE_IPA, saved, middle, marker_text);
}

// A build folder whose bundle's Acv_Tex.bin holds square RGBA images of the
// given sizes, and a kind table for those with a kind plus one image the
// archives lack.
class PrepareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = test::fresh_test_folder();
    build = root / "build";
    textures = build / "textures";
    upscaler.emplace(root / "tools" / test::AWKWARD_NAME);
  }

  // Each image's size and kind word.
  void make_bundle(const std::vector<std::pair<uint32_t, const char*>>& list) {
    images.clear();
    for (const auto& [size, kind] : list) images.push_back({size, kind, 0, ""});
    std::vector<test::TextureArchiveFile> entries;
    kind_table = "# test table\r\n";
    for (size_t i = 0; i < images.size(); ++i) {
      Image& image = images[i];
      // The last argument differs per image, since images of one size need different pixels to get
      // different hashes and names.
      const Bytes pixels = test::noise_image(image.size, image.size, uint32_t(i + 1));
      image.hash = texture_hash(0x1908, image.size, image.size, pixels);
      image.name = fmt::format("{:016x}_{}x{}.png", image.hash, image.size, image.size);
      entries.push_back({fmt::format("image{}.mct", i), test::mct_record(0, uint16_t(image.size),
                                                                          uint16_t(image.size), pixels, 0)});
      // An image without a kind is saved from the archive but gets no row here, so it makes no job
      // and enters none of the marker's counts.
      if (image.kind) kind_table += fmt::format("{:016x} {:<5} # image {}\r\n", image.hash, image.kind, i);
    }
    // This row is the one behind "made at run time 1" in the expected markers: the table names a
    // hash that no archive image has.
    kind_table += "00000000000000ee ui    # not in the archives\r\n";
    const std::filesystem::path app = build / "bundle" / "Payload" / "Game.app";
    ASSERT_TRUE(platform::create_folders(app));
    ASSERT_TRUE(platform::write_whole_file(app / "Acv_Tex.bin", test::texture_archive(entries)));
  }

  struct Run {
    Status status;
    std::string out;
  };

  // Opens the bundle on a new FsState each time, so a second call in one test meets what the first
  // left on disk. EXPECT is used because ASSERT cannot leave a function that returns a value.
  Run prepare(const std::optional<std::filesystem::path>& folder) {
    FsState fs = new_fs_state();
    auto source = open_bundle_source(build / "bundle");
    EXPECT_TRUE(source) << source.error().message;
    if (source) fs.bundle = std::move(*source);
    ::testing::internal::CaptureStdout();
    // Capturing starts right before this call and ends right after it, so Run::out holds nothing
    // from opening the bundle.
    Status status = prepare_textures(fs, build, folder, kind_table);
    return {status, ::testing::internal::GetCapturedStdout()};
  }

  std::string marker() const {
    auto bytes = platform::read_whole_file(textures / "upscaled.txt");
    return bytes ? std::string(as_text(*bytes)) : "(no marker)";
  }

  // The "-i" file names of the stand-in's runs, in order.
  std::vector<std::string> upscaled_inputs() const {
    // args[0] is the flag and args[1] its value. A call with too few arguments adds an empty name,
    // which keeps the list as long as the calls.
    std::vector<std::string> names;
    for (const auto& call : upscaler->calls()) {
      names.push_back(call.args.size() > 1 ? std::filesystem::path(call.args[1]).filename().string() : "");
    }
    return names;
  }

  std::filesystem::path root, build, textures;
  std::optional<test::StandInUpscaler> upscaler;
  std::vector<Image> images;
  std::string kind_table;
};

TEST_F(PrepareTest, TranscriptMarkerAndASecondRun) {
  // Sizes 4, 2, 1, 3 are out of order so that the smallest-first rule shows: the jobs go sharp
  // (1), ui (2), font (4). The image of size 3 has no kind and counts among the 4 saved images
  // alone.
  make_bundle({{4, "font"}, {2, "ui"}, {1, "sharp"}, {3, nullptr}});
  // A player's dumps: one under the name of an archive image, one of a table
  // image the archives lack. Neither is a job, and both stay.
  test::write_file(textures / "dump" / images[1].name, "mine");
  test::write_file(textures / "dump" / "00000000000000ee_2x2.png", "stale");
  // What an interrupted run left in its own folder is no job either.
  test::write_file(textures / ".prepare" / "00000000000000ee_2x2.png", "left over");

  Run run = prepare(upscaler->folder());
  ASSERT_TRUE(run.status) << run.status.error().message;
  const std::string counts = "upscaled 3, failed 0, already there 0, made at run time 1\n";
  const std::string found = fmt::format("textures: Real-ESRGAN {}\n", upscaler->program().string());
  // The fractions fit 0.05 + 0.95 * (k - 1) / n for job k of n: 0.050, 0.367 and 0.683 for three
  // jobs. The sharp image gets a progress line as well, though the program is not run for it.
  EXPECT_EQ(run.out, transcript(4,
                                found +
                                    "progress 0.050 Upscaling the game's images (1 of 3)\n"
                                    "progress 0.367 Upscaling the game's images (2 of 3)\n"
                                    "progress 0.683 Upscaling the game's images (3 of 3)\n",
                                std::string(MARKER_HEAD) + counts));
  EXPECT_EQ(marker(), std::string(MARKER_HEAD) + counts);
  // Smallest input first; the sharp image is copied, not run.
  EXPECT_EQ(upscaled_inputs(), (std::vector<std::string>{images[1].name, images[0].name}));

  // One output per job: the font image's name carries the ".font" choice, the ui image keeps its
  // name, and the sharp one is named without a choice. The folder .prepare is not in the list, so
  // the run has to clear it away.
  std::vector<std::string> expected = {"dump",
                                       "dump/00000000000000ee_2x2.png",
                                       "dump/" + images[1].name,
                                       "load",
                                       "load/" + esrgan_output_name(images[0].name, EsrganChoice{"", ".font"}),
                                       "load/" + images[1].name,
                                       "load/" + esrgan_output_name(images[2].name, std::nullopt),
                                       "upscaled.txt"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(test::folder_listing(textures), expected);
  auto mine = platform::read_whole_file(textures / "dump" / images[1].name);
  ASSERT_TRUE(mine);
  EXPECT_EQ(as_text(*mine), "mine");

  run = prepare(upscaler->folder());
  ASSERT_TRUE(run.status) << run.status.error().message;
  const std::string again = "upscaled 0, failed 0, already there 3, made at run time 1\n";
  EXPECT_EQ(run.out, transcript(4, found, std::string(MARKER_HEAD) + again));
  EXPECT_EQ(marker(), std::string(MARKER_HEAD) + again);
  EXPECT_EQ(upscaler->calls().size(), 2u);
  EXPECT_EQ(test::folder_listing(textures), expected);
}

TEST_F(PrepareTest, TheModelsTheKindsAsk) {
  // Ascending sizes make the calls follow the order of this list, so models[i] belongs to the i-th
  // kind.
  make_bundle({{1, "ui"}, {2, "photo"}, {3, "font"}});
  Run run = prepare(upscaler->folder());
  ASSERT_TRUE(run.status) << run.status.error().message;
  std::vector<std::string> models;
  for (const auto& call : upscaler->calls()) models.push_back(call.args.size() > 5 ? call.args[5] : "");
  EXPECT_EQ(models, (std::vector<std::string>{"realesrgan-x4plus-anime", "realesrgan-x4plus", "realesrgan-x4plus"}));
}

TEST_F(PrepareTest, WithoutTheProgramOrWhenItFailsFirst) {
  struct Case {
    const char* name;
    bool program_there;
    const char* mode;
    std::string lines;
    std::string counts;
    std::string reason;
    size_t calls;
  };
  make_bundle({{1, "ui"}, {2, "font"}});
  const std::string first = images[0].name;
  // Skipped jobs do not count as failed: of the two jobs, none is failed when the program is
  // missing, and one when its first run fails and the second is skipped.
  const Case cases[] = {
      {"missing program", false, "success", "", "upscaled 0, failed 0, already there 0, made at run time 1\n",
       "Real-ESRGAN not found (realesrgan/ next to zuk-run)", 0},
      {"first run fails", true, "progress-exit", fmt::format("textures: {}: exit Some(3): no output\n", first),
       "upscaled 0, failed 1, already there 0, made at run time 1\n",
       "Real-ESRGAN could not run (exit Some(3): no output)", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases share one fixture, so the earlier case's load folder and marker have to go first.
    ASSERT_TRUE(platform::remove_tree(textures));
    upscaler->set_mode(c.mode);
    const size_t before = upscaler->calls().size();
    Run run = prepare(c.program_there ? upscaler->folder() : root / "empty");
    ASSERT_TRUE(run.status) << run.status.error().message;
    const std::string found =
        c.program_there ? fmt::format("textures: Real-ESRGAN {}\n", upscaler->program().string()) : "";
    // Every job keeps its progress line, also when it is skipped.
    const std::string marker_text = fmt::format("{}{}real-esrgan: off: {}\n", MARKER_HEAD, c.counts, c.reason);
    EXPECT_EQ(run.out, transcript(2,
                                  fmt::format("{}progress 0.050 Upscaling the game's images (1 of 2)\n{}"
                                              "progress 0.525 Upscaling the game's images (2 of 2)\n"
                                              "textures: {}: the port's own upscaler is used for the 2D images\n",
                                              found, c.lines, c.reason),
                                  marker_text));
    EXPECT_EQ(marker(), marker_text);
    EXPECT_EQ(upscaler->calls().size(), before + c.calls);
    EXPECT_EQ(test::folder_listing(textures), (std::vector<std::string>{"load", "upscaled.txt"}));
  }
}

// After the first success a failure is only counted.
TEST_F(PrepareTest, ALaterFailureKeepsTheProgramOn) {
  // The sharp image is the smallest, so it comes first and succeeds by being copied. Both ui
  // failures then follow a success, and the program is started for each of them instead of being
  // switched off.
  make_bundle({{1, "sharp"}, {2, "ui"}, {3, "ui"}});
  upscaler->set_mode("no-output");
  Run run = prepare(upscaler->folder());
  ASSERT_TRUE(run.status) << run.status.error().message;
  std::vector<std::string> lines = test::lines_of(run.out);
  ASSERT_GE(lines.size(), 13u) << run.out;
  // Eight lines come before the jobs: the opening progress line, five absent archives, the saved
  // count and the program's path. The size check above keeps these iterators inside the vector.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 8, lines.begin() + 13),
            (std::vector<std::string>{"progress 0.050 Upscaling the game's images (1 of 3)",
                                      "progress 0.367 Upscaling the game's images (2 of 3)",
                                      "textures: " + images[1].name + ": exit Some(0): no output",
                                      "progress 0.683 Upscaling the game's images (3 of 3)",
                                      "textures: " + images[2].name + ": exit Some(0): no output"}));
  EXPECT_EQ(run.out.find("real-esrgan: off"), std::string::npos) << run.out;
  EXPECT_EQ(marker(), std::string(MARKER_HEAD) + "upscaled 1, failed 2, already there 0, made at run time 1\n");
  EXPECT_EQ(upscaler->calls().size(), 2u);
}

TEST_F(PrepareTest, TwentyJobsEndJustAbove0952) {
  std::vector<std::pair<uint32_t, const char*>> list;
  for (uint32_t i = 0; i < 20; ++i) list.emplace_back(1 + i / 4, "ui");
  make_bundle(list);
  Run run = prepare(upscaler->folder());
  ASSERT_TRUE(run.status) << run.status.error().message;
  std::vector<std::string> fractions;
  for (const std::string& line : test::lines_of(run.out)) {
    // "progress " is nine characters long, and a fraction such as 0.050 takes five.
    if (line.starts_with("progress ")) fractions.push_back(line.substr(9, 5));
  }
  ASSERT_EQ(fractions.size(), 22u) << run.out;
  EXPECT_EQ(fractions[1], "0.050");
  // Index 20 is the twentieth job, as the opening line has index 0. By the formula it is 0.05 +
  // 0.95 * 19 / 20 = 0.9525, halfway between two printable values, so 0.953 pins how the run
  // computes and rounds it.
  EXPECT_EQ(fractions[20], "0.953");
  EXPECT_EQ(fractions[21], "1.000");
  EXPECT_EQ(marker(), std::string(MARKER_HEAD) + "upscaled 20, failed 0, already there 0, made at run time 1\n");
}

TEST_F(PrepareTest, FailuresThatLeaveNoMarker) {
  make_bundle({{1, "ui"}});
  // A marker says that the images are done, so the old one has to go even when the run stops at
  // the load folder.
  test::write_file(textures / "upscaled.txt", "from an earlier run");
  test::write_file(textures / "load", "a file where the folder belongs");
  Run run = prepare(upscaler->folder());
  ASSERT_FALSE(run.status);
  EXPECT_EQ(run.status.error().message, fmt::format("{}: Not a directory", (textures / "load").string()));
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(platform::is_file(textures / "upscaled.txt"));

  ASSERT_TRUE(platform::remove_file(textures / "load"));
  // Now the marker's path is a folder with something in it, so the marker cannot be written there.
  // This failure comes late: the listing below shows the finished image already in load.
  ASSERT_TRUE(platform::create_folders(textures / "upscaled.txt" / "in the way"));
  run = prepare(upscaler->folder());
  ASSERT_FALSE(run.status);
  EXPECT_EQ(run.status.error().message, fmt::format("{}: Is a directory", (textures / "upscaled.txt").string()));
  EXPECT_EQ(test::folder_listing(textures),
            (std::vector<std::string>{"load", "load/" + images[0].name, "upscaled.txt", "upscaled.txt/in the way"}));
}

}  // namespace
}  // namespace zuk::run
