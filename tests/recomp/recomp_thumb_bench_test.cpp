// Translated Thumb and Thumb-2 code against Unicorn: 16-bit and 32-bit forms
// inside and outside IT blocks, modified immediates, table branches.
//
// Left out on purpose:
// - Encodings Thumb calls UNPREDICTABLE: sp or pc as an operand of the 32-bit
//   data, multiply and extend forms; writeback into a base that is also loaded
//   or stored; LDM/STM.W with fewer than two registers; CMP of two low
//   registers in the high-register form; REV and CLZ whose two Rm fields differ.
// - Writes to pc other than returns (BX lr, MOV pc, lr, POP {pc}): refused,
//   and covered by the refusal tables.
// - The Q and GE flags (SSAT, SMLA<x><y> overflow): not modelled; only NZCV
//   are compared.
// - MRS Rd, APSR: it reads no mode bits, where Unicorn reads user mode.
// - Barriers inside IT blocks: Unicorn loses the IT state after ISB.
// - WFE and WFI wait in Unicorn, and YIELD ends its run: only NOP is run.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/bench.h"

namespace zuk::test {
namespace {

constexpr uint16_t NOP = 0xBF00;

uint32_t data_base(BenchRng& rng, uint32_t align = 4) {
  return (BENCH_DATA_MIDDLE - 0x1000 + rng.below(0x2000)) & ~(align - 1);
}

constexpr uint32_t LOW_REGS = 0x00FF;
// r0-r12: the registers every 32-bit form may name. lr stays the return
// address of the cases that return through it.
constexpr uint32_t ANY_REGS = 0x1FFF;

uint32_t mask_of(std::initializer_list<uint32_t> regs) {
  uint32_t mask = 0;
  for (uint32_t r : regs) mask |= 1u << r;
  return mask;
}

// A case under construction: halfwords and the start state they need.
struct ThumbBuilder {
  BenchCase c;
  std::vector<uint16_t> code;
  // Registers an instruction of the case names; a base register is one
  // that none names before it, so it still points into the data.
  uint32_t named = 0;

  void put16(uint32_t hw) { code.push_back(uint16_t(hw)); }
  void put32(uint32_t x) {
    code.push_back(uint16_t(x >> 16));
    code.push_back(uint16_t(x));
  }
  uint32_t pick(BenchRng& rng, uint32_t pool) {
    uint32_t r = 0;
    for (uint32_t k = rng.below(uint32_t(std::popcount(pool))) + 1; k > 0; ++r) {
      if (pool >> r & 1) --k;
    }
    named |= 1u << (r - 1);
    return r - 1;
  }
  uint32_t low(BenchRng& rng) { return pick(rng, LOW_REGS); }
  uint32_t any(BenchRng& rng) { return pick(rng, ANY_REGS); }
  uint32_t low_except(BenchRng& rng, std::initializer_list<uint32_t> taken) {
    return pick(rng, LOW_REGS & ~mask_of(taken));
  }
  uint32_t any_except(BenchRng& rng, std::initializer_list<uint32_t> taken) {
    return pick(rng, ANY_REGS & ~mask_of(taken));
  }
  void names(uint32_t list) { named |= list; }
  // A register no earlier instruction names, for a value the case sets.
  std::optional<uint32_t> fresh(BenchRng& rng, uint32_t pool) {
    pool &= ~named;
    if (pool == 0) return std::nullopt;
    return pick(rng, pool);
  }
  // The same, pointing into the data region.
  std::optional<uint32_t> base(BenchRng& rng, uint32_t pool, uint32_t align = 4) {
    auto r = fresh(rng, pool);
    if (r) c.start.r[*r] = data_base(rng, align);
    return r;
  }

