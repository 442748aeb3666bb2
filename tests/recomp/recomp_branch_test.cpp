// Branches, calls, switches and returns: exact statement texts and flow of
// single words, refusals, decode order, branch targets against capstone, and
// whole functions.

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "recomp/recomp_fixture.h"
#include "recomp/recomp_impl.h"

namespace zuk::test {
namespace {

// The function under test covers [ADDR, END).
constexpr uint32_t ADDR = 0x1000;
// The end is exclusive: a branch to 0x1040 itself already leaves the function and becomes a call,
// while 0x103c is the last word a jump can reach.
constexpr uint32_t END = 0x1040;
// Four words after ADDR, which leaves room for earlier words that affect decoding. From here a
// link address is 0x1014, and pc reads as 0x1018, two words ahead.
constexpr uint32_t AT = 0x1010;
// MAPPED and THUMB_MAPPED are registered as function starts, so a direct call to either names its
// rc_f_ function. An address that is neither a start nor a stub goes through rc_call.
constexpr uint32_t MAPPED = 0x2000;
constexpr uint32_t THUMB_MAPPED = 0x3000;
// PUTS and the three addresses after it must match the stub rows in IMPORTS, which spell them as
// hex strings.
constexpr uint32_t PUTS = 0x4000;
constexpr uint32_t THROW = 0x4004;
constexpr uint32_t THROW_LENGTH = 0x4008;
constexpr uint32_t NOT_THROW = 0x400C;

// ARM condition codes, the value of the top four bits of an instruction word.
constexpr uint32_t AL = 14, EQ = 0, NE = 1, GT = 12;

// B<c> and BL<c> from `from` to `to`.
uint32_t branch(uint32_t cond, bool link, uint32_t from, uint32_t to) {
  // The offset counts words from pc, which is `from` + 8. Unsigned wraparound handles backward
  // branches: from 0x1010 to 0x1004 gives 0xFFFFFFEC, shifted 0x3FFFFFFB, masked 0xFFFFFB, which
  // is -5 in 24 bits. The mask also drops the zeros that the logical shift brings in at the top.
  return cond << 28 | 0x0A000000u | uint32_t(link) << 24 | (((to - from - 8) >> 2) & 0x00FFFFFFu);
}

// BLX <label>; `to` may be a halfword address.
uint32_t blx_imm(uint32_t from, uint32_t to) {
  // Bit 1 of the offset survives here because Thumb code may start on a halfword; the next line
  // stores it apart from the word offset.
  uint32_t offset = to - from - 8;
  // Bit 1 moves up to bit 24 and the rest is stored in words. From 0x1010 to 0x3002 the offset is
  // 0x1FEA, so bit 24 is set, the low field is 0x7FA and the word is 0xFB0007FA.
  return 0xFA000000u | (offset & 2) << 23 | ((offset >> 2) & 0x00FFFFFFu);
}

// Stub rows are numbered in order and other kinds are skipped, so the four stubs get 0, 1, 2 and 3
// although a Ptr row sits between the first two. These numbers are the last argument of rc_import
// in the expected texts; adding or moving a stub row changes them.
const std::vector<ImageImport> IMPORTS = {
    {"0x4000", ImportKind::Stub, "_puts"},
    {"0x5000", ImportKind::Ptr, "_abort"},
    {"0x4004", ImportKind::Stub, "___cxa_throw"},
    {"0x4008", ImportKind::Stub, "__ZSt20__throw_length_errorPKc"},
    {"0x400c", ImportKind::Stub, "_my__throw"},
};

// What decoding one word yields: the statement or refusal, the control flow it recorded, and the
// name of the decoder row that took it.
struct Translated {
  TranslateResult result;
  FlowRecord flow;
  const char* row = "";
};

// Translates the word at `at` in a function of `words` from ADDR on.
Translated translate_in_function(std::vector<uint32_t> words, uint32_t at,
                                 std::map<uint32_t, std::vector<uint32_t>> tables = {}) {
  // The whole word list goes into the image, not only the word under test, because a register
  // branch is translated differently when an earlier word sets lr.
  MachoImage image = words_image(ADDR, words);
  image.imports = IMPORTS;
  // The flag beside each start is true for the Thumb function and false for the ARM ones.
  TranslatorContext context = context_for(image, {{ADDR, false}, {MAPPED, false}, {THUMB_MAPPED, true}});
  context.stub_imports = map_stub_imports(image);
  context.switch_tables = std::move(tables);
  // The bounds come from the constants, not from the number of words. The lists made by words_at
  // stop at AT, yet a branch to 0x1020 still counts as inside the function.
  FunctionContext fn{context, ADDR, END, false};
  Translated t;
  // `at` is turned into an index, so 0x1010 picks words[4]; an address beyond the list throws
  // instead of reading past it.
  ArmDecision d = decode_arm_insn(fn, words.at((at - ADDR) / 4), at, t.flow);
  t.result = std::move(d.result);
  t.row = d.row;
  return t;
}

// Words from ADDR with `word` at AT and the given words just before it.
std::vector<uint32_t> words_at(uint32_t word, std::vector<uint32_t> before = {}) {
  // Five words, filled with `mov r0, r0`, which does nothing, so the padding can't be taken for an
  // instruction that sets lr.
  std::vector<uint32_t> words((AT - ADDR) / 4 + 1, 0xE1A00000u);
  // Places `before` so that it ends right below AT: two words land at indexes 2 and 3, which are
  // 0x1008 and 0x100c. At most four fit; a fifth would make the index wrap around.
  for (size_t i = 0; i < before.size(); ++i) words[words.size() - 1 - before.size() + i] = before[i];
  words.back() = word;
  return words;
}

// One word with its expected text and flow. `targets` holds just the jumps that stay inside the
// function, in case order and with duplicates kept. `falls_through` says whether the next word can
// be reached.
struct StatementCase {
  const char* name;
  std::vector<uint32_t> words;  // the last one, at AT, is translated
  const char* statement;
  std::vector<uint32_t> targets;
  bool falls_through;
  std::map<uint32_t, std::vector<uint32_t>> tables = {};
};

// Runs each case at AT and compares text and flow. The condition of an instruction isn't part of
// the statement text; here it shows only in `falls_through`, and the whole-function tests below
// show the `if` around it.
void expect_statements(const std::vector<StatementCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} ({:08x})", c.name, c.words.back()));
    std::vector<uint32_t> before(c.words.begin(), c.words.end() - 1);
    Translated t = translate_in_function(words_at(c.words.back(), before), AT, c.tables);
    // A failed ASSERT leaves this helper at once, so the remaining cases of the table aren't run.
    ASSERT_TRUE(t.result.is_statement()) << t.result.text;
    EXPECT_EQ(t.result.text, c.statement);
    EXPECT_EQ(t.flow.targets, c.targets);
    EXPECT_EQ(t.flow.falls_through, c.falls_through);
    // The expected callees are taken from the statement text, so a case needn't list them. Going
    // through a set ignores order and repeats.
    EXPECT_EQ(std::set<uint32_t>(t.flow.callees.begin(), t.flow.callees.end()), functions_named_in(c.statement));
  }
}

