// Branches, calls, switches and returns against Unicorn: cases call, jump to
// and return through a library of translated functions and import stubs
// that the bench serves through the runtime's callbacks.
//
// Left out on purpose:
// - Branches that leave the guest code the bench knows (random targets): both
//   sides would run unrelated bytes. Every target here is a case, a library
//   function, a stub or BENCH_RETURN.
// - A return or tail call after a call in the same case without restoring lr:
//   the guest would return into the case itself; the cases order their pieces
//   as compiled code does.
// - Switches without a table under a condition, and table switches whose index
//   runs past the table: the translator refuses the first and goes on with the
//   next instruction for the second, where the guest jumps to whatever follows
//   the table. Indices stay within the table or take the compare's default.
// - BLX pc, ADD pc, pc, pc and the other unpredictable forms, refused and
//   covered by the refusal tables.
// - Thumb functions as callees: the Thumb translator has its own bench; the
//   Thumb stub covers the switch of state on BLX and on BX to an odd address.

#include <bit>
#include <cstdint>
#include <initializer_list>

#include <gtest/gtest.h>

#include "recomp/bench.h"

namespace zuk::test {
namespace {

constexpr uint32_t AL = 14;

uint32_t branch(uint32_t cond, bool link, uint32_t from, uint32_t to) {
  return cond << 28 | 0x0A000000u | uint32_t(link) << 24 | (((to - from - 8) >> 2) & 0x00FFFFFFu);
}

uint32_t blx_imm(uint32_t from, uint32_t to) {
  uint32_t offset = to - from - 8;
  return 0xFA000000u | (offset & 2) << 23 | ((offset >> 2) & 0x00FFFFFFu);
}

constexpr uint32_t BX_LR = 0xE12FFF1E;

// The library.
constexpr uint32_t H_ADD = BENCH_LIBRARY + 0x000;
constexpr uint32_t H_FLAGS = BENCH_LIBRARY + 0x010;
constexpr uint32_t H_NEST = BENCH_LIBRARY + 0x020;
constexpr uint32_t H_CONDRET = BENCH_LIBRARY + 0x040;
constexpr uint32_t H_TAIL = BENCH_LIBRARY + 0x050;
constexpr uint32_t H_LOOP = BENCH_LIBRARY + 0x060;
constexpr uint32_t H_ABORTS = BENCH_LIBRARY + 0x080;
constexpr uint32_t H_SWITCH_LDR = BENCH_LIBRARY + 0x0A0;
constexpr uint32_t H_SWITCH_ADD = BENCH_LIBRARY + 0x0E0;
constexpr uint32_t H_COMPUTED = BENCH_LIBRARY + 0x120;
constexpr uint32_t H_HAND_LINK = BENCH_LIBRARY + 0x160;
constexpr uint32_t H_SKIP = BENCH_LIBRARY + 0x180;
constexpr uint32_t H_AFTER = BENCH_LIBRARY + 0x198;
constexpr uint32_t STUB_MIX = BENCH_LIBRARY + 0x200;
constexpr uint32_t STUB_ABORT = BENCH_LIBRARY + 0x210;
constexpr uint32_t STUB_THROW = BENCH_LIBRARY + 0x220;
constexpr uint32_t STUB_THUMB = BENCH_LIBRARY + 0x232;  // Thumb code at a halfword

// Every call target a case may pick.
constexpr uint32_t CALLEES[] = {H_ADD,       H_FLAGS,  H_NEST,       H_CONDRET,    H_TAIL,
                                H_LOOP,      H_ABORTS, H_SWITCH_LDR, H_SWITCH_ADD, H_COMPUTED,
                                H_HAND_LINK, H_SKIP,   STUB_MIX,     STUB_ABORT,   STUB_THROW};

// The stop a never-returning import leaves, as the runtime's exit does.
constexpr uint32_t STOP_EXIT = 9;

void serve_mix(Cpu* c) { c->r[0] = (c->r[0] ^ std::rotr(c->r[1], 7)) + 0x55; }
void serve_abort(Cpu* c) {
  c->r[0] = 0xAB;
  c->stop_kind = STOP_EXIT;
}
void serve_throw(Cpu* c) {
  c->r[0] = 0xCD;
  c->stop_kind = STOP_EXIT;
}
void serve_thumb(Cpu* c) { c->r[0] += c->r[1]; }

void add_library(BenchFamily& f) {
  auto fn = [&](uint32_t addr, std::vector<uint32_t> words) { f.functions.push_back({addr, std::move(words)}); };
  // add r0, r0, r1; bx lr
  fn(H_ADD, {0xE0800001, BX_LR});
  // adds r1, r1, r2; movs r2, r2, lsr #1; bx lr
  fn(H_FLAGS, {0xE0911002, 0xE1B020A2, BX_LR});
  // push {r4, lr}; mov r4, r0; bl H_ADD; add r0, r0, r4; bl _bench_mix; pop {r4, pc}
  fn(H_NEST, {0xE92D4010, 0xE1A04000, branch(AL, true, H_NEST + 8, H_ADD), 0xE0800004,
              branch(AL, true, H_NEST + 16, STUB_MIX), 0xE8BD8010});
  // cmp r0, r1; bxhi lr; sub r0, r1, r0; bx lr
  fn(H_CONDRET, {0xE1500001, 0x812FFF1E, 0xE0410000, BX_LR});
  // add r1, r1, #7; b H_ADD
  fn(H_TAIL, {0xE2811007, branch(AL, false, H_TAIL + 4, H_ADD)});
  // and r2, r1, #15; 1: add r0, r0, #3; subs r2, r2, #1; bpl 1b; bx lr
  fn(H_LOOP, {0xE201200F, 0xE2800003, 0xE2522001, branch(5, false, H_LOOP + 12, H_LOOP + 4), BX_LR});
  // push {lr}; tst r0, #1; blne _abort; add r0, r0, #1; pop {pc}
  fn(H_ABORTS, {0xE52DE004, 0xE3100001, branch(1, true, H_ABORTS + 8, STUB_ABORT), 0xE2800001, 0xE49DF004});
  // cmp r0, #3; ldrls pc, [pc, r0, lsl #2]; b 4f; .word 1f, 2f, H_ADD, 1f
  // 1: add r0, r0, #100; eor r1, r1, r0; 2: sub r1, r1, #1; 4: add r0, r0, r1; bx lr
  fn(H_SWITCH_LDR,
     {0xE3500003, 0x979FF100, branch(AL, false, H_SWITCH_LDR + 8, H_SWITCH_LDR + 0x28), H_SWITCH_LDR + 0x1C,
      H_SWITCH_LDR + 0x24, H_ADD, H_SWITCH_LDR + 0x1C, 0xE2800064, 0xE0211000, 0xE2411001, 0xE0800001, BX_LR});
  f.switch_tables[H_SWITCH_LDR + 4] = {H_SWITCH_LDR + 0x1C, H_SWITCH_LDR + 0x24, H_ADD, H_SWITCH_LDR + 0x1C};
  // cmp r0, #4; addls pc, pc, r0, lsl #2; b 9f; b 8f; b H_FLAGS; bx lr; add r0, r0, #5;
  // orr r0, r0, #8; b <entry>; 8: add r1, r1, #1; 9: eor r0, r0, r1; bx lr
  constexpr uint32_t S = H_SWITCH_ADD;
  fn(S, {0xE3500004, 0x908FF100, branch(AL, false, S + 8, S + 0x28), branch(AL, false, S + 0xC, S + 0x24),
         branch(AL, false, S + 0x10, H_FLAGS), BX_LR, 0xE2800005, 0xE3800008, branch(AL, false, S + 0x20, S),
         0xE2811001, 0xE0200001, BX_LR});
  f.switch_tables[S + 4] = {S + 0xC, S + 0x10, S + 0x14, S + 0x18, S + 0x1C};
  // and r0, r0, #3; add pc, pc, r0, lsl #3; nop; then four cases of two words:
  // add r1, r1, #1; bx lr | add r1, r1, #2; bx lr | add r1, r1, #3; b H_ADD | mov r1, #0; bx lr
  constexpr uint32_t C = H_COMPUTED;
  fn(C, {0xE2000003, 0xE08FF180, 0xE1A00000, 0xE2811001, BX_LR, 0xE2811002, BX_LR, 0xE2811003,
         branch(AL, false, C + 0x20, H_ADD), 0xE3A01000, BX_LR});
  // push {r4, lr}; movw r3, #0; movt r3, #1; mov lr, pc; bx r3; add r0, r0, #1; pop {r4, pc}
  fn(H_HAND_LINK,
     {0xE92D4010, 0xE3003000 | (H_ADD & 0xFFF) | (H_ADD & 0xF000) << 4,
      0xE3403000 | (H_ADD >> 16 & 0xFFF) | (H_ADD >> 28) << 16, 0xE1A0E00F, 0xE12FFF13, 0xE2800001, 0xE8BD8010});
  // push {lr}; movw r3, #0; movt r3, #1; add lr, pc, #4; bx r3; mov r0, #0 (skipped: H_ADD
  // returns past it, into H_AFTER)
  fn(H_SKIP, {0xE52DE004, 0xE3003000 | (H_ADD & 0xFFF) | (H_ADD & 0xF000) << 4,
              0xE3403000 | (H_ADD >> 16 & 0xFFF) | (H_ADD >> 28) << 16, 0xE28FE004, 0xE12FFF13, 0xE3A00000});
  // add r0, r0, #0x40; pop {pc}
  fn(H_AFTER, {0xE2800040, 0xE49DF004});

  // eor r0, r0, r1, ror #7; add r0, r0, #0x55; bx lr
  f.imports.push_back({STUB_MIX, "_bench_mix", {0xE02003E1, 0xE2800055, BX_LR}, serve_mix});
  // mov r0, #0xab; b BENCH_RETURN
  f.imports.push_back(
      {STUB_ABORT, "_abort", {0xE3A000AB, branch(AL, false, STUB_ABORT + 4, BENCH_RETURN)}, serve_abort});
  f.imports.push_back({STUB_THROW,
                       "__ZSt20__throw_length_errorPKc",
                       {0xE3A000CD, branch(AL, false, STUB_THROW + 4, BENCH_RETURN)},
                       serve_throw});
  // Thumb: add r0, r1; bx lr
  f.imports.push_back({STUB_THUMB, "_bench_thumb", {0x47704408}, serve_thumb});
}

uint32_t cond_of(BenchRng& rng) { return rng.below(15); }

uint32_t callee(BenchRng& rng) { return CALLEES[rng.below(std::size(CALLEES))]; }

// A data-processing word on r0-r2 that sets the flags the branches test.
uint32_t dp_word(BenchRng& rng) {
  uint32_t rd = rng.below(3), rn = rng.below(3), rm = rng.below(3);
  switch (rng.below(5)) {
    case 0:
      return 0xE0900000 | rn << 16 | rd << 12 | rm;  // adds
    case 1:
      return 0xE1500000 | rn << 16 | rm;  // cmp
    case 2:
      return 0xE2500000 | rn << 16 | rd << 12 | rng.below(4);  // subs #imm
    case 3:
      return 0xE0200000 | rn << 16 | rd << 12 | rm;  // eor
    default:
      return 0xE3A00000 | rd << 12 | rng.below(8);  // mov #imm
  }
}

// One case of the generic kind: pieces in the order compiled code has them,
// returns and tail calls (which need the caller's lr) only before any call.
class CaseBuilder {
 public:
  CaseBuilder(BenchRng& rng, uint32_t addr) : rng_(rng), addr_(addr) {}

