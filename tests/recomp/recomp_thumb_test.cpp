// Thumb and Thumb-2: the ARM words the re-encoded forms become, exact texts
// of the forms translated on their own, refusals, decode order, and IT blocks
// and switches in whole functions.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "recomp/recomp_fixture.h"
#include "recomp/recomp_thumb_impl.h"

namespace zuk::test {
namespace {

// Many expected texts below are worked out from this address: the label L_1000, the aligned pc
// value 0x1004 and return addresses such as 0x1003 and 0x1005. Moving it would also change which
// pc-relative cases round down, because it is a multiple of four and offsets of 2 from it are not.
constexpr uint32_t ADDR = 0x1000;

// A Thumb function of `halfwords` at `addr`, with __TEXT around it.
struct ThumbCode {
  // The three members are initialised in declaration order, and that order matters: the context is
  // built from the image, and fn is built from the context.
  MachoImage image;
  TranslatorContext context;
  // Refers to the context beside it rather than holding a copy: tests add switch tables, imports
  // or function starts after construction, and the next translation through fn sees them. A copied
  // ThumbCode would therefore still reach the context of the object it was copied from.
  FunctionContext fn;

  // The function covers exactly the given halfwords, so its end is exclusive: two halfwords at
  // 0x1000 end at 0x1004. Tests that need another end set fn.end afterwards. The margin is zero
  // bytes mapped on both sides of the function, and a margin of 0 leaves nothing mapped around it.
  ThumbCode(const std::vector<uint16_t>& halfwords, uint32_t addr = ADDR, uint32_t margin = 0x100)
      : image(thumb_image(halfwords, addr, margin)),
        context(context_for(image, {{addr, true}})),
        fn{context, addr, addr + 2 * uint32_t(halfwords.size()), true} {}

  // Lays the halfwords out little-endian between two zero margins. Two halfwords at 0x1000 with a
  // margin of 0x100 give an image from 0xF00 to 0x1104, whose code section is 0x1000 to 0x1004.
  static MachoImage thumb_image(const std::vector<uint16_t>& halfwords, uint32_t addr, uint32_t margin) {
    std::vector<uint8_t> bytes(margin, 0);
    for (uint16_t h : halfwords) {
      // Low byte first: 0xBF00 is stored as 00 BF. Swapping these two lines would turn every case
      // into a different instruction.
      bytes.push_back(uint8_t(h));
      bytes.push_back(uint8_t(h >> 8));
    }
    bytes.resize(bytes.size() + margin, 0);
    // The code size is taken from the halfwords, not from the byte vector, which by now holds both
    // margins and is being moved away.
    return code_image(addr - margin, std::move(bytes), addr, 2 * uint32_t(halfwords.size()));
  }
};

// One decoding step gathered in one value: the decision with its table row, result and size, where
// control goes next, and the ARM condition number under which the statement runs.
struct Decoded {
  ThumbDecision decision;
  FlowRecord flow;
  uint32_t condition;
};

// The decoder reports partly through its return value and partly by writing into insn, so flow and
// condition are read after the call. The condition starts as COND_ALWAYS and changes for
// conditional branches: BEQ gives 0 and BLE gives 13.
Decoded decode(const FunctionContext& fn, uint32_t addr, bool in_it = false) {
  ThumbInsn insn{fn, addr, in_it, {}, COND_ALWAYS};
  ThumbDecision d = decode_thumb_insn(insn);
  return {std::move(d), std::move(insn.flow), insn.condition};
}

// Splits a 32-bit Thumb encoding written as one number into the order it has in memory, leading
// halfword first: 0xF34100C4 becomes 0xF341, 0x00C4. Reading the same four bytes as one
// little-endian word would give the halves the other way round.
std::vector<uint16_t> split(uint32_t word) { return {uint16_t(word >> 16), uint16_t(word)}; }

// A re-encoded form and the ARM word whose translation it must give.
struct ReencodedCase {
  const char* name;
  std::vector<uint16_t> code;
  // Decides whether the flag-setting 16-bit forms set flags. 0x1888 is ADDS outside a block, ARM
  // 0xE0910002, and ADD inside one, 0xE0810002; the two words differ in the S bit, 0x00100000.
  // Compares such as 0x2A05 keep their S bit in both places.
  bool in_it;
  uint32_t arm_word;
};

// Checks the Thumb decoder against the ARM translator instead of against fixed text. Both
// translate at the same address and in the same Thumb function, so a change in the wording of ARM
// statements does not disturb these tables, while a wrong register, flag bit or shift in the
// re-encoding shows up as a different text.
void expect_reencoded(const std::vector<ReencodedCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} ({:04x})", c.name, c.code[0]));
    ThumbCode code(c.code);
    Decoded d = decode(code.fn, ADDR, c.in_it);
    FlowRecord arm_flow;
    TranslateResult arm = translate_arm_insn(code.fn, c.arm_word, ADDR, arm_flow);
    EXPECT_EQ(d.decision.result.kind, arm.kind);
    EXPECT_EQ(d.decision.result.text, arm.text);
    EXPECT_EQ(d.flow.falls_through, arm_flow.falls_through);
    // The size is in bytes and tells the caller where the next instruction starts: 2 for a single
    // halfword, 4 for a pair.
    EXPECT_EQ(d.decision.size, 2 * c.code.size());
  }
}

// Some rows are there because a field does not carry over as it stands. LSRS #32 is stored with a
// shift field of 0 in both instruction sets. NEGS has no ARM twin and becomes RSBS with #0. LDMIA
// writes its base back unless the base is in the list: 0xC905 (r1 not loaded) keeps the writeback
// bit as 0xE8B10005, while 0xC903 (r1 loaded) loses it as 0xE8910003.
TEST(RecompThumb, SixteenBitFormsBecomeArmWords) {
  expect_reencoded({
      {"adds r0, r1, r2", {0x1888}, false, 0xE0910002},
      {"add r0, r1, r2 in an IT block", {0x1888}, true, 0xE0810002},
      {"ands r0, r1", {0x4008}, false, 0xE0100001},
      {"and r0, r1 in an IT block", {0x4008}, true, 0xE0000001},
      {"cmp r2, #5 sets flags in an IT block too", {0x2A05}, true, 0xE3520005},
      {"lsls r1, r2, #3", {0x00D1}, false, 0xE1B01182},
      {"lsrs r1, r2, #32", {0x0811}, false, 0xE1B01022},
      {"asrs r1, r2, #7", {0x11D1}, false, 0xE1B013C2},
      {"subs r3, r4, #7", {0x1FE3}, false, 0xE2543007},
      {"subs r3, r4, r5", {0x1B63}, false, 0xE0543005},
      {"movs r6, #0xff", {0x26FF}, false, 0xE3B060FF},
      {"adds r7, #200", {0x37C8}, false, 0xE29770C8},
      {"sub r7, #1 in an IT block", {0x3F01}, true, 0xE2477001},
      {"eors r0, r1", {0x4048}, false, 0xE0300001},
      {"lsls r0, r1 (register)", {0x4088}, false, 0xE1B00110},
      {"lsr r0, r1 (register) in an IT block", {0x40C8}, true, 0xE1A00130},
      {"asrs r0, r1 (register)", {0x4108}, false, 0xE1B00150},
      {"adcs r0, r1", {0x4148}, false, 0xE0B00001},
      {"sbcs r0, r1", {0x4188}, false, 0xE0D00001},
      {"rors r0, r1", {0x41C8}, false, 0xE1B00170},
      {"tst r0, r1", {0x4208}, false, 0xE1100001},
      {"negs r0, r1", {0x4248}, false, 0xE2710000},
      {"cmp r0, r1", {0x4288}, true, 0xE1500001},
      {"cmn r0, r1", {0x42C8}, false, 0xE1700001},
      {"orrs r0, r1", {0x4308}, false, 0xE1900001},
      {"muls r0, r1, r0", {0x4348}, false, 0xE0100091},
      {"bics r0, r1", {0x4388}, false, 0xE1D00001},
      {"mvns r0, r1", {0x43C8}, false, 0xE1F00001},
      {"add r8, r1 (high registers, no flags)", {0x4488}, false, 0xE0888001},
      {"add r0, pc reads address + 4", {0x4478}, false, 0xE080000F},
      {"cmp r8, r1", {0x4588}, false, 0xE1580001},
      {"mov r8, r1", {0x4688}, false, 0xE1A08001},
      {"mov r0, sp", {0x4668}, false, 0xE1A0000D},
      {"sxth r0, r1", {0xB208}, false, 0xE6BF0071},
      {"sxtb r0, r1", {0xB248}, false, 0xE6AF0071},
      {"uxth r0, r1", {0xB288}, false, 0xE6FF0071},
      {"uxtb r0, r1", {0xB2C8}, false, 0xE6EF0071},
      {"push {r4, r5, lr}", {0xB530}, false, 0xE92D4030},
      {"pop {r4, r5}", {0xBC30}, false, 0xE8BD0030},
      {"pop {r4, pc} returns", {0xBD10}, false, 0xE8BD8010},
      {"rev r0, r1", {0xBA08}, false, 0xE6BF0F31},
      {"rev16 r0, r1", {0xBA48}, false, 0xE6BF0FB1},
      {"revsh r0, r1", {0xBAC8}, false, 0xE6FF0FB1},
      {"ldmia r1!, {r0, r2}", {0xC905}, false, 0xE8B10005},
      {"ldmia r1, {r0, r1}: the loaded base is not written back", {0xC903}, false, 0xE8910003},
      {"stmia r1!, {r0, r2}", {0xC105}, false, 0xE8A10005},
  });
}

