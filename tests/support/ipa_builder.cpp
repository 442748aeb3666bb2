/*
 * Builds zip archives in memory, writes the same entries out as files and folders, and makes temp
 * folders for tests. Helpers that make the entries feed either build_zip, which has libzip write
 * into a growing buffer and reads it back, or unpack_entries. set_recorded_size works on the
 * finished bytes without libzip: it walks from the end record through the central directory to one
 * entry and its local header. The temp folders share one root per process, which is chosen at the
 * first request and deleted at exit.
 */
#include "support/ipa_builder.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>
#include <unistd.h>
#include <zip.h>

namespace zuk::test {

namespace {

// Record signatures as little-endian numbers: the file bytes 50 4B 01 02 read as 0x02014b50.
constexpr uint32_t CENTRAL_SIGNATURE = 0x02014b50;
constexpr uint32_t LOCAL_SIGNATURE = 0x04034b50;
constexpr uint32_t END_SIGNATURE = 0x06054b50;
constexpr size_t END_RECORD_SIZE = 22;
constexpr size_t CENTRAL_HEADER_SIZE = 46;

// Does no bounds check, so the caller must know that four bytes from `at` on exist.
uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

uint16_t get16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = uint8_t(v >> (8 * k));
}

// Reads a whole zip source, which must not be open.
std::vector<uint8_t> source_bytes(zip_source_t* source) {
  std::vector<uint8_t> bytes;
  if (zip_source_open(source) != 0) return bytes;
  uint8_t chunk[65536];
  while (true) {
    zip_int64_t n = zip_source_read(source, chunk, sizeof chunk);
    if (n <= 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  zip_source_close(source);
  return bytes;
}

}  // namespace

ArchiveEntry archive_file(std::string name, std::vector<uint8_t> data) {
  return ArchiveEntry{.name = std::move(name), .data = std::move(data), .deflate = true, .password = std::nullopt};
}

ArchiveEntry archive_folder(std::string name) { return archive_file(std::move(name), {}); }

// 2000-01-01 00:00:00 UTC.
constexpr time_t ENTRY_TIME = 946684800;

std::vector<uint8_t> build_zip(std::span<const ArchiveEntry> entries) {
  zip_error_t error;
  zip_error_init(&error);
  // With no initial data this is an in-memory source that libzip can write to and that grows as
  // needed.
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer) return {};
  // Kept past zip_close, which writes the archive into it.
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!archive) {
    zip_source_free(buffer);
    return {};
  }
  bool ok = true;
  for (const auto& entry : entries) {
    zip_int64_t index;
    if (entry.name.ends_with('/')) {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // The last argument 0 leaves the bytes owned by `entry`. libzip reads them only in
      // zip_close, so the entries have to outlive that call.
      zip_source_t* data = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
      index = data ? zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8) : -1;
      // zip_file_add takes over the source only when it succeeds; after a failure it still belongs
      // to this function.
      if (index < 0 && data) zip_source_free(data);
    }
    if (index < 0) {
      ok = false;
      break;
    }
    // A fixed time: archives built twice from the same entries are the same
    // bytes, whatever the clock says.
    if (zip_file_set_mtime(archive, zip_uint64_t(index), ENTRY_TIME, 0) != 0) {
      ok = false;
      break;
    }
    if (!entry.name.ends_with('/')) {
      zip_set_file_compression(archive, zip_uint64_t(index), entry.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    }
    if (entry.password &&
        zip_file_set_encryption(archive, zip_uint64_t(index), ZIP_EM_AES_256, entry.password->c_str()) != 0) {
      ok = false;
      break;
    }
  }
  // A failed zip_close leaves the archive open, so both kinds of failure end in zip_discard, which
  // drops it without writing.
  if (!ok || zip_close(archive) != 0) {
    zip_discard(archive);
    zip_source_free(buffer);
    return {};
  }
  std::vector<uint8_t> bytes = source_bytes(buffer);
  zip_source_free(buffer);
  return bytes;
}

