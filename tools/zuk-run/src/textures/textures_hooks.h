#pragma once

// The texture hooks the GL import handler calls around the game's texture
// calls, and the cells through which other code learns which GL texture
// holds a few particular game images.
//
// Threads: every hook runs on the game thread with the game's GL context
// current and holds the texture state's lock for its whole call; it calls
// the Real-ESRGAN queue while holding it, never the other way round. The
// draw-time hook takes the enlargement result list's lock and lets it go
// before it takes the texture state's. The cells are atomics that any
// thread may read.

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

#include "textures/textures.h"

namespace zuk::run {

class GlesApi;

// After every game upload that reached GL: the format and type of
// glTexImage2D with length 0, or the internal format, type 0 and the
// length of glCompressedTexImage2D. `data` is null for no pixels. Hashes a
// level-0 2D upload into the bound texture, dumps it, replaces it by a PNG
// file of textures/load or starts its enlargement.
void on_tex_image(GlesApi& gles, uint32_t target, int32_t level, uint32_t format, uint32_t type, int32_t width,
                  int32_t height, uint32_t data_length, const void* data);

// Before every game draw: uploads finished enlargements into the textures
// that still hold the image they were made from. One atomic exchange when
// none is waiting.
void apply_upscaled_textures(GlesApi& gles);

// The value GL gets for a game glTexParameter*: for a texture that holds a
// replacement or an enlargement, smooth filters in place of the game's.
float tex_parameter_override(GlesApi& gles, uint32_t pname, float value);

// Before the game's glDeleteTextures reaches GL.
void forget_deleted_textures(const uint32_t* textures, uint32_t count);

// Firms up the soft edges of a replacement font image: alpha at or below
// 0.35 becomes 0, at or above 0.65 becomes 1, with a smooth step between.
void apply_font_alpha_curve(std::span<uint8_t> pixels);

// Indices of known_texture_ids.
enum KnownTexture : size_t {
  // The 512 x 256 HUD and menu icons.
  HUD_ICONS_TEXTURE,
  // The 128 x 128 control pad ring.
  PAD_RING_TEXTURE,
  // The 128 x 128 control pad centre.
  PAD_CENTRE_TEXTURE,
  // An image the HUD reader treats with the pad ring and centre.
  PAD_THIRD_TEXTURE,
  // A further image the HUD reader watches.
  HUD_EXTRA_TEXTURE,
  // The 256 x 32 small Latin font.
  SMALL_FONT_TEXTURE,
};

// The GL texture that last received each known image (the hashes of
// texture_facts()), 0 while none holds it.
extern std::array<std::atomic<uint32_t>, KNOWN_TEXTURE_COUNT> known_texture_ids;

// Overlay drawing's name for the HUD icons cell.
extern std::atomic<uint32_t>& key_icon_texture;

}  // namespace zuk::run
