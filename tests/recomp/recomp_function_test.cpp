// Whole functions: labels, conditions, exits, callees, literal folding, the
// call idiom of loads into pc, and what translate_function keeps per function.

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "recomp/recomp_fixture.h"
#include "recomp/recomp_impl.h"

namespace zuk::test {
namespace {

// The golden texts spell out labels and targets counted from this address. It also lies above the
// default margin, which words_image subtracts from it.
constexpr uint32_t ADDR = 0x1000;

struct Assembled {
  MachoImage image;
  // Bytes of code alone, without the margins, so it can serve as the function's size.
  uint32_t size = 0;
};

Assembled assemble_at(const std::string& source, uint32_t margin = 0x100) {
  std::vector<uint32_t> words = assemble_arm(source);
  // An ASSERT cannot be used in a function that returns a value, so after a failed assembly the
  // test goes on with an image without code and reports further mismatches.
  EXPECT_FALSE(words.empty()) << source;
  return {words_image(ADDR, words, margin), uint32_t(4 * words.size())};
}

ImageTranslation translate(const MachoImage& image, std::vector<FunctionListEntry> functions,
                           std::map<uint32_t, bool> starts = {}) {
  // emplace leaves an existing key alone, so a start the test passed in itself wins over the one
  // derived from the function list.
  for (const auto& f : functions) starts.emplace(f.addr, f.thumb);
  TranslatorContext context = context_for(image, std::move(starts));
  return translate_function(context, functions);
}

std::string text_of(const ImageTranslation& t, uint32_t addr) {
  auto it = t.texts.find(addr);
  if (it != t.texts.end()) return it->second;
  auto failure = t.failures.find(addr);
  // The reason is returned as text, so a golden comparison that fails prints why the function was
  // not translated.
  return failure == t.failures.end() ? "(missing)" : "failed: " + failure->second;
}

TEST(RecompFunction, LeafGolden) {
  Assembled a = assemble_at("mov r0, #1; add r0, r0, r1; mov pc, lr");
  ImageTranslation t = translate(a.image, {{ADDR, a.size, false}});
  EXPECT_EQ(text_of(t, ADDR),
            "void rc_f_00001000(Cpu *c) {\n"
            "RC_ENTER(0x1000u);\n"
            "L_1000: { uint32_t op2 = 0x1u; uint32_t sc = c->c; uint32_t res = op2; c->r[0] = res; }\n"
            "L_1004: { uint32_t m = c->r[1]; uint32_t op2 = m; uint32_t sc = c->c; uint32_t n_ = c->r[0]; "
            "uint32_t res = rc_add(c, n_, op2, 0, 0); c->r[0] = res; }\n"
            "L_1008: { uint32_t m = c->r[14]; uint32_t op2 = m; uint32_t sc = c->c; uint32_t res = op2; (void)res; "
            "return; }\n"
            "}\n");
  // at() would throw for a missing key, so this also checks that a leaf function has an entry,
  // with an empty set.
  EXPECT_TRUE(t.callees.at(ADDR).empty());
}

// Conditional instructions go on to the next line even when they return, and
// a last conditional instruction leaves through the function's end.
TEST(RecompFunction, ConditionsGolden) {
  // The pop covers two words, so r13 grows by 8, but only r4 is read from memory; the slot for pc
  // becomes a plain C return. cmp is emitted as an addition of ~op2 with carry 1, its sum thrown
  // away. The code ends at 0x1010, which is no known function start, so the exit there goes
  // through rc_call.
  Assembled a = assemble_at("cmp r0, #0; moveq r0, #1; ldmfdeq sp!, {r4, pc}; movne r0, #2");
  ImageTranslation t = translate(a.image, {{ADDR, a.size, false}});
  EXPECT_EQ(
      text_of(t, ADDR),
      "void rc_f_00001000(Cpu *c) {\n"
      "RC_ENTER(0x1000u);\n"
      "L_1000: { uint32_t op2 = 0x0u; uint32_t sc = c->c; uint32_t n_ = c->r[0]; (void)rc_add(c, n_, ~op2, 1, 1); }\n"
      "L_1004: if (c->z) { uint32_t op2 = 0x1u; uint32_t sc = c->c; uint32_t res = op2; c->r[0] = res; }\n"
      "L_1008: if (c->z) { uint32_t ea = c->r[13] + (uint32_t)(0); uint32_t v4 = rc_rd32(c, ea + 0); "
      "c->r[13] = c->r[13] + 8; c->r[4] = v4; return; }\n"
      "L_100c: if (!c->z) { uint32_t op2 = 0x2u; uint32_t sc = c->c; uint32_t res = op2; c->r[0] = res; }\n"
      "L_1010: { rc_call(c, 0x1010u); return; }\n"
      "}\n");
}

TEST(RecompFunction, CallIdiomGolden) {
  // In ARM state pc reads as the instruction's address plus 8. The mov at 0x1000 therefore puts
  // 0x1008 in lr, which is just where execution goes on after the load into pc at 0x1004, and that
  // makes the pair a call. The last load pops pc from the stack and becomes a return.
  std::vector<uint32_t> words = assemble_arm("mov lr, pc; ldr pc, [r3]; ldr r0, [pc, #0]; ldr pc, [sp], #4");
  ASSERT_EQ(words.size(), 4u);
  // This word lands at 0x1010, the address the load at 0x1008 reads with offset 0. The function
  // size of 16 keeps it from being translated as an instruction.
  words.push_back(0x12345678);
  ImageTranslation t = translate(words_image(ADDR, words), {{ADDR, 16, false}});
  EXPECT_EQ(
      text_of(t, ADDR),
      "void rc_f_00001000(Cpu *c) {\n"
      "RC_ENTER(0x1000u);\n"
      "L_1000: { uint32_t m = 0x1008u; uint32_t op2 = m; uint32_t sc = c->c; uint32_t res = op2; c->r[14] = res; }\n"
      "L_1004: { uint32_t ea = c->r[3] + 0x0u; uint32_t t = rc_rd32(c, ea); c->r[14] = 0x1008u; rc_call(c, t); "
      "RC_AFTER_CALL(); }\n"
      "L_1008: c->r[0] = 0x12345678u; /* literal */\n"
      "L_100c: { uint32_t ea = c->r[13]; c->r[13] += 4; return; }\n"
      "}\n");
}

TEST(RecompFunction, FallingOffTheEnd) {
  struct ExitCase {
    const char* name;
    std::map<uint32_t, bool> starts;
    const char* exit_line;
    std::set<uint32_t> callees;
  };
  // Only a known ARM start is called by name and recorded as a callee. A Thumb start or an unknown
  // address is handed to rc_call as a number and leaves the callees empty.
  const std::vector<ExitCase> cases = {
      {"into the next ARM function", {{ADDR + 4, false}}, "L_1004: { rc_f_00001004(c); return; }\n", {ADDR + 4}},
      {"into a Thumb function", {{ADDR + 4, true}}, "L_1004: { rc_call(c, 0x1004u); return; }\n", {}},
      {"into unmapped code", {}, "L_1004: { rc_call(c, 0x1004u); return; }\n", {}},
  };
  MachoImage image = words_image(ADDR, {0xE3A00001, 0xE1A0F00E});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The size of 4 covers the first word only, so the return in the second one is outside the
    // function and control runs off the end at 0x1004.
    ImageTranslation t = translate(image, {{ADDR, 4, false}}, c.starts);
    EXPECT_EQ(text_of(t, ADDR),
              std::string("void rc_f_00001000(Cpu *c) {\nRC_ENTER(0x1000u);\n") +
                  "L_1000: { uint32_t op2 = 0x1u; uint32_t sc = c->c; uint32_t res = op2; c->r[0] = res; }\n" +
                  c.exit_line + "}\n");
    EXPECT_EQ(t.callees.at(ADDR), c.callees);
  }
}

TEST(RecompFunction, LiteralFolding) {
  struct LiteralCase {
    const char* name;
    uint32_t word;    // at 0x1000, followed by the literal words
    uint32_t margin;  // __TEXT bytes around __text
    const char* statement;
  };
  // The instruction at 0x1000 sees pc as 0x1008, where 0xaabbccdd lies, with 0x11223344 at 0x100c.
  // Without a margin __TEXT ends at 0x1010: offset 4 reads 0x100c to 0x1010 and still folds, while
  // offset 5 would need the byte at 0x1010 and stays a run-time load. Offset -0xc gives 0xffc,
  // which the image holds but which is below __text, so it is not folded. Loads into pc, with a
  // register offset or of a single byte are not folded either, even where the address is in range.
  const std::vector<LiteralCase> cases = {
      {"ldr r0, [pc, #0] in __text", 0xE59F0000, 0x100, "c->r[0] = 0xaabbccddu; /* literal */"},
      {"last byte at the __TEXT end", 0xE59F0004, 0, "c->r[0] = 0x11223344u; /* literal */"},
      {"last byte past the __TEXT end", 0xE59F0005, 0,
       "{ uint32_t ea = 0x1008u + 0x5u; uint32_t v = rc_rd32(c, ea); c->r[0] = v; }"},
      {"below the __text start", 0xE51F000C, 0x100,
       "{ uint32_t ea = 0x1008u - 0xcu; uint32_t v = rc_rd32(c, ea); c->r[0] = v; }"},
      {"into pc", 0xE59FF000, 0x100,
       "{ uint32_t ea = 0x1008u + 0x0u; uint32_t t = rc_rd32(c, ea); rc_call(c, t); return; }"},
      {"register offset", 0xE79F0001, 0x100,
       "{ uint32_t ea = 0x1008u + c->r[1]; uint32_t v = rc_rd32(c, ea); c->r[0] = v; }"},
      {"byte load", 0xE5DF0000, 0x100, "{ uint32_t ea = 0x1008u + 0x0u; uint32_t v = rc_rd8(c, ea); c->r[0] = v; }"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MachoImage image = words_image(ADDR, {c.word, 0xE1A0F00E, 0xAABBCCDD, 0x11223344}, c.margin);
    TranslatorContext context = context_for(image);
    // The function ends after two instructions, so the literals lie outside it but still inside
    // __text.
    FunctionContext fn{context, ADDR, ADDR + 8, false};
    FlowRecord flow;
    EXPECT_EQ(translate_arm_insn(fn, c.word, ADDR, flow).text, c.statement);
  }
}

TEST(RecompFunction, LoadIntoPcAfterMovLrPc) {
  struct CallCase {
    const char* name;
    uint32_t before;
    uint32_t load;
    const char* statement;
    // True for a call, after which the next instruction runs; false for a tail jump, which ends
    // this path.
    bool falls_through;
  };
  // The link counts only if the mov and the load have the same condition. With the mov under eq
  // and the load unconditional, lr would be set on some runs only, so the load stays a tail jump.
  // When both are under eq the pair is a call again; the expected text has no `if`, since the
  // condition is not part of what translate_arm_insn returns.
  const std::vector<CallCase> cases = {
      {"mov lr, pc; ldr pc, [r3] is a call", 0xE1A0E00F, 0xE593F000,
       "{ uint32_t ea = c->r[3] + 0x0u; uint32_t t = rc_rd32(c, ea); c->r[14] = 0x1008u; rc_call(c, t); "
       "RC_AFTER_CALL(); }",
       true},
      {"without the mov it is a tail jump", 0xE1A00000, 0xE593F000,
       "{ uint32_t ea = c->r[3] + 0x0u; uint32_t t = rc_rd32(c, ea); rc_call(c, t); return; }", false},
      {"a mov under another condition does not link", 0x01A0E00F, 0xE593F000,
       "{ uint32_t ea = c->r[3] + 0x0u; uint32_t t = rc_rd32(c, ea); rc_call(c, t); return; }", false},
      {"both under eq", 0x01A0E00F, 0x0593F000,
       "{ uint32_t ea = c->r[3] + 0x0u; uint32_t t = rc_rd32(c, ea); c->r[14] = 0x1008u; rc_call(c, t); "
       "RC_AFTER_CALL(); }",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MachoImage image = words_image(ADDR, {c.before, c.load});
    TranslatorContext context = context_for(image);
    FunctionContext fn{context, ADDR, ADDR + 8, false};
    FlowRecord flow;
    // Only the load is passed in, so the word before it has to come from the image, which is why
    // both are placed there.
    EXPECT_EQ(translate_arm_insn(fn, c.load, ADDR + 4, flow).text, c.statement);
    EXPECT_EQ(flow.falls_through, c.falls_through);
  }
}

TEST(RecompFunction, FailuresAndTheResultMaps) {
  // 0x1000: mov r0, #1; mov pc, lr   0x1008: svc #0   0x100c: mov pc, lr   0x1010: two IT
  // halfwords with condition 15   0x1014: it eq
  MachoImage image = words_image(ADDR, {0xE3A00001, 0xE1A0F00E, 0xEF000000, 0xE1A0F00E, 0xBFF8BFF8, 0x0000BF08});
  // The entries are out of order and some overlap: the one at 0x1008 takes in the mov pc, lr at
  // 0x100c, which is also listed as a function of its own. That last entry translates although
  // five before it fail, so one failure does not end the run.
  ImageTranslation t = translate(image, {
                                            {ADDR, 8, false},
                                            {ADDR + 8, 8, false},
                                            {ADDR + 2, 4, false},
                                            {ADDR + 0xD, 2, true},
                                            {ADDR + 0x10, 2, true},
                                            {ADDR + 0x14, 2, true},
                                            {ADDR + 0xC, 4, false},
                                        });
  EXPECT_EQ(t.failures, (std::map<uint32_t, std::string>{
                            {ADDR + 2, "control flow leaves the function at 0x1002"},
                            {ADDR + 8, "svc"},
                            {ADDR + 0xD, "odd Thumb address 0x100d"},
                            {ADDR + 0x10, "bad IT"},
                            {ADDR + 0x14, "IT block leaves the function"},
                        }));
  EXPECT_EQ(t.texts.size(), 2u);
  EXPECT_TRUE(t.texts.contains(ADDR));
  EXPECT_TRUE(t.texts.contains(ADDR + 0xC));
  // Only the two translated functions have callees; a failed one has no entry, not an empty set.
  EXPECT_EQ(t.callees.size(), 2u);

  // A later entry with the same address replaces the earlier one, in whichever map.
  ImageTranslation again =
      translate(image, {{ADDR + 8, 8, false}, {ADDR + 8, 0, false}, {ADDR, 8, false}, {ADDR, 4, false}});
  EXPECT_FALSE(again.failures.contains(ADDR + 8));
  // With size 0 the body is empty and control leaves at once at 0x1008. That address is a known
  // ARM start, the function itself, so the exit calls it by its own name.
  EXPECT_EQ(text_of(again, ADDR + 8),
            "void rc_f_00001008(Cpu *c) {\nRC_ENTER(0x1008u);\nL_1008: { rc_f_00001008(c); return; }\n}\n");
  EXPECT_NE(text_of(again, ADDR).find("L_1004: { rc_call(c, 0x1004u); return; }"), std::string::npos);
}

TEST(RecompFunction, ConditionWrapper) {
  struct WrapCase {
    uint32_t cond;
    const char* statement;
    const char* expected;
  };
  // Braces are added unless the text is exactly one C statement. The first character does not
  // settle it: `{ a; } b;` opens with a brace and still needs wrapping, while a comment after a
  // single statement does not.
  const std::vector<WrapCase> cases = {
      {0, "c->r[0] = 0x1u;", "if (c->z) c->r[0] = 0x1u;"},
      {1, "{ uint32_t v = c->r[0]; c->r[1] = v; }", "if (!c->z) { uint32_t v = c->r[0]; c->r[1] = v; }"},
      {2, "c->r[0] = 0x5u; /* literal */", "if (c->c) c->r[0] = 0x5u; /* literal */"},
      {3, "return;", "if (!c->c) return;"},
      {4, "switch (c->r[0]) { case 0: goto L_1000; }", "if (c->n) switch (c->r[0]) { case 0: goto L_1000; }"},
      // More than one statement: without braces only the first would be conditional.
      {0, "c->ext[0] = c->r[1]; c->ext[1] = c->r[2];", "if (c->z) { c->ext[0] = c->r[1]; c->ext[1] = c->r[2]; }"},
      {0, "c->ext[0] = 0x1u; c->ext[1] = 0x2u; /* literal */",
       "if (c->z) { c->ext[0] = 0x1u; c->ext[1] = 0x2u; /* literal */ }"},
      {5, "{ a; } b;", "if (!c->n) { { a; } b; }"},
      // A comment alone would make the condition take the next line.
      {6, "/* hint */", "if (c->v) { /* hint */ }"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    EXPECT_EQ(conditional_statement(c.cond, c.statement), c.expected);
  }
  // The index is the ARM condition number. Up to 13, each odd entry is the negation of the even
  // one before it, and 14 is always true.
  const std::vector<std::string> texts = {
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
  for (uint32_t cond = 0; cond < texts.size(); ++cond) EXPECT_EQ(condition_text(cond), texts[cond]) << cond;
}

TEST(RecompFunction, ImageHelpers) {
  MachoImage image;
  image.imports = {{"0x2000", ImportKind::Stub, "_a"},
                   {"0x3000", ImportKind::Ptr, "_b"},
                   {"zz", ImportKind::Stub, "_c"},
                   {"0x0x2008", ImportKind::Stub, "_d"},
                   {"0x200c", ImportKind::LazyPtr, "_e"}};
  // The value counts Stub entries only, not positions in the import list: _a is 0, _c is 1 and _d
  // is 2. `zz` is no address and is left out, but it still uses up its number, so the stubs after
  // it keep theirs. The doubled prefix of _d is read as 0x2008.
  EXPECT_EQ(map_stub_imports(image), (std::map<uint32_t, uint32_t>{{0x2000, 0}, {0x2008, 2}}));

  // An image without segments gives 0 as its end.
  EXPECT_EQ(text_segment_end(image), 0u);
  // The first segment with file offset 0 that also has file bytes decides. The entry at 0 has
  // none, the next starts at file offset 0x1000, and the third gives 0x1000 + 0x3000 = 0x4000. The
  // last one would qualify too, with 0xa000, but comes later.
  image.segments = {
      {0, 0x1000, 0, 0}, {0x1000, 0x4000, 0x1000, 0x4000}, {0x1000, 0x3000, 0, 0x3000}, {0x9000, 0x1000, 0, 0x1000}};
  EXPECT_EQ(text_segment_end(image), 0x4000u);
  // Names are padded to eight lower-case digits, the only form functions_named_in recognises.
  EXPECT_EQ(function_name(0xa1c4), "rc_f_0000a1c4");
}

}  // namespace
}  // namespace zuk::test
