#pragma once

// The game's heap in guest memory: power-of-two blocks, one last-in
// first-out free list per class, no splitting or merging.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/guest_map.h"

namespace zuk::run {

struct RuntimeState;

inline constexpr size_t GUEST_HEAP_CLASSES = 32;
inline constexpr uint32_t GUEST_BLOCK_HEADER_SIZE = 8;

// The 8 bytes before every payload: the block is 2^size_class bytes long,
// header included.
struct GuestBlockHeader {
  uint32_t size_class = 0;
  uint32_t requested = 0;
};

struct GuestHeap {
  // Headers of free blocks.
  std::array<std::vector<uint32_t>, GUEST_HEAP_CLASSES> free_lists{};
  // Sum of the block sizes of live blocks.
  uint64_t bytes_in_use = 0;
  // One bit per 16-byte step of the carved area, set where a live block's
  // header starts: a release is taken only for an address the heap handed
  // out, never for one that only looks like it in guest memory.
  std::vector<uint64_t> live_headers;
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

// As guest_heap_alloc, but 0 when the heap cannot hold the block, for the
// calls whose answer to that on the phone is NULL.
uint32_t guest_heap_try_alloc(RuntimeState& state, uint32_t len);

// As guest_heap_alloc with the first len payload bytes set to zero.
uint32_t guest_malloc(RuntimeState& state, uint32_t len);

// Gives a block back; 0 and addresses whose header is not one of the heap's
// live blocks are ignored.
void guest_heap_free(RuntimeState& state, uint32_t address);

// The heap's header of a live block at the payload address, if it has one.
std::optional<GuestBlockHeader> live_block_header(const RuntimeState& state, uint32_t address);

// The first guest byte the heap never handed out.
uint32_t guest_heap_top(const RuntimeState& state);

// "heap: N KB in use" for the exit report.
void print_heap_report(const RuntimeState& state);

}  // namespace zuk::run
