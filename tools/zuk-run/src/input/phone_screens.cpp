/*
 * Translates input on the phone pages into request cells and scheduled taps. Lists, floors and
 * note pages are moved by storing a direction, +1 or -1, while closing goes through the tap queue
 * one page at a time. Screens are told apart by their layout: a name prefix marks any phone page,
 * and the map and note pages are compared by pointer. The press-and-repeat state in InputState,
 * nav_dir above all, is shared with the menu navigation, so the note pages keep it up to date
 * themselves.
 */
#include "input/phone_screens.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include <SDL.h>

#include "input/bindings.h"
#include "input/hit_tests.h"
#include "input/input.h"
#include "input/input_events.h"
#include "screens/phone.h"

namespace zuk::run {

namespace {

// The held list arrow steps again this often.
constexpr double ARROW_REPEAT = 0.055;
// The close chain gives up when no new page comes up for this long.
constexpr uint64_t SHUT_CHAIN_FRAMES = 120;

// SDL's keymap is filled when its video starts; before, it knows no key.
uint32_t sdl_key_for_scancode(uint32_t scancode) {
  // The bound is checked before the cast, so a code outside SDL's table never reaches SDL.
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || scancode >= SDL_NUM_SCANCODES) return 0;
  const SDL_Keycode key = SDL_GetKeyFromScancode(SDL_Scancode(scancode));
  // SDL sets this mask bit on keys that have no character, such as the arrows; they count as
  // typing nothing.
  if (key <= 0 || (key & SDLK_SCANCODE_MASK) != 0) return 0;
  return uint32_t(key);
}

// Held in a function so that it is constructed at first use, whatever the order of static
// initialisation.
KeyForScancode& key_lookup() {
  static KeyForScancode lookup;
  return lookup;
}

uint32_t key_character(uint32_t scancode) {
  const KeyForScancode& lookup = key_lookup();
  return lookup ? lookup(scancode) : sdl_key_for_scancode(scancode);
}

// The row's characters are compared byte by byte, so only ASCII can match. Without the 0x80 bound,
// the cast to char could cut a larger code down to a wrong match.
bool types_one_of(uint32_t scancode, std::string_view characters) {
  const uint32_t c = key_character(scancode);
  return c != 0 && c < 0x80 && characters.find(char(c)) != std::string_view::npos;
}

// A floor key: any key the layout gives one of the row's characters, and
// the row's own keys unless the layout gives them the other row's.
bool floor_binding_active(const InputState& state, Binding id, Binding other) {
  const NamedBinding& row = binding(id);
  // First pass: held keys by what they type, wherever they sit on the keyboard.
  for (uint32_t key : state.held_keys) {
    if (key_active(state, key) && types_one_of(key, row.layout_characters)) return true;
  }
  // Second pass: the row's own scancodes. One that types a character of the other row is skipped,
  // or a single key would ask for both floors.
  for (uint32_t key : row.keys.list()) {
    if (key_active(state, key) && !types_one_of(key, binding(other).layout_characters)) return true;
  }
  // The keys are settled above, so they are taken out of a copy and binding_active judges only
  // what else the row binds.
  NamedBinding without_keys = row;
  without_keys.keys = {};
  return binding_active(state, without_keys);
}

bool is_phone_screen(const ScreenLayout* layout) { return layout && layout->name.starts_with("phone: "); }

// Without a selection the hook selects a row before it moves.
bool list_can_move(const std::optional<PhonePageState>& page, int32_t direction) {
  // With 5 rows, down works from row 3 (4 < 5) but not from row 4, and up does not work from row
  // 0.
  if (!page || page->row_count == 0) return false;
  if (!page->selected) return true;
  return direction > 0 ? *page->selected + 1 < page->row_count : *page->selected > 0;
}

// -1 on the list's up arrow, +1 on its down arrow, else 0.
int32_t list_arrow_at(float x, float y) {
  if (!(x >= 50 && x < 84)) return 0;
  if (y >= 56 && y < 70) return -1;
  if (y >= 193 && y < 215) return 1;
  return 0;
}

bool pan_held(const InputState& state, Binding row) { return binding_active(state, binding(row)); }

// Pan with a length of at most 1. Keys take precedence over the stick, and opposite keys cancel;
// right and down together give about 0.71 on each axis, so a diagonal is no faster.
XY map_pan_of(const InputState& state) {
  const float kx = float(pan_held(state, Binding::MapRight)) - float(pan_held(state, Binding::MapLeft));
  const float ky = float(pan_held(state, Binding::MapDown)) - float(pan_held(state, Binding::MapUp));
  if (kx != 0 || ky != 0) {
    const float length = std::hypot(kx, ky);
    return {kx / length, ky / length};
  }
  if (state.stick_latch) return {};
  const XY stick = state.left_stick;
  const float length = std::hypot(stick.x, stick.y);
  // Written so that a stick of NaNs pans nothing.
  if (!(length >= STICK_ACTIVE)) return {};
  // Speed rises from 0 at the edge of the dead zone to full at 0.5 beyond it, so the pan starts
  // without a jump. Lengths above 1 count as 1.
  const float scaled = std::clamp((std::min(length, 1.0f) - STICK_ACTIVE) * 2, 0.0f, 1.0f);
  return {stick.x / length * scaled, stick.y / length * scaled};
}

// The screen must have a back button, as it is dereferenced here; both callers check. Noting the
// page's name lets the chain wait for a different page before it taps again.
void tap_close(InputState& state, const ScreenLayout& screen, uint64_t frame) {
  schedule_tap(state, frame, *screen.back);
  state.shut_pending = ShutPending{screen.name, frame};
}

}  // namespace

void set_key_for_scancode(KeyForScancode lookup) { key_lookup() = std::move(lookup); }

