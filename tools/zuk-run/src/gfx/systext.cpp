#include "gfx/systext.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <utility>

#include <SDL.h>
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


// Texts share a few large pages, so that a screen of labels draws from one
// texture and needs no texture change between labels. Every texel a text
// does not cover is white with no coverage, as the text's own border is:
// a linear sample that reaches past a text's rectangle reads what edge
// clamping on a texture of its own would have read. Pages stay as long as
// the texts on them.
constexpr uint32_t ATLAS_SIDE = 1024;
// Texels between neighbours and from a page's edge.
constexpr uint32_t ATLAS_GAP = 2;

struct AtlasShelf {
  uint32_t y = 0;
  uint32_t height = 0;
  uint32_t used = 0;
};

struct AtlasPage {
  GLuint texture = 0;
  uint32_t side = 0;
  uint32_t bottom = ATLAS_GAP;
  std::vector<AtlasShelf> shelves;
};

struct TextAtlas {
  std::vector<AtlasPage> pages;
  // Side of a page, from what GL allows; 0 before the first text.
  uint32_t side = 0;
};

// What one GL context holds of texts: their places and the pages.
struct TextCaches {
  std::map<TextureKey, std::optional<TextTexture>> textures;
  TextAtlas atlas;
};

// Every GL context made so far by its handle and serial: a handle that a
// new context reuses after the old one was deleted gets a new serial, so
// no text is looked for in a context that never held it.
struct ContextSerials {
  std::mutex lock;
  std::unordered_map<void*, uint64_t> by_handle;
  uint64_t next = 1;
};

ContextSerials& context_serials() {
  static ContextSerials* serials = new ContextSerials;
  return *serials;
}

std::atomic<uint64_t> contexts_made{0};

// The drawing thread's caches for each context it drew texts in, and the
// one of the context current at its last text.
struct ThreadTextCaches {
  std::map<std::pair<void*, uint64_t>, TextCaches> by_context;
  TextCaches* current = nullptr;
  void* handle = nullptr;
  uint64_t made = 0;
};

thread_local ThreadTextCaches thread_text_caches;

TextCaches& caches_of_current_context() {
  ThreadTextCaches& caches = thread_text_caches;
  void* handle = SDL_GL_GetCurrentContext();
  uint64_t made = contexts_made.load(std::memory_order_acquire);
  if (caches.current == nullptr || handle != caches.handle || made != caches.made) {
    uint64_t serial = 0;
    {
      ContextSerials& serials = context_serials();
      std::lock_guard guard(serials.lock);
      if (auto found = serials.by_handle.find(handle); found != serials.by_handle.end()) serial = found->second;
    }
    caches.current = &caches.by_context[{handle, serial}];
    caches.handle = handle;
    caches.made = made;
  }
  return *caches.current;
}

constexpr uint8_t BLANK_TEXEL[4] = {255, 255, 255, 0};

