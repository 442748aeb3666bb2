// Exact statement texts and refusal reasons of the VFP and two-lane NEON
// words, their decode order, and the braces that keep a conditional
// two-statement text whole.

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "recomp/recomp_fixture.h"
#include "recomp/recomp_impl.h"

namespace zuk::test {
namespace {

// Checks the C text that the translator produces for single VFP and two-lane NEON words, or the
// reason it gives for refusing one. Most tests feed tables of encoded words to a shared helper,
// which builds a small image, decodes the word twice and hands back result, control flow and row
// names. Two loops over those tables then compare statements and refusals letter by letter, so a
// change in the emitted spelling fails here even when its meaning is the same. Literal loads,
// decode order and whole-function output are checked separately, because they depend on the image,
// the row names or the text around the statement.
constexpr uint32_t ADDR = 0x1000;

// Holds what one word decoded to. The row names are plain pointers that outlive the image and
// contexts of the helper filling them in, so they must point to storage that lasts, such as string
// literals.
struct Translated {
  TranslateResult result;
  FlowRecord flow;
  const char* row = "";
  const char* vfp_row = "";
};

// The first of `words` at `addr`, through the dispatcher and through the VFP table alone.
Translated translate_word(std::vector<uint32_t> words, uint32_t addr = ADDR, bool thumb = false) {
  // The image starts at the word boundary at or below addr, so a halfword address such as 0x2002
  // would get an image based at 0x2000.
  MachoImage image = words_image(addr & ~3u, words);
  TranslatorContext context = context_for(image);
  FunctionContext fn{context, addr, addr + 4, thumb};
  Translated t;
  FlowRecord vfp_flow;
  // The VFP table gets a flow record of its own, so that whatever it records cannot mix with the
  // dispatcher's flow, which the callers check. Its row is an empty string for words the table
  // does not claim.
  t.vfp_row = decode_vfp_insn(fn, words[0], addr, vfp_flow).row;
  ArmDecision d = decode_arm_insn(fn, words[0], addr, t.flow);
  t.result = std::move(d.result);
  t.row = d.row;
  return t;
}

struct StatementCase {
  const char* name;
  uint32_t word;
  const char* statement;
};

// An ASSERT that fails returns from this helper at once, so the later cases of the table do not
// run; a failed EXPECT lets the loop go on. The trace names the case and its word in hex in each
// failure message.
void expect_statements(const std::vector<StatementCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} ({:08x})", c.name, c.word));
    Translated t = translate_word({c.word});
    // The text field holds the statement on success and the reason on refusal, so printing it here
    // shows why a word was turned down.
    ASSERT_TRUE(t.result.is_statement()) << t.result.text;
    EXPECT_EQ(t.result.text, c.statement);
    // None of these words branches: control must reach the next instruction and no jump target may
    // be recorded.
    EXPECT_TRUE(t.flow.falls_through);
    EXPECT_TRUE(t.flow.targets.empty());
  }
}

struct RefusalCase {
  const char* name;
  uint32_t word;
  const char* reason;
};

void expect_refusals(const std::vector<RefusalCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} ({:08x})", c.name, c.word));
    Translated t = translate_word({c.word});
    // If a word that should be refused is translated after all, the message shows the statement it
    // produced.
    ASSERT_TRUE(t.result.is_failure()) << t.result.text;
    EXPECT_EQ(t.result.text, c.reason);
  }
}

