/*
 * Translates ARM and Thumb functions into C functions that act on a `Cpu *c`. For each function,
 * translate_one follows control flow from the entry with a work list, and translate_at turns the
 * instruction at each address into a statement. ARM words go through the row tables, whose
 * handlers return the text and record in a FlowRecord where control goes next. Conditions are kept
 * beside the statements and applied when the text is put together in address order, except in IT
 * blocks, which carry theirs inside the text. One refused instruction fails its whole function but
 * not the others in the list.
 */
#include "recomp/recomp.h"

#include <array>
#include <cassert>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "common/hex_parse.h"
#include "recomp/recomp_impl.h"

namespace zuk {
namespace {

// Indexed by ARM condition number; 15 has none.
constexpr std::array<const char*, 15> CONDITION_TEXTS = {
    "c->z",
    "!c->z",
    "c->c",
    "!c->c",
    "c->n",
    "!c->n",
    "c->v",
    "!c->v",
    "(c->c && !c->z)",
    "(!c->c || c->z)",
    "(c->n == c->v)",
    "(c->n != c->v)",
    "(!c->z && c->n == c->v)",
    "(c->z || c->n != c->v)",
    "1",
};
// Ties the table to the condition numbers: a lookup with COND_ALWAYS must land on the last entry,
// "1".
static_assert(CONDITION_TEXTS.size() == COND_ALWAYS + 1);

// For instructions after which control goes on to the next one. A handler that refuses does not
// come through here and leaves the flow record as it was.
TranslateResult done(FlowRecord& flow, std::string text) {
  flow.falls_through = true;
  return TranslateResult::statement(std::move(text));
}

// NOP, YIELD, WFE, WFI, SEV and the rest of the hint space
TranslateResult translate_hint(const FunctionContext&, uint32_t, uint32_t, FlowRecord& flow) {
  return done(flow, "/* hint */");
}

// MOVT Rd, #imm16
TranslateResult translate_movt(const FunctionContext&, uint32_t w, uint32_t, FlowRecord& flow) {
  // The immediate is split in the word: 0xE3410234 has 1 in bits 19-16 and 0x234 in bits 11-0,
  // giving 0x1234, so r0 keeps its low half and gets 0x12340000 above it.
  uint32_t rd = bits(w, 15, 12), imm16 = (bits(w, 19, 16) << 12) | bits(w, 11, 0);
  return done(flow, fmt::format("c->r[{}] = (c->r[{}] & 0xFFFFu) | 0x{:x}u;", rd, rd, imm16 << 16));
}

// MOVW Rd, #imm16
TranslateResult translate_movw(const FunctionContext&, uint32_t w, uint32_t, FlowRecord& flow) {
  uint32_t imm16 = (bits(w, 19, 16) << 12) | bits(w, 11, 0);
  return done(flow, fmt::format("c->r[{}] = 0x{:x}u;", bits(w, 15, 12), imm16));
}

// CLZ Rd, Rm
TranslateResult translate_clz(const FunctionContext&, uint32_t w, uint32_t, FlowRecord& flow) {
  // CLZ of zero is 32 on ARM. The text adds no test for it, so that case rests with rc_clz.
  return done(flow, fmt::format("c->r[{}] = rc_clz(c->r[{}]);", bits(w, 15, 12), bits(w, 3, 0)));
}

// MRS Rd, CPSR; the mode always reads as user mode.
TranslateResult translate_mrs(const FunctionContext&, uint32_t w, uint32_t, FlowRecord& flow) {
  // The shifts only build a correct word while each flag field holds 0 or 1; the flag writes in
  // translate_msr keep to that.
  return done(flow, fmt::format("c->r[{}] = (c->n << 31) | (c->z << 30) | (c->c << 29) | (c->v << 28) | 0x10u;",
                                bits(w, 15, 12)));
}

// MSR CPSR_f, Rm
TranslateResult translate_msr(const FunctionContext&, uint32_t w, uint32_t, FlowRecord& flow) {
  // The row for this handler matches only the form that writes the flags field, so the other CPSR
  // bits of Rm are dropped. The braces keep the local `v` from clashing with other statements.
  return done(flow, fmt::format("{{ uint32_t v = c->r[{}]; c->n = v >> 31; c->z = (v >> 30) & 1; "
                                "c->c = (v >> 29) & 1; c->v = (v >> 28) & 1; }}",
                                bits(w, 3, 0)));
}

// LDREX Rd, [Rn]
TranslateResult translate_ldrex(const FunctionContext&, uint32_t w, uint32_t, FlowRecord& flow) {
  // A plain load: no reservation is recorded, because the STREX translation never tests for one.
  return done(flow, fmt::format("c->r[{}] = rc_rd32(c, c->r[{}]);", bits(w, 15, 12), bits(w, 19, 16)));
}

// STREX Rd, Rm, [Rn]
// Always succeeds: no other guest code runs between LDREX and STREX.
TranslateResult translate_strex(const FunctionContext&, uint32_t w, uint32_t, FlowRecord& flow) {
  // The status register gets 0, the value for success, after the store has read its operands.
  return done(flow, fmt::format("{{ rc_wr32(c, c->r[{}], c->r[{}]); c->r[{}] = 0; }}", bits(w, 19, 16), bits(w, 3, 0),
                                bits(w, 15, 12)));
}

// SXTB, SXTH, UXTB, UXTH, their accumulating forms and the 16-bit lane forms: Rd, {Rn,} Rm, ROR #rot
TranslateResult translate_extend(const FunctionContext&, uint32_t w, uint32_t, FlowRecord& flow) {
  uint32_t op = bits(w, 22, 20), rn = bits(w, 19, 16), rd = bits(w, 15, 12);
  // The rotation field counts bytes, so the amount is 0, 8, 16 or 24; rc_ror is also called for a
  // rotation of 0.
  std::string rotated = fmt::format("rc_ror(c->r[{}], {})", bits(w, 3, 0), 8 * bits(w, 11, 10));
  // The lane forms add to each half of Rn separately. The mask on the low sum and the shift on the
  // high sum drop carries, so neither half disturbs the other. Rn 15 means there is nothing to
  // add.
  if (op == 0 || op == 4) {
    bool is_unsigned = op == 4;
    std::string low_add = rn == 15 ? "" : fmt::format("c->r[{}] + ", rn);
    std::string high_add = rn == 15 ? "" : fmt::format("(c->r[{}] >> 16) + ", rn);
    return done(flow,
                fmt::format("{{ uint32_t v_ = {}; c->r[{}] = (({}{}) & 0xFFFFu) | (({}{}) << 16); }}", rotated, rd,
                            low_add, extend_expr(is_unsigned, "v_"), high_add, extend_expr(is_unsigned, "v_ >> 16")));
  }
  std::string value;
  switch (op) {
    case 2:
      value = fmt::format("(uint32_t)(int32_t)(int8_t){}", rotated);
      break;
    case 3:
      value = fmt::format("(uint32_t)(int32_t)(int16_t){}", rotated);
      break;
    case 6:
      value = fmt::format("({} & 0xFFu)", rotated);
      break;
    case 7:
      value = fmt::format("({} & 0xFFFFu)", rotated);
      break;
    // Reached for op 1 and 5, which the row's mask lets through.
    default:
      return refusal("packed (16-bit lane) extend");
  }
  if (rn == 15) return done(flow, fmt::format("c->r[{}] = {};", rd, value));
  return done(flow, fmt::format("c->r[{}] = c->r[{}] + {};", rd, rn, value));
}

// SBFX/UBFX Rd, Rm, #lsb, #width
TranslateResult translate_bitfield_extract(const FunctionContext&, uint32_t w, uint32_t, FlowRecord& flow) {
  uint32_t rd = bits(w, 15, 12), rm = bits(w, 3, 0), lsb = bits(w, 11, 7), widthm1 = bits(w, 20, 16);
  // A field that runs past bit 31 is unpredictable; refusing it keeps the shifts below in range.
  if (lsb + widthm1 > 31) return refusal("bad bitfield");
  if (bit(w, 22)) {
    // Shifting 2 by width - 1 avoids a shift by 32: for a full-width field, 2u << 31 wraps to 0
    // and the mask becomes 0xFFFFFFFF.
    uint32_t mask = (2u << widthm1) - 1;
    return done(flow, fmt::format("c->r[{}] = (c->r[{}] >> {}) & 0x{:x}u;", rd, rm, lsb, mask));
  }
  // Moves the field up against bit 31, then shifts it down arithmetically to copy its sign. With
  // lsb 4 and width 8 (widthm1 7) the shifts are 20 and 24: bits 11-4 go to 31-24 and come back
  // sign-extended.
  return done(flow, fmt::format("c->r[{}] = (uint32_t)((int32_t)(c->r[{}] << {}) >> {});", rd, rm, 31 - lsb - widthm1,
                                31 - widthm1));
}

// BFC Rd, #lsb, #width and BFI Rd, Rm, #lsb, #width
TranslateResult translate_bitfield_insert(const FunctionContext&, uint32_t w, uint32_t, FlowRecord& flow) {
  uint32_t rd = bits(w, 15, 12), rm = bits(w, 3, 0), msb = bits(w, 20, 16), lsb = bits(w, 11, 7);
  if (msb < lsb) return refusal("bad bitfield");
  uint32_t width = msb - lsb + 1;
  // With msb 11 and lsb 4 the width is 8 and the mask 0xFF0. Width 32 is handled apart because
  // shifting a 32-bit value by 32 is undefined.
  uint32_t mask = (width == 32 ? 0xFFFFFFFFu : (1u << width) - 1) << lsb;
  // Rm 15 marks BFC, which only clears the field; treating it as BFI would insert a register
  // value.
  if (rm == 15) return done(flow, fmt::format("c->r[{}] &= ~0x{:x}u;", rd, mask));
  return done(flow, fmt::format("c->r[{}] = (c->r[{}] & ~0x{:x}u) | ((c->r[{}] << {}) & 0x{:x}u);", rd, rd, mask, rm,
                                lsb, mask));
}

// REV Rd, Rm
TranslateResult translate_rev(const FunctionContext&, uint32_t w, uint32_t, FlowRecord& flow) {
  return done(flow, fmt::format("c->r[{}] = rc_rev(c->r[{}]);", bits(w, 15, 12), bits(w, 3, 0)));
}

// REV16 Rd, Rm
TranslateResult translate_rev16(const FunctionContext&, uint32_t w, uint32_t, FlowRecord& flow) {
  uint32_t rm = bits(w, 3, 0);
  // Swaps the bytes within each half: 0x11223344 becomes 0x22114433.
  return done(flow, fmt::format("c->r[{}] = ((c->r[{}] & 0x00FF00FFu) << 8) | ((c->r[{}] >> 8) & 0x00FF00FFu);",
                                bits(w, 15, 12), rm, rm));
}

// REVSH Rd, Rm
TranslateResult translate_revsh(const FunctionContext&, uint32_t w, uint32_t, FlowRecord& flow) {
  // Only the low half of Rm counts: 0x1280 swaps to 0x8012, which is then sign-extended to
  // 0xFFFF8012.
  uint32_t rm = bits(w, 3, 0);
  return done(
      flow,
      fmt::format("c->r[{}] = (uint32_t)(int32_t)(int16_t)(((c->r[{}] & 0xFFu) << 8) | ((c->r[{}] >> 8) & 0xFFu));",
                  bits(w, 15, 12), rm, rm));
}

// BKPT, BXJ, SMC, QADD and the rest of the status-register and misc space
TranslateResult refuse_misc(const FunctionContext&, uint32_t w, uint32_t, FlowRecord&) {
  // The message carries the word because it becomes the recorded failure of the function that
  // holds it.
  return refusal(fmt::format("misc insn {:08x}", w));
}

// MRC, MCR, LDC, STC and the other words of the branch and coprocessor spaces that no row takes
TranslateResult refuse_unknown(const FunctionContext&, uint32_t w, uint32_t, FlowRecord&) {
  return refusal(fmt::format("unknown insn {:08x}", w));
}

// SVC #imm24
TranslateResult refuse_svc(const FunctionContext&, uint32_t, uint32_t, FlowRecord&) { return refusal("svc"); }

// DSB, DMB, ISB
TranslateResult translate_barrier(const FunctionContext&, uint32_t, uint32_t, FlowRecord& flow) {
  return done(flow, "/* barrier */");
}

// PLD, PLI [Rn, ...]
TranslateResult translate_pld(const FunctionContext&, uint32_t, uint32_t, FlowRecord& flow) {
  return done(flow, "/* pld */");
}

// VADD.I32, VLD1 and the rest of the NEON space
TranslateResult refuse_neon(const FunctionContext&, uint32_t, uint32_t, FlowRecord&) { return refusal("NEON"); }

// SETEND, CPS, RFE, SRS and the rest of the unconditional space
TranslateResult refuse_unconditional(const FunctionContext&, uint32_t w, uint32_t, FlowRecord&) {
  return refusal(fmt::format("unconditional-space insn {:08x}", w));
}

// Words with a condition other than 15, in decode order.
constexpr ArmRow ARM_ROWS[] = {
    {0x0FFFFF00, 0x0320F000, "hint", translate_hint},
    {0x0E000000, 0x0A000000, "b/bl", translate_b_bl},
    {0x0FFFFFD0, 0x012FFF10, "bx/blx (reg)", translate_bx_blx_reg},
    {0xFFFFF070, 0xE08FF000, "add pc, pc, rm (switch)", translate_add_pc_switch},
    {0x0FFFFFF0, 0x008FF100, "add pc, pc, rm, lsl #2 (switch)", translate_switch_table},
    {0x0FFFFFF0, 0x079FF100, "ldr pc, [pc, rm, lsl #2] (switch)", translate_switch_table},
    {0x0FF00000, 0x03400000, "movt", translate_movt},
    {0x0FF00000, 0x03000000, "movw", translate_movw},
    {0x0FFF0FF0, 0x016F0F10, "clz", translate_clz},
    {0x0FFF0FFF, 0x010F0000, "mrs", translate_mrs},
    {0x0FFFFFF0, 0x0128F000, "msr", translate_msr},
    {0x0FF00FFF, 0x01900F9F, "ldrex", translate_ldrex},
    {0x0FF00FF0, 0x01800F90, "strex", translate_strex},
    {0x0F8003F0, 0x06800070, "extend", translate_extend},
    {0x0FA00070, 0x07A00050, "sbfx/ubfx", translate_bitfield_extract},
    {0x0FE00070, 0x07C00010, "bfc/bfi", translate_bitfield_insert},
    {0x0FFF0FF0, 0x06BF0F30, "rev", translate_rev},
    {0x0FFF0FF0, 0x06BF0FB0, "rev16", translate_rev16},
    {0x0FFF0FF0, 0x06FF0FB0, "revsh", translate_revsh},
    {0x00000000, 0x00000000, "signed multiply", translate_signed_multiply},
    {0x0E0000F0, 0x00000090, "multiply", translate_multiply},
    {0x0E000090, 0x00000090, "extra load/store", translate_extra_load_store},
    {0x0F900000, 0x01000000, "misc", refuse_misc},
    {0x0E000000, 0x00000000, "data processing (register)", translate_arm_data_processing},
    {0x0E000000, 0x02000000, "data processing (immediate)", translate_arm_data_processing},
    {0x0C000000, 0x04000000, "load/store", translate_load_store},
    {0x0E000000, 0x08000000, "ldm/stm", translate_load_store_multiple},
    {0x0E000000, 0x0A000000, "unknown (branch space)", refuse_unknown},
    {0x0E000E00, 0x0C000A00, "vfp load/store", translate_vfp},
    {0x0E000000, 0x0C000000, "unknown (coprocessor load/store)", refuse_unknown},
    {0x0F000E00, 0x0E000A00, "vfp", translate_vfp},
    {0x0F000000, 0x0F000000, "svc", refuse_svc},
    {0x0E000000, 0x0E000000, "unknown (coprocessor)", refuse_unknown},
};

// Words with condition 15, in decode order.
constexpr ArmRow ARM_UNCONDITIONAL_ROWS[] = {
    {0xFFFFFFF0, 0xF57FF040, "dsb", translate_barrier},
    {0xFFFFFFF0, 0xF57FF050, "dmb", translate_barrier},
    {0xFFFFFFF0, 0xF57FF060, "isb", translate_barrier},
    {0xFD70F000, 0xF550F000, "pld/pli", translate_pld},
    {0xFE000000, 0xFA000000, "blx (imm)", translate_blx_imm},
    {0xFFB00F50, 0xF2000D00, "vadd.f32 (two lanes)", translate_neon_two_lane},
    {0xFFB00F50, 0xF2200D00, "vsub.f32 (two lanes)", translate_neon_two_lane},
    {0xFFB00F50, 0xF3000D10, "vmul.f32 (two lanes)", translate_neon_two_lane},
    {0xFE000000, 0xF2000000, "neon", refuse_neon},
    {0xFF000000, 0xF4000000, "neon (element load/store)", refuse_neon},
    {0x00000000, 0x00000000, "unconditional", refuse_unconditional},
};

// The C statements a text holds at its outer level; comments are skipped.
int outer_statement_count(std::string_view text) {
  // Counts a `;` outside braces and each closing brace that returns to depth 0. So `{ a; b; }` is
  // 1, `a; b;` is 2 and a lone comment is 0. An `if`/`else` pair may count as more than one, which
  // only leads to extra braces in conditional_statement.
  int depth = 0, count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "/*") == 0) {
      size_t close = text.find("*/", i + 2);
      if (close == std::string_view::npos) break;
      // The loop's increment then steps past the closing slash.
      i = close + 1;
      continue;
    }
    char ch = text[i];
    if (ch == '{') {
      ++depth;
    } else if (ch == '}') {
      if (--depth == 0) ++count;
    } else if (ch == ';' && depth == 0) {
      ++count;
    }
  }
  return count;
}

