#pragma once

// Bringing the game's save from another installation's sandbox folder into
// the player's home folder.

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace zuk::run {

inline constexpr std::string_view SAVE_FILE_NAME = "savekq7.dat";
inline constexpr std::string_view GAME_BUNDLE_IDENTIFIER = "com.hollowmere.game";

// Copies Documents (and Library/Preferences when the source has it) of the
// sandbox at or above `source` into `home`, moving non-empty folders of the
// home aside first. Prints "import: " lines. Nothing is undone on error.
Status import_save(const std::filesystem::path& source, const std::filesystem::path& home);

// Copies the files directly in `from` (not its subfolders) into `to`, which
// is created; gives their names in byte order.
Result<std::vector<std::string>> copy_folder_tree(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace zuk::run
