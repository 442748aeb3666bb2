#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/sound.h"
#include "core/game_callbacks.h"
#include "gfx/systext.h"
#include "input/input.h"
#include "screen_harness.h"
#include "screens/phone.h"
#include "screens/prompt_badges.h"
#include "screens/screen_addresses.h"
#include "screens/screen_overlays.h"
#include "screens/screen_tracking.h"

namespace zuk::run {
namespace {

using test::GuestCallRecord;
using test::ScreenHarness;
using test::StandInAnswer;

// Hand-laid game objects.
constexpr uint32_t PAGE = 0x400000;
constexpr uint32_t PAGE_TABLE = 0x400800;
// Events have no kind field here. The hook has to call slot 6 of this object's table, where
// EVENT_KIND is laid, to learn what happened.
constexpr uint32_t EVENT = 0x401000;
constexpr uint32_t EVENT_TABLE = 0x401100;
constexpr uint32_t VIEW = 0x402000;
constexpr uint32_t MAP = 0x403000;
constexpr uint32_t NOTE_PAGES = 0x404000;
constexpr uint32_t ROW_VIEWS = 0x405000;
constexpr uint32_t LOG_OWNER = 0x406000;
constexpr uint32_t LOG_OBJECT = 0x406100;
// The widest layout has 4100 entries of 8 bytes, which end at 0x418020, and as many displays of 8
// bytes from 0x420000, so the two blocks do not overlap.
constexpr uint32_t LOG_ENTRIES = 0x410000;
constexpr uint32_t LOG_DISPLAYS = 0x420000;

// Stand-ins that are methods of the objects above.
constexpr uint32_t EVENT_KIND = 0x5F0000;
constexpr uint32_t CHOOSE_ROW = 0x5F000C;
// CHOOSE_ROW sits in slot 3 and SHOW_ENTRY in slot 5 of the page's table, so they are reached
// through the object and not by a fixed game address.
constexpr uint32_t SHOW_ENTRY = 0x5F0014;

// The game's functions.
constexpr uint32_t SELECT_ROW = 0xA674C;
constexpr uint32_t CURSOR_DOWN = 0xA6C32;
constexpr uint32_t CURSOR_UP = 0xA6C64;
constexpr uint32_t SELECTED_ENTRY = 0xFA9E8;
constexpr uint32_t PAGE_REFRESH = 0xD90EA;
constexpr uint32_t LOG_REBUILD = 0xD3D0C;
constexpr uint32_t ACTIVATE_ROW = 0xD8E74;
constexpr uint32_t ROWS_ENTRY = 0xF5602;
constexpr uint32_t AFTER_CHOICE = 0xFB9AC;
constexpr uint32_t FLOOR_UP = 0xE0658;
constexpr uint32_t FLOOR_DOWN = 0xE066A;
constexpr uint32_t MAP_REFRESH = 0xCEF5C;
constexpr uint32_t PAN = 0xE0B20;
constexpr uint32_t NOTE_NEXT = 0xBFD10;
constexpr uint32_t NOTE_PREVIOUS = 0xBFD28;
constexpr uint32_t VIEW_FRAME = 0xF20F0;

// Answers of the event-kind method. A value outside these three, such as the 7 in RowRequests, is
// an event that neither opens, closes nor updates the page.
constexpr uint32_t OPENS = 1;
constexpr uint32_t CLOSES = 2;
constexpr uint32_t UP = 3;

// The enumerator's value is the index into the table, so the enum and the table must keep the same
// order. PageTableInTableOrder pins the table's order.
uint32_t function_of(PhonePageRow row) { return PHONE_PAGE_FUNCTIONS[size_t(row)]; }

// A null layout means no page or screen is current. It becomes "none" so that a failed comparison
// prints readable text.
std::string name_of(const ScreenLayout* layout) { return layout ? std::string(layout->name) : "none"; }

// Puts back the global state a case can leave behind. A stamp of 0 stands for a page that was
// never seen. Call it before laying a case's pointer or requests, because it wipes those too.
void close_phone_pages() {
  for (PhonePage& page : phone_pages()) {
    page.stamp.store(0);
    page.page.store(0);
  }
  ScreenCells& cells = screen_cells();
  cells.phone_page_request.store(0);
  cells.phone_row_request.store(0);
  cells.phone_arrow_request.store(0);
  map_pan().x.store(0);
  map_pan().y.store(0);
  set_pointer_state({});
  // The returned sounds are dropped on purpose: the queue is emptied so that a later check sees
  // just the sounds of its own step.
  take_queued_ui_sounds();
}

// Input log lines written since `before` lines were kept.
std::vector<std::string> lines_since(size_t before) {
  std::vector<std::string> lines = input_log_lines();
  // The clamp keeps the start iterator within the log. If the log now holds fewer lines than
  // `before`, the result is empty instead of a range that starts past the end.
  return {lines.begin() + std::ptrdiff_t(std::min(before, lines.size())), lines.end()};
}

// The phone's pages against hand-laid objects. Stamps outlive a test, so
// every test works far above the frames of the others and puts the pages
// back to never seen afterwards.
class PhoneTest : public ::testing::Test {
 protected:
  // Must stay declared above `memory`, which is bound to the harness's guest memory. Members are
  // initialised in declaration order.
  ScreenHarness harness;
  const GuestMemory& memory = harness.memory();
  // The frame the current test or case starts from. Tables of cases add 1000 before each case, so
  // stamps of one case are far too old to count in the next.
  uint64_t n = 0;
  // The event kinds the page's event answers in turn.
  std::vector<uint32_t> kinds;

  void SetUp() override {
    // Static, so it is shared by the derived fixtures as well. Each test gets a block of 100,000
    // frames, room for a hundred cases at 1000 frames each.
    static uint64_t base = 50'000'000;
    base += 100'000;
    n = base;
    close_phone_pages();
    release_fingers();
    // No sound object: queued sounds wait for the tests to take them.
    memory.write_u32(SOUND_OBJECT_POINTER, 0);
    harness.stand_in(EVENT_KIND, [this] {
      // Kinds are used up from the front, but the last one stays and answers each further
      // question. With {UP, 7} the first question gets 3 and later ones get 7; with an empty list
      // the answer is UP.
      uint32_t kind = kinds.empty() ? UP : kinds.front();
      if (kinds.size() > 1) kinds.erase(kinds.begin());
      return StandInAnswer{kind, false};
    });
    harness.lay_screen_object(EVENT, EVENT_TABLE, {0, 0, 0, 0, 0, 0, EVENT_KIND});
    harness.lay_screen_object(PAGE, PAGE_TABLE, {0, 0, 0, CHOOSE_ROW, 0, SHOW_ENTRY});
    // Clears the page's fields so nothing from an earlier layout is read as a row, pointer or
    // count. It starts at offset 4 to leave the object's first word as lay_screen_object left it.
    for (uint32_t offset = 4; offset < 0x40; offset += 4) memory.write_u32(PAGE + offset, 0);
  }

  void TearDown() override {
    close_phone_pages();
    release_fingers();
  }

  void release_fingers() {
    // A finger can hold the list in two places, the touch slots and the blocked-finger flags, so
    // both have to be cleared.
    harness.state().uikit.touch_slots.clear();
    for (auto& finger : harness.state().uikit.blocked_fingers.bytes) finger.store(0);
  }

  // One call of a game function at a frame through on_trap, which must
  // leave the registers as they were.
  uint32_t trap(uint32_t address, uint64_t frame, std::array<uint32_t, 4> args = {PAGE, EVENT, 0x33, 0x44}) {
    // The frame is set before the trap because the hook stamps pages with the current frame. The
    // default 0x33 and 0x44 in r2 and r3 are markers: RowRequests expects to find them passed on
    // in the calls the hook makes.
    harness.set_frame(frame);
    Cpu cpu = harness.cpu(args);
    const auto before = test::kept_registers(cpu);
    const uint32_t answer = on_trap(&cpu, address);
    EXPECT_EQ(test::kept_registers(cpu), before);
    // A nonzero stop_kind would mean that the hook left the CPU stopped, which no caller of this
    // helper expects.
    EXPECT_EQ(cpu.stop_kind, 0u);
    return answer;
  }

