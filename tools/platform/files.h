#pragma once

// Files and folders. The platform layer (files, process, memory, crash,
// threads) is the one layer between the programs and the operating system:
// everything above it is portable C++, and a Windows implementation can stand
// beside each *_posix.cpp.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace zuk::platform {

// The system's text for an error number ("No such file or directory").
std::string system_error_text(int error_number);

// Reads a whole file. The error is the system's text alone; callers add the path.
Result<std::vector<uint8_t>> read_whole_file(const std::filesystem::path& path);

// Writes a whole file, replacing an older one. The error is the system's text alone.
Status write_whole_file(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// Replaces the file with the bytes, or leaves it as it was: they go to a new
// file beside it, which reaches the disk before it is renamed over the old
// one, so a full disk or a crash part-way never leaves a cut file. A failure
// removes the new file. An older file's permissions carry over. The error is
// the system's text alone.
Status replace_file(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// Whether the path names a folder (links followed); false when it can't be examined.
bool is_folder(const std::filesystem::path& path);

// The names in a folder, in the order the system delivers them, without "."
// and "..". The error is the system's text alone.
Result<std::vector<std::string>> list_folder(const std::filesystem::path& path);

// An open read-only file descriptor, for libraries that read a file through
// one (the zip reader). The error is the system's text alone.
Result<int> open_read_only(const std::filesystem::path& path);
void close_descriptor(int fd);

// Whether the path names a regular file (links followed).
bool is_file(const std::filesystem::path& path);

// The size of a file in bytes. The error is the system's text alone.
Result<uint64_t> file_size(const std::filesystem::path& path);

// The canonical absolute form of an existing path, links resolved.
Result<std::filesystem::path> canonical_path(const std::filesystem::path& path);

// Creates the folder and every missing parent; an existing folder is fine.
Status create_folders(const std::filesystem::path& path);

// Copies a file, replacing the target, keeping the source's permissions.
Status copy_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames a file, replacing the target.
Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a file (not a folder); a missing file is an error.
Status remove_file(const std::filesystem::path& path);

// Removes a folder with everything in it; a missing folder is no error.
Status remove_tree(const std::filesystem::path& path);

// The bytes of a file from the offset to its end; none when it is shorter.
// The error is the system's text alone.
Result<std::vector<uint8_t>> read_file_from(const std::filesystem::path& path, uint64_t offset);

// Writes the pieces one after the other into a file, replacing it, without
// joining them in memory. The error is the system's text alone.
Status write_file_pieces(const std::filesystem::path& path, std::span<const std::span<const uint8_t>> pieces);

// Why a host file operation failed, as far as callers tell failures apart.
enum class FileFailure { NotFound, PermissionDenied, AlreadyExists, Other };

// How a host file is opened. Appending is left to the caller: a descriptor
// opened for appending would ignore the offsets of positional writes.
struct FileOpenMode {
  bool read = false;
  bool write = false;
  bool create = false;
  // With create: fail when the file exists.
  bool exclusive = false;
  bool truncate = false;
};

// An open host file; reads and writes name their offset, so no shared file
// position is involved. Closed when it goes out of scope.
class HostFile {
 public:
  HostFile() = default;
  HostFile(HostFile&& other) noexcept;
  HostFile& operator=(HostFile&& other) noexcept;
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;
  ~HostFile();

  // The open file, or why it couldn't be opened.
  static std::optional<HostFile> open(const std::filesystem::path& path, const FileOpenMode& mode,
                                      FileFailure& failure);

  // Reads from the offset until the span is full or the file ends; the
  // number of bytes read, none on failure.
  std::optional<uint64_t> read_at(uint64_t offset, std::span<uint8_t> to) const;
  // Writes all bytes at the offset; false on failure.
  bool write_at(uint64_t offset, std::span<const uint8_t> from) const;
  std::optional<uint64_t> size() const;
  bool set_size(uint64_t size) const;

 private:
  int fd_ = -1;
};

// What the system says of a path, links followed; `is_link` tells whether the
// path itself is a symbolic link.
struct PathMetadata {
  bool is_folder = false;
  bool is_file = false;
  bool is_link = false;
  uint64_t size = 0;
  // Nanoseconds since 1970-01-01 UTC; negative before it. Times some 292
  // years or more from 1970 (past 2262, before 1678) give the largest or
  // smallest value.
  int64_t modified_nanos = 0;
};
std::optional<PathMetadata> path_metadata(const std::filesystem::path& path);

// Creates one folder, its parent must exist; none on success.
std::optional<FileFailure> create_folder(const std::filesystem::path& path);

// Removes an empty folder. The error is the system's text alone.
Status remove_empty_folder(const std::filesystem::path& path);

// Creates a new folder inside `parent` that no other process or thread
// shares: its name is `prefix` and a few random characters, and only this
// user may enter it. The error is the system's text alone.
Result<std::filesystem::path> create_private_folder(const std::filesystem::path& parent, std::string_view prefix);

}  // namespace zuk::platform
