/*
 * Integer, floating-point and conversion helpers are computed on the host here and served to guest
 * code by name. The functions in `arith` are pure: they take and return integers or raw bit
 * patterns and touch no shared state. The templates after them read operands from the cpu's
 * registers, call the function given as template argument and write the result back to r0 or
 * r0:r1. One table pairs each routine name with such a wrapper, and the name list used by import
 * binding is derived from that table, so the two cannot disagree.
 */
#include "system/os_arith.h"

#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "system/os_impl.h"

namespace zuk::run {

namespace arith {

namespace {

// The top fraction bit (bit 22 of a single, bit 51 of a double) tells a quiet NaN from a
// signalling one. The default NaNs below have that bit set, a clear sign and an otherwise zero
// payload.
constexpr uint32_t QUIET_S = 0x00400000;
constexpr uint64_t QUIET_D = 0x0008000000000000;
constexpr uint32_t DEFAULT_NAN_S = 0x7FC00000;
constexpr uint64_t DEFAULT_NAN_D = 0x7FF8000000000000;

// NaN tests work on the integer patterns; these casts are for the arithmetic itself, since a
// signalling NaN may be changed just by passing through a host float.
float as_f(uint32_t a) { return std::bit_cast<float>(a); }
double as_d(uint64_t a) { return std::bit_cast<double>(a); }
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }
uint64_t bits(double d) { return std::bit_cast<uint64_t>(d); }

// All exponent bits set with a zero fraction is an infinity, so the fraction must be checked too:
// 0x7F800000 is infinity, 0x7F800001 a signalling NaN and 0x7FC00000 a quiet one.
bool nan_s(uint32_t a) { return (a & 0x7F800000) == 0x7F800000 && (a & 0x007FFFFF) != 0; }
bool nan_d(uint64_t a) { return (a & 0x7FF0000000000000) == 0x7FF0000000000000 && (a & 0x000FFFFFFFFFFFFF) != 0; }
bool signalling_s(uint32_t a) { return nan_s(a) && !(a & QUIET_S); }
bool signalling_d(uint64_t a) { return nan_d(a) && !(a & QUIET_D); }

// The ARM order, which the host's differs from: a signalling NaN before a
// quiet one, the first operand before the second, quieted on the way out.
uint32_t operand_nan_s(uint32_t a, uint32_t b) {
  // The order of the four tests is the rule itself. With a = 0x7FC00001 (quiet) and b = 0x7F800002
  // (signalling), b wins although it comes second, and leaves as 0x7FC00002.
  if (signalling_s(a)) return a | QUIET_S;
  if (signalling_s(b)) return b | QUIET_S;
  if (nan_s(a)) return a;
  if (nan_s(b)) return b;
  // Zero can mean "no NaN among the operands" because a NaN's pattern has its exponent bits set
  // and so is never 0.
  return 0;
}

// Same selection as operand_nan_s, at double width.
uint64_t operand_nan_d(uint64_t a, uint64_t b) {
  if (signalling_d(a)) return a | QUIET_D;
  if (signalling_d(b)) return b | QUIET_D;
  if (nan_d(a)) return a;
  if (nan_d(b)) return b;
  return 0;
}

// A NaN made by an invalid operation is ARM's default NaN, not the host's.
uint32_t result_s(float f) { return std::isnan(f) ? DEFAULT_NAN_S : bits(f); }
uint64_t result_d(double d) { return std::isnan(d) ? DEFAULT_NAN_D : bits(d); }

// Operand NaNs return before the host operation runs, so a NaN coming out of `op` was made by the
// operation itself, as in infinity minus infinity. That is what lets result_s replace it with the
// default NaN without losing a payload.
template <typename Op>
uint32_t binary_s(uint32_t a, uint32_t b, Op op) {
  if (uint32_t nan = operand_nan_s(a, b)) return nan;
  return result_s(op(as_f(a), as_f(b)));
}

template <typename Op>
uint64_t binary_d(uint64_t a, uint64_t b, Op op) {
  if (uint64_t nan = operand_nan_d(a, b)) return nan;
  return result_d(op(as_d(a), as_d(b)));
}

// Callers rule out NaNs first; one would fail both tests and come out as "greater". Zeros of
// opposite sign compare equal and give 0.
template <typename T>
int32_t ordered_compare(T x, T y) {
  if (x < y) return -1;
  return x == y ? 0 : 1;
}

// Whole values in range convert exactly; the bounds are the first values
// outside the range, which are exact in both widths.
int32_t to_signed(double x, bool is_nan) {
  // The NaN test comes first because every range comparison with a NaN is false, and converting
  // one to an integer is undefined in C++.
  if (is_nan) return 0;
  if (x >= 2147483648.0) return std::numeric_limits<int32_t>::max();
  // The bound is one below the minimum because the cast truncates: -2147483648.5 is still in range
  // and becomes -2147483648.
  if (x <= -2147483649.0) return std::numeric_limits<int32_t>::min();
  return int32_t(x);
}

uint32_t to_unsigned(double x, bool is_nan) {
  // Values between -1 and 0 are not caught here: -0.5 truncates to 0, which the cast below may do.
  if (is_nan || x <= -1.0) return 0;
  if (x >= 4294967296.0) return std::numeric_limits<uint32_t>::max();
  return uint32_t(x);
}

}  // namespace

// The most negative value divided by -1 would be 2147483648, which int32_t cannot hold; in C++
// that is as undefined as division by 0, so both are caught first. Other quotients truncate toward
// zero: -7 / 2 is -3.
int32_t divsi3(int32_t a, int32_t b) {
  if (b == 0 || (a == std::numeric_limits<int32_t>::min() && b == -1)) return 0;
  return a / b;
}

// Returning the dividend keeps a == quotient * b + remainder true alongside divsi3's 0. Otherwise
// the remainder takes the dividend's sign: -7 % 2 is -1.
int32_t modsi3(int32_t a, int32_t b) {
  if (b == 0 || (a == std::numeric_limits<int32_t>::min() && b == -1)) return a;
  return a % b;
}

uint32_t udivsi3(uint32_t a, uint32_t b) { return b == 0 ? 0 : a / b; }
uint32_t umodsi3(uint32_t a, uint32_t b) { return b == 0 ? a : a % b; }

// The same two undefined cases as in divsi3, at 64 bits.
int64_t divdi3(int64_t a, int64_t b) {
  if (b == 0 || (a == std::numeric_limits<int64_t>::min() && b == -1)) return 0;
  return a / b;
}

int64_t moddi3(int64_t a, int64_t b) {
  if (b == 0 || (a == std::numeric_limits<int64_t>::min() && b == -1)) return a;
  return a % b;
}

uint64_t udivdi3(uint64_t a, uint64_t b) { return b == 0 ? 0 : a / b; }
uint64_t umoddi3(uint64_t a, uint64_t b) { return b == 0 ? a : a % b; }

uint32_t addsf3(uint32_t a, uint32_t b) { return binary_s(a, b, [](float x, float y) { return x + y; }); }
uint32_t subsf3(uint32_t a, uint32_t b) { return binary_s(a, b, [](float x, float y) { return x - y; }); }
uint32_t mulsf3(uint32_t a, uint32_t b) { return binary_s(a, b, [](float x, float y) { return x * y; }); }
// A zero divisor needs no guard here: IEEE division gives a signed infinity, and 0/0 becomes the
// default NaN in result_s.
uint32_t divsf3(uint32_t a, uint32_t b) { return binary_s(a, b, [](float x, float y) { return x / y; }); }
// Only the sign bit flips, so 0 becomes -0 and a NaN keeps its payload, signalling or not.
// Computing 0 - x would do neither.
uint32_t negsf2(uint32_t a) { return a ^ 0x80000000; }
uint64_t adddf3(uint64_t a, uint64_t b) { return binary_d(a, b, [](double x, double y) { return x + y; }); }
uint64_t subdf3(uint64_t a, uint64_t b) { return binary_d(a, b, [](double x, double y) { return x - y; }); }
uint64_t muldf3(uint64_t a, uint64_t b) { return binary_d(a, b, [](double x, double y) { return x * y; }); }
uint64_t divdf3(uint64_t a, uint64_t b) { return binary_d(a, b, [](double x, double y) { return x / y; }); }
uint64_t negdf2(uint64_t a) { return a ^ 0x8000000000000000; }

// The caller chooses the unordered answer because no single value suits every comparison; the
// register wrappers fix it per routine name.
int32_t compare_sf(uint32_t a, uint32_t b, int32_t if_nan) {
  return nan_s(a) || nan_s(b) ? if_nan : ordered_compare(as_f(a), as_f(b));
}

int32_t compare_df(uint64_t a, uint64_t b, int32_t if_nan) {
  return nan_d(a) || nan_d(b) ? if_nan : ordered_compare(as_d(a), as_d(b));
}

int32_t unordsf2(uint32_t a, uint32_t b) { return nan_s(a) || nan_s(b) ? 1 : 0; }
int32_t unorddf2(uint64_t a, uint64_t b) { return nan_d(a) || nan_d(b) ? 1 : 0; }

// A double has 53 significant bits, so both 32-bit sources convert exactly. The 64-bit source and
// the float conversions may round: 16777217 becomes 16777216.0f.
uint64_t floatsidf(int32_t a) { return bits(double(a)); }
uint64_t floatunsidf(uint32_t a) { return bits(double(a)); }
uint64_t floatdidf(int64_t a) { return bits(double(a)); }
uint32_t floatsisf(int32_t a) { return bits(float(a)); }
uint32_t floatunsisf(uint32_t a) { return bits(float(a)); }
uint32_t floatdisf(int64_t a) { return bits(float(a)); }

// From 2^63 on the value is halved first; its lowest bit stays as a sticky
// bit so the one rounding happens in the signed conversion.
uint64_t floatundidf(uint64_t a) {
  if (a >> 63 == 0) return bits(double(int64_t(a)));
  // Take a = 2^63 + 1025, where doubles are 2048 apart. Halving alone gives 2^62 + 512, a tie that
  // rounds down to 2^62. With the lost bit kept it is 2^62 + 513, which rounds up to 2^62 + 1024,
  // and the exact doubling gives the right 2^63 + 2048.
  return bits(double(int64_t((a >> 1) | (a & 1))) * 2.0);
}

// The same halving at single width; the largest input becomes 2^63 - 1, rounds to 2^63 and doubles
// to 2^64.
uint32_t floatundisf(uint64_t a) {
  if (a >> 63 == 0) return bits(float(int64_t(a)));
  return bits(float(int64_t((a >> 1) | (a & 1))) * 2.0f);
}

// NaNs keep their sign and the top of their payload, quieted.
uint64_t extendsfdf2(uint32_t a) {
  // The shift by 29 lines up the 23-bit fraction with the top of the 52-bit one. The quiet bit is
  // masked out of the payload and supplied by the default NaN: 0xFF800001 becomes
  // 0xFFF8000020000000.
  if (nan_s(a)) return uint64_t(a >> 31) << 63 | DEFAULT_NAN_D | uint64_t(a & 0x003FFFFF) << 29;
  return bits(double(as_f(a)));
}

uint32_t truncdfsf2(uint64_t a) {
  // The low 29 payload bits are dropped. A payload held only there still leaves a NaN, because the
  // default pattern is merged in: 0x7FF0000000000001 becomes 0x7FC00000.
  if (nan_d(a)) return uint32_t(a >> 63) << 31 | DEFAULT_NAN_S | uint32_t((a >> 29) & 0x003FFFFF);
  return bits(float(as_d(a)));
}

int32_t fixdfsi(uint64_t a) { return to_signed(as_d(a), nan_d(a)); }
// Widening a float to double is exact, so both widths share one set of bounds. The NaN test uses
// the original bits.
int32_t fixsfsi(uint32_t a) { return to_signed(as_f(a), nan_s(a)); }
uint32_t fixunsdfsi(uint64_t a) { return to_unsigned(as_d(a), nan_d(a)); }
uint32_t fixunssfsi(uint32_t a) { return to_unsigned(as_f(a), nan_s(a)); }

}  // namespace arith

