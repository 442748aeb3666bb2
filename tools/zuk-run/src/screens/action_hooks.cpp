/*
 * Turns queued player requests into calls of the game's own functions, from hooks at three guest
 * addresses. The per-frame hook takes the requests and works through turn, step, interact, queued
 * slash and reload in that order, leaving once the guest has stopped. The two candidate hooks
 * share a tick count with it, which tells how recently something other than a take target was
 * offered. The remembered take target is shared under its lock with request_interact, so both
 * sides agree on when it expires. Apart from that, read_player_flags packs the save's state into
 * one byte that menu_row_available tests.
 */
#include "screens/action_hooks.h"

#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "common/saturating_cast.h"
#include "core/cpu.h"
#include "core/game_callbacks.h"
#include "core/game_calls.h"
#include "core/runtime_state.h"
#include "input/input.h"
#include "screens/screen_addresses.h"
#include "screens/screen_tracking.h"
#include "system/threads.h"

namespace zuk::run {

// Zero leaves ROW_FLAGS_KNOWN clear, so until the save is read menu_row_available answers true for
// every row.
std::atomic<uint8_t> menu_row_flags{0};

namespace {

// Player object fields.
constexpr uint32_t PLAYER_TURN_STATE = 0x114;
constexpr uint32_t PLAYER_STEP_STATE = 0x124;
constexpr uint32_t PLAYER_CAN_INTERACT = 0x1E8;
constexpr uint32_t PLAYER_TARGET = 0x1EC;
constexpr uint32_t PLAYER_RELOAD_ARGUMENT = 0x294;
constexpr uint32_t PLAYER_QUEUED_SLASH = 0x2ED;
// Holds a pointer: the angle is FACING_ANGLE bytes into the record it points at, not in the player
// object.
constexpr uint32_t PLAYER_FACING_RECORD = 0x48;
constexpr uint32_t FACING_ANGLE = 0x14;

// A take target: its class word, and the action hash in the record its
// word +0x18 points at.
constexpr uint32_t TAKE_TARGET_CLASS = 0x12AD38;
constexpr uint32_t TARGET_ACTION_RECORD = 0x18;
constexpr uint32_t ACTION_RECORD_HASH = 0x30;

// The interact call's record on the guest stack: eight words, the second
// 0x8000.
constexpr uint32_t INTERACT_RECORD_BYTES = 32;
constexpr uint32_t INTERACT_RECORD_FLAGS = 0x8000;

// A take target within this distance gets its offset along the facing.
constexpr float TAKE_OFFSET_REACH = 450.0f;
constexpr float TAKE_OFFSET_LENGTH = 4096.0f;
// Equal to TAKE_OFFSET_LENGTH by value only. This one divides an angle, the other scales a vector,
// so either can change alone.
constexpr float ANGLE_UNITS_PER_TURN = 4096.0f;

// The save's two lists of 148-byte entries; a count this high reads as
// no list at all.
constexpr uint32_t SAVE_ENTRY_BYTES = 148;
// Also bounds the walk in save_list_in_use: a count of 255 is still walked, 256 is not.
constexpr uint32_t SAVE_LIST_LIMIT = 256;

// Answers 0 both when there is no world and when the world holds no player, so callers need one
// test.
uint32_t player_object(const GuestMemory& memory) {
  const uint32_t world = memory.read_u32(PLAYER_POINTER);
  return world == 0 ? 0 : memory.read_u32(world + PLAYER_OBJECT_OFFSET);
}

// The class word is compared before the record pointer is followed, because offset 0x18 has this
// meaning only for that class.
bool is_take_target(const GuestMemory& memory, uint32_t candidate) {
  if (candidate == 0 || memory.read_u32(candidate) != TAKE_TARGET_CLASS) return false;
  const uint32_t record = memory.read_u32(candidate + TARGET_ACTION_RECORD);
  return memory.read_u32(record + ACTION_RECORD_HASH) == TAKE_ACTION_HASH;
}

bool stopped(const Cpu& cpu) { return cpu.stop_kind != 0; }

// The span points into the caller's braced list, which lives only until the call expression ends.
uint32_t call(Cpu& cpu, uint32_t function, std::initializer_list<uint32_t> args) {
  return call_guest_function(cpu, function, std::span<const uint32_t>(args.begin(), args.size()));
}

// The gate every request passes: whether the player may act now.
bool player_may_act(Cpu& cpu, uint32_t player) { return call(cpu, PLAYER_MAY_ACT_FUNCTION, {player}) != 0; }

// Here r0 is the candidate and r1 the address of the result word. Only a zero result word counts,
// and a candidate of 0 is noted as an "other" target too.
void note_candidate(const GuestMemory& memory, const Cpu& cpu) {
  if (memory.read_u32(cpu.r[1]) == 0 && !is_take_target(memory, cpu.r[0])) {
    ActionTicks& ticks = action_ticks();
    ticks.last_other_target_tick.store(ticks.action_tick.load());
  }
}

// Works in place on the vector r2 points at: x at +0 and z at +8 are replaced, the word at +4 is
// left alone.
void rewrite_take_offset(const GuestMemory& memory, const Cpu& cpu) {
  const uint32_t candidate = cpu.r[0], actor = cpu.r[1], vector = cpu.r[2];
  const uint32_t player = player_object(memory);
  if (actor == 0 || player == 0 || actor != player || !is_take_target(memory, candidate)) return;
  // Right after another candidate was offered the game is choosing between
  // them; the take target keeps its own offset then.
  const ActionTicks& ticks = action_ticks();
  // With another candidate last noted at tick 100, ticks 100 to 102 leave the offset alone and
  // tick 103 is the first to rewrite it.
  if (ticks.action_tick.load() <= ticks.last_other_target_tick.load() + 2) return;
  const uint32_t facing = memory.read_u32(player + PLAYER_FACING_RECORD);
  const int32_t angle = int32_t(memory.read_u32(facing + FACING_ANGLE));
  const auto offset = face_take_offset(int32_t(memory.read_u32(vector)), int32_t(memory.read_u32(vector + 8)), angle);
  if (!offset) return;
  memory.write_u32(vector, uint32_t(offset->first));
  memory.write_u32(vector + 8, uint32_t(offset->second));
}

// The target an interact would use now: the player's current one while
// the game offers an action with its icon shown, else a remembered take
// target. Keeps the memory up to date on the way.
struct InteractTarget {
  uint32_t target = 0;
  // True when the target came from the memory and not from the player's own word; perform_interact
  // then has to undo its write.
  bool remembered = false;
};

// Runs every frame that gets this far, not just when an interact is wanted, since this is what
// keeps seen_at fresh.
InteractTarget interact_target(const GuestMemory& memory, uint32_t player, double now) {
  TakeTargetMemory& kept = take_target_memory();
  std::lock_guard guard(kept.lock);
  const uint32_t current = memory.read_u32(player + PLAYER_TARGET);
  if (current_action_id.load() != 0 && current_action_flag.load() != 0 && current != 0) {
    if (is_take_target(memory, current)) {
      kept.target = current;
      kept.seen_at = now;
    } else {
      // Another target now has the icon, so the older take target must not be picked up once that
      // icon goes.
      kept.target = 0;
    }
    return {current, false};
  }
  // The counterpart of the "<" in request_interact: a target seen at 10.00 s serves at 10.20 s and
  // is gone at exactly 10.25 s on both sides.
  if (now - kept.seen_at >= TAKE_TARGET_MEMORY_SECONDS) kept.target = 0;
  return {kept.target, true};
}

// The interact call with its record below sp. The player's target word
// and sp are put back whatever the game does, a stop included.
void perform_interact(const GuestMemory& memory, Cpu& cpu, uint32_t player, InteractTarget use) {
  const uint32_t kept_target = memory.read_u32(player + PLAYER_TARGET);
  memory.write_u32(player + PLAYER_TARGET, use.target);
  const uint32_t sp = cpu.r[13];
  const uint32_t record = sp - INTERACT_RECORD_BYTES;
  for (uint32_t k = 0; k < INTERACT_RECORD_BYTES; k += 4) memory.write_u32(record + k, 0);
  memory.write_u32(record + 4, INTERACT_RECORD_FLAGS);
  // The stack pointer moves below the record, so what the called function pushes cannot overwrite
  // it.
  cpu.r[13] = record;
  const uint32_t accepted = call(cpu, INTERACT_FUNCTION, {player, record});
  cpu.r[13] = sp;
  // A target that was the player's own is not written back: the word keeps whatever the game left
  // there.
  if (use.remembered) memory.write_u32(player + PLAYER_TARGET, kept_target);
  if (stopped(cpu)) return;
  if (accepted == 0) {
    input_log("interact refused");
    return;
  }
  action_requests().interact_done.store(true);
  {
    TakeTargetMemory& kept = take_target_memory();
    std::lock_guard guard(kept.lock);
    // An accepted target is forgotten at once, or a second press within the quarter second could
    // use it again.
    kept.target = 0;
  }
  input_log("interact done");
}

// The two checks decide only whether "reload" is logged; the reload function is called whatever
// they answer. The second check is skipped when the first fails.
void reload(const GuestMemory& memory, Cpu& cpu, uint32_t player) {
  const uint32_t checks = memory.read_u32(RELOAD_CHECK_POINTER);
  const uint32_t argument = memory.read_u32(player + PLAYER_RELOAD_ARGUMENT);
  bool both = call(cpu, RELOAD_CHECK_FUNCTION, {checks, argument}) != 0;
  if (stopped(cpu)) return;
  if (both) {
    both = call(cpu, RELOAD_SECOND_CHECK_FUNCTION, {checks, argument}) != 0;
    if (stopped(cpu)) return;
  }
  call(cpu, RELOAD_FUNCTION, {player});
  if (!stopped(cpu) && both) input_log("reload");
}

void frame_requests(RuntimeState& state, Cpu& cpu) {
  const GuestMemory& memory = state.core.memory;
  ActionRequests& requests = action_requests();
  action_ticks().action_tick.fetch_add(1);
  if (memory.read_u32(PLAYER_POINTER) == 0) {
    requests.reload_request.store(false);
    requests.quick_turn_request.store(false);
    requests.quick_step_request.store(0);
    return;
  }
  // Taken before any condition is tested, so a request that fails its conditions is gone and does
  // not fire on a later frame.
  const bool reload_wanted = requests.reload_request.exchange(false);
  const bool turn_wanted = requests.quick_turn_request.exchange(false);
  const uint32_t step = requests.quick_step_request.exchange(0);
  const uint32_t player = player_object(memory);
  if (player == 0) return;
  // The state bytes are read at each step: a game call before may change
  // them.
  auto turning = [&] { return memory.read_u8(player + PLAYER_TURN_STATE) != 0; };
  auto stepping = [&] { return memory.read_u8(player + PLAYER_STEP_STATE) != 0; };

  // The guest call comes after the cheap memory tests, and the stop test after the call, because
  // an answer from a stopped guest means nothing.
  if (turn_wanted && turning() && !stepping() && player_may_act(cpu, player) && !stopped(cpu)) {
    call(cpu, QUICK_MOVE_FUNCTION, {0, QUICK_TURN_CODE});
    if (stopped(cpu)) return;
    input_log("quick turn");
  }
  // Catches a stop inside player_may_act, which skips the block above without returning.
  if (stopped(cpu)) return;
  if (step >= QUICK_STEP_UP && step <= QUICK_STEP_RIGHT && stepping() && player_may_act(cpu, player) &&
      !stopped(cpu)) {
    call(cpu, QUICK_MOVE_FUNCTION, {0, step});
    if (stopped(cpu)) return;
    input_log(fmt::format("quick step {}", step));
  }
  if (stopped(cpu)) return;

  const InteractTarget use = interact_target(memory, player, thread_clock_now(state));
  // Cleared even when the tests below fail, so a press the player cannot use now is not retried
  // next frame.
  const bool interact_wanted = requests.interact_request.exchange(false);
  if (interact_wanted && use.target != 0 && memory.read_u8(player + PLAYER_CAN_INTERACT) != 0 &&
      player_may_act(cpu, player) && !stopped(cpu)) {
    perform_interact(memory, cpu, player, use);
  }
  if (stopped(cpu)) return;

  if (requests.knife_held.load() && memory.read_u8(player + PLAYER_QUEUED_SLASH) != 0) {
    memory.write_u8(player + PLAYER_QUEUED_SLASH, 0);
    input_log("knife: the slash after the draw dropped");
  }

  // Either state byte will do here, while the turn needs the first set and the second clear. Both
  // are read again, since the calls above may have changed them.
  if (reload_wanted && (turning() || stepping()) && player_may_act(cpu, player) && !stopped(cpu)) {
    reload(memory, cpu, player);
  }
}

}  // namespace

ActionRequests& action_requests() {
  static ActionRequests requests;
  return requests;
}

TakeTargetMemory& take_target_memory() {
  static TakeTargetMemory memory;
  return memory;
}

ActionTicks& action_ticks() {
  static ActionTicks ticks;
  return ticks;
}

void actions_hook(RuntimeState& state, Cpu& cpu, uint32_t address) {
  switch (address) {
    case FRAME_FUNCTION: return frame_requests(state, cpu);
    case TARGET_CANDIDATE_FUNCTION: return note_candidate(state.core.memory, cpu);
    case TAKE_OFFSET_FUNCTION: return rewrite_take_offset(state.core.memory, cpu);
    default: return;
  }
}

bool request_interact(RuntimeState& state) {
  ActionRequests& requests = action_requests();
  if (current_action_id.load() != 0 && current_action_flag.load() != 0) {
    requests.interact_request.store(true);
    return true;
  }
  TakeTargetMemory& kept = take_target_memory();
  std::lock_guard guard(kept.lock);
  // The age is tested here as well, because the hook clears an expired target only when its frame
  // work gets that far.
  if (kept.target != 0 && thread_clock_now(state) - kept.seen_at < TAKE_TARGET_MEMORY_SECONDS) {
    requests.interact_request.store(true);
    return true;
  }
  return false;
}

// An offset of (300, 300) is about 424 long and is replaced; a length of exactly 450 is not. Angle
// 0 gives (0, 4096), and angle 1024, a quarter turn, gives (-4096, 0).
std::optional<std::pair<int32_t, int32_t>> face_take_offset(int32_t x, int32_t z, int32_t angle) {
  if (!(std::hypot(float(x), float(z)) < TAKE_OFFSET_REACH)) return std::nullopt;
  const float t = float(angle) * 2.0f * std::numbers::pi_v<float> / ANGLE_UNITS_PER_TURN;
  return std::pair{saturating_cast<int32_t>(-TAKE_OFFSET_LENGTH * std::sin(t)),
                   saturating_cast<int32_t>(TAKE_OFFSET_LENGTH * std::cos(t))};
}

namespace {

// An entry counts as used when its first byte is non-zero; one is enough. A count of 0 answers
// false.
bool save_list_in_use(const GuestMemory& memory, uint32_t address, uint32_t count) {
  if (address == 0 || count >= SAVE_LIST_LIMIT) return false;
  for (uint32_t k = 0; k < count; ++k) {
    if (memory.read_u8(address + k * SAVE_ENTRY_BYTES) != 0) return true;
  }
  return false;
}

}  // namespace

void read_player_flags(RuntimeState& state) {
  const GuestMemory& memory = state.core.memory;
  const uint32_t save = memory.read_u32(SAVE_OBJECT_POINTER);
  if (save == 0) {
    menu_row_flags.store(0);
    return;
  }
  const bool a = save_list_in_use(memory, memory.read_u32(save + 0x18), memory.read_u32(save + 0x1C));
  const bool b = save_list_in_use(memory, memory.read_u32(save + 0x08), memory.read_u32(save + 0x0C));
  const bool saved = a || b;
  // Built in a local and stored once, so a reader never sees half the bits. With only the second
  // list in use the result is 0x82; the first list in use and the byte at 0x33D set give 0x83.
  uint8_t flags = ROW_FLAGS_KNOWN;
  if (saved) flags |= 0x02;
  if (saved && a && memory.read_u8(save + 0x33D) != 0) flags |= 0x01;
  if (memory.read_u8(save + 0x319) != 0) flags |= 0x04;
  if (memory.read_u32(save + 0x2FC) != 0 || memory.read_u32(save + 0x30C) != 0) flags |= 0x08;
  menu_row_flags.store(flags);
}

// For flags 0x82, bit 1 is available and bit 2 is not. The test against 8 keeps the shift inside
// the byte, and numbers from 8 to 254 answer false once the flags are known.
bool menu_row_available(uint8_t flags, uint8_t bit) {
  if (bit == ALWAYS_AVAILABLE || (flags & ROW_FLAGS_KNOWN) == 0) return true;
  return bit < 8 && (flags >> bit & 1) != 0;
}

}  // namespace zuk::run
