// Time, process, CoreFoundation, C++ runtime and once calls of the
// C-library family, and the names it answers for.

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "runtime_fixture.h"

namespace zuk::run {
namespace {

// The tests serve C-library calls by name on a fresh runtime state and check r0, the other
// registers, guest memory and the records kept on the host side. Clock tests compare against this
// epoch, so it must equal the number in the setenv text below. Calls that stop the guest are
// recognised by the stop fields of the Cpu, which is why the helper returns the whole record.
constexpr uint64_t TEST_EPOCH = 1000000000;
// Before any test reads the setting, which keeps its first value.
const bool epoch_set = setenv("ZUK_EPOCH", "1000000000", 1) == 0;

// Scratch area in guest memory; tests place their structures at offsets from it.
constexpr uint32_t P = 0x00310000;

Cpu served(RuntimeState& state, std::string_view name, std::array<uint32_t, 4> args) {
  Cpu cpu = running_cpu(args);
  EXPECT_TRUE(handle_os_call(state, cpu, name)) << name;
  return cpu;
}

TEST(CLibraryTime, BrokenDownTimesAreUtc) {
  struct Case {
    int32_t t;
    // sec, min, hour, mday, mon, year, wday, yday
    std::array<uint32_t, 8> fields;
  };
  // Months count from 0 and years from 1900. Time -1 must round down to 23:59:59 on 31 December
  // 1969, day 364 of the year, not towards zero. 951782400 is 29 February 2000, day 31 + 28 = 59.
  const Case cases[] = {
      {0, {0, 0, 0, 1, 0, 70, 4, 0}},
      {-1, {59, 59, 23, 31, 11, 69, 3, 364}},
      {951782400, {0, 0, 0, 29, 1, 100, 2, 59}},  // a leap day
      {954547200, {0, 0, 0, 1, 3, 100, 6, 91}},   // 2000 is a leap year by the 400-year rule
      {1700000000, {20, 13, 22, 14, 10, 123, 2, 317}},
      {INT32_MIN, {52, 45, 20, 13, 11, 1, 5, 346}},
      {INT32_MAX, {7, 14, 3, 19, 0, 138, 2, 18}},
  };
  auto state = fresh_test_state();
  const GuestMemory& memory = state->core.memory;
  // Both names share one table, so the guest's local time zone is UTC whatever the host's zone is.
  for (std::string_view name : {"gmtime_r", "localtime_r"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << name << " " << c.t);
      memory.write_u32(P, uint32_t(c.t));
      // The guest's broken-down time is 11 words long. Filling all of them first exposes any word
      // the call leaves unwritten.
      for (uint32_t i = 0; i < 11; ++i) memory.write_u32(P + 0x10 + 4 * i, 0xEEEEEEEE);
      Cpu cpu = served(*state, name, {P, P + 0x10});
      EXPECT_EQ(cpu.r[0], P + 0x10);
      for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(memory.read_u32(P + 0x10 + 4 * i), c.fields[i]) << "word " << i;
      // The last three words are the daylight-saving flag, the offset from UTC and the zone name
      // pointer, all zero here.
      for (uint32_t i = 8; i < 11; ++i) EXPECT_EQ(memory.read_u32(P + 0x10 + 4 * i), 0u) << "word " << i;
    }
  }
}

TEST(CLibraryTime, ClocksCountFromTheEpochSettingAndTheProcessStart) {
  ASSERT_TRUE(epoch_set);
  auto state = fresh_test_state();
  const GuestMemory& memory = state->core.memory;
  Cpu cpu = served(*state, "time", {P});
  EXPECT_GE(cpu.r[0], TEST_EPOCH);
  // The clock starts at the setting and then runs on, so the upper bound leaves a minute for the
  // process to get this far.
  EXPECT_LT(cpu.r[0], TEST_EPOCH + 60);
  EXPECT_EQ(memory.read_u32(P), cpu.r[0]);
  // A null address is allowed: the time then comes back in r0 alone.
  EXPECT_GE(served(*state, "time", {0}).r[0], cpu.r[0]);

  cpu = served(*state, "gettimeofday", {P + 8, 0});
  EXPECT_EQ(cpu.r[0], 0u);
  EXPECT_GE(memory.read_u32(P + 8), TEST_EPOCH);
  EXPECT_LT(memory.read_u32(P + 12), 1000000u);
  EXPECT_EQ(served(*state, "gettimeofday", {0, 0}).r[0], 0u);
  // Joins both words into one 64-bit count, so that the difference stays right when the second
  // changes between two readings.
  auto microseconds = [&] {
    served(*state, "gettimeofday", {P + 8, 0});
    return uint64_t(memory.read_u32(P + 8)) * 1000000 + memory.read_u32(P + 12);
  };
  const uint64_t before = microseconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // A sleep may last longer than asked but not shorter, so only the lower bound is checked.
  EXPECT_GE(microseconds() - before, 20000u);

  memory.write_u32(P + 16, 7);
  memory.write_u32(P + 20, 7);
  EXPECT_EQ(served(*state, "mach_timebase_info", {P + 16}).r[0], 0u);
  // A ratio of 1 to 1 means that mach_absolute_time already counts nanoseconds, which the checks
  // below rely on.
  EXPECT_EQ(memory.read_u32(P + 16), 1u);
  EXPECT_EQ(memory.read_u32(P + 20), 1u);

  auto nanoseconds = [&] {
    Cpu clock = served(*state, "mach_absolute_time", {});
    // The 64-bit result comes back with its low word in r0 and its high word in r1.
    return uint64_t(clock.r[0]) | uint64_t(clock.r[1]) << 32;
  };
  const uint64_t first = nanoseconds();
  // Under a minute shows that the count begins with the process and not with the start of the host
  // machine.
  EXPECT_LT(first, uint64_t(60e9));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(nanoseconds() - first, uint64_t(20e6));
  EXPECT_EQ(served(*state, "tzset", {5}).r[0], 0u);
}

TEST(CLibraryProcess, ExitStopsTheGuestAndLeavesANote) {
  auto state = fresh_test_state();
  // Both exits run on one state, so the notes must pile up in call order, and -1 must be printed
  // signed.
  for (int32_t code : {3, -1}) {
    Cpu cpu = served(*state, "exit", {uint32_t(code)});
    EXPECT_EQ(cpu.r[0], uint32_t(code));
    EXPECT_EQ(cpu.stop_kind, STOP_EXIT);
    // The stop is reported at the caller's return address.
    EXPECT_EQ(cpu.stop_address, CALLER_LR);
  }
  EXPECT_TRUE(state->system.os.quit_requested);
  EXPECT_EQ(state->system.os.exit_notes, (std::vector<std::string>{"game called exit(3)", "game called exit(-1)"}));
}

TEST(CLibraryProcess, FixedAnswers) {
  struct Case {
    std::string_view name;
    std::array<uint32_t, 4> args;
    uint32_t r0;
  };
  // The 9 is a filler that differs from each expected answer, so a call that leaves r0 alone is
  // caught. CFRetain is the exception by design: it hands back its argument.
  const Case cases[] = {
      {"getpid", {9}, 1},
      {"getuid", {9}, 501},
      {"geteuid", {9}, 501},
      {"sigaction", {9}, 0},
      {"CFRetain", {0x1234}, 0x1234},
      {"CFRelease", {0x1234}, 0},
      {"CFRunLoopGetCurrent", {9}, 0xA0F00000},
      {"CFRunLoopStop", {0xA0F00000}, 0},
      {"__cxa_guard_abort", {P}, 0},
      {"pthread_mutexattr_init", {P}, 0},
      {"pthread_mutexattr_settype", {P, 2}, 0},
      {"pthread_mutexattr_destroy", {P}, 0},
  };
  auto state = fresh_test_state();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cpu cpu = running_cpu(c.args);
    const Cpu before = cpu;
    serve(*state, cpu, c.name);
    EXPECT_EQ(cpu.r[0], c.r0);
    // These calls may change r0 and no other register.
    for (int i = 1; i < 16; ++i) EXPECT_EQ(cpu.r[i], before.r[i]) << "r" << i;
  }
}

