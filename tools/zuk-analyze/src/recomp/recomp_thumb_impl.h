#pragma once

// Shared by the Thumb translator's files and its tests.

#include <cstdint>
#include <string>

#include "recomp/recomp_impl.h"

namespace zuk {

// One Thumb instruction being translated.
struct ThumbInsn {
  const FunctionContext& fn;
  uint32_t addr = 0;
  bool in_it_block = false;
  FlowRecord flow{};
  // Set only by conditional branches.
  uint32_t condition = COND_ALWAYS;
};

// A statement after which execution goes on with the next instruction.
inline TranslateResult done(ThumbInsn& t, std::string text) {
  t.flow.falls_through = true;
  return TranslateResult::statement(std::move(text));
}

// 16-bit rows see the halfword, 32-bit rows the word hw1 << 16 | hw2.
using ThumbHandler = TranslateResult (*)(ThumbInsn& insn, uint32_t encoding);

struct ThumbRow {
  uint32_t mask;
  uint32_t value;
  const char* name;
  ThumbHandler handler;
};

// The decoding of the Thumb instruction at insn.addr, 16 or 32 bits wide,
// with the name of the row that decided.
struct ThumbDecision {
  const char* row;
  TranslateResult result;
  uint32_t size;
};
ThumbDecision decode_thumb_insn(ThumbInsn& insn);
// The 32-bit half, for a first halfword of 0xE800 or above.
ThumbDecision decode_thumb32(ThumbInsn& insn);

// Size codes of the Thumb load/store emitter.
enum ThumbSize : uint32_t {
  THUMB_WORD = 0,
  THUMB_BYTE = 1,
  THUMB_HALF = 2,
  THUMB_SIGNED_BYTE = 3,
  THUMB_SIGNED_HALF = 4
};

struct ThumbLoadStore {
  bool load = false;
  uint32_t size = THUMB_WORD;
  uint32_t rt = 0;
  uint32_t rn = 0;
  // A constant "0x..u" or a register term.
  std::string offset;
  bool pre = true;  // the address includes the offset
  bool up = true;   // add the offset
  bool writeback = false;
};
TranslateResult translate_thumb2_load_store(const FunctionContext& fn, const ThumbLoadStore& access, uint32_t addr,
                                            FlowRecord& flow);

// B and B<cond> of both widths: a goto inside the function, a tail call
// outside it.
TranslateResult emit_thumb_branch(const FunctionContext& fn, uint32_t target, uint32_t addr, FlowRecord& flow);

// A re-encoded ARM word through the ARM translator.
TranslateResult translate_thumb2_via_arm(ThumbInsn& insn, uint32_t arm_word);

// The value of a Thumb-2 modified immediate and the C text of its carry out.
struct ExpandedImmediate {
  uint32_t value;
  std::string carry;
};
ExpandedImmediate thumb_expand_imm(uint32_t imm12);

// The ARM routine that Thumb code calls by BLX to dispatch a switch on r3.
bool is_switch8_helper(const MachoImage& image, uint32_t addr);

}  // namespace zuk
