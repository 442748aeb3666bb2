// Whole start-up runs of zuk-run on hand-made build folders, and the choices
// of build and home folder.

#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/json_writer.h"
#include "core/startup.h"
#include "fixture_images.h"
#include "ipa.h"
#include "platform/files.h"
#include "run_fixture.h"
#include "support/ipa_builder.h"

namespace zuk::run {
namespace {

using test::folder_listing;
using test::make_build_folder;
using test::run_zuk;

// Starts zuk-run on build folders made by make_build_folder and checks the exit code, both output
// streams and the files left behind; the last two tests call choose_home_folder and
// choose_build_folder directly. A good start-up reports the game library first, then the bundle
// and home, each loaded image, the linking, the initialisers and main. Several tests rely on that
// order: a "game code: " line without any "loaded " line shows that the run ended between the two.
TEST(Startup, AnEmptyFolderIsNotSetUpAndStaysEmpty) {
  auto folder = make_build_folder("empty", "", "");
  auto run = run_zuk({folder.string()}, folder);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, fmt::format("{}/rc_game.dll: LoadLibraryExW failed (the game isn't set up yet: run zuk-prepare)\n",
                                 folder.string()));
  EXPECT_EQ(folder_listing(folder), std::vector<std::string>{});
}

// The lines a good start-up prints for the fixture images.
std::string loaded_lines() {
  // Worked out from the same image list the run is given, by loading each image here too, so the
  // expected addresses follow the fixtures when they change.
  std::string lines;
  auto list = parse_json(test::fixture_image_list());
  for (const Json& element : *list) {
    std::filesystem::path path = element["path"].get<std::string>();
    std::optional<uint32_t> base;
    // Base 16 lets stoul accept the text with or without a 0x prefix. A null base stays unset, and
    // load_image is then called without one.
    if (element["base"].is_string()) base = std::stoul(element["base"].get<std::string>(), nullptr, 16);
    auto image = load_image(path, base);
    EXPECT_TRUE(image.ok());
    // The EXPECT above has recorded the failure but doesn't stop, so the image must not be used.
    // Its line is then missing from the expected text as well.
    if (!image) continue;
    uint32_t address = 0;
    for (const auto& seg : image->segments) {
      // The address printed is that of the first segment with bytes in the file. A segment that
      // only reserves addresses is passed over: with one at 0 of file size 0 followed by one at
      // 0x1000 with contents, the line says 0x1000.
      if (seg.filesize) {
        address = seg.vmaddr;
        break;
      }
    }
    lines += fmt::format("loaded {} at {:#x}\n", path.filename().string(), address);
  }
  return lines;
}

TEST(Startup, AHandMadeBuildFolderLoadsEveryImage) {
  auto folder = make_build_folder("good", "good_library", test::fixture_image_list());
  auto run = run_zuk({folder.string(), "--mute", "--fps=40"});
  // The run counts as a success although main stops early, as the checks further down show.
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The expected text ends at "linked: " so that the counts after it are not fixed here.
  const std::string start = fmt::format("game code: {}/rc_game.dll\n"
                                        "files: bundle /User/Applications/00000000-0000-0000-0000-ZUK-PORT0000/{}.app "
                                        "from the .ipa (read-only), home {}/home\n"
                                        "{}linked: ",
                                        folder.string(), fixtures::GAME_NAME, folder.string(), loaded_lines());
  EXPECT_TRUE(run.out.starts_with(start)) << run.out;
  // The libraries' initialisers run before the game's; the test library has
  // none of their code, so each stops.
  const size_t library = run.out.find("libstdc++.6.0.9.dylib: 0 static initialisers ran to the end, 1 stopped\n");
  const size_t game = run.out.find(fmt::format("{}.ipa: 0 static initialisers ran to the end, 1 stopped\n",
                                               fixtures::GAME_NAME));
  // Both finds need their own check before the order is compared: npos is the largest size_t, so a
  // missing game line would still pass the comparison below.
  EXPECT_NE(library, std::string::npos) << run.out;
  EXPECT_NE(game, std::string::npos) << run.out;
  EXPECT_LT(library, game);
  EXPECT_NE(run.out.find("\nmain stopped: "), std::string::npos) << run.out;
  EXPECT_TRUE(run.out.find("\nend of run: main stopped: ") != std::string::npos) << run.out;
  // An exact match: the test library's own line is there once, and start-up itself adds nothing to
  // standard error.
  EXPECT_EQ(run.err, "test library: rc_dll_init\n");
}

TEST(Startup, TheImageListMustBeThereAndAnArray) {
  struct Case {
    const char* name;
    std::string list;
    // Only the end of standard error is compared, as other lines may come before the message. It
    // is a function because the message holds the path of the folder made for the case.
    std::function<std::string(const std::filesystem::path&)> expected_end;
  };
  const std::vector<Case> cases = {
      {"missing", "",
       [](const auto& f) {
         return fmt::format("{}/recomp/images.json: No such file or directory (run `zuk-analyze recompile` first)\n",
                            f.string());
       }},
      {"not an array", R"({"path": "game.ipa"})",
       [](const auto& f) { return fmt::format("{}/recomp/images.json: not a JSON array\n", f.string()); }},
      {"empty", "[]", [](const auto& f) { return fmt::format("{}/recomp/images.json: lists no images\n", f.string()); }},
      {"an entry without a path", R"([{"base": null, "path": null}])",
       [](const auto& f) {
         return fmt::format("{}/recomp/images.json: the image entry has no text \"path\"\n", f.string());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's name also names its folder, so names must stay distinct for the cases not to
    // share one.
    auto folder = make_build_folder(c.name, "good_library", c.list);
    auto run = run_zuk({folder.string()});
    EXPECT_NE(run.exit_code, 0);
    EXPECT_TRUE(run.err.ends_with(c.expected_end(folder))) << run.err;
    // The library is opened before the list is read, so its line appears even in these failed
    // runs.
    EXPECT_TRUE(run.out.starts_with("game code: ")) << run.out;
    EXPECT_EQ(run.out.find("loaded "), std::string::npos) << run.out;
  }
  // Kept out of the table because the text after the path comes from parsing, so only the path is
  // looked for and not how the message ends.
  auto folder = make_build_folder("not json", "good_library", "[");
  auto run = run_zuk({folder.string()});
  EXPECT_NE(run.exit_code, 0);
  EXPECT_TRUE(run.err.find(fmt::format("{}/recomp/images.json: ", folder.string())) != std::string::npos) << run.err;
}

TEST(Startup, AnUnloadableImageStopsWithItsPath) {
  // The entry itself is well formed, so the run gets past the list and fails at loading the file.
  auto folder = make_build_folder("bad image", "good_library",
                                  R"([{"base": null, "dir": ".", "path": "missing.ipa"}])");
  auto run = run_zuk({folder.string()});
  EXPECT_NE(run.exit_code, 0);
  // The relative path in the list is reported joined to the build folder.
  EXPECT_NE(run.err.find(fmt::format("{}/missing.ipa: ", folder.string())), std::string::npos) << run.err;
  // The bundle could not be opened either; that is only reported.
  EXPECT_NE(run.out.find("files: "), std::string::npos) << run.out;
}

// The fixture game's archive holds two textures, none of them in the
// built-in kind table, and no Real-ESRGAN lies beside the test build's
// zuk-run: the preparation finds nothing to do and switches it off.
TEST(Startup, TexturePreparationLeavesItsMarkerWithoutRunningTheGame) {
  auto folder = make_build_folder("prepare", "good_library", test::fixture_image_list());
  auto run = run_zuk({folder.string(), "--prepare-textures"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.out.ends_with(
      "textures: saved 2 images from the .ipa\n"
      "textures: Real-ESRGAN not found (realesrgan/ next to zuk-run): the port's own upscaler is used for the 2D "
      "images\n"
      "textures: # Made by zuk-run 1.0.0 --prepare-textures. Delete this file to have setup upscale again.\n"
      "upscaled 0, failed 0, already there 0, made at run time 38\n"
      "real-esrgan: off: Real-ESRGAN not found (realesrgan/ next to zuk-run)\n"
      "progress 1.000 Images upscaled\n"))
      << run.out;
  EXPECT_EQ(run.out.find("loaded "), std::string::npos) << run.out;
  // No dump folder here: the preparation leaves its marker and the load folder only.
  EXPECT_EQ(folder_listing(folder / "textures"), (std::vector<std::string>{"load", "upscaled.txt"}));

  // Extraction wins when both modes are given, and ends the run before any
  // image is loaded.
  run = run_zuk({folder.string(), "--prepare-textures", "--extract-textures"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.out.ends_with(
      fmt::format("textures: saved 2 textures to {}/textures/dump (list: index.txt)\n", folder.string())))
      << run.out;
  EXPECT_EQ(run.out.find("loaded "), std::string::npos) << run.out;
  // The preparation ends with a progress line, so its absence shows that extraction replaced it
  // and did not just run before it.
  EXPECT_EQ(run.out.find("progress "), std::string::npos) << run.out;
  auto listed = platform::read_whole_file(folder / "textures" / "dump" / "index.txt");
  ASSERT_TRUE(listed);
  std::vector<std::string> index = test::lines_of(std::string(listed->begin(), listed->end()));
  // One line comes before the two textures, so the textures are at 1 and 2. The ASSERT guards
  // those two accesses.
  ASSERT_EQ(index.size(), 3u);
  EXPECT_TRUE(index[1].ends_with("  8x8        tile.mct              0  0x1908")) << index[1];
  EXPECT_TRUE(index[2].ends_with("  4x4        badge.mct             0  0x8b95")) << index[2];
  // The two textures and index.txt itself.
  EXPECT_EQ(folder_listing(folder / "textures" / "dump").size(), 3u);
}

TEST(Startup, ImportAndSeedingFillTheHomeBeforeTheGameRuns) {
  auto folder = make_build_folder("import", "good_library", test::fixture_image_list());
  // Lies in the build folder but outside its home, so the import is not refused as the port's own
  // save.
  test::write_file(folder / "old" / "Documents" / "savekq7.dat", "save");
  auto run = run_zuk({folder.string(), "--import-save=" + (folder / "old").string()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("import: "), std::string::npos) << run.out;
  // The later steps build on this file: player 2 is seeded from it, and the refused import at the
  // end names its home as the source.
  EXPECT_TRUE(platform::is_file(folder / "home" / "Documents" / "savekq7.dat"));

  // Player 2 gets player 1's save once.
  run = run_zuk({folder.string(), "--player=2"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(platform::is_file(folder / "home_p2" / "Documents" / "savekq7.dat"));
  EXPECT_NE(run.out.find(fmt::format("home {}/home_p2\n", folder.string())), std::string::npos) << run.out;
  run = run_zuk({folder.string(), "--player=2"});
  // Player 2's home has a save by now, so nothing is copied again and a player's own progress is
  // not overwritten.
  EXPECT_EQ(run.out.find("import: "), std::string::npos) << run.out;

  // An import into the home it comes from fails the start-up.
  run = run_zuk({folder.string(), "--import-save=" + (folder / "home").string()});
  // Unlike a stopped main, a refused import is a failed start-up: it ends with 1 before any image
  // is loaded.
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(run.err.ends_with("import: the source is the port's own save folder\n")) << run.err;
  EXPECT_EQ(run.out.find("loaded "), std::string::npos) << run.out;
}

TEST(Startup, TheHomeFolderFollowsThePlayer) {
  const std::filesystem::path build = "/games/zuk";
  // The text "build/home" stands for the home inside the chosen build folder, so the result is
  // /games/zuk/home and not a path relative to the working folder.
  EXPECT_EQ(choose_home_folder("build/home", build, 1), build / "home");
  // A doubled slash makes no difference, as it would if the two were compared as plain text.
  EXPECT_EQ(choose_home_folder("build//home", build, 1), build / "home");
  EXPECT_EQ(choose_home_folder("build/home", build, 3), build / "home_p3");
  // Another path is kept as given: even player 3 gets no _p3 suffix, so players who name the same
  // folder share it.
  EXPECT_EQ(choose_home_folder("/saves/mine", build, 3), "/saves/mine");
}

TEST(Startup, ARelativeBuildFolderIsAlsoLookedForAboveTheProgram) {
  auto root = test::fresh_temp_folder("release");
  ASSERT_TRUE(root.has_value());
  // Puts an image list into the folder that the search is meant to find.
  test::write_file(*root / "build" / "recomp" / "images.json", "[]");
  // Only a path, no such file is made. The program's folder is bin/x64, so the build folder is
  // found two levels above it, beside bin.
  const auto program = *root / "bin" / "x64" / "zuk-run";
  EXPECT_EQ(choose_build_folder("build", program), *root / "build");
  // Nothing of this name lies above the program, so the relative path comes back unchanged.
  EXPECT_EQ(choose_build_folder("other", program), "other");
  EXPECT_EQ(choose_build_folder("/abs/build", program), "/abs/build");
  // Without the program's path there is nowhere to search from, and the name is kept even though a
  // matching folder exists under the root.
  EXPECT_EQ(choose_build_folder("build", std::nullopt), "build");
}

}  // namespace
}  // namespace zuk::run
