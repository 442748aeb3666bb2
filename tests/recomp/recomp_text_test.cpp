// Exact statement texts and refusal reasons of single ARM words, and the
// decode order of the dispatcher.

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "recomp/recomp_fixture.h"
#include "recomp/recomp_impl.h"

namespace zuk::test {
namespace {

constexpr uint32_t ADDR = 0x1000;

struct Translated {
  TranslateResult result;
  FlowRecord flow;
  const char* row = "";
};

Translated translate_word(uint32_t word, bool thumb = false) {
  MachoImage image = words_image(ADDR, {word});
  TranslatorContext context = context_for(image);
  FunctionContext fn{context, ADDR, ADDR + 4, thumb};
  Translated t;
  ArmDecision d = decode_arm_insn(fn, word, ADDR, t.flow);
  t.result = std::move(d.result);
  t.row = d.row;
  return t;
}

struct StatementCase {
  const char* name;
  uint32_t word;
  const char* statement;
  bool falls_through = true;
};

void expect_statements(const std::vector<StatementCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} ({:08x})", c.name, c.word));
    Translated t = translate_word(c.word);
    ASSERT_TRUE(t.result.is_statement()) << t.result.text;
    EXPECT_EQ(t.result.text, c.statement);
    EXPECT_EQ(t.flow.falls_through, c.falls_through);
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
    Translated t = translate_word(c.word);
    ASSERT_TRUE(t.result.is_failure()) << t.result.text;
    EXPECT_EQ(t.result.text, c.reason);
  }
}

