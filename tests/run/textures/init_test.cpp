/*
 * Checks what init_textures leaves in the shared texture state, and what it prints, for a given
 * build folder, its dump and upscale switches and the ZUK_UPSCALE_ONLY variable. Each test gets an
 * emptied folder from fresh_build, and initialise then runs the setup with stdout captured and
 * hands back the text with a copy of the state. Since that state and the kind table outlive a
 * test, the fixture restores the table before each of its tests. The last test goes on to call the
 * texture hooks against a fake GL record and compares their trace text line by line.
 */
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fake_gl.h"
#include "platform/files.h"
#include "textures/textures.h"
#include "textures/textures_hooks.h"

namespace zuk::run {
namespace {

// Removing the old tree first keeps files of an earlier run from being counted as replacements.
// Each test passes its own name, so no two share a folder.
std::filesystem::path fresh_build(const std::string& name) {
  std::filesystem::path build = std::filesystem::path(ZUK_TEST_OUTPUT_DIR) / name;
  (void)platform::remove_tree(build);
  (void)platform::create_folders(build / "textures" / "load");
  return build;
}

// The texture state's lines, and the state itself.
struct Initialised {
  std::string out;
  TextureState state;
};

// Capture spans init_textures alone, so out holds just the setup's lines. The state is copied
// while the cell's mutex is held, which lets tests read it later without locking.
Initialised initialise(const std::filesystem::path& build, bool dump, bool upscale) {
  testing::internal::CaptureStdout();
  init_textures(build, dump, upscale);
  Initialised made{testing::internal::GetCapturedStdout(), {}};
  TextureStateCell& cell = texture_state_cell();
  std::lock_guard lock(cell.mutex);
  made.state = *cell.state;
  return made;
}

// The game's own facts, taken before any test puts its images' facts in
// their place.
const TextureFacts GAME_FACTS = texture_facts();

// Starting from the game's kind table, whatever an earlier test left.
class InitTexturesTest : public testing::Test {
 protected:
  void SetUp() override { texture_facts() = GAME_FACTS; }
};

TEST_F(InitTexturesTest, ReplacementFilesByTheHashTheirNameStartsWith) {
  struct Case {
    const char* name;
    std::optional<TextureHash> hash;
  };
  // A name counts when its first 16 characters parse as hex in either case and it ends in .png. A
  // plus sign may take one of the 16 places, giving 0xb. The two accented names put a two-byte
  // character at the edge: after 14 digits it fills bytes 15 and 16, after 15 digits it straddles
  // the cut. The .part names are refused only where .part stands directly before .png, so
  // .part.font.png still loads.
  const Case cases[] = {
      {"0123456789abcdef.png", 0x0123456789abcdefull},
      {"FEDCBA9876543210_128x64.PNG", 0xfedcba9876543210ull},
      {"00000000000000aa_font.Font.Png", 0xaa},
      {"+00000000000000b.png", 0xb},
      {"0123456789abcdeg.png", std::nullopt},
      {"0123456789abcde.png", std::nullopt},
      {"0123456789abcdef.jpg", std::nullopt},
      {"0123456789abcd\xc3\xa9.png", std::nullopt},
      {"0123456789abcde\xc3\xa9.png", std::nullopt},
      // An upscaler's output not yet moved into place.
      {"00000000000000cc_2x2.part.png", std::nullopt},
      {"00000000000000cd_2x2.PART.PNG", std::nullopt},
      {"00000000000000ce_2x2.font.part.png", std::nullopt},
      {"00000000000000cf_2x2.part.font.png", 0xcf},
  };
  const std::filesystem::path build = fresh_build("init-names");
  const std::filesystem::path load = build / "textures" / "load";
  std::map<TextureHash, std::filesystem::path> expected;
  for (const Case& c : cases) {
    ASSERT_TRUE(platform::write_whole_file(load / c.name, std::vector<uint8_t>{1}));
    if (c.hash) expected[*c.hash] = load / c.name;
  }
  const Initialised made = initialise(build, false, false);
  EXPECT_EQ(made.out, fmt::format("textures: {} replacements in {}\n", expected.size(), load.string()));
  using Replacements = std::map<TextureHash, std::filesystem::path>;
  // Copying into a sorted map makes the comparison independent of the order in which the state's
  // own container is walked.
  EXPECT_EQ(Replacements(made.state.replacements.begin(), made.state.replacements.end()), expected);
}

TEST_F(InitTexturesTest, DumpFolderAndKindLines) {
  const std::filesystem::path build = fresh_build("init-lines");
  // The whole textures folder goes away next, so the setup has to create the dump folder itself,
  // parents included, and has no load folder to report on.
  const std::filesystem::path dump = build / "textures" / "dump";
  (void)platform::remove_tree(build / "textures");
  {
    const Initialised made = initialise(build, true, true);
    EXPECT_EQ(made.out, fmt::format("textures: saving 2D images to {}\n"
                                    "textures: the port enlarges 38 2D images itself (--upscale=off: as the game "
                                    "drew them)\n",
                                    dump.string()));
    EXPECT_TRUE(platform::is_folder(dump));
    EXPECT_EQ(made.state.dump_dir, dump);
  }
  {
    // A second setup in the same process must clear what the first one set: no dump folder, no
    // kinds and nothing printed.
    const Initialised made = initialise(build, false, false);
    EXPECT_EQ(made.out, "");
    EXPECT_FALSE(made.state.dump_dir);
    EXPECT_TRUE(made.state.kinds.empty());
  }
}

TEST_F(InitTexturesTest, UpscaleOnlyNarrowsTheKinds) {
  struct Case {
    const char* name;
    std::optional<std::string> value;
    std::vector<TextureHash> kept;
  };
  // The 17-digit piece is a table row with a 1 in front, so a parser that dropped the excess digit
  // would wrongly keep 93334f7e46ba0015.
  const Case cases[] = {
      {"empty: nothing is enlarged", "", {}},
      {"two rows of the table, blanks around them",
       " 93334f7e46ba0015 ,\t326B8346DDE9809E",
       {0x93334f7e46ba0015ull, 0x326b8346dde9809eull}},
      {"a hash the table lacks, a word and 17 digits", "1234,words,193334f7e46ba0015", {}},
      {"one row among bad pieces", "x,,b40274ca1995eda3,", {0xb40274ca1995eda3ull}},
      {"not valid text keeps every row", std::string("\xff\xfe"), {}},
  };
  const std::filesystem::path build = fresh_build("init-only");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.value) {
      ASSERT_EQ(setenv("ZUK_UPSCALE_ONLY", c.value->c_str(), 1), 0);
    }
    const Initialised made = initialise(build, false, true);
    // Unset before the checks, so the filter can't leak into the next case or a later test.
    ASSERT_EQ(unsetenv("ZUK_UPSCALE_ONLY"), 0);
    const bool all = c.value && *c.value == "\xff\xfe";
    const size_t count = all ? 38 : c.kept.size();
    // The size together with the lookups below proves the set is exactly the kept rows; for the
    // invalid text, only the full count of 38 is checked.
    EXPECT_EQ(made.state.kinds.size(), count);
    for (TextureHash hash : c.kept) EXPECT_TRUE(made.state.kinds.contains(hash)) << fmt::format("{:016x}", hash);
    EXPECT_EQ(made.out, count == 0 ? "" : fmt::format("textures: the port enlarges {} 2D images itself "
                                                      "(--upscale=off: as the game drew them)\n", count));
  }
}