// Control that runs past the function's end continues in the function that starts exactly there,
// if it has the same instruction set; that call goes by name and is recorded as a callee.
// Otherwise the address goes to rc_call with bit 0 set for Thumb, so a Thumb exit at 0x2000 passes
// 0x2001. Both forms return, since the rest of the guest's path runs inside the call.
std::string exit_statement(const FunctionContext& fn, uint32_t addr, std::set<uint32_t>& callees) {
  auto next = fn.context.function_starts.find(addr);
  if (addr == fn.end && next != fn.context.function_starts.end() && next->second == fn.thumb) {
    callees.insert(addr);
    return fmt::format("{{ {}(c); return; }}", function_name(addr));
  }
  return fmt::format("{{ rc_call(c, 0x{:x}u); return; }}", addr | (fn.thumb ? 1u : 0u));
}

// IT{x{y{z}}} <firstcond> and the instructions it makes conditional, as one entry.
Result<InsnTranslation> translate_it_block(const FunctionContext& fn, uint32_t addr, uint32_t hw) {
  if (bits(hw, 7, 4) == 15) return Error{"bad IT"};
  // The low byte holds the current condition in its upper four bits and the mask in its lower
  // four. The caller guarantees a nonzero mask, which limits the block to four slots and makes the
  // loop end.
  uint32_t m = hw & 0xFF;
  std::string text = "{";
  std::vector<uint32_t> callees;
  uint32_t next = addr + 2;
  InsnTranslation last;
  for (;;) {
    // Checked before each slot, since the mask may promise more instructions than the function has
    // left.
    if (!fn.inside(next)) return Error{"IT block leaves the function"};
    uint32_t cond = m >> 4;
    // An else slot under AL would need condition 15, which no instruction has.
    if (cond == 15) return Error{"bad IT"};
    auto insn = translate_thumb_insn(fn, next, true);
    if (!insn) return insn.error();
    if (insn->condition != COND_ALWAYS) return Error{"conditional branch inside an IT block"};
    // Each slot tests the flags at its own place in the text, so a compare in one slot affects the
    // conditions of the slots after it, as on the processor.
    text += cond == COND_ALWAYS ? " " + insn->statement : " " + conditional_statement(cond, insn->statement);
    callees.insert(callees.end(), insn->callees.begin(), insn->callees.end());
    // The lowest set bit of the mask marks the end; the block is finished once it has moved up to
    // bit 3.
    bool is_last = (m & 0xF) == 8;
    // Only the last slot may branch, because the block is a single entry that keeps the targets of
    // its last instruction alone.
    if (!is_last && (!insn->falls_through || !insn->targets.empty())) {
      return Error{"branch before the end of an IT block"};
    }
    next += insn->size;
    last = std::move(*insn);
    if (is_last) break;
    // Moves the next mask bit into the low bit of the condition, which turns it into its opposite
    // or keeps it. For ITE EQ (0xBF0C) m is 0x0C, condition 0; the step gives 0x18, condition 1
    // (NE), with the end mark in place.
    m = (m & 0xE0) | ((m << 1) & 0x1F);
  }
  InsnTranslation block;
  block.statement = text + " }";
  // The size covers the IT and all its slots, so a jump into the middle of the block shows up as
  // an overlap in translate_one.
  block.size = next - addr;
  // The conditions are already in the text; a second one around the whole block would be wrong.
  block.condition = COND_ALWAYS;
  block.targets = std::move(last.targets);
  block.callees = std::move(callees);
  // A conditional branch in the last slot may not be taken, so control can then go on after the
  // block.
  block.falls_through = last.falls_through || (m >> 4) != COND_ALWAYS;
  return block;
}