TEST(RecompText, DataProcessing) {
  expect_statements({
      {"adds r0, r1, r2, lsl #2", 0xE0910102,
       "{ uint32_t m = c->r[2]; uint32_t op2 = (m << 2); uint32_t sc = ((m >> 30) & 1); uint32_t n_ = c->r[1]; "
       "uint32_t res = rc_add(c, n_, op2, 0, 1); c->r[0] = res; }"},
      {"mov r0, #5: no rotation keeps the carry", 0xE3A00005,
       "{ uint32_t op2 = 0x5u; uint32_t sc = c->c; uint32_t res = op2; c->r[0] = res; }"},
      {"movs r0, #0x80000000: rotated, carry is bit 31", 0xE3B00102,
       "{ uint32_t op2 = 0x80000000u; uint32_t sc = 1u; uint32_t res = op2; rc_nz(c, res); c->c = sc; c->r[0] = res; "
       "}"},
      {"movs r0, #0x3f0: rotated, bit 31 clear", 0xE3B00E3F,
       "{ uint32_t op2 = 0x3f0u; uint32_t sc = 0u; uint32_t res = op2; rc_nz(c, res); c->c = sc; c->r[0] = res; }"},
      {"mov r0, r1", 0xE1A00001,
       "{ uint32_t m = c->r[1]; uint32_t op2 = m; uint32_t sc = c->c; uint32_t res = op2; c->r[0] = res; }"},
      {"lsr r0, r1, #3", 0xE1A001A1,
       "{ uint32_t m = c->r[1]; uint32_t op2 = (m >> 3); uint32_t sc = ((m >> 2) & 1); uint32_t res = op2; c->r[0] = "
       "res; }"},
      {"lsr r0, r1, #32", 0xE1A00021,
       "{ uint32_t m = c->r[1]; uint32_t op2 = 0u; uint32_t sc = (m >> 31); uint32_t res = op2; c->r[0] = res; }"},
      {"asr r0, r1, #5", 0xE1A002C1,
       "{ uint32_t m = c->r[1]; uint32_t op2 = (uint32_t)((int32_t)m >> 5); uint32_t sc = ((m >> 4) & 1); "
       "uint32_t res = op2; c->r[0] = res; }"},
      {"asr r0, r1, #32", 0xE1A00041,
       "{ uint32_t m = c->r[1]; uint32_t op2 = (uint32_t)((int32_t)m >> 31); uint32_t sc = (m >> 31); uint32_t res = "
       "op2; "
       "c->r[0] = res; }"},
      {"ror r0, r1, #4", 0xE1A00261,
       "{ uint32_t m = c->r[1]; uint32_t op2 = rc_ror(m, 4); uint32_t sc = ((m >> 3) & 1); uint32_t res = op2; c->r[0] "
       "= res; }"},
      {"rrx r0, r1", 0xE1A00061,
       "{ uint32_t m = c->r[1]; uint32_t op2 = ((c->c << 31) | (m >> 1)); uint32_t sc = (m & 1); uint32_t res = op2; "
       "c->r[0] = res; }"},
      {"add r0, r1, r2, lsl r3", 0xE0810312,
       "{ uint32_t sc = c->c; uint32_t op2 = rc_lsl_c(c->r[2], c->r[3], &sc); uint32_t n_ = c->r[1]; "
       "uint32_t res = rc_add(c, n_, op2, 0, 0); c->r[0] = res; }"},
      {"movs r0, r1, ror r2", 0xE1B00271,
       "{ uint32_t sc = c->c; uint32_t op2 = rc_ror_c(c->r[1], c->r[2], &sc); uint32_t res = op2; rc_nz(c, res); "
       "c->c = sc; c->r[0] = res; }"},
      {"add r0, pc, r1: pc reads as address + 8", 0xE08F0001,
       "{ uint32_t m = c->r[1]; uint32_t op2 = m; uint32_t sc = c->c; uint32_t n_ = 0x1008u; "
       "uint32_t res = rc_add(c, n_, op2, 0, 0); c->r[0] = res; }"},
      {"mov r0, pc", 0xE1A0000F,
       "{ uint32_t m = 0x1008u; uint32_t op2 = m; uint32_t sc = c->c; uint32_t res = op2; c->r[0] = res; }"},
      {"mov with 15 in its Rn field shifts by register", 0xE1AF0211,
       "{ uint32_t sc = c->c; uint32_t op2 = rc_lsl_c(c->r[1], c->r[2], &sc); uint32_t res = op2; c->r[0] = res; }"},
      {"and r0, r1, #1", 0xE2010001,
       "{ uint32_t op2 = 0x1u; uint32_t sc = c->c; uint32_t n_ = c->r[1]; uint32_t res = n_ & op2; c->r[0] = res; }"},
      {"ands r0, r1, #1", 0xE2110001,
       "{ uint32_t op2 = 0x1u; uint32_t sc = c->c; uint32_t n_ = c->r[1]; uint32_t res = n_ & op2; rc_nz(c, res); "
       "c->c = sc; c->r[0] = res; }"},
      {"eor r0, r1, #1", 0xE2210001,
       "{ uint32_t op2 = 0x1u; uint32_t sc = c->c; uint32_t n_ = c->r[1]; uint32_t res = n_ ^ op2; c->r[0] = res; }"},
      {"sub r0, r1, #1", 0xE2410001,
       "{ uint32_t op2 = 0x1u; uint32_t sc = c->c; uint32_t n_ = c->r[1]; uint32_t res = rc_add(c, n_, ~op2, 1, 0); "
       "c->r[0] = res; }"},
      {"rsbs r0, r1, #1", 0xE2710001,
       "{ uint32_t op2 = 0x1u; uint32_t sc = c->c; uint32_t n_ = c->r[1]; uint32_t res = rc_add(c, op2, ~n_, 1, 1); "
       "c->r[0] = res; }"},
      {"adc r0, r1, #1", 0xE2A10001,
       "{ uint32_t op2 = 0x1u; uint32_t sc = c->c; uint32_t n_ = c->r[1]; uint32_t res = rc_add(c, n_, op2, c->c, 0); "
       "c->r[0] = res; }"},
      {"sbc r0, r1, #1", 0xE2C10001,
       "{ uint32_t op2 = 0x1u; uint32_t sc = c->c; uint32_t n_ = c->r[1]; uint32_t res = rc_add(c, n_, ~op2, c->c, 0); "
       "c->r[0] = res; }"},
      {"rsc r0, r1, #1", 0xE2E10001,
       "{ uint32_t op2 = 0x1u; uint32_t sc = c->c; uint32_t n_ = c->r[1]; uint32_t res = rc_add(c, op2, ~n_, c->c, 0); "
       "c->r[0] = res; }"},
      {"orr r0, r1, #1", 0xE3810001,
       "{ uint32_t op2 = 0x1u; uint32_t sc = c->c; uint32_t n_ = c->r[1]; uint32_t res = n_ | op2; c->r[0] = res; }"},
      {"bic r0, r1, #1", 0xE3C10001,
       "{ uint32_t op2 = 0x1u; uint32_t sc = c->c; uint32_t n_ = c->r[1]; uint32_t res = n_ & ~op2; c->r[0] = res; }"},
      {"mvn r0, #1", 0xE3E00001, "{ uint32_t op2 = 0x1u; uint32_t sc = c->c; uint32_t res = ~op2; c->r[0] = res; }"},
      {"tst r1, r2", 0xE1110002,
       "{ uint32_t m = c->r[2]; uint32_t op2 = m; uint32_t sc = c->c; uint32_t n_ = c->r[1]; uint32_t res = n_ & op2; "
       "rc_nz(c, res); c->c = sc; }"},
      {"tst with 15 in its Rd field writes no register", 0xE111F002,
       "{ uint32_t m = c->r[2]; uint32_t op2 = m; uint32_t sc = c->c; uint32_t n_ = c->r[1]; uint32_t res = n_ & op2; "
       "rc_nz(c, res); c->c = sc; }"},
      {"teq r1, #1", 0xE3310001,
       "{ uint32_t op2 = 0x1u; uint32_t sc = c->c; uint32_t n_ = c->r[1]; uint32_t res = n_ ^ op2; rc_nz(c, res); c->c "
       "= sc; }"},
      {"cmp r1, #1", 0xE3510001,
       "{ uint32_t op2 = 0x1u; uint32_t sc = c->c; uint32_t n_ = c->r[1]; (void)rc_add(c, n_, ~op2, 1, 1); }"},
      {"cmn r1, r2 with 5 in its Rd field", 0xE1715002,
       "{ uint32_t m = c->r[2]; uint32_t op2 = m; uint32_t sc = c->c; uint32_t n_ = c->r[1]; (void)rc_add(c, n_, op2, "
       "0, 1); }"},
      {"mov pc, lr is a return", 0xE1A0F00E,
       "{ uint32_t m = c->r[14]; uint32_t op2 = m; uint32_t sc = c->c; uint32_t res = op2; (void)res; return; }",
       false},
  });
}