TEST(CLibraryProcess, RunLoopWaitsAreClampedToATenthOfASecond) {
  struct Case {
    const char* name;
    double seconds;
    // Bounds on the measured wait. Five seconds is cut to 0.1, so 0.095 allows for timer grain and
    // 1.0 for a busy machine while staying far below 5. Negative and NaN times must hardly wait at
    // all.
    double least, most;
  };
  const Case cases[] = {
      {"five seconds", 5.0, 0.095, 1.0},
      {"a negative time", -2.0, 0.0, 0.05},
      {"not a number", std::nan(""), 0.0, 0.05},
  };
  auto state = fresh_test_state();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bits = std::bit_cast<uint64_t>(c.seconds);
    const auto start = std::chrono::steady_clock::now();
    // The double travels in integer registers, low word second and high word third, directly after
    // the mode with no register skipped for alignment.
    Cpu cpu = served(*state, "CFRunLoopRunInMode", {0, uint32_t(bits), uint32_t(bits >> 32), 0});
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // 3 is CoreFoundation's result for a run that timed out.
    EXPECT_EQ(cpu.r[0], 3u);
    EXPECT_GE(waited, c.least);
    EXPECT_LE(waited, c.most);
  }
}

TEST(CLibraryProcess, GuardsAtexitAndUnwindingContexts) {
  auto state = fresh_test_state();
  const GuestMemory& memory = state->core.memory;
  *memory.host(P) = 0;
  EXPECT_EQ(served(*state, "__cxa_guard_acquire", {P}).r[0], 1u);
  // Acquiring does not mark the guard, so a second acquire still answers 1. Release sets the first
  // byte to 1, and from then on acquire answers 0 and the initialiser is skipped.
  EXPECT_EQ(served(*state, "__cxa_guard_acquire", {P}).r[0], 1u);
  EXPECT_EQ(served(*state, "__cxa_guard_release", {P}).r[0], 0u);
  EXPECT_EQ(*memory.host(P), 1);
  EXPECT_EQ(served(*state, "__cxa_guard_acquire", {P}).r[0], 0u);

  EXPECT_EQ(served(*state, "__cxa_atexit", {0x1001, 0x2002}).r[0], 0u);
  EXPECT_EQ(served(*state, "__cxa_atexit", {0x3003, 0}).r[0], 0u);
  // Entries keep the order of registration, each with its function and argument.
  ASSERT_EQ(state->system.atexit_list.size(), 2u);
  EXPECT_EQ(state->system.atexit_list[0].function, 0x1001u);
  EXPECT_EQ(state->system.atexit_list[0].argument, 0x2002u);
  EXPECT_EQ(state->system.atexit_list[1].function, 0x3003u);

  // Registered contexts form a linked list through their first word: each new one stores the old
  // head, 0 for the first, and becomes the head. Unregistering the inner one therefore brings the
  // outer one back.
  const uint32_t outer = P + 0x100, inner = P + 0x200;
  EXPECT_EQ(served(*state, "_Unwind_SjLj_Register", {outer}).r[0], 0u);
  EXPECT_EQ(served(*state, "_Unwind_SjLj_Register", {inner}).r[0], 0u);
  EXPECT_EQ(memory.read_u32(outer), 0u);
  EXPECT_EQ(memory.read_u32(inner), outer);
  EXPECT_EQ(state->system.sjlj_head, inner);
  EXPECT_EQ(served(*state, "_Unwind_SjLj_Unregister", {inner}).r[0], 0u);
  EXPECT_EQ(state->system.sjlj_head, outer);
  served(*state, "_Unwind_SjLj_Unregister", {outer});
  EXPECT_EQ(state->system.sjlj_head, 0u);
}

