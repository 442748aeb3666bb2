/*
 * Assembles one frame's overlays from a fake set of screens and checks the screen code, the order
 * of the draw commands, the highlight rectangle and the pointer flag. A test fills the fake, the
 * input side's list and a few bytes of guest memory, then calls the assembly with a frame number
 * of its own choosing. Screens count as up by the frame they were last stamped with, while fades
 * run on a clock that the fixture moves. Stamps and fades outlive a single test, so the fixtures
 * reset or drain them before results are compared. The last tests check the layout and drawing
 * helpers on their own.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Before the overlay test support: its test namespace would hide the fixture's.
#include "runtime_fixture.h"

#include "core/runtime_state.h"
#include "gfx/gfx.h"
#include "gfx/gfx_assemble.h"
#include "gfx/systext.h"
#include "overlay_frame.h"
#include "screens/screen_addresses.h"
#include "screens/screen_overlays.h"
#include "screens/screen_records.h"

namespace zuk::run {
namespace {

// Guest addresses whose fields the tests write directly; offsets such as 0xC4 and 0xDC below are
// counted from here.
constexpr uint32_t TAKE_OBJECT = 0x3F000000;
constexpr uint32_t PHONE_OBJECT = 0x3F001000;
constexpr Rgba WHITE{1, 1, 1, 1};

// Items named by their x.
std::vector<OverlayCmd> numbered(int count) {
  std::vector<OverlayCmd> items;
  // The y of 0 matters as much as the x: it is how the numbered items are told from other boxes in
  // the assembled list.
  for (int i = 0; i < count; ++i) items.push_back(FilledBox{float(i), 0, 1, 1, WHITE});
  return items;
}

// Gives back the x of each box at y 0, in list order. Panels drawn by other producers, such as the
// take row's at y 284, are passed over.
std::vector<int> numbers(const std::vector<OverlayCmd>& cmds) {
  std::vector<int> out;
  for (const OverlayCmd& cmd : cmds) {
    if (auto* box = std::get_if<FilledBox>(&cmd); box && box->y == 0) out.push_back(int(box->x));
  }
  return out;
}

// A state on a clock the test moves, with the screens answered by a fake.
class Assembly : public ::testing::Test {
 protected:
  void SetUp() override {
    // The screen stamps of earlier tests would count as this one's.
    reset_screen_records_for_tests();
    state_ = fresh_test_state();
    state_->system.threads.clock.now = [this] { return now_; };
    // The fake is handed over by address, so a test can change fake_ at any time and the next
    // assembly sees it.
    set_screen_overlay_fake(&fake_);
    // Other tests set these two fields to 1 to get another button row, so each test starts with
    // both at zero.
    test_guest_memory().write_u8(TAKE_OBJECT + 0xC4, 0);
    test_guest_memory().write_u32(TAKE_OBJECT + 0xDC, 0);
    fake_.take_object = TAKE_OBJECT;
  }
  void TearDown() override {
    // Draining puts the fixture's fake back in place, so it has to come before the fake is
    // removed. The other way round, a pointer to a destroyed fixture would stay registered.
    drain_fades();
    set_screen_overlay_fake(nullptr);
  }

  AssembledOverlays assemble(uint64_t frame) { return assemble_overlays(*state_, input_, frame); }

  // Rows of earlier tests fade out: no screen, and long pauses.
  void drain_fades() {
    ScreenOverlayFake none;
    set_screen_overlay_fake(&none);
    // A pause counts as 0.1 s at most and a full fade takes 0.2 s, so three passes cover a fully
    // visible row with one to spare.
    for (int i = 0; i < 3; ++i) {
      now_ += 1;
      assemble_overlays(*state_, InputOverlayFrame{}, 1);
    }
    // The empty fake is local to this function, so the registration must move off it before the
    // return.
    set_screen_overlay_fake(&fake_);
  }

  std::unique_ptr<RuntimeState> state_;
  // In seconds. A step of 0.05 is a quarter of a fade.
  double now_ = 100;
  ScreenOverlayFake fake_;
  InputOverlayFrame input_;
};

TEST_F(Assembly, ScreenCodeTable) {
  struct Case {
    std::string name;
    // Gets the frame about to be assembled, so a row can place its stamps relative to it.
    void (*set)(ScreenOverlayFake&, uint64_t frame);
    bool hud_ran;
    uint8_t code;
  };
  // The combined rows fix the precedence: take wins over dead, dead over the merchant, a message
  // over the radio, and the radio over the HUD. A stamp counts for 9 frames and no longer, so with
  // frame 10100 a dead stamp of 10091 gives 2 and one of 10090 gives 255, the code for no screen.
  const std::vector<Case> cases = {
      {"nothing", [](ScreenOverlayFake&, uint64_t) {}, false, 255},
      {"the HUD ran", [](ScreenOverlayFake&, uint64_t) {}, true, 0},
      {"radio", [](ScreenOverlayFake& f, uint64_t) { f.radio_active = true; }, false, 5},
      {"radio over the HUD", [](ScreenOverlayFake& f, uint64_t) { f.radio_active = true; }, true, 5},
      {"take", [](ScreenOverlayFake& f, uint64_t n) { f.stamps.take = n; }, true, 1},
      {"take before dead", [](ScreenOverlayFake& f, uint64_t n) { f.stamps.take = f.stamps.dead = n; }, false, 1},
      {"dead, stamped 9 frames ago", [](ScreenOverlayFake& f, uint64_t n) { f.stamps.dead = n - 9; }, false, 2},
      {"dead, stamped 10 frames ago", [](ScreenOverlayFake& f, uint64_t n) { f.stamps.dead = n - 10; }, false, 255},
      {"results", [](ScreenOverlayFake& f, uint64_t n) { f.stamps.results = n; }, false, 3},
      {"merchant", [](ScreenOverlayFake& f, uint64_t) { f.shop.up = true; }, false, 4},
      {"keypad", [](ScreenOverlayFake& f, uint64_t n) { f.stamps.keypad = n; }, false, 4},
      {"memo", [](ScreenOverlayFake& f, uint64_t n) { f.stamps.memo = n; }, false, 4},
      {"chapter end", [](ScreenOverlayFake& f, uint64_t n) { f.stamps.chapter_end = n; }, false, 4},
      {"message over radio", [](ScreenOverlayFake& f, uint64_t n) {
         f.stamps.message = n;
         f.radio_active = true;
       }, false, 4},
      {"dead over the merchant", [](ScreenOverlayFake& f, uint64_t n) {
         f.stamps.dead = n;
         f.shop.up = true;
       }, false, 2},
  };
  uint64_t frame = 10000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Frames well apart, so the HUD stamp of one row is old in the next.
    frame += 100;
    // Clears the stamps and flags of the row before. The take object is part of the fake, so it
    // has to be set again.
    fake_ = ScreenOverlayFake{};
    fake_.take_object = TAKE_OBJECT;
    c.set(fake_, frame);
    // The HUD's stamp is kept outside the fake, so replacing the fake does not clear it.
    if (c.hud_ran) stamp_watched_functions(ACTION_SCREEN_FUNCTION, 0, frame);
    EXPECT_EQ(assemble(frame).screen_code, c.code);
  }
}

TEST_F(Assembly, ListChoiceAndHiddenRange) {
  const SelectionRect given{1, 1, 2, 3, 4};
  // Differs from the given rectangle in every coordinate, so the comparison shows that the menu's
  // answer replaced the input side's.
  const SelectionRect menu{1, 10, 20, 30, 40};
  struct Case {
    std::string name;
    uint8_t overlay_screen;
    bool any_up;
    bool phone_busy;
    // A half-open range of item indexes: {3, 5} hides items 3 and 4, and {0, 0} hides nothing.
    std::pair<uint64_t, uint64_t> hidden;
    std::vector<int> items;
    bool highlight_and_pointer;
  };
  // The list has six items, of which the first two belong to the HUD. Those two go when a menu is
  // over the HUD or the list was built for another screen. Otherwise the hidden range is cut out,
  // but only with a menu up or the phone busy, and only if it ends inside the list: {3, 7} runs
  // past 6 and hides nothing.
  const std::vector<Case> cases = {
      {"built for another screen", 4, false, false, {0, 0}, {2, 3, 4, 5}, false},
      {"built for no screen in particular", 255, false, false, {3, 5}, {0, 1, 2, 3, 4, 5}, true},
      {"menu over the HUD drops the HUD's items", 0, true, false, {3, 5}, {2, 3, 4, 5}, true},
      {"menu over another screen's items hides the range", 4, true, false, {3, 5}, {0, 1, 2, 5}, true},
      {"a range past the list stays", 4, true, false, {3, 7}, {0, 1, 2, 3, 4, 5}, true},
      {"the phone busy hides the range", 0, false, true, {1, 3}, {0, 3, 4, 5}, true},
  };
  uint64_t frame = 20000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame += 100;
    fake_.any_screen_up = c.any_up;
    fake_.menu_rect = menu;
    fake_.phone_object = 0;
    if (c.phone_busy) {
      // The HUD ran (code 0) while the phone's list was open.
      stamp_watched_functions(ACTION_SCREEN_FUNCTION, 0, frame);
      stamp_watched_functions(WATCHED_A9728, 0, frame);
      fake_.phone_object = PHONE_OBJECT;
    } else if (c.overlay_screen == 4 && !c.any_up) {
      fake_.shop.up = false;
      // A results stamp makes the screen code 3, while the items were built for 4. That mismatch
      // is what the first row is about.
      fake_.stamps.results = frame;
    }
    input_ = InputOverlayFrame{numbered(6), 2, c.overlay_screen, c.hidden, true, given, 0};
    AssembledOverlays got = assemble(frame);
    fake_.stamps = {};
    EXPECT_EQ(numbers(got.cmds), c.items);
    EXPECT_EQ(got.pointer_shown, c.highlight_and_pointer);
    EXPECT_EQ(got.selection, c.highlight_and_pointer ? menu : SelectionRect{});
  }
}

TEST_F(Assembly, TakeRowsHighlightAndButtonsDrawn) {
  // A row still fading out from an earlier test would add its own labels to the list compared
  // below.
  drain_fades();
  fake_.stamps.take = 30000;
  // With this field at 1 the row has three buttons, with Use between Take and Leave.
  test_guest_memory().write_u32(TAKE_OBJECT + 0xDC, 1);
  fake_.take_selection = 2;
  input_.overlay_screen = 1;
  AssembledOverlays got = assemble(30000);
  EXPECT_EQ(got.screen_code, 1);
  std::vector<TakeButtonPlace> drawn = take_buttons_drawn_last();
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_EQ(drawn[1].kind, 1);
  EXPECT_EQ(drawn[1].cx, 240);
  // Labels of the row, in order, each before its key badge's text.
  std::vector<std::string> labels;
  for (const OverlayCmd& cmd : got.cmds)
    if (auto* text = std::get_if<GdiText>(&cmd)) labels.push_back(text->text);
  EXPECT_EQ(labels, (std::vector<std::string>{"Take", "E", "Use", "R", "Leave", "Esc"}));
  // The highlight follows the button's width but is at least 44 wide, and it is centred on the
  // button's x of 240.
  float width = std::max(prompt_button_width({"X", "Use", "R", 0, 0, false}, 0), 44.0f);
  EXPECT_EQ(got.selection, (SelectionRect{1, 240 - width / 2, 236, width, 72}));
  // Items the input side built for another screen give no highlight.
  input_.overlay_screen = 0;
  EXPECT_EQ(assemble(30000).selection, SelectionRect{});

  fake_.stamps.take = 0;
  // The clock has not moved since the last assembly, so the row has had no time to fade, yet its
  // button places are already gone.
  assemble(30100);
  EXPECT_TRUE(take_buttons_drawn_last().empty());
}

TEST_F(Assembly, RadioBadges) {
  struct Case {
    std::string name;
    std::array<uint64_t, 2> stamps;
    std::vector<std::string> labels;
  };
  const uint64_t frame = 40000;
  // A badge needs a stamp of frame + 1. The first row's stamp equals the assembled frame and draws
  // nothing.
  for (const Case& c : {Case{"none this frame", {frame, 0}, {}}, Case{"skip", {frame + 1, 0}, {"Skip"}},
                        Case{"both", {frame + 1, frame + 1}, {"Skip", "Next"}}}) {
    SCOPED_TRACE(c.name);
    fake_.radio_active = true;
    fake_.round_button_stamps = c.stamps;
    AssembledOverlays got = assemble(frame);
    EXPECT_EQ(got.screen_code, 5);
    // Each badge: sprite, panel, rule, a key cap of two boxes and its text,
    // the label.
    const size_t per_badge = 7;
    // Stops the row on a wrong count, since the indexing below relies on seven commands for each
    // label.
    ASSERT_EQ(got.cmds.size(), per_badge * c.labels.size());
    for (size_t i = 0; i < c.labels.size(); ++i) {
      SCOPED_TRACE(c.labels[i]);
      const size_t at = per_badge * i;
      // The two badges mirror each other on the 480 wide screen: 23 + 457 = 480. Each panel is 42
      // wide around its centre, so the left one starts at 23 - 21 = 2.
      float cx = c.labels[i] == "Skip" ? 23 : 457;
      float panel = c.labels[i] == "Skip" ? 2 : 436;
      EXPECT_EQ(std::get<IconSprite>(got.cmds[at]).x, cx - 22.65f);
      EXPECT_EQ(std::get<FilledBox>(got.cmds[at + 1]), (FilledBox{panel, 276, 42, 40, {0.03f, 0.07f, 0.07f, 0.5f}}));
      EXPECT_EQ(std::get<FilledBox>(got.cmds[at + 2]).y, 315);
      const auto& cap = std::get<GradientBox>(got.cmds[at + 3]);
      EXPECT_FLOAT_EQ(cap.x + cap.w / 2, cx);
      EXPECT_FLOAT_EQ(cap.y + cap.h / 2, 289);
      EXPECT_EQ(std::get<GdiText>(got.cmds[at + 5]).text, c.labels[i] == "Skip" ? "Esc" : "E");
      const auto& label = std::get<GdiText>(got.cmds[at + 6]);
      EXPECT_EQ(label.text, c.labels[i]);
      EXPECT_FLOAT_EQ(label.x, cx - text_width(c.labels[i], 16) / 2);
    }
  }
}

TEST_F(Assembly, ProducersInOrderUnderTheInputItems) {
  fake_.stamps.dead = 50000;
  // Each producer's disc has its own radius, 1 to 5, so the radii read back from the list give the
  // drawing order.
  fake_.dead = {{Disc{1, 2, 3, WHITE}}, SelectionRect{1, 5, 5, 5, 5}};
  fake_.results = {{Disc{2, 2, 3, WHITE}}, SelectionRect{1, 6, 6, 6, 6}};
  fake_.round = {{Disc{3, 2, 3, WHITE}}, SelectionRect{1, 7, 7, 7, 7}};
  fake_.prompts = {Disc{4, 2, 3, WHITE}};
  fake_.qte = {Disc{5, 2, 3, WHITE}};
  input_ = InputOverlayFrame{numbered(1), 0, 2, {0, 0}, false, {}, 0};
  AssembledOverlays got = assemble(50000);
  std::vector<float> radii;
  for (const OverlayCmd& cmd : got.cmds)
    if (auto* disc = std::get_if<Disc>(&cmd)) radii.push_back(disc->radius);
  EXPECT_EQ(radii, (std::vector<float>{1, 2, 3, 4, 5}));
  // The input side's box comes last and so is drawn over the producers' items.
  EXPECT_TRUE(std::holds_alternative<FilledBox>(got.cmds.back()));
  EXPECT_EQ(got.selection, (SelectionRect{1, 5, 5, 5, 5}));
  // A menu screen over it takes the round buttons' highlight.
  fake_.stamps.keypad = 50000;
  input_.overlay_screen = 2;
  EXPECT_EQ(assemble(50000).selection, (SelectionRect{1, 7, 7, 7, 7}));
  fake_.stamps = {};
}

TEST(PromptButtons, LeaveIsWiderThanOkWithKeyBadges) {
  PromptButtonLook ok{"A", "OK", "E", 6, 1, true};
  PromptButtonLook leave{"B", "Leave", "Esc", 7, 2, false};
  float label_gap = text_width("Leave", 16) - text_width("OK", 16);
  // With 0 the badge shows the key's text, so "Esc" against "E" adds to the difference in label
  // width. With 1 it shows a single letter for both, and only the labels differ.
  EXPECT_GT(prompt_button_width(leave, 0) - prompt_button_width(ok, 0), label_gap);
  EXPECT_FLOAT_EQ(prompt_button_width(leave, 1) - prompt_button_width(ok, 1), label_gap);
}

// The first assembly of a process: no fades and no clock of an earlier
// assembly, whichever case ran before.
class FirstAssembly : public Assembly {
 protected:
  void SetUp() override {
    // The base set-up assembles nothing, so the test's first assemble() really is the first.
    // Calling drain_fades() in the test body would use it up.
    reset_gfx_records_for_tests();
    Assembly::SetUp();
  }
};

float panel_alpha(const std::vector<OverlayCmd>& cmds, size_t panel) {
  size_t seen = 0;
  for (const OverlayCmd& cmd : cmds) {
    auto* box = std::get_if<FilledBox>(&cmd);
    // The count goes up only for boxes at y 284, the height of the button panels. The result is -1
    // when there are too few, which no real alpha can be.
    if (box && box->y == 284 && seen++ == panel) return box->colour.a;
  }
  return -1;
}

TEST_F(FirstAssembly, FadesOnTheRuntimeClock) {
  fake_.stamps.take = 1;
  now_ = 3;
  // dt 0 at first: the row starts invisible.
  EXPECT_FLOAT_EQ(panel_alpha(assemble(1).cmds, 0), 0);
  now_ += 0.05;
  // A full panel has alpha 0.5 and 0.05 s is a quarter of the fade, which gives 0.125.
  EXPECT_FLOAT_EQ(panel_alpha(assemble(2).cmds, 0), 0.5f * 0.25f);
  // A pause counts as 0.1 s.
  now_ += 7;
  // The 7 s add only half a fade: 0.25 + 0.5 = 0.75.
  EXPECT_FLOAT_EQ(panel_alpha(assemble(3).cmds, 0), 0.5f * 0.75f);
  now_ += 0.1;
  EXPECT_FLOAT_EQ(panel_alpha(assemble(4).cmds, 0), 0.5f);
  // From Take/Leave to OK: both rows while they cross.
  test_guest_memory().write_u8(TAKE_OBJECT + 0xC4, 1);
  now_ += 0.05;
  std::vector<OverlayCmd> crossing = assemble(5).cmds;
  // Panels 0 and 1 are Take and Leave on their way out, down from 1 to 0.75. Panel 2 is OK on its
  // way in, at 0.25.
  EXPECT_FLOAT_EQ(panel_alpha(crossing, 0), 0.5f * 0.75f);
  EXPECT_FLOAT_EQ(panel_alpha(crossing, 1), 0.5f * 0.75f);
  EXPECT_FLOAT_EQ(panel_alpha(crossing, 2), 0.5f * 0.25f);
  // The old row goes 0.75, 0.25, 0 and the new one 0.25, 0.75, 1, so afterwards one panel is left.
  for (int i = 0; i < 3; ++i) {
    now_ += 0.1;
    assemble(6);
  }
  std::vector<OverlayCmd> settled = assemble(7).cmds;
  EXPECT_FLOAT_EQ(panel_alpha(settled, 0), 0.5f);
  EXPECT_FLOAT_EQ(panel_alpha(settled, 1), -1);
}

// Before the HUD ever ran, the phone rule hides nothing.
TEST_F(FirstAssembly, NoHudStampHidesNothing) {
  ASSERT_EQ(watched_function_stamp(ACTION_SCREEN_FUNCTION), 0u);
  const SelectionRect given{1, 1, 2, 3, 4};
  fake_.phone_object = PHONE_OBJECT;
  test_guest_memory().write_u8(PHONE_OBJECT + 0xA4, 1);
  // The phone's stamp is 0, the same value that a HUD which never ran has. Equal stamps must not
  // pass for both having run, or items 1 and 2 would be hidden.
  stamp_watched_functions(WATCHED_A974C, 0, 0);
  input_ = InputOverlayFrame{numbered(6), 2, 6, {1, 3}, true, given, 0};
  EXPECT_EQ(numbers(assemble(1).cmds), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(ScreenSeams, DefaultsAnswerNoScreen) {
  set_screen_overlay_fake(nullptr);
  auto state = fresh_test_state();
  const SelectionRect given{1, 2, 3, 4, 5};
  // With no fake in place, the rectangle passed in comes back unchanged.
  EXPECT_EQ(menu_selection_rect(1, given), given);
  EXPECT_EQ(phone_selection_rect(*state, 1, given), given);
  EXPECT_FALSE(shop_screen_seen(1).up);
  EXPECT_FALSE(radio_screen_active(1));
  EXPECT_TRUE(draw_dead_overlay(0, 1, 0).cmds.empty());
  EXPECT_EQ(draw_results_overlay(0, 1, 0).selection.kind, 0u);
  EXPECT_TRUE(draw_qte_prompt(*state, 1, 0).empty());
}

TEST(ScreenSeams, FadedCopiesAndPruning) {
  std::vector<OverlayCmd> destination = {Disc{1, 0, 0, WHITE}};
  // The box's alpha is multiplied, 1 x 0.25. An outline's colour has no alpha, so it is copied as
  // it is.
  extend_faded_overlay_cmds(destination, {FilledBox{0, 0, 1, 1, WHITE}, Outline{{1, 1, 1}, 1, 0, 0, 1, 1}}, 0.25f);
  ASSERT_EQ(destination.size(), 3u);
  EXPECT_FLOAT_EQ(std::get<FilledBox>(destination[1]).colour.a, 0.25f);
  EXPECT_TRUE(std::holds_alternative<Outline>(destination[2]));

  std::vector<PromptFade> entries = {{0, 0}, {1, -0.1f}, {2, 0}, {1, 0.3f}};
  // Key 2 is the current one and stays even at a fade of 0. Other entries stay only while their
  // fade is above 0, so of the two with key 1 just the second survives. The order is kept.
  prune_faded_entries(entries, 2);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].key, 2);
  EXPECT_EQ(entries[1].key, 1);
}

TEST(ScreenSeams, GlRectOutlinesInside) {
  test::FrameMarks marks;
  marks.outline = test::GlRect{SelectionRect{1, 100, 100, 60, 40}, {1, 1, 0, 1}, 2};
  test::OverlayFrame frame = test::draw_overlay_frame({}, 480, 320, 0, marks);
  size_t covered = 0;
  for (size_t i = 0; i < frame.rgba.size(); i += 4) covered += frame.rgba[i] == 255 && frame.rgba[i + 1] == 255;
  // A border 2 wide inside 60 x 40 leaves a hole of 56 x 36, so 2400 - 2016 = 384 pixels. Centred
  // on the edge it would cover 400.
  EXPECT_EQ(covered, size_t(60 * 40 - 56 * 36));
  // Starts as true, so a query that writes nothing cannot pass the check.
  GLboolean blending = GL_TRUE;
  test::test_gl().glGetBooleanv(GL_BLEND, &blending);
  EXPECT_EQ(blending, GL_FALSE);
}

}  // namespace
}  // namespace zuk::run
