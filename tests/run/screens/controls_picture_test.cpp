/*
 * Plays the controls picture's toggle, hide, drop and draw calls at chosen times in seconds and
 * checks both the commands a draw returns and the opacities it leaves in the shared record. That
 * record outlasts a test, so the tests that draw clear it first, and those that change
 * detected_family end by putting it back to 0. Picture 0 belongs to the keyboard and pictures 1 to
 * 4 to the controller families in numeric order, so family 3 fades in picture 4. The fixed content
 * of the pictures is checked apart from the fades.
 */
#include "screens/controls_picture.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "overlay_alphas.h"
#include "screens/controls.h"

namespace zuk::run {
namespace {

// A previous_time of 0 stands for a clock that has not started: the next draw notes its time and
// moves no opacity. detected_family is left alone, so a test that depends on it has to store it as
// well.
void reset_picture() {
  ControlsPictureRecord& record = controls_picture_record();
  std::lock_guard guard(record.lock);
  record.state.shown = false;
  record.state.opacity = {};
  record.state.previous_time = 0;
}

std::array<float, CONTROLS_PICTURE_COUNT> opacities() {
  ControlsPictureRecord& record = controls_picture_record();
  std::lock_guard guard(record.lock);
  return record.state.opacity;
}

// Items with two colours give the top alpha, then the bottom one. run_steps compares the list by
// position with the alphas of the drawn command, so the order matters.
std::vector<float> item_alphas(const LayoutItem& item) {
  return std::visit(
      [](const auto& c) -> std::vector<float> {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, RoundBoxItem> || std::is_same_v<T, PolygonItem>) {
          return {c.top.a, c.bottom.a};
        } else {
          return {c.colour.a};
        }
      },
      item);
}

enum class Act { None, Toggle, Hide, Drop };

// The act is applied just before the draw at `now`, and `expected` holds the opacities after that
// draw. `glyphs` picks the controller scheme over the keyboard's.
struct FadeStep {
  std::string name;
  Act act;
  double now;
  bool glyphs;
  std::array<float, CONTROLS_PICTURE_COUNT> expected;
};

// Nothing is reset here: a second call carries on from the opacities and the clock the first one
// left.
void run_steps(const std::vector<FadeStep>& steps) {
  for (const FadeStep& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.act == Act::Toggle) toggle_controls_picture();
    if (step.act == Act::Hide) hide_controls_picture();
    if (step.act == Act::Drop) drop_controls_picture();
    std::vector<OverlayCmd> cmds = draw_controls_picture(step.now, step.glyphs);
    std::array<float, CONTROLS_PICTURE_COUNT> got = opacities();
    float most = 0;
    // Starts at 1 for the backdrop, which comes before the pictures' own items.
    size_t expected_size = 1;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i], step.expected[i], 1e-5) << "picture " << i;
      most = std::max(most, step.expected[i]);
      if (step.expected[i] > 0) expected_size += controls_picture_elements(i).size();
    }
    // With every opacity at 0 not even the backdrop is sent.
    if (most == 0) {
      EXPECT_TRUE(cmds.empty());
      continue;
    }
    // The backdrop, then each picture that shows, whole.
    ASSERT_EQ(cmds.size(), expected_size);
    const auto* backdrop = std::get_if<FilledBox>(&cmds[0]);
    ASSERT_NE(backdrop, nullptr);
    EXPECT_EQ(backdrop->x, 0);
    EXPECT_EQ(backdrop->w, 480);
    EXPECT_EQ(backdrop->h, 320);
    // The backdrop follows the strongest picture, not the sum: at 0.75 and 0.25 its alpha is 0.6 *
    // 0.75 = 0.45.
    EXPECT_NEAR(backdrop->colour.a, 0.6f * most, 1e-5);
    // Each picture's alphas scaled by its own opacity.
    size_t at = 1;
    for (size_t i = 0; i < CONTROLS_PICTURE_COUNT; ++i) {
      if (step.expected[i] <= 0) continue;
      for (const LayoutItem& item : controls_picture_elements(i)) {
        std::vector<float> want = item_alphas(item);
        for (float& a : want) a *= step.expected[i];
        // Commands come in picture order, then item order. The size check above keeps `at` within
        // the list.
        std::vector<float> got_alphas = test::command_alphas(cmds[at++]);
        ASSERT_EQ(got_alphas.size(), want.size());
        for (size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got_alphas[k], want[k], 1e-5);
      }
    }
  }
}