  // Delivers events to one page at a frame. The kinds must be in place before the trap, since the
  // hook asks for them while it runs.
  void page_call(PhonePageRow row, uint64_t frame, std::vector<uint32_t> answers) {
    kinds = std::move(answers);
    trap(function_of(row), frame);
  }

  // Runs the per-frame hook, which does the list stepping and refreshes the page state. The
  // arguments 1 to 4 are just recognisable values that trap() then expects back unchanged.
  void frame_call(uint64_t frame) { trap(FRAME_FUNCTION, frame, {1, 2, 3, 4}); }

  // The calls after the first `mark` ones, event-kind questions left out.
  std::vector<GuestCallRecord> calls_since(size_t mark) const {
    // Event-kind questions are filtered out because how often a hook asks is not what the tests
    // pin down, only which game functions it calls and in what order.
    std::vector<GuestCallRecord> calls;
    for (size_t i = mark; i < harness.calls().size(); ++i) {
      if (harness.calls()[i].address != EVENT_KIND) calls.push_back(harness.calls()[i]);
    }
    return calls;
  }

  std::vector<uint32_t> addresses_since(size_t mark) const {
    std::vector<uint32_t> addresses;
    for (const GuestCallRecord& call : calls_since(mark)) addresses.push_back(call.address);
    return addresses;
  }

  // A list page: selected row, row count, scroll.
  void lay_list(int32_t selected, uint32_t count, int16_t scroll) {
    // A selection of -1 is stored as 0xFFFFFFFF, which the hook reads as no row selected.
    memory.write_u32(PAGE + 0x1C, uint32_t(selected));
    memory.write_u32(PAGE + 0x20, VIEW);
    // Bit 1 is clear in 0x81. ListStepping relies on this: the cursor functions should see 0x83,
    // and 0x81 should be back afterwards.
    memory.write_u8(PAGE + 0x24, 0x81);
    memory.write_u32(PAGE + 0x3C, count);
    // The scroll is a signed 16-bit value in the view, so a list pulled above its start, such as
    // -100, is stored as its two's complement.
    memory.write_u16(VIEW + 0x96, uint16_t(scroll));
  }