Result<InsnTranslation> translate_at(const FunctionContext& fn, uint32_t addr) {
  const MachoImage& image = fn.context.image;
  if (fn.thumb) {
    uint16_t hw = image_read_u16(image, addr);
    // With a zero low nibble the 0xBFxx halfword is a hint, not an IT, and goes to the ordinary
    // Thumb translator.
    if ((hw & 0xFF00) == 0xBF00 && (hw & 0xF) != 0) return translate_it_block(fn, addr, hw);
    return translate_thumb_insn(fn, addr, false);
  }
  uint32_t word = image_read_u32(image, addr);
  FlowRecord flow;
  TranslateResult r = translate_arm_insn(fn, word, addr, flow);
  if (r.is_failure()) return Error{std::move(r.text)};
  InsnTranslation insn;
  insn.statement = std::move(r.text);
  // Condition 15 selects the unconditional space and is no condition, so such words always run.
  // The condition is only stored here; translate_one wraps the statement.
  insn.condition = (word >> 28) == 15 ? COND_ALWAYS : word >> 28;
  insn.size = 4;
  insn.targets = std::move(flow.targets);
  insn.callees = std::move(flow.callees);
  insn.falls_through = flow.falls_through;
  return insn;
}

// The complete C text of one function and the functions it calls by name, each listed once.
struct TranslatedFunction {
  std::string text;
  std::set<uint32_t> callees;
};

