#pragma once

// Textures and upscaling: what the runtime knows about the game's 2D
// textures while it runs. Data only; textures/textures.h makes it and the
// hooks of textures/textures_hooks.h read and change it.
//
// The record is process-wide rather than a part of RuntimeState: start-up
// builds it before the runtime state exists, and the GL hooks that use it
// get no runtime state.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "textures/textures_kinds.h"

namespace zuk::run {

struct TextureState {
  // textures/dump under the build folder; only with --dump-textures.
  std::optional<std::filesystem::path> dump_dir;
  // Replacement PNG files in textures/load by the hash their name starts with.
  std::unordered_map<TextureHash, std::filesystem::path> replacements;
  // Hashes written to dump_dir during this run; only grows.
  std::unordered_set<TextureHash> dumped;
  // GL textures that hold a replacement or an enlarged image.
  std::unordered_set<uint32_t> enlarged_ids;
  // The images the runtime enlarges itself.
  std::unordered_map<TextureHash, TextureKind> kinds;
  // GL texture -> the hash of the upload whose enlargement job runs.
  std::unordered_map<uint32_t, TextureHash> pending_uploads;
};

// The one lock of the texture state, held for the whole of each hook call.
// The state is absent until init_textures has run; the hooks then change
// nothing.
struct TextureStateCell {
  std::mutex mutex;
  std::optional<TextureState> state;
};

}  // namespace zuk::run
