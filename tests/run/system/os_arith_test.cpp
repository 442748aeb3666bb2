// The compiler's arithmetic routines, served through the C-library family
// from guest registers. The oracle for the floating-point routines is the
// same operation as VFP instructions in Unicorn (a Cortex-A8), for 32-bit
// division the divide instructions of a Cortex-A15; 64-bit division and the
// 64-bit integer conversions are checked against definitions of their own.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include "runtime_fixture.h"
#include "system/os_arith.h"

namespace zuk::run {
namespace {

// Feeds random and hand-picked operands to handle_os_call by routine name and compares the result
// registers bit for bit with an expected value. ArmOracle executes short ARM programs for the
// floating-point and 32-bit division tests, while round_integer and the division identity supply
// expectations for the 64-bit ones. Operands draws its values from one seeded stream per test, so
// a printed seed replays a run as long as the order of draws stays the same. serve_arith is the
// path from these tests into the handler, except in the last test, which makes its own call.
constexpr uint32_t CODE = 0x10000;
// Unicorn maps memory in multiples of 4 KiB, so this is the smallest page a program can have.
constexpr uint32_t PAGE = 0x1000;
constexpr uint32_t B_SELF = 0xEAFFFFFE;  // b .
constexpr int ROUNDS = 4000;
constexpr int FAILURES_SHOWN = 5;

// Each program gets its own page, so no translated block is ever stale.
class ArmOracle {
 public:
  explicit ArmOracle(uc_cpu_arm model) {
    // On failure the handle is null and the other members are unusable, so a test must assert ok()
    // before it calls run().
    if (uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_) != UC_ERR_OK) {
      uc_ = nullptr;
      return;
    }
    // The model has to be chosen before the first register access, because that access initialises
    // the engine with whatever model is set.
    uc_ctl_set_cpu_model(uc_, model);
    // Coprocessors 10 and 11 (VFP) fully accessible, then VFP enabled.
    uint32_t cpacr = 0;
    uc_reg_read(uc_, UC_ARM_REG_C1_C0_2, &cpacr);
    // Each coprocessor has a two-bit access field; 0xF at bit 20 fills the fields of 10 and 11.
    // Without this and the enable bit in FPEXC, VFP instructions would be undefined.
    cpacr |= 0xF << 20;
    uc_reg_write(uc_, UC_ARM_REG_C1_C0_2, &cpacr);
    uint32_t fpexc = 0x40000000;
    uc_reg_write(uc_, UC_ARM_REG_FPEXC, &fpexc);
  }
  ~ArmOracle() {
    if (uc_) uc_close(uc_);
  }
  // The destructor closes the engine, so a copy would close the same handle twice.
  ArmOracle(const ArmOracle&) = delete;
  ArmOracle& operator=(const ArmOracle&) = delete;

  bool ok() const { return uc_ != nullptr; }

  // The defaults matter: run() returns them unchanged, all zero, when emulation ends with an
  // error.
  struct Out {
    uint64_t d0 = 0;
    uint32_t r0 = 0;
    uint32_t nzcv = 0;
  };

  // Runs the words with the default FPSCR (round to nearest, subnormals
  // kept, NaNs propagated) from D0, D1, r0 and r1.
  Out run(const std::vector<uint32_t>& words, uint64_t d0, uint64_t d1, uint32_t r0 = 0, uint32_t r1 = 0) {
    // The lookup inserts a zero for a new program, and zero means no page yet. The new entry is
    // already counted by size(), so the first program lands at 0x11000 and the second at 0x12000.
    uint32_t& page = pages_[words];
    if (page == 0) {
      page = CODE + PAGE * uint32_t(pages_.size());
      std::vector<uint32_t> code = words;
      // The self-branch sits at the stop address, so the words after the program form a closed
      // block instead of running on into the empty rest of the page.
      code.push_back(B_SELF);
      uc_mem_map(uc_, page, PAGE, UC_PROT_ALL);
      uc_mem_write(uc_, page, code.data(), code.size() * 4);
    }
    // Both status registers are reset on every run, or flags left by an earlier comparison would
    // leak into this one. The CPSR value selects supervisor mode in ARM state with interrupts
    // masked and the condition flags clear.
    uint32_t fpscr = 0, cpsr = 0x1D3;
    uc_reg_write(uc_, UC_ARM_REG_FPSCR, &fpscr);
    uc_reg_write(uc_, UC_ARM_REG_CPSR, &cpsr);
    uc_reg_write(uc_, UC_ARM_REG_D0, &d0);
    uc_reg_write(uc_, UC_ARM_REG_D1, &d1);
    uc_reg_write(uc_, UC_ARM_REG_R0, &r0);
    uc_reg_write(uc_, UC_ARM_REG_R1, &r1);
    Out out;
    // Execution stops at the address just after the last program word; the two zeros mean no time
    // limit and no instruction limit.
    if (uc_emu_start(uc_, page, page + 4 * uint32_t(words.size()), 0, 0) != UC_ERR_OK) return out;
    uc_reg_read(uc_, UC_ARM_REG_D0, &out.d0);
    uc_reg_read(uc_, UC_ARM_REG_R0, &out.r0);
    uc_reg_read(uc_, UC_ARM_REG_CPSR, &cpsr);
    // The flags become a four-bit number with N as 8, Z as 4, C as 2 and V as 1, the layout
    // compare_result() tests.
    out.nzcv = cpsr >> 28;
    return out;
  }

