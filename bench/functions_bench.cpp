// Runs the functions command on generated libraries with a given amount of
// __text: ARM and Thumb functions with prologues, calls in both modes,
// literal pools and switch tables, and a __data section of words that point
// into the code (at starts, after a return and into the middle). Prints the
// time of each run; peak memory comes from running it under /usr/bin/time -v.
//
//   zuk-functions-bench [MiB ...]   (default: 1 2 4 8)

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "functions/code.h"
#include "support/ipa_builder.h"
#include "support/macho_builder.h"

namespace {

using namespace zuk::test;

constexpr uint32_t TEXT_ADDR = 0x1000;
// All functions have this one size, so function f starts at TEXT_ADDR + f * 256. The parity of f
// sets its mode: even ones are ARM, odd ones Thumb.
constexpr uint32_t FUNCTION_BYTES = 256;
constexpr uint32_t DATA_POINTERS = 100000;

// The text being built, zero at first. Positions are offsets from its start, not addresses, so
// callers subtract TEXT_ADDR; values are stored little-endian and nothing checks the range.
class Code {
 public:
  explicit Code(uint32_t size) : bytes_(size) {}
  void word(uint32_t at, uint32_t value) {
    for (int k = 0; k < 4; ++k) bytes_[at + k] = uint8_t(value >> (8 * k));
  }
  void half(uint32_t at, uint32_t value) {
    bytes_[at] = uint8_t(value);
    bytes_[at + 1] = uint8_t(value >> 8);
  }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// An ARM pc reads 8 bytes ahead, and the field counts words. From 0x1010 to 0x1020 it is (0x1020 -
// 0x1018) >> 2 = 2. A backward distance wraps as unsigned, and the mask leaves its 24-bit two's
// complement: to 0x1000 it gives 0xFFFFFA, which is -6.
uint32_t arm_branch(uint32_t op, uint32_t pc, uint32_t target) {
  return op | (((target - (pc + 8)) >> 2) & 0xFFFFFF);
}

// BLX switches to Thumb, whose targets may lie on a halfword, so bit 1 of the distance goes into
// bit 24. The callers here pass function starts, multiples of 256, for which that bit is 0.
uint32_t arm_blx(uint32_t pc, uint32_t target) {
  uint32_t off = target - (pc + 8);
  return 0xFA000000 | (((off >> 1) & 1) << 24) | ((off >> 2) & 0xFFFFFF);
}

// Encodes BL, or BLX when the callee is ARM; BLX counts from the pc rounded down to a word. The
// two bits below the sign are stored inverted and xored with it, as Thumb-2 requires. A BLX at
// 0x1106 to 0x1000 has base 0x1108 and distance -0x108, which gives the halfwords 0xF7FF and
// 0xEF7C.
void thumb_call(Code& code, uint32_t pc, uint32_t target, bool to_arm) {
  uint32_t base = to_arm ? ((pc + 4) & ~3u) : pc + 4;
  uint32_t off = target - base;
  uint32_t s = (off >> 24) & 1;
  uint32_t j1 = 1 ^ ((off >> 23) & 1) ^ s;
  uint32_t j2 = 1 ^ ((off >> 22) & 1) ^ s;
  uint32_t low = to_arm ? ((off >> 1) & 0x7FE) : ((off >> 1) & 0x7FF);
  code.half(pc - TEXT_ADDR, 0xF000 | (s << 10) | ((off >> 12) & 0x3FF));
  code.half(pc - TEXT_ADDR + 2, (to_arm ? 0xC000 : 0xD000) | (j1 << 13) | (j2 << 11) | low);
}

// ARM: push; add r7; blocks of {ldr literal; call; cmp; addls pc; b; 3 x b}; pop; pool.
void arm_function(Code& code, uint32_t start, std::mt19937& random, uint32_t functions) {
  auto at = [&](uint32_t i) { return start + 4 * i; };
  auto put = [&](uint32_t i, uint32_t w) { code.word(at(i) - TEXT_ADDR, w); };
  const uint32_t words = FUNCTION_BYTES / 4;
  const uint32_t pool = words - 4;
  put(0, 0xE92D4090);
  put(1, 0xE28D7004);
  uint32_t i = 2;
  // Nine words a block plus one kept for the pop: with the pool at word 60, blocks start at words
  // 2, 11, 20, 29, 38 and 47, and words 56 to 58 are left for padding.
  for (uint32_t block = 0; i + 10 <= pool; ++block, i += 9) {
    // The load counts from its own address plus 8. In block 0 it sits at byte 8 and the pool at
    // byte 240, so the offset is 240 - 16 = 224.
    put(i, 0xE59F0000 | (at(pool + block % 4) - (at(i) + 8)));
    uint32_t callee = random() % functions;
    uint32_t target = TEXT_ADDR + callee * FUNCTION_BYTES;
    // The callee's parity is its mode, so odd callees need the switching call.
    put(i + 1, callee % 2 ? arm_blx(at(i + 1), target) : arm_branch(0xEB000000, at(i + 1), target));
    put(i + 2, 0xE3500002);
    // Adds r0 * 4 to the pc when r0 is at most 2. As the pc reads two words ahead, values 0 to 2
    // land on the branches at i + 5 to i + 7, and larger ones fall through to the default branch
    // at i + 4.
    put(i + 3, 0x908FF100);
    put(i + 4, arm_branch(0xEA000000, at(i + 4), at(i + 8)));
    for (uint32_t k = 5; k < 8; ++k) put(i + k, arm_branch(0xEA000000, at(i + k), at(i + 8)));
    put(i + 8, 0xE1A00000);
  }
  for (; i < pool; ++i) put(i, 0xE1A00000);
  // Overwrites the last padding word, so the pop stands directly before the pool.
  put(pool - 1, 0xE8BD8090);
  for (uint32_t k = 0; k < 4; ++k) put(pool + k, random());
}

// Thumb: push; add r7; blocks of {ldr literal; call; cmp; tbb; 4 bytes}; pop; pool.
void thumb_function(Code& code, uint32_t start, std::mt19937& random, uint32_t functions) {
  auto half = [&](uint32_t off, uint32_t h) { code.half(start + off - TEXT_ADDR, h); };
  const uint32_t pool = FUNCTION_BYTES - 16;
  half(0, 0xB580);
  half(2, 0xAF00);
  uint32_t off = 4;
  // Blocks take 18 bytes and must end by byte 238, where the pop goes. Thirteen fit, from byte 4
  // to byte 238 exactly, so at this function size the padding loop below writes nothing.
  for (; off + 18 <= pool - 2; off += 18) {
    uint32_t literal = pool + 4 * ((off / 18) % 4);
    // The literal's offset is relative to the function, so start is added back after the
    // word-aligned pc is subtracted; the unsigned wrap in between cancels out. For start 0x1100
    // and off 4 this is (0x11F0 - 0x1108) / 4 = 58.
    half(off, 0x4800 | ((literal - ((start + off + 4) & ~3u) + start) / 4 & 0xFF));
    uint32_t callee = random() % functions;
    thumb_call(code, start + off + 2, TEXT_ADDR + callee * FUNCTION_BYTES, callee % 2 == 0);
    half(off + 6, 0x2A03);
    half(off + 8, 0xE8DF);
    half(off + 10, 0xF002);
    // The table bytes are 2, 2, 3, 3 and count halfwords from the table itself: 2 leads to the nop
    // after it, 3 to the next block or, after the last block, to the pop.
    for (uint32_t k = 0; k < 4; ++k) code.bytes()[start + off + 12 + k - TEXT_ADDR] = uint8_t(2 + k / 2);
    half(off + 16, 0xBF00);
  }
  for (; off < pool - 2; off += 2) half(off, 0xBF00);
  half(pool - 2, 0xBD80);
  for (uint32_t k = 0; k < 4; ++k) code.word(start + pool + 4 * k - TEXT_ADDR, random());
}

// Pointers to random functions: their starts with the right Thumb bit, the
// word after the ARM pop, or a spot inside.
std::vector<uint8_t> code_pointer_words(uint32_t functions, std::mt19937& random) {
  std::vector<uint8_t> bytes(DATA_POINTERS * 4);
  for (uint32_t i = 0; i < DATA_POINTERS; ++i) {
    uint32_t f = random() % functions;
    uint32_t start = TEXT_ADDR + f * FUNCTION_BYTES;
    uint32_t target = start | (f % 2);
    // In a Thumb function, offset 0x40 is the compare right after the call of the fourth block; in
    // an ARM function, the target is the first pool word.
    if (i % 3 == 1) target = f % 2 ? start + 0x40 + 1 : start + FUNCTION_BYTES - 16;
    // Offsets 8 to 164 in whole words, without the Thumb bit even when the function is Thumb.
    if (i % 3 == 2) target = start + 4 * (2 + random() % 40);
    for (int k = 0; k < 4; ++k) bytes[4 * i + k] = uint8_t(target >> (8 * k));
  }
  return bytes;
}

std::vector<uint8_t> generated_library(uint32_t text_size) {
  const uint32_t functions = text_size / FUNCTION_BYTES;
  Code code(functions * FUNCTION_BYTES);
  // The fixed seed makes the library the same on each run for a given size. Code and data draw
  // from this one generator in turn, so an added draw changes all that follows.
  std::mt19937 random(7);
  for (uint32_t f = 0; f < functions; ++f) {
    uint32_t start = TEXT_ADDR + f * FUNCTION_BYTES;
    if (f % 2) {
      thumb_function(code, start, random, functions);
    } else {
      arm_function(code, start, random, functions);
    }
  }
  ImageBlueprint blueprint;
  blueprint.filetype = MH_DYLIB;
  blueprint.base_address = 0;
  blueprint.sections_start = TEXT_ADDR;
  Segment text{.name = "__TEXT", .maxprot = VM_PROT_READ | VM_PROT_EXECUTE, .initprot = VM_PROT_READ | VM_PROT_EXECUTE};
  Section section;
  section.sectname = "__text";
  section.flags = S_ATTR_PURE_INSTRUCTIONS | S_ATTR_SOME_INSTRUCTIONS;
  // Moves the bytes out, so all functions must be written by now.
  section.content = std::move(code.bytes());
  text.sections = {std::move(section)};
  Segment data{.name = "__DATA", .maxprot = VM_PROT_READ | VM_PROT_WRITE, .initprot = VM_PROT_READ | VM_PROT_WRITE};
  Section pointers;
  pointers.sectname = "__data";
  pointers.content = code_pointer_words(functions, random);
  data.sections = {std::move(pointers)};
  blueprint.segments = {std::move(text), std::move(data)};
  blueprint.symtab = Symtab{};
  // Section numbers count from 1 in segment order, so 1 is __text as long as that segment comes
  // first. The other functions get no symbol.
  blueprint.symtab->symbols = {Symbol{.name = "_start", .type = N_SECT | N_EXT, .sect = 1, .value = TEXT_ADDR}};
  blueprint.id_dylib = Dylib{.name = "/usr/lib/libbench.dylib"};
  return build_image(blueprint);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint32_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(uint32_t(std::stoul(argv[i])));
  if (sizes.empty()) sizes = {1, 2, 4, 8};
  auto folder = fresh_temp_folder("functions_bench");
  if (!folder) {
    fmt::print(stderr, "no temporary folder\n");
    return 1;
  }
  for (uint32_t mib : sizes) {
    auto bytes = generated_library(mib << 20);
    auto path = write_temp_file(fmt::format("bench_{}.dylib", mib), bytes);
    if (!path) {
      fmt::print(stderr, "cannot write the library\n");
      return 1;
    }
    std::string out;
    std::string err;
    auto begin = std::chrono::steady_clock::now();
    zuk::Status status = zuk::run_functions_command(*path, *folder / fmt::format("out_{}", mib), std::nullopt, out, err);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (!status) {
      fmt::print(stderr, "error: {}\n", status.error().message);
      return 1;
    }
    // Relies on the command's output holding "functions: ". The cut keeps the newline, which ends
    // the printed line.
    auto first_line = out.substr(out.find("functions: "));
    fmt::print("{} MiB of __text: {:.3f} s, {}", mib, seconds, first_line.substr(0, first_line.find('\n') + 1));
  }
  return 0;
}
