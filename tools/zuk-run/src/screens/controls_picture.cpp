/*
 * Builds the help pictures as lists of layout items and fades them by an opacity kept for each.
 * The first request for a picture builds the whole set through PictureBuilder, whose items refer
 * to points and strings owned by the same Picture. Showing and hiding only set a flag in the
 * shared record; each draw then moves the opacities towards their targets under the record's lock
 * and places the items of the pictures still visible.
 */
#include "screens/controls_picture.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <numbers>
#include <string>
#include <string_view>

#include "input/bindings.h"
#include "screens/controller_outlines.h"
#include "screens/controls.h"

namespace zuk::run {

namespace {

// Time for an opacity to travel the whole way between 0 and 1.
constexpr float FADE_SECONDS = 0.2f;
// The most seconds one draw may add to a fade. After a long stall a fade moves by 0.1 / 0.2 = half
// its way instead of jumping to its end.
constexpr double LONGEST_STEP = 0.1;

constexpr Rgba PANEL{0.031f, 0.071f, 0.071f, 0.96f};
constexpr Rgba RULE{0.698f, 0.941f, 0.929f, 1};
constexpr Rgba TEXT{0.93f, 0.95f, 0.94f, 1};
constexpr Rgba LEADER{0.698f, 0.941f, 0.929f, 0.8f};
constexpr Rgba CAP_LIGHT{0.78f, 0.9f, 0.89f, 1};
constexpr Rgba CAP_DARK_TOP{0.16f, 0.22f, 0.22f, 1};
constexpr Rgba CAP_DARK_BOTTOM{0.08f, 0.12f, 0.12f, 1};

constexpr float LABEL_SIZE = 11;
constexpr float NAME_SIZE = 8;

// The pictures' point lists and texts live with their elements.
struct Picture {
  // A deque keeps references to its elements valid when more are pushed at the end, so items can
  // refer to earlier texts and points while the picture grows. With a vector, growth would move
  // the strings, and short strings carry their characters with them.
  std::deque<std::vector<OverlayPoint>> points;
  std::deque<std::string> texts;
  std::vector<LayoutItem> items;
};

// Builds one picture: the panel, key caps, bodies and labelled leaders.
class PictureBuilder {
 public:
  // Items go straight into the given picture, which has to outlive the builder.
  explicit PictureBuilder(Picture& picture) : picture_(picture) {}

  void box(float x, float y, float w, float h, Rgba colour) { picture_.items.push_back(BoxItem{x, y, w, h, colour}); }
  void round_box(float radius, float x, float y, float w, float h, Rgba top, Rgba bottom) {
    picture_.items.push_back(RoundBoxItem{radius, x, y, w, h, top, bottom});
  }
  void disc(float radius, float x, float y, Rgba colour) { picture_.items.push_back(DiscItem{radius, x, y, colour}); }
  void polygon(std::vector<OverlayPoint> points, Rgba top, Rgba bottom) {
    // The list is stored before the item is made, because the item has to refer to the stored copy
    // and not to the parameter, which ends with the call.
    picture_.points.push_back(std::move(points));
    picture_.items.push_back(PolygonItem{top, bottom, picture_.points.back()});
  }
  void text(TextAlign align, float box_width, float size, float x, float y, Rgba colour, std::string_view words) {
    // The words are copied, so the caller's text need not outlive the call.
    picture_.texts.emplace_back(words);
    picture_.items.push_back(TextItem{align, box_width, size, x, y, colour, picture_.texts.back()});
  }
  void centred_text(float size, float cx, float cy, std::string_view words) {
    text(TextAlign::Centre, 0, size, cx, cy, TEXT, words);
  }

  // Has to come first in a picture: items are drawn in the order they were added, and the panel
  // would cover earlier ones. It spans x 40 to 440 and y 30 to 312, with the title between the top
  // rule and the one at y 54.
  void panel(std::string_view title) {
    box(40, 30, 400, 282, PANEL);
    box(40, 311, 400, 1, RULE);
    box(40, 30, 400, 1, RULE);
    box(56, 54, 368, 1, RULE);
    text(TextAlign::Centre, 400, 15, 40, 42, TEXT, title);
  }

