// The compiled game library's support code: the Cpu layout, the exports, and
// the contract with the runtime (stops unwind by returning, the budget never
// stops guest code, the coverage map is written only where it has bytes).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "add_paths.h"
#include "float_paths.h"
#include "rc_cpu.h"

extern "C" {
void rc_f_00000000(Cpu* c);
void rc_f_00001000(Cpu* c);
void rc_f_00003000(Cpu* c);
void rc_f_003ffffe(Cpu* c);
void rc_f_00700000(Cpu* c);
}

namespace zuk::test {
namespace {

static_assert(offsetof(Cpu, r) == 0);
static_assert(offsetof(Cpu, n) == 64 && offsetof(Cpu, z) == 68 && offsetof(Cpu, c) == 72 && offsetof(Cpu, v) == 76);
static_assert(offsetof(Cpu, mem_base) == 80);
static_assert(offsetof(Cpu, budget) == 88 && offsetof(Cpu, stop_kind) == 92 && offsetof(Cpu, stop_address) == 96);
static_assert(offsetof(Cpu, ext) == 100 && offsetof(Cpu, fpscr) == 356 && sizeof(Cpu) == 360);
static_assert(sizeof(DllInitRecord) == 32 && offsetof(DllInitRecord, on_lookup_miss) == 8 &&
              offsetof(DllInitRecord, on_call_address) == 16 && offsetof(DllInitRecord, on_trap) == 24);

// What the callbacks saw; they behave as the runtime's do for unknown code.
struct Calls {
  std::vector<uint32_t> lookup_misses;
  std::vector<uint32_t> call_addresses;
  std::vector<uint32_t> traps;
  uint32_t trap_answer = 0;
};
Calls calls;

void lookup_miss(Cpu* c, uint32_t addr) {
  calls.lookup_misses.push_back(addr);
  rc_trap(c, addr, 2);
}
void call_address(Cpu* c, uint32_t addr) {
  calls.call_addresses.push_back(addr);
  rc_trap(c, addr, 2);
}
uint32_t trap(Cpu*, uint32_t addr) {
  calls.traps.push_back(addr);
  return calls.trap_answer;
}

class RecompRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    calls = {};
    DllInitRecord record{32, lookup_miss, call_address, trap};
    ASSERT_EQ(rc_dll_init(&record), 1u);
    std::memset(rc_cov_ptr(), 0, RC_COVERAGE_LIMIT / 2);
    cpu = Cpu{};
    cpu.budget = RC_BUDGET_FULL;
  }
  Cpu cpu{};
};

TEST_F(RecompRuntime, Exports) {
  EXPECT_EQ(rc_cpu_size(), 360u);
  DllInitRecord short_record{16, nullptr, nullptr, nullptr};
  EXPECT_EQ(rc_dll_init(&short_record), 0u);
  EXPECT_EQ(rc_cov_ptr(), rc_cov_ptr());
  EXPECT_EQ(rc_lookup(0x1000), &rc_f_00001000);
  EXPECT_EQ(rc_lookup(0x0), &rc_f_00000000);
  EXPECT_EQ(rc_lookup(0x700000), &rc_f_00700000);
  EXPECT_EQ(rc_lookup(0x1004), nullptr);
  EXPECT_EQ(rc_lookup(0xFFFFFFFF), nullptr);
  rc_trap(&cpu, 0x1234, 7);
  EXPECT_EQ(cpu.stop_kind, 7u);
  EXPECT_EQ(cpu.stop_address, 0x1234u);
}

// A stop two guest frames down returns through both frames without running
// the rest of either.
TEST_F(RecompRuntime, StopUnwindsByReturning) {
  cpu.r[0] = 0x9000;
  rc_f_00001000(&cpu);
  EXPECT_EQ(calls.call_addresses, std::vector<uint32_t>{0x9000});
  EXPECT_EQ(cpu.stop_kind, 2u);
  EXPECT_EQ(cpu.stop_address, 0x9000u);
  EXPECT_EQ(cpu.r[4], 0u);
  EXPECT_EQ(cpu.r[5], 0u);
  // Entered while stopped, guest code does nothing.
  cpu.r[0] = 0;
  cpu.r[1] = 1;
  rc_f_00003000(&cpu);
  EXPECT_EQ(cpu.r[0], 0u);
}