  // The game's list functions: selecting a row and moving the cursor write
  // the selected row, as the game's do; each notes the flags byte it saw.
  std::vector<uint8_t> flags_seen;
  void stand_in_list_functions(uint32_t entry = 0x777) {
    auto noting = [this](std::function<uint32_t(const GuestCallRecord&)> act) {
      return [this, act] {
        flags_seen.push_back(memory.read_u8(PAGE + 0x24));
        return StandInAnswer{act(harness.calls().back()), false};
      };
    };
    harness.stand_in(SELECT_ROW, noting([this](const GuestCallRecord& call) {
                       // r1 carries the row to select. Writing it back matters, because the hook's
                       // next steps and the page state read the selection from the page.
                       memory.write_u32(PAGE + 0x1C, call.r[1]);
                       return 0u;
                     }));
    harness.stand_in(CURSOR_DOWN, noting([this](const GuestCallRecord&) {
                       uint32_t selected = memory.read_u32(PAGE + 0x1C);
                       // On the last row the answer is 0 and nothing changes. The hook takes 0 as
                       // "did not move" and then skips the refresh; with 10 rows, a step down from
                       // row 9 ends here.
                       if (selected + 1 >= memory.read_u32(PAGE + 0x3C)) return 0u;
                       memory.write_u32(PAGE + 0x1C, selected + 1);
                       return 1u;
                     }));
    harness.stand_in(CURSOR_UP, noting([this](const GuestCallRecord&) {
                       uint32_t selected = memory.read_u32(PAGE + 0x1C);
                       if (selected == 0) return 0u;
                       memory.write_u32(PAGE + 0x1C, selected - 1);
                       return 1u;
                     }));
    // The entry is a marker value: ListStepping looks for 0x777 in r1 of SHOW_ENTRY to prove that
    // the entry found is the one shown.
    harness.stand_in(SELECTED_ENTRY, StandInAnswer{entry, false});
    harness.stand_in(SHOW_ENTRY);
    harness.stand_in(PAGE_REFRESH);
  }
};

TEST_F(PhoneTest, PageTableInTableOrder) {
  const std::vector<std::pair<std::string, uint32_t>> expected = {
      {"phone: items", 0xD8C28},   {"phone: log", 0xCECC4},          {"phone: key items", 0xD4C24},
      {"phone: map", 0xCEE08},     {"phone: options", 0xD7888},      {"phone: item actions", 0xD8384},
      {"phone: examine", 0xDAD20}, {"phone: confirm", 0xCE9B8},      {"phone: note", 0xD9CDC},
  };
  // Fatal on a size mismatch, because the loop indexes both tables by the same i.
  ASSERT_EQ(phone_pages().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(name_of(phone_pages()[i].layout), expected[i].first);
    EXPECT_EQ(phone_pages()[i].function, expected[i].second);
  }
}

// Which page is current, from the calls of the page functions.
TEST_F(PhoneTest, CurrentPageFollowsStampsAndCloses) {
  // `lay` makes the page calls from a starting frame, and `ask` is how many frames after that
  // start the current page is asked for.
  struct Case {
    std::string name;
    std::function<void(uint64_t)> lay;
    uint64_t ask;
    std::string current;
  };
  const std::vector<Case> cases = {
      {"nothing called", [](uint64_t) {}, 0, "none"},
      {"opened this frame", [&](uint64_t f) { page_call(PhonePageRow::Log, f, {OPENS}); }, 0, "phone: log"},
      // Seen at frame f (stamp f + 1): current through f + 5.
      {"seen five frames ago", [&](uint64_t f) { page_call(PhonePageRow::Log, f, {UP}); }, 5, "phone: log"},
      {"seen six frames ago", [&](uint64_t f) { page_call(PhonePageRow::Log, f, {UP}); }, 6, "none"},
      {"a close counts as seen a frame earlier",
       [&](uint64_t f) {
         // The close at f + 1 counts as seen at f, so asking at f + 6 is six frames later and the
         // page is gone. The next case replaces the close with an update at f + 1, which is five
         // frames before the question, and the page is still up.
         page_call(PhonePageRow::Map, f, {UP});
         page_call(PhonePageRow::Map, f + 1, {CLOSES});
       },
       6, "none"},
      {"without the close it would still be up", [&](uint64_t f) { page_call(PhonePageRow::Map, f + 1, {UP}); }, 6,
       "phone: map"},
      {"equal stamps: the later row wins",
       [&](uint64_t f) {
         // Items is called last yet Note wins, so on equal stamps the order in the table decides
         // and not the order of the calls.
         page_call(PhonePageRow::Note, f, {UP});
         page_call(PhonePageRow::Items, f, {UP});
       },
       0, "phone: note"},
      {"the newer page wins over table order",
       [&](uint64_t f) {
         page_call(PhonePageRow::Note, f, {UP});
         page_call(PhonePageRow::Items, f + 1, {UP});
       },
       1, "phone: items"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    n += 1000;
    close_phone_pages();
    c.lay(n);
    EXPECT_EQ(name_of(current_phone_page(n + c.ask)), c.current);
  }
  // The hook also keeps the page object it was given in r0, which the per-frame work needs later,
  // when r0 holds something else.
  EXPECT_EQ(phone_pages()[size_t(PhonePageRow::Items)].page.load(), PAGE);
}

TEST_F(PhoneTest, CurrentScreenNamesThePhonePage) {
  // Another watched function is stamped at the same frame, so the test shows that the phone page
  // is the one named even then.
  stamp_watched_functions(0xA8A50, 0, n);
  page_call(PhonePageRow::Confirm, n, {OPENS});
  EXPECT_EQ(name_of(current_screen(n)), "phone: confirm");
}

// The list cursor at the per-frame function: select on entry, the settle
// count, fingers down, asked steps.
TEST_F(PhoneTest, ListStepping) {
  stand_in_list_functions();
  struct Case {
    std::string name;
    PhonePageRow row;
    int32_t selected;
    int16_t scroll;
    // Frames with a per-frame call before the one looked at.
    int waits;
    // Left empty when no finger is involved. Otherwise it sets the finger state before the page
    // opens, so the hold covers the whole wait.
    std::function<void(RuntimeState&)> fingers;
    // Signed cursor steps put into the request cell just before the frame looked at: 1 moves down,
    // -1 moves up and 0 asks for nothing.
    int32_t step;
    std::vector<uint32_t> calls;
    int32_t selected_after;
    // Expected list_offset. It is nonzero just where Items selects by itself after settling: row x
    // 40 - scroll - 45, so row 0 at scroll -100 gives 0 + 100 - 45 = 55. The case that selects
    // because of a step expects 0.
    float offset;
  };
  // The order is part of the check: the row must be selected before the entry is looked up, and
  // the entry looked up before it is shown and the page refreshed.
  const std::vector<uint32_t> select_and_refresh = {SELECT_ROW, SELECTED_ENTRY, SHOW_ENTRY, PAGE_REFRESH};
  // Where a finger is meant to hold the selection there are 20 waits, more than the 16 Items needs
  // to settle, so the finger alone explains why nothing is selected. In the case that selects and
  // then moves, scroll 120 gives row 4 as before, and the step down makes it 5.
  const std::vector<Case> cases = {
      {"log selects row 0 on entry", PhonePageRow::Log, -1, 120, 0, {}, 0, select_and_refresh, 0, 0},
      {"key items selects row 0 on entry", PhonePageRow::KeyItems, -1, 120, 0, {}, 0, select_and_refresh, 0, 0},
      {"items waits on entry", PhonePageRow::Items, -1, 120, 0, {}, 0, {}, -1, 0},
      {"items still waits at the 16th still call", PhonePageRow::Items, -1, 120, 15, {}, 0, {}, -1, 0},
      // floor((120 + 65) / 40) = 4, and 4 x 40 - 120 - 45 = -5.
      {"items selects at the 17th still call", PhonePageRow::Items, -1, 120, 16, {}, 0, select_and_refresh, 4, -5},
      // floor((-100 + 65) / 40) = -1, clamped to row 0.
      {"a scroll above the list selects row 0", PhonePageRow::Items, -1, -100, 16, {}, 0, select_and_refresh, 0, 55},
      {"a finger down holds the selection", PhonePageRow::Log, -1, 0, 20,
       [](RuntimeState& s) {
         // release_fingers() emptied the slots, so they need a size before slot 1 can be indexed.
         s.uikit.touch_slots.resize(16);
         s.uikit.touch_slots[1].down = 1;
       },
       0, {}, -1, 0},
      {"a blocked finger holds it too", PhonePageRow::Items, -1, 0, 20,
       [](RuntimeState& s) { s.uikit.blocked_fingers[3].store(1); }, 0, {}, -1, 0},
      {"a finger past the fourth does not", PhonePageRow::KeyItems, -1, 0, 0,
       [](RuntimeState& s) { s.uikit.blocked_fingers[4].store(1); }, 0, select_and_refresh, 0, 0},
      {"a step with nothing selected selects, then moves", PhonePageRow::Items, -1, 120, 0, {}, 1,
       {SELECT_ROW, CURSOR_DOWN, SELECTED_ENTRY, SHOW_ENTRY, PAGE_REFRESH}, 5, 0},
      {"a step up moves the cursor", PhonePageRow::KeyItems, 3, 0, 0, {}, -1,
       {CURSOR_UP, SELECTED_ENTRY, SHOW_ENTRY, PAGE_REFRESH}, 2, 0},
      {"a step that does not move refreshes nothing", PhonePageRow::Items, 9, 0, 0, {}, 1, {CURSOR_DOWN}, 9, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    n += 1000;
    close_phone_pages();
    release_fingers();
    if (c.fingers) c.fingers(harness.state());
    lay_list(c.selected, 10, c.scroll);
    // Opening the page starts a fresh visit, so counts of still calls from the case before do not
    // carry over.
    page_call(c.row, n, {OPENS});
    uint64_t f = n;
    // Each wait is one page call and one per-frame call at the same frame; the opening serves as
    // the page call of the first. With 16 waits the frame looked at is therefore the 17th still
    // call, and with 15 it is the 16th.
    for (int i = 0; i < c.waits; ++i, ++f) {
      if (i > 0) page_call(c.row, f, {UP});
      frame_call(f);
    }
    if (c.waits > 0) page_call(c.row, f, {UP});
    // Stored after the waits, since any per-frame call before this one would already have taken
    // the step.
    screen_cells().phone_page_request.store(c.step);
    flags_seen.clear();
    const size_t mark = harness.calls().size();
    frame_call(f);

    EXPECT_EQ(addresses_since(mark), c.calls);
    for (const GuestCallRecord& call : calls_since(mark)) {
      // The two page methods get the page itself, while the list functions get the list inside it,
      // which starts at PAGE + 8.
      const bool on_page = call.address == SHOW_ENTRY || call.address == PAGE_REFRESH;
      EXPECT_EQ(call.r[0], on_page ? PAGE : PAGE + 8) << std::hex << call.address;
      if (call.address == SHOW_ENTRY) {
        EXPECT_EQ(call.r[1], 0x777u);
      }
    }
    // The cursor calls see bit 1 of the flags set; the byte is put back.
    for (uint8_t flags : flags_seen) EXPECT_EQ(flags, 0x83);
    EXPECT_EQ(memory.read_u8(PAGE + 0x24), 0x81);
    EXPECT_EQ(int32_t(memory.read_u32(PAGE + 0x1C)), c.selected_after);
    std::optional<PhonePageState> slot = phone_page_state(*phone_pages()[size_t(c.row)].layout);
    ASSERT_TRUE(slot);
    // The raw -1 must not leak out as a huge unsigned row: no selection is reported as an empty
    // optional.
    EXPECT_EQ(slot->selected, c.selected_after >= 0 ? std::optional<uint32_t>(c.selected_after) : std::nullopt);
    EXPECT_EQ(slot->row_count, 10u);
    EXPECT_FLOAT_EQ(slot->list_offset, c.offset);
    EXPECT_TRUE(slot->row_rects.empty());
  }
}

TEST_F(PhoneTest, StepsWithNoPageUpAreDropped) {
  stand_in_list_functions();
  // Row 2 of 10 can move down, so the lack of calls later comes from the dropped step and not from
  // a cursor at the end of the list.
  lay_list(2, 10, 0);
  page_call(PhonePageRow::Items, n, {OPENS});
  frame_call(n);
  ASSERT_TRUE(phone_page_state(*screen_layout("phone: items")));
  // Seen at frame n, the page is gone at n + 4: the step is taken and dropped.
  screen_cells().phone_page_request.store(1);
  const size_t mark = harness.calls().size();
  // current_phone_page still names a page five frames after it was seen, so at n + 4 this shows
  // that list stepping goes by a shorter window.
  frame_call(n + 4);
  EXPECT_EQ(screen_cells().phone_page_request.load(), 0);
  EXPECT_TRUE(addresses_since(mark).empty());
  EXPECT_FALSE(phone_page_state(*screen_layout("phone: items")));
}

// The game's log: the owner's entries, each visible with the object's flag
// and a display whose word and shown byte are set.
class PhoneLogTest : public PhoneTest {
 protected:
  // The shown bytes of the laid entries, as the builder saw them.
  std::vector<std::vector<uint8_t>> builds;
  // How many entries really exist in guest memory. It can be far below the count the owner claims,
  // so shown_now() walks this one.
  uint32_t laid = 0;

  // `listed` is the count the game's owner claims and `entries` is how many are really laid. They
  // differ just in the bounds test. All entries share one object but have a display each, so each
  // can be hidden on its own.
  void lay_log(uint32_t listed, uint32_t entries, uint32_t at = LOG_ENTRIES) {
    laid = entries;
    harness.lay_fixed_pointer(0x238CF4, LOG_OWNER);
    memory.write_u32(LOG_OWNER + 8, at);
    memory.write_u32(LOG_OWNER + 0x0C, listed);
    memory.write_u16(LOG_OBJECT + 0x14, 0x40);
    for (uint32_t i = 0; i < entries; ++i) {
      memory.write_u32(at + 8 * i, LOG_OBJECT);
      memory.write_u32(at + 8 * i + 4, display(i));
      memory.write_u32(display(i), 1);
      // Shown bytes run from 1 to 200 and then repeat, so none is 0 and neighbours differ. A
      // restore that wrote a plain 1 everywhere, instead of the saved values, would fail the
      // comparisons.
      memory.write_u8(display(i) + 4, uint8_t(1 + i % 200));
    }
  }

  static uint32_t display(uint32_t i) { return LOG_DISPLAYS + 8 * i; }

  std::vector<uint8_t> shown_now() const {
    std::vector<uint8_t> shown;
    for (uint32_t i = 0; i < laid; ++i) shown.push_back(memory.read_u8(display(i) + 4));
    return shown;
  }

  // The builder of the game at 0xD3B38 notes what it would list.
  void stand_in_builder(std::function<StandInAnswer()> answer = [] { return StandInAnswer{0x55, false}; }) {
    harness.stand_in(PHONE_LOG_FUNCTION, [this, answer] {
      // The bytes are copied while the builder runs. That is the one moment when the hook's hidden
      // entries read as 0, because it puts them back before it returns.
      builds.push_back(shown_now());
      return answer();
    });
  }

  // The game's log build: the builder called with r3 = 576.
  uint32_t build(uint64_t frame, uint32_t r3 = 576) {
    // Returns the hook's own answer: 1 when it ran the builder itself, 0 when it left the build to
    // the game. It does not go through trap(), as r0 may rightly change here.
    harness.set_frame(frame);
    Cpu cpu = harness.cpu({0x11, 0x22, 0x33, r3});
    const auto before = test::kept_registers(cpu);
    const uint32_t answer = on_trap(&cpu, PHONE_LOG_FUNCTION);
    auto after = test::kept_registers(cpu);
    // r0 is the builder's answer when the hook ran it.
    if (answer == 1) {
      EXPECT_EQ(after[0], 0x55u);
    }
    // r0 has been dealt with above, so it is masked before the other registers are compared.
    after[0] = before[0];
    EXPECT_EQ(after, before);
    return answer;
  }

  // Indexes of the entries a build listed.
  static std::vector<uint32_t> listed_in(const std::vector<uint8_t>& shown) {
    // A shown byte of 0 means hidden. Indexes count from 0, while the hook's log lines count from
    // 1, so range(6, 25) is "entries 7 to 25".
    std::vector<uint32_t> listed;
    for (uint32_t i = 0; i < shown.size(); ++i) {
      if (shown[i] != 0) listed.push_back(i);
    }
    return listed;
  }
};

// Half-open: `to` is left out, so range(0, 19) holds the 19 values 0 to 18.
std::vector<uint32_t> range(uint32_t from, uint32_t to) {
  std::vector<uint32_t> values;
  for (uint32_t i = from; i < to; ++i) values.push_back(i);
  return values;
}

TEST_F(PhoneLogTest, BuildsTheGameKeepsToItself) {
  stand_in_builder();
  struct Case {
    std::string name;
    uint32_t entries;
    uint32_t r3;
  };
  // Each case breaks one condition for paging. 19 entries fit on one page, so there is nothing to
  // hide; 25 would need paging, but r3 is not 576.
  for (const Case& c : std::vector<Case>{{"19 entries", 19, 576}, {"another caller", 25, 0}}) {
    SCOPED_TRACE(c.name);
    lay_log(c.entries, c.entries);
    builds.clear();
    EXPECT_EQ(build(n, c.r3), 0u);
    EXPECT_TRUE(builds.empty());
  }
}

// 25 entries: the game lists 1 to 19; the cursor on row 18 pages to 7 to
// 25 with the cursor on row 12; row 0 pages back to 1 to 19.
TEST_F(PhoneLogTest, PagesBy19Entries) {
  stand_in_builder();
  stand_in_list_functions();
  // Acts as the game's rebuild, which ends up in the log builder again. The hook is thus entered a
  // second time from within its own per-frame work and has to page that inner build.
  harness.stand_in(LOG_REBUILD, [this] {
    Cpu inner = harness.cpu({0, 0, 0, 576});
    EXPECT_EQ(on_trap(&inner, PHONE_LOG_FUNCTION), 1u);
    return StandInAnswer{};
  });
  const std::vector<uint8_t> laid_bytes = [&] {
    lay_log(25, 25);
    return shown_now();
  }();
  // Row 18 is the last of the 19 rows shown, which is where the cursor must stand for the log to
  // page on.
  lay_list(18, 19, 0);
  page_call(PhonePageRow::Log, n, {OPENS});
  EXPECT_EQ(build(n), 1u);
  ASSERT_EQ(builds.size(), 1u);
  EXPECT_EQ(listed_in(builds[0]), range(0, 19));
  // Hiding is temporary: once the build is done, the game's own bytes must be back exactly as
  // laid.
  EXPECT_EQ(shown_now(), laid_bytes);

  // Paging waits for four still calls.
  const size_t lines = input_log_lines().size();
  for (uint64_t f = n; f < n + 4; ++f) {
    page_call(PhonePageRow::Log, f, {UP});
    frame_call(f);
  }
  EXPECT_EQ(builds.size(), 1u);
  page_call(PhonePageRow::Log, n + 4, {UP});
  // The fifth call on the last row, and the first one that pages. The loop above made four, and
  // none of them caused a build.
  frame_call(n + 4);
  ASSERT_EQ(builds.size(), 2u);
  EXPECT_EQ(listed_in(builds[1]), range(6, 25));
  // The cursor stays on the same entry: index 18 is now row 18 - 6 = 12. The scroll goes with it
  // by 6 rows of 40, from 0 to -240, so the entry keeps its place on the screen.
  EXPECT_EQ(memory.read_u32(PAGE + 0x1C), 12u);
  EXPECT_EQ(int16_t(memory.read_u16(VIEW + 0x96)), -240);
  EXPECT_EQ(lines_since(lines), std::vector<std::string>{"log: entries 7 to 25 of 25"});
  EXPECT_EQ(shown_now(), laid_bytes);

  // Moves the cursor to the first row directly. The very next call pages back: index 6 becomes row
  // 6, and the scroll returns from -240 to 0.
  memory.write_u32(PAGE + 0x1C, 0);
  page_call(PhonePageRow::Log, n + 5, {UP});
  frame_call(n + 5);
  ASSERT_EQ(builds.size(), 3u);
  EXPECT_EQ(listed_in(builds[2]), range(0, 19));
  EXPECT_EQ(memory.read_u32(PAGE + 0x1C), 6u);
  EXPECT_EQ(int16_t(memory.read_u16(VIEW + 0x96)), 0);
  EXPECT_EQ(lines_since(lines),
            (std::vector<std::string>{"log: entries 7 to 25 of 25", "log: entries 1 to 19 of 25"}));

  // A build that paging did not ask for starts at the first entry again.
  EXPECT_EQ(build(n + 6), 1u);
  EXPECT_EQ(listed_in(builds.back()), range(0, 19));
}

// The note page, opened from the log, keeps the log where it was paged to
// for 10 frames after it was last seen; a build after that starts at the
// first entry again. A close counts as seen a frame earlier.
TEST_F(PhoneLogTest, TheNotePageHoldsTheLogPositionForTenFrames) {
  stand_in_builder();
  stand_in_list_functions();
  harness.stand_in(LOG_REBUILD, [this] {
    Cpu inner = harness.cpu({0, 0, 0, 576});
    EXPECT_EQ(on_trap(&inner, PHONE_LOG_FUNCTION), 1u);
    return StandInAnswer{};
  });
  struct Case {
    std::string name;
    // The note page's events, all at one frame.
    std::vector<uint32_t> note_events;
    // Frames from those events to the log's next build.
    uint64_t build_after;
    // Whether the build still starts at entry 7, where the log had been paged to, and not at entry
    // 1.
    bool held;
  };
  // The pairs sit on either side of the limit. UP and CLOSES at one frame count as seen a frame
  // earlier, so a build 9 frames later is 10 frames after the last sight and still held, while one
  // 10 frames later is 11 and starts over.
  const std::vector<Case> cases = {
      {"note page up this frame", {UP}, 0, true},
      {"note page up 10 frames ago", {UP}, 10, true},
      {"note page up 11 frames ago", {UP}, 11, false},
      {"note page closed 9 frames ago", {UP, CLOSES}, 9, true},
      {"note page closed 10 frames ago", {UP, CLOSES}, 10, false},
      {"no note page", {}, 1, false},
  };
  uint64_t at = n;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case far above the frames of the one before.
    at += 1000;
    lay_log(25, 25);
    lay_list(18, 19, 0);
    page_call(PhonePageRow::Log, at, {OPENS});
    EXPECT_EQ(build(at), 1u);
    // Four still calls and a fifth that pages, so each case starts out from entries 7 to 25.
    // Without that, a held position could not be told from a fresh one.
    for (uint64_t f = at; f < at + 5; ++f) {
      page_call(PhonePageRow::Log, f, {UP});
      frame_call(f);
    }
    ASSERT_FALSE(builds.empty());
    ASSERT_EQ(listed_in(builds.back()), range(6, 25)) << "paged to entries 7 to 25";

    // The note page is seen some frames after the log's last call at `at + 4`, so the result
    // depends on the note page's stamp.
    const uint64_t seen = at + 10;
    for (uint32_t kind : c.note_events) page_call(PhonePageRow::Note, seen, {kind});
    EXPECT_EQ(build(seen + c.build_after), 1u);
    EXPECT_EQ(listed_in(builds.back()), c.held ? range(6, 25) : range(0, 19));
  }
}

// The entry count is the game's word: the walk stops at 4096 entries and
// at the end of guest memory, with one line each time.
TEST_F(PhoneLogTest, WalkStaysBounded) {
  stand_in_builder();
  // The owner claims a million entries but 4100 are laid, four more than the walk may read, so the
  // limit shows up inside real data.
  lay_log(1'000'000, 4100);
  const std::vector<uint8_t> laid_bytes = shown_now();
  size_t lines = input_log_lines().size();
  EXPECT_EQ(build(n), 1u);
  ASSERT_EQ(builds.size(), 1u);
  // Entries past the 4096th are never walked, so never hidden.
  std::vector<uint32_t> listed = range(0, 19);
  // Indexes 4096 to 4099 keep their shown bytes during the build and so appear next to the 19 of
  // the page.
  for (uint32_t i = 4096; i < 4100; ++i) listed.push_back(i);
  EXPECT_EQ(listed_in(builds[0]), listed);
  EXPECT_EQ(shown_now(), laid_bytes);
  EXPECT_EQ(lines_since(lines), std::vector<std::string>{"log: 4096 of the game's 1000000 entries read"});

  builds.clear();
  // From 0xFFFFFFF0 there are 16 bytes to the end of the 32-bit space, which is room for two
  // entries of 8 bytes. A walk without a bound would wrap round to address 0.
  lay_log(0xFFFFFFFF, 2, 0xFFFFFFF0);
  lines = input_log_lines().size();
  // Two readable entries fit on one page, so the build is left to the game and the builder does
  // not run in the hook.
  EXPECT_EQ(build(n + 1), 0u);
  EXPECT_TRUE(builds.empty());
  EXPECT_EQ(lines_since(lines), std::vector<std::string>{"log: 2 of the game's 4294967295 entries read"});
}

TEST_F(PhoneLogTest, HiddenEntriesComeBackWhenTheBuilderStops) {
  bool stop = true;
  // The second field of the answer asks the CPU to stop. std::exchange returns true once and false
  // from then on, so just the first build stops.
  stand_in_builder([&stop] { return StandInAnswer{0x55, std::exchange(stop, false)}; });
  lay_log(25, 25);
  const std::vector<uint8_t> laid_bytes = shown_now();
  harness.set_frame(n);
  Cpu cpu = harness.cpu({0x11, 0x22, 0x33, 576});
  auto before = test::kept_registers(cpu);
  EXPECT_EQ(on_trap(&cpu, PHONE_LOG_FUNCTION), 1u);
  EXPECT_NE(cpu.stop_kind, 0u);
  ASSERT_EQ(builds.size(), 1u);
  EXPECT_EQ(listed_in(builds[0]), range(0, 19));
  // The restore must happen on the stopping path too. Otherwise the entries hidden for this page
  // would stay hidden in the game's data.
  EXPECT_EQ(shown_now(), laid_bytes);
  // Even when the builder stops, its answer stays in r0 and the other registers are as they were
  // before.
  before[0] = 0x55;
  EXPECT_EQ(test::kept_registers(cpu), before);
  // The hook is free again for the next build.
  EXPECT_EQ(build(n + 1), 1u);
  EXPECT_EQ(builds.size(), 2u);
}

// Row requests are carried out in a call of the page they were meant for,
// while it updates.
TEST_F(PhoneTest, RowRequests) {
  stand_in_list_functions();
  harness.stand_in(ACTIVATE_ROW);
  harness.stand_in(ROWS_ENTRY, StandInAnswer{0x888, false});
  harness.stand_in(CHOOSE_ROW);
  harness.stand_in(AFTER_CHOICE);
  struct Call {
    uint32_t address;
    std::array<uint32_t, 4> r;
  };
  struct Case {
    std::string name;
    PhonePageRow row;
    // Rows are asked for counting from 1, with 0 for no request, so request 2 leads to
    // choosing(1).
    uint32_t request;
    // A cursor step still waiting when the row request is looked at. On the two pages that try it,
    // Items and KeyItems, the request is kept until the step is done.
    int32_t step;
    std::vector<uint32_t> kinds;
    std::vector<Call> calls;
    // What the request cell holds afterwards: 0 when it was carried out or cleared, the request
    // itself when it has to wait.
    uint32_t left;
  };
  // The game's own row choice, as a tap would make it.
  auto choosing = [](uint32_t row) {
    // The calls feed each other: 0x888 is what ROWS_ENTRY answered, and 0x4444 is the word laid at
    // PAGE + 4. The 0x33 and 0x44 are the registers of the trapped call, passed on untouched.
    return std::vector<Call>{{SELECT_ROW, {PAGE + 8, row, 0x33, 0x44}},
                             {ROWS_ENTRY, {PAGE + 8, EVENT, 0x33, 0x44}},
                             {CHOOSE_ROW, {PAGE, row, 0x888, EVENT}},
                             {AFTER_CHOICE, {0x4444, 1, 0x33, 0x44}}};
  };
  // Items passes no row to ACTIVATE_ROW, which works on whatever is selected. That is why a
  // pending step has to go first. With {UP, 7} the later question no longer answers UP, so the
  // request stays for a call that does update.
  const std::vector<Case> cases = {
      {"confirm: a row past the two only clears", PhonePageRow::Confirm, 3, 0, {UP}, {}, 0},
      {"confirm: row 2 is chosen", PhonePageRow::Confirm, 2, 0, {UP}, choosing(1), 0},
      {"item actions: row 1 is chosen", PhonePageRow::ItemActions, 1, 0, {UP}, choosing(0), 0},
      {"items activates the selected row", PhonePageRow::Items, 5, 0, {UP}, {{ACTIVATE_ROW, {PAGE, EVENT, 0x33, 0x44}}},
       0},
      {"items waits for a cursor step", PhonePageRow::Items, 5, 1, {UP}, {}, 5},
      {"key items only clears", PhonePageRow::KeyItems, 1, 0, {UP}, {}, 0},
      {"key items waits for a cursor step", PhonePageRow::KeyItems, 1, -1, {UP}, {}, 1},
      {"options only clears", PhonePageRow::Options, 1, 0, {UP}, {}, 0},
      {"not carried out while the page does not update", PhonePageRow::Items, 5, 0, {UP, 7}, {}, 5},
      {"an opening page clears it", PhonePageRow::Confirm, 1, 0, {OPENS}, {}, 0},
      {"a closing page leaves it", PhonePageRow::Confirm, 1, 0, {CLOSES}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    n += 1000;
    close_phone_pages();
    lay_list(2, 10, 0);
    memory.write_u32(PAGE + 0x04, 0x4444);
    // Two rows, which makes request 3 the first one out of range for the confirm page.
    memory.write_u32(PAGE + 0x10, 2);
    screen_cells().phone_row_request.store(c.request);
    screen_cells().phone_page_request.store(c.step);
    const size_t mark = harness.calls().size();
    page_call(c.row, n, c.kinds);
    const std::vector<GuestCallRecord> calls = calls_since(mark);
    // Fatal on a mismatch, so that the loop below cannot index past the expected calls.
    ASSERT_EQ(calls.size(), c.calls.size());
    for (size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].address, c.calls[i].address) << i;
      EXPECT_EQ(calls[i].r, c.calls[i].r) << i;
    }
    EXPECT_EQ(screen_cells().phone_row_request.load(), c.left);
  }
}

TEST_F(PhoneTest, RequestsWaitForTheLatestPage) {
  harness.stand_in(ACTIVATE_ROW);
  lay_list(2, 10, 0);
  // Both seen in one frame: the note page, the later row, is the latest.
  page_call(PhonePageRow::Note, n, {UP});
  screen_cells().phone_row_request.store(1);
  page_call(PhonePageRow::Items, n, {UP});
  EXPECT_EQ(screen_cells().phone_row_request.load(), 1u);
  // At n + 1 Items has the newer stamp and is now the latest page, so the request that waited is
  // taken.
  page_call(PhonePageRow::Items, n + 1, {UP});
  EXPECT_EQ(screen_cells().phone_row_request.load(), 0u);
}

// The item actions and confirm rows: each row view's frame moved by its
// parents' frames, measured in a result area below sp.
TEST_F(PhoneTest, RowRectanglesFromTheViews) {
  struct Frame {
    int16_t x, y, w, h;
    uint32_t parent;
  };
  const std::map<uint32_t, Frame> views = {
      {0x409000, {10, 20, 300, 38, 0x409100}},
      {0x409100, {5, 40, 999, 999, 0x409200}},
      {0x409200, {-2, 1, 480, 320, 0}},
      {0x409300, {58, 161, 364, 38, 0}},
  };
  // Each view holds its parent's address at + 0x3C, and 0 ends the chain. The hook follows these
  // links itself, since VIEW_FRAME gives a frame relative to the parent.
  for (const auto& [view, frame] : views) memory.write_u32(view + 0x3C, frame.parent);
  std::vector<uint32_t> areas;
  // The function returns its result through memory: r0 points at the area to fill and r1 is the
  // view. The frame is four 16-bit values in the order x, y, w, h.
  harness.stand_in(VIEW_FRAME, [&] {
    const GuestCallRecord& call = harness.calls().back();
    const Frame& frame = views.at(call.r[1]);
    areas.push_back(call.r[0]);
    memory.write_u16(call.r[0], uint16_t(frame.x));
    memory.write_u16(call.r[0] + 2, uint16_t(frame.y));
    memory.write_u16(call.r[0] + 4, uint16_t(frame.w));
    memory.write_u16(call.r[0] + 6, uint16_t(frame.h));
    return StandInAnswer{};
  });
  memory.write_u32(PAGE + 0x0C, ROW_VIEWS);
  memory.write_u32(PAGE + 0x10, 2);
  memory.write_u32(PAGE + 0x1C, 1);
  memory.write_u32(ROW_VIEWS, 0x409000);
  memory.write_u32(ROW_VIEWS + 4, 0x409300);
  page_call(PhonePageRow::ItemActions, n, {OPENS});
  // Done by hand instead of through frame_call(), because the check needs the stack pointer as it
  // was before the trap.
  harness.set_frame(n);
  Cpu cpu = harness.cpu({1, 2, 3, 4});
  const uint32_t sp = cpu.r[13];
  on_trap(&cpu, FRAME_FUNCTION);
  EXPECT_EQ(cpu.r[13], sp);
  // Four frame questions, three for the first row and its two parents and one for the second row.
  // They share one area 32 bytes below sp, which keeps the caller's stack data intact.
  EXPECT_EQ(areas, std::vector<uint32_t>(4, sp - 32));
  std::optional<PhonePageState> slot = phone_page_state(*screen_layout("phone: item actions"));
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->selected, std::optional<uint32_t>(1));
  EXPECT_EQ(slot->row_count, 2u);
  // The first row adds up its chain: x is 10 + 5 - 2 = 13 and y is 20 + 40 + 1 = 61. Width and
  // height come from the row's own view, so the parent's 999 does not appear.
  EXPECT_EQ(slot->row_rects, (std::vector<ScreenRect>{{13, 61, 300, 38}, {58, 161, 364, 38}}));
  EXPECT_FALSE(phone_page_state(*screen_layout("phone: confirm")));

