#pragma once

// The Steam controller state the event pump keeps, and the keyboard, mouse
// and controller trace that ZUK_KBM_TRACE switches on (exactly "1", read
// once at the first trace call). Everything runs inside one pass of the
// pump on the game thread, with the pass's time `now`: seconds on the
// window's event clock.

#include <cstdint>
#include <optional>
#include <string_view>

union SDL_Event;

namespace zuk::run {

struct SdlWindow;
struct SteamKbmFilter;

// An axis event of a Steam controller: traces the change between centred
// and off centre.
void steam_kbm_note_axis(SteamKbmFilter& filter, uint32_t axis, int16_t value, double now);
// A trackpad event of a Steam controller: state 1 finger down, 2 motion,
// 0 finger up.
void steam_kbm_note_trackpad(SteamKbmFilter& filter, int32_t trackpad, int32_t finger, uint32_t state, double now);

// Whether the input is Steam-layout input of a controller and is dropped:
// never, so every input is kept.
bool steam_kbm_drop_key(SdlWindow& sdl, uint32_t scancode, bool down);
bool steam_kbm_drop_mouse_button(SdlWindow& sdl, bool right, bool down);
bool steam_kbm_drop_wheel(SdlWindow& sdl);

// A raw event of the pass, before it is converted: keys, mouse buttons and
// the wheel are traced.
void kbm_trace_event(const SDL_Event& event, double now);
// A button press of a Steam controller, by its instance id.
void kbm_trace_controller(double now, int32_t controller, uint32_t button);
// The right trackpad's motion summed over the pass.
void kbm_trace_right_trackpad(float dx, float dy, double now);
// A controller opened after it was connected.
void kbm_trace_trackpad_count(int32_t controller, int32_t touchpads);

// The symbolic name of an SDL scancode, as trace lines write it (Return,
// KpEnter, LShift, Num1); none for a number that is no scancode.
std::optional<std::string_view> scancode_symbol(uint32_t scancode);

}  // namespace zuk::run
