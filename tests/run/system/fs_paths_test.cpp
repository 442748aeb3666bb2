// The bundle over archives and unpacked folders, the guest path mapping and
// the whole-file operations on a real home folder.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "runtime_fixture.h"
#include "support/ipa_builder.h"
#include "system/fs.h"

namespace zuk::run {
namespace {

using test::archive_file;
using test::archive_folder;
using test::ArchiveEntry;

// Covers the layers below the descriptor table: finding files in a bundle, turning guest paths
// into places, and whole-file operations on those places. The bundle tests use a BundleSource
// alone, over an archive or an unpacked folder. The mapping tests fill in FsState by hand, as they
// need only its path strings, while most file tests open a real archive and home through
// set_up_files. Relative guest paths depend on the current guest folder, which is shared by the
// whole process, so the tests that use them reset it.
const std::string SANDBOX(SANDBOX_PATH);
const std::string BUNDLE = SANDBOX + "/G.app";

std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Writes the entries in the given order, which matters to callers: the order decides which
// application folder comes first and what index each file gets.
std::filesystem::path write_archive(const std::string& name, const std::vector<ArchiveEntry>& entries) {
  auto folder = test::fresh_temp_folder(name);
  EXPECT_TRUE(folder);
  std::filesystem::path path = *folder / "game.ipa";
  EXPECT_TRUE(platform::write_whole_file(path, test::build_zip(entries)));
  return path;
}

BundleSource open_archive(const std::string& name, const std::vector<ArchiveEntry>& entries) {
  auto source = open_bundle_source(write_archive(name, entries));
  EXPECT_TRUE(source) << source.error().message;
  return std::move(*source);
}

// For results whose order is not part of what is tested, such as the file index and a host folder
// listing. Upper case sorts before lower case, so "Info.plist" comes before "a".
std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST(BundleSource, ArchiveIndexImpliesParentsAndSkipsWhatLiesOutside) {
  BundleSource source = open_archive("implied", {
                                                    archive_file("Payload/readme.txt", bytes_of("r")),
                                                    archive_file("Payload/G/x", bytes_of("x")),
                                                    archive_file("Payload/G.app/a/b/c.png", bytes_of("png")),
                                                    archive_folder("Payload/G.app/"),
                                                    archive_folder("Payload/G.app/sub/"),
                                                    archive_file("Payload/G.app/Info.plist", bytes_of("p")),
                                                    archive_file("Payload/G.app/info.plist", bytes_of("lower")),
                                                    // A second application folder joins the first one's index.
                                                    archive_file("Payload/H.app/k.txt", bytes_of("k")),
                                                });
  // "Payload/G/x" comes earlier but its folder does not end with ".app", so the first application
  // folder is G.app.
  EXPECT_EQ(source.app_name, "G.app");
  EXPECT_FALSE(source.app_folder);
  // "a" and "a/b" have no entries of their own and come from the path of c.png. The empty name is
  // the application folder itself.
  EXPECT_EQ(source.folder_set, (std::set<std::string>{"", "a", "a/b", "sub"}));
  std::vector<std::string> files;
  for (const auto& [name, file] : source.file_index) files.push_back(name);
  // Names are relative to their application folder, so k.txt from H.app stands beside G.app's
  // files with nothing to tell them apart.
  EXPECT_EQ(sorted(files), (std::vector<std::string>{"Info.plist", "a/b/c.png", "info.plist", "k.txt"}));
  // The index is the entry's place in the whole archive, skipped entries included: readme.txt is
  // 0, G/x is 1, c.png is 2.
  EXPECT_EQ(source.file_index.at("a/b/c.png").index, 2u);
  EXPECT_EQ(source.file_index.at("a/b/c.png").size, 3u);

  struct Row {
    const char* name;
    std::string_view entry;
    std::optional<uint64_t> size;
    bool folder;
  };
  // A size is given for files only and the folder flag for folders only, so a name that is neither
  // gets nullopt and false.
  const Row rows[] = {
      {"a file", "a/b/c.png", 3, false},
      {"an implied folder", "a/b", std::nullopt, true},
      {"a folder entry", "sub", std::nullopt, true},
      {"the application folder", "", std::nullopt, true},
      {"case matters", "Info.plist", 1, false},
      {"the other case", "info.plist", 5, false},
      {"a skipped entry", "readme.txt", std::nullopt, false},
      {"a missing name", "nothing", std::nullopt, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(bundle_file_size(source, row.entry), row.size);
    EXPECT_EQ(bundle_folder_exists(source, row.entry), row.folder);
  }
  auto read = read_bundle_entry(source, "a/b/c.png");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, bytes_of("png"));
  // A folder known to the index still has no bytes to read, and the error names the entry as asked
  // for.
  EXPECT_EQ(read_bundle_entry(source, "a/b").error().message, "a/b: not in the ipa");
}

TEST(BundleSource, ArchiveListingIsSortedAndWithoutDuplicates) {
  BundleSource source = open_archive("listing", {
                                                    archive_file("Payload/G.app/a/b.png", bytes_of("b")),
                                                    archive_file("Payload/G.app/Info.plist", bytes_of("p")),
                                                    archive_folder("Payload/G.app/a/"),
                                                    archive_file("Payload/G.app/a/c/d", bytes_of("d")),
                                                });
  // "a" is reached three ways, through b.png, its own folder entry and a/c/d, but is listed once.
  // Only direct children appear, so "b.png" is absent.
  EXPECT_EQ(list_bundle_folder(source, ""), (std::vector<std::string>{"Info.plist", "a"}));
  // "c" has no folder entry; it is known only as a parent of "d".
  EXPECT_EQ(list_bundle_folder(source, "a"), (std::vector<std::string>{"b.png", "c"}));
  // A missing folder lists as empty, so the listing alone cannot tell it from an empty one;
  // bundle_folder_exists can.
  EXPECT_EQ(list_bundle_folder(source, "missing"), std::vector<std::string>{});
}

TEST(BundleSource, ArchivesWithoutAnApplicationFolderAndUnreadablePaths) {
  auto only_outside = open_bundle_source(write_archive(
      "outside", {archive_file("Payload/readme.txt", bytes_of("r")), archive_file("Payload/G/x", bytes_of("x"))}));
  ASSERT_FALSE(only_outside);
  EXPECT_EQ(only_outside.error().message, "no Payload/*.app in the ipa");
  auto folder = test::fresh_temp_folder("missing-game");
  ASSERT_TRUE(folder);
  auto missing = open_bundle_source(*folder / "none.ipa");
  ASSERT_FALSE(missing);
  // The host's error text follows the path that was tried. When no application folder is found, as
  // above and below, the message carries no path.
  EXPECT_EQ(missing.error().message, (*folder / "none.ipa").string() + ": No such file or directory");
  // The path is an existing folder, so it is taken as an unpacked game and searched on the host,
  // which gives a different message from an archive's.
  auto empty = open_bundle_source(*folder);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "no *.app in the Payload folder");
}

TEST(BundleSource, UnpackedFolderAnswersFromTheHost) {
  auto folder = test::fresh_temp_folder("unpacked");
  ASSERT_TRUE(folder);
  ASSERT_TRUE(test::unpack_entries(std::vector<ArchiveEntry>{archive_file("Payload/G.app/Info.plist", bytes_of("p")),
                                                            archive_file("Payload/G.app/a/b.png", bytes_of("bb"))},
                                   *folder));
  auto source = open_bundle_source(*folder);
  ASSERT_TRUE(source) << source.error().message;
  EXPECT_EQ(source->app_name, "G.app");
  // This field tells the two forms apart: set to the host folder here, empty for an archive.
  EXPECT_EQ(source->app_folder, *folder / "Payload" / "G.app");
  EXPECT_EQ(bundle_file_size(*source, "a/b.png"), 2u);
  // The host does have a size for a folder, but the bundle must answer nullopt as it does for an
  // archive.
  EXPECT_EQ(bundle_file_size(*source, "a"), std::nullopt);
  EXPECT_TRUE(bundle_folder_exists(*source, "a"));
  EXPECT_FALSE(bundle_folder_exists(*source, "Info.plist"));
  // Sorted first because the host may return names in any order.
  EXPECT_EQ(sorted(list_bundle_folder(*source, "")), (std::vector<std::string>{"Info.plist", "a"}));
  EXPECT_EQ(read_bundle_entry(*source, "a/b.png").value(), bytes_of("bb"));
  // The message has the entry's name, not its host path, but ends with the host's error text
  // instead of "not in the ipa".
  EXPECT_EQ(read_bundle_entry(*source, "nope").error().message, "nope: No such file or directory");
  // read_bundle_file takes the game's path and needs no opened source; it accepts an unpacked
  // folder too.
  EXPECT_EQ(read_bundle_file(*folder, "a/b.png").value(), bytes_of("bb"));
}

// read_bundle_file works without the index and matches more loosely. It takes the part of an entry
// after its first ".app/" and compares that with the name: in "Payload/notes.app.txt/Y.app/z" the
// first ".app/" ends after Y, which leaves "z".
TEST(BundleSource, ReadBundleFileMatchesTheRestAfterTheFirstAppFolder) {
  const std::filesystem::path ipa = write_archive(
      "stand-alone", {archive_file("Payload/notes.app.txt/Y.app/z", bytes_of("z")),
                      archive_file("Payload/G.app/Info.plist", bytes_of("p")),
                      archive_file("Payload/G.app/Info.plist.bak", bytes_of("old")),
                      archive_file("Payload/H.app/k.txt", bytes_of("k"))});
  struct Row {
    const char* name;
    std::string entry;
    std::optional<std::string> bytes;
  };
  // "Info" is a prefix of two entries and must match neither.
  const Row rows[] = {
      {"the first application folder's file", "Info.plist", "p"},
      // The index skips this entry: its first folder does not end with ".app".
      {"any .app/ counts here", "z", "z"},
      {"a second application folder", "k.txt", "k"},
      {"the whole rest must match", "Info", std::nullopt},
  };
  auto source = open_bundle_source(ipa);
  ASSERT_TRUE(source);
  // The index misses the file under both names, with and without the inner folder, whereas
  // read_bundle_file finds "z" below.
  EXPECT_FALSE(bundle_file_size(*source, "z"));
  EXPECT_FALSE(bundle_file_size(*source, "Y.app/z"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto read = read_bundle_file(ipa, row.entry);
    if (row.bytes) {
      ASSERT_TRUE(read) << read.error().message;
      EXPECT_EQ(*read, bytes_of(*row.bytes));
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message, row.entry + ": not in the ipa");
    }
  }
}

TEST(GuestPaths, NormalisationTable) {
  set_current_guest_dir(std::nullopt);
  // Dots and slashes are resolved on the text alone, and ".." at the root stays at the root. In
  // "./x/../../..", the first ".." cancels x and the other two climb from the sandbox through
  // Applications to "/User".
  const std::pair<std::string, std::string> rows[] = {
      {"/User//Applications/./x/../y/", "/User/Applications/y"},
      {"/..", "/"},
      {"/../../a/./b//", "/a/b"},
      {"", SANDBOX},
      {"Documents/a.sav", SANDBOX + "/Documents/a.sav"},
      {"./x/../../..", "/User"},
      {"/", "/"},
      {"//", "/"},
  };
  for (const auto& [path, normal] : rows) {
    SCOPED_TRACE(path);
    EXPECT_EQ(normalize_guest_path(path), normal);
  }
  // Relative paths now start at this folder instead of the sandbox. The reset below keeps it from
  // reaching later tests.
  set_current_guest_dir(SANDBOX + "/Documents");
  EXPECT_EQ(normalize_guest_path("x"), SANDBOX + "/Documents/x");
  set_current_guest_dir(std::nullopt);
}

TEST(GuestPaths, MappingTable) {
  set_current_guest_dir(std::nullopt);
  // Only the path strings are filled in: "/h" need not exist and no bundle is open, since mapping
  // does not touch the host.
  FsState set_up = new_fs_state();
  set_up.bundle_path = BUNDLE;
  set_up.home = "/h";
  FsState empty_home = new_fs_state();
  empty_home.bundle_path = BUNDLE;
  FsState no_bundle = new_fs_state();
  no_bundle.home = "/h";
  struct Row {
    const char* name;
    const FsState* state;
    std::string path;
    GuestPathKind kind;
    std::string payload;
  };
  // The bundle's path lies inside the sandbox, so it has to be tested before the home. With a
  // bundle path set, "G.app/Info.plist" is a bundle entry; in the last row, without one, the same
  // place becomes "/h/G.app/Info.plist". Prefixes count only up to a whole path part, so
  // "G.appx/a" belongs to the home. Paths are normalised first: the four ".." in the climbing row
  // reach the root, and "/etc/passwd" is then outside.
  const Row rows[] = {
      {"a relative path starts at the sandbox", &set_up, "Documents/a.sav", GuestPathKind::HostPath,
       "/h/Documents/a.sav"},
      {"the sandbox is the home", &set_up, SANDBOX, GuestPathKind::HostPath, "/h"},
      {"the empty path", &set_up, "", GuestPathKind::HostPath, "/h"},
      {"the application folder", &set_up, BUNDLE, GuestPathKind::BundleEntry, ""},
      {"a file in it", &set_up, BUNDLE + "/a/b.png", GuestPathKind::BundleEntry, "a/b.png"},
      {"a relative bundle path", &set_up, "G.app/Info.plist", GuestPathKind::BundleEntry, "Info.plist"},
      {"letters after the bundle path", &set_up, BUNDLE + "x/a", GuestPathKind::HostPath, "/h/G.appx/a"},
      {"climbing out of the sandbox", &set_up, SANDBOX + "/Documents/../../../../etc/passwd",
       GuestPathKind::Outside, ""},
      {"repeated slashes and dots", &set_up, "/User//Applications/./x/../y/", GuestPathKind::Outside, ""},
      {"above the root", &set_up, "/..", GuestPathKind::SyntheticFolder, ""},
      {"/User", &set_up, "/User", GuestPathKind::SyntheticFolder, ""},
      {"/User/Applications", &set_up, "/User/Applications/", GuestPathKind::SyntheticFolder, ""},
      {"a leading part that is no folder", &set_up, "/User/App", GuestPathKind::Outside, ""},
      {"letters after the sandbox", &set_up, SANDBOX + "x", GuestPathKind::Outside, ""},
      {"a device", &set_up, "/dev/urandom", GuestPathKind::Outside, ""},
      {"empty home: Documents", &empty_home, SANDBOX + "/Documents/x", GuestPathKind::Outside, ""},
      {"empty home: tmp", &empty_home, SANDBOX + "/tmp", GuestPathKind::Outside, ""},
      {"empty home: the sandbox", &empty_home, SANDBOX, GuestPathKind::Outside, ""},
      {"empty home: the bundle still", &empty_home, BUNDLE + "/Info.plist", GuestPathKind::BundleEntry,
       "Info.plist"},
      {"empty home: the root still", &empty_home, "/", GuestPathKind::SyntheticFolder, ""},
      {"no bundle: all of the sandbox is home", &no_bundle, BUNDLE + "/Info.plist", GuestPathKind::HostPath,
       "/h/G.app/Info.plist"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    GuestPath mapped = map_guest_path(*row.state, row.path);
    EXPECT_EQ(mapped.kind, row.kind);
    // The payload is compared only for the two kinds that carry one; for the others it is just an
    // empty filler.
    if (row.kind == GuestPathKind::HostPath) {
   EXPECT_EQ(mapped.host_path, row.payload);
    }
    if (row.kind == GuestPathKind::BundleEntry) {
   EXPECT_EQ(mapped.bundle_name, row.payload);
    }
  }
}

// A home folder and a bundle from an archive, opened as start-up opens them.
struct SetUpFiles {
  FsState fs = new_fs_state();
  std::filesystem::path home;
};

// Puts the extra entries after the two standard files, so G.app stays the first application folder
// whatever a test adds.
SetUpFiles set_up_files(const std::string& name, std::vector<ArchiveEntry> extra = {}) {
  std::vector<ArchiveEntry> entries = {archive_file("Payload/G.app/Info.plist", bytes_of("plist")),
                                       archive_file("Payload/G.app/a/b.png", bytes_of("png"))};
  entries.insert(entries.end(), extra.begin(), extra.end());
  SetUpFiles files;
  auto folder = test::fresh_temp_folder(name);
  EXPECT_TRUE(folder);
  files.home = *folder / "home";
  const std::filesystem::path ipa = *folder / "game.ipa";
  EXPECT_TRUE(platform::write_whole_file(ipa, test::build_zip(entries)));
  auto opened = open_bundle_and_home(files.fs, ipa, files.home);
  EXPECT_TRUE(opened) << opened.error().message;
  set_current_guest_dir(std::nullopt);
  return files;
}

TEST(GuestFiles, WholeFileOperationsByKind) {
  SetUpFiles files = set_up_files("whole-file");
  FsState& fs = files.fs;
  EXPECT_EQ(fs.bundle_path, BUNDLE);
  // A home folder named like the application folder changes nothing.
  ASSERT_TRUE(platform::create_folders(files.home / "G.app" / "a"));
  ASSERT_TRUE(platform::write_whole_file(files.home / "G.app" / "Info.plist", bytes_of("home copy")));
  // The home's G.app/Info.plist holds "home copy", so getting "plist" shows that the bundle wins
  // over a host file at the same guest path.
  EXPECT_EQ(read_guest_file(fs, BUNDLE + "/Info.plist"), bytes_of("plist"));
  EXPECT_FALSE(read_guest_file(fs, BUNDLE + "/missing"));
  // Writing and removing both fail inside the bundle, even for a file that exists.
  EXPECT_FALSE(write_guest_file(fs, BUNDLE + "/Info.plist", bytes_of("x")));
  EXPECT_FALSE(remove_guest_path(fs, BUNDLE + "/Info.plist"));
  EXPECT_EQ(list_guest_dir(fs, BUNDLE), (std::vector<std::string>{"Info.plist", "a"}));

  EXPECT_TRUE(write_guest_file(fs, "Documents/a.sav", bytes_of("save")));
  EXPECT_EQ(platform::read_whole_file(files.home / "Documents" / "a.sav").value(), bytes_of("save"));
  EXPECT_EQ(read_guest_file(fs, SANDBOX + "/Documents/a.sav"), bytes_of("save"));
  // "/User" exists only as a synthetic folder with no host folder behind it, so there is nowhere
  // to put the file.
  EXPECT_FALSE(write_guest_file(fs, "/User/x", bytes_of("x")));

  struct StatRow {
    const char* name;
    std::string path;
    std::optional<GuestStat> stat;
  };
  // Library/Caches was not made by this test: it comes from the home set-up. The third GuestStat
  // value, the time, is not compared in the loop, as a home folder's depends on when the test
  // runs.
  const StatRow stat_rows[] = {
      {"a bundle file", BUNDLE + "/a/b.png", GuestStat{3, false, 0}},
      {"the bundle", BUNDLE, GuestStat{0, true, 0}},
      {"a bundle folder", BUNDLE + "/a", GuestStat{0, true, 0}},
      {"a missing bundle name", BUNDLE + "/a/c", std::nullopt},
      {"a synthetic folder", "/User", GuestStat{0, true, 0}},
      {"outside", "/etc", std::nullopt},
      {"a home folder", SANDBOX + "/Library/Caches", GuestStat{0, true, 0}},
      {"a missing home file", SANDBOX + "/tmp/none", std::nullopt},
  };
  for (const StatRow& row : stat_rows) {
    SCOPED_TRACE(row.name);
    auto stat = stat_guest_path(fs, row.path);
    ASSERT_EQ(stat.has_value(), row.stat.has_value());
    if (!stat) continue;
    EXPECT_EQ(stat->size, row.stat->size);
    EXPECT_EQ(stat->is_folder, row.stat->is_folder);
  }
  auto saved = stat_guest_path(fs, "Documents/a.sav");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->size, 4u);
  // A home file carries the host's modification time, in seconds since 1970, where the other kinds
  // are listed with 0.
  EXPECT_GT(saved->mtime, 1600000000u);

  // Creating a folder that already exists succeeds, even in the synthetic tree and in the bundle,
  // where a new one is refused.
  EXPECT_TRUE(create_guest_dir(fs, "/User"));
  EXPECT_TRUE(create_guest_dir(fs, BUNDLE + "/a"));
  EXPECT_FALSE(create_guest_dir(fs, BUNDLE + "/new"));
  EXPECT_FALSE(create_guest_dir(fs, "/etc/x"));
  // Neither "one" nor "two" exists, so missing parents are created as well.
  EXPECT_TRUE(create_guest_dir(fs, "Documents/one/two"));
  EXPECT_TRUE(platform::is_folder(files.home / "Documents" / "one" / "two"));

  // The sandbox maps to the home itself and must not be removable. "/." normalises to the same
  // path, so the check has to look at the mapped place and not at the text.
  EXPECT_FALSE(remove_guest_path(fs, SANDBOX));
  EXPECT_FALSE(remove_guest_path(fs, SANDBOX + "/."));
  EXPECT_TRUE(platform::is_folder(files.home / "Documents"));
  // Removal takes the contents along: Documents still holds a.sav and one/two here. Its neighbour
  // tmp has to stay.
  EXPECT_TRUE(remove_guest_path(fs, SANDBOX + "/Documents"));
  EXPECT_FALSE(platform::path_metadata(files.home / "Documents"));
  EXPECT_TRUE(platform::is_folder(files.home / "tmp"));
}

TEST(GuestFiles, ReplacingASaveKeepsItsPermissionsAndLeavesNothingBeside) {
  SetUpFiles files = set_up_files("replace");
  FsState& fs = files.fs;
  const std::filesystem::path documents = files.home / "Documents";
  const std::filesystem::path save = documents / "a.sav";
  ASSERT_TRUE(platform::write_whole_file(save, bytes_of("old")));
  // Set to owner-only before the write, so that a replacement left with default permissions would
  // show up in the check below.
  std::filesystem::permissions(save, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_TRUE(write_guest_file(fs, "Documents/a.sav", bytes_of("new")));
  EXPECT_EQ(platform::read_whole_file(save).value(), bytes_of("new"));
  EXPECT_EQ(std::filesystem::status(save).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // A folder of that name stays, and so does nothing else.
  ASSERT_TRUE(platform::create_folders(documents / "slot" / "inner"));
  // The write must fail without removing or emptying the folder that has the name.
  EXPECT_FALSE(write_guest_file(fs, "Documents/slot", bytes_of("x")));
  EXPECT_TRUE(platform::is_folder(documents / "slot" / "inner"));
  // No folder to put it in.
  EXPECT_FALSE(write_guest_file(fs, "Documents/none/b.sav", bytes_of("x")));
  // A name as long as the system allows still has room for the new file.
  const std::string longest(255, 'n');
  // 255 bytes is the usual limit for one file name. A temporary name formed by adding to the
  // target's own would be too long, and the write would fail.
  EXPECT_TRUE(write_guest_file(fs, "Documents/" + longest, bytes_of("long")));
  EXPECT_EQ(platform::read_whole_file(documents / longest).value(), bytes_of("long"));
  auto names = platform::list_folder(documents).value();
  std::sort(names.begin(), names.end());
  // The exact listing covers all the writes above, successful or refused: no temporary file is
  // left, and the missing folder "none" was not created.
  EXPECT_EQ(names, (std::vector<std::string>{"a.sav", longest, "slot"}));
}

TEST(GuestFiles, EmptyHomeReachesNoHostPath) {
  FsState fs = new_fs_state();
  // The bundle path is set and home is not, the state that a failed home set-up leaves behind.
  // Each call below has to stop at the mapping, which answers Outside for the sandbox.
  fs.bundle_path = BUNDLE;
  set_current_guest_dir(std::nullopt);
  // Joined to an empty home these would name the working folder's tmp.
  EXPECT_FALSE(remove_guest_path(fs, SANDBOX + "/tmp"));
  EXPECT_FALSE(write_guest_file(fs, SANDBOX + "/Documents/x", bytes_of("x")));
  EXPECT_FALSE(create_guest_dir(fs, SANDBOX + "/tmp/made"));
  EXPECT_FALSE(stat_guest_path(fs, SANDBOX + "/tmp"));
  EXPECT_FALSE(list_guest_dir(fs, SANDBOX));
}

TEST(GuestFiles, BundleCacheKeepsFilesUpToTheLimit) {
  // 0x1000000 bytes are 16 MiB, a size that the cache does not keep.
  const std::vector<uint8_t> large(0x1000000, 'z');
  SetUpFiles files = set_up_files("cache", {archive_file("Payload/G.app/large.bin", large)});
  FsState& fs = files.fs;
  auto first = read_bundle_file_cached(fs, "a/b.png");
  auto second = read_bundle_file_cached(fs, "a/b.png");
  ASSERT_TRUE(first && second);
  // Equal pointers show that the second call got the cached bytes and not a second copy read from
  // the archive.
  EXPECT_EQ(first->get(), second->get());
  // A file too large for the cache is still returned whole; it is just read again each time.
  EXPECT_EQ(read_guest_file(fs, BUNDLE + "/large.bin"), large);
  EXPECT_FALSE(fs.bundle_cache.contains("large.bin"));
  // The small file is still cached, so reading the large one did not push it out.
  EXPECT_TRUE(fs.bundle_cache.contains("a/b.png"));
  // "a" is a folder known to the index, but it has no bytes to cache.
  EXPECT_FALSE(read_bundle_file_cached(fs, "a"));
}

TEST(GuestFiles, InodesAreSipHashOfTheNormalisedPath) {
  // The relative path below gets the same number as the absolute one only while relative paths
  // start at the sandbox.
  set_current_guest_dir(std::nullopt);
  // The expected numbers are fixed, so a change to the hash or to the normalising shows up here.
  // The number comes from the path's text alone, with no file needed, and "/User/.." gets that of
  // "/" because both normalise to the same text.
  EXPECT_EQ(guest_path_inode("/"), 0xcf1d3eb93fcb5a7bULL);
  EXPECT_EQ(guest_path_inode(SANDBOX + "/Documents/savedata1.i3d"), 0x1fecd8e81f4fe51bULL);
  EXPECT_EQ(guest_path_inode("Documents/savedata1.i3d"), 0x1fecd8e81f4fe51bULL);
  EXPECT_EQ(guest_path_inode("/User/.."), 0xcf1d3eb93fcb5a7bULL);
}

}  // namespace
}  // namespace zuk::run
