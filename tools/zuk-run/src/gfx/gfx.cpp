/*
 * Keeps the game window in an atomic slot of the runtime state and opens it together with its GL
 * context. open_window builds the whole record first: SDL, then the render scale, which may need
 * the drawable size, then GL. store_window publishes it with release order, so a thread that loads
 * the slot through window_of sees a finished record. The queries accept an empty slot. The render
 * scale sits in its own process-wide cell and so outlives close_window.
 */
#include "gfx/gfx.h"

#include <cmath>

#include <SDL.h>
#include <fmt/format.h>

#include "common/decimal_parse.h"
#include "core/once_cell.h"
#include "core/runtime_state.h"
#include "core/settings.h"
#include "gles/gles.h"
#include "platform/process.h"

namespace zuk::run {

namespace {

constexpr std::string_view WINDOW_TITLE = "hollowmere QUELLFIRE (native)";
constexpr std::pair<uint32_t, uint32_t> DEFAULT_WINDOW_SIZE = {960, 640};

OnceCell<int32_t> render_scale_cell;

}  // namespace

GfxState new_gfx_state() { return {}; }

GfxWindow* window_of(const RuntimeState& state) { return state.gfx.window.load(std::memory_order_acquire); }

void store_window(RuntimeState& state, std::unique_ptr<GfxWindow> window) {
  // The slot owns the window from here until close_window deletes it.
  state.gfx.window.store(window.release(), std::memory_order_release);
}

void close_window(RuntimeState& state) {
  // Emptying the slot first makes later lookups find no window, and a second call returns early.
  // The context goes before the SDL window it was made for.
  GfxWindow* window = state.gfx.window.exchange(nullptr, std::memory_order_acq_rel);
  if (window == nullptr) return;
  if (window->gles_state.context != nullptr) SDL_GL_DeleteContext(window->gles_state.context);
  release_sdl(window->sdl);
  delete window;
}

uint64_t current_frame(const RuntimeState& state) {
  const GfxWindow* window = window_of(state);
  return window ? window->frames_presented.load(std::memory_order_relaxed) : 0;
}

std::optional<uint64_t> window_frames_presented(const RuntimeState& state) {
  const GfxWindow* window = window_of(state);
  if (!window) return std::nullopt;
  return window->frames_presented.load(std::memory_order_relaxed);
}

std::optional<int32_t> render_scale() {
  const int32_t* scale = render_scale_cell.get();
  return scale ? std::optional(*scale) : std::nullopt;
}

void set_render_scale(int32_t scale) { render_scale_cell.set(std::clamp(scale, 1, 8)); }

std::pair<uint32_t, uint32_t> window_size_from(const std::optional<std::string>& raw) {
  if (!raw) return DEFAULT_WINDOW_SIZE;
  const std::string_view text = *raw;
  const size_t x = text.find('x');
  if (x == std::string_view::npos) return DEFAULT_WINDOW_SIZE;
  auto width = parse_decimal_u32(text.substr(0, x));
  // "1280x720" gives 1280 and 720. In "1280x720x2" the second half is "720x2", which is no number,
  // so the default size is used.
  auto height = parse_decimal_u32(text.substr(x + 1));
  if (!width || !height) return DEFAULT_WINDOW_SIZE;
  return {*width, *height};
}

int32_t display_render_scale(DisplaySize display) {
  const double width = display.width;
  const double height = display.height;
  // A display wider than 3:2 is limited by its height, others by their width. 1920 x 1080 gives
  // 1080 / 320 = 3.375, so 4; 960 x 640 is exactly 3:2 and gives 640 / 320 = 2.
  const double fitted = width / height > 1.5 ? height : width / 1.5;
  const double scale = std::ceil(fitted / 320);
  // These tests must come before the cast, because converting NaN or an out-of-range double to
  // int32_t is undefined behaviour.
  if (std::isnan(scale)) return 0;
  if (scale >= 2147483647.0) return INT32_MAX;
  if (scale <= -2147483648.0) return INT32_MIN;
  return int32_t(scale);
}

int32_t choose_render_scale(std::optional<int32_t> preset, const std::optional<std::string>& raw,
                            DisplaySize display) {
  if (preset) return std::clamp(*preset, 1, 8);
  if (raw) {
    // Text that is not a number falls through to the display's scale, while a number out of range
    // is clamped: "12" gives 8.
    if (auto number = parse_decimal_i32(*raw)) return std::clamp(*number, 1, 8);
  }
  return std::clamp(display_render_scale(display), 1, 8);
}

Result<std::unique_ptr<GfxWindow>> open_window(float rotation_degrees) {
  const auto [width, height] = window_size_from(platform::environment_value("ZUK_WINDOW"));
  auto sdl = start_sdl(WINDOW_TITLE, width, height, sdl_start_settings());
  if (!sdl) return std::move(sdl).error();

  // A scale seeded at start-up wins, and the environment is then not read. After this block the
  // cell is set, which the dereference below relies on.
  if (!render_scale()) {
    set_render_scale(
        choose_render_scale(std::nullopt, platform::environment_value("ZUK_RENDER_SCALE"), drawable_size(*sdl)));
  }
  fmt::print("render scale: {}\n", *render_scale());

  auto gles_state = create_gles_state(sdl->window);
  if (!gles_state) {
    // The SDL record has no GfxWindow around it yet, so this path must release it by hand.
    release_sdl(*sdl);
    return std::move(gles_state).error();
  }
  auto window = std::make_unique<GfxWindow>();
  window->sdl = std::move(*sdl);
  window->gles_state = std::move(*gles_state);
  window->rotation_degrees = rotation_degrees;

  GlesApi gles = make_gles(window->gles_state, window->sdl.window);
  std::string driver = gles.driver_description();
  std::string joined;
  for (char c : driver) {
    if (c == '\n') {
      joined += ", ";
    } else {
      joined += c;
    }
  }
  fmt::print("OpenGL: {}\n", joined);
  return window;
}

uint64_t attached_controller_count(const RuntimeState& state) {
  const GfxWindow* window = window_of(state);
  return window ? count_attached_controllers(window->sdl) : 0;
}

void warp_window_mouse(const RuntimeState& state, float x, float y) {
  const GfxWindow* window = window_of(state);
  // A hidden run, and a window made without SDL, leave the real mouse alone.
  if (!window || window->sdl.window == nullptr || window->sdl.hidden) return;
  warp_mouse(window->sdl, x, y);
}

std::optional<std::pair<float, float>> window_size(const RuntimeState& state) {
  const GfxWindow* window = window_of(state);
  if (!window) return std::nullopt;
  // A window made without SDL has no handle to ask, so it answers with its stored size.
  if (window->sdl.window == nullptr) return window->size_without_sdl;
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(window->sdl.window, &width, &height);
  return std::pair{float(width), float(height)};
}

void print_gl_check_report() {
  if (!gl_check_setting()) return;
  fmt::print("glcheck: {} cached GL values right, {} wrong\n", glcheck_right.load(), glcheck_wrong.load());
}

void print_gfx_report(const RuntimeState& state) {
  const GfxWindow* window = window_of(state);
  if (!window) return;
  fmt::print("frames presented: {}\n", window->frames_presented.load());
  if (const uint64_t inbetween = window->inbetween_presented.load(); inbetween != 0) {
    fmt::print("in-between frames (--fps): {}\n", inbetween);
  }
}

}  // namespace zuk::run
