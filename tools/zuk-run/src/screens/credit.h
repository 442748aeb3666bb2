#pragma once

// The watch every textured game draw passes before the GL layer performs
// it: the credit line drawn above the game's bottom text line in the
// game's own font, then the HUD reader's verdict. Also the built-in action
// labels and the rectangle frame of frame presentation.
//
// Contract: game thread, inside the GL import handler with the game's
// context current. The credit line is drawn with the desktop entry points
// directly, inside the game's draw so that its matrices and blending
// apply; only the glyph upload goes through the GL ES layer, and every
// binding it changes is put back, so the layer's caches stay true.

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace zuk::run {

class GlesApi;

// What to do with one game draw.
struct DrawVerdict {
  enum class Kind : uint8_t { Unchanged, Skip, Indices };
  Kind kind = Kind::Unchanged;
  // For Indices: drawn as GL_TRIANGLES instead.
  std::vector<uint16_t> indices;
};

// Asked for every game glDrawArrays and for glDrawElements with client
// indices, with the vertex indices the draw will use.
DrawVerdict observe_text_draw(GlesApi& gles, uint32_t mode, std::span<const uint32_t> indices,
                              float rotation_degrees);

// The game's latest vertex and texture-coordinate array declarations,
// before GL sees them; `data` is a host pointer, or the buffer offset when
// a buffer is bound. They fill the HUD reader's records (screens/hud.h).
void note_hud_vertex_draw(int32_t size, uint32_t type, int32_t stride, bool no_buffer_bound, const void* data);
void note_hud_pad_draw(int32_t size, uint32_t type, int32_t stride, bool no_buffer_bound, const void* data);

// An action the game offers, by the game's hash of its action id.
struct ActionLabel {
  uint32_t hash = 0;
  std::string_view action_id;
  std::string_view label;
  // A cell of the game's 8-column action-icon grid.
  uint32_t icon_column = 0;
  uint32_t icon_row = 0;
  // 1: the gameplay controls record no prompt for it.
  uint8_t flag = 0;
};

std::optional<ActionLabel> action_label_of(uint32_t hash);

// A character's cell in the game's 256 x 32 font texture: left edge and
// width in pixels, and its row of 11 pixels.
struct GlyphCell {
  uint32_t x = 0;
  uint32_t width = 0;
  uint32_t row = 0;
};

std::optional<GlyphCell> glyph_cell_of(char c);

// Our credit line, in characters of the game's font but one.
inline constexpr std::string_view CREDIT_TEXT = "Remade to play";

// One character of a laid-out line, at `x` units of the 480-unit screen.
struct PlacedChar {
  char c = 0;
  float x = 0;
  std::optional<GlyphCell> cell;
};

// The line centred on the screen: a space advances 4 units, a glyph its
// width, a character the font lacks 6. Spaces are not placed.
std::vector<PlacedChar> credit_line_layout(std::string_view text);

// x and y of each listed vertex of the game's recorded vertex array that
// can be read inside guest memory; others are left out.
std::vector<std::pair<float, float>> draw_vertex_positions(std::span<const uint32_t> indices);

// Enlarges the RGBA image as a font and uploads it, mipmapped, to the
// texture bound to GL_TEXTURE_2D.
void upload_enlarged_glyph(GlesApi& gles, uint32_t width, uint32_t height, std::span<const uint8_t> rgba);

// The texture of every credit character the font lacks; made at the first
// credit line and kept, 0 before.
extern std::atomic<uint32_t> fallback_glyph_texture;

}  // namespace zuk::run