// Finds the reachable instructions first and writes the text second, so bytes that control never
// reaches, such as literal data, are not decoded.
Result<TranslatedFunction> translate_one(const TranslatorContext& context, const FunctionListEntry& function) {
  const FunctionContext fn{context, function.addr, function.addr + function.size, function.thumb};
  std::map<uint32_t, InsnTranslation> insns;
  std::set<uint32_t> callees;
  // Depth first: the fall-through successor, pushed last, is explored first.
  std::vector<uint32_t> work{fn.entry};
  while (!work.empty()) {
    uint32_t addr = work.back();
    work.pop_back();
    // Loops and joined branches reach the same address again; skipping it lets the walk end and
    // gives each address one label.
    if (insns.contains(addr)) continue;
    if (!fn.inside(addr)) {
      // The exit becomes an entry of its own, so the instruction before it can run on into its
      // label.
      InsnTranslation exit;
      exit.statement = exit_statement(fn, addr, callees);
      // An exit takes up no guest bytes, so the overlap check below must not count any for it.
      exit.size = 0;
      insns.emplace(addr, std::move(exit));
      continue;
    }
    if (!fn.thumb && addr % 4 != 0) return Error{fmt::format("control flow leaves the function at {:#x}", addr)};
    if (fn.thumb && (addr & 1)) return Error{fmt::format("odd Thumb address {:#x}", addr)};
    auto insn = translate_at(fn, addr);
    if (!insn) return insn.error();
    // A branch handler may say that control does not go on, but when the condition fails it does.
    if (insn->condition != COND_ALWAYS) insn->falls_through = true;
    for (uint32_t target : insn->targets) work.push_back(target);
    if (insn->falls_through) work.push_back(addr + insn->size);
    callees.insert(insn->callees.begin(), insn->callees.end());
    insns.emplace(addr, std::move(*insn));
  }
  // Refuses functions whose bytes are read in two ways: a 4-byte instruction at 0x100 and a jump
  // target at 0x102 overlap, because 0x102 is below 0x104.
  uint32_t covered_to = 0;
  for (const auto& [addr, insn] : insns) {
    if (addr < covered_to) return Error{fmt::format("overlapping instructions at {:#x}", addr)};
    covered_to = addr + insn.size;
  }
  // No jump to the entry's label is written, so the entry has to be the lowest address in the map
  // for the body to start there.
  std::string text = fmt::format("void {}(Cpu *c) {{\nRC_ENTER({:#x}u);\n", function_name(fn.entry), fn.entry);
  // The map is sorted, so the text follows address order whatever order the walk took.
  for (auto it = insns.begin(); it != insns.end(); ++it) {
    const auto& [addr, insn] = *it;
    if (insn.condition == COND_ALWAYS) {
      text += fmt::format("L_{:x}: {}\n", addr, insn.statement);
    } else {
      text += fmt::format("L_{:x}: {}\n", addr, conditional_statement(insn.condition, insn.statement));
    }
    auto next = std::next(it);
    if (insn.falls_through && (next == insns.end() || next->first != addr + insn.size)) {
      text += fmt::format("  goto L_{:x};\n", addr + insn.size);
    }
  }
  text += "}\n";
  return TranslatedFunction{std::move(text), std::move(callees)};
}

}  // namespace

