#pragma once

// Textures and upscaling: the texture state start-up builds, and what
// start-up needs of the texture side.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "common/result.h"
#include "textures/textures_kinds.h"
#include "textures/textures_state.h"

namespace zuk::run {

struct RuntimeState;

// The process-wide texture state. Made once and never destroyed, so that a
// hook still running while the process exits finds it.
TextureStateCell& texture_state_cell();

// The six images whose GL texture other code watches, in the order of
// known_texture_ids (textures/textures_hooks.h).
inline constexpr size_t KNOWN_TEXTURE_COUNT = 6;

// What the runtime knows of the supported game's images: the kind table it
// reads at start and the hashes of the watched images. Tests put facts of
// their own images here; the real ones name only the game's hashes.
struct TextureFacts {
  std::string_view kind_table;
  std::array<TextureHash, KNOWN_TEXTURE_COUNT> known_hashes;
};
TextureFacts& texture_facts();

// Builds the texture state from the build folder's textures folder (the
// replacements in load, the dump folder when dumping) and the kind table
// (empty without upscaling, narrowed by ZUK_UPSCALE_ONLY), printing its
// "textures:" lines; replaces an earlier state.
void init_textures(const std::filesystem::path& build, bool dump, bool upscale);

// May start the Real-ESRGAN worker.
// TODO: starts nothing until upscaling exists.
void start_background_upscale(const std::filesystem::path& build);

// Hands an upload the runtime enlarges to the Real-ESRGAN worker, which
// writes its enlargement for the next start.
// TODO: drops the image until the worker exists.
inline void esrgan_queue_texture(TextureHash, TextureKind, uint32_t, uint32_t, std::span<const uint8_t>) {}

// Writes the archive's textures as PNG files into `out`; gives their number.
// TODO: writes nothing until texture extraction exists.
uint64_t extract_textures(const RuntimeState& state, const std::filesystem::path& out);

// The texture preparation run; on success textures/upscaled.txt exists.
// TODO: always fails, writing no marker, until upscaling exists.
Status upscale_textures(const RuntimeState& state, const std::filesystem::path& build,
                        const std::optional<std::filesystem::path>& realesrgan);

}  // namespace zuk::run
