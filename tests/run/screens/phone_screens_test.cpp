#include <cmath>
#include <map>
#include <utility>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "handler_input.h"
#include "input/bindings.h"
#include "input/input.h"
#include "input/navigation.h"
#include "input/phone_screens.h"
#include "input/screen_input.h"
#include "input/take_dead_screens.h"
#include "screen_harness.h"
#include "screens/phone.h"
#include "screens/screen_tracking.h"

namespace zuk::run {
namespace {

using test::hold;
using test::log_lines_since;
using test::RecordedTouch;
using test::ScreenHarness;

constexpr uint32_t KEY_A = 4, KEY_D = 7, KEY_E = 8, KEY_Q = 20, KEY_S = 22, KEY_W = 26;
constexpr uint32_t KEY_1 = 30, KEY_RETURN = 40, KEY_TAB = 43;
constexpr uint32_t KEY_MINUS = 45, KEY_EQUALS = 46, KEY_RIGHT_BRACKET = 48, KEY_SLASH = 56;
constexpr uint32_t KEY_RIGHT = 79, KEY_LEFT = 80, KEY_DOWN = 81;
constexpr uint32_t KEY_PAD_MINUS = 86, KEY_PAD_PLUS = 87;

// Hand-laid map for the pointer's hover test.
constexpr uint32_t MAP_PAGE = 0x430000;
constexpr uint32_t MAP_OBJECT = 0x431000;

const ScreenLayout& layout(std::string_view name) {
  const ScreenLayout* found = screen_layout(name);
  EXPECT_NE(found, nullptr) << name;
  return *found;
}

ScreenView view_of(std::string_view name) {
  ScreenView view;
  view.layout = &layout(name);
  return view;
}

// A list page whose game cursor is on `selected` of `count` rows.
ScreenView list_page(std::string_view name, std::optional<uint32_t> selected, uint32_t count) {
  ScreenView view = view_of(name);
  PhonePageState page;
  page.page = name == "phone: log" ? PhonePageRow::Log : PhonePageRow::Items;
  page.selected = selected;
  page.row_count = count;
  view.page = page;
  view.source = ItemSource::PhonePage;
  return view;
}

int32_t take_page_request() { return screen_cells().phone_page_request.exchange(0); }
int32_t take_arrow_request() { return screen_cells().phone_arrow_request.exchange(0); }

// What the dispatcher does with the analog latches before each frame.
void release_latches(InputState& state) {
  if (state.triggers.left <= TRIGGER_RELEASED) state.left_trigger_latch = false;
  if (state.triggers.right <= TRIGGER_RELEASED) state.right_trigger_latch = false;
  if (std::hypot(state.left_stick.x, state.left_stick.y) < STICK_ACTIVE) state.stick_latch = false;
}

class PhoneScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pan and the pointer are written before each look.
    take_page_request();
    take_arrow_request();
    ASSERT_LT(input_log_lines().size(), 100u) << "the log keeps 120 lines for the whole program";
    log_from_ = input_log_lines().size();
  }
  void TearDown() override {
    set_key_for_scancode({});
    for (PhonePage& page : phone_pages()) {
      page.stamp.store(0);
      page.page.store(0);
    }
  }

  std::vector<std::string> new_lines() {
    std::vector<std::string> lines = log_lines_since(log_from_);
    log_from_ = input_log_lines().size();
    return lines;
  }

  // The finger-6 changes since `from`, turned back into logical points.
  std::vector<PendingTap> taps_since(size_t from) const {
    std::vector<PendingTap> out;
    const std::vector<RecordedTouch>& touches = harness_.touches();
    for (size_t i = from; i < touches.size(); ++i) {
      EXPECT_EQ(touches[i].finger, 6u);
      out.push_back({0, uint32_t(touches[i].phase), touches[i].y, 320 - touches[i].x});
    }
    return out;
  }

  ScreenHarness harness_;
  Cpu cpu_ = harness_.cpu();
  InputState state_;
  size_t log_from_ = 0;
};