// Single register sN is ext[N], and double dN is the pair ext[2N] (low word) and ext[2N+1] (high
// word), so d17[1] is ext[35]. Two-register moves to the core read both halves into a_ and b_
// before writing either register. The flag form of vmrs spreads fpscr bits 31 to 28 over n, z, c
// and v.
TEST(RecompVfpText, TransfersAndStatusMoves) {
  expect_statements({
      {"vmrs APSR_nzcv, fpscr", 0xEEF1FA10,
       "{ uint32_t f = c->fpscr; c->n = f >> 31; c->z = (f >> 30) & 1; c->c = (f >> 29) & 1; c->v = (f >> 28) & 1; "
       "}"},
      {"vmsr fpscr, r3", 0xEEE13A10, "c->fpscr = c->r[3];"},
      {"vmrs r4, fpscr", 0xEEF14A10, "c->r[4] = c->fpscr;"},
      {"vmov r0, s3", 0xEE110A90, "c->r[0] = c->ext[3];"},
      {"vmov s3, r0", 0xEE010A90, "c->ext[3] = c->r[0];"},
      {"vmov.32 r2, d17[1]", 0xEE312B90, "c->r[2] = c->ext[35];"},
      {"vmov.32 d17[0], r2", 0xEE012B90, "c->ext[34] = c->r[2];"},
      {"vmov r0, r1, d16", 0xEC510B30, "{ uint32_t a_ = c->ext[32], b_ = c->ext[33]; c->r[0] = a_; c->r[1] = b_; }"},
      {"vmov d16, r0, r1", 0xEC410B30, "c->ext[32] = c->r[0]; c->ext[33] = c->r[1];"},
      {"vmov r0, r1, s5, s6", 0xEC510A32, "{ uint32_t a_ = c->ext[5], b_ = c->ext[6]; c->r[0] = a_; c->r[1] = b_; }"},
      {"vmov s5, s6, r0, r1", 0xEC410A32, "c->ext[5] = c->r[0]; c->ext[6] = c->r[1];"},
  });
}

// Offsets and list lengths are encoded in words: the 0xFF in the vstr of d17 becomes 1020 bytes,
// or 0x3fc. Each transfer works from ea, and a base with writeback changes only after the last
// access. For vpush {d8-d9} the count is 4, so ea is r13 - 16 and ext[16] to ext[19] go to rising
// addresses. The fldmiax count of 5 loads two doubles, 16 bytes, but moves the base by 20.
TEST(RecompVfpText, LoadsAndStores) {
  expect_statements({
      {"vldr s2, [r1, #-4]", 0xED111A01, "{ uint32_t ea = c->r[1] - 0x4u; c->ext[2] = rc_rd32(c, ea + 0); }"},
      {"vstr d17, [r2, #1020]", 0xEDC21BFF,
       "{ uint32_t ea = c->r[2] + 0x3fcu; rc_wr32(c, ea + 0, c->ext[34]); rc_wr32(c, ea + 4, c->ext[35]); }"},
      {"vstr s3, [r0]", 0xEDC01A00, "{ uint32_t ea = c->r[0] + 0x0u; rc_wr32(c, ea + 0, c->ext[3]); }"},
      {"vpush {d8-d9}", 0xED2D8B04,
       "{ uint32_t ea = c->r[13] - 16u; rc_wr32(c, ea + 0, c->ext[16]); rc_wr32(c, ea + 4, c->ext[17]); "
       "rc_wr32(c, ea + 8, c->ext[18]); rc_wr32(c, ea + 12, c->ext[19]); c->r[13] = c->r[13] - 16u; }"},
      {"vpop {d8-d9}", 0xECBD8B04,
       "{ uint32_t ea = c->r[13]; c->ext[16] = rc_rd32(c, ea + 0); c->ext[17] = rc_rd32(c, ea + 4); "
       "c->ext[18] = rc_rd32(c, ea + 8); c->ext[19] = rc_rd32(c, ea + 12); c->r[13] = c->r[13] + 16u; }"},
      {"vldmia r0!, {s4-s6}", 0xECB02A03,
       "{ uint32_t ea = c->r[0]; c->ext[4] = rc_rd32(c, ea + 0); c->ext[5] = rc_rd32(c, ea + 4); "
       "c->ext[6] = rc_rd32(c, ea + 8); c->r[0] = c->r[0] + 12u; }"},
      {"vstmia r1, {d30-d31}", 0xECC1EB04,
       "{ uint32_t ea = c->r[1]; rc_wr32(c, ea + 0, c->ext[60]); rc_wr32(c, ea + 4, c->ext[61]); "
       "rc_wr32(c, ea + 8, c->ext[62]); rc_wr32(c, ea + 12, c->ext[63]); }"},
      {"fldmiax r2!, {d0-d1} moves the base past the extra word", 0xECB20B05,
       "{ uint32_t ea = c->r[2]; c->ext[0] = rc_rd32(c, ea + 0); c->ext[1] = rc_rd32(c, ea + 4); "
       "c->ext[2] = rc_rd32(c, ea + 8); c->ext[3] = rc_rd32(c, ea + 12); c->r[2] = c->r[2] + 20u; }"},
  });
}