// Bit-field rows test split fields. BFI 0xF361100B has imm3 = 1 and imm2 = 0, so the lowest bit is
// 4, and its last five bits hold the highest bit, 11, not the width; that makes a width of 8 and
// ARM word 0xE7CB0211. LDM, STM and VFP words pass unchanged. NEON data words move bit 28 to bit
// 24, so 0xEF010D02 becomes 0xF2010D02 and 0xFF010D12 becomes 0xF3010D12.
TEST(RecompThumb, ThirtyTwoBitFormsBecomeArmWords) {
  expect_reencoded({
      {"sbfx r0, r1, #3, #5", split(0xF34100C4), false, 0xE7A401D1},
      {"bfi r0, r1, #4, #8", split(0xF361100B), false, 0xE7CB0211},
      {"bfc r0, #4, #8", split(0xF36F100B), false, 0xE7CB021F},
      {"ubfx r0, r1, #0, #32", split(0xF3C1001F), false, 0xE7FF0051},
      {"ldmia.w r0!, {r1, r2, r3, lr}", split(0xE8B0400E), false, 0xE8B0400E},
      {"stmdb sp!, {r4-r11, lr}", split(0xE92D4FF0), false, 0xE92D4FF0},
      {"pop.w {r4-r11, pc}", split(0xE8BD8FF0), false, 0xE8BD8FF0},
      {"lsl.w r0, r1, r2", split(0xFA01F002), false, 0xE1A00211},
      {"rors.w r0, r1, r2", split(0xFA71F002), false, 0xE1B00271},
      {"sxtah r0, r1, r2, ror #8", split(0xFA01F092), false, 0xE6B10472},
      {"uxtb.w r0, r2", split(0xFA5FF082), false, 0xE6EF0072},
      {"uxtab r0, r1, r2", split(0xFA51F082), false, 0xE6E10072},
      {"sxtb16 r0, r2", split(0xFA2FF082), false, 0xE68F0072},
      {"rev.w r0, r1", split(0xFA91F081), false, 0xE6BF0F31},
      {"rev16.w r0, r1", split(0xFA91F091), false, 0xE6BF0FB1},
      {"revsh.w r0, r1", split(0xFA91F0B1), false, 0xE6FF0FB1},
      {"clz r0, r0", split(0xFAB0F080), false, 0xE16F0F10},
      {"mul r0, r1, r2", split(0xFB01F002), false, 0xE0000291},
      {"mla r0, r1, r2, r3", split(0xFB013002), false, 0xE0203291},
      {"mls r0, r1, r2, r3", split(0xFB013012), false, 0xE0603291},
      {"smulbt r0, r1, r2", split(0xFB11F012), false, 0xE16002C1},
      {"smlatb r0, r1, r2, r3", split(0xFB113022), false, 0xE10032A1},
      {"smmul r0, r1, r2", split(0xFB51F002), false, 0xE750F211},
      {"smmlar r0, r1, r2, r3", split(0xFB513012), false, 0xE7503231},
      {"smmls r0, r1, r2, r3", split(0xFB613002), false, 0xE75032D1},
      {"smull r0, r1, r2, r3", split(0xFB820103), false, 0xE0C10392},
      {"umull r0, r1, r2, r3", split(0xFBA20103), false, 0xE0810392},
      {"smlal r0, r1, r2, r3", split(0xFBC20103), false, 0xE0E10392},
      {"umlal r0, r1, r2, r3", split(0xFBE20103), false, 0xE0A10392},
      {"vmov s15, r0 passes unchanged", split(0xEE070A90), false, 0xEE070A90},
      {"vldr d0, [pc, #8] reads pc as address + 4", split(0xED9F0B02), false, 0xED9F0B02},
      {"vadd.f32 d0, d1, d2", split(0xEF010D02), false, 0xF2010D02},
      {"vmul.f32 d0, d1, d2", split(0xFF010D12), false, 0xF3010D12},
      {"vld1.32 {d0}, [r0]", split(0xF920078F), false, 0xF420078F},
  });
}

// A form translated on its own, with the statement and flow it must give.
struct StatementCase {
  const char* name;
  std::vector<uint16_t> code;
  std::string statement;
  // False for a conditional branch as well: the statement holds the bare goto, and the condition
  // is reported beside it. Whoever joins the two must add the path on which the condition fails.
  bool falls_through = true;
  // Addresses inside the function that the statement jumps to. Calls and tail calls leave it
  // empty.
  std::vector<uint32_t> targets = {};
  uint32_t condition = COND_ALWAYS;
  // Lets other halfwords stand before the tested one. This is needed to place an instruction at
  // 0x1002, where the pc value has to be rounded down, and to give BX a POP to look back at.
  uint32_t at = 0;  // offset of the instruction in the function
};

// Decodes outside an IT block and compares the text together with all the flow it implies, since a
// right text with a wrong target or fall-through would still break the function built from it.
void expect_statements(const std::vector<StatementCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ThumbCode code(c.code);
    Decoded d = decode(code.fn, ADDR + c.at);
    // ASSERT returns from this helper, so the first refused case also ends the cases after it. The
    // refusal reason is printed as the message.
    ASSERT_TRUE(d.decision.result.is_statement()) << d.decision.result.text;
    EXPECT_EQ(d.decision.result.text, c.statement);
    EXPECT_EQ(d.flow.falls_through, c.falls_through);
    EXPECT_EQ(d.flow.targets, c.targets);
    // The functions called by name in the text must be exactly the reported callees. Comparing
    // them as sets ignores order and repeats.
    EXPECT_EQ(std::set<uint32_t>(d.flow.callees.begin(), d.flow.callees.end()), functions_named_in(c.statement));
    EXPECT_EQ(d.condition, c.condition);
  }
}

