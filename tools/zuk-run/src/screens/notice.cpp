/*
 * Keeps which input device the player uses and turns it into overlay commands for a corner panel.
 * set_control_scheme and notify_controller_disconnected write a scheme, times and a notice into
 * one shared record; draw_notices and notice_opacity derive the opacities from those times, so
 * nothing is ticked between frames. The first draw also starts the start-up hint, which stays up
 * until a scheme is first decided. The functions that touch the state lock its mutex themselves,
 * and that mutex is not recursive, so none of them may call another one that locks it.
 */
#include "screens/notice.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <span>

#include "gfx/gfx_layout.h"
#include "gfx/systext.h"
#include "screens/controller_outlines.h"
#include "screens/controls.h"

namespace zuk::run {

namespace {

constexpr std::string_view SCHEME_CHANGED = "Control scheme changed.";
constexpr std::string_view DISCONNECTED = "Control disconnected";

constexpr Rgba PANEL{0.03f, 0.07f, 0.07f, 1};
constexpr Rgba RULE{0.7f, 0.94f, 0.93f, 1};
constexpr Rgba TEXT{0.93f, 0.95f, 0.94f, 1};
constexpr Rgba PLATE_TOP{0.82f, 0.98f, 0.97f, 1};
constexpr Rgba PLATE_BOTTOM{0.5f, 0.72f, 0.72f, 1};

// The panel spans x 4 to 48, and y 4 down to its rule at y 33, so the middle is 4 + 44 / 2 = 26
// across and (4 + 33) / 2 = 18.5 down.
constexpr float CENTRE_X = 26;
constexpr float CENTRE_Y = 18.5f;

double clamp01(double value) { return std::clamp(value, 0.0, 1.0); }
// Rises over 0.3 s: 0.15 s after the start gives 0.5. A start later than now gives a negative d,
// which clamps to 0.
double fade_in(double d) { return clamp01(d / 0.3); }
// Full until 2.5 s, gone at 3.0 s.
double fade_out(double d) { return clamp01(1 - 2 * (d - 2.5)); }

// A plus of two bars centred on (x, y): arm length by arm thickness.
std::array<LayoutItem, 2> dpad_items(float x, float y, float length, float thickness) {
  return {BoxItem{x - length / 2, y - thickness / 2, length, thickness, BODY_DARK},
          BoxItem{x - thickness / 2, y - length / 2, thickness, length, BODY_DARK}};
}

// Four buttons in a diamond around (x, y).
std::array<LayoutItem, 4> face_items(float x, float y, float spread, float radius) {
  return {DiscItem{radius, x, y - spread, BODY_DARK}, DiscItem{radius, x - spread, y, BODY_DARK},
          DiscItem{radius, x + spread, y, BODY_DARK}, DiscItem{radius, x, y + spread, BODY_DARK}};
}

// The comma fold appends the arrays from left to right, so the items keep the order in which the
// arguments are written. Callers put the body before the parts that lie on it.
template <size_t... N>
std::vector<LayoutItem> joined(const std::array<LayoutItem, N>&... parts) {
  std::vector<LayoutItem> items;
  (items.insert(items.end(), parts.begin(), parts.end()), ...);
  return items;
}

const std::vector<LayoutItem>& ps5_pictogram() {
  // Built on the first call and kept for the life of the process: the static is a pointer, so no
  // destructor runs at exit and the returned reference stays valid. The items carry no opacity,
  // since that changes from frame to frame.
  static const std::vector<LayoutItem>* items = new std::vector<LayoutItem>(
      joined(std::array<LayoutItem, 4>{BoxItem{-13, -8.8f, 7, 1.6f, BODY_SHADE}, BoxItem{6, -8.8f, 7, 1.6f, BODY_SHADE},
                                       PolygonItem{BODY_LIGHT, BODY_SHADE, PS5_BODY},
                                       RoundBoxItem{1, -5, -6, 10, 5.2f, BODY_DARK, BODY_DARK}},
             dpad_items(-10.5f, -2.1f, 4.6f, 1.5f), face_items(10.5f, -2.1f, 2, 0.95f),
             std::array<LayoutItem, 2>{DiscItem{2, -5, 3.4f, BODY_DARK}, DiscItem{2, 5, 3.4f, BODY_DARK}}));
  return *items;
}

const std::vector<LayoutItem>& switch_pictogram() {
  static const std::vector<LayoutItem>* items = new std::vector<LayoutItem>(joined(
      std::array<LayoutItem, 5>{BoxItem{-14, -8.8f, 7, 1.6f, BODY_SHADE}, BoxItem{7, -8.8f, 7, 1.6f, BODY_SHADE},
                                PolygonItem{BODY_LIGHT, BODY_SHADE, SWITCH_BODY}, DiscItem{2, -9, -2.4f, BODY_DARK},
                                DiscItem{2, 4.6f, 3, BODY_DARK}},
      dpad_items(-4.6f, 3, 4.4f, 1.5f), face_items(9.4f, -2.4f, 2, 0.95f),
      std::array<LayoutItem, 3>{BoxItem{-4.2f, -4.9f, 2, 0.7f, BODY_DARK}, BoxItem{2.2f, -4.9f, 2, 0.7f, BODY_DARK},
                                BoxItem{2.85f, -5.55f, 0.7f, 2, BODY_DARK}}));
  return *items;
}

const std::vector<LayoutItem>& deck_pictogram() {
  static const std::vector<LayoutItem>* items = new std::vector<LayoutItem>(
      joined(std::array<LayoutItem, 2>{PolygonItem{BODY_LIGHT, BODY_SHADE, DECK_BODY},
                                       RoundBoxItem{0.8f, -7, -5, 14, 8.6f, BODY_DARK, BODY_DARK}},
             dpad_items(-14, -2.6f, 4, 1.3f),
             std::array<LayoutItem, 2>{DiscItem{1.5f, -9.8f, -4.4f, BODY_DARK}, DiscItem{1.5f, 9.8f, -4.4f, BODY_DARK}},
             face_items(14, -2.6f, 1.8f, 0.8f),
             std::array<LayoutItem, 2>{BoxItem{-12.6f, 1.4f, 3.6f, 3.6f, BODY_DARK},
                                       BoxItem{9, 1.4f, 3.6f, 3.6f, BODY_DARK}}));
  return *items;
}

Rgba with_alpha(Rgba colour, float alpha) { return {colour.r, colour.g, colour.b, alpha}; }

// The body, and 32 keys in four rows, the last with the space bar.
void keyboard_pictogram(std::vector<OverlayCmd>& cmds, float alpha) {
  cmds.push_back(
      GradientBox{2.16f, 10, 10.4f, 32, 16.1f, with_alpha(BODY_LIGHT, alpha), with_alpha(BODY_SHADE, alpha)});
  const Rgba key = with_alpha(BODY_DARK, alpha);
  // Keys are 2.3 wide on a 2.9 pitch, which leaves gaps of 0.6. The nine-key row is indented by
  // half a pitch, 1.45, so it sits centred under the rows of ten.
  const float pitch_x = 2.9f, pitch_y = 3.275f, left = 11.5f, top = 11.9f;
  const int row_keys[3] = {10, 10, 9};
  for (int row = 0; row < 3; ++row) {
    float indent = row == 2 ? pitch_x / 2 : 0;
    for (int i = 0; i < row_keys[row]; ++i) {
      cmds.push_back(FilledBox{left + indent + float(i) * pitch_x, top + float(row) * pitch_y, 2.3f, 2.4f, key});
    }
  }
  const float bottom = top + 3 * pitch_y;
  cmds.push_back(FilledBox{left, bottom, 5.2f, 2.4f, key});
  cmds.push_back(FilledBox{17.6f, bottom, 16.8f, 2.4f, key});
  cmds.push_back(FilledBox{35.3f, bottom, 5.2f, 2.4f, key});
}

// Two bars crossing at (x, y).
void cross_bars(std::vector<OverlayCmd>& cmds, float x, float y, float length, Rgba colour) {
  const float thickness = 1.6f;
  cmds.push_back(GradientBox{0.6f, x - length / 2, y - thickness / 2, length, thickness, colour, colour});
  cmds.push_back(GradientBox{0.6f, x - thickness / 2, y - length / 2, thickness, length, colour, colour});
}

void xbox_pictogram(std::vector<OverlayCmd>& cmds, float alpha) {
  // Scales an outline about its own origin, then moves it to the panel's centre. The lift is added
  // to y after scaling, so a negative one raises the shape by that many panel units whatever the
  // scale.
  auto placed = [](std::span<const OverlayPoint> points, float scale, float lift) {
    std::vector<OverlayPoint> out;
    out.reserve(points.size());
    for (const OverlayPoint& p : points) out.push_back({CENTRE_X + p.x * scale, CENTRE_Y + p.y * scale + lift});
    return out;
  };
  cmds.push_back(
      GradientPolygon{with_alpha(BODY_LIGHT, alpha), with_alpha(BODY_SHADE, alpha), placed(XBOX_BODY, 1, 0)});
  // The face plate: every other outline point, drawn smaller.
  std::array<OverlayPoint, 20> plate{};
  // The last index read is 2 x 19 = 38, so the outline must have at least 39 points.
  for (size_t i = 0; i < plate.size(); ++i) plate[i] = XBOX_BODY[2 * i];
  cmds.push_back(
      GradientPolygon{with_alpha(PLATE_TOP, alpha), with_alpha(PLATE_BOTTOM, alpha), placed(plate, 0.8f, -0.6f)});
  const Rgba dark = with_alpha(BODY_DARK, alpha);
  cmds.push_back(Disc{1.5f, CENTRE_X, CENTRE_Y - 4.4f, dark});
  cross_bars(cmds, CENTRE_X - 8.6f, CENTRE_Y - 2.2f, 5, dark);
  cross_bars(cmds, CENTRE_X - 4.3f, CENTRE_Y + 2.8f, 4.4f, dark);
  cmds.push_back(Disc{0.7f, CENTRE_X - 2.6f, CENTRE_Y - 1.4f, dark});
  cmds.push_back(Disc{0.7f, CENTRE_X + 2.6f, CENTRE_Y - 1.4f, dark});
  for (auto [dx, dy] : {std::pair{0.0f, -2.1f}, {-2.1f, 0.0f}, {2.1f, 0.0f}, {0.0f, 2.1f}}) {
    cmds.push_back(Disc{1.0f, CENTRE_X + 8.6f + dx, CENTRE_Y - 2.2f + dy, dark});
  }
  cmds.push_back(Disc{2.3f, CENTRE_X + 4.3f, CENTRE_Y + 2.8f, dark});
  // Pushed after the dark disc of radius 2.3 on the same centre, which leaves a dark ring 0.9
  // wide.
  cmds.push_back(Disc{1.4f, CENTRE_X + 4.3f, CENTRE_Y + 2.8f, with_alpha(BODY_LIGHT, alpha)});
}

// Three families come from cached item lists laid out around (0, 0), placed at scale 1 and then
// given this frame's opacity. A family without a case of its own gets the Xbox drawing, which
// pushes its commands directly.
void controller_pictogram(std::vector<OverlayCmd>& cmds, ControllerFamily family, float alpha) {
  const std::vector<LayoutItem>* items = nullptr;
  switch (family) {
    case ControllerFamily::Ps5: items = &ps5_pictogram(); break;
    case ControllerFamily::Switch: items = &switch_pictogram(); break;
    case ControllerFamily::Deck: items = &deck_pictogram(); break;
    default: xbox_pictogram(cmds, alpha); return;
  }
  for (OverlayCmd& cmd : place_layout_items(*items, 1, CENTRE_X, CENTRE_Y)) {
    cmds.push_back(overlay_cmd_with_alpha(std::move(cmd), alpha));
  }
}

struct Opacities {
  double hint = 0;
  double text = 0;
};

// Reads the state without locking, so the caller must hold the record's lock. The hint is 0 before
// the first draw and does not fade while the scheme is undecided. With a first draw at 10 s and a
// decision at 12 s, it is 0.5 at 14.75 s. A decision more than 3 s before the first draw means the
// hint is not seen at all. An expired notice stays in the state with opacity 0.
Opacities opacities(const NoticeState& state, double now) {
  Opacities out;
  if (state.hint_since) out.hint = fade_in(now - *state.hint_since);
  if (state.scheme_known_at) out.hint *= fade_out(now - *state.scheme_known_at);
  if (state.notice) {
    double d = now - state.notice->since;
    out.text = fade_in(d) * fade_out(d);
  }
  return out;
}

}  // namespace

// Undecided also reads as "Keyboard".
std::string_view control_scheme_name(ControlScheme scheme) {
  return scheme == ControlScheme::Controller ? "Controller" : "Keyboard";
}

NoticeRecord& notice_record() {
  static NoticeRecord* record = new NoticeRecord;
  return *record;
}

void set_control_scheme(ControlScheme scheme, double now) {
  NoticeRecord& record = notice_record();
  std::lock_guard guard(record.lock);
  NoticeState& state = record.state;
  const bool decided = state.scheme != ControlScheme::Undecided;
  // Compared with the old scheme before the store below replaces it. The first decision posts
  // nothing, and neither does repeated input of the same kind.
  if (decided && state.scheme != scheme) state.notice = PostedNotice{std::string(SCHEME_CHANGED), now};
  if (!decided || state.scheme != scheme) {
    fmt::print("control scheme: {}\n", control_scheme_name(scheme));
    std::fflush(stdout);
  }
  state.scheme = scheme;
  // Keeps the first time. Overwriting it at a later change would restart the fade-out and bring
  // the start-up hint back at full opacity.
  if (!state.scheme_known_at) state.scheme_known_at = now;
}

void notify_controller_disconnected(uint64_t attached, double now) {
  NoticeRecord& record = notice_record();
  std::lock_guard guard(record.lock);
  NoticeState& state = record.state;
  state.notice = PostedNotice{std::string(DISCONNECTED), now};
  // Written directly, because set_control_scheme would lock the mutex a second time and replace
  // the disconnect text with the change text. An undecided scheme stays undecided.
  if (attached == 0 && state.scheme == ControlScheme::Controller) state.scheme = ControlScheme::Keyboard;
}

bool control_scheme_is_controller(uint64_t attached) {
  NoticeRecord& record = notice_record();
  std::lock_guard guard(record.lock);
  const ControlScheme scheme = record.state.scheme;
  return scheme == ControlScheme::Controller || (scheme == ControlScheme::Undecided && attached > 0);
}

float notice_opacity(double now) {
  NoticeRecord& record = notice_record();
  std::lock_guard guard(record.lock);
  Opacities o = opacities(record.state, now);
  return float(std::max(o.hint, o.text));
}

std::vector<OverlayCmd> draw_notices(double now, uint64_t attached) {
  NoticeRecord& record = notice_record();
  std::lock_guard guard(record.lock);
  NoticeState& state = record.state;
  // Must come before opacities is called, which gives no hint without a start time. On this first
  // frame the hint is still at 0, so nothing is drawn unless a notice shows.
  if (!state.hint_since) state.hint_since = now;
  const Opacities o = opacities(state, now);
  const float text = float(o.text);
  const float panel = float(std::max(o.hint, o.text));

  double pulse_start = *state.hint_since;
  // A visible notice starts the pulsing again. A text opacity above 0 implies that state.notice is
  // set, which makes this access and the one for the words valid.
  if (o.text > 0) pulse_start = std::max(pulse_start, state.notice->since);
  // The cosine runs at 2.5 cycles a second: 1 at the start, 0.25 after 0.2 s, and 1 again at
  // exactly 2 s, so the change to the constant 1 shows no jump.
  const double since_pulse = now - pulse_start;
  // Five pulses between 0.25 and 1 in the first two seconds.
  const float pulse =
      since_pulse < 2 ? float(0.625 + 0.375 * std::cos(2 * std::numbers::pi * 2.5 * since_pulse)) : 1.0f;

  std::vector<OverlayCmd> cmds;
  if (text > 0) {
    const std::string& words = state.notice->text;
    // Measured at size 13, the size of the text command below. The box adds 6 units on either
    // side, which is why text in a box at x 52 starts at 58.
    const float tw = text_width(words, 13);
    cmds.push_back(FilledBox{52, 4, tw + 12, 15, with_alpha(PANEL, 0.5f * text)});
    cmds.push_back(FilledBox{52, 18, tw + 12, 1, with_alpha(RULE, text)});
    cmds.push_back(GdiText{13, 58, 11.5f, with_alpha(TEXT, text), words});
  }
  if (panel > 0) {
    cmds.push_back(FilledBox{4, 4, 44, 30, with_alpha(PANEL, 0.5f * panel)});
    cmds.push_back(FilledBox{4, 33, 44, 1, with_alpha(RULE, panel)});
    // Repeats the test of control_scheme_is_controller, because calling that here would lock the
    // held mutex again. Only the pictogram takes the pulse; the box and its rule just fade.
    const bool controller =
        state.scheme == ControlScheme::Controller || (state.scheme == ControlScheme::Undecided && attached > 0);
    if (controller) {
      controller_pictogram(cmds, glyph_family(), pulse * panel);
    } else {
      keyboard_pictogram(cmds, pulse * panel);
    }
  }
  return cmds;
}

}  // namespace zuk::run