// A target inside the function becomes a goto, even when it is the entry; one outside becomes a
// call followed by a return. A target at or before the branch also gets RC_LOOP_GUARD, so 0x1010
// to itself has it and 0x1010 to 0x1020 doesn't. A condition makes the next word reachable even
// when the branch leaves the function.
TEST(RecompBranch, Branches) {
  expect_statements({
      {"b forward inside", {branch(AL, false, AT, 0x1020)}, "{ goto L_1020; }", {0x1020}, false},
      {"bne backward", {branch(NE, false, AT, 0x1004)}, "{ RC_LOOP_GUARD(); goto L_1004; }", {0x1004}, true},
      {"b to itself", {branch(AL, false, AT, AT)}, "{ RC_LOOP_GUARD(); goto L_1010; }", {AT}, false},
      {"b to the entry is a jump, not a call",
       {branch(AL, false, AT, ADDR)},
       "{ RC_LOOP_GUARD(); goto L_1000; }",
       {ADDR},
       false},
      {"b past the end to a mapped function",
       {branch(AL, false, AT, MAPPED)},
       "{ { rc_f_00002000(c); RC_AFTER_CALL(); } return; }",
       {},
       false},
      {"b to the end of the function, unmapped",
       {branch(AL, false, AT, END)},
       "{ { rc_call(c, 0x1040u); RC_AFTER_CALL(); } return; }",
       {},
       false},
      {"bgt to an import stub",
       {branch(GT, false, AT, PUTS)},
       "{ { rc_import(c, 0x4000u, 0u); RC_AFTER_CALL(); } return; }",
       {},
       true},
      {"b to a never-returning stub",
       {branch(AL, false, AT, THROW)},
       "{ { rc_import(c, 0x4004u, 1u); RC_AFTER_CALL(); return; } return; }",
       {},
       false},
  });
}

