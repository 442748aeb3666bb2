/*
 * Turns one Thumb instruction of a guest function into the text of a C statement plus a record of
 * where control can go next. A 16-bit halfword is matched against a mask/value table in which the
 * first hit wins, and anything from 0xE800 up goes to the 32-bit decoder. Many handlers rebuild
 * the instruction as the equivalent ARM word and let the ARM translator write the text; others,
 * such as branches and pc-relative forms, write it themselves. Handlers leave branch targets,
 * callees and a branch condition in the shared ThumbInsn, and translate_thumb_insn gathers these
 * once decoding has finished.
 */
#include <cassert>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "common/hex_parse.h"
#include "recomp/recomp_thumb_impl.h"

namespace zuk {
namespace {

// Flag-setting 16-bit forms set the flags only outside an IT block.
uint32_t s_bit(const ThumbInsn& t) { return t.in_it_block ? 0 : 1; }

TranslateResult load_store(ThumbInsn& t, const ThumbLoadStore& access) {
  return translate_thumb2_load_store(t.fn, access, t.addr, t.flow);
}

// The spelling matters: constant_offset strips the u suffix before it parses the digits, and the
// POP {pc} test in translate_thumb2_load_store compares against the exact text 0x4u.
std::string imm_text(uint32_t value) { return fmt::format("0x{:x}u", value); }

// A jump through a register leaves the function for good, so the host code calls the target and
// then returns at once.
std::string tail_call(uint32_t rm) { return fmt::format("{{ rc_call(c, c->r[{}]); return; }}", rm); }

// The constant an offset text stands for; none for a register term.
std::optional<uint32_t> constant_offset(std::string_view text) {
  while (text.ends_with('u')) text.remove_suffix(1);
  // An immediate such as 0x10u parses to 16, while register text like c->r[3] fails to parse and
  // yields no value.
  return parse_hex_u32(text);
}

// LSL, LSR, ASR Rd, Rm, #imm5
TranslateResult translate_shift_imm(ThumbInsn& t, uint32_t hw) {
  // Becomes ARM MOV Rd, Rm with an immediate shift. LSLS r0, r1, #2 (0x0088) gives 0xE1B00101
  // outside an IT block. An amount of 0 is copied as it stands, because both instruction sets read
  // LSR #0 and ASR #0 as a shift by 32.
  return translate_thumb2_via_arm(t, 0xE1A00000 | s_bit(t) << 20 | bits(hw, 2, 0) << 12 | bits(hw, 10, 6) << 7 |
                                         bits(hw, 12, 11) << 5 | bits(hw, 5, 3));
}

// ADDS/SUBS Rd, Rn, Rm and ADDS/SUBS Rd, Rn, #imm3
TranslateResult translate_add_sub_3(ThumbInsn& t, uint32_t hw) {
  // Bit 9 picks SUB over ADD. Bit 10 moves into ARM's immediate flag, so bits 8-6 serve as either
  // Rm or imm3 without further decoding.
  uint32_t op = bit(hw, 9) ? 0x00400000 : 0x00800000;
  return translate_thumb2_via_arm(t, 0xE0000000 | bit(hw, 10) << 25 | op | s_bit(t) << 20 | bits(hw, 5, 3) << 16 |
                                         bits(hw, 2, 0) << 12 | bits(hw, 8, 6));
}

// MOVS Rd, #imm8
TranslateResult translate_mov_imm(ThumbInsn& t, uint32_t hw) {
  // The ARM rotation field stays 0, so the flag-setting form leaves the carry untouched, as the
  // Thumb instruction does.
  return translate_thumb2_via_arm(t, 0xE3A00000 | s_bit(t) << 20 | bits(hw, 10, 8) << 12 | bits(hw, 7, 0));
}

// CMP Rn, #imm8
TranslateResult translate_cmp_imm(ThumbInsn& t, uint32_t hw) {
  // The S bit is already part of the constant: a compare sets the flags inside an IT block too, so
  // s_bit has no place here.
  return translate_thumb2_via_arm(t, 0xE3500000 | bits(hw, 10, 8) << 16 | bits(hw, 7, 0));
}

// ADDS/SUBS Rdn, #imm8
TranslateResult translate_add_sub_imm8(ThumbInsn& t, uint32_t hw) {
  uint32_t base = bit(hw, 11) ? 0xE2400000 : 0xE2800000;
  // One field names both source and destination, hence its two positions in the ARM word.
  uint32_t rdn = bits(hw, 10, 8);
  return translate_thumb2_via_arm(t, base | s_bit(t) << 20 | rdn << 16 | rdn << 12 | bits(hw, 7, 0));
}

// ANDS, EORS, LSLS, ... MVNS Rdn, Rm
TranslateResult translate_data_processing_16(ThumbInsn& t, uint32_t hw) {
  // Thumb's operation number equals ARM's only for the default group below; the other cases need a
  // word of their own.
  uint32_t op = bits(hw, 9, 6), rm = bits(hw, 5, 3), rdn = bits(hw, 2, 0), s = s_bit(t);
  uint32_t word = 0;
  switch (op) {
    case 2:
    case 3:
    case 4:
    case 7: {
      // Shifts by register become ARM MOV with a register-specified shift: Rdn is the value and Rm
      // the amount. The table turns operations 2, 3, 4 and 7 into ARM shift types 0 to 3 (LSL,
      // LSR, ASR, ROR); its other entries are not reached.
      static constexpr uint32_t SHIFT_TYPES[8] = {0, 0, 0, 1, 2, 0, 0, 3};
      word = 0xE1A00010 | s << 20 | rdn << 12 | rm << 8 | SHIFT_TYPES[op] << 5 | rdn;
      break;
    }
    case 8:
      word = 0xE1100000 | rdn << 16 | rm;
      break;
    case 9:
      // Negation is a reverse subtract from the immediate 0, so Rm takes the first-operand field.
      word = 0xE2600000 | s << 20 | rm << 16 | rdn << 12;
      break;
    case 10:
      word = 0xE1500000 | rdn << 16 | rm;
      break;
    case 11:
      word = 0xE1700000 | rdn << 16 | rm;
      break;
    case 13:
      // MUL keeps its destination in bits 19-16 rather than 15-12, and Rdn is also one of the
      // factors.
      word = 0xE0000090 | s << 20 | rdn << 16 | rdn << 8 | rm;
      break;
    case 15:
      word = 0xE1E00000 | s << 20 | rdn << 12 | rm;
      break;
    default:
      // AND, EOR, ADC, SBC, ORR, BIC share ARM's operation numbers.
      word = 0xE0000000 | op << 21 | s << 20 | rdn << 16 | rdn << 12 | rm;
      break;
  }
  return translate_thumb2_via_arm(t, word);
}

// The fourth register bit sits apart in bit 7: 0x4684 has bit 7 set and 4 in its low bits, which
// gives r12.
uint32_t high_rd(uint32_t hw) { return bit(hw, 7) << 3 | bits(hw, 2, 0); }

// ADD Rdn, Rm (high registers)
TranslateResult translate_add_high(ThumbInsn& t, uint32_t hw) {
  uint32_t rd = high_rd(hw);
  if (rd == 15) return refusal("add pc (computed jump)");
  // No S bit is added: the high-register ADD leaves the flags alone both inside and outside an IT
  // block.
  return translate_thumb2_via_arm(t, 0xE0800000 | rd << 16 | rd << 12 | bits(hw, 6, 3));
}

// CMP Rn, Rm (high registers)
TranslateResult translate_cmp_high(ThumbInsn& t, uint32_t hw) {
  return translate_thumb2_via_arm(t, 0xE1500000 | high_rd(hw) << 16 | bits(hw, 6, 3));
}

// MOV pc, Rm through a table of B.W, found by the analyser.
TranslateResult translate_mov_pc(ThumbInsn& t, uint32_t rm) {
  // Moving lr into pc is a plain function return and needs no table.
  if (rm == 14) return TranslateResult::statement("return;");
  const TranslatorContext& context = t.fn.context;
  // Both maps are keyed by the address of this instruction: one holds the base of the branch
  // table, the other the destinations. If either entry is absent the jump is refused.
  auto table = context.thumb_mov_pc.find(t.addr);
  auto cases = context.switch_tables.find(t.addr);
  if (table == context.thumb_mov_pc.end() || cases == context.switch_tables.end()) {
    return refusal("mov pc (computed jump)");
  }
  // The register holds the address of a 4-byte B.W inside the table. With the Thumb bit cleared
  // and the base subtracted it becomes a byte offset, so entry 2 is matched by case 8.
  std::string text = fmt::format("switch ((c->r[{}] & ~1u) - 0x{:x}u) {{", rm, table->second);
  for (size_t i = 0; i < cases->second.size(); ++i) {
    uint32_t target = cases->second[i];
    uint32_t label = target & ~1u;
    // A destination inside the function becomes a goto and is recorded as a branch target; one
    // outside becomes a call with the Thumb bit set, followed by a return.
    if (t.fn.inside(label)) {
      t.flow.targets.push_back(label);
      text += fmt::format(" case {}: goto L_{:x};", 4 * i, label);
    } else {
      text += fmt::format(" case {}: rc_call(c, 0x{:x}u); return;", 4 * i, target | 1);
    }
  }
  return TranslateResult::statement(text + " }");
}

// MOV Rd, Rm (high registers)
TranslateResult translate_mov_high(ThumbInsn& t, uint32_t hw) {
  uint32_t rd = high_rd(hw), rm = bits(hw, 6, 3);
  // A write to pc is a jump and has to be caught before the ARM encoding is built.
  if (rd == 15) return translate_mov_pc(t, rm);
  return translate_thumb2_via_arm(t, 0xE1A00000 | rd << 12 | rm);
}

// The register a 16-bit instruction writes; none when it writes none, and
// `stops` when the look-back must not step over it.
struct Written {
  // A default Written, with no register and no stop, lets the look-back in bx_low_register carry
  // on past the instruction.
  std::optional<uint32_t> reg;
  bool stops = false;
};

// Classifies a halfword by ascending ranges, so each test relies on the earlier ones having
// returned. Forms it does not analyse are reported as stops, which makes bx_low_register give up
// rather than guess.
Written register_written(uint32_t h) {
  auto low = [&] { return Written{bits(h, 2, 0)}; };
  auto high = [&] { return Written{bits(h, 10, 8)}; };
  if (h < 0x2000) return low();
  if (h < 0x2800) return high();
  if (h < 0x3000) return {};
  if (h < 0x4000) return high();
  if (h < 0x4400) {
    uint32_t op = bits(h, 9, 6);
    // TST, CMP and CMN change flags but no register.
    if (op == 8 || op == 10 || op == 11) return {};
    return low();
  }
  if (h < 0x4800) {
    // Bits 9-8 separate ADD, CMP, MOV and BX/BLX. The last transfers control, so the look-back
    // must end there.
    switch (bits(h, 9, 8)) {
      case 1:
        return {};
      case 3:
        return {std::nullopt, true};
      default:
        return {high_rd(h)};
    }
  }
  if (h < 0x5000) return high();
  // In this range the values 0 to 2 are the three register-offset stores; value 3 is LDRSB, which
  // writes Rt.
  if (h < 0x5800) return bits(h, 11, 9) <= 2 ? Written{} : low();
  if (h < 0x6000) return low();
  if (h < 0xA000) {
    // Stores write nothing; loads their Rt, the sp-relative load the Rt of bits 10-8.
    bool loads = bit(h, 11);
    if (!loads) return {};
    // 0x9903, a load of r1 from sp + 12, has its Rt in bits 10-8; the loads below 0x9800 keep
    // theirs in bits 2-0.
    return h >= 0x9800 ? high() : low();
  }
  if (h < 0xB000) return high();
  // Adjusting sp writes no low register, and low registers are what the look-back asks about.
  if (h < 0xB100) return {};
  return {std::nullopt, true};
}

// BX Rm after POP {..., Rm}: a return through the popped link value.
std::string bx_low_register(const ThumbInsn& t, uint32_t rm) {
  // Walks back over at most four halfwords, looking for the POP that filled Rm. Leaving the
  // function, meeting a stop or finding another write to Rm ends the search, and the jump is then
  // emitted as a tail call.
  uint32_t p = t.addr;
  for (int stepped = 0; stepped < 4; ++stepped) {
    p -= 2;
    if (!t.fn.inside(p)) break;
    uint32_t h = image_read_u16(t.fn.context.image, p);
    // POP loads ascending registers from ascending addresses, so a pushed lr comes back in the
    // highest listed register. The shift equals 1 exactly when Rm is that register: list 0x18 with
    // r4 gives 1 and a return, while r3 gives 3 and a tail call.
    if ((h & 0xFF00) == 0xBC00) return (h & 0xFF) >> rm == 1 ? "return;" : tail_call(rm);
    Written w = register_written(h);
    if (w.stops || w.reg == rm) break;
  }
  return tail_call(rm);
}

// BX Rm, BLX Rm
TranslateResult translate_bx_blx(ThumbInsn& t, uint32_t hw) {
  uint32_t rm = bits(hw, 6, 3);
  if (bit(hw, 7)) {
    // The target is copied before r14 is overwritten, so BLX lr still reaches the old value. The
    // return address is the next instruction with its Thumb bit set: 0x1003 for a call at 0x1000.
    return done(t, fmt::format("{{ uint32_t t = c->r[{}]; c->r[14] = 0x{:x}u; rc_call(c, t); RC_AFTER_CALL(); }}", rm,
                               (t.addr | 1) + 2));
  }
  if (rm == 14) return TranslateResult::statement("return;");
  // BX pc continues at the aligned pc with bit 0 clear, which selects ARM state; at 0x1000 the
  // target is 0x1004.
  if (rm == 15)
    return TranslateResult::statement(fmt::format("{{ rc_call(c, 0x{:x}u); return; }}", (t.addr & ~3u) + 4));
  // The look-back is pointless for r8 and up, since a 16-bit POP without pc can load only r0 to
  // r7.
  if (rm >= 8) return TranslateResult::statement(tail_call(rm));
  return TranslateResult::statement(bx_low_register(t, rm));
}

// LDR Rt, [pc, #imm8 * 4]
TranslateResult translate_ldr_literal(ThumbInsn& t, uint32_t hw) {
  // Base register 15 sends this down the pc-relative path of translate_thumb2_load_store, which
  // may replace the load by its constant. The field counts words: 3 means an offset of 0xcu.
  return load_store(t, {true, THUMB_WORD, bits(hw, 10, 8), 15, imm_text(4 * bits(hw, 7, 0))});
}

// STR, STRH, STRB, LDRSB, LDR, LDRH, LDRB, LDRSH Rt, [Rn, Rm]
TranslateResult translate_load_store_reg(ThumbInsn& t, uint32_t hw) {
  struct Form {
    bool load;
    uint32_t size;
  };
  // Indexed by bits 11-9, so the entries must stay in encoding order: three stores, then five
  // loads.
  static constexpr Form FORMS[8] = {{false, THUMB_WORD},       {false, THUMB_HALF},      {false, THUMB_BYTE},
                                    {true, THUMB_SIGNED_BYTE}, {true, THUMB_WORD},       {true, THUMB_HALF},
                                    {true, THUMB_BYTE},        {true, THUMB_SIGNED_HALF}};
  const Form& form = FORMS[bits(hw, 11, 9)];
  return load_store(t, {form.load, form.size, bits(hw, 2, 0), bits(hw, 5, 3), reg_text(bits(hw, 8, 6))});
}

// LDR/STR{B} Rt, [Rn, #imm5 (* 4)]
TranslateResult translate_load_store_imm(ThumbInsn& t, uint32_t hw) {
  // The offset is scaled by the access size: a field of 5 means 5 bytes for a byte access but 20
  // for a word.
  bool byte = bit(hw, 12);
  uint32_t imm5 = bits(hw, 10, 6);
  return load_store(t, {bit(hw, 11), byte ? THUMB_BYTE : THUMB_WORD, bits(hw, 2, 0), bits(hw, 5, 3),
                        imm_text(byte ? imm5 : 4 * imm5)});
}

// LDRH/STRH Rt, [Rn, #imm5 * 2]
TranslateResult translate_load_store_half(ThumbInsn& t, uint32_t hw) {
  return load_store(t, {bit(hw, 11), THUMB_HALF, bits(hw, 2, 0), bits(hw, 5, 3), imm_text(2 * bits(hw, 10, 6))});
}

// LDR/STR Rt, [sp, #imm8 * 4]
TranslateResult translate_load_store_sp(ThumbInsn& t, uint32_t hw) {
  return load_store(t, {bit(hw, 11), THUMB_WORD, bits(hw, 10, 8), 13, imm_text(4 * bits(hw, 7, 0))});
}

// ADR Rd, label
TranslateResult translate_adr(ThumbInsn& t, uint32_t hw) {
  // The address is known at translation time, so a constant is emitted. The pc value is aligned
  // first: at 0x1002 with a field of 1 the result is 0x1000 + 4 + 4 = 0x1008.
  return done(t, fmt::format("c->r[{}] = 0x{:x}u;", bits(hw, 10, 8), (t.addr & ~3u) + 4 + 4 * bits(hw, 7, 0)));
}

// ADD Rd, sp, #imm8 * 4
TranslateResult translate_add_sp(ThumbInsn& t, uint32_t hw) {
  return done(t, fmt::format("c->r[{}] = c->r[13] + 0x{:x}u;", bits(hw, 10, 8), 4 * bits(hw, 7, 0)));
}

// ADD/SUB sp, sp, #imm7 * 4
TranslateResult translate_adjust_sp(ThumbInsn& t, uint32_t hw) {
  // Bit 7 chooses subtraction. The flags are not affected, so plain arithmetic on r13 is enough.
  return done(t, fmt::format("c->r[13] {}= 0x{:x}u;", bit(hw, 7) ? "-" : "+", 4 * bits(hw, 6, 0)));
}

// CBZ/CBNZ Rn, label
TranslateResult translate_cbz(ThumbInsn& t, uint32_t hw) {
  // The offset is unsigned, from 0 to 126, so the branch can only go forward and needs no loop
  // guard. For 0xB110 the field is 2 and the target is the instruction's address + 8.
  uint32_t target = t.addr + 4 + 64 * bit(hw, 9) + 2 * bits(hw, 7, 3);
  if (!t.fn.inside(target)) return refusal("cbz out of the function");
  t.flow.targets.push_back(target);
  return done(t, fmt::format("if (c->r[{}] {} 0) goto L_{:x};", bits(hw, 2, 0), bit(hw, 11) ? "!=" : "==", target));
}

// SXTH, SXTB, UXTH, UXTB Rd, Rm
TranslateResult translate_extend_16(ThumbInsn& t, uint32_t hw) {
  // Maps bits 7-6 to the ARM operation numbers of SXTH, SXTB, UXTH and UXTB. The 15 already in the
  // word's Rn field selects the forms that add nothing.
  static constexpr uint32_t OPS[4] = {3, 2, 7, 6};
  return translate_thumb2_via_arm(t, 0xE68F0070 | OPS[bits(hw, 7, 6)] << 20 | bits(hw, 2, 0) << 12 | bits(hw, 5, 3));
}

// PUSH {reglist{, lr}}
TranslateResult translate_push(ThumbInsn& t, uint32_t hw) {
  // Store-multiple, decrement before, on sp with writeback. Bit 8 stands for lr and moves to bit
  // 14: 0xB510 becomes 0xE92D4010.
  return translate_thumb2_via_arm(t, 0xE92D0000 | bit(hw, 8) << 14 | bits(hw, 7, 0));
}

// POP {reglist{, pc}}
TranslateResult translate_pop(ThumbInsn& t, uint32_t hw) {
  // Load-multiple from sp with writeback. Here bit 8 stands for pc and moves to bit 15: 0xBD10
  // becomes 0xE8BD8010.
  return translate_thumb2_via_arm(t, 0xE8BD0000 | bit(hw, 8) << 15 | bits(hw, 7, 0));
}

// REV, REV16, REVSH Rd, Rm
TranslateResult translate_byte_reverse(ThumbInsn& t, uint32_t hw) {
  static constexpr uint32_t WORDS[4] = {0xE6BF0F30, 0xE6BF0FB0, 0, 0xE6FF0FB0};
  uint32_t op = bits(hw, 7, 6);
  // Pattern 2 is not a byte reversal; returning here keeps the zero table entry from being used as
  // an instruction word.
  if (op == 2) return refusal("hlt");
  return translate_thumb2_via_arm(t, WORDS[op] | bits(hw, 2, 0) << 12 | bits(hw, 5, 3));
}

// NOP, YIELD, WFE, WFI, SEV
TranslateResult translate_hint_16(ThumbInsn& t, uint32_t) { return done(t, "/* hint */"); }

// BKPT, CPS, SETEND and an IT inside an IT block
TranslateResult refuse_misc_16(ThumbInsn&, uint32_t hw) { return refusal(fmt::format("Thumb misc {:04x}", hw)); }

// LDMIA Rn{!}, {reglist} and STMIA Rn!, {reglist}
TranslateResult translate_ldm_stm_16(ThumbInsn& t, uint32_t hw) {
  uint32_t rn = bits(hw, 10, 8), list = bits(hw, 7, 0);
  // The store form keeps its writeback even when the base is in the list; the adjustment below
  // concerns loads only.
  if (!bit(hw, 11)) return translate_thumb2_via_arm(t, 0xE8A00000 | rn << 16 | list);
  uint32_t word = 0xE8B00000 | rn << 16 | list;
  // The base in the list is loaded, not written back.
  if (bit(list, int(rn))) word &= ~(1u << 21);
  return translate_thumb2_via_arm(t, word);
}

// UDF #imm8
TranslateResult refuse_udf(ThumbInsn&, uint32_t) { return refusal("udf"); }

// SVC #imm8
TranslateResult refuse_svc_16(ThumbInsn&, uint32_t) { return refusal("svc"); }

// Moves the field's sign bit up to bit 31 and shifts back arithmetically: 0xFE with width 8
// becomes -2. The width must be from 1 to 32.
int32_t sign_extend(uint32_t value, int width) { return int32_t(value << (32 - width)) >> (32 - width); }

// B<cond> label
TranslateResult translate_b_cond_16(ThumbInsn& t, uint32_t hw) {
  // The condition is not part of the emitted text: the branch below is written as if
  // unconditional, and translate_thumb_insn passes the condition on beside it. The udf and svc
  // rows come first, so 14 and 15 do not reach this point.
  t.condition = bits(hw, 11, 8);
  return emit_thumb_branch(t.fn, t.addr + 4 + uint32_t(sign_extend(bits(hw, 7, 0), 8) * 2), t.addr, t.flow);
}

// B label
TranslateResult translate_b_16(ThumbInsn& t, uint32_t hw) {
  // Offsets count halfwords from the instruction's address + 4, so 0xE7FE (-2) is a branch to
  // itself.
  return emit_thumb_branch(t.fn, t.addr + 4 + uint32_t(sign_extend(bits(hw, 10, 0), 11) * 2), t.addr, t.flow);
}

// 16-bit instructions, in decode order.
constexpr ThumbRow THUMB16_ROWS[] = {
    {0xF800, 0x0000, "lsl (imm)", translate_shift_imm},
    {0xF800, 0x0800, "lsr (imm)", translate_shift_imm},
    {0xF800, 0x1000, "asr (imm)", translate_shift_imm},
    {0xF800, 0x1800, "add/sub (reg, imm3)", translate_add_sub_3},
    {0xF800, 0x2000, "mov (imm)", translate_mov_imm},
    {0xF800, 0x2800, "cmp (imm)", translate_cmp_imm},
    {0xF800, 0x3000, "add (imm8)", translate_add_sub_imm8},
    {0xF800, 0x3800, "sub (imm8)", translate_add_sub_imm8},
    {0xFC00, 0x4000, "data processing", translate_data_processing_16},
    {0xFF00, 0x4400, "add (high)", translate_add_high},
    {0xFF00, 0x4500, "cmp (high)", translate_cmp_high},
    {0xFF00, 0x4600, "mov (high)", translate_mov_high},
    {0xFF00, 0x4700, "bx/blx", translate_bx_blx},
    {0xF800, 0x4800, "ldr (literal)", translate_ldr_literal},
    {0xF000, 0x5000, "load/store (reg)", translate_load_store_reg},
    {0xE000, 0x6000, "load/store word/byte (imm)", translate_load_store_imm},
    {0xF000, 0x8000, "load/store halfword (imm)", translate_load_store_half},
    {0xF000, 0x9000, "load/store (sp)", translate_load_store_sp},
    {0xF800, 0xA000, "adr", translate_adr},
    {0xF800, 0xA800, "add (sp)", translate_add_sp},
    {0xFF00, 0xB000, "add/sub sp", translate_adjust_sp},
    {0xF500, 0xB100, "cbz/cbnz", translate_cbz},
    {0xFF00, 0xB200, "extend", translate_extend_16},
    {0xFE00, 0xB400, "push", translate_push},
    {0xFE00, 0xBC00, "pop", translate_pop},
    {0xFF00, 0xBA00, "byte reverse", translate_byte_reverse},
    {0xFF0F, 0xBF00, "hint", translate_hint_16},
    {0xF000, 0xB000, "misc", refuse_misc_16},
    {0xF000, 0xC000, "ldm/stm", translate_ldm_stm_16},
    {0xFF00, 0xDE00, "udf", refuse_udf},
    {0xFF00, 0xDF00, "svc", refuse_svc_16},
    {0xF000, 0xD000, "b (cond)", translate_b_cond_16},
    {0xF800, 0xE000, "b", translate_b_16},
};

}  // namespace

// Hands the ARM translator a word that runs unconditionally, together with the Thumb address and
// flow record, so that targets and fall-through end up in the same place as for handlers that emit
// text directly.
TranslateResult translate_thumb2_via_arm(ThumbInsn& insn, uint32_t arm_word) {
  return translate_arm_insn(insn.fn, arm_word, insn.addr, insn.flow);
}

// Writes the statement for a load or store of either instruction width. It settles the address
// text first, then the base update, and last the memory access, refusing combinations it does not
// model.
TranslateResult translate_thumb2_load_store(const FunctionContext& fn, const ThumbLoadStore& a, uint32_t addr,
                                            FlowRecord& flow) {
  // With pc as the base only the plain offset form is accepted; post-indexing or writeback would
  // assign to pc.
  if (a.rn == 15 && !(a.pre && !a.writeback)) return refusal("pc writeback");
  flow.falls_through = true;
  // PLD and PLI are loads of bytes and halfwords into pc.
  if (a.load && a.size != THUMB_WORD && a.rt == 15) return TranslateResult::statement("/* preload */");
  char sign = a.up ? '+' : '-';
  std::string address;
  if (a.rn == 15) {
    auto offset = constant_offset(a.offset);
    if (!offset) return refusal("pc + register");
    uint32_t base = (addr & ~3u) + 4;
    uint32_t literal = a.up ? base + *offset : base - *offset;
    // A word load from a literal pool becomes a constant when read_literal supplies the value.
    // Otherwise, and for narrower loads, the fixed address is still read at run time.
    if (a.load && a.size == THUMB_WORD && a.rt != 15) {
      if (auto value = read_literal(fn.context, literal)) {
        return TranslateResult::statement(fmt::format("c->r[{}] = 0x{:x}u; /* literal */", a.rt, *value));
      }
    }
    address = imm_text(literal);
  } else if (a.pre) {
    address = fmt::format("c->r[{}] {} {}", a.rn, sign, a.offset);
  } else {
    // Post-indexing accesses the unmodified base; the offset shows up only in the writeback.
    address = reg_text(a.rn);
  }
  std::string writeback;
  if (a.writeback || !a.pre) writeback = fmt::format(" c->r[{}] = c->r[{}] {} {};", a.rn, a.rn, sign, a.offset);
  if (a.load) {
    // Indexed by the THUMB_ size constants, so the order must follow them. The signed entries
    // narrow first and then widen through int32_t to copy the sign bit upward.
    static constexpr const char* READS[5] = {"rc_rd32(c, ea)", "rc_rd8(c, ea)", "rc_rd16(c, ea)",
                                             "(uint32_t)(int32_t)(int8_t)rc_rd8(c, ea)",
                                             "(uint32_t)(int32_t)(int16_t)rc_rd16(c, ea)"};
    if (a.rt != 15) {
      // The loaded value is written last, so a load into the base keeps it.
      return TranslateResult::statement(fmt::format("{{ uint32_t ea = {}; uint32_t v = {};{} c->r[{}] = v; }}", address,
                                                    READS[a.size], writeback, a.rt));
    }
    // POP {pc} as a single load
    if (!a.pre && a.rn == 13 && a.up && a.offset == "0x4u") {
      // The popped address is not read: the host return takes its place, sp still moves by 4, and
      // control does not reach the next instruction.
      flow.falls_through = false;
      return TranslateResult::statement("{ c->r[13] += 4; return; }");
    }
    return refusal("load to pc");
  }
  if (a.rt == 15) return refusal("store of pc");
  static constexpr const char* WRITES[3] = {"rc_wr32", "rc_wr8", "rc_wr16"};
  // Besides refusing signed stores, this keeps the index within the three WRITES entries. In the
  // statement below writeback follows the store, so storing the base register writes its old
  // value.
  if (a.size > THUMB_HALF) return refusal("signed store");
  return TranslateResult::statement(
      fmt::format("{{ uint32_t ea = {}; {}(c, ea, c->r[{}]);{} }}", address, WRITES[a.size], a.rt, writeback));
}

TranslateResult emit_thumb_branch(const FunctionContext& fn, uint32_t target, uint32_t addr, FlowRecord& flow) {
  // A branch out of the function is a tail call.
  if (!fn.inside(target)) {
    // Where BL passes true and its return address, a tail call passes false and 0, and the host
    // return follows.
    return TranslateResult::statement(
        fmt::format("{{ {} return; }}", emit_direct_call(fn.context, target, false, 0, flow)));
  }
  // Inside the function the branch is a goto. A target at or before the branch itself, including a
  // branch to itself, gets RC_LOOP_GUARD first.
  flow.targets.push_back(target);
  return TranslateResult::statement(
      fmt::format("{{ {}goto L_{:x}; }}", target <= addr ? "RC_LOOP_GUARD(); " : "", target));
}

ThumbDecision decode_thumb_insn(ThumbInsn& insn) {
  uint32_t hw = image_read_u16(insn.fn.context.image, insn.addr);
  // Halfwords from 0xE800 up are the first half of a 32-bit instruction.
  if (hw >= 0xE800) return decode_thumb32(insn);
  // Row order is significant: hint precedes the wider misc pattern, and udf and svc precede the
  // conditional branch that would also match them.
  for (const ThumbRow& row : THUMB16_ROWS) {
    if ((hw & row.mask) != row.value) continue;
    TranslateResult r = row.handler(insn, hw);
    if (!r.is_not_mine()) return {row.name, std::move(r), 2};
    // A handler that declines may already have recorded targets or callees; clearing the record
    // keeps them from leaking into the next row's result.
    insn.flow = FlowRecord{};
  }
  // The rows cover every halfword below 0xE800.
  assert(false);
  // With assertions compiled out this still yields an ordinary refusal.
  return {"", refusal(fmt::format("Thumb misc {:04x}", hw)), 2};
}

// Entry point for one instruction. A refusal becomes an Error carrying its text; otherwise the
// statement, condition and flow record are moved into the result.
Result<InsnTranslation> translate_thumb_insn(const FunctionContext& fn, uint32_t addr, bool in_it_block) {
  ThumbInsn insn{fn, addr, in_it_block};
  ThumbDecision d = decode_thumb_insn(insn);
  if (d.result.is_failure()) return Error{std::move(d.result.text)};
  InsnTranslation out;
  out.statement = std::move(d.result.text);
  out.condition = insn.condition;
  // Inline table bytes count as part of the instruction, so a caller that advances by size steps
  // over them. A TBB with five entries occupies 4 + 6 = 10 bytes.
  out.size = d.size + insn.flow.data_after;
  out.targets = std::move(insn.flow.targets);
  out.callees = std::move(insn.flow.callees);
  out.falls_through = insn.flow.falls_through;
  return out;
}

}  // namespace zuk
