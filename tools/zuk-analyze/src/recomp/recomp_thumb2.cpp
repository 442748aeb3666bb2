/*
 * Translates 32-bit Thumb instructions, read as two halfwords with the first in the upper half,
 * into C statements. decode_thumb32 tries an ordered mask/value table whose last row refuses
 * whatever is left. Handlers either rearrange the fields into an ARM word, prepare operands for
 * the common data-processing emitter, or write the text directly. Table jumps rely on destinations
 * looked up in the function's context by instruction address, and branches record their targets in
 * the instruction's flow record for the caller.
 */
#include <bit>

#include <fmt/format.h>

#include "recomp/recomp_thumb_impl.h"

namespace zuk {
namespace {

// These four helpers name bit positions, not fixed roles: the rt position also holds the addend of
// multiplies and the low result of long ones, and the rd position holds the second register of
// LDRD and STRD.
uint32_t rn_of(uint32_t x) { return bits(x, 19, 16); }
uint32_t rt_of(uint32_t x) { return bits(x, 15, 12); }
uint32_t rd_of(uint32_t x) { return bits(x, 11, 8); }
uint32_t rm_of(uint32_t x) { return bits(x, 3, 0); }

// The field's top bit is moved to bit 31 and copied down by the arithmetic shift back, so the
// width must be between 1 and 32.
int32_t sign_extend(uint32_t value, int width) { return int32_t(value << (32 - width)) >> (32 - width); }

// S:I1:I2:imm10 above the low bits of B.W, BL and BLX, with I = NOT(J XOR S).
uint32_t branch_high_bits(uint32_t x) {
  uint32_t s = bit(x, 26);
  // The J bits are stored relative to the sign, so short branches have both set: with S = 0 they
  // decode to 0, and with S = 1 to 1, which merely extends the sign.
  uint32_t i1 = 1 ^ bit(x, 13) ^ s, i2 = 1 ^ bit(x, 11) ^ s;
  return s << 24 | i1 << 23 | i2 << 22 | bits(x, 25, 16) << 12;
}

uint32_t branch_target(const ThumbInsn& t, uint32_t x) {
  // The assembled offset has 25 bits, a reach of about 16 MB either way. For 0xF000F801 at 0x1000
  // the low field is 1, so the target is 0x1000 + 4 + 2 = 0x1006.
  return t.addr + 4 + uint32_t(sign_extend(branch_high_bits(x) | bits(x, 10, 0) << 1, 25));
}

// B.W label
TranslateResult translate_b_w(ThumbInsn& t, uint32_t x) {
  return emit_thumb_branch(t.fn, branch_target(t, x), t.addr, t.flow);
}

// BL label
TranslateResult translate_bl_w(ThumbInsn& t, uint32_t x) {
  // The return address is the instruction after this 4-byte one, with bit 0 set so that a later BX
  // comes back in Thumb state.
  return done(t, emit_direct_call(t.fn.context, branch_target(t, x), true, (t.addr + 4) | 1, t.flow));
}

// BLX to the switch8 routine: lr is the table, r3 the case.
TranslateResult translate_switch8_call(ThumbInsn& t) {
  // The destinations were stored under the address of the call, not of the routine, since each
  // call site has its own table.
  auto cases = t.fn.context.switch_tables.find(t.addr);
  if (cases == t.fn.context.switch_tables.end()) return refusal("switch8 without a table");
  // lr is still set as the call would have left it. The last destination doubles as the default
  // label, so three targets give case 0, case 1 and default.
  std::string text = fmt::format("c->r[14] = 0x{:x}u; switch (c->r[3]) {{", (t.addr + 4) | 1);
  const std::vector<uint32_t>& targets = cases->second;
  for (size_t i = 0; i < targets.size(); ++i) {
    // The routine sends every index past the last case to the last target.
    std::string label = i + 1 == targets.size() ? "default:" : fmt::format("case {}u:", i);
    if (t.fn.inside(targets[i])) {
      t.flow.targets.push_back(targets[i]);
      text += fmt::format(" {} goto L_{:x};", label, targets[i]);
    } else {
      text += fmt::format(" {} rc_call(c, 0x{:x}u); return;", label, targets[i] | 1);
    }
  }
  return TranslateResult::statement(text + " }");
}

// BLX label (to ARM code)
TranslateResult translate_blx_imm_w(ThumbInsn& t, uint32_t x) {
  // The ARM destination is word-aligned, so a set low bit is not a valid encoding.
  if (bit(x, 0)) return refusal("bad blx");
  // Unlike BL, the base is aligned down to a word and the low field counts words: at 0x1002 the
  // base is 0x1004.
  uint32_t target = ((t.addr + 4) & ~3u) + uint32_t(sign_extend(branch_high_bits(x) | bits(x, 10, 1) << 2, 25));
  // The check goes by the code at the target. A match must not become an ordinary call, because
  // the routine reads the table behind the call and jumps instead of returning.
  if (is_switch8_helper(t.fn.context.image, target)) return translate_switch8_call(t);
  return done(t, emit_direct_call(t.fn.context, target, true, (t.addr + 4) | 1, t.flow));
}

// B<cond>.W label
TranslateResult translate_b_cond_w(ThumbInsn& t, uint32_t x) {
  // Kept beside the statement, as in the 16-bit form. Patterns 14 and 15 are system instructions
  // that the control row and the rows above it take first.
  t.condition = bits(x, 25, 22);
  // This form uses J1 and J2 directly, without combining them with the sign, and J2 is the higher
  // of the two. The 21-bit offset reaches about 1 MB either way.
  uint32_t offset =
      bit(x, 26) << 20 | bit(x, 11) << 19 | bit(x, 13) << 18 | bits(x, 21, 16) << 12 | bits(x, 10, 0) << 1;
  return emit_thumb_branch(t.fn, t.addr + 4 + uint32_t(sign_extend(offset, 21)), t.addr, t.flow);
}

// NOP.W, YIELD.W, WFE.W, WFI.W, SEV.W
TranslateResult translate_hint_w(ThumbInsn& t, uint32_t) { return done(t, "/* hint */"); }

// DSB, DMB, ISB, CLREX
TranslateResult translate_barrier_w(ThumbInsn& t, uint32_t) { return done(t, "/* barrier */"); }

// MRS Rd, APSR
TranslateResult translate_mrs_w(ThumbInsn& t, uint32_t x) {
  // The flags are held as separate fields of 0 or 1 and are packed into bits 31 to 28; the
  // remaining bits of the result read as 0.
  return done(t, fmt::format("c->r[{}] = (c->n << 31) | (c->z << 30) | (c->c << 29) | (c->v << 28);", rd_of(x)));
}

// MSR APSR_nzcvq, Rn
TranslateResult translate_msr_w(ThumbInsn& t, uint32_t x) {
  // Each flag is masked down to one bit, which the packing in translate_mrs_w relies on. The
  // saturation flag is not stored.
  return done(t, fmt::format("{{ uint32_t v = c->r[{}]; c->n = v >> 31; c->z = (v >> 30) & 1; c->c = (v >> 29) & 1; "
                             "c->v = (v >> 28) & 1; }}",
                             rn_of(x)));
}

// CPS, SMC, ERET, BXJ and the other system forms
TranslateResult refuse_control(ThumbInsn&, uint32_t x) { return refusal(fmt::format("Thumb-2 control {:08x}", x)); }

// <op>{S}.W Rd, Rn, <operand the prelude computes>
TranslateResult translate_thumb2_data_processing(ThumbInsn& t, uint32_t op, bool s, uint32_t rn, uint32_t rd,
                                                 std::string prelude) {
  // Maps the Thumb operation number to the one translate_data_processing uses. Values 0 to 15 are
  // ARM's own opcodes, while 16 stands for ORN, which ARM lacks.
  uint32_t h = 0;
  switch (op) {
    case 0:
      // A destination of 15 means that only the flags are wanted: AND becomes TST here, and EOR,
      // ADD and SUB become TEQ, CMN and CMP in the same way.
      h = rd == 15 ? 8 : 0;
      break;
    case 1:
      h = 14;
      break;
    case 2:
      // A first operand of 15 means there is none, so ORR turns into MOV; in the next case ORN
      // turns into MVN.
      h = rn == 15 ? 13 : 12;
      break;
    case 3:
      h = rn == 15 ? 15 : 16;
      break;
    case 4:
      h = rd == 15 ? 9 : 1;
      break;
    case 8:
      h = rd == 15 ? 11 : 4;
      break;
    case 10:
      h = 5;
      break;
    case 11:
      h = 6;
      break;
    case 13:
      h = rd == 15 ? 10 : 2;
      break;
    case 14:
      h = 3;
      break;
    default:
      return refusal("Thumb-2 data op (pkh)");
  }
  bool tests = h >= 8 && h <= 11;
  // A destination of 15 is valid only for a test that sets flags. Anything else, such as ADC into
  // r15, would be a jump and is refused.
  if (rd == 15 && (!tests || !s)) return refusal("Thumb-2 write to pc");
  return translate_data_processing(t.fn, {h, s, rn, rd, std::move(prelude), false}, t.addr, t.flow);
}

// <op>{S}.W Rd, Rn, #<modified immediate>
TranslateResult translate_modified_immediate(ThumbInsn& t, uint32_t x) {
  // The constant is expanded now, and the prelude declares it as op2 with the shifter carry as sc.
  // The carry is itself C text: either a fixed 0u or 1u, or the current flag.
  ExpandedImmediate imm = thumb_expand_imm(bit(x, 26) << 11 | bits(x, 14, 12) << 8 | bits(x, 7, 0));
  return translate_thumb2_data_processing(
      t, bits(x, 24, 21), bit(x, 20), rn_of(x), rd_of(x),
      fmt::format("uint32_t op2 = 0x{:x}u; uint32_t sc = {};", imm.value, imm.carry));
}

// Joins three scattered fields without expanding them: an imm3 of 1 and an imm8 of 4 give 0x104.
// Only translate_modified_immediate treats the same bits as a pattern.
uint32_t imm12_of(uint32_t x) { return bit(x, 26) << 11 | bits(x, 14, 12) << 8 | bits(x, 7, 0); }
// Four more bits go on top: 0xF2412034 yields 0x1234.
uint32_t imm16_of(uint32_t x) { return bits(x, 19, 16) << 12 | imm12_of(x); }

// ADDW/SUBW Rd, Rn, #imm12 and ADR.W Rd, label
TranslateResult translate_addw_subw(ThumbInsn& t, uint32_t x) {
  bool sub = bit(x, 23);
  uint32_t imm = imm12_of(x), rn = rn_of(x), rd = rd_of(x);
  // With pc as the base this is ADR, whose result is fixed at translation time from the
  // word-aligned pc.
  if (rn == 15) {
    uint32_t base = (t.addr & ~3u) + 4;
    return done(t, fmt::format("c->r[{}] = 0x{:x}u;", rd, sub ? base - imm : base + imm));
  }
  return done(t, fmt::format("c->r[{}] = c->r[{}] {} 0x{:x}u;", rd, rn, sub ? "-" : "+", imm));
}

// MOVW Rd, #imm16
TranslateResult translate_movw_w(ThumbInsn& t, uint32_t x) {
  // Assigns the whole register, so the upper half becomes 0; a MOVT that follows fills it in.
  return done(t, fmt::format("c->r[{}] = 0x{:x}u;", rd_of(x), imm16_of(x)));
}

// MOVT Rd, #imm16
TranslateResult translate_movt_w(ThumbInsn& t, uint32_t x) {
  uint32_t rd = rd_of(x);
  // Keeps the lower half and replaces the upper, so it depends on the value already in the
  // register.
  return done(t, fmt::format("c->r[{}] = (c->r[{}] & 0xFFFFu) | 0x{:x}u;", rd, rd, imm16_of(x) << 16));
}

// SBFX, BFI, BFC, UBFX: the ARM word with the same fields
TranslateResult translate_bitfield_w(ThumbInsn& t, uint32_t x) {
  uint32_t base = 0;
  // Selects the ARM base word by operation: 20 is SBFX, 22 is BFI or BFC, and the one other value
  // the rows admit is UBFX.
  switch (bits(x, 24, 20)) {
    case 20:
      base = 0xE7A00050;
      break;
    case 22:
      base = 0xE7C00010;
      break;
    default:
      base = 0xE7E00050;
      break;
  }
  uint32_t lsb = bits(x, 14, 12) << 2 | bits(x, 7, 6);
  // Bits 4-0 mean width - 1 for the extracts and the top bit position for the inserts, but ARM
  // uses the same convention and the field can be copied. An Rn of 15 with the insert operation is
  // BFC in both sets.
  return translate_thumb2_via_arm(t, base | bits(x, 4, 0) << 16 | rd_of(x) << 12 | lsb << 7 | rn_of(x));
}

// SSAT, USAT, SSAT16, USAT16 and the unallocated plain-immediate forms
TranslateResult refuse_saturate(ThumbInsn&, uint32_t) { return refusal("Thumb-2 saturate"); }

// LDM/STM{IA,DB}.W Rn{!}, {reglist}
TranslateResult translate_ldm_stm_w(ThumbInsn& t, uint32_t x) {
  uint32_t base = 0;
  // Bits 24-23 give the direction: 1 increments after and 2 decrements before. The other two
  // values are exception-return forms, not register lists.
  switch (bits(x, 24, 23)) {
    case 1:
      base = 0xE8800000;
      break;
    case 2:
      base = 0xE9000000;
      break;
    default:
      return refusal("srs / rfe");
  }
  // The writeback and load bits sit at the same positions in both encodings and are copied
  // together, as is the whole 16-bit list.
  return translate_thumb2_via_arm(t, base | bits(x, 21, 20) << 20 | rn_of(x) << 16 | bits(x, 15, 0));
}

// STREX Rd, Rt, [Rn, #imm8 * 4]
// Always succeeds: no other guest code runs between LDREX and STREX.
TranslateResult translate_strex_w(ThumbInsn& t, uint32_t x) {
  // The status register is written after the store and receives 0, the value for success, so a
  // guest retry loop ends on its first pass.
  return done(t, fmt::format("{{ rc_wr32(c, c->r[{}] + 0x{:x}u, c->r[{}]); c->r[{}] = 0; }}", rn_of(x),
                             4 * bits(x, 7, 0), rt_of(x), rd_of(x)));
}

// LDREX Rt, [Rn, #imm8 * 4]
TranslateResult translate_ldrex_w(ThumbInsn& t, uint32_t x) {
  // An ordinary read is enough: translate_strex_w does not check for a reservation, so none is
  // recorded.
  return done(t, fmt::format("c->r[{}] = rc_rd32(c, c->r[{}] + 0x{:x}u);", rt_of(x), rn_of(x), 4 * bits(x, 7, 0)));
}

// TBB [pc, Rm] and TBH [pc, Rm, LSL #1]
TranslateResult translate_table_branch(ThumbInsn& t, uint32_t x) {
  // Only a table placed directly behind the instruction is handled, which is what a base of pc
  // means.
  if (rn_of(x) != 15) return refusal("table branch off a register");
  auto cases = t.fn.context.switch_tables.find(t.addr);
  if (cases == t.fn.context.switch_tables.end()) return refusal("table branch without a table");
  // The index register selects the case directly. The stored destinations are already resolved
  // addresses, so neither the table entries nor their scaling appear in the output.
  std::string text = fmt::format("switch (c->r[{}]) {{", rm_of(x));
  for (size_t i = 0; i < cases->second.size(); ++i) {
    uint32_t target = cases->second[i];
    uint32_t label = target & ~1u;
    if (t.fn.inside(label)) {
      t.flow.targets.push_back(label);
      text += fmt::format(" case {}: goto L_{:x};", i, label);
    } else {
      text += fmt::format(" case {}: rc_call(c, 0x{:x}u); return;", i, target | 1);
    }
  }
  // The table's bytes follow the instruction, halfwords for TBH, padded to
  // an even address: they are data, and an index past the table leaves the
  // switch for the first instruction after it.
  const uint32_t entry_size = bit(x, 4) ? 2 : 1;
  // Five byte entries take 5 bytes and are padded to 6; five halfword entries take 10 and need no
  // padding. translate_thumb_insn adds this to the size.
  const uint32_t table_bytes = uint32_t(cases->second.size()) * entry_size;
  t.flow.data_after = table_bytes + (table_bytes & 1);
  return done(t, text + " }");
}

// LDRD/STRD Rt, Rt2, [Rn, #+-imm8 * 4]{!} and the post-indexed form
TranslateResult translate_dual_w(ThumbInsn& t, uint32_t x) {
  uint32_t rn = rn_of(x), rt = rt_of(x), rt2 = rd_of(x), offset = 4 * bits(x, 7, 0);
  const char* sign = bit(x, 23) ? "+" : "-";
  bool pc_in_pair = rt == 15 || rt2 == 15;
  std::string base;
  if (rn == 15) {
    // Of the pc-relative forms only a load without writeback passes: bit 20 must be set and bit 21
    // clear.
    if ((x & 0x00300000) != 0x00100000) return refusal("pc-relative dual store / writeback");
    if (pc_in_pair) return refusal("pc in dual access");
    base = fmt::format("0x{:x}u", (t.addr & ~3u) + 4);
  } else {
    if (pc_in_pair) return refusal("pc in dual access");
    base = reg_text(rn);
  }
  // With bit 24 clear the access uses the base alone and the offset goes into the writeback. The
  // post-indexed row requires bit 21, so that update is present in its statement.
  std::string address = bit(x, 24) ? fmt::format("{} {} 0x{:x}u", base, sign, offset) : base;
  std::string writeback = bit(x, 21) ? fmt::format(" c->r[{}] = c->r[{}] {} 0x{:x}u;", rn, rn, sign, offset) : "";
  if (bit(x, 20)) {
    // Both words are read before any register changes, so loading into the base cannot disturb the
    // second read. Writeback comes before the two assignments, which lets a loaded value win over
    // the updated base.
    return done(t, fmt::format("{{ uint32_t ea = {}; uint32_t v0 = rc_rd32(c, ea), v1 = rc_rd32(c, ea + 4);{} "
                               "c->r[{}] = v0; c->r[{}] = v1; }}",
                               address, writeback, rt, rt2));
  }
  // Both stores use registers as they were before the writeback.
  return done(t, fmt::format("{{ uint32_t ea = {}; rc_wr32(c, ea, c->r[{}]); rc_wr32(c, ea + 4, c->r[{}]);{} }}",
                             address, rt, rt2, writeback));
}

// LDREXB, LDREXH, LDREXD, STREXB, STREXH, STREXD
TranslateResult refuse_exclusive(ThumbInsn&, uint32_t) { return refusal("Thumb-2 exclusive (byte / half / dual)"); }

// <op>{S}.W Rd, Rn, Rm{, <shift> #amount}
TranslateResult translate_shifted_register(ThumbInsn& t, uint32_t x) {
  uint32_t rm = rm_of(x);
  if (rm == 15) return refusal("pc as shifted operand");
  // Builds an ARM word that carries only the second operand, so the ARM shifter code can be
  // reused. An imm3 of 1 and an imm2 of 1 land in bits 11-7 as a shift amount of 5.
  auto prelude = translate_shifter_operand(t.fn, 0xE0000000 | bits(x, 14, 12) << 9 | bits(x, 7, 4) << 5 | rm, t.addr);
  if (!prelude) return refusal(prelude.error().message);
  return translate_thumb2_data_processing(t, bits(x, 24, 21), bit(x, 20), rn_of(x), rd_of(x), std::move(*prelude));
}

// VLD1-4, VST1-4 and the single-lane forms
TranslateResult translate_neon_load_store(ThumbInsn& t, uint32_t x) {
  // Replaces the top byte and keeps the rest. Bit 20 is masked out, though the row already
  // requires it to be 0.
  return translate_thumb2_via_arm(t, 0xF4000000 | (x & 0x00EFFFFF));
}

// LDR{B,H,SB,SH}/STR{B,H}.W Rt, [Rn, ...] in all their addressing forms, PLD and PLI
TranslateResult translate_load_store_w(ThumbInsn& t, uint32_t x) {
  uint32_t size = 0;
  // Bit 24 asks for sign extension. Signed words have no meaning and are refused below, while
  // signed stores get as far as translate_thumb2_load_store and are refused there.
  bool sign = bit(x, 24);
  switch (bits(x, 22, 21)) {
    case 0:
      size = sign ? THUMB_SIGNED_BYTE : THUMB_BYTE;
      break;
    case 1:
      size = sign ? THUMB_SIGNED_HALF : THUMB_HALF;
      break;
    case 2:
      if (sign) return refusal(fmt::format("Thumb-2 load/store {:08x}", x));
      size = THUMB_WORD;
      break;
    default:
      return refusal(fmt::format("Thumb-2 load/store {:08x}", x));
  }
  ThumbLoadStore a{bit(x, 20), size, rt_of(x), rn_of(x), ""};
  // The literal form is tested first because bit 23 is its add/subtract flag, whereas for other
  // bases the same bit selects the 12-bit positive offset.
  if (a.rn == 15) {
    a.offset = fmt::format("0x{:x}u", bits(x, 11, 0));
    a.up = bit(x, 23);
  } else if (bit(x, 23)) {
    a.offset = fmt::format("0x{:x}u", bits(x, 11, 0));
  } else if (bit(x, 11)) {
    // Neither indexed nor writing back is not a valid 8-bit offset form.
    if (!bit(x, 10) && !bit(x, 8)) return refusal("bad load/store mode");
    a.offset = fmt::format("0x{:x}u", bits(x, 7, 0));
    // Bits 10, 9 and 8 choose pre-indexing, addition and writeback, in that order.
    a.pre = bit(x, 10);
    a.up = bit(x, 9);
    a.writeback = bit(x, 8);
  } else {
    if (bits(x, 10, 6) != 0) return refusal(fmt::format("Thumb-2 load/store {:08x}", x));
    uint32_t rm = rm_of(x);
    if (rm == 13 || rm == 15) return refusal("sp / pc as index");
    // The parentheses are needed because C's shift binds more loosely than the addition this text
    // is inserted into. The shift amount is 0 to 3.
    a.offset = fmt::format("(c->r[{}] << {})", rm, bits(x, 5, 4));
  }
  return translate_thumb2_load_store(t.fn, a, t.addr, t.flow);
}

// LSL, LSR, ASR, ROR{S}.W Rd, Rn, Rm
TranslateResult translate_shift_register_w(ThumbInsn& t, uint32_t x) {
  // Becomes ARM MOV with a register shift, where Rn is the value and Rm the amount. The S bit
  // comes from the instruction itself, so the IT block plays no part as it does for the 16-bit
  // shifts.
  return translate_thumb2_via_arm(
      t, 0xE1A00010 | bit(x, 20) << 20 | rd_of(x) << 12 | rm_of(x) << 8 | bits(x, 22, 21) << 5 | rn_of(x));
}

// SXTAH, UXTAH, SXTAB16, UXTAB16, SXTAB, UXTAB Rd, Rn, Rm{, ROR #rot} and the forms without Rn
TranslateResult translate_extend_w(ThumbInsn& t, uint32_t x) {
  // Entries follow the operation field in bits 22-20. An Rn of 15 selects the form without an
  // addition in both sets, so it needs no special case.
  static constexpr uint32_t BASES[6] = {0xE6B00070, 0xE6F00070, 0xE6800070, 0xE6C00070, 0xE6A00070, 0xE6E00070};
  uint32_t op = bits(x, 22, 20);
  // Also keeps the index inside the six-entry table.
  if (op >= 6) return refusal("packed (16-bit lane) extend");
  return translate_thumb2_via_arm(t, BASES[op] | rn_of(x) << 16 | rd_of(x) << 12 | bits(x, 5, 4) << 10 | rm_of(x));
}

// REV, REV16, REVSH, CLZ Rd, Rm
TranslateResult translate_misc_w(ThumbInsn& t, uint32_t x) {
  // The two fields together name the operation: 1 with 0, 1 or 3 is REV, REV16 or REVSH, and 3
  // with 0 is CLZ. RBIT, which is 1 with 2, is among the pairs refused.
  uint32_t op1 = bits(x, 21, 20), op2 = bits(x, 5, 4);
  uint32_t base = 0;
  if (op1 == 1 && op2 == 0) {
    base = 0xE6BF0F30;
  } else if (op1 == 1 && op2 == 1) {
    base = 0xE6BF0FB0;
  } else if (op1 == 1 && op2 == 3) {
    base = 0xE6FF0FB0;
  } else if (op1 == 3 && op2 == 0) {
    base = 0xE16F0F10;
  } else {
    return refusal(fmt::format("Thumb-2 misc {:08x}", x));
  }
  return translate_thumb2_via_arm(t, base | rd_of(x) << 12 | rm_of(x));
}

// MUL, MLA, MLS Rd, Rn, Rm{, Ra}
TranslateResult translate_multiply_w(ThumbInsn& t, uint32_t x) {
  uint32_t ra = rt_of(x);
  uint32_t base = 0;
  switch (bits(x, 5, 4)) {
    case 0:
      // An addend register of 15 means no addition. It has to become ARM's separate MUL encoding,
      // since copying 15 into the MLA word would name pc.
      base = ra == 15 ? 0xE0000090 : 0xE0200090 | ra << 12;
      break;
    case 1:
      base = 0xE0600090 | ra << 12;
      break;
    default:
      return refusal("Thumb-2 multiply");
  }
  return translate_thumb2_via_arm(t, base | rd_of(x) << 16 | rm_of(x) << 8 | rn_of(x));
}

// SMUL<x><y>, SMLA<x><y> Rd, Rn, Rm{, Ra}
TranslateResult translate_halfword_multiply_w(ThumbInsn& t, uint32_t x) {
  uint32_t ra = rt_of(x);
  // As with MUL, an addend of 15 selects the form that does not accumulate.
  uint32_t base = ra == 15 ? 0xE1600080 : 0xE1000080 | ra << 12;
  // The half selectors swap order: Thumb's bit 4 chooses the half of Rm, which ARM keeps in bit 6,
  // while the selector for Rn stays in bit 5.
  return translate_thumb2_via_arm(t,
                                  base | rd_of(x) << 16 | rm_of(x) << 8 | bit(x, 4) << 6 | bit(x, 5) << 5 | rn_of(x));
}

// SMMUL{R}, SMMLA{R}, SMMLS{R} Rd, Rn, Rm{, Ra}
TranslateResult translate_most_significant_multiply_w(ThumbInsn& t, uint32_t x) {
  uint32_t ra = rt_of(x);
  uint32_t base = 0;
  switch (bits(x, 22, 20)) {
    case 5:
      base = ra == 15 ? 0xE750F010 : 0xE7500010 | ra << 12;
      break;
    case 6:
      base = 0xE75000D0 | ra << 12;
      break;
    default:
      // The row's mask also admits other multiplies. Declining lets decode_thumb32 go on, and
      // these words end at the final refusing row.
      return TranslateResult::not_mine();
  }
  return translate_thumb2_via_arm(t, base | rd_of(x) << 16 | rm_of(x) << 8 | bit(x, 4) << 5 | rn_of(x));
}

// SMULL, UMULL, SMLAL, UMLAL RdLo, RdHi, Rn, Rm
TranslateResult translate_long_multiply_w(ThumbInsn& t, uint32_t x) {
  if (bit(x, 20)) return refusal("Thumb-2 long multiply");
  // Bit 22 asks for accumulation and moves to ARM's bit 21. Thumb's bit 21 means unsigned but
  // ARM's bit 22 means signed, hence the inversion: UMULL gives base 0xE0800090 and SMULL
  // 0xE0C00090.
  return translate_thumb2_via_arm(t, 0xE0800090 | bit(x, 22) << 21 | (1 - bit(x, 21)) << 22 | rd_of(x) << 16 |
                                         rt_of(x) << 12 | rm_of(x) << 8 | rn_of(x));
}

// Advanced SIMD data processing: the ARM word differs only in its top byte.
TranslateResult translate_neon_w(ThumbInsn& t, uint32_t x) {
  // Bit 28, the unsigned selector in many of these forms, moves to bit 24, so the top byte 0xEF
  // becomes 0xF2 and 0xFF becomes 0xF3.
  return translate_thumb2_via_arm(t, 0xF2000000 | bit(x, 28) << 24 | (x & 0x00FFFFFF));
}

// VFP data processing, transfers, loads and stores: the ARM word itself
TranslateResult translate_vfp_w(ThumbInsn& t, uint32_t x) { return translate_thumb2_via_arm(t, x); }

// MRC, MCR, LDC, STC and the other coprocessors
TranslateResult refuse_coprocessor(ThumbInsn&, uint32_t x) { return refusal(fmt::format("coprocessor {:08x}", x)); }

// SDIV, UDIV and the other words no row takes
TranslateResult refuse_thumb2(ThumbInsn&, uint32_t x) { return refusal(fmt::format("Thumb-2 insn {:08x}", x)); }

// 32-bit instructions, in decode order.
constexpr ThumbRow THUMB32_ROWS[] = {
    {0xF800D000, 0xF0009000, "b.w", translate_b_w},
    {0xF800D000, 0xF000D000, "bl", translate_bl_w},
    {0xF800D000, 0xF000C000, "blx (imm)", translate_blx_imm_w},
    {0xFFFFFF00, 0xF3AF8000, "hint.w", translate_hint_w},
    {0xFFFFFF00, 0xF3BF8F00, "barrier", translate_barrier_w},
    {0xFFFFF0FF, 0xF3EF8000, "mrs", translate_mrs_w},
    {0xFFF0FFFF, 0xF3808800, "msr", translate_msr_w},
    {0xFB80D000, 0xF3808000, "control", refuse_control},
    {0xF800D000, 0xF0008000, "b<cond>.w", translate_b_cond_w},
    {0xFA008000, 0xF0000000, "data processing (modified immediate)", translate_modified_immediate},
    {0xFBF08000, 0xF2000000, "addw", translate_addw_subw},
    {0xFBF08000, 0xF2A00000, "subw", translate_addw_subw},
    {0xFBF08000, 0xF2400000, "movw", translate_movw_w},
    {0xFBF08000, 0xF2C00000, "movt", translate_movt_w},
    {0xFBF08000, 0xF3400000, "sbfx", translate_bitfield_w},
    {0xFBF08000, 0xF3600000, "bfi/bfc", translate_bitfield_w},
    {0xFBF08000, 0xF3C00000, "ubfx", translate_bitfield_w},
    {0xFA008000, 0xF2000000, "saturate", refuse_saturate},
    {0xFE400000, 0xE8000000, "ldm/stm", translate_ldm_stm_w},
    {0xFFF00000, 0xE8400000, "strex", translate_strex_w},
    {0xFFF00000, 0xE8500000, "ldrex", translate_ldrex_w},
    {0xFFF0FFE0, 0xE8D0F000, "tbb/tbh", translate_table_branch},
    {0xFF400000, 0xE9400000, "ldrd/strd", translate_dual_w},
    {0xFE600000, 0xE8600000, "ldrd/strd (post-indexed)", translate_dual_w},
    {0xFE400000, 0xE8400000, "exclusive (byte, half, dual)", refuse_exclusive},
    {0xFE000000, 0xEA000000, "data processing (shifted register)", translate_shifted_register},
    {0xFF100000, 0xF9000000, "neon (element load/store)", translate_neon_load_store},
    {0xFE000000, 0xF8000000, "load/store", translate_load_store_w},
    {0xFF80F0F0, 0xFA00F000, "shift (reg)", translate_shift_register_w},
    {0xFF80F0C0, 0xFA00F080, "extend", translate_extend_w},
    {0xFFC0F0C0, 0xFA80F080, "misc", translate_misc_w},
    {0xFFF000C0, 0xFB000000, "mul/mla/mls", translate_multiply_w},
    {0xFFF000C0, 0xFB100000, "smul<x><y>/smla<x><y>", translate_halfword_multiply_w},
    {0xFF8000E0, 0xFB000000, "smmul/smmla/smmls", translate_most_significant_multiply_w},
    {0xFF8000F0, 0xFB800000, "long multiply", translate_long_multiply_w},
    {0xEF000000, 0xEF000000, "neon", translate_neon_w},
    {0xFC000E00, 0xEC000A00, "vfp", translate_vfp_w},
    {0xEC000000, 0xEC000000, "coprocessor", refuse_coprocessor},
    {0x00000000, 0x00000000, "thumb-2", refuse_thumb2},
};

}  // namespace

// Expands the 12-bit immediate pattern into its value and a C expression for the shifter carry.
ExpandedImmediate thumb_expand_imm(uint32_t imm12) {
  if (imm12 < 0x400) {
    uint32_t b = imm12 & 0xFF;
    static constexpr uint32_t SPREADS[4] = {1, 0x00010001, 0x01000100, 0x01010101};
    // The multiplication copies the byte into separate lanes: 0x1AB gives 0x00AB00AB, 0x2AB gives
    // 0xAB00AB00 and 0x3AB gives 0xABABABAB. No rotation takes place, so the carry remains the
    // current flag.
    return {b * SPREADS[bits(imm12, 9, 8)], "c->c"};
  }
  // The top five bits are a rotation from 8 to 31 and the byte's highest bit is implied. For
  // 0x47F, 0xFF rotated by 8 gives 0xFF000000, and the carry is its bit 31, here 1.
  uint32_t value = std::rotr(0x80 | (imm12 & 0x7F), int(imm12 >> 7));
  return {value, fmt::format("{}u", value >> 31)};
}

// Recognises the routine by four instruction words at byte offsets 0, 4, 24 and 28; those in
// between are not compared. If one of the four cannot be read the answer is false.
bool is_switch8_helper(const MachoImage& image, uint32_t addr) {
  auto w0 = image_try_read_u32(image, addr);
  auto w1 = image_try_read_u32(image, addr + 4);
  auto w6 = image_try_read_u32(image, addr + 24);
  auto w7 = image_try_read_u32(image, addr + 28);
  return w0 && w1 && w6 && w7 && *w0 == 0xE55EC001 && *w1 == 0xE153000C && *w6 == 0xE08EC083 && *w7 == 0xE12FFF1C;
}

ThumbDecision decode_thumb32(ThumbInsn& insn) {
  // The second halfword must belong to the function as well; otherwise the refusal comes before
  // anything is read.
  if (!insn.fn.inside(insn.addr + 2)) {
    return {"end of the function", refusal("32-bit Thumb instruction at the end of the function"), 4};
  }
  const MachoImage& image = insn.fn.context.image;
  uint32_t x = uint32_t(image_read_u16(image, insn.addr)) << 16 | image_read_u16(image, insn.addr + 2);
  // The first matching row wins, so narrow patterns must stay above wider ones: the hint, barrier
  // and status-register rows sit above control, and control above the conditional branch.
  for (const ThumbRow& row : THUMB32_ROWS) {
    if ((x & row.mask) != row.value) continue;
    TranslateResult r = row.handler(insn, x);
    if (!r.is_not_mine()) return {row.name, std::move(r), 4};
    // Drops whatever the declining handler recorded, so the next row starts with a fresh flow
    // record.
    insn.flow = FlowRecord{};
  }
  // The last row matches every word.
  return {"", refusal(fmt::format("Thumb-2 insn {:08x}", x)), 4};
}

}  // namespace zuk
