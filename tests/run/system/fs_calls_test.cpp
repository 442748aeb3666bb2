// The POSIX and stdio file family through handle_file_call on real guest
// memory: the records it writes, the registers it answers in, errno, the
// trace line, the exit report and counts that pass the end of memory.

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/frametime.h"
#include "core/os_function_table.h"
#include "platform/files.h"
#include "runtime_fixture.h"
#include "support/ipa_builder.h"
#include "objc/objc_text.h"
#include "system/fs.h"

namespace zuk::run {
namespace {

using namespace std::string_literals;

const std::string SANDBOX(SANDBOX_PATH);
// Built from SANDBOX, which has to stay above it: globals of one file are initialised in the order
// they are defined.
const std::string BUNDLE = SANDBOX + "/G.app";
// Texts the calls read, buffers they write and a stack.
constexpr uint32_t PATH = 0x00310000;
// PATH and TEXT have 2048 bytes each before the next area begins, and BUFFER has 4096 before
// STACK. A longer text would overwrite its neighbour.
constexpr uint32_t TEXT = 0x00310800;
constexpr uint32_t BUFFER = 0x00311000;
constexpr uint32_t STACK = 0x00312000;
// The guest's -1 as an unsigned register value. It is also what fgetc answers when there is
// nothing to read, and each half of lseek's 64-bit -1.
constexpr uint32_t FAILED = 0xFFFFFFFF;

std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Adds no terminator, so callers append '\0' themselves. Literals with a NUL inside need the s
// suffix, or the string would end at the first one. The address is 32 bits wide and wraps to 0
// past the top.
void put(const GuestMemory& memory, uint32_t address, const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) memory.write_u8(address + uint32_t(i), uint8_t(bytes[i]));
}

// Reads exactly n bytes and doesn't stop at a NUL, so a comparison can include the terminator and
// the bytes behind it.
std::string get(const GuestMemory& memory, uint32_t address, size_t n) {
  std::string bytes;
  for (size_t i = 0; i < n; ++i) bytes.push_back(char(memory.read_u8(address + uint32_t(i))));
  return bytes;
}

// Gives each test its own guest state, a home folder and a bundle holding the 5-byte lines.txt and
// an empty folder sub. The helpers stack up: on_path places a path and goes through call_r0 to
// call, which runs the function on a new Cpu. State such as open files and errno carries over
// between calls because it isn't kept in that Cpu.
class FileCalls : public ::testing::Test {
 protected:
  // A test may also call this by hand to start over. A failed ASSERT then only leaves SetUp, and
  // the calling test goes on.
  void SetUp() override {
    state_ = fresh_test_state();
    auto folder = test::fresh_temp_folder("file-calls");
    ASSERT_TRUE(folder);
    home_ = *folder / "home";
    const std::filesystem::path ipa = *folder / "game.ipa";
    ASSERT_TRUE(platform::write_whole_file(
        ipa, test::build_zip(std::vector<test::ArchiveEntry>{
                 test::archive_file("Payload/G.app/lines.txt", bytes_of("ab\ncd")),
                 test::archive_folder("Payload/G.app/sub/")})));
    ASSERT_TRUE(open_bundle_and_home(state_->system.fs, ipa, home_));
    // The guest's current folder is set without naming a state, so a new RuntimeState doesn't
    // reset it. Left from an earlier chdir, it would change what relative paths such as
    // Documents/f mean.
    set_current_guest_dir(std::nullopt);
  }
  void TearDown() override { set_current_guest_dir(std::nullopt); }

  const GuestMemory& memory() const { return state_->core.memory; }
  FsState& fs() { return state_->system.fs; }

  // The call with the arguments, the family must know the name.
  Cpu call(std::string_view name, std::array<uint32_t, 4> args) {
    Cpu cpu = running_cpu(args);
    // Arguments beyond r0 to r3 are read from here up. Tests that use them write the words at
    // STACK before the call.
    cpu.r[13] = STACK;
    // EXPECT rather than ASSERT, since ASSERT needs a function that returns void.
    EXPECT_TRUE(handle_file_call(*state_, cpu, name)) << name;
    return cpu;
  }
  // Drops r1 and the stop state. Tests that check a 64-bit answer or a stopped guest use call
  // instead.
  uint32_t call_r0(std::string_view name, std::array<uint32_t, 4> args) { return call(name, args).r[0]; }

  // The path call on the text, placed at PATH.
  uint32_t on_path(std::string_view name, const std::string& path, uint32_t r1 = 0) {
    put(memory(), PATH, path + '\0');
    return call_r0(name, {PATH, r1, 0, 0});
  }
  uint32_t open_path(const std::string& path, uint32_t flags) { return on_path("open", path, flags); }
  uint32_t fopen_path(const std::string& path, const std::string& mode) {
    // Overwrites whatever was at TEXT, so a test puts its own text there after opening the stream,
    // not before.
    put(memory(), TEXT, mode + '\0');
    return on_path("fopen", path, TEXT);
  }
  uint32_t guest_errno() {
    // __error answers the address of the errno cell, not the number. Read it straight after a
    // failed call; a successful one isn't expected to reset it.
    const uint32_t cell = call_r0("__error", {});
    return memory().read_u32(cell);
  }