  // The map keeps no page state.
  page_call(PhonePageRow::Map, n + 1, {OPENS});
  // The map is now the newer page, so this call also has to drop the state kept for the item
  // actions page.
  frame_call(n + 1);
  EXPECT_FALSE(phone_page_state(*screen_layout("phone: item actions")));
  EXPECT_FALSE(phone_page_state(*screen_layout("phone: map")));
}

// A map of three floors on floor `floor`, or a note of `total` pages on
// page `current`.
class PhoneArrowsTest : public PhoneTest {
 protected:
  // Uses other page fields than lay_note(), so a case can lay both and pick the page afterwards.
  // Floors count from 0: with a count of 3 the top floor is 2.
  void lay_map(uint8_t floor, uint32_t count) {
    memory.write_u32(PAGE + 0x08, MAP);
    memory.write_u8(MAP + 0x84, floor);
    memory.write_u32(MAP + 0x90, count);
  }
  void lay_note(uint16_t current, uint16_t total) {
    memory.write_u32(PAGE + 0x18, NOTE_PAGES);
    // The same offset holds the selected row on a list page, so lay_note() and lay_list()
    // overwrite each other.
    memory.write_u16(PAGE + 0x1C, current);
    memory.write_u16(NOTE_PAGES + 0x30, total);
  }
};

TEST_F(PhoneArrowsTest, ArrowsUnderAPoint) {
  struct Case {
    std::string name;
    PhonePageRow page;
    uint16_t at;
    uint16_t count;
    float x, y;
    uint64_t ask;
    // The first field tells whether the point belongs to the arrows at all, the second which step
    // it asks for. {true, 0} is a point that the arrows claim but that leads nowhere, such as
    // floor up on the top floor.
    PhoneArrowHit hit;
  };
  const std::vector<Case> cases = {
      {"map: floor up with floors above", PhonePageRow::Map, 0, 3, 450, 100, 0, {true, 1}},
      {"map: beside the arrows", PhonePageRow::Map, 0, 3, 430, 100, 0, {true, 0}},
      {"map: floor up on the top floor", PhonePageRow::Map, 2, 3, 450, 100, 0, {true, 0}},
      {"map: floor down above the ground floor", PhonePageRow::Map, 2, 3, 450, 200, 1, {true, -1}},
      {"map: floor down on the ground floor", PhonePageRow::Map, 0, 3, 450, 200, 0, {true, 0}},
      {"map: away from the column", PhonePageRow::Map, 1, 3, 200, 100, 0, {false, 0}},
      {"map: still up two frames on", PhonePageRow::Map, 0, 3, 450, 100, 2, {true, 1}},
      {"map: gone three frames on", PhonePageRow::Map, 0, 3, 450, 100, 3, {false, 0}},
      {"note: back on the first page", PhonePageRow::Note, 0, 3, 20, 50, 0, {true, 0}},
      {"note: back on the second page", PhonePageRow::Note, 1, 3, 20, 50, 0, {true, -1}},
      {"note: below the arrows", PhonePageRow::Note, 1, 3, 20, 100, 0, {false, 0}},
      {"note: on to the next page", PhonePageRow::Note, 1, 3, 440, 50, 0, {true, 1}},
      {"note: on from the last page", PhonePageRow::Note, 2, 3, 440, 50, 0, {true, 0}},
      {"note: between the arrows", PhonePageRow::Note, 1, 3, 240, 50, 0, {false, 0}},
      {"options has no arrows", PhonePageRow::Options, 0, 3, 450, 100, 0, {false, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    n += 1000;
    close_phone_pages();
    lay_map(uint8_t(c.at), c.count);
    lay_note(c.at, c.count);
    page_call(c.page, n, {UP});
    EXPECT_EQ(phone_arrow_at(harness.state(), n + c.ask, c.x, c.y), c.hit);
  }
}

TEST_F(PhoneArrowsTest, HoverAndSelectionRectangles) {
  // Passed in as the host's own rectangle. Getting it back means the phone leaves the choice to
  // the host, while `none` means that nothing is to be drawn.
  const SelectionRect host{1, 1, 2, 3, 4};
  const SelectionRect none{};
  struct Case {
    std::string name;
    PhonePageRow page;
    std::function<void()> lay;
    SelectionRect expected;
  };
  // Row tops follow 71 + 40 x row - scroll and rows are 36 high, so row 2 gives 151. Row 1 at
  // scroll 60 starts at 51 and ends at 87; cut off at 69, it keeps 18. On the map, x = 430 is left
  // of the arrow's edge at 434.35, so nothing is outlined.
  const std::vector<Case> cases = {
      {"list row 2 with scroll 0", PhonePageRow::Items, [&] { lay_list(2, 10, 0); }, {1, 51, 151, 372, 36}},
      {"list row 3 with scroll 0 is too low", PhonePageRow::Log, [&] { lay_list(3, 10, 0); }, none},
      {"list row 1 scrolled half out at the top", PhonePageRow::KeyItems, [&] { lay_list(1, 10, 60); },
       {1, 51, 69, 372, 18}},
      {"list with no selection", PhonePageRow::Items, [&] { lay_list(-1, 10, 0); }, none},
      {"list without its view", PhonePageRow::Items,
       [&] {
         lay_list(2, 10, 0);
         memory.write_u32(PAGE + 0x20, 0);
       },
       none},
      {"map: the arrow under the pointer", PhonePageRow::Map,
       [&] {
         lay_map(1, 3);
         set_pointer_state({1, 450, 200});
       },
       {1, 434.35f, 191.35f, 45.3f, 100.65f}},
      {"map: the up arrow", PhonePageRow::Map,
       [&] {
         lay_map(1, 3);
         set_pointer_state({1, 450, 100});
       },
       {1, 434.35f, 87.35f, 45.3f, 100.65f}},
      {"map: the pointer hidden", PhonePageRow::Map,
       [&] {
         lay_map(1, 3);
         set_pointer_state({0, 450, 100});
       },
       none},
      {"map: no arrow under the pointer", PhonePageRow::Map,
       [&] {
         lay_map(1, 3);
         set_pointer_state({1, 430, 100});
       },
       none},
      {"note: none", PhonePageRow::Note, [&] { lay_note(1, 3); }, none},
      {"confirm: the host's own", PhonePageRow::Confirm, [] {}, host},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    n += 1000;
    close_phone_pages();
    // Has to come after close_phone_pages(), which would reset the pointer that some cases set
    // here.
    c.lay();
    page_call(c.page, n, {UP});
    EXPECT_EQ(phone_selection_rect(harness.state(), n + 1, host), c.expected);
    // Once no page is up the host's rectangle stands.
    EXPECT_EQ(phone_selection_rect(harness.state(), n + 3, host), host);
  }
}

// Floor steps and the pan at the map's updates.
TEST_F(PhoneArrowsTest, MapFloorsAndPan) {
  harness.stand_in(FLOOR_UP, [this] {
    // Raises the floor as the game would. The log line is written from the floor read after the
    // call, so index 2 gives "floor 3 of 3".
    memory.write_u8(MAP + 0x84, memory.read_u8(MAP + 0x84) + 1);
    return StandInAnswer{};
  });
  harness.stand_in(FLOOR_DOWN);
  harness.stand_in(MAP_REFRESH);
  harness.stand_in(PAN, StandInAnswer{}, 1);
  lay_map(1, 3);
  page_call(PhonePageRow::Map, n, {OPENS});
  size_t lines = input_log_lines().size();
  size_t mark = harness.calls().size();

  screen_cells().phone_arrow_request.store(1);
  page_call(PhonePageRow::Map, n + 1, {UP});
  const std::vector<GuestCallRecord> up = calls_since(mark);
  ASSERT_EQ(up.size(), 2u);
  EXPECT_EQ(up[0].address, FLOOR_UP);
  EXPECT_EQ(up[0].r[0], MAP);
  EXPECT_EQ(up[1].address, MAP_REFRESH);
  EXPECT_EQ(up[1].r[0], PAGE);
  EXPECT_EQ(take_queued_ui_sounds(), std::vector<std::string>{"ui_select"});
  EXPECT_EQ(lines_since(lines), std::vector<std::string>{"map: floor 3 of 3"});

  // On the top floor the step is refused.
  mark = harness.calls().size();
  screen_cells().phone_arrow_request.store(1);
  // A step up from floor 2 would reach 3, which is not below the count of 3. The request is used
  // up all the same, so it does not repeat at the next update.
  page_call(PhonePageRow::Map, n + 2, {UP});
  EXPECT_TRUE(calls_since(mark).empty());
  EXPECT_EQ(take_queued_ui_sounds(), std::vector<std::string>{"ui_dud"});
  EXPECT_EQ(memory.read_u8(MAP + 0x84), 2);
  EXPECT_EQ(screen_cells().phone_arrow_request.load(), 0);

  // Panning at (1, 0) for one second in steps of 1/64 s sends 220 units,
  // 3 or 4 a frame; the first update after the page opened sends none.
  n += 1000;
  page_call(PhonePageRow::Map, n, {OPENS});
  mark = harness.calls().size();
  int32_t sum = 0;
  // 65 updates give 64 time steps, because the first has no earlier time to measure from. Each
  // step is worth 220 / 64 = 3.4375 units; the fraction has to be carried over, or 64 sends of 3
  // would reach just 192.
  for (int i = 0; i <= 64; ++i) {
    harness.set_now(10 + i / 64.0);
    map_pan().x.store(1);
    page_call(PhonePageRow::Map, n + uint64_t(i), {UP});
  }
  const std::vector<GuestCallRecord> pans = calls_since(mark);
  ASSERT_EQ(pans.size(), 64u);
  for (const GuestCallRecord& pan : pans) {
    EXPECT_EQ(pan.r[0], MAP);
    // The movement is passed by address: r1 points at the word on top of the stack, which is why
    // it is read from stack[0].
    EXPECT_EQ(pan.r[1], pan.sp);
    const int16_t dx = int16_t(pan.stack[0] & 0xFFFF);
    EXPECT_TRUE(dx == 3 || dx == 4) << dx;
    EXPECT_EQ(pan.stack[0] >> 16, 0u);
    sum += dx;
  }
  EXPECT_EQ(sum, 220);

  // A gap above 0.1 s counts as 0.1 s; the word packs (dy << 16) | dx.
  mark = harness.calls().size();
  // The last update was at 11 s, so the gap is 9 s. Cut to 0.1 s, it allows 220 x 0.1 = 22 units
  // at full tilt, where the full gap would jump by 1980.
  harness.set_now(20);
  map_pan().x.store(-0.5f);
  map_pan().y.store(-1);
  page_call(PhonePageRow::Map, n + 100, {UP});
  const std::vector<GuestCallRecord> jump = calls_since(mark);
  ASSERT_EQ(jump.size(), 1u);
  // -0.5 x 22 = -11 and -1 x 22 = -22.
  EXPECT_EQ(jump[0].stack[0], (uint32_t(uint16_t(-22)) << 16) | uint16_t(-11));
}

// Page steps at the note's updates; a refused step ends there.
TEST_F(PhoneArrowsTest, NotePageSteps) {
  harness.stand_in(NOTE_NEXT, [this] {
    memory.write_u16(PAGE + 0x1C, memory.read_u16(PAGE + 0x1C) + 1);
    return StandInAnswer{};
  });
  // This one leaves the page number alone, which is why the case that goes back from index 2 still
  // expects "page 3 of 3": the line reports the page found after the call.
  harness.stand_in(NOTE_PREVIOUS);
  struct Case {
    std::string name;
    bool pages;
    uint16_t current;
    int32_t step;
    std::vector<uint32_t> calls;
    std::vector<std::string> sounds;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"next page", true, 0, 1, {NOTE_NEXT}, {"ui_highlight"}, {"note: page 2 of 3"}},
      {"previous page", true, 2, -1, {NOTE_PREVIOUS}, {"ui_highlight"}, {"note: page 3 of 3"}},
      {"back from the first page", true, 0, -1, {}, {"ui_dud"}, {}},
      {"on from the last page", true, 2, 1, {}, {"ui_dud"}, {}},
      {"a note without pages", false, 0, 1, {}, {"ui_dud"}, {}},
      {"no step", true, 0, 0, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    n += 1000;
    close_phone_pages();
    lay_note(c.current, 3);
    // A null pointer at PAGE + 0x18 is a note without pages. The step must then be refused like
    // one past the end, without calling the game.
    if (!c.pages) memory.write_u32(PAGE + 0x18, 0);
    page_call(PhonePageRow::Note, n, {OPENS});
    const size_t lines = input_log_lines().size();
    const size_t mark = harness.calls().size();
    screen_cells().phone_arrow_request.store(c.step);
    page_call(PhonePageRow::Note, n + 1, {UP});
    EXPECT_EQ(addresses_since(mark), c.calls);
    for (const GuestCallRecord& call : calls_since(mark)) EXPECT_EQ(call.r[0], PAGE + 0x14);
    EXPECT_EQ(take_queued_ui_sounds(), c.sounds);
    EXPECT_EQ(lines_since(lines), c.lines);
    // Cleared in the refused cases too; otherwise the dud sound would play again at each update.
    EXPECT_EQ(screen_cells().phone_arrow_request.load(), 0);
  }
}

// The hints of the map and note pages, built from the badge pieces.
TEST_F(PhoneArrowsTest, ScreenPromptsForMapAndNote) {
  auto floor_panel = [](std::vector<OverlayCmd>& list, bool glyphs, bool up) {
    if (up) {
      floor_panel_items(list, glyphs, 110, 6, FloorKeys{"+", "RT"}, "up");
    } else {
      floor_panel_items(list, glyphs, 214, 4, FloorKeys{"-", "LT"}, "down");
    }
  };
  auto note_hint = [](std::vector<OverlayCmd>& list, bool glyphs, bool next) {
    // The two panels mirror each other about x = 240: the left one starts at 1.1, and the right
    // one ends at 434.9 + 44 = 478.9.
    const ScreenRect panel = next ? ScreenRect{434.9f, 49, 44, 40} : ScreenRect{1.1f, 49, 44, 40};
    hint_panel_items(list, panel);
    const GlyphSpec arrows{glyphs ? GlyphSpec::Kind::DPad : GlyphSpec::Kind::ArrowKeys, next ? "r" : "l", {}};
    keyboard_glyph_items(list, arrows, panel.x + 22, 62);
    centred_label_items(list, next ? "Next" : "Previous", panel.x + 22, 77);
  };
  auto counter = [](std::vector<OverlayCmd>& list, std::string text) {
    // Aligned to the right: the start is set back by the text's width, so the counter ends at x =
    // 422 however many digits it has.
    const float left = 422 - text_width(text, 16);
    list.push_back(GdiText{16, left, 259, Rgba{0.47f, 0.74f, 0.74f, 1}, std::move(text)});
  };
  struct Case {
    std::string name;
    PhonePageRow page;
    uint16_t at;
    uint16_t count;
    uint8_t glyph_style;
    std::function<void(std::vector<OverlayCmd>&, bool)> expected;
  };
  // The lists are compared in order, so the expected pieces must be pushed as the hints are drawn:
  // floor up before floor down, and previous before next before the counter. A single floor or
  // page leaves nothing to step to and so draws nothing.
  const std::vector<Case> cases = {
      {"map: ground floor of three", PhonePageRow::Map, 0, 3, 0,
       [&](auto& list, bool glyphs) { floor_panel(list, glyphs, true); }},
      {"map: middle floor", PhonePageRow::Map, 1, 3, 1,
       [&](auto& list, bool glyphs) {
         floor_panel(list, glyphs, true);
         floor_panel(list, glyphs, false);
       }},
      {"map: top floor", PhonePageRow::Map, 2, 3, 0, [&](auto& list, bool glyphs) { floor_panel(list, glyphs, false); }},
      {"map: one floor", PhonePageRow::Map, 0, 1, 0, [](auto&, bool) {}},
      {"note: first of three pages", PhonePageRow::Note, 0, 3, 0,
       [&](auto& list, bool glyphs) {
         note_hint(list, glyphs, true);
         counter(list, "1 / 3");
       }},
      {"note: middle page, glyphs", PhonePageRow::Note, 1, 3, 2,
       [&](auto& list, bool glyphs) {
         note_hint(list, glyphs, false);
         note_hint(list, glyphs, true);
         counter(list, "2 / 3");
       }},
      {"note: a one-page note", PhonePageRow::Note, 0, 1, 0, [](auto&, bool) {}},
      {"options: nothing", PhonePageRow::Options, 0, 3, 0, [](auto&, bool) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    n += 1000;
    close_phone_pages();
    lay_map(uint8_t(c.at), c.count);
    lay_note(c.at, c.count);
    page_call(c.page, n, {UP});
    std::vector<OverlayCmd> expected;
    // Style 0 stands for keyboard keys, and any other style draws controller glyphs.
    c.expected(expected, c.glyph_style != 0);
    EXPECT_EQ(push_screen_prompts(harness.state(), n + 1, c.glyph_style), expected);
    // Three frames after the page was last seen it no longer counts as up, the same limit the
    // arrows and the selection rectangle keep.
    EXPECT_TRUE(push_screen_prompts(harness.state(), n + 3, c.glyph_style).empty());
  }
}

}  // namespace
}  // namespace zuk::run