TEST(RecompText, DataProcessingHelpers) {
  MachoImage image = words_image(ADDR, {0});
  TranslatorContext context = context_for(image);
  FunctionContext thumb{context, ADDR, ADDR + 4, true};
  // A Thumb function reads pc as address + 4.
  auto prelude = translate_shifter_operand(thumb, 0xE1A0000F, ADDR);
  ASSERT_TRUE(prelude);
  EXPECT_EQ(*prelude, "uint32_t m = 0x1004u; uint32_t op2 = m; uint32_t sc = c->c;");
  FlowRecord flow;
  TranslateResult orn = translate_data_processing(thumb, {16, true, 15, 3, "P;", false}, ADDR, flow);
  EXPECT_EQ(orn.text,
            "{ P; uint32_t n_ = 0x1004u; uint32_t res = n_ | ~op2; rc_nz(c, res); c->c = sc; c->r[3] = res; }");
  EXPECT_TRUE(flow.falls_through);
  ShiftExpr scaled = shift_by_immediate_expr(1, 0, "c->r[4]");
  EXPECT_EQ(scaled.value, "0u");
  EXPECT_EQ(scaled.carry, "(c->r[4] >> 31)");
}

TEST(RecompText, LoadsAndStores) {
  expect_statements({
      {"ldr r0, [r1, #4]", 0xE5910004, "{ uint32_t ea = c->r[1] + 0x4u; uint32_t v = rc_rd32(c, ea); c->r[0] = v; }"},
      {"ldr r0, [r1], -r2, lsl #3", 0xE6110182,
       "{ uint32_t ea = c->r[1]; uint32_t v = rc_rd32(c, ea); c->r[1] = c->r[1] - (c->r[2] << 3); c->r[0] = v; }"},
      {"ldrb r0, [r1, r2, asr #1]!", 0xE7F100C2,
       "{ uint32_t ea = c->r[1] + (uint32_t)((int32_t)c->r[2] >> 1); uint32_t v = rc_rd8(c, ea); "
       "c->r[1] = c->r[1] + (uint32_t)((int32_t)c->r[2] >> 1); c->r[0] = v; }"},
      {"strb r0, [r1, #-1]!", 0xE5610001,
       "{ uint32_t ea = c->r[1] - 0x1u; rc_wr8(c, ea, c->r[0]); c->r[1] = c->r[1] - 0x1u; }"},
      {"str pc, [r1] stores address + 8", 0xE581F000, "{ uint32_t ea = c->r[1] + 0x0u; rc_wr32(c, ea, 0x1008u); }"},
      {"ldr r0, [pc, #0x100] past __TEXT is a load", 0xE59F0100,
       "{ uint32_t ea = 0x1008u + 0x100u; uint32_t v = rc_rd32(c, ea); c->r[0] = v; }"},
      {"ldr pc, [sp], #4 is a return", 0xE49DF004, "{ uint32_t ea = c->r[13]; c->r[13] += 4; return; }", false},
      {"ldr pc, [sp, #4]! is a tail jump", 0xE5BDF004,
       "{ uint32_t ea = c->r[13] + 0x4u; uint32_t t = rc_rd32(c, ea); c->r[13] = c->r[13] + 0x4u; rc_call(c, t); "
       "return; }",
       false},
      {"ldreq pc, [r3]: a conditional tail jump falls through", 0x0593F000,
       "{ uint32_t ea = c->r[3] + 0x0u; uint32_t t = rc_rd32(c, ea); rc_call(c, t); return; }"},
      {"ldrh r0, [r1, #2]", 0xE1D100B2, "{ uint32_t ea = c->r[1] + 0x2u; uint32_t v = rc_rd16(c, ea); c->r[0] = v; }"},
      {"ldrh r0, [pc, #2]", 0xE1DF00B2, "{ uint32_t ea = 0x1008u + 0x2u; uint32_t v = rc_rd16(c, ea); c->r[0] = v; }"},
      {"ldrsb r0, [r1, -r2]", 0xE11100D2,
       "{ uint32_t ea = c->r[1] - c->r[2]; uint32_t v = (uint32_t)(int32_t)(int8_t)rc_rd8(c, ea); c->r[0] = v; }"},
      {"ldrsh r0, [r1], #2", 0xE0D100F2,
       "{ uint32_t ea = c->r[1]; uint32_t v = (uint32_t)(int32_t)(int16_t)rc_rd16(c, ea); c->r[1] = c->r[1] + 0x2u; "
       "c->r[0] = v; }"},
      {"ldrd r2, r3, [r0, #8]", 0xE1C020D8,
       "{ uint32_t ea = c->r[0] + 0x8u; uint32_t v0 = rc_rd32(c, ea), v1 = rc_rd32(c, ea + 4); c->r[2] = v0; c->r[3] = "
       "v1; }"},
      {"strd r2, r3, [r0, #-8]!", 0xE16020F8,
       "{ uint32_t ea = c->r[0] - 0x8u; rc_wr32(c, ea, c->r[2]); rc_wr32(c, ea + 4, c->r[3]); c->r[0] = c->r[0] - "
       "0x8u; }"},
      {"strh r0, [r1, r2]", 0xE18100B2, "{ uint32_t ea = c->r[1] + c->r[2]; rc_wr16(c, ea, c->r[0]); }"},
      {"ldmia sp!, {r4, r5, pc} is a return", 0xE8BD8030,
       "{ uint32_t ea = c->r[13] + (uint32_t)(0); uint32_t v4 = rc_rd32(c, ea + 0); uint32_t v5 = rc_rd32(c, ea + 4); "
       "c->r[13] = c->r[13] + 12; c->r[4] = v4; c->r[5] = v5; return; }",
       false},
      {"ldmdb r0, {r1-r3} starts at r0 - 12", 0xE910000E,
       "{ uint32_t ea = c->r[0] + (uint32_t)(-12); uint32_t v1 = rc_rd32(c, ea + 0); uint32_t v2 = rc_rd32(c, ea + 4); "
       "uint32_t v3 = rc_rd32(c, ea + 8); c->r[1] = v1; c->r[2] = v2; c->r[3] = v3; }"},
      {"ldmda r0, {r1-r3} starts at r0 - 8", 0xE810000E,
       "{ uint32_t ea = c->r[0] + (uint32_t)(-8); uint32_t v1 = rc_rd32(c, ea + 0); uint32_t v2 = rc_rd32(c, ea + 4); "
       "uint32_t v3 = rc_rd32(c, ea + 8); c->r[1] = v1; c->r[2] = v2; c->r[3] = v3; }"},
      {"ldmib r0, {r1}", 0xE9900002,
       "{ uint32_t ea = c->r[0] + (uint32_t)(4); uint32_t v1 = rc_rd32(c, ea + 0); c->r[1] = v1; }"},
      {"ldmia r0!, {r0, r1} keeps the loaded base", 0xE8B00003,
       "{ uint32_t ea = c->r[0] + (uint32_t)(0); uint32_t v0 = rc_rd32(c, ea + 0); uint32_t v1 = rc_rd32(c, ea + 4); "
       "c->r[0] = v0; c->r[1] = v1; }"},
      {"stmia r0!, {r0, r1} writes the base back", 0xE8A00003,
       "{ uint32_t ea = c->r[0] + (uint32_t)(0); rc_wr32(c, ea + 0, c->r[0]); rc_wr32(c, ea + 4, c->r[1]); "
       "c->r[0] = c->r[0] + 8; }"},
      {"push {r4, lr}", 0xE92D4010,
       "{ uint32_t ea = c->r[13] + (uint32_t)(-8); rc_wr32(c, ea + 0, c->r[4]); rc_wr32(c, ea + 4, c->r[14]); "
       "c->r[13] = c->r[13] - 8; }"},
      {"stmib r0, {r1, pc} stores address + 8", 0xE9808002,
       "{ uint32_t ea = c->r[0] + (uint32_t)(4); rc_wr32(c, ea + 0, c->r[1]); rc_wr32(c, ea + 4, 0x1008u); }"},
  });
}