// The phone entered from no screen, the map entered or left: everything
// held must be let go, triggers beyond 0.4 and a stick out of its dead zone
// too. Moving between other phone pages changes nothing.
TEST_F(PhoneScreens, EnteringAndLeavingLatchWhatIsHeld) {
  struct Case {
    std::string name;
    const char* previous;
    const char* next;
    bool latches;
  };
  const std::vector<Case> cases = {
      {"phone from no screen", nullptr, "phone: items", true},
      {"map from the items", "phone: items", "phone: map", true},
      {"map from no screen", nullptr, "phone: map", true},
      {"items from the map", "phone: map", "phone: items", true},
      {"gameplay from the map", "phone: map", nullptr, true},
      {"items to item actions", "phone: items", "phone: item actions", false},
      {"a phone page from the title", "title", "phone: options", false},
      {"a menu from no screen", nullptr, "options", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputState state;
    state.held_keys = {KEY_TAB, KEY_RIGHT};
    state.held_buttons = {BUTTON_A};
    state.triggers = {0.6f, 0.41f};
    state.left_stick = {0.2f, 0.2f};
    note_phone_screen_change(state, c.previous ? &layout(c.previous) : nullptr, c.next ? &layout(c.next) : nullptr);
    EXPECT_EQ(state.suppressed_keys.size(), c.latches ? 2u : 0u);
    EXPECT_EQ(state.suppressed_buttons.size(), c.latches ? 1u : 0u);
    EXPECT_EQ(state.left_trigger_latch, c.latches);
    EXPECT_EQ(state.right_trigger_latch, c.latches);
    EXPECT_EQ(state.stick_latch, c.latches);
  }
  // Triggers at 0.4 and a centred stick are free at once.
  InputState state;
  state.triggers = {0.4f, 0};
  state.left_stick = {0.1f, 0.2f};
  state.left_trigger_latch = state.stick_latch = true;
  note_phone_screen_change(state, nullptr, &layout("phone: map"));
  EXPECT_FALSE(state.left_trigger_latch);
  EXPECT_FALSE(state.stick_latch);
}

// The map opened with the left trigger at 0.6: no floor down until the
// trigger came back to 0.4 or below and goes beyond 0.5 again; once per
// pull.
TEST_F(PhoneScreens, TheTriggerHeldIntoTheMapWaitsForARelease) {
  state_.triggers.left = 0.6f;
  note_phone_screen_change(state_, nullptr, &layout("phone: map"));
  const ScreenView map = view_of("phone: map");
  struct Frame {
    float left;
    int32_t request;
  };
  const Frame frames[] = {{0.6f, 0}, {0.45f, 0}, {0.55f, 0}, {0.4f, 0}, {0.6f, -1},
                          {0.9f, 0}, {0.3f, 0},  {0.51f, -1}, {0.5f, 0}};
  uint64_t frame = 40;
  for (const Frame& f : frames) {
    SCOPED_TRACE(testing::Message() << "left trigger " << f.left << " at frame " << frame);
    state_.triggers.left = f.left;
    release_latches(state_);
    EXPECT_TRUE(phone_floor_and_note(state_, map, frame));
    EXPECT_EQ(take_arrow_request(), f.request);
    ++frame;
  }
  EXPECT_EQ(new_lines(), (std::vector<std::string>{"menu: floor down, frame 44", "menu: floor down, frame 47"}));
  // The right trigger raises the floor the same way.
  state_.triggers = {0, 0.8f};
  state_.pointer_shown = true;
  phone_floor_and_note(state_, map, 60);
  EXPECT_EQ(take_arrow_request(), 1);
  EXPECT_FALSE(state_.pointer_shown);
  EXPECT_EQ(new_lines(), (std::vector<std::string>{"menu: floor up, frame 60"}));
}

// The floor keys follow the keyboard layout: on a German one the key that
// types "+" is not the = key, and still raises the floor.
TEST_F(PhoneScreens, FloorKeysFollowTheKeyboardLayout) {
  using Layout = std::map<uint32_t, uint32_t>;
  const Layout us = {{KEY_MINUS, '-'}, {KEY_EQUALS, '='}, {KEY_RIGHT_BRACKET, ']'}, {KEY_SLASH, '/'}, {KEY_1, '1'}};
  // Its - key types sharp s and its = key the acute accent.
  const Layout german = {
      {KEY_MINUS, 0xDF}, {KEY_EQUALS, 0xB4}, {KEY_RIGHT_BRACKET, '+'}, {KEY_SLASH, '-'}, {KEY_1, '1'}};
  const Layout swapped = {{KEY_MINUS, '='}, {KEY_EQUALS, '-'}};
  const Layout none = {};
  struct Case {
    std::string name;
    const Layout* keys;
    uint32_t key;
    int32_t request;
  };
  const std::vector<Case> cases = {
      {"US =", &us, KEY_EQUALS, 1},
      {"US -", &us, KEY_MINUS, -1},
      {"US keypad +", &us, KEY_PAD_PLUS, 1},
      {"US keypad -", &us, KEY_PAD_MINUS, -1},
      {"US ]", &us, KEY_RIGHT_BRACKET, 0},
      {"German +", &german, KEY_RIGHT_BRACKET, 1},
      {"German -", &german, KEY_SLASH, -1},
      {"German sharp s on the - key", &german, KEY_MINUS, -1},
      {"German accent on the = key", &german, KEY_EQUALS, 1},
      {"German 1", &german, KEY_1, 0},
      {"the = key typing -", &swapped, KEY_EQUALS, -1},
      {"the - key typing =", &swapped, KEY_MINUS, 1},
      {"no layout: the = key", &none, KEY_EQUALS, 1},
      {"no layout: ]", &none, KEY_RIGHT_BRACKET, 0},
  };
  const ScreenView map = view_of("phone: map");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_key_for_scancode([keys = c.keys](uint32_t scancode) -> uint32_t {
      const auto found = keys->find(scancode);
      return found == keys->end() ? 0 : found->second;
    });
    InputState state;
    hold(state, {c.key});
    phone_floor_and_note(state, map, 70);
    EXPECT_EQ(take_arrow_request(), c.request);
    // Held on, the key does not step again.
    hold(state, {c.key});
    phone_floor_and_note(state, map, 71);
    EXPECT_EQ(take_arrow_request(), 0);
  }
  // A key held into the map is suppressed there.
  set_key_for_scancode({});
  InputState state;
  hold(state, {KEY_PAD_PLUS});
  state.suppressed_keys = {KEY_PAD_PLUS};
  phone_floor_and_note(state, map, 72);
  EXPECT_EQ(take_arrow_request(), 0);
}

