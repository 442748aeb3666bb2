/*
 * Runs one input pass under the input state's lock. dispatch_input decides from recent guest
 * function stamps whether gameplay or a screen owns the input, feeds window and scripted events
 * into the shared InputState, then prunes latches and handles a change of owner. After that the
 * gameplay handler runs in both modes, followed by the screen handler or by the gameplay overlays.
 * The order matters, because the latches must see this pass's releases and the handlers must see
 * the latches. Touches and handlers can run guest code, so the pass checks for a stopped Cpu after
 * them and ends early.
 */
#include "input/dispatch.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/cpu.h"
#include "core/ctl.h"
#include "core/game_callbacks.h"
#include "core/runtime_state.h"
#include "gfx/gfx.h"
#include "input/bindings.h"
#include "input/gameplay.h"
#include "input/hit_tests.h"
#include "input/input.h"
#include "input/input_events.h"
#include "input/input_frame.h"
#include "input/screen_input.h"
#include "input/scripted_input.h"
#include "screens/controls_picture.h"
#include "screens/credit.h"
#include "screens/list_menus.h"
#include "screens/notice.h"
#include "screens/prompt_badges.h"
#include "screens/screen_addresses.h"
#include "screens/screen_overlays.h"
#include "screens/screen_tracking.h"
#include "system/threads.h"
#include "uikit/touch.h"