TEST(RecompText, Multiplies) {
  expect_statements({
      {"muls r0, r1, r2 leaves C and V", 0xE0100291,
       "{ uint32_t res = c->r[1] * c->r[2]; c->r[0] = res; rc_nz(c, res); }"},
      {"mla r0, r1, r2, r3", 0xE0203291, "{ uint32_t res = c->r[1] * c->r[2] + c->r[3]; c->r[0] = res; }"},
      {"mls r0, r1, r2, r3", 0xE0603291, "c->r[0] = c->r[3] - c->r[1] * c->r[2];"},
      {"umull r0, r1, r2, r3", 0xE0810392,
       "{ uint64_t res = ((uint64_t)c->r[2] * (uint64_t)c->r[3]); c->r[0] = (uint32_t)res; c->r[1] = (uint32_t)(res >> "
       "32); }"},
      {"smlals r0, r1, r2, r3", 0xE0F10392,
       "{ uint64_t res = (uint64_t)((int64_t)(int32_t)c->r[2] * (int64_t)(int32_t)c->r[3]) + "
       "(((uint64_t)c->r[1] << 32) | c->r[0]); c->r[0] = (uint32_t)res; c->r[1] = (uint32_t)(res >> 32); "
       "c->n = (uint32_t)(res >> 63); c->z = res == 0; }"},
      {"smmul r0, r1, r2", 0xE750F211,
       "c->r[0] = (uint32_t)(((uint64_t)((int64_t)(int32_t)c->r[1] * (int64_t)(int32_t)c->r[2])) >> 32);"},
      {"smmulr r0, r1, r2", 0xE750F231,
       "c->r[0] = (uint32_t)(((uint64_t)((int64_t)(int32_t)c->r[1] * (int64_t)(int32_t)c->r[2]) + 0x80000000u) >> "
       "32);"},
      {"smmla r0, r1, r2, r3", 0xE7503211,
       "c->r[0] = (uint32_t)((((uint64_t)c->r[3] << 32) + (uint64_t)((int64_t)(int32_t)c->r[1] * "
       "(int64_t)(int32_t)c->r[2])) >> 32);"},
      {"smmls r0, r1, r2, r3", 0xE75032D1,
       "c->r[0] = (uint32_t)((((uint64_t)c->r[3] << 32) - (uint64_t)((int64_t)(int32_t)c->r[1] * "
       "(int64_t)(int32_t)c->r[2])) >> 32);"},
      {"smlabb r0, r1, r2, r3", 0xE1003281,
       "c->r[0] = (uint32_t)((int32_t)(int16_t)c->r[1] * (int32_t)(int16_t)c->r[2]) + c->r[3];"},
      {"smultb r0, r1, r2", 0xE16002A1,
       "c->r[0] = (uint32_t)((int32_t)(int16_t)(c->r[1] >> 16) * (int32_t)(int16_t)c->r[2]);"},
  });
}