// `cond` must be below 15. The assert guards this only in debug builds, so translate_at turns 15
// into COND_ALWAYS and translate_it_block refuses it.
const char* condition_text(uint32_t cond) {
  assert(cond < CONDITION_TEXTS.size());
  return CONDITION_TEXTS[cond];
}

// With condition 0, `c->r[0] = 0x1u;` becomes `if (c->z) c->r[0] = 0x1u;`, while two statements in
// a row are braced so that the condition governs both.
std::string conditional_statement(uint32_t cond, const std::string& statement) {
  // A comment alone is no statement: unbraced, the condition would take the next line's.
  if (outer_statement_count(statement) != 1) return fmt::format("if ({}) {{ {} }}", condition_text(cond), statement);
  return fmt::format("if ({}) {}", condition_text(cond), statement);
}

std::string reg_text(uint32_t reg) { return fmt::format("c->r[{}]", reg); }

// A read of register 15 depends on where the instruction stands, so it becomes a constant worked
// out from `addr` rather than a read of `c->r[15]`.
std::string operand_text(const FunctionContext& fn, uint32_t reg, uint32_t addr) {
  if (reg == 15) return fmt::format("0x{:x}u", fn.pc_value(addr));
  return reg_text(reg);
}

std::string extend_expr(bool is_unsigned, const std::string& lane) {
  if (is_unsigned) return fmt::format("(({}) & 0xFFu)", lane);
  // The sign extension stops at 16 bits: 0x80 gives 0xFF80, not 0xFFFFFF80, so the upper half
  // stays clear for the caller. The parentheses make the cast apply to a whole lane such as `v_ >>
  // 16`.
  return fmt::format("(uint32_t)(uint16_t)(int16_t)(int8_t)({})", lane);
}

