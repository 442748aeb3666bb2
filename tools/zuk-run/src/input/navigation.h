#pragma once

// Menu navigation and the native quit dialog: the one cursor step per axis
// that every menu cursor follows, its press-and-repeat timing, and the
// "Quit game?" panel of the title screen with its "Yes" and "No" buttons.
//
// Contract: game thread, inside the dispatcher's frame with the input
// state locked; nothing here locks it again. The dialog keeps its state in
// InputState. Its "Yes" sets the window's quit flag once its fade-out has
// run, and the run loop then stops as after a window close; without a
// window "Yes" only closes the dialog.

#include <cstdint>
#include <optional>
#include <vector>

#include "gfx/gfx_overlay.h"
#include "input/input_state.h"
#include "input/screen_input_frame.h"
#include "screens/prompt_badges.h"

namespace zuk::run {

struct RuntimeState;

// One step per axis, each -1, 0 or +1, from the arrow keys, W A S D, the
// D-pad and the left stick beyond 0.6 (centred while stick_latch is set).
// Opposite inputs cancel.
NavDirection menu_direction(const InputState& state);

// A direction after the press-and-repeat timing.
struct NavStep {
  NavDirection direction;
  // The direction acts this frame.
  bool acts = false;
  // It acts because it changed, not because it repeats.
  bool new_press = false;
};

inline constexpr double NAV_FIRST_REPEAT = 0.22;
inline constexpr double NAV_REPEAT = 0.055;

// The repeat after one that was due at `due` and acted at `now`: 0.055 s
// on, on the steady beat, or 0.055 s after now when the beat has fallen
// behind (a stalled frame), so that a stall gives one step, not a burst
// of catching-up steps one per frame.
double next_repeat_time(double due, double now);

// menu_direction with the repeat timing: a direction that differs from
// nav_dir acts at once and again 0.22 s later, then every 0.055 s; no
// direction clears nav_dir, so the next push acts at once. A new press
// hides the pointer.
NavStep timed_menu_direction(InputState& state, double now);

// The dialog's rectangles on the 480 x 320 screen.
inline constexpr ScreenRect QUIT_PANEL{130, 104, 220, 108};
inline constexpr ScreenRect QUIT_YES_BUTTON{148, 172, 82, 26};
inline constexpr ScreenRect QUIT_NO_BUTTON{250, 172, 82, 26};

// The fade of the dialog's opening and closing, in seconds.
inline constexpr double QUIT_FADE = 0.2;

// What the title screen's back press does: opens the dialog with "No"
// selected; the caller runs handle_quit_dialog in the same frame.
void open_quit_dialog(InputState& state, double now);

// One frame of the open dialog; none while it is closed. `frame` is the
// number its log lines carry, `now` the dispatcher's clock.
std::optional<ScreenInputFrame> handle_quit_dialog(RuntimeState& runtime, InputState& state, uint64_t frame,
                                                    double now);

// The dialog's own commands at opacity `a`, before its hint column.
std::vector<OverlayCmd> quit_dialog_panel_items(float a);

}  // namespace zuk::run
