// The network family on real guest memory: sockets fail with the phone's
// errno, select clears its sets, addresses parse, reachability says no, and
// the CoreFoundation arrays hold their values.

#include <string>

#include <gtest/gtest.h>

#include "runtime_fixture.h"
#include "objc/objc.h"
#include "system/fs.h"

namespace zuk::run {
namespace {

using namespace std::string_literals;

// Each test builds a fresh runtime state, places its input in guest memory with put, runs one
// network function by name through call, and then compares r0 and the bytes left in guest memory.
// The errno checks go through the file family instead, because that family serves __error. These
// three areas lie 0x1000 bytes apart, and the longest write, 0x300 bytes at SETS, stays short of
// OUT.
constexpr uint32_t TEXT = 0x00320000;
constexpr uint32_t SETS = 0x00321000;
constexpr uint32_t OUT = 0x00322000;
// This is -1 as a 32-bit register holds it: the failure result here, and also the negative
// descriptor count passed to select.
constexpr uint32_t FAILED = 0xFFFFFFFF;

// Writes exactly bytes.size() bytes, embedded zeros included, and adds no terminator, so a caller
// that wants a C string must append the zero itself.
void put(const GuestMemory& memory, uint32_t address, const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) memory.write_u8(address + uint32_t(i), uint8_t(bytes[i]));
}

// Every call gets its own Cpu, so only the runtime state carries anything from one call to the
// next.
uint32_t call(RuntimeState& state, std::string_view name, std::array<uint32_t, 4> args) {
  Cpu cpu = running_cpu(args);
  EXPECT_TRUE(handle_net_call(state, cpu, name)) << name;
  return cpu.r[0];
}

// The guest's errno, read back through __error as the game reads it.
uint32_t guest_errno(RuntimeState& state) {
  // __error answers with the address of the errno word, not its value, hence the extra read.
  Cpu cpu = running_cpu({});
  EXPECT_TRUE(handle_file_call(state, cpu, "__error"));
  return state.core.memory.read_u32(cpu.r[0]);
}

TEST(Network, SocketsFailWithThePhonesErrno) {
  auto state = fresh_test_state();
  EXPECT_EQ(call(*state, "socket", {2, 1, 0, 0}), FAILED);
  EXPECT_EQ(guest_errno(*state), 13u);
  EXPECT_EQ(call(*state, "connect", {3, 0, 16, 0}), FAILED);
  // On Darwin 61 is ECONNREFUSED, which Linux numbers 111, so a host errno passed on unchanged
  // would fail here.
  EXPECT_EQ(guest_errno(*state), 61u);
  EXPECT_EQ(state->system.fs.errno_value, 61);
}

TEST(Network, SelectClearsWhatNfdsCovers) {
  auto state = fresh_test_state();
  const GuestMemory& memory = state->core.memory;
  struct Row {
    const char* name;
    uint32_t nfds;
    // Bytes cleared in each set: nfds divided by 8 and rounded up, at most 128. So 9 descriptors
    // clear 2 bytes, while 5000 would need 625 and stop at 128.
    uint32_t cleared;
  };
  const Row rows[] = {
      {"3 descriptors", 3, 1}, {"8 descriptors", 8, 1},     {"9 descriptors", 9, 2},
      {"5000 descriptors", 5000, 128}, {"none", 0, 0}, {"a negative count", FAILED, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The fill spans the read set, the untouched gap at 0x100 and the third set at 0x200. Checking
    // 0x100 bytes of each set, twice the cap, would show a clear that runs too far.
    put(memory, SETS, std::string(0x300, '\xFF'));
    EXPECT_EQ(call(*state, "select", {row.nfds, SETS, 0, SETS + 0x200}), 0u);
    for (uint32_t base : {SETS, SETS + 0x200}) {
      for (uint32_t i = 0; i < 0x100; ++i) {
        ASSERT_EQ(memory.read_u8(base + i), i < row.cleared ? 0 : 0xFF) << "byte " << i;
      }
    }
    // The null write set is left alone: the bytes between stay.
    EXPECT_EQ(memory.read_u8(SETS + 0x100), 0xFF);
  }
}

TEST(Network, DottedQuadTable) {
  auto state = fresh_test_state();
  const GuestMemory& memory = state->core.memory;
  struct Row {
    std::string text;
    // No value means the text must be refused and the output bytes left as they were.
    std::optional<std::string> octets;
  };
  // Both parsers are held to the same rows, so inet_aton also takes nothing but four plain decimal
  // parts. The s suffix keeps the zero bytes that would otherwise end the literals.
  const Row rows[] = {
      {"127.0.0.1", "\x7F\0\0\x01"s},
      {"255.255.255.255", "\xFF\xFF\xFF\xFF"s},
      {"0.0.0.0", "\0\0\0\0"s},
      {"1.2.3", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"256.1.1.1", std::nullopt},
      {"1..2.3", std::nullopt},
      {"1.2.3.4 ", std::nullopt},
      {"0x7f.0.0.1", std::nullopt},
      {"010.0.0.1", std::nullopt},
      {"+1.2.3.4", std::nullopt},
      {"localhost", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // Without the terminator a short text would run on into what the row before left behind.
    put(memory, TEXT, row.text + '\0');
    put(memory, OUT, "\xAA\xAA\xAA\xAA");
    const std::string written = row.octets.value_or("\xAA\xAA\xAA\xAA");
    EXPECT_EQ(call(*state, "inet_pton", {2, TEXT, OUT, 0}), row.octets ? 1u : 0u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(memory.read_u8(OUT + i), uint8_t(written[i]));
    // The pattern is laid down again because inet_pton may just have written the same four octets,
    // which would hide an inet_aton that writes nothing.
    put(memory, OUT, "\xAA\xAA\xAA\xAA");
    EXPECT_EQ(call(*state, "inet_aton", {TEXT, OUT, 0, 0}), row.octets ? 1u : 0u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(memory.read_u8(OUT + i), uint8_t(written[i]));
    // With a null output address inet_aton still reports whether the text parses.
    EXPECT_EQ(call(*state, "inet_aton", {TEXT, 0, 0, 0}), row.octets ? 1u : 0u);
  }
  put(memory, TEXT, "127.0.0.1\0"s);
  put(memory, OUT, "\xAA\xAA\xAA\xAA");
  // The text is valid here, so the -1 comes from the address family alone; bad text in a supported
  // family gives 0 instead.
  EXPECT_EQ(call(*state, "inet_pton", {30, TEXT, OUT, 0}), FAILED);
  EXPECT_EQ(memory.read_u32(OUT), 0xAAAAAAAAu);
}

TEST(Network, ReachabilityReportsNoNetwork) {
  auto state = fresh_test_state();
  const GuestMemory& memory = state->core.memory;
  const uint32_t first = call(*state, "SCNetworkReachabilityCreateWithName", {0, TEXT, 0, 0});
  const uint32_t second = call(*state, "SCNetworkReachabilityCreateWithAddress", {0, OUT, 0, 0});
  EXPECT_NE(first, second);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(memory.read_u8(first + i), 0);
  // A nonzero start value proves that the zero flags are really written.
  memory.write_u32(OUT, 0x12345678);
  EXPECT_EQ(call(*state, "SCNetworkReachabilityGetFlags", {first, OUT, 0, 0}), 0u);
  EXPECT_EQ(memory.read_u32(OUT), 0u);
  EXPECT_EQ(call(*state, "SCNetworkReachabilityGetFlags", {first, 0, 0, 0}), 0u);
  for (std::string_view name : {"SCNetworkReachabilitySetCallback", "SCNetworkReachabilityScheduleWithRunLoop",
                                "SCNetworkReachabilityUnscheduleFromRunLoop"}) {
    EXPECT_EQ(call(*state, name, {first, 1, 2, 3}), 0u) << name;
  }
}

TEST(Network, CfArraysWorkOnTheObjectListOfAnArrayObject) {
  auto state = fresh_test_state();
  const uint32_t array = call(*state, "CFArrayCreateMutable", {0, 0, 0, 0});
  const HostValue* contents = state->objc.host_objects.find(array);
  ASSERT_NE(contents, nullptr);
  EXPECT_TRUE(std::holds_alternative<HostArray>(*contents));
  // The first word of a guest object is its class, so this shows the array as an Objective-C
  // object as well.
  EXPECT_EQ(state->core.memory.read_u32(array), class_for_name(*state, "NSMutableArray"));
  // A string object has a host value too, but of another kind, which lets the rows below tell a
  // wrong kind of object from nil.
  const uint32_t string = new_string_object(*state, "no list");
  const uint32_t other = call(*state, "CFArrayCreateMutable", {0, 0, 0, 0});
  EXPECT_NE(other, array);

  struct Row {
    const char* name;
    std::string_view function;
    std::array<uint32_t, 4> args;
    uint32_t r0;
  };
  // The rows run in order on the same two arrays, and each depends on those before it. Appending
  // nil takes a slot: the count becomes 3 and 0x3333 sits at index 2.
  const Row rows[] = {
      {"a new array is empty", "CFArrayGetCount", {array, 0, 0, 0}, 0},
      {"append", "CFArrayAppendValue", {array, 0x1111, 0, 0}, 0},
      {"append nil", "CFArrayAppendValue", {array, 0, 0, 0}, 0},
      {"append again", "CFArrayAppendValue", {array, 0x3333, 0, 0}, 0},
      {"three values", "CFArrayGetCount", {array, 0, 0, 0}, 3},
      {"first", "CFArrayGetValueAtIndex", {array, 0, 0, 0}, 0x1111},
      {"last", "CFArrayGetValueAtIndex", {array, 2, 0, 0}, 0x3333},
      {"index equal to the count", "CFArrayGetValueAtIndex", {array, 3, 0, 0}, 0},
      {"index far out", "CFArrayGetValueAtIndex", {array, 0xFFFFFFFF, 0, 0}, 0},
      {"the other array is apart", "CFArrayGetCount", {other, 0, 0, 0}, 0},
      {"a string has no list", "CFArrayAppendValue", {string, 0x1111, 0, 0}, 0},
      {"so no count", "CFArrayGetCount", {string, 0, 0, 0}, 0},
      {"nor a value", "CFArrayGetValueAtIndex", {string, 0, 0, 0}, 0},
      {"nil", "CFArrayGetCount", {0, 0, 0, 0}, 0},
      {"nil is ignored", "CFArrayRemoveAllValues", {0, 0, 0, 0}, 0},
      {"empty it", "CFArrayRemoveAllValues", {array, 0, 0, 0}, 0},
      {"empty", "CFArrayGetCount", {array, 0, 0, 0}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(call(*state, row.function, row.args), row.r0);
  }
  // The refused append must not have replaced the string's contents with a list.
  EXPECT_TRUE(std::holds_alternative<HostString>(*state->objc.host_objects.find(string)));
}

}  // namespace
}  // namespace zuk::run
