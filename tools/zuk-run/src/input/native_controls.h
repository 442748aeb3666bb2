#pragma once

// The input of the native-control screens (the merchant pages, the keypad,
// the memo, chapter-end and message screens): keys, buttons, the wheel, the
// mouse and the pointer turned into one queued ScreenRequest per frame,
// the merchant selection and the keypad cursor moved where the screens
// allow it, digits typed on the keypad, and the hovered round button.
//
// Contract: game thread, inside the dispatcher's frame with the input
// state locked. Requests only go into the screen request queue; the
// screens' own hooks carry them out inside the game's calls.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "input/input_state.h"
#include "input/navigation.h"
#include "screens/screen_requests.h"

struct Cpu;

namespace zuk::run {

struct RuntimeState;

// The native screen that is up, as the handler needs it.
struct NativeScreen {
  // The name its log lines carry.
  std::string_view name;
  ScreenControls controls;
  // The controls are the keypad's: Backspace clears there instead of
  // leaving.
  bool keypad = false;
  // The merchant's menu or question page.
  bool menu_page = false;
};

// The merchant's, else the keypad's, else the memo's, chapter end's or
// message screen's; none when no such screen shows controls.
std::optional<NativeScreen> current_native_screen(const RuntimeState& runtime, uint64_t frame);

// The first button in list order that holds the point: the disc and its
// label panel below it, or only the disc's circle and the panel for a
// button whose highlight covers its panel.
std::optional<RoundButton> controls_button_at(const std::vector<RoundButton>& buttons, float x, float y);

// One frame of the screen that is up.
ScreenInputFrame handle_native_controls(RuntimeState& runtime, Cpu& cpu, InputState& state, uint64_t frame,
                                         double now);

// One frame with the given screen (none: only the notices).
ScreenInputFrame native_controls_frame(RuntimeState& runtime, InputState& state, uint64_t frame, double now,
                                        const std::optional<NativeScreen>& screen);

// The row the merchant's menu and question pages show as selected, and
// the keypad's selected key cell (0 to 11), as the merchant and keypad
// screens keep them.
uint64_t shop_row_cursor();
void set_shop_row_cursor(uint64_t row);
uint64_t keypad_key_cursor();
void set_keypad_key_cursor(uint64_t cell);

}  // namespace zuk::run