// The pc reads as the address plus 4, rounded down to a multiple of 4 for ADR and literals: at
// 0x1002 that is 0x1004, so ADR with +8 gives 0x100c and LDR with +4 folds the word at 0x1008. BX
// to a register is a return when that register was just popped alone and is still intact. Up to
// three harmless halfwords may lie between the two; a fourth, a write to the register, a call or a
// second popped register makes it a tail call. Jumps backward or to themselves get RC_LOOP_GUARD,
// forward ones do not.
TEST(RecompThumb, SixteenBitStatements) {
  expect_statements({
      {"adr r1, +8 from 0x1002", {0xBF00, 0xA102}, "c->r[1] = 0x100cu;", true, {}, COND_ALWAYS, 2},
      {"add r2, sp, #16", {0xAA04}, "c->r[2] = c->r[13] + 0x10u;"},
      {"sub sp, #8", {0xB082}, "c->r[13] -= 0x8u;"},
      {"add sp, #508", {0xB07F}, "c->r[13] += 0x1fcu;"},
      {"nop", {0xBF00}, "/* hint */"},
      {"yield", {0xBF10}, "/* hint */"},
      {"cbz r1 forward", {0xB111, 0xBF00, 0xBF00, 0xBF00, 0xBF00}, "if (c->r[1] == 0) goto L_1008;", true, {0x1008}},
      {"ldrsh r0, [r1, r2]", {0x5E88},
       "{ uint32_t ea = c->r[1] + c->r[2]; uint32_t v = (uint32_t)(int32_t)(int16_t)rc_rd16(c, ea); c->r[0] = v; }"},
      {"str r0, [r1, r2]", {0x5088}, "{ uint32_t ea = c->r[1] + c->r[2]; rc_wr32(c, ea, c->r[0]); }"},
      {"strh r0, [r1, r2]", {0x5288}, "{ uint32_t ea = c->r[1] + c->r[2]; rc_wr16(c, ea, c->r[0]); }"},
      {"strb r0, [r1, r2]", {0x5488}, "{ uint32_t ea = c->r[1] + c->r[2]; rc_wr8(c, ea, c->r[0]); }"},
      {"ldrsb r0, [r1, r2]", {0x5688},
       "{ uint32_t ea = c->r[1] + c->r[2]; uint32_t v = (uint32_t)(int32_t)(int8_t)rc_rd8(c, ea); c->r[0] = v; }"},
      {"ldr r0, [r1, r2]", {0x5888}, "{ uint32_t ea = c->r[1] + c->r[2]; uint32_t v = rc_rd32(c, ea); c->r[0] = v; }"},
      {"ldrh r0, [r1, r2]", {0x5A88}, "{ uint32_t ea = c->r[1] + c->r[2]; uint32_t v = rc_rd16(c, ea); c->r[0] = v; }"},
      {"ldrb r0, [r1, r2]", {0x5C88}, "{ uint32_t ea = c->r[1] + c->r[2]; uint32_t v = rc_rd8(c, ea); c->r[0] = v; }"},
      {"ldr r0, [r1, #124]", {0x6FC8},
       "{ uint32_t ea = c->r[1] + 0x7cu; uint32_t v = rc_rd32(c, ea); c->r[0] = v; }"},
      {"strb r0, [r1, #31]", {0x77C8}, "{ uint32_t ea = c->r[1] + 0x1fu; rc_wr8(c, ea, c->r[0]); }"},
      {"ldrh r0, [r1, #62]", {0x8FC8},
       "{ uint32_t ea = c->r[1] + 0x3eu; uint32_t v = rc_rd16(c, ea); c->r[0] = v; }"},
      {"str r3, [sp, #1020]", {0x93FF}, "{ uint32_t ea = c->r[13] + 0x3fcu; rc_wr32(c, ea, c->r[3]); }"},
      {"ldr r0, [r1] loads into its base last", {0x6808},
       "{ uint32_t ea = c->r[1] + 0x0u; uint32_t v = rc_rd32(c, ea); c->r[0] = v; }"},
      {"blx r3", {0x4798}, "{ uint32_t t = c->r[3]; c->r[14] = 0x1003u; rc_call(c, t); RC_AFTER_CALL(); }"},
      {"bx lr", {0x4770}, "return;", false},
      {"mov pc, lr", {0x46F7}, "return;", false},
      {"bx pc at 0x1002", {0xBF00, 0x4778}, "{ rc_call(c, 0x1004u); return; }", false, {}, COND_ALWAYS, 2},
      {"bx r12", {0x4760}, "{ rc_call(c, c->r[12]); return; }", false},
      {"pop {r3}; bx r3 returns", {0xBC08, 0x4718}, "return;", false, {}, COND_ALWAYS, 2},
      {"pop {r3}; adds r3, #1; bx r3 is a tail call", {0xBC08, 0x3301, 0x4718}, "{ rc_call(c, c->r[3]); return; }",
       false, {}, COND_ALWAYS, 4},
      {"pop {r3, r4}; bx r3 is a tail call", {0xBC18, 0x4718}, "{ rc_call(c, c->r[3]); return; }", false, {},
       COND_ALWAYS, 2},
      {"pop {r3}; four other halfwords; bx r3 is a tail call", {0xBC08, 0x2000, 0x2100, 0x2200, 0x2400, 0x4718},
       "{ rc_call(c, c->r[3]); return; }", false, {}, COND_ALWAYS, 10},
      {"pop {r3}; three halfwords that write others or nothing; bx r3 returns",
       {0xBC08, 0x2000, 0x2A00, 0x9001, 0x4718}, "return;", false, {}, COND_ALWAYS, 8},
      {"pop {r3}; blx r4; bx r3 is a tail call", {0xBC08, 0x47A0, 0x4718}, "{ rc_call(c, c->r[3]); return; }", false,
       {}, COND_ALWAYS, 4},
      {"bx r3 at the entry is a tail call", {0x4718}, "{ rc_call(c, c->r[3]); return; }", false},
      {"b to itself", {0xE7FE}, "{ RC_LOOP_GUARD(); goto L_1000; }", false, {0x1000}},
      {"beq to itself", {0xD0FE}, "{ RC_LOOP_GUARD(); goto L_1000; }", false, {0x1000}, 0},
      {"bne forward", {0xD100, 0xBF00, 0xBF00}, "{ goto L_1004; }", false, {0x1004}, 1},
      {"ldr r0, [pc, #4] at 0x1002 folds the literal at 0x1008", {0xBF00, 0x4801, 0xBF00, 0xBF00, 0x5678, 0x1234},
       "c->r[0] = 0x12345678u; /* literal */", true, {}, COND_ALWAYS, 2},
  });
}

