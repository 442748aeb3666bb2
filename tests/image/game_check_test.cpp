/*
 * Builds small game executables, packs them into archives or folders, and checks the fingerprint
 * that game_code_fingerprint takes from their code and the verdict check_game bases on it. The
 * fingerprint is first tied to known FNV-1a values, then the error texts are pinned, and last the
 * check is run against edited and unedited games. The helpers at the top make the inputs and the
 * expected refusal text.
 */
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ipa.h"
#include "support/image_fixtures.h"
#include "support/ipa_builder.h"
#include "support/macho_builder.h"

namespace zuk {
namespace {

// Published FNV-1a 64 values: the empty input, "a" and "foobar".
constexpr uint64_t FNV_EMPTY = 0xcbf29ce484222325ull;
constexpr uint64_t FNV_A = 0xaf63dc4c8601ec8cull;
constexpr uint64_t FNV_FOOBAR = 0x85944171f73967e8ull;

std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// A game whose __text holds `code`, followed by a constant section so that
// even an empty __text lies inside its segment.
test::ImageBlueprint game_with_code(std::vector<uint8_t> code) {
  // The added section goes to segments[1], which has to be the segment that holds __text; a
  // different segment order in game_blueprint would need another index here.
  test::ImageBlueprint blueprint = test::game_blueprint(std::move(code));
  test::Section constants;
  constants.sectname = "__const";
  constants.content.assign(16, 0xC5);
  blueprint.segments[1].sections.push_back(constants);
  return blueprint;
}

std::filesystem::path archive_of(const std::string& name, std::vector<uint8_t> executable,
                                 std::string_view plist = "plist") {
  // Entry 3 of the list is the one whose data becomes the plist text, so this depends on the order
  // in which ipa_entries returns its entries.
  auto entries = test::ipa_entries("Game.app", "Game", std::move(executable));
  entries[3].data = bytes_of(plist);
  auto path = test::write_temp_file(name, test::build_zip(entries));
  // ASSERT_TRUE can't be used in a function that returns a value, so a failed write is recorded
  // and an empty path goes back to the caller.
  EXPECT_TRUE(path);
  return path.value_or("");
}

// The number in the message is the fingerprint found in the given file, not the expected one,
// padded to 16 digits.
std::string mismatch(uint64_t fingerprint) {
  return fmt::format(
      "this isn't the unedited game the port needs (version 1.03.00, Hollowmere: Quellfire for iOS): its code "
      "doesn't match (fingerprint {:016x}).",
      fingerprint);
}

TEST(GameFingerprintTest, DigestsTheCodeSectionOfTheFirstSlice) {
  // The two slices hold different code, "foobar" first and "a" second, so the result shows which
  // slice was read: FNV_FOOBAR can only come from the first.
  test::FatBlueprint fat;
  fat.slices = {test::FatSlice{.bytes = test::build_image(game_with_code(bytes_of("foobar")))},
                test::FatSlice{.bytes = test::build_image(game_with_code(bytes_of("a"))), .cpusubtype = 11}};
  struct Case {
    std::string name;
    std::vector<uint8_t> executable;
    uint64_t fingerprint;
  };
  const std::vector<Case> cases = {
      {"one byte", test::build_image(game_with_code(bytes_of("a"))), FNV_A},
      {"six bytes", test::build_image(game_with_code(bytes_of("foobar"))), FNV_FOOBAR},
      {"empty code section", test::build_image(game_with_code({})), FNV_EMPTY},
      {"fat: the first slice only", test::build_fat(fat), FNV_FOOBAR},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    auto archive = archive_of("game.ipa", c.executable);
    auto fingerprint = game_code_fingerprint(archive);
    // The streamed text is evaluated only when the assertion fails, which is just when error() may
    // be read.
    ASSERT_TRUE(fingerprint) << fingerprint.error().message;
    EXPECT_EQ(*fingerprint, c.fingerprint);

    // The same game unpacked, whatever the folder is called.
    auto folder = test::fresh_temp_folder(fmt::format("unpacked{}.ipa", i));
    ASSERT_TRUE(folder);
    ASSERT_TRUE(test::unpack_entries(test::ipa_entries("Game.app", "Game", c.executable), *folder));
    auto unpacked = game_code_fingerprint(*folder);
    ASSERT_TRUE(unpacked) << unpacked.error().message;
    EXPECT_EQ(*unpacked, c.fingerprint);
  }
}

TEST(GameFingerprintTest, NamesWhatIsWrongWithTheInput) {
  // Starts from a valid game, so that the shortened segment is the one thing wrong with it.
  auto past_segment = game_with_code(test::sample_code());
  // The segment maps only the first 16 bytes of the code from the file.
  const uint32_t code_start = test::layout_image(past_segment).find_section("__TEXT", "__text")->offset;
  // With the code at file offset 0x400, for example, filesize would become 0x410. The sample code
  // has to be longer than 16 bytes for its section to run past that end.
  past_segment.segments[1].filesize = code_start + 0x10;
  auto no_payload =
      test::build_zip(std::vector<test::ArchiveEntry>{test::archive_file("Game.app/Game", bytes_of("x"))});
  struct Case {
    std::string name;
    std::filesystem::path path;
    std::string error;
  };
  // Failures while finding or parsing the executable are wrapped in "not an iOS game .ipa (...)",
  // while an unreadable code section has its own text. The magic in the third case is the start of
  // the script, "#!/b", bytes 23 21 2f 62, read as a little-endian word.
  const std::vector<Case> cases = {
      {"a loose library", *test::write_temp_file("libfixture.dylib", test::build_image(test::library_blueprint())),
       "not an iOS game .ipa (Not a zip archive)"},
      {"no Payload", *test::write_temp_file("nopayload.ipa", no_payload),
       "not an iOS game .ipa (no Payload/*.app in the ipa)"},
      {"executable is no Mach-O", archive_of("text.ipa", bytes_of("#!/bin/sh\n")),
       "not an iOS game .ipa (not a Mach-O file (magic 0x622f2123))"},
      {"code section past its file bytes", archive_of("past.ipa", test::build_image(past_segment)),
       "the game's code section is unreadable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fingerprint = game_code_fingerprint(c.path);
    ASSERT_FALSE(fingerprint);
    EXPECT_EQ(fingerprint.error().message, c.error);
    // The check passes the same text through.
    auto status = check_game(c.path, 0);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message, c.error);
  }
}

TEST(GameCheckTest, AcceptsOnlyTheExpectedCode) {
  const auto code = test::sample_code();
  auto original = archive_of("original.ipa", test::build_image(game_with_code(code)));
  // The expected value comes from the function under test, so this test covers the comparison
  // alone; the digest is checked against fixed values above.
  auto expected = game_code_fingerprint(original);
  ASSERT_TRUE(expected);

  auto edited_code = code;
  // Flipping one bit is sure to change the byte, whatever the sample code holds there. The code
  // must be at least six bytes long.
  edited_code[5] ^= 0x01;
  auto edited = archive_of("edited.ipa", test::build_image(game_with_code(edited_code)));
  auto edited_fingerprint = game_code_fingerprint(edited);
  ASSERT_TRUE(edited_fingerprint);
  // If both fingerprints were equal, the refusal case below would have nothing to detect.
  ASSERT_NE(*edited_fingerprint, *expected);

  // Data and resources are not part of the code.
  auto other_data = game_with_code(code);
  other_data.segments[2].sections[0].content[0] ^= 0xFF;
  auto resources = archive_of("resources.ipa", test::build_image(other_data), "another plist");

  struct Case {
    std::string name;
    std::filesystem::path path;
    // Without a value, the game must be accepted.
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {"unedited", original, std::nullopt},
      {"data and resources changed", resources, std::nullopt},
      {"one code byte changed", edited, mismatch(*edited_fingerprint)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Status status = check_game(c.path, *expected);
    if (!c.error) {
      EXPECT_TRUE(status) << status.error().message;
    } else {
      ASSERT_FALSE(status);
      EXPECT_EQ(status.error().message, *c.error);
    }
  }
}

}  // namespace
}  // namespace zuk