// A linking branch stays a call even when its target is inside the function, as with 0x1020, so it
// adds no jump target. r14 is written before the call because the callee may read it. A
// never-returning import adds a return to the text, but it ends the path only when the call is
// unconditional. In `blx r3` the target is copied before r14 changes, an order that matters when
// the register is lr itself.
TEST(RecompBranch, Calls) {
  expect_statements({
      {"bl to a mapped function",
       {branch(AL, true, AT, MAPPED)},
       "{ c->r[14] = 0x1014u; rc_f_00002000(c); RC_AFTER_CALL(); }",
       {},
       true},
      {"bl to the function's own entry",
       {branch(AL, true, AT, ADDR)},
       "{ c->r[14] = 0x1014u; rc_f_00001000(c); RC_AFTER_CALL(); }",
       {},
       true},
      {"bl inside the function but not to a start",
       {branch(AL, true, AT, 0x1020)},
       "{ c->r[14] = 0x1014u; rc_call(c, 0x1020u); RC_AFTER_CALL(); }",
       {},
       true},
      {"bl backward to unmapped code",
       {branch(AL, true, AT, 0x800)},
       "{ c->r[14] = 0x1014u; rc_call(c, 0x800u); RC_AFTER_CALL(); }",
       {},
       true},
      {"bl to an import stub",
       {branch(AL, true, AT, PUTS)},
       "{ c->r[14] = 0x1014u; rc_import(c, 0x4000u, 0u); RC_AFTER_CALL(); }",
       {},
       true},
      {"bl to ___cxa_throw ends the path",
       {branch(AL, true, AT, THROW)},
       "{ c->r[14] = 0x1014u; rc_import(c, 0x4004u, 1u); RC_AFTER_CALL(); return; }",
       {},
       false},
      {"bleq to ___cxa_throw falls through",
       {branch(EQ, true, AT, THROW)},
       "{ c->r[14] = 0x1014u; rc_import(c, 0x4004u, 1u); RC_AFTER_CALL(); return; }",
       {},
       true},
      {"bl to a __throw_ name",
       {branch(AL, true, AT, THROW_LENGTH)},
       "{ c->r[14] = 0x1014u; rc_import(c, 0x4008u, 2u); RC_AFTER_CALL(); return; }",
       {},
       false},
      {"bl to a name with __throw but no underscore after it",
       {branch(AL, true, AT, NOT_THROW)},
       "{ c->r[14] = 0x1014u; rc_import(c, 0x400cu, 3u); RC_AFTER_CALL(); }",
       {},
       true},
      {"blx to a Thumb function",
       {blx_imm(AT, THUMB_MAPPED)},
       "{ c->r[14] = 0x1014u; rc_f_00003000(c); RC_AFTER_CALL(); }",
       {},
       true},
      {"blx to a halfword, without bit 0",
       {blx_imm(AT, 0x3002)},
       "{ c->r[14] = 0x1014u; rc_call(c, 0x3002u); RC_AFTER_CALL(); }",
       {},
       true},
      {"blx to ___cxa_throw ends the path",
       {blx_imm(AT, THROW)},
       "{ c->r[14] = 0x1014u; rc_import(c, 0x4004u, 1u); RC_AFTER_CALL(); return; }",
       {},
       false},
      {"blx r3",
       {0xE12FFF33},
       "{ uint32_t t = c->r[3]; c->r[14] = 0x1014u; rc_call(c, t); RC_AFTER_CALL(); }",
       {},
       true},
  });
}

// `bx lr` is a plain return and any other register is a tail call, unless one of the two words
// before it writes lr from pc; three words before is too far. The condition of that earlier write
// is ignored. `bx pc` goes through rc_call although 0x1018 is inside the function, so it records
// no target.
TEST(RecompBranch, RegisterBranchesAndReturns) {
  // Text for a call made by setting lr by hand. `ret` is saved first, since the callee may change
  // r14. The run-time value then decides: if it is the word after the branch, 0x1014 with bit 0
  // ignored, execution falls through; otherwise control passes to `ret` and the function returns.
  constexpr const char* HAND_MADE_CALL =
      "{ uint32_t t = c->r[3], ret = c->r[14]; rc_call(c, t); RC_AFTER_CALL(); "
      "if ((ret & ~1u) != 0x1014u) { rc_call(c, ret); return; } }";
  // LDR_R3 stands between the lr write and the branch to set the distance between them.
  constexpr uint32_t BX_R3 = 0xE12FFF13, MOV_LR_PC = 0xE1A0E00F, LDR_R3 = 0xE5903000;
  expect_statements({
      {"bx lr", {0xE12FFF1E}, "return;", {}, false},
      {"bxne lr", {0x112FFF1E}, "return;", {}, true},
      {"bx r3 is a tail call", {BX_R3}, "{ rc_call(c, c->r[3]); return; }", {}, false},
      {"bxcs r3", {0x212FFF13}, "{ rc_call(c, c->r[3]); return; }", {}, true},
      {"bx pc goes to the word after next", {0xE12FFF1F}, "{ rc_call(c, 0x1018u); return; }", {}, false},
      {"mov lr, pc just before", {MOV_LR_PC, BX_R3}, HAND_MADE_CALL, {}, true},
      {"mov lr, pc two words before", {MOV_LR_PC, LDR_R3, BX_R3}, HAND_MADE_CALL, {}, true},
      {"add lr, pc, #4 before", {0xE28FE004, BX_R3}, HAND_MADE_CALL, {}, true},
      {"moveq lr, pc under any condition", {0x01A0E00F, BX_R3}, HAND_MADE_CALL, {}, true},
      {"mov lr, pc three words before is no link",
       {MOV_LR_PC, LDR_R3, LDR_R3, BX_R3},
       "{ rc_call(c, c->r[3]); return; }",
       {},
       false},
      {"add lr, lr, #4 is no link", {0xE28EE004, BX_R3}, "{ rc_call(c, c->r[3]); return; }", {}, false},
  });
}

