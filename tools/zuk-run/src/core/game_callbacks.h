#pragma once

// What the callbacks do at trapped game functions besides the screen hooks:
// the game routines replaced outright and the poll of the offered action.

#include <atomic>
#include <cstdint>
#include <span>

struct Cpu;

namespace zuk::run {

struct RuntimeState;

// r0 of the last entry into the game's render entry at guest 0; in-between
// frames and the render diff run that entry again with it.
extern std::atomic<uint32_t> frame_entry_r0;
// The game's current action as poll_action_context last read it.
extern std::atomic<uint32_t> current_action_id;
extern std::atomic<uint32_t> current_action_aux;
extern std::atomic<uint8_t> current_action_flag;

struct HookAnswer {
  bool taken = false;
  uint32_t value = 0;
};

// Game routines the runtime replaces outright.
HookAnswer fixed_game_hooks(RuntimeState& state, Cpu& cpu, uint32_t address);
std::span<const uint32_t> fixed_hook_addresses();

// At the game's per-frame function: asks the game which action it offers.
void poll_action_context(RuntimeState& state, Cpu& cpu, uint32_t address, uint64_t frame);
std::span<const uint32_t> action_poll_addresses();

}  // namespace zuk::run
