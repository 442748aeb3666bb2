// Host calls into guest code through the bound test library: the running
// record's save-call-restore, a fresh record and its stop messages, and
// sorts with a guest comparator.

#include <algorithm>
#include <numeric>

#include <gtest/gtest.h>

#include "core/game_calls.h"
#include "core/game_images.h"
#include "runtime_fixture.h"

namespace zuk::run {
namespace {

// Runs small guest functions from the bound test library in two ways and checks what each leaves
// behind. call_guest_function borrows a record that is already running, restores the caller's
// scratch registers and leaves a stop in the record, while run_guest_function starts a fresh
// record and turns a stop into an error message. Sorting with a guest comparator works on the
// running record too, once per comparison. SetUp gives each test a clean state before any guest
// code runs.
class GuestCalls : public testing::Test {
 protected:
  // Calls of untranslated code reach the callbacks, which need the state.
  void SetUp() override { state_ = &clean_test_state(); }

  // Hides the namespace's function of the same name, hence the qualified call. The values 5 to 8
  // in r0 to r3 are what later expectations such as 5 + 6 rely on.
  static Cpu running_cpu() { return zuk::run::running_cpu({5, 6, 7, 8}); }

  RuntimeState* state_ = nullptr;
};

TEST_F(GuestCalls, CallsOnTheRunningRecordGiveBackTheCallersRegisters) {
  struct Case {
    const char* name;
    std::vector<uint32_t> args;
    uint32_t result;
  };
  // The function at 0x1000 answers r0 + r1. An empty argument list leaves the registers alone, so
  // it sees 5 and 6, while {40, 2} replaces them and gives 42.
  const std::vector<Case> cases = {
      {"no arguments: the callee sees the caller's r0-r3", {}, 5 + 6},
      {"two arguments", {40, 2}, 42},
      {"only four of six arguments are used", {1, 2, 3, 4, 5, 6}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Cpu cpu = running_cpu();
    const Cpu before = cpu;
    EXPECT_EQ(call_guest_function(cpu, 0x1000, c.args), c.result);
    // The result comes back as the return value, so even r0 holds the caller's own value again.
    for (int i : {0, 1, 2, 3, 12, 14}) EXPECT_EQ(cpu.r[i], before.r[i]) << "r" << i;
    // The guest convention keeps r4 only by the callee's choice.
    EXPECT_EQ(cpu.r[4], 0x4444u);
    EXPECT_EQ(cpu.stop_kind, STOP_NONE);
  }
}

TEST_F(GuestCalls, AStopInsideACallStaysInTheRecord) {
  Cpu cpu = running_cpu();
  call_guest_function(cpu, 0x1234, {});
  // The stop is not cleared on the way out: the caller has to look at stop_kind, because the
  // return value alone doesn't show that the call failed.
  EXPECT_EQ(cpu.stop_kind, STOP_UNTRANSLATED);
  EXPECT_EQ(cpu.stop_address, 0x1234u);
  EXPECT_EQ(cpu.r[0], 5u);
}

TEST_F(GuestCalls, AFreshRecordStartsAtTheMainStack) {
  auto r0 = run_guest_function(*state_, 0x1700, {1, 2, 3, 4});
  ASSERT_TRUE(r0.ok()) << r0.error().message;
  // The argument in r0 was 1, so this value must have been put there by the guest code.
  EXPECT_EQ(*r0, MAIN_STACK_TOP);
  Cpu cpu = fresh_cpu(state_->core.memory, 0x1700, {1, 2, 3, 4});
  EXPECT_EQ(cpu.mem_base, uint64_t(reinterpret_cast<uintptr_t>(state_->core.memory.base)));
  EXPECT_EQ(cpu.r[1], 2u);
}

TEST_F(GuestCalls, StopsOfAFreshRecordBecomeMessages) {
  struct Case {
    const char* name;
    uint32_t address;
    std::vector<std::string> data_names;
    std::string expected;
  };
  // An entry address without compiled code has its own message, unlike a stop reached further in.
  // The two 0x1400 rows make the same call: with two data names it lands on index 1, _kSecond, and
  // with one name that index is out of range, so the plain address is reported.
  const std::vector<Case> cases = {
      {"no compiled function there", 0x1234, {}, "0x1234 is not translated"},
      {"untranslated code", 0x1300, {}, "reached untranslated code at 0x7000"},
      {"an imported data symbol", 0x1400, {"_kFirst", "_kSecond"}, "called imported data _kSecond"},
      {"an address past the data symbols", 0x1400, {"_kFirst"}, "reached untranslated code at 0xe0000100"},
      {"an OS function without a host version", 0x1500, {}, "OS function _third has no native version yet"},
      {"exit", 0x1200, {}, "halted (9) at 0x1208"},
      {"a halt code", 0x1600, {}, "halted (7) at 0x1604"},
  };
  state_->core.os_function_names = {"_first", "_second", "_third"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaced for each case, since the length of this list alone decides between the two 0x1400
    // messages.
    state_->core.os_data_names = c.data_names;
    auto r0 = run_guest_function(*state_, c.address, {});
    ASSERT_FALSE(r0.ok());
    EXPECT_EQ(r0.error().message, c.expected);
  }
}

TEST_F(GuestCalls, MainSeesTheArgumentBlock) {
  // The block must be in guest memory before the call, because the function is handed GUEST_ARGV
  // and GUEST_ENVP as pointers into it.
  write_argument_block(state_->core.memory);
  Cpu direct = fresh_cpu(state_->core.memory, 0x1a00, {1, GUEST_ARGV, GUEST_ENVP, 0});
  // Entered through the lookup instead of run_guest_function, which gives back only r0; this check
  // needs r1 as well.
  game_library().rc_lookup(0x1a00)(&direct);
  EXPECT_EQ(direct.r[0], uint32_t('h'));
  EXPECT_EQ(direct.r[1], 0u);
}

// Elements of two bytes, {key, tag}, from guest 0x100000 on.
std::vector<uint32_t> sort_elements(const std::vector<std::pair<uint8_t, uint8_t>>& elements, uint32_t compare,
                                    Cpu& cpu, const GuestMemory& memory) {
  constexpr uint32_t BASE = 0x100000;
  for (size_t i = 0; i < elements.size(); ++i) {
    *memory.host(BASE + uint32_t(2 * i)) = elements[i].first;
    *memory.host(BASE + uint32_t(2 * i + 1)) = elements[i].second;
  }
  std::vector<uint32_t> indexes(elements.size());
  std::iota(indexes.begin(), indexes.end(), 0u);
  // Only the indexes are reordered; the elements stay in guest memory, where the comparator finds
  // them by base and size. Index 3, for example, is at 0x100000 + 3 * 2 = 0x100006.
  sort_with_guest_comparator(indexes, GuestComparator{cpu, compare, BASE, 2});
  return indexes;
}

TEST_F(GuestCalls, SortsAreStableAndGiveBackTheRecord) {
  // Each tag is the element's position, and equal keys must keep that order: the expected indexes
  // are 6, 1, 4, 3, 8, 0, 2, 7, 5, with the three keys of 3 as 0, 2, 7.
  const std::vector<std::pair<uint8_t, uint8_t>> elements = {{3, 0}, {1, 1}, {3, 2}, {2, 3}, {1, 4},
                                                             {9, 5}, {0, 6}, {3, 7}, {2, 8}};
  std::vector<uint32_t> expected(elements.size());
  std::iota(expected.begin(), expected.end(), 0u);
  std::stable_sort(expected.begin(), expected.end(),
                   [&](uint32_t a, uint32_t b) { return elements[a].first < elements[b].first; });
  Cpu cpu = running_cpu();
  const Cpu before = cpu;
  EXPECT_EQ(sort_elements(elements, 0x1100, cpu, state_->core.memory), expected);
  for (int i : {0, 1, 2, 3, 12, 14}) EXPECT_EQ(cpu.r[i], before.r[i]) << "r" << i;
}

TEST_F(GuestCalls, SortsSurviveAnyComparator) {
  // Every pair starts as {0, 0}, so all 37 keys are equal.
  std::vector<std::pair<uint8_t, uint8_t>> elements(37);
  Cpu cpu = running_cpu();
  // All equal: nothing moves.
  auto same = sort_elements(elements, 0x1900, cpu, state_->core.memory);
  std::vector<uint32_t> identity(elements.size());
  std::iota(identity.begin(), identity.end(), 0u);
  EXPECT_EQ(same, identity);
  // "Less" both ways round and a comparator that does not exist still give
  // every index once.
  for (uint32_t compare : {0x1800u, 0x4321u}) {
    SCOPED_TRACE(compare);
    auto sorted = sort_elements(elements, compare, cpu, state_->core.memory);
    // No particular order can be expected from such comparators, so the result is put in order and
    // compared with the identity, which shows any lost or doubled index. Handing them to std::sort
    // would be undefined behaviour, since it requires a consistent ordering.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, identity);
  }
}

}  // namespace
}  // namespace zuk::run
