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
#include <span>
#include <string_view>
#include <vector>

#include "input/input_state.h"
#include "input/screen_input_frame.h"
#include "input/screen_view.h"

struct Cpu;

namespace zuk::run {

struct RuntimeState;

// One frame of the screen in `view`; none when the Cpu stopped during a
// tap. Opening the quit dialog hands back the dialog's first frame. The
// items are the prompt row, then the notices.
std::optional<ScreenInputFrame> handle_menu_screen(RuntimeState& runtime, Cpu& cpu, InputState& state,
                                                   uint64_t frame, double now, const ScreenView& view);

// The available item nearest from `from` in the direction: centres more
// than 1 unit ahead, scored by the distance ahead plus twice the distance
// aside; the earlier item wins a tie.
std::optional<ScreenItem> nearest_item_in_direction(std::span<const ScreenItem> items, int32_t dx, int32_t dy,
                                                    const ScreenItem& from);

// The item `step` places from the one labelled `label`, clamped to the
// list; none when the label is missing or the step goes nowhere.
std::optional<ScreenItem> neighbour_item(std::span<const ScreenItem> items, std::string_view label, int32_t step);

// The D-pad arms the prompt row lights for the items: "ud", "lr" or "udlr".
std::string_view navigation_axes(std::span<const ScreenItem> items);

}  // namespace zuk::run
