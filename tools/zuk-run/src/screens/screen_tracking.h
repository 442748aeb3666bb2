#pragma once

// Which game screen is up, told from the game functions that just ran: the
// stamps the hook chain leaves, the fixed layouts of the known screens for
// the input side, and the queries over both.
//
// Contract: game thread. Stamps are only ever overwritten with a later
// frame + 1 and nothing in the program clears them (test programs do,
// between cases, through reset_screen_records_for_tests). The queries keep no state.

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zuk::run {

// Frame + 1 of the last call; 0 before the first.
using FrameStamp = uint64_t;

// Whether a stamp set at some frame still counts `frames` frames later.
constexpr bool stamp_within(FrameStamp stamp, uint64_t frame, uint64_t frames) {
  return stamp != 0 && frame < stamp + frames;
}

enum class ScreenKind : uint8_t {
  Menu = 0,
  Title = 1,
  Story = 2,
  Radio = 3,
  Take = 4,
  Dead = 5,
  Results = 6,
  NativeControls = 7,
  Credits = 8,
  Unlock = 9,
};

struct TapPoint {
  float x = 0;
  float y = 0;
};

inline constexpr uint8_t ALWAYS_AVAILABLE = 255;

// One row or button of a screen; the rectangle is on the 480 x 320 screen.
struct ScreenItem {
  std::string_view label;
  float x = 0, y = 0, w = 0, h = 0;
  // Where a tap must land when not at the rectangle's centre.
  std::optional<TapPoint> tap_point;
  // The row is available only while this bit of the row flags is set, or
  // while the flags are not known yet.
  uint8_t availability_bit = ALWAYS_AVAILABLE;
};

// One known game screen. The records are fixed and compared by address.
struct ScreenLayout {
  std::string_view name;
  std::span<const ScreenItem> items;
  std::optional<ScreenItem> previous_page;
  std::optional<ScreenItem> next_page;
  // The back, close, skip or OK button.
  std::optional<ScreenItem> back;
  // The forward button of screens that have one.
  std::optional<ScreenItem> extra;
  ScreenKind kind = ScreenKind::Menu;
  // The rows include the volume and brightness sliders.
  bool sliders = false;
};

// Every known screen, each once.
std::span<const ScreenLayout> screen_layouts();
// The record of that name; null for an unknown name.
const ScreenLayout* screen_layout(std::string_view name);

// One row of the watched-function table.
struct WatchedFunction {
  std::atomic<FrameStamp> stamp{0};
  uint32_t function = 0;
  // Null for the plain watches.
  const ScreenLayout* layout = nullptr;
};

// The three groups of the table, in table order: plain watches, phone
// watches, watched screens. Order inside a group breaks ties.
std::span<WatchedFunction> plain_watches();
std::span<WatchedFunction> phone_watches();
std::span<WatchedFunction> watched_screens();

// The guest object of the last call of 0xA9728 or 0xA974C; 0 before one.
uint32_t kept_r0();

// The hook chain's last hook: stamps every row of the address with
// frame + 1, after keeping r0 for the two functions that need it.
void stamp_watched_functions(uint32_t address, uint32_t r0, uint64_t frame);

// The latest stamp among the rows of the address; 0 for other addresses.
FrameStamp watched_function_stamp(uint32_t address);

// Whether a native screen is open, when it was last seen and when it last
// closed. The screen's own module writes it; until it does, it reads as
// closed and never seen.
struct ScreenPresence {
  std::atomic<bool> open{false};
  std::atomic<FrameStamp> seen{0};
  std::atomic<FrameStamp> closed_at{0};
};

// Up while open and seen within 10 frames.
bool presence_up(const ScreenPresence& presence, uint64_t frame);
// Up, or closed less than 30 frames ago.
bool up_or_closed_lately(const ScreenPresence& presence, uint64_t frame);

// The native screens that hide the watched ones.
struct NativeScreens {
  // The merchant, with the index (0 to 6) of its current page.
  ScreenPresence merchant;
  std::atomic<uint8_t> merchant_page{0};
  ScreenPresence keypad;
  ScreenPresence memo;
  ScreenPresence chapter_end;
  ScreenPresence message;
  ScreenPresence take;
  ScreenPresence dead;
  ScreenPresence results;
  // The take module's case-full stamp and the offer state it last saw;
  // state 12 is the full case.
  std::atomic<FrameStamp> case_full_stamp{0};
  std::atomic<uint32_t> last_offer_state{0};
  // The take screen's guest object, and the kind + 1 of the take button
  // the keyboard or controller selected (0 none).
  std::atomic<uint32_t> take_object{0};
  std::atomic<uint32_t> take_selection{0};
};

NativeScreens& native_screens();

// The merchant's page layouts in page order.
const ScreenLayout& merchant_page_layout(uint8_t page);

// Requests from the input side that the phone hooks take inside the game's
// own calls, and what the HUD reader shares with the input side.
struct ScreenCells {
  // -1 or +1: move the list cursor of the current list page.
  std::atomic<int32_t> phone_page_request{0};
  // 0 none; else activate a row (counted from 1 where rows count).
  std::atomic<uint32_t> phone_row_request{0};
  // +1 or -1: the next or previous map floor or note page.
  std::atomic<int32_t> phone_arrow_request{0};
  // 1 while the gameplay overlays are drawn, 2 while a menu or title
  // screen is up, 0 otherwise.
  std::atomic<uint8_t> hud_screen_mode{0};
  // Cell index + 1 of the icon last seen in the action button; 0 none.
  std::atomic<uint8_t> hud_icon_cell{0};
};

ScreenCells& screen_cells();

// The latest watched screen within its 5 frames; the later row wins ties.
const WatchedFunction* latest_watched_screen(uint64_t frame);
// The latest phone watch ever stamped; the later row wins ties.
const WatchedFunction* latest_phone_watch();

// The screen that is up; null when gameplay is.
const ScreenLayout* current_screen(uint64_t frame);
// The two below give the answers of a screen fake when a test put one in
// place.
// Whether any screen other than gameplay is up; watched screens count only
// when called during this frame.
bool any_screen_up(uint64_t frame);
// Whether the radio screen is the one up.
bool radio_screen_active(uint64_t frame);
// Whether a merchant, keypad, memo, chapter end or message screen is up or
// closed less than 30 frames ago.
bool native_screen_recent(uint64_t frame);

}  // namespace zuk::run
