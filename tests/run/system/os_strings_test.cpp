// Memory, string, conversion and character calls of the C-library family
// over real guest memory: results, the bytes they leave, scans that wrap at
// 4 GiB and ranges that pass the end of guest memory.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime_fixture.h"

namespace zuk::run {
namespace {

using namespace std::string_literals;

// A and B lie 0x100 bytes apart inside the one AREA that run_cases zeroes, so a string written at
// A has up to 0x100 bytes before it reaches the one at B.
constexpr uint32_t A = 0x00300000;
constexpr uint32_t B = 0x00300100;
constexpr uint32_t AREA = 0x1000;

// The length is that of the std::string, so expected bytes with NULs inside need the s suffix; a
// plain literal would end at its first NUL.
struct Bytes {
  uint32_t address;
  std::string bytes;
};

// One call: before is written to memory, args go in, then r0 and the bytes in after are compared.
// Arguments left out are zero, and an empty after checks no memory.
struct Case {
  const char* name;
  std::string_view function;
  std::vector<Bytes> before;
  std::array<uint32_t, 4> args;
  uint32_t r0;
  std::vector<Bytes> after;
};

// Each byte's address is computed in 32 bits and looked up on its own, so a write that starts at
// 0xFFFFFFFE goes on at 0. No terminator is added.
void put(const GuestMemory& memory, uint32_t address, const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) *memory.host(address + uint32_t(i)) = uint8_t(bytes[i]);
}

std::string get(const GuestMemory& memory, uint32_t address, size_t n) {
  std::string bytes;
  for (size_t i = 0; i < n; ++i) bytes.push_back(char(*memory.host(address + uint32_t(i))));
  return bytes;
}

// All cases share one state, and only AREA is reset between them, so a case must keep its writes
// inside it.
void run_cases(const std::vector<Case>& cases) {
  auto state = fresh_test_state();
  const GuestMemory& memory = state->core.memory;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The zeros also end the strings: "hello" is put without a NUL, and the empty string and empty
    // needle cases write nothing at all.
    std::memset(memory.host(A), 0, AREA);
    for (const Bytes& b : c.before) put(memory, b.address, b.bytes);
    Cpu cpu = running_cpu(c.args);
    const Cpu before = cpu;
    serve(*state, cpu, c.function);
    EXPECT_EQ(cpu.r[0], c.r0);
    EXPECT_EQ(cpu.stop_kind, STOP_NONE);
    // The loop takes in sp, lr and pc as well as the saved registers. r1 to r3 may change, as the
    // calling convention allows.
    for (int i = 4; i < 16; ++i) EXPECT_EQ(cpu.r[i], before.r[i]) << "r" << i;
    for (const Bytes& b : c.after) EXPECT_EQ(get(memory, b.address, b.bytes.size()), b.bytes);
  }
}

// Gives a negative result as its register word, -1 as 0xFFFFFFFF. A bare negative constant would
// not compile in the braces of a uint32_t field.
uint32_t neg(int32_t v) { return uint32_t(v); }

// The overlap cases tell a true move from a plain byte loop: moving "abcd" up by one must give
// "aabcdf", where copying upwards byte by byte would give "aaaaaf". memcmp returns the difference
// of the bytes, 0x80 - 0x01 = 127, and not just a sign. wmemcpy with a count of 2 moves 8 bytes
// and leaves the X behind.
TEST(CLibraryMemory, CopiesFillsAndCompares) {
  run_cases({
      {"bzero clears n bytes", "bzero", {{A, "abcd"}}, {A, 3}, 0, {{A, "\0\0\0d"s}}},
      {"memcpy", "memcpy", {{B, "xyz!"}}, {A, B, 3}, A, {{A, "xyz\0"s}}},
      {"memmove forward over itself", "memmove", {{A, "abcdef"}}, {A + 1, A, 4}, A + 1, {{A, "aabcdf"}}},
      {"memcpy backward over itself", "memcpy", {{A, "abcdef"}}, {A, A + 1, 4}, A, {{A, "bcdeef"}}},
      {"memcpy of 0 bytes", "memcpy", {{A, "ab"}, {B, "xy"}}, {A, B, 0}, A, {{A, "ab"}}},
      {"wmemcpy counts 4-byte units", "wmemcpy", {{B, "12345678X"}}, {A, B, 2}, A, {{A, "12345678\0"s}}},
      {"memset uses the low byte", "memset", {{A, "abcd"}}, {A, 0x141, 3}, A, {{A, "AAAd"}}},
      {"memcmp: bytes are unsigned", "memcmp", {{A, "\x80"}, {B, "\x01"}}, {A, B, 1}, 127, {}},
      {"memcmp: a smaller first difference", "memcmp", {{A, "abc"}, {B, "abd"}}, {A, B, 3}, neg(-1), {}},
      {"memcmp: NULs do not end it", "memcmp", {{A, "a\0b"s}, {B, "a\0c"s}}, {A, B, 3}, neg(-1), {}},
      {"memcmp of 0 bytes", "memcmp", {{A, "a"}, {B, "b"}}, {A, B, 0}, 0, {}},
      {"memchr finds the low byte", "memchr", {{A, "hello"}}, {A, 0x16C, 5}, A + 2, {}},
      {"memchr looks at n bytes only", "memchr", {{A, "hello"}}, {A, 'l', 2}, 0, {}},
      {"memchr of 0 bytes", "memchr", {{A, "hello"}}, {A, 'h', 0}, 0, {}},
  });
}

