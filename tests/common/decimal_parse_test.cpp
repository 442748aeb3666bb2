/*
 * Runs one table of texts through the decimal readers for uint64_t, uint32_t and int32_t. Each row
 * holds the result expected from each reader, with std::nullopt for a refusal, so a change to the
 * digit rule and a change to one range show up differently.
 */
#include "common/decimal_parse.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/text.h"

namespace zuk {
namespace {

struct DecimalCase {
  std::string text;
  std::optional<uint64_t> u64;
  std::optional<uint32_t> u32;
  std::optional<int32_t> i32;
};

// The three readers share one digit rule and differ in range and sign; one
// table shows each text under all three.
TEST(DecimalParseTest, OneDigitRuleThreeRanges) {
  // The limits are tried from both sides: 2147483648 is one too many for int32_t but fits
  // uint32_t. 36893488147419103233 is 2^65 + 1, which would wrap to 1. The unsigned readers refuse
  // a minus sign even on "-0". Length is no limit, so a thousand zeros before 42 still give 42.
  // The bytes D9 A3 are a non-ASCII digit in UTF-8.
  const std::vector<DecimalCase> cases = {
      {"0", 0, 0, 0},
      {"+3", 3, 3, 3},
      {"007", 7, 7, 7},
      {"2147483647", 2147483647, 2147483647, 2147483647},
      {"2147483648", 2147483648, 2147483648u, std::nullopt},
      {"4294967295", 4294967295, 4294967295u, std::nullopt},
      {"4294967296", 4294967296, std::nullopt, std::nullopt},
      {"18446744073709551615", UINT64_MAX, std::nullopt, std::nullopt},
      {"18446744073709551616", std::nullopt, std::nullopt, std::nullopt},
      // Wraps to a small number in 64 bits: must still be refused.
      {"36893488147419103233", std::nullopt, std::nullopt, std::nullopt},
      {"-0", std::nullopt, std::nullopt, 0},
      {"-5", std::nullopt, std::nullopt, -5},
      {"-2147483648", std::nullopt, std::nullopt, INT32_MIN},
      {"-2147483649", std::nullopt, std::nullopt, std::nullopt},
      {std::string(1000, '0') + "42", 42, 42, 42},
      {"", std::nullopt, std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt, std::nullopt},
      {"++1", std::nullopt, std::nullopt, std::nullopt},
      {"+-1", std::nullopt, std::nullopt, std::nullopt},
      {"-+1", std::nullopt, std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt, std::nullopt},
      {"1e3", std::nullopt, std::nullopt, std::nullopt},
      {"1.0", std::nullopt, std::nullopt, std::nullopt},
      {"\xd9\xa3", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const DecimalCase& c : cases) {
    // Keeps the trace of the thousand-zero text short; its last 40 characters include the digits
    // that matter.
    SCOPED_TRACE(debug_quoted(c.text.size() > 40 ? c.text.substr(c.text.size() - 40) : c.text));
    EXPECT_EQ(parse_decimal_u64(c.text), c.u64);
    EXPECT_EQ(parse_decimal_u32(c.text), c.u32);
    EXPECT_EQ(parse_decimal_i32(c.text), c.i32);
  }
}

}  // namespace
}  // namespace zuk
