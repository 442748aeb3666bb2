// NSFileManager, NSSearchPathForDirectoriesInDomains and NSFileHandle over
// a fixture bundle, from an archive and unpacked, and a temporary home; saves
// that a full disk cannot cut.

#include <algorithm>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "foundation_fixture.h"
#include "objc/foundation.h"

namespace zuk::run {
namespace {

// The guest's spelling of the folder. Tests send this to the game-facing methods and check the
// result through documents(), the same folder on the host.
const std::string DOCUMENTS = SANDBOX + "/Documents";
// Forty characters whose first ten are their own offsets, so a read that begins at 4 starts with
// "4", and offset 30 leaves exactly ten bytes.
const std::string FORTY = "0123456789abcdefghijklmnopqrstuvwxyzABCD";

// Runs each test once per bundle form. Bundle content comes from the entries given in SetUp, while
// the tests create their own files in the temporary home.
class Files : public testing::TestWithParam<BundleForm> {
 protected:
  FoundationFixture f;
  uint32_t manager = 0;

  void SetUp() override {
    // The name of a parameterised test holds a slash before its parameter. Replacing it keeps the
    // name a single path component, and the parameter part still tells the two forms apart.
    std::string name = std::string("files-") + testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    f.open_game(name,
                {app_file("data.txt", bytes_of("bundle bytes")), app_file("sub/one.txt", bytes_of("1")),
                 test::archive_folder("Payload/G.app/sub/two/")},
                GetParam());
    manager = f.send(f.cls("NSFileManager"), "alloc");
  }

