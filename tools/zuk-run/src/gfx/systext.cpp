#include "gfx/systext.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <utility>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

namespace zuk::run {

namespace {

// The capital height of the face as a fraction of its pixel size.
constexpr float CAPITAL_HEIGHT = 0.716f;
constexpr uint32_t MEASURE_PIXELS = 100;

std::atomic<FontLookup> font_lookup{&find_arial_font};

// FreeType's library and faces are not thread-safe; every use is under
// this lock. The faces live for the process.
struct FontFaces {
  std::mutex lock;
  FT_Library library = nullptr;
  bool library_tried = false;
  // Regular, bold; tried once each.
  FT_Face faces[2] = {nullptr, nullptr};
  bool tried[2] = {false, false};
  // Hinted advances of each face by pixel size and code point. An extent
  // is their sum, so a glyph is loaded and hinted once per face and size,
  // not once per text that holds it.
  std::unordered_map<uint64_t, long> advances[2];
};

FontFaces& font_faces() {
  static FontFaces* faces = new FontFaces;
  return *faces;
}

// Under the faces' lock.
FT_Face face_for(FontFaces& faces, bool bold) {
  if (!faces.library_tried) {
    faces.library_tried = true;
    if (FT_Init_FreeType(&faces.library) != 0) faces.library = nullptr;
  }
  if (faces.library == nullptr) return nullptr;
  if (!faces.tried[bold]) {
    faces.tried[bold] = true;
    if (auto path = font_lookup.load()(bold)) {
      FT_Face face = nullptr;
      if (FT_New_Face(faces.library, path->c_str(), 0, &face) == 0) faces.faces[bold] = face;
    }
  }
  return faces.faces[bold];
}

long round_half_away(double value) { return std::lround(value); }

struct FaceMetrics {
  long ascent;
  long descent;
};

// GDI takes its cell from the OS/2 table's Windows ascent and descent.
FaceMetrics face_metrics(FT_Face face, uint32_t pixel_size) {
  double scale = double(pixel_size) / double(face->units_per_EM);
  auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 != nullptr && os2->version != 0xFFFF) {
    return {round_half_away(os2->usWinAscent * scale), round_half_away(os2->usWinDescent * scale)};
  }
  return {round_half_away(face->ascender * scale), round_half_away(-face->descender * scale)};
}

// A face with its advances, under the faces' lock.
struct LockedFace {
  FT_Face face;
  std::unordered_map<uint64_t, long>& advances;
};

// The hinted advance in whole pixels at the face's current size,
// `pixel_size`; 0 for a glyph that does not load.
long hinted_advance(const LockedFace& locked, uint32_t pixel_size, uint32_t code_point) {
  uint64_t key = uint64_t(pixel_size) << 32 | code_point;
  if (auto found = locked.advances.find(key); found != locked.advances.end()) return found->second;
  long advance = 0;
  if (FT_Load_Char(locked.face, code_point, FT_LOAD_DEFAULT) == 0) advance = (locked.face->glyph->advance.x + 32) >> 6;
  locked.advances.emplace(key, advance);
  return advance;
}

std::optional<TextMetrics> measure_locked(const LockedFace& locked, const std::vector<uint32_t>& code_points,
                                          uint32_t pixel_size) {
  FT_Face face = locked.face;
  if (pixel_size == 0 || FT_Set_Pixel_Sizes(face, 0, pixel_size) != 0) return std::nullopt;
  FaceMetrics cell = face_metrics(face, pixel_size);
  long extent = 0;
  for (uint32_t code_point : code_points) extent += hinted_advance(locked, pixel_size, code_point);
  return TextMetrics{uint32_t(std::max(cell.ascent, 0L)), uint32_t(std::max(cell.descent, 0L)),
                     uint32_t(std::max(extent, 0L))};
}

void blit_glyph(TextBitmap& bitmap, const FT_Bitmap& glyph, long left, long top) {
  for (unsigned row = 0; row < glyph.rows; ++row) {
    long y = top + long(row);
    if (y < 0 || y >= long(bitmap.height)) continue;
    const uint8_t* source = glyph.buffer + long(row) * glyph.pitch;
    for (unsigned column = 0; column < glyph.width; ++column) {
      long x = left + long(column);
      if (x < 0 || x >= long(bitmap.width)) continue;
      uint8_t& pixel = bitmap.coverage[size_t(y) * bitmap.width + size_t(x)];
      pixel = std::max(pixel, source[column]);
    }
  }
}

struct TextureKey {
  std::string text;
  uint32_t pixel_size;
  bool operator<(const TextureKey& other) const {
    return std::tie(pixel_size, text) < std::tie(other.pixel_size, other.text);
  }
};

// The text textures of the drawing thread, which owns the GL context
// they were made in.
thread_local std::map<TextureKey, std::optional<TextTexture>> text_textures;

struct WidthEntry {
  bool measured = false;
  float ratio = 0;
};

struct WidthCache {
  std::mutex lock;
  std::unordered_map<std::string, WidthEntry> entries;
};

WidthCache& width_cache() {
  static WidthCache* cache = new WidthCache;
  return *cache;
}

}  // namespace

std::optional<std::string> find_arial_font(bool bold) {
  // A configuration of its own, freed afterwards: the lookup runs once per
  // face, and fontconfig's process-wide one would live on unowned.
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) return std::nullopt;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("Arial"));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  std::optional<std::string> path;
  FcChar8* file = nullptr;
  if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    path = reinterpret_cast<const char*>(file);
  }
  if (match != nullptr) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  return path;
}

void set_font_lookup(FontLookup lookup) { font_lookup.store(lookup); }

