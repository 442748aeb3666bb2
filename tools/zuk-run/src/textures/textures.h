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

TextureState new_texture_state();

// Builds the process-wide texture state.
// TODO: keeps nothing and creates no folder until texture replacement exists.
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
