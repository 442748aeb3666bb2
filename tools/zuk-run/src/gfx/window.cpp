/*
 * Starts and stops SDL, opens the game window and its GL contexts, and handles display size,
 * placement, mouse and controller queries. start_sdl passes two process-wide guards, the first
 * starting thread and the single event pump, then fills the SdlWindow record that most of the
 * other functions read or change. release_sdl hands the pump back, so a live record has to be
 * released before another start_sdl can succeed. Full-screen and capture state is kept in the
 * record, not asked of SDL.
 */
#include "gfx/window.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include <SDL.h>
#include <fmt/format.h>

#include "common/fatal.h"
#include "core/once_cell.h"
#include "core/options.h"
#include "gfx/systext.h"
#include "platform/process.h"

namespace zuk::run {

namespace {

// SDL's state is not thread-safe: the first thread that starts it is the
// only one allowed to.
OnceCell<std::thread::id> sdl_thread;

// SDL has one event queue; two pumps would steal each other's events.
std::atomic<bool> pump_exists{false};

void set_gl_attribute(SDL_GLattr attribute, const char* name, int value) {
  if (SDL_GL_SetAttribute(attribute, value) != 0) {
    fatal(fmt::format("couldn't set attribute {}: {}", name, SDL_GetError()));
  }
}

// Zero, negative and NaN input all fail the first comparison and give 0. The upper test precedes
// the cast because converting a double outside the range of uint32_t is undefined behaviour;
// 4294967294.6 rounds to 4294967295 and saturates.
uint32_t round_saturated_u32(double value) {
  if (!(value > 0)) return 0;
  const double rounded = std::round(value);
  if (rounded >= 4294967295.0) return UINT32_MAX;
  return uint32_t(rounded);
}

int sdl_touchpad_count(SDL_GameController* controller) { return SDL_GameControllerGetNumTouchpads(controller); }

}  // namespace

SdlStartSettings sdl_start_settings() {
  return SdlStartSettings{.player = player_setting(),
                          .hidden = hidden_setting(),
                          .hidden_full = platform::environment_value("ZUK_HIDDEN_FULL").has_value(),
                          .windowed = windowed_setting(),
                          .no_controllers = controllers_closed_setting(),
                          .controller_selection = controller_index_setting()};
}

Result<SdlWindow> start_sdl(std::string_view title, uint32_t width, uint32_t height,
                            const SdlStartSettings& settings) {
  // The first caller's id stays in the cell, so a restart from that thread passes the comparison,
  // and a call from another thread gets the error before it touches SDL.
  sdl_thread.set(std::this_thread::get_id());
  if (*sdl_thread.get() != std::this_thread::get_id()) {
    return Error{"SDL can only be started from the game thread"};
  }
  // Controllers keep reporting while the window has no focus.
  SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
  if (SDL_Init(0) != 0) return Error{SDL_GetError()};
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return Error{SDL_GetError()};
  SDL_version linked;
  SDL_GetVersion(&linked);
  const char* driver = SDL_GetCurrentVideoDriver();
  fmt::print("SDL {}.{}.{} ({})\n", linked.major, linked.minor, linked.patch, driver ? driver : "");

  const std::string full_title =
      settings.player > 1 ? fmt::format("{} - PLAYER {}", title, settings.player) : std::string(title);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
  flags |= settings.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_RESIZABLE;
  SDL_Window* window = SDL_CreateWindow(full_title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        int(std::min<uint32_t>(width, INT32_MAX)),
                                        int(std::min<uint32_t>(height, INT32_MAX)), flags);
  if (window == nullptr) return Error{SDL_GetError()};

  // exchange tests and claims the pump in one step. On this failure the flag stays set, since it
  // belongs to a record that is already live; the next failure path clears it because the claim is
  // then its own.
  if (pump_exists.exchange(true)) {
    SDL_DestroyWindow(window);
    return Error{"an event pump already exists"};
  }
  if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) {
    pump_exists.store(false);
    SDL_DestroyWindow(window);
    return Error{SDL_GetError()};
  }

  SdlWindow sdl;
  // A controller subsystem that fails to start is no error: the flag stays false and the pump
  // opens no controllers.
  sdl.game_controller_subsystem = !settings.no_controllers && SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
  sdl.event_clock_start = std::chrono::steady_clock::now();
  sdl.window = window;
  sdl.hidden = settings.hidden;
  sdl.controller_selection = settings.controller_selection;
  sdl.touchpad_count = &sdl_touchpad_count;
  const bool full_screen = settings.hidden ? settings.hidden_full : !settings.windowed;
  if (full_screen) toggle_full_screen(sdl);
  return sdl;
}

void release_sdl(SdlWindow& sdl) {
  for (SDL_GameController* controller : sdl.controllers) SDL_GameControllerClose(controller);
  sdl.controllers.clear();
  if (sdl.game_controller_subsystem) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  sdl.game_controller_subsystem = false;
  // The pump flag is cleared only together with a live window, so releasing one record twice
  // cannot free a pump that another record has since claimed.
  if (sdl.window != nullptr) {
    SDL_DestroyWindow(sdl.window);
    sdl.window = nullptr;
    pump_exists.store(false);
  }
}