// Several texts fix an order of effects. LDRD reads both words before it writes any register, so a
// destination may overlap the base. STRD with pre-index stores first and moves the base last, and
// post-indexed loads write the base back before the loaded value. The shifter carry sc is computed
// even when S is clear, but reaches c->c only in the flag-setting logical forms. The arithmetic
// forms hand rc_add a flag telling it whether to set flags.
TEST(RecompThumb, ThirtyTwoBitStatements) {
  expect_statements({
      {"mov.w r0, #1 keeps the carry", split(0xF04F0001),
       "{ uint32_t op2 = 0x1u; uint32_t sc = c->c; uint32_t res = op2; c->r[0] = res; }"},
      {"mov.w r0, #0x40000000: rotated, carry 0", split(0xF04F4080),
       "{ uint32_t op2 = 0x40000000u; uint32_t sc = 0u; uint32_t res = op2; c->r[0] = res; }"},
      {"movs.w r0, #0x80000000: rotated, carry 1", split(0xF05F4000),
       "{ uint32_t op2 = 0x80000000u; uint32_t sc = 1u; uint32_t res = op2; rc_nz(c, res); c->c = sc; c->r[0] = res; "
       "}"},
      {"cmp.w r0, #0", split(0xF1B00F00),
       "{ uint32_t op2 = 0x0u; uint32_t sc = c->c; uint32_t n_ = c->r[0]; (void)rc_add(c, n_, ~op2, 1, 1); }"},
      {"orn r0, r1, #0xff00ff00", split(0xF06120FF),
       "{ uint32_t op2 = 0xff00ff00u; uint32_t sc = c->c; uint32_t n_ = c->r[1]; uint32_t res = n_ | ~op2; c->r[0] = "
       "res; }"},
      {"mvn r0, #0x00ab00ab", split(0xF06F10AB),
       "{ uint32_t op2 = 0xab00abu; uint32_t sc = c->c; uint32_t res = ~op2; c->r[0] = res; }"},
      {"teq r1, #0xabababab", split(0xF0913FAB),
       "{ uint32_t op2 = 0xababababu; uint32_t sc = c->c; uint32_t n_ = c->r[1]; uint32_t res = n_ ^ op2; "
       "rc_nz(c, res); c->c = sc; }"},
      {"rsb r0, r1, #0", split(0xF1C10000),
       "{ uint32_t op2 = 0x0u; uint32_t sc = c->c; uint32_t n_ = c->r[1]; uint32_t res = rc_add(c, op2, ~n_, 1, 0); "
       "c->r[0] = res; }"},
      {"add.w r0, r1, r2, lsl #3", split(0xEB0100C2),
       "{ uint32_t m = c->r[2]; uint32_t op2 = (m << 3); uint32_t sc = ((m >> 29) & 1); uint32_t n_ = c->r[1]; "
       "uint32_t res = rc_add(c, n_, op2, 0, 0); c->r[0] = res; }"},
      {"ands.w r0, r1, r2, asr #31", split(0xEA1170E2),
       "{ uint32_t m = c->r[2]; uint32_t op2 = (uint32_t)((int32_t)m >> 31); uint32_t sc = ((m >> 30) & 1); "
       "uint32_t n_ = c->r[1]; uint32_t res = n_ & op2; rc_nz(c, res); c->c = sc; c->r[0] = res; }"},
      {"mov.w r0, r1, rrx", split(0xEA4F0031),
       "{ uint32_t m = c->r[1]; uint32_t op2 = ((c->c << 31) | (m >> 1)); uint32_t sc = (m & 1); uint32_t res = op2; "
       "c->r[0] = res; }"},
      {"adr.w r0, [pc, #-4] at 0x1002", {0xBF00, 0xF2AF, 0x0004}, "c->r[0] = 0x1000u;", true, {}, COND_ALWAYS, 2},
      {"addw r0, pc, #0x123", split(0xF20F1023), "c->r[0] = 0x1127u;"},
      {"addw r0, r1, #0xfff", split(0xF60170FF), "c->r[0] = c->r[1] + 0xfffu;"},
      {"subw sp, sp, #0x404", split(0xF2AD4D04), "c->r[13] = c->r[13] - 0x404u;"},
      {"movw r0, #0x1234", split(0xF2412034), "c->r[0] = 0x1234u;"},
      {"movt r0, #0x5678", split(0xF2C56078), "c->r[0] = (c->r[0] & 0xFFFFu) | 0x56780000u;"},
      {"ldrd r2, r3, [r0]", split(0xE9D02300),
       "{ uint32_t ea = c->r[0] + 0x0u; uint32_t v0 = rc_rd32(c, ea), v1 = rc_rd32(c, ea + 4); c->r[2] = v0; c->r[3] "
       "= v1; }"},
      {"strd r2, r3, [sp, #-8]!", split(0xE96D2302),
       "{ uint32_t ea = c->r[13] - 0x8u; rc_wr32(c, ea, c->r[2]); rc_wr32(c, ea + 4, c->r[3]); c->r[13] = c->r[13] - "
       "0x8u; }"},
      {"ldrd r0, r1, [r2], #16", split(0xE8F20104),
       "{ uint32_t ea = c->r[2]; uint32_t v0 = rc_rd32(c, ea), v1 = rc_rd32(c, ea + 4); c->r[2] = c->r[2] + 0x10u; "
       "c->r[0] = v0; c->r[1] = v1; }"},
      {"ldrd r0, r1, [pc, #-8]", split(0xE95F0102),
       "{ uint32_t ea = 0x1004u - 0x8u; uint32_t v0 = rc_rd32(c, ea), v1 = rc_rd32(c, ea + 4); c->r[0] = v0; c->r[1] "
       "= v1; }"},
      {"strex r2, r1, [r0]", split(0xE8401200), "{ rc_wr32(c, c->r[0] + 0x0u, c->r[1]); c->r[2] = 0; }"},
      {"ldrex r1, [r0, #8]", split(0xE8501F02), "c->r[1] = rc_rd32(c, c->r[0] + 0x8u);"},
      {"ldr pc, [sp], #4 returns", split(0xF85DFB04), "{ c->r[13] += 4; return; }", false},
      {"pld [r0]", split(0xF890F000), "/* preload */"},
      {"ldr.w r0, [r1, #0xfff]", split(0xF8D10FFF),
       "{ uint32_t ea = c->r[1] + 0xfffu; uint32_t v = rc_rd32(c, ea); c->r[0] = v; }"},
      {"ldrsb.w r0, [r1, #-4]", split(0xF9110C04),
       "{ uint32_t ea = c->r[1] - 0x4u; uint32_t v = (uint32_t)(int32_t)(int8_t)rc_rd8(c, ea); c->r[0] = v; }"},
      {"ldrh r0, [r1], #2", split(0xF8310B02),
       "{ uint32_t ea = c->r[1]; uint32_t v = rc_rd16(c, ea); c->r[1] = c->r[1] + 0x2u; c->r[0] = v; }"},
      {"str r0, [r1, #-4]!", split(0xF8410D04),
       "{ uint32_t ea = c->r[1] - 0x4u; rc_wr32(c, ea, c->r[0]); c->r[1] = c->r[1] - 0x4u; }"},
      {"strh.w r0, [r1, r2, lsl #1]", split(0xF8210012),
       "{ uint32_t ea = c->r[1] + (c->r[2] << 1); rc_wr16(c, ea, c->r[0]); }"},
      {"ldrsh.w r0, [pc, #-2] outside __text", split(0xF93F0002),
       "{ uint32_t ea = 0x1002u; uint32_t v = (uint32_t)(int32_t)(int16_t)rc_rd16(c, ea); c->r[0] = v; }"},
      {"nop.w", split(0xF3AF8000), "/* hint */"},
      {"dmb ish", split(0xF3BF8F5B), "/* barrier */"},
      {"mrs r3, apsr", split(0xF3EF8300), "c->r[3] = (c->n << 31) | (c->z << 30) | (c->c << 29) | (c->v << 28);"},
      {"msr apsr_nzcvq, r2", split(0xF3828800),
       "{ uint32_t v = c->r[2]; c->n = v >> 31; c->z = (v >> 30) & 1; c->c = (v >> 29) & 1; c->v = (v >> 28) & 1; }"},
      {"b.w to itself", split(0xF7FFBFFE), "{ RC_LOOP_GUARD(); goto L_1000; }", false, {0x1000}},
      {"bgt.w backward", {0xBF00, 0xBF00, 0xF73F, 0xAFFC}, "{ RC_LOOP_GUARD(); goto L_1000; }", false, {0x1000}, 12,
       4},
      {"ble.w forward", {0xF340, 0x8000, 0xBF00}, "{ goto L_1004; }", false, {0x1004}, 13},
  });
}