// A new texture of the given size holding the texels, bound.
GLuint texture_of(const GlEntryPoints& gl, uint32_t width, uint32_t height, const uint8_t* pixels) {
  GLuint texture = 0;
  gl.glGenTextures(1, &texture);
  gl.glBindTexture(GL_TEXTURE_2D, texture);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(width), GLsizei(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return texture;
}

// A place on a page: its top-left texel. The page stays where it is until
// the next text is placed.
struct AtlasSpot {
  const AtlasPage* page;
  uint32_t x, y;
};

// Room for width x height texels on a page, or none when the text is
// larger than a page.
std::optional<AtlasSpot> atlas_place(const GlEntryPoints& gl, TextAtlas& atlas, uint32_t width, uint32_t height) {
  if (atlas.side == 0) {
    GLint largest = 0;
    gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    atlas.side = std::min<uint32_t>(ATLAS_SIDE, uint32_t(std::max<GLint>(largest, 0)));
  }
  uint32_t side = atlas.side;
  if (side <= 2 * ATLAS_GAP || width > side - 2 * ATLAS_GAP || height > side - 2 * ATLAS_GAP) return std::nullopt;
  auto fits = [&](AtlasPage& page) -> std::optional<AtlasSpot> {
    // The lowest shelf that is tall enough without wasting more than a
    // third of itself, else a new shelf.
    for (AtlasShelf& shelf : page.shelves) {
      if (height <= shelf.height && height * 3 >= shelf.height * 2 && shelf.used + width + ATLAS_GAP <= side) {
        AtlasSpot at{&page, shelf.used, shelf.y};
        shelf.used += width + ATLAS_GAP;
        return at;
      }
    }
    if (page.bottom + height + ATLAS_GAP > side) return std::nullopt;
    page.shelves.push_back({page.bottom, height, ATLAS_GAP + width + ATLAS_GAP});
    AtlasSpot at{&page, ATLAS_GAP, page.bottom};
    page.bottom += height + ATLAS_GAP;
    return at;
  };
  for (AtlasPage& page : atlas.pages) {
    if (auto at = fits(page)) return at;
  }
  std::vector<uint8_t> blank(size_t(side) * side * 4);
  for (size_t i = 0; i < blank.size(); i += 4) std::copy(BLANK_TEXEL, BLANK_TEXEL + 4, &blank[i]);
  AtlasPage page;
  page.texture = texture_of(gl, side, side, blank.data());
  page.side = side;
  atlas.pages.push_back(std::move(page));
  return fits(atlas.pages.back());
}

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
  thread_text_caches = ThreadTextCaches{};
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

void text_context_made(void* context) {
  ContextSerials& serials = context_serials();
  {
    std::lock_guard guard(serials.lock);
    serials.by_handle[context] = serials.next++;
  }
  contexts_made.fetch_add(1, std::memory_order_release);
}

std::optional<TextTexture> text_bitmap(const GlEntryPoints& gl, std::string_view text, uint32_t pixel_size) {
  TextureKey key{std::string(text), pixel_size};
  TextCaches& caches = caches_of_current_context();
  if (auto found = caches.textures.find(key); found != caches.textures.end()) return found->second;
  std::optional<TextTexture> value;
  if (auto bitmap = render_text_gdi(text, pixel_size, true)) {
    std::vector<uint8_t> pixels(bitmap->coverage.size() * 4, 255);
    for (size_t i = 0; i < bitmap->coverage.size(); ++i) pixels[i * 4 + 3] = bitmap->coverage[i];
    // Pixel-store state is client state that no attribute push saves: the
    // game's alignment is put back.
    GLint alignment = 4;
    gl.glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    TextTexture made{0, bitmap->width, bitmap->height, bitmap->baseline};
    // The covered texels and one more around them: a linear sample outside
    // that reads nothing but texels without coverage.
    uint32_t x0 = bitmap->width, y0 = bitmap->height, x1 = 0, y1 = 0;
    for (uint32_t y = 0; y < bitmap->height; ++y) {
      for (uint32_t x = 0; x < bitmap->width; ++x) {
        if (bitmap->coverage[size_t(y) * bitmap->width + x] == 0) continue;
        x0 = std::min(x0, x), x1 = std::max(x1, x + 1);
        y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
      }
    }
    if (x1 > x0) {
      made.ink = {x0 > 0 ? x0 - 1 : 0, y0 > 0 ? y0 - 1 : 0, std::min(x1 + 1, bitmap->width),
                  std::min(y1 + 1, bitmap->height)};
    } else {
      made.ink = {0, 0, 0, 0};
    }
    // Coverage on the bitmap's edge would read its neighbours on a page
    // where edge clamping on a texture of its own reads the edge again.
    bool covered_edge = x0 == 0 || y0 == 0 || x1 == bitmap->width || y1 == bitmap->height;
    std::optional<AtlasSpot> place;
    if (!covered_edge) place = atlas_place(gl, caches.atlas, bitmap->width, bitmap->height);
    if (place) {
      const AtlasPage& page = *place->page;
      uint32_t x = place->x, y = place->y;
      gl.glBindTexture(GL_TEXTURE_2D, page.texture);
      gl.glTexSubImage2D(GL_TEXTURE_2D, 0, GLint(x), GLint(y), GLsizei(bitmap->width), GLsizei(bitmap->height),
                         GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
      float side = float(page.side);
      made.texture = page.texture;
      made.s0 = float(x) / side;
      made.t0 = float(y) / side;
      made.s1 = float(x + bitmap->width) / side;
      made.t1 = float(y + bitmap->height) / side;
    } else {
      // Larger than a page, or covered at its edge: a texture of its own.
      made.texture = texture_of(gl, bitmap->width, bitmap->height, pixels.data());
    }
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    value = made;
  }
  caches.textures.emplace(std::move(key), value);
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
