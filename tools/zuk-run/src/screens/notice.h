#pragma once

// The control scheme the input side listens to, and the corner panel that
// tells the player: a device pictogram at start-up and, with a short text,
// after a change of scheme or a disconnected controller.
//
// Contract: game thread. One mutex guards the state, taken by every
// operation for its whole run; draw_notices measures text under it, so
// this lock comes before the text-width cache's and never after. Times
// are the dispatcher's seconds.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/gfx_overlay.h"

namespace zuk::run {

enum class ControlScheme : uint8_t { Keyboard = 0, Controller = 1, Undecided = 2 };

// "Keyboard" or "Controller".
std::string_view control_scheme_name(ControlScheme scheme);

struct PostedNotice {
  std::string text;
  double since = 0;
};

struct NoticeState {
  ControlScheme scheme = ControlScheme::Undecided;
  // Set once, by the first decision.
  std::optional<double> scheme_known_at;
  // Set by the first draw.
  std::optional<double> hint_since;
  // A new notice replaces the old one.
  std::optional<PostedNotice> notice;
};

struct NoticeRecord {
  std::mutex lock;
  NoticeState state;
};

// The process-wide record, never freed.
NoticeRecord& notice_record();

// Input of a kind arrived: the first decision is printed only, a later
// change is also announced.
void set_control_scheme(ControlScheme scheme, double now);
// `attached`: the controllers still attached. The last one gone drops the
// controller scheme to the keyboard, silently.
void notify_controller_disconnected(uint64_t attached, double now);
// Whether controller glyphs are shown; undecided, whether any is attached.
bool control_scheme_is_controller(uint64_t attached);
// The panel's opacity, 0..1.
float notice_opacity(double now);
// The panel's commands for this frame: the notice text box when shown,
// the panel, the pictogram; empty when nothing shows.
std::vector<OverlayCmd> draw_notices(double now, uint64_t attached);

}  // namespace zuk::run