TEST_F(RecompRuntime, CallsFindCompiledCodeOrTheCallbacks) {
  // A Thumb target finds the function at its even address.
  cpu.r[0] = 0x3001;
  cpu.r[1] = 0x3005;
  rc_f_00001000(&cpu);
  EXPECT_EQ(cpu.stop_kind, 0u);
  EXPECT_EQ(cpu.r[0], 0x3005u);
  EXPECT_EQ(cpu.r[4], 1u);
  EXPECT_EQ(cpu.r[5], 1u);
  EXPECT_TRUE(calls.call_addresses.empty());

  rc_call(&cpu, 0xFFF00008);
  rc_miss(&cpu, 0x5000);
  rc_import(&cpu, 0x6000, 3);
  EXPECT_EQ(calls.call_addresses, (std::vector<uint32_t>{0xFFF00008, 0x5000}));
  EXPECT_EQ(calls.lookup_misses, std::vector<uint32_t>{0x6000});
}

// A budget that a counting guard would run out of three jumps into the loop
// neither stops it nor is spent.
TEST_F(RecompRuntime, BudgetNeverStopsALoop) {
  cpu.budget = 3;
  cpu.r[1] = 10;
  rc_f_00003000(&cpu);
  EXPECT_EQ(cpu.r[0], 10u);
  EXPECT_EQ(cpu.stop_kind, 0u);
  EXPECT_EQ(cpu.budget, 3u);
}

TEST_F(RecompRuntime, CoverageOnlyBelowItsLimit) {
  cpu.r[1] = 1;
  rc_f_00003000(&cpu);
  rc_f_003ffffe(&cpu);
  rc_f_00700000(&cpu);
  EXPECT_EQ(cpu.r[7], 1u);
  EXPECT_EQ(cpu.r[8], 1u);
  const uint8_t* map = rc_cov_ptr();
  std::vector<uint32_t> marked;
  for (uint32_t i = 0; i < RC_COVERAGE_LIMIT / 2; ++i) {
    if (map[i]) marked.push_back(i);
  }
  EXPECT_EQ(marked, (std::vector<uint32_t>{0x3000 / 2, 0x3ffffe / 2}));
  EXPECT_EQ(map[0x3000 / 2], 1);
}

TEST_F(RecompRuntime, TrapFlagAndTheRenderEntry) {
  uint8_t* map = rc_cov_ptr();
  map[0x3ffffe / 2] = 2;
  rc_f_003ffffe(&cpu);
  EXPECT_EQ(cpu.r[7], 1u);
  calls.trap_answer = 1;
  rc_f_003ffffe(&cpu);
  EXPECT_EQ(cpu.r[7], 1u);
  EXPECT_EQ(map[0x3ffffe / 2], 3);
  // Guest 0 traps without its flag.
  rc_f_00000000(&cpu);
  EXPECT_EQ(cpu.r[6], 0u);
  calls.trap_answer = 0;
  rc_f_00000000(&cpu);
  EXPECT_EQ(cpu.r[6], 1u);
  EXPECT_EQ(calls.traps, (std::vector<uint32_t>{0x3ffffe, 0x3ffffe, 0, 0}));
}

// The value, read back from a volatile: the compiler cannot fold what is
// computed from it, so the helpers below run on the host's instructions.
template <typename T>
T opaque(T value) {
  volatile T held = value;
  return held;
}