// A load from pc reads the pool in ARM at address + 8, in Thumb at Align(address, 4) + 4.
TEST(RecompVfpText, LiteralLoads) {
  // The base is 0x2000 + 8 and the offset 2 words, so the double is read at 0x2010, the fifth word
  // of the image. The value is folded into the statement as constants, low word first, with no
  // guest read left at run time.
  Translated arm = translate_word({0xED9F0B02, 0, 0, 0, 0x11223344, 0x55667788}, 0x2000);
  EXPECT_EQ(arm.result.text, "c->ext[0] = 0x11223344u; c->ext[1] = 0x55667788u; /* literal */");
  EXPECT_TRUE(arm.flow.falls_through);
  // VLDR s2, [pc, #-4] at 0x2002, as the Thumb-2 halfwords ED1F 1A01.
  MachoImage image = words_image(0x2000, {0xAABBCCDD, 0x1A01ED1F});
  TranslatorContext context = context_for(image);
  // With the Thumb flag set, the base is 0x2002 rounded down to 0x2000, plus 4; taking off 4 gives
  // 0x2000, the first word of the image. Leaving out the rounding would give 0x2002 and a
  // different value.
  FunctionContext fn{context, 0x2002, 0x2006, true};
  FlowRecord flow;
  EXPECT_EQ(translate_vfp(fn, 0xED1F1A01, 0x2002, flow).text, "c->ext[2] = 0xaabbccddu; /* literal */");
}

// The multiply-accumulate forms use separate multiply and add helpers, and subtraction is
// expressed by negating the product, the accumulator or both. The operand order is part of the
// expected text. Immediates are expanded from 8 bits to full constants: 0x3F for a double gives
// 0x403f000000000000, which is 1.9375 times 2 to the 4th, or 31.0.
TEST(RecompVfpText, Arithmetic) {
  expect_statements({
      {"vmla.f32 s0, s1, s2", 0xEE000A81, "c->ext[0] = rc_fadd_s(c->ext[0], rc_fmul_s(c->ext[1], c->ext[2]));"},
      {"vmls.f64 d0, d1, d2", 0xEE010B42,
       "rc_setd(c, 0, rc_fadd_d(rc_getd(c, 0), rc_fneg_d(rc_fmul_d(rc_getd(c, 1), rc_getd(c, 2)))));"},
      {"vnmls.f32 s0, s1, s2", 0xEE100A81,
       "c->ext[0] = rc_fadd_s(rc_fneg_s(c->ext[0]), rc_fmul_s(c->ext[1], c->ext[2]));"},
      {"vnmla.f64 d16, d17, d18", 0xEE510BE2,
       "rc_setd(c, 16, rc_fadd_d(rc_fneg_d(rc_getd(c, 16)), rc_fneg_d(rc_fmul_d(rc_getd(c, 17), rc_getd(c, 18)))));"},
      {"vmul.f32 s0, s1, s2", 0xEE200A81, "c->ext[0] = rc_fmul_s(c->ext[1], c->ext[2]);"},
      {"vnmul.f64 d0, d1, d2", 0xEE210B42, "rc_setd(c, 0, rc_fneg_d(rc_fmul_d(rc_getd(c, 1), rc_getd(c, 2))));"},
      {"vadd.f32 s0, s1, s2", 0xEE300A81, "c->ext[0] = rc_fadd_s(c->ext[1], c->ext[2]);"},
      {"vsub.f64 d0, d1, d31", 0xEE310B6F, "rc_setd(c, 0, rc_fsub_d(rc_getd(c, 1), rc_getd(c, 31)));"},
      {"vdiv.f32 s31, s1, s2", 0xEEC0FA81, "c->ext[31] = rc_fdiv_s(c->ext[1], c->ext[2]);"},
      {"vmov.f64 d0, d1", 0xEEB00B41, "rc_setd(c, 0, rc_getd(c, 1));"},
      {"vabs.f32 s0, s1", 0xEEB00AE0, "c->ext[0] = rc_fabs_s(c->ext[1]);"},
      {"vneg.f64 d0, d1", 0xEEB10B41, "rc_setd(c, 0, rc_fneg_d(rc_getd(c, 1)));"},
      {"vsqrt.f32 s0, s1", 0xEEB10AE0, "c->ext[0] = rc_fsqrt_s(c->ext[1]);"},
      {"vmov.f32 s0, #1.0", 0xEEB70A00, "c->ext[0] = 0x3f800000u;"},
      {"vmov.f64 d0, #1.0", 0xEEB70B00, "rc_setd(c, 0, 0x3ff0000000000000ull);"},
      {"vmov.f32 s1, #-0.5", 0xEEFE0A00, "c->ext[1] = 0xbf000000u;"},
      {"vmov.f64 d17, #31.0", 0xEEF31B0F, "rc_setd(c, 17, 0x403f000000000000ull);"},
  });
}

