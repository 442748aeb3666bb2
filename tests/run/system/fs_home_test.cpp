// The home set-up and the save-pair check: which of two differing save
// files the game reads, and where the other one goes (rows in
// save_file_rows.h).

#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/files.h"
#include "runtime_fixture.h"
#include "save_file_rows.h"
#include "support/ipa_builder.h"
#include "system/fs.h"

namespace zuk::run {
namespace {

// Runs the save check and the home set-up against real files in fresh temporary folders. The save
// check is a plain table from bytes to verdict. The pair test builds one Documents folder per row,
// opens bundle and home over it, then compares the printed line and the complete folder listing.
// The last test covers equal saves and two failing opens, and looks at which FsState fields each
// failure leaves set. Standard output is captured around the opens because the printed line is
// part of the result.
TEST(SaveCheck, Table) {
  for (const test::SaveCheckRow& row : test::save_check_rows()) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(check_save_file(row.bytes), row.check);
  }
  EXPECT_EQ(test::with_checksum(test::save_file({})).size(), 18151u + 5u);
}

// Writes the save and sets its modification time, seconds since 1970;
// false when the file system holds another time than that (ext4 holds
// 1901 to 2446, some others less).
bool place_save(const std::filesystem::path& path, test::SaveKind kind, uint8_t variant, int64_t seconds) {
  // A missing save counts as placed, since the caller takes false to mean that the row must be
  // skipped.
  if (kind == test::SaveKind::Missing) return true;
  EXPECT_TRUE(platform::write_whole_file(path, test::save_of(kind, variant)));
  const timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
  struct stat st {};
  // The time is read back because utimensat can succeed while the file system stores a different
  // one.
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 && ::stat(path.c_str(), &st) == 0 &&
         int64_t(st.st_mtim.tv_sec) == seconds;
}

TEST(SavePair, DecisionTable) {
  for (const test::SavePairRow& row : test::save_pair_rows()) {
    SCOPED_TRACE(row.name);
    auto folder = test::fresh_temp_folder("save-pair");
    ASSERT_TRUE(folder);
    const std::filesystem::path documents = *folder / "home" / "Documents";
    ASSERT_TRUE(platform::create_folders(documents));
    // The first save's time is counted from the second's: row.seconds = 10 makes the first ten
    // seconds newer, -10 ten seconds older.
    const int64_t second_time = test::SAVE_PAIR_TIME + row.second_after;
    if (!place_save(documents / "savedata1.i3d", row.first, 1, second_time + row.seconds) ||
        !place_save(documents / "savedata2.i3d", row.second, 2, second_time)) {
      std::printf("[ skipped  ] %s: the file system does not hold its times\n", row.name);
      continue;
    }
    // Empty files occupy these names before the set-up runs; row.after shows what became of them.
    for (const std::string& name : row.taken) ASSERT_TRUE(platform::write_whole_file(documents / name, {}));
    const std::filesystem::path ipa = *folder / "game.ipa";
    ASSERT_TRUE(platform::write_whole_file(ipa, test::build_zip(std::vector<test::ArchiveEntry>{
                                                    test::archive_file("Payload/G.app/Info.plist", {'p'})})));
    FsState fs = new_fs_state();
    testing::internal::CaptureStdout();
    Status opened = open_bundle_and_home(fs, ipa, *folder / "home");
    // The capture ends before the first assertion on the result: a failing ASSERT leaves the
    // function, and googletest allows one stdout capture at a time.
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_EQ(out, row.line.empty() ? "" : row.line + "\n");
    EXPECT_EQ(test::folder_listing(documents), row.after);
    EXPECT_EQ(fs.home, *folder / "home");
  }
}

TEST(HomeSetUp, IdenticalSavesStayAndFailuresLeaveTheHomeEmpty) {
  auto folder = test::fresh_temp_folder("home-set-up");
  ASSERT_TRUE(folder);
  const std::filesystem::path documents = *folder / "home" / "Documents";
  ASSERT_TRUE(platform::create_folders(documents));
  const std::vector<uint8_t> same = {1, 2};
  ASSERT_TRUE(platform::write_whole_file(documents / "savedata1.i3d", same));
  ASSERT_TRUE(platform::write_whole_file(documents / "savedata2.i3d", same));
  const std::filesystem::path ipa = *folder / "game.ipa";
  ASSERT_TRUE(platform::write_whole_file(
      ipa, test::build_zip(std::vector<test::ArchiveEntry>{test::archive_file("Payload/G.app/x", {'x'})})));
  FsState fs = new_fs_state();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(open_bundle_and_home(fs, ipa, *folder / "home"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(platform::is_file(documents / "savedata1.i3d"));
  EXPECT_TRUE(platform::is_file(documents / "savedata2.i3d"));

  FsState no_game = new_fs_state();
  Status missing = open_bundle_and_home(no_game, *folder / "none.ipa", *folder / "home");
  ASSERT_FALSE(missing);
  // The archive is opened first, so a missing one leaves all three fields as they were.
  EXPECT_FALSE(no_game.bundle);
  EXPECT_TRUE(no_game.home.empty());
  EXPECT_TRUE(no_game.bundle_path.empty());

  // A file where the home should be.
  ASSERT_TRUE(platform::write_whole_file(*folder / "blocked", {}));
  FsState blocked = new_fs_state();
  Status made = open_bundle_and_home(blocked, ipa, *folder / "blocked");
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().message.starts_with((*folder / "blocked" / "Documents").string() + ": "))
      << made.error().message;
  // The bundle was already open when making Documents below a plain file failed. Only home stays
  // empty, and with that map_guest_path gives no host path.
  EXPECT_TRUE(blocked.bundle);
  EXPECT_EQ(blocked.bundle_path, std::string(SANDBOX_PATH) + "/G.app");
  EXPECT_TRUE(blocked.home.empty());
}

}  // namespace
}  // namespace zuk::run
