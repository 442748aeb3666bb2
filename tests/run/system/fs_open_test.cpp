// The descriptor table on a real home folder and an archive bundle.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "runtime_fixture.h"
#include "support/ipa_builder.h"
#include "system/fs.h"

namespace zuk::run {
namespace {

// Drives the descriptor calls (open, read, write, seek, size, close) against a FsState whose
// bundle is a small archive and whose home is a real temporary folder. Each test gets its own
// state from open_files, then opens paths through open_guest_file and passes the numbers it
// returns to the other calls. Results come back as a FileResult, with a guest error number or a
// value. Several tests also look into fs.open_files, since numbering, position and the end-of-file
// mark are kept there.
const std::string SANDBOX(SANDBOX_PATH);
const std::string BUNDLE = SANDBOX + "/G.app";
// This name is a macro in fcntl.h, so including that header here would break the declaration.
constexpr uint32_t O_RDONLY = 0;

std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }
// The span only points into the text, so the text must outlive the call it is passed to; the
// string literals used here do.
std::span<const uint8_t> span_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

struct Files {
  FsState fs = new_fs_state();
  std::filesystem::path home;
};

// Builds an archive with one ten-byte file and one empty folder, and leaves it to
// open_bundle_and_home to create the home, Documents included. Tests write into that folder on the
// host right afterwards.
Files open_files(const std::string& name) {
  Files files;
  auto folder = test::fresh_temp_folder(name);
  EXPECT_TRUE(folder);
  files.home = *folder / "home";
  const std::filesystem::path ipa = *folder / "game.ipa";
  EXPECT_TRUE(platform::write_whole_file(
      ipa, test::build_zip(std::vector<test::ArchiveEntry>{test::archive_file("Payload/G.app/data.txt", bytes_of("0123456789")),
                                                          test::archive_folder("Payload/G.app/sub/")})));
  EXPECT_TRUE(open_bundle_and_home(files.fs, ipa, files.home));
  // The current guest folder is not part of FsState and would carry over from another test;
  // relative paths such as "Documents/new" count on it being the sandbox.
  set_current_guest_dir(std::nullopt);
  return files;
}

uint32_t must_open(FsState& fs, std::string_view path, uint32_t flags) {
  FileResult opened = open_guest_file(fs, path, flags);
  EXPECT_EQ(opened.error, 0) << path;
  return uint32_t(opened.value);
}

// Makes a single read of at most `most` bytes from the current position and moves that position
// on, so repeated calls walk through the file.
std::string read_all(FsState& fs, uint32_t fd, size_t most = 64) {
  std::vector<uint8_t> buffer(most);
  FileResult read = read_open_file(fs, fd, buffer, false, 0);
  EXPECT_EQ(read.error, 0);
  return std::string(buffer.begin(), buffer.begin() + ptrdiff_t(read.value));
}

TEST(Descriptors, TheLowestFreeNumberFromThree) {
  Files files = open_files("lowest");
  FsState& fs = files.fs;
  for (uint32_t expected : {3u, 4u, 5u, 6u}) EXPECT_EQ(must_open(fs, BUNDLE + "/data.txt", O_RDONLY), expected);
  // Erases the entry from the table directly, without close_guest_file; the number is free again
  // either way.
  fs.open_files.erase(5);
  EXPECT_EQ(must_open(fs, BUNDLE + "/data.txt", O_RDONLY), 5u);
  fs.open_files.erase(3);
  EXPECT_EQ(must_open(fs, BUNDLE + "/data.txt", O_RDONLY), 3u);
  // Counts opens over the whole run, not files open now: four, then one after each erase.
  EXPECT_EQ(fs.files_opened, 6u);
}

TEST(Descriptors, AtTheLimitOpensAnswerEmfileAndFreedNumbersComeBackLowestFirst) {
  Files files = open_files("limit");
  FsState& fs = files.fs;
  for (uint32_t expected = 3; expected < OPEN_FILE_LIMIT; ++expected) {
    ASSERT_EQ(must_open(fs, BUNDLE + "/data.txt", O_RDONLY), expected);
  }
  // The loop opened only LIMIT - 3 files, so the full size shows that 0, 1 and 2 take up entries
  // as well.
  EXPECT_EQ(fs.open_files.size(), size_t(OPEN_FILE_LIMIT));
  // Refused before the host is asked: nothing is created.
  FileResult refused = open_guest_file(fs, "Documents/new", GUEST_O_WRONLY | GUEST_O_CREAT);
  EXPECT_EQ(refused.error, GUEST_EMFILE);
  EXPECT_FALSE(platform::path_metadata(files.home / "Documents" / "new"));
  // Numbers on both sides of the table's 64-bit words, closed out of order.
  for (uint32_t fd : {200u, 127u, 64u, 63u}) ASSERT_TRUE(close_guest_file(fs, fd));
  for (uint32_t expected : {63u, 64u, 127u, 200u}) {
    // Without GUEST_O_EXCL the first pass creates the file and the other three open the existing
    // one.
    EXPECT_EQ(must_open(fs, "Documents/new", GUEST_O_WRONLY | GUEST_O_CREAT), expected);
  }
  EXPECT_EQ(open_guest_file(fs, BUNDLE + "/data.txt", O_RDONLY).error, GUEST_EMFILE);
  // LIMIT - 3 opens filled the table and four reused freed numbers. The two refused opens are not
  // counted.
  EXPECT_EQ(fs.files_opened, OPEN_FILE_LIMIT - 3 + 4);
}

TEST(Descriptors, OpenOutcomesByPathAndFlags) {
  Files files = open_files("outcomes");
  FsState& fs = files.fs;
  ASSERT_TRUE(platform::write_whole_file(files.home / "Documents" / "old.sav", bytes_of("old")));
  struct Row {
    const char* name;
    std::string path;
    uint32_t flags;
    int32_t error;
    OpenFileKind kind;
  };
  // The rows share one state and one home. "/dev//random" would normalise to "/dev/random", so its
  // refusal shows that device names are compared as given, before any normalising.
  const Row rows[] = {
      {"a bundle file", BUNDLE + "/data.txt", O_RDONLY, 0, OpenFileKind::BundleBytes},
      {"a bundle folder", BUNDLE + "/sub", O_RDONLY, 0, OpenFileKind::Directory},
      {"a missing bundle file", BUNDLE + "/none", O_RDONLY, GUEST_ENOENT, {}},
      {"truncating a bundle file", BUNDLE + "/data.txt", GUEST_O_WRONLY | GUEST_O_TRUNC, GUEST_EACCES, {}},
      {"creating in the bundle", BUNDLE + "/new", GUEST_O_CREAT, GUEST_EACCES, {}},
      {"a home folder", SANDBOX + "/Documents", O_RDONLY, 0, OpenFileKind::Directory},
      {"a home folder for writing", SANDBOX + "/Documents", GUEST_O_RDWR, GUEST_EISDIR, {}},
      {"a synthetic folder", "/User", O_RDONLY, 0, OpenFileKind::Directory},
      {"a synthetic folder for writing", "/", GUEST_O_WRONLY, GUEST_EISDIR, {}},
      {"a missing home file", "Documents/none", O_RDONLY, GUEST_ENOENT, {}},
      {"created", "Documents/new", GUEST_O_WRONLY | GUEST_O_CREAT, 0, OpenFileKind::HostFile},
      {"exclusive on an existing file", "Documents/old.sav", GUEST_O_CREAT | GUEST_O_EXCL | GUEST_O_WRONLY,
       GUEST_EEXIST, {}},
      {"in a missing folder", "Documents/no/x", GUEST_O_CREAT | GUEST_O_WRONLY, GUEST_ENOENT, {}},
      {"/dev/urandom", "/dev/urandom", O_RDONLY, 0, OpenFileKind::BundleBytes},
      {"/dev/random", "/dev/random", O_RDONLY, 0, OpenFileKind::BundleBytes},
      {"only the exact device texts", "/dev//random", O_RDONLY, GUEST_ENOENT, {}},
      {"a device for writing", "/dev/urandom", GUEST_O_WRONLY, GUEST_ENOENT, {}},
      {"outside", "/etc/passwd", O_RDONLY, GUEST_ENOENT, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Taken anew for each row, because descriptors from earlier successful rows stay open.
    const size_t before = fs.open_files.size();
    FileResult opened = open_guest_file(fs, row.path, row.flags);
    EXPECT_EQ(opened.error, row.error);
    if (row.error != 0) {
      EXPECT_EQ(fs.open_files.size(), before);
      continue;
    }
    EXPECT_EQ(fs.open_files.at(uint32_t(opened.value)).kind, row.kind);
  }
}

TEST(Descriptors, ReadsWritesAndSizesByKind) {
  Files files = open_files("kinds");
  FsState& fs = files.fs;
  const uint32_t folder = must_open(fs, SANDBOX + "/Documents", O_RDONLY);
  std::vector<uint8_t> buffer(8);
  EXPECT_EQ(read_open_file(fs, folder, buffer, false, 0).error, GUEST_EISDIR);
  EXPECT_EQ(open_file_size(fs, folder).value, 0u);
  EXPECT_EQ(write_open_file(fs, folder, span_of("x"), false, 0).error, GUEST_EBADF);

  const uint32_t random = must_open(fs, "/dev/urandom", O_RDONLY);
  // The random devices are opened as BundleBytes, a block of 65536 bytes with a fixed size, which
  // is why fstat-like calls see a length here.
  EXPECT_EQ(open_file_size(fs, random).value, 65536u);
  EXPECT_EQ(write_open_file(fs, random, span_of("x"), false, 0).error, GUEST_EBADF);

  const uint32_t bundle = must_open(fs, BUNDLE + "/data.txt", O_RDONLY);
  EXPECT_EQ(read_all(fs, bundle, 4), "0123");
  EXPECT_EQ(read_all(fs, bundle), "456789");
  EXPECT_EQ(read_all(fs, bundle), "");
  // Offset 8 in a ten-byte file leaves two bytes for the eight-byte buffer. The position stays at
  // 10, where the reads above left it.
  FileResult positional = read_open_file(fs, bundle, buffer, true, 8);
  EXPECT_EQ(positional.value, 2u);
  EXPECT_EQ(fs.open_files.at(bundle).position, 10u);
  EXPECT_EQ(read_open_file(fs, 99, buffer, false, 0).error, GUEST_EBADF);

  // Standard input is always at its end: zero bytes and no error.
  EXPECT_EQ(read_open_file(fs, 0, buffer, false, 0).value, 0u);
  EXPECT_EQ(write_open_file(fs, 0, span_of("in"), false, 0).error, GUEST_EBADF);
  fs.game_output.clear();
  for (int i = 0; i < 2001; ++i) {
    // The 2001st write finds 2000 entries kept and is dropped, yet it still reports its four
    // bytes, so the guest sees a full write.
    FileResult written = write_open_file(fs, 1, span_of(i == 2000 ? "last" : "x\xff"), false, 0);
    ASSERT_EQ(written.error, 0);
    EXPECT_EQ(written.value, i == 2000 ? 4u : 2u);
  }
  EXPECT_EQ(fs.game_output.size(), 2000u);
  // 0xFF is not valid UTF-8 and is stored as U+FFFD, three bytes. The write still reports the
  // guest's two bytes, not the four stored.
  EXPECT_EQ(fs.game_output.front(), "x\xEF\xBF\xBD");
  // The back is not "last": a full list drops the new text and keeps the old.
  EXPECT_EQ(fs.game_output.back(), "x\xEF\xBF\xBD");
}

TEST(Descriptors, AppendWritesAtTheEndAndPwriteAtItsOffset) {
  Files files = open_files("append");
  FsState& fs = files.fs;
  ASSERT_TRUE(platform::write_whole_file(files.home / "Documents" / "log", bytes_of("start")));
  const uint32_t one = must_open(fs, "Documents/log", GUEST_O_WRONLY | GUEST_O_APPEND);
  const uint32_t two = must_open(fs, "Documents/log", GUEST_O_RDWR | GUEST_O_APPEND);
  EXPECT_EQ(write_open_file(fs, one, span_of("-one"), false, 0).value, 4u);
  EXPECT_EQ(write_open_file(fs, two, span_of("-two"), false, 0).value, 4u);
  // 5 bytes of "start", 4 of "-one" and 4 of "-two" make 13. The second descriptor had not moved
  // before, so its write went to the current end, not to its own position.
  EXPECT_EQ(fs.open_files.at(two).position, 13u);
  // Linux's own pwrite ignores the offset on a descriptor opened with O_APPEND. The guest's must
  // honour it, so "S" replaces the first byte.
  EXPECT_EQ(write_open_file(fs, one, span_of("S"), true, 0).value, 1u);
  EXPECT_EQ(write_open_file(fs, two, span_of("!"), false, 0).value, 1u);
  EXPECT_EQ(platform::read_whole_file(files.home / "Documents" / "log").value(), bytes_of("Start-one-two!"));
  EXPECT_EQ(read_all(fs, two), "");
  std::vector<uint8_t> buffer(5);
  EXPECT_EQ(read_open_file(fs, two, buffer, true, 0).value, 5u);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "Start");
}

TEST(Descriptors, SeekRules) {
  Files files = open_files("seek");
  FsState& fs = files.fs;
  ASSERT_TRUE(platform::write_whole_file(files.home / "Documents" / "ten", bytes_of("0123456789")));
  ASSERT_TRUE(platform::write_whole_file(files.home / "Documents" / "empty", {}));
  const uint32_t ten = must_open(fs, "Documents/ten", O_RDONLY);
  const uint32_t empty = must_open(fs, "Documents/empty", O_RDONLY);
  struct Row {
    const char* name;
    uint32_t fd;
    int64_t offset;
    uint32_t whence;
    FileResult result;
  };
  // The order matters, as each seek on `ten` starts where the last one ended: 100, then 100 - 95 =
  // 5, then 5 - 6 is refused, then 10 - 2 = 8. The unknown whence must leave 8 in place for the
  // read of "89" below.
  const Row rows[] = {
      {"SEEK_END -1 on an empty file", empty, -1, 2, {0, GUEST_EINVAL}},
      {"SEEK_SET past the end", ten, 100, 0, {100, 0}},
      {"SEEK_CUR back", ten, -95, 1, {5, 0}},
      {"SEEK_CUR before the start", ten, -6, 1, {0, GUEST_EINVAL}},
      {"SEEK_END", ten, -2, 2, {8, 0}},
      {"another whence", ten, 0, 3, {0, GUEST_EINVAL}},
      {"a closed descriptor", 77, 0, 0, {0, GUEST_EBADF}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FileResult sought = seek_open_file(fs, row.fd, row.offset, row.whence);
    EXPECT_EQ(sought.error, row.result.error);
    if (row.result.error == 0) {
   EXPECT_EQ(sought.value, row.result.value);
    }
  }
  EXPECT_EQ(read_all(fs, ten), "89");
  // Set by hand to show that a successful seek clears the mark, even when it lands beyond the end.
  // The read there then gives no bytes and no error.
  fs.open_files.at(ten).at_eof = true;
  EXPECT_EQ(seek_open_file(fs, ten, 100, 0).value, 100u);
  EXPECT_FALSE(fs.open_files.at(ten).at_eof);
  EXPECT_EQ(read_all(fs, ten), "");
}

}  // namespace
}  // namespace zuk::run