TEST(RecompRuntimeHelpers, FloatCompareAndConvert) {
  auto f = [](float x) {
    uint32_t u;
    std::memcpy(&u, &x, 4);
    return u;
  };
  EXPECT_EQ(rc_fcmp_s(opaque(f(1)), opaque(f(1))), 0x60000000u);
  EXPECT_EQ(rc_fcmp_s(opaque(f(1)), opaque(f(2))), 0x80000000u);
  EXPECT_EQ(rc_fcmp_s(opaque(f(2)), opaque(f(1))), 0x20000000u);
  EXPECT_EQ(rc_fcmp_s(opaque(0x7FC00000u), opaque(f(1))), 0x30000000u);
  EXPECT_EQ(rc_fcmp_d(opaque(0x8000000000000000ull), opaque(uint64_t(0))), 0x60000000u);
  auto d = [](double x) {
    uint64_t u;
    std::memcpy(&u, &x, 8);
    return u;
  };
  // Conversions saturate at the ends of the range; a plain cast on x86 would
  // give 0x80000000 for every value past them. Folded at build time, such a
  // cast is free to give the saturated value by chance, so the inputs are
  // opaque.
  struct Conversion {
    const char* name;
    uint32_t result;
    uint32_t expected;
  };
  const Conversion conversions[] = {
      {"2.5 toward zero", rc_ftosi_s(opaque(f(2.5f)), 1), 2u},
      {"2.5 to even", rc_ftosi_s(opaque(f(2.5f)), 0), 2u},
      {"3.5 to even", rc_ftosi_s(opaque(f(3.5f)), 0), 4u},
      {"-2.7 toward zero", rc_ftosi_s(opaque(f(-2.7f)), 1), uint32_t(-2)},
      {"3e9", rc_ftosi_s(opaque(f(3e9f)), 1), 0x7FFFFFFFu},
      {"-3e9", rc_ftosi_s(opaque(f(-3e9f)), 1), 0x80000000u},
      {"single 2^31", rc_ftosi_s(opaque(0x4F000000u), 1), 0x7FFFFFFFu},
      {"single -2^31", rc_ftosi_s(opaque(0xCF000000u), 1), 0x80000000u},
      {"single 2^32", rc_ftosi_s(opaque(0x4F800000u), 1), 0x7FFFFFFFu},
      {"double 2^31", rc_ftosi_d(opaque(d(2147483648.0)), 1), 0x7FFFFFFFu},
      {"double 2^31 - 1", rc_ftosi_d(opaque(d(2147483647.0)), 1), 0x7FFFFFFFu},
      {"double -2^31", rc_ftosi_d(opaque(d(-2147483648.0)), 1), 0x80000000u},
      {"double -2^31 - 1", rc_ftosi_d(opaque(d(-2147483649.0)), 1), 0x80000000u},
      {"double 2^32", rc_ftosi_d(opaque(d(4294967296.0)), 1), 0x7FFFFFFFu},
      {"unsigned -1.5", rc_ftoui_s(opaque(f(-1.5f)), 1), 0u},
      {"unsigned 5e9", rc_ftoui_s(opaque(f(5e9f)), 1), 0xFFFFFFFFu},
      {"unsigned single 2^32", rc_ftoui_s(opaque(0x4F800000u), 1), 0xFFFFFFFFu},
      {"unsigned double 2^32", rc_ftoui_d(opaque(d(4294967296.0)), 1), 0xFFFFFFFFu},
      {"unsigned double 2^31", rc_ftoui_d(opaque(d(2147483648.0)), 1), 0x80000000u},
      {"NaN", rc_ftosi_s(opaque(0x7FC00000u), 1), 0u},
  };
  for (const Conversion& c : conversions) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, c.expected);
  }
  // A signalling NaN wins over a quiet one, quieted; an invalid operation gives the default NaN.
  EXPECT_EQ(rc_fadd_s(opaque(0x7FC00002u), opaque(0x7F800001u)), 0x7FC00001u);
  EXPECT_EQ(rc_fsub_s(opaque(0x7F800000u), opaque(0x7F800000u)), 0x7FC00000u);
  EXPECT_EQ(rc_nadd_s(opaque(0x00000001u), opaque(0u)), 0u);
  EXPECT_EQ(rc_nmul_s(opaque(0x7F800001u), opaque(f(1))), 0x7FC00000u);
  EXPECT_EQ(rc_fneg_s(opaque(0x7FC00000u)), 0xFFC00000u);
  EXPECT_EQ(rc_stod(opaque(f(1))), 0x3FF0000000000000ull);
  EXPECT_EQ(rc_dtos(opaque(0x3FF0000000000000ull)), f(1));
}

