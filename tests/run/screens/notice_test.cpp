/*
 * Checks how control scheme changes and controller disconnects turn into printed lines, notices
 * and a fading panel with a device pictogram. The tests share one notice record and the
 * detected_family value, so they reset the record before each sequence and put the family back to
 * 0 after changing it. Times are passed in as plain seconds, so fades are checked at exact moments
 * without waiting. The order of calls matters: the first draw_notices starts the hint, the first
 * set_control_scheme decides the scheme silently, and a later change of scheme posts a notice.
 */
#include "screens/notice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "gfx/systext.h"
#include "overlay_alphas.h"
#include "screens/controls.h"

namespace zuk::run {
namespace {

// Replacing the whole state makes the scheme undecided again and drops the notice and the hint's
// start. Without this, a test's first set_control_scheme could count as a change and post a
// notice.
void reset_notices() {
  NoticeRecord& record = notice_record();
  std::lock_guard guard(record.lock);
  record.state = NoticeState{};
}

// Copies the state while the lock is held, so the checks can read the notice and its text after
// the lock is released.
NoticeState notices_now() {
  NoticeRecord& record = notice_record();
  std::lock_guard guard(record.lock);
  return record.state;
}

struct SchemeStep {
  std::string name;
  // A scheme to set, or else a disconnect with this many left.
  std::optional<ControlScheme> scheme;
  // Used only when scheme is empty. 0 means the last controller has gone, which moves a Controller
  // scheme to Keyboard.
  uint64_t attached_left = 0;
  double now = 0;
  std::string printed;
  std::optional<std::string> notice;
  // Start of the notice still held, which may come from an earlier step: the key at 5.5 leaves the
  // disconnect notice at 5.0.
  double notice_since = 0;
  ControlScheme after;
};

TEST(ControlSchemeNotices, ChangesPrintAnnounceAndFallBack) {
  reset_notices();
  const std::vector<SchemeStep> steps = {
      {"first keyboard input decides silently", ControlScheme::Keyboard, 0, 1.0, "control scheme: Keyboard\n",
       std::nullopt, 0, ControlScheme::Keyboard},
      {"the same scheme again shows nothing", ControlScheme::Keyboard, 0, 1.5, "", std::nullopt, 0,
       ControlScheme::Keyboard},
      {"a controller press announces the change", ControlScheme::Controller, 0, 3.0, "control scheme: Controller\n",
       "Control scheme changed.", 3.0, ControlScheme::Controller},
      {"a disconnect with one left keeps the controller", std::nullopt, 1, 4.0, "", "Control disconnected", 4.0,
       ControlScheme::Controller},
      {"the last one gone drops to the keyboard silently", std::nullopt, 0, 5.0, "", "Control disconnected", 5.0,
       ControlScheme::Keyboard},
      {"a key after the drop prints nothing", ControlScheme::Keyboard, 0, 5.5, "", "Control disconnected", 5.0,
       ControlScheme::Keyboard},
      {"a disconnect under the keyboard only posts", std::nullopt, 0, 6.0, "", "Control disconnected", 6.0,
       ControlScheme::Keyboard},
      {"two notices within a second: the later wins", ControlScheme::Controller, 0, 6.4, "control scheme: Controller\n",
       "Control scheme changed.", 6.4, ControlScheme::Controller},
  };
  // The steps build on one another, since the record is reset once before the loop; moving or
  // removing one changes what the later ones see.
  for (const SchemeStep& step : steps) {
    SCOPED_TRACE(step.name);
    testing::internal::CaptureStdout();
    if (step.scheme) {
      set_control_scheme(*step.scheme, step.now);
    } else {
      notify_controller_disconnected(step.attached_left, step.now);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), step.printed);
    NoticeState state = notices_now();
    EXPECT_EQ(state.scheme, step.after);
    // Stops the test on a mismatch, because the checks below dereference the notice.
    ASSERT_EQ(state.notice.has_value(), step.notice.has_value());
    if (step.notice) {
      EXPECT_EQ(state.notice->text, *step.notice);
      EXPECT_EQ(state.notice->since, step.notice_since);
    }
    // The first step decides at 1.0, and neither later changes nor the drop to the keyboard may
    // move that time, as the hint's fade is timed from the decision.
    EXPECT_EQ(state.scheme_known_at, 1.0);
  }
}

// Until a scheme is decided, one attached controller is enough for controller glyphs. Afterwards
// the count is ignored: two attached under Keyboard still give false.
TEST(ControlSchemeNotices, ControllerGlyphsFollowTheSchemeOrTheAttachedCount) {
  struct Case {
    std::string name;
    std::optional<ControlScheme> scheme;
    uint64_t attached;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"undecided, none attached", std::nullopt, 0, false},
      {"undecided, one attached", std::nullopt, 1, true},
      {"keyboard, two attached", ControlScheme::Keyboard, 2, false},
      {"controller, none attached", ControlScheme::Controller, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_notices();
    testing::internal::CaptureStdout();
    if (c.scheme) set_control_scheme(*c.scheme, 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(control_scheme_is_controller(c.attached), c.expected);
  }
}

struct OpacityCheck {
  double now;
  float expected;
};

// Opacity rises over 0.3 s, stands until 2.5 s and reaches 0 at 3 s. A notice posted at 10 is at 1
// - 0.25 / 0.5 = 0.5 at 12.75. In the last case, at 2.75, the hint decided at 0.1 is at 1 - 0.15 /
// 0.5 = 0.7 while the notice from 2.7 has only reached 0.05 / 0.3 = 0.17, so 0.7 is expected.
TEST(ControlSchemeNotices, NoticeAndHintTimings) {
  struct Case {
    std::string name;
    // First draw (the start hint), decision, notice posting; negative: none.
    double hint = -1, decided = -1, notice = -1;
    std::vector<OpacityCheck> checks;
  };
  const std::vector<Case> cases = {
      {"a notice fades in, stands and goes",
       -1,
       0,
       10,
       {{10, 0}, {10.15, 0.5f}, {11, 1}, {12.5, 1}, {12.75, 0.5f}, {13.0, 0}, {20, 0}}},
      {"the start hint stays while undecided", 0, -1, -1, {{0, 0}, {0.15, 0.5f}, {0.3, 1}, {100, 1}}},
      {"the hint goes 2.5 s after the decision", 0, 5, -1, {{5, 1}, {7.5, 1}, {7.75, 0.5f}, {8, 0}}},
      {"the brighter of hint and notice", 0, 0.1, 2.7, {{2.75, 0.7f}, {2.85, 0.5f}, {3.0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_notices();
    testing::internal::CaptureStdout();
    if (c.hint >= 0) draw_notices(c.hint, 0);
    // Keyboard has to come first: it is the silent decision that makes Controller on the next line
    // a change and so a notice.
    if (c.decided >= 0) set_control_scheme(ControlScheme::Keyboard, c.decided);
    if (c.notice >= 0) set_control_scheme(ControlScheme::Controller, c.notice);
    testing::internal::GetCapturedStdout();
    for (const OpacityCheck& check : c.checks) {
      SCOPED_TRACE(check.now);
      EXPECT_NEAR(notice_opacity(check.now), check.expected, 1e-5);
    }
  }
}

TEST(NoticeDrawing, PictogramsByDeviceAndFamily) {
  struct Case {
    std::string name;
    std::optional<ControlScheme> scheme;
    uint64_t attached;
    uint8_t detected;
    // Commands beyond the panel's own two, its background and its bottom line.
    size_t pictogram_commands;
  };
  const std::vector<Case> cases = {
      {"keyboard without a controller", std::nullopt, 0, 0, 33},
      {"Xbox pad attached before any input", std::nullopt, 1, 0, 15},
      {"keyboard scheme with a pad attached", ControlScheme::Keyboard, 1, 0, 33},
      {"Ps5", ControlScheme::Controller, 1, 1, 12},
      {"Switch", ControlScheme::Controller, 1, 2, 14},
      {"Deck", ControlScheme::Controller, 1, 3, 12},
      {"a family beyond the four draws the Xbox pad", ControlScheme::Controller, 0, 9, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_notices();
    detected_family.store(c.detected);
    testing::internal::CaptureStdout();
    // Starts the hint at 0. A scheme set at 100 is a first decision, so no notice text is drawn
    // and the hint still stands at 101.
    draw_notices(0, c.attached);
    if (c.scheme) set_control_scheme(*c.scheme, 100);
    testing::internal::GetCapturedStdout();
    // Past the pulse, with the hint at full strength.
    std::vector<OverlayCmd> cmds = draw_notices(c.scheme ? 101 : 5, c.attached);
    ASSERT_EQ(cmds.size(), 2 + c.pictogram_commands);
    EXPECT_EQ(cmds[0], (OverlayCmd{FilledBox{4, 4, 44, 30, {0.03f, 0.07f, 0.07f, 0.5f}}}));
    EXPECT_EQ(cmds[1], (OverlayCmd{FilledBox{4, 33, 44, 1, {0.7f, 0.94f, 0.93f, 1}}}));
  }
  detected_family.store(0);
}

// The pictogram stays inside its panel, whichever it is.
TEST(NoticeDrawing, PictogramsFitThePanel) {
  for (uint8_t family = 0; family < 4; ++family) {
    for (uint64_t attached : {0, 1}) {
      SCOPED_TRACE(std::to_string(family) + " attached " + std::to_string(attached));
      reset_notices();
      detected_family.store(family);
      draw_notices(0, attached);
      std::vector<OverlayCmd> cmds = draw_notices(5, attached);
      float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
      auto grow = [&](float x0, float y0, float x1, float y1) {
        left = std::min(left, x0), right = std::max(right, x1), top = std::min(top, y0), bottom = std::max(bottom, y1);
      };
      // Starts at 2 to skip the panel's background and line, which would otherwise set the bounds
      // themselves.
      for (size_t i = 2; i < cmds.size(); ++i) {
        std::visit(
            [&](const auto& c) {
              using T = std::decay_t<decltype(c)>;
              if constexpr (std::is_same_v<T, FilledBox> || std::is_same_v<T, GradientBox>) {
                grow(c.x, c.y, c.x + c.w, c.y + c.h);
              } else if constexpr (std::is_same_v<T, Disc>) {
                grow(c.x - c.radius, c.y - c.radius, c.x + c.radius, c.y + c.radius);
              } else if constexpr (std::is_same_v<T, GradientPolygon>) {
                for (const OverlayPoint& p : c.points) grow(p.x, p.y, p.x, p.y);
              }
            },
            cmds[i]);
      }
      EXPECT_GE(left, 4);
      EXPECT_LE(right, 48);
      EXPECT_GE(top, 4);
      EXPECT_LE(bottom, 34);
      // Centred near (26, 18.5).
      EXPECT_NEAR((left + right) / 2, 26, 1.5);
      // 18.5 is halfway between 4 and 33, the space above the panel's bottom line; the full height
      // to 34 would give 19.
      EXPECT_NEAR((top + bottom) / 2, 18.5, 1.5);
    }
  }
  detected_family.store(0);
}

// Every pictogram alpha is pulse x panel opacity; the text box leads.
TEST(NoticeDrawing, TheTextBoxLeadsAndEveryAlphaFollowsPulseAndFade) {
  struct Case {
    std::string name;
    double notice_at;
    double now;
    uint8_t family;
    float text;
    // The pulse is 0.625 + 0.375 cos(2 pi 2.5 t), t seconds after the notice, so it swings between
    // 0.25 and 1 until it ends and stays at 1.
    float pulse;
  };
  // The hint has faded out by 3.05, so from 10 on the panel's opacity is the notice's alone and
  // equals the text's.
  const double hint_at = 0, decided_at = 0.05;
  const std::vector<Case> cases = {
      // cos(2 pi 2.5 0.15) = -0.7071.
      {"Xbox pad 0.15 s after the notice", 10, 10.15, 0, 0.5f, 0.625f - 0.375f * 0.70710678f},
      // cos(pi) = -1: the dimmest pulse.
      {"Switch pad 0.2 s after", 10, 10.2, 2, 0.6666667f, 0.25f},
      {"Deck pad after the pulse", 10, 12.75, 3, 0.5f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_notices();
    detected_family.store(c.family);
    testing::internal::CaptureStdout();
    draw_notices(hint_at, 1);
    set_control_scheme(ControlScheme::Keyboard, decided_at);
    set_control_scheme(ControlScheme::Controller, c.notice_at);
    testing::internal::GetCapturedStdout();
    std::vector<OverlayCmd> cmds = draw_notices(c.now, 1);
    // Three commands for the text box, two for the panel and at least one for the pictogram.
    ASSERT_GE(cmds.size(), 6u);
    const std::string text = "Control scheme changed.";
    const float tw = text_width(text, 13);
    // The box starts 4 past the panel's right edge at 48. The text starts at 58, so the extra 12
    // of width leaves 6 on either side.
    EXPECT_EQ(cmds[0], (OverlayCmd{FilledBox{52, 4, tw + 12, 15, {0.03f, 0.07f, 0.07f, 0.5f * c.text}}}));
    EXPECT_EQ(cmds[1], (OverlayCmd{FilledBox{52, 18, tw + 12, 1, {0.7f, 0.94f, 0.93f, c.text}}}));
    EXPECT_EQ(cmds[2], (OverlayCmd{GdiText{13, 58, 11.5f, {0.93f, 0.95f, 0.94f, c.text}, text}}));
    // The panel's background and line fade with the notice but do not pulse.
    EXPECT_EQ(test::command_alphas(cmds[3]), std::vector<float>{0.5f * c.text});
    EXPECT_EQ(test::command_alphas(cmds[4]), std::vector<float>{c.text});
    for (size_t i = 5; i < cmds.size(); ++i) {
      for (float a : test::command_alphas(cmds[i])) EXPECT_NEAR(a, c.pulse * c.text, 1e-5) << "command " << i;
    }
  }
  detected_family.store(0);
}

TEST(NoticeDrawing, NothingShowsOnceEveryFadeIsOver) {
  reset_notices();
  testing::internal::CaptureStdout();
  // Opacity is 0 at the moment the hint starts, and then no commands come back at all, not even
  // transparent ones.
  EXPECT_TRUE(draw_notices(0, 0).empty()) << "the hint starts from nothing";
  set_control_scheme(ControlScheme::Keyboard, 1);
  testing::internal::GetCapturedStdout();
  // Decided at 1, the hint stands until 3.5 and is gone at 4.0; at 3.9 it is still at 0.2.
  EXPECT_FALSE(draw_notices(3.9, 0).empty());
  EXPECT_TRUE(draw_notices(4.0, 0).empty());
  EXPECT_TRUE(draw_notices(50, 0).empty());
}

}  // namespace
}  // namespace zuk::run
