/*
 * Watches textured draws for the game's bottom text line and adds a credit line just above it, in
 * the same font and colour. observe_text_draw is the way in: a draw with the small font goes to
 * credit_check, which compares the extent of its vertices with the expected rows, and then every
 * textured draw is passed to the HUD, whose verdict is returned. Characters are placed from a
 * table of font cells, and those without a cell come from a small texture made at first need. The
 * drawing puts back the colour, the scissor test and the font binding, since the game's own
 * drawing continues from them.
 */
#include "screens/credit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/game.h"
#include "core/runtime_state.h"
#include "gfx/gl_calls.h"
#include "gles/gles.h"
#include "screens/hud.h"
#include "textures/textures_hooks.h"
#include "textures/textures_upscale.h"

namespace zuk::run {

// 0 until the texture is made, which the first credit line drawn does.
std::atomic<uint32_t> fallback_glyph_texture{0};

namespace {

constexpr std::array<ActionLabel, 8> ACTION_LABELS = {{
    {0x10DB9433, "ID_Ingame_Open", "Open", 0, 2, 0},
    {0xD37915CD, "ID_Ingame_ClimbUp", "Climb", 5, 1, 0},
    {0x1EC0C9BE, "ID_Ingame_JumpThrough", "Jump", 1, 2, 0},
    {0x76C0B0F5, "ID_Ingame_JumpDown", "Drop down", 4, 0, 0},
    {0xC0043F28, "ID_Ingame_ShakeOff", "Struggle", 3, 1, 1},
    {0x10DE1306, "ID_Ingame_Take", "Take", 2, 3, 0},
    {0x10D944A3, "ID_Ingame_Kick", "Kick", 4, 1, 0},
    {0x6A4A0309, "ID_Ingame_ClimbThrough", "Climb over", 1, 1, 0},
}};

struct FontGlyphCell {
  char c;
  GlyphCell cell;
};

// Each cell is the left edge in pixels, the width and the row: 'l' is 2 pixels wide at x 212, and
// 't' lies in the second row. The layout advances by this width, so a wrong one shifts the rest of
// the line.
constexpr std::array<FontGlyphCell, 14> FONT_GLYPH_CELLS = {{
    {'R', {126, 6, 0}}, {'a', {147, 6, 0}}, {'b', {154, 6, 0}}, {'c', {161, 6, 0}}, {'e', {175, 6, 0}},
    {'h', {195, 6, 0}}, {'l', {212, 2, 0}}, {'m', {215, 6, 0}}, {'o', {229, 6, 0}}, {'p', {236, 6, 0}},
    {'r', {250, 5, 0}}, {'9', {38, 5, 0}},  {'t', {7, 5, 1}},   {'y', {34, 6, 1}},
}};

// The font texture is taken as 256 pixels wide with rows of 11 pixels in
// 32; the game's texture matrix divides its coordinates by 4096.
constexpr float FONT_WIDTH = 256;
constexpr float FONT_ROW_HEIGHT = 11;
constexpr float FONT_HEIGHT = 32;
// With it 'R', at pixels 126 to 132, gets the coordinates 2016 to 2112.
constexpr float TEXCOORD_SCALE = 4096;

constexpr float SPACE_ADVANCE = 4;
// The width of the drawn part of the fallback pattern, whose outer columns are empty.
constexpr float MISSING_ADVANCE = 6;

// The game's bottom line, in the draw's own coordinates (screen / size -
// 0.5): glyphs spanning screen rows 297 to 319, centred.
constexpr size_t CREDIT_MIN_POSITIONS = 100;
constexpr float LINE_BOTTOM_ROW = 319;
constexpr float LINE_TOP_ROW = 297;
// In screen rows, not in draw coordinates.
constexpr float ROW_TOLERANCE = 0.6f;
// 0.2 * 480 = 96 pixels to either side of the middle.
constexpr float LINE_HALF_WIDTH = 0.2f;

// The credit line's rows 286 to 297, and 286 to 298 for a missing glyph.
constexpr float CREDIT_TOP = 0.39375f;
constexpr float CREDIT_BOTTOM = 0.428125f;
// One row lower than a font glyph, because the pattern has 12 rows and a font row 11: (0.43125 +
// 0.5) * 320 = 298.
constexpr float FALLBACK_BOTTOM = 0.43125f;
constexpr float CREDIT_Z = 0.5f;

// The one character of the credit text the game's font lacks ('d'), on
// transparent black.
constexpr uint32_t FALLBACK_WIDTH = 8;
constexpr uint32_t FALLBACK_HEIGHT = 12;
// fallback_pixels reads FALLBACK_WIDTH characters of each string without a check, so no row may be
// shorter than 8.
constexpr std::array<std::string_view, FALLBACK_HEIGHT> FALLBACK_PATTERN = {
    "........", ".....##.", ".....##.", ".....##.", "..#####.", ".##..##.",
    ".##..##.", ".##..##.", ".##..##.", "..#####.", "........", "........",
};

std::vector<uint8_t> fallback_pixels() {
  std::vector<uint8_t> pixels(FALLBACK_WIDTH * FALLBACK_HEIGHT * 4, 0);
  for (uint32_t y = 0; y < FALLBACK_HEIGHT; ++y) {
    for (uint32_t x = 0; x < FALLBACK_WIDTH; ++x) {
      // White at full alpha, so the current colour can tint it like the font's glyphs.
      if (FALLBACK_PATTERN[y][x] == '#') std::fill_n(pixels.begin() + (y * FALLBACK_WIDTH + x) * 4, 4, 0xFF);
    }
  }
  return pixels;
}

// Empty until a runtime state with guest memory is published; lies_inside then refuses every
// address.
std::span<const uint8_t> guest_bytes() {
  const RuntimeState* state = published_runtime_state();
  if (state == nullptr || state->core.memory.base == nullptr) return {};
  return {state->core.memory.base, size_t(GUEST_MEMORY_SIZE)};
}

// Whether [at, at + length) lies inside the span.
bool lies_inside(std::span<const uint8_t> span, const uint8_t* at, uint64_t length) {
  const uintptr_t start = reinterpret_cast<uintptr_t>(span.data());
  const uintptr_t here = reinterpret_cast<uintptr_t>(at);
  if (span.empty() || here < start) return false;
  const uint64_t offset = here - start;
  // Compares with the room left instead of adding offset and length, which could wrap around for a
  // huge length.
  return offset <= span.size() && length <= span.size() - offset;
}

// The first listed vertex's colour, when the game's colour array is four
// unsigned bytes in guest memory; a null guest pointer or one whose bytes
// pass the guest space gives none.
std::optional<std::array<float, 4>> first_vertex_colour(uint32_t index) {
  const void* data = nullptr;
  uint64_t stride = 4;
  {
    // The lock covers only the copying of the fields; guest memory is read after it is released.
    std::lock_guard guard(last_color_pointer.mutex);
    const LastColorPointer& array = last_color_pointer;
    if (array.buffer_bound || array.size != 4 || array.type != GL_UNSIGNED_BYTE) return std::nullopt;
    data = array.data;
    // A stride of 0 means tightly packed in GL, so the 4 bytes of one colour stay as the step.
    if (array.stride != 0) stride = array.stride;
  }
  if (data == nullptr) return std::nullopt;
  const std::span<const uint8_t> guest = guest_bytes();
  const auto* base = static_cast<const uint8_t*>(data);
  // Widened before the multiplication, since a 32-bit product could wrap for a large index.
  const uint64_t offset = uint64_t(index) * stride;
  if (!lies_inside(guest, base, offset + 4)) return std::nullopt;
  const uint8_t* at = base + offset;
  return std::array<float, 4>{at[0] / 255.0f, at[1] / 255.0f, at[2] / 255.0f, at[3] / 255.0f};
}

// With the colour array on, the current colour does not apply to the text, so the first vertex
// speaks for the whole line. White remains when that vertex cannot be read.
std::array<float, 4> text_colour(GlesApi& gles, std::span<const uint32_t> indices) {
  std::array<float, 4> colour = {1, 1, 1, 1};
  if (gles.glIsEnabled(GL_COLOR_ARRAY) != GL_TRUE) {
    gles.glGetFloatv(GL_CURRENT_COLOR, colour.data());
  } else if (!indices.empty()) {
    if (auto first = first_vertex_colour(indices[0])) colour = *first;
  }
  return colour;
}

bool is_bottom_text_line(const std::vector<std::pair<float, float>>& positions) {
  if (positions.size() < CREDIT_MIN_POSITIONS) return false;
  float low = std::numeric_limits<float>::infinity();
  float high = -std::numeric_limits<float>::infinity();
  for (const auto& [x, y] : positions) {
    // Written as a negated comparison so that a NaN x is refused too.
    if (!(std::fabs(x) < LINE_HALF_WIDTH)) return false;
    if (std::isnan(y)) continue;
    low = std::min(low, y);
    high = std::max(high, y);
  }
  // Row 319 corresponds to y = 0.496875 and row 297 to 0.428125. If every y was NaN, low and high
  // are still infinite and both tests fail.
  return std::fabs((high + 0.5f) * 320 - LINE_BOTTOM_ROW) < ROW_TOLERANCE &&
         std::fabs((low + 0.5f) * 320 - LINE_TOP_ROW) < ROW_TOLERANCE;
}

void make_fallback_texture(GlesApi& gles) {
  const GlEntryPoints& gl = gles.state.gl;
  GLint alignment = 4;
  // upload_enlarged_glyph changes the alignment, so the game's value is read first and set again
  // after the upload.
  gl.glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  GLuint texture = 0;
  gl.glGenTextures(1, &texture);
  // Stays bound on return, which is why draw_credit_line calls this before it binds the font.
  gl.glBindTexture(GL_TEXTURE_2D, texture);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  upload_enlarged_glyph(gles, FALLBACK_WIDTH, FALLBACK_HEIGHT, fallback_pixels());
  gles.glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  fallback_glyph_texture.store(texture);
}

float draw_x(float px) { return px / 480 - 0.5f; }

// One quad in the order left-top, left-bottom, right-bottom, right-top.
void credit_quad(const GlEntryPoints& gl, float x0, float x1, float bottom, std::array<float, 4> texcoords) {
  // The order is left, right, top, bottom, unlike the order in which the corners are sent.
  const auto [left, right, top, low] = texcoords;
  gl.glTexCoord2f(left, top);
  gl.glVertex3f(draw_x(x0), CREDIT_TOP, CREDIT_Z);
  gl.glTexCoord2f(left, low);
  gl.glVertex3f(draw_x(x0), bottom, CREDIT_Z);
  gl.glTexCoord2f(right, low);
  gl.glVertex3f(draw_x(x1), bottom, CREDIT_Z);
  gl.glTexCoord2f(right, top);
  gl.glVertex3f(draw_x(x1), CREDIT_TOP, CREDIT_Z);
}

void draw_credit_line(GlesApi& gles, uint32_t font, std::array<float, 4> colour) {
  const GlEntryPoints& gl = gles.state.gl;
  std::array<float, 4> kept_colour{};
  gles.glGetFloatv(GL_CURRENT_COLOR, kept_colour.data());
  if (fallback_glyph_texture.load() == 0) make_fallback_texture(gles);
  const bool scissor = gl.glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
  // A scissor box set for the game's own text could cut off the rows above it.
  if (scissor) gl.glDisable(GL_SCISSOR_TEST);
  gl.glBindTexture(GL_TEXTURE_2D, font);

  const std::vector<PlacedChar> placed = credit_line_layout(CREDIT_TEXT);
  gl.glColor4f(colour[0], colour[1], colour[2], colour[3]);
  gl.glBegin(GL_QUADS);
  for (const PlacedChar& c : placed) {
    if (!c.cell) continue;
    const GlyphCell& cell = *c.cell;
    const float left = float(cell.x) / FONT_WIDTH * TEXCOORD_SCALE;
    const float right = float(cell.x + cell.width) / FONT_WIDTH * TEXCOORD_SCALE;
    // Row 1 runs from 11 / 32 * 4096 = 1408 to 2816.
    const float top = float(cell.row) * FONT_ROW_HEIGHT / FONT_HEIGHT * TEXCOORD_SCALE;
    const float bottom = float(cell.row + 1) * FONT_ROW_HEIGHT / FONT_HEIGHT * TEXCOORD_SCALE;
    credit_quad(gl, c.x, c.x + float(cell.width), CREDIT_BOTTOM, {left, right, top, bottom});
  }
  gl.glEnd();

  // The missing glyphs need a second pass, as a texture cannot be bound between glBegin and glEnd.
  gl.glBindTexture(GL_TEXTURE_2D, fallback_glyph_texture.load());
  gl.glColor4f(colour[0], colour[1], colour[2], colour[3]);
  gl.glBegin(GL_QUADS);
  for (const PlacedChar& c : placed) {
    // The pattern's first column is empty, so starting one pixel early puts its visible part at
    // c.x. The quad is 8 wide, one screen pixel for each pattern column.
    if (!c.cell) credit_quad(gl, c.x - 1, c.x + 7, FALLBACK_BOTTOM, {0, TEXCOORD_SCALE, 0, TEXCOORD_SCALE});
  }
  gl.glEnd();

  gl.glBindTexture(GL_TEXTURE_2D, font);
  gl.glColor4f(kept_colour[0], kept_colour[1], kept_colour[2], kept_colour[3]);
  if (scissor) gl.glEnable(GL_SCISSOR_TEST);
}

void credit_check(GlesApi& gles, uint32_t font, std::span<const uint32_t> indices) {
  const std::array<float, 4> colour = text_colour(gles, indices);
  if (!is_bottom_text_line(draw_vertex_positions(indices))) return;
  draw_credit_line(gles, font, colour);
}

}  // namespace

DrawVerdict observe_text_draw(GlesApi& gles, uint32_t mode, std::span<const uint32_t> indices,
                              float rotation_degrees) {
  GLint bound = 0;
  gles.glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  if (bound == 0) return {};
  const uint32_t font = known_texture_ids[SMALL_FONT_TEXTURE].load();
  if (font != 0 && uint32_t(bound) == font) credit_check(gles, font, indices);
  // Runs whether or not a credit was drawn; by now the texture in bound is bound again.
  return hud_observe_draw(uint32_t(bound), mode, indices, rotation_degrees, gles);
}

std::optional<ActionLabel> action_label_of(uint32_t hash) {
  for (const ActionLabel& row : ACTION_LABELS) {
    if (row.hash == hash) return row;
  }
  return std::nullopt;
}

std::optional<GlyphCell> glyph_cell_of(char c) {
  for (const FontGlyphCell& row : FONT_GLYPH_CELLS) {
    if (row.c == c) return row.cell;
  }
  return std::nullopt;
}

std::vector<PlacedChar> credit_line_layout(std::string_view text) {
  std::vector<PlacedChar> placed;
  float pen = 0;
  for (char c : text) {
    if (c == ' ') {
      pen += SPACE_ADVANCE;
      continue;
    }
    const std::optional<GlyphCell> cell = glyph_cell_of(c);
    placed.push_back({c, pen, cell});
    // A missing character still takes its place, so the text after it does not overlap the
    // fallback glyph.
    pen += cell ? float(cell->width) : MISSING_ADVANCE;
  }
  // The last pixel of the final advance is left out of the width, and rounding keeps glyphs on
  // whole pixels. "at" advances 6 + 5 = 11, so it starts at (480 - 10) / 2 = 235.
  const float shift = std::round((480 - (pen - 1)) / 2);
  for (PlacedChar& c : placed) c.x += shift;
  return placed;
}

std::vector<std::pair<float, float>> draw_vertex_positions(std::span<const uint32_t> indices) {
  const ClientArrayRecord array = copy_recorded(recorded_vertex_array());
  const VertexArrayView view{array.storage == ClientArrayRecord::Client ? 1u : 0u,
                             static_cast<const uint8_t*>(array.address), int32_t(array.size), array.type,
                             int32_t(array.stride)};
  const std::span<const uint8_t> guest = guest_bytes();
  std::vector<std::pair<float, float>> positions;
  positions.reserve(indices.size());
  for (uint32_t index : indices) {
    // Vertices that cannot be read are left out, so the result may be shorter than indices, and
    // the minimum count applies to the readable ones.
    if (auto xy = read_vertex_xy(view, index, guest)) positions.push_back(*xy);
  }
  return positions;
}

// Works on the texture the caller has bound and leaves the unpack alignment at 1, which the caller
// has to restore.
void upload_enlarged_glyph(GlesApi& gles, uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
  const GlEntryPoints& gl = gles.state.gl;
  const RgbaImage enlarged = upscale_image(TextureKind::Font, width, height, rgba);
  // Has to be set before the upload, because GL builds the smaller levels when level 0 is
  // specified. Without them the mipmap filter below would leave the texture incomplete.
  gl.glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 1);
  gles.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gles.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(enlarged.width), GLsizei(enlarged.height), 0, GL_RGBA,
                    GL_UNSIGNED_BYTE, enlarged.pixels.data());
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

}  // namespace zuk::run