TEST(RecompText, MiscAndMedia) {
  expect_statements({
      {"nop", 0xE320F000, "/* hint */"},
      {"dmb sy", 0xF57FF05F, "/* barrier */"},
      {"pld [r0]", 0xF5D0F000, "/* pld */"},
      {"movw r0, #0x1234", 0xE3010234, "c->r[0] = 0x1234u;"},
      {"movt r0, #0xabcd", 0xE34A0BCD, "c->r[0] = (c->r[0] & 0xFFFFu) | 0xabcd0000u;"},
      {"clz r0, r1", 0xE16F0F11, "c->r[0] = rc_clz(c->r[1]);"},
      {"mrs r0, cpsr", 0xE10F0000, "c->r[0] = (c->n << 31) | (c->z << 30) | (c->c << 29) | (c->v << 28) | 0x10u;"},
      {"msr cpsr_f, r0", 0xE128F000,
       "{ uint32_t v = c->r[0]; c->n = v >> 31; c->z = (v >> 30) & 1; c->c = (v >> 29) & 1; c->v = (v >> 28) & 1; }"},
      {"ldrex r0, [r1]", 0xE1910F9F, "c->r[0] = rc_rd32(c, c->r[1]);"},
      {"strex r2, r1, [r0] always succeeds", 0xE1802F91, "{ rc_wr32(c, c->r[0], c->r[1]); c->r[2] = 0; }"},
      {"uxtb r0, r1, ror #8", 0xE6EF0471, "c->r[0] = (rc_ror(c->r[1], 8) & 0xFFu);"},
      {"sxtb r0, r1", 0xE6AF0071, "c->r[0] = (uint32_t)(int32_t)(int8_t)rc_ror(c->r[1], 0);"},
      {"uxth r0, r1", 0xE6FF0071, "c->r[0] = (rc_ror(c->r[1], 0) & 0xFFFFu);"},
      {"sxtah r0, r2, r1, ror #16", 0xE6B20871, "c->r[0] = c->r[2] + (uint32_t)(int32_t)(int16_t)rc_ror(c->r[1], 16);"},
      {"uxtb16 r0, r1", 0xE6CF0071,
       "{ uint32_t v_ = rc_ror(c->r[1], 0); c->r[0] = ((((v_) & 0xFFu)) & 0xFFFFu) | ((((v_ >> 16) & 0xFFu)) << 16); "
       "}"},
      {"sxtab16 r0, r2, r1", 0xE6820071,
       "{ uint32_t v_ = rc_ror(c->r[1], 0); c->r[0] = ((c->r[2] + (uint32_t)(uint16_t)(int16_t)(int8_t)(v_)) & "
       "0xFFFFu) | "
       "(((c->r[2] >> 16) + (uint32_t)(uint16_t)(int16_t)(int8_t)(v_ >> 16)) << 16); }"},
      {"sbfx r0, r1, #4, #8", 0xE7A70251, "c->r[0] = (uint32_t)((int32_t)(c->r[1] << 20) >> 24);"},
      {"ubfx r0, r1, #4, #8", 0xE7E70251, "c->r[0] = (c->r[1] >> 4) & 0xffu;"},
      {"ubfx r0, r1, #0, #32", 0xE7FF0051, "c->r[0] = (c->r[1] >> 0) & 0xffffffffu;"},
      {"sbfx r0, r1, #0, #32", 0xE7BF0051, "c->r[0] = (uint32_t)((int32_t)(c->r[1] << 0) >> 0);"},
      {"bfc r0, #4, #8", 0xE7CB021F, "c->r[0] &= ~0xff0u;"},
      {"bfi r0, r1, #0, #32", 0xE7DF0011, "c->r[0] = (c->r[0] & ~0xffffffffu) | ((c->r[1] << 0) & 0xffffffffu);"},
      {"bfi r0, r1, #8, #4", 0xE7CB0411, "c->r[0] = (c->r[0] & ~0xf00u) | ((c->r[1] << 8) & 0xf00u);"},
      {"rev r0, r1", 0xE6BF0F31, "c->r[0] = rc_rev(c->r[1]);"},
      {"rev16 r0, r1", 0xE6BF0FB1, "c->r[0] = ((c->r[1] & 0x00FF00FFu) << 8) | ((c->r[1] >> 8) & 0x00FF00FFu);"},
      {"revsh r0, r1", 0xE6FF0FB1,
       "c->r[0] = (uint32_t)(int32_t)(int16_t)(((c->r[1] & 0xFFu) << 8) | ((c->r[1] >> 8) & 0xFFu));"},
  });
  EXPECT_EQ(extend_expr(true, "x"), "((x) & 0xFFu)");
  EXPECT_EQ(extend_expr(false, "x"), "(uint32_t)(uint16_t)(int16_t)(int8_t)(x)");
}

