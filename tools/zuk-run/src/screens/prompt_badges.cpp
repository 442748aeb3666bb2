/*
 * Builds the draw commands for key caps, controller buttons, hint columns and the action prompt;
 * nothing is drawn here, the commands are appended to or returned as lists whose order is the
 * paint order. Hints are first turned into looks, which are measured and then laid out, so that
 * the measured rectangle and the drawn column agree. Keyboard and controller glyphs go through two
 * functions that pass on to each other the kinds they don't draw themselves. The action prompt
 * alone keeps state between calls: prompt_box_items moves its opacity and cross-fade on by the
 * time since the call before.
 */
#include "screens/prompt_badges.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "gfx/systext.h"
#include "screens/round.h"
#include "screens/screen_overlays.h"

namespace zuk::run {

namespace {

using Kind = GlyphSpec::Kind;

constexpr Rgba LIGHT{0.7f, 0.94f, 0.93f, 1};
constexpr Rgba LIT_BOTTOM{0.47f, 0.74f, 0.74f, 1};
constexpr Rgba PLAIN{0.27f, 0.4f, 0.4f, 1};
constexpr Rgba DARK{0.03f, 0.07f, 0.07f, 1};
constexpr Rgba FACE_TOP{0.07f, 0.16f, 0.16f, 1};
constexpr Rgba LABEL{0.93f, 0.95f, 0.94f, 1};
constexpr Rgba PANEL{0.03f, 0.07f, 0.07f, 0.5f};

constexpr Rgba with_alpha(Rgba colour, float alpha) { return {colour.r, colour.g, colour.b, alpha}; }

// The drawings of GLYPH_SHAPES. Each starts with the same rim and face.
constexpr Rgba SHAPE_RIM{0.698f, 0.941f, 0.929f, 1};
constexpr Rgba SHAPE_FACE{0.031f, 0.071f, 0.071f, 1};
constexpr Rgba SHAPE_MARK{0.549f, 0.863f, 0.863f, 1};
constexpr Rgba SHAPE_HOLE{0.039f, 0.063f, 0.063f, 1};
// The rim's radius of 6.5 makes each shape 13 units across, centred on 0, 0.
// controller_glyph_items divides the wanted size by 13 for the scale, so a rim of another radius
// would draw at the wrong size.
constexpr DiscItem RIM_DISC{6.5f, 0, 0, SHAPE_RIM};
constexpr DiscItem FACE_DISC{5.3f, 0, 0, SHAPE_FACE};

constexpr OverlayPoint CROSS_STROKE_1[] = {{-1.45f, -2.23f}, {2.23f, 1.45f}, {1.45f, 2.23f}, {-2.23f, -1.45f}};
constexpr OverlayPoint CROSS_STROKE_2[] = {{-2.23f, 1.45f}, {1.45f, -2.23f}, {2.23f, -1.45f}, {-1.45f, 2.23f}};
constexpr OverlayPoint TRIANGLE_OUTER[] = {{0, -2.9f}, {2.8f, 2.0f}, {-2.8f, 2.0f}};
constexpr OverlayPoint TRIANGLE_INNER[] = {{0, -1.1f}, {1.25f, 1.15f}, {-1.25f, 1.15f}};
constexpr OverlayPoint SHARE_RIGHT[] = {{0.77f, 1.53f}, {2.64f, -0.69f}, {1.99f, -1.23f}, {0.13f, 0.99f}};
constexpr OverlayPoint SHARE_STEM[] = {{0.42f, 1.1f}, {0.42f, -1.8f}, {-0.42f, -1.8f}, {-0.42f, 1.1f}};
constexpr OverlayPoint SHARE_LEFT[] = {{-0.13f, 0.99f}, {-1.99f, -1.23f}, {-2.64f, -0.69f}, {-0.77f, 1.53f}};

constexpr PictureElement PS5_CROSS[] = {RIM_DISC, FACE_DISC, PolygonItem{SHAPE_MARK, SHAPE_MARK, CROSS_STROKE_1},
                                        PolygonItem{SHAPE_MARK, SHAPE_MARK, CROSS_STROKE_2}};
// The ring is a mark disc with a smaller hole disc painted over it, 2.6 - 1.75 = 0.85 thick. The
// hole has to come after the mark or it would be covered; the square and the triangle are hollowed
// in the same way.
constexpr PictureElement PS5_CIRCLE[] = {RIM_DISC, FACE_DISC, DiscItem{2.6f, 0, 0, SHAPE_MARK},
                                         DiscItem{1.75f, 0, 0, SHAPE_HOLE}};
constexpr PictureElement PS5_SQUARE[] = {RIM_DISC, FACE_DISC, BoxItem{-2.3f, -2.3f, 4.6f, 4.6f, SHAPE_MARK},
                                         BoxItem{-1.4f, -1.4f, 2.8f, 2.8f, SHAPE_HOLE}};
constexpr PictureElement PS5_TRIANGLE[] = {RIM_DISC, FACE_DISC, PolygonItem{SHAPE_MARK, SHAPE_MARK, TRIANGLE_OUTER},
                                           PolygonItem{SHAPE_HOLE, SHAPE_HOLE, TRIANGLE_INNER}};
constexpr PictureElement PS5_BACK[] = {RIM_DISC, FACE_DISC, PolygonItem{SHAPE_RIM, SHAPE_RIM, SHARE_RIGHT},
                                       PolygonItem{SHAPE_RIM, SHAPE_RIM, SHARE_STEM},
                                       PolygonItem{SHAPE_RIM, SHAPE_RIM, SHARE_LEFT}};
constexpr PictureElement PS5_START[] = {RIM_DISC, FACE_DISC, BoxItem{-2.4f, -2.0f, 4.8f, 0.8f, SHAPE_RIM},
                                        BoxItem{-2.4f, -0.4f, 4.8f, 0.8f, SHAPE_RIM},
                                        BoxItem{-2.4f, 1.2f, 4.8f, 0.8f, SHAPE_RIM}};
constexpr PictureElement SWITCH_MINUS[] = {RIM_DISC, FACE_DISC, BoxItem{-2.4f, -0.5f, 4.8f, 1.0f, SHAPE_RIM}};
constexpr PictureElement SWITCH_PLUS[] = {RIM_DISC, FACE_DISC, BoxItem{-2.4f, -0.5f, 4.8f, 1.0f, SHAPE_RIM},
                                          BoxItem{-0.5f, -2.4f, 1.0f, 4.8f, SHAPE_RIM}};

// Pairs of family and kind that are not listed, such as the Switch face buttons, get the general
// drawing at the end of controller_glyph_items.
constexpr GlyphShape SHAPES[] = {
    {ControllerFamily::Ps5, Kind::FaceButton, "A", PS5_CROSS},
    {ControllerFamily::Ps5, Kind::FaceButton, "B", PS5_CIRCLE},
    {ControllerFamily::Ps5, Kind::FaceButton, "X", PS5_SQUARE},
    {ControllerFamily::Ps5, Kind::FaceButton, "Y", PS5_TRIANGLE},
    {ControllerFamily::Ps5, Kind::BackButton, "", PS5_BACK},
    {ControllerFamily::Ps5, Kind::StartButton, "", PS5_START},
    {ControllerFamily::Switch, Kind::BackButton, "", SWITCH_MINUS},
    {ControllerFamily::Switch, Kind::StartButton, "", SWITCH_PLUS},
};

// The letter counts for face buttons alone; back and start buttons match on family and kind
// whatever their text. Null tells the caller to use the general drawing.
const GlyphShape* glyph_shape(ControllerFamily family, const GlyphSpec& glyph) {
  for (const GlyphShape& shape : SHAPES) {
    if (shape.family != family || shape.kind != glyph.kind) continue;
    if (glyph.kind == Kind::FaceButton && glyph.text != shape.letter) continue;
    return &shape;
  }
  return nullptr;
}

void append(std::vector<OverlayCmd>& list, std::vector<OverlayCmd> more) {
  list.insert(list.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// Counts code points, not bytes, so a single accented letter or symbol still gets the larger
// one-character size.
bool one_character(std::string_view text) { return utf8_code_points(text).size() == 1; }

// A key cap's text size for a cap of that height.
float key_text_size(std::string_view text, float height) {
  // A cap 16 high has text of size 12 for one character and 11 for more; at 20 high these become
  // 15 and 13.75.
  return (one_character(text) ? 12.0f : 11.0f) * height / 16.0f;
}

// Measured for the 16-high caps of a key row: 3 of padding on either side of the text, and at
// least 16, so that a narrow letter gives a square cap.
float key_row_key_width(std::string_view key) { return std::max(text_width(key, key_text_size(key, 16)) + 6, 16.0f); }

// The keys' widths with 3 between neighbours.
float key_row_width(const std::vector<std::string>& keys) {
  float width = 0;
  for (const std::string& key : keys) width += key_row_key_width(key);
  // Two square caps make 16 + 16 + 3 = 35. The check for an empty row is needed because size() - 1
  // is unsigned and would wrap to a huge gap.
  if (!keys.empty()) width += 3 * float(keys.size() - 1);
  return width;
}

// arms is a set of letters from u, d, l and r in no particular order; "lr" lights left and right.
bool lights(std::string_view arms, char arm) { return arms.find(arm) != std::string_view::npos; }

// How a hint action is labelled and drawn.
struct HintLook {
  // A view that owns no text: hint_look gives it string literals, which outlive every look. A
  // label built at run time would need a std::string here.
  std::string_view label;
  GlyphSpec keyboard;
  GlyphSpec controller;
  float controller_width;
};

// An unknown kind gives no look, and hint_looks then drops it. The hint's arms matter for kind 0
// alone and its variant for kind 3 alone.
std::optional<HintLook> hint_look(const ControlHint& hint) {
  auto keys = [](std::vector<std::string> row) { return GlyphSpec{Kind::KeyRow, "", std::move(row)}; };
  auto face = [](std::string letter) { return GlyphSpec{Kind::FaceButton, std::move(letter), {}}; };
  switch (hint.kind) {
    case 0: return HintLook{"Move", {Kind::ArrowKeys, hint.arms, {}}, {Kind::DPad, hint.arms, {}}, 22};
    case 1: return HintLook{"Adjust", {Kind::ArrowKeys, "lr", {}}, {Kind::DPad, "lr", {}}, 22};
    case 2: return HintLook{"Page", keys({"Q", "E"}), {Kind::Shoulders, "", {}}, 42};
    case 3: return HintLook{"Select", keys({hint.variant == 1 ? "Enter" : "E"}), face("A"), 22};
    case 4: return HintLook{"Read", keys({"Enter"}), face("A"), 22};
    case 5: return HintLook{"Back", keys({"Esc"}), face("B"), 22};
    case 6: return HintLook{"Close", keys({"Esc"}), face("B"), 22};
    case 7: return HintLook{"Quit", keys({"Esc"}), face("B"), 22};
    case 8: return HintLook{"Next", keys({"E"}), face("A"), 22};
    case 9: return HintLook{"Skip", keys({"Esc"}), face("B"), 22};
    case 10: return HintLook{"Continue", keys({"E"}), face("A"), 22};
    case 11: return HintLook{"Type", keys({"0-9"}), face("A"), 22};
    default: return std::nullopt;
  }
}

// Both the measuring and the drawing start from this filtered list, so a dropped hint leaves no
// empty row in the column.
std::vector<HintLook> hint_looks(const std::vector<ControlHint>& hints) {
  std::vector<HintLook> looks;
  for (const ControlHint& hint : hints) {
    if (std::optional<HintLook> look = hint_look(hint)) looks.push_back(std::move(*look));
  }
  return looks;
}

struct HintColumn {
  float width = 0;
  float height = 0;
};

HintColumn hint_column(bool glyphs, const std::vector<HintLook>& looks) {
  float width = 42;
  for (const HintLook& look : looks) {
    // A key row gets 3 of margin on either side. The arrow keys span 26 in keyboard_glyph_items,
    // which with the same margin makes 32.
    float glyph_width = glyphs ? look.controller_width
                         : look.keyboard.kind == Kind::KeyRow ? key_row_width(look.keyboard.keys) + 6 : 32;
    width = std::max({width, glyph_width, text_width(look.label, 16) + 8});
  }
  float n = float(looks.size());
  // Each row is 30 high with 5 between rows and 5 above and below them: one look gives 40, two
  // give 75, three give 110. Callers turn away an empty list first, for which the formula would
  // still give 5.
  return {width, 30 * n + 10 + 5 * (n - 1)};
}

// The action prompt's label panel width.
float prompt_panel_width(const std::string& label) { return text_width(label, 16) + 42; }

bool is_empty(const ActionPrompt& prompt) { return prompt.state == ActionPrompt::State::None; }

// The label is compared too, so the same icon with new wording counts as a new prompt and starts a
// cross-fade.
bool same_prompt(const ActionPrompt& a, const ActionPrompt& b) {
  return a.state == b.state && a.icon_column == b.icon_column && a.icon_row == b.icon_row && a.label == b.label;
}


}  // namespace

const std::span<const GlyphShape> GLYPH_SHAPES = SHAPES;

// Made on the first call and never deleted, so the reference stays valid until the process ends,
// even while other statics are being destroyed.
PromptBoxState& prompt_box_state() {
  static PromptBoxState* state = new PromptBoxState;
  return *state;
}

void key_cap_items(std::vector<OverlayCmd>& list, std::string_view text, ScreenRect box, bool lit) {
  const float x = box.x, y = box.y, w = box.w, h = box.h;
  const float radius = 2.5f * h / 13;
  list.push_back(GradientBox{radius, x, y, w, h, lit ? LIGHT : PLAIN, lit ? LIT_BOTTOM : PLAIN});
  const float d = 1.1f * h / 16;
  // The face is inset by d at the top and sides but leaves 1.4 d at the bottom, which gives the
  // cap a thicker lower edge. At 16 high that is 1.1 against 1.54.
  list.push_back(GradientBox{radius * 0.72f, x + d, y + d, w - 2 * d, h - 2.4f * d, FACE_TOP, DARK});
  // An empty text leaves a blank cap, on which keyboard_glyph_items puts its own arrow.
  if (text.empty()) return;
  const Rgba ink = lit ? LIGHT : PLAIN;
  const float cx = x + w / 2, cy = y + h / 2 - 0.4f;
  // The font's hyphen is too short to read on a small cap.
  if (text == "-") {
    // On a cap 16 high the bar is 4.4 by 1.2, centred where the text would have been.
    const float bar_w = 0.275f * h, bar_h = 0.075f * h;
    list.push_back(FilledBox{cx - bar_w / 2, cy - bar_h / 2, bar_w, bar_h, ink});
    return;
  }
  const float size = key_text_size(text, h);
  list.push_back(GdiText{size, x + (w - text_width(text, size)) / 2, cy, ink, std::string(text)});
}

void dpad_glyph_items(std::vector<OverlayCmd>& list, float x, float y, float size, std::string_view lit_arms,
                      float unlit_alpha) {
  const float s = size;
  // The dark disc goes first as a backing, then the four arms, which meet at the centre. The hub
  // comes last to cover their inner ends, so a lit arm stops at the hub's edge.
  list.push_back(Disc{s / 2 + 0.6f, x, y, with_alpha(DARK, 0.9f)});
  struct Arm {
    char letter;
    float x, y, w, h;
  };
  const Arm arms[] = {{'u', x - 0.18f * s, y - 0.5f * s, 0.36f * s, 0.5f * s},
                      {'d', x - 0.18f * s, y, 0.36f * s, 0.5f * s},
                      {'l', x - 0.5f * s, y - 0.18f * s, 0.5f * s, 0.36f * s},
                      {'r', x, y - 0.18f * s, 0.5f * s, 0.36f * s}};
  for (const Arm& arm : arms) {
    const Rgba colour = lights(lit_arms, arm.letter) ? LIGHT : with_alpha(PLAIN, unlit_alpha);
    list.push_back(GradientBox{0.8f, arm.x, arm.y, arm.w, arm.h, colour, colour});
  }
  list.push_back(FilledBox{x - 0.18f * s, y - 0.18f * s, 0.36f * s, 0.36f * s, {0.17f, 0.3f, 0.3f, 1}});
}

void controller_glyph_items(std::vector<OverlayCmd>& list, const GlyphSpec& glyph, float x, float y, float size) {
  const ControllerFamily family = glyph_family();
  switch (glyph.kind) {
    case Kind::Shoulders:
      // The two caps have a fixed size and take no notice of size: they run from x - 18 to x - 1
      // and from x + 1 to x + 18, which keeps the pair centred on x.
      key_cap_items(list, button_label(family, "LB"), {x - 18, y - 7, 17, 14}, true);
      key_cap_items(list, button_label(family, "RB"), {x + 1, y - 7, 17, 14}, true);
      return;
    case Kind::NamedButton:
      key_cap_items(list, button_label(family, glyph.text), {x - 8.5f, y - 7, 17, 14}, true);
      return;
    case Kind::DPad:
      dpad_glyph_items(list, x, y, size, glyph.text, 1.0f);
      return;
    // A controller has no glyph for keys; they keep their keyboard look.
    case Kind::KeyRow:
    case Kind::ArrowKeys:
      // keyboard_glyph_items draws these two kinds itself and hands the others back to this
      // function. A kind that both passed on would recurse without end.
      keyboard_glyph_items(list, glyph, x, y);
      return;
    default:
      break;
  }
  if (const GlyphShape* shape = glyph_shape(family, glyph)) {
    append(list, shape_template_items(shape->elements, x, y, size / 13));
    return;
  }
  // The general drawing is laid out for a button 16 across, and u scales it; at size 16 the light
  // rim is 1.4 wide around a dark face of radius 6.6.
  const float u = size / 16;
  list.push_back(Disc{size / 2, x, y, LIGHT});
  list.push_back(Disc{size / 2 - 1.4f * u, x, y, DARK});
  const Rgb rim{LIGHT.r, LIGHT.g, LIGHT.b};
  if (glyph.kind == Kind::BackButton) {
    // Two overlapping windows. The second one's dark fill hides the corner of the first one's
    // outline, so it looks as if it lies in front; together they span -3.9 to 3.9 by -3.2 to 3.2
    // and are centred.
    for (OverlayPoint corner : {OverlayPoint{-3.9f, -3.2f}, OverlayPoint{-0.9f, -0.6f}}) {
      const float bx = x + corner.x * u, by = y + corner.y * u;
      list.push_back(FilledBox{bx, by, 4.8f * u, 3.8f * u, DARK});
      list.push_back(Outline{rim, 0.9f * u, bx, by, 4.8f * u, 3.8f * u});
    }
  } else if (glyph.kind == Kind::StartButton) {
    // Three bars 0.9 high, 1.9 apart from top to top, reaching from -2.35 to 2.35 and so centred
    // on y.
    for (float top : {-2.35f, -0.45f, 1.45f}) {
      list.push_back(FilledBox{x - 2.8f * u, y + top * u, 5.6f * u, 0.9f * u, LIGHT});
    }
  } else {
    const float text_size = 13 * u;
    list.push_back(GdiText{text_size, x - text_width(glyph.text, text_size) / 2, y, LIGHT, glyph.text});
  }
}

void keyboard_glyph_items(std::vector<OverlayCmd>& list, const GlyphSpec& glyph, float x, float y) {
  if (glyph.kind == Kind::KeyRow) {
    // x is the middle of the whole row, while caps are placed by their left edge, so the start is
    // half the row's width to the left.
    float left = x - key_row_width(glyph.keys) / 2;
    for (const std::string& key : glyph.keys) {
      const float width = key_row_key_width(key);
      key_cap_items(list, key, {left, y - 8, width, 16}, true);
      left += width + 3;
    }
    return;
  }
  if (glyph.kind != Kind::ArrowKeys) {
    // Controller kinds get the fixed size 16 here, so callers can pass either look of a hint to
    // this one function.
    controller_glyph_items(list, glyph, x, y, 16);
    return;
  }
  struct ArrowKey {
    char letter;
    float left, top;
    std::array<OverlayPoint, 3> arrow;
  };
  // The left, down and right caps are 8.2 wide with 0.7 between them and run from x - 13 to x +
  // 13; the up cap sits above the down cap.
  const ArrowKey keys[] = {
      {'u', x - 4.1f, y - 8.1f, {{{0, -1.9f}, {1.9f, 1.33f}, {-1.9f, 1.33f}}}},
      {'l', x - 13, y + 0.1f, {{{-1.9f, 0}, {1.33f, -1.9f}, {1.33f, 1.9f}}}},
      {'d', x - 4.1f, y + 0.1f, {{{0, 1.9f}, {1.9f, -1.33f}, {-1.9f, -1.33f}}}},
      {'r', x + 4.8f, y + 0.1f, {{{1.9f, 0}, {-1.33f, -1.9f}, {-1.33f, 1.9f}}}},
  };
  for (const ArrowKey& key : keys) {
    const bool lit = lights(glyph.text, key.letter);
    key_cap_items(list, "", {key.left, key.top, 8.2f, 8}, lit);
    GradientPolygon arrow{lit ? LIGHT : PLAIN, lit ? LIGHT : PLAIN, {}};
    for (const OverlayPoint& corner : key.arrow) {
      // The corners are relative to the cap's middle, 4.1 across, and to 3.8 down, slightly above
      // half its height because the lower edge is thicker.
      arrow.points.push_back({key.left + 4.1f + corner.x, key.top + 3.8f + corner.y});
    }
    list.push_back(std::move(arrow));
  }
}

std::vector<OverlayCmd> key_badge_items(bool glyphs, std::string_view key_text, const GlyphSpec& glyph, float x,
                                        float y, float size) {
  std::vector<OverlayCmd> list;
  if (glyphs) {
    // Named buttons and shoulders keep their fixed caps here; size affects the other button
    // glyphs.
    controller_glyph_items(list, glyph, x, y, size);
    return list;
  }
  const float text_size = key_text_size(key_text, size);
  float width = text_width(key_text, text_size) + 6 * size / 16;
  // Written so that a size of NaN leaves the text's width.
  if (size > width) width = size;
  key_cap_items(list, key_text, {x - width / 2, y - size / 2, width, size}, true);
  return list;
}

// Adds no commands: it returns the rectangle that prompt_row_items fills for the same hints and
// bottom when its x is 4. Change the sizing in hint_column, not here, or the two will part.
std::optional<ScreenRect> glyph_button_items(bool glyphs, const std::vector<ControlHint>& hints, float bottom) {
  const std::vector<HintLook> looks = hint_looks(hints);
  if (looks.empty()) return std::nullopt;
  const HintColumn column = hint_column(glyphs, looks);
  return ScreenRect{4, bottom - column.height, column.width, column.height};
}

std::vector<OverlayCmd> prompt_row_items(bool glyphs, const std::vector<ControlHint>& hints, float x, float bottom) {
  std::vector<OverlayCmd> list;
  const std::vector<HintLook> looks = hint_looks(hints);
  if (looks.empty()) return list;
  const HintColumn column = hint_column(glyphs, looks);
  const float top = bottom - column.height;
  hint_panel_items(list, {x, top, column.width, column.height});
  const float cx = x + column.width / 2;
  for (size_t i = 0; i < looks.size(); ++i) {
    const HintLook& look = looks[i];
    // The step of 35 is hint_column's 30 for the row and 5 for the gap. Two hints with bottom 300
    // give a top of 225 and rows at 230 and 265, the last ending 5 above the bottom.
    const float row = top + 5 + 35 * float(i);
    keyboard_glyph_items(list, glyphs ? look.controller : look.keyboard, cx, row + 8);
    list.push_back(GdiText{16, cx - text_width(look.label, 16) / 2, row + 23, LABEL, std::string(look.label)});
  }
  return list;
}

void hint_panel_items(std::vector<OverlayCmd>& list, ScreenRect rect) {
  list.push_back(FilledBox{rect.x, rect.y, rect.w, rect.h, PANEL});
  // The line lies inside the rectangle, on its last unit of height, so the panel never reaches
  // beyond rect.
  list.push_back(FilledBox{rect.x, rect.y + rect.h - 1, rect.w, 1, LIGHT});
}

void centred_label_items(std::vector<OverlayCmd>& list, std::string_view text, float x, float y) {
  list.push_back(GdiText{14, x - text_width(text, 14) / 2, y, LABEL, std::string(text)});
}

void floor_panel_items(std::vector<OverlayCmd>& list, bool glyphs, float y, int32_t icon_column,
                       const FloorKeys& keys, std::string_view label) {
  // y is the middle of the arrow icon, and 434.35 puts its middle at x 457, the same as the
  // panel's. The panel ends at y + 78, so a panel for y 110 ends at 188, just above the icon for y
  // 214, which starts at 191.35.
  list.push_back(IconSprite{434.35f, y - 22.65f, 45.3f, 45.3f, float(icon_column) * 64, 128, 64, 64,
                            {0.878f, 0.969f, 0.976f, 1}});
  hint_panel_items(list, {436, y + 26, 42, 52});
  append(list, key_badge_items(glyphs, keys.key, {Kind::NamedButton, keys.button, {}}, 457, y + 39, 16));
  centred_label_items(list, "Floor", 457, y + 54);
  centred_label_items(list, label, 457, y + 66);
}

std::vector<OverlayCmd> action_prompt_items(const ActionPrompt& prompt) {
  const bool alert = prompt.state == ActionPrompt::State::Alert;
  const Rgb glow = alert ? Rgb{0.839f, 0.243f, 0.259f} : Rgb{0.361f, 0.424f, 0.925f};
  const Rgba line = alert ? Rgba{0.839f, 0.243f, 0.259f, 1} : LIGHT;
  const float panel_alpha = alert ? 0.7f : 0.5f;
  std::vector<OverlayCmd> list;
  float panel_left = 0;
  // Without a label there is no panel, and panel_left stays 0 without being used.
  if (prompt.label) {
    const float width = prompt_panel_width(*prompt.label);
    panel_left = 240 - width / 2;
    list.push_back(FilledBox{panel_left, 284, width, 24, with_alpha(DARK, panel_alpha)});
    list.push_back(FilledBox{panel_left, 307, width, 1, line});
  }
  push_glow_rings(list, 240, glow);
  list.push_back(Disc{18.92f, 240, 258, with_alpha(DARK, 0.35f)});
  // The icon's middle is 240, 258, the same as the disc's. Column and row are turned into offsets
  // in a sheet of 64 by 64 cells.
  list.push_back(IconSprite{218, 236, 44, 44, float(prompt.icon_column) * 64, float(prompt.icon_row) * 64, 64, 64,
                            with_alpha(LABEL, 0.86f)});
  if (prompt.label) list.push_back(GdiText{16, panel_left + 8, 296, LABEL, *prompt.label});
  return list;
}

std::vector<OverlayCmd> prompt_box_items(PromptBoxState& state, double now, const ActionPrompt& prompt, bool hide,
                                         bool glyphs) {
  // A last_now of 0 marks the first call, which moves nothing. The clamp makes a clock that steps
  // back count as 0, and a long pause as 0.1 s, at most half a fade.
  const double dt = state.last_now == 0 ? 0.0 : std::clamp(now - state.last_now, 0.0, 0.1);
  state.last_now = now;
  if (hide) {
    state.opacity = 0;
    state.previous = ActionPrompt{};
    // The prompt is remembered while hidden, so when it may show again it fades in from 0 by
    // itself, with no cross-fade from an older one.
    state.current = prompt;
    return {};
  }
  const float step = float(dt / 0.2);
  if (is_empty(prompt)) {
    // current is left alone, since it is what is still drawn while the box fades out after the
    // prompt has gone.
    state.opacity = std::max(state.opacity - step, 0.0f);
  } else if (!is_empty(state.current) && same_prompt(prompt, state.current)) {
    state.opacity = std::min(state.opacity + step, 1.0f);
  } else {
    // The old prompt takes part in a cross-fade only if it was still visible. Opacity carries on
    // from where it was: a swap at 0.6 goes on rising from 0.6 and doesn't blink.
    state.previous = state.opacity > 0 ? state.current : ActionPrompt{};
    state.current = prompt;
    state.shown_at = now;
    state.opacity = std::min(state.opacity + step, 1.0f);
  }
  if (is_empty(state.current) || state.opacity <= 0) return {};

  std::vector<OverlayCmd> items;
  // t runs from 0 to 1 in the 0.2 s after the swap and is separate from opacity: 0.05 s after it,
  // t is 0.25 for both the outgoing and the incoming prompt.
  const double t = std::clamp((now - state.shown_at) / 0.2, 0.0, 1.0);
  if (!is_empty(state.previous) && t < 1) {
    items = fade_overlay_cmds_inverse(action_prompt_items(state.previous), float(t));
    extend_faded_overlay_cmds(items, action_prompt_items(state.current), float(t));
  } else {
    items = action_prompt_items(state.current);
  }
  // With a label the badge's middle is 18 in from the panel's right edge. The text ends 34 from
  // that edge, so a badge 20 wide leaves a gap of 6.
  const float bx = state.current.label ? 240 + prompt_panel_width(*state.current.label) / 2 - 18 : 240;
  if (state.current.state == ActionPrompt::State::Alert) {
    double whole = 0;
    // The fraction of now * 3 restarts the pulse three times a second. At now = 10.5 it is 0.5,
    // which gives an inner radius of 13 and an alpha of 0.3.
    const float p = float(std::modf(now * 3, &whole));
    const float inner = 10 + 6 * p;
    const Rgba ring{0.839f, 0.243f, 0.259f, 0.6f * (1 - p)};
    items.push_back(GradientRing{inner, inner + 1.5f, bx, 296, ring, ring});
  }
  // Added after the cross-fade, so the badge stays steady while prompts swap and is dimmed by the
  // box's opacity alone.
  append(items, key_badge_items(glyphs, "E", {Kind::FaceButton, "A", {}}, bx, 296, 20));
  return fade_overlay_cmds(items, state.opacity);
}

}  // namespace zuk::run