// For `add pc` by lsl #2, only the table's length counts: entries of 0x9999 still give 0x1018 + 4
// * case, and case 10 reaches 0x1040, outside the function, so it is a call. For `ldr pc` the
// entries are the targets, with the Thumb bit kept, as in 0x3001. With a table in use the next
// word stays reachable, since an index beyond the last case drops out of the switch.
TEST(RecompBranch, Switches) {
  // Without a usable table, an unconditional `add pc` lists each in-function target by byte offset
  // and sends other offsets to the default call, so nothing falls through. The step is the shifted
  // unit but at least 4: lsl #3 gives offsets 0 to 0x20 by 8, and no shift still steps by 4. An
  // empty table counts as none, and shifts other than lsl #2 ignore the table.
  expect_statements({
      {"add pc, pc, r0, lsl #2 with a table",
       {0xE08FF100},
       "switch (c->r[0]) { case 0: goto L_1018; case 1: goto L_101c; case 2: goto L_1020; }",
       {0x1018, 0x101c, 0x1020},
       true,
       {{AT, {0x9999, 0x9999, 0x9999}}}},
      {"addls pc, pc, r0, lsl #2: cases past the end are calls",
       {0x908FF100},
       "switch (c->r[0]) { case 0: goto L_1018; case 1: goto L_101c; case 2: goto L_1020; case 3: goto L_1024; "
       "case 4: goto L_1028; case 5: goto L_102c; case 6: goto L_1030; case 7: goto L_1034; case 8: goto L_1038; "
       "case 9: goto L_103c; case 10: rc_call(c, 0x1040u); return; case 11: rc_call(c, 0x1044u); return; }",
       {0x1018, 0x101c, 0x1020, 0x1024, 0x1028, 0x102c, 0x1030, 0x1034, 0x1038, 0x103c},
       true,
       {{AT, std::vector<uint32_t>(12, 0)}}},
      {"ldr pc, [pc, r0, lsl #2] with targets outside",
       {0xE79FF100},
       "switch (c->r[0]) { case 0: rc_call(c, 0x2000u); return; case 1: rc_call(c, 0x3001u); return; }",
       {},
       true,
       {{AT, {MAPPED, THUMB_MAPPED | 1}}}},
      {"ldrls pc, [pc, r2, lsl #2]: a backward case passes the loop guard",
       {0x979FF102},
       "switch (c->r[2]) { case 0: goto L_1020; case 1: RC_LOOP_GUARD(); goto L_1004; case 2: goto L_1020; }",
       {0x1020, 0x1004, 0x1020},
       true,
       {{AT, {0x1020, 0x1004, 0x1020}}}},
      {"add pc, pc, r1, lsl #2 without a table",
       {0xE08FF101},
       "switch (c->r[1] << 2) { case 0x0u: goto L_1018; case 0x4u: goto L_101c; case 0x8u: goto L_1020; "
       "case 0xcu: goto L_1024; case 0x10u: goto L_1028; case 0x14u: goto L_102c; case 0x18u: goto L_1030; "
       "case 0x1cu: goto L_1034; case 0x20u: goto L_1038; case 0x24u: goto L_103c; "
       "default: rc_call(c, 0x1018u + (c->r[1] << 2)); return; }",
       {0x1018, 0x101c, 0x1020, 0x1024, 0x1028, 0x102c, 0x1030, 0x1034, 0x1038, 0x103c},
       false},
      {"add pc, pc, r1, lsl #2 with an empty table",
       {0xE08FF101},
       "switch (c->r[1] << 2) { case 0x0u: goto L_1018; case 0x4u: goto L_101c; case 0x8u: goto L_1020; "
       "case 0xcu: goto L_1024; case 0x10u: goto L_1028; case 0x14u: goto L_102c; case 0x18u: goto L_1030; "
       "case 0x1cu: goto L_1034; case 0x20u: goto L_1038; case 0x24u: goto L_103c; "
       "default: rc_call(c, 0x1018u + (c->r[1] << 2)); return; }",
       {0x1018, 0x101c, 0x1020, 0x1024, 0x1028, 0x102c, 0x1030, 0x1034, 0x1038, 0x103c},
       false,
       {{AT, {}}}},
      {"add pc, pc, r1, lsl #3 steps by 8, table or not",
       {0xE08FF181},
       "switch (c->r[1] << 3) { case 0x0u: goto L_1018; case 0x8u: goto L_1020; case 0x10u: goto L_1028; "
       "case 0x18u: goto L_1030; case 0x20u: goto L_1038; default: rc_call(c, 0x1018u + (c->r[1] << 3)); return; }",
       {0x1018, 0x1020, 0x1028, 0x1030, 0x1038},
       false,
       {{AT, {0x1018}}}},
      {"add pc, pc, r1, lsl #4 steps by 16",
       {0xE08FF201},
       "switch (c->r[1] << 4) { case 0x0u: goto L_1018; case 0x10u: goto L_1028; case 0x20u: goto L_1038; "
       "default: rc_call(c, 0x1018u + (c->r[1] << 4)); return; }",
       {0x1018, 0x1028, 0x1038},
       false},
      {"add pc, pc, r1 steps by 4",
       {0xE08FF001},
       "switch (c->r[1] << 0) { case 0x0u: goto L_1018; case 0x4u: goto L_101c; case 0x8u: goto L_1020; "
       "case 0xcu: goto L_1024; case 0x10u: goto L_1028; case 0x14u: goto L_102c; case 0x18u: goto L_1030; "
       "case 0x1cu: goto L_1034; case 0x20u: goto L_1038; case 0x24u: goto L_103c; "
       "default: rc_call(c, 0x1018u + (c->r[1] << 0)); return; }",
       {0x1018, 0x101c, 0x1020, 0x1024, 0x1028, 0x102c, 0x1030, 0x1034, 0x1038, 0x103c},
       false},
  });
}