  std::filesystem::path documents() const { return f.home / "Documents"; }
  // Writes straight to the host, past the guest file methods, so a test's starting state does not
  // depend on the code it checks. ASSERT_TRUE needs a void function and leaves just this helper on
  // failure; the calling test goes on.
  void put(const std::string& name, std::string_view text) {
    ASSERT_TRUE(platform::write_whole_file(documents() / name, bytes_of(text)));
  }
  // A file that can't be read gives no value, while an empty file gives "". The check on the file
  // created from nil contents relies on that difference.
  std::optional<std::string> host_text(const std::filesystem::path& path) const {
    auto bytes = platform::read_whole_file(path);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
  }
  uint32_t yes_no(std::string_view selector, const std::string& path) { return f.send(manager, selector, {f.str(path)}); }
};

TEST_P(Files, ExistenceAndReadability) {
  put("save", "s");
  // folder_flag is the byte the call must store through its pointer; no value means the byte must
  // stay untouched.
  struct Row {
    std::string path;
    uint32_t exists, readable;
    std::optional<uint8_t> folder_flag;
  };
  // Folders exist but do not count as readable. /etc/passwd is present on a usual host, yet the
  // guest must be told that it does not exist.
  const Row rows[] = {
      {BUNDLE, 1, 0, 1},
      {SANDBOX, 1, 0, 1},
      {"/User", 1, 0, 1},
      {BUNDLE + "/data.txt", 1, 1, 0},
      {BUNDLE + "/sub/two", 1, 0, 1},
      {DOCUMENTS, 1, 0, 1},
      {DOCUMENTS + "/save", 1, 1, 0},
      {DOCUMENTS + "/none", 0, 0, std::nullopt},
      {"/etc/passwd", 0, 0, std::nullopt},
  };
  const GuestMemory& memory = f.state.core.memory;
  const uint32_t flag = guest_malloc(f.state, 4);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(yes_no("fileExistsAtPath:", row.path), row.exists);
    EXPECT_EQ(yes_no("isReadableFileAtPath:", row.path), row.readable);
    // 0x55 is neither 0 nor 1, so a flag that was left alone can be told from one that was
    // written. For missing paths the same 0x55 is expected back.
    memory.write_u8(flag, 0x55);
    EXPECT_EQ(f.send(manager, "fileExistsAtPath:isDirectory:", {f.str(row.path), flag}), row.exists);
    EXPECT_EQ(memory.read_u8(flag), row.folder_flag.value_or(0x55));
    // The flag pointer may be null; the answer must be the same and nothing is stored.
    EXPECT_EQ(f.send(manager, "fileExistsAtPath:isDirectory:", {f.str(row.path), 0}), row.exists);
  }
}

TEST_P(Files, CreateListRemoveAndWrite) {
  // Neither "save" nor "deep" exists yet, so the 1 for intermediate directories makes both in one
  // call. The same request inside the bundle is refused.
  EXPECT_EQ(f.send(manager, "createDirectoryAtPath:withIntermediateDirectories:attributes:error:",
                   {f.str(DOCUMENTS + "/save/deep"), 1, 0, 0}),
            1u);
  EXPECT_TRUE(std::filesystem::is_directory(documents() / "save" / "deep"));
  EXPECT_EQ(f.send(manager, "createDirectoryAtPath:withIntermediateDirectories:attributes:error:",
                   {f.str(BUNDLE + "/new"), 1, 0, 0}),
            0u);

  auto listed = [&](const std::string& path) {
    const uint32_t array = f.send(manager, "contentsOfDirectoryAtPath:error:", {f.str(path), 0});
    // A nil array becomes the single name "nil", so a missing folder can't be mistaken for an
    // empty one.
    if (array == 0) return std::vector<std::string>{"nil"};
    std::vector<std::string> names = f.texts(array);
    // The order of a listing is not part of what is checked, so names are sorted before comparing.
    std::sort(names.begin(), names.end());
    return names;
  };
  // "two" comes from a folder entry with no files in it; it is still listed, without its trailing
  // slash.
  EXPECT_EQ(listed(BUNDLE + "/sub"), (std::vector<std::string>{"one.txt", "two"}));
  EXPECT_EQ(listed(BUNDLE + "/missing"), (std::vector<std::string>{"nil"}));
  EXPECT_EQ(f.texts(f.send(manager, "directoryContentsAtPath:", {f.str(DOCUMENTS)})),
            (std::vector<std::string>{"save"}));

  EXPECT_EQ(f.send(manager, "createFileAtPath:contents:attributes:", {f.str(DOCUMENTS + "/a"), f.data_of("abc"), 0}),
            1u);
  EXPECT_EQ(host_text(documents() / "a"), "abc");
  // Nil contents still create the file, with zero bytes.
  EXPECT_EQ(f.send(manager, "createFileAtPath:contents:attributes:", {f.str(DOCUMENTS + "/empty"), 0, 0}), 1u);
  EXPECT_EQ(host_text(documents() / "empty"), "");
  EXPECT_EQ(f.send(manager, "createFileAtPath:contents:attributes:", {f.str(BUNDLE + "/a"), f.data_of("abc"), 0}),
            0u);

  EXPECT_EQ(f.data_text(f.send(manager, "contentsAtPath:", {f.str(BUNDLE + "/data.txt")})), "bundle bytes");
  EXPECT_EQ(f.class_of(f.send(manager, "contentsAtPath:", {f.str(DOCUMENTS + "/a")})), "NSData");
  EXPECT_EQ(f.send(manager, "contentsAtPath:", {f.str(DOCUMENTS + "/none")}), 0u);

  EXPECT_EQ(f.send(manager, "removeItemAtPath:error:", {f.str(DOCUMENTS + "/a"), 0}), 1u);
  EXPECT_FALSE(std::filesystem::exists(documents() / "a"));
  // Removal inside the bundle reports failure, and the file must still be found afterwards.
  EXPECT_EQ(f.send(manager, "removeItemAtPath:error:", {f.str(BUNDLE + "/data.txt"), 0}), 0u);
  EXPECT_EQ(yes_no("fileExistsAtPath:", BUNDLE + "/data.txt"), 1u);
}

TEST_P(Files, CopyAndMove) {
  put("old", "old");
  put("other", "other");
  auto copy = [&](std::string_view selector, const std::string& from, const std::string& to) {
    return f.send(manager, selector, {f.str(from), f.str(to), 0});
  };
  // The target exists, so the copy is refused and both files keep their text; nothing is
  // overwritten.
  EXPECT_EQ(copy("copyItemAtPath:toPath:error:", DOCUMENTS + "/old", DOCUMENTS + "/other"), 0u);
  EXPECT_EQ(host_text(documents() / "old"), "old");
  EXPECT_EQ(host_text(documents() / "other"), "other");

  EXPECT_EQ(copy("copyItemAtPath:toPath:error:", DOCUMENTS + "/old", DOCUMENTS + "/copy"), 1u);
  EXPECT_EQ(host_text(documents() / "copy"), "old");
  EXPECT_EQ(host_text(documents() / "old"), "old");

  EXPECT_EQ(copy("moveItemAtPath:toPath:error:", DOCUMENTS + "/copy", DOCUMENTS + "/moved"), 1u);
  EXPECT_EQ(host_text(documents() / "moved"), "old");
  EXPECT_FALSE(std::filesystem::exists(documents() / "copy"));

  // The bundle stays as it was; the move still counts.
  EXPECT_EQ(copy("moveItemAtPath:toPath:error:", BUNDLE + "/data.txt", DOCUMENTS + "/data.txt"), 1u);
  EXPECT_EQ(host_text(documents() / "data.txt"), "bundle bytes");
  EXPECT_EQ(yes_no("fileExistsAtPath:", BUNDLE + "/data.txt"), 1u);

  // A missing source must fail before the target is created, otherwise an empty "made" would stay
  // behind.
  EXPECT_EQ(copy("moveItemAtPath:toPath:error:", DOCUMENTS + "/none", DOCUMENTS + "/made"), 0u);
  EXPECT_FALSE(std::filesystem::exists(documents() / "made"));
  // Copying works on files; a folder as source is refused and no target folder appears.
  EXPECT_EQ(copy("copyItemAtPath:toPath:error:", BUNDLE + "/sub", DOCUMENTS + "/sub"), 0u);
  EXPECT_FALSE(std::filesystem::exists(documents() / "sub"));
}

TEST_P(Files, HandlesReadSeekAndAnswerSixtyFourBits) {
  put("forty", FORTY);
  const uint32_t handle = f.send(f.cls("NSFileHandle"), "fileHandleForReadingAtPath:", {f.str(DOCUMENTS + "/forty")});
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(f.class_of(handle), "NSFileHandle");

  // The answer is 64 bits wide, so send_u64 is used where send would give one 32-bit word.
  EXPECT_EQ(f.send_u64(handle, "seekToEndOfFile"), 40u);
  EXPECT_EQ(f.send_u64(handle, "offsetInFile"), 40u);
  // The offset travels as two words, low word first: {30, 0} is 30.
  f.send(handle, "seekToFileOffset:", {30, 0});
  // Asks for 100 bytes with ten left. The read is cut at the end of the file, and the offset moves
  // by the ten bytes delivered, to 40.
  const uint32_t ten = f.send(handle, "readDataOfLength:", {100});
  EXPECT_EQ(f.data_text(ten), FORTY.substr(30));
  EXPECT_EQ(f.class_of(ten), "NSData");
  EXPECT_EQ(f.send_u64(handle, "offsetInFile"), 40u);
  // At the end of the file the answer is an empty data object. A closed handle answers nil
  // instead.
  EXPECT_EQ(f.data_text(f.send(handle, "availableData")), "");

  f.send(handle, "seekToFileOffset:", {4, 0});
  // Reads the bytes at 4, 5 and 6, which leaves the offset at 7, where the next read has to carry
  // on.
  EXPECT_EQ(f.data_text(f.send(handle, "readDataOfLength:", {3})), "456");
  EXPECT_EQ(f.data_text(f.send(handle, "readDataToEndOfFile")), FORTY.substr(7));

  // High words reach r1; offsets of 2^63 or more change nothing.
  f.send(handle, "seekToFileOffset:", {5, 1});
  // High word 1 and low word 5 make 2^32 + 5. Seeking far past the 40 bytes is allowed, and a read
  // there gives empty data.
  EXPECT_EQ(f.send_u64(handle, "offsetInFile"), 0x100000005u);
  EXPECT_EQ(f.data_text(f.send(handle, "readDataToEndOfFile")), "");
  // High word 0x80000000 is exactly 2^63, one more than a signed 64-bit offset can hold, so the
  // old position must remain.
  f.send(handle, "seekToFileOffset:", {0, 0x80000000});
  EXPECT_EQ(f.send_u64(handle, "offsetInFile"), 0x100000005u);

  // Refused by the descriptor: reading handles don't write.
  f.send(handle, "seekToFileOffset:", {0, 0});
  EXPECT_EQ(f.send(handle, "writeData:", {f.data_of("XX")}), 0u);
  EXPECT_EQ(host_text(documents() / "forty"), FORTY);

  // The count of open files shows that the first closeFile drops one entry and that a second one
  // on the same handle does not drop another.
  const size_t open_before = f.fs().open_files.size();
  f.send(handle, "closeFile");
  EXPECT_EQ(f.fs().open_files.size(), open_before - 1);
  f.send(handle, "closeFile");
  EXPECT_EQ(f.fs().open_files.size(), open_before - 1);
  // A 64-bit zero needs both r0 and r1 to be zero, so a closed handle has to clear the high word
  // too, whatever r1 held.
  f.cpu.r[1] = 0x1234;
  EXPECT_EQ(f.send_u64(handle, "offsetInFile"), 0u);
  EXPECT_EQ(f.send(handle, "readDataToEndOfFile"), 0u);
  EXPECT_EQ(f.send_u64(handle, "seekToEndOfFile"), 0u);
}

TEST_P(Files, HandlesWriteAndUpdate) {
  put("log", "0123456789");
  const uint32_t writer = f.send(f.cls("NSFileHandle"), "fileHandleForWritingAtPath:", {f.str(DOCUMENTS + "/log")});
  ASSERT_NE(writer, 0u);
  // "ab" covers offsets 2 and 3, the nil write changes nothing and "c" lands on 4. The offset is
  // then 5 and the bytes from 5 on are untouched, giving 01abc56789: writing neither truncates nor
  // appends.
  f.send(writer, "seekToFileOffset:", {2, 0});
  f.send(writer, "writeData:", {f.data_of("ab")});
  f.send(writer, "writeData:", {0});
  f.send(writer, "writeData:", {f.data_of("c")});
  EXPECT_EQ(f.send_u64(writer, "offsetInFile"), 5u);
  // The write-only descriptor refuses the read; the open handle answers with empty data, not nil.
  EXPECT_EQ(f.data_text(f.send(writer, "readDataToEndOfFile")), "");
  EXPECT_EQ(host_text(documents() / "log"), "01abc56789");

  const uint32_t both = f.send(f.cls("NSFileHandle"), "fileHandleForUpdatingAtPath:", {f.str(DOCUMENTS + "/log")});
  // Reading and writing share one offset: four bytes read put it at 4, so "!" replaces the "c"
  // there.
  EXPECT_EQ(f.data_text(f.send(both, "readDataOfLength:", {4})), "01ab");
  f.send(both, "writeData:", {f.data_of("!")});
  EXPECT_EQ(host_text(documents() / "log"), "01ab!56789");

  const uint32_t bundle = f.send(f.cls("NSFileHandle"), "fileHandleForReadingAtPath:", {f.str(BUNDLE + "/data.txt")});
  EXPECT_EQ(f.data_text(f.send(bundle, "readDataToEndOfFile")), "bundle bytes");
  // Handles never made by the open methods are closed ones.
  EXPECT_EQ(f.send(f.send(f.cls("NSFileHandle"), "alloc"), "availableData"), 0u);
}

TEST_P(Files, HandlesThatDoNotOpenAreNotedEveryTime) {
  // Two equal attempts must leave two notes, so the list must not drop duplicates.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(f.send(f.cls("NSFileHandle"), "fileHandleForWritingAtPath:", {f.str(DOCUMENTS + "/none")}), 0u);
  }
  // Opening for writing does not create a missing file.
  EXPECT_FALSE(std::filesystem::exists(documents() / "none"));
  EXPECT_EQ(f.send(f.cls("NSFileHandle"), "fileHandleForUpdatingAtPath:", {f.str(BUNDLE + "/data.txt")}), 0u);
  const std::string none = DOCUMENTS + "/none";
  // Each note is the guest path, a space and the guest's error number. A missing file gives 2
  // (ENOENT); a bundle file opened for updating gives the guest's EACCES.
  EXPECT_EQ(f.missing_paths(),
            (std::vector<std::string>{none + " 2", none + " 2", BUNDLE + "/data.txt " + std::to_string(GUEST_EACCES)}));
}