// A compare replaces only the top four bits of fpscr and keeps the other 28; the core flags stay
// as they are until a vmrs copies them. In conversions to integer, bit 7 of the word sets the last
// helper argument: 0xEEBD0AE0 passes 1, and 0xEEBD0A60 passes 0. The integer side is a single
// register even when the other side is a double.
TEST(RecompVfpText, ComparesAndConversions) {
  expect_statements({
      {"vcmp.f32 s0, s1", 0xEEB40A60, "c->fpscr = (c->fpscr & 0x0FFFFFFFu) | rc_fcmp_s(c->ext[0], c->ext[1]);"},
      {"vcmpe.f64 d0, d1 is vcmp", 0xEEB40BC1,
       "c->fpscr = (c->fpscr & 0x0FFFFFFFu) | rc_fcmp_d(rc_getd(c, 0), rc_getd(c, 1));"},
      {"vcmp.f32 s0, #0", 0xEEB50A40, "c->fpscr = (c->fpscr & 0x0FFFFFFFu) | rc_fcmp_s(c->ext[0], 0u);"},
      {"vcmp.f64 d16, #0", 0xEEF50B40, "c->fpscr = (c->fpscr & 0x0FFFFFFFu) | rc_fcmp_d(rc_getd(c, 16), 0ull);"},
      {"vcvt.f32.f64 s0, d1", 0xEEB70BC1, "c->ext[0] = rc_dtos(rc_getd(c, 1));"},
      {"vcvt.f64.f32 d16, s3", 0xEEF70AE1, "rc_setd(c, 16, rc_stod(c->ext[3]));"},
      {"vcvt.f32.s32 s0, s1", 0xEEB80AE0, "c->ext[0] = rc_sitof_s(c->ext[1]);"},
      {"vcvt.f64.u32 d0, s1", 0xEEB80B60, "rc_setd(c, 0, rc_uitof_d(c->ext[1]));"},
      {"vcvt.s32.f32 s0, s1 rounds toward zero", 0xEEBD0AE0, "c->ext[0] = rc_ftosi_s(c->ext[1], 1);"},
      {"vcvtr.s32.f32 s0, s1 rounds by fpscr", 0xEEBD0A60, "c->ext[0] = rc_ftosi_s(c->ext[1], 0);"},
      {"vcvt.u32.f64 s2, d3", 0xEEBC1BC3, "c->ext[2] = rc_ftoui_d(rc_getd(c, 3), 1);"},
      {"vcvtr.u32.f64 s2, d3", 0xEEBC1B43, "c->ext[2] = rc_ftoui_d(rc_getd(c, 3), 0);"},
  });
}

