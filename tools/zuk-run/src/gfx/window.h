#pragma once

// The SDL side of the game window: start-up, the window record with the
// event pump's bookkeeping, placement, mouse capture and controllers.
//
// Everything here runs on the game thread: SDL is started from one thread
// only, and one event pump exists while its record lives.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "gfx/input_event.h"
#include "screens/controls.h"

struct SDL_Window;
struct _SDL_GameController;

namespace zuk::run {

struct TrackpadPoint {
  float x = 0;
  float y = 0;
};

// The Steam controller state the event pump keeps, and the bookkeeping of
// the filter for controllers whose Steam layout also sends keyboard and
// mouse input; its decisions and traces belong to the input side
// (input/steam_kbm.h). The pump's touched pad fingers are touched_pairs,
// its axis flags axis_off_centre, its trackpad_seen trackpad_activity and
// its right_pad_last right_contact with right_last.
struct SteamKbmFilter {
  struct RecentInput {
    // 0 key, 1 mouse button, 2 wheel.
    uint8_t kind = 0;
    uint8_t button = 0;
    uint32_t code = 0;
    double time = 0;
  };
  struct DroppedInput {
    // 0 key, 1 mouse button.
    uint8_t kind = 0;
    uint8_t button = 0;
    uint32_t code = 0;
  };
  struct PadFinger {
    int32_t trackpad = 0;
    int32_t finger = 0;
    bool operator==(const PadFinger&) const = default;
  };
  // Seconds on the event clock.
  std::optional<double> last_controller_activity;
  std::vector<RecentInput> recent_inputs;
  std::vector<DroppedInput> dropped_inputs;
  std::vector<uint32_t> held_buttons;
  uint64_t dropped_count = 0;
  double now = 0;
  uint8_t active = 0;
  // Nothing sets it, so the filter keeps every input.
  uint8_t enabled = 0;
  uint8_t matching_mode = 0;
  // By SDL axis: last seen off centre (sticks) or pressed (triggers).
  // Both are cleared at the start of every pass.
  std::array<bool, 6> axis_off_centre{};
  // Trackpad fingers of Steam controllers seen down.
  std::vector<PadFinger> touched_pairs;
  // Event-clock time of the last use of a trackpad controller's trackpad.
  std::optional<double> trackpad_activity;
  // Trackpads of trackpad controllers with a finger down.
  std::vector<int32_t> touched_trackpads;
  // The right trackpad (1) is being followed from right_last, in SDL's
  // trackpad units.
  bool right_contact = false;
  TrackpadPoint right_last;
};

// The windowed placement full screen returns to.
struct FullScreenPlacement {
  uint32_t on = 0;
  int32_t saved_x = 0;
  int32_t saved_y = 0;
  int32_t saved_width = 0;
  int32_t saved_height = 0;
};

// How many touchpads a controller has. SDL's own answer unless a test
// replaces it: SDL's virtual controllers report none.
using TouchpadCount = int (*)(_SDL_GameController* controller);

// The process-wide settings start_sdl follows.
struct SdlStartSettings {
  uint32_t player = 1;
  bool hidden = false;
  // ZUK_HIDDEN_FULL is present.
  bool hidden_full = false;
  bool windowed = false;
  bool no_controllers = false;
  // 0-based; none selects every controller.
  std::optional<uint32_t> controller_selection;
};

// From the published option settings and the environment.
SdlStartSettings sdl_start_settings();

struct SdlWindow {
  SteamKbmFilter kbm_filter;
  // In opening order.
  std::vector<_SDL_GameController*> controllers;
  std::chrono::steady_clock::time_point event_clock_start;
  SDL_Window* window = nullptr;
  bool game_controller_subsystem = false;
  FullScreenPlacement full_screen;
  // The Enter key whose Alt+Enter switched the placement, until released.
  std::optional<uint32_t> pending_alt_enter;
  uint8_t closed = 0;
  uint8_t mouse_captured = 0;
  uint8_t cursor_shown = 1;
  // Read by set_mouse_capture: a hidden run leaves the real mouse alone.
  bool hidden = false;
  // The position in opening order that --controller= or --player= chose.
  std::optional<uint32_t> controller_selection;
  // The instance id of the controller the selection chose, once one stood
  // at that position: it stays chosen when controllers opened before it
  // go, and the choice is made anew only when it goes itself.
  std::optional<int32_t> selected_controller;
  TouchpadCount touchpad_count = nullptr;
};

// Starts SDL and opens the window; the error is SDL's text, or ours for a
// second pump or a call off the game thread.
Result<SdlWindow> start_sdl(std::string_view title, uint32_t width, uint32_t height,
                            const SdlStartSettings& settings);

// Closes the record's controllers and window and lets a later start_sdl
// make a new pump. The game's window is never closed; tests open several.
void release_sdl(SdlWindow& sdl);

// A new OpenGL context for the window: desktop OpenGL 2.1 in the
// compatibility profile when `desktop`, else OpenGL ES 1.1. A GL attribute
// SDL refuses stops the program; a context SDL cannot make comes back as
// SDL's error text.
Result<void*> create_gl_context(SDL_Window* window, bool desktop);

struct DisplaySize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const DisplaySize&) const = default;
};

// The drawable size of a display mode: larger side first, each side at
// least 1, times the pixel ratio, rounded and saturated.
DisplaySize scaled_display_size(int32_t mode_width, int32_t mode_height, double ratio);

// The size in drawable pixels of the display that holds the window, larger
// side first; 960 x 640 when its mode cannot be read.
DisplaySize drawable_size(const SdlWindow& sdl);

// Between the windowed placement and borderless full screen, one pixel
// taller than the display.
void toggle_full_screen(SdlWindow& sdl);

// Relative mouse motion on or off; letting go puts the pointer at the
// window's centre. Nothing when the state is already `capture`.
void set_mouse_capture(SdlWindow& sdl, bool capture);

// How many opened controllers are still attached.
uint64_t count_attached_controllers(const SdlWindow& sdl);

ControllerFamily controller_family_of(_SDL_GameController* controller);

// A window coordinate as SDL takes it: rounded, saturated to i32.
int32_t warp_coordinate(float value);

// Moves the system mouse to a window position.
void warp_mouse(const SdlWindow& sdl, float x, float y);

// 1 when the last controller input came from a Steam controller with a
// touchpad; read by the gameplay input.
extern std::atomic<uint8_t> steam_trackpad_controller;

// Takes every pending SDL event and gives the ones the input needs, a
// Steam controller's right-trackpad motion first. Also notes a quit
// request in `closed`, switches the placement on Alt+Enter and opens and
// closes controllers as they come and go.
std::vector<InputEvent> pump_events(SdlWindow& sdl);

}  // namespace zuk::run