INSTANTIATE_TEST_SUITE_P(Forms, Files, testing::Values(BundleForm::Archive, BundleForm::Unpacked), bundle_form_name);

TEST(SearchPath, TheSandboxFoldersByKindAndFlag) {
  FoundationFixture f;
  struct Row {
    uint32_t directory, mask, flag;
    std::vector<std::string> expected;
  };
  // Masks 1 and 0xFFFF give the same single folder. A set flag spells out the sandbox path; a
  // clear one keeps the tilde. A number with no folder, such as 15, gives an empty array and not
  // nil.
  const Row rows[] = {
      {9, 1, 1, {SANDBOX + "/Documents"}},
      {9, 0xFFFF, 1, {SANDBOX + "/Documents"}},
      {9, 1, 0, {"~/Documents"}},
      // Only the flag's low byte counts.
      {9, 1, 0x100, {"~/Documents"}},
      {5, 1, 1, {SANDBOX + "/Library"}},
      {13, 1, 1, {SANDBOX + "/Library/Caches"}},
      {14, 1, 0, {"~/Library/Application Support"}},
      {15, 1, 1, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.directory);
    // This is a C function, not a method, so its arguments start in r0, without a receiver and
    // selector before them.
    Cpu cpu = running_cpu({row.directory, row.mask, row.flag, 0});
    ASSERT_TRUE(handle_file_call(f.state, cpu, "NSSearchPathForDirectoriesInDomains"));
    EXPECT_EQ(f.class_of(cpu.r[0]), "NSArray");
    EXPECT_EQ(f.texts(cpu.r[0]), row.expected);
  }
}

