/*
 * Drives the results and dead screen hooks through on_trap with a made-up guest object, then
 * checks the overlays, highlights and tap areas that follow from the state they leave. The hook
 * tests script the answers of the guest state method: 1 opens a screen, 3 keeps it up and 2 closes
 * it. They then compare the shared presence records, the input log and the recorded guest calls.
 * The drawing tests skip the traps, write the presence records directly and step the overlay time
 * by hand. The screen records are global to the program, so the fixture has to put them back
 * before each of its tests.
 */
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/game_callbacks.h"
#include "gfx/gfx_assemble.h"
#include "gfx/systext.h"
#include "input/input.h"
#include "screen_harness.h"
#include "screens/dead.h"
#include "screens/results.h"
#include "screens/screen_addresses.h"
#include "screens/screen_overlays.h"

namespace zuk::run {
namespace {

using test::close_native_screens;
using test::GuestCallRecord;
using test::ScreenHarness;
using test::StandInAnswer;

constexpr uint32_t SCREEN_OWNER = 0x310400;
constexpr uint32_t SCREEN_OBJECT = 0x310000;
constexpr uint32_t METHOD_TABLE = 0x310100;
constexpr uint32_t STATE_METHOD = 0x123480;

// With both values at zero the next draw only starts the clock and shows nothing, whatever time it
// is given. Any other starting opacity would shift the fractions the fade tests expect.
void reset(OverlayFade& fade) {
  fade.opacity = 0;
  fade.previous_time = 0;
}

class NativeScreenHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    set_screen_overlay_fake(nullptr);
    close_native_screens();
    // close_native_screens() clears the presence records but not the fades or the focus, so these
    // are reset one by one.
    reset(results_screen().fade);
    reset(dead_screen().fade);
    results_screen().focus.store(0);
    dead_screen().focus.store(0);
    harness_.lay_screen_object(SCREEN_OBJECT, METHOD_TABLE, {0, 0, 0, 0, 0, 0, STATE_METHOD});
    // The log keeps 120 lines for the whole program; these tests need room.
    ASSERT_LT(input_log_lines().size(), 100u);
  }
  void TearDown() override { close_native_screens(); }

  // One call of the screen's function at the frame; the registers must come
  // back as the game passed them.
  void call_at(uint32_t address, uint64_t frame) {
    harness_.set_frame(frame);
    // r0 carries the owner and r1 the screen object. The values in r2 and r3 are arbitrary but
    // distinct, so that a lost or swapped register shows up in the comparison.
    Cpu cpu = harness_.cpu({SCREEN_OWNER, SCREEN_OBJECT, 0x33, 0x44});
    const auto before = test::kept_registers(cpu);
    EXPECT_EQ(on_trap(&cpu, address), 0u);
    EXPECT_EQ(test::kept_registers(cpu), before);
    last_stop_ = cpu.stop_kind;
  }

  ScreenHarness harness_;
  uint32_t last_stop_ = 0;
};

