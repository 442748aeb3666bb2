/*
 * Checks how setup rewrites recomp/images.json so that the paths in it are relative to the game
 * folder. The fixture builds a small game folder with real files and a second folder outside it,
 * because the result depends on whether a path exists and where it leads. Each case writes the
 * list, runs fix_images_json on the game folder and compares the whole file afterwards. Since the
 * comparison is on exact text, key order, indentation and the missing final newline are part of
 * what is checked.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "main_setup.h"
#include "platform/files.h"
#include "prepare/stand_ins.h"
#include "support/ipa_builder.h"

namespace zuk {
namespace {

using test::read_text;
using test::write_text;

class ImageListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = test::fresh_temp_folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(made);
    // The cases paste these paths into their input and expected text, so symbolic links in the
    // temporary path are resolved first. Otherwise a resolved path could differ in spelling from
    // the game folder.
    auto resolved = platform::canonical_path(*made);
    ASSERT_TRUE(resolved);
    game = *resolved / "game";
    outside = *resolved / "elsewhere";
    // lib/libgcc has to exist for the cases that resolve it; lib/new is deliberately not created,
    // so that lib/new/../x can't be resolved.
    for (const auto& folder : {game / "lib" / "libgcc", game / "recomp", game / "dylibs", outside}) {
      ASSERT_TRUE(platform::create_folders(folder));
    }
    ASSERT_TRUE(write_text(game / "game.ipa", "ipa"));
    ASSERT_TRUE(write_text(game / "dylibs" / "libgcc_s.1.dylib", "lib"));
    ASSERT_TRUE(write_text(outside / "other.dylib", "lib"));
  }

  std::filesystem::path images() const { return game / "recomp" / "images.json"; }

  std::filesystem::path game;
  std::filesystem::path outside;
};

TEST_F(ImageListTest, PathsInsideTheGameFolderBecomeRelative) {
  struct Case {
    std::string name;
    std::string input;
    std::string output;
  };
  // A path equal to the game folder becomes the empty string, so "." turns into "". Being inside
  // is decided by whole path components, not by a text prefix: with the folder /t/game, the path
  // /t/game2/x stays absolute. A path that can't be resolved isn't normalised, so its ".."
  // remains.
  const std::vector<Case> cases = {
      {"absolute game archive and the folder itself",
       fmt::format(R"([{{"path": "{}/game.ipa", "dir": ".", "base": null}}])", game.string()),
       "[\n  {\n    \"base\": null,\n    \"dir\": \"\",\n    \"path\": \"game.ipa\"\n  }\n]"},
      {"relative forms", R"([{"path": "dylibs/libgcc_s.1.dylib", "dir": "lib/libgcc", "base": "0x700000"}])",
       "[\n  {\n    \"base\": \"0x700000\",\n    \"dir\": \"lib/libgcc\",\n    \"path\": "
       "\"dylibs/libgcc_s.1.dylib\"\n  }\n]"},
      {"backslashes", R"([{"dir": "lib\\libgcc"}])", "[\n  {\n    \"dir\": \"lib/libgcc\"\n  }\n]"},
      {"not resolvable, kept as joined", R"([{"dir": "lib/new/../x"}])", "[\n  {\n    \"dir\": \"lib/new/../x\"\n  }\n]"},
      {"absolute and not resolvable: the components inside the folder",
       fmt::format(R"([{{"path": "{}/lib/missing.dylib"}}])", game.string()),
       "[\n  {\n    \"path\": \"lib/missing.dylib\"\n  }\n]"},
      {"through a parent into the folder", fmt::format(R"([{{"path": "{}/../game/game.ipa"}}])", game.string()),
       "[\n  {\n    \"path\": \"game.ipa\"\n  }\n]"},
      {"outside the game folder", fmt::format(R"([{{"path": "{}/other.dylib"}}])", outside.string()),
       fmt::format("[\n  {{\n    \"path\": \"{}/other.dylib\"\n  }}\n]", outside.string())},
      {"sibling whose name starts like the folder", fmt::format(R"([{{"path": "{}2/x"}}])", game.string()),
       fmt::format("[\n  {{\n    \"path\": \"{}2/x\"\n  }}\n]", game.string())},
      {"other members and kinds unchanged",
       R"([{"path": 7, "zeta": "dylibs", "dir": null, "alpha": [1, "lib"]}, "lib/libgcc", 3])",
       "[\n  {\n    \"alpha\": [\n      1,\n      \"lib\"\n    ],\n    \"dir\": null,\n    \"path\": 7,\n    \"zeta\": "
       "\"dylibs\"\n  },\n  \"lib/libgcc\",\n  3\n]"},
      {"empty list", "[]", "[]"},
  };
  // The cases share one images.json, which is overwritten at the start of each round.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(write_text(images(), c.input));
    Status status = fix_images_json(game);
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(read_text(images()), c.output);
  }
}

TEST_F(ImageListTest, Failures) {
  // SetUp creates the recomp folder but no list in it, so this first call meets a missing file.
  Status missing = fix_images_json(game);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, images().string() + ": No such file or directory");

  struct Case {
    std::string input;
    std::string error;
  };
  const std::vector<Case> cases = {
      {R"({"path": "game.ipa"})", "images.json: not a list"},
      {"[{", "invalid JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    ASSERT_TRUE(write_text(images(), c.input));
    Status status = fix_images_json(game);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message, c.error);
    // A list that is refused must stay on disk byte for byte as it was.
    EXPECT_EQ(read_text(images()), c.input);
  }
}

}  // namespace
}  // namespace zuk
