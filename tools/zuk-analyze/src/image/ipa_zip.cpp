#include "ipa_zip.h"

#include <algorithm>

#include <fmt/format.h>
#include <zip.h>

#include "platform/files.h"

namespace zuk {

namespace {

// Deflate cannot expand data by more than about 1032 to 1; a recorded size
// beyond that (plus slack for tiny entries) cannot be true.
constexpr uint64_t MAX_DEFLATE_RATIO = 1032;
constexpr uint64_t DEFLATE_SLACK = 1024;
// Reserved up front at most; a larger entry grows as its bytes arrive.
constexpr uint64_t FIRST_BUFFER = uint64_t(16) << 20;
constexpr uint64_t READ_CHUNK = uint64_t(1) << 20;

std::string code_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

std::string archive_error_text(zip_t* archive) {
  std::string text = zip_strerror(archive);
  zip_error_clear(archive);
  return text;
}

}  // namespace

void ZipArchive::Discard::operator()(zip* archive) const { zip_discard(archive); }

void ZipEntry::Close::operator()(zip_file* file) const { zip_fclose(file); }

Result<ZipArchive> ZipArchive::open(const std::filesystem::path& path) {
  auto fd = platform::open_read_only(path);
  if (!fd) return with_context(path.string(), fd.error());
  int code = 0;
  zip_t* archive = zip_fdopen(*fd, ZIP_RDONLY, &code);
  if (!archive) {
    // On failure the descriptor is still ours.
    platform::close_descriptor(*fd);
    // The reader names some damage by the part it couldn't find ("No such
    // file"), which alone would read like a missing archive.
    if (code == ZIP_ER_NOZIP) return Error{code_text(code)};
    return Error{fmt::format("broken zip archive: {}", code_text(code))};
  }
  ZipArchive result;
  result.archive_.reset(archive);
  return result;
}

uint64_t ZipArchive::entry_count() const {
  zip_int64_t n = zip_get_num_entries(archive_.get(), 0);
  return n < 0 ? 0 : uint64_t(n);
}

std::optional<std::string> ZipArchive::entry_name(uint64_t index) const {
  const char* name = zip_get_name(archive_.get(), index, 0);
  if (!name) {
    zip_error_clear(archive_.get());
    return std::nullopt;
  }
  return std::string(name);
}

std::optional<uint64_t> ZipArchive::entry_size(uint64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_.get(), index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
    zip_error_clear(archive_.get());
    return std::nullopt;
  }
  return uint64_t(st.size);
}

bool ZipArchive::is_folder_entry(uint64_t index) const {
  auto name = entry_name(index);
  return name && name->ends_with('/');
}

Result<ZipEntry> ZipArchive::open_entry(uint64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_.get(), index, 0, &st) != 0) return Error{archive_error_text(archive_.get())};
  zip_file_t* file = zip_fopen_index(archive_.get(), index, 0);
  if (!file) return Error{archive_error_text(archive_.get())};
  ZipEntry entry;
  entry.file_.reset(file);
  entry.size_ = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
  entry.compressed_size_ = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
  if (st.valid & ZIP_STAT_COMP_METHOD) entry.method_ = st.comp_method;
  return entry;
}

Result<uint64_t> ZipArchive::find(std::string_view name) const {
  std::string text(name);
  zip_int64_t index = zip_name_locate(archive_.get(), text.c_str(), 0);
  if (index < 0) return Error{archive_error_text(archive_.get())};
  return uint64_t(index);
}

Result<std::vector<uint8_t>> ZipEntry::read_all() {
  if (size_ > MAX_ENTRY_SIZE) {
    return Error{fmt::format("entry size {} is larger than a 32-bit executable can be", size_)};
  }
  if (method_ == ZIP_CM_STORE && size_ > compressed_size_) {
    return Error{fmt::format("entry size {} is more than its {} stored bytes", size_, compressed_size_)};
  }
  // Divided rather than multiplied, so that no recorded compressed size can overflow.
  if (method_ == ZIP_CM_DEFLATE && size_ > DEFLATE_SLACK &&
      (size_ - DEFLATE_SLACK) / MAX_DEFLATE_RATIO > compressed_size_) {
    return Error{fmt::format("entry size {} is more than its {} compressed bytes can hold", size_, compressed_size_)};
  }
  std::vector<uint8_t> bytes;
  bytes.reserve(size_t(std::min(size_, FIRST_BUFFER)));
  // One byte past the recorded size is asked for, so that data longer than
  // its record is noticed and the reader reaches its end-of-data checks.
  while (bytes.size() <= size_) {
    uint64_t want = std::min(READ_CHUNK, size_ + 1 - bytes.size());
    size_t at = bytes.size();
    bytes.resize(at + size_t(want));
    zip_int64_t n = zip_fread(file_.get(), bytes.data() + at, want);
    if (n < 0) return Error{zip_file_strerror(file_.get())};
    bytes.resize(at + size_t(n));
    if (n == 0) break;
  }
  if (bytes.size() > size_) return Error{fmt::format("entry data is longer than its recorded size {}", size_)};
  if (bytes.size() < size_) return Error{fmt::format("entry data ends before its recorded size {}", size_)};
  return bytes;
}

}  // namespace zuk