// Operands where the ARM rules and the host's differ or come close: NaNs of
// both kinds and signs with payloads, infinities, zeros, subnormals, the
// largest values and values that overflow or underflow when combined.
const uint32_t SPECIAL_S[] = {
    0x7FC00000, 0xFFC00000, 0x7FC12345, 0xFFE00001, 0x7F800001, 0xFF800001, 0x7FA00000, 0xFFBFFFFF,
    0x7F800000, 0xFF800000, 0x00000000, 0x80000000, 0x00000001, 0x80000001, 0x007FFFFF, 0x807FFFFF,
    0x00800000, 0x80800000, 0x7F7FFFFF, 0xFF7FFFFF, 0x7F000000, 0x3F800000, 0xBF800000, 0x3F800001,
    0x40490FDB, 0x1F800000, 0x5F800000, 0x00400000,
};
const uint64_t SPECIAL_D[] = {
    0x7FF8000000000000, 0xFFF8000000000000, 0x7FF8000000012345, 0xFFFC000000000001, 0x7FF0000000000001,
    0xFFF0000000000001, 0x7FF4000000000000, 0xFFF7FFFFFFFFFFFF, 0x7FF0000000000000, 0xFFF0000000000000,
    0x0000000000000000, 0x8000000000000000, 0x0000000000000001, 0x8000000000000001, 0x000FFFFFFFFFFFFF,
    0x800FFFFFFFFFFFFF, 0x0010000000000000, 0x8010000000000000, 0x7FEFFFFFFFFFFFFF, 0xFFEFFFFFFFFFFFFF,
    0x7FE0000000000000, 0x3FF0000000000000, 0xBFF0000000000000, 0x3FF0000000000001, 0x400921FB54442D18,
    0x1FF0000000000000, 0x5FF0000000000000, 0x0008000000000000,
};

struct Random {
  uint64_t state;
  uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  // Mostly plain bit patterns; one in four gets the exponent of a NaN or an
  // infinity, one in eight a zero exponent, so special operands meet ordinary ones.
  uint32_t single() {
    uint32_t bits = uint32_t(next());
    switch (next() & 7) {
      case 0: case 1: return bits | 0x7F800000u;
      case 2: return bits & 0x807FFFFFu;
      default: return bits;
    }
  }
  uint64_t dbl() {
    uint64_t bits = next();
    switch (next() & 7) {
      case 0: case 1: return bits | 0x7FF0000000000000ull;
      case 2: return bits & 0x800FFFFFFFFFFFFFull;
      default: return bits;
    }
  }
};

constexpr int RANDOM_PAIRS = 200000;

// The inline helpers do the host operation and leave NaN results to the
// exact path; on every operand pair both must give the same bits.
TEST(RecompRuntimeHelpers, InlineFloatPathsMatchTheExactOnes) {
  for (uint32_t k = 0; k < float_paths_len; ++k) {
    const FloatPaths& op = float_paths[k];
    SCOPED_TRACE(op.name);
    int failures = 0;
    for (uint32_t a : SPECIAL_S) {
      for (uint32_t b : SPECIAL_S) {
        const uint32_t fast = op.inline_s(a, b), exact = op.exact_s(a, b);
        if (fast != exact && ++failures <= 5) ADD_FAILURE() << std::hex << a << " " << b << ": " << fast << " " << exact;
      }
    }
    for (uint64_t a : SPECIAL_D) {
      for (uint64_t b : SPECIAL_D) {
        const uint64_t fast = op.inline_d(a, b), exact = op.exact_d(a, b);
        if (fast != exact && ++failures <= 5) ADD_FAILURE() << std::hex << a << " " << b << ": " << fast << " " << exact;
      }
    }
    Random random{0x9E3779B97F4A7C15ull + k};
    for (int i = 0; i < RANDOM_PAIRS; ++i) {
      const uint32_t a = random.single(), b = random.single();
      const uint32_t fast = op.inline_s(a, b), exact = op.exact_s(a, b);
      if (fast != exact && ++failures <= 5) ADD_FAILURE() << std::hex << a << " " << b << ": " << fast << " " << exact;
      const uint64_t x = random.dbl(), y = random.dbl();
      const uint64_t fast_d = op.inline_d(x, y), exact_d = op.exact_d(x, y);
      if (fast_d != exact_d && ++failures <= 5) {
        ADD_FAILURE() << std::hex << x << " " << y << ": " << fast_d << " " << exact_d;
      }
    }
  }
}

// ARM AddWithCarry by its definition: the unsigned and the signed sums in
// 64 bits, the carry and the overflow where they leave 32 bits.
struct AddResult {
  uint32_t res, n, z, c, v;
  bool operator==(const AddResult&) const = default;
};