void note_phone_screen_change(InputState& state, const ScreenLayout* previous, const ScreenLayout* next) {
  const ScreenLayout* map = screen_layout("phone: map");
  const bool entering = is_phone_screen(next) && (!previous || next == map);
  // Moves between other phone pages stop here, so a key held across them stays live.
  if (!entering && previous != map) return;
  state.suppressed_keys = state.held_keys;
  state.suppressed_buttons = state.held_buttons;
  // Only what is deflected now is latched; a trigger or stick at rest works at once on the new
  // screen.
  state.left_trigger_latch = state.triggers.left > TRIGGER_RELEASED;
  state.right_trigger_latch = state.triggers.right > TRIGGER_RELEASED;
  state.stick_latch = stick_outside_dead_zone(state.left_stick);
}

bool phone_list_step(InputState&, const ScreenView& view, const NavStep& step, uint64_t frame) {
  const int32_t dy = step.direction.dy;
  if (!phone_list_page(view.layout) || dy == 0) return false;
  if (step.acts && (step.new_press || list_can_move(view.page, dy))) {
    screen_cells().phone_page_request.store(dy);
    input_log_format("menu: items {}, frame {}", dy > 0 ? "down" : "up", frame);
  }
  // True also for a held direction that is between repeats or at the list's end; false when the
  // page is absent or has no rows.
  return view.page && view.page->row_count != 0;
}

void phone_list_arrows(InputState& state, const ScreenView& view, double now) {
  if (!phone_list_page(view.layout)) {
    state.page_repeat.reset();
    return;
  }
  ScreenCells& cells = screen_cells();
  if (state.page_repeat && now >= state.page_repeat->next && state.pointer.set) {
    const int32_t direction = state.page_repeat->direction;
    // Off the arrow nothing steps and the due time stays, so a pointer coming back to the arrow
    // steps at once.
    if (list_arrow_at(state.pointer.x, state.pointer.y) == direction && list_can_move(view.page, direction)) {
      cells.phone_page_request.store(direction);
      state.page_repeat->next = now + ARROW_REPEAT;
    }
  }
  if (state.wheel != 0) {
    // However many notches came, one row a frame.
    const int32_t direction = state.wheel < 0 ? 1 : -1;
    if (list_can_move(view.page, direction)) cells.phone_page_request.store(direction);
    // Cleared even when the list could not move, so notches at the end of a list are not saved up.
    state.wheel = 0;
  }
}

// Writes on every screen, not only on the map, so the last pan and pointer do not linger after the
// map is left.
void phone_map_frame(const InputState& state, const ScreenView& view) {
  const bool on_map = view.layout && view.layout == screen_layout("phone: map");
  const XY pan = on_map ? map_pan_of(state) : XY{};
  map_pan().x.store(pan.x);
  map_pan().y.store(pan.y);
  const bool shown = on_map && state.pointer.set && state.pointer_shown;
  set_pointer_state({uint32_t(shown), state.pointer.x, state.pointer.y});
}

bool phone_floor_and_note(InputState& state, const ScreenView& view, uint64_t frame) {
  if (!view.layout) return false;
  const bool map = view.layout == screen_layout("phone: map");
  if (!map && view.layout != screen_layout("phone: note")) return false;
  bool down = false;
  bool up = false;
  if (map) {
    const NamedBinding& floor_down = binding(Binding::FloorDown);
    const NamedBinding& floor_up = binding(Binding::FloorUp);
    // Both floor latches are read each frame too; the rows are passed crosswise so that each knows
    // which characters belong to the other.
    down = latch_action(state, floor_down.action, floor_binding_active(state, Binding::FloorDown, Binding::FloorUp));
    up = latch_action(state, floor_up.action, floor_binding_active(state, Binding::FloorUp, Binding::FloorDown));
  } else {
    // Both latches are looked at every frame, so each is released in time.
    const bool page_back = latch_binding(state, Binding::PageBack);
    const bool page_on = latch_binding(state, Binding::PageOn);
    const NavDirection d = menu_direction(state);
    const bool changed = d.dx != state.nav_dir.dx || d.dy != state.nav_dir.dy;
    // A held direction turns one page; it must change before it turns another, as there is no
    // timed repeat here.
    down = page_back || (d.dx < 0 && changed);
    up = page_on || (d.dx > 0 && changed);
    state.nav_dir = d;
  }
  // True without a press as well: these two screens keep the menu's own moves out every frame.
  if (!down && !up) return true;
  input_log_format("menu: {} {}, frame {}", map ? "floor" : "note page", up ? "up" : "down", frame);
  state.pointer_shown = false;
  // If both directions come in one frame, up wins.
  screen_cells().phone_arrow_request.store(up ? 1 : -1);
  return true;
}

void phone_shut(InputState& state, const ScreenView& view, uint64_t frame) {
  const ScreenLayout* screen = view.layout;
  if (!is_phone_screen(screen)) {
    state.shut_pending.reset();
    return;
  }
  if (state.shut_pending) {
    // Started at frame 100, the chain is still alive at 220 and given up at 221. Each further tap
    // stores its own frame, so the limit applies to each page, not to the whole chain.
    if (frame > state.shut_pending->frame + SHUT_CHAIN_FRAMES) {
      state.shut_pending.reset();
    } else if (screen->name != state.shut_pending->screen_name && state.pending_taps.empty() && screen->back) {
      tap_close(state, *screen, frame);
    }
  }
  // Where the page buttons are, the close key is one of "back"'s.
  if (screen->previous_page) return;
  // The latch is read before the back button is checked, so it stays current on pages that have
  // none.
  if (latch_binding(state, Binding::Shut) && screen->back) {
    input_log_format("menu: close the phone, frame {}", frame);
    tap_close(state, *screen, frame);
  }
}

}  // namespace zuk::run
