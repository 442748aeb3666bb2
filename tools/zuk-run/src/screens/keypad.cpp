/*
 * Follows the game's keypad object through its open, close and frame functions and offers its keys
 * as clickable cells. Opening stores the object, a cursor at 0 and a new request generation; a
 * frame call on an open keypad then takes the taps of that generation and replays them as guest
 * calls. The controls are built on request from the same presence and object. Both sides hold back
 * while the object's busy byte is set.
 */
#include "screens/keypad.h"

#include <fmt/format.h>

#include "audio/sound.h"
#include "core/game_calls.h"
#include "core/runtime_state.h"
#include "input/input.h"
#include "screens/game_screens.h"
#include "screens/native_calls.h"
#include "screens/screen_addresses.h"
#include "screens/screen_requests.h"

namespace zuk::run {

namespace {

// The indices rely on KEYPAD_FUNCTIONS listing open, close and frame in that order.
constexpr uint32_t KEYPAD_OPENS = KEYPAD_FUNCTIONS[0];
constexpr uint32_t KEYPAD_CLOSES = KEYPAD_FUNCTIONS[1];
constexpr uint32_t KEYPAD_FRAME = KEYPAD_FUNCTIONS[2];

constexpr uint32_t TYPE_KEY_FUNCTION = 0xD2180;
constexpr uint32_t CLEAR_FUNCTION = 0xD2518;
// The game's leave routine, given the object at LEAVE_OWNER_POINTER and 5.
constexpr uint32_t LEAVE_FUNCTION = 0xAF8D0;
constexpr uint32_t LEAVE_OWNER_POINTER = 0x238D4C;
constexpr uint32_t LEAVE_REASON = 5;

// Not 0 while the keypad takes no input.
constexpr uint32_t BUSY_OFFSET = 64;
// Even with the open flag set, the controls go once the last frame stamp is older than this.
constexpr uint64_t KEYPAD_UP_FRAMES = 10;

// Centres of the key cells, not their corners.
constexpr float COLUMN_X[] = {148, 240, 331};
constexpr float ROW_Y[] = {128, 177, 226, 274};

constexpr Rgb BRIGHT = {0.878f, 0.969f, 0.976f};

bool busy(const GuestMemory& memory, uint32_t object) { return memory.read_u8(object + BUSY_OFFSET) != 0; }

// Carries out the keypad's requests while it takes input.
void type_requests(const GuestMemory& memory, Cpu& cpu, uint32_t object, uint32_t generation) {
  for (const ScreenRequest& request : take_screen_taps(generation)) {
    // Checked before each request, since the key typed just before may have stopped the guest or
    // made the keypad busy; the rest of the batch is then not carried out.
    if (guest_stopped(cpu) || busy(memory, object)) return;
    if (const auto* row = std::get_if<ScreenRequest::Row>(&request.value)) {
      if (row->index >= KEYPAD_KEYS.size()) continue;
      // The key goes in as its character code: index 10 is '0', passed as 48.
      const uint32_t key[] = {object, uint32_t(uint8_t(KEYPAD_KEYS[size_t(row->index)]))};
      call_guest_function(cpu, TYPE_KEY_FUNCTION, key);
      continue;
    }
    const auto* act = std::get_if<ScreenRequest::Act>(&request.value);
    if (!act) continue;
    if (act->code == MenuAct::Clear) {
      const uint32_t self[] = {object};
      call_guest_function(cpu, CLEAR_FUNCTION, self);
      // A stopped call gets no sound, as the clear may not have finished.
      if (!guest_stopped(cpu)) queue_ui_sound("ui_select");
    } else if (act->code == MenuAct::Back) {
      const uint32_t leave[] = {memory.read_u32(LEAVE_OWNER_POINTER), LEAVE_REASON};
      call_guest_function(cpu, LEAVE_FUNCTION, leave);
      if (!guest_stopped(cpu)) queue_ui_sound("ui_back");
      // Requests queued behind a leave are not carried out.
      return;
    }
  }
}

}  // namespace

// Allocated once and not freed, so the reference stays valid until the process ends.
KeypadState& keypad_screen() {
  static KeypadState* keypad = new KeypadState;
  return *keypad;
}

std::vector<ScreenRect> keypad_cells() {
  std::vector<ScreenRect> cells;
  // Key 10, the '0', falls in column 1 and row 3: its cell starts at 199.5, 254.
  for (size_t k = 0; k < KEYPAD_KEYS.size(); ++k) cells.push_back({COLUMN_X[k % 3] - 40.5f, ROW_Y[k / 3] - 20, 81, 40});
  return cells;
}

void keypad_hook(RuntimeState& state, Cpu& cpu, uint32_t address, uint64_t frame) {
  KeypadState& keypad = keypad_screen();
  ScreenPresence& presence = native_screens().keypad;
  switch (address) {
    case KEYPAD_OPENS:
      keypad.object.store(cpu.r[0]);
      keypad.keypad_cursor.store(0);
      keypad.generation.store(open_screen_generation());
      presence.seen.store(frame + 1);
      // Raised last, so a reader that sees the keypad open finds the object, cursor and generation
      // of this opening.
      presence.open.store(true);
      input_log(fmt::format("keypad opens, frame {}", frame));
      return;
    case KEYPAD_CLOSES:
      // A close without an open, or a second one, changes no stamp and logs nothing.
      if (!presence.open.exchange(false)) return;
      presence.closed_at.store(frame + 1);
      input_log(fmt::format("keypad closes, frame {}", frame));
      return;
    case KEYPAD_FRAME: {
      if (!presence.open.load()) return;
      presence.seen.store(frame + 1);
      // Set up before any guest call, because those calls pass their arguments in the registers
      // the hooked function still needs.
      KeptCallerRegisters kept(cpu);
      type_requests(state.core.memory, cpu, cpu.r[0], keypad.generation.load());
      return;
    }
    default: return;
  }
}

std::optional<ScreenControls> keypad_screen_controls(const RuntimeState& state, uint64_t frame) {
  const ScreenPresence& presence = native_screens().keypad;
  if (!presence.open.load() || !stamp_within(presence.seen.load(), frame, KEYPAD_UP_FRAMES)) return std::nullopt;
  const KeypadState& keypad = keypad_screen();
  ScreenControls controls;
  // A busy keypad is still up: the answer is controls without buttons or cells, not none.
  if (busy(state.core.memory, keypad.object.load())) return controls;
  controls.buttons = {
      RoundButton{"Leave", 7, 2, 23, 250, BRIGHT, 42, 16, 0, true},
      RoundButton{"Clear", 1, 3, 457, 250, BRIGHT, 44, 16, 2, true},
  };
  controls.hints = {ControlHint{0, 0, "udlr"}, ControlHint{11, 0, {}}, ControlHint{3, 0, {}}};
  controls.cells = keypad_cells();
  const uint64_t cursor = keypad.keypad_cursor.load();
  // A cursor outside the twelve cells leaves no cell selected.
  if (cursor < controls.cells.size()) controls.cursor = controls.cells[size_t(cursor)];
  controls.cells_clickable = true;
  controls.style = ScreenControlStyle::KeypadGrid;
  return controls;
}

}  // namespace zuk::run
