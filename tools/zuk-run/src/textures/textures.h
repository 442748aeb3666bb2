#pragma once

// Textures and upscaling: what start-up needs of them so far.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "common/result.h"
#include "textures/textures_kinds.h"
#include "textures/textures_state.h"

namespace zuk::run {

struct RuntimeState;
struct FsState;

TextureState new_texture_state();

// Builds the process-wide texture state.
// TODO: keeps nothing and creates no folder until texture replacement exists.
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