// CBNZ's high offset bit reaches 64 bytes further.
TEST(RecompThumb, CbnzReachesSixtyFourBytesOn) {
  // Forty halfwords make the function run to 0x1050, so the target stays inside it; a shorter one
  // would be refused as a branch out of the function.
  std::vector<uint16_t> code(40, 0xBF00);
  // 0xBB12 has i = 1 and imm5 = 2, which gives an offset of 64 + 4 = 68. Added to the pc value
  // 0x1004 this is 0x1048. Without the i bit the branch would land at 0x1008.
  code[0] = 0xBB12;  // cbnz r2, 0x1044 + ...
  ThumbCode c(code);
  Decoded d = decode(c.fn, ADDR);
  ASSERT_TRUE(d.decision.result.is_statement()) << d.decision.result.text;
  EXPECT_EQ(d.decision.result.text, "if (c->r[2] != 0) goto L_1048;");
  EXPECT_EQ(d.flow.targets, std::vector<uint32_t>{0x1048});
}

struct RefusalCase {
  const char* name;
  std::vector<uint16_t> code;
  // Compared in full, so the wording of each refusal, including any encoding printed in it, is
  // part of what the tests fix.
  std::string reason;
  uint32_t at = 0;
};

// Goes through translate_thumb_insn rather than the row decoder, because this is where a refusal
// becomes an error value with a message. If a case is translated after all, the assertion prints
// its statement and ends the remaining cases.
void expect_refusals(const std::vector<RefusalCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ThumbCode code(c.code);
    auto r = translate_thumb_insn(code.fn, ADDR + c.at, false);
    ASSERT_FALSE(r) << r->statement;
    EXPECT_EQ(r.error().message, c.reason);
  }
}

// The CBNZ case is refused for its target, not its form: it is the sole halfword, so the function
// ends at 0x1002 while the branch goes to 0x1004. IT is refused at this level because whole blocks
// are handled by the function translation; the same refusal is what rejects an IT nested in
// another block.
TEST(RecompThumb, SixteenBitRefusals) {
  expect_refusals({
      {"add pc, r0", {0x4487}, "add pc (computed jump)"},
      {"mov pc, r0 without a table", {0x4687}, "mov pc (computed jump)"},
      {"cbnz past the end", {0xB900}, "cbz out of the function"},
      {"hlt", {0xBA80}, "hlt"},
      {"udf", {0xDE00}, "udf"},
      {"svc", {0xDF00}, "svc"},
      {"bkpt", {0xBE00}, "Thumb misc be00"},
      {"cps", {0xB662}, "Thumb misc b662"},
      {"an IT that reaches the translator", {0xBF08}, "Thumb misc bf08"},
  });
}

// Rd = 15 means different things depending on S. With S set, AND becomes TST and writes no
// register; with S clear, as in 0xF0000F01, the same opcode would write pc and is refused. The
// first case starts a 32-bit instruction at 0x1002 in a function that ends at 0x1004, so its
// second halfword must not be read as part of the function.
TEST(RecompThumb, ThirtyTwoBitRefusals) {
  expect_refusals({
      {"a first halfword at the end", {0xBF00, 0xF000}, "32-bit Thumb instruction at the end of the function", 2},
      {"blx with bit 0 set", split(0xF000E801), "bad blx"},
      {"cps", split(0xF3AF8600), "Thumb-2 control f3af8600"},
      {"ssat", split(0xF3010010), "Thumb-2 saturate"},
      {"srsdb", split(0xE80DC000), "srs / rfe"},
      {"strd to a pc base", split(0xE94F0100), "pc-relative dual store / writeback"},
      {"ldrd with writeback of pc", split(0xE9FF0100), "pc-relative dual store / writeback"},
      {"ldrd into pc from pc", split(0xE9DFF100), "pc in dual access"},
      {"ldrd into pc", split(0xE9D0F100), "pc in dual access"},
      {"ldrexb", split(0xE8D00F4F), "Thumb-2 exclusive (byte / half / dual)"},
      {"strexh", split(0xE8C01F52), "Thumb-2 exclusive (byte / half / dual)"},
      {"tbb off a register", split(0xE8D0F001), "table branch off a register"},
      {"tbb without a table", split(0xE8DFF001), "table branch without a table"},
      {"tbh without a table", split(0xE8DFF011), "table branch without a table"},
      {"add.w r0, r1, pc", split(0xEB01000F), "pc as shifted operand"},
      {"sxtb16 with add lane forms 6", split(0xFA61F080), "packed (16-bit lane) extend"},
      {"rbit", split(0xFA90F0A0), "Thumb-2 misc fa90f0a0"},
      {"sel", split(0xFAA1F082), "Thumb-2 misc faa1f082"},
      {"smlad-like op2 2 of mul space", split(0xFB01F022), "Thumb-2 multiply"},
      {"sdiv", split(0xFB90F0F1), "Thumb-2 insn fb90f0f1"},
      {"smlald", split(0xFBC001C2), "Thumb-2 insn fbc001c2"},
      {"smlad", split(0xFB201002), "Thumb-2 insn fb201002"},
      {"umaal", split(0xFBE00162), "Thumb-2 insn fbe00162"},
      {"long multiply with bit 4 (udiv space)", split(0xFBB00100), "Thumb-2 long multiply"},
      {"mcr p15", split(0xEE070F15), "coprocessor ee070f15"},
      {"vfp with bit 28 set", split(0xFE070A90), "coprocessor fe070a90"},
      {"ldr with size 3", split(0xF8700000), "Thumb-2 load/store f8700000"},
      {"ldrsw does not exist", split(0xF9510000), "Thumb-2 load/store f9510000"},
      {"register offset with nonzero bits 10-6", split(0xF8510040), "Thumb-2 load/store f8510040"},
      {"8-bit form without index or writeback", split(0xF8510A04), "bad load/store mode"},
      {"sp as index", split(0xF851000D), "sp / pc as index"},
      {"pc as index", split(0xF851000F), "sp / pc as index"},
      {"pkhbt", split(0xEAC10002), "Thumb-2 data op (pkh)"},
      {"sub.w pc, r0, #0 without S", split(0xF1A00F00), "Thumb-2 write to pc"},
      {"tst.w without S", split(0xF0000F01), "Thumb-2 write to pc"},
      {"orr.w pc, r0, r1", split(0xEA400F01), "Thumb-2 write to pc"},
      {"ldr pc, [pc, #4]", split(0xF8DFF004), "load to pc"},
      {"ldr.w pc, [r0]", split(0xF8D0F000), "load to pc"},
      {"str.w pc, [r0]", split(0xF8C0F000), "store of pc"},
      {"vld1 reaches the NEON refusal", split(0xF920070F), "NEON"},
  });
}


