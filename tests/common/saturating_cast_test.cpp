/*
 * Tests number conversions that clamp where a plain one would overflow. Casting a floating value
 * outside the target's range to an integer is undefined in C++, so the cases sit at, just inside
 * and beyond the ends of the types, with NaN and the infinities. The unit clamp, the saturating
 * sum and the narrowing to float have their own tests.
 */
#include "common/saturating_cast.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zuk {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

TEST(SaturatingCastTest, TruncatesClampsAndZeroesNaN) {
  struct Case {
    std::string name;
    double value;
    int64_t as_i32;
    uint64_t as_u32;
    int64_t as_i16;
  };
  // The fraction is cut off, not rounded: 2147483646.9 gives 2147483646, and -2.9 gives -2, but 0
  // as uint32_t.
  const std::vector<Case> cases = {
      {"in range truncates toward zero", -2.9, -2, 0, -2},
      {"positive fraction", 32766.99, 32766, 32766, 32766},
      {"NaN", NaN, 0, 0, 0},
      {"negative NaN", -NaN, 0, 0, 0},
      {"above every range", 1e12, INT32_MAX, UINT32_MAX, INT16_MAX},
      {"below every range", -1e12, INT32_MIN, 0, INT16_MIN},
      {"infinity", INF, INT32_MAX, UINT32_MAX, INT16_MAX},
      {"minus infinity", -INF, INT32_MIN, 0, INT16_MIN},
      {"just below the i32 top", 2147483646.9, 2147483646, 2147483646, INT16_MAX},
      {"the i32 top plus one", 2147483648.0, INT32_MAX, 2147483648u, INT16_MAX},
      {"the i16 bottom", -32768.0, -32768, 0, INT16_MIN},
      {"below the i16 bottom", -40000.0, -40000, 0, INT16_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(saturating_cast<int32_t>(c.value), c.as_i32);
    EXPECT_EQ(saturating_cast<uint32_t>(c.value), c.as_u32);
    EXPECT_EQ(saturating_cast<int16_t>(c.value), c.as_i16);
    // A float must give the same result as its exact double value. float(2147483646.9) rounds up
    // to 2147483648, so both sides give the int32_t top.
    EXPECT_EQ(saturating_cast<int32_t>(float(c.value)), saturating_cast<int32_t>(double(float(c.value))));
  }
}

TEST(SaturatingCastTest, SixtyFourBitEndsDoNotOverflow) {
  // UINT64_MAX becomes 2^64 as a double, so a check for "greater than the limit" would let 2^64
  // through to the cast. The next double below is 2^64 - 2048 and must pass unchanged. INT64_MAX
  // rounds up to 2^63 in the same way.
  EXPECT_EQ(saturating_cast<uint64_t>(1.8446744073709552e19), UINT64_MAX);
  EXPECT_EQ(saturating_cast<uint64_t>(1.8446744073709550e19), uint64_t(18446744073709549568u));
  EXPECT_EQ(saturating_cast<int64_t>(9.223372036854775807e18), INT64_MAX);
  EXPECT_EQ(saturating_cast<int64_t>(-9.3e18), INT64_MIN);
  EXPECT_EQ(saturating_cast<uint64_t>(-0.5), 0u);
}

TEST(SaturatingCastTest, UnitClampIsNaNSafe) {
  struct Case {
    std::string name;
    float value;
    float expected;
  };
  const std::vector<Case> cases = {
      {"above", 2.0f, 1.0f},
      {"negative", -1.0f, 0.0f},
      {"NaN", std::nanf(""), 0.0f},
      {"inside", 0.25f, 0.25f},
      {"infinity", std::numeric_limits<float>::infinity(), 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clamp_unit(c.value), c.expected);
  }
}

TEST(SaturatingCastTest, SumsStopAtTheTopAndFloatsOverflowToInfinity) {
  EXPECT_EQ(saturating_add(UINT64_MAX - 3, 3), UINT64_MAX);
  // One past the top: a plain sum would wrap to 0.
  EXPECT_EQ(saturating_add(UINT64_MAX - 3, 4), UINT64_MAX);
  EXPECT_EQ(saturating_add(UINT64_MAX, UINT64_MAX), UINT64_MAX);
  EXPECT_EQ(saturating_add(40, 2), 42u);
  EXPECT_EQ(narrow_float(1e300), std::numeric_limits<float>::infinity());
  EXPECT_EQ(narrow_float(-1e300), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(narrow_float(0.1), 0.1f);
  // NaN does not equal itself, so EXPECT_EQ could not check this.
  EXPECT_TRUE(std::isnan(narrow_float(NaN)));
}

}  // namespace
}  // namespace zuk
