#pragma once

// The application run loop that UIApplicationMain enters once.
//
// Contract: game thread only, on the main guest thread's record. Each pass
// gives the other guest threads a turn, feeds audio, drains the window's
// events into the input dispatcher, finishes skipped movies, draws
// in-between frames and fires due timers. Guest calls save and restore r0-r3,
// r12 and lr; a stop recorded by guest code ends the loop at its next check.
// Timer records change under the exit notes' lock, which the watchdog reads
// them with.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

struct Cpu;

namespace zuk::run {

struct RuntimeState;

// Runs timers, frames and input until the guest stops, a quit is asked for,
// the window closes or nothing was scheduled for 10 s; then adds the
// game-speed note.
void run_main_loop(RuntimeState& state, Cpu& cpu);

// The file an in-between frame's extra shot goes to: the screenshot's
// folder, "{stem}_{frame}_{n}.bmp"; nothing without a screenshot, without a
// range or outside [from, to].
std::optional<std::filesystem::path> extra_shot_path(const std::optional<std::string>& screenshot,
                                                     std::optional<std::pair<uint64_t, uint64_t>> range,
                                                     uint64_t frame, uint64_t n);

}  // namespace zuk::run