// The note page turns once per push of left or right, and with the page
// keys; other screens are left to the menu.
TEST_F(PhoneScreens, TheNotePageTurnsOncePerPush) {
  const ScreenView note = view_of("phone: note");
  struct Frame {
    std::vector<uint32_t> keys;
    int32_t request;
  };
  const Frame frames[] = {
      {{KEY_RIGHT}, 1}, {{KEY_RIGHT}, 0}, {{KEY_RIGHT}, 0}, {{}, 0},        {{KEY_D}, 1},
      {{}, 0},          {{KEY_LEFT}, -1}, {{KEY_LEFT}, 0},  {{KEY_Q}, -1},   {{KEY_Q}, 0},
      {{KEY_E}, 1},     {{}, 0},          {{KEY_S}, 0},     {{KEY_A}, -1},
  };
  uint64_t frame = 80;
  for (const Frame& f : frames) {
    SCOPED_TRACE(testing::Message() << "frame " << frame);
    hold(state_, f.keys);
    EXPECT_TRUE(phone_floor_and_note(state_, note, frame));
    EXPECT_EQ(take_arrow_request(), f.request);
    ++frame;
  }
  const std::vector<std::string> lines = new_lines();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "menu: note page up, frame 80");
  EXPECT_EQ(lines[2], "menu: note page down, frame 86");

  hold(state_, {KEY_Q});
  for (const char* other : {"phone: items", "phone: options", "title"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(phone_floor_and_note(state_, view_of(other), 100));
    EXPECT_EQ(take_arrow_request(), 0);
  }
  EXPECT_FALSE(phone_floor_and_note(state_, ScreenView{}, 100));
}