TEST(ControlsPicture, FadesCrossFadesAndClampsLongPauses) {
  reset_picture();
  detected_family.store(0);
  // Opacity moves by 5 per second. From 5.1 to 5.15 that is 0.25, taken from picture 0 and given
  // to picture 1. The gap from 1.1 to 5.0 counts as 0.1 s and adds 0.5, and the ends are held at 0
  // and 1.
  run_steps({
      {"the first draw moves nothing", Act::Toggle, 1.0, false, {0, 0, 0, 0, 0}},
      {"0.1 s is half the fade", Act::None, 1.1, false, {0.5f, 0, 0, 0, 0}},
      {"a long pause counts as 0.1 s", Act::None, 5.0, false, {1, 0, 0, 0, 0}},
      {"never past full", Act::None, 5.1, false, {1, 0, 0, 0, 0}},
      {"the controller scheme cross-fades", Act::None, 5.15, true, {0.75f, 0.25f, 0, 0, 0}},
      {"halfway over", Act::None, 5.25, true, {0.25f, 0.75f, 0, 0, 0}},
      {"the pad's picture alone", Act::None, 5.35, true, {0, 1, 0, 0, 0}},
      {"hide fades out", Act::Hide, 5.4, true, {0, 0.75f, 0, 0, 0}},
      {"on the same clock", Act::None, 5.5, true, {0, 0.25f, 0, 0, 0}},
      {"and is gone", Act::None, 5.6, true, {0, 0, 0, 0, 0}},
  });
  detected_family.store(0);
}

TEST(ControlsPicture, DroppingFinishesEveryFadeAndStartsTheClockAnew) {
  reset_picture();
  detected_family.store(0);
  // Draws keep the clock going while nothing shows: the one at 9.0 is why the toggle at 9.05 gives
  // 0.05 s * 5 = 0.25 at once.
  run_steps({
      {"the first draw moves nothing", Act::Toggle, 1.0, false, {0, 0, 0, 0, 0}},
      {"half in", Act::None, 1.1, false, {0.5f, 0, 0, 0, 0}},
      {"fully in", Act::None, 1.2, false, {1, 0, 0, 0, 0}},
      {"cross-fading", Act::None, 1.25, true, {0.75f, 0.25f, 0, 0, 0}},
      {"dropped mid-fade: gone in the same draw", Act::Drop, 1.3, true, {0, 0, 0, 0, 0}},
      {"a long time later", Act::None, 9.0, true, {0, 0, 0, 0, 0}},
      {"shown again", Act::Toggle, 9.05, true, {0, 0.25f, 0, 0, 0}},
  });
  // Dropped between draws, then shown: the first draw after it, however
  // late, moves nothing, as the first draw of the run does.
  drop_controls_picture();
  EXPECT_FALSE(controls_picture_shown());
  // Unlike the toggle at 9.05, no draw came between the drop and this toggle, so the draw at 60.0
  // only starts the clock.
  run_steps({
      {"its next fade starts at its first draw", Act::Toggle, 60.0, true, {0, 0, 0, 0, 0}},
      {"and then runs", Act::None, 60.1, true, {0, 0.5f, 0, 0, 0}},
  });
  drop_controls_picture();
}

TEST(ControlsPicture, AFamilyChangeWhileShownSwapsThePictures) {
  reset_picture();
  detected_family.store(0);
  toggle_controls_picture();
  // The first draw starts the clock and the next two bring picture 1 to full, so the swap starts
  // from a settled picture.
  draw_controls_picture(1, true);
  draw_controls_picture(1.1, true);
  draw_controls_picture(1.2, true);
  detected_family.store(uint8_t(ControllerFamily::Deck));
  draw_controls_picture(1.25, true);
  std::array<float, CONTROLS_PICTURE_COUNT> got = opacities();
  EXPECT_NEAR(got[1], 0.75f, 1e-5);
  EXPECT_NEAR(got[4], 0.25f, 1e-5);
  detected_family.store(9);
  // 0.1 s moves each opacity by up to 0.5: picture 1 goes from 0.75 and stops at 1, picture 4 from
  // 0.25 and stops at 0.
  draw_controls_picture(1.35, true);
  got = opacities();
  EXPECT_NEAR(got[1], 1, 1e-5) << "a family beyond the four counts as Xbox";
  EXPECT_NEAR(got[4], 0, 1e-5);
  detected_family.store(0);
}

