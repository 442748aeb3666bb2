#include "input/steam_kbm.h"

namespace zuk::run {

void steam_kbm_note_axis(SdlWindow& sdl, uint32_t axis, int16_t value, double now) {
  (void)sdl;
  (void)axis;
  (void)value;
  (void)now;
}

void steam_kbm_note_trackpad(SdlWindow& sdl, uint32_t touchpad, uint32_t finger, uint32_t phase, double now) {
  (void)sdl;
  (void)touchpad;
  (void)finger;
  (void)phase;
  (void)now;
}

bool steam_kbm_drop_key(SdlWindow& sdl, uint32_t scancode, bool down) {
  (void)sdl;
  (void)scancode;
  (void)down;
  return false;
}

bool steam_kbm_drop_mouse_button(SdlWindow& sdl, bool right, bool down) {
  (void)sdl;
  (void)right;
  (void)down;
  return false;
}

bool steam_kbm_drop_wheel(SdlWindow& sdl) {
  (void)sdl;
  return false;
}

void kbm_trace_event(const SDL_Event& event, double now) {
  (void)event;
  (void)now;
}

void kbm_trace_controller(const SDL_Event& event) { (void)event; }

void kbm_trace_right_trackpad(float dx, float dy) {
  (void)dx;
  (void)dy;
}

void kbm_trace_trackpad_count(int32_t touchpads) { (void)touchpads; }

}  // namespace zuk::run
