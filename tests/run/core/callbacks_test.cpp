// The three callbacks of the compiled game library: stub addresses, calls of
// untranslated code, and the hook chain behind on_trap.

#include <cstring>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "input/input.h"
#include "runtime_fixture.h"
#include "screens/game_screens.h"

namespace zuk::run {
namespace {

// Calls on_lookup_miss, on_call_address, on_trap and poll_action_context directly with hand-made
// register records, then checks the registers, the stop fields and the counters they leave.
// Redirect tables and interned names in the shared state decide where an address leads, so tests
// set these up before calling. A stop is reported in the record through stop_kind and
// stop_address. The constant is the guest address of a short text used as an argument.
constexpr uint32_t TEXT = 0x32000;

TEST(Callbacks, StubAddressesFollowTheirRedirects) {
  RuntimeState& state = clean_test_state();
  const char text[] = "four";
  // sizeof includes the closing zero byte, which strlen needs to stop at 4.
  std::memcpy(state.core.memory.host(TEXT), text, sizeof text);
  // The flag tells the two kinds of redirect apart: true means the number is an index into the
  // interned OS functions, false means it is a guest code address.
  state.core.stub_redirects[0x1000] = {intern_os_function(state, "strlen"), true};
  state.core.stub_redirects[0x100C] = {0x301000, false};
  state.core.stub_redirects[0x1018] = {0x301234, false};
  struct Case {
    const char* name;
    uint32_t stub;
    uint32_t r0;
    uint32_t stop_kind;
    uint32_t stop_address;
  };
  // A redirect that leads to no compiled code stops at its target, 0x301234, while a stub with no
  // redirect stops at its own address. In both cases r0 keeps the argument.
  const Case cases[] = {
      {"an OS function", 0x1000, 4, STOP_NONE, 0},
      {"a library export", 0x100C, TEXT + 0x1000, STOP_NONE, 0},
      {"an export without compiled code", 0x1018, TEXT, STOP_UNTRANSLATED, 0x301234},
      {"no redirect", 0x1024, TEXT, STOP_UNTRANSLATED, 0x1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Cpu cpu = running_cpu({TEXT, 0, 0, 0});
    on_lookup_miss(&cpu, c.stub);
    EXPECT_EQ(cpu.r[0], c.r0);
    EXPECT_EQ(cpu.stop_kind, c.stop_kind);
    EXPECT_EQ(cpu.stop_address, c.stop_address);
  }
  EXPECT_TRUE(state.core.untranslated_calls.empty()) << "stub misses are not counted";
}

TEST(Callbacks, CallAddressesReachOsFunctionsOrAreCounted) {
  struct Case {
    const char* name;
    uint32_t address;
    size_t names;
    uint32_t r0;
    uint32_t stop_address;
    std::string err;
  };
  // The first row's address is 8 bytes into the stub range, which selects name 2, __divsi3, and 7
  // / 2 gives 3. With only two names interned, index 2 is past the end, so r0 stays 7 and the call
  // counts as untranslated.
  const Case cases[] = {
      {"a stub within the names", 0xFFF00008, 3, 3, 0, ""},
      {"a stub past the names", 0xFFF00008, 2, 7, 0xFFF00008, ""},
      {"a support routine's Thumb address", 0x300101, 3, 3, 0, ""},
      {"an import stub", 0x2244, 3, 3, 0, ""},
      {"untranslated code", 0x7001, 3, 7, 0x7001, ""},
      {"address 1", 1, 3, 7, 1,
       fmt::format("call to 0: lr={:#x} sp=0xf07fff00 r0=0x7 r1=0x2 r2=0x0 r3=0x0 r4=0x104 r5=0x105\n", CALLER_LR)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeState& state = clean_test_state();
    // The order matters: the redirects below refer to these names by position, 0 for __udivsi3 and
    // 2 for __divsi3.
    const char* names[] = {"__udivsi3", "free", "__divsi3"};
    for (size_t i = 0; i < c.names; ++i) intern_os_function(state, names[i]);
    state.core.support_redirects[0x300100] = 0;
    state.core.stub_redirects[0x2244] = {2, true};
    Cpu cpu = running_cpu({7, 2, 0, 0});
    testing::internal::CaptureStderr();
    on_call_address(&cpu, c.address);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(cpu.r[0], c.r0);
    EXPECT_EQ(cpu.stop_address, c.stop_address);
    EXPECT_EQ(cpu.stop_kind, c.stop_address ? STOP_UNTRANSLATED : STOP_NONE);
    // Counts are kept under the address with its Thumb bit cleared, so the call to 0x7001 is found
    // at 0x7000.
    EXPECT_EQ(state.core.untranslated_calls.contains(c.address & ~1u), c.stop_address != 0);
  }
}

TEST(Callbacks, UntranslatedCallsAreCountedInFirstCallOrder) {
  RuntimeState& state = clean_test_state();
  // 0x7101 and 0x7100 differ only in the Thumb bit and share one entry, giving two entries with
  // counts 3 and 2. A repeated call raises the count but leaves the order of the first call.
  for (uint32_t address : {0x7000u, 0x7101u, 0x7000u, 0x7100u, 0x7000u}) {
    Cpu cpu = running_cpu({});
    on_call_address(&cpu, address);
  }
  const auto& calls = state.core.untranslated_calls;
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls.at(0x7000).order, 0u);
  EXPECT_EQ(calls.at(0x7000).count, 3u);
  EXPECT_EQ(calls.at(0x7100).order, 1u);
  EXPECT_EQ(calls.at(0x7100).count, 2u);
}

TEST(Callbacks, FixedHooksTakeTheCallOver) {
  RuntimeState& state = clean_test_state();
  const GuestMemory& memory = state.core.memory;
  struct Case {
    const char* name;
    uint32_t address;
    uint32_t answer;
    uint32_t r0;
  };
  const Case cases[] = {
      {"always one", 0x290EC, 1, 1},
      {"always zero", 0x2912C, 1, 0},
      {"not a hook", 0x12340, 0, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting r0 at 9 tells a hook's 0 or 1 apart from a register nobody touched.
    Cpu cpu = running_cpu({9, 0, 0, 0});
    EXPECT_EQ(on_trap(&cpu, c.address), c.answer);
    EXPECT_EQ(cpu.r[0], c.r0);
  }

  // The stack-argument call: eight words above sp move below it for r12.
  constexpr uint32_t SP = 0x38000;
  // The words are separate powers of two adding up to 0xFF, so a word lost or taken twice changes
  // the sum in r0. They begin at SP + 4, leaving out the word at SP itself.
  for (uint32_t k = 0; k < 8; ++k) memory.write_u32(SP + 4 + 4 * k, 1u << k);
  Cpu cpu = running_cpu({1, 2, 3, 4});
  cpu.r[13] = SP;
  cpu.r[12] = 0x30000;
  EXPECT_EQ(on_trap(&cpu, 0x291AC), 1u);
  EXPECT_EQ(cpu.r[0], 0xFFu);
  // Eight words of four bytes put the copy 32 bytes below the caller's sp.
  EXPECT_EQ(cpu.r[1], SP - 32);
  EXPECT_EQ(cpu.r[13], SP);
  EXPECT_EQ(cpu.r[14], CALLER_LR);
  EXPECT_EQ(cpu.r[12], 0u);
  EXPECT_EQ(cpu.r[2], 0u);
  EXPECT_EQ(cpu.r[3], 0u);
}

TEST(Callbacks, TheRenderEntryKeepsItsArgument) {
  clean_test_state();
  Cpu cpu = running_cpu({0xABCD, 0, 0, 0});
  const Cpu before = cpu;
  // The answer 0 means the call is not taken over, so the record has to reach the original
  // function unchanged, byte for byte.
  EXPECT_EQ(on_trap(&cpu, 0), 0u);
  EXPECT_EQ(frame_entry_r0.load(), 0xABCDu);
  EXPECT_EQ(std::memcmp(&cpu, &before, sizeof cpu), 0);
}

// The action query answers from the words at 0x31000 and counts its calls
// at 0x31014.
void set_action(const GuestMemory& memory, uint32_t answer, uint32_t id, uint32_t aux, uint32_t flag) {
  memory.write_u32(0x31000, answer);
  memory.write_u32(0x31004, id);
  memory.write_u32(0x31008, aux);
  memory.write_u32(0x3100C, flag);
  // In this test the fifth word shows up only as "extra" in the log line.
  memory.write_u32(0x31010, 0x77);
}

TEST(Callbacks, TheFrameFunctionPollsTheOfferedAction) {
  RuntimeState& state = clean_test_state();
  const GuestMemory& memory = state.core.memory;
  constexpr uint32_t PLAYER = 0x39000, OBJECT = 0x39100, SP = 0x3A000;
  memory.write_u32(0x238D20, PLAYER);
  memory.write_u32(PLAYER + 28, OBJECT);
  // The query raises this counter itself, so it is zeroed to let the checks below use exact
  // totals.
  memory.write_u32(0x31014, 0);
  auto poll = [&](uint64_t frame) {
    Cpu cpu = running_cpu({1, 2, 3, 4});
    cpu.r[13] = SP;
    const Cpu before = cpu;
    poll_action_context(state, cpu, 0xA5428, frame);
    EXPECT_EQ(std::memcmp(&cpu, &before, sizeof cpu), 0) << "the record is given back";
  };

  // Both screens seen at frame 10.
  for (uint32_t screen : {0x86D14u, 0xCB910u}) stamp_watched_functions(screen, 0, 10);
  set_action(memory, 1, 0xC0FFEE, 5, 1);
  const size_t lines = input_log_lines().size();
  poll(11);
  poll(12);
  EXPECT_EQ(memory.read_u32(0x31014), 2u);
  EXPECT_EQ(current_action_id.load(), 0xC0FFEEu);
  EXPECT_EQ(current_action_aux.load(), 5u);
  EXPECT_EQ(current_action_flag.load(), 1u);
  auto log = input_log_lines();
  ASSERT_EQ(log.size(), lines + 1) << "the same action logs once";
  EXPECT_EQ(log.back(), "action id 0x00c0ffee aux 0x5 flag 1 extra 0x77");

  // The action panel was last seen three frames ago: no query runs.
  poll(14);
  EXPECT_EQ(memory.read_u32(0x31014), 2u);
  // The earlier action is cleared when no query runs, not kept from frame 12.
  EXPECT_EQ(current_action_id.load(), 0u);

  // Other addresses do nothing.
  stamp_watched_functions(0xCB910, 0, 13);
  Cpu cpu = running_cpu({});
  // 0xA5429 is one above the address poll uses; the match is exact, with no clearing of the low
  // bit.
  poll_action_context(state, cpu, 0xA5429, 13);
  EXPECT_EQ(memory.read_u32(0x31014), 2u);
  // A query answering 0 offers no action.
  set_action(memory, 0, 0xC0FFEE, 5, 1);
  poll(13);
  EXPECT_EQ(current_action_id.load(), 0u);
  EXPECT_EQ(current_action_flag.load(), 0u);
}

}  // namespace
}  // namespace zuk::run
