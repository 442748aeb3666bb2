// The guest heap: size classes, carving and reuse, zero fill, the game's
// allocation names, and the stops when no block can be had.

#include <cstring>

#include <gtest/gtest.h>

#include "runtime_fixture.h"

namespace zuk::run {
namespace {

uint32_t call_heap(RuntimeState& state, std::string_view name, std::array<uint32_t, 4> args) {
  Cpu cpu = running_cpu(args);
  EXPECT_TRUE(handle_os_call(state, cpu, name)) << name;
  return cpu.r[0];
}

TEST(GuestHeap, SizeClassesAreTheSmallestPowerOfTwoWithTheHeader) {
  struct Case {
    uint32_t len;
    uint32_t size_class;
  };
  const Case cases[] = {
      {0, 4},           {1, 4},           {8, 4},          {9, 5},          {24, 5},
      {25, 6},          {56, 6},          {57, 7},         {120, 7},        {121, 8},
      {0x7FFFFFF8, 31},  // the largest block there is
      {0x7FFFFFF9, 32},  {0xFFFFFFFF, 33},  // no block can hold these
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.len);
    EXPECT_EQ(guest_size_class(c.len), c.size_class);
  }
}

TEST(GuestHeap, BlocksAreCarvedInOrderWithTheirHeaders) {
  auto state = fresh_test_state();
  const GuestMemory& memory = state->core.memory;
  EXPECT_EQ(guest_heap_alloc(*state, 8), GUEST_HEAP_START + 8);
  EXPECT_EQ(state->system.heap.top, GUEST_HEAP_START + 16);
  EXPECT_EQ(guest_heap_alloc(*state, 20), GUEST_HEAP_START + 24);
  EXPECT_EQ(memory.read_u32(GUEST_HEAP_START + 16), 5u);
  EXPECT_EQ(memory.read_u32(GUEST_HEAP_START + 20), 20u);
  EXPECT_EQ(state->system.heap.top, GUEST_HEAP_START + 48);
  EXPECT_EQ(state->system.heap.bytes_in_use, 48u);
  // Every address handed out is 8 modulo 16, whatever the classes before.
  for (uint32_t len : {0u, 100u, 3u, 1000u, 9u}) EXPECT_EQ(guest_heap_alloc(*state, len) % 16, 8u) << len;
}

TEST(GuestHeap, FreedBlocksServeTheirClassLastInFirstOut) {
  auto state = fresh_test_state();
  const uint32_t a = guest_heap_alloc(*state, 20);
  const uint32_t b = guest_heap_alloc(*state, 30);
  const uint32_t c = guest_heap_alloc(*state, 10);
  EXPECT_NE(call_heap(*state, "malloc", {0}), call_heap(*state, "malloc", {0}));
  guest_heap_free(*state, a);
  guest_heap_free(*state, c);
  EXPECT_EQ(state->system.heap.bytes_in_use, 64u + 32u);
  // Another class does not take them; the same class takes the last one first.
  EXPECT_NE(guest_heap_alloc(*state, 40), c);
  EXPECT_EQ(guest_heap_alloc(*state, 9), c);
  EXPECT_EQ(guest_heap_alloc(*state, 24), a);
  EXPECT_EQ(state->core.memory.read_u32(a - 4), 24u);
  EXPECT_NE(b, 0u);
}

TEST(GuestHeap, OnlyTheRequestedBytesAreCleared) {
  auto state = fresh_test_state();
  const GuestMemory& memory = state->core.memory;
  const uint32_t block = guest_heap_alloc(*state, 8);
  std::memset(memory.host(block), 0xAA, 8);
  guest_heap_free(*state, block);
  ASSERT_EQ(guest_malloc(*state, 5), block);
  const uint8_t expected[8] = {0, 0, 0, 0, 0, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(std::memcmp(memory.host(block), expected, 8), 0);
  // The game's malloc clears nothing.
  std::memset(memory.host(block), 0xBB, 8);
  guest_heap_free(*state, block);
  ASSERT_EQ(call_heap(*state, "_Znwm", {3}), block);
  EXPECT_EQ(*memory.host(block), 0xBB);
}

TEST(GuestHeap, ReleasesThatAreNotOfALiveBlockAreIgnored) {
  auto state = fresh_test_state();
  const uint32_t block = guest_heap_alloc(*state, 1);
  const uint32_t other = guest_heap_alloc(*state, 1);
  struct Case {
    const char* name;
    uint32_t address;
  };
  const Case cases[] = {
      {"address 0", 0},
      {"below the heap", 0x1000},
      {"not 8 modulo 16", block + 4},
      {"above the carved part", state->system.heap.top + 8},
      {"inside a block", other + 16 - 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call_heap(*state, "free", {c.address}), 0u);
    EXPECT_EQ(state->system.heap.bytes_in_use, 32u);
    for (const auto& list : state->system.heap.free_lists) EXPECT_TRUE(list.empty());
  }
  // A block freed twice is on its list once.
  call_heap(*state, "_ZdlPv", {block});
  call_heap(*state, "_ZdaPv", {block});
  EXPECT_EQ(state->system.heap.free_lists[4].size(), 1u);
  EXPECT_EQ(state->system.heap.bytes_in_use, 16u);
  EXPECT_EQ(guest_heap_alloc(*state, 2), block);
  EXPECT_NE(guest_heap_alloc(*state, 2), block);
}

// A pointer into a block whose preceding word reads as a size class is no
// block of the heap's: taking it would hand out memory that is still in use.
TEST(GuestHeap, AnInteriorPointerThatLooksLikeABlockIsIgnored) {
  auto state = fresh_test_state();
  const GuestMemory& memory = state->core.memory;
  const uint32_t outer = guest_heap_alloc(*state, 100);
  const uint32_t fake_header = outer + 24;
  ASSERT_EQ(fake_header % 16, 0u);
  memory.write_u32(fake_header, 5);
  memory.write_u32(fake_header + 4, 20);
  EXPECT_EQ(call_heap(*state, "free", {fake_header + 8}), 0u);
  EXPECT_EQ(state->system.heap.bytes_in_use, 128u);
  EXPECT_TRUE(state->system.heap.free_lists[5].empty());
  // A block of that class is carved fresh, outside the live one.
  const uint32_t next = guest_heap_alloc(*state, 20);
  EXPECT_GE(next, outer - 8 + 128);
}

TEST(GuestHeap, ReallocMovesTheKeptBytes) {
  auto state = fresh_test_state();
  const GuestMemory& memory = state->core.memory;
  const uint32_t first = call_heap(*state, "realloc", {0, 6});
  EXPECT_EQ(first, GUEST_HEAP_START + 8);
  std::memcpy(memory.host(first), "abcdef", 6);
  std::memset(memory.host(first + 6), 'z', 2);

  // Smaller: a fresh block gets only the new size.
  const uint32_t smaller = call_heap(*state, "realloc", {first, 3});
  EXPECT_NE(smaller, first);
  EXPECT_EQ(std::memcmp(memory.host(smaller), "abc", 3), 0);
  EXPECT_EQ(memory.read_u32(smaller - 4), 3u);
  EXPECT_EQ(state->system.heap.free_lists[4].back(), first - 8);

  // Larger: the old length is what moves; the old block is given back.
  std::memset(memory.host(smaller + 3), 'y', 5);
  const uint32_t larger = call_heap(*state, "realloc", {smaller, 40});
  EXPECT_EQ(std::memcmp(memory.host(larger), "abc", 3), 0);
  EXPECT_EQ(state->system.heap.bytes_in_use, 64u);

  // Size 0 gives a fresh 16-byte block, not 0.
  const uint32_t empty = call_heap(*state, "realloc", {larger, 0});
  EXPECT_NE(empty, 0u);
  EXPECT_EQ(memory.read_u32(empty - 8), 4u);
}

// Shrinking into a recycled small block copies only the new size, so the
// block after it keeps its header and bytes.
TEST(GuestHeap, ReallocIntoARecycledBlockLeavesItsNeighbourAlone) {
  auto state = fresh_test_state();
  const GuestMemory& memory = state->core.memory;
  const uint32_t small = guest_heap_alloc(*state, 1);
  const uint32_t neighbour = guest_heap_alloc(*state, 4);
  ASSERT_EQ(neighbour, small + 16);
  const uint32_t big = guest_heap_alloc(*state, 40);
  for (uint32_t k = 0; k < 40; ++k) memory.write_u8(big + k, uint8_t('A' + k));
  memory.write_u32(neighbour, 0x11223344);
  guest_heap_free(*state, small);

  EXPECT_EQ(call_heap(*state, "realloc", {big, 3}), small);
  EXPECT_EQ(memory.read_u8(small + 2), 'C');
  EXPECT_EQ(memory.read_u32(neighbour - 8), 4u) << "the neighbour's class";
  EXPECT_EQ(memory.read_u32(neighbour - 4), 4u) << "the neighbour's requested length";
  EXPECT_EQ(memory.read_u32(neighbour), 0x11223344u);
}

TEST(GuestHeap, CallocClearsCountTimesSize) {
  auto state = fresh_test_state();
  const GuestMemory& memory = state->core.memory;
  const uint32_t block = guest_heap_alloc(*state, 56);
  std::memset(memory.host(block), 0xCC, 56);
  guest_heap_free(*state, block);
  ASSERT_EQ(call_heap(*state, "calloc", {5, 10}), block);
  for (uint32_t i = 0; i < 50; ++i) ASSERT_EQ(*memory.host(block + i), 0) << i;
  EXPECT_EQ(*memory.host(block + 50), 0xCC);
  EXPECT_EQ(memory.read_u32(block - 4), 50u);
}

using GuestHeapDeathTest = testing::Test;

TEST_F(GuestHeapDeathTest, RequestsNoBlockCanHoldStopTheProgram) {
  struct Case {
    const char* name;
    std::string_view function;
    std::array<uint32_t, 4> args;
  };
  // Each would otherwise hand out a block that overlaps others.
  const Case cases[] = {
      {"a calloc whose product passes 32 bits", "calloc", {0x10000, 0x10001}},
      {"a malloc beyond the largest class", "malloc", {0x7FFFFFF9}},
      {"a realloc beyond the largest class", "realloc", {0, 0xFFFFFFF0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          auto state = fresh_test_state();
          call_heap(*state, c.function, c.args);
        },
        testing::ExitedWithCode(1), "^guest heap full\n$");
  }
}

TEST_F(GuestHeapDeathTest, AnExhaustedAreaStopsTheProgram) {
  auto state = fresh_test_state();
  state->system.heap.top = GUEST_HEAP_END - 16;
  // A small block still fits; the next class does not, free blocks of other
  // classes notwithstanding.
  guest_heap_free(*state, guest_heap_alloc(*state, 8));
  EXPECT_EQ(state->system.heap.top, GUEST_HEAP_END);
  EXPECT_EXIT(guest_heap_alloc(*state, 9), testing::ExitedWithCode(1), "^guest heap full\n$");
  // The largest block fits a fresh heap once.
  auto fresh = fresh_test_state();
  EXPECT_EQ(guest_heap_alloc(*fresh, 0x7FFFFFF8), GUEST_HEAP_START + 8);
  EXPECT_EXIT(guest_heap_alloc(*fresh, 0x7FFFFFF8), testing::ExitedWithCode(1), "^guest heap full\n$");
}

}  // namespace
}  // namespace zuk::run