void reset_font_records_for_tests() {
  {
    FontFaces& faces = font_faces();
    std::lock_guard guard(faces.lock);
    for (FT_Face& face : faces.faces) {
      if (face != nullptr) FT_Done_Face(face);
      face = nullptr;
    }
    for (auto& advances : faces.advances) advances.clear();
    if (faces.library != nullptr) FT_Done_FreeType(faces.library);
    faces.library = nullptr;
    faces.library_tried = false;
    faces.tried[0] = faces.tried[1] = false;
  }
  {
    WidthCache& cache = width_cache();
    std::lock_guard guard(cache.lock);
    cache.entries.clear();
  }
  // Their names belonged to the context the test before had.
  text_textures.clear();
  font_lookup.store(&find_arial_font);
}

std::vector<uint32_t> utf8_code_points(std::string_view text) {
  std::vector<uint32_t> out;
  size_t i = 0;
  while (i < text.size()) {
    uint8_t lead = uint8_t(text[i]);
    uint32_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    uint32_t value = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    bool valid = length != 0 && i + length <= text.size();
    for (uint32_t k = 1; valid && k < length; ++k) {
      uint8_t next = uint8_t(text[i + k]);
      valid = (next >> 6) == 0x2;
      value = (value << 6) | (next & 0x3F);
    }
    static constexpr uint32_t SMALLEST[5] = {0, 0, 0x80, 0x800, 0x10000};
    valid = valid && value >= SMALLEST[length] && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
    out.push_back(valid ? value : 0xFFFD);
    i += valid ? length : 1;
  }
  return out;
}

namespace {

// Runs body(locked face) under the faces' lock; none when no face can be
// had.
template <typename Body>
auto with_face(bool bold, Body&& body) -> decltype(body(std::declval<const LockedFace&>())) {
  FontFaces& faces = font_faces();
  std::lock_guard guard(faces.lock);
  FT_Face face = face_for(faces, bold);
  if (face == nullptr) return std::nullopt;
  return body(LockedFace{face, faces.advances[bold]});
}

std::optional<TextBitmap> render_locked(const LockedFace& locked, const std::vector<uint32_t>& code_points,
                                        uint32_t pixel_size) {
  FT_Face face = locked.face;
  auto metrics = measure_locked(locked, code_points, pixel_size);
  if (!metrics) return std::nullopt;
  TextBitmap bitmap;
  bitmap.width = std::max<uint32_t>(metrics->extent + 4, 1);
  bitmap.height = std::max<uint32_t>(metrics->ascent + metrics->descent + 4, 1);
  bitmap.baseline = metrics->ascent + 2;
  bitmap.coverage.assign(size_t(bitmap.width) * bitmap.height, 0);
  long pen = 2;
  for (uint32_t code_point : code_points) {
    if (FT_Load_Char(face, code_point, FT_LOAD_DEFAULT | FT_LOAD_RENDER) != 0) continue;
    FT_GlyphSlot slot = face->glyph;
    blit_glyph(bitmap, slot->bitmap, pen + slot->bitmap_left, long(bitmap.baseline) - slot->bitmap_top);
    pen += (slot->advance.x + 32) >> 6;
  }
  return bitmap;
}

}  // namespace

std::optional<TextMetrics> measure_text_font(std::string_view text, uint32_t pixel_size, bool bold) {
  std::vector<uint32_t> code_points = utf8_code_points(text);
  return with_face(bold, [&](const LockedFace& face) { return measure_locked(face, code_points, pixel_size); });
}

std::optional<TextBitmap> render_text_gdi(std::string_view text, uint32_t pixel_size, bool bold) {
  std::vector<uint32_t> code_points = utf8_code_points(text);
  return with_face(bold, [&](const LockedFace& face) { return render_locked(face, code_points, pixel_size); });
}

std::optional<TextTexture> text_bitmap(const GlEntryPoints& gl, std::string_view text, uint32_t pixel_size) {
  TextureKey key{std::string(text), pixel_size};
  if (auto found = text_textures.find(key); found != text_textures.end()) return found->second;
  std::optional<TextTexture> value;
  if (auto bitmap = render_text_gdi(text, pixel_size, true)) {
    std::vector<uint8_t> pixels(bitmap->coverage.size() * 4, 255);
    for (size_t i = 0; i < bitmap->coverage.size(); ++i) pixels[i * 4 + 3] = bitmap->coverage[i];
    GLuint texture = 0;
    gl.glGenTextures(1, &texture);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    // Pixel-store state is client state that no attribute push saves: the
    // game's alignment is put back.
    GLint alignment = 4;
    gl.glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(bitmap->width), GLsizei(bitmap->height), 0, GL_RGBA,
                    GL_UNSIGNED_BYTE, pixels.data());
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    value = TextTexture{texture, bitmap->width, bitmap->height, bitmap->baseline};
  }
  text_textures.emplace(std::move(key), value);
  return value;
}

float text_width(std::string_view text, float size) {
  WidthCache& cache = width_cache();
  WidthEntry entry;
  {
    std::lock_guard guard(cache.lock);
    auto found = cache.entries.find(std::string(text));
    if (found == cache.entries.end()) {
      WidthEntry made;
      if (auto metrics = measure_text_font(text, MEASURE_PIXELS, true)) {
        made = {true, float(metrics->extent) / float(MEASURE_PIXELS)};
      }
      found = cache.entries.emplace(std::string(text), made).first;
    }
    entry = found->second;
  }
  if (entry.measured) return size * entry.ratio * 0.5f / CAPITAL_HEIGHT;
  // The bitmap font's width at scale size / 12, less the last spacing column.
  float characters = float(utf8_code_points(text).size());
  return size / 12.0f * std::max(0.0f, 6.0f * characters - 1.0f);
}

}  // namespace zuk::run
