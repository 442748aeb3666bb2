#pragma once

// The game window: its record in the runtime state, the render scale and
// the GL import handler.
//
// The window opens once, on the game thread, and is never replaced; only
// frames_presented and the window slot are read from other threads.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"
#include "gfx/gfx_state.h"

struct Cpu;

namespace zuk::run {

struct RuntimeState;
class OsFunctionTable;

GfxState new_gfx_state();

// Test programs only, which run many cases in one process: the graphics
// part's process-wide records outside GfxState (the prompt fades, the drawn
// take buttons, the GL call records and hooks, the text scale) back to how
// the program starts. Game thread, with no GL call running.
void reset_gfx_records_for_tests();

// The window; null before it opens.
GfxWindow* window_of(const RuntimeState& state);

// Puts the window into the state's slot; the game's first window stays
// there for the rest of the process.
void store_window(RuntimeState& state, std::unique_ptr<GfxWindow> window);

// Empties the slot and closes the window's context and SDL window, so that
// a test can open another. The game never closes its window.
void close_window(RuntimeState& state);

// The number of frames presented so far; 0 without a window.
uint64_t current_frame(const RuntimeState& state);

// The frames presented so far; nothing while no window exists.
std::optional<uint64_t> window_frames_presented(const RuntimeState& state);

// The factor the game's renderbuffer is enlarged by, 1 to 8; set once and
// never changed after, nothing while unset.
std::optional<int32_t> render_scale();
// Clamps to 1 to 8 and stores unless already set; start-up seeds it from
// --scale=.
void set_render_scale(int32_t scale);

// The ZUK_WINDOW size: "WxH" split at the first "x", both halves unsigned
// decimal (an optional "+"); 960 x 640 otherwise.
std::pair<uint32_t, uint32_t> window_size_from(const std::optional<std::string>& raw);

// The scale for a display: the height of the largest 3:2 area that fits,
// in 320-row steps rounded up, saturated (NaN gives 0). Not clamped.
int32_t display_render_scale(DisplaySize display);

// The scale open_window chooses: the preset, else the ZUK_RENDER_SCALE
// number, else the display's; clamped to 1 to 8.
int32_t choose_render_scale(std::optional<int32_t> preset, const std::optional<std::string>& raw,
                            DisplaySize display);

// Opens the game window: SDL, the window of ZUK_WINDOW's size, the render
// scale and the OpenGL context, printing the scale and the driver lines.
// The error is SDL's or GL's text.
Result<std::unique_ptr<GfxWindow>> open_window(float rotation_degrees);

// How many opened controllers are still attached; 0 without a window.
uint64_t attached_controller_count(const RuntimeState& state);

// Moves the system mouse to a window position; nothing without a window
// or while it is hidden.
void warp_window_mouse(const RuntimeState& state, float x, float y);

// The window's size in window coordinates, as mouse positions count;
// nothing without a window.
std::optional<std::pair<float, float>> window_size(const RuntimeState& state);

// The GL import handler: the game's gl names. Not handled: names it does
// not serve, and calls a served name declines.
bool handle_gl_call(RuntimeState& state, Cpu& cpu, std::string_view name);
const OsFunctionTable& gl_functions();

// The "glcheck:" line of the exit report under ZUK_GLCHECK, with the GL
// layer's glcheck_right and glcheck_wrong.
void print_gl_check_report();

// The window's lines of the exit report: frames presented and in-between
// frames, when a window exists.
void print_gfx_report(const RuntimeState& state);

}  // namespace zuk::run