TEST(CLibraryProcess, OnceRunsItsRoutineTheFirstTimeOnly) {
  bind_test_library();
  // The library's once routine and its records.
  constexpr uint32_t ROUTINE = 0x2300, CALLS = 0x200000, SEEN = 0x280000, CONTROL = 0x280010;
  auto state = fresh_test_state();
  const GuestMemory& memory = state->core.memory;
  memory.write_u32(CALLS, 0);
  memory.write_u32(CONTROL, 0x30B1A0A1);
  memory.write_u32(CONTROL + 4, 0);
  // The second round reuses the control block, so the call count must still be 1 after it.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Cpu cpu = running_cpu({CONTROL, ROUTINE, 7, 8});
    const Cpu before = cpu;
    serve(*state, cpu, "pthread_once");
    EXPECT_EQ(cpu.r[0], 0u);
    // The registers must come back even in the first round, where guest code ran in between.
    for (int i = 1; i < 16; ++i) EXPECT_EQ(cpu.r[i], before.r[i]) << "r" << i;
    EXPECT_EQ(memory.read_u32(CALLS), 1u);
  }
  // Marked done before the routine ran: a call from inside does nothing.
  EXPECT_EQ(memory.read_u32(SEEN), 1u);
}

TEST(CLibraryNames, TheFamilyAnswersItsNamesExactly) {
  auto state = fresh_test_state();
  const GuestMemory& memory = state->core.memory;
  // Zero arguments suit every name but these two, which stop the guest.
  const auto names = c_library_functions().names();
  for (std::string_view routine : arithmetic_routine_names()) {
    EXPECT_NE(std::find(names.begin(), names.end(), routine), names.end()) << routine << " is a support routine";
  }
  for (std::string_view name : names) {
    if (name == "exit" || name == "pthread_once") continue;
    // With zero arguments many calls read or write at address 0. Clearing the low bytes before
    // each call keeps one call's output from becoming the next one's input.
    std::memset(memory.host(0), 0, 0x100);
    Cpu cpu = running_cpu({0, 0, 0, 0});
    EXPECT_TRUE(handle_os_call(*state, cpu, name)) << name;
    EXPECT_EQ(cpu.stop_kind, STOP_NONE) << name;
  }
  std::memset(memory.host(0), 0, 0x100);
  // Near misses in case, trailing space, leading underscore and length must all be refused, since
  // names match exactly.
  for (std::string_view name : {"fopen", "Malloc", "malloc ", "_malloc", "__divsi", "", "pthread_create"}) {
    Cpu cpu = running_cpu({P, 0, 0, 0});
    const Cpu before = cpu;
    EXPECT_FALSE(handle_os_call(*state, cpu, name)) << name;
    // A refused name must leave r0 alone; P is nonzero, so a stray 0 would show.
    EXPECT_EQ(cpu.r[0], before.r[0]) << name;
  }
}

}  // namespace
}  // namespace zuk::run
