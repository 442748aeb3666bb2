#pragma once

// The name of every game image: one hash over an upload as the game made it.

#include <cstdint>
#include <span>

#include "textures/textures_kinds.h"

namespace zuk::run {

// FNV-1a 64 over the format, width and height as little-endian u32, then the
// bytes.
TextureHash texture_hash(uint32_t format, uint32_t width, uint32_t height, std::span<const uint8_t> bytes);

// The bytes a glTexImage2D upload hashes: tightly packed rows of the pixel
// size its type and format give; 0 for a pairing without one.
uint64_t upload_length(uint32_t type, uint32_t format, uint32_t width, uint32_t height);

}  // namespace zuk::run
