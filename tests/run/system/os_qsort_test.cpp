// qsort with guest comparators of a compiled library: stable order on both
// sides of the insertion-sort limit, the addresses the comparator sees, the
// registers it may clobber, comparators that lie or stop the guest, and
// arrays that do not fit guest memory.

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "runtime_fixture.h"

namespace zuk::run {
namespace {

// The test library's comparators and their records.
constexpr uint32_t BY_FIRST_BYTE = 0x2000;
// Its answers do not follow the keys; the test that uses it first stores a seed at RANDOM.
constexpr uint32_t RANDOM_ANSWERS = 0x2100;
constexpr uint32_t STOPS_THE_GUEST = 0x2200;
constexpr uint32_t CALLS = 0x200000;
constexpr uint32_t RANDOM = 0x200004;
// Each comparison takes 8 bytes here, the left element's address and then the right's, so entry i
// starts at CALL_LOG + 8 * i.
constexpr uint32_t CALL_LOG = 0x200008;

// The array lies well above the call log, which has room for 262143 entries before it would reach
// this address.
constexpr uint32_t BASE = 0x00400000;

// Elements of `size` bytes: a key byte, a tag byte naming the input
// position, then filler.
std::vector<uint8_t> make_elements(const std::vector<uint8_t>& keys, uint32_t size) {
  std::vector<uint8_t> bytes(keys.size() * size);
  for (size_t i = 0; i < keys.size(); ++i) {
    // The filler covers the whole element first, then key and tag overwrite its start. With size 3
    // and keys 2 and 1 the elements are 02 00 42 and 01 01 43. One-byte elements hold the key
    // alone.
    for (uint32_t k = 0; k < size; ++k) bytes[i * size + k] = uint8_t(0x40 + i + k);
    bytes[i * size] = keys[i];
    if (size > 1) bytes[i * size + 1] = uint8_t(i);
  }
  return bytes;
}

// The reference result. It compares first bytes only, so equal keys keep their input order. The
// size must be nonzero and divide the byte count, or the slicing would not end or would run past
// the input.
std::vector<uint8_t> stable_sorted(const std::vector<uint8_t>& bytes, uint32_t size) {
  std::vector<std::vector<uint8_t>> elements;
  for (size_t i = 0; i < bytes.size(); i += size) {
    elements.emplace_back(bytes.begin() + ptrdiff_t(i), bytes.begin() + ptrdiff_t(i + size));
  }
  std::stable_sort(elements.begin(), elements.end(), [](const auto& a, const auto& b) { return a[0] < b[0]; });
  std::vector<uint8_t> out;
  for (const auto& e : elements) out.insert(out.end(), e.begin(), e.end());
  return out;
}

class GuestQsort : public testing::Test {
 protected:
  void SetUp() override {
    bind_test_library();
    state_ = fresh_test_state();
    // The counter also tells how many log entries to read. Tests that sort several times and check
    // the count set it back themselves.
    memory().write_u32(CALLS, 0);
  }

  const GuestMemory& memory() const { return state_->core.memory; }

  void put(const std::vector<uint8_t>& bytes) {
    // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(memory().host(BASE), bytes.data(), bytes.size());
  }

  // Returns a copy, so later sorts do not change it. Two pointers in the braces select the
  // vector's range constructor, not a list of two bytes.
  std::vector<uint8_t> array(size_t n) const { return {memory().host(BASE), memory().host(BASE) + n}; }

  // qsort on a running record; the registers other than r0 must come back.
  Cpu sort(uint32_t count, uint32_t size, uint32_t comparator, uint32_t base = BASE) {
    Cpu cpu = running_cpu({base, count, size, comparator});
    const Cpu before = cpu;
    serve(*state_, cpu, "qsort");
    // r0 is 0 even when the sort was refused or stopped; the stop fields of the returned Cpu tell
    // those cases apart.
    EXPECT_EQ(cpu.r[0], 0u);
    for (int i = 1; i < 16; ++i) EXPECT_EQ(cpu.r[i], before.r[i]) << "r" << i;
    return cpu;
  }

  uint32_t calls() const { return memory().read_u32(CALLS); }