TEST(RecompRefusals, DataProcessing) {
  expect_refusals({
      {"msr cpsr_f, #0xf", 0xE328F00F, "msr/misc insn e328f00f"},
      {"add r0, pc, r1, lsl r2", 0xE08F0211, "pc base with register shift"},
      {"add r0, r1, pc, lsl r2", 0xE081021F, "pc in register-shifted operand"},
      {"add r0, r1, r2, lsl pc", 0xE0810F12, "pc in register-shifted operand"},
      {"movs pc, lr", 0xE1B0F00E, "flag-setting write to pc"},
      {"mov pc, r3", 0xE1A0F003, "write to pc by data processing"},
      {"add pc, r0, r1", 0xE080F001, "write to pc by data processing"},
      {"mov pc, lr, lsl #1", 0xE1A0F08E, "write to pc by data processing"},
  });
}

TEST(RecompRefusals, LoadsAndStores) {
  expect_refusals({
      {"sadd16 r0, r1, r2", 0xE6110F12, "media instruction e6110f12"},
      {"ldr r0, [r1, pc]", 0xE791000F, "pc as index"},
      {"ldr r0, [pc, #4]!", 0xE5BF0004, "pc writeback"},
      {"ldr r0, [pc], #4", 0xE49F0004, "pc writeback"},
      {"ldrb pc, [r0]", 0xE5D0F000, "load to pc"},
      {"ldrh r0, [r1, pc]", 0xE19100BF, "pc as index"},
      {"ldrh pc, [r1]", 0xE1D1F0B0, "pc in halfword/dual access"},
      {"ldrh r0, [pc, #2]!", 0xE1FF00B2, "pc in halfword/dual access"},
      {"ldrd r1, r2, [r0]", 0xE1C010D0, "odd register pair"},
      {"ldrd lr, pc, [r0]", 0xE1C0E0D0, "odd register pair"},
      {"ldm r0, {}", 0xE8900000, "ldm/stm user registers or pc base"},
      {"ldm r0, {r0, r1}^", 0xE8D00003, "ldm/stm user registers or pc base"},
      {"ldm pc, {r0, r1}", 0xE89F0003, "ldm/stm user registers or pc base"},
  });
  // The dispatcher sends words with SH 0 to the multiplies; the family itself still refuses them.
  MachoImage image = words_image(ADDR, {0});
  TranslatorContext context = context_for(image);
  FunctionContext fn{context, ADDR, ADDR + 4, false};
  FlowRecord flow;
  EXPECT_EQ(translate_extra_load_store(fn, 0xE1C00090, ADDR, flow).text, "unknown extra load/store");
}

