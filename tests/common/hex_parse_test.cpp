/*
 * Checks the hex readers for 32 and 64 bits. One table compares three 32-bit readers that treat a
 * 0x prefix differently, and the other tests feed the bare digit readers very long inputs and
 * values around the top of their range. A refusal is std::nullopt, except from the reader that
 * returns 0 instead.
 */
#include "common/hex_parse.h"

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace zuk {
namespace {

// One text and the result of each reader. For or_zero a refusal is 0, which a caller cannot tell
// from a parsed zero.
struct HexCase {
  std::string text;
  std::optional<uint32_t> every_prefix;  // parse_hex_u32
  std::optional<uint32_t> one_prefix;    // parse_prefixed_hex_u32
  uint32_t or_zero;                      // parse_hex_u32_or_zero
};

// The three readers differ only in how they treat "0x" and failure; one table
// shows each text under all three.
TEST(HexParseTest, ThreePrefixRulesOverOneDigitRule) {
  // "0x0x700000" tells the readers apart: the first strips each 0x, the second wants exactly one,
  // and the third accepts at most one and gives 0. A single plus may stand right before the
  // digits, so "0x+1f" is 31. A capital 0X is no prefix.
  const std::vector<HexCase> cases = {
      {"700000", 0x700000, std::nullopt, 0x700000},
      {"0x700000", 0x700000, 0x700000, 0x700000},
      {"0x0x700000", 0x700000, std::nullopt, 0},
      {"0x0x0x1", 1, std::nullopt, 0},
      {"0X700000", std::nullopt, std::nullopt, 0},
      {"0x00000000800000", 0x800000, 0x800000, 0x800000},
      {"000000000000000000000001", 1, std::nullopt, 1},
      {"0xffffffff", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
      {"0xFfFf", 0xFFFF, 0xFFFF, 0xFFFF},
      {"0x100000000", std::nullopt, std::nullopt, 0},
      {"fffffffff", std::nullopt, std::nullopt, 0},
      {"+1f", 0x1F, std::nullopt, 0x1F},
      {"0x+1f", 0x1F, 0x1F, 0x1F},
      {"++1", std::nullopt, std::nullopt, 0},
      {"+", std::nullopt, std::nullopt, 0},
      {"-", std::nullopt, std::nullopt, 0},
      {"-5", std::nullopt, std::nullopt, 0},
      {"0x-5", std::nullopt, std::nullopt, 0},
      {"", std::nullopt, std::nullopt, 0},
      {"0x", std::nullopt, std::nullopt, 0},
      {"0x1 ", std::nullopt, std::nullopt, 0},
      {" 0x1", std::nullopt, std::nullopt, 0},
      {"0x1g", std::nullopt, std::nullopt, 0},
      {"x10", std::nullopt, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("\"{}\"", c.text));
    EXPECT_EQ(parse_hex_u32(c.text), c.every_prefix);
    EXPECT_EQ(parse_prefixed_hex_u32(c.text), c.one_prefix);
    EXPECT_EQ(parse_hex_u32_or_zero(c.text), c.or_zero);
  }
}

TEST(HexParseTest, LongRunsOfLeadingZerosOrDigitsNeverOverflow) {
  // The value decides, not the length: 1003 characters give 0xABC, while a thousand f digits are
  // refused.
  EXPECT_EQ(parse_hex_digits_u32(std::string(1000, '0') + "abc"), 0xABCu);
  EXPECT_EQ(parse_hex_digits_u32(std::string(1000, 'f')), std::nullopt);
  // A value that wraps to a small number in 64 bits must still be refused.
  EXPECT_EQ(parse_hex_digits_u32("10000000000000001"), std::nullopt);
}

// Texture hashes: all 64 bits, either case, an optional "+", no prefix.
TEST(HexParseTest, SixtyFourBitDigits) {
  // Twenty digits fit when four are leading zeros, but seventeen starting with 1 need a 65th bit
  // and are refused.
  const std::vector<std::pair<std::string, std::optional<uint64_t>>> cases = {
      {"93334f7e46ba0015", 0x93334f7e46ba0015},
      {"93334F7E46BA0015", 0x93334f7e46ba0015},
      {"+003e9b33b15b947f", 0x003e9b33b15b947f},
      {"ffffffffffffffff", UINT64_MAX},
      {"0000ffffffffffffffff", UINT64_MAX},
      {"10000000000000000", std::nullopt},
      {"1ffffffffffffffff", std::nullopt},
      {"0x1", std::nullopt},
      {"++1", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"12 ", std::nullopt},
      {"-1", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(fmt::format("\"{}\"", text));
    EXPECT_EQ(parse_hex_digits_u64(text), expected);
  }
}

}  // namespace
}  // namespace zuk
