#pragma once

// The compiler's arithmetic routines as the phone's system library gives
// them: integer division that never traps, wrapping "overflow-checking"
// arithmetic, and IEEE-754 arithmetic with the ARM VFP rules for NaNs.
// Floating-point values travel as their bit patterns.

#include <cstdint>

namespace zuk::run::arith {

// A quotient that cannot be formed (division by 0, the most negative value
// by -1) is 0; the matching remainder is the dividend.
int32_t divsi3(int32_t a, int32_t b);
int32_t modsi3(int32_t a, int32_t b);
uint32_t udivsi3(uint32_t a, uint32_t b);
uint32_t umodsi3(uint32_t a, uint32_t b);
int64_t divdi3(int64_t a, int64_t b);
int64_t moddi3(int64_t a, int64_t b);
uint64_t udivdi3(uint64_t a, uint64_t b);
uint64_t umoddi3(uint64_t a, uint64_t b);

uint32_t addsf3(uint32_t a, uint32_t b);
uint32_t subsf3(uint32_t a, uint32_t b);
uint32_t mulsf3(uint32_t a, uint32_t b);
uint32_t divsf3(uint32_t a, uint32_t b);
uint32_t negsf2(uint32_t a);
uint64_t adddf3(uint64_t a, uint64_t b);
uint64_t subdf3(uint64_t a, uint64_t b);
uint64_t muldf3(uint64_t a, uint64_t b);
uint64_t divdf3(uint64_t a, uint64_t b);
uint64_t negdf2(uint64_t a);

// -1, 0 or 1 for less, equal and greater; unordered gives `if_nan`.
int32_t compare_sf(uint32_t a, uint32_t b, int32_t if_nan);
int32_t compare_df(uint64_t a, uint64_t b, int32_t if_nan);
// 1 when either operand is a NaN, else 0.
int32_t unordsf2(uint32_t a, uint32_t b);
int32_t unorddf2(uint64_t a, uint64_t b);

uint64_t floatsidf(int32_t a);
uint64_t floatunsidf(uint32_t a);
uint64_t floatdidf(int64_t a);
uint64_t floatundidf(uint64_t a);
uint32_t floatsisf(int32_t a);
uint32_t floatunsisf(uint32_t a);
uint32_t floatdisf(int64_t a);
uint32_t floatundisf(uint64_t a);
uint64_t extendsfdf2(uint32_t a);
uint32_t truncdfsf2(uint64_t a);
// Truncated toward zero and clamped to the result's range; NaN gives 0.
int32_t fixdfsi(uint64_t a);
int32_t fixsfsi(uint32_t a);
uint32_t fixunsdfsi(uint64_t a);
uint32_t fixunssfsi(uint32_t a);

}  // namespace zuk::run::arith