TEST(RecompRefusals, Multiplies) {
  expect_refusals({
      {"umaal r0, r1, r2, r3", 0xE0410392, "unknown multiply"},
      {"mul r0, r1, pc", 0xE0000F91, "pc in multiply"},
      {"mul with 15 in its unused bits 15-12", 0xE000F291, "pc in multiply"},
      {"umaal with pc", 0xE04F0392, "pc in multiply"},
      {"smmul pc, r1, r2", 0xE75FF211, "pc in multiply"},
      {"smlabb r0, r1, r2, pc", 0xE100F281, "pc in multiply"},
      {"smmls r0, r1, r2, pc", 0xE750F2D1, "pc in multiply"},
  });
}

TEST(RecompRefusals, MiscAndDispatch) {
  expect_refusals({
      {"sxtb16 with op 1", 0xE69F0071, "packed (16-bit lane) extend"},
      {"extend with op 5", 0xE6DF0071, "packed (16-bit lane) extend"},
      {"bfi with msb below lsb", 0xE7C30291, "bad bitfield"},
      {"ubfx r0, r1, #16, #17", 0xE7F00851, "bad bitfield"},
      {"sbfx r0, r1, #1, #32", 0xE7BF00D1, "bad bitfield"},
      {"bxj r0", 0xE12FFF20, "misc insn e12fff20"},
      {"bkpt #0", 0xE1200070, "misc insn e1200070"},
      {"mrc p15", 0xEE1D0F70, "unknown insn ee1d0f70"},
      {"ldc p1", 0xED900100, "unknown insn ed900100"},
      {"svc #0x80", 0xEF000080, "svc"},
      {"vadd.i32 d0, d0, d0", 0xF2200800, "NEON"},
      {"vld1.8 {d0}, [r0]", 0xF420070F, "NEON"},
      {"setend le", 0xF1010000, "unconditional-space insn f1010000"},
      {"pli [r0]", 0xF4D0F000, "NEON"},
  });
}

