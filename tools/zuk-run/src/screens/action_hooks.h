#pragma once

// Gameplay requests carried out inside the game's own calls: quick turn,
// quick step, interact, reload and a quick-time-event direction, with the
// take-target bookkeeping that lets an interact still work a moment after
// the action icon went away, and the menu-row flags read from the save.
//
// Contract:
// - The input side only sets ActionRequests (and reads interact_done and
//   TakeTargetMemory); the hooks take each request by exchanging it with
//   0 at the game's per-frame function, so each is carried out at most
//   once. A request that cannot be carried out when taken is dropped.
// - Everything runs on the game thread. The hooks leave the record's
//   registers and stack pointer as they found them, on a guest stop too.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "gfx/gfx_overlay.h"

#include "screens/screen_addresses.h"

struct Cpu;

namespace zuk::run {

struct RuntimeState;

// The game functions the hooks call and the game data they read.
inline constexpr uint32_t QTE_MANAGER_POINTER = 0x238D48;
inline constexpr uint32_t QTE_INPUT_TARGET_POINTER = 0x235ABC;
inline constexpr uint32_t RELOAD_CHECK_POINTER = 0x238CF4;
inline constexpr uint32_t QTE_INPUT_FUNCTION = 0x8AF88;
inline constexpr uint32_t PLAYER_MAY_ACT_FUNCTION = 0xFD1FC;
inline constexpr uint32_t QUICK_MOVE_FUNCTION = 0xBFE08;
inline constexpr uint32_t INTERACT_FUNCTION = 0xE53C4;
inline constexpr uint32_t RELOAD_CHECK_FUNCTION = 0x78488;
inline constexpr uint32_t RELOAD_SECOND_CHECK_FUNCTION = 0x7842A;
inline constexpr uint32_t RELOAD_FUNCTION = 0xE363C;
// Where the game offers an action-target candidate: (candidate, result
// word) and (candidate, actor, offset vector).
inline constexpr uint32_t TARGET_CANDIDATE_FUNCTION = 0xC4DF8;
inline constexpr uint32_t TAKE_OFFSET_FUNCTION = 0xC4F68;

// The action-id hash of "Take".
inline constexpr uint32_t TAKE_ACTION_HASH = 0x10DE1306;

// Directions of a quick-time event: 5 up, 6 down, 7 left, 8 right.
inline constexpr uint32_t QTE_UP = 5;
inline constexpr uint32_t QTE_RIGHT = 8;
// Quick-step codes are D-pad button numbers, 11 up to 14 right; the quick
// turn is a step of code 12.
inline constexpr uint32_t QUICK_STEP_UP = 11;
inline constexpr uint32_t QUICK_STEP_RIGHT = 14;
inline constexpr uint32_t QUICK_TURN_CODE = 12;

// How long an interact may still use a take target after its icon went.
inline constexpr double TAKE_TARGET_MEMORY_SECONDS = 0.25;

// Requests from the input side; one side sets a field, the other takes it
// by exchanging it with 0.
struct ActionRequests {
  // 0, or a direction 5..8.
  std::atomic<uint32_t> qte_direction{0};
  std::atomic<bool> quick_turn_request{false};
  // 0, or a quick-step code 11..14.
  std::atomic<uint32_t> quick_step_request{0};
  std::atomic<bool> interact_request{false};
  std::atomic<bool> reload_request{false};
  // Set while the knife is drawn; read, never taken, by the hook.
  std::atomic<bool> knife_held{false};
  // Set by the hook after the game accepted an interact.
  std::atomic<bool> interact_done{false};
};

ActionRequests& action_requests();

// The last take target seen with the action icon shown.
struct TakeTargetMemory {
  std::mutex lock;
  // 0 none.
  uint32_t target = 0;
  // Seconds since the runtime started.
  double seen_at = 0;
};

TakeTargetMemory& take_target_memory();

// The hook's count of the game's per-frame calls, and the count at which
// the game last offered a candidate that is no take target.
struct ActionTicks {
  std::atomic<uint64_t> action_tick{0};
  std::atomic<uint64_t> last_other_target_tick{0};
};

ActionTicks& action_ticks();

// At the game's per-frame function: the queued gameplay requests; at the
// two candidate functions: the take-target bookkeeping and offset.
void actions_hook(RuntimeState& state, Cpu& cpu, uint32_t address);

// Queues an interact when one can be carried out now: the game offers an
// action with its icon shown, or a take target was seen less than 0.25 s
// ago. Answers whether it was queued.
bool request_interact(RuntimeState& state);

// The replacement offset of a take target nearer than 450 units: a vector
// of length 4096 along the facing angle (4096 units a turn); none farther
// away. Each part is truncated toward zero, NaN as 0, clamped to i32.
std::optional<std::pair<int32_t, int32_t>> face_take_offset(int32_t x, int32_t z, int32_t angle);

// Bit 7: the save was read; bits 0 to 3: the rows of the title, options
// and extras screens that need a save, saved games, the mercenary mode
// and high scores.
inline constexpr uint8_t ROW_FLAGS_KNOWN = 0x80;
extern std::atomic<uint8_t> menu_row_flags;

// Recomputes menu_row_flags from the game's save object.
void read_player_flags(RuntimeState& state);

// Whether a row that names flag bit `bit` (255: none) is available.
bool menu_row_available(uint8_t flags, uint8_t bit);

// ---- Quick-time events ----

// The last list owner the scan examined and what it found. Kept until the
// owner's address changes, even when the list changes under it.
struct QteCache {
  std::mutex lock;
  uint32_t owner = 0;
  bool answer = false;
};

QteCache& qte_cache();

// The scan looks at no more list elements than this.
inline constexpr uint32_t QTE_SCAN_LIMIT = 1000;

// Whether a quick-time event is running.
bool qte_is_up(RuntimeState& state);

// At the game's QTE step: sends the queued direction to the game.
void qte_hook(RuntimeState& state, Cpu& cpu, uint32_t address);

// The direction the game wants now, 5..8; 0 when none can be read.
uint32_t wanted_qte_direction(const RuntimeState& state);

// The QTE prompt of this presentation frame: the direction read at the
// previous call, so the prompt trails the game by one frame.
std::vector<OverlayCmd> qte_prompt_items(RuntimeState& state, uint64_t frame, bool glyphs);

}  // namespace zuk::run
