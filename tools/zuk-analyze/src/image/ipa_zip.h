#pragma once

// The zip reader behind the game archive: a thin owner of libzip handles that
// turns every failure into the reader's own error text.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

struct zip;
struct zip_file;

namespace zuk {

// No executable of a 32-bit guest is larger than its address space.
inline constexpr uint64_t MAX_ENTRY_SIZE = UINT32_MAX;

class ZipEntry {
 public:
  // The uncompressed bytes. A recorded size that the data does not bear out
  // (too large for its compressed bytes, or not what decompression yields)
  // is an error, as is a failed integrity check; nothing is allocated ahead
  // of the bytes actually produced beyond a bounded first buffer.
  Result<std::vector<uint8_t>> read_all();

 private:
  friend class ZipArchive;
  struct Close {
    void operator()(zip_file* file) const;
  };
  std::unique_ptr<zip_file, Close> file_;
  uint64_t size_ = 0;
  uint64_t compressed_size_ = 0;
  // The compression method; -1 when the reader doesn't say.
  int32_t method_ = -1;
};

class ZipArchive {
 public:
  // The error is the path and the system's text when the file can't be
  // opened, or the reader's text alone when it is no zip archive.
  static Result<ZipArchive> open(const std::filesystem::path& path);

  uint64_t entry_count() const;
  // The entry's name, or nothing when the reader can't give it.
  std::optional<std::string> entry_name(uint64_t index) const;
  // The uncompressed size the archive records for the entry, or nothing when
  // the reader can't give it.
  std::optional<uint64_t> entry_size(uint64_t index) const;
  // Whether the entry is a folder entry: its name ends with "/".
  bool is_folder_entry(uint64_t index) const;
  // Opens the entry's data; the error is the reader's text.
  Result<ZipEntry> open_entry(uint64_t index) const;
  // The index of the entry with exactly this name; the error is the reader's
  // not-found text.
  Result<uint64_t> find(std::string_view name) const;

 private:
  struct Discard {
    void operator()(zip* archive) const;
  };
  std::unique_ptr<zip, Discard> archive_;
};

}  // namespace zuk