// Holding down on the items page: one request at once, then repeats after
// 0.22 s and every 0.055 s while the cursor can still go down; none of it
// is a dud while the list has rows.
TEST_F(PhoneScreens, HoldingDownOnTheItemsPage) {
  ScreenView items = list_page("phone: items", 0, 3);
  hold(state_, {KEY_DOWN});
  struct Frame {
    double now;
    int32_t request;
  };
  const Frame frames[] = {{1.0, 1}, {1.1, 0}, {1.22, 1}, {1.25, 0}, {1.275, 0}, {1.33, 0}};
  uint64_t frame = 200;
  for (const Frame& f : frames) {
    SCOPED_TRACE(testing::Message() << "at " << f.now);
    const NavStep step = timed_menu_direction(state_, f.now);
    EXPECT_TRUE(phone_list_step(state_, items, step, frame++));
    const int32_t request = take_page_request();
    EXPECT_EQ(request, f.request);
    // The hook moves the game's cursor.
    if (request > 0) ++*items.page->selected;
  }
  EXPECT_EQ(*items.page->selected, 2u);
  EXPECT_EQ(new_lines(), (std::vector<std::string>{"menu: items down, frame 200", "menu: items down, frame 202"}));

  struct Press {
    std::string name;
    ScreenView view;
    uint32_t key;
    bool repeat;
    int32_t request;
    bool no_dud;
  };
  const std::vector<Press> presses = {
      {"up from the top, new", list_page("phone: log", 0, 5), KEY_W, false, -1, true},
      {"up from the top, repeat", list_page("phone: log", 0, 5), KEY_W, true, 0, true},
      {"up from row 2, repeat", list_page("phone: log", 2, 5), KEY_W, true, -1, true},
      {"down with no row chosen yet, repeat", list_page("phone: key items", std::nullopt, 5), KEY_S, true, 1, true},
      {"down on an empty list, new", list_page("phone: items", std::nullopt, 0), KEY_S, false, 1, false},
      {"down on an empty list, repeat", list_page("phone: items", std::nullopt, 0), KEY_S, true, 0, false},
      {"down with no page state", view_of("phone: items"), KEY_S, false, 1, false},
      {"right on a list", list_page("phone: items", 0, 5), KEY_RIGHT, false, 0, false},
      {"down on another page", view_of("phone: options"), KEY_S, false, 0, false},
  };
  for (const Press& p : presses) {
    SCOPED_TRACE(p.name);
    InputState state;
    hold(state, {p.key});
    NavStep step = timed_menu_direction(state, 5.0);
    if (p.repeat) step = timed_menu_direction(state, 5.3);
    ASSERT_TRUE(step.acts);
    EXPECT_EQ(phone_list_step(state, p.view, step, 300), p.no_dud);
    EXPECT_EQ(take_page_request(), p.request);
  }
}

// Three wheel notches in one frame move the list one row; the held arrow
// repeats while the pointer stays on it and the list can move that way.
TEST_F(PhoneScreens, WheelAndHeldArrowsOnTheLists) {
  struct Wheel {
    std::string name;
    int32_t wheel;
    std::optional<uint32_t> selected;
    int32_t request;
  };
  const std::vector<Wheel> wheels = {
      {"three notches down", -3, 1, 1},  {"two notches up", 2, 1, -1}, {"up at the top", 1, 0, 0},
      {"down at the bottom", -1, 3, 0},  {"no notches", 0, 1, 0},
  };
  for (const Wheel& w : wheels) {
    SCOPED_TRACE(w.name);
    InputState state;
    state.wheel = w.wheel;
    phone_list_arrows(state, list_page("phone: log", w.selected, 4), 1.0);
    EXPECT_EQ(take_page_request(), w.request);
    EXPECT_EQ(state.wheel, 0);
  }

  ScreenView items = list_page("phone: items", 1, 4);
  state_.page_repeat = PageRepeat{1, 1.22};
  state_.pointer = {1, 60, 200};
  struct Frame {
    double now;
    XY pointer;
    int32_t request;
  };
  const Frame frames[] = {
      {1.1, {60, 200}, 0},  {1.22, {60, 200}, 1}, {1.25, {60, 200}, 0},
      {1.3, {60, 100}, 0},  {1.31, {60, 60}, 0},  {1.32, {60, 194}, 1},
      {1.4, {60, 194}, 0},
  };
  for (const Frame& f : frames) {
    SCOPED_TRACE(testing::Message() << "at " << f.now);
    state_.pointer.x = f.pointer.x;
    state_.pointer.y = f.pointer.y;
    phone_list_arrows(state_, items, f.now);
    const int32_t request = take_page_request();
    EXPECT_EQ(request, f.request);
    if (request > 0) ++*items.page->selected;
  }
  ASSERT_TRUE(state_.page_repeat);
  phone_list_arrows(state_, view_of("phone: map"), 2.0);
  EXPECT_FALSE(state_.page_repeat);
}

