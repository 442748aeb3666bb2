#pragma once

// Builds zip archives and game archives (.ipa: Payload/<Name>.app/...) for
// tests, with the entry order under the test's control, and writes the same
// entries out as an unpacked folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuk::test {

struct ArchiveEntry {
  // A name ending in "/" is a folder entry and carries no data.
  std::string name;
  std::vector<uint8_t> data;
  bool deflate = true;
  // Set: the entry is AES-256 encrypted with this password.
  std::optional<std::string> password;
};

// A file entry, deflated and not encrypted; a folder entry.
ArchiveEntry archive_file(std::string name, std::vector<uint8_t> data);
ArchiveEntry archive_folder(std::string name);

// The archive with the entries in the given order, which is also the order
// of its central directory. Empty when libzip refuses the entries.
std::vector<uint8_t> build_zip(std::span<const ArchiveEntry> entries);

// The entries of a game archive: the Payload folder, the application folder
// `app_folder` (normally "<Name>.app"), the executable `executable_name`
// inside it and an Info.plist after it.
std::vector<ArchiveEntry> ipa_entries(std::string_view app_folder, std::string_view executable_name,
                                      std::vector<uint8_t> executable);

// Writes the entries below `folder` as files and folders. False on failure.
bool unpack_entries(std::span<const ArchiveEntry> entries, const std::filesystem::path& folder);

// Overwrites the uncompressed size recorded for the entry at `index` (in the
// central directory and the local header); false when the archive has no
// such entry.
bool set_recorded_size(std::vector<uint8_t>& zip, size_t index, uint32_t size);

// A fresh, empty folder `name` inside this process's temp folder
// ($TEST_TMPDIR or the system temp folder); nullopt when it can't be made.
std::optional<std::filesystem::path> fresh_temp_folder(std::string_view name);

}  // namespace zuk::test
