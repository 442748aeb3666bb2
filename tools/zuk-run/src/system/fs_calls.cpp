// The POSIX and stdio file family and the file layer's exit report.

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "common/decimal_parse.h"
#include "core/frametime.h"
#include "core/game.h"
#include "core/os_function_table.h"
#include "core/runtime_state.h"
#include "platform/files.h"
#include "objc/foundation.h"
#include "objc/objc.h"
#include "objc/objc_text.h"
#include "platform/process.h"
#include "system/fs.h"
#include "system/os_impl.h"

namespace zuk::run {

namespace {

// Serves the guest's file calls: a handler takes its arguments from r0 to r3 and the guest stack,
// works through the path and descriptor functions of system/fs.h, and leaves its result in r0, or
// in a register pair for lseek. handle_file_call picks the handler from FILE_FUNCTIONS by name. A
// guest FILE record carries little more than a descriptor number; position, end-of-file and error
// flags live in the OpenFile behind it, so streams and plain descriptors share one table. Open
// folders, missing paths and the errno cell are kept in FsState, which print_file_report reads for
// its summary.
constexpr uint32_t FAILED = 0xFFFFFFFF;
constexpr size_t MISSING_PATH_LIMIT = 200;
constexpr size_t MISSING_PATHS_SHOWN = 25;
constexpr uint64_t DEFAULT_GAME_OUTPUT_LINES = 10;

// Guest record layouts of the phone.
constexpr uint32_t FILE_BLOCK_SIZE = 88;
// Two 16-bit fields side by side: flags at 12, descriptor at 14. Both must be written as 16 bits,
// or one would overwrite the other.
constexpr uint32_t FILE_FLAGS_OFFSET = 12;
constexpr uint16_t FILE_FLAGS = 12;
constexpr uint32_t FILE_FD_OFFSET = 14;
// stream_fd reads no record at an address above this one or at 0.
constexpr uint32_t LAST_STREAM_ADDRESS = 0xCFFFFFFF;
constexpr uint32_t STAT_SIZE = 108;
// The sum of DIRENT_OFFSET and DIRENT_RECLEN, 16 + 1048: the block has room for a single directory
// entry, which readdir fills anew for the next name.
constexpr uint32_t DIR_BLOCK_SIZE = 1064;
constexpr uint32_t DIRENT_OFFSET = 16;
constexpr uint16_t DIRENT_RECLEN = 1048;
constexpr size_t DIRENT_NAME_MAX = 1023;
constexpr uint8_t DT_DIR = 4;
constexpr uint8_t DT_REG = 8;
// Must hold the longest text of guest_strerror and its NUL, now 25 + 1 bytes; the write into the
// buffer does not check the size.
constexpr uint32_t STRERROR_BUFFER_SIZE = 64;
constexpr uint32_t FLOCK_TYPE_OFFSET = 20;
constexpr uint16_t F_UNLCK = 2;
constexpr uint32_t F_GETLK = 7;
constexpr uint32_t ACCESS_WRITE = 2;
constexpr uint32_t STAT_FD_INODE_BASE = 256;

GuestMemory memory_of(const RuntimeState& state) { return state.core.memory; }
FsState& fs_of(RuntimeState& state) { return state.system.fs; }

void answer(Cpu& cpu, uint32_t value) { cpu.r[0] = value; }

// Calls that answer a pointer or an item count pass 0 as the result, since FAILED would look like
// an address or a huge count to the guest.
void fail(RuntimeState& state, Cpu& cpu, int32_t error, uint32_t result = FAILED) {
  set_guest_errno(state, error);
  answer(cpu, result);
}

// Paths, modes and names: short texts, cut where a name could not go on.
std::string guest_text(const RuntimeState& state, uint32_t address) { return read_guest_cstring(state, address); }

// Text the game prints: whole, however long, ending at the top of guest
// memory rather than wrapping to its start.
std::string printed_text(const RuntimeState& state, uint32_t address) { return read_guest_text(state, address); }

// Stack word k of the call: the argument after r3 and k more.
uint32_t stack_word(const RuntimeState& state, const Cpu& cpu, uint32_t k) {
  // r13 is the guest's stack pointer. k = 0 is thus the fifth argument word and k = 1 the sixth, 4
  // bytes higher.
  return memory_of(state).read_u32(cpu.r[13] + 4 * k);
}

// Unlike append_missing_path, keeps the first error of a path and skips repeats. Paths are
// compared as the game wrote them, so a relative and an absolute spelling of one file make two
// records.
void note_missing_path(FsState& fs, const std::string& path, int32_t error) {
  if (fs.missing_paths.size() >= MISSING_PATH_LIMIT) return;
  for (const MissingPath& missing : fs.missing_paths) {
    if (missing.path == path) return;
  }
  fs.missing_paths.push_back({path, error});
}

// Text written byte by byte, so that an address near the top of memory
// wraps instead of passing its end.
void write_guest_text(const GuestMemory& memory, uint32_t address, std::string_view text) {
  for (char c : text) memory.write_u8(address++, uint8_t(c));
  memory.write_u8(address, 0);
}

void write_guest_stat(const GuestMemory& memory, uint32_t address, bool is_folder, uint64_t size, uint64_t mtime,
                      uint64_t inode) {
  // Clears what the writes below leave out, so that no old guest bytes show through in the record.
  // The first word is skipped because it is written next.
  for (uint32_t i = 4; i < STAT_SIZE; ++i) memory.write_u8(address + i, 0);
  memory.write_u32(address, 1);
  // One fixed mode for folders and one for files; the host's permissions are not looked at.
  memory.write_u16(address + 4, is_folder ? 0x41ED : 0x81A4);
  memory.write_u16(address + 6, 1);
  memory.write_u64(address + 8, inode);
  memory.write_u32(address + 16, 501);
  memory.write_u32(address + 20, 501);
  // Four times at offsets 28, 36, 44 and 52, all set to mtime. The word after each is its
  // sub-second part and stays 0 from the clearing loop.
  for (uint32_t seconds = 28; seconds <= 52; seconds += 8) memory.write_u32(address + seconds, uint32_t(mtime));
  memory.write_u64(address + 60, size);
  // Blocks of 512 bytes, rounded up: 1000 bytes give (1000 + 511) / 512 = 2, and an empty file
  // gives 0.
  memory.write_u64(address + 68, (size + 511) / 512);
  memory.write_u32(address + 76, 4096);
}

// The descriptor is read as a signed 16-bit number. A null stream, an address past
// LAST_STREAM_ADDRESS and a negative descriptor such as 0xFFFF all end up at descriptor 2,
// standard error.
uint32_t stream_fd(const RuntimeState& state, uint32_t stream) {
  if (stream >= 1 && stream <= LAST_STREAM_ADDRESS) {
    const auto fd = int16_t(memory_of(state).read_u16(stream + FILE_FD_OFFSET));
    if (fd >= 0) return uint32_t(fd);
  }
  return 2;
}

// The pointer leads into the open_files table, so it must not be kept across a close of that
// descriptor.
OpenFile* open_file(FsState& fs, uint32_t fd) {
  auto found = fs.open_files.find(fd);
  return found == fs.open_files.end() ? nullptr : &found->second;
}

// The guest bytes of a count the game passed, checked before any host I/O;
// none, with the guest stopped, when they pass the end of guest memory.
std::optional<std::span<uint8_t>> guest_buffer(RuntimeState& state, Cpu& cpu, std::string_view name,
                                               uint32_t address, uint64_t length) {
  // The check comes before bytes() forms the span. On none the caller returns without an answer,
  // as the guest is already stopped.
  if (!guest_range_fits(cpu, name, address, length)) return std::nullopt;
  return memory_of(state).bytes(address, length);
}

// Writes at the current position and leaves errno alone; the caller decides what to do with the
// error.
FileResult write_bytes_to(RuntimeState& state, uint32_t fd, std::string_view text) {
  auto bytes = std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return write_open_file(fs_of(state), fd, bytes, false, 0);
}

// Descriptor calls.

void serve_open(RuntimeState& state, Cpu& cpu) {
  const std::string path = guest_text(state, cpu.r[0]);
  // Just the path and the flags are used; a creation mode passed as third argument is not read.
  FileResult opened = open_guest_file(fs_of(state), path, cpu.r[1]);
  if (opened.error != 0) {
    // Notes the path whatever the error was, so the list can also hold files that exist but were
    // refused.
    note_missing_path(fs_of(state), path, opened.error);
    return fail(state, cpu, opened.error);
  }
  answer(cpu, uint32_t(opened.value));
}

void serve_close(RuntimeState& state, Cpu& cpu) {
  const uint32_t fd = cpu.r[0];
  if (!close_guest_file(fs_of(state), fd)) return fail(state, cpu, GUEST_EBADF);
  answer(cpu, 0);
}

// Shared by read and pread. The buffer is checked before the file is touched, so a bad count does
// not move the position.
void read_into(RuntimeState& state, Cpu& cpu, std::string_view name, bool positional, uint64_t offset) {
  auto buffer = guest_buffer(state, cpu, name, cpu.r[1], cpu.r[2]);
  if (!buffer) return;
  FileResult read = read_open_file(fs_of(state), cpu.r[0], *buffer, positional, offset);
  if (read.error != 0) return fail(state, cpu, read.error);
  // Adds what read and pread delivered; fread, fgets and fgetc call read_open_file without this
  // step. The counter orders no other data, so relaxed is enough.
  frame_read_bytes.fetch_add(read.value, std::memory_order_relaxed);
  answer(cpu, uint32_t(read.value));
}

// The counterpart of read_into, for write and pwrite, with r1 and r2 again the buffer and its
// length.
void write_from(RuntimeState& state, Cpu& cpu, std::string_view name, bool positional, uint64_t offset) {
  auto buffer = guest_buffer(state, cpu, name, cpu.r[1], cpu.r[2]);
  if (!buffer) return;
  FileResult written = write_open_file(fs_of(state), cpu.r[0], *buffer, positional, offset);
  if (written.error != 0) return fail(state, cpu, written.error);
  answer(cpu, uint32_t(written.value));
}

// Descriptor, buffer and count fill r0 to r2, so the 64-bit offset is split: low half in r3, high
// half in the first stack word. r3 = 0x10 with a stack word of 1 gives 0x100000010.
uint64_t pread_offset(const RuntimeState& state, const Cpu& cpu) {
  return uint64_t(cpu.r[3]) | uint64_t(stack_word(state, cpu, 0)) << 32;
}

void serve_read(RuntimeState& state, Cpu& cpu) { read_into(state, cpu, "read", false, 0); }
void serve_pread(RuntimeState& state, Cpu& cpu) { read_into(state, cpu, "pread", true, pread_offset(state, cpu)); }
void serve_write(RuntimeState& state, Cpu& cpu) { write_from(state, cpu, "write", false, 0); }
void serve_pwrite(RuntimeState& state, Cpu& cpu) {
  write_from(state, cpu, "pwrite", true, pread_offset(state, cpu));
}

void serve_lseek(RuntimeState& state, Cpu& cpu) {
  FileResult sought = seek_open_file(fs_of(state), cpu.r[0], int64_t(register_pair(cpu, 1)), cpu.r[3]);
  if (sought.error != 0) {
    // The result is 64 bits wide, so -1 has to fill both result registers; fail would set r0
    // alone.
    set_guest_errno(state, sought.error);
    return set_result_pair(cpu, UINT64_MAX);
  }
  set_result_pair(cpu, sought.value);
}

void serve_ftruncate(RuntimeState& state, Cpu& cpu) {
  OpenFile* file = open_file(fs_of(state), cpu.r[0]);
  if (!file) return fail(state, cpu, GUEST_EBADF);
  // Files of the application folder, folders and standard streams can't change their length; only
  // a file opened on the host can.
  if (file->kind != OpenFileKind::HostFile) return fail(state, cpu, GUEST_EINVAL);
  if (!file->file.set_size(register_pair(cpu, 1))) return fail(state, cpu, GUEST_EIO);
  answer(cpu, 0);
}

void serve_fcntl(RuntimeState& state, Cpu& cpu) {
  // Tells a program asking about locks that nobody holds one. Other commands change nothing and
  // also answer 0.
  if (cpu.r[1] == F_GETLK) memory_of(state).write_u16(cpu.r[2] + FLOCK_TYPE_OFFSET, F_UNLCK);
  answer(cpu, 0);
}

// Reports success without looking at the arguments, for calls with no work to do here, such as
// fsync, flock and fflush.
void serve_zero(RuntimeState&, Cpu& cpu) { answer(cpu, 0); }

void serve_not_supported(RuntimeState& state, Cpu& cpu) { fail(state, cpu, GUEST_ENOTSUP); }

// Path calls.

void serve_stat(RuntimeState& state, Cpu& cpu) {
  const std::string path = guest_text(state, cpu.r[0]);
  auto found = stat_guest_path(fs_of(state), path);
  if (!found) {
    note_missing_path(fs_of(state), path, GUEST_ENOENT);
    return fail(state, cpu, GUEST_ENOENT);
  }
  // The inode is made from the normalised path, so two spellings of one path give the same number
  // and a later run gives it again.
  write_guest_stat(memory_of(state), cpu.r[1], found->is_folder, found->size, found->mtime, guest_path_inode(path));
  answer(cpu, 0);
}

void serve_fstat(RuntimeState& state, Cpu& cpu) {
  const uint32_t fd = cpu.r[0];
  FileResult size = open_file_size(fs_of(state), fd);
  if (size.error != 0) return fail(state, cpu, size.error);
  // at() throws for a number that is not in the table, so the error return of open_file_size must
  // stay ahead of it.
  const bool folder = fs_of(state).open_files.at(fd).kind == OpenFileKind::Directory;
  // No path is at hand here: the time is reported as 0 and the inode comes from the descriptor, 3
  // giving 259. It does not match what stat reports for the same file.
  write_guest_stat(memory_of(state), cpu.r[1], folder, size.value, 0, uint64_t(fd) + STAT_FD_INODE_BASE);
  answer(cpu, 0);
}

void serve_access(RuntimeState& state, Cpu& cpu) {
  const std::string path = guest_text(state, cpu.r[0]);
  // Unlike stat and open, a failed access leaves no record in the missing paths.
  if (!stat_guest_path(fs_of(state), path)) return fail(state, cpu, GUEST_ENOENT);
  // Only the write bit is tested, because the application folder is read-only; a mode of 6 has it
  // set, a mode of 4 does not.
  if ((cpu.r[1] & ACCESS_WRITE) != 0 && map_guest_path(fs_of(state), path).kind == GuestPathKind::BundleEntry) {
    return fail(state, cpu, GUEST_EACCES);
  }
  answer(cpu, 0);
}

// What the call may remove: unlink a file, remove either kind, rmdir a folder. It selects the host
// operation in remove_path.
enum class Removal { File, FileOrEmptyFolder, EmptyFolder };

void remove_path(RuntimeState& state, Cpu& cpu, Removal removal) {
  const std::string path = guest_text(state, cpu.r[0]);
  GuestPath mapped = map_guest_path(fs_of(state), path);
  // Paths that map to nothing are reported as missing; the application folder and the sandbox's
  // parent folders exist but refuse the change.
  if (mapped.kind == GuestPathKind::Outside) return fail(state, cpu, GUEST_ENOENT);
  if (mapped.kind != GuestPathKind::HostPath) return fail(state, cpu, GUEST_EACCES);
  // The home folder itself stays, whatever the game asks.
  if (removal != Removal::File && normalize_guest_path(path) == SANDBOX_PATH) return fail(state, cpu, GUEST_EACCES);
  auto metadata = platform::path_metadata(mapped.host_path);
  // A link to a folder does not count as a folder, so that remove takes away the link as a file.
  const bool folder = metadata && metadata->is_folder && !metadata->is_link;
  Status removed = (removal == Removal::EmptyFolder || (removal == Removal::FileOrEmptyFolder && folder))
                       ? platform::remove_empty_folder(mapped.host_path)
                       : platform::remove_file(mapped.host_path);
  // Whatever the host's reason, the guest sees ENOENT, also for a folder that still has entries.
  if (!removed) return fail(state, cpu, GUEST_ENOENT);
  answer(cpu, 0);
}

void serve_unlink(RuntimeState& state, Cpu& cpu) { remove_path(state, cpu, Removal::File); }
void serve_remove(RuntimeState& state, Cpu& cpu) { remove_path(state, cpu, Removal::FileOrEmptyFolder); }
void serve_rmdir(RuntimeState& state, Cpu& cpu) { remove_path(state, cpu, Removal::EmptyFolder); }

void serve_mkdir(RuntimeState& state, Cpu& cpu) {
  GuestPath mapped = map_guest_path(fs_of(state), guest_text(state, cpu.r[0]));
  if (mapped.kind == GuestPathKind::Outside) return fail(state, cpu, GUEST_EACCES);
  // Paths in the application folder and the sandbox's parents answer EEXIST; only a path in the
  // home folder gets as far as the host.
  if (mapped.kind != GuestPathKind::HostPath) return fail(state, cpu, GUEST_EEXIST);
  // create_folder returns the failure, so a value here means it did not work, the reverse of the
  // Status tests in remove_path and serve_rename.
  if (auto failure = platform::create_folder(mapped.host_path)) {
    return fail(state, cpu, *failure == platform::FileFailure::AlreadyExists ? GUEST_EEXIST : GUEST_ENOENT);
  }
  answer(cpu, 0);
}

void serve_rename(RuntimeState& state, Cpu& cpu) {
  GuestPath from = map_guest_path(fs_of(state), guest_text(state, cpu.r[0]));
  GuestPath to = map_guest_path(fs_of(state), guest_text(state, cpu.r[1]));
  // Both ends must lie in the home folder: a file can be neither moved out of the application
  // folder nor into it.
  if (from.kind != GuestPathKind::HostPath || to.kind != GuestPathKind::HostPath) {
    return fail(state, cpu, GUEST_EACCES);
  }
  if (!platform::rename_file(from.host_path, to.host_path)) return fail(state, cpu, GUEST_ENOENT);
  answer(cpu, 0);
}

void serve_chdir(RuntimeState& state, Cpu& cpu) {
  // Normalised before it is stored: a relative path is resolved against the old current folder,
  // and later relative paths need an absolute one to start from.
  const std::string folder = normalize_guest_path(guest_text(state, cpu.r[0]));
  auto found = stat_guest_path(fs_of(state), folder);
  if (!found) return fail(state, cpu, GUEST_ENOENT);
  if (!found->is_folder) return fail(state, cpu, GUEST_ENOTDIR);
  set_current_guest_dir(folder);
  answer(cpu, 0);
}

void serve_getcwd(RuntimeState& state, Cpu& cpu) {
  const uint32_t buffer = cpu.r[0];
  const std::string folder = current_guest_dir();
  // The size must also cover the NUL: a folder of 10 characters needs a buffer of 11. A null
  // buffer is refused instead of being allocated for the guest.
  if (buffer == 0 || folder.size() >= cpu.r[1]) return fail(state, cpu, GUEST_EINVAL, 0);
  write_guest_text(memory_of(state), buffer, folder);
  answer(cpu, buffer);
}

// Stream calls.

void serve_fopen(RuntimeState& state, Cpu& cpu) {
  const std::string path = guest_text(state, cpu.r[0]);
  const std::string mode = guest_text(state, cpu.r[1]);
  uint32_t flags = 0;
  // An empty mode yields a NUL character, which matches no case below and ends in EINVAL.
  const char first = mode.empty() ? '\0' : mode.front();
  if (first == 'r') {
    flags = 0;
  } else if (first == 'w') {
    flags = GUEST_O_WRONLY | GUEST_O_CREAT | GUEST_O_TRUNC;
  } else if (first == 'a') {
    flags = GUEST_O_WRONLY | GUEST_O_CREAT | GUEST_O_APPEND;
  } else {
    return fail(state, cpu, GUEST_EINVAL, 0);
  }
  // The "+" may stand anywhere, as in "r+b" and "rb+". It replaces just the access bits: "w+"
  // turns 0x601 into 0x602, keeping create and truncate.
  if (mode.find('+') != std::string::npos) flags = (flags & ~GUEST_O_ACCMODE) | GUEST_O_RDWR;
  FileResult opened = open_guest_file(fs_of(state), path, flags);
  if (opened.error != 0) {
    note_missing_path(fs_of(state), path, opened.error);
    return fail(state, cpu, opened.error, 0);
  }
  // The record is allocated after the open succeeded, so a failed fopen leaves nothing on the
  // guest heap.
  answer(cpu, new_guest_file_stream(state, uint32_t(opened.value)));
}

void serve_fclose(RuntimeState& state, Cpu& cpu) {
  const uint32_t stream = cpu.r[0];
  // Values that can't be a record are ignored; stream_fd would turn them into descriptor 2, and
  // there would be no block to free.
  if (stream >= 1 && stream <= LAST_STREAM_ADDRESS) {
    // The descriptor has to be read before the record is freed below.
    const uint32_t fd = stream_fd(state, stream);
    (void)close_guest_file(fs_of(state), fd);
    guest_heap_free(state, stream);
  }
  answer(cpu, 0);
}

// size × count, or all of the address space when the product doesn't fit.
uint32_t stream_total(uint32_t size, uint32_t count) {
  // Multiplied in 64 bits: 65536 × 65536 would wrap to 0 in 32 bits and pass as an empty transfer,
  // while the capped value still shows up as too large.
  const uint64_t total = uint64_t(size) * count;
  return total > UINT32_MAX ? UINT32_MAX : uint32_t(total);
}

// fread and fwrite: size × count bytes between the buffer and the stream.
void stream_transfer(RuntimeState& state, Cpu& cpu, std::string_view name, bool writing) {
  // Arguments are buffer, item size, item count and stream, in r0 to r3.
  const uint32_t size = cpu.r[1];
  const uint32_t total = stream_total(size, cpu.r[2]);
  const uint32_t fd = stream_fd(state, cpu.r[3]);
  auto buffer = guest_buffer(state, cpu, name, cpu.r[0], total);
  if (!buffer) return;
  FileResult moved = writing ? write_open_file(fs_of(state), fd, *buffer, false, 0)
                             : read_open_file(fs_of(state), fd, *buffer, false, 0);
  OpenFile* file = open_file(fs_of(state), fd);
  if (moved.error != 0) {
    if (file) file->has_error = true;
    return fail(state, cpu, moved.error, 0);
  }
  // A short read marks the end of the file. A request for 0 bytes can't fall short, so it leaves
  // the flag as it was.
  if (!writing && moved.value < total && file) file->at_eof = true;
  // Answers whole items: 10 bytes moved with a size of 4 count as 2, though the position has
  // advanced by all 10. A size of 0 is handled apart to avoid dividing by it.
  answer(cpu, size == 0 ? 0 : uint32_t(moved.value / size));
}

void serve_fread(RuntimeState& state, Cpu& cpu) { stream_transfer(state, cpu, "fread", false); }
void serve_fwrite(RuntimeState& state, Cpu& cpu) { stream_transfer(state, cpu, "fwrite", true); }

void serve_fseek(RuntimeState& state, Cpu& cpu) {
  // The offset is a signed 32-bit value here, not a pair as in lseek; the cast keeps a seek
  // backwards negative when it is widened.
  FileResult sought = seek_open_file(fs_of(state), stream_fd(state, cpu.r[0]), int32_t(cpu.r[1]), cpu.r[2]);
  if (sought.error != 0) return fail(state, cpu, sought.error);
  answer(cpu, 0);
}

void serve_ftell(RuntimeState& state, Cpu& cpu) {
  OpenFile* file = open_file(fs_of(state), stream_fd(state, cpu.r[0]));
  // Answers the low 32 bits of the position. For a descriptor that is not open the result is
  // FAILED, without setting errno.
  answer(cpu, file ? uint32_t(file->position) : FAILED);
}

void serve_rewind(RuntimeState& state, Cpu& cpu) {
  // Errors are dropped and errno stays as it was.
  (void)seek_open_file(fs_of(state), stream_fd(state, cpu.r[0]), 0, 0);
  answer(cpu, 0);
}

void serve_feof(RuntimeState& state, Cpu& cpu) {
  OpenFile* file = open_file(fs_of(state), stream_fd(state, cpu.r[0]));
  // The flag comes from an earlier read that fell short; the position is not compared with the
  // size.
  answer(cpu, file && file->at_eof ? 1 : 0);
}

void serve_ferror(RuntimeState& state, Cpu& cpu) {
  OpenFile* file = open_file(fs_of(state), stream_fd(state, cpu.r[0]));
  answer(cpu, file && file->has_error ? 1 : 0);
}

void serve_clearerr(RuntimeState& state, Cpu& cpu) {
  if (OpenFile* file = open_file(fs_of(state), stream_fd(state, cpu.r[0]))) {
    file->at_eof = false;
    file->has_error = false;
  }
  answer(cpu, 0);
}

void serve_fileno(RuntimeState& state, Cpu& cpu) { answer(cpu, stream_fd(state, cpu.r[0])); }

// One byte of the stream, or none with the end-of-file flag set.
std::optional<uint8_t> read_stream_byte(FsState& fs, uint32_t fd) {
  uint8_t byte = 0;
  // Goes through the same descriptor read as fread, so byte reads and block reads can be mixed on
  // one stream.
  FileResult read = read_open_file(fs, fd, std::span(&byte, 1), false, 0);
  if (read.error == 0 && read.value == 1) return byte;
  if (OpenFile* file = open_file(fs, fd)) file->at_eof = true;
  return std::nullopt;
}

void serve_fgets(RuntimeState& state, Cpu& cpu) {
  const uint32_t buffer = cpu.r[0];
  const uint32_t size = cpu.r[1];
  const uint32_t fd = stream_fd(state, cpu.r[2]);
  // Checks the whole buffer before a byte is taken from the stream, so a bad size does not move
  // the position. Sizes 0 and 1 read nothing and need no check.
  if (size > 1 && !guest_buffer(state, cpu, "fgets", buffer, size)) return;
  std::string line;
  // Leaves room for the NUL: with a size of 4, "abcdef" gives "abc" and the next call goes on at
  // "d". Adding 1 on the left avoids size - 1, which would wrap for a size of 0.
  while (line.size() + 1 < size) {
    auto byte = read_stream_byte(fs_of(state), fd);
    if (!byte) break;
    // The newline is stored before the loop ends, so the guest can tell a complete line from a cut
    // one.
    line += char(*byte);
    if (*byte == '\n') break;
  }
  // Nothing was read: the guest gets a null pointer and its buffer keeps its old content.
  if (line.empty()) return answer(cpu, 0);
  write_guest_text(memory_of(state), buffer, line);
  answer(cpu, buffer);
}

void serve_fgetc(RuntimeState& state, Cpu& cpu) {
  auto byte = read_stream_byte(fs_of(state), stream_fd(state, cpu.r[0]));
  // The byte is widened without a sign, so 0xFF answers 255 and stays distinct from FAILED.
  answer(cpu, byte ? *byte : FAILED);
}

void serve_fputc(RuntimeState& state, Cpu& cpu) {
  // Only the low 8 bits are written: 0x141 writes and answers 0x41.
  const char byte = char(cpu.r[0]);
  FileResult written = write_bytes_to(state, stream_fd(state, cpu.r[1]), std::string_view(&byte, 1));
  answer(cpu, written.error == 0 ? uint8_t(byte) : FAILED);
}

void serve_fputs(RuntimeState& state, Cpu& cpu) {
  FileResult written = write_bytes_to(state, stream_fd(state, cpu.r[1]), printed_text(state, cpu.r[0]));
  answer(cpu, written.error == 0 ? 0 : FAILED);
}

void serve_puts(RuntimeState& state, Cpu& cpu) {
  // The newline goes out in the same write as the text; fputs adds none. Descriptor 1 is standard
  // output.
  FileResult written = write_bytes_to(state, 1, printed_text(state, cpu.r[0]) + "\n");
  answer(cpu, written.error == 0 ? 0 : FAILED);
}

void serve_putchar(RuntimeState& state, Cpu& cpu) {
  const char byte = char(cpu.r[0]);
  (void)write_bytes_to(state, 1, std::string_view(&byte, 1));
  // Answers the byte whether or not the write succeeded.
  answer(cpu, uint8_t(byte));
}

// The printf family. Every member answers the length of the whole text.

// The text of the format in register `format_at` with the values after it,
// or with those of the va_list in the next register.
std::string format_guest_printf(RuntimeState& state, Cpu& cpu, uint32_t format_at, bool va_list) {
  const std::string format = printed_text(state, cpu.r[format_at]);
  // The values come from the address in the register after the format: r3 for vsnprintf, whose
  // format is in r2.
  if (va_list) return format_with_va_list(state, cpu, format, cpu.r[format_at + 1]);
  // The last argument is the number of the first value: for snprintf it is 3, so values start in
  // r3 and go on to the stack.
  return format_with_objects(state, cpu, format, format_at + 1);
}

void print_to(RuntimeState& state, Cpu& cpu, uint32_t fd, const std::string& text) {
  (void)write_bytes_to(state, fd, text);
  // The length is answered even when the write failed.
  answer(cpu, uint32_t(text.size()));
}

// The text, cut to limit - 1 bytes when there is a limit, and a NUL; none
// at address 0 or with a limit of 0, and none with the guest stopped when
// the bytes pass the end of guest memory.
void copy_to_guest_buffer(RuntimeState& state, Cpu& cpu, std::string_view name, uint32_t buffer,
                          std::optional<uint32_t> limit, const std::string& text) {
  // An absent limit does not equal 0, so sprintf gets past this test. It also keeps *limit - 1
  // below from wrapping.
  if (buffer == 0 || limit == 0u) return;
  // With a limit of 4, "hello" is cut to 3 bytes and the guest gets "hel" and the NUL.
  const size_t length = limit ? std::min<size_t>(text.size(), *limit - 1) : text.size();
  // Covers just the bytes to be written, not the limit, so a guest that passes a huge limit with a
  // short text is not stopped.
  auto bytes = guest_buffer(state, cpu, name, buffer, length + 1);
  if (!bytes) return;
  std::copy_n(text.begin(), length, bytes->begin());
  (*bytes)[length] = 0;
}

void serve_printf(RuntimeState& state, Cpu& cpu) { print_to(state, cpu, 1, format_guest_printf(state, cpu, 0, false)); }
void serve_vprintf(RuntimeState& state, Cpu& cpu) { print_to(state, cpu, 1, format_guest_printf(state, cpu, 0, true)); }

void serve_fprintf(RuntimeState& state, Cpu& cpu) {
  print_to(state, cpu, stream_fd(state, cpu.r[0]), format_guest_printf(state, cpu, 1, false));
}

void serve_vfprintf(RuntimeState& state, Cpu& cpu) {
  print_to(state, cpu, stream_fd(state, cpu.r[0]), format_guest_printf(state, cpu, 1, true));
}

void print_into(RuntimeState& state, Cpu& cpu, std::string_view name, std::optional<uint32_t> limit,
                const std::string& text) {
  // The copy must come first: the buffer address is in r0, which the answer overwrites.
  copy_to_guest_buffer(state, cpu, name, cpu.r[0], limit, text);
  answer(cpu, uint32_t(text.size()));
}

void serve_sprintf(RuntimeState& state, Cpu& cpu) {
  // No limit is passed, so the text is bounded only by the end of guest memory.
  print_into(state, cpu, "sprintf", std::nullopt, format_guest_printf(state, cpu, 1, false));
}

void serve_vsprintf(RuntimeState& state, Cpu& cpu) {
  print_into(state, cpu, "vsprintf", std::nullopt, format_guest_printf(state, cpu, 1, true));
}

void serve_snprintf(RuntimeState& state, Cpu& cpu) {
  // The limit in r1 does not affect the answer: with a limit of 4, "hello" still answers 5, from
  // which a program can learn the size it needs.
  print_into(state, cpu, "snprintf", cpu.r[1], format_guest_printf(state, cpu, 2, false));
}

void serve_vsnprintf(RuntimeState& state, Cpu& cpu) {
  print_into(state, cpu, "vsnprintf", cpu.r[1], format_guest_printf(state, cpu, 2, true));
}

// Folder calls.

void serve_opendir(RuntimeState& state, Cpu& cpu) {
  FsState& fs = fs_of(state);
  // Kept in normalised form, for the comparison with SANDBOX_PATH and for the child paths readdir
  // builds from it.
  const std::string folder = normalize_guest_path(guest_text(state, cpu.r[0]));
  std::optional<std::vector<std::string>> names = list_guest_dir(fs, folder);
  // The application folder lies in the sandbox folder without being in the
  // home folder that answers for it.
  if (folder == SANDBOX_PATH && !fs.bundle_path.empty()) {
    // The sandbox folder opens even if its listing failed, because the application folder can
    // still be shown in it.
    if (!names) names.emplace();
    // The last component of the path: everything after the final "/".
    names->push_back(fs.bundle_path.substr(fs.bundle_path.rfind('/') + 1));
  }
  if (!names) return fail(state, cpu, GUEST_ENOENT, 0);
  names->insert(names->begin(), {".", ".."});
  const uint32_t block = guest_malloc(state, DIR_BLOCK_SIZE);
  // The names stay on the host, keyed by the block's guest address, so the folder is listed once
  // and later changes don't show in an open stream.
  fs.dir_streams[block] = DirStream{std::move(*names), 0, folder};
  answer(cpu, block);
}

void serve_readdir(RuntimeState& state, Cpu& cpu) {
  FsState& fs = fs_of(state);
  auto found = fs.dir_streams.find(cpu.r[0]);
  // An address opendir did not give out, or one already closed, reads as the end of the folder.
  if (found == fs.dir_streams.end()) return answer(cpu, 0);
  DirStream& stream = found->second;
  // Moves on before the end is tested, so calls after the last name keep answering 0.
  const size_t index = stream.next++;
  if (index >= stream.names.size()) return answer(cpu, 0);
  const std::string& name = stream.names[index];
  bool folder = name == "." || name == "..";
  if (!folder) {
    auto inside = stat_guest_path(fs, stream.folder + "/" + name);
    folder = inside && inside->is_folder;
  }
  const GuestMemory memory = memory_of(state);
  // The entry lies inside the guest's own DIR block, so the next readdir on it overwrites the one
  // answered before.
  const uint32_t dirent = cpu.r[0] + DIRENT_OFFSET;
  // With 1023 bytes at most, the name starts at 21 and its NUL ends at 1045, inside the 1048 of
  // the entry.
  const std::string_view shown = std::string_view(name).substr(0, DIRENT_NAME_MAX);
  memory.write_u64(dirent, uint32_t(guest_path_inode(name)));
  memory.write_u64(dirent + 8, 0);
  memory.write_u16(dirent + 16, DIRENT_RECLEN);
  memory.write_u16(dirent + 18, uint16_t(shown.size()));
  memory.write_u8(dirent + 20, folder ? DT_DIR : DT_REG);
  write_guest_text(memory, dirent + 21, shown);
  answer(cpu, dirent);
}

void serve_closedir(RuntimeState& state, Cpu& cpu) {
  // Drops the names, after which readdir on this address finds no stream. An unknown address is no
  // error.
  fs_of(state).dir_streams.erase(cpu.r[0]);
  answer(cpu, 0);
}

// Other calls.

void serve_error(RuntimeState& state, Cpu& cpu) {
  FsState& fs = fs_of(state);
  // The guest may ask for the cell before an error has occurred. It is the same cell
  // set_guest_errno writes.
  if (fs.errno_cell == 0) fs.errno_cell = guest_malloc(state, 4);
  answer(cpu, fs.errno_cell);
}

void serve_strerror(RuntimeState& state, Cpu& cpu) {
  FsState& fs = fs_of(state);
  // One buffer serves the whole run, so a later call replaces the text an earlier one returned.
  if (fs.strerror_buffer == 0) fs.strerror_buffer = guest_malloc(state, STRERROR_BUFFER_SIZE);
  write_guest_text(memory_of(state), fs.strerror_buffer, guest_strerror(int32_t(cpu.r[0])));
  answer(cpu, fs.strerror_buffer);
}

void serve_getenv(RuntimeState& state, Cpu& cpu) {
  // HOME is the only variable the guest can see; the host's environment is not consulted.
  if (guest_text(state, cpu.r[0]) != "HOME") return answer(cpu, 0);
  FsState& fs = fs_of(state);
  // Written on the first request and kept, so repeated calls answer the same address.
  if (fs.home_env_string == 0) {
    fs.home_env_string = guest_malloc(state, uint32_t(SANDBOX_PATH.size() + 1));
    write_guest_text(memory_of(state), fs.home_env_string, SANDBOX_PATH);
  }
  answer(cpu, fs.home_env_string);
}

void serve_home_directory(RuntimeState& state, Cpu& cpu) {
  answer(cpu, new_string_object(state, std::string(SANDBOX_PATH)));
}

void serve_temporary_directory(RuntimeState& state, Cpu& cpu) {
  // The path ends in "/", so the game can append a file name directly.
  answer(cpu, new_string_object(state, std::string(SANDBOX_PATH) + "/tmp/"));
}

void serve_search_path(RuntimeState& state, Cpu& cpu) {
  answer(cpu, search_path_array(state, cpu.r[0], cpu.r[1], cpu.r[2]));
}

// The ZUK_FSLOG trace, on the rows of the calls it names: the dispatcher
// runs a family's rows itself, so the trace must live in them.

enum class TraceArgument { Path, Descriptor };

// A call's name as a template argument.
template <size_t N>
struct CallName {
  // Has to be public: C++20 accepts a class as a template argument only if its members are. N
  // counts the NUL, which view() leaves off, so "open" is stored in 5 characters and shown as 4.
  char text[N];
  constexpr CallName(const char (&name)[N]) { std::copy_n(name, N, text); }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// The call, with one line on standard error when ZUK_FSLOG is set (read
// afresh every time, so it can be switched while the game runs). The
// argument is taken before the call changes the registers.
template <CallName name, OsFunction serve, TraceArgument argument>
void traced(RuntimeState& state, Cpu& cpu) {
  if (!platform::environment_value("ZUK_FSLOG")) return serve(state, cpu);
  const std::string shown = argument == TraceArgument::Path
                                ? guest_text(state, cpu.r[0])
                                : fmt::format("fd {:#x}, {:#x}, {:#x}", cpu.r[0], cpu.r[1], cpu.r[2]);
  serve(state, cpu);
  // After the call r0 holds the result; for lseek that is the low half of the new position.
  fmt::print(stderr, "fs: {}({}) = {:#x}\n", name.view(), shown, cpu.r[0]);
  std::fflush(stderr);
}

// A table row is a name and a plain function pointer, which can't carry the name to the trace, so
// each traced call gets its own instance. The view in the row stays valid because a template
// argument of class type lives as long as the program.
template <CallName name, OsFunction serve, TraceArgument argument>
constexpr OsFunctionRow traced_row() {
  return {name.view(), traced<name, serve, argument>};
}

constexpr TraceArgument PATH_TEXT = TraceArgument::Path;
constexpr TraceArgument DESCRIPTOR = TraceArgument::Descriptor;

// A call is reachable once it has a row here. Several names may share a handler, as getc and fgetc
// do; a plain row is never traced, whatever ZUK_FSLOG says.
constexpr OsFunctionRow FILE_FUNCTIONS[] = {
    traced_row<"open", serve_open, PATH_TEXT>(),
    traced_row<"close", serve_close, DESCRIPTOR>(),
    traced_row<"read", serve_read, DESCRIPTOR>(),
    {"write", serve_write},
    traced_row<"pread", serve_pread, DESCRIPTOR>(),
    {"pwrite", serve_pwrite},
    traced_row<"lseek", serve_lseek, DESCRIPTOR>(),
    traced_row<"stat", serve_stat, PATH_TEXT>(),
    // There are no links.
    traced_row<"lstat", serve_stat, PATH_TEXT>(),
    {"fstat", serve_fstat},
    traced_row<"access", serve_access, PATH_TEXT>(),
    traced_row<"unlink", serve_unlink, PATH_TEXT>(),
    traced_row<"remove", serve_remove, PATH_TEXT>(),
    traced_row<"mkdir", serve_mkdir, PATH_TEXT>(),
    traced_row<"rmdir", serve_rmdir, PATH_TEXT>(),
    traced_row<"rename", serve_rename, PATH_TEXT>(),
    {"fsync", serve_zero},
    {"ftruncate", serve_ftruncate},
    {"fcntl", serve_fcntl},
    {"flock", serve_zero},
    {"fchmod", serve_zero},
    {"utimes", serve_zero},
    {"fsctl", serve_not_supported},
    {"statfs", serve_not_supported},
    {"getcwd", serve_getcwd},
    {"__error", serve_error},
    traced_row<"fopen", serve_fopen, PATH_TEXT>(),
    traced_row<"fclose", serve_fclose, DESCRIPTOR>(),
    traced_row<"fread", serve_fread, DESCRIPTOR>(),
    {"fwrite", serve_fwrite},
    traced_row<"fseek", serve_fseek, DESCRIPTOR>(),
    {"ftell", serve_ftell},
    {"rewind", serve_rewind},
    {"feof", serve_feof},
    {"ferror", serve_ferror},
    {"clearerr", serve_clearerr},
    {"fflush", serve_zero},
    {"fileno", serve_fileno},
    {"fgets", serve_fgets},
    {"fgetc", serve_fgetc},
    {"getc", serve_fgetc},
    {"fputc", serve_fputc},
    {"putc", serve_fputc},
    {"fputs", serve_fputs},
    {"fprintf", serve_fprintf},
    {"vfprintf", serve_vfprintf},
    {"printf", serve_printf},
    {"vprintf", serve_vprintf},
    {"puts", serve_puts},
    {"putchar", serve_putchar},
    {"sprintf", serve_sprintf},
    {"snprintf", serve_snprintf},
    {"vsprintf", serve_vsprintf},
    {"vsnprintf", serve_vsnprintf},
    {"strerror", serve_strerror},
    {"NSHomeDirectory", serve_home_directory},
    {"NSTemporaryDirectory", serve_temporary_directory},
    {"NSSearchPathForDirectoriesInDomains", serve_search_path},
    traced_row<"opendir", serve_opendir, PATH_TEXT>(),
    {"readdir", serve_readdir},
    {"closedir", serve_closedir},
    {"getenv", serve_getenv},
    traced_row<"chdir", serve_chdir, PATH_TEXT>(),
};

// The game's output split into lines; a final newline ends the last line
// and a carriage return before a newline is dropped.
std::vector<std::string_view> output_lines(std::string_view text) {
  // The lines are views into the text and must not outlive it.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    // Without a newline, end is npos and the line takes the whole rest. "a\r\nb" gives "a" and
    // "b", and "a\n" gives one line, not a second empty one.
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
  }
  return lines;
}

uint64_t game_output_lines_setting() {
  auto value = platform::environment_value("ZUK_GAMEOUT_LINES");
  if (!value) return DEFAULT_GAME_OUTPUT_LINES;
  // A value that is not a decimal number falls back to the default, the same as an unset one.
  return parse_decimal_u64(*value).value_or(DEFAULT_GAME_OUTPUT_LINES);
}

}  // namespace

uint32_t new_guest_file_stream(RuntimeState& state, uint32_t fd) {
  const uint32_t block = guest_malloc(state, FILE_BLOCK_SIZE);
  memory_of(state).write_u16(block + FILE_FLAGS_OFFSET, FILE_FLAGS);
  // stream_fd reads this back as a signed number, so a descriptor must stay below 32768 to survive
  // the round trip.
  memory_of(state).write_u16(block + FILE_FD_OFFSET, uint16_t(fd));
  return block;
}

void append_missing_path(FsState& fs, std::string path, int32_t error_number) {
  if (fs.missing_paths.size() < MISSING_PATH_LIMIT) fs.missing_paths.push_back({std::move(path), error_number});
}

void set_guest_errno(RuntimeState& state, int32_t error_number) {
  FsState& fs = fs_of(state);
  fs.errno_value = error_number;
  // Made once and then kept, because the guest may hold on to the address it got from __error.
  if (fs.errno_cell == 0) fs.errno_cell = guest_malloc(state, 4);
  memory_of(state).write_u32(fs.errno_cell, uint32_t(error_number));
}

// The texts are literals, so the views stay valid for the whole run. Numbers without a case share
// one text.
std::string_view guest_strerror(int32_t error_number) {
  switch (error_number) {
    case 0:
      return "Undefined error: 0";
    case GUEST_ENOENT:
      return "No such file or directory";
    case GUEST_EIO:
      return "Input/output error";
    case GUEST_EBADF:
      return "Bad file descriptor";
    case GUEST_EACCES:
      return "Permission denied";
    case GUEST_EEXIST:
      return "File exists";
    case GUEST_ENOTDIR:
      return "Not a directory";
    case GUEST_EISDIR:
      return "Is a directory";
    case GUEST_EINVAL:
      return "Invalid argument";
    case GUEST_EMFILE:
      return "Too many open files";
    case GUEST_ENOTSUP:
      return "Operation not supported";
    default:
      return "Unknown error";
  }
}

const OsFunctionTable& file_functions() {
  // Built on the first call and shared by later ones.
  static const OsFunctionTable table{FILE_FUNCTIONS};
  return table;
}

bool handle_file_call(RuntimeState& state, Cpu& cpu, std::string_view name) {
  return file_functions().serve(state, cpu, name);
}

void print_file_report(const RuntimeState& state) {
  const FsState& fs = state.system.fs;
  // The list stops growing at MISSING_PATH_LIMIT, so the second number is at most 200 however many
  // paths failed.
  fmt::print("files: {} opened, {} not found (first ones):\n", fs.files_opened, fs.missing_paths.size());
  const size_t shown = std::min(fs.missing_paths.size(), MISSING_PATHS_SHOWN);
  for (size_t i = 0; i < shown; ++i) {
    fmt::print("    {} ({})\n", fs.missing_paths[i].path, guest_strerror(fs.missing_paths[i].error_number));
  }
  if (fs.game_output.empty()) return;
  std::string joined;
  // Joined before splitting, so that a line the game wrote in several pieces counts as one. The
  // text must outlive the views in lines.
  for (const std::string& text : fs.game_output) joined += text;
  const std::vector<std::string_view> lines = output_lines(joined);
  const uint64_t wanted = game_output_lines_setting();
  // With 25 lines and 10 wanted, printing starts at line index 15. A setting of 0 leaves just the
  // heading.
  const size_t first = lines.size() > wanted ? lines.size() - size_t(wanted) : 0;
  fmt::print("game output (stdout/stderr), last lines:\n");
  for (size_t i = first; i < lines.size(); ++i) fmt::print("    {}\n", lines[i]);
}

}  // namespace zuk::run