namespace {

// Register forms: 32-bit operands in r0 and r1, 64-bit ones in r0:r1 and
// r2:r3, low word first; results in r0 or r0:r1.
template <auto Fn>
void s32_s32(RuntimeState&, Cpu& cpu) {
  cpu.r[0] = uint32_t(Fn(int32_t(cpu.r[0]), int32_t(cpu.r[1])));
}

// Single-precision arithmetic uses this form too, as its operands are bit patterns in the same
// registers.
template <auto Fn>
void u32_u32(RuntimeState&, Cpu& cpu) {
  cpu.r[0] = uint32_t(Fn(cpu.r[0], cpu.r[1]));
}

template <auto Fn>
void s64_s64(RuntimeState&, Cpu& cpu) {
  set_result_pair(cpu, uint64_t(Fn(int64_t(register_pair(cpu, 0)), int64_t(register_pair(cpu, 2)))));
}

template <auto Fn>
void u64_u64(RuntimeState&, Cpu& cpu) {
  set_result_pair(cpu, uint64_t(Fn(register_pair(cpu, 0), register_pair(cpu, 2))));
}

// For two doubles with a 32-bit answer; r1 keeps its old value.
template <auto Fn>
void u64_u64_to_32(RuntimeState&, Cpu& cpu) {
  cpu.r[0] = uint32_t(Fn(register_pair(cpu, 0), register_pair(cpu, 2)));
}

// The width of Fn's result picks the destination: floatunsidf's 64 bits fill r0:r1, while
// fixunssfsi writes r0 and leaves r1 alone.
template <auto Fn>
void from_32(RuntimeState&, Cpu& cpu) {
  auto result = Fn(cpu.r[0]);
  if constexpr (sizeof(result) == 8) {
    set_result_pair(cpu, uint64_t(result));
  } else {
    cpu.r[0] = uint32_t(result);
  }
}

template <auto Fn>
void from_64(RuntimeState&, Cpu& cpu) {
  auto result = Fn(register_pair(cpu, 0));
  if constexpr (sizeof(result) == 8) {
    set_result_pair(cpu, uint64_t(result));
  } else {
    cpu.r[0] = uint32_t(result);
  }
}

// The `arith::` qualifier is needed, as the bare name inside this template means the template
// itself.
template <int32_t IfNan>
void compare_sf(RuntimeState&, Cpu& cpu) {
  cpu.r[0] = uint32_t(arith::compare_sf(cpu.r[0], cpu.r[1], IfNan));
}

template <int32_t IfNan>
void compare_df(RuntimeState&, Cpu& cpu) {
  cpu.r[0] = uint32_t(arith::compare_df(register_pair(cpu, 0), register_pair(cpu, 2), IfNan));
}

// Unsigned operands make overflow wrap by definition, where signed overflow would be undefined.
// The low bits are the same either way: 0x7FFFFFFF + 1 gives 0x80000000.
uint32_t wrap_add(uint32_t a, uint32_t b) { return a + b; }
uint32_t wrap_sub(uint32_t a, uint32_t b) { return a - b; }
uint32_t wrap_mul(uint32_t a, uint32_t b) { return a * b; }
uint32_t wrap_neg(uint32_t a) { return 0u - a; }
uint64_t wrap_add64(uint64_t a, uint64_t b) { return a + b; }
uint64_t wrap_sub64(uint64_t a, uint64_t b) { return a - b; }
uint64_t wrap_mul64(uint64_t a, uint64_t b) { return a * b; }
uint64_t wrap_neg64(uint64_t a) { return 0u - a; }

// The signed sources, read from their registers as two's complement.
uint64_t floatsidf(uint32_t a) { return arith::floatsidf(int32_t(a)); }
uint32_t floatsisf(uint32_t a) { return arith::floatsisf(int32_t(a)); }
uint64_t floatdidf(uint64_t a) { return arith::floatdidf(int64_t(a)); }
uint32_t floatdisf(uint64_t a) { return arith::floatdisf(int64_t(a)); }

// Guest code tests a comparison's result against zero, so the NaN value must make that test fail.
// "Less than" looks for a negative result and "equal" for 0, hence 1; "greater or equal" looks for
// 0 or more, hence -1.
constexpr OsFunctionRow ARITHMETIC_FUNCTIONS[] = {
    {"__divsi3", s32_s32<arith::divsi3>},
    {"__aeabi_idiv", s32_s32<arith::divsi3>},
    {"__modsi3", s32_s32<arith::modsi3>},
    {"__udivsi3", u32_u32<arith::udivsi3>},
    {"__aeabi_uidiv", u32_u32<arith::udivsi3>},
    {"__umodsi3", u32_u32<arith::umodsi3>},
    {"__divdi3", s64_s64<arith::divdi3>},
    {"__moddi3", s64_s64<arith::moddi3>},
    {"__udivdi3", u64_u64<arith::udivdi3>},
    {"__umoddi3", u64_u64<arith::umoddi3>},
    {"__addvsi3", u32_u32<wrap_add>},
    {"__subvsi3", u32_u32<wrap_sub>},
    {"__mulvsi3", u32_u32<wrap_mul>},
    {"__negvsi2", from_32<wrap_neg>},
    {"__addvdi3", u64_u64<wrap_add64>},
    {"__subvdi3", u64_u64<wrap_sub64>},
    {"__mulvdi3", u64_u64<wrap_mul64>},
    {"__negvdi2", from_64<wrap_neg64>},
    {"__adddf3", u64_u64<arith::adddf3>},
    {"__subdf3", u64_u64<arith::subdf3>},
    {"__muldf3", u64_u64<arith::muldf3>},
    {"__divdf3", u64_u64<arith::divdf3>},
    {"__negdf2", from_64<arith::negdf2>},
    {"__addsf3", u32_u32<arith::addsf3>},
    {"__subsf3", u32_u32<arith::subsf3>},
    {"__mulsf3", u32_u32<arith::mulsf3>},
    {"__divsf3", u32_u32<arith::divsf3>},
    {"__negsf2", from_32<arith::negsf2>},
    {"__eqdf2", compare_df<1>},
    {"__nedf2", compare_df<1>},
    {"__ledf2", compare_df<1>},
    {"__ltdf2", compare_df<1>},
    {"__eqsf2", compare_sf<1>},
    {"__nesf2", compare_sf<1>},
    {"__lesf2", compare_sf<1>},
    {"__ltsf2", compare_sf<1>},
    {"__gedf2", compare_df<-1>},
    {"__gtdf2", compare_df<-1>},
    {"__gesf2", compare_sf<-1>},
    {"__gtsf2", compare_sf<-1>},
    {"__unorddf2", u64_u64_to_32<arith::unorddf2>},
    {"__unordsf2", u32_u32<arith::unordsf2>},
    {"__floatsidf", from_32<floatsidf>},
    {"__floatunsidf", from_32<arith::floatunsidf>},
    {"__floatdidf", from_64<floatdidf>},
    {"__floatundidf", from_64<arith::floatundidf>},
    {"__floatsisf", from_32<floatsisf>},
    {"__floatunsisf", from_32<arith::floatunsisf>},
    {"__floatdisf", from_64<floatdisf>},
    {"__floatundisf", from_64<arith::floatundisf>},
    {"__extendsfdf2", from_32<arith::extendsfdf2>},
    {"__truncdfsf2", from_64<arith::truncdfsf2>},
    {"__fixdfsi", from_64<arith::fixdfsi>},
    {"__fixsfsi", from_32<arith::fixsfsi>},
    {"__fixunsdfsi", from_64<arith::fixunsdfsi>},
    {"__fixunssfsi", from_32<arith::fixunssfsi>},
};

// Built at compile time with static storage, so the span handed out below stays valid for the
// whole run.
constexpr auto ARITHMETIC_NAMES = [] {
  std::array<std::string_view, std::size(ARITHMETIC_FUNCTIONS)> names{};
  for (size_t i = 0; i < names.size(); ++i) names[i] = ARITHMETIC_FUNCTIONS[i].name;
  return names;
}();

}  // namespace

std::span<const OsFunctionRow> arithmetic_functions() { return ARITHMETIC_FUNCTIONS; }

std::span<const std::string_view> arithmetic_routine_names() { return ARITHMETIC_NAMES; }

}  // namespace zuk::run