// The second wcslen unit is 0x100, whose low byte is zero, so only a scan of whole 32-bit units
// counts 2. A prefix compares its NUL with the next byte, 0 - 'c' = -99. 'A' against '[' shows
// that folding goes to lower case: 97 - 91 = 6, where folding to upper case would give a negative
// answer.
TEST(CLibraryStrings, LengthsAndComparisons) {
  run_cases({
      {"strlen", "strlen", {{A, "hello"}}, {A}, 5, {}},
      {"strlen of an empty string", "strlen", {}, {A}, 0, {}},
      {"wcslen counts 32-bit units", "wcslen", {{A, "\1\0\0\0\0\1\0\0\0\0\0\0"s}}, {A}, 2, {}},
      {"strcmp equal", "strcmp", {{A, "abc"}, {B, "abc"}}, {A, B}, 0, {}},
      {"strcmp less", "strcmp", {{A, "abc"}, {B, "abd"}}, {A, B}, neg(-1), {}},
      {"strcmp: unsigned bytes", "strcmp", {{A, "\x80"}, {B, "\x01"}}, {A, B}, 127, {}},
      {"strcmp: a prefix is less", "strcmp", {{A, "ab"}, {B, "abc"}}, {A, B}, neg(-'c'), {}},
      {"strncmp stops after n", "strncmp", {{A, "abcx"}, {B, "abcy"}}, {A, B, 3}, 0, {}},
      {"strncmp of 0 bytes", "strncmp", {{A, "a"}, {B, "b"}}, {A, B, 0}, 0, {}},
      {"strncmp stops at the NUL", "strncmp", {{A, "ab\0x"s}, {B, "ab\0y"s}}, {A, B, 4}, 0, {}},
      {"strcasecmp folds A to Z", "strcasecmp", {{A, "HeLLo"}, {B, "hello"}}, {A, B}, 0, {}},
      {"strcasecmp folds nothing else", "strcasecmp", {{A, "A"}, {B, "["}}, {A, B}, 'a' - '[', {}},
      {"strcasecmp gives the folded difference", "strcasecmp", {{A, "ABC"}, {B, "abd"}}, {A, B}, neg(-1), {}},
      {"strncasecmp", "strncasecmp", {{A, "ABCx"}, {B, "abcy"}}, {A, B, 3}, 0, {}},
  });
}

