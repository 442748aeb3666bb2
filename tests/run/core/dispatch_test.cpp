// OS-function dispatch: the families' answers, the missing-function report,
// --strict, and the records the watchdog and the exit report read.

#include <cstring>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "runtime_fixture.h"

namespace zuk::run {
namespace {

constexpr uint32_t TEXT = 0x32000;

// A string_view carries no terminator, so the zero that guest code expects is written after the
// copy; the guest range must have room for size + 1 bytes.
void put_text(const GuestMemory& memory, uint32_t address, std::string_view text) {
  std::memcpy(memory.host(address), text.data(), text.size());
  *memory.host(address + uint32_t(text.size())) = 0;
}

TEST(OsDispatch, AFamilyServesTheNameAndTheCallIsRecorded) {
  RuntimeState& state = clean_test_state();
  put_text(state.core.memory, TEXT, "hello");
  const uint32_t index = intern_os_function(state, "strlen");
  // The counter runs on through the whole process, so the test compares the difference and not the
  // total.
  const uint64_t calls_before = os_call_count.load();
  Cpu cpu = running_cpu({TEXT, 0x11, 0x22, 0x33});
  call_os_function(state, cpu, index);
  EXPECT_EQ(cpu.r[0], 5u);
  EXPECT_EQ(os_call_count.load(), calls_before + 1);
  EXPECT_EQ(last_os_call.load(), uint64_t(CALLER_LR) << 32 | index);
  // The arguments are recorded before the function runs: r0 still shows the address of the text
  // here, although the register already holds the answer 5.
  EXPECT_EQ(last_os_call_r0.load(), TEXT);
  EXPECT_EQ(last_os_call_r1.load(), 0x11u);
  EXPECT_EQ(last_os_call_r2.load(), 0x22u);
  const OsCallRecord& record = state.core.os_calls.at("strlen");
  EXPECT_EQ(record.count, 1u);
  EXPECT_EQ(record.order, 0u);
  EXPECT_EQ(record.first_caller, CALLER_LR);
  EXPECT_TRUE(record.served);
}

TEST(OsDispatch, AMissingFunctionIsReportedOnceAndAnswersZero) {
  RuntimeState& state = clean_test_state();
  intern_os_function(state, "strlen");
  const uint32_t index = intern_os_function(state, "CFMissingThing");
  testing::internal::CaptureStdout();
  // Two callers, so the report and first_caller must both name the first, 0x1110, while the count
  // goes on to 2.
  for (uint32_t lr : {0x1110u, 0x2220u}) {
    Cpu cpu = running_cpu({5, 6, 7, 8});
    cpu.r[14] = lr;
    call_os_function(state, cpu, index);
    EXPECT_EQ(cpu.r[0], 0u);
    // Both r0 and r1 are cleared, the pair in which 32-bit ARM code receives a 64-bit result; r2
    // keeps its 7.
    EXPECT_EQ(cpu.r[1], 0u);
    EXPECT_EQ(cpu.r[2], 7u);
    EXPECT_EQ(cpu.stop_kind, STOP_NONE);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "first call to missing OS function CFMissingThing from 0x1110\n");
  const OsCallRecord& record = state.core.os_calls.at("CFMissingThing");
  EXPECT_EQ(record.count, 2u);
  EXPECT_EQ(record.first_caller, 0x1110u);
  EXPECT_FALSE(record.served);
}

TEST(OsDispatch, StrictStopsAtTheStub) {
  RuntimeState& state = clean_test_state();
  state.core.strict = true;
  // Two names go in first so that the missing one gets index 2; the stop address expected below
  // belongs to that index.
  intern_os_function(state, "a");
  intern_os_function(state, "b");
  const uint32_t index = intern_os_function(state, "CFMissingThing");
  Cpu cpu = running_cpu({5, 6, 7, 8});
  testing::internal::CaptureStdout();
  call_os_function(state, cpu, index);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            fmt::format("first call to missing OS function CFMissingThing from {:#x}\n", CALLER_LR));
  EXPECT_EQ(cpu.stop_kind, STOP_NO_HOST_VERSION);
  EXPECT_EQ(cpu.stop_address, 0xFFF00008u);
  // In strict mode the call is reported but not answered, so r0 keeps its argument instead of
  // turning 0.
  EXPECT_EQ(cpu.r[0], 5u);
}

// The dispatcher keeps what an index resolved to: a name reached through a
// second index (two rows of the list, or two stubs of one index) must still
// share the first one's record and first-call line.
TEST(OsDispatch, ANameReachedThroughTwoIndexesHasOneRecord) {
  struct Case {
    const char* name;
    bool served;
    uint32_t r0;
  };
  const Case cases[] = {{"strlen", true, 5}, {"CFMissingThing", false, 0}};
  RuntimeState& state = clean_test_state();
  put_text(state.core.memory, TEXT, "hello");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Records are made by calls and not by interning: "free" gets an index below but is never
    // called, so each case adds exactly one record.
    const size_t records_before = state.core.os_calls.size();
    const uint32_t first = intern_os_function(state, c.name);
    intern_os_function(state, "free");
    // Import binding never lists a name twice; the list can still hold it.
    state.core.os_function_names.push_back(c.name);
    const auto second = uint32_t(state.core.os_function_names.size() - 1);
    // Two guest addresses lead to the two indexes, so the loop can reach each index both directly
    // and through a lookup miss.
    state.core.stub_redirects[0x1000] = {first, true};
    state.core.stub_redirects[0x100C] = {second, true};
    testing::internal::CaptureStdout();
    const uint32_t lrs[] = {0x1110, 0x2220, 0x3330, 0x4440};
    // The four calls use the first index, the second, the second through 0x100C and the first
    // through 0x1000. last_os_call must show the index really used each time, while the count, the
    // order and the first caller belong to the name.
    for (size_t i = 0; i < std::size(lrs); ++i) {
      Cpu cpu = running_cpu({TEXT, 6, 7, 8});
      cpu.r[14] = lrs[i];
      if (i < 2) {
        call_os_function(state, cpu, i == 0 ? first : second);
      } else {
        on_lookup_miss(&cpu, i == 2 ? 0x100C : 0x1000);
      }
      EXPECT_EQ(cpu.r[0], c.r0);
      EXPECT_EQ(last_os_call.load(), uint64_t(lrs[i]) << 32 | (i == 0 || i == 3 ? first : second));
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              c.served ? "" : "first call to missing OS function CFMissingThing from 0x1110\n");
    ASSERT_EQ(state.core.os_calls.size(), records_before + 1);
    const OsCallRecord& record = state.core.os_calls.at(c.name);
    EXPECT_EQ(record.count, 4u);
    // The order is the number of names called before this one: 0 for strlen and 1 for the missing
    // function.
    EXPECT_EQ(record.order, records_before);
    EXPECT_EQ(record.first_caller, 0x1110u);
    EXPECT_EQ(record.served, c.served);
  }
}

