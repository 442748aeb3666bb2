/*
 * Guest allocation calls are served from power-of-two blocks in guest memory, with the bookkeeping
 * held on the host. An allocation picks a size class, reuses the block of that class freed last or
 * carves a new one at `top`, then writes the header, sets the live bit and counts the bytes. A
 * release first has live_block_header check the address against the live map and the header, then
 * undoes those steps. Free lists, live map and byte count must change together, or a block could
 * be handed out twice.
 */
#include "system/os_heap.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "common/fatal.h"
#include "system/os_impl.h"

namespace zuk::run {

namespace {

// Set in the class word of a freed block, so a second release of it reads
// as a header that is not ours.
constexpr uint32_t FREED_BLOCK = 0x80000000;

GuestHeap& heap_of(RuntimeState& state) { return state.system.heap; }

// The word and bit of a header's entry in the live map.
std::pair<size_t, uint64_t> live_bit(uint32_t header) {
  // A header 0x450 bytes into the heap is step 69, so word 1, bit 5. The header must not lie below
  // the heap's start, or the subtraction wraps.
  const uint32_t step = (header - GUEST_HEAP_START) / 16;
  return {step / 64, uint64_t(1) << (step % 64)};
}

void mark_live(GuestHeap& heap, uint32_t header, bool live) {
  const auto [word, bit] = live_bit(header);
  // The map grows as the heap is carved; is_live takes a word not there yet as "not live".
  if (word >= heap.live_headers.size()) heap.live_headers.resize(word + 1, 0);
  if (live) {
    heap.live_headers[word] |= bit;
  } else {
    heap.live_headers[word] &= ~bit;
  }
}

bool is_live(const GuestHeap& heap, uint32_t header) {
  const auto [word, bit] = live_bit(header);
  return word < heap.live_headers.size() && (heap.live_headers[word] & bit) != 0;
}

void write_header(const GuestMemory& memory, uint32_t header, GuestBlockHeader value) {
  memory.write_u32(header, value.size_class);
  memory.write_u32(header + 4, value.requested);
}

void serve_malloc(RuntimeState& state, Cpu& cpu) { cpu.r[0] = guest_heap_alloc(state, cpu.r[0]); }

void serve_calloc(RuntimeState& state, Cpu& cpu) {
  // The product is formed in 64 bits because 65536 * 65536 would wrap to 0 in 32 and pass as a
  // tiny request.
  uint64_t bytes = uint64_t(cpu.r[0]) * cpu.r[1];
  // Too big for any block: the heap stops the program.
  cpu.r[0] = guest_malloc(state, bytes > UINT32_MAX ? UINT32_MAX : uint32_t(bytes));
}

void serve_realloc(RuntimeState& state, Cpu& cpu) {
  const uint32_t old = cpu.r[0];
  const uint32_t len = cpu.r[1];
  // The block moves on every call, even when shrinking. Allocating before the release keeps the
  // old payload out of reach of the new block until it is copied.
  const uint32_t fresh = guest_heap_alloc(state, len);
  if (old != 0) {
    // A block that is not ours has nothing we know how to keep.
    if (auto header = live_block_header(state, old)) {
      const GuestMemory& memory = state.core.memory;
      // The lesser size bounds the copy: growing 40 bytes to 100 copies 40, shrinking to 10 copies
      // 10.
      std::memmove(memory.host(fresh), memory.host(old), std::min(header->requested, len));
      guest_heap_free(state, old);
    }
  }
  cpu.r[0] = fresh;
}

void serve_free(RuntimeState& state, Cpu& cpu) {
  guest_heap_free(state, cpu.r[0]);
  cpu.r[0] = 0;
}

constexpr OsFunctionRow HEAP_FUNCTIONS[] = {
    {"malloc", serve_malloc},   {"_Znwm", serve_malloc}, {"_Znam", serve_malloc},  {"calloc", serve_calloc},
    {"realloc", serve_realloc}, {"free", serve_free},    {"_ZdlPv", serve_free}, {"_ZdaPv", serve_free},
};

}  // namespace

// The bit width of len + 7 is the exponent of the smallest power of two holding len + 8 bytes. A
// request of 8 gives 15, class 4, a 16-byte block; 9 gives 16, class 5, 32 bytes. A request of 0
// counts as 1.
uint32_t guest_size_class(uint32_t len) {
  // Widened: len + 7 overflows 32 bits for the largest requests.
  return uint32_t(std::bit_width(uint64_t(std::max(len, 1u)) + 7));
}

uint32_t guest_heap_try_alloc(RuntimeState& state, uint32_t len) {
  GuestHeap& heap = heap_of(state);
  const uint32_t size_class = guest_size_class(len);
  if (size_class >= GUEST_HEAP_CLASSES) return 0;
  const uint32_t block = uint32_t(1) << size_class;
  uint32_t header = 0;
  auto& free_list = heap.free_lists[size_class];
  if (!free_list.empty()) {
    header = free_list.back();
    free_list.pop_back();
  } else {
    // Compared by subtraction, since top + block could overflow 32 bits.
    if (heap.end - heap.top < block) return 0;
    header = heap.top;
    heap.top += block;
  }
  // A reused block needs its header rewritten too: this clears the freed mark and records the new
  // requested length.
  write_header(state.core.memory, header, {size_class, len});
  mark_live(heap, header, true);
  heap.bytes_in_use += block;
  return header + GUEST_BLOCK_HEADER_SIZE;
}

uint32_t guest_heap_alloc(RuntimeState& state, uint32_t len) {
  const uint32_t address = guest_heap_try_alloc(state, len);
  if (address == 0) fatal("guest heap full");
  return address;
}

uint32_t guest_malloc(RuntimeState& state, uint32_t len) {
  uint32_t address = guest_heap_alloc(state, len);
  // Reused blocks still hold their former contents, so the clearing cannot be skipped.
  std::memset(state.core.memory.host(address), 0, len);
  return address;
}

std::optional<GuestBlockHeader> live_block_header(const RuntimeState& state, uint32_t address) {
  const GuestHeap& heap = state.system.heap;
  // An address below 8 wraps to a huge value here and fails the range test against `top`.
  const uint32_t header = address - GUEST_BLOCK_HEADER_SIZE;
  // Every header of ours is 16-aligned inside the carved part of the area.
  if (header < GUEST_HEAP_START || header >= heap.top || header % 16 != 0) return std::nullopt;
  if (!is_live(heap, header)) return std::nullopt;
  const GuestMemory& memory = state.core.memory;
  GuestBlockHeader value{memory.read_u32(header), memory.read_u32(header + 4)};
  // The header sits in guest memory, where the game can overwrite it, so its class is checked
  // before it serves as a shift count or a list index.
  if (value.size_class < 4 || value.size_class >= GUEST_HEAP_CLASSES) return std::nullopt;
  if (uint64_t(header) + (uint64_t(1) << value.size_class) > heap.top) return std::nullopt;
  return value;
}

void guest_heap_free(RuntimeState& state, uint32_t address) {
  if (address == 0) return;
  auto header = live_block_header(state, address);
  if (!header) return;
  GuestHeap& heap = heap_of(state);
  const uint32_t at = address - GUEST_BLOCK_HEADER_SIZE;
  state.core.memory.write_u32(at, header->size_class | FREED_BLOCK);
  // With the bit cleared, a second release of the same address finds no live block and is ignored.
  mark_live(heap, at, false);
  heap.bytes_in_use -= uint64_t(1) << header->size_class;
  heap.free_lists[header->size_class].push_back(at);
}

uint32_t guest_heap_top(const RuntimeState& state) { return state.system.heap.top; }

void print_heap_report(const RuntimeState& state) {
  // Rounded up, so one 16-byte block shows as 1 KB.
  fmt::print("heap: {} KB in use\n", (state.system.heap.bytes_in_use + 1023) / 1024);
}

std::span<const OsFunctionRow> heap_functions() { return HEAP_FUNCTIONS; }

}  // namespace zuk::run
