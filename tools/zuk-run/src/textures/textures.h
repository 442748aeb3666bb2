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
struct FsState;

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

// Starts the Real-ESRGAN worker (textures/esrgan.h) when a finished
// preparation run left its marker without switching Real-ESRGAN off and the
// program is there; silent otherwise.
void start_background_upscale(const std::filesystem::path& build);

// Hands an upload the runtime enlarges to the Real-ESRGAN worker, which
// writes its enlargement into textures/load for the next start; each image
// once per run, nothing without a worker. The caller holds the TextureState
// lock; the queue's lock is taken after it.
void esrgan_queue_texture(TextureHash hash, TextureKind kind, uint32_t width, uint32_t height,
                          std::span<const uint8_t> pixels);

// Writes every texture of the bundle's texture archives as a PNG file named
// by its hash into `out`, with the listing index.txt (textures/mcts.h);
// gives the number of distinct images.
uint64_t extract_textures(FsState& fs, const std::filesystem::path& out);

// The texture preparation run (textures/textures_prepare.cpp): enlarges the
// images of the kind table into textures/load and leaves the marker
// textures/upscaled.txt; `realesrgan` names the folder that holds the
// program. The message of a failure that leaves no marker.
Status upscale_textures(FsState& fs, const std::filesystem::path& build,
                        const std::optional<std::filesystem::path>& realesrgan);

}  // namespace zuk::run
