#pragma once

// The host versions of the game's general C library: the guest heap, memory,
// strings, time, exit, C++ runtime support, qsort and the compiler's
// arithmetic routines.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/guest_map.h"

// The header quiets warnings meant for generated C; keep them on here.
#pragma GCC diagnostic push
#include "rc_cpu.h"
#pragma GCC diagnostic pop

namespace zuk::run {

struct RuntimeState;

// ---- The guest heap ----

inline constexpr size_t GUEST_HEAP_CLASSES = 32;
inline constexpr uint32_t GUEST_BLOCK_HEADER_SIZE = 8;

// The 8 bytes before every payload: the block is 2^size_class bytes long,
// header included.
struct GuestBlockHeader {
  uint32_t size_class = 0;
  uint32_t requested = 0;
};

// The game's heap in guest memory: power-of-two blocks, one last-in
// first-out free list per class, no splitting or merging.
struct GuestHeap {
  // Headers of free blocks.
  std::array<std::vector<uint32_t>, GUEST_HEAP_CLASSES> free_lists{};
  // Sum of the block sizes of live blocks.
  uint64_t bytes_in_use = 0;
  // The first byte never handed out.
  uint32_t top = GUEST_HEAP_START;
  uint32_t end = GUEST_HEAP_END;
};

// The class of a request: its block is the smallest power of two of at least
// len + 8 bytes (16 at least). 32 or more for requests no block can hold.
uint32_t guest_size_class(uint32_t len);

// A block for len bytes; gives the payload address, never 0. The payload is
// not cleared. Stops the program with "guest heap full" when it cannot.
uint32_t guest_heap_alloc(RuntimeState& state, uint32_t len);

// As guest_heap_alloc with the first len payload bytes set to zero.
uint32_t guest_malloc(RuntimeState& state, uint32_t len);

// Gives a block back; 0 and addresses whose header is not one of the heap's
// live blocks are ignored.
void guest_heap_free(RuntimeState& state, uint32_t address);

// The heap's header of a live block at the payload address, if it has one.
std::optional<GuestBlockHeader> live_block_header(const RuntimeState& state, uint32_t address);

// ---- The C-library family ----

// The state of the C-library, POSIX and CoreFoundation host functions.
struct OsState {
  // Printed by the exit report, one line each.
  std::vector<std::string> exit_notes;
  // Zero of the runtime's monotonic clock.
  std::chrono::steady_clock::time_point start_instant;
  // The run loop stops at its next pass.
  bool quit_requested = false;
};

OsState new_os_state();

// A function registered with __cxa_atexit; never called.
struct AtexitEntry {
  uint32_t function = 0;
  uint32_t argument = 0;
};

// A halt code of our own: a guest range passed the end of guest memory.
inline constexpr uint32_t STOP_BAD_GUEST_RANGE = 10;

// The general C-library family: serves the OS function `name` (the imported
// symbol less its first underscore) on the calling record and tells whether
// it knows the name.
bool handle_os_call(RuntimeState& state, Cpu& cpu, std::string_view name);

// The network family: sockets, reachability and CFArray.
// TODO: serves no name until the network family exists.
bool handle_net_call(RuntimeState& state, Cpu& cpu, std::string_view name);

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

}  // namespace zuk::run