// The answer of a write made in a child process whose files may not grow
// past `limit` bytes, as on a disk that fills up part-way; none when the
// child did not end by itself.
std::optional<bool> answer_under_size_limit(rlim_t limit, const std::function<bool()>& write) {
  // Empties the stdio buffers first, so the child does not inherit pending output that could be
  // written a second time.
  std::fflush(nullptr);
  // The child gets a copy of the whole fixture, so guest objects made earlier work in it. What it
  // changes in memory is lost to the parent; the files and the exit status are what come back.
  const pid_t child = ::fork();
  if (child == 0) {
    // Past the limit a write fails with EFBIG instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    // The hard limit is lowered as well, and an unprivileged process can't raise it again. The
    // limit therefore belongs in a child and not in the test process.
    const rlimit size_limit{limit, limit};
    // Exit status 1 means the write reported success and 0 that it reported failure. 3 lies
    // outside both, so a limit that could not be set is read as no answer. _exit skips the exit
    // handlers copied from the parent.
    if (::setrlimit(RLIMIT_FSIZE, &size_limit) != 0) ::_exit(3);
    ::_exit(write() ? 1 : 0);
  }
  int status = 0;
  // A failed fork, a failed wait or a child ended by a signal gives no value, which equals neither
  // true nor false in the checks.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return std::nullopt;
  if (WEXITSTATUS(status) > 1) return std::nullopt;
  return WEXITSTATUS(status) == 1;
}

