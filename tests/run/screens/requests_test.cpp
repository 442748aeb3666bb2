/*
 * Checks the pieces that native screens share: the queue of tapped requests, the round buttons and
 * their fades, the hiding of game buttons, and the helpers that fade overlay commands. Requests
 * are queued under the current screen generation and handed out only to a take for that
 * generation. Round buttons go from ScreenControls through a RoundButtonFade, which remembers
 * opacities between draws, into a list of overlay commands and a selection rectangle. Focus,
 * screen presence, corner stamps and the generation are process-wide, so several tests put them
 * back when they finish.
 */
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gfx/systext.h"
#include "screen_harness.h"
#include "screens/round.h"
#include "screens/screen_overlays.h"
#include "screens/screen_requests.h"

namespace zuk::run {
namespace {

using test::close_native_screens;

using Act = ScreenRequest::Act;
using Move = ScreenRequest::Move;
using Row = ScreenRequest::Row;

// The stamp is the frame number plus one, the same form that closed_at and the corner button
// stamps take further down.
void open_at(ScreenPresence& presence, uint64_t frame) {
  presence.open.store(true);
  presence.seen.store(frame + 1);
}

TEST(ScreenRequests, TextForms) {
  struct Case {
    ScreenRequest request;
    std::string text;
  };
  // A move prints its second field first, then whether its first field is exactly 1: {1, -3} gives
  // "Move(-3, true)", while 2 prints false just as 0 does.
  const std::vector<Case> cases = {
      {Act{MenuAct::Go}, "Act(Go)"},           {Act{MenuAct::Back}, "Act(Back)"},
      {Act{MenuAct::Next}, "Act(Next)"},       {Move{0, -1}, "Move(-1, false)"},
      {Move{1, -3}, "Move(-3, true)"},         {Move{2, 4}, "Move(4, false)"},
      {Row{3}, "Row(3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(screen_request_text(c.request), c.text);
  }
}

TEST(ScreenRequests, EqualByTagAndFields) {
  EXPECT_EQ(ScreenRequest(Move{1, -1}), ScreenRequest(Move{1, -1}));
  EXPECT_NE(ScreenRequest(Move{1, -1}), ScreenRequest(Move{0, -1}));
  EXPECT_NE(ScreenRequest(Row{1}), ScreenRequest(Act{MenuAct::Go}));
  // The variant's index is the tag, so moving Row within the list of alternatives breaks this
  // line.
  EXPECT_EQ(ScreenRequest(Row{1}).value.index(), 2u);
}

// Of 20 rows queued, 0 to 15 come back in order and 16 to 19 are dropped, so a full queue refuses
// new taps and doesn't push out old ones. The take also empties the queue.
TEST(ScreenRequestQueue, KeepsTheFirstSixteen) {
  uint32_t generation = open_screen_generation();
  for (uint64_t i = 0; i < 20; ++i) queue_screen_tap(Row{i});
  std::vector<ScreenRequest> taken = take_screen_taps(generation);
  ASSERT_EQ(taken.size(), SCREEN_TAP_LIMIT);
  for (uint64_t i = 0; i < SCREEN_TAP_LIMIT; ++i) EXPECT_EQ(taken[i], ScreenRequest(Row{i}));
  EXPECT_TRUE(take_screen_taps(generation).empty());
}

TEST(ScreenRequestQueue, OlderGenerationsNeverReachTheNewScreen) {
  uint32_t before = open_screen_generation();
  queue_screen_tap(Act{MenuAct::Go});
  uint32_t keypad = open_screen_generation();
  EXPECT_EQ(keypad, before + 1);
  EXPECT_TRUE(take_screen_taps(keypad).empty());

  // An old request also gives way to a new one queued after the open...
  queue_screen_tap(Act{MenuAct::Go});
  // One Go from the old generation is waiting when sixteen rows arrive. If it still held a place,
  // only fifteen rows would fit.
  open_screen_generation();
  for (int i = 0; i < 16; ++i) queue_screen_tap(Row{7});
  EXPECT_EQ(take_screen_taps(screen_generation().load()).size(), 16u);

  // ... and a take for another generation drops what it does not return.
  queue_screen_tap(Move{0, 1});
  // Asking with the old generation returns nothing and still empties the queue, so the take for
  // the current generation on the next line finds no Move either.
  EXPECT_TRUE(take_screen_taps(before).empty());
  EXPECT_TRUE(take_screen_taps(screen_generation().load()).empty());
}

// Focus is a button's position counted from 1, so a value kept from the last screen would mark an
// unrelated button on the new one.
TEST(ScreenRequestQueue, OpeningClearsTheFocus) {
  round_button_focus().store(3);
  open_screen_generation();
  EXPECT_EQ(round_button_focus().load(), 0u);
}

RoundButton leave_button() { return {"Leave", 7, 2, 436, 250, {0.9f, 0.8f, 0.7f}, 44, 16, 0, false}; }

// The fades compare whole buttons to decide whether one is still the same, so a field left out of
// the comparison would let a changed button pass for the old one.
TEST(RoundButtons, EqualWhenEveryFieldIs) {
  struct Case {
    std::string name;
    std::function<void(RoundButton&)> change;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"a copy", [](RoundButton&) {}, true},
      {"the label", [](RoundButton& b) { b.label = "Close"; }, false},
      {"the place", [](RoundButton& b) { b.x += 0.5f; }, false},
      {"the tint", [](RoundButton& b) { b.colour.g = 0; }, false},
      {"the icon", [](RoundButton& b) { b.icon_row = 3; }, false},
      {"the code", [](RoundButton& b) { b.code = 1; }, false},
      {"the highlight", [](RoundButton& b) { b.panel_highlight = true; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RoundButton changed = leave_button();
    c.change(changed);
    EXPECT_EQ(changed == leave_button(), c.equal);
  }
}

// A corner button can be hit from the frame it was drawn through 3 frames later: the left one,
// drawn at f, answers at f + 3 and not at f + 4.
TEST(CornerButtons, HitOnlyWhileDrawnLately) {
  const uint64_t f = 40'000'000;
  note_corner_button_seen(CornerSide::Right, f - 10);
  EXPECT_EQ(round_button_at(457, 250, f), std::nullopt) << "drawn 10 frames ago";
  note_corner_button_seen(CornerSide::Left, f);
  note_corner_button_seen(CornerSide::Right, f + 10);
  struct Case {
    std::string name;
    float x, y;
    uint64_t frame;
    std::optional<CornerSide> side;
  };
  // The hit area is a circle around (23, 250) or (457, 250) joined to a strip 42 wide that ends at
  // y 316. Left and top-side edges aside, the far edges are open: on the right the strip ends at
  // 457 + 21 = 478, so 477.9 hits and 478 misses. The point (477.9, 260) is about 23.2 from the
  // centre, outside the circle, so it is the strip that catches it.
  const std::vector<Case> cases = {
      {"left circle centre", 23, 250, f, CornerSide::Left},
      {"left circle edge", 23 + 22.6f, 250, f + 3, CornerSide::Left},
      {"left strip", 2, 315.9f, f, CornerSide::Left},
      {"left, 4 frames on", 23, 250, f + 4, std::nullopt},
      {"beside the left strip", 44, 300, f, std::nullopt},
      {"below the left strip", 30, 316, f, std::nullopt},
      {"right circle", 457, 250, f + 10, CornerSide::Right},
      {"right strip", 477.9f, 260, f + 13, CornerSide::Right},
      {"right strip end", 478, 260, f + 10, std::nullopt},
      {"mid screen", 240, 260, f + 10, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(round_button_at(c.x, c.y, c.frame), c.side);
  }
  // Presentation's radio badges read the same stamps.
  EXPECT_EQ(round_button_stamps()[0], f + 1);
}

// Whether a game button is hidden depends on which native screen is up, on the button's kind and
// on where it stands. Kind 7 is hidden at the merchant's bottom left but not on its right. A
// closed merchant goes on hiding for 30 frames, and the memo's upper limit lies between y 79 and
// 80.
TEST(GameButtonsHidden, NativeControlsStandIn) {
  NativeScreens& native = native_screens();
  const uint64_t f = 41'000'000;
  struct Case {
    std::string name;
    std::function<void()> lay;
    uint32_t kind, variant;
    float x, y;
    bool hidden;
  };
  const std::vector<Case> cases = {
      {"no native screen", [] {}, 7, 2, 30, 280, false},
      {"merchant: bottom-left back", [&] { open_at(native.merchant, f); }, 7, 2, 30, 280, true},
      {"merchant: bottom-right", [&] { open_at(native.merchant, f); }, 6, 3, 440, 280, true},
      {"merchant: bottom-right plain", [&] { open_at(native.merchant, f); }, 0, 0, 440, 280, true},
      {"merchant: back on the right", [&] { open_at(native.merchant, f); }, 7, 2, 440, 280, false},
      {"merchant closed 30 frames ago", [&] { native.merchant.closed_at.store(f + 1 - 30); }, 7, 2, 30, 280, true},
      {"merchant closed 31 frames ago", [&] { native.merchant.closed_at.store(f + 1 - 31); }, 7, 2, 30, 280, false},
      {"merchant falls through to the keypad",
       [&] {
         // Both screens are open here, so a button the merchant doesn't claim must still be
         // offered to the keypad.
         open_at(native.merchant, f);
         open_at(native.keypad, f);
       },
       1, 3, 440, 280, true},
      {"keypad: bottom-left", [&] { open_at(native.keypad, f); }, 7, 2, 30, 280, true},
      {"keypad: not at the top", [&] { open_at(native.keypad, f); }, 1, 3, 440, 200, false},
      {"chapter end: top-right", [&] { open_at(native.chapter_end, f); }, 6, 1, 400, 240, true},
      {"message: top-right", [&] { open_at(native.message, f); }, 6, 1, 400, 240, true},
      {"message: left", [&] { open_at(native.message, f); }, 6, 1, 380, 240, false},
      {"memo: top-right", [&] { open_at(native.memo, f); }, 7, 2, 400, 240, true},
      {"memo: high up", [&] { open_at(native.memo, f); }, 4, 3, 200, 79, true},
      {"memo: high up, kind 1", [&] { open_at(native.memo, f); }, 1, 3, 200, 10, true},
      {"memo: not high enough", [&] { open_at(native.memo, f); }, 4, 3, 200, 80, false},
      {"memo falls through to nothing", [&] { open_at(native.memo, f); }, 6, 3, 440, 280, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Presence is shared state, so a screen left open by the case before would hide buttons in
    // this one.
    close_native_screens();
    c.lay();
    EXPECT_EQ(hides_game_button(c.kind, c.variant, c.x, c.y, f), c.hidden);
  }
  close_native_screens();
}

constexpr Rgba PANEL{0.03f, 0.07f, 0.07f, 0.5f};
constexpr Rgba RULE{0.7f, 0.94f, 0.93f, 1};
constexpr Rgba LABEL{0.93f, 0.95f, 0.94f, 1};

GlyphSpec face(const char* letter) { return {GlyphSpec::Kind::FaceButton, letter, {}}; }
// The letters name the arms to light, such as "l" for left.
GlyphSpec dpad(const char* arms) { return {GlyphSpec::Kind::DPad, arms, {}}; }

// Whole: what one button draws is the contract the other screens share.
TEST(RoundButtons, OneButtonsCommands) {
  struct Case {
    std::string name;
    uint8_t code;
    bool glyphs;
    bool enter_label;
    std::vector<OverlayCmd> badge;
  };
  const float x = 100, y = 200;
  // The code picks the badge, and an unknown code such as 9 gets the one for back. Left and right
  // pass true for glyphs even in keys mode, so they show a d-pad either way. The Backspace key
  // badge is size 14, where the others are 16.
  const std::vector<Case> cases = {
      {"back, keys", 0, false, false, key_badge_items(false, "Esc", face("B"), x, y + 39, 16)},
      {"back, glyphs", 0, true, false, key_badge_items(true, "Esc", face("B"), x, y + 39, 16)},
      {"confirm, short", 1, false, false, key_badge_items(false, "E", face("A"), x, y + 39, 16)},
      {"confirm, long", 1, false, true, key_badge_items(false, "Enter", face("A"), x, y + 39, 16)},
      {"alternate, keys", 2, false, false, key_badge_items(false, "Backspace", face("X"), x, y + 39, 14)},
      {"alternate, glyphs", 2, true, false, key_badge_items(true, "Backspace", face("X"), x, y + 39, 16)},
      {"left", 3, false, false, key_badge_items(true, "", dpad("l"), x, y + 39, 16)},
      {"right", 4, true, false, key_badge_items(true, "", dpad("r"), x, y + 39, 16)},
      {"other codes as back", 9, true, false, key_badge_items(true, "Esc", face("B"), x, y + 39, 16)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RoundButton button{"Clear", 2, 1, x, y, {0.5f, 0.6f, 0.7f}, 55.2f, 16, c.code, false};
    // With the centre at (100, 200), the icon in column 2, row 1 is read from (128, 64) in the
    // sheet. The panel is 55.2 wide, so it runs from x 72.4 to 127.6 and from y 226 to 266, and
    // the rule at y 265 covers its last unit.
    std::vector<OverlayCmd> expected = {
        IconSprite{x - 22.65f, y - 22.65f, 45.3f, 45.3f, 128, 64, 64, 64, {0.5f, 0.6f, 0.7f, 1}},
        FilledBox{x - 27.6f, y + 26, 55.2f, 40, PANEL},
        FilledBox{x - 27.6f, y + 65, 55.2f, 1, RULE},
    };
    // The vectors are compared in order, so the badge must come after the panel and rule and
    // before the label. Later commands are expected last, which is why a reordering fails here
    // even if the same items are drawn.
    expected.insert(expected.end(), c.badge.begin(), c.badge.end());
    expected.push_back(GdiText{16, x - text_width("Clear", 16) / 2, y + 54, LABEL, "Clear"});
    std::vector<OverlayCmd> drawn;
    draw_round_button(button, drawn, c.glyphs, c.enter_label);
    EXPECT_EQ(drawn, expected);
  }
}

// The icon sprites' alphas, one per drawn button, in order.
std::vector<float> sprite_alphas(const ScreenOverlay& overlay) {
  std::vector<float> alphas;
  for (const OverlayCmd& cmd : overlay.cmds) {
    if (const auto* sprite = std::get_if<IconSprite>(&cmd)) alphas.push_back(sprite->colour.a);
  }
  return alphas;
}

ScreenControls fading_controls(std::vector<RoundButton> buttons) {
  ScreenControls controls;
  controls.buttons = std::move(buttons);
  controls.fade = true;
  return controls;
}

void expect_alphas(const ScreenOverlay& overlay, const std::vector<float>& expected) {
  std::vector<float> alphas = sprite_alphas(overlay);
  // ASSERT_EQ returns from this helper alone. That keeps the loop from reading past a shorter
  // expected list, while the calling test goes on to its next step.
  ASSERT_EQ(alphas.size(), expected.size());
  for (size_t i = 0; i < alphas.size(); ++i) EXPECT_NEAR(alphas[i], expected[i], 1e-5f) << "button " << i;
}

// The steps share one fade and must run in order. Opacity moves by 5 a second, and one draw counts
// at most 0.1 s.
TEST(RoundButtonFades, InOutAndClamped) {
  RoundButtonFade fade;
  RoundButton leave = leave_button();
  RoundButton moved = leave;
  moved.x = 300;
  const std::optional<ScreenControls> one = fading_controls({leave});
  const std::optional<ScreenControls> other = fading_controls({moved});
  struct Step {
    std::string name;
    double now;
    const std::optional<ScreenControls>* controls;
    std::vector<float> alphas;
  };
  const std::optional<ScreenControls> none;
  // At 5.35 the moved button rises from 0 to 0.5 while the old place falls from 1 to 0.5, so two
  // sprites are drawn. The draw at 9.0 counts 0.1 s of the 3.65 passed, which brings the moved one
  // to 1 and removes the old one. From 9.05 the empty controls take off 0.25, then 0.5, and the
  // last draw goes below 0 and drops the entry.
  const std::vector<Step> steps = {
      {"the first draw counts no time", 5.0, &one, {0}},
      {"half way after 0.1 s", 5.1, &one, {0.5f}},
      {"full after 0.2 s", 5.2, &one, {1}},
      {"stays full", 5.25, &one, {1}},
      {"a moved button is a new one", 5.35, &other, {0.5f, 0.5f}},
      {"a pause counts 0.1 s only", 9.0, &other, {1}},
      {"no screen: fades out", 9.05, &none, {0.75f}},
      {"a quarter left", 9.15, &none, {0.25f}},
      {"gone once faded out", 9.3, &none, {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    expect_alphas(round_buttons_overlay(fade, *step.controls, step.now, false), step.alphas);
  }
  EXPECT_TRUE(fade.entries.empty());
}

TEST(RoundButtonFades, WithoutFadeAllAtOnce) {
  RoundButtonFade fade;
  round_buttons_overlay(fade, fading_controls({leave_button()}), 3.0, false);
  ASSERT_EQ(fade.entries.size(), 1u);
  std::optional<ScreenControls> plain = fading_controls({leave_button(), leave_button()});
  // Without fade the buttons are drawn at full opacity and the remembered entries are cleared. The
  // draw time is still noted: the next fading draw at 3.02 counts 0.01 s since 3.01 and gives
  // 0.05, where counting from 3.0 would give 0.1.
  plain->fade = false;
  expect_alphas(round_buttons_overlay(fade, plain, 3.01, false), {1, 1});
  EXPECT_TRUE(fade.entries.empty());
  // Back to fading: the buttons start again from nothing.
  expect_alphas(round_buttons_overlay(fade, fading_controls({leave_button()}), 3.02, false), {0.05f});
}

TEST(RoundButtonFades, Highlight) {
  RoundButton back = leave_button();
  RoundButton go{"Go", 3, 3, 240, 250, {1, 1, 1}, 42, 16, 1, true};
  struct Case {
    std::string name;
    uint32_t focus;
    std::optional<ScreenRect> cursor;
    SelectionRect expected;
  };
  // Focus 1 is the first button. Its rectangle takes in circle and panel, 22.65 above the centre
  // to 66 below, so 88.65 high. A button with panel_highlight set gets only its panel, drawn in by
  // 3.4 on each side: 42 - 6.8 wide and 40 - 6.8 = 33.2 high. A focus beyond the last button, such
  // as 5 of 2, falls back to the cursor.
  const std::vector<Case> cases = {
      {"the focused button", 1, std::nullopt, {1, 436 - 45.3f / 2, 250 - 22.65f, 45.3f, 88.65f}},
      {"the focused panel", 2, std::nullopt, {1, 240 - 21 + 3.4f, 250 + 29.4f, 42 - 6.8f, 33.2f}},
      {"no such button: the cursor", 5, ScreenRect{10, 20, 30, 40}, {1, 10, 20, 30, 40}},
      {"no focus: the cursor", 0, ScreenRect{10, 20, 30, 40}, {1, 10, 20, 30, 40}},
      {"nothing", 0, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RoundButtonFade fade;
    std::optional<ScreenControls> controls = fading_controls({back, go});
    controls->cursor = c.cursor;
    round_button_focus().store(c.focus);
    EXPECT_EQ(round_buttons_overlay(fade, controls, 1.0, true).selection, c.expected);
  }
  round_button_focus().store(1);
  RoundButtonFade fade;
  // A focus left over from a closed screen must not draw a highlight when there are no controls.
  EXPECT_EQ(round_buttons_overlay(fade, std::nullopt, 1.0, true).selection, SelectionRect{});
  round_button_focus().store(0);
}

// With no native screen up and no fake, presentation gets nothing.
TEST(RoundButtonFades, NoNativeScreenNoButtons) {
  test::ScreenHarness harness;
  set_screen_overlay_fake(nullptr);
  close_native_screens();
  EXPECT_FALSE(current_screen_controls(harness.state(), 5).has_value());
  ScreenOverlay overlay = draw_round_buttons(harness.state(), 1.0, 5, 0);
  EXPECT_TRUE(overlay.cmds.empty());
  EXPECT_EQ(overlay.selection.kind, 0u);
}

TEST(FadeHelpers, GlowRingsWhole) {
  std::vector<OverlayCmd> rings;
  push_glow_rings(rings, 240, {0.2f, 0.4f, 0.6f});
  // Each ring starts at the radius and alpha where the one before it ends, so the glow climbs from
  // 0 to 0.95, eases to 0.55 and dies out at 28.16 with no visible seam. Changing one radius or
  // alpha means changing its neighbour too.
  const std::vector<OverlayCmd> expected = {
      GradientRing{17.4592f, 21.9648f, 240, 258, {0.2f, 0.4f, 0.6f, 0}, {0.2f, 0.4f, 0.6f, 0.95f}},
      GradientRing{21.9648f, 24.2176f, 240, 258, {0.2f, 0.4f, 0.6f, 0.95f}, {0.2f, 0.4f, 0.6f, 0.55f}},
      GradientRing{24.2176f, 28.16f, 240, 258, {0.2f, 0.4f, 0.6f, 0.55f}, {0.2f, 0.4f, 0.6f, 0}},
  };
  EXPECT_EQ(rings, expected);
}

TEST(FadeHelpers, FadedCopiesAndCrossFadePartner) {
  const std::vector<OverlayCmd> source = {FilledBox{0, 0, 1, 1, {1, 1, 1, 0.8f}},
                                          GdiText{16, 0, 0, {1, 1, 1, 1}, "x"}};
  // The first call multiplies alpha by 0.25 and the inverse by 1 - 0.25, so the box at 0.8 becomes
  // 0.2 and 0.6, which add up to the original. The source list stays as it was and serves all
  // three helpers.
  std::vector<OverlayCmd> faded = fade_overlay_cmds(source, 0.25f);
  std::vector<OverlayCmd> partner = fade_overlay_cmds_inverse(source, 0.25f);
  ASSERT_EQ(faded.size(), 2u);
  ASSERT_EQ(partner.size(), 2u);
  EXPECT_FLOAT_EQ(std::get<FilledBox>(faded[0]).colour.a, 0.2f);
  EXPECT_FLOAT_EQ(std::get<GdiText>(faded[1]).colour.a, 0.25f);
  EXPECT_FLOAT_EQ(std::get<FilledBox>(partner[0]).colour.a, 0.6f);
  EXPECT_FLOAT_EQ(std::get<GdiText>(partner[1]).colour.a, 0.75f);
  std::vector<OverlayCmd> extended = {Disc{1, 0, 0, {1, 1, 1, 1}}};
  // Only the appended copies are faded: the disc already in the list keeps alpha 1, and the box
  // arrives at 0.8 * 0.5 = 0.4.
  extend_faded_overlay_cmds(extended, source, 0.5f);
  ASSERT_EQ(extended.size(), 3u);
  EXPECT_FLOAT_EQ(std::get<Disc>(extended[0]).colour.a, 1);
  EXPECT_FLOAT_EQ(std::get<FilledBox>(extended[1]).colour.a, 0.4f);
}

TEST(FadeHelpers, PruneWithoutAKeyKeepsTheVisible) {
  std::vector<PromptFade> entries = {{0, 0}, {1, 0.5f}, {2, -0.1f}, {255, 0}, {3, 1}};
  // Here 255 stands for no key, so even the entry whose key is 255 is removed at opacity 0. Zero
  // and negative opacities both count as gone, and the entries that remain keep their order.
  prune_faded_entries(entries, 255);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].key, 1);
  EXPECT_EQ(entries[1].key, 3);
}

}  // namespace
}  // namespace zuk::run
