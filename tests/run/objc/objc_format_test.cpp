// The printf formatter with %@: conversions, flags, widths and precisions
// against the host's snprintf where the two agree, the texts that differ by
// design, and where the values come from.

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "objc/objc.h"
#include "objc/objc_text.h"
#include "objc_fixture.h"
#include "runtime_fixture.h"

namespace zuk::run {
namespace {

// Each case pairs a format with raw 32-bit argument slots and compares the text made from them
// with snprintf's, or with a written-out text where the two part ways. d, q and join build the
// slot list, FormatFixture spreads it over registers and stack, and the formatter reads it back
// from the same first slot. Slots for strings hold guest addresses, so c_string or
// new_string_object has to run before the rows are built. One case reads its values from a va_list
// in guest memory instead.
constexpr uint32_t STACK = 0x28000000;
constexpr uint32_t TEXTS = 0x28100000;

// Gives the host's own result for the same values. The arguments go through C varargs, so their
// types must fit the conversions, such as 0xBEEFu for %x and -5ll for %lld. Results are cut at 511
// characters, so longer expected texts are built by hand.
template <typename... Args>
std::string host(const char* format, Args... args) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

// The two slots of a double, low word first: 1.5 is 0x3FF8000000000000 and gives {0, 0x3FF80000}.
std::vector<uint32_t> d(double value) {
  const auto bits = std::bit_cast<uint64_t>(value);
  return {uint32_t(bits), uint32_t(bits >> 32)};
}

// The same split for a 64-bit integer: 1 << 40 gives {0, 0x100}.
std::vector<uint32_t> q(uint64_t value) { return {uint32_t(value), uint32_t(value >> 32)}; }

// Puts the parts end to end without padding, because a 64-bit value may start at any slot.
std::vector<uint32_t> join(std::initializer_list<std::vector<uint32_t>> parts) {
  std::vector<uint32_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct FormatFixture : ObjcFixture {
  uint32_t next_text = TEXTS;

  // Writes the text and its NUL at the next free address, so strings made earlier stay valid and
  // one row can use several.
  uint32_t c_string(std::string_view text) {
    const uint32_t at = next_text;
    for (char c : text) state.core.memory.write_u8(next_text++, uint8_t(c));
    state.core.memory.write_u8(next_text++, 0);
    return at;
  }

  // The slots from register `first` on, the rest on the stack.
  std::string format(std::string_view text, const std::vector<uint32_t>& slots, uint32_t first = 0) {
    cpu.r[13] = STACK;
    for (size_t i = 0; i < slots.size(); ++i) {
      // Slots 0 to 3 are registers and slot 4 is the word at sp. With first = 1, slots[2] goes to
      // r3 and slots[3] to STACK.
      const uint32_t slot = first + uint32_t(i);
      if (slot <= 3) {
        cpu.r[slot] = slots[i];
      } else {
        state.core.memory.write_u32(STACK + 4 * (slot - 4), slots[i]);
      }
    }
    return format_with_objects(state, cpu, text, first);
  }
};

struct Row {
  const char* format;
  std::vector<uint32_t> slots;
  std::string expected;
};

// All rows share one fixture, and registers keep what earlier rows left in them, so a row must
// list each slot its format reads.
void check_rows(FormatFixture& f, const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    EXPECT_EQ(f.format(row.format, row.slots), row.expected);
  }
}

TEST(Formatter, ConversionsFlagsWidthsAndPrecisionsAgreeWithTheHost) {
  FormatFixture f;
  const uint32_t abc = f.c_string("abcdef");
  // The h, l, z, j and t lengths take one slot each, and q means the same as ll, which takes two.
  // A "*" takes its slot before the value it applies to. %c uses the low byte, so 0x141 prints
  // "A", and "%5%" prints a single "%" without padding or a slot.
  const std::vector<Row> rows = {
      {"plain text", {}, "plain text"},
      {"%d|%i", {uint32_t(-42), 7}, host("%d|%i", -42, 7)},
      {"%5d|%-5d|%05d", {42, 42, uint32_t(-42)}, host("%5d|%-5d|%05d", 42, 42, -42)},
      {"%+d %+d %+05d", {5, uint32_t(-5), 5}, host("%+d %+d %+05d", 5, -5, 5)},
      {"%u %x %X %o", {0xFFFFFFFF, 0xBEEF, 0xBEEF, 8}, host("%u %x %X %o", 0xFFFFFFFFu, 0xBEEFu, 0xBEEFu, 8u)},
      {"%08x|%-8X|", {0xAB, 0xAB}, host("%08x|%-8X|", 0xABu, 0xABu)},
      {"%hd %ld %zu %jd %td", {3, 4, 5, 6, 7}, "3 4 5 6 7"},
      {"%lld %llu", join({q(uint64_t(-5)), q(1ull << 40)}),
       host("%lld %llu", -5ll, 1ull << 40)},
      {"%llx %qqX %llo", join({q(0x123456789ull), q(0xABCDEF012ull), q(01234567012345ull)}),
       host("%llx %llX %llo", 0x123456789ull, 0xABCDEF012ull, 01234567012345ull)},
      {"%p", {0x1234}, host("%p", reinterpret_cast<void*>(0x1234))},
      {"%s|%.3s|%8s|%-8s|%.0s|", {abc, abc, abc, abc, abc},
       host("%s|%.3s|%8s|%-8s|%.0s|", "abcdef", "abcdef", "abcdef", "abcdef", "abcdef")},
      {"%f %.2f %.0f %F", join({d(1.5), d(1.005), d(2.5), d(-0.25)}), host("%f %.2f %.0f %F", 1.5, 1.005, 2.5, -0.25)},
      {"%10.3f|%-10.1f|%010.2f|%.f", join({d(3.14159), d(-2.0), d(-7.125), d(9.5)}),
       host("%10.3f|%-10.1f|%010.2f|%.f", 3.14159, -2.0, -7.125, 9.5)},
      {"%*d|%-*d|%.*f", join({{6, 42, 6, 42, 3}, d(1.0 / 3)}), host("%*d|%-*d|%.*f", 6, 42, 6, 42, 3, 1.0 / 3)},
      {"%c%c", {0x41, 0x141}, "AA"},
      {"%%|%5%|", {}, "%|%|"},
  };
  check_rows(f, rows);
}

// Precision on integers, the sign flags and "#", each against the host.
TEST(Formatter, IntegerPrecisionSignAndAlternateFlagsAgreeWithTheHost) {
  FormatFixture f;
  // Its magnitude, 2147483648, does not fit an int32_t, so negating it in 32 bits would overflow.
  const int32_t most_negative = std::numeric_limits<int32_t>::min();
  // Zero with precision 0 has no digits, yet "%#.0o" still prints "0" and "%+.0d" prints "+". A
  // precision turns off zero padding for integers: "%08.3d" of 5 is five spaces and "005". The "#"
  // prefix counts towards the width, so "%#08x" of 255 is "0x0000ff", but zero gets no "0x". Where
  // "+" and a space are both given, "+" wins, and infinity is padded with spaces even under the 0
  // flag.
  const std::vector<Row> rows = {
      {"%.2d", {5}, host("%.2d", 5)},
      {"%.0d|%.0u|%.0x|%.0o|%#.0o|%#.0x|%+.0d|", {0, 0, 0, 0, 0, 0, 0},
       host("%.0d|%.0u|%.0x|%.0o|%#.0o|%#.0x|%+.0d|", 0, 0u, 0u, 0u, 0u, 0u, 0)},
      {"%8.3d|%-8.3d|%08.3d|%+.3d|% .3d|%.3d", {uint32_t(-5), 5, 5, 5, 5, uint32_t(most_negative)},
       host("%8.3d|%-8.3d|%08.3d|%+.3d|% .3d|%.3d", -5, 5, 5, 5, 5, most_negative)},
      {"%.5x|%.5X|%.5o|%.5u|%08.5x", {0xAB, 0xAB, 8, 42, 0xAB},
       host("%.5x|%.5X|%.5o|%.5u|%08.5x", 0xABu, 0xABu, 8u, 42u, 0xABu)},
      {"%#x|%#X|%#o|%#o|%#08x|%#-8x|%#x|%#.4x", {255, 255, 8, 0, 255, 255, 0, 255},
       host("%#x|%#X|%#o|%#o|%#08x|%#-8x|%#x|%#.4x", 255u, 255u, 8u, 0u, 255u, 255u, 0u, 255u)},
      {"%+d|% d|% d|%+ d|% 05d|%-+5d|%+05d", {5, 5, uint32_t(-5), 5, 5, 5, 5},
       host("%+d|% d|% d|%+ d|% 05d|%-+5d|%+05d", 5, 5, -5, 5, 5, 5, 5)},
      // The sign flags are for signed conversions only.
      {"%+u|% x|%+o", {5, 5, 5}, host("%+u|% x|%+o", 5u, 5u, 5u)},
      {"%+lld|%.12lld|%#llx|% lld", join({q(42), q(uint64_t(-42)), q(0xABCDEF0123ull), q(uint64_t(INT64_MIN))}),
       host("%+lld|%.12lld|%#llx|% lld", 42ll, -42ll, 0xABCDEF0123ull, INT64_MIN)},
      {"%+f|% f|%+08.2f|% 08.2f|%#.0f|%#8.0f|%+.0f", join({d(1.5), d(1.5), d(-1.5), d(1.5), d(2.0), d(2.0), d(0.0)}),
       host("%+f|% f|%+08.2f|% 08.2f|%#.0f|%#8.0f|%+.0f", 1.5, 1.5, -1.5, 1.5, 2.0, 2.0, 0.0)},
      {"%05f|%-6f|%+f|%+F", join({d(INFINITY), d(INFINITY), d(INFINITY), d(NAN)}),
       host("%05f|%-6f|%+f|%+F", INFINITY, INFINITY, INFINITY, NAN)},
      {"%010p|%-10p|", {0x1234, 0x1234},
       host("%010p|%-10p|", reinterpret_cast<void*>(0x1234), reinterpret_cast<void*>(0x1234))},
  };
  check_rows(f, rows);
}

// C strings are read to their NUL, however long, and a null one prints as
// the phone prints it.
TEST(Formatter, StringConversionsReadWholeTextsAndNull) {
  FormatFixture f;
  // Longer than the buffer in host, so the expected text is this string itself.
  const std::string long_text(5000, 'w');
  const uint32_t text = f.c_string(long_text);
  EXPECT_EQ(f.format("%s", {text}), long_text);
  // The bar shows that formatting goes on after a text cut by its precision.
  EXPECT_EQ(f.format("%.4500s|", {text}), std::string(4500, 'w') + "|");
  // Unlike glibc, which prints nothing for a precision below 6.
  const std::vector<Row> rows = {
      {"%s|%8s|%-8s|%.3s|%.0s|%05s", {0, 0, 0, 0, 0, 0}, "(null)|  (null)|(null)  |(nu||(null)"},
  };
  check_rows(f, rows);
  // A text running into the top of guest memory ends there, not at guest 0.
  const GuestMemory& memory = f.state.core.memory;
  // The last sixteen bytes hold "a" to "p" with no NUL, and the "Z" bytes at guest 0 would appear
  // in the result if the address wrapped.
  for (uint32_t k = 0; k < 16; ++k) memory.write_u8(0xFFFFFFF0u + k, uint8_t('a' + k));
  for (uint32_t k = 0; k < 4; ++k) memory.write_u8(k, 'Z');
  EXPECT_EQ(f.format("%s", {0xFFFFFFF0u}), "abcdefghijklmnop");
  EXPECT_EQ(f.format("%s", {0xFFFFFFFFu}), "p");
}

TEST(Formatter, TextsThatDifferFromCByDesign) {
  FormatFixture f;
  // An object that holds no text, so %@ prints its class name and address.
  const uint32_t view = f.send(class_for_name(f.state, "UIView"), "alloc");
  const uint32_t text = new_string_object(f.state, "héllo");
  // Two bytes but one character: widths count characters, so "%05s" puts four spaces before it,
  // not three, and not zeros.
  const uint32_t accented = f.c_string("é");
  const double inf = std::numeric_limits<double>::infinity();
  // The exponent of %e has no plus sign or leading zero, so 150.0 is "1.500000e2". %g ignores the
  // precision and never switches to an exponent: 3.14159 stays whole under "%.3g", and 1e21 is
  // written out in full. An unknown letter prints itself within the width, while a non-ASCII
  // character after the "%" leaves both in place. A conversion cut off by the end of the format
  // prints nothing.
  const std::vector<Row> rows = {
      {"%e %e %.2e %e %e", join({d(150.0), d(0.001), d(-12345.678), d(0.0), d(1e300)}),
       "1.500000e2 1.000000e-3 -1.23e4 0.000000e0 1.000000e300"},
      {"%g %g %g %G %g", join({d(0.5), d(2.0), d(1234.5), d(0.1), d(1e21)}), "0.5 2 1234.5 0.1 1000000000000000000000"},
      {"%.3g", d(3.14159), "3.14159"},
      {"%f %f %e %g %F %f", join({d(inf), d(-inf), d(inf), d(-inf), d(inf), d(std::nan(""))}),
       "inf -inf inf -inf INF nan"},
      {"%c|%3c|%03c", {0xE9, 0xE9, 0x41}, "é|  é|  A"},
      {"%k %5k %é", {}, "%k    %k %é"},
      {"100%", {}, "100"},
      {"ab%-5", {}, "ab"},
      {"ab%5.2ll", {}, "ab"},
      {"%@|%@|%8@|%-8@|%08@", {0, text, text, text, text}, "(null)|héllo|   héllo|héllo   |   héllo"},
      {"%@", {view}, fmt::format("<UIView: {:#x}>", view)},
      {"%05s|%3s", {accented, accented}, "    é|  é"},
      // The sign flags and "#" on the texts of our own e and g.
      {"%+e|% e|%#.0e|%+g|% g|%#g|%+g", join({d(150.0), d(150.0), d(2.0), d(2.0), d(0.5), d(2.0), d(-0.5)}),
       "+1.500000e2| 1.500000e2|2.e0|+2| 0.5|2|-0.5"},
  };
  check_rows(f, rows);
}

TEST(Formatter, WidthAndPrecisionStopAt65535) {
  // 4000000000 read as an int is -294967296, so the width is cut to 65535 and the 7 stands first,
  // with 65534 spaces behind it.
  FormatFixture f;
  // A "*" value of 2^31 or more is a negative int: left alignment.
  EXPECT_EQ(f.format("%*d|", {4000000000u, 7}), "7" + std::string(65534, ' ') + "|");
  EXPECT_EQ(f.format("%*d|", {uint32_t(-3), 7}), "7  |");
  // The number is too long for a 64-bit integer, so the limit has to hold while the digits are
  // being read, not just afterwards.
  EXPECT_EQ(f.format("%99999999999999999999d", {7}), std::string(65534, ' ') + "7");
  // Digits after a "*" continue its value: 1 followed by 5 makes a width of 15.
  EXPECT_EQ(f.format("%*5d", {1, 7}), std::string(14, ' ') + "7");
  const std::string fixed = f.format("%.99999999f", d(1.0));
  // The 2 is for "1." in front of the 65535 decimals.
  EXPECT_EQ(fixed.size(), 2 + 65535u);
  // A "*" precision of 2^31 or more is not taken as negative, unlike a width: it stops at the
  // limit instead of falling back to six decimals.
  EXPECT_EQ(f.format("%.*f", join({{4000000000u}, d(0.5)})).size(), 2 + 65535u);
}

TEST(Formatter, SixtyFourBitValuesTakeTheNextTwoSlotsUnaligned) {
  FormatFixture f;
  // As clang passes printf("%f", x): x in r1:r2.
  EXPECT_EQ(f.format("%f", d(2.5), 1), host("%f", 2.5));
  // From register 1 with r1 = 1, r2 = 2: the value of r1 and r2.
  EXPECT_EQ(f.format("%lld", {1, 2, 0}, 1), "8589934593");
  // printf("%d %d %f", a, b, x): x in r3 and the word at sp.
  EXPECT_EQ(f.format("%d %d %f", join({{3, 4}, d(-0.75)}), 1), host("%d %d %f", 3, 4, -0.75));
  // The 9 is in r1, the 64-bit value in r2 and r3, and the 5 at sp. Skipping a slot for alignment
  // would shift both later values.
  EXPECT_EQ(f.format("%d %lld %d", join({{9}, q(0x1122334455667788ull), {5}}), 1),
            host("%d %lld %d", 9, 0x1122334455667788ll, 5));
  // From a va_list: every slot a word of the list, sp untouched.
  const GuestMemory& memory = f.state.core.memory;
  const uint32_t list = 0x28200000;
  // The values start at byte offsets 0, 4, 12 and 20, again without padding before the 64-bit
  // ones.
  const std::vector<uint32_t> words = join({{7}, d(1.25), q(uint64_t(-2)), {f.c_string("va")}});
  for (size_t i = 0; i < words.size(); ++i) memory.write_u32(list + 4 * uint32_t(i), words[i]);
  // Gives sp a known value, so the check after the call can show that the formatter left it as it
  // was.
  f.cpu.r[13] = STACK;
  EXPECT_EQ(format_with_va_list(f.state, f.cpu, "%d %f %lld %s", list), host("%d %f %lld %s", 7, 1.25, -2ll, "va"));
  EXPECT_EQ(f.cpu.r[13], STACK);
}

}  // namespace
}  // namespace zuk::run