// Refusals of the load/store emitter that no encoding of either width reaches.
TEST(RecompThumb, LoadStoreEmitter) {
  // With no margin, the mapped bytes are exactly 0x1000 to 0x1008. The accesses are placed at
  // 0x1002, so the pc base is 0x1004, where the halfwords 0x5678 and 0x1234 form the literal
  // 0x12345678. An offset of 8 gives 0x100c above the image, or 0xffc below it when subtracted,
  // and both must stay run-time loads.
  ThumbCode code({0xBF00, 0xBF00, 0x5678, 0x1234}, ADDR, 0);
  struct EmitterCase {
    const char* name;
    // The offset travels as C text, which is why "0x4u" and "c->r[1]" fit the same field and why
    // the POP {pc} form is told by exactly "0x4u". As the cases show, the flags after it choose
    // indexing before the access, adding rather than subtracting, and writeback.
    ThumbLoadStore access;
    std::string expected;
  };
  const std::vector<EmitterCase> cases = {
      {"pc base with writeback", {true, THUMB_WORD, 0, 15, "0x4u", true, true, true}, "failed: pc writeback"},
      {"pc base post-indexed", {true, THUMB_WORD, 0, 15, "0x4u", false, true, false}, "failed: pc writeback"},
      {"pc plus a register", {true, THUMB_WORD, 0, 15, "c->r[1]"}, "failed: pc + register"},
      {"signed store", {false, THUMB_SIGNED_HALF, 0, 1, "0x0u"}, "failed: signed store"},
      {"a literal inside __text folds", {true, THUMB_WORD, 2, 15, "0x0u"}, "c->r[2] = 0x12345678u; /* literal */"},
      {"a literal past __TEXT does not fold", {true, THUMB_WORD, 2, 15, "0x8u"},
       "{ uint32_t ea = 0x100cu; uint32_t v = rc_rd32(c, ea); c->r[2] = v; }"},
      {"a literal below __text does not fold", {true, THUMB_WORD, 2, 15, "0x8u", true, false},
       "{ uint32_t ea = 0xffcu; uint32_t v = rc_rd32(c, ea); c->r[2] = v; }"},
      {"halfword literals never fold", {true, THUMB_HALF, 2, 15, "0x0u"},
       "{ uint32_t ea = 0x1004u; uint32_t v = rc_rd16(c, ea); c->r[2] = v; }"},
      {"a pc-relative store", {false, THUMB_BYTE, 2, 15, "0x0u"}, "{ uint32_t ea = 0x1004u; rc_wr8(c, ea, c->r[2]); }"},
      {"pop {pc} needs exactly 0x4u", {true, THUMB_WORD, 15, 13, "0x8u", false}, "failed: load to pc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FlowRecord flow;
    TranslateResult r = translate_thumb2_load_store(code.fn, c.access, ADDR + 2, flow);
    // The prefix lets one string express both outcomes, so a refusal cannot pass for a translated
    // text that happens to match.
    EXPECT_EQ(r.is_failure() ? "failed: " + r.text : r.text, c.expected);
  }
}

// Below 0x400 the byte is repeated in one of four patterns and the carry stays as it was: 0x1AB
// gives 0x00AB00AB. From 0x400 on, 0x80 plus the low seven bits is rotated right by imm12 >> 7,
// and the carry is bit 31 of the result. For 0x480 that is 0x80 rotated by 9, so 0x40000000 with
// carry 0; for 0xFFF it is 0xFF rotated by 31, so 0x000001FE.
TEST(RecompThumb, ModifiedImmediates) {
  struct ImmCase {
    uint32_t imm12;
    uint32_t value;
    // A C expression for the generated text, not a number: the unchanged carry is known only when
    // the translated code runs.
    const char* carry;
  };
  const std::vector<ImmCase> cases = {
      {0x000, 0x00000000, "c->c"}, {0x0AB, 0x000000AB, "c->c"}, {0x1AB, 0x00AB00AB, "c->c"},
      {0x2AB, 0xAB00AB00, "c->c"}, {0x3AB, 0xABABABAB, "c->c"}, {0x400, 0x80000000, "1u"},
      {0x47F, 0xFF000000, "1u"},   {0x480, 0x40000000, "0u"},   {0xFFF, 0x000001FE, "0u"},
      {0x7FF, 0x01FE0000, "0u"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{:#x}", c.imm12));
    ExpandedImmediate e = thumb_expand_imm(c.imm12);
    EXPECT_EQ(e.value, c.value);
    EXPECT_EQ(e.carry, c.carry);
  }
}

// The helper is recognised by its instruction words, so the test breaks the match in three ways: a
// start one word too late, a last word that is BX lr instead of BX r12, and an image that stops
// after seven words. The four zero words in the middle do not prevent a match.
TEST(RecompThumb, Switch8Helper) {
  std::vector<uint32_t> words = {0xE55EC001, 0xE153000C, 0, 0, 0, 0, 0xE08EC083, 0xE12FFF1C};
  MachoImage image = words_image(ADDR, words, 0);
  EXPECT_TRUE(is_switch8_helper(image, ADDR));
  EXPECT_FALSE(is_switch8_helper(image, ADDR + 4));
  words[7] = 0xE12FFF1E;
  EXPECT_FALSE(is_switch8_helper(words_image(ADDR, words, 0), ADDR));
  // The last word lies past the image.
  words.pop_back();
  // Here the eighth word cannot be read at all. The check has to answer false in that case rather
  // than match on the seven words that are there.
  EXPECT_FALSE(is_switch8_helper(words_image(ADDR, words, 0), ADDR));
}

// Many encodings fit a broad pattern as well as a narrow one, so the order of the decoder's rows
// decides the result. 0xDE00 and 0xDF00 look like conditional branches with conditions 14 and 15
// but must be taken as udf and svc, while 0xDD00 is still a branch. In the same way 0xBF10 is a
// hint and 0xBF18, whose low four bits are not zero, is not. Add a case here when a new row
// overlaps an old one.
TEST(RecompThumb, DecodeOrder) {
  struct OrderCase {
    std::vector<uint16_t> code;
    const char* row;
  };
  const std::vector<OrderCase> cases = {
      {{0x0000}, "lsl (imm)"},
      {{0x1000}, "asr (imm)"},
      {{0x1800}, "add/sub (reg, imm3)"},
      {{0x4700}, "bx/blx"},
      {{0x4800}, "ldr (literal)"},
      {{0x7000}, "load/store word/byte (imm)"},
      {{0xB100, 0xBF00, 0xBF00}, "cbz/cbnz"},
      {{0xBB00, 0xBF00, 0xBF00}, "cbz/cbnz"},
      {{0xB300, 0xBF00, 0xBF00}, "cbz/cbnz"},
      {{0xBF10}, "hint"},
      {{0xBF18}, "misc"},
      {{0xB500}, "push"},
      {{0xBD00}, "pop"},
      {{0xB600}, "misc"},
      {{0xDE00}, "udf"},
      {{0xDF00}, "svc"},
      {{0xDD00, 0xBF00}, "b (cond)"},
      {{0xE000, 0xBF00}, "b"},
      {split(0xF7FFBFFE), "b.w"},
      {split(0xF000E800), "blx (imm)"},
      {split(0xF3AF8004), "hint.w"},
      {split(0xF3BF8F2F), "barrier"},
      {split(0xF3EF8900), "mrs"},
      {split(0xF3808800), "msr"},
      {split(0xF3808400), "control"},
      {split(0xF3C08000), "control"},
      {{0xF340, 0x8000, 0xBF00}, "b<cond>.w"},
      {split(0xF5B07F80), "data processing (modified immediate)"},
      {split(0xF6A00000), "subw"},
      {split(0xF3600000), "bfi/bfc"},
      {split(0xF3200000), "saturate"},
      {split(0xE8900003), "ldm/stm"},
      {split(0xE8D0F010), "tbb/tbh"},
      {split(0xE8D00F4F), "exclusive (byte, half, dual)"},
      {split(0xE9C00100), "ldrd/strd"},
      {split(0xE8E00100), "ldrd/strd (post-indexed)"},
      {split(0xEBC00000), "data processing (shifted register)"},
      {split(0xF9A0000F), "neon (element load/store)"},
      {split(0xF9B00000), "load/store"},
      {split(0xFA00F000), "shift (reg)"},
      {split(0xFA00F080), "extend"},
      {split(0xFA80F080), "misc"},
      {split(0xFB00F000), "mul/mla/mls"},
      {split(0xFB10F000), "smul<x><y>/smla<x><y>"},
      {split(0xFB50F000), "smmul/smmla/smmls"},
      {split(0xFB20F000), "thumb-2"},
      {split(0xFB800000), "long multiply"},
      {split(0xEF000D00), "neon"},
      {split(0xED900A00), "vfp"},
      {split(0xEC400B10), "vfp"},
      {split(0xEE000F10), "coprocessor"},
      {split(0xFD000A00), "coprocessor"},
      {split(0xFBB0F0F0), "thumb-2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{:04x}{:04x}", c.code[0], c.code.size() > 1 ? c.code[1] : 0));
    ThumbCode code(c.code);
    code.context.switch_tables[ADDR] = {ADDR};
    // The row name is compared and the translation is not, so encodings that are refused later,
    // such as udf, can be checked for their row too. EXPECT_STREQ compares the characters, not the
    // pointers.
    EXPECT_STREQ(decode(code.fn, ADDR).decision.row, c.row);
  }
}


// Whole Thumb functions: IT blocks as one line, switches and their refusals.
struct FunctionCase {
  const char* name;
  std::vector<uint16_t> code;
  // Smaller than the code when something must be mapped behind the function without being part of
  // it, as with the switch8 helper at 0x1020, which the call reaches but the function does not
  // cover.
  uint32_t size;  // bytes of `code` that the function covers
  // Keyed by the address of the branching instruction, with the targets in index order. For a
  // switch8 call the last target is the default: with 0x1008, 0x100A, 0x2000, the indexes 0 and 1
  // are cases and anything else goes to 0x2000.
  std::map<uint32_t, std::vector<uint32_t>> switches;
  std::string expected;  // the text, or "failed: " and the reason
};

// Translates the function through the list entry and the context, not through code.fn, so the size
// comes from the case and not from the number of halfwords. The image and the context still come
// from ThumbCode, and the switch tables must be in place before translate_function runs.
void expect_functions(const std::vector<FunctionCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ThumbCode code(c.code);
    code.context.switch_tables = c.switches;
    std::vector<FunctionListEntry> list = {{ADDR, c.size, true}};
    ImageTranslation t = translate_function(code.context, list);
    // Failures are looked up first because a refused function has its reason there; at() on the
    // texts would throw for a function that has no text.
    std::string got = t.failures.contains(ADDR) ? "failed: " + t.failures.at(ADDR) : t.texts.at(ADDR);
    EXPECT_EQ(got, c.expected);
  }
}

// Two encodings share this text: MOVS r1, #1 (0x2101) inside an IT block, where it leaves the
// flags alone, and MOV.W r1, #1 without S.
constexpr const char* MOV_R1_1 = "{ uint32_t op2 = 0x1u; uint32_t sc = c->c; uint32_t res = op2; c->r[1] = res; }";
constexpr const char* MOV_R1_2 = "{ uint32_t op2 = 0x2u; uint32_t sc = c->c; uint32_t res = op2; c->r[1] = res; }";
// Outside an IT block the same halfwords set the flags.
constexpr const char* MOVS_R1_1 =
    "{ uint32_t op2 = 0x1u; uint32_t sc = c->c; uint32_t res = op2; rc_nz(c, res); c->c = sc; c->r[1] = res; }";
constexpr const char* MOVS_R1_2 =
    "{ uint32_t op2 = 0x2u; uint32_t sc = c->c; uint32_t res = op2; rc_nz(c, res); c->c = sc; c->r[1] = res; }";

// The lowest set bit of the IT mask gives the length, and the bits above it choose then or else
// for the later slots. 0xBF0C has condition 0 and mask 1100: two slots, the second with low
// condition bit 1, so EQ then NE. 0xBFE1 has mask 0001 and covers four. The block becomes one
// labelled line at the IT's address, so its slots have no labels; that is why a branch to 0x1002
// inside one is an overlap, and why a slot that leaves the block must come last.
TEST(RecompThumb, ItBlocks) {
  const std::string head = "void rc_f_00001000(Cpu *c) {\nRC_ENTER(0x1000u);\n";
  // The table after TBB or TBH is skipped by its entry count: four byte entries, or three and a
  // padding byte, end at 0x1008, and so do two halfword entries. Translation resumes there even if
  // no case leads to it, as in the TBH row. The targets come from the recorded table and not from
  // the bytes, which shows in the fourth TBB case: its byte 5 would give 0x100E, but the record
  // says 0x3000. Code that nothing reaches is left out of the text.
  expect_functions({
      {"ite eq: one line, no flags inside, each piece braced",
       {0xBF0C, 0x2101, 0x2102, 0x4770},
       8,
       {},
       head + fmt::format("L_1000: {{ if (c->z) {} if (!c->z) {} }}\nL_1006: return;\n}}\n", MOV_R1_1, MOV_R1_2)},
      {"itttt al: four pieces without conditions, the next label after the fourth",
       {0xBFE1, 0x2101, 0x2101, 0x2101, 0x2101, 0x4770},
       12,
       {},
       head + fmt::format("L_1000: {{ {0} {0} {0} {0} }}\nL_100a: return;\n}}\n", MOV_R1_1)},
      {"it ne with a return last: the block falls through under its condition",
       {0xBF18, 0x4770, 0x2101, 0x4770},
       8,
       {},
       head + fmt::format("L_1000: {{ if (!c->z) return; }}\nL_1004: {}\nL_1006: return;\n}}\n", MOVS_R1_1)},
      {"it eq with a 32-bit instruction and a hint",
       {0xBF04, 0xF04F, 0x0101, 0xBF00, 0x4770},
       10,
       {},
       head + fmt::format("L_1000: {{ if (c->z) {} if (c->z) {{ /* hint */ }} }}\nL_1008: return;\n}}\n", MOV_R1_1)},
      {"the switch8 call is braced as two statements under its condition",
       {0xBF08, 0xF000, 0xE80E, 0x4770, 0x2001, 0x4770, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC001, 0xE55E, 0x000C, 0xE153,
        0, 0, 0, 0, 0, 0, 0, 0, 0xC083, 0xE08E, 0xFF1C, 0xE12F},
       12,
       {{0x1002, {0x1008, 0x100A, 0x2000}}},
       head +
           "L_1000: { if (c->z) { c->r[14] = 0x1007u; switch (c->r[3]) { case 0u: goto L_1008; case 1u: goto L_100a; "
           "default: rc_call(c, 0x2001u); return; } } }\n"
           "L_1006: return;\n"
           "L_1008: { uint32_t op2 = 0x1u; uint32_t sc = c->c; uint32_t res = op2; rc_nz(c, res); c->c = sc; c->r[0] = "
           "res; }\n"
           "L_100a: return;\n}\n"},
      {"a switch8 call without its table",
       {0xF000, 0xE80E, 0x4770, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC001, 0xE55E, 0x000C, 0xE153, 0, 0, 0, 0, 0,
        0, 0, 0, 0xC083, 0xE08E, 0xFF1C, 0xE12F},
       6,
       {},
       "failed: switch8 without a table"},
      {"an else slot under AL is refused", {0xBFEC, 0x2101, 0x2102, 0x4770}, 8, {}, "failed: bad IT"},
      {"firstcond 15", {0xBFF8, 0x2101, 0x4770}, 6, {}, "failed: bad IT"},
      {"a conditional branch inside", {0xBF08, 0xD0FE, 0x4770}, 6, {}, "failed: conditional branch inside an IT block"},
      {"a return before the last slot", {0xBF04, 0x4770, 0x2101, 0x4770}, 8, {},
       "failed: branch before the end of an IT block"},
      {"a goto before the last slot", {0xBF04, 0xE7FD, 0x2101, 0x4770}, 8, {},
       "failed: branch before the end of an IT block"},
      {"a block running past the end", {0xBF04, 0x2101}, 4, {}, "failed: IT block leaves the function"},
      {"an IT inside an IT block", {0xBF04, 0xBF08, 0x2101, 0x4770}, 8, {}, "failed: Thumb misc bf08"},
      {"a branch into the block overlaps it", {0xBF08, 0x2101, 0x2102, 0xD0FC, 0x4770}, 10, {},
       "failed: overlapping instructions at 0x1002"},
      // The table is data: translation goes on after it, and an index past
      // the table falls through to there.
      {"tbb: a case per target, the table skipped",
       {0xE8DF, 0xF001, 0x0302, 0x0504, 0x2101, 0x2102, 0x4770, 0x4770, 0x4770},
       18,
       {{0x1000, {0x1008, 0x100A, 0x100C, 0x3000}}},
       head +
           "L_1000: switch (c->r[1]) { case 0: goto L_1008; case 1: goto L_100a; case 2: goto L_100c; case 3: "
           "rc_call(c, 0x3001u); return; }\n"
           "L_1008: " + std::string(MOVS_R1_1) + "\nL_100a: " + MOVS_R1_2 + "\nL_100c: return;\n}\n"},
      {"tbb with an odd count: the table is padded to an even address",
       {0xE8DF, 0xF001, 0x0302, 0xFF04, 0x2101, 0x2102, 0x4770},
       14,
       {{0x1000, {0x1008, 0x100A, 0x100C}}},
       head +
           "L_1000: switch (c->r[1]) { case 0: goto L_1008; case 1: goto L_100a; case 2: goto L_100c; }\n"
           "L_1008: " + std::string(MOVS_R1_1) + "\nL_100a: " + MOVS_R1_2 + "\nL_100c: return;\n}\n"},
      {"tbh: two bytes a case",
       {0xE8DF, 0xF011, 0x0003, 0x0004, 0x2101, 0x2102, 0x4770},
       14,
       {{0x1000, {0x100A, 0x100C}}},
       head +
           "L_1000: switch (c->r[1]) { case 0: goto L_100a; case 1: goto L_100c; }\n"
           "L_1008: " + std::string(MOVS_R1_1) + "\nL_100a: " + MOVS_R1_2 + "\nL_100c: return;\n}\n"},
  });
}

TEST(RecompThumb, CallsInsideAnItBlockAreCallees) {
  // ITE EQ; BLEQ to a mapped function; BLNE to unmapped code; BX LR.
  ThumbCode code({0xBF0C, 0xF000, 0xF804, 0xF000, 0xF804, 0x4770});
  // Replaces the list made by the constructor. BLEQ stands at 0x1002 and reaches 0x1006 + 8 =
  // 0x100E, which is now a known Thumb function; BLNE at 0x1006 reaches 0x1012, which is not in
  // the list.
  code.context.function_starts = {{ADDR, true}, {0x100E, true}};
  std::vector<FunctionListEntry> list = {{ADDR, 12, true}};
  ImageTranslation t = translate_function(code.context, list);
  ASSERT_TRUE(t.texts.contains(ADDR)) << t.failures.at(ADDR);
  EXPECT_NE(t.texts.at(ADDR).find("if (c->z) { c->r[14] = 0x1007u; rc_f_0000100e(c); RC_AFTER_CALL(); }"),
            std::string::npos)
      << t.texts.at(ADDR);
  // The known function is reported as a callee although its call is conditional and sits inside
  // the block's single line. The address without a function goes through rc_call and must not
  // appear here.
  EXPECT_EQ(t.callees.at(ADDR), std::set<uint32_t>{0x100E});
}

TEST(RecompThumb, MovPcSwitch) {
  ThumbCode code({0x4687, 0x4770});
  // Stretches the function beyond its two halfwords. The target 0x1000 lies inside it either way,
  // and 0x9000 stays well outside, so the switch has one goto and one call.
  code.fn.end = 0x1100;
  // Gives the base that the switch subtracts from the value written to pc. With r0 = 0x2004 the
  // difference is 4, which selects the second target: the case labels advance by 4 for every
  // entry.
  code.context.thumb_mov_pc[ADDR] = 0x2000;
  // The table alone is not enough: the case targets come from the switch record.
  auto alone = translate_thumb_insn(code.fn, ADDR, false);
  ASSERT_FALSE(alone);
  EXPECT_EQ(alone.error().message, "mov pc (computed jump)");
  // Targets may carry the Thumb bit. It is dropped for a label inside the function, 0x1001
  // becoming L_1000, and kept in the address given to rc_call.
  code.context.switch_tables[ADDR] = {0x1001, 0x9001};
  auto r = translate_thumb_insn(code.fn, ADDR, false);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->statement,
            "switch ((c->r[0] & ~1u) - 0x2000u) { case 0: goto L_1000; case 4: rc_call(c, 0x9001u); return; }");
  // The target outside the function is left out: it is reached by a call and a return, so no label
  // is needed for it.
  EXPECT_EQ(r->targets, std::vector<uint32_t>{0x1000});
  EXPECT_FALSE(r->falls_through);
}