// The first matching row whose handler doesn't answer "not mine" decides, and a refusal also ends
// the search. Narrow rows must therefore stand before broad ones: 0xE320F000 matches both "hint"
// and "data processing (immediate)". The signed multiply row matches every word and relies on its
// handler to pass on the others.
ArmDecision decode_arm_insn(const FunctionContext& fn, uint32_t word, uint32_t addr, FlowRecord& flow) {
  std::span<const ArmRow> rows =
      (word >> 28) == 15 ? std::span<const ArmRow>(ARM_UNCONDITIONAL_ROWS) : std::span<const ArmRow>(ARM_ROWS);
  for (const ArmRow& row : rows) {
    if ((word & row.mask) != row.value) continue;
    TranslateResult r = row.handler(fn, word, addr, flow);
    if (!r.is_not_mine()) return {row.name, std::move(r)};
    // Clears whatever the declining handler recorded, so that the next one starts with an empty
    // record.
    flow = FlowRecord{};
  }
  // Both tables end in a row that matches every word and refuses it.
  assert(false);
  return {"", TranslateResult::failure(fmt::format("unknown insn {:08x}", word))};
}

TranslateResult translate_arm_insn(const FunctionContext& fn, uint32_t word, uint32_t addr, FlowRecord& flow) {
  return decode_arm_insn(fn, word, addr, flow).result;
}

