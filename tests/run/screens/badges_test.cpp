/*
 * Checks the draw commands produced for key caps, controller glyphs, the hint column, the floor
 * panel and the action prompt box. Nothing is rendered: a builder yields a vector of OverlayCmd,
 * and a test compares it with a literal list, with fields picked out by type, or with the output
 * of another builder. Two pieces of state matter: the global detected controller family, set
 * through FamilyScope, and the PromptBoxState that a test passes back in with the next clock time
 * so that fades can advance. Checks by index, such as cmds[0], rely on draw order, so reordering
 * commands in a builder breaks them even if the picture looks alike.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gfx/systext.h"
#include "screens/controls.h"
#include "screens/prompt_badges.h"

namespace zuk::run {
namespace {

using Kind = GlyphSpec::Kind;

// The tests compare these colours exactly, so a change to the palette in the drawing code has to
// be repeated here. LIGHT also serves as a filter: a box whose top is LIGHT is taken for the
// border of a lit cap.
constexpr Rgba LIGHT{0.7f, 0.94f, 0.93f, 1};
constexpr Rgba LIT_BOTTOM{0.47f, 0.74f, 0.74f, 1};
constexpr Rgba PLAIN{0.27f, 0.4f, 0.4f, 1};
constexpr Rgba FACE_TOP{0.07f, 0.16f, 0.16f, 1};
constexpr Rgba DARK{0.03f, 0.07f, 0.07f, 1};
// Differs from LIGHT only from the third decimal on (0.698 against 0.7), which is enough for an
// exact comparison to tell a drawn glyph's rim from a plain one's.
constexpr Rgba SHAPE_RIM{0.698f, 0.941f, 0.929f, 1};

GlyphSpec face(std::string letter) { return {Kind::FaceButton, std::move(letter), {}}; }
// The text is the payload whose meaning depends on the kind: arm letters for DPad and ArrowKeys, a
// button name for NamedButton, empty for kinds that need none.
GlyphSpec of_kind(Kind kind, std::string text = "") { return {kind, std::move(text), {}}; }
GlyphSpec key_row(std::vector<std::string> keys) { return {Kind::KeyRow, "", std::move(keys)}; }

// Sets the family the glyphs follow for one test; ZUK_DEVICE is unset in
// these runs, so the detected family decides.
class FamilyScope {
 public:
  // Saves the old value before storing the new one. The destructor puts it back on any exit from
  // the scope, including the early return of a failed ASSERT, so one test's family does not leak
  // into the next.
  explicit FamilyScope(ControllerFamily family) : saved_(detected_family.load()) {
    detected_family.store(uint8_t(family));
  }
  ~FamilyScope() { detected_family.store(saved_); }
  // A copy would restore the saved value a second time, possibly after another scope had set a new
  // one.
  FamilyScope(const FamilyScope&) = delete;
  FamilyScope& operator=(const FamilyScope&) = delete;

 private:
  uint8_t saved_;
};

// Picks out the commands of one type, copied in draw order. get_if gives null for the other
// alternatives of the variant, so they are skipped rather than throwing as std::get would.
template <typename T>
std::vector<T> all_of(const std::vector<OverlayCmd>& cmds) {
  std::vector<T> found;
  for (const OverlayCmd& cmd : cmds) {
    if (const T* item = std::get_if<T>(&cmd)) found.push_back(*item);
  }
  return found;
}

// Strings in draw order. Symbols made of bars, discs or polygons leave no entry, so an empty
// result is how tests recognise a glyph drawn without letters.
std::vector<std::string> texts(const std::vector<OverlayCmd>& cmds) {
  std::vector<std::string> found;
  for (const GdiText& text : all_of<GdiText>(cmds)) found.push_back(text.text);
  return found;
}

// The cap is two gradient boxes, border then face, and the dash is a filled bar instead of text.
// At height 16 the bar is 4.4 wide and 1.2 high, centred on x 110 and y 57.6, which is 7.6 below
// the cap's top.
TEST(KeyCaps, DashIsDrawnAsABar) {
  std::vector<OverlayCmd> cmds;
  key_cap_items(cmds, "-", {100, 50, 20, 16}, true);
  // Inset of the face from the border. The face loses 2.4 * d in height but starts only d down, so
  // 1.4 * d of border stays visible below it: 1.54 against 1.1 at the top and sides.
  const float d = 1.1f;
  const std::vector<OverlayCmd> expected = {
      GradientBox{2.5f * 16 / 13, 100, 50, 20, 16, LIGHT, LIT_BOTTOM},
      GradientBox{2.5f * 16 / 13 * 0.72f, 100 + d, 50 + d, 20 - 2 * d, 16 - 2.4f * d, FACE_TOP, DARK},
      FilledBox{110 - 0.275f * 16 / 2, 57.6f - 0.075f * 16 / 2, 0.275f * 16, 0.075f * 16, LIGHT},
  };
  EXPECT_EQ(cmds, expected);
}

TEST(KeyCaps, TextSizeAndPlacement) {
  struct Case {
    std::string name;
    std::string text;
    bool lit;
    // The text's size; 0 for no text.
    float size;
  };
  // For a cap 16 high, a single character gets size 12 and longer text 11. The accented letter
  // takes two bytes in UTF-8 yet expects 12, so the length must be counted in characters, not
  // bytes. Only a lone dash becomes a bar; "0-9" stays text.
  const std::vector<Case> cases = {
      {"no text adds only the cap", "", true, 0},
      {"one character", "E", true, 12},
      {"one character beyond ASCII", "\u00C9", false, 12},
      {"several characters", "Esc", true, 11},
      {"a dash among others is text", "0-9", false, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<OverlayCmd> cmds;
    key_cap_items(cmds, c.text, {10, 20, 40, 16}, c.lit);
    ASSERT_EQ(cmds.size(), c.size == 0 ? 2u : 3u);
    EXPECT_EQ(std::get<GradientBox>(cmds[0]).top, c.lit ? LIGHT : PLAIN);
    if (c.size == 0) continue;
    const GdiText& text = std::get<GdiText>(cmds[2]);
    EXPECT_EQ(text.size, c.size);
    EXPECT_EQ(text.colour, c.lit ? LIGHT : PLAIN);
    // Text is placed by its left edge, so adding half its width must give the middle of the cap:
    // 10 + 40 / 2 = 30. The y is 20 + 7.6 for both text sizes.
    EXPECT_FLOAT_EQ(text.x + text_width(c.text, c.size) / 2, 30);
    EXPECT_FLOAT_EQ(text.y, 27.6f);
  }
}

// The width is the larger of the badge size and the text width plus padding, with text and padding
// scaled by size / 16. At size 14, "Backspace" is measured at 11 * 14 / 16 = 9.625 and padded by
// 5.25, while "E" at size 20 stays a square of 20.
TEST(KeyBadges, WidthFollowsTheKeyText) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::string name;
    std::string key;
    float size;
    float expected_width;
  };
  const std::vector<Case> cases = {
      {"one character keeps the size", "E", 16, 16},
      {"one character at size 20", "E", 20, 20},
      {"long text widens the cap", "Backspace", 14, text_width("Backspace", 11 * 14.0f / 16) + 6 * 14.0f / 16},
      {"long text at size 16", "Enter", 16, text_width("Enter", 11) + 6},
      {"NaN size leaves the text term", "Esc", nan, text_width("Esc", nan)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With glyphs off, the face button argument must leave no trace: the texts found below are the
    // key's alone. The coordinates give the badge's centre, so a wider cap grows equally to both
    // sides.
    std::vector<OverlayCmd> cmds = key_badge_items(false, c.key, face("A"), 200, 100, c.size);
    ASSERT_GE(cmds.size(), 2u);
    const GradientBox& cap = std::get<GradientBox>(cmds[0]);
    // NaN equals nothing, itself included, so it needs isnan, and the centre checks, which build
    // on the width, are skipped.
    if (std::isnan(c.expected_width)) {
      EXPECT_TRUE(std::isnan(cap.w));
      continue;
    }
    EXPECT_FLOAT_EQ(cap.w, c.expected_width);
    EXPECT_FLOAT_EQ(cap.x + cap.w / 2, 200);
    EXPECT_FLOAT_EQ(cap.y + cap.h / 2, 100);
    EXPECT_EQ(texts(cmds), std::vector<std::string>{c.key});
  }
}

// With glyphs on, the key text "Esc" is ignored and the call matches the controller glyph at the
// same centre and size.
TEST(KeyBadges, GlyphsDrawTheControllerGlyph) {
  FamilyScope family(ControllerFamily::Xbox);
  std::vector<OverlayCmd> glyph;
  controller_glyph_items(glyph, face("B"), 50, 60, 20);
  EXPECT_EQ(key_badge_items(true, "Esc", face("B"), 50, 60, 20), glyph);
}

// A family with its own drawing for a button uses that; otherwise the glyph is a plain disc with
// the letter. The match is on the whole string: "AB" is not taken for "A" and falls back to
// letters. Back and Start leave no text even in the plain form, hence their empty letter lists.
TEST(ControllerGlyphs, FamilyChoosesDrawingOrPlainGlyph) {
  struct Case {
    std::string name;
    ControllerFamily family;
    GlyphSpec glyph;
    bool drawn;
    // The plain glyph's letter, if any.
    std::vector<std::string> letters;
  };
  const std::vector<Case> cases = {
      {"Ps5 cross", ControllerFamily::Ps5, face("A"), true, {}},
      {"Ps5 triangle", ControllerFamily::Ps5, face("Y"), true, {}},
      {"Ps5 C falls back to the letter", ControllerFamily::Ps5, face("C"), false, {"C"}},
      {"Ps5 letter must be exact", ControllerFamily::Ps5, face("AB"), false, {"AB"}},
      {"Ps5 back", ControllerFamily::Ps5, of_kind(Kind::BackButton), true, {}},
      {"Ps5 start", ControllerFamily::Ps5, of_kind(Kind::StartButton), true, {}},
      {"Switch minus", ControllerFamily::Switch, of_kind(Kind::BackButton), true, {}},
      {"Switch plus", ControllerFamily::Switch, of_kind(Kind::StartButton), true, {}},
      {"Switch face is a letter", ControllerFamily::Switch, face("A"), false, {"A"}},
      {"Xbox face plain", ControllerFamily::Xbox, face("A"), false, {"A"}},
      {"Xbox back plain", ControllerFamily::Xbox, of_kind(Kind::BackButton), false, {}},
      {"Deck face plain", ControllerFamily::Deck, face("Y"), false, {"Y"}},
      {"Deck start plain", ControllerFamily::Deck, of_kind(Kind::StartButton), false, {}},
  };
  // At 26 both forms have a rim radius of 13 (6.5 * 26 / 13 and 26 / 2), so the rim's colour is
  // what separates them. The plain face then has radius 13 - 2.275 = 10.725 and its letter size
  // 21.125.
  const float size = 26;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made inside the loop so that the family is restored before the next case sets its own.
    FamilyScope family(c.family);
    std::vector<OverlayCmd> cmds;
    controller_glyph_items(cmds, c.glyph, 100, 80, size);
    ASSERT_GE(cmds.size(), 2u);
    const Disc& rim = std::get<Disc>(cmds[0]);
    EXPECT_EQ(rim.x, 100);
    EXPECT_EQ(rim.y, 80);
    if (c.drawn) {
      EXPECT_FLOAT_EQ(rim.radius, 6.5f * size / 13);
      EXPECT_EQ(rim.colour, SHAPE_RIM);
    } else {
      EXPECT_FLOAT_EQ(rim.radius, size / 2);
      EXPECT_EQ(rim.colour, LIGHT);
      EXPECT_FLOAT_EQ(std::get<Disc>(cmds[1]).radius, size / 2 - 1.4f * size / 16);
    }
    EXPECT_EQ(texts(cmds), c.letters);
    for (const GdiText& text : all_of<GdiText>(cmds)) {
      EXPECT_FLOAT_EQ(text.size, 13 * size / 16);
      EXPECT_FLOAT_EQ(text.x + text_width(text.text, text.size) / 2, 100);
    }
  }
}

// Shapes are stored in units where a glyph is 13 across, so the rim's radius 6.5 scales to half
// the requested size. Rim and face come first because later commands paint over earlier ones; at
// least one more element has to form the symbol.
TEST(ControllerGlyphs, EveryDrawingStartsWithTheRimAndFace) {
  ASSERT_EQ(GLYPH_SHAPES.size(), 8u);
  for (const GlyphShape& shape : GLYPH_SHAPES) {
    SCOPED_TRACE(std::string(controller_family_name(shape.family)) + " " + std::string(shape.letter));
    ASSERT_GE(shape.elements.size(), 3u);
    EXPECT_EQ(std::get<DiscItem>(shape.elements[0]).radius, 6.5f);
    EXPECT_EQ(std::get<DiscItem>(shape.elements[1]).radius, 5.3f);
  }
}

// Named buttons are given by their Xbox names and translated for the family: "RT" becomes "ZR" on
// Switch and "LT" becomes "L2" on Deck. "Start" on Xbox passes through unchanged.
TEST(ControllerGlyphs, ShouldersAndNamedButtonsUseTheFamilysLabels) {
  struct Case {
    ControllerFamily family;
    GlyphSpec glyph;
    std::vector<std::string> labels;
  };
  const std::vector<Case> cases = {
      {ControllerFamily::Xbox, of_kind(Kind::Shoulders), {"LB", "RB"}},
      {ControllerFamily::Ps5, of_kind(Kind::Shoulders), {"L1", "R1"}},
      {ControllerFamily::Switch, of_kind(Kind::Shoulders), {"L", "R"}},
      {ControllerFamily::Switch, of_kind(Kind::NamedButton, "RT"), {"ZR"}},
      {ControllerFamily::Deck, of_kind(Kind::NamedButton, "LT"), {"L2"}},
      {ControllerFamily::Xbox, of_kind(Kind::NamedButton, "Start"), {"Start"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(controller_family_name(c.family)) + " " + c.labels[0]);
    FamilyScope family(c.family);
    std::vector<OverlayCmd> cmds;
    controller_glyph_items(cmds, c.glyph, 240, 100, 50);
    EXPECT_EQ(texts(cmds), c.labels);
    // The caps keep their size whatever the glyph size.
    for (const GradientBox& cap : all_of<GradientBox>(cmds)) {
      // The border is the box with the LIGHT top; the face inside it is shorter and would not have
      // height 14. The glyph size passed above is 50, so the height clearly does not follow it.
      if (cap.top == LIGHT) {
        EXPECT_EQ(cap.h, 14);
      }
    }
  }
}

TEST(DPadGlyphs, NamedArmsLight) {
  struct Case {
    std::string arms;
    float unlit_alpha;
    // u, d, l, r
    std::array<bool, 4> lit;
  };
  // The order of letters in the string does not matter: "rl" lights the same arms as "lr" would.
  // An empty string lights none.
  const std::vector<Case> cases = {
      {"ud", 0.8f, {true, true, false, false}},
      {"rl", 1.0f, {false, false, true, true}},
      {"", 0.5f, {false, false, false, false}},
      {"udlr", 0.8f, {true, true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arms);
    std::vector<OverlayCmd> cmds;
    dpad_glyph_items(cmds, 100, 100, 30, c.arms, c.unlit_alpha);
    // The four arms are commands 1 to 4, in the order u, d, l, r, with one command before and one
    // after them.
    ASSERT_EQ(cmds.size(), 6u);
    for (size_t arm = 0; arm < 4; ++arm) {
      const GradientBox& box = std::get<GradientBox>(cmds[1 + arm]);
      // An arm is one flat colour, so top and bottom agree. Unlit arms keep the RGB of PLAIN and
      // take just the alpha from the caller; lit arms ignore that alpha.
      const Rgba expected = c.lit[arm] ? LIGHT : Rgba{PLAIN.r, PLAIN.g, PLAIN.b, c.unlit_alpha};
      EXPECT_EQ(box.top, expected);
      EXPECT_EQ(box.bottom, expected);
    }
  }
  // The DPad kind lights its payload with the unlit arms opaque.
  std::vector<OverlayCmd> glyph;
  controller_glyph_items(glyph, of_kind(Kind::DPad, "ud"), 100, 100, 30);
  std::vector<OverlayCmd> direct;
  dpad_glyph_items(direct, 100, 100, 30, "ud", 1.0f);
  EXPECT_EQ(glyph, direct);
}

TEST(KeyboardGlyphs, KeyRowsAndArrowKeys) {
  std::vector<OverlayCmd> row;
  keyboard_glyph_items(row, key_row({"Q", "Enter"}), 240, 100);
  std::vector<GradientBox> caps;
  for (const GradientBox& box : all_of<GradientBox>(row)) {
    // Keeps one box per cap, the lit border, and drops the face.
    if (box.top == LIGHT) caps.push_back(box);
  }
  ASSERT_EQ(caps.size(), 2u);
  EXPECT_EQ(caps[0].w, 16);
  EXPECT_FLOAT_EQ(caps[1].w, text_width("Enter", 11) + 6);
  // Neighbouring caps are 3 apart, and the row as a whole is centred on x 240: the mean of the
  // first cap's left edge and the last cap's right edge. Caps 16 high centred on y 100 start at
  // 92.
  EXPECT_FLOAT_EQ(caps[1].x, caps[0].x + caps[0].w + 3);
  EXPECT_FLOAT_EQ((caps[0].x + caps[1].x + caps[1].w) / 2, 240);
  EXPECT_EQ(caps[0].y, 92);

  std::vector<OverlayCmd> arrows;
  keyboard_glyph_items(arrows, of_kind(Kind::ArrowKeys, "lr"), 100, 100);
  std::vector<GradientPolygon> heads = all_of<GradientPolygon>(arrows);
  ASSERT_EQ(heads.size(), 4u);
  // Drawn u, l, d, r.
  const std::array<bool, 4> lit = {false, true, false, true};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(heads[i].top, lit[i] ? LIGHT : PLAIN);
  EXPECT_TRUE(texts(arrows).empty());

  // Any other kind is a controller glyph of size 16.
  std::vector<OverlayCmd> other, glyph;
  keyboard_glyph_items(other, face("A"), 30, 40);
  controller_glyph_items(glyph, face("A"), 30, 40, 16);
  EXPECT_EQ(other, glyph);
}

ControlHint hint(uint8_t kind, uint8_t variant = 0, std::string arms = "") { return {kind, variant, std::move(arms)}; }

// No hints means no rectangle at all rather than one of zero size, and no panel is drawn,
// whichever input device is in use.
TEST(HintColumn, EmptyListHasNoColumn) {
  for (bool glyphs : {false, true}) {
    EXPECT_EQ(glyph_button_items(glyphs, {}, 222), std::nullopt);
    EXPECT_TRUE(prompt_row_items(glyphs, {}, 2, 222).empty());
  }
}

TEST(HintColumn, SizeOfTheColumn) {
  // Expected widths. A label needs its text at size 16 plus 8; a key cap needs its text plus 6 but
  // is at least 16 wide, as for a key badge of size 16.
  auto label = [](std::string_view text) { return text_width(text, 16) + 8; };
  auto key = [](std::string_view text, float size) { return std::max(text_width(text, size) + 6, 16.0f); };
  struct Case {
    std::string name;
    bool glyphs;
    std::vector<ControlHint> hints;
    float width;
    float height;
  };
  // The width is the largest of 42, the widest label and the widest key row plus 6. The height is
  // 5 + 35 per hint, so 40, 75 and 110 for one, two and three. The two page keys come to 16 + 3 +
  // 16 + 6 = 41 and stay below the minimum. Unknown kinds add no height: of 12, 5 and 200 just one
  // row remains.
  const std::vector<Case> cases = {
      {"one short hint keeps 42", true, {hint(5)}, std::max(42.0f, label("Back")), 40},
      {"widest label decides", true, {hint(0, 0, "ud"), hint(10)}, std::max(42.0f, label("Continue")), 75},
      {"keyboard page keys", false, {hint(2)}, std::max({42.0f, 16 + 3 + 16 + 6.0f, label("Page")}), 40},
      {"keyboard Enter select", false, {hint(3, 1)}, std::max({42.0f, key("Enter", 11) + 6, label("Select")}), 40},
      {"keyboard type row", false, {hint(11)}, std::max({42.0f, key("0-9", 11) + 6, label("Type")}), 40},
      {"three hints", false, {hint(0), hint(1), hint(7)}, std::max({42.0f, label("Adjust")}), 110},
      {"unknown kinds are left out", true, {hint(12), hint(5), hint(200)}, std::max(42.0f, label("Back")), 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<ScreenRect> rect = glyph_button_items(c.glyphs, c.hints, 222);
    ASSERT_TRUE(rect);
    EXPECT_FLOAT_EQ(rect->w, c.width);
    EXPECT_FLOAT_EQ(rect->h, c.height);
    // The rectangle has its own fixed left edge of 4, while the panel below is drawn at the x
    // passed in, here 2. Width, height and the bottom edge at 222 are shared by both.
    EXPECT_EQ(rect->x, 4);
    EXPECT_FLOAT_EQ(rect->y, 222 - c.height);

    std::vector<OverlayCmd> cmds = prompt_row_items(c.glyphs, c.hints, 2, 222);
    const FilledBox& panel = std::get<FilledBox>(cmds[0]);
    EXPECT_EQ(panel, (FilledBox{2, 222 - c.height, rect->w, c.height, {0.03f, 0.07f, 0.07f, 0.5f}}));
    // A line one unit high along the panel's bottom edge, inside it: 222 - 1 = 221.
    EXPECT_EQ(std::get<FilledBox>(cmds[1]), (FilledBox{2, 221, rect->w, 1, LIGHT}));
    std::vector<GdiText> labels;
    for (const GdiText& text : all_of<GdiText>(cmds)) {
      // Size 16 marks the hint labels; the text on key caps is 11 or 12 and is left out.
      if (text.size == 16) labels.push_back(text);
    }
    // Undoes height = 5 + 35 * n, so a column 110 high must hold three labels.
    ASSERT_EQ(labels.size(), size_t((c.height - 5) / 35));
    for (size_t i = 0; i < labels.size(); ++i) {
      EXPECT_FLOAT_EQ(labels[i].x + text_width(labels[i].text, 16) / 2, 2 + rect->w / 2);
      // Baseline of row i. With one hint the column starts at 182, which puts its label at 182 + 5
      // + 23 = 210.
      EXPECT_FLOAT_EQ(labels[i].y, 222 - c.height + 5 + 35 * float(i) + 23);
    }
  }
}

TEST(HintColumn, GlyphsFollowTheHintTable) {
  FamilyScope family(ControllerFamily::Xbox);
  struct Case {
    std::string name;
    ControlHint hint;
    bool glyphs;
    GlyphSpec glyph;
  };
  // "Adjust" is given the arms "ud" but expects "lr": its glyph is fixed by the table, while
  // "move" passes its arms on. The variant chooses between "E" and "Enter" for select.
  const std::vector<Case> cases = {
      {"move with its arms", hint(0, 0, "ud"), true, of_kind(Kind::DPad, "ud")},
      {"move on the keyboard", hint(0, 0, "udlr"), false, of_kind(Kind::ArrowKeys, "udlr")},
      {"adjust is left and right", hint(1, 0, "ud"), false, of_kind(Kind::ArrowKeys, "lr")},
      {"page shoulders", hint(2), true, of_kind(Kind::Shoulders)},
      {"select E", hint(3), false, key_row({"E"})},
      {"select Enter", hint(3, 1), false, key_row({"Enter"})},
      {"back B", hint(5), true, face("B")},
      {"type digits", hint(11), false, key_row({"0-9"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<OverlayCmd> cmds = prompt_row_items(c.glyphs, {c.hint}, 10, 300);
    std::optional<ScreenRect> rect = glyph_button_items(c.glyphs, {c.hint}, 300);
    ASSERT_TRUE(rect);
    std::vector<OverlayCmd> expected;
    hint_panel_items(expected, {10, rect->y, rect->w, rect->h});
    // Serves for both settings, since keyboard_glyph_items hands other kinds on to
    // controller_glyph_items at size 16. The centre is 13 below the panel's top: the padding of 5
    // plus half of 16.
    keyboard_glyph_items(expected, c.glyph, 10 + rect->w / 2, rect->y + 13);
    // Strictly more, because the hint's label follows the panel and the glyph. Only the leading
    // commands are compared.
    ASSERT_GT(cmds.size(), expected.size());
    EXPECT_EQ(std::vector<OverlayCmd>(cmds.begin(), cmds.begin() + std::ptrdiff_t(expected.size())), expected);
  }
}

TEST(PhoneHintPieces, FloorPanel) {
  FamilyScope family(ControllerFamily::Switch);
  std::vector<OverlayCmd> cmds;
  // The pair holds the key text and the button name, and the flag decides which one is shown. Here
  // "RT" is used and appears as "ZR"; with the flag off the key "-" is used, which is a bar and so
  // adds no text.
  floor_panel_items(cmds, true, 110, 6, {"+", "RT"}, "up");
  ASSERT_GE(cmds.size(), 3u);
  EXPECT_EQ(std::get<IconSprite>(cmds[0]),
            (IconSprite{434.35f, 87.35f, 45.3f, 45.3f, 384, 128, 64, 64, {0.878f, 0.969f, 0.976f, 1}}));
  EXPECT_EQ(std::get<FilledBox>(cmds[1]).y, 136);
  EXPECT_EQ(texts(cmds), (std::vector<std::string>{"ZR", "Floor", "up"}));
  std::vector<OverlayCmd> keys;
  floor_panel_items(keys, false, 214, 4, {"-", "LT"}, "down");
  EXPECT_EQ(texts(keys), (std::vector<std::string>{"Floor", "down"}));
  std::vector<GdiText> labels = all_of<GdiText>(keys);
  // The last label shares the icon's centre, x 457. Its y is 66 below the panel's: 214 + 66 = 280.
  EXPECT_FLOAT_EQ(labels[1].x + text_width("down", 14) / 2, 457);
  EXPECT_EQ(labels[1].y, 280);
}

// Every alpha of a command, in field order.
std::vector<float> alphas(const OverlayCmd& cmd) {
  return std::visit(
      [](const auto& item) -> std::vector<float> {
        using T = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<T, GradientBox> || std::is_same_v<T, GradientPolygon>) {
          return {item.top.a, item.bottom.a};
        } else if constexpr (std::is_same_v<T, GradientRing>) {
          return {item.inner.a, item.outer.a};
        } else if constexpr (requires { item.colour.a; }) {
          return {item.colour.a};
        } else {
          return {};
        }
      },
      cmd);
}

// Every alpha of `faded` is that of `full` times the opacity.
void expect_faded(const std::vector<OverlayCmd>& faded, const std::vector<OverlayCmd>& full, float opacity) {
  ASSERT_EQ(faded.size(), full.size());
  for (size_t i = 0; i < full.size(); ++i) {
    std::vector<float> got = alphas(faded[i]), want = alphas(full[i]);
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k] * opacity, 1e-5) << "command " << i;
  }
}

// The first field selects the icon's column in cells of 64, so OPEN's 3 gives u 192. NONE is
// default-constructed and acts as "no prompt".
const ActionPrompt OPEN{3, 1, "Open", ActionPrompt::State::Normal};
const ActionPrompt TALK{2, 0, "Talk", ActionPrompt::State::Normal};
const ActionPrompt NONE{};

// The box at full opacity without a cross-fade.
std::vector<OverlayCmd> box_at_full(const ActionPrompt& prompt, bool glyphs) {
  std::vector<OverlayCmd> cmds = action_prompt_items(prompt);
  // The panel is the text width plus 42: 8 before the text, 6 between text and badge, 20 for the
  // badge and 8 after it. The badge's centre is thus 18 in from the right edge. Without a label it
  // sits at the screen position 240. Its y of 296 is the middle of the panel, 284 + 24 / 2.
  float bx = prompt.label ? 240 + (text_width(*prompt.label, 16) + 42) / 2 - 18 : 240;
  std::vector<OverlayCmd> badge = key_badge_items(glyphs, "E", face("A"), bx, 296, 20);
  cmds.insert(cmds.end(), badge.begin(), badge.end());
  return cmds;
}

TEST(ActionPrompts, LabelPanelIsCentred) {
  std::vector<OverlayCmd> cmds = action_prompt_items(OPEN);
  const float width = text_width("Open", 16) + 42;
  EXPECT_EQ(std::get<FilledBox>(cmds[0]), (FilledBox{240 - width / 2, 284, width, 24, {0.03f, 0.07f, 0.07f, 0.5f}}));
  EXPECT_EQ(std::get<FilledBox>(cmds[1]), (FilledBox{240 - width / 2, 307, width, 1, LIGHT}));
  EXPECT_EQ(all_of<IconSprite>(cmds).at(0).u, 192);
  EXPECT_EQ(all_of<GdiText>(cmds).at(0).x, 240 - width / 2 + 8);

  ActionPrompt alert{0, 0, "Run", ActionPrompt::State::Alert};
  std::vector<OverlayCmd> red = action_prompt_items(alert);
  // The alert state changes the panel's opacity from 0.5 to 0.7 and turns the bottom line red.
  EXPECT_EQ(std::get<FilledBox>(red[0]).colour.a, 0.7f);
  EXPECT_EQ(std::get<FilledBox>(red[1]).colour, (Rgba{0.839f, 0.243f, 0.259f, 1}));

  // Without a label there is no panel to draw, neither its background nor its line.
  ActionPrompt bare{1, 2, std::nullopt, ActionPrompt::State::Normal};
  EXPECT_TRUE(all_of<FilledBox>(action_prompt_items(bare)).empty());
  EXPECT_TRUE(texts(action_prompt_items(bare)).empty());
}

TEST(PromptBox, FadesInFromTheFirstCall) {
  PromptBoxState state;
  // The first call counts no time, so the box starts invisible.
  EXPECT_TRUE(prompt_box_items(state, 100, OPEN, false, false).empty());
  EXPECT_EQ(state.opacity, 0);
  std::vector<OverlayCmd> cmds;
  // Opacity rises by 5 per second, so six steps of 1/60 s give 0.1 * 5 = 0.5 and a full fade takes
  // 0.2 s.
  for (int i = 1; i <= 6; ++i) cmds = prompt_box_items(state, 100 + i / 60.0, OPEN, false, false);
  EXPECT_NEAR(state.opacity, 0.5f, 1e-5);
  expect_faded(cmds, box_at_full(OPEN, false), state.opacity);
  for (int i = 7; i <= 12; ++i) cmds = prompt_box_items(state, 100 + i / 60.0, OPEN, false, false);
  EXPECT_NEAR(state.opacity, 1, 1e-5);
  // Twelve steps may end a rounding error away from 1. One more runs into the clamp, which makes
  // the exact comparisons below possible.
  cmds = prompt_box_items(state, 100 + 13 / 60.0, OPEN, false, false);
  EXPECT_EQ(state.opacity, 1);
  EXPECT_EQ(cmds, box_at_full(OPEN, false));
}

TEST(PromptBox, LongPauseCountsAsATenthOfASecond) {
  PromptBoxState state;
  prompt_box_items(state, 10, OPEN, false, true);
  // Five seconds have passed, but one call counts at most 0.1 s, so the opacity is 0.5 and not 1.
  // A stall therefore cannot make the box pop in at once.
  prompt_box_items(state, 15, OPEN, false, true);
  EXPECT_NEAR(state.opacity, 0.5f, 1e-5);
  // A clock that goes back counts no time.
  prompt_box_items(state, 14, OPEN, false, true);
  EXPECT_NEAR(state.opacity, 0.5f, 1e-5);
}

TEST(PromptBox, NewPromptCrossFades) {
  PromptBoxState state;
  // Brings the box to full opacity: 0.4 s is twice the fade time. The last call is at 1.4.
  for (int i = 0; i <= 20; ++i) prompt_box_items(state, 1 + i * 0.02, OPEN, false, false);
  ASSERT_EQ(state.opacity, 1);
  // The change of prompt moves the old one to previous and starts the cross-fade at this call's
  // time.
  prompt_box_items(state, 1.5, TALK, false, false);
  EXPECT_EQ(state.previous.label, "Open");
  EXPECT_EQ(state.shown_at, 1.5);
  std::vector<OverlayCmd> cmds = prompt_box_items(state, 1.55, TALK, false, false);
  // A quarter through: the old prompt at 0.75, the new one at 0.25, then the
  // new prompt's badge at full.
  std::vector<OverlayCmd> old_items = action_prompt_items(OPEN), new_items = action_prompt_items(TALK);
  std::vector<OverlayCmd> full = old_items;
  full.insert(full.end(), new_items.begin(), new_items.end());
  // box_at_full returns the prompt's items followed by the badge, so skipping new_items.size()
  // commands leaves the badge alone.
  std::vector<OverlayCmd> badge = box_at_full(TALK, false);
  full.insert(full.end(), badge.begin() + std::ptrdiff_t(new_items.size()), badge.end());
  ASSERT_EQ(cmds.size(), full.size());
  expect_faded({cmds.begin(), cmds.begin() + std::ptrdiff_t(old_items.size())},
               {full.begin(), full.begin() + std::ptrdiff_t(old_items.size())}, 0.75f);
  const size_t badge_size = badge.size() - new_items.size();
  expect_faded({cmds.begin() + std::ptrdiff_t(old_items.size()), cmds.end() - std::ptrdiff_t(badge_size)}, new_items,
               0.25f);
  EXPECT_EQ(std::vector<OverlayCmd>(cmds.end() - std::ptrdiff_t(badge_size), cmds.end()),
            std::vector<OverlayCmd>(badge.end() - std::ptrdiff_t(badge_size), badge.end()));
  // Done once 0.2 s have passed.
  EXPECT_EQ(prompt_box_items(state, 1.71, TALK, false, false), box_at_full(TALK, false));
}

// Each frame restarts the cross-fade, so it never gets past its start. The box's own opacity must
// rise independently of it, and the outgoing prompt has to stay drawn, or the box would be blank
// throughout.
TEST(PromptBox, PromptChangingEveryFrameStaysVisible) {
  PromptBoxState state;
  double now = 5;
  for (int i = 0; i < 30; ++i, now += 1 / 60.0) {
    ActionPrompt prompt = i % 2 ? OPEN : TALK;
    std::vector<OverlayCmd> cmds = prompt_box_items(state, now, prompt, false, false);
    // The first call counts no time, so the box is still invisible in frame 0.
    if (i > 0) {
      EXPECT_FALSE(cmds.empty()) << "frame " << i;
    }
    EXPECT_EQ(state.shown_at, now);
  }
  EXPECT_EQ(state.opacity, 1);
  EXPECT_NE(state.previous.state, ActionPrompt::State::None);
}

TEST(PromptBox, HideRestartsWithoutCrossFade) {
  PromptBoxState state;
  for (int i = 0; i <= 20; ++i) prompt_box_items(state, 1 + i * 0.02, OPEN, false, false);
  // Hiding drops the opacity to 0 at once and clears previous, but still records the prompt as
  // current. Showing TALK afterwards is then no change and starts no cross-fade.
  EXPECT_TRUE(prompt_box_items(state, 1.5, TALK, true, false).empty());
  EXPECT_EQ(state.opacity, 0);
  EXPECT_EQ(state.previous.state, ActionPrompt::State::None);
  EXPECT_EQ(state.current.label, "Talk");
  std::vector<OverlayCmd> cmds = prompt_box_items(state, 1.55, TALK, false, false);
  // Time runs on while hidden: 1.55 - 1.5 = 0.05 s gives 0.25. Counting from the last visible call
  // at 1.4 would reach the 0.1 s limit and give 0.5.
  EXPECT_NEAR(state.opacity, 0.25f, 1e-5);
  expect_faded(cmds, box_at_full(TALK, false), 0.25f);
}

TEST(PromptBox, EmptyPromptFadesTheBoxOut) {
  PromptBoxState state;
  EXPECT_TRUE(prompt_box_items(state, 1, NONE, false, false).empty());
  EXPECT_TRUE(prompt_box_items(state, 1.05, NONE, false, false).empty());
  for (int i = 0; i <= 20; ++i) prompt_box_items(state, 2 + i * 0.02, OPEN, false, false);
  // An empty prompt does not replace the one shown. OPEN stays and fades with the whole box, badge
  // included: 1 - 0.05 * 5 = 0.75. Three more steps of 0.05 s bring it to 0.
  std::vector<OverlayCmd> cmds = prompt_box_items(state, 2.45, NONE, false, false);
  EXPECT_NEAR(state.opacity, 0.75f, 1e-5);
  expect_faded(cmds, box_at_full(OPEN, false), 0.75f);
  for (int i = 1; i <= 3; ++i) prompt_box_items(state, 2.45 + i * 0.05, NONE, false, false);
  EXPECT_EQ(state.opacity, 0);
  EXPECT_TRUE(prompt_box_items(state, 2.65, NONE, false, false).empty());
}

TEST(PromptBox, AlertRingPulsesThreeTimesASecond) {
  PromptBoxState state;
  ActionPrompt alert{0, 0, std::nullopt, ActionPrompt::State::Alert};
  // Gets the opacity to 1 first, so that the ring's alpha is not scaled by the fade. The alert has
  // no label, which puts the badge, and so the ring, at x 240.
  for (int i = 0; i <= 20; ++i) prompt_box_items(state, 1 + i * 0.02, alert, false, false);
  struct Case {
    double now;
    float inner;
    float alpha;
  };
  // The phase is the fraction of now * 3: 0 at 2.0, 0.5 at 2.5 (7.5) and 0.25 at 2.75 (8.25). At
  // these points the inner radius is 10 + 6 * phase and the alpha 0.6 * (1 - phase), so the ring
  // grows as it fades.
  for (const Case& c : {Case{2.0, 10, 0.6f}, Case{2.5, 13, 0.3f}, Case{2.75, 11.5f, 0.45f}}) {
    SCOPED_TRACE(c.now);
    // The glow rings behind the icon sit at y 258; the alert ring at the badge.
    std::vector<GradientRing> rings = all_of<GradientRing>(prompt_box_items(state, c.now, alert, false, false));
    std::erase_if(rings, [](const GradientRing& ring) { return ring.y != 296; });
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_NEAR(rings[0].inner_radius, c.inner, 1e-3);
    EXPECT_NEAR(rings[0].outer_radius, c.inner + 1.5f, 1e-3);
    EXPECT_NEAR(rings[0].inner.a, c.alpha, 1e-3);
    EXPECT_EQ(rings[0].x, 240);
  }
}

}  // namespace
}  // namespace zuk::run