// Without a table, a conditional `add pc` is refused, whereas the unconditional form has a
// computed switch. The `ldr pc` forms are refused under either condition, because their targets
// are known only from the table.
TEST(RecompRefusals, BranchesAndSwitches) {
  struct RefusalCase {
    const char* name;
    uint32_t word;
    const char* reason;
  };
  const std::vector<RefusalCase> cases = {
      {"addne pc, pc, r0, lsl #2 without a table", 0x108FF100, "switch without a table"},
      {"ldr pc, [pc, r0, lsl #2] without a table", 0xE79FF100, "switch without a table"},
      {"ldrls pc, [pc, r0, lsl #2] without a table", 0x979FF100, "switch without a table"},
      // Not switches: the families of the later rows refuse them.
      {"addne pc, pc, r0, lsl #3", 0x108FF180, "write to pc by data processing"},
      {"add pc, pc, pc", 0xE08FF00F, "write to pc by data processing"},
      {"ldr pc, [pc, pc, lsl #2]", 0xE79FF10F, "pc as index"},
      {"blx pc", 0xE12FFF3F, "misc insn e12fff3f"},
  };
  // No table is passed here, and for a failure `text` holds the reason rather than a statement.
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} ({:08x})", c.name, c.word));
    Translated t = translate_in_function(words_at(c.word), AT);
    ASSERT_TRUE(t.result.is_failure()) << t.result.text;
    EXPECT_EQ(t.result.text, c.reason);
  }
}

// Many of these words also fit a more general family: `add pc, pc, r0, lsl #2` is a data
// processing word too. The special rows must therefore win, and near misses such as the
// flag-setting form, an lsr shift or pc as index must still reach the general rows.
TEST(RecompBranch, DecodeOrder) {
  struct OrderCase {
    const char* name;
    uint32_t word;
    const char* row;
  };
  const std::vector<OrderCase> cases = {
      {"b", branch(AL, false, AT, 0x1020), "b/bl"},
      {"blgt", branch(GT, true, AT, MAPPED), "b/bl"},
      {"bx lr, not misc", 0xE12FFF1E, "bx/blx (reg)"},
      {"blxne r3", 0x112FFF33, "bx/blx (reg)"},
      {"add pc, pc, r0, lsl #2, not data processing", 0xE08FF100, "add pc, pc, rm (switch)"},
      {"add pc, pc, r0, lsl #5", 0xE08FF280, "add pc, pc, rm (switch)"},
      {"addls pc, pc, r0, lsl #2", 0x908FF100, "add pc, pc, rm, lsl #2 (switch)"},
      {"ldr pc, [pc, r0, lsl #2], not load/store", 0xE79FF100, "ldr pc, [pc, rm, lsl #2] (switch)"},
      {"blx imm, not unconditional", blx_imm(AT, 0x3002), "blx (imm)"},
      {"adds pc, pc, r0, lsl #2", 0xE09FF100, "data processing (register)"},
      {"add pc, pc, r0, lsr #2", 0xE08FF120, "data processing (register)"},
      {"add pc, pc, pc", 0xE08FF00F, "data processing (register)"},
      {"ldr pc, [pc, r0, lsl #3]", 0xE79FF180, "load/store"},
      {"ldr pc, [pc, pc, lsl #2]", 0xE79FF10F, "load/store"},
      {"blx pc", 0xE12FFF3F, "misc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} ({:08x})", c.name, c.word));
    // The rows are C strings, so this compares their characters, not the pointers.
    EXPECT_STREQ(translate_in_function(words_at(c.word), AT, {{AT, {0x1018}}}).row, c.row);
  }
}

