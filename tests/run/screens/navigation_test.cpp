/*
 * Checks menu navigation: the direction read from keys, D-pad and stick, the timing of its
 * repeats, and the quit dialog built on such input. The direction tests pass their times in
 * directly, while the dialog's fixture has a step that fills InputState for one frame, calls
 * handle_quit_dialog, gathers the queued sounds and moves frame number and clock on. A dialog goes
 * from open_quit_dialog through a decision to a fade of 0.2 s, and a Yes sets the window's quit
 * flag only when that fade ends. The window outlasts a single case, so start_case resets the flag.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/sound.h"
#include "gfx/gfx_state.h"
#include "gfx/systext.h"
#include "input/input.h"
#include "input/navigation.h"
#include "screen_harness.h"
#include "screens/notice.h"

namespace zuk::run {
namespace {

using test::ScreenHarness;

constexpr uint32_t KEY_D = 7, KEY_S = 22, KEY_W = 26;
constexpr uint32_t KEY_RETURN = 40, KEY_ESCAPE = 41;
constexpr uint32_t KEY_RIGHT = 79, KEY_LEFT = 80;

// The log keeps 120 lines for the whole program; a test that reads its
// lines needs room left.
bool log_has_room() { return input_log_lines().size() < 100; }

std::vector<std::string> lines_since(size_t from) {
  std::vector<std::string> lines = input_log_lines();
  return {lines.begin() + std::ptrdiff_t(std::min(from, lines.size())), lines.end()};
}

TEST(MenuDirection, KeysDpadAndStick) {
  struct Case {
    const char* name;
    std::vector<uint32_t> keys;
    std::vector<uint32_t> buttons;
    std::vector<uint32_t> suppressed;
    XY stick;
    bool stick_latch;
    NavDirection expected;
  };
  // dy grows downwards, so a stick y of -0.7 gives -1. Opposite inputs cancel, even across
  // devices: the right key and the stick at -0.9 give 0. The stick counts for nothing at 0.5 and
  // as a full step at 0.7, and a latched stick is left out.
  const Case cases[] = {
      {"nothing", {}, {}, {}, {}, false, {0, 0}},
      {"right arrow", {KEY_RIGHT}, {}, {}, {}, false, {1, 0}},
      {"D", {KEY_D}, {}, {}, {}, false, {1, 0}},
      {"W and S cancel", {KEY_W, KEY_S}, {}, {}, {}, false, {0, 0}},
      {"left arrow and up", {KEY_LEFT, KEY_W}, {}, {}, {}, false, {-1, -1}},
      {"D-pad down", {}, {12}, {}, {}, false, {0, 1}},
      {"D-pad left and right cancel", {}, {13, 14}, {}, {}, false, {0, 0}},
      {"stick at 0.5", {}, {}, {}, {0.5f, 0.5f}, false, {0, 0}},
      {"stick at 0.7", {}, {}, {}, {0.7f, -0.7f}, false, {1, -1}},
      {"latched stick", {}, {}, {}, {0.7f, 0.9f}, true, {0, 0}},
      {"suppressed arrow", {KEY_RIGHT}, {}, {KEY_RIGHT}, {}, false, {0, 0}},
      {"right key against the stick left", {KEY_RIGHT}, {}, {}, {-0.9f, 0}, false, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputState state;
    state.held_keys = {c.keys.begin(), c.keys.end()};
    state.held_buttons = {c.buttons.begin(), c.buttons.end()};
    state.suppressed_keys = {c.suppressed.begin(), c.suppressed.end()};
    state.left_stick = c.stick;
    state.stick_latch = c.stick_latch;
    const NavDirection d = menu_direction(state);
    EXPECT_EQ(d.dx, c.expected.dx);
    EXPECT_EQ(d.dy, c.expected.dy);
  }
}

TEST(MenuDirection, HeldDirectionRepeatsAfterAPause) {
  InputState state;
  state.pointer_shown = true;
  state.held_keys = {KEY_S};
  struct Frame {
    double now;
    bool acts;
    bool new_press;
  };
  // The press acts at 1.0, the first repeat waits 0.22 s until 1.22, and later ones come 0.055 s
  // apart, at 1.275 and 1.33. Frames that do not act still report the direction, so dy is 1
  // throughout.
  const Frame frames[] = {{1.0, true, true},   {1.1, false, false}, {1.22, true, false},
                          {1.25, false, false}, {1.275, true, false}, {1.33, true, false}};
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.now);
    const NavStep step = timed_menu_direction(state, f.now);
    EXPECT_EQ(step.acts, f.acts);
    EXPECT_EQ(step.new_press, f.new_press);
    EXPECT_EQ(step.direction.dy, 1);
  }
  EXPECT_FALSE(state.pointer_shown);
  // The release needs a call of its own to be noticed. That call clears nav_dir, and so the press
  // at 1.35 counts as new although it comes just 0.02 s after the last repeat.
  state.held_keys.clear();
  EXPECT_FALSE(timed_menu_direction(state, 1.34).acts);
  EXPECT_EQ(state.nav_dir.dy, 0);
  state.held_keys = {KEY_S};
  EXPECT_TRUE(timed_menu_direction(state, 1.35).new_press);
}

TEST(MenuDirection, AHeldDirectionStepsOnceAfterAStallAndThenOnItsBeat) {
  InputState state;
  state.held_keys = {KEY_S};
  ASSERT_TRUE(timed_menu_direction(state, 1.0).new_press);
  // The game stalls for a second; 21 frames of 1/60 s follow. The first
  // steps at once, then one every 0.055 s counted from it (frames 4, 7,
  // 10, 14, 17, 20), not one a frame to catch up.
  std::vector<int> stepped;
  // The press at 1.0 makes the first repeat due at 1.22. At 2.0 that is more than a beat late, so
  // the next is due at 2.055: frame 3, at 2.05, is too early and frame 4, at about 2.067, acts.
  for (int k = 0; k < 21; ++k) {
    const NavStep step = timed_menu_direction(state, 2.0 + k / 60.0);
    EXPECT_FALSE(step.new_press);
    if (step.acts) stepped.push_back(k);
  }
  EXPECT_EQ(stepped, (std::vector<int>{0, 4, 7, 10, 14, 17, 20}));
}

TEST(MenuDirection, TheNextRepeatKeepsItsBeatUnlessItFellBehind) {
  struct Case {
    const char* name;
    double due;
    double now;
    double next;
  };
  // The result is due + 0.055 while now is before that time, else now + 0.055. A call at 1.03
  // still gives 1.055, so small delays do not add up; at 1.055 a whole beat is gone and the result
  // is 1.11.
  const Case cases[] = {
      {"on time", 1.0, 1.0, 1.055},
      {"a little late keeps the beat", 1.0, 1.03, 1.055},
      {"exactly a beat late starts anew", 1.0, 1.055, 1.11},
      {"a second late starts anew", 1.0, 2.0, 2.055},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(next_repeat_time(c.due, c.now), c.next, 1e-9);
  }
}

// One frame of the dialog's input.
struct DialogFrame {
  std::vector<uint32_t> keys;
  std::optional<XY> hover;
  std::optional<XY> click;
  bool right_click = false;
  XY stick;
};

DialogFrame keys(std::vector<uint32_t> held) {
  DialogFrame f;
  f.keys = std::move(held);
  return f;
}
DialogFrame hover_at(XY point) {
  DialogFrame f;
  f.hover = point;
  return f;
}
DialogFrame click_at(XY point) {
  DialogFrame f;
  f.click = point;
  return f;
}
DialogFrame right_click() {
  DialogFrame f;
  f.right_click = true;
  return f;
}
DialogFrame stick_at(float x) {
  DialogFrame f;
  f.stick = {x, 0};
  return f;
}

class QuitDialog : public ::testing::Test {
 protected:
  void SetUp() override { start_case(); }

  // A fresh record, clock, window and log for the next case.
  void start_case() {
    take_queued_ui_sounds();
    window().sdl.closed = 0;
    state_ = InputState{};
    sounds_.clear();
    frame_ = 10;
    now_ = 1.0;
    log_from_ = input_log_lines().size();
  }
  void TearDown() override { window().sdl.closed = 0; }

  GfxWindow& window() { return *harness_.state().gfx.window.load(); }

  // Opens the dialog at 1 s, frame 10, and plays the frames 1/60 s apart.
  void play(const std::vector<DialogFrame>& frames) {
    // The same time as the now_ set by start_case, so the first frame runs at the moment of
    // opening. The dialog already takes input then, before it has faded in.
    open_quit_dialog(state_, 1.0);
    for (const DialogFrame& f : frames) step(f);
  }

  // Gives the frame to draw while the dialog is open or fading, and nothing once it has finished.
  // Sounds are taken after each frame and appended, so sounds_ holds them in the order they were
  // played.
  std::optional<ScreenInputFrame> step(const DialogFrame& f) {
    state_.keys_at_frame_start = state_.held_keys;
    state_.held_keys = {f.keys.begin(), f.keys.end()};
    if (f.hover) state_.pointer_move_notice = {1, f.hover->x, f.hover->y};
    if (f.click) state_.click_notice = {1, f.click->x, f.click->y};
    state_.right_click = f.right_click;
    state_.left_stick = f.stick;
    std::optional<ScreenInputFrame> out = handle_quit_dialog(harness_.state(), state_, frame_, now_);
    std::vector<std::string> taken = take_queued_ui_sounds();
    sounds_.insert(sounds_.end(), taken.begin(), taken.end());
    ++frame_;
    now_ += 1.0 / 60;
    return out;
  }

  ScreenHarness harness_;
  InputState state_;
  uint64_t frame_ = 10;
  double now_ = 1.0;
  std::vector<std::string> sounds_;
  size_t log_from_ = 0;
};

TEST_F(QuitDialog, DecisionsByKeysMouseAndStick) {
  // Yes covers x 148 to 230 and No x 250 to 332, both y 172 to 198. The third point lies outside
  // the whole panel.
  const XY on_yes{150, 180}, on_no{300, 190}, outside{100, 100};
  struct Case {
    const char* name;
    // Actions already counted as pressed when the dialog opens, such as the back press that opened
    // it. They do nothing until released and pressed again.
    std::vector<std::string> latched_before;
    std::vector<DialogFrame> frames;
    std::vector<std::string> sounds;
    std::vector<std::string> lines;
    // 0 while undecided and also after a No, 1 while a Yes fades out. shown turns false at the
    // decision. yes is the selected button, not the answer: Escape after Left closes with No and
    // leaves it true, and a click on Yes quits with it still false.
    uint8_t state;
    bool shown;
    bool yes;
  };
  const DialogFrame none{};
  const Case cases[] = {
      {"opening selects No; Return closes",
       {},
       {keys({KEY_RETURN})},
       {"ui_back"},
       {"menu: quit dialog closed (No), frame 10"},
       0,
       false,
       false},
      {"Left then Return quits",
       {},
       {keys({KEY_LEFT}), keys({KEY_RETURN})},
       {"ui_highlight", "ui_select"},
       {"menu: quit (Yes), frame 11"},
       1,
       false,
       true},
      {"held Left highlights once; Right moves back once",
       {},
       {keys({KEY_LEFT}), keys({KEY_LEFT}), keys({KEY_LEFT}), none, keys({KEY_RIGHT}), keys({KEY_RIGHT})},
       {"ui_highlight", "ui_highlight"},
       {},
       0,
       true,
       false},
      {"Return held from before acts only when pressed again",
       {"confirm"},
       {keys({KEY_RETURN}), keys({KEY_RETURN}), none, keys({KEY_RETURN})},
       {"ui_back"},
       {"menu: quit dialog closed (No), frame 13"},
       0,
       false,
       false},
      {"Escape and Return together close with No",
       {},
       {keys({KEY_LEFT}), keys({KEY_ESCAPE, KEY_RETURN})},
       {"ui_highlight", "ui_back"},
       {"menu: quit dialog closed (No), frame 11"},
       0,
       false,
       true},
      {"the back press that opened it does not close it",
       {"back"},
       {keys({KEY_ESCAPE}), keys({KEY_ESCAPE})},
       {},
       {},
       0,
       true,
       false},
      {"a right click closes with No while Yes is selected",
       {},
       {keys({KEY_LEFT}), right_click()},
       {"ui_highlight", "ui_back"},
       {"menu: quit dialog closed (No), frame 11"},
       0,
       false,
       true},
      {"hover on Yes, then a click on No",
       {},
       {hover_at(on_yes), click_at(on_no)},
       {"ui_highlight", "ui_back"},
       {"menu: quit dialog closed (No), frame 11"},
       0,
       false,
       true},
      {"a click on Yes quits",
       {},
       {click_at(on_yes)},
       {"ui_select"},
       {"menu: quit (Yes), frame 10"},
       1,
       false,
       false},
      {"pointer and click outside the buttons change nothing",
       {},
       {[&] {
         DialogFrame f = hover_at(outside);
         f.click = outside;
         return f;
       }()},
       {},
       {},
       0,
       true,
       false},
      {"a stick at 0.5 does not move, at 0.7 it does",
       {},
       {stick_at(-0.5f), stick_at(-0.7f)},
       {"ui_highlight"},
       {},
       0,
       true,
       true},
      {"keys do nothing while it fades out",
       {},
       {keys({KEY_RETURN}), keys({KEY_LEFT}), keys({KEY_ESCAPE}), keys({KEY_RETURN})},
       {"ui_back"},
       {"menu: quit dialog closed (No), frame 10"},
       0,
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_case();
    ASSERT_TRUE(log_has_room());
    // Set after start_case, which replaces state_, and before play opens the dialog.
    state_.pressed_actions = {c.latched_before.begin(), c.latched_before.end()};
    play(c.frames);
    EXPECT_EQ(sounds_, c.sounds);
    EXPECT_EQ(lines_since(log_from_), c.lines);
    EXPECT_EQ(state_.quit_dialog_state, c.state);
    EXPECT_EQ(state_.quit_dialog_shown, c.shown);
    EXPECT_EQ(state_.quit_dialog_yes, c.yes);
    // The longest case has six frames, about 0.1 s, so no fade has ended and the flag must still
    // be 0 even after a Yes.
    EXPECT_EQ(window().sdl.closed, 0);
  }
}

TEST_F(QuitDialog, YesSetsTheQuitFlagOnceItHasFadedOut) {
  state_.pending_taps = {{12, 0, 1, 1}};
  play({keys({KEY_LEFT}), keys({KEY_RETURN})});
  // Both later times count from quit_dialog_since as it stands after the Yes. 0.12 s is past the
  // middle of the fade, so the highlight is gone, while the quit flag has to wait for the full 0.2
  // s.
  const double decided = state_.quit_dialog_since;
  now_ = decided + 0.12;
  std::optional<ScreenInputFrame> fading = step({});
  ASSERT_TRUE(fading);
  EXPECT_EQ(window().sdl.closed, 0);
  EXPECT_EQ(state_.quit_dialog_state, 1);
  EXPECT_FALSE(fading->selection) << "at half opacity the highlight is gone";
  now_ = decided + 0.2;
  std::optional<ScreenInputFrame> last = step({});
  ASSERT_TRUE(last);
  EXPECT_EQ(window().sdl.closed, 1);
  EXPECT_EQ(state_.quit_dialog_state, 2);
  EXPECT_TRUE(state_.pending_taps.empty());
  // Only the notices are left.
  EXPECT_EQ(last->notices_start, 0u);
  EXPECT_EQ(last->mode, 6);
  EXPECT_FALSE(last->selection);
  EXPECT_TRUE(last->draw_pointer);
  // step has already moved now_ on, so one frame is taken off to get the time at which this frame
  // was drawn.
  EXPECT_EQ(last->items, draw_notices(now_ - 1.0 / 60, 0));
  EXPECT_FALSE(step({}));
}

TEST_F(QuitDialog, NoOnlyClosesAndWithoutAWindowYesDoesToo) {
  play({keys({KEY_RETURN})});
  now_ = state_.quit_dialog_since + 0.2;
  step({});
  EXPECT_EQ(state_.quit_dialog_state, 2);
  EXPECT_EQ(window().sdl.closed, 0);

  // Takes the window away to try a Yes with nothing to close. It must be stored back before the
  // test ends, because TearDown dereferences it through window(). No ASSERT may stand in between,
  // as its early return would leave the pointer null.
  GfxWindow* saved = harness_.state().gfx.window.exchange(nullptr);
  now_ = 5.0;
  state_ = InputState{};
  open_quit_dialog(state_, now_);
  step(keys({KEY_LEFT}));
  step(keys({KEY_RETURN}));
  now_ = state_.quit_dialog_since + 0.25;
  step({});
  harness_.state().gfx.window.store(saved);
  EXPECT_EQ(state_.quit_dialog_state, 2);
  EXPECT_EQ(saved->sdl.closed, 0);
}

Rgba rgba(float r, float g, float b, float a) { return {r, g, b, a}; }

TEST_F(QuitDialog, DrawsItsPanelThenTheHintColumnThenTheNotices) {
  const Rgba dim{0.03f, 0.07f, 0.07f, 0}, edge{0.47f, 0.74f, 0.74f, 0}, mark{0.7f, 0.94f, 0.93f, 0};
  const Rgba writing{0.93f, 0.95f, 0.94f, 0}, fill{0.09f, 0.17f, 0.17f, 0};
  auto with = [](Rgba c, float a) { return rgba(c.r, c.g, c.b, a); };
  auto text = [&](std::string s, float size, float centre, float y, Rgba c) {
    return OverlayCmd(GdiText{size, centre - text_width(s, size) / 2, y, c, s});
  };
  // Six items per button: the fill, four edges and the label at its centre. Two buttons and the 17
  // items listed below make up the 29.
  auto button = [&](std::vector<OverlayCmd>& list, float x, float y, std::string label) {
    list.push_back(FilledBox{x, y, 82, 26, with(fill, 0.9f)});
    list.push_back(FilledBox{x, y, 82, 0.8f, with(edge, 0.85f)});
    list.push_back(FilledBox{x, y + 26 - 0.8f, 82, 0.8f, with(edge, 0.85f)});
    list.push_back(FilledBox{x, y, 0.8f, 26, with(edge, 0.85f)});
    list.push_back(FilledBox{x + 82 - 0.8f, y, 0.8f, 26, with(edge, 0.85f)});
    list.push_back(text(label, 18, x + 41, y + 13, with(writing, 1)));
  };
  std::vector<OverlayCmd> expected = {
      FilledBox{0, 0, 480, 320, with(dim, 0.66f)},
      FilledBox{130, 104, 220, 108, with(dim, 0.95f)},
      FilledBox{130, 104, 220, 0.8f, with(edge, 0.9f)},
      FilledBox{130, 211.2f, 220, 0.8f, with(edge, 0.9f)},
      FilledBox{130, 104, 0.8f, 108, with(edge, 0.9f)},
      FilledBox{349.2f, 104, 0.8f, 108, with(edge, 0.9f)},
      FilledBox{130, 104, 8, 2, with(mark, 1)},
      FilledBox{130, 104, 2, 5, with(mark, 1)},
      FilledBox{342, 104, 8, 2, with(mark, 1)},
      FilledBox{348, 104, 2, 5, with(mark, 1)},
      FilledBox{130, 210, 8, 2, with(mark, 1)},
      FilledBox{130, 207, 2, 5, with(mark, 1)},
      FilledBox{342, 210, 8, 2, with(mark, 1)},
      FilledBox{348, 207, 2, 5, with(mark, 1)},
      text("QUIT", 16, 240, 120, with(mark, 1)),
      FilledBox{144, 131, 192, 0.8f, with(mark, 0.5f)},
      text("Quit game?", 22, 240, 150, with(writing, 1)),
  };
  button(expected, 148, 172, "Yes");
  button(expected, 250, 172, "No");
  ASSERT_EQ(expected.size(), 29u);

  open_quit_dialog(state_, 1.0);
  // 0.2 s after opening the fade in is complete, so the alphas have their full values.
  now_ = 1.2;
  std::optional<ScreenInputFrame> out = step({});
  ASSERT_TRUE(out);
  ASSERT_GE(out->items.size(), 29u);
  EXPECT_EQ(std::vector<OverlayCmd>(out->items.begin(), out->items.begin() + 29), expected);
  EXPECT_EQ(quit_dialog_panel_items(1), expected);

  const std::vector<ControlHint> hints = {{0, 0, "lr"}, {3, 0, ""}, {5, 0, ""}};
  std::vector<OverlayCmd> column;
  for (const OverlayCmd& cmd : prompt_row_items(false, hints, 4, 316)) column.push_back(overlay_cmd_with_alpha(cmd, 1));
  // An empty column would let the comparisons below pass without showing that the hints are drawn.
  ASSERT_FALSE(column.empty());
  EXPECT_EQ(out->notices_start, 29 + column.size());
  EXPECT_EQ(std::vector<OverlayCmd>(out->items.begin() + 29, out->items.begin() + std::ptrdiff_t(out->notices_start)),
            column);
  EXPECT_EQ(out->mode, 6);
  EXPECT_EQ(out->prompt_start, 0u);
  EXPECT_EQ(out->prompt_end, 0u);
  EXPECT_TRUE(out->draw_pointer);
  ASSERT_TRUE(out->selection);
  EXPECT_EQ(*out->selection, QUIT_NO_BUTTON);
}

TEST_F(QuitDialog, FadesInOverAFifthOfASecond) {
  open_quit_dialog(state_, 1.0);
  // 0.05 s of 0.2 s gives a quarter of the opacity, so the dim layer's alpha of 0.66 becomes
  // 0.165. The highlight is not scaled but switched: absent at 0.25 and present at 0.75, the
  // opacity reached at 1.15.
  now_ = 1.05;
  std::optional<ScreenInputFrame> quarter = step({});
  ASSERT_TRUE(quarter);
  EXPECT_FALSE(quarter->selection);
  const std::vector<OverlayCmd> expected = quit_dialog_panel_items(0.25f);
  EXPECT_EQ(std::vector<OverlayCmd>(quarter->items.begin(), quarter->items.begin() + 29), expected);
  EXPECT_FLOAT_EQ(std::get<FilledBox>(expected[0]).colour.a, 0.66f * 0.25f);
  now_ = 1.15;
  std::optional<ScreenInputFrame> most = step({});
  ASSERT_TRUE(most);
  EXPECT_TRUE(most->selection) << "above half opacity the selected button is highlighted";
}

}  // namespace
}  // namespace zuk::run