  // A light cap with a dark face one unit inside it, and its name.
  void key_cap(float x, float y, float w, float h, std::string_view name) {
    round_box(2.5f, x, y, w, h, CAP_LIGHT, CAP_LIGHT);
    round_box(1.8f, x + 1, y + 1, w - 2, h - 2, CAP_DARK_TOP, CAP_DARK_BOTTOM);
    centred_text(NAME_SIZE, x + w / 2, y + h / 2, name);
  }

  // From a dot at the anchor, up or down to the label's row, then across
  // to the label's end; the label sits beyond that end.
  void leader(OverlayPoint anchor, OverlayPoint end, std::string_view label) {
    // The label goes to the side the line runs towards; an end straight above or below its anchor
    // counts as right.
    leader(anchor, end, label, end.x >= anchor.x);
  }
  // Takes the side from the caller, so a column of labels stays on one side wherever the anchors
  // lie.
  void leader(OverlayPoint anchor, OverlayPoint end, std::string_view label, bool label_right) {
    const float t = 0.8f;
    disc(1.6f, anchor.x, anchor.y, LEADER);
    // An anchor already on the label's row needs no upright; the key cap rows are drawn this way.
    if (anchor.y != end.y) {
      box(anchor.x - t / 2, std::min(anchor.y, end.y), t, std::abs(end.y - anchor.y), LEADER);
    }
    // Half a line width is added at both ends to fill the corner with the upright: from x 100 to
    // 160 the box covers 99.6 to 160.4.
    box(std::min(anchor.x, end.x) - t / 2, end.y - t / 2, std::abs(end.x - anchor.x) + t, t, LEADER);
    if (label_right) {
      text(TextAlign::Left, 0, LABEL_SIZE, end.x + 3, end.y, TEXT, label);
    } else {
      text(TextAlign::Right, 0, LABEL_SIZE, end.x - 3, end.y, TEXT, label);
    }
  }