 private:
  uc_engine* uc_ = nullptr;
  // Keyed by the program's words, so rows with identical code, such as the single-precision
  // comparisons, share one page.
  std::map<std::vector<uint32_t>, uint32_t> pages_;
};

// Operands biased toward the values where implementations differ.
class Operands {
 public:
  explicit Operands(uint64_t seed) : rng_(seed) {}

  uint64_t bits64() { return rng_(); }
  uint32_t bits32() { return uint32_t(rng_()); }
  // n must not be zero. The slight bias of the remainder does not matter here.
  uint32_t below(uint32_t n) { return uint32_t(rng_() % n); }

  uint32_t single() {
    const uint32_t sign = below(2) << 31;
    const uint32_t mantissa = bits32() & 0x7FFFFF;
    // Nine of the eleven draws pick a special class and the other two give raw bits. Sign and
    // mantissa are drawn beforehand, even for classes that ignore them.
    switch (below(11)) {
      case 0: return sign;                                      // zero
      case 1: return sign | 0x7F800000;                         // infinity
      case 2: return sign | 0x7FC00000 | (mantissa >> 1);       // quiet NaN
      // The shift keeps the quiet bit clear, and the final 1 keeps the payload nonzero; with an
      // empty payload the pattern would be infinity.
      case 3: return sign | 0x7F800000 | ((mantissa >> 1) | 1); // signalling NaN
      case 4: return sign | mantissa;                           // subnormal
      case 5: return sign | (1u << 23) | mantissa;              // smallest exponent
      case 6: return sign | (0xFEu << 23) | mantissa;           // largest exponent
      // Whole numbers from -1000 to 1000, whose sums and products are exact in a single.
      case 7: return std::bit_cast<uint32_t>(float(int32_t(bits32() % 2001) - 1000));
      case 8: return std::bit_cast<uint32_t>(edge_value());
      default: return bits32();
    }
  }

  uint64_t double_() {
    const uint64_t sign = uint64_t(below(2)) << 63;
    const uint64_t mantissa = bits64() & 0xFFFFFFFFFFFFF;
    switch (below(11)) {
      case 0: return sign;
      case 1: return sign | 0x7FF0000000000000;
      case 2: return sign | 0x7FF8000000000000 | (mantissa >> 1);
      case 3: return sign | 0x7FF0000000000000 | ((mantissa >> 1) | 1);
      case 4: return sign | mantissa;
      case 5: return sign | (uint64_t(1) << 52) | mantissa;
      case 6: return sign | (uint64_t(0x7FE) << 52) | mantissa;
      case 7: return std::bit_cast<uint64_t>(double(int32_t(bits32() % 2001) - 1000));
      // Half the time the edge is moved by a multiple of 0.25 between -1 and 1. For example
      // 2147483648 - 0.25 still truncates to 2147483647, while the edge itself is out of range for
      // a signed word.
      case 8: return std::bit_cast<uint64_t>(double(edge_value()) + (below(2) ? 0.0 : 0.25 * (int(below(9)) - 4)));
      // Doubles that round to singles at a tie or beside one.
      case 9: {
        // Clearing bit 30 keeps the magnitude below 2, which rules out infinities and NaNs before
        // widening. A double has 29 fraction bits more than a single, so for a normal single the
        // 30-bit mask changes the bits to be rounded off plus the lowest kept one.
        const double near_single = double(std::bit_cast<float>(single() & 0xBFFFFFFF));
        return std::bit_cast<uint64_t>(near_single) ^ (bits64() & 0x3FFFFFFF);
      }
      default: return bits64();
    }
  }