  std::unique_ptr<RuntimeState> state_;
  std::filesystem::path home_;
};

TEST_F(FileCalls, NamesOutsideTheFamilyAreNotServed) {
  Cpu cpu = running_cpu({PATH, 0, 0, 0});
  const Cpu before = cpu;
  EXPECT_FALSE(handle_file_call(*state_, cpu, "malloc"));
  EXPECT_FALSE(handle_file_call(*state_, cpu, "NSLog"));
  EXPECT_EQ(cpu.r[0], before.r[0]);
  // Pins the size of the family: adding or removing a function means changing this number as well.
  EXPECT_EQ(file_functions().names().size(), 63u);
}

TEST_F(FileCalls, StatRecordBytes) {
  // 1025 is one byte more than two 512-byte blocks, so st_blocks has to round up to 3.
  ASSERT_TRUE(platform::write_whole_file(home_ / "Documents" / "savedata1.i3d", std::vector<uint8_t>(1025, 7)));
  std::filesystem::last_write_time(home_ / "Documents" / "savedata1.i3d",
                                   std::filesystem::file_time_type::clock::from_sys(
                                       std::chrono::sys_seconds(std::chrono::seconds(1300000000))));
  // A non-zero fill shows that the zero fields are really written and where the record ends: 108
  // bytes are the record, and the four after it must keep 0xAA.
  put(memory(), BUFFER, std::string(120, '\xAA'));
  EXPECT_EQ(on_path("stat", SANDBOX + "/Documents/savedata1.i3d", BUFFER), 0u);
  // Little-endian fields. The mode 0x81A4 is octal 100644, a regular file with rw-r--r--, and
  // 0x1F5 is user and group 501. The inode is a constant, so it can't be the host file's own
  // number, which differs from machine to machine.
  std::string expected = "\x01\0\0\0"s          // st_dev
                         "\xA4\x81\x01\0"s      // st_mode, st_nlink
                         "\x1b\xe5\x4f\x1f\xe8\xd8\xec\x1f"s  // st_ino
                         "\xF5\x01\0\0\xF5\x01\0\0\0\0\0\0"s;  // st_uid, st_gid, st_rdev
  // All four times are the modification time set above: 1300000000 is 0x4D7C6D00, followed by zero
  // nanoseconds.
  for (int i = 0; i < 4; ++i) expected += "\0\x6D\x7C\x4D\0\0\0\0"s;  // seconds and nanoseconds
  expected += "\x01\x04\0\0\0\0\0\0"s;  // st_size
  expected += "\x03\0\0\0\0\0\0\0"s;    // st_blocks
  expected += "\0\x10\0\0"s;            // st_blksize
  expected += std::string(28, '\0');
  EXPECT_EQ(get(memory(), BUFFER, 108), expected);
  EXPECT_EQ(get(memory(), BUFFER + 108, 4), "\xAA\xAA\xAA\xAA");

  EXPECT_EQ(on_path("lstat", "/", BUFFER), 0u);
  // 0x41ED is octal 40755, a folder. Offset 4 is the mode, 8 the inode, 28 the first time, 60 the
  // size and 76 the block size.
  EXPECT_EQ(memory().read_u16(BUFFER + 4), 0x41ED);
  EXPECT_EQ(memory().read_u64(BUFFER + 8), 0xcf1d3eb93fcb5a7bULL);
  EXPECT_EQ(memory().read_u64(BUFFER + 60), 0u);

  EXPECT_EQ(on_path("stat", BUNDLE + "/lines.txt", BUFFER), 0u);
  EXPECT_EQ(memory().read_u16(BUFFER + 4), 0x81A4);
  EXPECT_EQ(memory().read_u64(BUFFER + 60), 5u);
  // Files of the bundle report time 0, unlike files in the home folder.
  EXPECT_EQ(memory().read_u32(BUFFER + 28), 0u);

  EXPECT_EQ(on_path("stat", "Documents/none", BUFFER), FAILED);
  EXPECT_EQ(guest_errno(), 2u);
  EXPECT_EQ(fs().missing_paths.size(), 1u);

  // A record at the top of memory wraps to guest 0.
  put(memory(), 0, std::string(108, '\x55'));
  EXPECT_EQ(on_path("stat", "/", 0xFFFFFFF0), 0u);
  EXPECT_EQ(memory().read_u16(0xFFFFFFF4), 0x41ED);
  // Sixteen bytes of the record fit below the top, so a field at offset k lands at address k - 16:
  // the size at 44 and the block size at 60. Address 92 is the first byte past the record and
  // keeps its 0x55.
  EXPECT_EQ(memory().read_u64(60 - 16), 0u);
  EXPECT_EQ(memory().read_u32(76 - 16), 4096u);
  EXPECT_EQ(memory().read_u8(108 - 16), 0x55);

  const uint32_t fd = open_path(BUNDLE + "/lines.txt", 0);
  EXPECT_EQ(call_r0("fstat", {fd, BUFFER, 0, 0}), 0u);
  // fstat derives the inode from the descriptor, where stat gives a number for the path, so the
  // two differ for one file.
  EXPECT_EQ(memory().read_u64(BUFFER + 8), uint64_t(fd) + 256);
  EXPECT_EQ(memory().read_u64(BUFFER + 60), 5u);
  EXPECT_EQ(call_r0("fstat", {40, BUFFER, 0, 0}), FAILED);
  EXPECT_EQ(guest_errno(), 9u);
}

TEST_F(FileCalls, LseekAnswersInR0AndR1) {
  const std::filesystem::path big = home_ / "Documents" / "sparse";
  ASSERT_TRUE(platform::write_whole_file(big, {}));
  // Sets the length without writing the data. 5000000000 needs more than 32 bits, so the high word
  // of the answer matters.
  std::filesystem::resize_file(big, 5000000000ULL);
  const uint32_t fd = open_path("Documents/sparse", 0);
  // The offset's low word is in r1, its high word in r2 and the origin in r3. The answer comes
  // back low in r0 and high in r1: 5000000000 is 1 * 4294967296 + 705032704.
  Cpu end = call("lseek", {fd, 0, 0, 2});
  EXPECT_EQ(end.r[0], uint32_t(5000000000ULL));
  EXPECT_EQ(end.r[1], 1u);
  Cpu set = call("lseek", {fd, 5, 1, 0});
  EXPECT_EQ(set.r[0], 5u);
  EXPECT_EQ(set.r[1], 1u);
  // -2 as a 64-bit offset has both words set. From 4294967301 it leads to 4294967299, which is 1
  // and 3; with a high word of 0 it would move almost 4 GiB forward.
  Cpu back = call("lseek", {fd, uint32_t(-2), 0xFFFFFFFF, 1});
  EXPECT_EQ(back.r[0], 3u);
  EXPECT_EQ(back.r[1], 1u);
  Cpu bad = call("lseek", {fd, 0, 0, 9});
  EXPECT_EQ(bad.r[0], FAILED);
  EXPECT_EQ(bad.r[1], FAILED);
  EXPECT_EQ(guest_errno(), 22u);
  EXPECT_EQ(call_r0("ftruncate", {fd, 10, 0, 0}), FAILED);
  // A host file opened read-only can't take a new length.
  EXPECT_EQ(guest_errno(), 5u);
}

TEST_F(FileCalls, PreadTakesItsOffsetFromR3AndTheStack) {
  ASSERT_TRUE(platform::write_whole_file(home_ / "Documents" / "digits", bytes_of("0123456789")));
  const uint32_t fd = open_path("Documents/digits", 0);
  frame_read_bytes.store(0);
  // The high word of pread's 64-bit offset, with the low word in r3. It is cleared because the
  // word belongs to the call even for small offsets.
  memory().write_u32(STACK, 0);
  EXPECT_EQ(call_r0("pread", {fd, BUFFER, 8, 5}), 5u);
  EXPECT_EQ(get(memory(), BUFFER, 5), "56789");
  // The offset is now 4294967296 + 5, far past the ten digits: that reads 0 bytes and is no error.
  memory().write_u32(STACK, 1);
  EXPECT_EQ(call_r0("pread", {fd, BUFFER, 8, 5}), 0u);
  // Reads from the start of the file, since pread leaves the descriptor's position alone. The
  // counter then holds 5 + 0 + 3 = 8 bytes.
  EXPECT_EQ(call_r0("read", {fd, BUFFER, 3, 0}), 3u);
  EXPECT_EQ(get(memory(), BUFFER, 3), "012");
  EXPECT_EQ(frame_read_bytes.load(), 8u);
  EXPECT_EQ(call_r0("read", {fd + 10, BUFFER, 3, 0}), FAILED);
  EXPECT_EQ(guest_errno(), 9u);

  const uint32_t out = open_path("Documents/out", GUEST_O_RDWR | GUEST_O_CREAT);
  put(memory(), TEXT, "abcdef");
  EXPECT_EQ(call_r0("write", {out, TEXT, 6, 0}), 6u);
  // Still 1 from the pread above, which would send this write past 4 GiB.
  memory().write_u32(STACK, 0);
  EXPECT_EQ(call_r0("pwrite", {out, TEXT, 2, 1}), 2u);
  // "abcdef" with "ab" written over offset 1: a, ab, def.
  EXPECT_EQ(platform::read_whole_file(home_ / "Documents" / "out").value(), bytes_of("aabdef"));
  EXPECT_EQ(call_r0("close", {out, 0, 0, 0}), 0u);
  EXPECT_EQ(call_r0("close", {out, 0, 0, 0}), FAILED);
  EXPECT_EQ(guest_errno(), 9u);
  // Closing a standard descriptor answers success but keeps its entry, so later output still has
  // somewhere to go. An ordinary descriptor closes once, and the second close fails with 9.
  EXPECT_EQ(call_r0("close", {1, 0, 0, 0}), 0u);
  EXPECT_TRUE(fs().open_files.contains(1));
}

TEST_F(FileCalls, FopenModesAndTheFileRecord) {
  ASSERT_TRUE(platform::write_whole_file(home_ / "Documents" / "f", bytes_of("old")));
  struct Row {
    const char* name;
    std::string path;
    std::string mode;
    bool opens;
    uint32_t error;
    bool readable;
    bool writable;
  };
  // The rows share one file and each readable one expects its 3 bytes, so no row that opens may
  // empty or change it. The flags of rows that don't open aren't checked.
  const Row rows[] = {
      {"r", "Documents/f", "r", true, 0, true, false},
      {"rb+", "Documents/f", "rb+", true, 0, true, true},
      {"a", "Documents/f", "a", true, 0, false, true},
      {"a+", "Documents/f", "a+", true, 0, true, true},
      {"x", "Documents/f", "x", false, 22, false, false},
      {"empty", "Documents/f", "", false, 22, false, false},
      {"r of a missing file", "Documents/none", "r", false, 2, false, false},
      {"w into the bundle", BUNDLE + "/new", "w", false, 13, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const uint32_t stream = fopen_path(row.path, row.mode);
    if (!row.opens) {
      EXPECT_EQ(stream, 0u);
      EXPECT_EQ(guest_errno(), row.error);
      continue;
    }
    ASSERT_NE(stream, 0u);
    // The 16-bit word at +12 is 12 whatever the mode; what the stream may do is kept in the
    // OpenFile. The descriptor follows at +14.
    EXPECT_EQ(memory().read_u16(stream + 12), 12u);
    const uint32_t fd = memory().read_u16(stream + 14);
    EXPECT_EQ(call_r0("fileno", {stream, 0, 0, 0}), fd);
    EXPECT_EQ(get(memory(), stream, 12), std::string(12, '\0'));
    const OpenFile& file = fs().open_files.at(fd);
    EXPECT_EQ(file.writable, row.writable);
    EXPECT_EQ(call_r0("fread", {BUFFER, 1, 3, stream}), row.readable ? 3u : 0u);
    EXPECT_EQ(call_r0("fclose", {stream, 0, 0, 0}), 0u);
    EXPECT_FALSE(fs().open_files.contains(fd));
  }
  // The missing path once, the bad modes not at all.
  ASSERT_EQ(fs().missing_paths.size(), 2u);
  // The second entry is the refused write into the bundle. Opening the same missing path again
  // below adds no further entry.
  EXPECT_EQ(fs().missing_paths[0].path, "Documents/none");
  EXPECT_EQ(fopen_path("Documents/none", "r"), 0u);
  EXPECT_EQ(fs().missing_paths.size(), 2u);

  const uint32_t stream = fopen_path("Documents/w", "w");
  put(memory(), TEXT, "line\0"s);
  EXPECT_EQ(call_r0("fwrite", {TEXT, 2, 2, stream}), 2u);
  EXPECT_EQ(call_r0("fputs", {TEXT, stream, 0, 0}), 0u);
  // Only the low byte is written and answered: 0x121 gives 0x21, '!'. With the two 4-byte texts
  // before it the position is 9.
  EXPECT_EQ(call_r0("fputc", {0x121, stream, 0, 0}), 0x21u);
  EXPECT_EQ(call_r0("ftell", {stream, 0, 0, 0}), 9u);
  EXPECT_EQ(call_r0("fclose", {stream, 0, 0, 0}), 0u);
  EXPECT_EQ(platform::read_whole_file(home_ / "Documents" / "w").value(), bytes_of("lineline!"));
  EXPECT_EQ(call_r0("fclose", {0xD0000000, 0, 0, 0}), 0u);
}

// A stream's FILE record holds its descriptor in 16 bits: numbers past the
// limit of open files would have been read back as another descriptor.
TEST_F(FileCalls, OpensPastTheLimitAnswerEmfileAndTouchNoOtherDescriptor) {
  struct Row {
    const char* name;
    // What the stream would have had with no limit.
    uint32_t descriptor;
  };
  const Row rows[] = {
      {"32768, which the record reads as negative: standard error", 32768},
      {"65539, which the record reads as 3", 65539},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The framework runs SetUp once per test, but each row has to begin with an empty descriptor
    // table; the first row leaves it full.
    SetUp();
    const std::filesystem::path keep = home_ / "Documents" / "keep";
    ASSERT_TRUE(platform::write_whole_file(keep, bytes_of("keep")));
    const uint32_t kept = fopen_path("Documents/keep", "r+");
    // The first descriptor after the three standard ones. The 65539 row depends on it, because
    // 65539 cut to 16 bits is 3.
    ASSERT_EQ(memory().read_u16(kept + 14), 3u);
    uint32_t opened = 0;
    for (uint32_t fd = 4; fd < row.descriptor; ++fd) {
      if (open_path("Documents/keep", 0) != FAILED) {
        ++opened;
      } else {
        ASSERT_EQ(guest_errno(), 24u);
      }
    }
    // Descriptors 0 to 2 and the kept 3 already count toward the limit, so four fewer than the
    // limit can open.
    EXPECT_EQ(opened, OPEN_FILE_LIMIT - 4);
    EXPECT_EQ(fopen_path("Documents/out", "w"), 0u);
    EXPECT_EQ(guest_errno(), 24u);
    // The limit has to be checked before the host file is opened, or a refused "w" would still
    // leave an empty file behind.
    EXPECT_FALSE(platform::path_metadata(home_ / "Documents" / "out"));
    // Descriptor 3 is open and untouched, and nothing reached the game's
    // standard streams.
    EXPECT_EQ(call_r0("fileno", {kept, 0, 0, 0}), 3u);
    EXPECT_EQ(call_r0("fread", {BUFFER, 1, 8, kept}), 4u);
    EXPECT_EQ(get(memory(), BUFFER, 4), "keep");
    EXPECT_EQ(platform::read_whole_file(keep).value(), bytes_of("keep"));
    EXPECT_EQ(fs().game_output, std::vector<std::string>{});
    EXPECT_EQ(guest_strerror(24), "Too many open files");
  }
}

TEST_F(FileCalls, StreamsOfTheStandardDescriptorsAndStrayPointers) {
  fs().game_output.clear();
  put(memory(), TEXT, "to stderr\0"s);
  // Null and pointers at 0xD0000000 and above stand for descriptor 2.
  EXPECT_EQ(call_r0("fputs", {TEXT, 0, 0, 0}), 0u);
  EXPECT_EQ(call_r0("fileno", {0xD0000000, 0, 0, 0}), 2u);
  // A stray pointer below that reads its number at +14.
  memory().write_u16(BUFFER + 14, 1);
  EXPECT_EQ(call_r0("fileno", {BUFFER, 0, 0, 0}), 1u);
  // 0x8000 is negative as a signed 16-bit number, and a negative descriptor is answered as 2.
  memory().write_u16(BUFFER + 14, 0x8000);
  EXPECT_EQ(call_r0("fileno", {BUFFER, 0, 0, 0}), 2u);
  put(memory(), TEXT, "hi\0"s);
  EXPECT_EQ(call_r0("puts", {TEXT, 0, 0, 0}), 0u);
  EXPECT_EQ(call_r0("putchar", {0x141, 0, 0, 0}), 0x41u);
  // Each call adds one entry, and descriptors 1 and 2 share the list in call order. puts adds a
  // newline where fputs doesn't.
  EXPECT_EQ(fs().game_output, (std::vector<std::string>{"to stderr", "hi\n", "A"}));
  EXPECT_EQ(call_r0("fgetc", {0, 0, 0, 0}), FAILED);
}

TEST_F(FileCalls, FgetsReadsWhileTheCountPlusOneIsBelowTheSize) {
  const uint32_t stream = fopen_path(BUNDLE + "/lines.txt", "r");
  struct Row {
    const char* name;
    uint32_t size;
    uint32_t r0;
    std::string buffer;
  };
  // The rows read one stream in turn, so their order matters: size 2 takes the "a", which is why
  // the next row begins at "b". A call that reads nothing answers 0 and leaves the buffer as it
  // was.
  const Row rows[] = {
      {"size 0 reads nothing", 0, 0, "\xEE\xEE"},
      {"size 1 reads nothing", 1, 0, "\xEE\xEE"},
      {"size 2 reads one byte", 2, BUFFER, "a\0"s},
      {"stops after the newline", 10, BUFFER, "b\n\0"s},
      {"the last line without a newline", 10, BUFFER, "cd\0"s},
      {"at the end", 10, 0, "\xEE\xEE"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    put(memory(), BUFFER, std::string(8, '\xEE'));
    EXPECT_EQ(call_r0("fgets", {BUFFER, row.size, stream, 0}), row.r0);
    EXPECT_EQ(get(memory(), BUFFER, row.buffer.size()), row.buffer);
  }
  EXPECT_EQ(call_r0("feof", {stream, 0, 0, 0}), 1u);
  EXPECT_EQ(call_r0("clearerr", {stream, 0, 0, 0}), 0u);
  EXPECT_EQ(call_r0("feof", {stream, 0, 0, 0}), 0u);
  EXPECT_EQ(call_r0("rewind", {stream, 0, 0, 0}), 0u);
  EXPECT_EQ(call_r0("fgetc", {stream, 0, 0, 0}), uint32_t('a'));
  EXPECT_EQ(call_r0("fseek", {stream, uint32_t(-1), 2, 0}), 0u);
  EXPECT_EQ(call_r0("getc", {stream, 0, 0, 0}), uint32_t('d'));
  // The position is 5 after the getc, so ten back would be -5: the seek is refused with 22.
  EXPECT_EQ(call_r0("fseek", {stream, uint32_t(-10), 1, 0}), FAILED);
  EXPECT_EQ(guest_errno(), 22u);
  EXPECT_EQ(call_r0("ferror", {stream, 0, 0, 0}), 0u);
}

TEST_F(FileCalls, GetcwdAndChdir) {
  EXPECT_EQ(call_r0("getcwd", {BUFFER, 10, 0, 0}), 0u);
  EXPECT_EQ(guest_errno(), 22u);
  // The sandbox path is 55 characters long, so 55 leaves no room for the NUL and 56 is the
  // smallest size that works.
  EXPECT_EQ(call_r0("getcwd", {BUFFER, 55, 0, 0}), 0u);
  EXPECT_EQ(call_r0("getcwd", {0, 100, 0, 0}), 0u);
  EXPECT_EQ(call_r0("getcwd", {BUFFER, 56, 0, 0}), BUFFER);
  EXPECT_EQ(get(memory(), BUFFER, 56), SANDBOX + '\0');

  ASSERT_TRUE(platform::write_whole_file(home_ / "Documents" / "here", bytes_of("here")));
  EXPECT_EQ(on_path("chdir", "Documents/"), 0u);
  EXPECT_EQ(current_guest_dir(), SANDBOX + "/Documents");
  const uint32_t fd = open_path("here", 0);
  EXPECT_NE(fd, FAILED);
  EXPECT_EQ(call_r0("read", {fd, BUFFER, 4, 0}), 4u);
  EXPECT_EQ(get(memory(), BUFFER, 4), "here");
  EXPECT_EQ(on_path("chdir", "here"), FAILED);
  EXPECT_EQ(guest_errno(), 20u);
  EXPECT_EQ(on_path("chdir", "none"), FAILED);
  EXPECT_EQ(guest_errno(), 2u);
  // Resolved from Documents as a guest path: the bundle lies inside the sandbox there, though it
  // comes from the archive and not from the home folder.
  EXPECT_EQ(on_path("chdir", "../G.app/sub"), 0u);
  EXPECT_EQ(current_guest_dir(), BUNDLE + "/sub");
}

TEST_F(FileCalls, PathCallsByKind) {
  ASSERT_TRUE(platform::write_whole_file(home_ / "Documents" / "f", bytes_of("f")));
  ASSERT_TRUE(platform::create_folders(home_ / "Documents" / "full" / "inner"));
  ASSERT_TRUE(platform::create_folders(home_ / "Documents" / "empty"));
  struct Row {
    const char* name;
    std::string function;
    std::string path;
    uint32_t r1;
    uint32_t error;
  };
  // The rows run in order on the same folders. "Documents/new" has to be made before it can exist
  // already, and inner has to be there for the rows that find full not empty. By the time unlink
  // tries full it is empty, so that row fails because full is a folder.
  const Row rows[] = {
      {"access of a bundle file", "access", BUNDLE + "/lines.txt", 4, 0},
      {"access for writing in the bundle", "access", BUNDLE + "/lines.txt", 2, 13},
      {"access of a missing file", "access", "Documents/none", 0, 2},
      {"mkdir a new folder", "mkdir", "Documents/new", 0, 0},
      {"mkdir an existing folder", "mkdir", "Documents/new", 0, 17},
      {"mkdir without its parent", "mkdir", "Documents/a/b", 0, 2},
      {"mkdir in the bundle", "mkdir", BUNDLE + "/x", 0, 17},
      {"mkdir of a synthetic folder", "mkdir", "/User", 0, 17},
      {"mkdir outside", "mkdir", "/etc/x", 0, 13},
      {"rmdir of a folder with contents", "rmdir", "Documents/full", 0, 2},
      {"rmdir of a file", "rmdir", "Documents/f", 0, 2},
      {"rmdir of an empty folder", "rmdir", "Documents/empty", 0, 0},
      {"rmdir of the home", "rmdir", SANDBOX, 0, 13},
      {"remove of the home", "remove", SANDBOX + "/", 0, 13},
      {"remove of a folder with contents", "remove", "Documents/full/inner/..", 0, 2},
      {"remove of an empty folder", "remove", "Documents/full/inner", 0, 0},
      {"unlink of a folder", "unlink", "Documents/full", 0, 2},
      {"unlink of a bundle file", "unlink", BUNDLE + "/lines.txt", 0, 13},
      {"unlink of a synthetic folder", "unlink", "/", 0, 13},
      {"unlink outside", "unlink", "/etc/passwd", 0, 2},
      {"unlink of a file", "unlink", "Documents/f", 0, 0},
      {"unlink of a missing file", "unlink", "Documents/f", 0, 2},
      {"statfs", "statfs", "/", 0, 45},
      {"fsctl", "fsctl", "/", 0, 45},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const uint32_t r0 = on_path(row.function, row.path, row.r1);
    EXPECT_EQ(r0, row.error == 0 ? 0 : FAILED);
    if (row.error != 0) {
      EXPECT_EQ(guest_errno(), row.error);
    }
  }
  EXPECT_TRUE(platform::is_folder(home_ / "Documents" / "new"));
  // Neither rmdir nor remove may take the home folder away, even when its path ends in a slash.
  EXPECT_TRUE(platform::is_folder(home_));

  ASSERT_TRUE(platform::write_whole_file(home_ / "Documents" / "old", bytes_of("o")));
  put(memory(), TEXT, "Documents/renamed\0"s);
  put(memory(), PATH, "Documents/old\0"s);
  EXPECT_EQ(call_r0("rename", {PATH, TEXT, 0, 0}), 0u);
  EXPECT_TRUE(platform::is_file(home_ / "Documents" / "renamed"));
  EXPECT_EQ(call_r0("rename", {PATH, TEXT, 0, 0}), FAILED);
  EXPECT_EQ(guest_errno(), 2u);
  put(memory(), TEXT, (BUNDLE + "/x\0"s));
  // The source is already gone, yet the answer is 13 and not 2: a target in the bundle is refused
  // before the source is looked for.
  EXPECT_EQ(call_r0("rename", {PATH, TEXT, 0, 0}), FAILED);
  EXPECT_EQ(guest_errno(), 13u);

  memory().write_u16(BUFFER + 20, 1);
  EXPECT_EQ(call_r0("fcntl", {3, 7, BUFFER, 0}), 0u);
  EXPECT_EQ(memory().read_u16(BUFFER + 20), 2u);
}

TEST_F(FileCalls, OpendirOfTheSandboxListsTheHomeAndTheApplicationFolder) {
  const uint32_t dir = on_path("opendir", SANDBOX);
  ASSERT_NE(dir, 0u);
  std::vector<std::pair<std::string, uint8_t>> seen;
  // Bounded, so a readdir that never answers 0 fails the size check below instead of hanging the
  // test.
  for (int i = 0; i < 8; ++i) {
    const uint32_t entry = call_r0("readdir", {dir, 0, 0, 0});
    if (entry == 0) break;
    // Every entry is written at the same place inside the directory's record, so a name has to be
    // copied out before the next readdir.
    EXPECT_EQ(entry, dir + 16);
    const uint16_t length = memory().read_u16(entry + 18);
    const std::string name = get(memory(), entry + 21, length);
    EXPECT_EQ(memory().read_u8(entry + 21 + length), 0);
    EXPECT_EQ(memory().read_u16(entry + 16), 1048u);
    // The field is 64 bits wide but holds only the low 32 bits of the inode, computed from the
    // bare name and not the full path.
    EXPECT_EQ(memory().read_u64(entry), uint32_t(guest_path_inode(name)));
    seen.emplace_back(name, memory().read_u8(entry + 20));
  }
  ASSERT_EQ(seen.size(), 6u);
  using Entry = std::pair<std::string, uint8_t>;
  EXPECT_EQ(seen[0], Entry(".", 4));
  EXPECT_EQ(seen[1], Entry("..", 4));
  EXPECT_EQ(seen[5], Entry("G.app", 4));
  // The home's own entries aren't expected in a fixed order, so they are sorted before comparing.
  // The two dot entries stay first and the application folder last.
  std::vector<std::pair<std::string, uint8_t>> home(seen.begin() + 2, seen.begin() + 5);
  std::sort(home.begin(), home.end());
  EXPECT_EQ(home, (std::vector<std::pair<std::string, uint8_t>>{{"Documents", 4}, {"Library", 4}, {"tmp", 4}}));
  EXPECT_EQ(call_r0("readdir", {dir, 0, 0, 0}), 0u);
  EXPECT_EQ(call_r0("closedir", {dir, 0, 0, 0}), 0u);
  EXPECT_EQ(call_r0("readdir", {dir, 0, 0, 0}), 0u);

  const uint32_t bundle = on_path("opendir", BUNDLE);
  std::vector<std::pair<std::string, uint8_t>> listed;
  while (uint32_t entry = call_r0("readdir", {bundle, 0, 0, 0})) {
    listed.emplace_back(get(memory(), entry + 21, memory().read_u16(entry + 18)), memory().read_u8(entry + 20));
  }
  EXPECT_EQ(listed, (std::vector<std::pair<std::string, uint8_t>>{
                        {".", 4}, {"..", 4}, {"lines.txt", 8}, {"sub", 4}}));

  // mkdir answers that /User exists, but it can't be listed: opendir fails with 2.
  EXPECT_EQ(on_path("opendir", "/User"), 0u);
  EXPECT_EQ(guest_errno(), 2u);
}

TEST_F(FileCalls, StrerrorTableAndItsOneBuffer) {
  const std::pair<uint32_t, std::string> rows[] = {
      {0, "Undefined error: 0"},  {2, "No such file or directory"}, {5, "Input/output error"},
      {9, "Bad file descriptor"}, {13, "Permission denied"},        {17, "File exists"},
      {20, "Not a directory"},    {21, "Is a directory"},           {22, "Invalid argument"},
      {45, "Operation not supported"}, {1, "Unknown error"},        {46, "Unknown error"},
      {FAILED, "Unknown error"},
  };
  // Every strerror call answers this same address, so a later call replaces the text an earlier
  // pointer shows. Comparing one byte more than the text below checks that the NUL cuts off what a
  // longer message left.
  const uint32_t first = call_r0("strerror", {21, 0, 0, 0});
  for (const auto& [number, text] : rows) {
    SCOPED_TRACE(text);
    EXPECT_EQ(call_r0("strerror", {number, 0, 0, 0}), first);
    EXPECT_EQ(get(memory(), first, text.size() + 1), text + '\0');
  }
  put(memory(), TEXT, "HOME\0"s);
  const uint32_t home = call_r0("getenv", {TEXT, 0, 0, 0});
  EXPECT_EQ(get(memory(), home, 56), SANDBOX + '\0');
  EXPECT_EQ(call_r0("getenv", {TEXT, 0, 0, 0}), home);
  put(memory(), TEXT, "PATH\0"s);
  EXPECT_EQ(call_r0("getenv", {TEXT, 0, 0, 0}), 0u);
}

TEST_F(FileCalls, FslogTracesTheCallsItNames) {
  // Set but empty still turns the trace on: being present is what counts, not the value.
  ASSERT_EQ(::setenv("ZUK_FSLOG", "", 1), 0);
  testing::internal::CaptureStderr();
  open_path("/nope", 0);
  const uint32_t fd = open_path(BUNDLE + "/lines.txt", 0);
  call("read", {fd, BUFFER, 2, 0});
  call("getcwd", {BUFFER, 100, 0, 0});
  // As the dispatcher serves a bound import: the row's function itself.
  Cpu cpu = running_cpu({fd, 0, 0, 0});
  // Goes past handle_file_call, so the trace line has to come from run itself or calls made this
  // way would be missing.
  file_functions().run(*state_, cpu, file_functions().find("close"));
  const std::string traced = testing::internal::GetCapturedStderr();
  ::unsetenv("ZUK_FSLOG");
  // open shows its path as text and read and close show raw arguments. getcwd is called above but
  // has no line, as it isn't among the traced names. The failed open uses up no descriptor, so the
  // next one is 3.
  EXPECT_EQ(traced, fmt::format("fs: open(/nope) = 0xffffffff\nfs: open({}/lines.txt) = 0x3\n"
                                "fs: read(fd 0x3, 0x{:x}, 0x2) = 0x2\nfs: close(fd 0x3, 0x0, 0x0) = 0x0\n",
                                BUNDLE, BUFFER));
  testing::internal::CaptureStderr();
  open_path("/nope", 0);
  // The same call prints nothing once the variable is gone, so the setting can't be remembered
  // from its first use.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(FileCalls, CountsPastTheEndOfGuestMemoryStopTheGuest) {
  const uint32_t stream = fopen_path(BUNDLE + "/lines.txt", "r");
  const uint32_t fd = memory().read_u16(stream + 14);
  struct Row {
    const char* name;
    std::string function;
    std::array<uint32_t, 4> args;
    std::string message;
  };
  // Each range ends past 0x100000000: 20 bytes at 0xfffffff0, for example, have only 16 left. The
  // product 0x10000 * 0x10000 doesn't fit 32 bits and is held at 4294967295; wrapped to 0 it would
  // pass as an empty read.
  const Row rows[] = {
      {"fread", "fread", {0xFFFFFF00, 1, 0x200, stream}, "fread: 512 bytes at 0xffffff00"},
      {"an fread total that overflows", "fread", {0x10, 0x10000, 0x10000, stream}, "fread: 4294967295 bytes at 0x10"},
      {"read", "read", {fd, 0xFFFFFFFF, 2, 0}, "read: 2 bytes at 0xffffffff"},
      {"write", "write", {1, 0xFFFFF000, 0x1001, 0}, "write: 4097 bytes at 0xfffff000"},
      {"pwrite", "pwrite", {1, 0xFFFFF000, 0x1001, 0}, "pwrite: 4097 bytes at 0xfffff000"},
      {"pread", "pread", {fd, 0xFFFFF000, 0x1001, 0}, "pread: 4097 bytes at 0xfffff000"},
      {"fwrite", "fwrite", {0xFFFFFFF0, 4, 5, stream}, "fwrite: 20 bytes at 0xfffffff0"},
      {"fgets", "fgets", {0xFFFFFFF0, 17, stream, 0}, "fgets: 17 bytes at 0xfffffff0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Taken before the call to show that a stopped call has no partial effect: no output is added
    // and the stream's position doesn't move.
    const size_t outputs = fs().game_output.size();
    const uint64_t position = fs().open_files.at(fd).position;
    testing::internal::CaptureStderr();
    Cpu cpu = call(row.function, row.args);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              row.message + " pass the end of guest memory; the guest stops\n");
    EXPECT_EQ(cpu.stop_kind, STOP_BAD_GUEST_RANGE);
    EXPECT_EQ(cpu.stop_address, CALLER_LR);
    EXPECT_EQ(fs().game_output.size(), outputs);
    EXPECT_EQ(fs().open_files.at(fd).position, position);
  }
  // A range that ends exactly at the top is allowed. All 5 bytes of the file are still there to
  // read because none of the stopped calls moved the position.
  Cpu fits = call("fread", {0xFFFFFFF0, 1, 0x10, stream});
  EXPECT_EQ(fits.stop_kind, STOP_NONE);
  EXPECT_EQ(fits.r[0], 5u);
}

TEST_F(FileCalls, ThePrintfFamilyAnswersTheWholeLength) {
  put(memory(), TEXT, "%s%d\0"s);
  put(memory(), PATH, "012345678\0"s);
  struct Row {
    const char* name;
    std::string function;
    std::array<uint32_t, 4> args;
    std::string written;
  };
  const std::string untouched(12, '\xAA');
  // "012345678" followed by 9 makes ten characters, and every row answers 10 however much is
  // stored. sprintf has no size argument, so its 9 still fits in r3, where snprintf takes it from
  // the stack.
  const Row rows[] = {
      {"snprintf cuts to size - 1 and a NUL", "snprintf", {BUFFER, 4, TEXT, PATH}, "012\0"s + untouched.substr(4)},
      {"snprintf that fits", "snprintf", {BUFFER, 64, TEXT, PATH}, "0123456789\0"s + untouched.substr(11)},
      {"snprintf of size 0", "snprintf", {BUFFER, 0, TEXT, PATH}, untouched},
      {"snprintf to buffer 0", "snprintf", {0, 64, TEXT, PATH}, untouched},
      {"sprintf copies all", "sprintf", {BUFFER, TEXT, PATH, 9}, "0123456789\0"s + untouched.substr(11)},
      {"sprintf to buffer 0", "sprintf", {0, TEXT, PATH, 9}, untouched},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    put(memory(), BUFFER, untouched);
    // The stack word after r3 is snprintf's %d.
    memory().write_u32(STACK, 9);
    EXPECT_EQ(call_r0(row.function, row.args), 10u);
    EXPECT_EQ(get(memory(), BUFFER, untouched.size()), row.written);
  }

  // The v-variants read their values from the list and leave sp alone.
  const uint32_t list = BUFFER + 0x100;
  // The list is the guest address of packed 32-bit words, read in the order the format asks for
  // them.
  memory().write_u32(list, PATH);
  memory().write_u32(list + 4, 7);
  put(memory(), BUFFER, untouched);
  Cpu cpu = call("vsnprintf", {BUFFER, 6, TEXT, list});
  EXPECT_EQ(cpu.r[0], 10u);
  EXPECT_EQ(cpu.r[13], STACK);
  // Size 6 keeps five characters and the NUL; the seventh byte must still hold the fill.
  EXPECT_EQ(get(memory(), BUFFER, 7), "01234\0\xAA"s);
  EXPECT_EQ(call_r0("vsprintf", {BUFFER, TEXT, list, 0}), 10u);
  EXPECT_EQ(get(memory(), BUFFER, 11), "0123456787\0"s);
}

TEST_F(FileCalls, PrintingMembersWriteToTheirDescriptors) {
  fs().game_output.clear();
  put(memory(), TEXT, "%d-%s|\0"s);
  put(memory(), PATH, "x\0"s);
  const uint32_t list = BUFFER;
  memory().write_u32(list, 3);
  memory().write_u32(list + 4, PATH);
  memory().write_u32(STACK, PATH);
  EXPECT_EQ(call_r0("printf", {TEXT, 1, PATH, 0}), 4u);
  EXPECT_EQ(call_r0("vprintf", {TEXT, list, 0, 0}), 4u);
  // Stream 0 stands for descriptor 2.
  EXPECT_EQ(call_r0("fprintf", {0, TEXT, 2, PATH}), 4u);
  // Reads the same list as vprintf above and prints the same values, so a call may not use up or
  // change the words in guest memory.
  EXPECT_EQ(call_r0("vfprintf", {0xD0000000, TEXT, list, 0}), 4u);
  EXPECT_EQ(fs().game_output, (std::vector<std::string>{"1-x|", "3-x|", "2-x|", "3-x|"}));
}

// Printed text comes out whole however long it is, and a text with no NUL
// before the top of guest memory ends there instead of running on from
// address 0.
TEST_F(FileCalls, PrintedTextIsWholeAndEndsAtTheTopOfMemory) {
  std::string long_text;
  // Numbered six-character pieces make every stretch of the text different, so a lost or repeated
  // part shows up as a mismatch and can be placed.
  for (int k = 0; long_text.size() < 5000; ++k) long_text += fmt::format("<{:04}>", k);
  long_text.resize(5000);
  // Past the fixture's other areas.
  const uint32_t long_at = 0x00320000;
  const uint32_t top = 0xFFFFFFF0;
  // Sixteen characters from 0xFFFFFFF0 fill memory to its last byte, leaving no room for a NUL.
  const std::string top_text = "0123456789abcdef";
  const uint32_t format = BUFFER;
  put(memory(), format, "[%s]\0"s);
  struct Row {
    const char* name;
    std::string function;
    std::array<uint32_t, 4> args;
    std::string printed;
  };
  // fputs to stream 0 writes to descriptor 2.
  const Row rows[] = {
      {"puts of a long text", "puts", {long_at, 0, 0, 0}, long_text + "\n"},
      {"fputs of a long text", "fputs", {long_at, 0, 0, 0}, long_text},
      {"printf of a long format", "printf", {long_at, 0, 0, 0}, long_text},
      {"printf of a long %s", "printf", {format, long_at, 0, 0}, "[" + long_text + "]"},
      {"puts at the top", "puts", {top, 0, 0, 0}, top_text + "\n"},
      {"fputs at the top", "fputs", {top, 0, 0, 0}, top_text},
      {"printf of a format at the top", "printf", {top, 0, 0, 0}, top_text},
      {"printf of a %s at the top", "printf", {format, top, 0, 0}, "[" + top_text + "]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    put(memory(), long_at, long_text + '\0');
    put(memory(), top, top_text);
    // What a wrap to address 0 would print.
    put(memory(), 0, "wrapped\0"s);
    fs().game_output.clear();
    Cpu cpu = call(row.function, row.args);
    EXPECT_EQ(cpu.stop_kind, STOP_NONE);
    ASSERT_EQ(fs().game_output.size(), 1u);
    const std::string& printed = fs().game_output[0];
    EXPECT_EQ(printed.size(), row.printed.size());
    // Where they part, rather than both texts whole.
    const auto parted = std::mismatch(printed.begin(), printed.end(), row.printed.begin(), row.printed.end());
    EXPECT_EQ(printed.substr(size_t(parted.first - printed.begin()), 16),
              row.printed.substr(size_t(parted.second - row.printed.begin()), 16))
        << "at byte " << parted.first - printed.begin();
    // Only printf answers the length; puts and fputs answer 0.
    if (row.function == "printf") {
      EXPECT_EQ(cpu.r[0], row.printed.size());
    }
  }
}

TEST_F(FileCalls, APrintIntoABufferPastTheEndOfMemoryStopsTheGuest) {
  put(memory(), TEXT, "0123456789\0"s);
  // Compared after the call, since a sprintf that stops the guest must not have written the part
  // that would fit. Ten characters and the NUL need 11 bytes and only 8 are left.
  const std::string before = get(memory(), 0xFFFFFFF8, 8);
  testing::internal::CaptureStderr();
  Cpu cpu = call("sprintf", {0xFFFFFFF8, TEXT, 0, 0});
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "sprintf: 11 bytes at 0xfffffff8 pass the end of guest memory; the guest stops\n");
  EXPECT_EQ(cpu.stop_kind, STOP_BAD_GUEST_RANGE);
  EXPECT_EQ(get(memory(), 0xFFFFFFF8, 8), before);
  // Cut to fit, it is written.
  Cpu fits = call("snprintf", {0xFFFFFFF8, 8, TEXT, 0});
  EXPECT_EQ(fits.stop_kind, STOP_NONE);
  EXPECT_EQ(fits.r[0], 10u);
  EXPECT_EQ(get(memory(), 0xFFFFFFF8, 8), "0123456\0"s);
}

TEST_F(FileCalls, TheSandboxFoldersAsStringObjects) {
  EXPECT_EQ(string_of_object(*state_, call_r0("NSHomeDirectory", {})), SANDBOX);
  // The temporary folder ends in a slash and the home folder doesn't, so code that joins names to
  // them has to tell the two apart.
  EXPECT_EQ(string_of_object(*state_, call_r0("NSTemporaryDirectory", {})), SANDBOX + "/tmp/");
}

// print_file_report's whole output for the state as the test leaves it.
std::string file_report(const RuntimeState& state) {
  testing::internal::CaptureStdout();
  print_file_report(state);
  return testing::internal::GetCapturedStdout();
}

TEST_F(FileCalls, TheFileReport) {
  ::unsetenv("ZUK_GAMEOUT_LINES");
  EXPECT_EQ(file_report(*state_), "files: 0 opened, 0 not found (first ones):\n");
  for (int i = 0; i < 30; ++i) on_path("stat", fmt::format("/missing/{}", i), BUFFER);
  fopen_path(BUNDLE + "/new", "w");
  fopen_path(BUNDLE + "/lines.txt", "r");
  // The 30 missing paths plus the refused write into the bundle make 31. Only the first 25 are
  // listed, so the bundle path is counted but not shown.
  std::string expected = "files: 1 opened, 31 not found (first ones):\n";
  for (int i = 0; i < 25; ++i) expected += fmt::format("    /missing/{} (No such file or directory)\n", i);
  EXPECT_EQ(file_report(*state_), expected);

  for (int i = 1; i <= 12; ++i) {
    fs().game_output.push_back(fmt::format("line {}", i));
    // The line ends come as entries of their own, so the report has to join entries before
    // splitting them into lines, and "\r\n" has to count as one line end.
    fs().game_output.push_back(i % 2 ? "\r\n" : "\n");
  }
  fs().game_output.push_back("tail");
  auto tail = [&](int from) {
    std::string lines = "game output (stdout/stderr), last lines:\n";
    for (int i = from; i <= 12; ++i) lines += fmt::format("    line {}\n", i);
    return lines + "    tail\n";
  };
  struct Row {
    const char* name;
    std::optional<std::string> value;
    std::string shown;
  };
  // Text that isn't a whole number, or is too large, falls back to the default ten, while 0 is a
  // valid count that leaves only the heading.
  const Row rows[] = {
      {"unset", std::nullopt, tail(4)},
      {"+3", "+3", tail(11)},
      {"-3", "-3", tail(4)},
      {"empty", "", tail(4)},
      {"a lone sign", "+", tail(4)},
      {"other characters", "3x", tail(4)},
      {"overflow", "99999999999999999999999", tail(4)},
      {"more than there are", "50", tail(1)},
      {"0", "0", "game output (stdout/stderr), last lines:\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.value) {
      ::setenv("ZUK_GAMEOUT_LINES", row.value->c_str(), 1);
    } else {
      ::unsetenv("ZUK_GAMEOUT_LINES");
    }
    // The same state is reported once per row, so printing the report must not use up the output
    // or the missing paths.
    EXPECT_EQ(file_report(*state_), expected + row.shown);
  }
  ::unsetenv("ZUK_GAMEOUT_LINES");
}

}  // namespace
}  // namespace zuk::run
