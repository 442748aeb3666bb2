#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace zuk {

// Writes `text` as the whole content of the file, replacing an older one. The
// error is the system's text for the failed write.
Status write_text_file(const std::filesystem::path& path, std::string_view text);

}  // namespace zuk
