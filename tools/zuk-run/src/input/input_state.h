#pragma once

// The one record every input handler shares: held keys, buttons and
// sticks, the press latch, and the handlers' own state. Data only; the
// lock, the shared tests and the bindings are in input/bindings.h.

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "screens/screen_tracking.h"

namespace zuk::run {

struct XY {
  float x = 0;
  float y = 0;
};

struct ActedAction {
  uint32_t hash = 0;
  uint64_t frame = 0;
};

// The last warp of the system mouse, in window pixels, with the clock time
// it was made at.
struct PointerWarp {
  double time = 0;
  float x = 0;
  float y = 0;
};

struct PageRepeat {
  int32_t direction = 0;
  double next = 0;
};

// A finger-6 tap step due at a frame, on the 480 x 320 screen. Taps are
// queued as a press and its release, and only into an empty list.
struct PendingTap {
  uint64_t frame = 0;
  // TouchPhase.
  uint32_t phase = 0;
  float x = 0;
  float y = 0;
};

struct LookStick {
  bool active = false;
  float x = 0;
  float y = 0;
};

struct ShutPending {
  std::string_view screen_name;
  uint64_t frame = 0;
};

// A one-shot or valid-flagged point; set/valid is 0 or 1.
struct FlaggedPoint {
  uint32_t set = 0;
  float x = 0;
  float y = 0;
};

struct Triggers {
  float left = 0;
  float right = 0;
};

struct NavDirection {
  int32_t dx = 0;
  int32_t dy = 0;
};

// Fields in record order. Names are views of static tables.
struct InputState {
  std::optional<ActedAction> acted_action;
  std::optional<double> back_key_at;
  std::optional<double> stick_back_at;
  bool stick_back_far = false;
  bool stick_left_cone = false;
  std::optional<uint64_t> tap_release_at;
  std::optional<PointerWarp> warp;
  bool take_choice_sent = false;
  uint32_t take_choice_generation = 0;
  uint64_t take_choice_frame = 0;
  bool screen_tap_armed = false;
  uint64_t screen_tap_frame = 0;
  std::optional<PageRepeat> page_repeat;
  std::vector<PendingTap> pending_taps;
  // D-pad code: 11 up, 12 down, 13 left, 14 right.
  std::optional<uint32_t> quick_step;
  XY look_accum;
  XY look_velocity;
  double look_time = 0;
  LookStick look_stick;
  double quit_dialog_since = 0;
  bool quit_dialog_yes = false;
  bool quit_dialog_shown = false;
  // 0 open, 1 "Yes" chosen, 2 closed.
  uint8_t quit_dialog_state = 2;
  XY drag_start;
  std::optional<std::string_view> drag_row;
  int32_t drag_scroll = 0;
  // 0 pressed, 1 dragging, 2 none.
  uint8_t drag_state = 2;
  // SDL scancodes and SDL game-controller buttons.
  std::unordered_set<uint32_t> held_keys;
  std::unordered_set<uint32_t> held_buttons;
  // Action names whose press has been taken.
  std::unordered_set<std::string_view> pressed_actions;
  // Held across a switch: they count again only after a release.
  std::unordered_set<uint32_t> suppressed_keys;
  std::unordered_set<uint32_t> suppressed_buttons;
  std::unordered_set<uint32_t> keys_at_frame_start;
  std::unordered_set<uint32_t> buttons_at_frame_start;
  // In [-1, 1].
  XY left_stick;
  XY right_stick;
  uint64_t lower_tap_at = 0;
  double knife_out_at = 0;
  XY mouse_motion;
  XY trackpad_motion;
  uint64_t gameplay_calls = 0;
  std::optional<std::string_view> last_screen_name;
  std::optional<std::string_view> selected_item;
  double mouse_moved_at = 0;
  FrameStamp screen_seen = 0;
  double last_call_time = 0;
  NavDirection nav_dir;
  double nav_repeat_at = 0;
  std::optional<ShutPending> shut_pending;
  FlaggedPoint pointer_move_notice;
  FlaggedPoint pointer;
  FlaggedPoint click_notice;
  FlaggedPoint screen_press;
  FlaggedPoint item_press;
  // A window point.
  FlaggedPoint warp_expect;
  // In [0, 1].
  Triggers triggers;
  uint32_t qte_record = 0;
  uint32_t qte_answered = 0;
  uint32_t take_generation_seen = 0;
  uint32_t dead_generation_seen = 0;
  uint32_t results_generation_seen = 0;
  uint32_t controls_generation_seen = 0;
  int32_t scroll_offset_seen = 0;
  int32_t wheel = 0;
  bool right_held = false;
  bool right_click = false;
  bool fire_held = false;
  bool aim_on = false;
  bool aim_held_back = false;
  bool lower_pending = false;
  bool knife_out = false;
  bool action_icon_shown = false;
  // Set: the trigger counts as released until it falls to 0.4 or below.
  bool left_trigger_latch = false;
  bool right_trigger_latch = false;
  // Set: the left stick counts as centred until it returns inside 0.25.
  bool stick_latch = false;
  bool quick_turn = false;
  bool qte_stick_armed = false;
  bool was_gameplay = false;
  bool focus_lost = false;
  bool focus_lost_in_gameplay = false;
  bool pointer_shown = false;
  // Clear: the renderer follows the live mouse.
  bool pointer_placed = false;
  bool prev_screen_native = false;
  // Controller glyphs are shown this frame.
  bool controller_scheme = false;
  // 2 none.
  uint8_t end_choice = 2;
};

}  // namespace zuk::run
