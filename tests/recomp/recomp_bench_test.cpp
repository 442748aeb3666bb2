// Translated ARM integer instructions against Unicorn, family by family.
//
// Left out on purpose (the translator does not model them, or ARM leaves the
// result open):
// - STREX without a preceding LDREX: the translator's STREX always succeeds
//   (no other guest code runs in between), Unicorn's fails without a monitor;
//   the bench runs LDREX/STREX pairs only.
// - The Q flag of SMLA<x><y> and MSR: not modelled; only NZCV are compared.
// - MRS reads the mode bits as user mode; Unicorn runs in user mode to match.
// - Writes to r15 other than the returns (MOV pc, lr; LDR pc; LDM with pc):
//   refused, and covered by the refusal tables.
// - Words ARM calls UNPREDICTABLE: loads and stores with writeback into their
//   own base, LDRD/STRD with a base or index in the pair, long multiplies with
//   RdHi = RdLo, STM with writeback of a base that is in the list but not its
//   lowest register, LDM with writeback of a base in the list, and writes of
//   r15 by MOVW, CLZ, the extends and the other misc forms.
// - Hints other than NOP: WFE and WFI wait in Unicorn; all translate to a comment.
// - PLI (immediate): the dispatcher sends it to the NEON refusal.
// - Stores relative to pc: they would write into the code under test.

#include <algorithm>
#include <bit>
#include <cstdint>

#include <gtest/gtest.h>

#include "recomp/bench.h"