  std::unique_ptr<RuntimeState> state_;
};

TEST_F(GuestQsort, SortsStablyOnBothSidesOfTheInsertionLimit) {
  struct Case {
    const char* name;
    std::vector<uint8_t> keys;
    uint32_t size;
  };
  constexpr uint32_t SEED = 1301;
  fmt::print("qsort keys: seed {}\n", SEED);
  std::mt19937 rng(SEED);
  auto random_keys = [&](size_t n, int range) {
    std::vector<uint8_t> keys(n);
    // The generator's sequence is fixed by the C++ standard and the remainder is plain arithmetic,
    // so a seed gives the same keys with every standard library.
    for (auto& k : keys) k = uint8_t(rng() % unsigned(range));
    return keys;
  };
  auto descending = [](size_t n) {
    std::vector<uint8_t> keys(n);
    for (size_t i = 0; i < n; ++i) keys[i] = uint8_t(200 - i);
    return keys;
  };
  std::vector<uint8_t> runs;
  // Three rising runs of 30 keys: 0 to 29, 5 to 34 and 10 to 39. Key 10 thus occurs in all three,
  // and merging them must keep the copies in run order.
  for (int i = 0; i < 90; ++i) runs.push_back(uint8_t((i % 30) + (i / 30) * 5));
  // Insertion sort handles up to 20 elements and merging starts at 21, so both sizes appear with
  // duplicates and in descending order. The random rows draw from one generator from top to
  // bottom, so a new random row changes the keys of those after it.
  const std::vector<Case> cases = {
      {"three records, keys 2 1 2", {2, 1, 2}, 2},
      {"two in order", {1, 2}, 4},
      {"two reversed", {2, 1}, 4},
      {"20 with duplicates (insertion sort)", random_keys(20, 5), 3},
      {"21 with duplicates (merging)", random_keys(21, 5), 3},
      {"20 descending", descending(20), 2},
      {"21 descending", descending(21), 2},
      {"many with few keys", random_keys(300, 4), 5},
      {"many keys", random_keys(257, 256), 2},
      {"sorted runs with equal keys across them", runs, 2},
      {"all equal", std::vector<uint8_t>(64, 7), 2},
      {"elements of one byte", random_keys(40, 10), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto input = make_elements(c.keys, c.size);
    put(input);
    memory().write_u32(CALLS, 0);
    sort(uint32_t(c.keys.size()), c.size, BY_FIRST_BYTE);
    // Comparing whole arrays checks the tags, which show stability, and the filler, which shows
    // that elements move in one piece.
    EXPECT_EQ(array(input.size()), stable_sorted(input, c.size));
  }
}

TEST_F(GuestQsort, TheComparatorSeesTheElementsWhereTheyWerePassed) {
  std::vector<uint8_t> keys;
  // The step of 37 modulo 11 gives 0, 4, 8, 1 and so on: 60 unsorted elements with many equal
  // keys, enough to reach the merging path.
  for (int i = 0; i < 60; ++i) keys.push_back(uint8_t((i * 37) % 11));
  constexpr uint32_t SIZE = 6;
  put(make_elements(keys, SIZE));
  sort(uint32_t(keys.size()), SIZE, BY_FIRST_BYTE);
  // Without a recorded call the loop below would pass without checking anything.
  ASSERT_GT(calls(), 0u);
  for (uint32_t i = 0; i < calls(); ++i) {
    for (uint32_t side = 0; side < 2; ++side) {
      const uint32_t address = memory().read_u32(CALL_LOG + 8 * i + 4 * side);
      ASSERT_GE(address, BASE);
      // An address must be the start of an element inside the caller's array, so the comparator is
      // never shown a copy in a scratch buffer.
      ASSERT_EQ((address - BASE) % SIZE, 0u) << "call " << i;
      ASSERT_LT((address - BASE) / SIZE, keys.size()) << "call " << i;
    }
    // An element is never compared with itself.
    EXPECT_NE(memory().read_u32(CALL_LOG + 8 * i), memory().read_u32(CALL_LOG + 8 * i + 4)) << "call " << i;
  }
}

TEST_F(GuestQsort, FewerThanTwoElementsAreNotCompared) {
  for (uint32_t count : {0u, 1u}) {
    SCOPED_TRACE(count);
    // The two keys are out of order, so a sort that wrongly looked past a count of 1 would change
    // the array.
    const auto input = make_elements({9, 1}, 4);
    put(input);
    sort(count, 4, BY_FIRST_BYTE);
    EXPECT_EQ(calls(), 0u);
    EXPECT_EQ(array(input.size()), input);
  }
}

TEST_F(GuestQsort, AComparatorThatLiesGivesAPermutation) {
  for (uint32_t seed : {1u, 77u, 4242u}) {
    for (size_t n : {7u, 20u, 21u, 150u}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << n << " elements");
      memory().write_u32(RANDOM, seed);
      std::vector<uint8_t> keys(n);
      // The keys rise and are all different, so the input is already in order. Sorting whatever
      // the random answers produced must give it back exactly; a lost or doubled element would
      // not.
      for (size_t i = 0; i < n; ++i) keys[i] = uint8_t(i);
      const auto input = make_elements(keys, 2);
      put(input);
      sort(uint32_t(n), 2, RANDOM_ANSWERS);
      auto output = array(input.size());
      EXPECT_EQ(stable_sorted(output, 2), input);
    }
  }
}

TEST_F(GuestQsort, AfterAStopTheComparatorIsNotCalledAgain) {
  struct Case {
    const char* name;
    uint32_t comparator;
    uint32_t stop_kind, stop_address;
  };
  const Case cases[] = {
      {"a comparator that ends the game", STOPS_THE_GUEST, STOP_EXIT, 0x2208},
      {"a comparator without compiled code", 0x4321, STOP_UNTRANSLATED, 0x4321},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t n : {5u, 40u}) {
      memory().write_u32(CALLS, 0);
      std::vector<uint8_t> keys(n);
      // Descending keys mean that any partly finished sort would alter the array, yet it must
      // still equal the input after the stop.
      for (size_t i = 0; i < n; ++i) keys[i] = uint8_t(n - i);
      const auto input = make_elements(keys, 2);
      put(input);
      Cpu cpu = sort(uint32_t(n), 2, c.comparator);
      EXPECT_EQ(cpu.stop_kind, c.stop_kind);
      EXPECT_EQ(cpu.stop_address, c.stop_address);
      // The stopping comparator counts its single call, while an address without compiled code
      // never runs and leaves the count at 0.
      EXPECT_EQ(calls(), c.comparator == STOPS_THE_GUEST ? 1u : 0u);
      EXPECT_EQ(array(input.size()), input);
    }
  }
}

TEST_F(GuestQsort, ArraysPastTheEndOfGuestMemoryAreRefused) {
  struct Case {
    const char* name;
    uint32_t base, count, size;
    std::string message;
  };
  // The size must be computed in more than 32 bits. 0x80000001 times 2 is 4294967298, which would
  // wrap to 2 and look harmless. In the last row the product is only 18, but 0xFFFFFFF0 + 18
  // passes the end by 2 bytes.
  const Case cases[] = {
      {"a count times size beyond 32 bits", BASE, 0x10000, 0x10001,
       "qsort: 4295032832 bytes at 0x400000 pass the end of guest memory; the guest stops\n"},
      {"a count times size that would wrap to a small number", BASE, 0x80000001, 2,
       "qsort: 4294967298 bytes at 0x400000 pass the end of guest memory; the guest stops\n"},
      {"an array running past the end", 0xFFFFFFF0, 9, 2,
       "qsort: 18 bytes at 0xfffffff0 pass the end of guest memory; the guest stops\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    Cpu cpu = sort(c.count, c.size, BY_FIRST_BYTE, c.base);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(cpu.stop_kind, STOP_BAD_GUEST_RANGE);
    EXPECT_EQ(cpu.stop_address, CALLER_LR);
    // The range is checked before the first comparison, so no guest code runs.
    EXPECT_EQ(calls(), 0u);
  }
}

}  // namespace
}  // namespace zuk::run