// Sorted so that the result can be compared with a fixed list; value() throws if the folder can't
// be listed.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names = platform::list_folder(folder).value();
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Saves, AWriteThatFillsTheDiskLeavesTheOldSaveWhole) {
  FoundationFixture f;
  f.open_game("saves-full-disk", {}, BundleForm::Archive);
  const std::filesystem::path documents = f.home / "Documents";
  const std::string path = DOCUMENTS + "/savedata1.i3d";
  // 10000 bytes lie under the 16384-byte limit and the new save's 20000 lie over it, so a failing
  // write stops part-way and not at its first byte.
  std::string old_save(10000, '\0');
  // i * 7 alone repeats after 256 bytes; adding i / 251 breaks that. Byte 0 is 0 and byte 256 is
  // 1, so a block that moved or was repeated would show.
  for (size_t i = 0; i < old_save.size(); ++i) old_save[i] = char(i * 7 + i / 251);
  const std::string new_save(20000, 'n');
  // The data, text and manager objects are made once in the parent; every child finds them in its
  // copy of guest memory.
  const uint32_t data = f.data_of(new_save);
  const uint32_t text = f.str(new_save);
  const uint32_t manager = f.send(f.cls("NSFileManager"), "alloc");
  struct Writer {
    const char* name;
    std::function<bool()> write;
  };
  // Each function returns what the guest method reported, reduced to a bool. One NSString row
  // passes 0 for atomically, and the old save must survive there just the same.
  const Writer writers[] = {
      {"write_guest_file", [&] { return write_guest_file(f.fs(), path, bytes_of(new_save)); }},
      {"NSData writeToFile:atomically:", [&] { return f.send(data, "writeToFile:atomically:", {f.str(path), 1}) == 1; }},
      {"NSString writeToFile:atomically:",
       [&] { return f.send(text, "writeToFile:atomically:", {f.str(path), 0}) == 1; }},
      {"NSString writeToFile:atomically:encoding:error:",
       [&] { return f.send(text, "writeToFile:atomically:encoding:error:", {f.str(path), 1, 4, 0}) == 1; }},
      {"NSFileManager createFileAtPath:contents:attributes:",
       [&] { return f.send(manager, "createFileAtPath:contents:attributes:", {f.str(path), data, 0}) == 1; }},
  };
  for (const Writer& writer : writers) {
    SCOPED_TRACE(writer.name);
    // Puts the old save back for each writer, because the unlimited write of the previous round
    // replaced it.
    ASSERT_TRUE(platform::write_whole_file(documents / "savedata1.i3d", bytes_of(old_save)));
    // The new save would pass the limit, the old one fits under it.
    EXPECT_EQ(answer_under_size_limit(16384, writer.write), false);
    // Writing directly over the file would have left up to 16384 bytes of 'n' here. The old bytes
    // must be complete.
    EXPECT_EQ(platform::read_whole_file(documents / "savedata1.i3d").value(), bytes_of(old_save));
    // The folder must hold the save alone: a partial or temporary file left by the failed write
    // would appear as a second name.
    EXPECT_EQ(names_in(documents), std::vector<std::string>{"savedata1.i3d"});

    // Without the limit the same write replaces it and leaves nothing beside.
    EXPECT_EQ(answer_under_size_limit(RLIM_INFINITY, writer.write), true);
    EXPECT_EQ(platform::read_whole_file(documents / "savedata1.i3d").value(), bytes_of(new_save));
    EXPECT_EQ(names_in(documents), std::vector<std::string>{"savedata1.i3d"});
  }
}

}  // namespace
}  // namespace zuk::run
