/*
 * Pins the exact text that the formatting helpers give for optionals, floating-point numbers,
 * durations, quoted strings, damaged UTF-8, addresses and JSON. Most of the tests compare whole
 * strings from a table, so a change of a single character in a helper's output fails here.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/hex.h"
#include "common/json_writer.h"

namespace zuk {
namespace {

TEST(Text, OptionalForms) {
  EXPECT_EQ(optional_text(std::optional<int>(3)), "Some(3)");
  EXPECT_EQ(optional_text(std::optional<int>(-1)), "Some(-1)");
  EXPECT_EQ(optional_text(std::optional<int>()), "None");
}

TEST(Text, Floats) {
  struct Case {
    double value;
    const char* display;
    const char* debug;
  };
  // The display form writes all digits out, while the debug form adds ".0" to whole values and
  // turns to an exponent for very large or small ones: 1e16 and 1.5e-7 get one, 0.0001 and
  // 123456789.125 don't.
  const Case cases[] = {
      {44100.0, "44100", "44100.0"},
      {12.0, "12", "12.0"},
      {0.5, "0.5", "0.5"},
      {0.1, "0.1", "0.1"},
      {-2.25, "-2.25", "-2.25"},
      {0.0, "0", "0.0"},
      {-0.0, "-0", "-0.0"},
      {1e20, "100000000000000000000", "1e20"},
      {1.5e-7, "0.00000015", "1.5e-7"},
      {0.0001, "0.0001", "0.0001"},
      {1e16, "10000000000000000", "1e16"},
      {123456789.125, "123456789.125", "123456789.125"},
      {1.0 / 3.0, "0.3333333333333333", "0.3333333333333333"},
      {std::numeric_limits<double>::infinity(), "inf", "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf", "-inf"},
      {std::nan(""), "NaN", "NaN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display);
    // Comparing text makes NaN and negative zero testable: as numbers, NaN differs from itself and
    // -0.0 equals 0.0.
    EXPECT_EQ(float_display(c.value), c.display);
    EXPECT_EQ(float_debug(c.value), c.debug);
  }
}

TEST(Text, SinglePrecisionFloats) {
  struct Case {
    float value;
    const char* display;
  };
  // Digits must be chosen for the float itself. Widened to double, 0.1f is about 0.10000000149,
  // which would no longer print as "0.1".
  const Case cases[] = {
      {9729.0f, "9729"},
      {0.1f, "0.1"},
      {-2.5f, "-2.5"},
      {0.0f, "0"},
      {16777216.0f, "16777216"},
      {1e20f, "100000000000000000000"},
      {3.4028235e38f, "340282350000000000000000000000000000000"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {std::nanf(""), "NaN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display);
    EXPECT_EQ(float32_display(c.value), c.display);
  }
}

TEST(Text, FixedDecimalsRoundOnTheExactValue) {
  EXPECT_EQ(fixed(0.5, 3), "0.500");
  EXPECT_EQ(fixed(2.0005, 3), "2.001");  // 2.0005 is stored slightly above
  EXPECT_EQ(fixed(0.125, 2), "0.12");    // an exact tie goes to even
  // Another exact tie, but here the even last digit is the upper one, 8, so the result goes up.
  EXPECT_EQ(fixed(0.375, 2), "0.38");
  EXPECT_EQ(fixed(59.94, 1), "59.9");
  EXPECT_EQ(fixed(-1.0, 0), "-1");
}

TEST(Text, Durations) {
  using std::chrono::nanoseconds;
  struct Case {
    int64_t ns;
    const char* text;
  };
  // The unit is the largest one that leaves a value of at least 1, and seconds are the last step,
  // so 60 s stays "60s". Trailing zeros of the fraction go: 12,500 ns is 12.5 µs, not 12.500.
  const Case cases[] = {
      {0, "0ns"},
      {7, "7ns"},
      {999, "999ns"},
      {1000, "1\u00b5s"},
      {12'500, "12.5\u00b5s"},
      {1'000'000, "1ms"},
      {250'000'000, "250ms"},
      {1'234'567, "1.234567ms"},
      {1'500'000'000, "1.5s"},
      {2'000'000'001, "2.000000001s"},
      {60'000'000'000, "60s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(duration_text(nanoseconds(c.ns)), c.text);
  }
}

TEST(Text, DebugQuoted) {
  EXPECT_EQ(debug_quoted("lpcm"), "\"lpcm\"");
  // Length 7 counts the characters after unescaping, the last being the control byte 0x01, which
  // has no short escape and takes the braced form.
  EXPECT_EQ(debug_quoted(std::string("a\"b\\c\n\x01", 7)), "\"a\\\"b\\\\c\\n\\u{1}\"");
}

TEST(Text, Utf8Lossy) {
  struct Case {
    std::string in;
    std::string out;
  };
  // U+FFFD, the replacement character, as its three UTF-8 bytes.
  const std::string r = "\xEF\xBF\xBD";
  // Some literals are split in two because a hex escape takes in all hex digits that follow:
  // "\xFFb" would be one escape. F4 90 would encode a value above U+10FFFF, so its four bytes are
  // replaced one by one.
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + r + "b"},
      // A truncated sequence is one replacement, then the next byte stands alone.
      {"\xE2\x82" "A", r + "A"},
      // Surrogates and overlong forms are invalid from their first byte on.
      {"\xED\xA0\x80", r + r + r},
      {"\xC0\xAF", r + r},
      {"\xE0\x80\x80", r + r + r},        // overlong three-byte form
      {"\xF0\x80\x80\x80", r + r + r + r},  // overlong four-byte form
      {"\xF4\x90\x80\x80", r + r + r + r},
      {"end\xE2", "end" + r},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(utf8_lossy(c.in), c.out);
  }
}

TEST(Hex, AddressForms) {
  EXPECT_EQ(hex_addr(0), "0x0");
  EXPECT_EQ(hex_addr(0x1A2B), "0x1a2b");
  EXPECT_EQ(hex_addr(0xFFFFFFFF), "0xffffffff");
  // Unlike hex_addr, hex16 has no prefix and pads to 16 digits.
  EXPECT_EQ(hex16(0xCBF29CE484222325ull), "cbf29ce484222325");
  EXPECT_EQ(hex16(0x1F), "000000000000001f");
}

TEST(JsonText, ReportForm) {
  // The keys are added out of alphabetical order, "path" before "list", so a sorting object type
  // would fail the comparison.
  Json obj = Json::object();
  obj["base"] = nullptr;
  obj["path"] = "/x/\xFFgame.ipa";
  obj["list"] = Json::array();
  // Keys keep insertion order, two-space indent, no final newline, bad UTF-8 replaced.
  EXPECT_EQ(json_text(obj), "{\n  \"base\": null,\n  \"path\": \"/x/\xEF\xBF\xBDgame.ipa\",\n  \"list\": []\n}");
  EXPECT_EQ(json_text(Json::array()), "[]");
}

}  // namespace
}  // namespace zuk