  uint32_t int32() {
    // Several entries probe rounding to 24 bits. 0x01000001 is 2^24 + 1, a tie that goes down to
    // 2^24; 0x7FFFFFC0 is a tie that goes up to 2^31; 0xFFFFFF81, read as unsigned, lies just
    // above a tie and goes up to 2^32.
    constexpr uint32_t EDGES[] = {0, 1, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0x80000001, 0x00FFFFFF, 0x01000001,
                                  0xFF000001, 0x7FFFFFC0, 0xFFFFFF81};
    if (below(4) == 0) return EDGES[below(std::size(EDGES))];
    // The random shift spreads values over all bit lengths; unshifted words would nearly all be
    // large.
    return bits32() >> below(32);
  }

  uint64_t int64() {
    // The entries near 2^53 are ties for a double in both directions: 2^53 + 1 goes down to 2^53,
    // while 2^53 + 3 goes up to 2^53 + 4 because the even neighbour is above it.
    constexpr uint64_t EDGES[] = {0,
                                  1,
                                  ~uint64_t(0),
                                  uint64_t(1) << 63,
                                  (uint64_t(1) << 63) - 1,
                                  (uint64_t(1) << 63) + 1,
                                  (uint64_t(1) << 53) + 1,
                                  (uint64_t(1) << 24) + 1,
                                  0xFFFFFFFFFFFFF800,
                                  0x8000000000000400,
                                  0x0020000000000003};
    if (below(4) == 0) return EDGES[below(std::size(EDGES))];
    if (below(2) == 0) return near_tie();
    return bits64() >> below(64);
  }

  // The bits below those a single or double keeps are one half, or one
  // more or less than that.
  uint64_t near_tie() {
    const int msb = 24 + int(below(40));
    const int kept = below(2) ? 24 : 53;
    // Forcing the top bit before shifting makes msb exactly the position of the leading one.
    uint64_t v = (bits64() | uint64_t(1) << 63) >> (63 - msb);
    // A value of at most 53 bits fits a double exactly, so there is no tie to build.
    if (msb < kept) return v;
    // With msb 30 and 24 kept bits, drop is 7: the low seven bits are cleared and then become 63,
    // 64 or 65, where 64 is the exact tie.
    const int drop = msb - kept + 1;
    v &= ~((uint64_t(1) << drop) - 1);
    return v + (uint64_t(1) << (drop - 1)) + below(3) - 1;
  }

 private:
  float edge_value() {
    // These sit around the limits of 32-bit integer conversion. 2147483520 and 4294967040 are the
    // largest singles below 2^31 and 2^32, and -0.99999994 is the single next to -1 that still
    // truncates to zero.
    constexpr float EDGES[] = {2147483648.0f, -2147483648.0f, 4294967296.0f, 2147483520.0f, 4294967040.0f,
                               0.5f,          -0.5f,          -1.0f,         -0.99999994f,  1.0f,
                               1e10f,         -1e10f,         3e9f,          -3e9f,         5e9f};
    return EDGES[below(std::size(EDGES))];
  }