TEST(ControlsPicture, TwoTogglesInOneFrameLeaveItHidden) {
  reset_picture();
  // Starts the clock while hidden. Without it the draw at 1.05 would be the first one, which is
  // empty even for a shown picture, and the check would prove nothing.
  draw_controls_picture(1, false);
  toggle_controls_picture();
  toggle_controls_picture();
  EXPECT_FALSE(controls_picture_shown());
  EXPECT_TRUE(draw_controls_picture(1.05, false).empty());
  toggle_controls_picture();
  EXPECT_TRUE(controls_picture_shown());
  EXPECT_FALSE(draw_controls_picture(1.1, false).empty());
  hide_controls_picture();
  EXPECT_FALSE(controls_picture_shown());
}

std::vector<std::string> texts_of(size_t picture) {
  std::vector<std::string> texts;
  for (const LayoutItem& item : controls_picture_elements(picture)) {
    if (const auto* text = std::get_if<TextItem>(&item)) texts.emplace_back(text->text);
  }
  return texts;
}

// Matches whole texts only, so "A" is not found in "Aim (hold)" and "L" not in "LT". The lists of
// absent names rely on this.
bool has(const std::vector<std::string>& texts, std::string_view text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Each picture names the gameplay actions, with the family's own button
// names.
TEST(ControlsPicture, EachPictureNamesTheActionsAndTheFamilysButtons) {
  struct Case {
    size_t picture;
    std::string title;
    std::vector<std::string> shown;
    std::vector<std::string> absent;
  };
  const std::vector<std::string> actions = {"Reload", "Interact", "Use knife", "Phone", "Aim (hold)", "Controls"};
  const std::vector<Case> cases = {
      {0,
       "Keyboard and mouse",
       {"F1", "Tab", "E", "R", "F", "W", "A", "S", "D", "Shift", "Space", "With Shift:", "Turn around",
        "Aiming - Dodge", "Move / aim"},
       {"LT"}},
      {1, "Controller", {"LT", "LB", "RT", "A", "B", "X", "Y"}, {"L2", "ZL"}},
      {2, "Controller", {"L2", "L1", "R2"}, {"LT", "A", "X"}},
      {3, "Controller", {"ZL", "ZR", "L", "A", "B", "X", "Y"}, {"LT", "L2"}},
      {4, "Controller", {"L2", "L1", "R2", "A", "B", "X", "Y"}, {"LT", "ZL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("picture " + std::to_string(c.picture));
    std::vector<std::string> texts = texts_of(c.picture);
    EXPECT_TRUE(has(texts, c.title));
    for (const std::string& action : actions) EXPECT_TRUE(has(texts, action)) << action;
    for (const std::string& text : c.shown) EXPECT_TRUE(has(texts, text)) << text;
    for (const std::string& text : c.absent) EXPECT_FALSE(has(texts, text)) << text;
    // The panel opens every picture.
    const auto* panel = std::get_if<BoxItem>(&controls_picture_elements(c.picture)[0]);
    ASSERT_NE(panel, nullptr);
    // The panel spans x 40 to 440 and y 30 to 312 of the 480 x 320 screen, which leaves 8 units
    // below it.
    EXPECT_EQ((std::array<float, 4>{panel->x, panel->y, panel->w, panel->h}), (std::array<float, 4>{40, 30, 400, 282}));
    EXPECT_EQ(panel->colour, (Rgba{0.031f, 0.071f, 0.071f, 0.96f}));
  }
}

// Run with ZUK_DEVICE=sWiTcH.
TEST(DeviceSwitchEnv, TheControllerSchemeShowsTheSwitchPicture) {
  reset_picture();
  // By the detected controller alone picture 2 would fade in. The setting, read without regard to
  // case, picks picture 3, which reaches 0.5 after 0.1 s.
  detected_family.store(uint8_t(ControllerFamily::Ps5));
  toggle_controls_picture();
  draw_controls_picture(1, true);
  draw_controls_picture(1.1, true);
  std::array<float, CONTROLS_PICTURE_COUNT> got = opacities();
  EXPECT_EQ(got, (std::array<float, CONTROLS_PICTURE_COUNT>{0, 0, 0, 0.5f, 0}));
  detected_family.store(0);
  hide_controls_picture();
}

}  // namespace
}  // namespace zuk::run
