#pragma once

// Textures and upscaling: the part of the runtime state they own.

namespace zuk::run {

// Textures in flight between uploads and their replacement.
// TODO: empty until texture replacement exists.
struct TextureState {};

}  // namespace zuk::run
