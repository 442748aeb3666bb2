#pragma once

// Shared by the translator's family files and its tests; not part of the
// analyser's interface.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "recomp/recomp.h"

namespace zuk {

// What one instruction does to control flow, filled by its translator.
struct FlowRecord {
  std::vector<uint32_t> targets;
  // Mapped functions the statement calls by name, filled as the calls are emitted.
  std::vector<uint32_t> callees;
  bool falls_through = false;
  // Bytes of data right after the instruction (a branch table): they are not
  // translated, and falling through goes past them.
  uint32_t data_after = 0;
};

// The function being translated: [entry, end) is inside it.
struct FunctionContext {
  const TranslatorContext& context;
  uint32_t entry = 0;
  uint32_t end = 0;
  bool thumb = false;

  bool inside(uint32_t addr) const { return entry <= addr && addr < end; }
  // The value an instruction at addr reads from r15.
  uint32_t pc_value(uint32_t addr) const { return addr + (thumb ? 4 : 8); }
};

// A handler's answer: a C statement, the reason it cannot translate the word,
// or that the word belongs to a later row.
struct TranslateResult {
  enum class Kind : uint8_t { Statement, Failure, NotMine };
  Kind kind = Kind::NotMine;
  std::string text;

  static TranslateResult statement(std::string text) { return {Kind::Statement, std::move(text)}; }
  static TranslateResult failure(std::string reason) { return {Kind::Failure, std::move(reason)}; }
  static TranslateResult not_mine() { return {Kind::NotMine, {}}; }
  bool is_statement() const { return kind == Kind::Statement; }
  bool is_failure() const { return kind == Kind::Failure; }
  bool is_not_mine() const { return kind == Kind::NotMine; }
};

// A handler's refusal of a word, with the reason it cannot translate it.
inline TranslateResult refusal(std::string reason) { return TranslateResult::failure(std::move(reason)); }

using ArmHandler = TranslateResult (*)(const FunctionContext& fn, uint32_t word, uint32_t addr, FlowRecord& flow);

// One row of a decode table: the first row whose mask and value match and
// whose handler does not answer not-mine decides.
struct ArmRow {
  uint32_t mask;
  uint32_t value;
  const char* name;
  ArmHandler handler;
};

constexpr uint32_t COND_ALWAYS = 14;

inline uint32_t bits(uint32_t word, int hi, int lo) { return (word >> lo) & ((2u << (hi - lo)) - 1); }
inline bool bit(uint32_t word, int n) { return (word >> n) & 1; }

// The C condition of an ARM condition number 0-14.
const char* condition_text(uint32_t cond);

// "if (cond) stmt", with braces around a statement text that is not exactly
// one C statement, so the whole of it, and only it, stays conditional.
std::string conditional_statement(uint32_t cond, const std::string& statement);

// "c->r[n]"
std::string reg_text(uint32_t reg);
// A register operand: "c->r[n]", or the constant pc value for r15.
std::string operand_text(const FunctionContext& fn, uint32_t reg, uint32_t addr);

// The decoding of one ARM word, with the name of the row that decided.
struct ArmDecision {
  const char* row;
  TranslateResult result;
};
ArmDecision decode_arm_insn(const FunctionContext& fn, uint32_t word, uint32_t addr, FlowRecord& flow);
// Statement or failure reason; never not-mine.
TranslateResult translate_arm_insn(const FunctionContext& fn, uint32_t word, uint32_t addr, FlowRecord& flow);

std::string extend_expr(bool is_unsigned, const std::string& lane);

// Data processing.
struct ShiftExpr {
  std::string value;
  std::string carry;
};
ShiftExpr shift_by_immediate_expr(uint32_t type, uint32_t amount, const std::string& source);
Result<std::string> translate_shifter_operand(const FunctionContext& fn, uint32_t word, uint32_t addr);
struct DataProcessing {
  uint32_t op = 0;  // ARM operation number; 16 is ORN
  bool s = false;
  uint32_t rn = 0;
  uint32_t rd = 0;
  std::string prelude;
  bool plain_lr = false;
};
TranslateResult translate_data_processing(const FunctionContext& fn, const DataProcessing& dp, uint32_t addr,
                                          FlowRecord& flow);
TranslateResult translate_arm_data_processing(const FunctionContext& fn, uint32_t word, uint32_t addr,
                                              FlowRecord& flow);

// Loads and stores.
TranslateResult translate_load_store(const FunctionContext& fn, uint32_t word, uint32_t addr, FlowRecord& flow);
TranslateResult translate_extra_load_store(const FunctionContext& fn, uint32_t word, uint32_t addr, FlowRecord& flow);
TranslateResult translate_load_store_multiple(const FunctionContext& fn, uint32_t word, uint32_t addr,
                                              FlowRecord& flow);
// The word at literal_addr when a load of it may become a constant: its four
// bytes lie between the __text start and the __TEXT end, and the image has them.
std::optional<uint32_t> read_literal(const TranslatorContext& context, uint32_t literal_addr);

// Multiplies.
TranslateResult translate_multiply(const FunctionContext& fn, uint32_t word, uint32_t addr, FlowRecord& flow);
TranslateResult translate_signed_multiply(const FunctionContext& fn, uint32_t word, uint32_t addr, FlowRecord& flow);

// Branches, calls and switches.
TranslateResult translate_b_bl(const FunctionContext& fn, uint32_t word, uint32_t addr, FlowRecord& flow);
TranslateResult translate_bx_blx_reg(const FunctionContext& fn, uint32_t word, uint32_t addr, FlowRecord& flow);
TranslateResult translate_add_pc_switch(const FunctionContext& fn, uint32_t word, uint32_t addr, FlowRecord& flow);
TranslateResult translate_switch_table(const FunctionContext& fn, uint32_t word, uint32_t addr, FlowRecord& flow);
TranslateResult translate_blx_imm(const FunctionContext& fn, uint32_t word, uint32_t addr, FlowRecord& flow);
// The statement that calls target: an import stub through rc_import, a
// mapped function by its name (which goes into flow's callees), anything else
// through rc_call; with link, lr gets return_addr first. It cannot fail.
std::string emit_direct_call(const TranslatorContext& context, uint32_t target, bool link, uint32_t return_addr,
                             FlowRecord& flow);
// True only for the stub of an import that never returns.
bool import_never_returns(const TranslatorContext& context, uint32_t target);

// VFP: words of coprocessors 10 and 11, whose Thumb-2 encoding is the ARM one
// (fn.thumb sets the pc a literal load reads); not-mine for any other word.
ArmDecision decode_vfp_insn(const FunctionContext& fn, uint32_t word, uint32_t addr, FlowRecord& flow);
TranslateResult translate_vfp(const FunctionContext& fn, uint32_t word, uint32_t addr, FlowRecord& flow);
// VADD.F32, VSUB.F32 and VMUL.F32 on two-lane D registers.
TranslateResult translate_neon_two_lane(const FunctionContext& fn, uint32_t word, uint32_t addr, FlowRecord& flow);

// Thumb: one instruction at addr (never an IT instruction).
Result<InsnTranslation> translate_thumb_insn(const FunctionContext& fn, uint32_t addr, bool in_it_block);

}  // namespace zuk
