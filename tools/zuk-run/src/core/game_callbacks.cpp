/*
 * Answers compiled guest code when it meets an address it cannot run, makes a computed call or
 * enters a function flagged for a trap. Misses and computed calls try the redirect tables of the
 * core state first and record STOP_UNTRANSLATED through rc_trap when none matches. A trap goes to
 * the outright replacements, then through the screen hooks in a fixed order, and ends with the
 * frame stamps and the trace. The action poll depends on stamps left by earlier traps and
 * publishes its answer in the atomics below.
 */
#include "core/game_callbacks.h"

#include <cstdio>

#include <fmt/format.h>

#include "audio/audio.h"
#include "core/game.h"
#include "core/game_calls.h"
#include "core/game_debug.h"
#include "core/game_dispatch.h"
#include "core/runtime_state.h"
#include "gfx/gfx.h"
#include "input/input.h"
#include "screens/game_screens.h"
#include "screens/screen_addresses.h"

namespace zuk::run {

// Stays 0 until guest 0 is first entered through a trap; check_render_diff takes 0 as nothing to
// run yet.
std::atomic<uint32_t> frame_entry_r0{0};
std::atomic<uint32_t> current_action_id{0};
std::atomic<uint32_t> current_action_aux{0};
std::atomic<uint8_t> current_action_flag{0};

namespace {

// Keep in step with the cases of fixed_game_hooks: without its address here, a replaced routine
// has no trap requested by this list.
constexpr uint32_t FIXED_HOOK_ADDRESSES[] = {ALWAYS_ZERO_FUNCTION, ALWAYS_ONE_FUNCTION, STACK_ARGUMENT_CALL_FUNCTION};
constexpr uint32_t ACTION_POLL_ADDRESSES[] = {FRAME_FUNCTION};

// How recently the two action functions must have run for the poll to ask.
constexpr uint32_t ACTION_SCREEN_FRAMES = 5;
constexpr uint32_t ACTION_PANEL_FRAMES = 3;

// Stamp 0 means the function has not run. With a stamp of 100 and 3 frames, frame 102 still passes
// and 103 does not.
bool shown_within(uint32_t function, uint64_t frame, uint32_t frames) {
  const FrameStamp stamp = watched_function_stamp(function);
  return stamp != 0 && frame < stamp + frames;
}

// The order is the rank of first appearance: the third distinct key gets 2, and later calls to it
// only raise its count.
void count_untranslated_call(CoreState& core, uint32_t key) {
  auto [entry, added] = core.untranslated_calls.try_emplace(key);
  if (added) entry->second.order = uint32_t(core.untranslated_calls.size() - 1);
  ++entry->second.count;
}

}  // namespace

void on_lookup_miss(Cpu* cpu, uint32_t address) noexcept {
  RuntimeState& state = runtime_state();
  auto found = state.core.stub_redirects.find(address);
  if (found == state.core.stub_redirects.end()) {
    game_library().rc_trap(cpu, address, STOP_UNTRANSLATED);
    return;
  }
  const StubTarget target = found->second;
  // The value is an index into the OS function names in one case and a guest address in the other.
  if (target.is_os_function) {
    call_os_function(state, *cpu, target.value);
  } else {
    enter_guest(*cpu, target.value);
  }
}

void on_call_address(Cpu* cpu, uint32_t address) noexcept {
  RuntimeState& state = runtime_state();
  CoreState& core = state.core;
  if (address >= OS_FUNCTION_STUB_BASE) {
    // Stubs lie 4 bytes apart, so base + 8 is index 2. An index past the name table falls through
    // to the lookups below.
    const uint32_t index = (address - OS_FUNCTION_STUB_BASE) / 4;
    if (index < core.os_function_names.size()) {
      call_os_function(state, *cpu, index);
      return;
    }
  }
  // A Thumb-to-ARM veneer jumps to an import stub through LDR PC, a computed
  // call that never becomes rc_import.
  if (core.stub_redirects.contains(address)) {
    on_lookup_miss(cpu, address);
    return;
  }
  // Dropping the Thumb bit gives 0x8000 and 0x8001 one entry; rc_trap still gets the address as
  // called.
  const uint32_t key = address & ~1u;
  if (auto found = core.support_redirects.find(key); found != core.support_redirects.end()) {
    call_os_function(state, *cpu, found->second);
    return;
  }
  if (key == 0) {
    const auto& r = cpu->r;
    fmt::print(stderr, "call to 0: lr={:#x} sp={:#x} r0={:#x} r1={:#x} r2={:#x} r3={:#x} r4={:#x} r5={:#x}\n", r[14],
               r[13], r[0], r[1], r[2], r[3], r[4], r[5]);
  }
  count_untranslated_call(core, key);
  game_library().rc_trap(cpu, address, STOP_UNTRANSLATED);
}

uint32_t on_trap(Cpu* cpu, uint32_t address) noexcept {
  RuntimeState& state = runtime_state();
  Cpu& c = *cpu;
  // Taken before any hook can change r0.
  if (address == 0) frame_entry_r0.store(c.r[0], std::memory_order_release);
  // A replaced routine ends here, so it reaches neither the stamps nor the trace.
  if (HookAnswer fixed = fixed_game_hooks(state, c, address); fixed.taken) return fixed.value;
  const uint64_t frame = current_frame(state);
  play_queued_ui_sounds(state, c, address);
  poll_action_context(state, c, address, frame);
  actions_hook(state, c, address);
  qte_hook(state, c, address);
  // The one later hook that can skip the guest function; the hooks, stamps and trace after it then
  // miss this entry.
  if (phone_log_hook(state, c, address)) return 1;
  phone_hook(state, c, address, frame);
  take_hook(state, c, address, frame);
  dead_hook(state, c, address, frame);
  results_hook(state, c, address, frame);
  menus_hook(state, c, address, frame);
  shop_hook(state, c, address, frame);
  keypad_hook(state, c, address, frame);
  chapter_screens_hook(state, c, address, frame);
  sliders_hook(state, c, address);
  stamp_watched_functions(address, c.r[0], frame);
  trace_function_entry(c, address, frame);
  return 0;
}

std::span<const uint32_t> fixed_hook_addresses() { return FIXED_HOOK_ADDRESSES; }

std::span<const uint32_t> action_poll_addresses() { return ACTION_POLL_ADDRESSES; }

HookAnswer fixed_game_hooks(RuntimeState& state, Cpu& cpu, uint32_t address) {
  switch (address) {
    case ALWAYS_ONE_FUNCTION:
      cpu.r[0] = 1;
      return {true, 1};
    case ALWAYS_ZERO_FUNCTION:
      cpu.r[0] = 0;
      return {true, 1};
    case STACK_ARGUMENT_CALL_FUNCTION: {
      // Calls r12 with the caller's eight stack arguments moved down below sp.
      const GuestMemory& memory = state.core.memory;
      const uint32_t sp = cpu.r[13];
      const uint32_t lr = cpu.r[14];
      const uint32_t function = cpu.r[12];
      // Word 0 goes from sp + 4 to sp - 32, word 7 from sp + 32 to sp - 4. The two ranges never
      // overlap, so the copy order is free.
      for (uint32_t k = 0; k < 8; ++k) memory.write_u32(sp - 32 + 4 * k, memory.read_u32(sp + 4 + 4 * k));
      cpu.r[13] = sp - 32;
      enter_guest(cpu, function);
      // r0 and r1 stay as the called function left them, so its result reaches the caller.
      cpu.r[13] = sp;
      cpu.r[14] = lr;
      cpu.r[12] = 0;
      cpu.r[2] = 0;
      cpu.r[3] = 0;
      return {true, 1};
    }
    default:
      return {};
  }
}

void poll_action_context(RuntimeState& state, Cpu& cpu, uint32_t address, uint64_t frame) {
  if (address != FRAME_FUNCTION) return;
  // Both functions must be recent; if either is stale, the id goes to 0 and the guest is not
  // asked.
  if (!shown_within(ACTION_SCREEN_FUNCTION, frame, ACTION_SCREEN_FRAMES) ||
      !shown_within(ACTION_PANEL_FUNCTION, frame, ACTION_PANEL_FRAMES)) {
    current_action_id.store(0, std::memory_order_relaxed);
    return;
  }
  const GuestMemory& memory = state.core.memory;
  const uint32_t player = memory.read_u32(PLAYER_POINTER);
  if (player == 0) return;
  const uint32_t object = memory.read_u32(player + PLAYER_OBJECT_OFFSET);
  if (object == 0) return;

  // Four result words below sp; the fifth argument, on the stack, points at
  // the last of them.
  const uint32_t sp = cpu.r[13];
  // Clears sp - 28 to sp - 4, so a result the query leaves unwritten reads as 0 and not as old
  // stack contents.
  for (uint32_t k = 1; k <= 7; ++k) memory.write_u32(sp - 4 * k, 0);
  memory.write_u32(sp - 32, sp - 4);
  cpu.r[13] = sp - 32;
  // The id comes back at sp - 16, the second value at sp - 12 and the flag byte at sp - 8.
  const uint32_t args[] = {object, sp - 16, sp - 12, sp - 8};
  const uint32_t answer = call_guest_function(cpu, ACTION_QUERY_FUNCTION, args);
  // call_guest_function does not restore sp, so it is put back here before the trapped function
  // goes on.
  cpu.r[13] = sp;

  uint32_t id = 0, aux = 0;
  bool flag = false;
  if (answer != 0) {
    id = memory.read_u32(sp - 16);
    aux = memory.read_u32(sp - 12);
    flag = memory.read_u8(sp - 8) != 0;
  }
  current_action_flag.store(flag ? 1 : 0, std::memory_order_relaxed);
  const uint32_t old_id = current_action_id.exchange(id, std::memory_order_relaxed);
  const uint32_t old_aux = current_action_aux.exchange(aux, std::memory_order_relaxed);
  // Logs changes of the id or second value only. The result words below sp are still intact, as no
  // guest code has run since the query.
  if (old_id != id || old_aux != aux) {
    log_game_action(id, aux, memory.read_u8(sp - 8), memory.read_u32(sp - 4));
  }
}

}  // namespace zuk::run
