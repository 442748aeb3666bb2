#pragma once

// The texture hooks the GL import handler calls around the game's texture
// calls, and the cell that overlay drawing reads the HUD icons from.
// TODO: the hooks keep nothing until texture replacement exists.

#include <atomic>
#include <cstdint>

namespace zuk::run {

class GlesApi;

// After every game upload that reached GL: the format and type of
// glTexImage2D with length 0, or the internal format, type 0 and the
// length of glCompressedTexImage2D. `data` is null for no pixels.
void on_tex_image(GlesApi& gles, uint32_t target, int32_t level, uint32_t format, uint32_t type, int32_t width,
                  int32_t height, uint32_t data_length, const void* data);

// Before every game draw.
void apply_upscaled_textures(GlesApi& gles);

// The value GL gets for a game glTexParameter*; the value itself unless the
// bound texture was enlarged.
float tex_parameter_override(uint32_t pname, float value);

// Before the game's glDeleteTextures reaches GL.
void forget_deleted_textures(const uint32_t* textures, uint32_t count);

// The GL name of the game's HUD and menu icon sheet; 0 while not seen.
extern std::atomic<uint32_t> key_icon_texture;

}  // namespace zuk::run