  uint32_t here() const { return addr_ + 4 * uint32_t(words.size()); }
  size_t room() const { return 7 - words.size(); }

  void call() {
    called_ = true;
    words.push_back(branch(cond_of(rng_), true, here(), callee(rng_)));
  }
  void tail_call() {
    if (called_) return call();
    words.push_back(branch(cond_of(rng_), false, here(), callee(rng_)));
  }
  void ret() {
    if (called_) return dp();
    words.push_back((cond_of(rng_) << 28) | 0x012FFF1E);
  }
  void dp() { words.push_back(dp_word(rng_)); }
  void blx_thumb() {
    called_ = true;
    words.push_back(blx_imm(here(), STUB_THUMB));
  }
  // r3 holds the callee of the register forms.
  void blx_reg() {
    called_ = true;
    words.push_back((cond_of(rng_) << 28) | 0x012FFF33);
  }
  void bx_reg() {
    if (called_) return blx_reg();
    words.push_back((cond_of(rng_) << 28) | 0x012FFF13);
  }
  // mov<c> lr, pc or add<c> lr, pc, #0; bx<c> r3
  void hand_made_call() {
    if (room() < 2) return dp();
    called_ = true;
    uint32_t cond = cond_of(rng_) << 28;
    words.push_back(cond | (rng_.flip() ? 0x01A0E00F : 0x028FE000));
    words.push_back(cond | 0x012FFF13);
  }
  // b<c> over the next word
  void skip() {
    if (room() < 2) return dp();
    words.push_back(branch(cond_of(rng_), false, here(), here() + 8));
    dp();
  }

