/*
 * Turns held keys, the D-pad and the left stick into one step per axis, times the repeats of a
 * held direction, and runs the quit dialog. The dialog is a small state machine in InputState:
 * opening sets quit_dialog_state to 0, "Yes" sets it to 1, and the end of the fade-out sets it to
 * 2, which means closed. Both fades are computed from quit_dialog_since, so whatever flips
 * quit_dialog_shown must stamp that time as well. Input is read only while the dialog is shown;
 * the decision is carried out when the fade-out ends.
 */
#include "input/navigation.h"

#include <algorithm>
#include <string_view>

#include "audio/sound.h"
#include "gfx/gfx.h"
#include "gfx/gfx_state.h"
#include "gfx/systext.h"
#include "input/bindings.h"
#include "input/input.h"

namespace zuk::run {

namespace {

// SDL scancodes of the cursor keys.
constexpr uint32_t KEY_A = 4, KEY_D = 7, KEY_S = 22, KEY_W = 26;
constexpr uint32_t KEY_RIGHT = 79, KEY_LEFT = 80, KEY_DOWN = 81, KEY_UP = 82;

// One arm of the direction: the keys or the D-pad button, else the stick
// beyond the step threshold.
int32_t arm(const InputState& state, uint32_t arrow, uint32_t letter, uint32_t dpad, bool stick_beyond) {
  if (key_active(state, arrow) || key_active(state, letter) || button_active(state, dpad)) return 1;
  return stick_beyond ? 1 : 0;
}

// The left and top edges belong to the rectangle, the right and bottom ones do not: the "Yes"
// button holds x from 148 up to, but not including, 230.
bool inside(const ScreenRect& r, float x, float y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

// Which button holds the point: true "Yes", false "No".
std::optional<bool> button_under(float x, float y) {
  if (inside(QUIT_YES_BUTTON, x, y)) return true;
  if (inside(QUIT_NO_BUTTON, x, y)) return false;
  return std::nullopt;
}

// Reads and clears in one go, so a hover or click is acted on in one frame only.
FlaggedPoint take_point(FlaggedPoint& point) {
  const FlaggedPoint taken = point;
  point = {};
  return taken;
}

// The fade-out counts as done within a float's step of its end.
constexpr double FADE_DONE = 1.0 - 0x1p-25;

constexpr Rgb DIM{0.03f, 0.07f, 0.07f};
constexpr Rgb EDGE{0.47f, 0.74f, 0.74f};
constexpr Rgb MARK{0.7f, 0.94f, 0.93f};
constexpr Rgb WRITING{0.93f, 0.95f, 0.94f};
constexpr Rgb BUTTON_FILL{0.09f, 0.17f, 0.17f};

Rgba with_alpha(Rgb c, float a) { return {c.r, c.g, c.b, a}; }

void box(std::vector<OverlayCmd>& list, float x, float y, float w, float h, Rgba colour) {
  list.push_back(FilledBox{x, y, w, h, colour});
}

// Centres horizontally only: a text 40 wide around 240 starts at 220. The y is passed on
// unchanged.
void centred_text(std::vector<OverlayCmd>& list, std::string_view text, float size, float centre_x, float y,
                  Rgba colour) {
  list.push_back(GdiText{size, centre_x - text_width(text, size) / 2, y, colour, std::string(text)});
}

// The four edge strips lie inside the rectangle, so the outline never reaches past the area that
// takes clicks: for "Yes" the bottom strip starts at 172 + 26 - 0.8 = 197.2.
void button_items(std::vector<OverlayCmd>& list, const ScreenRect& b, std::string_view label, float a) {
  constexpr float EDGE_WIDTH = 0.8f;
  box(list, b.x, b.y, b.w, b.h, with_alpha(BUTTON_FILL, 0.9f * a));
  const Rgba edge = with_alpha(EDGE, 0.85f * a);
  box(list, b.x, b.y, b.w, EDGE_WIDTH, edge);
  box(list, b.x, b.y + b.h - EDGE_WIDTH, b.w, EDGE_WIDTH, edge);
  box(list, b.x, b.y, EDGE_WIDTH, b.h, edge);
  box(list, b.x + b.w - EDGE_WIDTH, b.y, EDGE_WIDTH, b.h, edge);
  centred_text(list, label, 18, b.x + b.w / 2, b.y + b.h / 2, with_alpha(WRITING, a));
}

// Leaves quit_dialog_state at the 0 set on opening, so the end of the fade-out closes the dialog
// without touching the window.
void close_with_no(InputState& state, uint64_t frame, double now) {
  input_log_format("menu: quit dialog closed (No), frame {}", frame);
  queue_ui_sound("ui_back");
  state.quit_dialog_shown = false;
  state.quit_dialog_since = now;
}

// Only records the decision; handle_quit_dialog sets the window's flag after the fade-out.
void quit(InputState& state, uint64_t frame, double now) {
  input_log_format("menu: quit (Yes), frame {}", frame);
  queue_ui_sound("ui_select");
  state.quit_dialog_state = 1;
  state.quit_dialog_shown = false;
  state.quit_dialog_since = now;
}

// Selection, actions and the decision of a frame in which the dialog
// stands or fades in.
void read_dialog_input(InputState& state, uint64_t frame, double now) {
  // Remembered so that the highlight sound is queued at most once a frame, and not at all when
  // keys and pointer cancel each other out.
  const bool start = state.quit_dialog_yes;
  const NavDirection d = menu_direction(state);
  // Acts only when the horizontal direction changes, so a held key does not repeat. Left selects
  // "Yes" because that button stands on the left.
  if (d.dx != 0 && d.dx != state.nav_dir.dx) {
    state.quit_dialog_yes = d.dx < 0;
    state.pointer_shown = false;
  }
  state.nav_dir = d;
  const FlaggedPoint hover = take_point(state.pointer_move_notice);
  if (hover.set != 0) {
    // Runs after the keys, so a hover over a button wins in the same frame. A hover elsewhere
    // keeps the selection.
    if (std::optional<bool> yes = button_under(hover.x, hover.y)) state.quit_dialog_yes = *yes;
  }
  const FlaggedPoint click = take_point(state.click_notice);
  const std::optional<bool> clicked = click.set != 0 ? button_under(click.x, click.y) : std::nullopt;
  if (state.quit_dialog_yes != start) queue_ui_sound("ui_highlight");

  // Both latches are updated before either result is used, since the decisions below return early.
  // Leaving outranks confirming: with both pressed in one frame the dialog closes with "No".
  const bool confirm = latch_action(state, "confirm", binding_active(state, binding(Binding::Confirm)));
  const bool back = latch_action(state, "back", binding_active(state, binding(Binding::Back)));
  if (back) return close_with_no(state, frame, now);
  const bool right_click = state.right_click;
  state.right_click = false;
  if (right_click) return close_with_no(state, frame, now);
  if (confirm) return state.quit_dialog_yes ? quit(state, frame, now) : close_with_no(state, frame, now);
  // A click decides by the button it hit, not by the selection; a click beside both buttons does
  // nothing.
  if (clicked) return *clicked ? quit(state, frame, now) : close_with_no(state, frame, now);
}

}  // namespace

// Down and right are positive. Holding left and right together gives 1 - 1 = 0 on that axis,
// leaving the other axis free.
NavDirection menu_direction(const InputState& state) {
  const XY stick = state.stick_latch ? XY{} : state.left_stick;
  const int32_t right = arm(state, KEY_RIGHT, KEY_D, BUTTON_DPAD_RIGHT, stick.x > MENU_STICK_STEP);
  const int32_t left = arm(state, KEY_LEFT, KEY_A, BUTTON_DPAD_LEFT, stick.x < -MENU_STICK_STEP);
  const int32_t down = arm(state, KEY_DOWN, KEY_S, BUTTON_DPAD_DOWN, stick.y > MENU_STICK_STEP);
  const int32_t up = arm(state, KEY_UP, KEY_W, BUTTON_DPAD_UP, stick.y < -MENU_STICK_STEP);
  return {right - left, down - up};
}

// Due at 10.000 and acted at 10.010 gives 10.055, on the beat. Acted at 10.300 after a stall,
// 10.055 is already past, so the next is 10.355.
double next_repeat_time(double due, double now) {
  const double next = due + NAV_REPEAT;
  return next > now ? next : now + NAV_REPEAT;
}

// A press at 1.000 acts at once and is due again at 1.220; a frame at 1.230 acts and sets 1.275. A
// change on either axis counts as a new press and restarts the long delay.
NavStep timed_menu_direction(InputState& state, double now) {
  const NavDirection d = menu_direction(state);
  NavStep step{d, false, false};
  if (d.dx == 0 && d.dy == 0) {
    state.nav_dir = {};
    return step;
  }
  if (d.dx != state.nav_dir.dx || d.dy != state.nav_dir.dy) {
    step.acts = step.new_press = true;
    state.nav_repeat_at = now + NAV_FIRST_REPEAT;
    state.pointer_shown = false;
  } else if (now >= state.nav_repeat_at) {
    step.acts = true;
    state.nav_repeat_at = next_repeat_time(state.nav_repeat_at, now);
  }
  state.nav_dir = d;
  return step;
}

void open_quit_dialog(InputState& state, double now) {
  state.quit_dialog_since = now;
  state.quit_dialog_yes = false;
  state.quit_dialog_shown = true;
  state.quit_dialog_state = 0;
  // The dialog is handled in the same frame it opens, so a click left over from before must not
  // reach its buttons.
  state.click_notice = {};
}

// Items are appended from back to front: screen dimming, panel, edges, corner marks, then texts
// and buttons.
std::vector<OverlayCmd> quit_dialog_panel_items(float a) {
  std::vector<OverlayCmd> list;
  const ScreenRect& p = QUIT_PANEL;
  box(list, 0, 0, 480, 320, with_alpha(DIM, 0.66f * a));
  box(list, p.x, p.y, p.w, p.h, with_alpha(DIM, 0.95f * a));
  const Rgba edge = with_alpha(EDGE, 0.9f * a);
  // The edges repeat QUIT_PANEL's numbers: 211.2 + 0.8 = 212 = 104 + 108, and 349.2 + 0.8 = 350 =
  // 130 + 220. A change to the panel needs these and the marks changed too.
  box(list, 130, 104, 220, 0.8f, edge);
  box(list, 130, 211.2f, 220, 0.8f, edge);
  box(list, 130, 104, 0.8f, 108, edge);
  box(list, 349.2f, 104, 0.8f, 108, edge);
  // Corner marks: a bar and a stub at each corner.
  const Rgba mark = with_alpha(MARK, a);
  constexpr ScreenRect MARKS[] = {{130, 104, 8, 2}, {130, 104, 2, 5}, {342, 104, 8, 2}, {348, 104, 2, 5},
                                  {130, 210, 8, 2}, {130, 207, 2, 5}, {342, 210, 8, 2}, {348, 207, 2, 5}};
  for (const ScreenRect& m : MARKS) box(list, m.x, m.y, m.w, m.h, mark);
  centred_text(list, "QUIT", 16, 240, 120, mark);
  box(list, 144, 131, 192, 0.8f, with_alpha(MARK, 0.5f * a));
  centred_text(list, "Quit game?", 22, 240, 150, with_alpha(WRITING, a));
  button_items(list, QUIT_YES_BUTTON, "Yes", a);
  button_items(list, QUIT_NO_BUTTON, "No", a);
  return list;
}

std::optional<ScreenInputFrame> handle_quit_dialog(RuntimeState& runtime, InputState& state, uint64_t frame,
                                                    double now) {
  if (state.quit_dialog_state == 2) return std::nullopt;
  // Opacity is fixed before input is read, so the frame that takes the decision still draws the
  // opening's value and the fade-out shows from the next frame.
  const double f = std::clamp((now - state.quit_dialog_since) / QUIT_FADE, 0.0, 1.0);
  const float a = float(state.quit_dialog_shown ? f : 1 - f);

  if (!state.quit_dialog_shown && f >= FADE_DONE) {
    if (state.quit_dialog_state == 1) {
      if (GfxWindow* window = window_of(runtime)) window->sdl.closed = 1;
    }
    // This frame already returns without the panel; later calls return none until the dialog is
    // opened again. Taps still queued are dropped with it.
    state.quit_dialog_state = 2;
    state.pending_taps.clear();
    return notices_frame(runtime, now, INPUT_MODE_OTHER);
  }
  // Input during the fade-out is not read, so a second press cannot change the decision.
  if (state.quit_dialog_shown) read_dialog_input(state, frame, now);

  ScreenInputFrame out;
  out.items = quit_dialog_panel_items(a);
  const std::vector<ControlHint> hints = {{0, 0, "lr"}, {3, 0, ""}, {5, 0, ""}};
  for (const OverlayCmd& cmd : prompt_row_items(state.controller_scheme, hints, 4, 316)) {
    out.items.push_back(overlay_cmd_with_alpha(cmd, a));
  }
  // The selection shows only above half opacity: from just after 0.1 s into the opening until 0.1
  // s into the closing.
  if (a > 0.5f) out.selection = state.quit_dialog_yes ? QUIT_YES_BUTTON : QUIT_NO_BUTTON;
  append_notices(out, runtime, now);
  return out;
}

}  // namespace zuk::run
