// Calls of import stubs from compiled code, many times over: the game
// library keeps each stub's row and the later calls go straight to the host
// function, with the same answers, records, reports, call log and --strict
// stops as the first.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "runtime_fixture.h"

namespace zuk::run {
namespace {

// The hand library's loops: each calls its stub r4 times with r0 = r6 (one
// up after each call) and r1 = r7 and adds each answer to r8. Both stubs
// have the image's stub index 9, so they share the library's slot.
constexpr uint32_t LOOP = 0x1b00;
constexpr uint32_t LOOP_STUB = 0x1b80;
constexpr uint32_t LOOP_LR = 0x1b08;
constexpr uint32_t OTHER_LOOP = 0x1c00;
constexpr uint32_t OTHER_LOOP_STUB = 0x1c80;
constexpr uint32_t R2 = 0x22;

Cpu run_loop(uint32_t loop, uint32_t calls, uint32_t first_r0, uint32_t r1) {
  Cpu cpu = running_cpu({0, 0, R2, 0});
  cpu.r[4] = calls;
  cpu.r[6] = first_r0;
  cpu.r[7] = r1;
  cpu.r[8] = 0;
  RcFn fn = game_library().rc_lookup(loop);
  EXPECT_NE(fn, nullptr);
  if (fn) fn(&cpu);
  return cpu;
}

// A fresh state whose loop stub leads to the OS function `name`, behind two
// other names so that its index is not the stub's.
uint32_t bind_loop_stub(RuntimeState& state, uint32_t stub, const char* name) {
  intern_os_function(state, "strlen");
  intern_os_function(state, "free");
  const uint32_t index = intern_os_function(state, name);
  state.core.stub_redirects[stub] = {index, true};
  return index;
}

TEST(ImportRows, EveryCallOfAStubIsServedAndRecorded) {
  struct Case {
    const char* name;
    bool served;
    // Of 100 / 7 .. 105 / 7, or nothing for the missing function.
    uint32_t sum;
    const char* report;
  };
  const Case cases[] = {
      {"__divsi3", true, 14 * 5 + 15, ""},
      {"CFMissingThing", false, 0, "first call to missing OS function CFMissingThing from 0x1b08\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeState& state = clean_test_state();
    const uint32_t index = bind_loop_stub(state, LOOP_STUB, c.name);
    const uint64_t calls_before = os_call_count.load();
    testing::internal::CaptureStdout();
    const Cpu cpu = run_loop(LOOP, 6, 100, 7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.report);
    EXPECT_EQ(cpu.stop_kind, STOP_NONE);
    EXPECT_EQ(cpu.r[4], 0u);
    EXPECT_EQ(cpu.r[8], c.sum);
    if (!c.served) {
      EXPECT_EQ(cpu.r[1], 0u);
    }
    // The watchdog's cells hold the last call.
    EXPECT_EQ(os_call_count.load(), calls_before + 6);
    EXPECT_EQ(last_os_call.load(), uint64_t(LOOP_LR) << 32 | index);
    EXPECT_EQ(last_os_call_r0.load(), 105u);
    EXPECT_EQ(last_os_call_r1.load(), 7u);
    EXPECT_EQ(last_os_call_r2.load(), R2);
    ASSERT_EQ(state.core.os_calls.size(), 1u);
    const OsCallRecord& record = state.core.os_calls.at(c.name);
    EXPECT_EQ(record.count, 6u);
    EXPECT_EQ(record.first_caller, LOOP_LR);
    EXPECT_EQ(record.served, c.served);
  }
}

TEST(ImportRows, StrictStopsEveryRunAtTheMissingFunction) {
  RuntimeState& state = clean_test_state();
  state.core.strict = true;
  const uint32_t index = bind_loop_stub(state, LOOP_STUB, "CFMissingThing");
  testing::internal::CaptureStdout();
  for (uint64_t run = 1; run <= 3; ++run) {
    SCOPED_TRACE(run);
    const Cpu cpu = run_loop(LOOP, 4, 100, 7);
    EXPECT_EQ(cpu.stop_kind, STOP_NO_HOST_VERSION);
    EXPECT_EQ(cpu.stop_address, os_function_stub(index));
    EXPECT_EQ(cpu.r[4], 4u) << "the loop went on after the stop";
    EXPECT_EQ(state.core.os_calls.at("CFMissingThing").count, run);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "first call to missing OS function CFMissingThing from 0x1b08\n");
}

TEST(ImportRows, TheCallLogShowsItsCallsWhereverTheyGo) {
  ScopedSettingVariable log("ZUK_CALLLOG", "3");
  RuntimeState& state = clean_test_state();
  bind_loop_stub(state, LOOP_STUB, "__divsi3");
  // The log counts the process's calls from its start.
  os_call_count.store(0);
  testing::internal::CaptureStderr();
  const Cpu cpu = run_loop(LOOP, 5, 100, 7);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "call __divsi3(0x64, 0x7, 0x22, 0x0) lr=0x1b08\n"
            "call __divsi3(0x65, 0x7, 0x22, 0x0) lr=0x1b08\n"
            "call __divsi3(0x66, 0x7, 0x22, 0x0) lr=0x1b08\n");
  EXPECT_EQ(cpu.r[8], 14u * 5);
  EXPECT_EQ(state.core.os_calls.at("__divsi3").count, 5u);
  EXPECT_EQ(os_call_count.load(), 5u);
}

// Rows that went straight for one state hold its records: a state published
// after it sends the same stub where its own bindings say.
TEST(ImportRows, ANewStateStartsEveryRowAfresh) {
  RuntimeState& first = clean_test_state();
  bind_loop_stub(first, LOOP_STUB, "__divsi3");
  EXPECT_EQ(run_loop(LOOP, 3, 100, 7).r[8], 14u * 3);
  RuntimeState& second = clean_test_state();
  bind_loop_stub(second, LOOP_STUB, "__modsi3");
  // 100 % 7 .. 102 % 7.
  EXPECT_EQ(run_loop(LOOP, 3, 100, 7).r[8], 2u + 3 + 4);
  EXPECT_EQ(first.core.os_calls.at("__divsi3").count, 3u);
  EXPECT_EQ(second.core.os_calls.at("__modsi3").count, 3u);
  EXPECT_FALSE(second.core.os_calls.contains("__divsi3"));
}

// The hand library's export at 0x301000 adds 0x1000 to r0.
TEST(ImportRows, AStubOfALibraryExportEntersItsCodeOnEveryCall) {
  constexpr uint32_t EXPORT = 0x301000;
  RuntimeState& first = clean_test_state();
  first.core.stub_redirects[LOOP_STUB] = {EXPORT, false};
  const uint64_t calls_before = os_call_count.load();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const Cpu cpu = run_loop(LOOP, 6, 100, 7);
    EXPECT_EQ(cpu.stop_kind, STOP_NONE);
    EXPECT_EQ(cpu.r[8], 100u + 101 + 102 + 103 + 104 + 105 + 6 * 0x1000);
  }
  // No OS function ran.
  EXPECT_EQ(os_call_count.load(), calls_before);
  EXPECT_TRUE(first.core.os_calls.empty());
  // A state that binds the stub to an OS function sends it there.
  RuntimeState& second = clean_test_state();
  bind_loop_stub(second, LOOP_STUB, "__divsi3");
  EXPECT_EQ(run_loop(LOOP, 3, 100, 7).r[8], 14u * 3);
  EXPECT_EQ(second.core.os_calls.at("__divsi3").count, 3u);
}

TEST(ImportRows, TwoStubsOfOneIndexEachReachTheirOwnFunction) {
  RuntimeState& state = clean_test_state();
  bind_loop_stub(state, LOOP_STUB, "__divsi3");
  state.core.stub_redirects[OTHER_LOOP_STUB] = {intern_os_function(state, "__modsi3"), true};
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(run_loop(LOOP, 2, 100, 7).r[8], 14u * 2);
    EXPECT_EQ(run_loop(OTHER_LOOP, 2, 100, 7).r[8], 2u + 3);
  }
  EXPECT_EQ(state.core.os_calls.at("__divsi3").count, 6u);
  EXPECT_EQ(state.core.os_calls.at("__modsi3").count, 6u);
}