// strcpy from A to A + 1 overwrites the source's own terminator, so a loop that looks for the NUL
// while it writes would not find it; the expected "aabc" needs the source read first. strncpy with
// 5 writes "hi" and three zeros and leaves the sixth byte alone.
TEST(CLibraryStrings, CopiesAndSearches) {
  run_cases({
      {"strcpy copies the NUL", "strcpy", {{A, "zzzz"}, {B, "hi"}}, {A, B}, A, {{A, "hi\0z"s}}},
      {"strcpy over itself", "strcpy", {{A, "abc"}}, {A + 1, A}, A + 1, {{A, "aabc\0"s}}},
      {"strncpy pads with zeros", "strncpy", {{A, "zzzzzz"}, {B, "hi"}}, {A, B, 5}, A, {{A, "hi\0\0\0z"s}}},
      {"strncpy writes no NUL for a long source", "strncpy", {{A, "zzzz"}, {B, "hello"}}, {A, B, 3}, A,
       {{A, "helz"}}},
      {"strcat", "strcat", {{A, "ab\0zzz"s}, {B, "cd"}}, {A, B}, A, {{A, "abcd\0z"s}}},
      {"strchr", "strchr", {{A, "hello"}}, {A, 'l'}, A + 2, {}},
      {"strchr of 0 finds the terminator", "strchr", {{A, "hello"}}, {A, 0}, A + 5, {}},
      {"strchr uses the low byte", "strchr", {{A, "hello"}}, {A, 0x1065}, A + 1, {}},
      {"strchr without the byte", "strchr", {{A, "hello"}}, {A, 'z'}, 0, {}},
      {"strrchr", "strrchr", {{A, "hello"}}, {A, 'l'}, A + 3, {}},
      {"strrchr without the byte", "strrchr", {{A, "hello"}}, {A, 'z'}, 0, {}},
      {"strrchr of 0 finds the terminator", "strrchr", {{A, "hello"}}, {A, 0}, A + 5, {}},
      {"strstr", "strstr", {{A, "aabab"}, {B, "ab"}}, {A, B}, A + 1, {}},
      {"strstr at the end", "strstr", {{A, "hello"}, {B, "lo"}}, {A, B}, A + 3, {}},
      {"strstr of an empty needle", "strstr", {{A, "hello"}}, {A, B}, A, {}},
      {"strstr of a longer needle", "strstr", {{A, "ab"}, {B, "abc"}}, {A, B}, 0, {}},
      {"strstr without a match", "strstr", {{A, "hello"}, {B, "lx"}}, {A, B}, 0, {}},
  });
}

// The bytes before the 7 are U+00A0 and U+3000 in UTF-8. The literal is split there because a hex
// escape would take the 7 as one more digit. 4294967297 is 2^32 + 1, so 1 is left in 32 bits. The
// character calls take their value in r0 and need no memory.
TEST(CLibraryStrings, ConversionsAndCharacters) {
  run_cases({
      {"atoi skips white space and reads a sign", "atoi", {{A, " \t-12x"}}, {A}, neg(-12), {}},
      {"atoi skips Unicode white space", "atoi", {{A, "\xC2\xA0\xE3\x80\x80" "7"}}, {A}, 7, {}},
      {"atoi of a lone sign", "atoi", {{A, "+"}}, {A}, 0, {}},
      {"atoi of no digits", "atoi", {{A, "x1"}}, {A}, 0, {}},
      {"atoi wraps in 32 bits", "atoi", {{A, "4294967297"}}, {A}, 1, {}},
      {"atoi stops at a blank", "atoi", {{A, "+3 4"}}, {A}, 3, {}},
      {"__tolower of a capital", "__tolower", {}, {'A'}, 'a', {}},
      {"__tolower of [", "__tolower", {}, {'['}, '[', {}},
      {"__tolower of 200", "__tolower", {}, {200}, 200, {}},
      {"__toupper of z", "__toupper", {}, {'z'}, 'Z', {}},
      {"__toupper of {", "__toupper", {}, {'{'}, '{', {}},
      {"btowc of EOF", "btowc", {}, {0xFFFFFFFF}, 0xFFFFFFFF, {}},
      {"btowc keeps the low byte", "btowc", {}, {0x141}, 0x41, {}},
      {"wctob of 300", "wctob", {}, {300}, 0xFFFFFFFF, {}},
      {"wctob of 255", "wctob", {}, {255}, 255, {}},
  });
}