namespace zuk::test {
namespace {

uint32_t cond_of(BenchRng& rng) { return rng.below(15); }

uint32_t reg(BenchRng& rng) { return rng.below(15); }

// A register other than those given, r0-r14.
uint32_t reg_except(BenchRng& rng, std::initializer_list<uint32_t> taken) {
  for (;;) {
    uint32_t r = reg(rng);
    if (std::find(taken.begin(), taken.end(), r) == taken.end()) return r;
  }
}

uint32_t data_base(BenchRng& rng, uint32_t align = 1) {
  return (BENCH_DATA_MIDDLE - 0x1000 + rng.below(0x2000)) & ~(align - 1);
}

// <op>{S}{cond} Rd, Rn, <one of the three shifter forms>
uint32_t data_processing_word(BenchRng& rng, BenchState& s) {
  uint32_t op = rng.below(16);
  // TST, TEQ, CMP and CMN exist only with S; without it they are other instructions.
  uint32_t sbit = (op >= 8 && op <= 11) ? 1 : rng.below(2);
  bool tests = op >= 8 && op <= 11, moves = (op & 0b1101) == 0b1101;
  // Unicorn refuses words whose should-be-zero Rd (tests) or Rn (moves) is not zero.
  uint32_t word = cond_of(rng) << 28 | op << 21 | sbit << 20 | (tests ? 0 : reg(rng)) << 12;
  uint32_t rn = moves ? 0 : rng.below(16);
  switch (rng.below(3)) {
    case 0:
      return word | 1u << 25 | rn << 16 | rng.below(16) << 8 | (rng.flip() ? rng.below(256) : rng.below(4));
    case 1:
      return word | rn << 16 | rng.below(32) << 7 | rng.below(4) << 5 | rng.below(16);
    default: {
      // Not r14: a case may start with a return through it.
      uint32_t rs = reg_except(rng, {14});
      s.r[rs] = rng.shift_amount();
      return word | (rn == 15 ? 0 : rn) << 16 | rs << 8 | rng.below(4) << 5 | 1u << 4 | reg(rng);
    }
  }
}

// A register value that the shift scales to an offset below 0x1000.
uint32_t small_index(BenchRng& rng, BenchState& s, uint32_t type, uint32_t amount, uint32_t limit) {
  uint32_t o = rng.below(limit);
  switch (type) {
    case 0:
      return o >> amount;
    case 1:
    case 2:
      return amount == 0 ? rng.u32() : (o << amount) | (rng.u32() & ((1u << amount) - 1));
    default:
      if (amount == 0) {
        s.c = 0;
        return o << 1;
      }
      return std::rotl(o, int(amount));
  }
}

// LDR/STR{B}{cond} Rd, [Rn, #+-imm12 | +-Rm, <shift>]{!} and post-indexed
BenchCase load_store_case(BenchRng& rng) {
  BenchCase c;
  c.start = rng.state();
  BenchState& s = c.start;
  uint32_t cond = cond_of(rng);
  bool load = rng.flip(), byte = rng.flip(), reg_offset = rng.flip();
  bool pre = rng.flip(), up = rng.flip(), w = rng.flip();
  bool writeback = !pre || w;
  uint32_t rn = reg(rng), rd = rng.below(16);
  if (load && !writeback && rng.chance(5)) rn = 15;
  if (rd == 15 && (byte || (load && rn == 15))) rd = 0;
  if (writeback && rd == rn) rd = reg_except(rng, {rn});
  uint32_t word =
      cond << 28 | 1u << 26 | pre << 24 | up << 23 | byte << 22 | w << 21 | load << 20 | rn << 16 | rd << 12;
  if (load && rd == 15) {
    // A return or a computed jump: the loaded word leads to BENCH_RETURN.
    if (!pre) word &= ~(1u << 21);
    uint32_t imm = rng.below(0x400) & ~3u;
    if (rng.chance(3)) {
      rn = 13;
      pre = false;
      up = true;
      imm = 4;
      word = cond << 28 | 0x049DF004u;
    } else {
      word = (word & ~0xFFFu) | imm;
    }
    uint32_t base = data_base(rng, 4);
    s.r[rn] = base;
    uint32_t ea = pre ? (up ? base + imm : base - imm) : base;
    c.memory.push_back({ea, BENCH_RETURN});
    // MOV lr, pc before it makes the load a call.
    if (rn != 14 && rng.flip()) c.words.push_back(cond << 28 | 0x01A0E00Fu);
    c.words.push_back(word);
    return c;
  }
  if (rn != 15) s.r[rn] = data_base(rng);
  if (reg_offset) {
    uint32_t rm = reg_except(rng, {rn});
    if (writeback && rm == rd) rm = reg_except(rng, {rn, rd});
    uint32_t type = rng.below(4), amount = rng.below(32);
    s.r[rm] = small_index(rng, s, type, amount, rn == 15 ? 0x800 : 0x1000);
    word |= 1u << 25 | amount << 7 | type << 5 | rm;
  } else {
    word |= rng.below(rn == 15 ? 0x800 : 0x1000);
  }
  c.words.push_back(word);
  return c;
}

// LDRH, LDRSB, LDRSH, LDRD, STRH, STRD{cond} Rd, [Rn, #+-imm8 | +-Rm]{!} and post-indexed
BenchCase extra_load_store_case(BenchRng& rng) {
  BenchCase c;
  c.start = rng.state();
  BenchState& s = c.start;
  uint32_t sh = 1 + rng.below(3);
  bool load = rng.flip(), imm = rng.flip(), pre = rng.flip(), up = rng.flip(), w = rng.flip();
  bool dual = !load && sh != 1;
  if (dual && !pre) w = false;
  bool writeback = !pre || w;
  uint32_t rn = reg(rng);
  if (load && !writeback && rng.chance(5)) rn = 15;
  uint32_t rd = dual ? 2 * rng.below(7) : reg(rng);
  while (writeback && (rd == rn || (dual && rd + 1 == rn))) rd = dual ? 2 * rng.below(7) : reg(rng);
  uint32_t align = dual ? 4 : 1;
  if (rn != 15) s.r[rn] = data_base(rng, align);
  uint32_t word = cond_of(rng) << 28 | pre << 24 | up << 23 | imm << 22 | w << 21 | load << 20 | rn << 16 | rd << 12 |
                  1u << 7 | sh << 5 | 1u << 4;
  if (imm) {
    uint32_t offset = rng.below(256) & ~(align - 1);
    word |= (offset >> 4) << 8 | (offset & 0xF);
  } else {
    uint32_t rm = reg_except(rng, {rn, rd, dual ? rd + 1 : rd});
    s.r[rm] = rng.below(0x800) & ~(align - 1);
    if (rng.flip()) s.r[rm] = 0u - s.r[rm];
    word |= rm;
  }
  c.words.push_back(word);
  return c;
}

// LDM/STM{IA,IB,DA,DB}{cond} Rn{!}, {reglist}
BenchCase load_store_multiple_case(BenchRng& rng) {
  BenchCase c;
  c.start = rng.state();
  uint32_t cond = cond_of(rng);
  bool load = rng.flip(), pre = rng.flip(), up = rng.flip(), w = rng.flip();
  uint32_t rn = reg(rng);
  uint32_t list = rng.u32() & 0xFFFF;
  if (rng.flip()) list &= rng.u32();
  if (w && (list >> rn & 1) && (load || (list & ((1u << rn) - 1)))) list &= ~(1u << rn);
  if (list == 0) list = 1u << reg_except(rng, {rn});
  uint32_t n = uint32_t(std::popcount(list));
  uint32_t base = data_base(rng, 4);
  c.start.r[rn] = base;
  if (load && (list >> 15 & 1)) {
    uint32_t start = up ? base + (pre ? 4 : 0) : base - (pre ? 4 * n : 4 * n - 4);
    c.memory.push_back({start + 4 * (n - 1), BENCH_RETURN});
  }
  c.words.push_back(cond << 28 | 1u << 27 | pre << 24 | up << 23 | w << 21 | load << 20 | rn << 16 | list);
  return c;
}

// MUL, MLA, MLS, UMULL, UMLAL, SMULL, SMLAL, SMUL<x><y>, SMLA<x><y>, SMMUL, SMMLA, SMMLS
uint32_t multiply_word(BenchRng& rng) {
  uint32_t cond = cond_of(rng) << 28, s = rng.below(2) << 20;
  uint32_t rd = reg(rng), rn = reg(rng), rs = reg(rng), rm = reg(rng);
  switch (rng.below(7)) {
    case 0:
      return cond | s | rd << 16 | rs << 8 | 0x90 | rm;
    case 1:
      return cond | 0x00200090 | s | rd << 16 | rn << 12 | rs << 8 | rm;
    case 2:
      return cond | 0x00600090 | rd << 16 | rn << 12 | rs << 8 | rm;
    case 3: {
      uint32_t lo = reg_except(rng, {rd});
      return cond | 0x00800090 | rng.below(4) << 21 | s | rd << 16 | lo << 12 | rs << 8 | rm;
    }
    case 4:
      return cond | 0x01000080 | rd << 16 | rn << 12 | rs << 8 | rng.below(4) << 5 | rm;
    case 5:
      return cond | 0x01600080 | rd << 16 | rs << 8 | rng.below(4) << 5 | rm;
    default: {
      // SMMUL is SMMLA with Ra = 15.
      uint32_t ra = rng.chance(3) ? 15 : rn;
      uint32_t sub = ra == 15 ? 0 : rng.below(2);
      return cond | 0x07500010 | rd << 16 | ra << 12 | rs << 8 | sub * 0xC0 | rng.below(2) << 5 | rm;
    }
  }
}

// The miscellaneous and media words of the dispatcher itself.
void misc_words(BenchRng& rng, BenchCase& c) {
  uint32_t cond = cond_of(rng) << 28;
  uint32_t rd = reg(rng), rm = reg(rng), rn = reg(rng);
  uint32_t form = rng.below(12);
  // The exclusive pair comes first, before any word can overwrite its base.
  if (form == 4 && !c.words.empty()) form = 1;
  switch (form) {
    case 0: {
      uint32_t imm = rng.u32() & 0xFFFF;
      c.words.push_back(cond | (rng.flip() ? 0x03400000 : 0x03000000) | (imm >> 12) << 16 | rd << 12 | (imm & 0xFFF));
      return;
    }
    case 1:
      c.words.push_back(cond | 0x016F0F10 | rd << 12 | rm);
      return;
    case 2:
      c.words.push_back(cond | 0x010F0000 | rd << 12);
      return;
    case 3:
      c.words.push_back(cond | 0x0128F000 | rm);
      return;
    case 4: {
      // LDREX Rt, [Rn]; STREX Rd, Rm, [Rn]
      uint32_t base = reg(rng);
      c.start.r[base] = data_base(rng, 4);
      uint32_t rt = reg_except(rng, {base});
      uint32_t status = reg_except(rng, {base, rm});
      c.words.push_back(cond | 0x01900F9F | base << 16 | rt << 12);
      c.words.push_back(cond | 0x01800F90 | base << 16 | status << 12 | rm);
      return;
    }
    case 5: {
      static constexpr uint32_t OPS[] = {0, 2, 3, 4, 6, 7};
      uint32_t n = rng.chance(2) ? 15 : rn;
      c.words.push_back(cond | 0x06800070 | OPS[rng.below(6)] << 20 | n << 16 | rd << 12 | rng.below(4) << 10 | rm);
      return;
    }
    case 6: {
      uint32_t lsb = rng.below(32), widthm1 = rng.below(32 - lsb);
      c.words.push_back(cond | 0x07A00050 | rng.below(2) << 22 | widthm1 << 16 | rd << 12 | lsb << 7 | rm);
      return;
    }
    case 7: {
      uint32_t lsb = rng.below(32), msb = lsb + rng.below(32 - lsb);
      uint32_t source = rng.chance(3) ? 15 : rm;
      c.words.push_back(cond | 0x07C00010 | msb << 16 | rd << 12 | lsb << 7 | source);
      return;
    }
    case 8: {
      static constexpr uint32_t REVS[] = {0x06BF0F30, 0x06BF0FB0, 0x06FF0FB0};
      c.words.push_back(cond | REVS[rng.below(3)] | rd << 12 | rm);
      return;
    }
    case 9:
      c.words.push_back(cond | 0x0320F000);
      return;
    case 10: {
      static constexpr uint32_t BARRIERS[] = {0xF57FF040, 0xF57FF050, 0xF57FF060};
      c.words.push_back(BARRIERS[rng.below(3)] | 0xF);
      return;
    }
    default:
      c.words.push_back(0xF550F000 | rng.below(2) << 23 | rn << 16 | rng.below(0x1000));
      return;
  }
}

// Cases of one to three words that `add` appends, each from a fresh state.
template <typename Add>
BenchFamily family(const char* name, uint64_t seed, int count, Add add) {
  BenchFamily f{name, seed, false, {}};
  BenchRng rng(seed);
  for (int i = 0; i < count; ++i) {
    BenchCase c;
    c.start = rng.state();
    uint32_t words = 1 + rng.below(3);
    while (c.words.size() < words) add(rng, c);
    if (c.words.size() > 6) c.words.resize(6);
    f.cases.push_back(std::move(c));
  }
  return f;
}

TEST(RecompBench, DataProcessing) {
  run_bench(family("data_processing", 0xD0D0, 3000, [](BenchRng& rng, BenchCase& c) {
    // MOV pc, lr ends a case as a return.
    if (c.words.empty() && rng.chance(40)) {
      c.start.r[14] = BENCH_RETURN;
      c.words.push_back(cond_of(rng) << 28 | 0x01A0F00E);
      return;
    }
    c.words.push_back(data_processing_word(rng, c.start));
  }));
}

TEST(RecompBench, LoadStore) {
  BenchFamily f{"load_store", 0x1D57, false, {}};
  BenchRng rng(f.seed);
  while (f.cases.size() < 2500) {
    BenchCase c = load_store_case(rng);
    if (!c.words.empty()) f.cases.push_back(std::move(c));
  }
  run_bench(f);
}

TEST(RecompBench, ExtraLoadStore) {
  BenchFamily f{"extra_load_store", 0xE715, false, {}};
  BenchRng rng(f.seed);
  for (int i = 0; i < 2000; ++i) f.cases.push_back(extra_load_store_case(rng));
  run_bench(f);
}

TEST(RecompBench, LoadStoreMultiple) {
  BenchFamily f{"load_store_multiple", 0x17A5, false, {}};
  BenchRng rng(f.seed);
  for (int i = 0; i < 2000; ++i) f.cases.push_back(load_store_multiple_case(rng));
  run_bench(f);
}

TEST(RecompBench, Multiply) {
  run_bench(
      family("multiply", 0x3A11, 2000, [](BenchRng& rng, BenchCase& c) { c.words.push_back(multiply_word(rng)); }));
}

TEST(RecompBench, MiscAndMedia) {
  run_bench(family("misc", 0x3157, 2000, [](BenchRng& rng, BenchCase& c) { misc_words(rng, c); }));
}

}  // namespace
}  // namespace zuk::test