// The targets of B, BL and BLX over the whole offset range agree with capstone's.
TEST(RecompBranch, TargetsAgreeWithCapstone) {
  // A fixed seed gives the same words on each run, so a failure can be repeated.
  std::mt19937_64 rng(0xB7A4C8);
  // The image needs no real code: each word is handed straight to the translator at a random
  // address.
  MachoImage image = words_image(ADDR, {0});
  TranslatorContext context = context_for(image);
  // A function over nearly all of the space: every B target is inside.
  FunctionContext fn{context, 0, 0xFFFFFFFCu, false};
  for (int i = 0; i < 3000; ++i) {
    uint32_t addr = uint32_t(rng()) & ~3u;
    // 0 is B, 1 is BL and 2 is BLX with a label.
    uint32_t kind = uint32_t(rng() % 3);
    // Bit 24 is random for BLX, where it adds 2 to the target and so covers halfword addresses.
    // For the other two, `kind` sets it as the link bit.
    uint32_t word = (kind == 2 ? 0xFA000000u | (uint32_t(rng()) & 0x01000000u) : 0xEA000000u | kind << 24) |
                    (uint32_t(rng()) & 0x00FFFFFFu);
    std::string listing = disassemble_arm({word}, addr);
    SCOPED_TRACE(listing);
    // The listing gives the branch target as an absolute address after `#0x`; parsing starts
    // behind those three characters and stops at the first one that isn't a hex digit.
    size_t hash = listing.find("#0x");
    ASSERT_NE(hash, std::string::npos);
    uint32_t expected = uint32_t(std::stoull(listing.substr(hash + 3), nullptr, 16));
    FlowRecord flow;
    TranslateResult r = translate_arm_insn(fn, word, addr, flow);
    ASSERT_TRUE(r.is_statement()) << r.text;
    if (kind == 0) {
      // The last word of the address space lies outside the half-open range, so a B to it is a
      // tail call and has no jump target to compare.
      if (expected >= fn.end) continue;
      ASSERT_EQ(flow.targets.size(), 1u);
      EXPECT_EQ(flow.targets[0], expected);
    } else {
      // The context has no functions or stubs, so every call is spelled with rc_call. Searching up
      // to the closing `u);` keeps a shorter address from matching the start of a longer one.
      EXPECT_NE(r.text.find(fmt::format("rc_call(c, 0x{:x}u);", expected)), std::string::npos) << r.text;
    }
  }
}

// Names match exactly, including case and the leading underscore, except that `__throw_` counts
// anywhere in a name. So `_my__throw` and `__throwing` return, as each lacks the underscore after
// `__throw`.
TEST(RecompBranch, NeverReturningImports) {
  struct NameCase {
    const char* name;
    bool never_returns;
  };
  const std::vector<NameCase> cases = {
      {"_exit", true},
      {"_abort", true},
      {"__exit", true},
      {"_longjmp", true},
      {"_siglongjmp", true},
      {"___cxa_throw", true},
      {"___assert_rtn", true},
      {"___cxa_rethrow", true},
      {"__Unwind_Resume", true},
      {"___cxa_bad_cast", true},
      {"___stack_chk_fail", true},
      {"___cxa_pure_virtual", true},
      {"__Unwind_SjLj_Resume", true},
      {"_objc_exception_throw", true},
      {"__ZSt20__throw_length_errorPKc", true},
      {"__throw_", true},
      {"_my__throw", false},
      {"__throwing", false},
      {"_Abort", false},
      {"_abort_handler", false},
      {"exit", false},
      {"_puts", false},
  };
  MachoImage image;
  // A row of another kind takes no stub number.
  image.imports.push_back({"0x9000", ImportKind::Ptr, "_exit"});
  // Case i gets the stub at 0x8000 + 4 * i, for example 0x8008 for `__exit`; the loop below uses
  // the same formula.
  for (size_t i = 0; i < cases.size(); ++i) {
    image.imports.push_back({fmt::format("{:#x}", 0x8000 + 4 * i), ImportKind::Stub, cases[i].name});
  }
  TranslatorContext context = context_for(image);
  context.stub_imports = map_stub_imports(image);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(import_never_returns(context, 0x8000 + 4 * uint32_t(i)), cases[i].never_returns);
  }
  // The row at 0x9000 is named `_exit`, but it is a pointer and not a stub, so a branch there
  // isn't taken as a call to the import.
  EXPECT_FALSE(import_never_returns(context, 0x9000));
  // An address between two stubs belongs to neither; the lookup doesn't round down to 0x8000.
  EXPECT_FALSE(import_never_returns(context, 0x8002));
}