void answer_one(RuntimeState&, Cpu& cpu) { cpu.r[0] = 1; }
void answer_two(RuntimeState&, Cpu& cpu) { cpu.r[0] = 2; }

TEST(OsFunctionTables, ServeTheirNamesOnly) {
  RuntimeState& state = clean_test_state();
  constexpr OsFunctionRow first[] = {{"one", answer_one}};
  constexpr OsFunctionRow second[] = {{"two", answer_two}, {"onex", answer_two}};
  const OsFunctionTable table{first, second};
  EXPECT_EQ(std::vector<std::string_view>(table.names().begin(), table.names().end()),
            (std::vector<std::string_view>{"one", "two", "onex"}));
  struct Case {
    const char* name;
    bool served;
    uint32_t r0;
  };
  // Names match whole and by case: "on" is the beginning of two listed names and "One" differs in
  // one letter, so neither is served.
  const Case cases[] = {{"one", true, 1}, {"two", true, 2}, {"onex", true, 2}, {"on", false, 7}, {"One", false, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cpu cpu = running_cpu({7, 0, 0, 0});
    // A copy of all registers shows that a refused name changed none of them, so another family
    // can still be asked with the same arguments.
    const Cpu before = cpu;
    EXPECT_EQ(table.serve(state, cpu, c.name), c.served);
    EXPECT_EQ(cpu.r[0], c.r0);
    if (!c.served) {
      EXPECT_EQ(std::memcmp(&cpu, &before, sizeof cpu), 0) << "an unknown name touches nothing";
    }
  }
}

// Adds instead of setting, which makes the order visible: the function sets 1 and the hook makes
// it 11. A hook that ran first would leave 1, and a hook without the function would give 17.
void add_ten(RuntimeState&, Cpu& cpu) { cpu.r[0] += 10; }

// A family's bookkeeping runs however its function is reached: by name, or
// through the dispatcher's resolved index.
TEST(OsFunctionTables, TheAfterEachHookRunsOnEveryPath) {
  RuntimeState& state = clean_test_state();
  constexpr OsFunctionRow rows[] = {{"one", answer_one}};
  const OsFunctionTable table({rows}, add_ten);
  Cpu by_name = running_cpu({7, 0, 0, 0});
  ASSERT_TRUE(table.serve(state, by_name, "one"));
  EXPECT_EQ(by_name.r[0], 11u);
  Cpu found = running_cpu({7, 0, 0, 0});
  // Finding and running are separate steps here, so that a found row can be kept and run again
  // without another search by name.
  table.run(state, found, table.find("one"));
  EXPECT_EQ(found.r[0], 11u);
}

TEST(OsFunctionTablesDeathTest, ANameInTwoRowsStopsTheProgram) {
  // The same name with two different answers: the table refuses this when it is built, before a
  // lookup could pick one of them. The death test builds it in a child process and compares the
  // message there.
  constexpr OsFunctionRow rows[] = {{"one", answer_one}, {"one", answer_two}};
  EXPECT_DEATH(OsFunctionTable{rows}, "OS function one stands in its family's table twice");
}

}  // namespace
}  // namespace zuk::run