// The map's pan: keys and D-pad give a vector of length 1, else the left
// stick past its dead zone, rescaled; nothing off the map.
TEST_F(PhoneScreens, MapPanFromKeysOrTheStick) {
  constexpr float D = 0.70710678f;
  struct Case {
    std::string name;
    std::vector<uint32_t> keys;
    std::vector<uint32_t> buttons;
    XY stick;
    bool stick_latch;
    XY pan;
  };
  const std::vector<Case> cases = {
      {"right arrow", {KEY_RIGHT}, {}, {}, false, {1, 0}},
      {"right and down", {KEY_RIGHT, KEY_DOWN}, {}, {}, false, {D, D}},
      {"W and A", {KEY_W, KEY_A}, {}, {}, false, {-D, -D}},
      {"D-pad up and left", {}, {BUTTON_DPAD_UP, BUTTON_DPAD_LEFT}, {}, false, {-D, -D}},
      {"keys before the stick", {KEY_S}, {}, {0.9f, 0}, false, {0, 1}},
      {"opposite keys leave the stick", {KEY_LEFT, KEY_D}, {}, {0, -0.5f}, false, {0, -0.5f}},
      {"stick in its dead zone", {}, {}, {0.2f, 0.1f}, false, {0, 0}},
      {"stick at 0.5", {}, {}, {0.5f, 0}, false, {0.5f, 0}},
      {"stick at 0.3 diagonally", {}, {}, {0.18f, 0.24f}, false, {0.06f, 0.08f}},
      {"stick at full tilt", {}, {}, {0.6f, -0.8f}, false, {0.6f, -0.8f}},
      {"stick beyond 1", {}, {}, {2, 0}, false, {1, 0}},
      {"latched stick", {}, {}, {0.9f, 0}, true, {0, 0}},
  };
  const ScreenView map = view_of("phone: map");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputState state;
    hold(state, c.keys, c.buttons, c.stick);
    state.stick_latch = c.stick_latch;
    phone_map_frame(state, map);
    EXPECT_NEAR(map_pan().x.load(), c.pan.x, 1e-5f);
    EXPECT_NEAR(map_pan().y.load(), c.pan.y, 1e-5f);
  }
  InputState state;
  hold(state, {KEY_RIGHT}, {}, {0.9f, 0});
  for (const ScreenView& other : {view_of("phone: items"), view_of("options"), ScreenView{}}) {
    phone_map_frame(state, map);
    ASSERT_EQ(map_pan().x.load(), 1.0f);
    phone_map_frame(state, other);
    EXPECT_EQ(map_pan().x.load(), 0.0f);
    EXPECT_EQ(map_pan().y.load(), 0.0f);
  }
}

// The pointer reaches the map's arrows only while it is shown on the map.
TEST_F(PhoneScreens, ThePointerIsPublishedForTheMap) {
  const GuestMemory& memory = harness_.memory();
  memory.write_u32(MAP_PAGE + 0x08, MAP_OBJECT);
  memory.write_u8(MAP_OBJECT + 0x84, 0);
  memory.write_u32(MAP_OBJECT + 0x90, 3);
  constexpr uint64_t frame = 9'000'000;
  PhonePage& row = phone_pages()[size_t(PhonePageRow::Map)];
  row.stamp.store(frame + 1);
  row.page.store(MAP_PAGE);
  const ScreenRect up_arrow{434.35f, 87.35f, 45.3f, 100.65f};

  state_.pointer = {1, 450, 100};
  state_.pointer_shown = true;
  phone_map_frame(state_, view_of("phone: map"));
  EXPECT_EQ(phone_arrow_hover_rect(harness_.state(), frame), std::optional<ScreenRect>(up_arrow));
  state_.pointer_shown = false;
  phone_map_frame(state_, view_of("phone: map"));
  EXPECT_FALSE(phone_arrow_hover_rect(harness_.state(), frame));
  state_.pointer_shown = true;
  phone_map_frame(state_, view_of("phone: note"));
  EXPECT_FALSE(phone_arrow_hover_rect(harness_.state(), frame));
  state_.pointer.set = 0;
  phone_map_frame(state_, view_of("phone: map"));
  EXPECT_FALSE(phone_arrow_hover_rect(harness_.state(), frame));
}

