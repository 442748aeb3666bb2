#pragma once

// EAGLContext: the game's OpenGL ES context, which opens the game window,
// and the storage of its colour renderbuffer from the game view's layer.
//
// Contract: game thread only. The window opens once, from the first
// OpenGL ES 1 context or from a CoreGraphics image shown before it, and
// stays with the rotation it opened with. The current context is only
// recorded; the GL layer makes its own context current before every use.

#include <cstdint>
#include <string_view>

#include "objc/objc_state.h"

struct Cpu;

namespace zuk::run {

struct RuntimeState;
struct GfxWindow;

// Opens the game window turned by the interface rotation of the game's
// Info.plist orientation and keeps it in the state; when it cannot open,
// notes "could not open the window: " and the error and gives null. Both
// openings, by the GL context and by a CoreGraphics image shown before it,
// come here: the window never turns again, and the game's GL frames need
// the turn its orientation asks for.
GfxWindow* open_game_window(RuntimeState& state);

// The interface rotation of an Info.plist orientation text: -90 degrees for
// landscape left, 90 for anything else and for no text.
float interface_rotation(std::string_view orientation);

// A frame side in points as the renderbuffer counts it: rounded with halves
// away from zero, saturated to i32, NaN 0.
int32_t frame_extent(float points);

// The storage side: the extent times the render scale, saturated to i32.
int32_t storage_extent(int32_t extent, int32_t scale);

// -initWithAPI: and -initWithAPI:sharegroup:: nil for any API but OpenGL
// ES 1, else the receiver, with the window open.
uint32_t create_gl_window(RuntimeState& state, Cpu& cpu, const HostCall& call);
// +setCurrentContext:: records the context (nil too); YES.
uint32_t set_current_context(RuntimeState& state, Cpu& cpu, const HostCall& call);
// +currentContext.
uint32_t current_context(RuntimeState& state, Cpu& cpu, const HostCall& call);
// -renderbufferStorage:fromDrawable:: storage for the bound renderbuffer
// of the layer's view's size times the render scale; YES.
uint32_t renderbuffer_storage(RuntimeState& state, Cpu& cpu, const HostCall& call);

}  // namespace zuk::run
