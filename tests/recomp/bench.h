#pragma once

// The differential bench of the translator: cases of guest code are
// translated, compiled with the real runtime support code into one shared
// object per family and run, and the same bytes run in Unicorn from the same
// start state; registers, flags and guest memory must agree.

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <map>
#include <vector>

#include "rc_cpu.h"

namespace zuk::test {

// Guest layout of every bench run.
constexpr uint32_t BENCH_RETURN = 0x0000F000;  // a page holding `b .`: where every case ends
constexpr uint32_t BENCH_CODE = 0x00010000;    // code region, with a margin before the first case
constexpr uint32_t BENCH_CODE_MARGIN = 0x2000;
constexpr uint32_t BENCH_CASE_STRIDE = 0x20;  // room for 7 words and the branch to BENCH_RETURN
constexpr uint32_t BENCH_DATA = 0x00100000;   // random bytes, refilled for every case
constexpr uint32_t BENCH_DATA_SIZE = 0x10000;
// The middle of the data region: bases near it reach every offset the cases use.
constexpr uint32_t BENCH_DATA_MIDDLE = BENCH_DATA + BENCH_DATA_SIZE / 2;

struct BenchState {
  std::array<uint32_t, 15> r{};  // r0-r14
  uint32_t n = 0, z = 0, c = 0, v = 0;
  std::array<uint32_t, 64> ext{};
  uint32_t fpscr = 0;
};

struct BenchCase {
  std::vector<uint32_t> words;  // ARM words, run from the case's address
  // The words hold Thumb code (the lower halfword first), run from the case's
  // address | 1; the case then ends in a B.W to BENCH_RETURN.
  bool thumb = false;
  BenchState start;
  // Guest words stored over the random data before the run.
  std::vector<std::pair<uint32_t, uint32_t>> memory;
};

// Guest code beside the cases, in [BENCH_LIBRARY, BENCH_LIBRARY + BENCH_LIBRARY_SIZE),
// below the first case.
constexpr uint32_t BENCH_LIBRARY = BENCH_CODE;
constexpr uint32_t BENCH_LIBRARY_SIZE = BENCH_CODE_MARGIN;

// A function the cases call, translated like them.
struct BenchFunction {
  uint32_t addr = 0;
  std::vector<uint32_t> words;
  bool thumb = false;  // as in BenchCase
};

// An import stub: Unicorn runs its words; the translated side reaches it
// through rc_import, and the bench's lookup-miss callback runs `serve`.
struct BenchImport {
  uint32_t addr = 0;
  std::string name;  // as the image lists it, with the leading underscore
  std::vector<uint32_t> words;
  void (*serve)(Cpu* c) = nullptr;
};

struct BenchFamily {
  std::string name;
  uint64_t seed = 0;
  bool compare_vfp = false;
  std::vector<BenchCase> cases;
  // The FPSCR bits compared when compare_vfp is set.
  uint32_t fpscr_mask = 0xFFFFFFFFu;
  std::vector<BenchFunction> functions{};
  std::vector<BenchImport> imports{};
  // Table-dispatching branch address to its case targets.
  std::map<uint32_t, std::vector<uint32_t>> switch_tables{};
};

// The guest address of case `index`.
constexpr uint32_t bench_case_addr(size_t index) {
  return BENCH_CODE + BENCH_CODE_MARGIN + uint32_t(index) * BENCH_CASE_STRIDE;
}

// Runs every case both ways and reports each disagreement, and each case the
// translator refuses, as a test failure with the words, their disassembly,
// the start state, a marked diff and the generated C.
void run_bench(const BenchFamily& family);

// Random operands biased toward the values where instructions differ.
class BenchRng {
 public:
  explicit BenchRng(uint64_t seed) : engine_(seed) {}
  uint32_t u32() { return uint32_t(engine_()); }
  uint32_t below(uint32_t n) { return uint32_t(engine_() % n); }
  bool chance(uint32_t one_in) { return below(one_in) == 0; }
  bool flip() { return below(2) == 1; }
  // 0, 1, -1, the sign-bit edges, small values, single bits or anything.
  uint32_t value();
  // A register-shift amount: mostly 0-40, sometimes any low byte or any word.
  uint32_t shift_amount();
  BenchState state();

 private:
  std::mt19937_64 engine_;
};

}  // namespace zuk::test
