/*
 * Feeds archives, unpacked folders and loose files to the image readers and checks what they
 * return or the exact error text. The inputs are built in memory, written to temporary folders and
 * read back through real paths, since the choice between archive, folder and library depends on
 * the path. Most tests run a table of cases; those for archives and folders share expect_read,
 * which compares the application name and bytes or the error. Later tests cover slice selection,
 * loading at a base address and the image.json description.
 */
#include "ipa.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/image_fixtures.h"
#include "support/ipa_builder.h"
#include "support/macho_builder.h"

namespace zuk {
namespace {

using test::ArchiveEntry;

// A failure is recorded but the test goes on with an empty path, because ASSERT_TRUE isn't allowed
// in a function that returns a value.
std::filesystem::path temp_folder(const std::string& name) {
  auto path = test::fresh_temp_folder(name);
  EXPECT_TRUE(path) << name;
  return path.value_or("");
}

std::filesystem::path temp_file(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::filesystem::path folder = temp_folder("files");
  // Loose files go through the same helper as unpacked games, as a list of one entry.
  EXPECT_TRUE(test::unpack_entries(std::vector<test::ArchiveEntry>{test::archive_file(name, bytes)}, folder)) << name;
  return folder / name;
}

std::vector<uint8_t> zip_of(const std::vector<ArchiveEntry>& entries) {
  auto bytes = test::build_zip(entries);
  // An empty result from build_zip counts as a failure, since even an archive without entries has
  // an end record.
  EXPECT_FALSE(bytes.empty());
  return bytes;
}

std::vector<uint8_t> game_executable() { return test::build_image(test::game_blueprint(test::sample_code())); }

std::vector<uint8_t> text_bytes(std::string_view text) { return {text.begin(), text.end()}; }

ArchiveEntry file(std::string name, std::vector<uint8_t> data) {
  return test::archive_file(std::move(name), std::move(data));
}
ArchiveEntry folder(std::string name) { return test::archive_folder(std::move(name)); }
// Takes the entry by value and returns the changed copy, so it can wrap file() right inside a case
// table.
ArchiveEntry stored(ArchiveEntry entry) {
  entry.deflate = false;
  return entry;
}
ArchiveEntry locked(ArchiveEntry entry) {
  // The readers are given no password, so an entry marked this way can be listed but not opened.
  entry.password = "secret";
  return entry;
}

// What read_ipa_executable should give: the application name and bytes, or
// an error text.
using Expected = std::variant<std::pair<std::string, std::vector<uint8_t>>, std::string>;

// Being a void function, this can use ASSERT checks; they leave only this function, so the
// caller's loop goes on with the next case.
void expect_read(const std::filesystem::path& path, const Expected& expected) {
  auto result = read_ipa_executable(path);
  if (const auto* error = std::get_if<std::string>(&expected)) {
    // The name is read only if the assertion fails, and then the result does hold a value.
    ASSERT_FALSE(result) << "read " << result->name;
    EXPECT_EQ(result.error().message, *error);
    return;
  }
  // The variant has two alternatives and the error text was handled above, so the pair must be the
  // one held.
  const auto& [name, bytes] = std::get<0>(expected);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->name, name);
  EXPECT_EQ(result->bytes, bytes);
}

struct ArchiveCase {
  std::string name;
  // Order matters: the entries are written in this order, and the search settles on the first
  // application it meets.
  std::vector<ArchiveEntry> entries;
  Expected expected;
};

TEST(IpaArchiveTest, FindsTheExecutableOfTheFirstApplicationFolder) {
  const auto exe = game_executable();
  const auto other = text_bytes("other");
  // In "first application wins", Info.plist makes Other.app the chosen folder, so the reader looks
  // for Payload/Other.app/Other and fails; it doesn't fall back to Game.app. Taking every ".app"
  // off a folder named just ".app" leaves an empty name, hence the path "Payload/.app/". In the
  // last case the folder entry is needed to find the application, because a locked entry is passed
  // over during the search and gives an error only when it is the executable itself.
  const std::vector<ArchiveCase> cases = {
      {"plain", test::ipa_entries("Game.app", "Game", exe), std::pair{"Game", exe}},
      {"stored entries", {folder("Payload/"), stored(file("Payload/Game.app/Game", exe))}, std::pair{"Game", exe}},
      // Only the first component after Payload/ decides, whatever lies deeper.
      {"no folder entries",
       {file("Payload/Game.app/Frameworks/x.dylib", other), file("Payload/Game.app/Game", exe)},
       std::pair{"Game", exe}},
      {"every trailing .app goes", {file("Payload/Game.app.app/Game", exe)}, std::pair{"Game", exe}},
      {"first application wins",
       {file("Payload/Other.app/Info.plist", other), file("Payload/Game.app/Game", exe)},
       std::string("Payload/Other.app/Other: No such file")},
      {"a folder named .app",
       {file("Payload/.app/x", other), file("Payload/Game.app/Game", exe)},
       std::string("Payload/.app/: No such file")},
      {"too short to be an app",
       {file("Payload/app/Game", other), file("Payload/Game.app/Game", exe)},
       std::pair{"Game", exe}},
      {"suffix is case-sensitive",
       {file("Payload/Game.APP/Game", other), file("Payload/Game.app/Game", exe)},
       std::pair{"Game", exe}},
      {"payload in lower case is never used",
       {file("payload/Game.app/Game", exe)},
       std::string("no Payload/*.app in the ipa")},
      {"no Payload folder",
       {file("Game.app/Game", exe), file("Other/Game.app/Game", exe)},
       std::string("no Payload/*.app in the ipa")},
      {"no game at all", {file("README.txt", other)}, std::string("no Payload/*.app in the ipa")},
      {"an entry that can't be opened is passed over",
       {locked(file("Payload/Locked.app/Locked", other)), file("Payload/Game.app/Game", exe)},
       std::pair{"Game", exe}},
      {"the executable itself can't be opened",
       {folder("Payload/Game.app/"), locked(file("Payload/Game.app/Game", exe))},
       std::string("Payload/Game.app/Game: No password provided")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_read(temp_file("case.ipa", zip_of(c.entries)), c.expected);
  }
}

TEST(IpaArchiveTest, BrokenOrEmptyArchives) {
  auto good = zip_of(test::ipa_entries("Game.app", "Game", game_executable()));
  auto cut = good;
  // A zip's end record takes at least 22 bytes and stands at the end, so losing 30 bytes destroys
  // it, and without it the file isn't recognised as an archive.
  cut.resize(cut.size() - 30);
  // XOR with a nonzero value changes all 60 bytes from 200 to 259. The directory at the end of the
  // file stays intact, so the archive opens and the fault shows only while inflating. The range
  // must lie inside the compressed executable, so a change to the entries or the sample game may
  // call for other numbers.
  auto damaged = good;
  // Inside the executable's compressed data, past its local header.
  for (size_t i = 200; i < 260; ++i) damaged[i] ^= 0x5A;
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string error;
  };
  // The third case is a bare 22-byte end record with zero counts. That is a valid archive, so it
  // fails one step later than the others, when no application is found.
  const std::vector<Case> cases = {
      {"not a zip", text_bytes("PK\x03\x04 but nothing after"), "Not a zip archive"},
      {"empty file", {}, "Not a zip archive"},
      {"archive without entries",
       {'P', 'K', 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       "no Payload/*.app in the ipa"},
      {"end record cut off", cut, "Not a zip archive"},
      {"damaged compressed data", damaged, "Zlib error: data error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_read(temp_file("broken.ipa", c.bytes), c.error);
  }
  // The folder exists but the file in it doesn't, so the error is the system's own text after the
  // full path.
  std::filesystem::path missing = temp_folder("missing") / "game.ipa";
  expect_read(missing, missing.string() + ": No such file or directory");
}

// A recorded size that the data does not bear out is refused before a buffer
// of that size is made, or when the data runs out or runs on.
TEST(IpaArchiveTest, LyingEntrySizesAreRefused) {
  const auto exe = game_executable();
  // Zip headers record sizes in 32 bits, so the true size is narrowed to the same type.
  const uint32_t real = uint32_t(exe.size());
  struct Case {
    std::string name;
    bool deflate;
    uint32_t recorded;
    std::string error;
  };
  // A stored entry's size can be compared with its byte count beforehand, which gives the message
  // with both numbers. For a deflated entry one byte over, the real length is known only after
  // inflating, so that error comes when the data ends.
  const std::vector<Case> cases = {
      {"deflated, one byte short", true, real - 1,
       fmt::format("entry data is longer than its recorded size {}", real - 1)},
      {"deflated, zero", true, 0, "entry data is longer than its recorded size 0"},
      {"deflated, one byte over", true, real + 1, fmt::format("entry data ends before its recorded size {}", real + 1)},
      {"stored, one byte short", false, real - 1,
       fmt::format("entry data is longer than its recorded size {}", real - 1)},
      {"stored, one byte over", false, real + 1,
       fmt::format("entry size {} is more than its {} stored bytes", real + 1, real)},
      // The largest size a plain entry can record marks a 64-bit entry whose
      // extra field is missing.
      {"all bits set", true, 0xFFFFFFFF, "broken zip archive: No such file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto entries = test::ipa_entries("Game.app", "Game", exe);
    // Entry 2 is the executable, and the same index goes to set_recorded_size below, so the two
    // must change together.
    entries[2].deflate = c.deflate;
    auto zip = zip_of(entries);
    ASSERT_TRUE(test::set_recorded_size(zip, 2, c.recorded));
    expect_read(temp_file("lying.ipa", zip), c.error);
  }
  // Deflate cannot expand 1 to 1032 or more: a huge size for a small entry
  // is refused up front, without a buffer of that size.
  auto entries = test::ipa_entries("Game.app", "Game", exe);
  auto zip = zip_of(entries);
  // 0xF0000000 is 4,026,531,840 bytes. At 1032 to 1 that would take about 3.9 million compressed
  // bytes, far more than this small game has.
  const uint32_t huge = 0xF0000000;
  ASSERT_TRUE(test::set_recorded_size(zip, 2, huge));
  auto result = read_ipa_executable(temp_file("huge.ipa", zip));
  ASSERT_FALSE(result);
  // Only the start of the message is compared, because the limit named after it depends on how
  // well the executable compressed.
  EXPECT_TRUE(result.error().message.starts_with(fmt::format("entry size {} is more than its ", huge)))
      << result.error().message;
}

TEST(IpaFolderTest, FindsTheExecutableOfAnUnpackedGame) {
  const auto exe = game_executable();
  struct Case {
    std::string name;
    std::vector<ArchiveEntry> entries;
    // Relative to the case's folder; empty: the folder itself.
    std::string given;
    Expected expected;
  };
  // Three rules differ from the archive form: the folder may be Payload itself, the application
  // may lie directly in the given folder, and the name loses a single extension, so Game.app.app
  // holds an executable called Game.app. A name such as ".app" counts as a bare file name without
  // extension, so that folder is no application here.
  const std::vector<Case> cases = {
      {"folder holding Payload", test::ipa_entries("Game.app", "Game", exe), "", std::pair{"Game", exe}},
      {"the Payload folder itself", test::ipa_entries("Game.app", "Game", exe), "Payload", std::pair{"Game", exe}},
      {"a folder named like an archive", test::ipa_entries("Game.app", "Game", exe), "", std::pair{"Game", exe}},
      // Unlike the archive form, only the last extension goes.
      {"name ends in .app.app", {file("Payload/Game.app.app/Game.app", exe)}, "", std::pair{"Game.app", exe}},
      {"folder without Payload holds the app", {file("Game.app/Game", exe)}, "", std::pair{"Game", exe}},
      {"a folder named just .app has no extension",
       {file("Payload/.app/x", exe)},
       "",
       std::string("no *.app in the Payload folder")},
      {"extension is case-sensitive",
       {file("Payload/Game.App/Game", exe)},
       "",
       std::string("no *.app in the Payload folder")},
      {"empty Payload", {folder("Payload/")}, "", std::string("no *.app in the Payload folder")},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    // The row at index 2 gets a folder name ending in ".ipa", to show that a folder isn't opened
    // as an archive. Moving that row in the table means changing this index too.
    std::filesystem::path root = temp_folder(fmt::format("folder{}{}", i, i == 2 ? ".ipa" : ""));
    ASSERT_TRUE(test::unpack_entries(c.entries, root));
    // Joining an empty path would add a trailing separator, so the root is passed on unchanged
    // when no subfolder is given.
    expect_read(c.given.empty() ? root : root / c.given, c.expected);
  }

  std::filesystem::path root = temp_folder("no_executable");
  // The application folder is found, but it holds no file with its own name, so the error names
  // the path that was tried.
  ASSERT_TRUE(test::unpack_entries(std::vector<ArchiveEntry>{file("Payload/Game.app/Info.plist", exe)}, root));
  expect_read(root, (root / "Payload" / "Game.app" / "Game").string() + ": No such file or directory");
}

TEST(ParseMachoFileTest, TakesTheFirstSliceOfAFatFile) {
  const auto thin = game_executable();
  // Different code makes the two images differ in their bytes, so comparing the data tells which
  // slice was returned.
  auto other_blueprint = test::game_blueprint(std::vector<uint8_t>(32, 0x11));
  other_blueprint.cpusubtype = 6;
  const auto armv6 = test::build_image(other_blueprint);

  auto image = parse_macho_file(thin);
  ASSERT_TRUE(image) << image.error().message;
  // A file that isn't fat counts as one slice, and its data is the whole file.
  EXPECT_EQ(image->slice_count, 1u);
  EXPECT_EQ(image->data, thin);

  // The first slice whatever its CPU type; the count as the header says.
  test::FatBlueprint fat;
  fat.slices = {test::FatSlice{.bytes = armv6, .cpusubtype = 6}, test::FatSlice{.bytes = thin}};
  image = parse_macho_file(test::build_fat(fat));
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->slice_count, 2u);
  EXPECT_EQ(image->data, armv6);

  // The header now claims no slices although the first one is still there. It is read all the
  // same, and the reported count is the header's 0.
  fat.nfat_arch = 0;
  image = parse_macho_file(test::build_fat(fat));
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->slice_count, 0u);
  EXPECT_EQ(image->data, armv6);

  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string error;
  };
  auto fat_bytes = test::build_fat(fat);
  // With one slice, the file's last byte belongs to the first slice, so dropping it is enough to
  // cut that slice short. With two slices the cut would land in the second, which isn't read.
  test::FatBlueprint single;
  single.slices = {test::FatSlice{.bytes = thin}};
  auto slice_past_end = test::build_fat(single);
  slice_past_end.resize(slice_past_end.size() - 1);
  auto header_only = fat_bytes;
  // A fat header takes 8 bytes and each slice record 20, so 23 bytes end inside the first record,
  // short of the 28 needed.
  header_only.resize(23);
  // The first case holds three of the four bytes of a little-endian Mach-O magic, so not even the
  // magic can be read.
  const std::vector<Case> cases = {
      {"three bytes", {0xCE, 0xFA, 0xED}, "file too short for a Mach-O header"},
      {"fat header cut short", header_only, "fat header extends past the end of the file"},
      {"first slice past the end", slice_past_end, "fat slice extends past the end of the file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse_macho_file(c.bytes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.error);
  }
}

TEST(LoadImageTest, ChoosesGameOrLibraryByPath) {
  const auto exe = game_executable();
  const auto library = test::build_image(test::library_blueprint());
  auto zip = zip_of(test::ipa_entries("Game.app", "Game", exe));

  // An archive by extension in any case, never moved.
  for (std::string name : {"game.ipa", "GAME.IPA", "Game.Ipa"}) {
    SCOPED_TRACE(name);
    // A base is passed on purpose: the data must still equal the built executable, which shows
    // that the base isn't applied to a game.
    auto image = load_image(temp_file(name, zip), 0x700000);
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(image->data, exe);
  }
  // A folder whatever its name.
  std::filesystem::path unpacked = temp_folder("unpacked.dylib");
  ASSERT_TRUE(test::unpack_entries(test::ipa_entries("Game.app", "Game", exe), unpacked));
  auto image = load_image(unpacked, 0x700000);
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->data, exe);

  // Anything else is a library, moved to the base.
  auto moved = load_image(temp_file("libfixture.dylib", library), 0x700000);
  ASSERT_TRUE(moved) << moved.error().message;
  // The first segment lands exactly on the requested base.
  EXPECT_EQ(moved->segments.front().vmaddr, 0x700000u);
  // A zip archive without the extension is a library file too.
  auto not_a_library = load_image(temp_file("game.zip", zip), std::nullopt);
  ASSERT_FALSE(not_a_library);
  EXPECT_EQ(not_a_library.error().message, "not a Mach-O file (magic 0x04034b50)");

  std::filesystem::path missing = temp_folder("gone") / "libgone.dylib";
  auto gone = load_image(missing, std::nullopt);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, missing.string() + ": No such file or directory");
}

