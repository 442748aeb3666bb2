#include <functional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/game_callbacks.h"
#include "core/game_calls.h"
#include "gfx/gfx.h"
#include "gfx/gfx_assemble.h"
#include "gfx/systext.h"
#include "system/threads.h"
#include "screen_harness.h"
#include "recording_gl.h"
#include "screens/screen_addresses.h"
#include "screens/screen_overlays.h"
#include "screens/screen_tracking.h"
#include "screens/shop.h"

namespace zuk::run {
namespace {

using test::close_native_screens;
using test::ScreenHarness;

// Guest addresses of watched functions. WatchedRowsCarryTheirLayouts below pins each of these, up
// to CONFIRM, to a row of watched_screens(), and the order of those rows decides ties between
// equal stamps.
constexpr uint32_t TITLE = 0xAEE70;
constexpr uint32_t DIFFICULTY = 0xBCED0;
constexpr uint32_t RADIO = 0x9A76C;
constexpr uint32_t PHONE_MAP = 0xA8A50;
constexpr uint32_t SETTINGS = 0x9DB26;
constexpr uint32_t CONFIRM = 0xA85A8;
// These three are rows of phone_watches(), not of watched_screens(). They only choose which page
// is named while PHONE_MAP is the current screen.
constexpr uint32_t PHONE_ITEMS_WATCH = 0xD3A38;
constexpr uint32_t PHONE_LOG_WATCH = 0x7B0B4;
constexpr uint32_t PHONE_OPTIONS_WATCH = 0xF55BE;

// Marks the function as run at the given frame, which leaves a stamp of frame + 1. The 0 goes in
// the place of r0, since these rows need no kept object.
void watch(uint32_t address, uint64_t frame) { stamp_watched_functions(address, 0, frame); }

// Makes a native screen look open and last seen at the given frame. Both fields matter: an open
// screen that has not been seen lately stops counting, and so does a freshly seen one whose open
// flag is false.
void open_at(ScreenPresence& presence, uint64_t frame) {
  presence.open.store(true);
  presence.seen.store(frame + 1);
}

// Turns a null layout into "none", so that a row can expect no screen and a failed comparison
// prints names instead of pointers.
std::string name_of(const ScreenLayout* layout) { return layout ? std::string(layout->name) : "none"; }

// One stamp situation, laid from frame n on, and what the queries say at
// frame n + ask.
struct Situation {
  std::string name;
  std::function<void(uint64_t n)> lay;
  uint64_t ask;
  std::string current;
  bool any_up;
  bool radio;
};

// Stamps are never cleared, so each row works far above the frames of the
// rows before it, in this test and in the ones before.
void check_situations(const std::vector<Situation>& situations) {
  // Static, so the count carries on from one test to the next. The later tests that pick their own
  // frames start at 5, 7 and 9 million, well above anything reached here.
  static uint64_t n = 1'000'000;
  for (const Situation& s : situations) {
    SCOPED_TRACE(s.name);
    // The gap has to exceed every offset a row uses, in both directions. The widest is n - 500,
    // which still lies above all stamps of the row before, the latest of which is near n - 1000 +
    // 7.
    n += 1000;
    // Native screens win over watched ones, so one left open by an earlier row could hide the
    // screen that this row stamps.
    close_native_screens();
    s.lay(n);
    EXPECT_EQ(name_of(current_screen(n + s.ask)), s.current);
    EXPECT_EQ(any_screen_up(n + s.ask), s.any_up);
    EXPECT_EQ(radio_screen_active(n + s.ask), s.radio);
  }
  close_native_screens();
}

TEST(ScreenQueriesOurReading, WindowsAndTies) {
  // Ends the test early if a fake overlay is set, because the rows below are about what the stamps
  // alone say.
  ASSERT_EQ(screen_overlay_fake(), nullptr);
  check_situations({
      {"nothing stamped", [](uint64_t) {}, 0, "none", false, false},
      {"called this frame", [](uint64_t n) { watch(TITLE, n); }, 0, "title", true, false},
      {"called last frame: current, but not up for presentation", [](uint64_t n) { watch(TITLE, n); }, 1, "title",
       false, false},
      // Ran at frame n (stamp n + 1): current through n + 5, gone at n + 6.
      {"four frames on", [](uint64_t n) { watch(TITLE, n); }, 4, "title", false, false},
      {"five frames on", [](uint64_t n) { watch(TITLE, n); }, 5, "title", false, false},
      {"six frames on", [](uint64_t n) { watch(TITLE, n); }, 6, "none", false, false},
      {"equal stamps: the later row wins whatever the call order",
       [](uint64_t n) {
         // Both stamps are n + 1. DIFFICULTY is called first yet wins, because its row comes after
         // TITLE in watched_screens().
         watch(DIFFICULTY, n);
         watch(TITLE, n);
       },
       0, "difficulty", true, false},
      {"the greater stamp wins over table order",
       [](uint64_t n) {
         // CONFIRM is the last row and would win a tie, but its stamp is n + 1 against n + 2 for
         // TITLE. The query runs at n + 1, the frame TITLE ran in, so the screen is also up.
         watch(CONFIRM, n);
         watch(TITLE, n + 1);
       },
       1, "title", true, false},
      {"an old screen does not come back when the new one is gone",
       [](uint64_t n) {
         // At n + 9 TITLE is six frames old and just out of its window, and CONFIRM is nine frames
         // old. The query must give none and not fall back to the older stamp.
         watch(CONFIRM, n);
         watch(TITLE, n + 3);
       },
       9, "none", false, false},
      {"plain watches name no screen", [](uint64_t n) { watch(ACTION_SCREEN_FUNCTION, n); }, 0, "none", false,
       false},
  });
}

TEST(ScreenQueriesOurReading, PhoneMapAndSettings) {
  check_situations({
      // First: no phone watch has been stamped in this program yet.
      {"phone map with no phone watch ever", [](uint64_t n) { watch(PHONE_MAP, n); }, 0, "phone: map", true, false},
      {"phone map names the latest phone watch, with no window",
       [](uint64_t n) {
         // The phone watch is 500 frames old, far outside the five-frame window of a screen, and
         // still names the page. Only PHONE_MAP itself has to be recent.
         watch(PHONE_OPTIONS_WATCH, n - 500);
         watch(PHONE_MAP, n);
       },
       0, "phone: options", true, false},
      {"equal phone watches: the later row wins",
       [](uint64_t n) {
         watch(PHONE_LOG_WATCH, n);
         watch(PHONE_ITEMS_WATCH, n);
         watch(PHONE_MAP, n);
       },
       0, "phone: log", true, false},
      {"settings while the phone map is up",
       [](uint64_t n) {
         watch(PHONE_MAP, n);
         watch(SETTINGS, n + 1);
       },
       1, "phone: settings", true, false},
      {"settings on the phone map's last frame",
       [](uint64_t n) {
         // At n + 5 PHONE_MAP is five frames old, the last age at which it counts, so SETTINGS
         // still gets its phone name. One frame more, as in the next row, gives the plain
         // "settings".
         watch(PHONE_MAP, n);
         watch(SETTINGS, n + 5);
       },
       5, "phone: settings", true, false},
      {"settings once the phone map is gone",
       [](uint64_t n) {
         watch(PHONE_MAP, n);
         watch(SETTINGS, n + 6);
       },
       6, "settings", true, false},
  });
}

// Each row opens two neighbours in the order of precedence, so together the rows fix the whole
// chain: merchant, keypad, memo, chapter end, message, take, dead, results, then the watched
// screens. A new native screen needs a row against the one above it and the one below it.
TEST(ScreenQueriesOurReading, NativeScreensComeFirst) {
  NativeScreens& native = native_screens();
  check_situations({
      {"merchant over keypad and the title",
       [&](uint64_t n) {
         open_at(native.merchant, n);
         native.merchant_page.store(3);
         open_at(native.keypad, n);
         watch(TITLE, n);
       },
       0, "merchant: weapons", true, false},
      {"keypad over memo",
       [&](uint64_t n) {
         open_at(native.keypad, n);
         open_at(native.memo, n);
       },
       0, "keypad", true, false},
      {"memo over chapter end",
       [&](uint64_t n) {
         open_at(native.memo, n);
         open_at(native.chapter_end, n);
       },
       0, "memo", true, false},
      {"chapter end over message",
       [&](uint64_t n) {
         open_at(native.chapter_end, n);
         open_at(native.message, n);
       },
       0, "chapter end", true, false},
      {"message over take",
       [&](uint64_t n) {
         open_at(native.message, n);
         open_at(native.take, n);
       },
       0, "message", true, false},
      {"take over dead",
       [&](uint64_t n) {
         open_at(native.take, n);
         open_at(native.dead, n);
       },
       0, "take", true, false},
      {"dead over results",
       [&](uint64_t n) {
         open_at(native.dead, n);
         open_at(native.results, n);
       },
       0, "dead", true, false},
      {"results over a watched screen",
       [&](uint64_t n) {
         open_at(native.results, n);
         watch(TITLE, n);
       },
       0, "results", true, false},
      // Seen at frame n (stamp n + 1): up through n + 10.
      {"seen ten frames ago is still up", [&](uint64_t n) { open_at(native.take, n); }, 10, "take", true, false},
      {"seen eleven frames ago is gone", [&](uint64_t n) { open_at(native.take, n); }, 11, "none", false, false},
      {"closed is gone at once",
       [&](uint64_t n) {
         // The seen stamp is fresh here, so only the cleared open flag can make the screen go.
         // Closing takes effect at once and does not wait for the ten-frame limit.
         open_at(native.dead, n);
         native.dead.open.store(false);
       },
       0, "none", false, false},
      {"case full over a watched screen, not counted as up",
       [&](uint64_t n) {
         // Case full needs both a recent stamp and offer state 12. TITLE is stamped a frame back,
         // so it is still current but not up, and the expected false shows that case full adds
         // nothing to any_screen_up.
         native.case_full_stamp.store(n + 1);
         native.last_offer_state.store(12);
         watch(TITLE, n - 1);
       },
       0, "case full", false, false},
      {"case full on its last frame",
       [&](uint64_t n) {
         native.case_full_stamp.store(n + 1);
         native.last_offer_state.store(12);
       },
       5, "case full", false, false},
      {"case full gone after that",
       [&](uint64_t n) {
         native.case_full_stamp.store(n + 1);
         native.last_offer_state.store(12);
       },
       6, "none", false, false},
      {"another offer state is no case full",
       [&](uint64_t n) {
         native.case_full_stamp.store(n + 1);
         native.last_offer_state.store(11);
         watch(TITLE, n);
       },
       0, "title", true, false},
      {"case full under the take screen",
       [&](uint64_t n) {
         native.case_full_stamp.store(n + 1);
         native.last_offer_state.store(12);
         open_at(native.take, n);
       },
       0, "take", true, false},
  });
}

// The radio has two windows. It stays the current screen for five frames like other watched
// screens, but is active for only two. Active also fails when the HUD or the phone map ran in the
// same frame, or when one of the native screens that count is open or closed less than 30 frames
// ago.
TEST(ScreenQueriesOurReading, RadioRules) {
  NativeScreens& native = native_screens();
  check_situations({
      {"radio this frame", [](uint64_t n) { watch(RADIO, n); }, 0, "radio", true, true},
      {"radio last frame", [](uint64_t n) { watch(RADIO, n); }, 1, "radio", false, true},
      // Ran at frame n (stamp n + 1): active through n + 2.
      {"radio two frames ago", [](uint64_t n) { watch(RADIO, n); }, 2, "radio", false, true},
      {"radio three frames ago is current but not active", [](uint64_t n) { watch(RADIO, n); }, 3, "radio", false,
       false},
      {"the HUD ran this frame",
       [](uint64_t n) {
         watch(RADIO, n);
         watch(ACTION_SCREEN_FUNCTION, n);
       },
       0, "radio", true, false},
      {"the HUD ran last frame",
       [](uint64_t n) {
         // The HUD's stamp is n and the radio's is n + 1. An older HUD stamp does not stop the
         // radio; an equal one, as in the row above, does.
         watch(ACTION_SCREEN_FUNCTION, n - 1);
         watch(RADIO, n);
       },
       0, "radio", true, true},
      {"the phone map in the same frame",
       [](uint64_t n) {
         watch(RADIO, n);
         watch(PHONE_OPTIONS_WATCH, n);
         watch(PHONE_MAP, n);
       },
       0, "phone: options", true, false},
      {"the phone map a frame before",
       [](uint64_t n) {
         watch(PHONE_MAP, n - 1);
         watch(RADIO, n);
       },
       0, "radio", true, true},
      {"a keypad closed 29 frames ago",
       [&](uint64_t n) {
         // The stamp is stored directly, without the usual plus one, so the distance from the
         // query frame is exactly 29. At 30, in the next row, the radio is active again.
         native.keypad.closed_at.store(n - 29);
         watch(RADIO, n);
       },
       0, "radio", true, false},
      {"a keypad closed 30 frames ago",
       [&](uint64_t n) {
         native.keypad.closed_at.store(n - 30);
         watch(RADIO, n);
       },
       0, "radio", true, true},
      {"the merchant up",
       [&](uint64_t n) {
         // No page is stored in this row, so "merchant: menu" relies on the page having been put
         // back after NativeScreensComeFirst stored 3.
         open_at(native.merchant, n);
         watch(RADIO, n);
       },
       0, "merchant: menu", true, false},
      {"a message closed lately",
       [&](uint64_t n) {
         native.message.closed_at.store(n - 5);
         watch(RADIO, n);
       },
       0, "radio", true, false},
      {"a take screen is no native screen for the radio",
       [&](uint64_t n) {
         open_at(native.take, n);
         watch(RADIO, n);
       },
       0, "take", true, true},
  });
}

// Shows which native screens count as recent, both while open and after closing. Take, dead and
// results never do, which is why the radio stays active under the take screen in RadioRules.
TEST(ScreenQueriesOurReading, NativeScreenRecent) {
  NativeScreens& native = native_screens();
  struct Case {
    std::string name;
    ScreenPresence* presence;
    bool counts;
  };
  const std::vector<Case> cases = {
      {"merchant", &native.merchant, true}, {"keypad", &native.keypad, true},
      {"memo", &native.memo, true},         {"chapter end", &native.chapter_end, true},
      {"message", &native.message, true},   {"take", &native.take, false},
      {"dead", &native.dead, false},        {"results", &native.results, false},
  };
  uint64_t n = 5'000'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    n += 1000;
    close_native_screens();
    // Must be false before the screen is opened; otherwise a leftover from the case before could
    // pass for this one's result.
    EXPECT_FALSE(native_screen_recent(n));
    open_at(*c.presence, n);
    EXPECT_EQ(native_screen_recent(n), c.counts);
    c.presence->open.store(false);
    // Only the closing stamp can answer from here on. At n + 30 it is 29 behind and still counts;
    // at n + 31 it is 30 behind and does not, the same limit as in RadioRules.
    c.presence->closed_at.store(n + 1);
    // Closed at frame n (stamp n + 1): recent through n + 30.
    EXPECT_EQ(native_screen_recent(n + 30), c.counts);
    EXPECT_FALSE(native_screen_recent(n + 31));
  }
  close_native_screens();
}

TEST(ScreenLayouts, FortySixUniqueRecords) {
  std::set<std::string_view> names;
  for (const ScreenLayout& layout : screen_layouts()) names.insert(layout.name);
  EXPECT_EQ(screen_layouts().size(), 46u);
  EXPECT_EQ(names.size(), screen_layouts().size());
  EXPECT_EQ(screen_layout("nowhere"), nullptr);
  // Compares addresses, not contents: a lookup by name must return the record in the table itself.
  // The test for the watched rows depends on this when it compares layout pointers.
  for (const ScreenLayout& layout : screen_layouts()) EXPECT_EQ(screen_layout(layout.name), &layout);
}

// Checks the rows by position as well as content, because the later row wins when stamps are
// equal. Reordering either table changes which screen or phone page is named, so the lists here
// have to follow the tables' order.
TEST(ScreenLayouts, WatchedRowsCarryTheirLayouts) {
  struct Row {
    uint32_t function;
    std::string layout;
  };
  const std::vector<Row> phone = {
      {0xDF6D4, "phone: map"}, {0xD3A38, "phone: items"}, {0x7B0B4, "phone: log"}, {0xF55BE, "phone: options"}};
  const std::vector<Row> screens = {
      {0xAEE70, "title"},   {0xBCED0, "difficulty"}, {0xF72EC, "story"},      {0x9A76C, "radio"},
      {0xA8838, "options"}, {0xA08C8, "extras"},     {0xA8A50, "phone: map"}, {0x9DB26, "settings"},
      {0xAECE4, "language"}, {0x99288, "about"},     {0xA85A8, "confirm"},
  };
  auto check = [](std::span<WatchedFunction> table, const std::vector<Row>& rows) {
    // A failed size check leaves only this lambda, before the loop can index past the shorter
    // table. The second table is still checked afterwards.
    ASSERT_EQ(table.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(rows[i].layout);
      EXPECT_EQ(table[i].function, rows[i].function);
      EXPECT_EQ(table[i].layout, screen_layout(rows[i].layout));
    }
  };
  check(phone_watches(), phone);
  check(watched_screens(), screens);
  // A null layout is what keeps a plain watch from naming a screen: it is stamped like the others,
  // but the current screen stays "none".
  for (const WatchedFunction& row : plain_watches()) EXPECT_EQ(row.layout, nullptr);
}

TEST(ScreenLayouts, SliderScreensAndTapPoints) {
  const ScreenLayout* settings = screen_layout("settings");
  ASSERT_NE(settings, nullptr);
  EXPECT_TRUE(settings->sliders);
  ASSERT_EQ(settings->items.size(), 6u);
  // Stops the test if there is no tap point, since the next line reads through it.
  ASSERT_TRUE(settings->items[1].tap_point);
  EXPECT_FLOAT_EQ(settings->items[1].tap_point->y, 151.5f);
  EXPECT_FALSE(settings->items[5].tap_point);
  const ScreenLayout* title = screen_layout("title");
  EXPECT_EQ(title->items[0].availability_bit, 0);
  EXPECT_EQ(title->items[1].availability_bit, ALWAYS_AVAILABLE);
  EXPECT_FALSE(title->back);
  EXPECT_EQ(screen_layout("phone: log")->next_page->x, 436);
  EXPECT_EQ(screen_layout("case full")->back->label, "OK");
  EXPECT_EQ(screen_layout("unlocked")->extra->label, "continue");
}

// Through on_trap: the stamps come last in the chain, keep r0 only for the
// two list functions, and leave the record as it was.
TEST(WatchedStampsThroughTheChain, StampsAndKeptObject) {
  ScreenHarness harness;
  struct Case {
    std::string name;
    uint32_t address;
    uint32_t r0;
    uint32_t kept;
  };
  // The order of these cases matters, because the kept object lasts from one to the next. The
  // third passes 0x300300 and must still find 0x300200 from the second, and the fourth shows that
  // a zero r0 replaces the kept value.
  const std::vector<Case> cases = {
      {"0xA9728 keeps its object", WATCHED_A9728, 0x300100, 0x300100},
      {"0xA974C keeps its object", WATCHED_A974C, 0x300200, 0x300200},
      {"another watch keeps the last one", TITLE, 0x300300, 0x300200},
      {"0xA9728 with no object", WATCHED_A9728, 0, 0},
  };
  uint64_t frame = 7'000'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame += 1000;
    harness.set_frame(frame);
    Cpu cpu = harness.cpu({c.r0, 2, 3, 4});
    // Taken before the trap so that the comparison afterwards shows on_trap changed none of the
    // kept registers while stamping.
    const auto before = test::kept_registers(cpu);
    EXPECT_EQ(on_trap(&cpu, c.address), 0u);
    EXPECT_EQ(test::kept_registers(cpu), before);
    EXPECT_EQ(cpu.stop_kind, 0u);
    EXPECT_EQ(watched_function_stamp(c.address), frame + 1);
    EXPECT_EQ(kept_r0(), c.kept);
    EXPECT_EQ(phone_object(), c.kept);
  }
}

