/*
 * Sets up the OpenGL ES layer's record for a window and answers questions about GL state from
 * copies kept in it. A new record starts with every entry point set to a stub that stops the
 * program; make_gles makes the context current and loads the real ones before it hands out a layer
 * object. The cached readers share one path: ask GL directly when caching is off, otherwise fill
 * an unknown value from GL on first use and, under the check setting, compare the answer with
 * GL's.
 */
#include <bit>
#include <cmath>

#include <SDL.h>
#include <fmt/format.h>

#include "common/fatal.h"
#include "common/text.h"
#include "core/settings.h"
#include "gfx/window.h"
#include "gles/gles.h"
#include "gles/gles_impl.h"

namespace zuk::run {

// Tallies of that comparison, atomic so that they can be added to without a lock.
std::atomic<uint64_t> glcheck_right{0};
std::atomic<uint64_t> glcheck_wrong{0};

namespace {

template <typename F>
struct MissingFunction;

// Takes R and A from the entry point's own pointer type, so the stub has the same signature and
// goes into the table without a cast. It has no value to return for R and relies on fatal not
// coming back.
template <typename R, typename... A>
struct MissingFunction<R (*)(A...)> {
  static R call(A...) { fatal("gl function was not loaded"); }
};

constexpr ParamInfo boolean1(uint32_t pname) { return {pname, ParamType::Boolean, 1}; }
constexpr ParamInfo float_n(uint32_t pname, uint8_t count) { return {pname, ParamType::Float, count}; }
constexpr ParamInfo int_n(uint32_t pname, uint8_t count) { return {pname, ParamType::Int, count}; }
constexpr ParamInfo special_n(uint32_t pname, uint8_t count) { return {pname, ParamType::FloatSpecial, count}; }

// find_param takes the first match, so the two equal rows for 0x0B12 answer alike. Both are in the
// count asserted below, which must change with any row added or removed.
constexpr ParamInfo GET_PARAMETERS[] = {
    boolean1(0x0BC0), boolean1(0x0BE2), boolean1(0x3000), boolean1(0x3001), boolean1(0x3002),
    boolean1(0x3003), boolean1(0x3004), boolean1(0x3005), boolean1(0x8076), boolean1(0x0BF2),
    boolean1(0x0B57), boolean1(0x0B44), boolean1(0x0B71), boolean1(0x0B72), boolean1(0x0BD0),
    boolean1(0x0B60), boolean1(0x0B52), boolean1(0x4000), boolean1(0x4001), boolean1(0x4002),
    boolean1(0x4003), boolean1(0x4004), boolean1(0x4005), boolean1(0x4006), boolean1(0x4007),
    boolean1(0x0B50), boolean1(0x0B20), boolean1(0x809D), boolean1(0x8075), boolean1(0x0BA1),
    boolean1(0x8861), boolean1(0x8037), boolean1(0x803A), boolean1(0x809E), boolean1(0x809F),
    boolean1(0x80A0), boolean1(0x80AB), boolean1(0x0C11), boolean1(0x0B90), boolean1(0x0DE1),
    boolean1(0x8078), boolean1(0x8074),
    {0x0B10, ParamType::Boolean, 2}, {0x0C23, ParamType::Boolean, 4},
    float_n(0x0B62, 1), float_n(0x0B63, 1), float_n(0x0B64, 1), float_n(0x0B21, 1), float_n(0x84FF, 1),
    float_n(0x8128, 1), float_n(0x0B11, 1), float_n(0x8127, 1), float_n(0x8126, 1), float_n(0x8038, 1),
    float_n(0x2A00, 1), float_n(0x80AA, 1), float_n(0x84FD, 1),
    float_n(0x846D, 2), float_n(0x846E, 2), float_n(0x0B12, 2), float_n(0x0B12, 2), float_n(0x0B22, 2),
    float_n(0x8129, 3), float_n(0x0B03, 4), float_n(0x0BA6, 16), float_n(0x0BA7, 16), float_n(0x0BA8, 16),
    special_n(0x0BC2, 1), special_n(0x0C22, 4), special_n(0x0B00, 4),
    int_n(0x84E0, 1), int_n(0x0D52, 1), int_n(0x0D53, 1), int_n(0x0D54, 1), int_n(0x0D55, 1),
    int_n(0x0BC1, 1), int_n(0x8894, 1), int_n(0x0BE0, 1), int_n(0x0BE1, 1), int_n(0x84E1, 1),
    int_n(0x8898, 1), int_n(0x8081, 1), int_n(0x8083, 1), int_n(0x8082, 1), int_n(0x0B45, 1),
    int_n(0x0D56, 1), int_n(0x0B74, 1), int_n(0x8895, 1), int_n(0x0C54, 1), int_n(0x0B65, 1),
    int_n(0x0B46, 1), int_n(0x0C52, 1), int_n(0x0BF0, 1), int_n(0x0BA0, 1), int_n(0x0D32, 1),
    int_n(0x0D31, 1), int_n(0x0D36, 1), int_n(0x0D38, 1), int_n(0x0D33, 1), int_n(0x0D39, 1),
    int_n(0x84E2, 1), int_n(0x0D3A, 1), int_n(0x0BA3, 1), int_n(0x8897, 1), int_n(0x807F, 1),
    int_n(0x807E, 1), int_n(0x0D05, 1), int_n(0x0C50, 1), int_n(0x0BA4, 1), int_n(0x80A8, 1),
    int_n(0x80A9, 1), int_n(0x0B54, 1), int_n(0x0D57, 1), int_n(0x0B91, 1), int_n(0x0B94, 1),
    int_n(0x0B92, 1), int_n(0x0B95, 1), int_n(0x0B96, 1), int_n(0x0B97, 1), int_n(0x0B93, 1),
    int_n(0x0B98, 1), int_n(0x0D50, 1), int_n(0x8069, 1), int_n(0x889A, 1), int_n(0x8088, 1),
    int_n(0x808A, 1), int_n(0x8089, 1), int_n(0x0BA5, 1), int_n(0x0CF5, 1), int_n(0x8896, 1),
    int_n(0x807A, 1), int_n(0x807C, 1), int_n(0x807B, 1), int_n(0x8CA6, 1), int_n(0x8CA7, 1),
    int_n(0x8842, 1), int_n(0x86A4, 1),
    int_n(0x0C51, 2), int_n(0x0C10, 4), int_n(0x0BA2, 4),
};
static_assert(std::size(GET_PARAMETERS) == 140);

// Compares an answered cached value with GL's own under ZUK_GLCHECK.
void check_cached(GLenum pname, double cached, double from_gl) {
  // The callers test the setting as well, because producing from_gl already costs a GL query.
  if (!gl_check_setting()) return;
  // An unordered comparison (NaN) counts as different.
  if (cached == from_gl) {
    glcheck_right.fetch_add(1);
    return;
  }
  // fetch_add returns the count before this mismatch, so 0 to 19 are printed and later ones are
  // only counted.
  if (glcheck_wrong.fetch_add(1) < 20) {
    fmt::print("glcheck: {:#x} cached {} but GL has {}\n", pname, float_display(cached), float_display(from_gl));
  }
}

uint32_t gl_integer(Gles1OnGl2& state, GLenum pname) {
  // Stays 0 when GL rejects the name, since a failed query writes nothing.
  GLint value = 0;
  state.gl.glGetIntegerv(pname, &value);
  return uint32_t(value);
}

float gl_float(Gles1OnGl2& state, GLenum pname) {
  GLfloat value = 0;
  state.gl.glGetFloatv(pname, &value);
  return value;
}

}  // namespace

void fill_with_missing_functions(GlEntryPoints& table) {
// decltype takes only the type of the GL declaration, so the function itself is not referenced or
// linked here.
#define ZUK_GL_MISSING(name) table.name = &MissingFunction<decltype(&::name)>::call;
  ZUK_GL_ENTRY_POINTS(ZUK_GL_MISSING)
#undef ZUK_GL_MISSING
}

std::span<const ParamInfo> get_parameters() { return GET_PARAMETERS; }

Result<Gles1OnGl2> create_gles_state(SDL_Window* window) {
  auto context = create_gl_context(window, true);
  if (!context) return std::move(context).error();
  Gles1OnGl2 record;
  record.context = *context;
  // The record's loaded flag is still 0, so the first make_gles call replaces these stubs. Until
  // then a GL call through the table stops with a message instead of going through an unset
  // pointer.
  fill_with_missing_functions(record.gl);
  return record;
}

GlesApi make_gles(Gles1OnGl2& record, SDL_Window* window) {
  // Entry points may differ between contexts, so coming back from another context loads the table
  // again. A fresh record takes this branch even if its context is already current.
  if (SDL_GL_GetCurrentContext() != record.context || record.loaded == 0) {
    // Has to come before the loading, because SDL looks entry points up for the current context.
    if (SDL_GL_MakeCurrent(window, record.context) != 0) {
      fatal(fmt::format("window: couldn't make the GL context current: {}", SDL_GetError()));
    }
#define ZUK_GL_LOAD(name)                                                             \
  if (void* entry = SDL_GL_GetProcAddress(#name)) {                                   \
    record.gl.name = reinterpret_cast<decltype(&::name)>(entry);                      \
  } else {                                                                            \
    record.gl.name = &MissingFunction<decltype(&::name)>::call;                       \
  }
    // A name that SDL can't find gets the stub, so a driver lacking a function stops the program
    // only when that function is called.
    ZUK_GL_ENTRY_POINTS(ZUK_GL_LOAD)
#undef ZUK_GL_LOAD
    record.loaded = 1;
  }
  return GlesApi(record);
}

bool fog_enabled_cached(Gles1OnGl2& state) {
  // Neither reads nor fills the cached flag.
  if (gl_no_cache_setting()) return state.gl.glIsEnabled(GL_FOG) == GL_TRUE;
  // 2 means not yet read, so GL is asked once and the answer is kept as 0 or 1.
  if (state.fog_enabled == 2) state.fog_enabled = state.gl.glIsEnabled(GL_FOG) == GL_TRUE ? 1 : 0;
  const bool value = state.fog_enabled == 1;
  if (gl_check_setting()) check_cached(GL_FOG, value ? 1 : 0, state.gl.glIsEnabled(GL_FOG) == GL_TRUE ? 1 : 0);
  return value;
}

namespace gles_impl {

void stop(std::string_view message) { fatal(message); }

void stop_unexpected(std::string_view function, std::string_view what, uint32_t value) {
  fatal(fmt::format("{}: unexpected {} {:#x}", function, what, value));
}

// Returns a pointer into the caller's table, or null for an unknown name; lookup_param is the
// variant that stops instead.
const ParamInfo* find_param(std::span<const ParamInfo> table, uint32_t pname) {
  for (const ParamInfo& row : table) {
    if (row.pname == pname) return &row;
  }
  return nullptr;
}

const ParamInfo& lookup_param(std::span<const ParamInfo> table, uint32_t pname) {
  const ParamInfo* row = find_param(table, pname);
  if (row == nullptr) stop_with("Unhandled parameter name: {:#x}", pname);
  return *row;
}

// With answered false the value is left out of the check tallies, as cached_texture_binding asks
// for the unit it only uses as a map key.
uint32_t cached_int(Gles1OnGl2& state, CachedGlValue& cell, GLenum pname, bool answered) {
  if (gl_no_cache_setting()) return gl_integer(state, pname);
  if (cell.set == 0) store_cached(cell, gl_integer(state, pname));
  // Both sides are read as signed, so 0xFFFFFFFF compares as -1 with -1, and a double holds every
  // 32-bit integer exactly.
  if (answered && gl_check_setting()) check_cached(pname, double(int32_t(cell.value)), double(int32_t(gl_integer(state, pname))));
  return cell.value;
}

float cached_float(Gles1OnGl2& state, CachedGlValue& cell, GLenum pname, bool answered) {
  if (gl_no_cache_setting()) return gl_float(state, pname);
  if (cell.set == 0) store_cached_float(cell, gl_float(state, pname));
  // The cell keeps the float's bits, such as 0x3F800000 for 1.0, so the value comes back
  // unchanged.
  const float value = std::bit_cast<float>(cell.value);
  if (answered && gl_check_setting()) check_cached(pname, value, gl_float(state, pname));
  return value;
}

// GL reports this binding for its active unit alone, so bindings are kept by unit. The cached
// active unit must agree with GL's, or a value read here is filed under the wrong unit.
uint32_t cached_texture_binding(Gles1OnGl2& state, bool answered) {
  if (gl_no_cache_setting()) return gl_integer(state, GL_TEXTURE_BINDING_2D);
  const uint32_t unit = cached_int(state, state.active_texture, GL_ACTIVE_TEXTURE, false);
  auto entry = state.texture_bindings.find(unit);
  // A missing entry means the binding is not known yet; a stored 0 is a known answer and is not
  // asked for again.
  if (entry == state.texture_bindings.end()) {
    entry = state.texture_bindings.emplace(unit, gl_integer(state, GL_TEXTURE_BINDING_2D)).first;
  }
  const uint32_t value = entry->second;
  if (answered && gl_check_setting()) {
    check_cached(GL_TEXTURE_BINDING_2D, double(value), double(gl_integer(state, GL_TEXTURE_BINDING_2D)));
  }
  return value;
}

void store_cached_float(CachedGlValue& cell, float value) { store_cached(cell, std::bit_cast<uint32_t>(value)); }

}  // namespace gles_impl

}  // namespace zuk::run
