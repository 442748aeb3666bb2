#include <fmt/format.h>

#include "recomp/recomp_impl.h"

namespace zuk {
namespace {

TranslateResult done(FlowRecord& flow, std::string text) {
  flow.falls_through = true;
  return TranslateResult::statement(std::move(text));
}

bool is_double(uint32_t w) { return bit(w, 8); }
const char* precision(uint32_t w) { return is_double(w) ? "d" : "s"; }

// Sx is Vx:X, Dx is X:Vx.
uint32_t single_reg(uint32_t field, uint32_t extra) { return (field << 1) | extra; }
uint32_t double_reg(uint32_t field, uint32_t extra) { return (extra << 4) | field; }

uint32_t vfp_reg(bool dbl, uint32_t field, uint32_t extra) {
  return dbl ? double_reg(field, extra) : single_reg(field, extra);
}
uint32_t vd_reg(uint32_t w, bool dbl) { return vfp_reg(dbl, bits(w, 15, 12), bit(w, 22)); }
uint32_t vn_reg(uint32_t w, bool dbl) { return vfp_reg(dbl, bits(w, 19, 16), bit(w, 7)); }
uint32_t vm_reg(uint32_t w, bool dbl) { return vfp_reg(dbl, bits(w, 3, 0), bit(w, 5)); }

std::string vfp_operand(bool dbl, uint32_t reg) {
  return dbl ? fmt::format("rc_getd(c, {})", reg) : fmt::format("c->ext[{}]", reg);
}

std::string vfp_write_expr(bool dbl, uint32_t reg, const std::string& value) {
  return dbl ? fmt::format("rc_setd(c, {}, {});", reg, value) : fmt::format("c->ext[{}] = {};", reg, value);
}

std::string vfp_binop_expr(const char* op, const char* p, const std::string& a, const std::string& b) {
  return fmt::format("rc_f{}_{}({}, {})", op, p, a, b);
}

std::string vfp_neg_expr(const char* p, const std::string& a) { return fmt::format("rc_fneg_{}({})", p, a); }

std::string d_text(uint32_t w) { return vfp_operand(is_double(w), vd_reg(w, is_double(w))); }
std::string n_text(uint32_t w) { return vfp_operand(is_double(w), vn_reg(w, is_double(w))); }
std::string m_text(uint32_t w) { return vfp_operand(is_double(w), vm_reg(w, is_double(w))); }

// Stores a value of the instruction's own precision in its destination.
TranslateResult store_result(FlowRecord& flow, uint32_t w, const std::string& value) {
  return done(flow, vfp_write_expr(is_double(w), vd_reg(w, is_double(w)), value));
}

// VMRS APSR_nzcv, FPSCR
TranslateResult translate_vmrs_apsr(const FunctionContext&, uint32_t, uint32_t, FlowRecord& flow) {
  return done(flow,
              "{ uint32_t f = c->fpscr; c->n = f >> 31; c->z = (f >> 30) & 1; c->c = (f >> 29) & 1; "
              "c->v = (f >> 28) & 1; }");
}

// VMSR, VMRS and VMOV with Rt = pc
TranslateResult refuse_transfer_pc(const FunctionContext&, uint32_t, uint32_t, FlowRecord&) {
  return refusal("VFP transfer with pc");
}

// VMSR FPSCR, Rt
TranslateResult translate_vmsr(const FunctionContext&, uint32_t w, uint32_t, FlowRecord& flow) {
  return done(flow, fmt::format("c->fpscr = c->r[{}];", bits(w, 15, 12)));
}

// VMRS Rt, FPSCR
TranslateResult translate_vmrs(const FunctionContext&, uint32_t w, uint32_t, FlowRecord& flow) {
  return done(flow, fmt::format("c->r[{}] = c->fpscr;", bits(w, 15, 12)));
}

TranslateResult move_word(FlowRecord& flow, uint32_t w, uint32_t index) {
  uint32_t rt = bits(w, 15, 12);
  if (bit(w, 20)) return done(flow, fmt::format("c->r[{}] = c->ext[{}];", rt, index));
  return done(flow, fmt::format("c->ext[{}] = c->r[{}];", index, rt));
}

// VMOV Rt, Sn and VMOV Sn, Rt
TranslateResult translate_vmov_single(const FunctionContext&, uint32_t w, uint32_t, FlowRecord& flow) {
  return move_word(flow, w, vn_reg(w, false));
}

// VMOV.32 Rt, Dn[x] and VMOV.32 Dn[x], Rt
TranslateResult translate_vmov_scalar(const FunctionContext&, uint32_t w, uint32_t, FlowRecord& flow) {
  return move_word(flow, w, (vn_reg(w, true) << 1) | bit(w, 21));
}

// VMSR FPEXC, VMOV.8/.16 of scalars, VDUP and the rest of the transfer space
TranslateResult refuse_neon_scalar(const FunctionContext&, uint32_t, uint32_t, FlowRecord&) {
  return refusal("VFP transfer (NEON scalar)");
}

// VMOV Rt, Rt2, Dm / VMOV Dm, Rt, Rt2 and the pair-of-singles forms
TranslateResult translate_vmov_two_registers(const FunctionContext&, uint32_t w, uint32_t, FlowRecord& flow) {
  uint32_t rt = bits(w, 15, 12), rt2 = bits(w, 19, 16);
  uint32_t k = is_double(w) ? 2 * vm_reg(w, true) : vm_reg(w, false);
  if (rt == 15 || rt2 == 15 || (!is_double(w) && k == 31)) return refusal("bad two-register vmov");
  if (bit(w, 20)) {
    return done(flow, fmt::format("{{ uint32_t a_ = c->ext[{}], b_ = c->ext[{}]; c->r[{}] = a_; c->r[{}] = b_; }}", k,
                                  k + 1, rt, rt2));
  }
  return done(flow, fmt::format("c->ext[{}] = c->r[{}]; c->ext[{}] = c->r[{}];", k, rt, k + 1, rt2));
}

// The first register word of a load or store.
uint32_t first_word(uint32_t w) { return is_double(w) ? 2 * vd_reg(w, true) : vd_reg(w, false); }

char sign_char(uint32_t w) { return bit(w, 23) ? '+' : '-'; }

std::string word_transfer(bool load, uint32_t index, uint32_t offset) {
  if (load) return fmt::format(" c->ext[{}] = rc_rd32(c, ea + {});", index, offset);
  return fmt::format(" rc_wr32(c, ea + {}, c->ext[{}]);", offset, index);
}

// A load from a literal pool in __TEXT becomes the constants it loads.
TranslateResult translate_vldr_literal(const FunctionContext& fn, uint32_t w, uint32_t addr, FlowRecord& flow) {
  uint32_t base = fn.thumb ? (addr & ~3u) + 4 : addr + 8;
  uint32_t offset = bits(w, 7, 0) * 4;
  uint32_t literal = bit(w, 23) ? base + offset : base - offset;
  uint32_t words = is_double(w) ? 2 : 1;
  const TranslatorContext& context = fn.context;
  if (literal < context.image.text_addr || uint64_t(literal) + 4 * words > context.text_segment_end) {
    return refusal("VFP literal outside __TEXT");
  }
  std::string text;
  for (uint32_t i = 0; i < words; ++i) {
    auto value = image_try_read_u32(context.image, literal + 4 * i);
    if (!value) return refusal("VFP literal unreadable");
    text += fmt::format("c->ext[{}] = 0x{:x}u; ", first_word(w) + i, *value);
  }
  return done(flow, fmt::format("{}/* literal */", text));
}

// VLDR/VSTR Sd|Dd, [Rn, #+-imm8*4]
TranslateResult translate_vldr_vstr(const FunctionContext& fn, uint32_t w, uint32_t addr, FlowRecord& flow) {
  uint32_t rn = bits(w, 19, 16);
  bool load = bit(w, 20);
  if (rn == 15) {
    if (!load) return refusal("vstr to pc");
    return translate_vldr_literal(fn, w, addr, flow);
  }
  std::string text = fmt::format("{{ uint32_t ea = c->r[{}] {} 0x{:x}u;", rn, sign_char(w), bits(w, 7, 0) * 4);
  uint32_t words = is_double(w) ? 2 : 1;
  for (uint32_t i = 0; i < words; ++i) text += word_transfer(load, first_word(w) + i, 4 * i);
  return done(flow, text + " }");
}

// VLDM/VSTM{IA,DB} Rn{!}, {list}, VPUSH, VPOP and the FLDMX/FSTMX forms
TranslateResult translate_vldm_vstm(const FunctionContext&, uint32_t w, uint32_t, FlowRecord& flow) {
  bool p = bit(w, 24), u = bit(w, 23), wb = bit(w, 21), load = bit(w, 20);
  uint32_t rn = bits(w, 19, 16), imm8 = bits(w, 7, 0);
  bool decrement_before = p && wb && !u, increment_after = !p && u;
  if (!(decrement_before || increment_after) || rn == 15) return refusal("VFP load/store mode");
  // FLDMX/FSTMX transfer one more word than their registers hold.
  uint32_t x = is_double(w) && (imm8 & 1) ? 1 : 0;
  uint32_t words = imm8 - x, first = first_word(w);
  if (words == 0 || first + words > (is_double(w) ? 64u : 32u)) return refusal("VFP register list out of range");
  std::string base = decrement_before ? fmt::format("c->r[{}] - {}u", rn, imm8 * 4) : fmt::format("c->r[{}]", rn);
  std::string text = fmt::format("{{ uint32_t ea = {};", base);
  for (uint32_t i = 0; i < words; ++i) text += word_transfer(load, first + i, 4 * i);
  if (wb) text += fmt::format(" c->r[{}] = c->r[{}] {} {}u;", rn, rn, sign_char(w), imm8 * 4);
  return done(flow, text + " }");
}

// VMLA, VMLS (bit 6): Dd = Dd +- Dn * Dm
TranslateResult translate_vmla_vmls(const FunctionContext&, uint32_t w, uint32_t, FlowRecord& flow) {
  const char* p = precision(w);
  std::string product = vfp_binop_expr("mul", p, n_text(w), m_text(w));
  if (bit(w, 6)) product = vfp_neg_expr(p, product);
  return store_result(flow, w, vfp_binop_expr("add", p, d_text(w), product));
}

// VNMLS, VNMLA (bit 6): Dd = -Dd +- Dn * Dm
TranslateResult translate_vnmls_vnmla(const FunctionContext&, uint32_t w, uint32_t, FlowRecord& flow) {
  const char* p = precision(w);
  std::string product = vfp_binop_expr("mul", p, n_text(w), m_text(w));
  if (bit(w, 6)) product = vfp_neg_expr(p, product);
  return store_result(flow, w, vfp_binop_expr("add", p, vfp_neg_expr(p, d_text(w)), product));
}

// VMUL, VNMUL (bit 6) Dd, Dn, Dm
TranslateResult translate_vmul_vnmul(const FunctionContext&, uint32_t w, uint32_t, FlowRecord& flow) {
  const char* p = precision(w);
  std::string product = vfp_binop_expr("mul", p, n_text(w), m_text(w));
  return store_result(flow, w, bit(w, 6) ? vfp_neg_expr(p, product) : product);
}

// VADD, VSUB (bit 6) Dd, Dn, Dm
TranslateResult translate_vadd_vsub(const FunctionContext&, uint32_t w, uint32_t, FlowRecord& flow) {
  return store_result(flow, w, vfp_binop_expr(bit(w, 6) ? "sub" : "add", precision(w), n_text(w), m_text(w)));
}

// VDIV Dd, Dn, Dm
TranslateResult translate_vdiv(const FunctionContext&, uint32_t w, uint32_t, FlowRecord& flow) {
  return store_result(flow, w, vfp_binop_expr("div", precision(w), n_text(w), m_text(w)));
}

// VMOV Dd, Dm and VABS (bit 7) Dd, Dm
TranslateResult translate_vmov_vabs(const FunctionContext&, uint32_t w, uint32_t, FlowRecord& flow) {
  if (!bit(w, 7)) return store_result(flow, w, m_text(w));
  return store_result(flow, w, fmt::format("rc_fabs_{}({})", precision(w), m_text(w)));
}

// VNEG Dd, Dm and VSQRT (bit 7) Dd, Dm
TranslateResult translate_vneg_vsqrt(const FunctionContext&, uint32_t w, uint32_t, FlowRecord& flow) {
  if (!bit(w, 7)) return store_result(flow, w, vfp_neg_expr(precision(w), m_text(w)));
  return store_result(flow, w, fmt::format("rc_fsqrt_{}({})", precision(w), m_text(w)));
}

// VCMP{E} Dd, Dm and VCMP{E} Dd, #0 (bit 16)
// The flags reach APSR only through a following VMRS APSR_nzcv; exceptions are not modelled, so VCMPE is VCMP.
TranslateResult translate_vcmp(const FunctionContext&, uint32_t w, uint32_t, FlowRecord& flow) {
  std::string second = bit(w, 16) ? (is_double(w) ? "0ull" : "0u") : m_text(w);
  return done(
      flow, fmt::format("c->fpscr = (c->fpscr & 0x0FFFFFFFu) | rc_fcmp_{}({}, {});", precision(w), d_text(w), second));
}

// VCVT.F64.F32 Dd, Sm and VCVT.F32.F64 Sd, Dm
TranslateResult translate_vcvt_precision(const FunctionContext&, uint32_t w, uint32_t, FlowRecord& flow) {
  if (is_double(w)) {
    return done(flow, fmt::format("c->ext[{}] = rc_dtos({});", vd_reg(w, false), m_text(w)));
  }
  return done(flow, fmt::format("rc_setd(c, {}, rc_stod({}));", vd_reg(w, true), m_text(w)));
}

// VCVT.F32|F64.S32|U32 (bit 7 signed) Dd, Sm
TranslateResult translate_vcvt_from_integer(const FunctionContext&, uint32_t w, uint32_t, FlowRecord& flow) {
  std::string value =
      fmt::format("rc_{}_{}(c->ext[{}])", bit(w, 7) ? "sitof" : "uitof", precision(w), vm_reg(w, false));
  return store_result(flow, w, value);
}

// VCVT{R}.U32|S32 (bit 16 signed).F32|F64 Sd, Dm; bit 7 set rounds toward zero
TranslateResult translate_vcvt_to_integer(const FunctionContext&, uint32_t w, uint32_t, FlowRecord& flow) {
  return done(flow, fmt::format("c->ext[{}] = rc_{}_{}({}, {});", vd_reg(w, false), bit(w, 16) ? "ftosi" : "ftoui",
                                precision(w), m_text(w), bit(w, 7) ? 1 : 0));
}

// VCVT between fixed point and float, VCVTB/VCVTT half precision
TranslateResult refuse_vcvt_other(const FunctionContext&, uint32_t, uint32_t, FlowRecord&) {
  return refusal("VFP convert (fixed point / half)");
}

// VMOV.F32|F64 Dd, #imm
TranslateResult translate_vmov_immediate(const FunctionContext&, uint32_t w, uint32_t, FlowRecord& flow) {
  uint32_t imm8 = (bits(w, 19, 16) << 4) | bits(w, 3, 0);
  uint64_t sign = imm8 >> 7, b6 = bit(imm8, 6), rest = imm8 & 0x3F;
  if (is_double(w)) {
    uint64_t value = sign << 63 | (b6 ^ 1) << 62 | (b6 ? 0xFFull : 0) << 54 | rest << 48;
    return store_result(flow, w, fmt::format("0x{:x}ull", value));
  }
  uint64_t value = sign << 31 | (b6 ^ 1) << 30 | (b6 ? 0x1Full : 0) << 25 | rest << 19;
  return store_result(flow, w, fmt::format("0x{:x}u", value));
}

// VFMA, VFMS, VFNMA, VFNMS and the other data-processing words
TranslateResult refuse_data_op(const FunctionContext&, uint32_t w, uint32_t, FlowRecord&) {
  return refusal(fmt::format("VFP data op {:08x}", w));
}

// Words of coprocessors 10 and 11, in decode order. Every mask holds the bits
// of its group (register transfers, loads and stores, data processing).
constexpr ArmRow VFP_ROWS[] = {
    {0x0FFFFFFF, 0x0EF1FA10, "vmrs apsr_nzcv, fpscr", translate_vmrs_apsr},
    {0x0F00FE10, 0x0E00FA10, "vfp transfer with pc", refuse_transfer_pc},
    {0x0FFF0FFF, 0x0EE10A10, "vmsr fpscr", translate_vmsr},
    {0x0FFF0FFF, 0x0EF10A10, "vmrs fpscr", translate_vmrs},
    {0x0FE00F7F, 0x0E000A10, "vmov (core and single)", translate_vmov_single},
    {0x0FC00F7F, 0x0E000B10, "vmov (core and scalar)", translate_vmov_scalar},
    {0x0F000E10, 0x0E000A10, "vfp transfer (neon scalar)", refuse_neon_scalar},
    {0x0FE00ED0, 0x0C400A10, "vmov (two registers)", translate_vmov_two_registers},
    {0x0F200E00, 0x0D000A00, "vldr/vstr", translate_vldr_vstr},
    {0x0E000E00, 0x0C000A00, "vldm/vstm", translate_vldm_vstm},
    {0x0FB00E10, 0x0E000A00, "vmla/vmls", translate_vmla_vmls},
    {0x0FB00E10, 0x0E100A00, "vnmls/vnmla", translate_vnmls_vnmla},
    {0x0FB00E10, 0x0E200A00, "vmul/vnmul", translate_vmul_vnmul},
    {0x0FB00E10, 0x0E300A00, "vadd/vsub", translate_vadd_vsub},
    {0x0FB00E50, 0x0E800A00, "vdiv", translate_vdiv},
    {0x0FBF0E50, 0x0EB00A40, "vmov/vabs", translate_vmov_vabs},
    {0x0FBF0E50, 0x0EB10A40, "vneg/vsqrt", translate_vneg_vsqrt},
    {0x0FBE0E50, 0x0EB40A40, "vcmp", translate_vcmp},
    {0x0FBF0ED0, 0x0EB70AC0, "vcvt (precision)", translate_vcvt_precision},
    {0x0FBF0E50, 0x0EB80A40, "vcvt (from integer)", translate_vcvt_from_integer},
    {0x0FBE0E50, 0x0EBC0A40, "vcvt (to integer)", translate_vcvt_to_integer},
    {0x0FB00E50, 0x0EB00A40, "vcvt (fixed point / half)", refuse_vcvt_other},
    {0x0FB00E50, 0x0EB00A00, "vmov (immediate)", translate_vmov_immediate},
    {0x0F000E10, 0x0E000A00, "vfp data op", refuse_data_op},
};

}  // namespace

ArmDecision decode_vfp_insn(const FunctionContext& fn, uint32_t word, uint32_t addr, FlowRecord& flow) {
  for (const ArmRow& row : VFP_ROWS) {
    if ((word & row.mask) != row.value) continue;
    TranslateResult r = row.handler(fn, word, addr, flow);
    if (!r.is_not_mine()) return {row.name, std::move(r)};
    flow = FlowRecord{};
  }
  // No row: not a word of coprocessors 10 and 11.
  return {"", TranslateResult::not_mine()};
}

TranslateResult translate_vfp(const FunctionContext& fn, uint32_t word, uint32_t addr, FlowRecord& flow) {
  return decode_vfp_insn(fn, word, addr, flow).result;
}

// VADD.F32, VSUB.F32, VMUL.F32 Dd, Dn, Dm (two lanes)
// Both lanes are read first: the destination may be an operand.
TranslateResult translate_neon_two_lane(const FunctionContext&, uint32_t w, uint32_t, FlowRecord& flow) {
  const char* op = bit(w, 24) ? "mul" : bit(w, 21) ? "sub" : "add";
  uint32_t n = double_reg(bits(w, 19, 16), bit(w, 7)), m = double_reg(bits(w, 3, 0), bit(w, 5));
  uint32_t d = double_reg(bits(w, 15, 12), bit(w, 22));
  return done(flow, fmt::format("{{ uint32_t n0 = c->ext[{}], n1 = c->ext[{}], m0 = c->ext[{}], m1 = c->ext[{}]; "
                                "c->ext[{}] = rc_n{}_s(n0, m0); c->ext[{}] = rc_n{}_s(n1, m1); }}",
                                2 * n, 2 * n + 1, 2 * m, 2 * m + 1, 2 * d, op, 2 * d + 1, op));
}

}  // namespace zuk
