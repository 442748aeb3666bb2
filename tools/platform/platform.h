#pragma once

// The one layer between the programs and the operating system. Everything
// above it is portable C++; a Windows implementation can stand beside
// platform_posix.cpp.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"

namespace zuk::platform {

// The system's text for an error number ("No such file or directory").
std::string system_error_text(int error_number);

// Reads a whole file. The error is the system's text alone; callers add the path.
Result<std::vector<uint8_t>> read_whole_file(const std::filesystem::path& path);

// Writes a whole file, replacing an older one. The error is the system's text alone.
Status write_whole_file(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// Whether the path names a folder (links followed); false when it can't be examined.
bool is_folder(const std::filesystem::path& path);

// The names in a folder, in the order the system delivers them, without "."
// and "..". The error is the system's text alone.
Result<std::vector<std::string>> list_folder(const std::filesystem::path& path);

// An open read-only file descriptor, for libraries that read a file through
// one (the zip reader). The error is the system's text alone.
Result<int> open_read_only(const std::filesystem::path& path);
void close_descriptor(int fd);

}  // namespace zuk::platform