// A family function that declines odd first arguments and serves even ones
// with 1000, and a hook that counts the calls it follows.
uint32_t hooked_calls = 0;
void serve_even(RuntimeState& state, Cpu& cpu) {
  if (cpu.r[0] % 2 != 0) {
    decline_os_call(state);
    return;
  }
  cpu.r[0] = 1000;
}
void count_call(RuntimeState&, Cpu&) { ++hooked_calls; }

// The dispatcher's slot for the index, as the family's table resolves it.
void resolve_to(RuntimeState& state, uint32_t index, const OsFunctionTable& table) {
  state.core.os_function_slots.resize(state.core.os_function_names.size());
  OsFunctionSlot& slot = state.core.os_function_slots[index];
  slot.resolved = true;
  slot.table = &table;
  slot.serve = table.find("TestEven");
}

TEST(ImportRows, DecliningAndAfterEachHooksHoldOnEveryCall) {
  constexpr OsFunctionRow rows[] = {{"TestEven", serve_even}};
  const OsFunctionTable table({rows}, count_call);
  for (bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "strict" : "not strict");
    RuntimeState& state = clean_test_state();
    state.core.strict = strict;
    const uint32_t index = bind_loop_stub(state, LOOP_STUB, "TestEven");
    resolve_to(state, index, table);
    hooked_calls = 0;
    testing::internal::CaptureStdout();
    const Cpu cpu = run_loop(LOOP, 6, 100, 7);
    // The first call was served, so nothing is reported.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const OsCallRecord& record = state.core.os_calls.at("TestEven");
    EXPECT_TRUE(record.served);
    if (strict) {
      // 101 is declined at the second call.
      EXPECT_EQ(cpu.stop_kind, STOP_NO_HOST_VERSION);
      EXPECT_EQ(cpu.stop_address, os_function_stub(index));
      EXPECT_EQ(cpu.r[8], 1000u);
      EXPECT_EQ(record.count, 2u);
      EXPECT_EQ(hooked_calls, 2u);
    } else {
      // 100, 102 and 104 served, 101, 103 and 105 answered 0.
      EXPECT_EQ(cpu.stop_kind, STOP_NONE);
      EXPECT_EQ(cpu.r[8], 3000u);
      EXPECT_EQ(cpu.r[1], 0u);
      EXPECT_EQ(record.count, 6u);
      EXPECT_EQ(hooked_calls, 6u);
    }
    EXPECT_FALSE(state.core.os_call_declined);
  }
}

}  // namespace
}  // namespace zuk::run