TEST(WatchedStampsThroughTheChain, NoWindowStampsFrameZero) {
  clean_test_state();
  Cpu cpu = running_cpu({});
  on_trap(&cpu, CONFIRM);
  // Frame 0 gives stamp 1. In a full run CONFIRM already has a stamp above a million from the rows
  // before, so this also shows that a new stamp overwrites the old one even when it is lower.
  EXPECT_EQ(watched_function_stamp(CONFIRM), 1u);
}

// Presentation decides its screen from the tracked state, with no fake in
// place: the game's calls go through on_trap.
TEST(PresentationReadsTrackedScreens, ScreenCodes) {
  ScreenHarness harness;
  NativeScreens& native = native_screens();
  struct Case {
    std::string name;
    std::function<void(uint64_t n, Cpu& cpu)> lay;
    uint8_t code;
  };
  // The first three codes follow the radio rules: 5 when it is active, 0 when the HUD ran in the
  // same frame, and 255 when a keypad closed three frames ago blocks it and the HUD has not run.
  const std::vector<Case> cases = {
      {"the radio ran", [](uint64_t, Cpu& cpu) { on_trap(&cpu, RADIO); }, 5},
      {"the HUD ran",
       [](uint64_t, Cpu& cpu) {
         on_trap(&cpu, RADIO);
         on_trap(&cpu, ACTION_SCREEN_FUNCTION);
       },
       0},
      {"a keypad closed lately stops the radio",
       [&](uint64_t n, Cpu& cpu) {
         native.keypad.closed_at.store(n - 3);
         on_trap(&cpu, RADIO);
       },
       255},
      {"the take screen up", [&](uint64_t n, Cpu&) { open_at(native.take, n); }, 1},
      {"the merchant up",
       [&](uint64_t n, Cpu&) {
         open_at(native.merchant, n);
         // The merchant's code needs the shop's own state as well as the open native screen. The
         // guard ends with the lambda, so the lock is free again before assemble_overlays runs.
         std::lock_guard guard(shop_lock());
         shop_state().page = 0;
         shop_state().seen = n + 1;
       },
       4},
  };
  uint64_t n = 9'000'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    n += 1000;
    close_native_screens();
    // Has to come before the row is laid, because the stamps made through on_trap take their frame
    // from the harness.
    harness.set_frame(n);
    Cpu cpu = harness.cpu({});
    c.lay(n, cpu);
    EXPECT_EQ(assemble_overlays(harness.state(), InputOverlayFrame{}, n).screen_code, c.code);
  }
  close_native_screens();
}