  std::vector<uint32_t> words;

 private:
  BenchRng& rng_;
  uint32_t addr_;
  bool called_ = false;
};

// The start state every case shares: returns go to BENCH_RETURN, the stack
// lies in the data, r3 holds something to call, and r0 often picks a case of
// the library's switches.
BenchState start_state(BenchRng& rng) {
  BenchState s = rng.state();
  if (rng.flip()) s.r[0] = rng.below(8);
  s.r[13] = BENCH_DATA_MIDDLE;
  s.r[14] = BENCH_RETURN;
  switch (rng.below(4)) {
    case 0:
      s.r[3] = STUB_THUMB | 1;
      break;
    default:
      s.r[3] = callee(rng);
      break;
  }
  return s;
}

BenchCase generic_case(BenchRng& rng, uint32_t addr) {
  BenchCase c;
  c.start = start_state(rng);
  CaseBuilder b(rng, addr);
  uint32_t pieces = 1 + rng.below(5);
  for (uint32_t i = 0; i < pieces && b.room() > 0; ++i) {
    switch (rng.below(10)) {
      case 0:
      case 1:
        b.dp();
        break;
      case 2:
        b.call();
        break;
      case 3:
        b.tail_call();
        break;
      case 4:
        b.ret();
        break;
      case 5:
        b.blx_thumb();
        break;
      case 6:
        b.blx_reg();
        break;
      case 7:
        b.bx_reg();
        break;
      case 8:
        b.hand_made_call();
        break;
      default:
        b.skip();
        break;
    }
  }
  c.words = std::move(b.words);
  return c;
}

// mov r2, #n; 1: add r1, r1, r0; subs r2, r2, #1; bne 1b; or a loop back to the entry:
// 1: add r1, r1, #3; subs r4, r4, #1; bgt 1b
BenchCase loop_case(BenchRng& rng, uint32_t addr) {
  BenchCase c;
  c.start = start_state(rng);
  if (rng.flip()) {
    c.words = {0xE3A02000 | (1 + rng.below(12)), 0xE0811000, 0xE2522001, branch(1, false, addr + 12, addr + 4)};
  } else {
    c.start.r[4] = 1 + rng.below(6);
    c.words = {0xE2811003, 0xE2544001, branch(12, false, addr + 8, addr)};
  }
  CaseBuilder b(rng, addr + 4 * uint32_t(c.words.size()));
  if (rng.flip()) b.call();
  c.words.insert(c.words.end(), b.words.begin(), b.words.end());
  return c;
}

// Switch slots: entering at a slot runs it and every later one, so a return
// or tail call may not follow a call.
std::vector<uint32_t> slots(BenchRng& rng, uint32_t first, size_t count) {
  CaseBuilder b(rng, first);
  while (b.words.size() < count) {
    switch (rng.below(5)) {
      case 0:
        b.words.push_back(0xE2811000 | (1u << b.words.size()));  // add r1, r1, #(1 << slot)
        break;
      case 1:
        b.call();
        break;
      case 2:
        b.tail_call();
        break;
      case 3:
        b.ret();
        break;
      default:
        b.dp();
        break;
    }
  }
  return b.words;
}

// cmp r0, #3; addls pc, pc, r0, lsl #2; b<default>; four slots; r0 from 0 to 5.
BenchCase add_switch_case(BenchRng& rng, uint32_t addr, BenchFamily& f) {
  BenchCase c;
  c.start = start_state(rng);
  c.start.r[0] = rng.below(6);
  c.words = {0xE3500003, 0x908FF100, branch(AL, false, addr + 8, callee(rng))};
  auto s = slots(rng, addr + 12, 4);
  c.words.insert(c.words.end(), s.begin(), s.end());
  f.switch_tables[addr + 4] = {addr + 12, addr + 16, addr + 20, addr + 24};
  return c;
}

// add pc, pc, r0, lsl #2 with a table and no guard: r0 stays inside it.
BenchCase add_switch_always_case(BenchRng& rng, uint32_t addr, BenchFamily& f) {
  BenchCase c;
  c.start = start_state(rng);
  c.start.r[0] = rng.below(5);
  c.words = {0xE08FF100, branch(AL, false, addr + 4, callee(rng))};
  auto s = slots(rng, addr + 8, 5);
  c.words.insert(c.words.end(), s.begin(), s.end());
  f.switch_tables[addr] = {addr + 8, addr + 12, addr + 16, addr + 20, addr + 24};
  return c;
}

// cmp r0, #2; ldrls pc, [pc, r0, lsl #2]; b<default>; three table words; add r1, r1, #1.
BenchCase ldr_switch_case(BenchRng& rng, uint32_t addr, BenchFamily& f) {
  BenchCase c;
  c.start = start_state(rng);
  c.start.r[0] = rng.below(5);
  std::vector<uint32_t> targets;
  for (int i = 0; i < 3; ++i) targets.push_back(rng.flip() ? addr + 24 : callee(rng));
  c.words = {0xE3500002, 0x979FF100, branch(AL, false, addr + 8, callee(rng))};
  c.words.insert(c.words.end(), targets.begin(), targets.end());
  c.words.push_back(0xE2811001);
  f.switch_tables[addr + 4] = targets;
  return c;
}

// add pc, pc, r0, lsl #s without a table, r0 landing on a word of the case or
// on its end.
BenchCase computed_switch_case(BenchRng& rng, uint32_t addr) {
  BenchCase c;
  c.start = start_state(rng);
  uint32_t s = rng.below(5);
  uint32_t step = s < 3 ? 4 : 1u << s;
  // Offsets from addr + 8 up to the end, addr + 28.
  uint32_t offset = step * rng.below(20 / step + 1);
  c.start.r[0] = offset >> s;
  c.words = {0xE08FF000 | s << 7, 0xE1A00000};
  auto w = slots(rng, addr + 8, 5);
  c.words.insert(c.words.end(), w.begin(), w.end());
  return c;
}

TEST(RecompBench, BranchesCallsAndSwitches) {
  BenchFamily f{"branch", 0xB4A7C1, false, {}};
  add_library(f);
  BenchRng rng(f.seed);
  for (size_t i = 0; i < 1500; ++i) {
    uint32_t addr = bench_case_addr(i);
    switch (rng.below(8)) {
      case 0:
        f.cases.push_back(loop_case(rng, addr));
        break;
      case 1:
        f.cases.push_back(add_switch_case(rng, addr, f));
        break;
      case 2:
        f.cases.push_back(add_switch_always_case(rng, addr, f));
        break;
      case 3:
        f.cases.push_back(ldr_switch_case(rng, addr, f));
        break;
      case 4:
        f.cases.push_back(computed_switch_case(rng, addr));
        break;
      default:
        f.cases.push_back(generic_case(rng, addr));
        break;
    }
  }
  run_bench(f);
}

}  // namespace
}  // namespace zuk::test
