#pragma once

// The guest file system. Guest paths map onto the application folder (read
// from the game archive or an unpacked folder, read-only), the player's home
// folder on the host, the sandbox's empty parent folders, or nothing
// (system/system_state.h holds the records). On top of the mapping sit the
// whole-file operations, the descriptor table and the POSIX and stdio family.
//
// Everything runs on the game thread; only the guest current folder sits
// behind a mutex, and the read-byte counter of core/frametime.h is an atomic.
// Failures reach the guest as the phone's error numbers, never as host errno;
// nothing here prints an error or stops the program, except that a byte
// count from the guest that passes the end of guest memory stops the guest.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "macho.h"
#include "system/system_state.h"

struct Cpu;

namespace zuk::run {

struct RuntimeState;
class OsFunctionTable;

// The phone's error numbers.
inline constexpr int32_t GUEST_ENOENT = 2;
inline constexpr int32_t GUEST_EIO = 5;
inline constexpr int32_t GUEST_EBADF = 9;
inline constexpr int32_t GUEST_EACCES = 13;
inline constexpr int32_t GUEST_EEXIST = 17;
inline constexpr int32_t GUEST_ENOTDIR = 20;
inline constexpr int32_t GUEST_EISDIR = 21;
inline constexpr int32_t GUEST_EINVAL = 22;
inline constexpr int32_t GUEST_EMFILE = 24;
inline constexpr int32_t GUEST_ENOTSUP = 45;
inline constexpr int32_t GUEST_ECONNREFUSED = 61;

// The phone's open flags.
inline constexpr uint32_t GUEST_O_ACCMODE = 0x3;
inline constexpr uint32_t GUEST_O_WRONLY = 0x1;
inline constexpr uint32_t GUEST_O_RDWR = 0x2;
inline constexpr uint32_t GUEST_O_APPEND = 0x8;
inline constexpr uint32_t GUEST_O_CREAT = 0x200;
inline constexpr uint32_t GUEST_O_TRUNC = 0x400;
inline constexpr uint32_t GUEST_O_EXCL = 0x800;

// The bundle (system/fs_bundle.cpp).

Result<BundleSource> open_bundle_source(const std::filesystem::path& path);
Result<std::vector<uint8_t>> read_bundle_entry(const BundleSource& source, std::string_view name);
bool bundle_folder_exists(const BundleSource& source, std::string_view name);
std::optional<uint64_t> bundle_file_size(const BundleSource& source, std::string_view name);
// Archive: sorted; unpacked folder: the host's order.
std::vector<std::string> list_bundle_folder(const BundleSource& source, std::string_view name);
// Opens the game again on every call: for the few reads made before or
// apart from the file layer.
Result<std::vector<uint8_t>> read_bundle_file(const std::filesystem::path& path, std::string_view name);

// The vmaddr of the first segment, in load-command order, with file bytes;
// 0 when none has any.
uint32_t image_load_address(const MachoImage& image);

// State and paths (system/fs.cpp).

// No bundle and no home; descriptors 0, 1 and 2 are the standard streams.
FsState new_fs_state();

// The guest current folder; SANDBOX_PATH until chdir set one.
std::string current_guest_dir();
// None goes back to the start.
void set_current_guest_dir(std::optional<std::string> folder);

// Absolute, relative paths starting at the current folder; no ".", "..",
// repeated or trailing "/".
std::string normalize_guest_path(std::string_view path);
GuestPath map_guest_path(const FsState& state, std::string_view path);

// The file's bytes, shared; files up to 0xFFFFFF bytes are kept for later.
std::optional<SharedBytes> read_bundle_file_cached(FsState& state, std::string_view name);

struct GuestStat {
  uint64_t size = 0;
  bool is_folder = false;
  // Whole seconds since 1970, 0 when earlier or unknown.
  uint64_t mtime = 0;
};

// Whole-file operations by guest path; they report failure by their
// results only.
std::optional<std::vector<uint8_t>> read_guest_file(FsState& state, std::string_view path);
// Replaces the whole file or, on failure, leaves the old one as it was.
bool write_guest_file(const FsState& state, std::string_view path, std::span<const uint8_t> bytes);
// None: not found (ENOENT).
std::optional<GuestStat> stat_guest_path(const FsState& state, std::string_view path);
// Never removes the home folder itself.
bool remove_guest_path(const FsState& state, std::string_view path);
bool create_guest_dir(const FsState& state, std::string_view path);
std::optional<std::vector<std::string>> list_guest_dir(const FsState& state, std::string_view path);

// SipHash-1-3 (keys 0) of the normalised path and a 0xFF byte, low bit set:
// stable across runs.
uint64_t guest_path_inode(std::string_view path);

// Descriptors (system/fs_open.cpp). Errors are the phone's numbers.

struct FileResult {
  uint64_t value = 0;
  // 0 on success.
  int32_t error = 0;
};

// EMFILE when every number below OPEN_FILE_LIMIT is in use.
FileResult open_guest_file(FsState& state, std::string_view path, uint32_t flags);
FileResult read_open_file(FsState& state, uint32_t fd, std::span<uint8_t> destination, bool positional,
                          uint64_t offset);
FileResult write_open_file(FsState& state, uint32_t fd, std::span<const uint8_t> source, bool positional,
                           uint64_t offset);
FileResult seek_open_file(FsState& state, uint32_t fd, int64_t offset, uint32_t whence);
FileResult open_file_size(const FsState& state, uint32_t fd);
// The descriptor's position; none when it is not open.
std::optional<uint64_t> open_file_position(const FsState& state, uint32_t fd);
// Closes and forgets the descriptor; false when it was not open. The
// standard descriptors 0, 1 and 2 stay.
bool close_guest_file(FsState& state, uint32_t fd);

// The home set-up (system/fs_home.cpp).

enum class SaveCheck { Invalid, ValidEmpty, ValidWithData };

// Opens the bundle, creates the home's folders, settles the save pair and
// then stores the home. After a failure the home stays empty.
Status open_bundle_and_home(FsState& state, const std::filesystem::path& game_path,
                            const std::filesystem::path& home);
SaveCheck check_save_file(std::span<const uint8_t> bytes);
// The file in `documents`; none when it can't be read.
std::optional<std::vector<uint8_t>> read_save_file(const std::filesystem::path& documents, std::string_view name);

// The application folder's guest path; empty without a bundle.
const std::string& bundle_guest_path(const RuntimeState& state);

// The family (system/fs_calls.cpp).

// The POSIX and stdio file family: descriptors, streams, paths, folders,
// errno, the current folder and HOME.
bool handle_file_call(RuntimeState& state, Cpu& cpu, std::string_view name);
const OsFunctionTable& file_functions();

// A new guest FILE record (88 bytes) for the descriptor.
uint32_t new_guest_file_stream(RuntimeState& state, uint32_t fd);

// Adds the path to missing_paths while it holds fewer than 200, also when
// the list holds it already.
void append_missing_path(FsState& fs, std::string path, int32_t error_number);

// Sets the guest's errno: the state's copy and the guest cell, made on
// first use.
void set_guest_errno(RuntimeState& state, int32_t error_number);

// The phone's text for an error number.
std::string_view guest_strerror(int32_t error_number);

// The file layer's exit report: opens, missing paths, the game's output.
void print_file_report(const RuntimeState& state);

}  // namespace zuk::run