// Lanes go through the rc_n helpers, not the rc_f ones of the scalar VFP forms. For d2 = d3 * d31
// the inputs are ext[6], ext[7] and ext[62], ext[63], and the results land in ext[4] and ext[5].
TEST(RecompVfpText, NeonTwoLanes) {
  expect_statements({
      {"vadd.f32 d0, d0, d1 reads both lanes first", 0xF2000D01,
       "{ uint32_t n0 = c->ext[0], n1 = c->ext[1], m0 = c->ext[2], m1 = c->ext[3]; c->ext[0] = rc_nadd_s(n0, m0); "
       "c->ext[1] = rc_nadd_s(n1, m1); }"},
      {"vsub.f32 d16, d17, d18", 0xF2610DA2,
       "{ uint32_t n0 = c->ext[34], n1 = c->ext[35], m0 = c->ext[36], m1 = c->ext[37]; "
       "c->ext[32] = rc_nsub_s(n0, m0); c->ext[33] = rc_nsub_s(n1, m1); }"},
      {"vmul.f32 d2, d3, d31", 0xF3032D3F,
       "{ uint32_t n0 = c->ext[6], n1 = c->ext[7], m0 = c->ext[62], m1 = c->ext[63]; c->ext[4] = rc_nmul_s(n0, m0); "
       "c->ext[5] = rc_nmul_s(n1, m1); }"},
  });
}

// Register field 15 is refused as a core register, but in vmrs from fpscr it means the flags and
// is translated: 0xEEF1FA10 passes while 0xEEE1FA10, its vmsr twin, does not. The pair starting at
// s31 is refused because there is no s32.
TEST(RecompVfpRefusals, Transfers) {
  expect_refusals({
      {"vmov pc, s0", 0xEE10FA10, "VFP transfer with pc"},
      {"vmsr fpscr, pc", 0xEEE1FA10, "VFP transfer with pc"},
      {"vmsr fpexc, r0", 0xEEE80A10, "VFP transfer (NEON scalar)"},
      {"vmrs r0, fpexc", 0xEEF80A10, "VFP transfer (NEON scalar)"},
      {"vmov.s8 r0, d0[1]", 0xEE500B30, "VFP transfer (NEON scalar)"},
      {"vdup.32 d0, r0", 0xEE800B10, "VFP transfer (NEON scalar)"},
      {"vmov r0, pc, d0", 0xEC5F0B10, "bad two-register vmov"},
      {"vmov pc, r0, d0", 0xEC50FB10, "bad two-register vmov"},
      {"vmov r0, r1, s31, s32", 0xEC510A3F, "bad two-register vmov"},
  });
}

// The literal bounds are tested on both sides: 0x1000 + 8 - 12 is 0xffc, below the start, and
// 0x1000 + 8 + 1020 is 0x1404, past the end. Register lists must hold at least one register and
// stop at s31 or d31; a count of 1 in the double form leaves no whole register.
TEST(RecompVfpRefusals, LoadsAndStores) {
  expect_refusals({
      // The pool of a one-word image at 0x1000 starts at 0x1000 and its __TEXT ends at 0x1104.
      {"vldr d0, [pc, #-12] below __text", 0xED1F0B03, "VFP literal outside __TEXT"},
      {"vldr s0, [pc, #1020] past __TEXT", 0xED9F0AFF, "VFP literal outside __TEXT"},
      {"vstr d0, [pc, #8]", 0xED8F0B02, "vstr to pc"},
      {"vldmib r0!, {d0}", 0xEDB00B02, "VFP load/store mode"},
      {"vldmda r0!, {d0}", 0xEC300B02, "VFP load/store mode"},
      {"vldmia pc, {d0}", 0xEC9F0B02, "VFP load/store mode"},
      {"vldmdb pc!, {d0}", 0xED3F0B02, "VFP load/store mode"},
      {"vldmia r0!, {s31-s32}", 0xECF0FA02, "VFP register list out of range"},
      {"vldmia r0, {} (no words)", 0xEC900A00, "VFP register list out of range"},
      {"fldmiax r0, {} (only the extra word)", 0xEC900B01, "VFP register list out of range"},
      {"vldmia r0, {d31-d32}", 0xECD0FB04, "VFP register list out of range"},
  });
  // A literal inside __TEXT whose bytes the file does not hold.
  MachoImage image = words_image(ADDR, {0xED9F0B80});
  // The literal lies at 0x1000 + 8 + 0x200 = 0x1208. Without the larger segment it would be past
  // the end at 0x1104 and give the range refusal instead of the one wanted here.
  image.segments[0].vmsize += 0x1000;
  TranslatorContext context = context_for(image);
  FunctionContext fn{context, ADDR, ADDR + 4, false};
  FlowRecord flow;
  EXPECT_EQ(translate_vfp(fn, 0xED9F0B80, ADDR, flow).text, "VFP literal unreadable");
}

