#pragma once

// The host versions of the game's general C library: memory, strings, time,
// exit, C++ runtime support, qsort and the compiler's arithmetic routines.
// The guest heap is in system/os_heap.h.

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "system/system_state.h"

struct Cpu;

namespace zuk::run {

struct RuntimeState;
class OsFunctionTable;

OsState new_os_state();

// The system library services' part of a fresh runtime state.
SystemState new_system_state();

// The general C-library family: serves the OS function `name` (the imported
// symbol less its first underscore) on the calling record and tells whether
// it knows the name.
bool handle_os_call(RuntimeState& state, Cpu& cpu, std::string_view name);
const OsFunctionTable& c_library_functions();

// Whether `length` bytes from `address` lie inside guest memory. When they
// don't, the guest stops with a message naming the function and the range,
// before any host code touches them.
bool guest_range_fits(Cpu& cpu, std::string_view function, uint32_t address, uint64_t length);

// The network family: sockets fail, addresses parse, reachability reports
// no network; the CFArray calls work on arrays' object lists.
bool handle_net_call(RuntimeState& state, Cpu& cpu, std::string_view name);
const OsFunctionTable& network_functions();

// Exactly four decimal numbers 0 to 255 joined by single dots, in text
// order (network byte order).
std::optional<std::array<uint8_t, 4>> parse_dotted_quad(std::string_view text);

// The compiler's arithmetic routines among the family's names; import
// binding keeps them OS functions.
std::span<const std::string_view> arithmetic_routine_names();

// Seconds and nanoseconds since 1970-01-01 UTC as the guest sees them:
// ZUK_EPOCH plus the time since the process time origin when set, else the
// host's clock.
struct GuestTime {
  uint64_t seconds = 0;
  uint32_t nanoseconds = 0;
};
GuestTime guest_wall_clock();

// Asks the run loop to stop at its next check; never taken back.
void request_quit(RuntimeState& state);
bool quit_requested(const RuntimeState& state);

// Appends one line to the exit notes under their lock; every writer of the
// notes goes through it.
void append_exit_note(RuntimeState& state, std::string note);

// The notes' lock, which the run-loop timers are changed under too.
std::unique_lock<std::mutex> lock_exit_notes(const RuntimeState& state);

// The last `count` notes, oldest first; safe on the watchdog thread.
std::vector<std::string> last_exit_notes(const RuntimeState& state, size_t count);

// The exit report's notes, each on a line of its own after two blanks.
void print_exit_notes(const RuntimeState& state);

}  // namespace zuk::run
