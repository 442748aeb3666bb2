#pragma once

// The window and the OpenGL ES layer: what the rest of the runtime asks of
// them so far.

#include <cstdint>
#include <optional>
#include <string_view>

#include "gfx/gfx_state.h"

struct Cpu;

namespace zuk::run {

struct RuntimeState;
class OsFunctionTable;

GfxState new_gfx_state();

// The number of frames presented so far; 0 without a window.
uint64_t current_frame(const RuntimeState& state);

// The frames presented so far; nothing while no window exists.
std::optional<uint64_t> window_frames_presented(const RuntimeState& state);

// The GL import handler.
// TODO: serves no name until the OpenGL ES layer exists.
bool handle_gl_call(RuntimeState& state, Cpu& cpu, std::string_view name);
const OsFunctionTable& gl_functions();

// The "glcheck:" line of the exit report under ZUK_GLCHECK, with the GL
// layer's glcheck_right and glcheck_wrong.
void print_gl_check_report();

// The window's lines of the exit report: frames presented and in-between
// frames, when a window exists.
void print_gfx_report(const RuntimeState& state);

}  // namespace zuk::run
