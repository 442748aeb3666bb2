#pragma once

// The menu screens: the title and option menus, the list menus, the phone
// pages, the story screen between quick-time events, the radio, the
// credits and unlock screens, and frames with no screen at all. One
// selected item per screen, moved by the pointer, the wheel and the
// navigation direction; confirm, back and the page actions become taps on
// items and corner buttons or row requests for the screens' hooks.
//
// Contract: game thread, inside the dispatcher's frame with the input
// state locked. Taps run guest code on `cpu`; a stop ends the frame.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "input/input_state.h"
#include "input/screen_input_frame.h"
#include "input/screen_view.h"

struct Cpu;

namespace zuk::run {

struct RuntimeState;

// One frame of the screen in `view`; none when the Cpu stopped during a
// tap. Opening the quit dialog hands back the dialog's first frame.
// TODO: publishes only the notices until the menu screens are built.
std::optional<ScreenInputFrame> handle_menu_screen(RuntimeState& runtime, Cpu& cpu, InputState& state,
                                                   uint64_t frame, double now, const ScreenView& view);

}  // namespace zuk::run
