#pragma once

// The texture preparation run over a kind table of the caller's choice;
// upscale_textures (textures/textures.h) runs it over the built-in table,
// which names only the real game's images.

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.h"

namespace zuk::run {

struct FsState;

Status prepare_textures(FsState& fs, const std::filesystem::path& build,
                        const std::optional<std::filesystem::path>& realesrgan, std::string_view kind_table);

}  // namespace zuk::run
