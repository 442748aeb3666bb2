#pragma once

// Turning a path into a MachoImage: the game from its archive or unpacked
// folder, a system library from its file (moved to a guest base on request),
// the game-code fingerprint and check, and the image.json an analyser
// folder keeps.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "macho.h"

namespace zuk {

// The supported game version, as the check reports it.
inline constexpr std::string_view SUPPORTED_GAME_VERSION = "1.03.00";

struct IpaExecutable {
  // The application folder's name without ".app".
  std::string name;
  std::vector<uint8_t> bytes;
};

// Where an analyser folder's image came from, as its image.json says.
struct ImageInfo {
  std::string path;
  std::optional<uint32_t> base;
};

// A folder or a file ending in ".ipa" (any case) is the game, never moved;
// anything else is a library file, moved to `base` when one is given.
Result<MachoImage> load_image(const std::filesystem::path& path, std::optional<uint32_t> base);

// The executable at Payload/Name.app/Name of an archive or unpacked folder.
Result<IpaExecutable> read_ipa_executable(const std::filesystem::path& path);

// The game's slice: the whole file, or the first slice of a fat file.
Result<MachoImage> parse_macho_file(std::span<const uint8_t> bytes);

// A library's armv7 slice, moved by its rebase information when `base`
// differs from where it was linked.
Result<MachoImage> load_library_image(std::span<const uint8_t> bytes, std::optional<uint32_t> base);

// Nothing when image.json is missing, unreadable, not JSON or without a
// text "path"; an unusable "base" only leaves the base out.
std::optional<ImageInfo> read_image_info(const std::filesystem::path& folder);

// 64-bit FNV-1a over the __TEXT,__text bytes of the executable's first slice.
Result<uint64_t> game_code_fingerprint(const std::filesystem::path& path);

// Success when the game's code has the expected fingerprint.
Status check_game(const std::filesystem::path& path, uint64_t expected_fingerprint);

}  // namespace zuk