  // Every draw advances this state, so adding or removing one changes the operands that follow.
  std::mt19937_64 rng_;
};

// The nearest-even binary floating-point value of a 64-bit integer's
// magnitude, built from its bits: `mantissa` bits with the leading one.
uint64_t round_integer(uint64_t magnitude, bool negative, int mantissa, int bias) {
  const uint64_t sign = uint64_t(negative) << (mantissa == 24 ? 31 : 63);
  // Zero has no leading one, so the exponent computed below would be meaningless.
  if (magnitude == 0) return sign;
  int msb = 63 - std::countl_zero(magnitude);
  uint64_t kept = magnitude;
  if (msb >= mantissa) {
    const int drop = msb - (mantissa - 1);
    kept = magnitude >> drop;
    const uint64_t rest = magnitude & ((uint64_t(1) << drop) - 1);
    const uint64_t half = uint64_t(1) << (drop - 1);
    // Above half rounds up; exactly half rounds up only when the kept part is odd, which makes it
    // even.
    if (rest > half || (rest == half && (kept & 1))) ++kept;
    // Rounding can carry into a new bit. For 2^64 - 1 as a single, kept goes from 0xFFFFFF to
    // 0x1000000, is halved to 0x800000 and msb becomes 64, giving exponent 191 and the result
    // 0x5F800000.
    if (kept >> mantissa) {
      kept >>= 1;
      ++msb;
    }
  } else {
    kept = magnitude << (mantissa - 1 - msb);
  }
  // The leading one is implied by the format, so it is masked off before the fields are joined.
  const uint64_t fraction = kept & ((uint64_t(1) << (mantissa - 1)) - 1);
  return sign | uint64_t(msb + bias) << (mantissa - 1) | fraction;
}

struct Serve {
  uint32_t r0 = 0, r1 = 0;
};

// The state is built on the first call and reused by later ones. The register check runs through
// r15, so the handler must also leave the stack pointer, link register and program counter alone.
Serve serve_arith(std::string_view name, uint32_t r0, uint32_t r1, uint32_t r2, uint32_t r3) {
  static auto state = fresh_test_state();
  Cpu cpu = running_cpu({r0, r1, r2, r3});
  const Cpu before = cpu;
  // EXPECT is used because gtest's ASSERT macros cannot appear in a function that returns a value.
  EXPECT_TRUE(handle_os_call(*state, cpu, name)) << name;
  for (int i = 2; i < 16; ++i) EXPECT_EQ(cpu.r[i], before.r[i]) << name << " r" << i;
  return {cpu.r[0], cpu.r[1]};
}

// The low word of a 64-bit result is in r0 and the high word in r1.
uint64_t pair(Serve s) { return uint64_t(s.r0) | uint64_t(s.r1) << 32; }

// How a row's operands reach the registers and VFP, and where its result is.
enum class Form {
  SingleBinary,    // a r0, b r1 -> r0; VFP s0, s1 -> s0
  DoubleBinary,    // a r0:r1, b r2:r3 -> r0:r1; VFP d0, d1 -> d0
  SingleCompare,   // a r0, b r1 -> r0; VFP flags of s0, s1
  DoubleCompare,   // a r0:r1, b r2:r3 -> r0; VFP flags of d0, d1
  SingleToDouble,  // r0 -> r0:r1; VFP s0 -> d0
  DoubleToSingle,  // r0:r1 -> r0; VFP d0 -> s0
  SingleToSingle,  // r0 -> r0; VFP s0 -> s0
};

// Kept apart from Form because rows with the same register layout can need different operands:
// __floatsisf takes an integer and __fixsfsi a single, yet both are SingleToSingle.
enum class Source { Single, Double, Int32 };

struct VfpRow {
  std::string_view name;
  std::vector<uint32_t> words;
  Form form;
  Source source;
  // For comparisons: the result when the operands are unordered.
  int32_t if_nan = 0;
};

// The compare sets flags only in FPSCR; VMRS copies them to the CPSR, where run() reads them.
// Without it the flags would stay clear and each comparison would look like "greater".
constexpr uint32_t VCMP_S = 0xEEB40A60, VCMP_D = 0xEEB40B41, VMRS_NZCV = 0xEEF1FA10;

// The encodings fix their operands to the registers listed at Form, so a new row needs both to
// match. The unordered results make a caller's test fail: 1 is neither below nor equal to zero for
// the less-than family, and -1 is neither above nor equal to zero for the greater-than family.
const std::vector<VfpRow>& vfp_rows() {
  static const std::vector<VfpRow> rows = {
      {"__addsf3", {0xEE300A20}, Form::SingleBinary, Source::Single},
      {"__subsf3", {0xEE300A60}, Form::SingleBinary, Source::Single},
      {"__mulsf3", {0xEE200A20}, Form::SingleBinary, Source::Single},
      {"__divsf3", {0xEE800A20}, Form::SingleBinary, Source::Single},
      {"__adddf3", {0xEE300B01}, Form::DoubleBinary, Source::Double},
      {"__subdf3", {0xEE300B41}, Form::DoubleBinary, Source::Double},
      {"__muldf3", {0xEE200B01}, Form::DoubleBinary, Source::Double},
      {"__divdf3", {0xEE800B01}, Form::DoubleBinary, Source::Double},
      {"__eqsf2", {VCMP_S, VMRS_NZCV}, Form::SingleCompare, Source::Single, 1},
      {"__nesf2", {VCMP_S, VMRS_NZCV}, Form::SingleCompare, Source::Single, 1},
      {"__lesf2", {VCMP_S, VMRS_NZCV}, Form::SingleCompare, Source::Single, 1},
      {"__ltsf2", {VCMP_S, VMRS_NZCV}, Form::SingleCompare, Source::Single, 1},
      {"__gesf2", {VCMP_S, VMRS_NZCV}, Form::SingleCompare, Source::Single, -1},
      {"__gtsf2", {VCMP_S, VMRS_NZCV}, Form::SingleCompare, Source::Single, -1},
      {"__eqdf2", {VCMP_D, VMRS_NZCV}, Form::DoubleCompare, Source::Double, 1},
      {"__nedf2", {VCMP_D, VMRS_NZCV}, Form::DoubleCompare, Source::Double, 1},
      {"__ledf2", {VCMP_D, VMRS_NZCV}, Form::DoubleCompare, Source::Double, 1},
      {"__ltdf2", {VCMP_D, VMRS_NZCV}, Form::DoubleCompare, Source::Double, 1},
      {"__gedf2", {VCMP_D, VMRS_NZCV}, Form::DoubleCompare, Source::Double, -1},
      {"__gtdf2", {VCMP_D, VMRS_NZCV}, Form::DoubleCompare, Source::Double, -1},
      {"__extendsfdf2", {0xEEB70AC0}, Form::SingleToDouble, Source::Single},
      {"__truncdfsf2", {0xEEB70BC0}, Form::DoubleToSingle, Source::Double},
      {"__floatsidf", {0xEEB80BC0}, Form::SingleToDouble, Source::Int32},
      {"__floatunsidf", {0xEEB80B40}, Form::SingleToDouble, Source::Int32},
      {"__floatsisf", {0xEEB80AC0}, Form::SingleToSingle, Source::Int32},
      {"__floatunsisf", {0xEEB80A40}, Form::SingleToSingle, Source::Int32},
      // vcvt to integers rounds toward zero whatever the FPSCR says.
      {"__fixdfsi", {0xEEBD0BC0}, Form::DoubleToSingle, Source::Double},
      {"__fixunsdfsi", {0xEEBC0BC0}, Form::DoubleToSingle, Source::Double},
      {"__fixsfsi", {0xEEBD0AC0}, Form::SingleToSingle, Source::Single},
      {"__fixunssfsi", {0xEEBC0AC0}, Form::SingleToSingle, Source::Single},
  };
  return rows;
}

// VCMP leaves 3 for unordered, 6 for equal, 8 for less and 2 for greater, which map to if_nan, 0,
// -1 and 1.
int32_t compare_result(uint32_t nzcv, int32_t if_nan) {
  if (nzcv & 1) return if_nan;  // V: unordered
  if (nzcv & 4) return 0;       // Z: equal
  return (nzcv & 8) ? -1 : 1;   // N: less
}

TEST(ArithmeticRoutines, FloatingPointAgreesWithVfp) {
  ArmOracle vfp(UC_CPU_ARM_CORTEX_A8);
  ASSERT_TRUE(vfp.ok());
  constexpr uint64_t SEED = 0x5EED0107;
  fmt::print("floating-point routines: seed {:#x}\n", SEED);
  // One generator serves all rows, so the operands of a row depend on the rows before it,
  // including any that stopped early on failures.
  Operands gen(SEED);
  for (const VfpRow& row : vfp_rows()) {
    SCOPED_TRACE(row.name);
    int failures = 0;
    for (int round = 0; round < ROUNDS && failures < FAILURES_SHOWN; ++round) {
      auto operand = [&]() -> uint64_t {
        switch (row.source) {
          case Source::Single: return gen.single();
          case Source::Double: return gen.double_();
          case Source::Int32: return gen.int32();
        }
        return 0;
      };
      const uint64_t a = operand();
      // Reusing a in one round of eight makes equal operands common, which independent draws would
      // seldom give. One-operand forms ignore b except in the failure message.
      const uint64_t b = gen.below(8) == 0 ? a : operand();
      uint64_t expected = 0, got = 0;
      switch (row.form) {
        case Form::SingleBinary:
          // s0 and s1 are the low and high halves of d0, so both operands travel in one value. The
          // cast drops s1, which still holds b.
          expected = uint32_t(vfp.run(row.words, a | b << 32, 0).d0);
          got = serve_arith(row.name, uint32_t(a), uint32_t(b), 0, 0).r0;
          break;
        case Form::DoubleBinary:
          expected = vfp.run(row.words, a, b).d0;
          got = pair(serve_arith(row.name, uint32_t(a), uint32_t(a >> 32), uint32_t(b), uint32_t(b >> 32)));
          break;
        case Form::SingleCompare:
          // The cast turns -1 into 0xFFFFFFFF, the form in which r0 returns it.
          expected = uint32_t(compare_result(vfp.run(row.words, a | b << 32, 0).nzcv, row.if_nan));
          got = serve_arith(row.name, uint32_t(a), uint32_t(b), 0, 0).r0;
          break;
        case Form::DoubleCompare:
          expected = uint32_t(compare_result(vfp.run(row.words, a, b).nzcv, row.if_nan));
          got = serve_arith(row.name, uint32_t(a), uint32_t(a >> 32), uint32_t(b), uint32_t(b >> 32)).r0;
          break;
        case Form::SingleToDouble:
          expected = vfp.run(row.words, uint32_t(a), 0).d0;
          got = pair(serve_arith(row.name, uint32_t(a), 0, 0, 0));
          break;
        case Form::DoubleToSingle:
          expected = uint32_t(vfp.run(row.words, a, 0).d0);
          got = serve_arith(row.name, uint32_t(a), uint32_t(a >> 32), 0, 0).r0;
          break;
        case Form::SingleToSingle:
          expected = uint32_t(vfp.run(row.words, uint32_t(a), 0).d0);
          got = serve_arith(row.name, uint32_t(a), 0, 0, 0).r0;
          break;
      }
      // Comparing bits rather than floating-point values makes NaN payloads and the sign of zero
      // count.
      if (got != expected) {
        ++failures;
        ADD_FAILURE() << fmt::format("{}({:#x}, {:#x}) gave {:#x}, VFP gives {:#x}", row.name, a, b, got, expected);
      }
    }
  }
}

// Going to a single by way of a double would round twice. 2^63 + 2^39 + 1 would first lose its
// last 1, become a tie and end at 0x5F000000 instead of 0x5F000001.
TEST(ArithmeticRoutines, SixtyFourBitConversionsRoundOnce) {
  constexpr uint64_t SEED = 0x64C0;
  fmt::print("64-bit conversions: seed {:#x}\n", SEED);
  Operands gen(SEED);
  for (int round = 0; round < 4 * ROUNDS; ++round) {
    const uint64_t v = gen.int64();
    SCOPED_TRACE(fmt::format("{:#x}", v));
    const bool negative = int64_t(v) < 0;
    // Subtracting as unsigned also works for the most negative value, whose magnitude 2^63 does
    // not fit a signed word.
    const uint64_t magnitude = negative ? 0 - v : v;
    const uint32_t lo = uint32_t(v), hi = uint32_t(v >> 32);
    ASSERT_EQ(pair(serve_arith("__floatdidf", lo, hi, 0, 0)), round_integer(magnitude, negative, 53, 1023));
    ASSERT_EQ(pair(serve_arith("__floatundidf", lo, hi, 0, 0)), round_integer(v, false, 53, 1023));
    ASSERT_EQ(serve_arith("__floatdisf", lo, hi, 0, 0).r0, round_integer(magnitude, negative, 24, 127));
    ASSERT_EQ(serve_arith("__floatundisf", lo, hi, 0, 0).r0, round_integer(v, false, 24, 127));
  }
}

TEST(ArithmeticRoutines, ThirtyTwoBitDivisionAgreesWithTheDivideInstructions) {
  ArmOracle arm(UC_CPU_ARM_CORTEX_A15);
  ASSERT_TRUE(arm.ok());
  // Both encodings divide r0 by r1 and leave the quotient in r0.
  const std::vector<uint32_t> SDIV = {0xE710F110}, UDIV = {0xE730F110};
  constexpr uint64_t SEED = 0xD1F;
  fmt::print("32-bit division: seed {:#x}\n", SEED);
  Operands gen(SEED);
  for (int round = 0; round < ROUNDS; ++round) {
    const uint32_t a = gen.int32();
    // One round in 16 divides by zero and about one in eight of the rest by all ones, which is -1
    // when signed. The extra shift favours small divisors and so larger quotients.
    const uint32_t b = round % 16 == 0 ? 0 : gen.below(8) == 0 ? 0xFFFFFFFF : gen.int32() >> gen.below(32);
    SCOPED_TRACE(fmt::format("{:#x} / {:#x}", a, b));
    uint32_t sq = arm.run(SDIV, 0, 0, a, b).r0;
    // The remainder is derived from the quotient with wrapping arithmetic: -7 / 2 gives -3, and -7
    // + 6 leaves -1. The divide instruction gives 0 for a zero divisor, so the remainder is then
    // the dividend.
    uint32_t sr = a - sq * b;
    // Where the instruction gives the most negative value, the phone's
    // routines give 0 and keep the dividend.
    if (a == 0x80000000 && b == 0xFFFFFFFF) {
      sq = 0;
      sr = a;
    }
    const uint32_t uq = arm.run(UDIV, 0, 0, a, b).r0;
    ASSERT_EQ(serve_arith("__divsi3", a, b, 0, 0).r0, sq);
    ASSERT_EQ(serve_arith("__aeabi_idiv", a, b, 0, 0).r0, sq);
    ASSERT_EQ(serve_arith("__modsi3", a, b, 0, 0).r0, sr);
    ASSERT_EQ(serve_arith("__udivsi3", a, b, 0, 0).r0, uq);
    ASSERT_EQ(serve_arith("__aeabi_uidiv", a, b, 0, 0).r0, uq);
    ASSERT_EQ(serve_arith("__umodsi3", a, b, 0, 0).r0, a - uq * b);
  }
}

TEST(ArithmeticRoutines, SixtyFourBitDivisionMeetsItsDefinition) {
  constexpr uint64_t SEED = 0xD164;
  fmt::print("64-bit division: seed {:#x}\n", SEED);
  Operands gen(SEED);
  constexpr auto MIN = std::numeric_limits<int64_t>::min();
  for (int round = 0; round < 4 * ROUNDS; ++round) {
    const uint64_t a = gen.int64();
    const uint64_t b = round % 16 == 0 ? 0 : gen.below(8) == 0 ? ~uint64_t(0) : gen.int64() >> gen.below(64);
    SCOPED_TRACE(fmt::format("{:#x} / {:#x}", a, b));
    auto call = [&](std::string_view name) {
      return pair(serve_arith(name, uint32_t(a), uint32_t(a >> 32), uint32_t(b), uint32_t(b >> 32)));
    };
    const uint64_t uq = call("__udivdi3"), ur = call("__umoddi3");
    const auto sq = int64_t(call("__divdi3")), sr = int64_t(call("__moddi3"));
    // Tests b itself rather than the round number, since the shifted draw can also produce zero.
    if (b == 0) {
      EXPECT_EQ(uq, 0u);
      EXPECT_EQ(ur, a);
      EXPECT_EQ(sq, 0);
      EXPECT_EQ(sr, int64_t(a));
      continue;
    }
    // q * b + r = a with the remainder below the divisor in size, and a
    // signed remainder that has the dividend's sign.
    EXPECT_EQ(uq * b + ur, a);
    EXPECT_LT(ur, b);
    const auto sa = int64_t(a), sb = int64_t(b);
    // The true quotient, 2^63, has no signed 64-bit form, so this pair has fixed expectations and
    // skips the identity below.
    if (sa == MIN && sb == -1) {
      EXPECT_EQ(sq, 0);
      EXPECT_EQ(sr, MIN);
      continue;
    }
    // Computed as unsigned because overflow in signed arithmetic would be undefined.
    EXPECT_EQ(uint64_t(sq) * b + uint64_t(sr), a);
    auto magnitude = [](int64_t v) { return v < 0 ? 0 - uint64_t(v) : uint64_t(v); };
    EXPECT_LT(magnitude(sr), magnitude(sb));
    // A zero remainder has no sign to compare, so it is accepted for either dividend.
    EXPECT_TRUE(sr == 0 || (sr < 0) == (sa < 0));
  }
}

TEST(ArithmeticRoutines, EdgeCases) {
  struct Case {
    std::string_view name;
    // Values go to r0 to r3 in order, low word first for 64-bit operands, and omitted ones are
    // zero: {5, 6, 0, 0} is 0x600000005 divided by 0.
    std::array<uint32_t, 4> args;
    uint64_t result;
    // Chooses whether r0:r1 or r0 alone is compared; r1 is not checked for narrow results.
    bool wide;
  };
  auto d = [](double v) { return std::bit_cast<uint64_t>(v); };
  auto lo = [](uint64_t v) { return uint32_t(v); };
  auto hi = [](uint64_t v) { return uint32_t(v >> 32); };
  const uint64_t nan = 0x7FF8000000000001;
  // The routines with a v in their names are expected to wrap on overflow: 0x10000 * 0x10001 is
  // 0x100010000, of which 0x10000 remains. Negation is expected to flip only the sign bit, even of
  // a signalling NaN.
  const Case cases[] = {
      {"__divsi3", {7, 0}, 0, false},
      {"__modsi3", {7, 0}, 7, false},
      {"__udivdi3", {5, 6, 0, 0}, 0, true},
      {"__umoddi3", {5, 6, 0, 0}, 0x600000005, true},
      {"__divsi3", {0x80000000, 0xFFFFFFFF}, 0, false},
      {"__modsi3", {0x80000000, 0xFFFFFFFF}, 0x80000000, false},
      {"__divdi3", {0, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFF}, 0, true},
      {"__moddi3", {0, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFF}, 0x8000000000000000, true},
      {"__modsi3", {uint32_t(-7), 2}, uint32_t(-1), false},
      {"__umodsi3", {0xFFFFFFF9, 2}, 1, false},
      {"__addvsi3", {0x7FFFFFFF, 1}, 0x80000000, false},
      {"__subvsi3", {0x80000000, 1}, 0x7FFFFFFF, false},
      {"__mulvsi3", {0x10000, 0x10001}, 0x10000, false},
      {"__negvsi2", {0x80000000}, 0x80000000, false},
      {"__addvdi3", {0xFFFFFFFF, 0x7FFFFFFF, 1, 0}, 0x8000000000000000, true},
      {"__subvdi3", {0, 0, 1, 0}, 0xFFFFFFFFFFFFFFFF, true},
      {"__mulvdi3", {0, 1, 0, 1}, 0, true},
      {"__mulvdi3", {3, 0, 0xFFFFFFFF, 0xFFFFFFFF}, 0xFFFFFFFFFFFFFFFD, true},
      {"__negvdi2", {0, 0x80000000}, 0x8000000000000000, true},
      {"__fixdfsi", {lo(d(3e9)), hi(d(3e9))}, 2147483647, false},
      {"__fixdfsi", {lo(d(-3e9)), hi(d(-3e9))}, 0x80000000, false},
      {"__fixdfsi", {lo(nan), hi(nan)}, 0, false},
      {"__fixdfsi", {lo(d(-1.9)), hi(d(-1.9))}, uint32_t(-1), false},
      {"__fixunsdfsi", {lo(d(-0.9)), hi(d(-0.9))}, 0, false},
      {"__fixunssfsi", {std::bit_cast<uint32_t>(-5.0f)}, 0, false},
      {"__fixunssfsi", {std::bit_cast<uint32_t>(5e9f)}, 0xFFFFFFFF, false},
      {"__gedf2", {lo(nan), hi(nan), 0, 0}, uint32_t(-1), false},
      {"__gtsf2", {0, 0x7FC00000}, uint32_t(-1), false},
      {"__ledf2", {lo(nan), hi(nan), 0, 0}, 1, false},
      {"__eqdf2", {lo(nan), hi(nan), 0, 0}, 1, false},
      {"__eqdf2", {0, 0x80000000, 0, 0}, 0, false},  // -0 equals +0
      {"__unorddf2", {0, 0, lo(nan), hi(nan)}, 1, false},
      {"__unorddf2", {0, 0x7FF00000, 0, 0}, 0, false},  // infinity is ordered
      {"__unordsf2", {0x7F800001, 0}, 1, false},
      {"__unordsf2", {0x3F800000, 0x3F800000}, 0, false},
      {"__negdf2", {0, 0}, 0x8000000000000000, true},
      {"__negdf2", {1, 0x7FF00000}, 0xFFF0000000000001, true},
      {"__negsf2", {0x80000000}, 0, false},
      {"__negsf2", {0x7FC00000}, 0xFFC00000, false},
      {"__floatundisf", {0xFFFFFFFF, 0xFFFFFFFF}, 0x5F800000, false},  // 2^64
      {"__floatundidf", {0xFFFFFFFF, 0xFFFFFFFF}, 0x43F0000000000000, true},
      // 2^63 + 2^39 + 1 lies just above a tie of singles: one rounding goes up.
      {"__floatundisf", {0x00000001, 0x80000080}, 0x5F000001, false},
      {"__adddf3", {0, 0x7FF00000, 0, 0xFFF00000}, 0x7FF8000000000000, true},  // ARM's default NaN
      {"__mulsf3", {0, 0x7F800000}, 0x7FC00000, false},
      // A signalling NaN wins over a quiet one, the first over the second.
      {"__addsf3", {0x7FC00001, 0x7F800002}, 0x7FC00002, false},
      {"__subsf3", {0x7FC00001, 0x7FC00002}, 0x7FC00001, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}({:#x}, {:#x}, {:#x}, {:#x})", c.name, c.args[0], c.args[1], c.args[2], c.args[3]));
    Serve got = serve_arith(c.name, c.args[0], c.args[1], c.args[2], c.args[3]);
    if (c.wide) {
      EXPECT_EQ(pair(got), c.result);
    } else {
      EXPECT_EQ(got.r0, c.result);
    }
  }
}

TEST(ArithmeticRoutines, OnlyTheirResultRegistersChange) {
  // serve_arith checks r2 and up; a 32-bit result leaves r1 alone too.
  Cpu cpu = running_cpu({6, 3, 0x22, 0x33});
  // Calls the handler directly because serve_arith returns r1 without checking it. 6 / 3 puts 2 in
  // r0, and r1 must still hold the divisor 3.
  ASSERT_TRUE(handle_os_call(*fresh_test_state(), cpu, "__divsi3"));
  EXPECT_EQ(cpu.r[0], 2u);
  EXPECT_EQ(cpu.r[1], 3u);
}

}  // namespace
}  // namespace zuk::run
