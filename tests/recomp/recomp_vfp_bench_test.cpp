// Translated VFP and two-lane NEON instructions against Unicorn: all 64 ext
// words, the core flags and the FPSCR are compared after every case.
//
// Left out on purpose (the support code does not model them):
// - The cumulative exception bits of FPSCR (IOC, DZC, OFC, UFC, IXC, IDC):
//   never set by the support code; masked in the FPSCR compare, and cleared
//   by a BIC after each VMRS Rt, FPSCR that follows a compare. Everything
//   else, NaN payloads included, is compared exactly.
// - Rounding modes other than to nearest: the support functions take bit
//   patterns only and round to nearest even. Under each of the four FPSCR
//   modes the conversions that round toward zero get any operand; those that
//   follow the FPSCR mode (VCVTR, integer to float, double to single) get
//   operands they convert exactly, except under round to nearest, where they
//   get any operand. Arithmetic runs under round to nearest only.
// - FPSCR.FZ and FPSCR.DN for VFP arithmetic, and short vectors (LEN,
//   STRIDE): VMSR cases write only NZCV, QC, AHP, RMode and the exception
//   bits, and no arithmetic follows them.
// - VLDM/VSTM of more than 16 doubles: ARM leaves them unpredictable.
// - Two-register VMOV to core registers with Rt = Rt2: unpredictable.
// - Stores relative to pc: refused (covered by the refusal tables).

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "recomp/bench.h"