// An operation without a row of its own is refused with its word in hex, so the reason identifies
// the encoding, while conversions and NEON words share fixed reasons. The NEON cases sit next to
// accepted words: setting bit 20 of 0xF2000D01 gives 0xF2100D01, which is refused.
TEST(RecompVfpRefusals, DataProcessing) {
  expect_refusals({
      {"vfma.f32 s0, s1, s2", 0xEEA00A81, "VFP data op eea00a81"},
      {"vfnma.f64 d0, d1, d2", 0xEE910B42, "VFP data op ee910b42"},
      {"vdiv with bit 6 set", 0xEE800AC1, "VFP data op ee800ac1"},
      {"vcvt.f32.s32 s0, s0, #16", 0xEEBA0AC8, "VFP convert (fixed point / half)"},
      {"vcvtb.f32.f16 s0, s1", 0xEEB20A60, "VFP convert (fixed point / half)"},
      {"vcvt precision with bit 7 clear", 0xEEB70A40, "VFP convert (fixed point / half)"},
      {"vadd.f32 q0, q0, q1 (four lanes)", 0xF2000D42, "NEON"},
      {"vadd.f64-sized lanes", 0xF2100D01, "NEON"},
      {"vmov.f32 d0, #1.0 (NEON)", 0xF2870F10, "NEON"},
  });
}

// Words meant for a row reach it, not an earlier row whose mask they also fit.
TEST(RecompVfpText, DecodeOrder) {
  // Pairs the dispatcher's row, which is coarse for VFP words, with the row inside the VFP table.
  // 0xEC410B30, for example, is "vfp load/store" to the first and "vmov (two registers)" to the
  // second.
  struct OrderCase {
    const char* name;
    uint32_t word;
    const char* row;
    const char* vfp_row;
  };
  const std::vector<OrderCase> cases = {
      {"vmrs APSR_nzcv, not the pc refusal", 0xEEF1FA10, "vfp", "vmrs apsr_nzcv, fpscr"},
      {"vmrs pc, fpexc", 0xEEF8FA10, "vfp", "vfp transfer with pc"},
      {"vmsr fpscr", 0xEEE13A10, "vfp", "vmsr fpscr"},
      {"vmrs fpscr", 0xEEF14A10, "vfp", "vmrs fpscr"},
      {"vmov r0, s3", 0xEE110A90, "vfp", "vmov (core and single)"},
      {"vmov.32 r2, d17[1]", 0xEE312B90, "vfp", "vmov (core and scalar)"},
      {"vmsr fpexc", 0xEEE80A10, "vfp", "vfp transfer (neon scalar)"},
      {"vmov d16, r0, r1, not vldm", 0xEC410B30, "vfp load/store", "vmov (two registers)"},
      {"vldr", 0xED111A01, "vfp load/store", "vldr/vstr"},
      {"vpush", 0xED2D8B04, "vfp load/store", "vldm/vstm"},
      {"vpop", 0xECBD8B04, "vfp load/store", "vldm/vstm"},
      {"vmla", 0xEE000A81, "vfp", "vmla/vmls"},
      {"vnmla", 0xEE510BE2, "vfp", "vnmls/vnmla"},
      {"vnmul", 0xEE210B42, "vfp", "vmul/vnmul"},
      {"vsub", 0xEE310B6F, "vfp", "vadd/vsub"},
      {"vdiv", 0xEEC0FA81, "vfp", "vdiv"},
      {"vabs", 0xEEB00AE0, "vfp", "vmov/vabs"},
      {"vsqrt", 0xEEB10AE0, "vfp", "vneg/vsqrt"},
      {"vcmp #0", 0xEEB50A40, "vfp", "vcmp"},
      {"vcvt.f32.f64", 0xEEB70BC1, "vfp", "vcvt (precision)"},
      {"vcvt.f32.s32", 0xEEB80AE0, "vfp", "vcvt (from integer)"},
      {"vcvt.u32.f64", 0xEEBC1BC3, "vfp", "vcvt (to integer)"},
      {"vcvtb", 0xEEB20A60, "vfp", "vcvt (fixed point / half)"},
      {"vmov.f32 #imm, not the vcvt rows", 0xEEB70A00, "vfp", "vmov (immediate)"},
      {"vfma", 0xEEA00A81, "vfp", "vfp data op"},
      {"vadd.f32 d (two lanes), not neon", 0xF2000D01, "vadd.f32 (two lanes)", ""},
      {"vsub.f32 d (two lanes)", 0xF2610DA2, "vsub.f32 (two lanes)", ""},
      {"vmul.f32 d (two lanes)", 0xF3032D3F, "vmul.f32 (two lanes)", ""},
      {"vadd.f32 q", 0xF2000D42, "neon", ""},
      {"mrc p15 is no vfp word", 0xEE1D0F70, "unknown (coprocessor)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} ({:08x})", c.name, c.word));
    Translated t = translate_word({c.word});
    // Compares characters, not pointers. A null row would not equal the empty string expected for
    // words outside the VFP table.
    EXPECT_STREQ(t.row, c.row);
    EXPECT_STREQ(t.vfp_row, c.vfp_row);
  }
}