// The harness's stand-ins record what a hook hands the game.
TEST(ScreenHarnessOurReading, StandInsRecordAndStop) {
  ScreenHarness harness;
  harness.stand_in(0x123450, {7, false}, 2);
  harness.stand_in(0x123460, {9, true});
  harness.state_method(0x123470, {1, 3, 2});
  harness.lay_screen_object(0x300000, 0x300100, {0, 0, 0, 0, 0, 0, 0x123470});
  // r3 starts as 4 and the call passes three arguments, so the recorded registers must be 1, 2, 3
  // and the untouched 4.
  Cpu cpu = harness.cpu({0, 0, 0, 4});
  cpu.r[13] -= 8;
  harness.memory().write_u32(cpu.r[13], 0xAAAA);
  harness.memory().write_u32(cpu.r[13] + 4, 0xBBBB);
  const uint32_t args[] = {1, 2, 3};
  EXPECT_EQ(call_guest_function(cpu, 0x123450, args), 7u);
  ASSERT_EQ(harness.calls().size(), 1u);
  EXPECT_EQ(harness.calls()[0].r, (std::array<uint32_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(harness.calls()[0].sp, cpu.r[13]);
  EXPECT_EQ(harness.calls()[0].stack, (std::vector<uint32_t>{0xAAAA, 0xBBBB}));
  // Finds the method as guest code would: the first word of the object gives the table, and the
  // state method's entry there gives the address.
  const uint32_t method = harness.memory().read_u32(harness.memory().read_u32(0x300000) + test::STATE_METHOD_OFFSET);
  std::vector<uint32_t> states;
  // Makes four calls against a list of three states, to show that the last state, 2, repeats once
  // the list has run out.
  for (int i = 0; i < 4; ++i) {
    const uint32_t object[] = {0x300000};
    states.push_back(call_guest_function(cpu, method, object));
  }
  EXPECT_EQ(states, (std::vector<uint32_t>{1, 3, 2, 2}));
  EXPECT_EQ(cpu.stop_kind, 0u);
  // Comes after all the other guest calls because it leaves the processor stopped. The check just
  // above shows that none of the earlier calls did.
  call_guest_function(cpu, 0x123460, {});
  EXPECT_NE(cpu.stop_kind, 0u);
  harness.set_frame(40);
  harness.set_now(2.5);
  EXPECT_EQ(current_frame(harness.state()), 40u);
  EXPECT_DOUBLE_EQ(thread_clock_now(harness.state()), 2.5);
  // The bitmap font's widths, whatever fonts the machine has.
  EXPECT_NEAR(text_width("Leave", 16), 38.67f, 0.005f);
}

// The highlight outline lies inside its rectangle, drawn through the
// recording table.
TEST(ScreenHarnessOurReading, RecordingTableShowsTheOutline) {
  const GlEntryPoints& gl = test::recording_gl_table();
  draw_gl_rect(gl, SelectionRect{1, 100, 50, 40, 20}, Rgba{1, 0.5f, 0, 1}, 2);
  const std::vector<std::string> expected = {
      "glEnable(0xbe2)", "glBlendFunc(0x302, 0x303)", "glColor4f(1, 0.5, 0, 1)", "glBegin(0x7)",
      "vertex(100, 50)", "vertex(140, 50)", "vertex(140, 52)", "vertex(100, 52)",
      "vertex(100, 68)", "vertex(140, 68)", "vertex(140, 70)", "vertex(100, 70)",
      "vertex(100, 52)", "vertex(102, 52)", "vertex(102, 68)", "vertex(100, 68)",
      "vertex(138, 52)", "vertex(140, 52)", "vertex(140, 68)", "vertex(138, 68)",
      "glEnd()", "glDisable(0xbe2)",
  };
  EXPECT_EQ(test::gl_calls, expected);
}

}  // namespace
}  // namespace zuk::run
