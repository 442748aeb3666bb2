#include <array>
#include <bit>

#include <fmt/format.h>

#include "recomp/recomp_impl.h"

namespace zuk {
namespace {

enum class DpKind : uint8_t { Logical, Arithmetic, Test, Compare };

// Arithmetic rows are rc_add(c, a, b, carry, S); logical and test rows give
// their expression in `a`.
struct DpOperation {
  const char* name;
  DpKind kind;
  const char* a;
  const char* b;
  const char* carry;
};

constexpr uint32_t OP_MOV = 13;
constexpr uint32_t OP_MVN = 15;
constexpr uint32_t OP_COUNT = 17;

constexpr std::array<DpOperation, OP_COUNT> DP_OPERATIONS = {{
    {"and", DpKind::Logical, "n_ & op2", "", ""},
    {"eor", DpKind::Logical, "n_ ^ op2", "", ""},
    {"sub", DpKind::Arithmetic, "n_", "~op2", "1"},
    {"rsb", DpKind::Arithmetic, "op2", "~n_", "1"},
    {"add", DpKind::Arithmetic, "n_", "op2", "0"},
    {"adc", DpKind::Arithmetic, "n_", "op2", "c->c"},
    {"sbc", DpKind::Arithmetic, "n_", "~op2", "c->c"},
    {"rsc", DpKind::Arithmetic, "op2", "~n_", "c->c"},
    {"tst", DpKind::Test, "n_ & op2", "", ""},
    {"teq", DpKind::Test, "n_ ^ op2", "", ""},
    {"cmp", DpKind::Compare, "n_", "~op2", "1"},
    {"cmn", DpKind::Compare, "n_", "op2", "0"},
    {"orr", DpKind::Logical, "n_ | op2", "", ""},
    {"mov", DpKind::Logical, "op2", "", ""},
    {"bic", DpKind::Logical, "n_ & ~op2", "", ""},
    {"mvn", DpKind::Logical, "~op2", "", ""},
    {"orn", DpKind::Logical, "n_ | ~op2", "", ""},
}};
static_assert(DP_OPERATIONS.size() == OP_COUNT);

constexpr std::array<const char*, 4> SHIFT_CARRY_FUNCTIONS = {"rc_lsl_c", "rc_lsr_c", "rc_asr_c", "rc_ror_c"};

std::string add_expr(const DpOperation& op, bool s) {
  return fmt::format("rc_add(c, {}, {}, {}, {})", op.a, op.b, op.carry, s ? 1 : 0);
}

}  // namespace

ShiftExpr shift_by_immediate_expr(uint32_t type, uint32_t amount, const std::string& x) {
  switch (type) {
    case 0:
      if (amount == 0) return {x, "c->c"};
      return {fmt::format("({} << {})", x, amount), fmt::format("(({} >> {}) & 1)", x, 32 - amount)};
    case 1:
      if (amount == 0) return {"0u", fmt::format("({} >> 31)", x)};
      return {fmt::format("({} >> {})", x, amount), fmt::format("(({} >> {}) & 1)", x, amount - 1)};
    case 2:
      if (amount == 0) return {fmt::format("(uint32_t)((int32_t){} >> 31)", x), fmt::format("({} >> 31)", x)};
      return {fmt::format("(uint32_t)((int32_t){} >> {})", x, amount), fmt::format("(({} >> {}) & 1)", x, amount - 1)};
    default:
      if (amount == 0) return {fmt::format("((c->c << 31) | ({} >> 1))", x), fmt::format("({} & 1)", x)};
      return {fmt::format("rc_ror({}, {})", x, amount), fmt::format("(({} >> {}) & 1)", x, amount - 1)};
  }
}

Result<std::string> translate_shifter_operand(const FunctionContext& fn, uint32_t w, uint32_t addr) {
  // #imm8 ROR #(2 * rot)
  if (bit(w, 25)) {
    uint32_t rot = bits(w, 11, 8);
    uint32_t value = std::rotr(bits(w, 7, 0), int(2 * rot));
    std::string carry = rot != 0 ? fmt::format("{}u", value >> 31) : "c->c";
    return fmt::format("uint32_t op2 = 0x{:x}u; uint32_t sc = {};", value, carry);
  }
  // Rm, <shift> Rs
  if (bit(w, 4)) {
    uint32_t rm = bits(w, 3, 0), rs = bits(w, 11, 8);
    if (rm == 15 || rs == 15) return Error{"pc in register-shifted operand"};
    return fmt::format("uint32_t sc = c->c; uint32_t op2 = {}(c->r[{}], c->r[{}], &sc);",
                       SHIFT_CARRY_FUNCTIONS[bits(w, 6, 5)], rm, rs);
  }
  // Rm, <shift> #amount
  ShiftExpr shift = shift_by_immediate_expr(bits(w, 6, 5), bits(w, 11, 7), "m");
  return fmt::format("uint32_t m = {}; uint32_t op2 = {}; uint32_t sc = {};", operand_text(fn, bits(w, 3, 0), addr),
                     shift.value, shift.carry);
}

// <op>{S} Rd, Rn, <operand the prelude computes>, for ARM and Thumb-2 alike
TranslateResult translate_data_processing(const FunctionContext& fn, const DataProcessing& dp, uint32_t addr,
                                          FlowRecord& flow) {
  const DpOperation& op = DP_OPERATIONS[dp.op < OP_COUNT ? dp.op : OP_MVN];
  std::string text = "{ " + dp.prelude;
  if (dp.op != OP_MOV && dp.op != OP_MVN) text += fmt::format(" uint32_t n_ = {};", operand_text(fn, dp.rn, addr));
  switch (op.kind) {
    case DpKind::Test:
      text += fmt::format(" uint32_t res = {}; rc_nz(c, res); c->c = sc; }}", op.a);
      flow.falls_through = true;
      return TranslateResult::statement(std::move(text));
    case DpKind::Compare:
      text += fmt::format(" (void){}; }}", add_expr(op, true));
      flow.falls_through = true;
      return TranslateResult::statement(std::move(text));
    case DpKind::Arithmetic:
      text += fmt::format(" uint32_t res = {};", add_expr(op, dp.s));
      break;
    case DpKind::Logical:
      text += fmt::format(" uint32_t res = {};", op.a);
      if (dp.s) text += " rc_nz(c, res); c->c = sc;";
      break;
  }
  if (dp.rd != 15) {
    text += fmt::format(" c->r[{}] = res; }}", dp.rd);
    flow.falls_through = true;
    return TranslateResult::statement(std::move(text));
  }
  if (dp.s) return TranslateResult::failure("flag-setting write to pc");
  // MOV pc, lr
  if (dp.op == OP_MOV && dp.plain_lr) return TranslateResult::statement(text + " (void)res; return; }");
  return TranslateResult::failure("write to pc by data processing");
}

// <op>{S} Rd, Rn, <shifter operand>
TranslateResult translate_arm_data_processing(const FunctionContext& fn, uint32_t w, uint32_t addr, FlowRecord& flow) {
  // TST, TEQ, CMP and CMN without S are the status-register and misc space.
  if ((w & 0x01900000) == 0x01000000) return TranslateResult::failure(fmt::format("msr/misc insn {:08x}", w));
  uint32_t op = bits(w, 24, 21);
  bool moves = (op & 0b1101) == 0b1101;
  if (!bit(w, 25) && bit(w, 4) && bits(w, 19, 16) == 15 && !moves) {
    return TranslateResult::failure("pc base with register shift");
  }
  auto prelude = translate_shifter_operand(fn, w, addr);
  if (!prelude) return TranslateResult::failure(prelude.error().message);
  DataProcessing dp{
      op, bit(w, 20), bits(w, 19, 16), bits(w, 15, 12), std::move(*prelude), (w & 0x02000FFF) == 0x0000000E};
  return translate_data_processing(fn, dp, addr, flow);
}

}  // namespace zuk
