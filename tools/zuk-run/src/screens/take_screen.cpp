#include "screens/take_screen.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/game_calls.h"
#include "core/runtime_state.h"
#include "gfx/gfx_assemble.h"
#include "input/input.h"
#include "screens/game_screens.h"
#include "screens/native_calls.h"
#include "screens/screen_addresses.h"
#include "screens/screen_object.h"

namespace zuk::run {

namespace {

// The take screen's own function, its choice prompt and its in-game frame.
constexpr uint32_t TAKE_SCREEN_FUNCTION = TAKE_FUNCTIONS[0];
constexpr uint32_t TAKE_FRAME_FUNCTION = TAKE_FUNCTIONS[1];
constexpr uint32_t TAKE_PROMPT_FUNCTION = TAKE_FUNCTIONS[2];
// The game's answer to a choice: (screen's r0, choice, screen object).
constexpr uint32_t TAKE_CHOICE_FUNCTION = 0xCB560;

// The in-game frame method's offset in a screen object's table.
constexpr uint32_t FRAME_METHOD = 16;

// Buttons narrower than this still take a 44-unit tap.
constexpr float SMALLEST_TAP = 44;
constexpr float BUTTONS_TOP = 236;
constexpr float BUTTONS_BOTTOM = 308;
constexpr uint8_t LAST_SET = 2;

uint32_t call_method(Cpu& cpu, const GuestMemory& memory, uint32_t object, uint32_t offset) {
  const std::array<uint32_t, 1> args = {object};
  return call_guest_function(cpu, object_method(memory, object, offset), args);
}

// The take presence follows the screen object's reports; an opening
// starts a new generation, and an up report carries out the press posted
// during it.
void on_take_screen(const GuestMemory& memory, Cpu& cpu, uint64_t frame) {
  NativeScreens& native = native_screens();
  TakeState& take = take_state();
  switch (follow_screen_object(memory, cpu, cpu.r[1], native.take, "take", frame)) {
    case ScreenChange::Opened:
      native.take_object.store(cpu.r[0]);
      take.pending_button.store(0);
      native.take_selection.store(0);
      take.opened.fetch_add(1);
      break;
    case ScreenChange::Up: {
      const uint32_t button = take.pending_button.exchange(0);
      // A press posted while an earlier take screen was up is not this one's.
      if (button == 0 || take.pending_generation.load() != take.opened.load()) break;
      const std::array<uint32_t, 3> args = {cpu.r[0], button - 1, cpu.r[1]};
      call_guest_function(cpu, TAKE_CHOICE_FUNCTION, args);
      break;
    }
    case ScreenChange::Closed:
    case ScreenChange::None:
      break;
  }
}

void on_take_frame(Cpu& cpu, const GuestMemory& memory, uint64_t frame) {
  NativeScreens& native = native_screens();
  const uint32_t game_frame = call_method(cpu, memory, cpu.r[1], FRAME_METHOD);
  if (cpu.stop_kind != STOP_NONE) return;
  if (native.last_offer_state.exchange(game_frame + 1) != game_frame + 1) {
    input_log(fmt::format("in-game frame {}, frame {}", game_frame, frame));
  }
  native.case_full_stamp.store(frame + 1);
}

}  // namespace

TakeState& take_state() {
  static TakeState state;
  return state;
}

void take_hook(RuntimeState& state, Cpu& cpu, uint32_t address, uint64_t frame) {
  if (address != TAKE_SCREEN_FUNCTION && address != TAKE_FRAME_FUNCTION && address != TAKE_PROMPT_FUNCTION) return;
  const GuestMemory& memory = state.core.memory;
  if (address == TAKE_SCREEN_FUNCTION) return on_take_screen(memory, cpu, frame);
  // A stopped guest is not entered again.
  if (screen_object_state(memory, cpu, cpu.r[1]) != ScreenObjectState::Up) return;
  if (address == TAKE_PROMPT_FUNCTION) {
    take_state().prompt_seen.store(frame + 1);
  } else {
    on_take_frame(cpu, memory, frame);
  }
}

bool take_screen_up() { return !take_buttons_drawn_last().empty(); }

bool take_screen_reported(uint64_t frame) {
  constexpr uint64_t REPORT_FRAMES = 5;
  // In-game frames + 1, as last_offer_state keeps them.
  constexpr uint32_t CHOICE_FRAMES[] = {3, 6, 7, 8, 9, 12, 13};
  if (stamp_within(take_state().prompt_seen.load(), frame, REPORT_FRAMES)) return true;
  const NativeScreens& native = native_screens();
  if (!stamp_within(native.case_full_stamp.load(), frame, REPORT_FRAMES)) return false;
  const uint32_t game_frame = native.last_offer_state.load();
  return std::find(std::begin(CHOICE_FRAMES), std::end(CHOICE_FRAMES), game_frame) != std::end(CHOICE_FRAMES);
}

std::optional<uint8_t> take_button_at(uint8_t set, bool glyphs, float x, float y) {
  if (set > LAST_SET || y < BUTTONS_TOP || y >= BUTTONS_BOTTOM) return std::nullopt;
  const uint8_t glyph_style = glyphs ? 1 : 0;
  for (const TakeButtonPlace& button : take_row(set)) {
    // The widths do not depend on the controller family.
    const float width = std::max(prompt_button_width(take_button_look(button.kind, 0), glyph_style), SMALLEST_TAP);
    if (button.cx - width / 2 <= x && x < button.cx + width / 2) return button.kind;
  }
  return std::nullopt;
}

}  // namespace zuk::run
