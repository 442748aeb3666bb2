#pragma once

// The filter for controllers whose Steam layout also sends keyboard and
// mouse input, and the ZUK_KBM_TRACE lines of the event pump.
// TODO: notes nothing, traces nothing and keeps every input until the Steam
// controller state exists.

#include <cstdint>

union SDL_Event;

namespace zuk::run {

struct SdlWindow;

void steam_kbm_note_axis(SdlWindow& sdl, uint32_t axis, int16_t value, double now);
// Phase 1 down, 2 motion, 0 up.
void steam_kbm_note_trackpad(SdlWindow& sdl, uint32_t touchpad, uint32_t finger, uint32_t phase, double now);

// Whether the input is Steam-layout input of a controller and is dropped.
bool steam_kbm_drop_key(SdlWindow& sdl, uint32_t scancode, bool down);
bool steam_kbm_drop_mouse_button(SdlWindow& sdl, bool right, bool down);
bool steam_kbm_drop_wheel(SdlWindow& sdl);

void kbm_trace_event(const SDL_Event& event, double now);
void kbm_trace_controller(const SDL_Event& event);
void kbm_trace_right_trackpad(float dx, float dy);
void kbm_trace_trackpad_count(int32_t touchpads);

}  // namespace zuk::run
