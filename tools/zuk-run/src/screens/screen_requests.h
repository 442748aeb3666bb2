#pragma once

// The native controls of the screens that have no buttons a keyboard or
// controller could reach (the merchant pages, the keypad, the memo, chapter
// end and message screens): the requests the input side queues for them,
// the control set each screen shows, and the game-drawn corner buttons.
//
// Contract:
// - The input side only queues requests; a screen's own hook takes them
//   inside the game's call of the screen, so each is carried out once.
// - A native screen takes a new generation when it opens
//   (open_screen_generation); requests queued for an older one are void.
// - Game thread; the queue still has its own lock, and the generation, the
//   focus and the corner stamps are atomics.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gfx/gfx_overlay.h"
#include "screens/prompt_badges.h"
#include "screens/screen_tracking.h"

namespace zuk::run {

struct RuntimeState;

// The round button a request presses.
enum class MenuAct : uint8_t { Back = 0, Go = 1, Clear = 2, Prev = 3, Next = 4 };

// What one queued input asks of a native screen.
struct ScreenRequest {
  struct Act {
    MenuAct code = MenuAct::Back;
    bool operator==(const Act&) const = default;
  };
  struct Move {
    // Bit 0: play "ui_dud" when the move cannot go further.
    uint8_t dud_at_edge = 0;
    // Rows to move the selection by.
    int32_t delta = 0;
    bool operator==(const Move&) const = default;
  };
  // The row or key cell tapped or chosen.
  struct Row {
    uint64_t index = 0;
    bool operator==(const Row&) const = default;
  };

  ScreenRequest(Act act) : value(act) {}
  ScreenRequest(Move move) : value(move) {}
  ScreenRequest(Row row) : value(row) {}

  // The alternative's index is the request's tag.
  std::variant<Act, Move, Row> value;
  bool operator==(const ScreenRequest&) const = default;
};

// The request as the input log writes it: Act(Go), Move(-1, false), Row(3).
std::string screen_request_text(const ScreenRequest& request);

struct ScreenTap {
  uint32_t generation = 0;
  ScreenRequest request;
};

inline constexpr size_t SCREEN_TAP_LIMIT = 16;

// Queues the request for the current generation, after dropping those of
// other generations; a request beyond the limit is dropped.
void queue_screen_tap(const ScreenRequest& request);
// Empties the queue; the requests of that generation, in queue order.
std::vector<ScreenRequest> take_screen_taps(uint32_t generation);

// Starts at 0; a native screen hook increments it when its screen opens.
std::atomic<uint32_t>& screen_generation();
// Code + 1 of the round button the input side shows as focused; 0 none.
std::atomic<uint32_t>& round_button_focus();
// What a native screen hook does when its screen opens: a new generation,
// which it keeps as its screen's, and no focused button.
uint32_t open_screen_generation();

// One round button of a native control set.
struct RoundButton {
  // Drawn under the button.
  std::string label;
  // Its icon's cell in the 64 x 64 key-glyph atlas.
  float icon_column = 0;
  float icon_row = 0;
  // Its centre on the 480 x 320 screen.
  float x = 0;
  float y = 0;
  // The icon's tint.
  Rgb colour;
  // The width of the label panel under the button.
  float panel_width = 0;
  float text_size = 16;
  // MenuAct: 0 back, 1 confirm, 2 alternate, 3 left, 4 right.
  uint8_t code = 0;
  // The focus highlight covers only the label panel.
  bool panel_highlight = false;
  bool operator==(const RoundButton&) const = default;
};

// How a native control set lays its rows out.
enum class ScreenControlStyle : uint32_t {
  // Chapter end, merchant message, message.
  ButtonsOnly = 0,
  // The merchant's menu, question and tune-up pages, and lists of up to
  // three rows.
  MerchantRows = 1,
  // A merchant list of more than three rows; its hints page.
  MerchantLongList = 2,
  KeypadGrid = 3,
  MemoPages = 4,
};

// The native control set of the screen that is up.
struct ScreenControls {
  std::vector<RoundButton> buttons;
  std::vector<ControlHint> hints;
  // The screen's rows or key cells, in index order.
  std::vector<ScreenRect> cells;
  // The selected row or key.
  std::optional<ScreenRect> cursor;
  // Mouse input inside it reaches the game as plain touches.
  std::optional<ScreenRect> touch_area;
  // A mouse click on a cell selects it.
  bool cells_clickable = false;
  // Buttons fade in and out instead of appearing at once.
  bool fade = false;
  // The confirm badge reads "Enter" instead of "E" without glyphs.
  bool enter_label = false;
  // The back action presses the confirm button.
  bool back_confirms = false;
  ScreenControlStyle style = ScreenControlStyle::ButtonsOnly;
};

// The control sets of the screens that have one; none while the screen is
// not up.
std::optional<ScreenControls> shop_screen_controls(const RuntimeState& state, uint64_t frame);
std::optional<ScreenControls> keypad_screen_controls(const RuntimeState& state, uint64_t frame);
// The memo's, the chapter end's or the message screen's.
std::optional<ScreenControls> chapter_screen_controls(const RuntimeState& state, uint64_t frame);

// The merchant's, else the keypad's, else the memo's, chapter end's or
// message screen's controls; none when no such screen is up.
std::optional<ScreenControls> current_screen_controls(const RuntimeState& state, uint64_t frame);

enum class CornerSide : uint8_t { Left = 0, Right = 1 };

// When the game last drew its own bottom-left and bottom-right corner
// buttons; the HUD reader notes them.
std::array<FrameStamp, 2> corner_button_seen();
void note_corner_button_seen(CornerSide side, uint64_t frame);

// The game-drawn corner button under a point, counted only while the game
// drew it within the last 3 frames; left first.
std::optional<CornerSide> round_button_at(float x, float y, uint64_t frame);

// Whether the HUD reader must treat a game-drawn sprite (its kind and
// variant as the reader classifies them) as hidden, because a native
// control of a native screen up or closed lately stands in its place.
bool hides_game_button(uint32_t kind, uint32_t variant, float x, float y, uint64_t frame);

}  // namespace zuk::run
