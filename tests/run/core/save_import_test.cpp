// Save import on temporary folders: where the sandbox is found, what is kept
// aside and copied, and the refused imports.

#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/save_import.h"
#include "platform/files.h"
#include "run_fixture.h"
#include "support/ipa_builder.h"

namespace zuk::run {
namespace {

using test::folder_listing;
using test::write_file;

// Runs import_save and copy_folder_tree on throwaway folders and compares the tree left behind,
// the printed lines and the error text with exact expectations. Each test takes its own paths from
// fresh, fills the source or the home, then calls the code under test. Where printed output
// matters, stdout is captured around the call and collected before the first ASSERT on the result,
// because an ASSERT leaves the test at once and would leave the capture open.
struct Folders {
  std::filesystem::path root;
  std::filesystem::path source;
  std::filesystem::path home;
};

// The source and home are only paths under the root: nothing creates them here, so a test that
// writes nothing into its home imports into one that doesn't exist yet.
Folders fresh(const std::string& name) {
  auto root = test::fresh_temp_folder(name);
  EXPECT_TRUE(root.has_value());
  return {*root, *root / "sandbox", *root / "home"};
}

// A sandbox with the save, a second Documents file, a subfolder and,
// optionally, preferences.
void fill_sandbox(const std::filesystem::path& sandbox, bool preferences) {
  write_file(sandbox / "Documents" / "savekq7.dat", "save");
  // Upper-case Z sorts before lower-case s in byte order, so this name shows which ordering the
  // printed list uses; ignoring case would put savekq7.dat first.
  write_file(sandbox / "Documents" / "Zeta.txt", "zeta");
  // No expected listing of a home contains this file or its folder: the import takes the files
  // directly in Documents and leaves subfolders behind.
  write_file(sandbox / "Documents" / "sub" / "deep.txt", "deep");
  if (preferences) write_file(sandbox / "Library" / "Preferences" / "game.plist", "prefs");
}

// A failed read gives a text that no fixture holds, so the comparison fails with a readable
// message.
std::string read_text(const std::filesystem::path& path) {
  auto bytes = platform::read_whole_file(path);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(unreadable)");
}

TEST(SaveImport, FindsTheSandboxAtOrAboveTheSource) {
  for (bool from_documents : {false, true}) {
    SCOPED_TRACE(from_documents ? "the Documents folder given" : "the sandbox given");
    Folders f = fresh(from_documents ? "from-documents" : "from-sandbox");
    fill_sandbox(f.source, true);
    testing::internal::CaptureStdout();
    // When Documents itself is given, the preferences lie beside it and not below it, so they are
    // found only by stepping up to the sandbox. Both rounds must therefore end with the same home.
    auto imported = import_save(from_documents ? f.source / "Documents" : f.source, f.home);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(imported.ok()) << imported.error().message;
    EXPECT_EQ(folder_listing(f.home),
              (std::vector<std::string>{"Documents", "Documents/Zeta.txt", "Documents/savekq7.dat", "Library",
                                        "Library/Preferences", "Library/Preferences/game.plist"}));
    EXPECT_EQ(read_text(f.home / "Documents" / "savekq7.dat"), "save");
    // Names in byte order: upper case first.
    EXPECT_EQ(out, fmt::format("import: {} -> {}: Zeta.txt, savekq7.dat\n"
                               "import: {} -> {}: game.plist\n",
                               (f.source / "Documents").string(), (f.home / "Documents").string(),
                               (f.source / "Library" / "Preferences").string(),
                               (f.home / "Library" / "Preferences").string()));
  }
}

TEST(SaveImport, KeepsANonEmptyHomeAsideAndReusesAnEmptyOne) {
  Folders f = fresh("keep-aside");
  fill_sandbox(f.source, false);
  // The source has no file of this name, so old.dat would still show up in the new Documents if
  // the import merged the folders instead of moving the old one away.
  write_file(f.home / "Documents" / "old.dat", "old");
  write_file(f.home / "Library" / "Preferences" / "mine.plist", "mine");
  testing::internal::CaptureStdout();
  auto imported = import_save(f.source, f.home);
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(imported.ok()) << imported.error().message;

  std::string aside;
  for (const auto& entry : folder_listing(f.home)) {
    // The listing also has the files inside the kept folder, such as its old.dat; the check for a
    // slash leaves just the folder's own entry.
    if (entry.starts_with("Documents.before-import-") && entry.find('/') == std::string::npos) aside = entry;
  }
  // Must stop here when nothing was found: substr below would throw on a text shorter than the
  // prefix.
  ASSERT_FALSE(aside.empty());
  // The prefix is 24 characters long, so "Documents.before-import-1700000000" leaves "1700000000".
  auto seconds = aside.substr(std::string("Documents.before-import-").size());
  // Needed beside the digit check, which an empty suffix would pass because find_first_not_of
  // gives npos for it.
  EXPECT_FALSE(seconds.empty());
  EXPECT_EQ(seconds.find_first_not_of("0123456789"), std::string::npos) << seconds;
  EXPECT_EQ(read_text(f.home / aside / "old.dat"), "old");
  EXPECT_EQ(read_text(f.home / "Documents" / "savekq7.dat"), "save");
  EXPECT_FALSE(platform::is_file(f.home / "Documents" / "old.dat"));
  // A source without preferences leaves the home's alone.
  EXPECT_EQ(read_text(f.home / "Library" / "Preferences" / "mine.plist"), "mine");
  EXPECT_TRUE(out.starts_with(fmt::format("import: kept the port's previous files in {}\n", (f.home / aside).string())))
      << out;

  Folders g = fresh("empty-home");
  fill_sandbox(g.source, false);
  // The folder exists but holds nothing, so there is nothing to keep: no "kept" line and no second
  // Documents folder in the listing.
  ASSERT_TRUE(platform::create_folders(g.home / "Documents").ok());
  testing::internal::CaptureStdout();
  ASSERT_TRUE(import_save(g.source, g.home).ok());
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("kept"), std::string::npos) << out;
  EXPECT_EQ(folder_listing(g.home), (std::vector<std::string>{"Documents", "Documents/Zeta.txt", "Documents/savekq7.dat"}));
}

TEST(SaveImport, RefusedImportsChangeNothing) {
  struct Case {
    const char* name;
    // The source, given the folders; the home holds a save of its own.
    std::function<std::filesystem::path(const Folders&)> source;
    // Takes the path that was passed as the source, since the first case's message begins with it.
    std::function<std::string(const std::filesystem::path&)> expected;
  };
  auto own = [](const std::filesystem::path&) { return std::string("the source is the port's own save folder"); };
  const std::vector<Case> cases = {
      {"no save anywhere", [](const Folders& f) { return f.root / "empty"; },
       [](const std::filesystem::path& source) {
         return fmt::format("{}: no savekq7.dat there or in its Documents folder "
                            "(expected touchHLE_sandbox/com.hollowmere.game)",
                            source.string());
       }},
      {"the home itself", [](const Folders& f) { return f.home; }, own},
      {"the home's Documents folder", [](const Folders& f) { return f.home / "Documents"; }, own},
      {"a sandbox kept inside the home", [](const Folders& f) { return f.home / "Documents" / "backup"; }, own},
      {"the home reached through a link", [](const Folders& f) { return f.root / "link"; }, own},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so a case that wrongly changed its home can't affect the next one.
    Folders f = fresh("refused");
    write_file(f.home / "Documents" / "savekq7.dat", "home save");
    // The backup is a complete sandbox with a save of its own, so its refusal can only come from
    // where it lies, inside the home.
    write_file(f.home / "Documents" / "backup" / "Documents" / "savekq7.dat", "backup save");
    ASSERT_TRUE(platform::create_folders(f.root / "empty").ok());
    std::error_code ec;
    // The link's path differs from the home's, so comparing the two as text would miss that they
    // are the same folder. The error_code form reports a failure through the ASSERT below instead
    // of throwing.
    std::filesystem::create_directory_symlink(f.home, f.root / "link", ec);
    ASSERT_FALSE(ec) << ec.message();
    auto before = folder_listing(f.home);
    auto source = c.source(f);
    testing::internal::CaptureStdout();
    auto imported = import_save(source, f.home);
    // A refusal prints nothing at all, not even the line about files kept aside.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_FALSE(imported.ok());
    EXPECT_EQ(imported.error().message, c.expected(source));
    // Compares the names in the home, so a moved, added or removed file shows, but not changed
    // contents.
    EXPECT_EQ(folder_listing(f.home), before);
  }
}

TEST(SaveImport, CopyFailuresNameTheFolder) {
  Folders f = fresh("copy-failure");
  fill_sandbox(f.source, false);
  // A file where the home's Documents folder must be made.
  write_file(f.root / "blocked", "x");
  // The parent of the target is a regular file, so the folder can't be created. The message must
  // name the target; only its start is compared, and the reason after the colon is left open.
  auto copied = copy_folder_tree(f.source / "Documents", f.root / "blocked" / "Documents");
  ASSERT_FALSE(copied.ok());
  EXPECT_TRUE(copied.error().message.starts_with((f.root / "blocked" / "Documents").string() + ": "))
      << copied.error().message;
  // Here the source is at fault, so the message names the source and not the target.
  auto missing = copy_folder_tree(f.root / "missing", f.root / "out");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, (f.root / "missing").string() + ": No such file or directory");
}

}  // namespace
}  // namespace zuk::run