  BenchCase finish() {
    if (code.size() % 2) code.push_back(NOP);
    c.thumb = true;
    for (size_t i = 0; i < code.size(); i += 2) c.words.push_back(code[i] | uint32_t(code[i + 1]) << 16);
    return std::move(c);
  }
};

// One 16-bit instruction that is allowed anywhere, IT blocks included.
void thumb16_plain(BenchRng& rng, ThumbBuilder& b) {
  uint32_t rd = b.low(rng), rn = b.low(rng), rm = b.low(rng);
  switch (rng.below(17)) {
    case 0:
      b.put16(rng.below(3) << 11 | rng.below(32) << 6 | rm << 3 | rd);
      return;
    case 1:
      b.put16(0x1800 | rng.below(4) << 9 | rm << 6 | rn << 3 | rd);
      return;
    case 2:
      b.put16(0x2000 | rng.below(4) << 11 | rd << 8 | rng.below(256));
      return;
    case 3:
    case 4:
      b.put16(0x4000 | rng.below(16) << 6 | rm << 3 | rd);
      return;
    case 5: {
      // ADD, CMP, MOV with high registers; pc only as an ADD or MOV source.
      uint32_t op = rng.below(3);
      uint32_t hd = b.any(rng), hm = rng.chance(6) && op != 1 ? 15 : b.any(rng);
      if (op == 1 && hd < 8 && hm < 8) hd = 8 + rng.below(5);
      b.put16(0x4400 | op << 8 | (hd >> 3) << 7 | hm << 3 | (hd & 7));
      return;
    }
    case 6: {
      auto base = b.base(rng, LOW_REGS), index = b.fresh(rng, LOW_REGS);
      if (!base || !index) return b.put16(NOP);
      b.c.start.r[*index] = 4 * rng.below(0x80);
      b.put16(0x5000 | rng.below(8) << 9 | *index << 6 | *base << 3 | b.low(rng));
      return;
    }
    case 7: {
      auto base = b.base(rng, LOW_REGS);
      if (!base) return b.put16(NOP);
      uint32_t form = rng.below(3);
      uint32_t top = form == 0 ? 0x6000 : form == 1 ? 0x7000 : 0x8000;
      b.put16(top | rng.below(2) << 11 | rng.below(32) << 6 | *base << 3 | b.low(rng));
      return;
    }
    case 8:
      b.put16(0x9000 | rng.below(2) << 11 | b.low(rng) << 8 | rng.below(256));
      return;
    case 9:
      b.put16(0xA000 | rng.below(2) << 11 | rd << 8 | rng.below(256));
      return;
    case 10:
      b.put16(0xB000 | rng.below(2) << 7 | rng.below(32));
      return;
    case 11:
      b.put16(0xB200 | rng.below(4) << 6 | rm << 3 | rd);
      return;
    case 12: {
      static constexpr uint32_t OPS[3] = {0, 1, 3};
      b.put16(0xBA00 | OPS[rng.below(3)] << 6 | rm << 3 | rd);
      return;
    }
    case 13:
      b.put16(0xB400 | rng.below(2) << 8 | (rng.below(255) + 1));
      return;
    case 14: {
      uint32_t list = rng.below(255) + 1;
      b.names(list);
      b.put16(0xBC00 | list);
      return;
    }
    case 15: {
      auto base = b.base(rng, LOW_REGS);
      if (!base) return b.put16(NOP);
      bool load = rng.flip();
      uint32_t list = (rng.below(255) + 1);
      if (!load) list &= ~(1u << *base);
      if (list == 0) list = 1u << b.low_except(rng, {*base});
      b.names(list);
      b.put16(0xC000 | load << 11 | *base << 8 | list);
      return;
    }
    default:
      b.put16(NOP);
      return;
  }
}

uint32_t modified_immediate_fields(BenchRng& rng) {
  // i:imm3:imm8 spread over the two halfwords
  uint32_t imm12 = rng.below(0x1000);
  return (imm12 >> 11) << 26 | ((imm12 >> 8) & 7) << 12 | (imm12 & 0xFF);
}

// One 32-bit instruction; in an IT block, one that is allowed there alone.
void thumb32_plain(BenchRng& rng, ThumbBuilder& b, bool in_it = false) {
  static constexpr uint32_t DP_OPS[10] = {0, 1, 2, 3, 4, 8, 10, 11, 13, 14};
  uint32_t rd = b.any(rng), rn = b.any(rng), rm = b.any(rng);
  uint32_t form = rng.below(16);
  // The exclusive pair is two instructions, and a STREX whose LDREX did not run fails.
  if (in_it && form == 13) form = 0;
  switch (form) {
    case 0:
    case 1:
    case 2: {
      // <op>{S}.W Rd, Rn, #const and the shifted-register forms
      uint32_t op = DP_OPS[rng.below(10)];
      uint32_t s = rng.flip();
      bool has_test = op == 0 || op == 4 || op == 8 || op == 13;
      if (has_test && s && rng.chance(3)) rd = 15;
      if ((op == 2 || op == 3) && rng.chance(3)) rn = 15;
      uint32_t x = op << 21 | s << 20 | rn << 16 | rd << 8;
      if (rng.flip()) {
        b.put32(0xF0000000 | x | modified_immediate_fields(rng));
      } else {
        b.put32(0xEA000000 | x | rng.below(8) << 12 | rng.below(4) << 6 | rng.below(4) << 4 | rm);
      }
      return;
    }
    case 3: {
      // ADDW, SUBW (ADR.W from pc), MOVW, MOVT
      static constexpr uint32_t OPS[4] = {0, 10, 4, 12};
      uint32_t op = OPS[rng.below(4)];
      if (op == 4 || op == 12) rn = rng.below(16);
      if ((op == 0 || op == 10) && rng.chance(3)) rn = 15;
      b.put32(0xF2000000 | op << 20 | rn << 16 | rd << 8 | modified_immediate_fields(rng));
      return;
    }
    case 4: {
      // SBFX, UBFX, BFI, BFC
      uint32_t lsb = rng.below(32);
      uint32_t op = rng.below(3);
      uint32_t w = op == 2 ? lsb + rng.below(32 - lsb) : rng.below(32 - lsb);
      if (op == 2 && rng.chance(3)) rn = 15;
      uint32_t opcode = op == 0 ? 20 : op == 1 ? 28 : 22;
      b.put32(0xF2000000 | opcode << 20 | rn << 16 | (lsb >> 2) << 12 | rd << 8 | (lsb & 3) << 6 | w);
      return;
    }
    case 5:
    case 6: {
      // LDR{B,H,SB,SH}/STR{B,H}.W in every addressing form
      uint32_t size = rng.below(3);
      bool load = rng.flip();
      uint32_t sign = load && size != 2 ? rng.below(2) : 0;
      uint32_t form_of_address = rng.below(4);
      if (form_of_address == 0 && !load) form_of_address = 3;
      auto base = form_of_address == 0 ? std::optional<uint32_t>(15) : b.base(rng, ANY_REGS, 1);
      auto index = form_of_address == 3 ? b.fresh(rng, ANY_REGS) : std::optional<uint32_t>(0);
      if (!base || !index) return b.put32(0xF3AF8000);
      uint32_t rt = b.any_except(rng, {*base});
      uint32_t x = 0xF8000000 | sign << 24 | size << 21 | load << 20 | *base << 16 | rt << 12;
      switch (form_of_address) {
        case 0:
          // literal: the bench image holds random words around the cases
          b.put32(x | rng.below(2) << 23 | rng.below(0x1000));
          return;
        case 1:
          b.put32(x | 1u << 23 | rng.below(0x1000));
          return;
        case 2: {
          uint32_t puw = 4 + rng.below(4);
          if (rng.chance(3)) puw = rng.below(2) << 1 | 1;  // post-indexed
          b.put32(x | 0x800 | puw << 8 | rng.below(256));
          return;
        }
        default:
          b.c.start.r[*index] = rng.below(0x100);
          b.put32(x | rng.below(4) << 4 | *index);
          return;
      }
    }
    case 7: {
      // LDRD/STRD
      bool load = rng.flip();
      uint32_t p = rng.below(2), w = p ? rng.below(2) : 1;
      if (load && p && !w && rng.chance(4)) {
        uint32_t rt = b.any(rng), rt2 = b.any_except(rng, {rt});
        b.put32(0xE8500000 | p << 24 | rng.below(2) << 23 | 15u << 16 | rt << 12 | rt2 << 8 | rng.below(256));
        return;
      }
      auto base = b.base(rng, ANY_REGS);
      if (!base) return b.put32(0xF3AF8000);
      uint32_t rt = b.any_except(rng, {*base}), rt2 = b.any_except(rng, {rt, *base});
      b.put32(0xE8400000 | p << 24 | rng.below(2) << 23 | w << 21 | load << 20 | *base << 16 | rt << 12 | rt2 << 8 |
              rng.below(256));
      return;
    }
    case 8: {
      // LDM/STM{IA,DB}.W
      bool load = rng.flip(), w = rng.flip();
      auto base = b.base(rng, ANY_REGS);
      if (!base) return b.put32(0xF3AF8000);
      uint32_t list = rng.u32() & ANY_REGS;
      if (w) list &= ~(1u << *base);
      while (std::popcount(list) < 2) list |= 1u << b.any_except(rng, {w ? *base : 16u});
      b.names(list);
      uint32_t mode = rng.flip() ? 0xE8800000 : 0xE9000000;
      b.put32(mode | w << 21 | load << 20 | *base << 16 | list);
      return;
    }
    case 9: {
      // MUL, MLA, MLS, SMUL<x><y>, SMLA<x><y>, SMMUL, SMMLA, SMMLS, long multiplies
      uint32_t ra = rng.chance(3) ? 15 : b.any(rng);
      switch (rng.below(4)) {
        case 0:
          b.put32(0xFB000000 | rn << 16 | ra << 12 | rd << 8 | (ra == 15 ? 0 : rng.below(2)) << 4 | rm);
          return;
        case 1:
          b.put32(0xFB100000 | rn << 16 | ra << 12 | rd << 8 | rng.below(4) << 4 | rm);
          return;
        case 2: {
          uint32_t op = ra == 15 ? 5 : 5 + rng.below(2);
          b.put32(0xFB000000 | op << 20 | rn << 16 | ra << 12 | rd << 8 | rng.below(2) << 4 | rm);
          return;
        }
        default: {
          static constexpr uint32_t OPS[4] = {0, 2, 4, 6};
          uint32_t lo = b.any(rng), hi = b.any_except(rng, {lo});
          b.put32(0xFB800000 | OPS[rng.below(4)] << 20 | rn << 16 | lo << 12 | hi << 8 | rm);
          return;
        }
      }
    }
    case 10:
      // LSL, LSR, ASR, ROR{S}.W by register, mostly by a chosen amount
      if (auto amount = b.fresh(rng, ANY_REGS)) {
        rm = *amount;
        b.c.start.r[rm] = rng.shift_amount();
      }
      b.put32(0xFA00F000 | rng.below(4) << 21 | rng.below(2) << 20 | rn << 16 | rd << 8 | rm);
      return;
    case 11: {
      // the extends, with and without the added register
      if (rng.flip()) rn = 15;
      b.put32(0xFA00F080 | rng.below(6) << 20 | rn << 16 | rd << 8 | rng.below(4) << 4 | rm);
      return;
    }
    case 12: {
      // REV, REV16, REVSH, CLZ name Rm twice
      static constexpr uint32_t FORMS[4] = {0x00100000, 0x00100010, 0x00100030, 0x00300000};
      b.put32(0xFA80F080 | FORMS[rng.below(4)] | rm << 16 | rd << 8 | rm);
      return;
    }
    case 13: {
      // LDREX then STREX on one base
      auto base = b.base(rng, ANY_REGS);
      if (!base) return b.put32(0xF3AF8000);
      uint32_t rt = b.any_except(rng, {*base}), status = b.any_except(rng, {*base, rm});
      uint32_t imm = rng.below(64);
      b.put32(0xE8500F00 | *base << 16 | rt << 12 | imm);
      b.put32(0xE8400000 | *base << 16 | rm << 12 | status << 8 | imm);
      return;
    }
    case 14: {
      // NOP.W, then the barriers, which Unicorn runs only outside IT blocks
      static constexpr uint32_t WORDS[5] = {0xF3AF8000, 0xF3BF8F4F, 0xF3BF8F5F, 0xF3BF8F6F, 0xF3BF8F2F};
      b.put32(WORDS[in_it ? 0 : rng.below(5)]);
      return;
    }
    default:
      b.put32(0xF3808800 | rn << 16);
      return;
  }
}

// An IT block of one to four instructions; firstcond AL has no else slots.
void it_block(BenchRng& rng, ThumbBuilder& b) {
  uint32_t firstcond = rng.below(15);
  uint32_t count = 1 + rng.below(4);
  uint32_t mask = 1u << (4 - count);
  for (uint32_t i = 1; i < count; ++i) {
    uint32_t slot = firstcond == 14 ? 0 : (firstcond & 1) ^ rng.below(2);
    mask |= slot << (4 - i);
  }
  b.put16(0xBF00 | firstcond << 4 | mask);
  for (uint32_t i = 0; i < count; ++i) {
    if (i + 1 == count && rng.chance(8)) {
      // A return as the last slot
      b.c.start.r[14] = BENCH_RETURN;
      b.put16(0x4770);
    } else if (rng.flip()) {
      thumb16_plain(rng, b);
    } else {
      thumb32_plain(rng, b, true);
    }
  }
}

// Forward branches over the next halfword to an instruction of the case;
// they never sit in an IT block.
void skip_branch(BenchRng& rng, ThumbBuilder& b) {
  switch (rng.below(4)) {
    case 0:
      b.put16(0xB100 | rng.below(2) << 11 | b.low(rng));
      break;
    case 1:
      b.put16(0xD000 | rng.below(14) << 8);
      break;
    case 2:
      b.put16(0xE000);
      break;
    default:
      b.put32(0xF0008000 | rng.below(14) << 22);
      break;
  }
  thumb16_plain(rng, b);
  b.put16(NOP);
}

template <typename Add>
BenchFamily thumb_family(const char* name, uint64_t seed, int count, Add add) {
  BenchFamily f{name, seed, false, {}};
  BenchRng rng(seed);
  for (int i = 0; i < count; ++i) {
    ThumbBuilder b;
    b.c.start = rng.state();
    b.c.start.r[13] = data_base(rng, 8);
    // Room for the B.W that ends every case.
    size_t limit = BENCH_CASE_STRIDE / 2 - 2;
    uint32_t pieces = 1 + rng.below(3);
    for (uint32_t k = 0; k < pieces; ++k) {
      ThumbBuilder attempt = b;
      add(rng, attempt);
      if (attempt.code.size() <= limit) b = std::move(attempt);
    }
    if (b.code.empty()) b.put16(NOP);
    if (rng.chance(12) && b.code.size() < limit) {
      // The case returns by itself.
      b.c.start.r[14] = BENCH_RETURN | rng.below(2);
      b.put16(rng.flip() ? 0x4770 : 0x46F7);
    }
    f.cases.push_back(b.finish());
  }
  return f;
}

TEST(RecompThumbBench, SixteenBit) {
  run_bench(thumb_family("thumb16", 0x7416, 3000, [](BenchRng& rng, ThumbBuilder& b) {
    if (rng.chance(8)) {
      skip_branch(rng, b);
    } else {
      thumb16_plain(rng, b);
    }
  }));
}

TEST(RecompThumbBench, ThirtyTwoBit) {
  run_bench(thumb_family("thumb32", 0x7432, 3000, [](BenchRng& rng, ThumbBuilder& b) { thumb32_plain(rng, b); }));
}

TEST(RecompThumbBench, ItBlocks) {
  run_bench(thumb_family("thumb_it", 0x7117, 3000, [](BenchRng& rng, ThumbBuilder& b) {
    if (rng.flip()) {
      it_block(rng, b);
    } else if (rng.flip()) {
      thumb16_plain(rng, b);
    } else {
      thumb32_plain(rng, b);
    }
  }));
}

// TBB [pc, Rm] and TBH [pc, Rm, LSL #1] over cases that each add to r0 and
// fall into the next: every index is run once.
TEST(RecompThumbBench, TableBranches) {
  BenchFamily f{"thumb_table", 0x7BB7, false, {}};
  BenchRng rng(f.seed);
  for (bool halfwords : {false, true}) {
    uint32_t n = halfwords ? 6 : 8;
    for (uint32_t index = 0; index < n; ++index) {
      uint32_t addr = bench_case_addr(f.cases.size());
      ThumbBuilder b;
      b.c.start = rng.state();
      uint32_t rm = 1 + rng.below(7);
      b.c.start.r[rm] = index;
      b.put32(halfwords ? 0xE8DFF010 | rm : 0xE8DFF000 | rm);
      uint32_t table = halfwords ? 2 * n : n;
      uint32_t first_case = 4 + table;
      std::vector<uint32_t> targets;
      std::vector<uint8_t> bytes;
      for (uint32_t k = 0; k < n; ++k) {
        uint32_t offset = (first_case + 2 * k - 4) / 2;
        targets.push_back(addr + first_case + 2 * k);
        bytes.push_back(uint8_t(offset));
        if (halfwords) bytes.push_back(0);
      }
      for (size_t k = 0; k < bytes.size(); k += 2) b.put16(bytes[k] | bytes[k + 1] << 8);
      for (uint32_t k = 0; k < n; ++k) b.put16(0x3000 | (k + 1));  // adds r0, #k+1
      f.switch_tables[addr] = targets;
      f.cases.push_back(b.finish());
    }
  }
  run_bench(f);
}

// BL or BLX (to ARM code) from a Thumb address, as hw1 << 16 | hw2.
uint32_t thumb_call(uint32_t from, uint32_t to, bool to_arm) {
  uint32_t base = to_arm ? (from + 4) & ~3u : from + 4;
  uint32_t off = ((to - base) >> 1) & 0xFFFFFFu;
  uint32_t s = off >> 23, j1 = 1 ^ ((off >> 22) & 1) ^ s, j2 = 1 ^ ((off >> 21) & 1) ^ s;
  uint32_t hw1 = 0xF000u | s << 10 | ((off >> 11) & 0x3FFu);
  uint32_t hw2 = (to_arm ? 0xC000u : 0xD000u) | j1 << 13 | j2 << 11 | (off & (to_arm ? 0x7FEu : 0x7FFu));
  return hw1 << 16 | hw2;
}

// Calls between ARM and Thumb code: BL, BLX to the other state by immediate
// and by register, and a tail call by BX, each way.
TEST(RecompThumbBench, Interworking) {
  constexpr uint32_t ARM_CALLEE = BENCH_LIBRARY + 0x100;
  constexpr uint32_t THUMB_CALLEE = BENCH_LIBRARY + 0x200;
  BenchFamily f{"interworking", 0x1A7E, false, {}};
  // add r0, r0, r1; bx lr  and  subs r0, r0, r1; bx lr
  f.functions = {{ARM_CALLEE, {0xE0800001, 0xE12FFF1E}, false}, {THUMB_CALLEE, {0x47701A40}, true}};
  BenchRng rng(f.seed);
  for (int i = 0; i < 600; ++i) {
    uint32_t addr = bench_case_addr(f.cases.size());
    uint32_t form = rng.below(7);
    ThumbBuilder b;
    b.c.start = rng.state();
    b.c.start.r[13] = data_base(rng, 8);
    if (form >= 5) {
      // ARM: BL to ARM, BLX to Thumb by immediate, BLX to Thumb by register
      BenchCase c;
      c.start = b.c.start;
      uint32_t choice = rng.below(3);
      if (choice == 0) {
        c.words.push_back(0xEB000000 | (((ARM_CALLEE - (addr + 8)) >> 2) & 0xFFFFFF));
      } else if (choice == 1) {
        uint32_t off = THUMB_CALLEE - (addr + 8);
        c.words.push_back(0xFA000000 | ((off >> 1) & 1) << 24 | ((off >> 2) & 0xFFFFFF));
      } else {
        uint32_t rm = 2 + rng.below(11);
        c.start.r[rm] = THUMB_CALLEE | 1;
        c.words.push_back(0xE12FFF30 | rm);
      }
      c.words.push_back(0xE0811000);  // add r1, r1, r0: the result of the call in a second register
      f.cases.push_back(std::move(c));
      continue;
    }
    // Thumb: an instruction, the call, an instruction
    thumb16_plain(rng, b);
    uint32_t at = addr + 2 * uint32_t(b.code.size());
    switch (form) {
      case 0:
        b.put32(thumb_call(at, THUMB_CALLEE, false));
        break;
      case 1:
        b.put32(thumb_call(at, ARM_CALLEE, true));
        break;
      case 2:
      case 3: {
        auto rm = b.fresh(rng, ANY_REGS & ~0x3u);
        if (!rm) rm = 12;
        b.c.start.r[*rm] = form == 2 ? ARM_CALLEE : THUMB_CALLEE | 1;
        b.put16(0x4780 | *rm << 3);
        break;
      }
      default: {
        // BX Rm leaves the case through the callee, which returns to BENCH_RETURN.
        auto rm = b.fresh(rng, 0x1F00);
        if (!rm) rm = 12;
        b.c.start.r[*rm] = rng.flip() ? ARM_CALLEE : THUMB_CALLEE | 1;
        b.c.start.r[14] = BENCH_RETURN;
        b.put16(0x4700 | *rm << 3);
        f.cases.push_back(b.finish());
        continue;
      }
    }
    b.put16(0x4408);  // add r0, r1
    f.cases.push_back(b.finish());
  }
  run_bench(f);
}

}  // namespace
}  // namespace zuk::test