TEST_F(NativeScreenHooks, ResultsOpenReadyClose) {
  // One answer for each of the six call_at() calls below: open at f, up at f + 1 to f + 3, close
  // at f + 4, and a repeated close at f + 5.
  harness_.state_method(STATE_METHOD, {1, 3, 3, 3, 2, 2});
  // Not ready, then ready.
  std::vector<uint32_t> answers = {1, 0};
  harness_.stand_in(RESULTS_READY_FUNCTION, [&answers] {
    uint32_t answer = answers.front();
    // The last answer stays in the list, so front() has something to read however often the
    // function is called. Zero is the answer that means ready.
    if (answers.size() > 1) answers.erase(answers.begin());
    return StandInAnswer{answer, false};
  });
  ResultsState& results = results_screen();
  const ScreenPresence& presence = native_screens().results;
  // Stale values from an earlier showing: opening has to clear both, which the checks after the
  // first call prove.
  results.ready.store(true);
  results.focus.store(2);
  // The counter is compared with its value at the start, as the fixture does not set it back to
  // zero.
  const uint32_t opened = results.opened.load();
  const size_t log_from = input_log_lines().size();
  const uint64_t f = 50'000'000;

  call_at(RESULTS_SCREEN_FUNCTION, f);
  EXPECT_TRUE(presence.open.load());
  // The stamp is the frame plus one, which keeps it apart from the zero that a cleared record
  // holds.
  EXPECT_EQ(presence.seen.load(), f + 1);
  EXPECT_FALSE(results.ready.load());
  EXPECT_EQ(results.focus.load(), 0u);
  EXPECT_EQ(results.opened.load(), opened + 1);
  // The buttons stay hidden until the game says the screen is ready.
  EXPECT_TRUE(draw_results_overlay(1.0, f, 0).cmds.empty());

  // State 3 makes the hook ask for readiness. The first answer is 1, so the flag stays down and
  // the overlay stays empty, though the stamp still moves on to f + 2.
  call_at(RESULTS_SCREEN_FUNCTION, f + 1);
  EXPECT_FALSE(results.ready.load());
  EXPECT_EQ(presence.seen.load(), f + 2);
  EXPECT_TRUE(draw_results_overlay(1.1, f + 1, 0).cmds.empty());
  call_at(RESULTS_SCREEN_FUNCTION, f + 2);
  EXPECT_TRUE(results.ready.load());
  // Once ready the game is not asked again.
  call_at(RESULTS_SCREEN_FUNCTION, f + 3);

  call_at(RESULTS_SCREEN_FUNCTION, f + 4);
  EXPECT_FALSE(presence.open.load());
  // The close stamp is also frame plus one: closed in frame f + 4, stamped f + 5. The second close
  // answer one frame later would give f + 6 if a screen already closed were closed again.
  EXPECT_EQ(presence.closed_at.load(), f + 5);
  call_at(RESULTS_SCREEN_FUNCTION, f + 5);
  EXPECT_EQ(presence.closed_at.load(), f + 5);

  EXPECT_EQ(test::input_log_since(log_from),
            (std::vector<std::string>{fmt::format("results screen opens, frame {}", f),
                                      fmt::format("results screen ready, frame {}", f + 2),
                                      fmt::format("results screen closes, frame {}", f + 4)}));
  // The state method sees the object in r0; the readiness test r0 = 0 with
  // the other registers as the game passed them.
  std::vector<uint32_t> expected_calls = {STATE_METHOD, STATE_METHOD, RESULTS_READY_FUNCTION, STATE_METHOD,
                                          RESULTS_READY_FUNCTION, STATE_METHOD, STATE_METHOD, STATE_METHOD};
  // Six traps make eight guest calls: the state method in each of them, and the readiness test
  // only at f + 1 and f + 2.
  EXPECT_EQ(harness_.called_addresses(), expected_calls);
  for (const GuestCallRecord& call : harness_.calls()) {
    SCOPED_TRACE(call.address);
    std::array<uint32_t, 4> r = {call.address == STATE_METHOD ? SCREEN_OBJECT : 0, SCREEN_OBJECT, 0x33, 0x44};
    EXPECT_EQ(call.r, r);
  }
}

TEST_F(NativeScreenHooks, DeadOpenUpCloseOnce) {
  // The answers go to frames f, f + 20, f + 30, f + 31 and f + 32 in turn. The 7 is neither open,
  // up nor close.
  harness_.state_method(STATE_METHOD, {1, 3, 7, 2, 2});
  DeadState& dead = dead_screen();
  const ScreenPresence& presence = native_screens().dead;
  dead.focus.store(1);
  const uint32_t opened = dead.opened.load();
  const size_t log_from = input_log_lines().size();
  const uint64_t f = 51'000'000;

  call_at(DEAD_SCREEN_FUNCTION, f);
  EXPECT_TRUE(presence.open.load());
  // What is kept is the owner from r0 at the trap, not the screen object from r1 that the state
  // method is called on.
  EXPECT_EQ(dead.object.load(), SCREEN_OWNER);
  EXPECT_EQ(dead.focus.load(), 0u);
  EXPECT_EQ(dead.opened.load(), opened + 1);
  call_at(DEAD_SCREEN_FUNCTION, f + 20);
  EXPECT_EQ(presence.seen.load(), f + 21);
  // An answer outside the three changes nothing.
  call_at(DEAD_SCREEN_FUNCTION, f + 30);
  EXPECT_EQ(presence.seen.load(), f + 21);
  EXPECT_TRUE(presence.open.load());
  call_at(DEAD_SCREEN_FUNCTION, f + 31);
  call_at(DEAD_SCREEN_FUNCTION, f + 32);
  EXPECT_FALSE(presence.open.load());
  // Closed in frame f + 31, hence the stamp f + 32. The repeated close in frame f + 32 would have
  // made it f + 33.
  EXPECT_EQ(presence.closed_at.load(), f + 32);
  EXPECT_EQ(test::input_log_since(log_from), (std::vector<std::string>{fmt::format("dead screen opens, frame {}", f),
                                                             fmt::format("dead screen closes, frame {}", f + 31)}));
  // The state method is asked once in each trap, also when its answer is ignored or the screen is
  // already closed.
  EXPECT_EQ(harness_.calls().size(), 5u);
}