// "abc" lies across the end: a and b in the last two bytes, c and the NUL at 0 and 1. Its
// terminator is thus at 0xFFFFFFFE + 3 = 1 in 32 bits, which is what strrchr of 0 must return.
TEST(CLibraryStrings, ScansWrapAtTheEndOfGuestMemory) {
  auto state = fresh_test_state();
  const GuestMemory& memory = state->core.memory;
  put(memory, 0xFFFFFFFE, "ab");
  put(memory, 0, "c\0"s);
  put(memory, A, "abc\0"s);
  struct Wrap {
    const char* name;
    std::string_view function;
    std::array<uint32_t, 4> args;
    uint32_t r0;
  };
  const Wrap cases[] = {
      {"strlen", "strlen", {0xFFFFFFFE}, 3},
      {"strcmp", "strcmp", {0xFFFFFFFE, A}, 0},
      {"strchr", "strchr", {0xFFFFFFFE, 'b'}, 0xFFFFFFFF},
      {"strrchr finds the terminator past the end", "strrchr", {0xFFFFFFFE, 0}, 1},
      {"strstr", "strstr", {0xFFFFFFFE, A + 1}, 0xFFFFFFFF},
  };
  for (const Wrap& c : cases) {
    SCOPED_TRACE(c.name);
    Cpu cpu = running_cpu(c.args);
    serve(*state, cpu, c.function);
    EXPECT_EQ(cpu.r[0], c.r0);
  }
  // The destination wraps too: a goes into the last byte, and b, c and the NUL go to 0, 1 and 2.
  Cpu cpu = running_cpu({0xFFFFFFFF, A});
  serve(*state, cpu, "strcpy");
  EXPECT_EQ(get(memory, 0xFFFFFFFF, 1), "a");
  EXPECT_EQ(get(memory, 0, 3), "bc\0"s);
  // These five bytes lie outside AREA, so nothing in run_cases would zero them.
  put(memory, 0xFFFFFFFE, "\0\0"s);
  put(memory, 0, "\0\0\0"s);
}

// Calls with a count refuse a range that passes 4 GiB, unlike the scans above, which wrap. The
// message names the range that overruns, be it destination or source.
TEST(CLibraryMemory, RangesPastTheEndStopTheGuest) {
  auto state = fresh_test_state();
  const GuestMemory& memory = state->core.memory;
  struct Overrun {
    std::string_view function;
    std::array<uint32_t, 4> args;
    std::string message;
  };
  // The wmemcpy count of 0x40000000 units is 2^32 bytes, which is 0 in 32 bits, so the size has to
  // be worked out in a wider type to be caught.
  const Overrun cases[] = {
      {"memcpy", {0xFFFFFFF0, A, 0x20}, "memcpy: 32 bytes at 0xfffffff0"},
      {"memmove", {A, 0xFFFFFFF0, 0x11}, "memmove: 17 bytes at 0xfffffff0"},
      {"wmemcpy", {A, B, 0x40000000}, "wmemcpy: 4294967296 bytes at 0x300000"},
      {"memset", {0xFFFFFFFF, 0, 2}, "memset: 2 bytes at 0xffffffff"},
      {"bzero", {0x80000000, 0x80000001}, "bzero: 2147483649 bytes at 0x80000000"},
      {"memcmp", {A, 0xFFFFFFFF, 2}, "memcmp: 2 bytes at 0xffffffff"},
      {"memchr", {0xFFFFFF00, 'x', 0x101}, "memchr: 257 bytes at 0xffffff00"},
      {"strncpy", {0xFFFFFFFC, A, 5}, "strncpy: 5 bytes at 0xfffffffc"},
  };
  for (const Overrun& c : cases) {
    SCOPED_TRACE(c.function);
    // Refilled for each case, so that a call which writes some bytes before it notices the overrun
    // is found out by the last check.
    put(memory, 0xFFFFFFF0, std::string(16, 'q'));
    Cpu cpu = running_cpu(c.args);
    testing::internal::CaptureStderr();
    serve(*state, cpu, c.function);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message + " pass the end of guest memory; the guest stops\n");
    EXPECT_EQ(cpu.stop_kind, STOP_BAD_GUEST_RANGE);
    EXPECT_EQ(cpu.stop_address, CALLER_LR);
    EXPECT_EQ(get(memory, 0xFFFFFFF0, 16), std::string(16, 'q'));
  }
  // Ranges that end exactly at the end are fine.
  Cpu cpu = running_cpu({0xFFFFFFF0, 'r', 0x10});
  // 0xFFFFFFF0 + 0x10 is exactly 2^32. A check on the 32-bit sum would see 0 and refuse this
  // range.
  serve(*state, cpu, "memset");
  EXPECT_EQ(cpu.stop_kind, STOP_NONE);
  EXPECT_EQ(get(memory, 0xFFFFFFF0, 16), std::string(16, 'r'));
  put(memory, 0xFFFFFFF0, std::string(16, '\0'));
}

}  // namespace
}  // namespace zuk::run