// Tab on the item actions taps "close" at (22, 300); when the phone then
// shows the items page, its "close" is tapped too, until no phone page is
// up.
TEST_F(PhoneScreens, TheCloseChainShutsThePhoneLevelByLevel) {
  const size_t touches_from = harness_.touches().size();
  auto run = [&](const ScreenView& view, uint64_t frame) {
    harness_.set_frame(frame);
    phone_shut(state_, view, frame);
    ASSERT_TRUE(perform_due_taps(harness_.state(), cpu_, state_, frame));
  };
  const ScreenView actions = view_of("phone: item actions");
  const ScreenView items = list_page("phone: items", 0, 3);
  hold(state_, {KEY_TAB});
  run(actions, 100);
  EXPECT_EQ(new_lines(), (std::vector<std::string>{"menu: close the phone, frame 100"}));
  // Tab held on is one press.
  for (uint64_t f = 101; f <= 110; ++f) run(actions, f);
  for (uint64_t f = 111; f <= 120; ++f) run(items, f);
  ASSERT_TRUE(state_.shut_pending);
  EXPECT_EQ(state_.shut_pending->screen_name, "phone: items");
  EXPECT_EQ(state_.shut_pending->frame, 111u);
  run(ScreenView{}, 121);
  EXPECT_FALSE(state_.shut_pending);
  EXPECT_TRUE(new_lines().empty());

  const std::vector<PendingTap> taps = taps_since(touches_from);
  ASSERT_EQ(taps.size(), 4u);
  const uint32_t phases[] = {uint32_t(TouchPhase::Began), uint32_t(TouchPhase::Ended)};
  for (size_t i = 0; i < taps.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(taps[i].phase, phases[i % 2]);
    EXPECT_NEAR(taps[i].x, 22, 1e-3f);
    EXPECT_NEAR(taps[i].y, 300, 1e-3f);
  }
}

// The chain waits for a queued tap and gives up 120 frames after its last
// step; on pages with page buttons Tab is no close key of its own.
TEST_F(PhoneScreens, TheCloseChainWaitsAndGivesUp) {
  const ScreenView items = list_page("phone: items", 0, 3);
  state_.shut_pending = ShutPending{"phone: item actions", 500};
  state_.pending_taps = {{600, uint32_t(TouchPhase::Ended), 1, 1}};
  phone_shut(state_, items, 501);
  EXPECT_EQ(state_.pending_taps.size(), 1u);
  EXPECT_EQ(state_.shut_pending->screen_name, "phone: item actions");
  state_.pending_taps.clear();
  phone_shut(state_, items, 502);
  ASSERT_EQ(state_.pending_taps.size(), 2u);
  EXPECT_EQ(state_.shut_pending->screen_name, "phone: items");

  state_.pending_taps.clear();
  phone_shut(state_, items, 622);
  ASSERT_TRUE(state_.shut_pending);
  phone_shut(state_, view_of("phone: confirm"), 623);
  EXPECT_FALSE(state_.shut_pending);
  EXPECT_TRUE(state_.pending_taps.empty());

  for (const char* paged : {"phone: items", "phone: map", "phone: options"}) {
    SCOPED_TRACE(paged);
    InputState state;
    hold(state, {KEY_TAB}, {BUTTON_START});
    phone_shut(state, view_of(paged), 700);
    EXPECT_FALSE(state.shut_pending);
    EXPECT_TRUE(state.pending_taps.empty());
  }
  // Start and Y close the panels too; Return does not.
  struct Press {
    std::string name;
    std::vector<uint32_t> keys;
    std::vector<uint32_t> buttons;
    bool shuts;
  };
  const std::vector<Press> presses = {
      {"Start", {}, {BUTTON_START}, true}, {"Y", {}, {BUTTON_Y}, true}, {"Return", {KEY_RETURN}, {}, false}};
  for (const Press& p : presses) {
    SCOPED_TRACE(p.name);
    InputState state;
    hold(state, p.keys, p.buttons);
    phone_shut(state, view_of("phone: note"), 710);
    EXPECT_EQ(state.pending_taps.size(), p.shuts ? 2u : 0u);
  }
  EXPECT_EQ(new_lines(), (std::vector<std::string>{"menu: close the phone, frame 710", "menu: close the phone, frame 710"}));
}

// The Switch family closes the phone with X where others press Y.
TEST(DeviceSwitchEnv, ThePhoneClosesWithX) {
  const ScreenView actions = view_of("phone: item actions");
  InputState state;
  hold(state, {}, {BUTTON_Y});
  phone_shut(state, actions, 10);
  EXPECT_TRUE(state.pending_taps.empty());
  hold(state, {}, {BUTTON_X});
  phone_shut(state, actions, 11);
  EXPECT_EQ(state.pending_taps.size(), 2u);
}

}  // namespace
}  // namespace zuk::run