// Whole functions.

ImageTranslation translate_words(const std::vector<uint32_t>& words, uint32_t size,
                                 std::map<uint32_t, std::vector<uint32_t>> tables = {}) {
  // Runs the full translation of a single function at ADDR. `size` is in bytes and sets the
  // function's end. MAPPED is known as a start but isn't in the list to translate, so calls can
  // name it without its code.
  MachoImage image = words_image(ADDR, words);
  image.imports = IMPORTS;
  TranslatorContext context = context_for(image, {{ADDR, false}, {MAPPED, false}});
  context.stub_imports = map_stub_imports(image);
  context.switch_tables = std::move(tables);
  std::vector<FunctionListEntry> functions = {{ADDR, size, false}};
  return translate_function(context, functions);
}

// Folds the outcome into one string, so a refused function shows its reason in the comparison
// instead of failing on a missing map entry.
std::string text_of(const ImageTranslation& t) {
  if (t.texts.contains(ADDR)) return t.texts.at(ADDR);
  return t.failures.contains(ADDR) ? "failed: " + t.failures.at(ADDR) : "(missing)";
}

// Shows how statements are joined: each instruction gets a label, and a conditional one is wrapped
// in an `if`. Subtraction appears as adding the complement plus one, so `subs` with r1 = 3
// computes 3 + 0xFFFFFFFE + 1 = 2. The final branch to the entry remains a goto to L_1000 and
// doesn't call the function again.
TEST(RecompBranch, LoopsCallsAndReturnsGolden) {
  const std::vector<uint32_t> words = {
      0xE3A02000,                         // 1000: mov r2, #0
      0xE0822000,                         // 1004: add r2, r2, r0
      0xE2511001,                         // 1008: subs r1, r1, #1
      branch(NE, false, 0x100c, 0x1004),  // 100c: bne 1004
      branch(AL, true, 0x1010, MAPPED),   // 1010: bl 2000
      branch(NE, true, 0x1014, PUTS),     // 1014: blne _puts
      0x012FFF1E,                         // 1018: bxeq lr
      branch(AL, false, 0x101c, 0x1000),  // 101c: b 1000
  };
  ImageTranslation t = translate_words(words, 4 * uint32_t(words.size()));
  EXPECT_EQ(text_of(t),
            "void rc_f_00001000(Cpu *c) {\n"
            "RC_ENTER(0x1000u);\n"
            "L_1000: { uint32_t op2 = 0x0u; uint32_t sc = c->c; uint32_t res = op2; c->r[2] = res; }\n"
            "L_1004: { uint32_t m = c->r[0]; uint32_t op2 = m; uint32_t sc = c->c; uint32_t n_ = c->r[2]; "
            "uint32_t res = rc_add(c, n_, op2, 0, 0); c->r[2] = res; }\n"
            "L_1008: { uint32_t op2 = 0x1u; uint32_t sc = c->c; uint32_t n_ = c->r[1]; "
            "uint32_t res = rc_add(c, n_, ~op2, 1, 1); c->r[1] = res; }\n"
            "L_100c: if (!c->z) { RC_LOOP_GUARD(); goto L_1004; }\n"
            "L_1010: { c->r[14] = 0x1014u; rc_f_00002000(c); RC_AFTER_CALL(); }\n"
            "L_1014: if (!c->z) { c->r[14] = 0x1018u; rc_import(c, 0x4000u, 0u); RC_AFTER_CALL(); }\n"
            "L_1018: if (c->z) return;\n"
            "L_101c: { RC_LOOP_GUARD(); goto L_1000; }\n"
            "}\n");
  // Imports aren't callees: the call to `_puts` leaves no entry here.
  EXPECT_EQ(t.callees.at(ADDR), (std::set<uint32_t>{MAPPED}));
}