// Words meant for a row reach it, not an earlier row whose mask they also fit.
TEST(RecompText, DecodeOrder) {
  struct OrderCase {
    const char* name;
    uint32_t word;
    const char* row;
  };
  const std::vector<OrderCase> cases = {
      {"nop, not msr", 0xE320F000, "hint"},
      {"movt, not data processing", 0xE34A0BCD, "movt"},
      {"movw, not data processing", 0xE3010234, "movw"},
      {"clz, not misc", 0xE16F0F11, "clz"},
      {"mrs, not misc", 0xE10F0000, "mrs"},
      {"msr, not misc", 0xE128F000, "msr"},
      {"ldrex, not extra load/store", 0xE1910F9F, "ldrex"},
      {"strex, not multiply", 0xE1802F91, "strex"},
      {"sxtb, not load/store", 0xE6AF0071, "extend"},
      {"ubfx, not load/store", 0xE7E70251, "sbfx/ubfx"},
      {"bfi, not load/store", 0xE7CB0411, "bfc/bfi"},
      {"rev, not load/store", 0xE6BF0F31, "rev"},
      {"rev16", 0xE6BF0FB1, "rev16"},
      {"revsh", 0xE6FF0FB1, "revsh"},
      {"smmul, not load/store", 0xE750F211, "signed multiply"},
      {"smulbb, not misc", 0xE1600281, "signed multiply"},
      {"smlabb, not misc", 0xE1003281, "signed multiply"},
      {"mul, not data processing", 0xE0100291, "multiply"},
      {"umull", 0xE0810392, "multiply"},
      {"ldrh, not data processing", 0xE1D100B2, "extra load/store"},
      {"ldrd", 0xE1C020D8, "extra load/store"},
      {"bkpt", 0xE1200070, "misc"},
      {"add with register shift, not extra load/store", 0xE0810312, "data processing (register)"},
      {"cmp immediate", 0xE3510001, "data processing (immediate)"},
      {"ldr", 0xE5910004, "load/store"},
      {"sadd16", 0xE6110F12, "load/store"},
      {"push", 0xE92D4010, "ldm/stm"},
      {"svc, not coprocessor", 0xEF000080, "svc"},
      {"mrc", 0xEE1D0F70, "unknown (coprocessor)"},
      {"ldc", 0xED900100, "unknown (coprocessor load/store)"},
      {"dsb", 0xF57FF04F, "dsb"},
      {"dmb", 0xF57FF05F, "dmb"},
      {"isb", 0xF57FF06F, "isb"},
      {"pld, not neon", 0xF5D0F000, "pld/pli"},
      {"vadd.i32", 0xF2200800, "neon"},
      {"vld1", 0xF420070F, "neon (element load/store)"},
      {"setend", 0xF1010000, "unconditional"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} ({:08x})", c.name, c.word));
    EXPECT_STREQ(translate_word(c.word).row, c.row);
  }
}

}  // namespace
}  // namespace zuk::test