// Runs with ZUK_TEXLOG set.
TEST(TextureTraceEnv, EveryHookCallIsTraced) {
  const std::filesystem::path build = fresh_build("init-trace");
  initialise(build, false, false);
  Gles1OnGl2 record = test::fake_gl_record();
  const std::vector<uint8_t> pixel = {1, 2, 3, 4};
  record.client_memory = pixel;
  GlesApi gles(record);
  test::fake_game_upload(7, 1, 1, GL_RGBA, pixel.data());
  // Capture starts after the setup and the fake upload, so only the hook calls' own lines are
  // compared.
  testing::internal::CaptureStdout();
  on_tex_image(gles, GL_TEXTURE_2D, 1, GL_RGBA, GL_UNSIGNED_BYTE, 1, 1, 0, pixel.data());
  // Level 0 with readable RGBA pixels is the one upload here that also gets a hash line; level 1
  // above and the 0x8C02 upload with null pixels below are only logged.
  on_tex_image(gles, GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, 1, 1, 0, pixel.data());
  on_tex_image(gles, GL_TEXTURE_2D, 0, 0x8C02, 0, 8, 8, 0, nullptr);
  tex_parameter_override(gles, GL_TEXTURE_WRAP_S, 33071);
  tex_parameter_override(gles, GL_TEXTURE_MIN_FILTER, 0.5f);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "texlog upload tex=7 level=1 fmt=0x1908 1x1\n"
            "texlog upload tex=7 level=0 fmt=0x1908 1x1\n"
            "texlog hash tex=7 569b8302fc254d2e\n"
            "texlog upload tex=7 level=0 fmt=0x8c02 8x8\n"
            "texlog param tex=7 pname=0x2802 value=33071\n"
            "texlog param tex=7 pname=0x2801 value=0.5\n");
}

}  // namespace
}  // namespace zuk::run
