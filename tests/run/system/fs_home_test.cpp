// The home set-up and the save-pair check: which of two differing save
// files the game reads, and where the other one goes.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/files.h"
#include "runtime_fixture.h"
#include "support/ipa_builder.h"
#include "system/fs.h"

namespace zuk::run {
namespace {

constexpr size_t RECORD = 825;

// A save of 22 records with the given name lengths (0 when absent) and
// in-use flags, then the checksum over everything before it and a last byte.
std::vector<uint8_t> save_file(std::vector<size_t> name_lengths, std::vector<size_t> in_use = {}) {
  name_lengths.resize(22, 0);
  std::vector<uint8_t> bytes = {1};
  for (size_t r = 0; r < 22; ++r) {
    std::vector<uint8_t> record(RECORD + name_lengths[r], 0);
    for (size_t i = 0; i < name_lengths[r]; ++i) record[13 + i] = 'n';
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  size_t at = 1;
  for (size_t r = 0; r < 22; ++r) {
    if (std::find(in_use.begin(), in_use.end(), r) != in_use.end()) bytes[at] = 1;
    at += RECORD + name_lengths[r];
  }
  return bytes;
}

std::vector<uint8_t> with_checksum(std::vector<uint8_t> bytes) {
  const uint32_t sum = uint32_t(adler32(adler32(0, nullptr, 0), bytes.data(), uInt(bytes.size())));
  for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(sum >> (8 * i)));
  bytes.push_back(0x5A);
  return bytes;
}

TEST(SaveCheck, Table) {
  std::vector<uint8_t> bad_sum = with_checksum(save_file({}));
  bad_sum[bad_sum.size() - 3] ^= 1;
  std::vector<uint8_t> version_2 = with_checksum(save_file({}));
  version_2[0] = 2;
  std::vector<uint8_t> no_nul = save_file({});
  for (size_t i = 13; i < 45; ++i) no_nul[1 + 3 * RECORD + i] = 'x';
  // The last record ends inside the checksum field: still fine.
  std::vector<uint8_t> short_last = save_file({});
  short_last.resize(short_last.size() - 6);
  std::vector<uint8_t> overlapping = save_file({});
  overlapping.resize(overlapping.size() - 3);
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    SaveCheck check;
  };
  const Row rows[] = {
      {"empty", {}, SaveCheck::Invalid},
      {"four bytes", {1, 1, 0, 0}, SaveCheck::Invalid},
      {"five bytes with the empty checksum", {1, 1, 0, 0, 0}, SaveCheck::Invalid},
      {"no record in use", with_checksum(save_file({})), SaveCheck::ValidEmpty},
      {"records with names", with_checksum(save_file({31, 0, 5}, {2})), SaveCheck::ValidWithData},
      {"a wrong checksum", bad_sum, SaveCheck::Invalid},
      {"another version", version_2, SaveCheck::Invalid},
      {"a name without a NUL", with_checksum(no_nul), SaveCheck::Invalid},
      {"the last record short", with_checksum(short_last),
       SaveCheck::Invalid},
      {"the checksum inside the last record", with_checksum(overlapping), SaveCheck::ValidEmpty},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(check_save_file(row.bytes), row.check);
  }
  EXPECT_EQ(with_checksum(save_file({})).size(), 18151u + 5u);
}

enum class Kind { Missing, Invalid, Empty, Data };

std::vector<uint8_t> save_of(Kind kind, uint8_t variant) {
  switch (kind) {
    case Kind::Invalid: return {9, variant};
    case Kind::Empty: return with_checksum(save_file({variant}));
    case Kind::Data: return with_checksum(save_file({variant}, {0}));
    case Kind::Missing: break;
  }
  return {};
}

TEST(SavePair, DecisionTable) {
  struct Row {
    const char* name;
    Kind first;
    Kind second;
    // savedata1's time minus savedata2's.
    int seconds;
    // Names already in Documents.
    std::vector<std::string> taken;
    std::string line;
    std::vector<std::string> after;
  };
  const std::string s1 = "savedata1.i3d", s2 = "savedata2.i3d";
  const Row rows[] = {
      {"only savedata1", Kind::Data, Kind::Missing, 0, {}, "", {s1}},
      {"both invalid", Kind::Invalid, Kind::Invalid, 0, {}, "", {s1, s2}},
      {"savedata2 invalid", Kind::Data, Kind::Invalid, 0, {},
       "save: two save files; savedata2.i3d put aside as savedata2.i3d.old, the game reads savedata1.i3d",
       {s1, s2 + ".old"}},
      {"savedata2 invalid, .old taken", Kind::Data, Kind::Invalid, 0, {s2 + ".old"},
       "save: two save files; savedata2.i3d put aside as savedata2.i3d.old2, the game reads savedata1.i3d",
       {s1, s2 + ".old", s2 + ".old2"}},
      {"savedata1 invalid", Kind::Invalid, Kind::Empty, 0, {s1 + ".old", s1 + ".old2"},
       "save: two save files; savedata1.i3d put aside as savedata1.i3d.old3, the game reads savedata2.i3d",
       {s1 + ".old", s1 + ".old2", s1 + ".old3", s2}},
      {"data wins over empty", Kind::Empty, Kind::Data, 100, {},
       "save: two save files; savedata1.i3d put aside as savedata1.i3d.old, the game reads savedata2.i3d",
       {s1 + ".old", s2}},
      {"both with data, savedata1 5 s newer", Kind::Data, Kind::Data, 5, {},
       "save: two save files; savedata1.i3d put aside as savedata1.i3d.old, the game reads savedata2.i3d",
       {s1 + ".old", s2}},
      {"both with data, savedata1 10 s newer", Kind::Data, Kind::Data, 10, {},
       "save: two save files; savedata2.i3d put aside as savedata2.i3d.old, the game reads savedata1.i3d",
       {s1, s2 + ".old"}},
      {"both empty, savedata2 newer", Kind::Empty, Kind::Empty, -30, {},
       "save: two save files; savedata1.i3d put aside as savedata1.i3d.old, the game reads savedata2.i3d",
       {s1 + ".old", s2}},
  };
  const auto base = std::chrono::sys_seconds(std::chrono::seconds(1600000000));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto folder = test::fresh_temp_folder("save-pair");
    ASSERT_TRUE(folder);
    const std::filesystem::path documents = *folder / "home" / "Documents";
    ASSERT_TRUE(platform::create_folders(documents));
    auto place = [&](const std::string& name, Kind kind, uint8_t variant, int seconds) {
      if (kind == Kind::Missing) return;
      ASSERT_TRUE(platform::write_whole_file(documents / name, save_of(kind, variant)));
      std::filesystem::last_write_time(
          documents / name, std::filesystem::file_time_type::clock::from_sys(base + std::chrono::seconds(seconds)));
    };
    place(s1, row.first, 1, row.seconds);
    place(s2, row.second, 2, 0);
    for (const std::string& name : row.taken) ASSERT_TRUE(platform::write_whole_file(documents / name, {}));
    const std::filesystem::path ipa = *folder / "game.ipa";
    ASSERT_TRUE(platform::write_whole_file(ipa, test::build_zip(std::vector<test::ArchiveEntry>{
                                                    test::archive_file("Payload/G.app/Info.plist", {'p'})})));
    FsState fs = new_fs_state();
    testing::internal::CaptureStdout();
    Status opened = open_bundle_and_home(fs, ipa, *folder / "home");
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
  EXPECT_TRUE(blocked.bundle);
  EXPECT_EQ(blocked.bundle_path, std::string(SANDBOX_PATH) + "/G.app");
  EXPECT_TRUE(blocked.home.empty());
}

}  // namespace
}  // namespace zuk::run