// A conditional statement of two C statements keeps both under its condition.
TEST(RecompVfpFunction, ConditionalTextsKeepTheirBraces) {
  // The line is the whole labelled line for the one instruction, newline included, since it is
  // spliced unchanged into the expected function text.
  struct FunctionCase {
    const char* name;
    std::vector<uint32_t> words;
    const char* line;
  };
  // The top hex digit is the condition: 0x1C410B30 is the vmov of 0xEC410B30 made conditional on
  // not-equal. Braces are added only where the text holds two statements; a single literal load
  // stays bare despite its trailing comment, and a text that is already a block is not wrapped
  // again. The literals are read at 0x1000 + 8, the third word.
  const std::vector<FunctionCase> cases = {
      {"vmovne d16, r0, r1", {0x1C410B30}, "L_1000: if (!c->z) { c->ext[32] = c->r[0]; c->ext[33] = c->r[1]; }\n"},
      {"vldrne d0, [pc, #0]",
       {0x1D9F0B00, 0, 0x3FF00000, 0x40000000},
       "L_1000: if (!c->z) { c->ext[0] = 0x3ff00000u; c->ext[1] = 0x40000000u; /* literal */ }\n"},
      {"vldrgt s0, [pc, #0]",
       {0xCD9F0A00, 0, 0x3F800000},
       "L_1000: if ((!c->z && c->n == c->v)) c->ext[0] = 0x3f800000u; /* literal */\n"},
      {"vmovne r0, r1, d16 is one block",
       {0x1C510B30},
       "L_1000: if (!c->z) { uint32_t a_ = c->ext[32], b_ = c->ext[33]; c->r[0] = a_; c->r[1] = b_; }\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MachoImage image = words_image(ADDR, c.words);
    // The function covers 4 bytes, so only the first word is translated and the pool words after
    // it stay data. Control then runs off the end, which is why the expected text closes with a
    // call to 0x1004.
    std::vector<FunctionListEntry> functions = {{ADDR, 4, false}};
    TranslatorContext context = context_for(image, {{ADDR, false}});
    ImageTranslation t = translate_function(context, functions);
    // Checked before the lookup below, because indexing the map with an absent key would insert an
    // empty text and hide the failure reason.
    ASSERT_TRUE(t.texts.contains(ADDR)) << t.failures[ADDR];
    // Doubled braces are fmt escapes for single ones; the lone pair takes the case's line.
    EXPECT_EQ(t.texts[ADDR], fmt::format("void rc_f_00001000(Cpu *c) {{\nRC_ENTER(0x1000u);\n{}L_1004: {{ "
                                         "rc_call(c, 0x1004u); return; }}\n}}\n",
                                         c.line));
  }
}

}  // namespace
}  // namespace zuk::test