// Only the paths that continue are translated: the word after a call that
// never returns, and the words of a table, are not.
TEST(RecompBranch, SwitchAndNoReturnGolden) {
  // The svc words act as tripwires: translating one refuses the whole function. The table starts
  // at 0x100c because that is what pc reads as at 0x1004, and its three words match the cases 0 to
  // 2 that the compare lets through.
  const std::vector<uint32_t> words = {
      0xE3500002,                         // 1000: cmp r0, #2
      0x979FF100,                         // 1004: ldrls pc, [pc, r0, lsl #2]
      branch(AL, false, 0x1008, 0x1024),  // 1008: b 1024
      0x1018,
      MAPPED,
      0x101c,                           // 100c: the table
      0xE3A00001,                       // 1018: mov r0, #1
      0xE12FFF1E,                       // 101c: bx lr
      0xEF000000,                       // 1020: svc #0, never reached
      branch(AL, true, 0x1024, THROW),  // 1024: bl ___cxa_throw
      0xEF000000,                       // 1028: svc #0, never reached
  };
  // A table is keyed by the address of the switch instruction, 0x1004, not by where its words lie.
  ImageTranslation t = translate_words(words, 4 * uint32_t(words.size()), {{0x1004, {0x1018, MAPPED, 0x101c}}});
  EXPECT_EQ(text_of(t),
            "void rc_f_00001000(Cpu *c) {\n"
            "RC_ENTER(0x1000u);\n"
            "L_1000: { uint32_t op2 = 0x2u; uint32_t sc = c->c; uint32_t n_ = c->r[0]; "
            "(void)rc_add(c, n_, ~op2, 1, 1); }\n"
            "L_1004: if ((!c->c || c->z)) switch (c->r[0]) { case 0: goto L_1018; case 1: rc_call(c, 0x2000u); "
            "return; case 2: goto L_101c; }\n"
            "L_1008: { goto L_1024; }\n"
            "L_1018: { uint32_t op2 = 0x1u; uint32_t sc = c->c; uint32_t res = op2; c->r[0] = res; }\n"
            "L_101c: return;\n"
            "L_1024: { c->r[14] = 0x1028u; rc_import(c, 0x4004u, 1u); RC_AFTER_CALL(); return; }\n"
            "}\n");
  // Case 1 goes to 0x2000 through rc_call, which takes an address and names no function, so even
  // this mapped target isn't recorded as a callee.
  EXPECT_TRUE(t.callees.at(ADDR).empty());

  // Under a condition the call may return, so the next word is reached.
  std::vector<uint32_t> conditional = words;
  // Index 9 is the word at 0x1000 + 4 * 9 = 0x1024. Its fall-through leads to the svc at 0x1028.
  conditional[9] = branch(EQ, true, 0x1024, THROW);
  EXPECT_EQ(text_of(translate_words(conditional, 4 * uint32_t(words.size()), {{0x1004, {0x1018, MAPPED, 0x101c}}})),
            "failed: svc");
  // One refused word fails the whole function, with that word's reason as the result.
  EXPECT_EQ(text_of(translate_words(words, 4 * uint32_t(words.size()))), "failed: switch without a table");
}

// Covers both ways of leaving through a branch. The `beq` call keeps its return inside the `if`,
// so a nonzero r0 goes on to 0x1008. There `mov lr, pc` stores 0x1010, exactly the word after the
// `bx`, so the check on `ret` passes and L_1010 is reached.
TEST(RecompBranch, TailCallGolden) {
  const std::vector<uint32_t> words = {
      0xE3500000,                         // 1000: cmp r0, #0
      branch(EQ, false, 0x1004, MAPPED),  // 1004: beq 2000
      0xE1A0E00F,                         // 1008: mov lr, pc
      0xE12FFF13,                         // 100c: bx r3
      0xE12FFF1E,                         // 1010: bx lr
  };
  ImageTranslation t = translate_words(words, 4 * uint32_t(words.size()));
  EXPECT_EQ(
      text_of(t),
      "void rc_f_00001000(Cpu *c) {\n"
      "RC_ENTER(0x1000u);\n"
      "L_1000: { uint32_t op2 = 0x0u; uint32_t sc = c->c; uint32_t n_ = c->r[0]; "
      "(void)rc_add(c, n_, ~op2, 1, 1); }\n"
      "L_1004: if (c->z) { { rc_f_00002000(c); RC_AFTER_CALL(); } return; }\n"
      "L_1008: { uint32_t m = 0x1010u; uint32_t op2 = m; uint32_t sc = c->c; uint32_t res = op2; c->r[14] = res; }\n"
      "L_100c: { uint32_t t = c->r[3], ret = c->r[14]; rc_call(c, t); RC_AFTER_CALL(); "
      "if ((ret & ~1u) != 0x1010u) { rc_call(c, ret); return; } }\n"
      "L_1010: return;\n"
      "}\n");
  // A tail call by name counts as a callee just as a linked call does; the call through r3 has no
  // address known in advance and adds none.
  EXPECT_EQ(t.callees.at(ADDR), (std::set<uint32_t>{MAPPED}));
}

}  // namespace
}  // namespace zuk::test