std::vector<ArchiveEntry> ipa_entries(std::string_view app_folder, std::string_view executable_name,
                                      std::vector<uint8_t> executable) {
  std::string app = fmt::format("Payload/{}/", app_folder);
  std::string plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict/></plist>\n";
  return {
      archive_folder("Payload/"),
      archive_folder(app),
      archive_file(app + std::string(executable_name), std::move(executable)),
      archive_file(app + "Info.plist", std::vector<uint8_t>(plist.begin(), plist.end())),
  };
}

// Needs no folder entries in the list: the parent folders of a file are created on the way, and a
// folder that exists already is no error.
bool unpack_entries(std::span<const ArchiveEntry> entries, const std::filesystem::path& folder) {
  std::error_code error;
  for (const auto& entry : entries) {
    std::filesystem::path path = folder / entry.name;
    if (entry.name.ends_with('/')) {
      std::filesystem::create_directories(path, error);
      if (error) return false;
      continue;
    }
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    // fwrite must not see the null pointer of an empty vector.
    bool written =
        entry.data.empty() || std::fwrite(entry.data.data(), 1, entry.data.size(), file) == entry.data.size();
    // fclose comes first in the condition so that the file is closed after a short write too. Its
    // result counts because buffered bytes may reach the disk only there.
    if (std::fclose(file) != 0 || !written) return false;
  }
  return true;
}

// The uncompressed size sits at byte 24 of a central header and byte 22 of a local one; the
// central header gives the local header's position at byte 42. Compressed data and CRC stay as
// they are, so the recorded size can disagree with what the entry really holds.
bool set_recorded_size(std::vector<uint8_t>& zip, size_t index, uint32_t size) {
  if (zip.size() < END_RECORD_SIZE) return false;
  // No archive comment is written, so the end record is the last 22 bytes.
  size_t end = zip.size() - END_RECORD_SIZE;
  if (get32(zip, end) != END_SIGNATURE) return false;
  size_t count = get16(zip, end + 10);
  size_t at = get32(zip, end + 16);
  for (size_t i = 0; i < count; ++i) {
    if (at + CENTRAL_HEADER_SIZE > zip.size() || get32(zip, at) != CENTRAL_SIGNATURE) return false;
    if (i == index) {
      put32(zip, at + 24, size);
      size_t local = get32(zip, at + 42);
      if (local + 30 > zip.size() || get32(zip, local) != LOCAL_SIGNATURE) return false;
      put32(zip, local + 22, size);
      return true;
    }
    // A central header is followed by its name, extra field and comment, with lengths at 28, 30
    // and 32. A 20-byte name with neither of the others puts the next header 66 bytes further on.
    at += CENTRAL_HEADER_SIZE + get16(zip, at + 28) + get16(zip, at + 30) + get16(zip, at + 32);
  }
  return false;
}

namespace {

std::optional<std::filesystem::path>& temp_root() {
  static std::optional<std::filesystem::path> root;
  return root;
}

void remove_temp_root() {
  std::error_code ignored;
  if (temp_root()) std::filesystem::remove_all(*temp_root(), ignored);
}

}  // namespace

std::optional<std::filesystem::path> fresh_temp_folder(std::string_view name) {
  std::error_code error;
  // The root stays unset when no base folder is found, so a later call tries again; once set, it
  // is kept and the exit handler isn't registered twice.
  if (!temp_root()) {
    std::filesystem::path base;
    if (const char* env = std::getenv("TEST_TMPDIR"); env && *env) {
      base = env;
    } else {
      base = std::filesystem::temp_directory_path(error);
      if (error) return std::nullopt;
    }
    // Per process, as test runners start many test processes at once.
    temp_root() = base / fmt::format("zuk-ipa-test-{}", getpid());
    // temp_root() has already constructed its static here, and exit runs in reverse order, so the
    // handler still finds the path before it is destroyed.
    std::atexit(remove_temp_root);
  }
  std::filesystem::path folder = *temp_root() / std::string(name);
  std::filesystem::remove_all(folder, error);
  std::filesystem::create_directories(folder, error);
  if (error) return std::nullopt;
  return folder;
}

}  // namespace zuk::test