Result<void*> create_gl_context(SDL_Window* window, bool desktop) {
  // SDL reads these attributes when it creates the context, so they are set first. The minor
  // version is 1 in both cases, for 2.1 and 1.1.
  set_gl_attribute(SDL_GL_CONTEXT_MAJOR_VERSION, "SDL_GL_CONTEXT_MAJOR_VERSION", desktop ? 2 : 1);
  set_gl_attribute(SDL_GL_CONTEXT_MINOR_VERSION, "SDL_GL_CONTEXT_MINOR_VERSION", 1);
  set_gl_attribute(SDL_GL_CONTEXT_PROFILE_MASK, "SDL_GL_CONTEXT_PROFILE_MASK",
                   desktop ? SDL_GL_CONTEXT_PROFILE_COMPATIBILITY : SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (context == nullptr) return Error{SDL_GetError()};
  text_context_made(context);
  return static_cast<void*>(context);
}

DisplaySize scaled_display_size(int32_t mode_width, int32_t mode_height, double ratio) {
  // A portrait mode gives the same result as a landscape one: 1080 x 1920 at ratio 2.0 becomes
  // 3840 x 2160.
  const int32_t longer = std::max({mode_width, mode_height, 1});
  const int32_t shorter = std::max(std::min(mode_width, mode_height), 1);
  return {round_saturated_u32(longer * ratio), round_saturated_u32(shorter * ratio)};
}

DisplaySize drawable_size(const SdlWindow& sdl) {
  int display = SDL_GetWindowDisplayIndex(sdl.window);
  if (display < 0) display = 0;
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(display, &mode) != 0) return {960, 640};
  int drawable_width = 0;
  int drawable_height = 0;
  SDL_GL_GetDrawableSize(sdl.window, &drawable_width, &drawable_height);
  int window_width = 0;
  int window_height = 0;
  SDL_GetWindowSize(sdl.window, &window_width, &window_height);
  // The widths alone give the ratio for both sides: a window 1280 wide with a drawable of 2560
  // gives 2.0. A zero width falls back to 1.0, which avoids a division by zero and a display
  // scaled to nothing.
  const double ratio = drawable_width == 0 || window_width == 0 ? 1.0 : double(drawable_width) / window_width;
  return scaled_display_size(mode.w, mode.h, ratio);
}

void toggle_full_screen(SdlWindow& sdl) {
  FullScreenPlacement& placement = sdl.full_screen;
  if (placement.on == 1) {
    placement.on = 0;
    SDL_SetWindowBordered(sdl.window, SDL_TRUE);
    SDL_SetWindowSize(sdl.window, placement.saved_width, placement.saved_height);
    SDL_SetWindowPosition(sdl.window, placement.saved_x, placement.saved_y);
    return;
  }
  const int display = SDL_GetWindowDisplayIndex(sdl.window);
  SDL_Rect bounds;
  if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0) {
    fmt::print("window: no display bounds, full screen switch skipped\n");
    return;
  }
  // Saved before the border and size change, because afterwards SDL would report the full-screen
  // values. The early return above leaves both the record and the window as they were.
  SDL_GetWindowPosition(sdl.window, &placement.saved_x, &placement.saved_y);
  SDL_GetWindowSize(sdl.window, &placement.saved_width, &placement.saved_height);
  placement.on = 1;
  SDL_SetWindowBordered(sdl.window, SDL_FALSE);
  // One pixel taller than the display, so that the window manager does not
  // take it for an exclusive full-screen window.
  SDL_SetWindowSize(sdl.window, bounds.w, bounds.h + 1);
  SDL_SetWindowPosition(sdl.window, bounds.x, bounds.y);
}

void set_mouse_capture(SdlWindow& sdl, bool capture) {
  if (uint8_t(capture) == sdl.mouse_captured) return;
  // Recorded before the hidden check, so that a hidden run still tracks the state and logs a
  // change once, not on every call.
  sdl.mouse_captured = uint8_t(capture);
  if (sdl.hidden) {
    if (platform::environment_value("ZUK_INPUTLOG").has_value()) {
      fmt::print("input: mouse would be {}\n", capture ? "captured" : "let go");
    }
    return;
  }
  SDL_SetRelativeMouseMode(capture ? SDL_TRUE : SDL_FALSE);
  if (!capture) {
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(sdl.window, &width, &height);
    SDL_WarpMouseInWindow(sdl.window, width / 2, height / 2);
  }
}

uint64_t count_attached_controllers(const SdlWindow& sdl) {
  uint64_t attached = 0;
  for (SDL_GameController* controller : sdl.controllers) {
    if (SDL_GameControllerGetAttached(controller) == SDL_TRUE) ++attached;
  }
  return attached;
}

ControllerFamily controller_family_of(SDL_GameController* controller) {
  const char* name = SDL_GameControllerName(controller);
  const uint16_t vendor = SDL_GameControllerGetVendor(controller);
  const uint16_t product = SDL_GameControllerGetProduct(controller);
  // SDL gives 0 for a vendor or product it does not know; it is passed on as empty so that 0 is
  // not taken for a real id.
  return family_from_controller_name(name ? std::optional<std::string_view>(name) : std::nullopt,
                                     vendor ? std::optional<uint16_t>(vendor) : std::nullopt,
                                     product ? std::optional<uint16_t>(product) : std::nullopt);
}

int32_t warp_coordinate(float value) {
  if (std::isnan(value)) return 0;
  const float rounded = std::round(value);
  // 2147483647 has no exact float and becomes 2147483648.0f, so this catches everything from 2^31
  // up; the next float below, 2147483520, fits. NaN is handled earlier because it would fail both
  // comparisons and reach the cast.
  if (rounded >= 2147483647.0f) return INT32_MAX;
  if (rounded <= -2147483648.0f) return INT32_MIN;
  return int32_t(rounded);
}

void warp_mouse(const SdlWindow& sdl, float x, float y) {
  SDL_WarpMouseInWindow(sdl.window, warp_coordinate(x), warp_coordinate(y));
}

}  // namespace zuk::run