TEST(ReadImageInfoTest, ReadsPathAndOptionalBase) {
  struct Case {
    std::string name;
    std::optional<std::string> json;  // nothing: no image.json
    std::optional<ImageInfo> expected;
  };
  // The path is required and must be a string; without it there is no result. The base is
  // optional, and one that can't be used is dropped without rejecting the rest. Only strings count
  // as a base, so 7340032 is ignored although it equals 0x700000, and 0x100000000 is one more than
  // 32 bits can hold.
  const std::vector<Case> cases = {
      {"text base", R"({"base": "0x700000", "path": "/g/libgcc_s.1.dylib"})",
       ImageInfo{"/g/libgcc_s.1.dylib", 0x700000}},
      {"base without 0x", R"({"base": "700000", "path": "p"})", ImageInfo{"p", 0x700000}},
      {"repeated prefix", R"({"base": "0x0x800000", "path": "p"})", ImageInfo{"p", 0x800000}},
      {"null base", R"({"base": null, "path": "p"})", ImageInfo{"p", std::nullopt}},
      {"numeric base", R"({"base": 7340032, "path": "p"})", ImageInfo{"p", std::nullopt}},
      {"unreadable base", R"({"base": "0x1g", "path": "p"})", ImageInfo{"p", std::nullopt}},
      {"base too large", R"({"base": "0x100000000", "path": "p"})", ImageInfo{"p", std::nullopt}},
      {"no base", R"({"path": "p"})", ImageInfo{"p", std::nullopt}},
      {"no path", R"({"base": "0x700000"})", std::nullopt},
      {"null path", R"({"base": null, "path": null})", std::nullopt},
      {"numeric path", R"({"path": 7})", std::nullopt},
      {"not an object", R"(["p"])", std::nullopt},
      {"not JSON", R"({"path": )", std::nullopt},
      {"no image.json", std::nullopt, std::nullopt},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    std::filesystem::path dir = temp_folder(fmt::format("info{}", i));
    // With no JSON text the folder stays empty, which tests the missing file.
    if (c.json) {
      ASSERT_TRUE(test::unpack_entries(std::vector<ArchiveEntry>{file("image.json", text_bytes(*c.json))}, dir));
    }
    auto info = read_image_info(dir);
    ASSERT_EQ(info.has_value(), c.expected.has_value());
    // The assertion above has shown that both sides agree, so an absent result is the expected one
    // and there is nothing more to compare.
    if (!info) continue;
    EXPECT_EQ(info->path, c.expected->path);
    EXPECT_EQ(info->base, c.expected->base);
  }
}

}  // namespace
}  // namespace zuk