namespace zuk::run {

namespace {

// A HUD function that skips a frame or two still counts as running.
constexpr uint64_t HUD_FRAMES = 5;
constexpr uint64_t NATIVE_SCREEN_FRAMES = 10;
constexpr uint64_t ACTED_ACTION_FRAMES = 30;

bool stopped(const Cpu& cpu) { return cpu.stop_kind != STOP_NONE; }

void erase_unheld(std::unordered_set<uint32_t>& suppressed, const std::unordered_set<uint32_t>& held) {
  std::erase_if(suppressed, [&](uint32_t code) { return !held.contains(code); });
}

// What was held at a switch counts again once released.
void prune_latches(InputState& state) {
  erase_unheld(state.suppressed_keys, state.held_keys);
  erase_unheld(state.suppressed_buttons, state.held_buttons);
  // The latch clears at 0.4 while a press needs more than 0.5, so a trigger resting at 0.45 stays
  // latched.
  if (state.triggers.left <= TRIGGER_RELEASED) state.left_trigger_latch = false;
  if (state.triggers.right <= TRIGGER_RELEASED) state.right_trigger_latch = false;
  if (!stick_outside_dead_zone(state.left_stick)) state.stick_latch = false;
}

// The switch between gameplay and the screens. False when a guest call
// stopped the Cpu.
bool track_switch(DispatchFrame& f) {
  InputState& state = f.state;
  const bool entering = f.gameplay_up;
  if (entering == state.was_gameplay) {
    if (entering) state.shut_pending.reset();
    return true;
  }
  // Recorded before the guest call below, so a pass that stops there does not run the switch a
  // second time.
  state.was_gameplay = entering;
  if (entering) {
    // A release at the front of the queue is still delivered, so that finger 6 does not stay down;
    // the other queued taps are dropped.
    if (!state.pending_taps.empty() && state.pending_taps.front().phase == uint32_t(TouchPhase::Ended)) {
      const PendingTap release = state.pending_taps.front();
      touch_at_screen_point(f.runtime, f.cpu, 6, TouchPhase::Ended, release.x, release.y);
    }
    state.pending_taps.clear();
    if (stopped(f.cpu)) return false;
  }
  input_log(fmt::format("{} gameplay, frame {}", entering ? "into" : "out of", f.frame));
  // Only gameplay draws the picture: it goes whole, not mid-fade.
  drop_controls_picture();
  // Whatever is down at the switch stays mute until it is let go. Without this, the E that closed
  // a screen would also interact in gameplay.
  state.suppressed_keys = state.held_keys;
  state.suppressed_buttons = state.held_buttons;
  // Compared with the release level, not the press level: a trigger at 0.45 now and squeezed to
  // 0.6 later must not count as a new press.
  state.left_trigger_latch = state.triggers.left > TRIGGER_RELEASED;
  state.right_trigger_latch = state.triggers.right > TRIGGER_RELEASED;
  if (entering) {
    const auto& last = state.last_screen_name;
    if (last && last->size() > 6 && last->starts_with("phone: ")) {
      // Set only on the way from a phone screen into gameplay, where a stick still pushed from
      // paging would otherwise start a walk.
      state.stick_latch = stick_outside_dead_zone(state.left_stick);
    }
    // Makes the aim look already reported, so a right button held through the switch raises no aim
    // until it is released and pressed again.
    if (state.right_held) state.pressed_actions.insert("aim");
  }
  state.last_screen_name.reset();
  state.quit_dialog_state = 2;
  state.right_click = false;
  state.screen_seen = 0;
  if (entering) {
    state.shut_pending.reset();
  } else {
    state.pointer.set = 0;
    state.pointer_shown = false;
  }
  return true;
}

// The action the game's action button offers, when the HUD shows one.
ActionPrompt offered_action(uint64_t frame) {
  ActionPrompt prompt;
  const uint32_t hash = current_action_id.load();
  // A nonzero id alone is not enough; the HUD and the action panel must both have run recently.
  if (!stamp_within(watched_function_stamp(ACTION_SCREEN_FUNCTION), frame, HUD_FRAMES) || hash == 0 ||
      !stamp_within(watched_function_stamp(ACTION_PANEL_FUNCTION), frame, 3)) {
    return prompt;
  }
  if (const auto label = action_label_of(hash)) {
    prompt.label = std::string(label->label);
    prompt.icon_column = int32_t(label->icon_column);
    prompt.icon_row = int32_t(label->icon_row);
    prompt.state = label->flag == 1 ? ActionPrompt::State::Alert : ActionPrompt::State::Normal;
    return prompt;
  }
  // An action without a known label takes its icon from the HUD cell, numbered from 1 in rows of
  // eight: cell 10 gives column 1, row 1. Cell 0 falls back to column 1, row 0.
  const uint8_t cell = screen_cells().hud_icon_cell.load();
  prompt.icon_column = cell == 0 ? 1 : (cell - 1) % 8;
  prompt.icon_row = cell == 0 ? 0 : (cell - 1) / 8;
  prompt.state = ActionPrompt::State::Normal;
  return prompt;
}

// The game runs a cut-in or dialog of its own over the HUD.
bool game_busy(const RuntimeState& runtime, uint64_t frame) {
  const uint32_t object = kept_r0();
  // Must come before the read at the end, which would otherwise use an address near guest zero.
  if (object == 0 || !stamp_within(watched_function_stamp(ACTION_SCREEN_FUNCTION), frame, HUD_FRAMES)) return false;
  if (watched_function_stamp(WATCHED_A9728) > frame) return true;
  return stamp_within(watched_function_stamp(WATCHED_A974C), frame, 3) &&
         runtime.core.memory.read_u8(object + 0xA4) != 0;
}

void publish_gameplay_overlays(DispatchFrame& f) {
  InputState& state = f.state;
  screen_cells().hud_screen_mode.store(1);
  std::vector<OverlayCmd> list;
  // The icon makes way for notices at twice their rate: opacity 0.25 leaves it at half strength,
  // and from 0.5 on it is not drawn.
  const float a = std::max(0.0f, 1.0f - 2.0f * notice_opacity(f.now));
  if (a > 0) list.push_back(IconSprite{13, 2, 38, 38, 128, 192, 64, 64, {0.93f, 0.95f, 0.94f, 0.8f * a}});
  const bool glyphs = state.controller_scheme;
  const GlyphSpec help{.kind = GlyphSpec::Kind::BackButton, .text = {}, .keys = {}};
  for (OverlayCmd& cmd : key_badge_items(glyphs, "F1", help, 32, 50, 16)) list.push_back(std::move(cmd));

  ActionPrompt prompt = offered_action(f.frame);
  const bool busy = game_busy(f.runtime, f.frame);
  // Blanks the prompt of an action already acted on while the game goes on offering it. Acted on
  // at frame 100, it stays blank through frame 130. A different action, no offer or a busy game
  // ends this at once.
  if (state.acted_action) {
    const bool offered = prompt.state != ActionPrompt::State::None;
    if (!offered || current_action_id.load() != state.acted_action->hash || busy ||
        f.frame > state.acted_action->frame + ACTED_ACTION_FRAMES) {
      state.acted_action.reset();
    } else {
      prompt = {};
    }
  }
  const bool hide = busy || controls_picture_shown() || presence_up(native_screens().take, f.frame);
  uint64_t prompt_start = 0;
  uint64_t prompt_end = 0;
  {
    PromptBoxState& box = prompt_box_state();
    std::lock_guard guard(box.lock);
    // The prompt and notice positions are indices into the finished list, with the end exclusive.
    // Items may therefore only be appended after this; an insertion further up would shift them.
    prompt_start = list.size();
    for (OverlayCmd& cmd : prompt_box_items(box, f.now, prompt, hide, glyphs)) list.push_back(std::move(cmd));
    prompt_end = list.size();
  }
  for (OverlayCmd& cmd : draw_controls_picture(f.now, glyphs)) list.push_back(std::move(cmd));
  const uint64_t notices_start = list.size();
  for (OverlayCmd& cmd : draw_notices(f.now, attached_controller_count(f.runtime))) list.push_back(std::move(cmd));
  publish_input_frame(f.runtime, state, std::move(list), notices_start, 0, {}, prompt_start, prompt_end, false);
}

void play_scripted_touches(RuntimeState& runtime, Cpu& cpu, uint64_t frame) {
  // The Cpu is tested before a touch is taken, so touches behind one that stopped it are not
  // consumed in this pass.
  while (!stopped(cpu)) {
    auto touch = take_due_scripted_touch(runtime, frame);
    if (!touch) break;
    touch_at_screen_point(runtime, cpu, touch->finger, touch->phase, touch->x, touch->y);
  }
}

}  // namespace

bool gameplay_owns_input(const RuntimeState& state, uint64_t frame) {
  if (!stamp_within(watched_function_stamp(ACTION_SCREEN_FUNCTION), frame, HUD_FRAMES)) return false;
  const ScreenStamps stamps = screen_stamps(state);
  for (FrameStamp stamp : {stamps.take, stamps.dead, stamps.results, stamps.keypad, stamps.memo,
                           stamps.chapter_end, stamps.message}) {
    // Screens count for 10 frames against the HUD's 5, so one that has just closed keeps gameplay
    // from the input a little longer.
    if (stamp_within(stamp, frame, NATIVE_SCREEN_FRAMES)) return false;
  }
  const ShopSeen shop = shop_screen_seen(frame);
  // A shop that is up with index 7 or more leaves the input to gameplay.
  return !(shop.up && shop.index < 7);
}

void dispatch_input(RuntimeState& runtime, Cpu& cpu, const std::vector<InputEvent>& events) {
  InputStateLock lock;
  InputState& state = lock.state();
  GfxWindow* window = window_of(runtime);
  DispatchFrame f(runtime, cpu, state);
  f.frame = current_frame(runtime);
  f.now = thread_clock_now(runtime);
  run_ctl_commands(runtime, f.frame);
  f.gameplay_up = gameplay_owns_input(runtime, f.frame);
  // Copied before the events change the held sets; copied afterwards, the newly_pressed tests
  // would find no difference.
  state.keys_at_frame_start = state.held_keys;
  state.buttons_at_frame_start = state.held_buttons;
  f.captured = window && window->sdl.mouse_captured != 0;
  f.box = window_letterbox(runtime);
  // The due scripted events of --key= and the console's "key" follow the
  // window's own; without a game area they wait.
  std::vector<InputEvent> pass_events = events;
  if (f.box) {
    std::vector<InputEvent> due = take_due_scripted_events(f.frame, *f.box);
    pass_events.insert(pass_events.end(), due.begin(), due.end());
  }
  for (const InputEvent& event : pass_events) {
    handle_input_event(f, event);
    if (stopped(cpu)) return;
  }
  state.controller_scheme = control_scheme_is_controller(attached_controller_count(runtime));
  play_scripted_touches(runtime, cpu, f.frame);
  // Without a window the events have still updated the state, but nothing is routed or published.
  if (stopped(cpu) || !window) return;
  // Runs before the switch, so releases from this pass lift old latches first and the switch then
  // latches what is still down.
  prune_latches(state);
  if (!track_switch(f)) return;
  MenuCells& menu = menu_cells();
  menu.menu_highlight_menu.store(0);
  menu.menu_highlight_item.store(0);
  // Called outside gameplay too, where it lifts the touch fingers, clears the aim and knife state
  // and updates the mouse capture.
  handle_gameplay_input(runtime, cpu, state, f.frame, f.gameplay_up);
  if (stopped(cpu)) return;
  if (!f.gameplay_up) {
    handle_screen_input(runtime, cpu, state, f.frame);
    return;
  }
  publish_gameplay_overlays(f);
}

}  // namespace zuk::run
