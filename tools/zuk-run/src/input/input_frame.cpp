/*
 * Gathers what the window needs to draw one frame of overlays and the pointer, and stores it
 * there. publish_input_frame builds the fields from the input state, reports a change of the
 * pointer's visibility, stores them and then matches the system cursor to the focus. The report
 * relies on the window still holding the previous frame's fields.
 */
#include "input/input_frame.h"

#include <SDL.h>

#include <fmt/format.h>

#include "core/runtime_state.h"
#include "gfx/gfx.h"
#include "input/hit_tests.h"
#include "platform/process.h"

namespace zuk::run {

// Takes the fields by value so that the overlay list can be moved, not copied, into the window.
void store_input_frame(GfxWindow& window, InputFrameFields fields) {
  window.overlay_cmds = std::move(fields.overlay_cmds);
  window.screen_items_end = fields.screen_items_end;
  window.overlay_screen = fields.overlay_screen;
  window.hidden_range = fields.hidden_range;
  window.selection_default = fields.selection_default;
  window.glyph_style = fields.glyph_style;
  window.pointer_pos = fields.pointer_pos;
  window.track_system_mouse = fields.track_system_mouse;
}

InputFrameFields input_frame_fields(const InputState& state, const std::optional<Letterbox>& box,
                                    std::vector<OverlayCmd> overlays, uint64_t notices_start, uint8_t mode,
                                    SelectionRect selection, uint64_t prompt_start, uint64_t prompt_end,
                                    bool draw_pointer) {
  // Stays empty without a letterbox, since the screen point then has no place in the window.
  std::optional<PointerPosition> pointer;
  if (box && state.pointer.set && draw_pointer && state.pointer_shown && !state.focus_lost) {
    const TouchPoint at = screen_to_window(*box, state.pointer.x, state.pointer.y);
    pointer = PointerPosition{at.x, at.y};
  }
  return {
      .overlay_cmds = std::move(overlays),
      .screen_items_end = notices_start,
      .overlay_screen = mode,
      .hidden_range = {prompt_start, prompt_end},
      .selection_default = selection,
      .glyph_style = uint8_t(state.controller_scheme ? 1 : 0),
      .pointer_pos = pointer,
      .track_system_mouse = uint8_t(state.pointer_placed ? 0 : 1),
  };
}

void publish_input_frame(RuntimeState& runtime, const InputState& state, std::vector<OverlayCmd> overlays,
                         uint64_t notices_start, uint8_t mode, SelectionRect selection, uint64_t prompt_start,
                         uint64_t prompt_end, bool draw_pointer) {
  GfxWindow* window = window_of(runtime);
  // Without a window the overlays are simply dropped.
  if (!window) return;
  InputFrameFields fields = input_frame_fields(state, window_letterbox(runtime), std::move(overlays), notices_start,
                                               mode, selection, prompt_start, prompt_end, draw_pointer);
  // Compares with the last frame, so it has to come before the store. A pointer that merely moves
  // prints nothing.
  if (fields.pointer_pos.has_value() != window->pointer_pos.has_value() &&
      platform::environment_value("ZUK_INPUTLOG").has_value()) {
    fmt::print("input: pointer {}, frame {}\n", fields.pointer_pos ? "shown" : "hidden", current_frame(runtime));
  }
  store_input_frame(*window, std::move(fields));
  SdlWindow& sdl = window->sdl;
  // SDL is called just when the wanted state changes. The record is updated in a hidden run too.
  if (uint8_t(state.focus_lost) != sdl.cursor_shown) {
    sdl.cursor_shown = uint8_t(state.focus_lost);
    // A hidden run leaves the real cursor alone.
    if (!sdl.hidden && sdl.window) SDL_ShowCursor(state.focus_lost ? SDL_ENABLE : SDL_DISABLE);
  }
}

}  // namespace zuk::run
