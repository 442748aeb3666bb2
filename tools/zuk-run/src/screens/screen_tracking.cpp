/*
 * Decides which game screen is up from stamps left when known game functions run.
 * stamp_watched_functions writes frame + 1 into a fixed table of watched functions, while screens
 * tracked through presence records report themselves in NativeScreens. current_screen combines
 * both sources by rank and answers with a pointer into one constant array of layouts, so layouts
 * can be compared by address. The radio and any-screen queries read the same records with tighter
 * time limits. The table, the kept object, the native records and the request cells are function
 * or file statics that live as long as the program and go back to their start state together in
 * reset_screen_tracking_records.
 */
#include "screens/screen_tracking.h"

#include <algorithm>
#include <array>

#include "common/fatal.h"
#include "core/record_reset.h"
#include "screens/list_menus.h"
#include "screens/phone.h"
#include "screens/screen_addresses.h"
#include "screens/screen_overlays.h"
#include "screens/screen_records.h"

namespace zuk::run {

namespace {

// Builds an item without a tap point, so a tap goes to the middle of the rectangle: "back" at (4,
// 275), 40 by 40, is tapped at (24, 295).
constexpr ScreenItem item(std::string_view label, float x, float y, float w, float h,
                          uint8_t bit = ALWAYS_AVAILABLE) {
  return ScreenItem{label, x, y, w, h, std::nullopt, bit};
}

// Rows whose tap must miss the middle. The SFX Volume row of the settings runs from x 56 to 424,
// so its centre would be x 240, but the tap lands at x 120; y 115 is still the row's middle, 98 +
// 17.
constexpr ScreenItem slider_row(std::string_view label, float x, float y, float w, float h, float tap_x,
                                float tap_y) {
  return ScreenItem{label, x, y, w, h, TapPoint{tap_x, tap_y}, ALWAYS_AVAILABLE};
}

constexpr ScreenItem BACK = item("back", 4, 275, 40, 40);
constexpr ScreenItem PHONE_PREVIOUS = item("previous page", 0, 0, 44, 44);
constexpr ScreenItem PHONE_NEXT = item("next page", 436, 0, 44, 44);
constexpr ScreenItem PHONE_CLOSE = item("close", 0, 278, 44, 44);

// The last argument of an item is its bit in the row flags. The number is shared between screens:
// bit 1 governs LOAD GAME here and Delete Save Data in the options, so both rows come and go
// together.
constexpr ScreenItem TITLE_ITEMS[] = {
    item("CONTINUE", 130, 80, 220, 36, 0), item("NEW GAME", 130, 120, 220, 36),
    item("LOAD GAME", 130, 160, 220, 36, 1), item("OPTIONS", 130, 200, 220, 36),
    item("EXTRAS", 130, 240, 220, 36),
};
constexpr ScreenItem DIFFICULTY_ITEMS[] = {
    item("Easy", 140, 146, 200, 36), item("Normal", 140, 186, 200, 36), item("Professional", 140, 226, 200, 36)};
constexpr ScreenItem OPTIONS_ITEMS[] = {
    item("Settings", 130, 106, 220, 36),           item("Language", 130, 147, 220, 36),
    item("Get more", 130, 187, 220, 36),           item("Delete High Scores", 130, 226, 220, 36),
    item("Delete Save Data", 130, 267, 220, 36, 1),
};
constexpr ScreenItem EXTRAS_ITEMS[] = {item("Mercenary", 130, 147, 220, 36, 2),
                                       item("High scores", 130, 187, 220, 36, 3), item("About", 130, 226, 220, 36)};
constexpr ScreenItem SETTINGS_ITEMS[] = {
    slider_row("SFX Volume", 56, 98, 368, 34, 120, 115),
    slider_row("Music Volume", 56, 134, 368, 35, 120, 151.5f),
    slider_row("Brightness", 56, 171, 368, 35, 120, 188.5f),
    slider_row("Invert Y-Axis", 56, 208, 368, 35, 360, 225.5f),
    slider_row("Mirror Controls", 56, 245, 368, 35, 360, 262.5f),
    item("Restore to Default", 56, 282, 368, 35),
};
constexpr ScreenItem LANGUAGE_ITEMS[] = {
    item("English", 130, 74, 220, 34),  item("Francais", 130, 113, 220, 34),
    item("Italiano", 130, 153, 220, 34), item("Deutsch", 130, 193, 220, 34),
    item("Espanol", 130, 233, 220, 34), item("Restore to Default", 130, 273, 220, 34),
};
constexpr ScreenItem CONFIRM_ITEMS[] = {item("Yes", 130, 153.5f, 220, 36), item("No", 130, 193.5f, 220, 36)};
// A single rectangle serves the items, log and key items pages alike; it does not describe how
// many entries a list holds.
constexpr ScreenItem PHONE_LIST_ITEMS[] = {item("item", 51, 116, 372, 36)};
constexpr ScreenItem PHONE_OPTIONS_ITEMS[] = {
    item("Settings", 50, 89, 380, 38), item("Delete High Scores", 50, 129, 380, 38),
    item("End game", 50, 169, 380, 38), item("Quit game", 50, 209, 380, 38),
    item("Resume game", 50, 249, 380, 38),
};
constexpr ScreenItem PHONE_SETTINGS_ITEMS[] = {
    slider_row("SFX Volume", 50, 69, 380, 38, 120, 88),
    slider_row("Music Volume", 50, 109, 380, 38, 120, 128),
    slider_row("Brightness", 50, 149, 380, 38, 120, 168),
    slider_row("Invert Y-Axis", 50, 189, 380, 38, 360, 208),
    slider_row("Mirror Controls", 50, 229, 380, 38, 360, 248),
    item("Restore to Default", 50, 269, 380, 38),
};
constexpr ScreenItem PHONE_ACTION_ITEMS[] = {item("row 1", 58, 71, 364, 38), item("row 2", 58, 111, 364, 38),
                                             item("row 3", 58, 151, 364, 38), item("row 4", 58, 191, 364, 38)};
constexpr ScreenItem PHONE_CONFIRM_ITEMS[] = {item("row 1", 58, 121, 364, 38), item("row 2", 58, 161, 364, 38)};
// Used twice in the case-full layout, as its one row and as its back button, so both ways of
// leaving press the same spot.
constexpr ScreenItem CASE_FULL_OK = item("OK", 399, 239, 72, 72);
constexpr ScreenItem CASE_FULL_ITEMS[] = {CASE_FULL_OK};

constexpr ScreenLayout menu(std::string_view name, std::span<const ScreenItem> items = {}, bool sliders = false) {
  return ScreenLayout{name, items, std::nullopt, std::nullopt, BACK, std::nullopt, ScreenKind::Menu, sliders};
}

// Phone pages carry the previous and next buttons; the panels built by phone_panel have just the
// close button.
constexpr ScreenLayout phone_page(std::string_view name, std::span<const ScreenItem> items = {}) {
  return ScreenLayout{name, items, PHONE_PREVIOUS, PHONE_NEXT, PHONE_CLOSE, std::nullopt, ScreenKind::Menu, false};
}

constexpr ScreenLayout phone_panel(std::string_view name, std::span<const ScreenItem> items = {},
                                   bool sliders = false) {
  return ScreenLayout{name, items, std::nullopt, std::nullopt, PHONE_CLOSE, std::nullopt, ScreenKind::Menu, sliders};
}

// For screens that offer the input side no fixed rectangles at all; the kind alone tells it what
// is up.
constexpr ScreenLayout bare(std::string_view name, ScreenKind kind) {
  return ScreenLayout{name, {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, kind, false};
}

// The size must equal the number of records: a larger one would compile and leave nameless records
// at the end. Names must stay unique, because screen_layout returns the first match. Story gives
// the same button as back and extra, while radio has two different ones, skip and next.
const std::array<ScreenLayout, 46> LAYOUTS = {{
    {"title", TITLE_ITEMS, std::nullopt, std::nullopt, std::nullopt, std::nullopt, ScreenKind::Title, false},
    menu("difficulty", DIFFICULTY_ITEMS),
    {"story", {}, std::nullopt, std::nullopt, item("skip", 405, 15, 60, 60), item("skip", 405, 15, 60, 60),
     ScreenKind::Story, false},
    {"radio", {}, std::nullopt, std::nullopt, item("skip", 2, 280, 40, 40), item("next", 435, 280, 40, 40),
     ScreenKind::Radio, false},
    menu("options", OPTIONS_ITEMS),
    menu("extras", EXTRAS_ITEMS),
    menu("settings", SETTINGS_ITEMS, true),
    menu("language", LANGUAGE_ITEMS),
    menu("about"),
    menu("confirm", CONFIRM_ITEMS),
    phone_page("phone: map"),
    phone_page("phone: items", PHONE_LIST_ITEMS),
    phone_page("phone: log", PHONE_LIST_ITEMS),
    phone_page("phone: key items", PHONE_LIST_ITEMS),
    phone_page("phone: options", PHONE_OPTIONS_ITEMS),
    phone_panel("phone: settings", PHONE_SETTINGS_ITEMS, true),
    phone_panel("phone: item actions", PHONE_ACTION_ITEMS),
    phone_panel("phone: examine"),
    phone_panel("phone: confirm", PHONE_CONFIRM_ITEMS),
    phone_panel("phone: note"),
    menu("load game"),
    menu("save list"),
    menu("mercenary: stage"),
    menu("mercenary: weapons"),
    menu("high scores"),
    menu("story scores"),
    menu("story score"),
    menu("mercenary scores"),
    {"credits", {}, std::nullopt, std::nullopt, item("skip", 4, 275, 40, 40), std::nullopt, ScreenKind::Credits,
     false},
    {"unlocked", {}, std::nullopt, std::nullopt, std::nullopt, item("continue", 4, 275, 40, 40), ScreenKind::Unlock,
     false},
    {"carried over", {}, std::nullopt, std::nullopt, std::nullopt, item("continue", 4, 275, 40, 40),
     ScreenKind::Unlock, false},
    bare("merchant: menu", ScreenKind::NativeControls),
    bare("merchant: buy", ScreenKind::NativeControls),
    bare("merchant: sell", ScreenKind::NativeControls),
    bare("merchant: weapons", ScreenKind::NativeControls),
    bare("merchant: upgrades", ScreenKind::NativeControls),
    bare("merchant: question", ScreenKind::NativeControls),
    bare("merchant: message", ScreenKind::NativeControls),
    bare("keypad", ScreenKind::NativeControls),
    bare("memo", ScreenKind::NativeControls),
    bare("chapter end", ScreenKind::NativeControls),
    bare("message", ScreenKind::NativeControls),
    bare("take", ScreenKind::Take),
    bare("dead", ScreenKind::Dead),
    bare("results", ScreenKind::Results),
    {"case full", CASE_FULL_ITEMS, std::nullopt, std::nullopt, CASE_FULL_OK, std::nullopt, ScreenKind::Menu, false},
}};

// Known names only: a misspelt one must not pass for "none".
const ScreenLayout& named(std::string_view name) {
  const ScreenLayout* layout = screen_layout(name);
  if (!layout) fatal("unknown screen layout");
  return *layout;
}

// These two counts cut WATCHED_ROWS into its groups by position: rows 0 to 4 are plain, 5 to 8 are
// phone watches and the rest are watched screens. Adding a row to one of the first two groups
// means changing its count too, or a neighbour slips into the wrong group.
constexpr size_t PLAIN_COUNT = 5;
constexpr size_t PHONE_COUNT = 4;

struct WatchedRow {
  uint32_t function;
  // Empty for the plain watches, otherwise the name of a record in LAYOUTS.
  std::string_view layout;
};

// Table order: the plain watches, the phone watches, the watched screens.
constexpr WatchedRow WATCHED_ROWS[] = {
    {WATCHED_E4B00, {}},       {WATCHED_A9728, {}},      {WATCHED_A974C, {}},
    {ACTION_PANEL_FUNCTION, {}}, {ACTION_SCREEN_FUNCTION, {}},
    {0xDF6D4, "phone: map"},   {0xD3A38, "phone: items"}, {0x7B0B4, "phone: log"},
    {0xF55BE, "phone: options"}, {0xAEE70, "title"},     {0xBCED0, "difficulty"},
    {0xF72EC, "story"},        {0x9A76C, "radio"},       {0xA8838, "options"},
    {0xA08C8, "extras"},       {0xA8A50, "phone: map"},  {0x9DB26, "settings"},
    {0xAECE4, "language"},     {0x99288, "about"},       {0xA85A8, "confirm"},
};
constexpr size_t WATCHED_COUNT = std::size(WATCHED_ROWS);
static_assert(WATCHED_COUNT == std::size(WATCHED_FUNCTIONS));

// Compares both lists row by row at compile time, so a function added, removed or moved in one
// list alone stops the build.
consteval bool rows_follow_the_flagged_list() {
  for (size_t i = 0; i < WATCHED_COUNT; ++i) {
    if (WATCHED_ROWS[i].function != WATCHED_FUNCTIONS[i]) return false;
  }
  return true;
}
static_assert(rows_follow_the_flagged_list());

// Fills the rows in place, since atomics can be neither copied nor moved. Constructing it again
// restores functions and layouts along with zero stamps.
struct WatchedTable {
  std::array<WatchedFunction, WATCHED_COUNT> rows;
  WatchedTable() {
    for (size_t i = 0; i < WATCHED_COUNT; ++i) {
      rows[i].function = WATCHED_ROWS[i].function;
      // An empty name leaves the layout null, which is how readers recognise a plain watch; any
      // other name must exist, or named ends in fatal.
      if (!WATCHED_ROWS[i].layout.empty()) rows[i].layout = &named(WATCHED_ROWS[i].layout);
    }
  }
};

// Hands out the whole record rather than its rows, because the reset needs the type whose
// constructor fills them.
WatchedTable& watched_table_record() {
  static WatchedTable table;
  return table;
}

std::array<WatchedFunction, WATCHED_COUNT>& watched_table() { return watched_table_record().rows; }

std::atomic<uint32_t> kept_object{0};

// The greatest stamp among the rows that qualify, the later row on ties.
const WatchedFunction* latest(std::span<const WatchedFunction> rows, uint64_t frame, std::optional<uint64_t> window) {
  const WatchedFunction* best = nullptr;
  // Stamps that qualify are at least 1, so the first of them replaces this start value.
  FrameStamp best_stamp = 0;
  for (const WatchedFunction& row : rows) {
    const FrameStamp stamp = row.stamp.load(std::memory_order_relaxed);
    // A zero stamp is refused even without a window; otherwise a function that never ran could be
    // chosen. With no window the frame argument plays no part.
    if (stamp == 0 || (window && !stamp_within(stamp, frame, *window))) continue;
    // The >= is what lets the later row win a tie. current_screen relies on it: settings stands
    // after "phone: map" in the table, so when both ran in the same frame settings is the one
    // found.
    if (stamp >= best_stamp) {
      best = &row;
      best_stamp = stamp;
    }
  }
  return best;
}

// Searches the watched screens and leaves out the phone watches. "phone: map" occurs in both
// groups, and here it means the row of 0xA8A50, not that of 0xDF6D4.
const WatchedFunction& watched_screen_row(std::string_view layout) {
  for (const WatchedFunction& row : watched_screens()) {
    if (row.layout && row.layout->name == layout) return row;
  }
  fatal("no watched screen with that layout");
}

constexpr uint64_t PRESENCE_FRAMES = 10;
// Stamps hold frame + 1, so a call in frame 100 leaves 101 and counts while frame < 106, that is
// through frame 105. The other limits here work the same way.
constexpr uint64_t WATCHED_FRAMES = 5;
constexpr uint64_t CASE_FULL_FRAMES = 5;
constexpr uint64_t RADIO_FRAMES = 2;
constexpr uint64_t CLOSED_RECENT_FRAMES = 30;
constexpr uint32_t CASE_FULL_STATE = 12;


}  // namespace

std::span<const ScreenLayout> screen_layouts() { return LAYOUTS; }

// A linear search by text that returns the address of the record inside LAYOUTS. Equal names
// therefore give equal pointers, which the address comparisons in current_screen need.
const ScreenLayout* screen_layout(std::string_view name) {
  auto found = std::find_if(LAYOUTS.begin(), LAYOUTS.end(), [name](const ScreenLayout& l) { return l.name == name; });
  return found == LAYOUTS.end() ? nullptr : &*found;
}

// The three spans view the live table, so writing through one changes what the queries see.
std::span<WatchedFunction> plain_watches() { return std::span(watched_table()).first(PLAIN_COUNT); }
std::span<WatchedFunction> phone_watches() { return std::span(watched_table()).subspan(PLAIN_COUNT, PHONE_COUNT); }
std::span<WatchedFunction> watched_screens() { return std::span(watched_table()).subspan(PLAIN_COUNT + PHONE_COUNT); }

uint32_t kept_r0() { return kept_object.load(std::memory_order_relaxed); }

void stamp_watched_functions(uint32_t address, uint32_t r0, uint64_t frame) {
  // Both functions share one cell, so the object of whichever ran last is kept.
  if (address == WATCHED_A9728 || address == WATCHED_A974C) kept_object.store(r0, std::memory_order_relaxed);
  // The loop does not stop at a match, so an address entered in several rows would stamp them all.
  // An address without a row changes nothing.
  for (WatchedFunction& row : watched_table()) {
    // Adding 1 keeps frame 0 apart from "never called", which is 0.
    if (row.function == address) row.stamp.store(frame + 1, std::memory_order_relaxed);
  }
}

FrameStamp watched_function_stamp(uint32_t address) {
  FrameStamp stamp = 0;
  for (const WatchedFunction& row : watched_table()) {
    if (row.function == address) stamp = std::max(stamp, row.stamp.load(std::memory_order_relaxed));
  }
  return stamp;
}

// The open flag alone is not enough: if the owner stops refreshing the seen stamp without closing,
// the screen drops out by itself. Last seen in frame 200, it is up through frame 210.
bool presence_up(const ScreenPresence& presence, uint64_t frame) {
  return presence.open.load(std::memory_order_relaxed) &&
         stamp_within(presence.seen.load(std::memory_order_relaxed), frame, PRESENCE_FRAMES);
}

// A closed_at of 0 never counts as recent, so an owner can close a screen without leaving this
// after-effect. A close in frame 300, stored as 301, counts through frame 330.
bool up_or_closed_lately(const ScreenPresence& presence, uint64_t frame) {
  return presence_up(presence, frame) ||
         stamp_within(presence.closed_at.load(std::memory_order_relaxed), frame, CLOSED_RECENT_FRAMES);
}

NativeScreens& native_screens() {
  static NativeScreens screens;
  return screens;
}

// A page number past the last one is clamped to "merchant: message" instead of reading beyond the
// array. The order must follow the page indices the shop stores in merchant_page.
const ScreenLayout& merchant_page_layout(uint8_t page) {
  static const std::array<const ScreenLayout*, 7> pages = {
      &named("merchant: menu"),     &named("merchant: buy"),      &named("merchant: sell"),
      &named("merchant: weapons"),  &named("merchant: upgrades"), &named("merchant: question"),
      &named("merchant: message"),
  };
  return *pages[std::min<size_t>(page, pages.size() - 1)];
}

ScreenCells& screen_cells() {
  static ScreenCells cells;
  return cells;
}

// Covers the four pieces of state kept here. The layouts are constant and stay where they are, so
// layout pointers held elsewhere remain valid.
void reset_screen_tracking_records() {
  rebuild_record(watched_table_record());
  kept_object.store(0);
  rebuild_record(native_screens());
  rebuild_record(screen_cells());
}

const WatchedFunction* latest_watched_screen(uint64_t frame) {
  return latest(watched_screens(), frame, WATCHED_FRAMES);
}

// Without a window the age of the stamp does not matter; the 0 passed as the frame is ignored.
const WatchedFunction* latest_phone_watch() { return latest(phone_watches(), 0, std::nullopt); }

// The tests run from the most to the least specific source and the first hit wins. Native screens
// come first because the watched functions beneath them may still have fresh stamps.
const ScreenLayout* current_screen(uint64_t frame) {
  NativeScreens& native = native_screens();
  if (presence_up(native.merchant, frame)) return &merchant_page_layout(native.merchant_page.load());
  // The order is the ranking: with keypad and message both up, the keypad is reported.
  const std::pair<const ScreenPresence*, std::string_view> ranked[] = {
      {&native.keypad, "keypad"}, {&native.memo, "memo"}, {&native.chapter_end, "chapter end"},
      {&native.message, "message"}, {&native.take, "take"}, {&native.dead, "dead"},
      {&native.results, "results"},
  };
  for (const auto& [presence, name] : ranked) {
    if (presence_up(*presence, frame)) return &named(name);
  }
  if (const std::optional<size_t> menu = latest_menu_screen(frame)) return menu_screens()[*menu].layout;
  // The offer state carries no time of its own, so the stamp limits how long state 12 may speak
  // for the screen.
  if (stamp_within(native.case_full_stamp.load(), frame, CASE_FULL_FRAMES) &&
      native.last_offer_state.load() == CASE_FULL_STATE) {
    return &named("case full");
  }
  const WatchedFunction* row = latest_watched_screen(frame);
  if (!row) return nullptr;
  // The function behind this row tells that the phone is up, not which page it shows. The current
  // page is asked for first, then the last phone watch however old it is, and the map is the
  // fallback.
  if (row->layout == &named("phone: map")) {
    if (const ScreenLayout* page = current_phone_page(frame)) return page;
    if (const WatchedFunction* phone = latest_phone_watch()) return phone->layout;
    return row->layout;
  }
  // The settings function runs for the title's options and for the phone alike. A fresh "phone:
  // map" stamp beside it tells that the phone is open, and the phone version has its rows in other
  // places.
  if (row->layout == &named("settings") &&
      stamp_within(watched_screen_row("phone: map").stamp.load(), frame, WATCHED_FRAMES)) {
    return &named("phone: settings");
  }
  return row->layout;
}

bool any_screen_up(uint64_t frame) {
  if (const ScreenOverlayFake* f = screen_overlay_fake()) return f->any_screen_up;
  NativeScreens& native = native_screens();
  for (const ScreenPresence* presence : {&native.merchant, &native.keypad, &native.memo, &native.chapter_end,
                                         &native.message, &native.take, &native.dead, &native.results}) {
    if (presence_up(*presence, frame)) return true;
  }
  if (latest_menu_screen(frame)) return true;
  // A stamp greater than the frame means a call during this very frame. This is stricter than
  // current_screen: a title last called in frame 100 is still its answer in frame 101, but no
  // longer counts here.
  return std::any_of(watched_screens().begin(), watched_screens().end(),
                     [frame](const WatchedFunction& row) { return row.stamp.load() > frame; });
}

// A fresh radio stamp is not enough, as other screens can cover the radio. No native screen may be
// up or just closed, the phone must have run strictly before the radio's last call, and the action
// screen must not have been called in this frame.
bool radio_screen_active(uint64_t frame) {
  if (const ScreenOverlayFake* f = screen_overlay_fake()) return f->radio_active;
  const FrameStamp radio = watched_screen_row("radio").stamp.load();
  return stamp_within(radio, frame, RADIO_FRAMES) && !native_screen_recent(frame) &&
         watched_screen_row("phone: map").stamp.load() < radio &&
         watched_function_stamp(ACTION_SCREEN_FUNCTION) <= frame;
}

// Take, dead and results are left out on purpose of the query, so they do not make
// radio_screen_active answer false through this test.
bool native_screen_recent(uint64_t frame) {
  NativeScreens& native = native_screens();
  for (const ScreenPresence* presence :
       {&native.merchant, &native.keypad, &native.chapter_end, &native.memo, &native.message}) {
    if (up_or_closed_lately(*presence, frame)) return true;
  }
  return false;
}

}  // namespace zuk::run