AddResult add_with_carry(uint32_t a, uint32_t b, uint32_t carry) {
  const uint64_t unsigned_sum = uint64_t(a) + b + carry;
  const int64_t signed_sum = int64_t(int32_t(a)) + int32_t(b) + carry;
  const uint32_t res = uint32_t(unsigned_sum);
  return {res, res >> 31, res == 0, unsigned_sum >> 32 ? 1u : 0u, signed_sum != int32_t(res) ? 1u : 0u};
}

std::ostream& operator<<(std::ostream& out, const AddResult& r) {
  return out << std::hex << r.res << " nzcv " << r.n << r.z << r.c << r.v;
}

// Every pair of the edges of both ranges, added, subtracted and added with
// either carry in; each path must give the result and all four flags.
TEST(RecompRuntimeHelpers, AddWithCarryOnTheEdges) {
  const uint32_t edges[] = {0,           1,           2,           0x7FFFFFFEu, 0x7FFFFFFFu, 0x80000000u,
                            0x80000001u, 0xFFFFFFFEu, 0xFFFFFFFFu, 0x12345678u, 0xEDCBA988u};
  auto flags = [](const Cpu& c, uint32_t res) { return AddResult{res, c.n, c.z, c.c, c.v}; };
  for (uint32_t a : edges) {
    for (uint32_t b : edges) {
      SCOPED_TRACE(::testing::Message() << std::hex << a << " " << b);
      Cpu c{};
      EXPECT_EQ(flags(c, add_paths_adds(&c, a, b)), add_with_carry(a, b, 0)) << "adds";
      EXPECT_EQ(flags(c, add_paths_subs(&c, a, b)), add_with_carry(a, ~b, 1)) << "subs";
      for (uint32_t carry : {0u, 1u}) {
        c.c = carry;
        EXPECT_EQ(flags(c, add_paths_adcs(&c, a, b)), add_with_carry(a, b, carry)) << "adcs " << carry;
      }
    }
  }
}

// The ARM answers themselves, where the host's differ.
TEST(RecompRuntimeHelpers, FloatNanRules) {
  const FloatPaths& add = float_paths[0];
  const FloatPaths& sub = float_paths[1];
  const FloatPaths& mul = float_paths[2];
  const FloatPaths& div = float_paths[3];
  struct Case {
    const char* name;
    uint32_t got;
    uint32_t expected;
  };
  const Case cases[] = {
      {"the first quiet NaN wins", add.inline_s(0x7FC00001, 0xFFC00002), 0x7FC00001},
      {"a signalling NaN wins over a quiet one, quieted", add.inline_s(0x7FC00001, 0xFF800002), 0xFFC00002},
      {"a signalling first operand", mul.inline_s(0x7F800003, 0x3F800000), 0x7FC00003},
      {"inf - inf gives the default NaN", sub.inline_s(0x7F800000, 0x7F800000), 0x7FC00000},
      {"0 / 0 gives the default NaN", div.inline_s(0x80000000, 0), 0x7FC00000},
      {"inf * 0 gives the default NaN", mul.inline_s(0xFF800000, 0), 0x7FC00000},
      {"overflow rounds to infinity", add.inline_s(0x7F7FFFFF, 0x7F7FFFFF), 0x7F800000},
      {"a subnormal result stays", mul.inline_s(0x00800000, 0x3F000000), 0x00400000},
      {"VMLA with a NaN product", inline_vmla_s(0x3F800000, 0x7F800000, 0), 0x7FC00000},
      {"VMLA rounds twice", inline_vmla_s(0xBF800000, 0x3F800001, 0x3F7FFFFF), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.expected);
  }
  EXPECT_EQ(add.inline_d(0x7FF8000000000001, 0xFFF0000000000002), 0xFFF8000000000002u);
  EXPECT_EQ(sub.inline_d(0xFFF0000000000000, 0xFFF0000000000000), 0x7FF8000000000000u);
  EXPECT_EQ(inline_vmla_d(0, 0x7FF0000000000005, 0x3FF0000000000000), 0x7FF8000000000005u);
}

}  // namespace
}  // namespace zuk::test