// The offsets count from the pc value, 0x1004 for an instruction at 0x1000: BL 0xF000 0xF804 adds
// 8 and calls 0x100c. BLX to ARM code rounds that value down first, so the call at 0x1002 starts
// from 0x1004 and not 0x1006. Calls set r[14] to the following address with bit 0 set; plain
// branches leave r[14] alone and return after the callee, which makes them tail calls.
TEST(RecompThumb, BranchesAndCalls) {
  struct CallCase {
    const char* name;
    std::vector<uint16_t> code;
    uint32_t at;
    std::string statement;
    bool falls_through;
  };
  const std::vector<CallCase> cases = {
      {"bl to unmapped code", {0xF000, 0xF804}, 0,
       "{ c->r[14] = 0x1005u; rc_call(c, 0x100cu); RC_AFTER_CALL(); }", true},
      {"blx to a mapped ARM function", {0xBF00, 0xF000, 0xE800}, 2,
       "{ c->r[14] = 0x1007u; rc_f_00001004(c); RC_AFTER_CALL(); }", true},
      {"bl to a stub", {0xF000, 0xFFFE}, 0, "{ c->r[14] = 0x1005u; rc_import(c, 0x2000u, 0u); RC_AFTER_CALL(); }",
       true},
      {"bl to a never-returning stub still falls through", {0xF000, 0xF802}, 0,
       "{ c->r[14] = 0x1005u; rc_import(c, 0x1008u, 1u); RC_AFTER_CALL(); return; }", true},
      {"b.w out of the function to a mapped function", {0xF001, 0xBFFE}, 0,
       "{ { rc_f_00003000(c); RC_AFTER_CALL(); } return; }", false},
      {"b out of the function", {0xE7FC}, 0, "{ { rc_call(c, 0xffcu); RC_AFTER_CALL(); } return; }", false},
      {"beq.w out of the function to a stub", {0xF43F, 0xAFF6}, 0,
       "{ { rc_import(c, 0xff0u, 2u); RC_AFTER_CALL(); } return; }", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ThumbCode code(c.code);
    // The flag tells Thumb from ARM. 0x1004 is listed as ARM code because the BLX case switches
    // state to reach it.
    code.context.function_starts = {{ADDR, true}, {0x1004, false}, {0x3000, true}};
    MachoImage& image = code.image;
    // The position in this list is the number that rc_import receives last: 0 for _a, 1 for
    // ___cxa_throw and 2 for _b. Reordering the entries changes the expected statements.
    image.imports = {{"0x2000", ImportKind::Stub, "_a"},
                     {"0x1008", ImportKind::Stub, "___cxa_throw"},
                     {"0xff0", ImportKind::Stub, "_b"}};
    // Has to follow the assignment of the imports, since the map is built from the image as it is
    // at this moment.
    code.context.stub_imports = map_stub_imports(image);
    code.fn.end = ADDR + 2 * uint32_t(c.code.size());
    auto r = translate_thumb_insn(code.fn, ADDR + c.at, false);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->statement, c.statement);
    EXPECT_EQ(r->falls_through, c.falls_through);
    // Calls and branches out of the function both leave this empty, as neither needs a label. The
    // conditional BEQ.W to a stub is no exception.
    EXPECT_TRUE(r->targets.empty());
    EXPECT_EQ(std::set<uint32_t>(r->callees.begin(), r->callees.end()), functions_named_in(c.statement));
  }
}

}  // namespace
}  // namespace zuk::test