namespace zuk::test {
namespace {

// The cumulative exception bits: 0-4 and 7.
constexpr uint32_t FPSCR_COMPARED = ~0x9Fu;

uint32_t cond_of(BenchRng& rng) { return rng.below(15) << 28; }

// Register fields: a single Sx is Vx:X, a double Dx is X:Vx.
uint32_t vd_field(bool dbl, uint32_t r) {
  return dbl ? (r & 15) << 12 | (r >> 4) << 22 : (r >> 1) << 12 | (r & 1) << 22;
}
uint32_t vn_field(bool dbl, uint32_t r) { return dbl ? (r & 15) << 16 | (r >> 4) << 7 : (r >> 1) << 16 | (r & 1) << 7; }
uint32_t vm_field(bool dbl, uint32_t r) { return dbl ? (r & 15) | (r >> 4) << 5 : (r >> 1) | (r & 1) << 5; }

uint32_t float_of(float f) { return std::bit_cast<uint32_t>(f); }
uint64_t double_of(double d) { return std::bit_cast<uint64_t>(d); }

// Zeros, infinities, both kinds of NaN, denormals, small integers and normal values near 1.
uint32_t float_bits(BenchRng& rng) {
  uint32_t sign = rng.below(2) << 31;
  switch (rng.below(10)) {
    case 0:
      return sign;
    case 1:
      return sign | 0x7F800000u;
    case 2:
      return sign | 0x7FC00000u | (rng.u32() & 0x3FFFFFu);
    case 3:
      return sign | 0x7F800000u | (1 + rng.below(0x3FFFFF));
    case 4:
      return sign | (rng.u32() & 0x7FFFFFu);
    case 5:
      return sign | float_of(float(rng.below(100)));
    case 6:
      return rng.u32();
    default:
      return sign | (107 + rng.below(40)) << 23 | (rng.u32() & 0x7FFFFFu);
  }
}

uint64_t double_bits(BenchRng& rng) {
  uint64_t sign = uint64_t(rng.below(2)) << 63;
  uint64_t fraction = (uint64_t(rng.u32()) << 32 | rng.u32()) & 0x000FFFFFFFFFFFFFull;
  switch (rng.below(10)) {
    case 0:
      return sign;
    case 1:
      return sign | 0x7FF0000000000000ull;
    case 2:
      return sign | 0x7FF8000000000000ull | (fraction >> 1);
    case 3:
      return sign | 0x7FF0000000000000ull | ((fraction >> 1) | 1);
    case 4:
      return sign | fraction;
    case 5:
      return sign | double_of(double(rng.below(100)));
    case 6:
      return uint64_t(rng.u32()) << 32 | rng.u32();
    default:
      return sign | uint64_t(1023 - 40 + rng.below(80)) << 52 | fraction;
  }
}

void set_double(BenchState& s, uint32_t d, uint64_t value) {
  s.ext[2 * d] = uint32_t(value);
  s.ext[2 * d + 1] = uint32_t(value >> 32);
}

// Every D register holds a double or two singles of the kinds above.
BenchState float_state(BenchRng& rng, uint32_t rmode = 0) {
  BenchState s = rng.state();
  for (uint32_t d = 0; d < 32; ++d) {
    if (rng.flip()) {
      set_double(s, d, double_bits(rng));
    } else {
      s.ext[2 * d] = float_bits(rng);
      s.ext[2 * d + 1] = float_bits(rng);
    }
  }
  s.fpscr = rng.below(16) << 28 | rmode << 22;
  return s;
}

uint32_t data_base(BenchRng& rng) { return (BENCH_DATA_MIDDLE - 0x1000 + rng.below(0x2000)) & ~3u; }

// VMLA, VMLS, VNMLS, VNMLA, VMUL, VNMUL, VADD, VSUB, VDIV, VMOV, VABS, VNEG, VSQRT, VMOV #imm
uint32_t arithmetic_word(BenchRng& rng) {
  static constexpr uint32_t BINARY[] = {0x0E000A00, 0x0E000A40, 0x0E100A00, 0x0E100A40, 0x0E200A00,
                                        0x0E200A40, 0x0E300A00, 0x0E300A40, 0x0E800A00};
  static constexpr uint32_t UNARY[] = {0x0EB00A40, 0x0EB00AC0, 0x0EB10A40, 0x0EB10AC0};
  bool dbl = rng.flip();
  uint32_t word = cond_of(rng) | uint32_t(dbl) << 8 | vd_field(dbl, rng.below(32));
  switch (rng.below(4)) {
    case 0:
      return word | UNARY[rng.below(4)] | vm_field(dbl, rng.below(32));
    case 1: {
      uint32_t imm8 = rng.below(256);
      return word | 0x0EB00A00 | (imm8 >> 4) << 16 | (imm8 & 15);
    }
    default:
      return word | BINARY[rng.below(9)] | vn_field(dbl, rng.below(32)) | vm_field(dbl, rng.below(32));
  }
}

// VCMP{E} with a register or #0, then VMRS APSR_nzcv and sometimes VMRS Rt, FPSCR;
// or VMSR FPSCR, Rt followed by a read back.
void compare_words(BenchRng& rng, BenchCase& c) {
  if (rng.chance(4)) {
    uint32_t rt = rng.below(15);
    // NZCV, QC, AHP, RMode and the exception bits; not DN, FZ, LEN or STRIDE.
    c.start.r[rt] = rng.u32() & 0xFCC0009Fu;
    c.words.push_back(cond_of(rng) | 0x0EE10A10 | rt << 12);
  } else {
    bool dbl = rng.flip(), zero = rng.chance(3);
    uint32_t word = cond_of(rng) | 0x0EB40A40 | uint32_t(dbl) << 8 | rng.below(2) << 7 | vd_field(dbl, rng.below(32));
    c.words.push_back(zero ? word | 1u << 16 : word | vm_field(dbl, rng.below(32)));
  }
  c.words.push_back(cond_of(rng) | 0x0EF1FA10);
  if (rng.flip()) {
    // BIC Rt, Rt, #0x9f after it: the exception bits that Unicorn sets are not compared.
    uint32_t rt = rng.below(15);
    c.words.push_back(cond_of(rng) | 0x0EF10A10 | rt << 12);
    c.words.push_back(0xE3C0009Fu | rt << 16 | rt << 12);
  }
}

// An operand that every rounding mode converts to the same integer: whole, or out of range, or not a number.
uint32_t whole_float(BenchRng& rng) {
  if (rng.chance(4)) return float_bits(rng) | 0x7F800000u;
  return float_of(float(int32_t(rng.u32()) >> rng.below(32)));
}

uint64_t whole_double(BenchRng& rng) {
  if (rng.chance(4)) return double_bits(rng) | 0x7FF0000000000000ull;
  if (rng.chance(4)) return double_of(double(rng.u32()) * 4);
  return double_of(double(int32_t(rng.u32()) >> rng.below(32)));
}

// VCVT between precisions, from and to integers, with and without rounding toward zero.
void convert_words(BenchRng& rng, BenchCase& c, uint32_t rmode) {
  bool exact = rmode != 0;
  uint32_t d = rng.below(32), m = rng.below(32), cond = cond_of(rng);
  BenchState& s = c.start;
  switch (rng.below(4)) {
    case 0:
      // VCVT.F64.F32 Dd, Sm is always exact.
      c.words.push_back(cond | 0x0EB70AC0 | vd_field(true, d) | vm_field(false, m));
      return;
    case 1:
      // VCVT.F32.F64 Sd, Dm
      if (exact) set_double(s, m, double_of(double(std::bit_cast<float>(float_bits(rng)))));
      c.words.push_back(cond | 0x0EB70BC0 | vd_field(false, d) | vm_field(true, m));
      return;
    case 2: {
      // VCVT.F32|F64.S32|U32 Dd, Sm; an integer below 2^24 is exact as a single.
      bool dbl = rng.flip(), is_signed = rng.flip();
      if (exact && !dbl) s.ext[m] = is_signed ? uint32_t(int32_t(rng.u32()) >> 8) : rng.u32() >> 8;
      c.words.push_back(cond | 0x0EB80A40 | uint32_t(dbl) << 8 | uint32_t(is_signed) << 7 | vd_field(dbl, d) |
                        vm_field(false, m));
      return;
    }
    default: {
      // VCVT{R}.S32|U32.F32|F64 Sd, Dm
      bool dbl = rng.flip(), is_signed = rng.flip(), toward_zero = rng.flip();
      if (exact && !toward_zero) {
        if (dbl) {
          set_double(s, m, whole_double(rng));
        } else {
          s.ext[m] = whole_float(rng);
        }
      } else if (rng.chance(3)) {
        // Halfway between two integers: nearest even and toward zero differ.
        double halfway = (rng.flip() ? -0.5 : 0.5) - double(int32_t(rng.u32()) >> rng.below(32));
        if (dbl) {
          set_double(s, m, double_of(halfway));
        } else {
          s.ext[m] = float_of(float(halfway));
        }
      }
      c.words.push_back(cond | 0x0EBC0A40 | uint32_t(is_signed) << 16 | uint32_t(dbl) << 8 |
                        uint32_t(toward_zero) << 7 | vd_field(false, d) | vm_field(dbl, m));
      return;
    }
  }
}

// VLDR, VSTR, VLDM, VSTM, VPUSH, VPOP, VMOV between core and VFP registers.
void load_store_words(BenchRng& rng, BenchCase& c, uint32_t addr) {
  BenchState& s = c.start;
  bool dbl = rng.flip(), load = rng.flip();
  // Bases are r7-r14 and transfers use r0-r6, so no word moves a later word's base.
  uint32_t cond = cond_of(rng), rn = 7 + rng.below(8);
  uint32_t size = uint32_t(dbl) << 8, l = uint32_t(load) << 20;
  switch (rng.below(6)) {
    case 0: {
      uint32_t offset = rng.below(256);
      bool up = rng.flip();
      s.r[rn] = data_base(rng);
      c.words.push_back(cond | 0x0D000A00 | uint32_t(up) << 23 | l | rn << 16 | size | offset |
                        vd_field(dbl, rng.below(32)));
      return;
    }
    case 1: {
      // VLDR from a literal in the case's own code or the bytes after it.
      uint32_t offset = rng.below(256);
      bool up = addr + 8 < bench_case_addr(0) + 4 * offset || rng.flip();
      c.words.push_back(cond | 0x0D100A00 | uint32_t(up) << 23 | 15u << 16 | size | offset |
                        vd_field(dbl, rng.below(32)));
      return;
    }
    case 2: {
      // IA with or without writeback, or DB with writeback (VPUSH and VPOP among them).
      bool increment = rng.flip(), wb = !increment || rng.flip();
      uint32_t first = rng.below(32), limit = 32 - first;
      if (dbl) limit = std::min(limit, 16u);
      uint32_t count = 1 + rng.below(limit);
      uint32_t imm8 = dbl ? 2 * count + (rng.chance(6) ? 1 : 0) : count;
      if (rng.chance(3)) rn = 13;
      s.r[rn] = data_base(rng);
      c.words.push_back(cond | 0x0C000A00 | uint32_t(!increment) << 24 | uint32_t(increment) << 23 |
                        uint32_t(wb) << 21 | l | rn << 16 | size | imm8 | vd_field(dbl, first));
      return;
    }
    case 3: {
      // VMOV Rt, Rt2, Dm | Sm, Sm+1 and back
      uint32_t rt = rng.below(7), rt2 = rng.below(7);
      while (load && rt2 == rt) rt2 = rng.below(7);
      uint32_t m = dbl ? rng.below(32) : rng.below(31);
      c.words.push_back(cond | 0x0C400A10 | l | rt2 << 16 | rt << 12 | size | vm_field(dbl, m));
      return;
    }
    case 4:
      // VMOV Rt, Sn and back
      c.words.push_back(cond | 0x0E000A10 | l | vn_field(false, rng.below(32)) | rng.below(7) << 12);
      return;
    default:
      // VMOV.32 Rt, Dn[x] and back
      c.words.push_back(cond | 0x0E000B10 | rng.below(2) << 21 | l | vn_field(true, rng.below(32)) |
                        rng.below(7) << 12);
      return;
  }
}

// VADD.F32, VSUB.F32, VMUL.F32 Dd, Dn, Dm
uint32_t neon_word(BenchRng& rng) {
  static constexpr uint32_t OPS[] = {0xF2000D00, 0xF2200D00, 0xF3000D10};
  return OPS[rng.below(3)] | vd_field(true, rng.below(32)) | vn_field(true, rng.below(32)) |
         vm_field(true, rng.below(32));
}

BenchFamily vfp_family(const char* name, uint64_t seed) { return {name, seed, true, {}, FPSCR_COMPARED}; }

TEST(RecompVfpBench, Arithmetic) {
  BenchFamily f = vfp_family("vfp_arithmetic", 0xF1A7);
  BenchRng rng(f.seed);
  for (int i = 0; i < 2500; ++i) {
    BenchCase c;
    c.start = float_state(rng);
    uint32_t words = 1 + rng.below(3);
    while (c.words.size() < words) c.words.push_back(arithmetic_word(rng));
    f.cases.push_back(std::move(c));
  }
  run_bench(f);
}

TEST(RecompVfpBench, CompareAndStatusMoves) {
  BenchFamily f = vfp_family("vfp_compare", 0xC0F5);
  BenchRng rng(f.seed);
  for (int i = 0; i < 1500; ++i) {
    BenchCase c;
    c.start = float_state(rng);
    compare_words(rng, c);
    f.cases.push_back(std::move(c));
  }
  run_bench(f);
}

TEST(RecompVfpBench, ConversionsUnderEachRoundingMode) {
  for (uint32_t rmode = 0; rmode < 4; ++rmode) {
    SCOPED_TRACE(fmt::format("FPSCR.RMode {}", rmode));
    BenchFamily f = vfp_family("vfp_convert", 0xC0DE0 + rmode);
    f.name += std::to_string(rmode);
    BenchRng rng(f.seed);
    for (int i = 0; i < 800; ++i) {
      BenchCase c;
      c.start = float_state(rng, rmode);
      convert_words(rng, c, rmode);
      f.cases.push_back(std::move(c));
    }
    run_bench(f);
  }
}

TEST(RecompVfpBench, LoadsStoresAndTransfers) {
  BenchFamily f = vfp_family("vfp_load_store", 0x15F0);
  BenchRng rng(f.seed);
  for (size_t i = 0; i < 2500; ++i) {
    BenchCase c;
    c.start = float_state(rng);
    uint32_t words = 1 + rng.below(3);
    while (c.words.size() < words) load_store_words(rng, c, bench_case_addr(i) + 4 * uint32_t(c.words.size()));
    f.cases.push_back(std::move(c));
  }
  run_bench(f);
}

TEST(RecompVfpBench, NeonTwoLanes) {
  BenchFamily f = vfp_family("neon_two_lane", 0x4E0E);
  BenchRng rng(f.seed);
  for (int i = 0; i < 1500; ++i) {
    BenchCase c;
    c.start = float_state(rng);
    uint32_t words = 1 + rng.below(3);
    while (c.words.size() < words) c.words.push_back(neon_word(rng));
    f.cases.push_back(std::move(c));
  }
  run_bench(f);
}

}  // namespace
}  // namespace zuk::test