// A failure is recorded under the function's address and the loop goes on, so one bad function
// costs only its own text.
ImageTranslation translate_function(const TranslatorContext& context, std::span<const FunctionListEntry> functions) {
  ImageTranslation out;
  for (const FunctionListEntry& function : functions) {
    // If an address is listed twice, the later entry replaces the earlier result completely;
    // without this it could end up in both `texts` and `failures`.
    out.texts.erase(function.addr);
    out.callees.erase(function.addr);
    out.failures.erase(function.addr);
    auto translated = translate_one(context, function);
    if (!translated) {
      out.failures[function.addr] = translated.error().message;
      continue;
    }
    out.texts[function.addr] = std::move(translated->text);
    out.callees[function.addr] = std::move(translated->callees);
  }
  return out;
}

// Definitions and calls both get their names here, so they agree: 0x4a10 gives rc_f_00004a10 in
// either place.
std::string function_name(uint32_t addr) { return fmt::format("rc_f_{:08x}", addr); }

// Other kinds of import take no number: a stub at 0x1000, a row of another kind and a stub at
// 0x1004 give indexes 0 and 1. If two stubs share an address, the later one stays.
std::map<uint32_t, uint32_t> map_stub_imports(const MachoImage& image) {
  std::map<uint32_t, uint32_t> stubs;
  uint32_t index = 0;
  for (const ImageImport& row : image.imports) {
    if (row.kind != ImportKind::Stub) continue;
    if (auto addr = parse_hex_u32(row.addr)) stubs[*addr] = index;
    ++index;
  }
  return stubs;
}

uint32_t text_segment_end(const MachoImage& image) {
  for (const ImageSegment& seg : image.segments) {
    // The size test passes over a segment such as __PAGEZERO, which also has file offset 0 but no
    // bytes in the file.
    if (seg.fileoff == 0 && seg.filesize != 0) return seg.vmaddr + seg.vmsize;
  }
  return 0;
}

}  // namespace zuk
