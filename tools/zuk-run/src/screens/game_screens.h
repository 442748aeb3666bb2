#pragma once

// The screen hooks: what on_trap runs at the game functions they watch.

#include <cstdint>
#include <span>
#include <vector>

#include "screens/screen_tracking.h"

struct Cpu;

namespace zuk::run {

struct RuntimeState;

// Each hook acts only at its own guest addresses and leaves the record as it
// found it, apart from the results of guest functions it runs.
void actions_hook(RuntimeState& state, Cpu& cpu, uint32_t address);
void qte_hook(RuntimeState& state, Cpu& cpu, uint32_t address);
// True when it served the phone log itself and the game's function must not run.
bool phone_log_hook(RuntimeState& state, Cpu& cpu, uint32_t address);
void phone_hook(RuntimeState& state, Cpu& cpu, uint32_t address, uint64_t frame);
void take_hook(RuntimeState& state, Cpu& cpu, uint32_t address, uint64_t frame);
void dead_hook(RuntimeState& state, Cpu& cpu, uint32_t address, uint64_t frame);
void results_hook(RuntimeState& state, Cpu& cpu, uint32_t address, uint64_t frame);
void menus_hook(RuntimeState& state, Cpu& cpu, uint32_t address, uint64_t frame);
void shop_hook(RuntimeState& state, Cpu& cpu, uint32_t address, uint64_t frame);
void keypad_hook(RuntimeState& state, Cpu& cpu, uint32_t address, uint64_t frame);
void chapter_screens_hook(RuntimeState& state, Cpu& cpu, uint32_t address, uint64_t frame);
void sliders_hook(RuntimeState& state, Cpu& cpu, uint32_t address);

// Every address the hooks above and the watched-function stamps act at, in
// the order of the hooks: watched functions, actions, quick-time event,
// phone pages and log, take, dead, results, menus, sliders, merchant,
// keypad, then memo, chapter end and message.
std::vector<uint32_t> screen_hook_addresses();

}  // namespace zuk::run