TEST_F(NativeScreenHooks, OtherAddressesAskNothing) {
  // The answer 1 would open a screen if a hook asked for it, so an empty call list and a closed
  // record both show that these addresses are passed over.
  harness_.state_method(STATE_METHOD, {1});
  call_at(0xB04A8, 52'000'000);
  call_at(RESULTS_SCREEN_FUNCTION + 4, 52'000'001);
  EXPECT_TRUE(harness_.calls().empty());
  EXPECT_FALSE(native_screens().dead.open.load());
}

// A guest stop in the state method or the readiness test leaves the
// screen as it was, with the stop in the record.
TEST(NativeScreenStops, LeaveTheScreenAlone) {
  const uint64_t f = 53'000'000;
  // One place where a guest call can stop: lay prepares the guest and the records, and unchanged
  // tells whether the screen kept the state it had before the trap.
  struct Case {
    std::string name;
    uint32_t address;
    std::function<void(ScreenHarness&)> lay;
    std::function<bool()> unchanged;
  };
  const std::vector<Case> cases = {
      {"dead: the state method stops", DEAD_SCREEN_FUNCTION,
       [](ScreenHarness& h) { h.stand_in(STATE_METHOD, {1, true}); },
       [] { return !native_screens().dead.open.load(); }},
      {"results: the state method stops", RESULTS_SCREEN_FUNCTION,
       [](ScreenHarness& h) { h.stand_in(STATE_METHOD, {1, true}); },
       [] { return !native_screens().results.open.load(); }},
      {"results: the readiness test stops", RESULTS_SCREEN_FUNCTION,
       [](ScreenHarness& h) {
         native_screens().results.open.store(true);
         results_screen().ready.store(false);
         h.state_method(STATE_METHOD, {3});
         h.stand_in(RESULTS_READY_FUNCTION, {0, true});
       },
       [] { return !results_screen().ready.load(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenHarness harness;
    harness.lay_screen_object(SCREEN_OBJECT, METHOD_TABLE, {0, 0, 0, 0, 0, 0, STATE_METHOD});
    close_native_screens();
    // Has to come after close_native_screens(), which would otherwise clear the open flag that the
    // readiness case sets.
    c.lay(harness);
    const size_t log_from = input_log_lines().size();
    harness.set_frame(f);
    Cpu cpu = harness.cpu({SCREEN_OWNER, SCREEN_OBJECT, 0, 0});
    on_trap(&cpu, c.address);
    EXPECT_NE(cpu.stop_kind, 0u);
    EXPECT_TRUE(c.unchanged());
    EXPECT_TRUE(test::input_log_since(log_from).empty());
  }
  close_native_screens();
}

// Leaves the record as a hook call in that frame would, without a trap, an opening count or a log
// line. The overlay then takes the screen as current for draws near that frame.
void open_at(ScreenPresence& presence, uint64_t frame) {
  presence.open.store(true);
  presence.seen.store(frame + 1);
}

// Collects the alphas of boxes and texts in drawing order. Other kinds of command are skipped, so
// their fading is not compared.
std::vector<float> alphas(const std::vector<OverlayCmd>& cmds) {
  std::vector<float> out;
  for (const OverlayCmd& cmd : cmds) {
    if (const auto* box = std::get_if<FilledBox>(&cmd)) out.push_back(box->colour.a);
    if (const auto* text = std::get_if<GdiText>(&cmd)) out.push_back(text->colour.a);
  }
  return out;
}

// Every alpha of a faded frame is the full frame's times the opacity.
void expect_faded(const ScreenOverlay& faded, const std::vector<OverlayCmd>& full, float opacity) {
  // Without the check for an empty list, an overlay that drew nothing could pass against an empty
  // expectation. The ASSERT lines leave only this helper; the calling test goes on.
  std::vector<float> got = alphas(faded.cmds), base = alphas(full);
  ASSERT_EQ(got.size(), base.size());
  ASSERT_FALSE(got.empty());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], base[i] * opacity, 1e-5f) << "command " << i;
}

constexpr Rgba PANEL{0.03f, 0.07f, 0.07f, 0.5f};
constexpr Rgba RULE{0.7f, 0.94f, 0.93f, 1};
constexpr Rgba LIGHT{0.93f, 0.95f, 0.94f, 1};

// Builds one button in the exact order the overlay emits it, since the lists are compared element
// by element. The icon is centred on x 435 and on height c, and its source cell is 64 units
// square: column 3, row 3 starts at 192, 192. The rule covers the last unit of the 40-unit panel.
// The label is centred by its measured width.
std::vector<OverlayCmd> results_button(float c, float top, float width, float column, float row, const char* key,
                                       const char* glyph, const char* label, bool glyphs) {
  std::vector<OverlayCmd> cmds = {
      IconSprite{435 - 22.65f, c - 22.65f, 45.3f, 45.3f, column * 64, row * 64, 64, 64, LIGHT},
      FilledBox{435 - width / 2, top, width, 40, PANEL},
      FilledBox{435 - width / 2, top + 39, width, 1, RULE},
  };
  std::vector<OverlayCmd> badge =
      key_badge_items(glyphs, key, GlyphSpec{GlyphSpec::Kind::FaceButton, glyph, {}}, 435, top + 13, 16);
  cmds.insert(cmds.end(), badge.begin(), badge.end());
  cmds.push_back(GdiText{16, 435 - text_width(label, 16) / 2, top + 28, LIGHT, label});
  return cmds;
}

TEST_F(NativeScreenHooks, ResultsButtonsWholeAndFading) {
  const uint64_t f = 54'000'000;
  open_at(native_screens().results, f);
  results_screen().ready.store(true);
  // The first draw only starts the fade's clock. A full fade takes 0.2 s, so 0.1 s later the
  // opacity is 0.5, and after another 0.1 s it is 1.
  EXPECT_TRUE(draw_results_overlay(2.0, f, 1).cmds.empty());
  ScreenOverlay half = draw_results_overlay(2.1, f, 1);
  ScreenOverlay full = draw_results_overlay(2.2, f, 1);
  std::vector<OverlayCmd> expected = results_button(146, 172, 42, 3, 3, "E", "A", "Retry", true);
  std::vector<OverlayCmd> scores = results_button(246, 272, 45.3f, 7, 2, "Esc", "B", "Scores", true);
  expected.insert(expected.end(), scores.begin(), scores.end());
  EXPECT_EQ(full.cmds, expected);
  expect_faded(half, expected, 0.5f);
  EXPECT_EQ(full.selection.kind, 0u);

  results_screen().focus.store(2);
  // The highlight runs from the icon's top to the panel's bottom: for Scores from 223.35 to 312, a
  // height of 88.65.
  EXPECT_EQ(draw_results_overlay(2.3, f, 1).selection,
            (SelectionRect{1, 435 - 22.65f, 246 - 22.65f, 45.3f, 272 + 40 - (246 - 22.65f)}));
  results_screen().focus.store(1);
  EXPECT_EQ(draw_results_overlay(2.4, f, 1).selection,
            (SelectionRect{1, 435 - 22.65f, 146 - 22.65f, 45.3f, 172 + 40 - (146 - 22.65f)}));
  // Ten frames without a call and the screen is gone: the highlight at once,
  // the buttons over 0.2 s.
  ScreenOverlay going = draw_results_overlay(2.45, f + 11, 1);
  EXPECT_EQ(going.selection.kind, 0u);
  // 0.05 s after the last draw a quarter of the fade is gone, and 0.1 s later another half. The
  // focus is still 1 here, so the missing highlight comes from the screen being gone.
  expect_faded(going, expected, 0.75f);
  expect_faded(draw_results_overlay(2.55, f + 11, 1), expected, 0.25f);
  EXPECT_TRUE(draw_results_overlay(2.7, f + 11, 1).cmds.empty());
}

// The dead buttons as presentation's prompt buttons draw them, faded.
TEST_F(NativeScreenHooks, DeadButtonsFadeWithTheScreen) {
  const uint64_t f = 55'000'000;
  open_at(native_screens().dead, f);
  std::vector<OverlayCmd> expected;
  push_prompt_button({"A", "Retry", "E", 3, 3, false}, expected, 188, 0);
  push_prompt_button({"B", "Quit", "Esc", 7, 2, false}, expected, 292, 0);
  EXPECT_TRUE(draw_dead_overlay(3.0, f, 0).cmds.empty());
  // 0.05 s of the 0.2 s fade gives 0.25. The jump to 8.0 then counts as 0.1 s and adds 0.5, and
  // the draw at 8.1 reaches the limit of 1.
  expect_faded(draw_dead_overlay(3.05, f, 0), expected, 0.25f);
  // A pause advances the fade by 0.1 s only.
  expect_faded(draw_dead_overlay(8.0, f, 0), expected, 0.75f);
  EXPECT_EQ(draw_dead_overlay(8.1, f, 0).cmds, expected);

  dead_screen().focus.store(2);
  // The highlight is at least 44 units wide, even around a narrower panel, and covers heights 236
  // to 308.
  float quit = std::max(prompt_button_width({"B", "Quit", "Esc", 7, 2, false}, 0), 44.0f);
  EXPECT_EQ(draw_dead_overlay(8.2, f, 0).selection, (SelectionRect{1, 292 - quit / 2, 236, quit, 72}));
  // Clearing the open flag removes the highlight in the next draw although the focus is still 2,
  // while the buttons fade on from 1 to 0.5.
  native_screens().dead.open.store(false);
  ScreenOverlay closed = draw_dead_overlay(8.3, f, 0);
  EXPECT_EQ(closed.selection.kind, 0u);
  expect_faded(closed, expected, 0.5f);
}

// The width of the panel the overlay draws for a button.
float drawn_width(bool glyphs, size_t button) {
  // The fade starts afresh on each call; otherwise the time would run back from 1.1 to 1.0 between
  // two calls. The second draw is at half opacity, which is enough for the panels to be in the
  // list.
  reset(dead_screen().fade);
  open_at(native_screens().dead, 56'000'000);
  draw_dead_overlay(1.0, 56'000'000, glyphs ? 1 : 0);
  std::vector<OverlayCmd> cmds = draw_dead_overlay(1.1, 56'000'000, glyphs ? 1 : 0).cmds;
  std::vector<float> panels;
  for (const OverlayCmd& cmd : cmds) {
    // The panels are told from the other boxes by their height of 24 and come in drawing order: 0
    // is Retry, 1 is Quit. A missing panel makes at() throw instead of returning a wrong width.
    if (const auto* box = std::get_if<FilledBox>(&cmd); box && box->h == 24) panels.push_back(box->w);
  }
  return panels.at(button);
}

TEST_F(NativeScreenHooks, DeadButtonSpansFollowTheDrawing) {
  float quit_keys = std::max(drawn_width(false, 1), 44.0f);
  // The glyph width is at least 44 after the max, so the comparison below also proves that the key
  // version of Quit is wider than the minimum.
  float quit_glyphs = std::max(drawn_width(true, 1), 44.0f);
  // "Esc" is wider than the 20-unit glyph.
  EXPECT_GT(quit_keys, quit_glyphs);
  for (bool glyphs : {false, true}) {
    SCOPED_TRACE(glyphs ? "glyphs" : "keys");
    float retry = std::max(drawn_width(glyphs, 0), 44.0f) / 2;
    float quit = std::max(drawn_width(glyphs, 1), 44.0f) / 2;
    struct Point {
      float x, y;
      std::optional<DeadButton> button;
    };
    // The tap areas are half open: the left edge and the top at 236 belong to a button, the right
    // edge and the bottom at 308 do not. A panel of up to 44 units gives Retry the span from 166
    // to just below 210.
    const std::vector<Point> points = {
        {188, 240, DeadButton::Retry},
        {188 - retry, 236, DeadButton::Retry},
        {188 + retry - 0.01f, 307.9f, DeadButton::Retry},
        {188 - retry - 0.01f, 240, std::nullopt},
        {292 - quit, 240, DeadButton::Quit},
        {292 + quit - 0.01f, 240, DeadButton::Quit},
        {292 + quit, 240, std::nullopt},
        {292, 308, std::nullopt},
        {292, 235.9f, std::nullopt},
    };
    for (const Point& p : points) {
      SCOPED_TRACE(testing::Message() << p.x << ", " << p.y);
      EXPECT_EQ(dead_button_at(glyphs, p.x, p.y), p.button);
    }
  }
}

}  // namespace
}  // namespace zuk::run