 private:
  Picture& picture_;
};

// ---- Keyboard and mouse ----

std::string_view action_label(Binding row) {
  switch (row) {
    case Binding::Interact: return "Interact";
    case Binding::Reload: return "Reload";
    case Binding::Phone: return "Phone";
    case Binding::Knife: return "Use knife";
    case Binding::Help: return "Controls";
    // The pictures ask only for the five actions above, so another binding needs a label here
    // before it is shown.
    default: return "";
  }
}

// The key caps' names of the scancodes the gameplay bindings use.
std::string_view key_name(uint32_t key) {
  switch (key) {
    case 8: return "E";
    case 9: return "F";
    case 21: return "R";
    case 43: return "Tab";
    case 58: return "F1";
    // A binding moved to a key that is not listed shows this mark until its name is added.
    default: return "?";
  }
}

// One line of the keyboard picture. An empty key list makes it a heading, drawn without caps or
// leader.
struct KeyRow {
  std::vector<std::string_view> keys;
  std::string_view label;
};

// "Space" and "Shift" have equally many letters, so they are told apart by name. "Tab" and "Esc"
// get 24, while "E" and "F1" get 18.
float key_width(std::string_view name) {
  if (name == "Space") return 54;
  if (name == "Shift") return 32;
  if (name.size() == 3) return 24;
  return 18;
}

// A rounded mouse outline around (cx, cy).
std::vector<OverlayPoint> mouse_outline(float cx, float cy, float half_w, float half_h) {
  std::vector<OverlayPoint> points;
  const int steps = 32;
  for (int i = 0; i < steps; ++i) {
    double a = 2 * std::numbers::pi * i / steps;
    double c = std::cos(a), s = std::sin(a);
    // A superellipse: flatter sides than an ellipse.
    double x = std::copysign(std::pow(std::abs(c), 0.75), c);
    // abs and copysign are needed because pow of a negative number with a fractional exponent is
    // NaN. At 45 degrees each coordinate becomes 0.707 to the power 0.75, about 0.77, which pushes
    // the outline out beyond the ellipse.
    double y = std::copysign(std::pow(std::abs(s), 0.75), s);
    points.push_back({cx + float(x) * half_w, cy + float(y) * half_h});
  }
  return points;
}

void keyboard_picture(PictureBuilder& b) {
  b.panel("Keyboard and mouse");
  // Rows of key caps, each with its action; the caps start at x 60.
  std::vector<KeyRow> rows;
  for (Binding row : {Binding::Help, Binding::Phone, Binding::Interact, Binding::Reload, Binding::Knife}) {
    KeyRow keys{{}, action_label(row)};
    // Every key of the binding gets its own cap, in the order of the list.
    for (uint32_t key : binding(row).keys.list()) keys.keys.push_back(key_name(key));
    rows.push_back(std::move(keys));
  }
  // Goes in second, below the help row; begin() + 1 relies on the loop having added at least one
  // row.
  rows.insert(rows.begin() + 1, KeyRow{{"Esc"}, "Close this"});
  rows.insert(rows.end(), {
                              {{"W", "A", "S", "D"}, "Move / aim"},
                              {{"S", "S"}, "Turn around"},
                              {{}, "With Shift:"},
                              {{"Shift", "A", "D"}, "Aiming - Dodge"},
                              {{"Shift", "W", "S"}, "Aiming - Step fwd / back"},
                              {{"Space"}, "While aiming - Fire/Slash"},
                          });
  const float pitch = 20, cap_h = 16, left = 60, line_end = 160;
  // There are twelve rows, so the last caps span y 282 to 298, above the panel's bottom rule at
  // 311. A thirteenth row would reach 318 and leave the panel.
  float y = 62;
  for (const KeyRow& row : rows) {
    if (row.keys.empty()) {
      b.text(TextAlign::Left, 0, LABEL_SIZE, left, y + cap_h / 2, RULE, row.label);
      y += pitch;
      continue;
    }
    float x = left;
    for (std::string_view key : row.keys) {
      float w = key_width(key);
      b.key_cap(x, y, w, cap_h, key);
      x += w + 4;
    }
    // x is already past the last gap, so the dot sits 5 units after the last cap. For W, A, S, D
    // it lies at 60 + 4 * 22 + 1 = 149. A row so wide that its dot passed line_end would flip its
    // label to the left.
    b.leader({x + 1, y + cap_h / 2}, {line_end, y + cap_h / 2}, row.label);
    y += pitch;
  }

  // The mouse: body, the two buttons' parting and the wheel.
  const float cx = 290, cy = 118, half_w = 26, half_h = 44, label_x = 330;
  b.polygon(mouse_outline(cx, cy, half_w, half_h), BODY_LIGHT, BODY_SHADE);
  // Runs from y 75 to 111 and so meets the cross line drawn next at 110.
  b.box(cx - 0.6f, cy - half_h + 1, 1.2f, half_h - 8, BODY_DARK);
  b.box(cx - half_w + 2, cy - 8, 2 * half_w - 4, 1.2f, BODY_DARK);
  // Drawn after the parting, which it covers in part.
  b.round_box(2, cx - 3, cy - 30, 6, 12, BODY_DARK, BODY_DARK);
  b.text(TextAlign::Centre, 0, NAME_SIZE, cx - 13, cy - 26, BODY_DARK, "L");
  b.text(TextAlign::Centre, 0, NAME_SIZE, cx + 13, cy - 26, BODY_DARK, "R");
  b.leader({cx + 13, cy - 15}, {label_x, cy - 34}, "Aim (hold)");
  // Starts level with the leader above but drops to y 122 before it runs right, so the two do not
  // cross.
  b.leader({cx - 13, cy - 15}, {label_x, cy + 4}, "While aiming - Fire/Slash");
  b.leader({cx, cy + 26}, {label_x, cy + 26}, "While aiming - Aim");
}

// ---- Controllers ----

enum class Spot : uint8_t { North, West, East, South };

// Where each face button sits: SDL names the buttons by their labels, so
// the Switch family's A is on the right and its B at the bottom.
Spot face_spot(ControllerFamily family, uint32_t button) {
  const bool nintendo = family == ControllerFamily::Switch;
  switch (button) {
    case BUTTON_A: return nintendo ? Spot::East : Spot::South;
    case BUTTON_B: return nintendo ? Spot::South : Spot::East;
    case BUTTON_X: return nintendo ? Spot::North : Spot::West;
    // Y is the default case, so any other button code lands at Y's place too, and face_name calls
    // it Y.
    default: return nintendo ? Spot::West : Spot::North;
  }
}

std::string_view face_name(uint32_t button) {
  switch (button) {
    case BUTTON_A: return "A";
    case BUTTON_B: return "B";
    case BUTTON_X: return "X";
    default: return "Y";
  }
}

// Control positions of a family, in pictogram units around the body's
// centre; the pictures draw them SCALE times larger.
struct FamilyLayout {
  // Points at one of the constant outlines, so a layout can be returned by value without copying
  // the points.
  std::span<const OverlayPoint> body;
  OverlayPoint left_stick, right_stick, dpad, face, back, start;
  float body_lift = 0;
};

constexpr float SCALE = 5;
constexpr float BODY_X = 240, BODY_Y = 176;

// The points follow the field order of FamilyLayout: sticks, d-pad, face cluster, back, start. A
// field inserted between them would shift every list here. An unknown family gets the Xbox layout.
FamilyLayout family_layout(ControllerFamily family) {
  switch (family) {
    case ControllerFamily::Ps5:
      return {PS5_BODY, {-5, 3.4f}, {5, 3.4f}, {-10.5f, -2.1f}, {10.5f, -2.1f}, {-6, -5.2f}, {6, -5.2f}};
    case ControllerFamily::Switch:
      return {SWITCH_BODY, {-9, -2.4f}, {4.6f, 3}, {-4.6f, 3}, {9.4f, -2.4f}, {-3.2f, -4.6f}, {3.2f, -4.6f}};
    case ControllerFamily::Deck:
      return {DECK_BODY,      {-9.8f, -4.2f},  {9.8f, -4.2f}, {-13.6f, -1.6f},
              {13.6f, -1.6f}, {-15.6f, -5.4f}, {15.6f, -5.4f}};
    default:
      return {XBOX_BODY, {-8.6f, -2.2f}, {4.3f, 2.8f}, {-4.3f, 2.8f}, {8.6f, -2.2f}, {-2.6f, -1.4f}, {2.6f, -1.4f}};
  }
}

// From pictogram units to screen units: the Xbox d-pad at (-4.3, 2.8) lands at (218.5, 190).
OverlayPoint at(OverlayPoint p) { return {BODY_X + p.x * SCALE, BODY_Y + p.y * SCALE}; }

// In screen units, so SCALE does not apply. Neighbouring buttons are about 14.1 apart, which keeps
// their discs of radius 5 from touching.
constexpr float FACE_SPREAD = 10;

OverlayPoint face_point(const FamilyLayout& layout, Spot spot) {
  OverlayPoint c = at(layout.face);
  switch (spot) {
    case Spot::North: return {c.x, c.y - FACE_SPREAD};
    case Spot::West: return {c.x - FACE_SPREAD, c.y};
    case Spot::East: return {c.x + FACE_SPREAD, c.y};
    case Spot::South: return {c.x, c.y + FACE_SPREAD};
  }
  return c;
}

// The PlayStation marks in place of letters: cross, circle, square and
// triangle for A, B, X and Y.
void ps5_mark(PictureBuilder& b, uint32_t button, OverlayPoint c) {
  // Half the size of a mark; even the corners of the square, about 4 from the centre, stay inside
  // the button's disc of radius 5.
  const float r = 2.8f;
  switch (button) {
    case BUTTON_A: {
      const float t = 0.6f;
      // Each stroke of the cross is a thin four-cornered band; t cuts its ends so that it stays
      // within r of the centre on both axes.
      b.polygon({{c.x - r, c.y - r + t}, {c.x - r + t, c.y - r}, {c.x + r, c.y + r - t}, {c.x + r - t, c.y + r}}, TEXT,
                TEXT);
      b.polygon({{c.x + r - t, c.y - r}, {c.x + r, c.y - r + t}, {c.x - r + t, c.y + r}, {c.x - r, c.y + r - t}}, TEXT,
                TEXT);
      return;
    }
    case BUTTON_B:
      b.disc(r, c.x, c.y, TEXT);
      // The circle is a disc with a smaller one in the button's colour on top, which leaves a ring
      // one unit thick. It works only over a button already painted BODY_DARK; the square is made
      // the same way.
      b.disc(r - 1, c.x, c.y, BODY_DARK);
      return;
    case BUTTON_X:
      b.box(c.x - r, c.y - r, 2 * r, 2 * r, TEXT);
      b.box(c.x - r + 1, c.y - r + 1, 2 * r - 2, 2 * r - 2, BODY_DARK);
      return;
    default: b.polygon({{c.x, c.y - r}, {c.x + r, c.y + r * 0.75f}, {c.x - r, c.y + r * 0.75f}}, TEXT, TEXT); return;
  }
}

// A callout: labels leading to one control, above or below the body, on
// the left or the right.
struct Callout {
  OverlayPoint anchor;
  // Each label gets a row and a leader of its own, all starting from the one anchor.
  std::vector<std::string_view> labels;
  bool right = false;
  bool above = false;
};

// The leader leaves a face button at its edge, upwards for the top one.
Callout face_callout(const FamilyLayout& layout, Spot spot, std::string_view label) {
  OverlayPoint c = face_point(layout, spot);
  const bool above = spot == Spot::North;
  // 5 is the radius of the button's disc, so the dot sits on its rim. Face labels go to the right
  // column for every family.
  return {{c.x, above ? c.y - 5 : c.y + 5}, {label}, true, above};
}

// Rows nearest the body go to the outermost controls, so no leader
// crosses another.
void place_callouts(PictureBuilder& b, std::vector<Callout> callouts) {
  const float top_nearest = 96, bottom_nearest = 240, pitch = 14;
  const float left_end = 160, right_end = 320;
  for (bool right : {false, true}) {
    for (bool above : {false, true}) {
      std::vector<const Callout*> group;
      for (const Callout& c : callouts) {
        if (c.right == right && c.above == above) group.push_back(&c);
      }
      // Outermost means the smallest x on the left and the largest on the right. The sort leaves
      // the order of equal x open, so labels that must keep their order belong in one callout.
      std::sort(group.begin(), group.end(), [right](const Callout* p, const Callout* q) {
        return right ? p->anchor.x > q->anchor.x : p->anchor.x < q->anchor.x;
      });
      // Rows move away from the body: 96, 82, 68 above it and 240, 254, 268, 282 below. Each side
      // has three labels above; a fourth would fall on the title's rule at y 54.
      float row = above ? top_nearest : bottom_nearest;
      for (const Callout* c : group) {
        for (std::string_view label : c->labels) {
          b.leader(c->anchor, {right ? right_end : left_end, row}, label, right);
          row += above ? -pitch : pitch;
        }
      }
    }
  }
}

void controller_picture(PictureBuilder& b, ControllerFamily family) {
  b.panel("Controller");
  const FamilyLayout layout = family_layout(family);
  std::vector<OverlayPoint> body;
  for (const OverlayPoint& p : layout.body) body.push_back(at(p));

  // Shoulders and triggers above the body, named as the family names them.
  const float top = BODY_Y - 7.6f * SCALE;
  struct Shoulder {
    std::string_view name;
    float x, y, w;
  };
  // top is 176 - 38 = 138, level with the highest point of the Xbox outline. LB and RB, 9 high
  // from y 129, end just there, and the triggers end one unit above them.
  const Shoulder shoulders[] = {
      {"LT", 176, top - 19, 24}, {"RT", 280, top - 19, 24}, {"LB", 170, top - 9, 42}, {"RB", 268, top - 9, 42}};
  for (const Shoulder& s : shoulders) {
    b.round_box(3, s.x, s.y, s.w, 9, BODY_LIGHT, BODY_SHADE);
    // The names in the list are the lookup keys; for the Switch family "LT" is drawn as "ZL".
    b.text(TextAlign::Centre, 0, NAME_SIZE, s.x + s.w / 2, s.y + 4.5f, BODY_DARK, button_label(family, s.name));
  }
  b.polygon(std::move(body), BODY_LIGHT, BODY_SHADE);

  // The corner goes through at, but the size is already in screen units: 215 + 50 = 265, which is
  // symmetric about BODY_X. A different SCALE would need new sizes here and in the Deck's boxes.
  if (family == ControllerFamily::Ps5) b.round_box(3, at({-5, -6}).x, at({-5, -6}).y, 50, 25, BODY_DARK, BODY_DARK);
  if (family == ControllerFamily::Deck) {
    b.round_box(3, at({-7, -5.4f}).x, at({-7, -5.4f}).y, 70, 43, BODY_DARK, BODY_DARK);
    // This square and the next mirror each other about BODY_X: x 176 to 194 and 286 to 304.
    b.round_box(2, at({-12.8f, 1.2f}).x, at({-12.8f, 1.2f}).y, 18, 18, BODY_DARK, BODY_DARK);
    b.round_box(2, at({9.2f, 1.2f}).x, at({9.2f, 1.2f}).y, 18, 18, BODY_DARK, BODY_DARK);
  }
  for (OverlayPoint stick : {at(layout.left_stick), at(layout.right_stick)}) {
    b.disc(9, stick.x, stick.y, BODY_DARK);
    b.disc(6, stick.x, stick.y, BODY_SHADE);
  }
  OverlayPoint pad = at(layout.dpad);
  b.round_box(1.5f, pad.x - 10, pad.y - 3.5f, 20, 7, BODY_DARK, BODY_DARK);
  b.round_box(1.5f, pad.x - 3.5f, pad.y - 10, 7, 20, BODY_DARK, BODY_DARK);
  OverlayPoint back = at(layout.back), start = at(layout.start);
  b.disc(3.5f, back.x, back.y, BODY_DARK);
  b.disc(3.5f, start.x, start.y, BODY_DARK);
  // The Switch family's minus and plus.
  if (family == ControllerFamily::Switch) {
    b.box(back.x - 2, back.y - 0.5f, 4, 1, TEXT);
    b.box(start.x - 2, start.y - 0.5f, 4, 1, TEXT);
    b.box(start.x - 0.5f, start.y - 2, 1, 4, TEXT);
  }
  for (uint32_t button : {BUTTON_A, BUTTON_B, BUTTON_X, BUTTON_Y}) {
    OverlayPoint c = face_point(layout, face_spot(family, button));
    b.disc(5, c.x, c.y, BODY_DARK);
    if (family == ControllerFamily::Ps5) {
      ps5_mark(b, button, c);
    } else {
      b.centred_text(NAME_SIZE, c.x, c.y, face_name(button));
    }
  }

  // The gameplay bindings, with the family's buttons.
  std::vector<Callout> callouts;
  for (Binding row : {Binding::Interact, Binding::Reload, Binding::Phone}) {
    const CodeList buttons = binding_buttons(binding(row), family);
    // Only the binding's first button is shown. front() needs a list that is not empty, and the
    // code has to be a face button, since face_spot puts all others at Y's place.
    const uint32_t button = buttons.list().front();
    callouts.push_back(face_callout(layout, face_spot(family, button), action_label(row)));
  }
  callouts.push_back(face_callout(layout, face_spot(family, BUTTON_B), "Close this"));
  callouts.push_back({{start.x, start.y - 3.5f}, {"Phone"}, true, true});
  callouts.push_back({{back.x, back.y - 3.5f}, {action_label(Binding::Help)}, false, true});
  // Left of the trigger above it, so the two leaders stay apart.
  callouts.push_back({{173, top - 9}, {action_label(Binding::Knife)}, false, true});
  callouts.push_back({{184, top - 19}, {"Aim (hold)"}, false, true});
  callouts.push_back({{296, top - 19}, {"While aiming - Fire/Slash"}, true, true});
  OverlayPoint left_stick = at(layout.left_stick), right_stick = at(layout.right_stick);
  callouts.push_back({left_stick, {"Move / aim", "Turn around (flick back)"}, false, false});
  callouts.push_back({pad, {"Aiming - Dodge (left, right)", "Aiming - Step fwd / back"}, false, false});
  // The side follows the stick's position; in the four layouts above it lies right of the centre.
  callouts.push_back({right_stick, {"While aiming - Aim"}, right_stick.x >= BODY_X, false});
  place_callouts(b, std::move(callouts));
}

const Picture& picture(size_t index) {
  // A static local is initialised once even if several threads arrive together, and the others
  // wait until the set is complete.
  static std::array<const Picture*, CONTROLS_PICTURE_COUNT> pictures = [] {
    std::array<const Picture*, CONTROLS_PICTURE_COUNT> built{};
    for (size_t i = 0; i < built.size(); ++i) {
      Picture* p = new Picture;
      PictureBuilder b(*p);
      if (i == 0) {
        keyboard_picture(b);
      } else {
        controller_picture(b, ControllerFamily(i - 1));
      }
      built[i] = p;
    }
    return built;
  }();
  // An index past the end gives the last picture, the Deck's.
  return *pictures[std::min(index, CONTROLS_PICTURE_COUNT - 1)];
}

}  // namespace

ControlsPictureRecord& controls_picture_record() {
  static ControlsPictureRecord* record = new ControlsPictureRecord;
  return *record;
}

void toggle_controls_picture() {
  ControlsPictureRecord& record = controls_picture_record();
  std::lock_guard guard(record.lock);
  record.state.shown = !record.state.shown;
}

void hide_controls_picture() {
  ControlsPictureRecord& record = controls_picture_record();
  std::lock_guard guard(record.lock);
  record.state.shown = false;
}

void drop_controls_picture() {
  ControlsPictureRecord& record = controls_picture_record();
  std::lock_guard guard(record.lock);
  record.state.shown = false;
  record.state.opacity = {};
  // The next draw starts a fade of its own instead of taking up this one.
  record.state.previous_time = 0;
}

bool controls_picture_shown() {
  ControlsPictureRecord& record = controls_picture_record();
  std::lock_guard guard(record.lock);
  return record.state.shown;
}

// Takes no lock, because it reads only the pictures, which do not change once built.
std::span<const LayoutItem> controls_picture_elements(size_t index) { return picture(index).items; }

std::vector<OverlayCmd> draw_controls_picture(double now, bool glyphs) {
  ControlsPictureRecord& record = controls_picture_record();
  std::lock_guard guard(record.lock);
  ControlsPictureState& state = record.state;
  const double previous = state.previous_time.exchange(now);
  // The first draw after a start or a drop has no previous time and moves nothing. A clock that
  // steps back counts as 0. At 60 draws a second a step is about 0.083, so a full fade takes
  // around 12 draws.
  const float step = previous == 0 ? 0 : float(std::clamp(now - previous, 0.0, LONGEST_STEP)) / FADE_SECONDS;

  // The Switch family, for example, wants picture 1 + 2 = 3.
  const size_t wanted = glyphs ? 1 + size_t(glyph_family()) : 0;
  float most = 0;
  for (size_t i = 0; i < CONTROLS_PICTURE_COUNT; ++i) {
    const float target = state.shown && i == wanted ? 1.0f : 0.0f;
    float& opacity = state.opacity[i];
    // min and max stop exactly at the target, so a finished fade is exactly 0 and the test for an
    // empty frame can compare with ==.
    opacity = opacity < target ? std::min(opacity + step, target) : std::max(opacity - step, target);
    most = std::max(most, opacity);
  }
  if (most == 0) return {};

  std::vector<OverlayCmd> cmds;
  // The dimming follows the strongest picture and not the sum: halfway through a cross-fade both
  // stand at 0.5 and the alpha is 0.3.
  cmds.push_back(FilledBox{0, 0, 480, 320, {0.03f, 0.07f, 0.07f, 0.6f * most}});
  for (size_t i = 0; i < CONTROLS_PICTURE_COUNT; ++i) {
    if (state.opacity[i] <= 0) continue;
    // Scale 1 and no offset, as the items are already laid out in the 480 by 320 screen.
    for (OverlayCmd& cmd : place_layout_items(picture(i).items, 1, 0, 0)) {
      cmds.push_back(overlay_cmd_with_alpha(std::move(cmd), state.opacity[i]));
    }
  }
  return cmds;
}

}  // namespace zuk::run
