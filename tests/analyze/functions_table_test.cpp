// Edge cases of the function scan, the switch recognisers, discovery and the
// naming rules, each on a few words of code at the start of __text.

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "functions/code.h"
#include "functions/code_impl.h"
#include "ipa.h"
#include "support/image_fixtures.h"
#include "support/macho_builder.h"

namespace zuk {
namespace {

// One piece of hand-written machine code: a value and how many of its low bytes are emitted. A
// 32-bit Thumb instruction takes two halfword units, because its leading halfword is stored first.
struct Unit {
  uint32_t value;
  // 2 for a Thumb halfword or a pair of bytes, 4 for a word, 1 for a byte.
  unsigned size;
};

Unit w(uint32_t value) { return {value, 4}; }
Unit h(uint32_t value) { return {value, 2}; }
Unit b(uint32_t value) { return {value, 1}; }

// Lays the units out back to back, low byte first, so w(0xE12FFF1E) becomes 1E FF 2F E1. Shorter
// code is filled with zeros up to `total`; longer code is kept whole. Nothing aligns the units, so
// a case has to pad before a word itself.
std::vector<uint8_t> assemble(const std::vector<Unit>& units, size_t total = 0x80) {
  std::vector<uint8_t> bytes;
  for (const Unit& u : units) {
    for (unsigned k = 0; k < u.size; ++k) bytes.push_back(uint8_t(u.value >> (8 * k)));
  }
  if (bytes.size() < total) bytes.resize(total);
  return bytes;
}

// Puts the code into __text, replaces the blueprint's symbols with the given ones and parses the
// result. A parse error is reported as a test failure, and an empty image is returned so that the
// caller can go on.
MachoImage image_of(std::vector<uint8_t> code, std::vector<test::Symbol> symbols = {}) {
  test::ImageBlueprint blueprint = test::game_blueprint(std::move(code));
  blueprint.symtab->symbols = std::move(symbols);
  auto image = parse_macho_file(test::build_image(blueprint));
  EXPECT_TRUE(image) << (image ? "" : image.error().message);
  return image ? std::move(*image) : MachoImage{};
}

// The text address of every image_of image.
uint32_t text_addr() {
  // Measured once on an image of zero bytes, because the cases need the address before their own
  // image exists. This relies on the address not depending on the code.
  static const uint32_t addr = image_of(assemble({})).text_addr;
  return addr;
}

// The mode is carried by the Thumb bit in desc, so the value is the plain address for Thumb code
// too.
test::Symbol code_symbol(const char* name, uint32_t offset, bool thumb) {
  return {.name = name, .type = test::N_SECT | test::N_EXT, .sect = 1,
          .desc = uint16_t(thumb ? test::N_ARM_THUMB_DEF : 0), .value = text_addr() + offset};
}

// BL (kind 0xD000), BLX (0xC000) or B.W (0x9000) from pc to target.
std::vector<Unit> thumb_branch(uint32_t pc, uint32_t target, uint32_t kind) {
  // A Thumb branch counts from pc + 4; BLX rounds that down to a word, since it lands in ARM code.
  uint32_t base = kind == 0xC000 ? ((pc + 4) & ~3u) : pc + 4;
  uint32_t off = target - base;
  uint32_t s = (off >> 24) & 1;
  // The encoding stores offset bits 23 and 22 inverted and XORed with the sign, so a short forward
  // branch has both j bits set. BL from t to t + 0x14 has the offset 0x10 and becomes 0xF000,
  // 0xF808.
  uint32_t j1 = 1 ^ ((off >> 23) & 1) ^ s;
  uint32_t j2 = 1 ^ ((off >> 22) & 1) ^ s;
  return {h(0xF000 | (s << 10) | ((off >> 12) & 0x3FF)), h(kind | (j1 << 13) | (j2 << 11) | ((off >> 1) & 0x7FF))};
}

std::vector<Unit> join(std::initializer_list<std::vector<Unit>> parts) {
  std::vector<Unit> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// One range of code and what the scan should report for it. Fields a case leaves out are empty or
// zero and are still compared, so an unexpected call or switch fails the case.
struct ScanCase {
  std::string name;
  bool thumb = false;
  std::vector<Unit> code;
  uint32_t length = 0;
  // Offsets from the text start in the expected addresses.
  std::vector<CallEdge> calls{};
  std::vector<SwitchRecord> switches{};
  std::vector<uint32_t> literal_values{};
  std::vector<PicRef> pic_refs{};
  std::vector<IndirectBranch> indirect_branches{};
  uint32_t indirect_calls = 0;
  uint32_t indirect_jumps = 0;
};

TEST(FunctionScanTest, EdgeCases) {
  const uint32_t t = text_addr();
  // Turns offsets into addresses; `targets` is a copy, so t can be added in place. A count of
  // std::nullopt means that no compare bounds the table.
  auto sw = [&](const char* kind, uint32_t addr, uint32_t table, std::optional<uint32_t> count,
                std::vector<uint32_t> targets) {
    for (auto& target : targets) target += t;
    return SwitchRecord{targets, count, kind, t + addr, t + table};
  };
  // Thumb table entries count halfwords from the table start. With CMP r2, #5 at 0 and TBB at 8,
  // the table is at 12, has 5 + 1 = 6 entries, and entry 4 leads to 12 + 2 * 4 = 20. With TBB at
  // 10 the compare no longer counts: the lowest target is 22, so the table at 14 has 8 entries and
  // the ninth 9 is not read. ARM reads PC as its own address plus 8, so ADD PC at 4 has its table
  // at 12, and the branch there goes to 12 + 8 + 4 = 24.
  const std::vector<ScanCase> cases = {
      {"ARM range shorter than a word", false, {w(0xEB000010)}, 2},
      {"Thumb range shorter than a halfword", true, {h(0xE7FE)}, 1},
      {"BX LR, also conditional, is a return", false, {w(0xE12FFF1E), w(0x012FFF1E)}, 8},
      {"Thumb BX LR", true, {h(0x4770)}, 2},
      {"MOV PC, LR without an ADR", true, {h(0x46F7)}, 2, {}, {}, {}, {}, {}, 0, 1},
      {"ARM call through a pointer slot",
       false,
       {w(0xE59F3008), w(0xE08F3003), w(0xE5933000), w(0xE12FFF33), w(0x100)},
       20,
       {},
       {},
       {0x100},
       {{t + 4, t + 0x10C}},
       {{IndirectKind::Import, t + 12, 0, t + 0x10C, false}},
       1},
      {"ARM virtual call",
       false,
       {w(0xE5940000), w(0xE590300C), w(0xE12FFF33)},
       12,
       {},
       {},
       {},
       {},
       {{IndirectKind::Virtual, t + 8, 12, 0, false}},
       1},
      {"Thumb B and B<c> leave the range, B<c>.W gives nothing",
       true,
       {h(0xD00E), h(0xE01D), h(0xF47F), h(0xAFFB)},
       8,
       {{t + 0x20, true, true}, {t + 0x40, true, true}}},
      {"a literal constant survives a call",
       false,
       {w(0xE59F3008), w(0xEB000010), w(0xE08F3003), w(0xE1A00000), w(0x20)},
       20,
       {{t + 0x4C, false, false}},
       {},
       {0x20},
       {{t + 8, t + 0x30}}},
      {"CMP 8 bytes before TBB bounds it",
       true,
       {h(0x2A05), h(0xBF00), h(0xBF00), h(0xBF00), h(0xE8DF), h(0xF002), b(4), b(4), b(4), b(5), b(5), b(6)},
       0x40,
       {},
       {sw("thumb_tbb", 8, 12, 6, {20, 20, 20, 22, 22, 24})}},
      {"CMP 10 bytes before TBB: read up to the lowest target",
       true,
       {h(0x2A05), h(0xBF00), h(0xBF00), h(0xBF00), h(0xBF00), h(0xE8DF), h(0xF002), b(4), b(5), b(6), b(4), b(9),
        b(9), b(9), b(9), b(9)},
       0x40,
       {},
       {sw("thumb_tbb", 10, 14, std::nullopt, {22, 24, 26, 22, 32, 32, 32, 32})}},
      {"a compare of another register gives no bound",
       true,
       {h(0x2905), h(0xE8DF), h(0xF002), b(1), b(1)},
       0x40,
       {},
       {sw("thumb_tbb", 2, 6, std::nullopt, {8, 8})}},
      {"TBH targets use the same base as TBB",
       true,
       {h(0x2A01), h(0xE8DF), h(0xF012), h(2), h(3)},
       0x40,
       {},
       {sw("thumb_tbh", 2, 6, 2, {10, 12})}},
      {"an ARM compare of 1024 gives no bound",
       false,
       {w(0xE3500B01), w(0xE08FF100), w(0xEA000000), w(0xEA000001), w(0xEA000002), w(0xE1A00000)},
       0x40,
       {},
       {sw("arm_add_pc", 4, 12, std::nullopt, {24, 32})}},
      {"an unbounded LDR PC table ends at a word that is no address of the function",
       false,
       {w(0xE79FF100), w(0xE1A00000), w(t + 0x14), w(t + 0x18), w(0xE12FFF33)},
       0x20,
       {},
       {{{t + 0x14, t + 0x18}, std::nullopt, "arm_ldr_pc", t, t + 8}},
       {},
       {},
       {{IndirectKind::Unknown, t + 16, 0, 0, false}},
       1},
      {"the switch8 routine: count 3 gives 4 cases, the scan resumes after them",
       true,
       join({thumb_branch(t, t + 0x40, 0xC000),
             {b(3), b(4), b(5), b(6), b(7), b(0), h(0x4798), h(0xBF00)},
             std::vector<Unit>(25, h(0xBF00)),
             {w(0xE55EC001), w(0xE153000C), w(0), w(0), w(0), w(0), w(0xE08EC083), w(0xE12FFF1C)}}),
       0x40,
       {},
       {sw("thumb_switch8_call", 0, 4, 3, {12, 14, 16, 18})},
       {},
       {},
       {{IndirectKind::Unknown, t + 10, 0, 0, false}},
       1},
      {"MOV PC 14 bytes after an ADR is no switch",
       true,
       {h(0xA301), h(0xBF00), h(0xBF00), h(0xBF00), h(0xBF00), h(0xBF00), h(0xBF00), h(0x469F)},
       16,
       {},
       {},
       {},
       {},
       {},
       0,
       1},
  };
  // The PC rule also gives the pic_refs: in the pointer-slot case the ADD at 4 adds the literal
  // 0x100, so the slot is at 4 + 8 + 0x100 = 0x10C. In the switch8 case the table at 4 opens with
  // the count byte 3, and distances are taken from that byte, so the entry 4 leads to 12. The zero
  // byte at 9 pads the table before the BLX at 10.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MachoImage image = image_of(assemble(c.code));
    ASSERT_EQ(image.text_addr, t);
    // The end is exclusive and may cut an instruction: a length of 2 halves the ARM BL of the
    // first case, and the scan must then report nothing.
    BranchScan scan = classify_indirect_branches(image, t, t + c.length, c.thumb);
    EXPECT_EQ(scan.calls, c.calls);
    EXPECT_EQ(scan.switches, c.switches);
    EXPECT_EQ(scan.literal_values, c.literal_values);
    EXPECT_EQ(scan.pic_refs, c.pic_refs);
    EXPECT_EQ(scan.indirect_branches, c.indirect_branches);
    EXPECT_EQ(scan.indirect_calls, c.indirect_calls);
    EXPECT_EQ(scan.indirect_jumps, c.indirect_jumps);
  }
}

// Pins how repeated finds of one address merge. The result is true just for a new start, a symbol
// may change the mode, and a later prologue does not change it back.
TEST(FunctionStartTest, AddFunctionStart) {
  FunctionMap map;
  EXPECT_TRUE(add_function_start(map, 0x100, false, FoundBy::Prologue, std::nullopt));
  EXPECT_FALSE(add_function_start(map, 0x100, true, FoundBy::Vtable, "vt"));
  EXPECT_FALSE(map.at(0x100).thumb) << "only a symbol changes the mode";
  EXPECT_FALSE(add_function_start(map, 0x100, true, FoundBy::Symbol, "_f"));
  EXPECT_FALSE(add_function_start(map, 0x100, false, FoundBy::Prologue, "_g"));
  const FunctionEntry& entry = map.at(0x100);
  EXPECT_TRUE(entry.thumb);
  EXPECT_EQ(entry.name, "vt") << "the first name stays";
  // Sources keep the order in which they first appeared; the second Prologue find adds no second
  // entry.
  EXPECT_EQ(entry.sources, (std::vector<FoundBy>{FoundBy::Prologue, FoundBy::Vtable, FoundBy::Symbol}));
}

// Code and symbols, with the map and log that discovery should leave. The whole log is compared,
// so the number of passes matters too.
struct DiscoveryCase {
  std::string name;
  std::vector<Unit> code;
  std::vector<test::Symbol> symbols;
  // Expected starts as (offset, thumb), and the progress lines with the
  // text address replaced by T.
  std::vector<std::pair<uint32_t, bool>> starts;
  std::string out;
};

TEST(DiscoveryTest, EdgeCases) {
  const uint32_t t = text_addr();
  // In the veneer case the word 0x46C04778 is stored as BX PC and then a Thumb no-op, so offset 0
  // is expected as Thumb although its symbol says ARM, and offset 4, where BX PC lands, as ARM. In
  // the last case the B at 4 goes to 4 + 4 + 12 = 0x14, over the ARM prologue at 8, so that start
  // is dropped after pass 1. Each expected log ends with two passes that add nothing new.
  const std::vector<DiscoveryCase> cases = {
      {"an ARM prologue at the text start",
       {w(0xE92D40F0), w(0xE28D700C)},
       {},
       {{0, false}},
       "pass 1: 1 functions, 0 new\npass 2: 1 functions, 0 new\n"},
      {"an ARM prologue right after another push",
       {w(0xE1A00000), w(0xE92D0D00), w(0xE92D40F0), w(0xE28D700C)},
       {code_symbol("_first", 0, false)},
       {{0, false}},
       "pass 1: 1 functions, 0 new\npass 2: 1 functions, 0 new\n"},
      {"a Thumb prologue inside a named ARM function",
       {w(0xE1A00000), w(0xE1A00000), h(0xB580), h(0xAF00)},
       {code_symbol("_arm", 0, false)},
       {{0, false}},
       "pass 1: 1 functions, 0 new\npass 2: 1 functions, 0 new\n"},
      {"a Thumb prologue inside an unnamed ARM function",
       {w(0xE92D4080), w(0xE28D7000), h(0xB580), h(0xAF00)},
       {},
       {{0, false}, {8, true}},
       "pass 1: 2 functions, 0 new\npass 2: 2 functions, 0 new\n"},
      {"a Thumb-to-ARM veneer at a symbol",
       {w(0x46C04778), w(0xE59FC000), w(0xE59FF000), w(0), w(0)},
       {code_symbol("_veneer", 0, false)},
       {{0, true}, {4, false}},
       "pass 1: 2 functions, 0 new\npass 2: 2 functions, 0 new\n"},
      {"a code symbol past the end of __text is no start",
       {w(0xE92D40F0), w(0xE28D700C)},
       {code_symbol("_past", 0x10000, false), code_symbol("_far", 0x7FFFFF00, true)},
       {{0, false}},
       "pass 1: 1 functions, 0 new\npass 2: 1 functions, 0 new\n"},
      {"Thumb code running into an ARM start only a prologue made",
       {h(0xB580), h(0xAF00), h(0xE006), h(0xBF00), w(0xE92D4080), w(0xE28D7000), w(0xE1A00000)},
       {},
       {{0, true}},
       "pass 1: 2 functions, 0 new\n  T+0x8: not a function start (Thumb code runs through it)\n"
       "pass 2: 1 functions, 1 new\npass 3: 1 functions, 0 new\npass 4: 1 functions, 0 new\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MachoImage image = image_of(assemble(c.code), c.symbols);
    std::string out;
    std::string err;
    Discovery found = discover_functions(image, {out, err});
    std::vector<std::pair<uint32_t, bool>> starts;
    for (const auto& [addr, entry] : found.map) starts.emplace_back(addr - t, entry.thumb);
    EXPECT_EQ(starts, c.starts);
    std::string expected = c.out;
    // Rewrites T+0x8 into the real address as the log prints it. The colon marks the end of the
    // offset, so it must follow directly. The replacement holds no "T+", which is what ends the
    // loop.
    for (size_t at = expected.find("T+"); at != std::string::npos; at = expected.find("T+")) {
      size_t end = expected.find(':', at);
      uint32_t offset = uint32_t(std::stoul(expected.substr(at + 2, end - at - 2), nullptr, 16));
      expected.replace(at, end - at, fmt::format("{:#x}", t + offset));
    }
    EXPECT_EQ(out, expected);
  }
}

// BL stays in Thumb mode, so both calls claim Thumb code inside an ARM function. The target 0x14
// lies in the named _arm and gives no start; 0x24 lies in a function known just by its prologue
// and becomes a Thumb start of its own.
TEST(DiscoveryTest, CallTargetsByWhereTheyLand) {
  const uint32_t t = text_addr();
  // Thumb at 0: a BL into the named ARM function at 0x10 and one into the
  // unnamed ARM function at 0x20 (a prologue).
  std::vector<Unit> code = join({thumb_branch(t, t + 0x14, 0xD000), thumb_branch(t + 4, t + 0x24, 0xD000),
                                 {h(0x4770), h(0xBF00)}, {w(0xE1A00000), w(0xE1A00000), w(0xE12FFF1E), w(0), w(0)},
                                 {w(0xE92D4080), w(0xE28D7000), w(0xE1A00000), w(0xE8BD8080)}});
  MachoImage image = image_of(assemble(code), {code_symbol("_thumb", 0, true), code_symbol("_arm", 0x10, false)});
  std::string out;
  std::string err;
  Discovery found = discover_functions(image, {out, err});
  auto sources_at = [&](uint32_t offset) {
    auto it = found.map.find(t + offset);
    return it == found.map.end() ? std::vector<FoundBy>{} : it->second.sources;
  };
  EXPECT_EQ(sources_at(0x14), std::vector<FoundBy>{});
  EXPECT_EQ(sources_at(0x24), std::vector<FoundBy>{FoundBy::BlxTarget});
  EXPECT_TRUE(found.map.at(t + 0x24).thumb);
}

TEST(NamingTest, DemangleAndFamilies) {
  struct Case {
    std::optional<std::string> name;
    std::optional<std::string> demangled;
    std::string family;
  };
  // "_QB_Team" and "QB_PnlWdgt_Draw" both begin with QB_ once the underscore is gone, yet differ
  // in family, so that prefix alone does not decide. A leading underscore turns an Objective-C
  // method into "other". "__Zfoo" only looks mangled and yields no demangled name.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, "unnamed"},
      {"", std::nullopt, "other"},
      {"__ZN3FooC1Ev", "Foo::Foo()", "other"},
      {"_main", std::nullopt, "other"},
      {"__Zfoo", std::nullopt, "other"},
      {"_QB_Team", std::nullopt, "gm_match"},
      {"QB_PnlWdgt_Draw", std::nullopt, "gm_hud"},
      {"-[MoviePlayer play]", std::nullopt, "drop:objc"},
      {"+[Game shared]", std::nullopt, "objc_app"},
      {"_-[Game shared]", std::nullopt, "other"},
      {"__ZNSt6vectorIiE9push_backERKi", "std::vector<int>::push_back(int const&)", "lib:c++"},
      {"_inflateInit", std::nullopt, "lib:zlib"},
      {"SSL_new", std::nullopt, "lib:openssl"},
      {"OBfoo", std::nullopt, "other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.value_or("(none)"));
    std::optional<std::string> demangled = c.name ? demangle_name(*c.name) : std::nullopt;
    EXPECT_EQ(demangled, c.demangled);
    // The demangled text is classified if there is one, otherwise the raw name as it stands.
    EXPECT_EQ(classify_code_family(demangled ? demangled : c.name), c.family);
  }
}

// The block runs from the first lib:openssl record at 0x100 to the last at 0x400. The "other"
// between them joins the family, gm_hud keeps its own, and the unnamed records at 0 and 0x500 lie
// outside and stay.
TEST(NamingTest, OpensslBlockFill) {
  std::vector<FunctionRecord> records(5);
  const char* families[] = {"unnamed", "lib:openssl", "other", "gm_hud", "lib:openssl"};
  for (size_t i = 0; i < records.size(); ++i) {
    records[i].addr = uint32_t(0x100 * i);
    records[i].subsystem = families[i];
  }
  records.push_back({.addr = 0x500, .subsystem = "unnamed"});
  fill_family_block(records, "lib:openssl");
  std::vector<std::string> labels;
  for (const auto& r : records) labels.push_back(r.subsystem);
  EXPECT_EQ(labels, (std::vector<std::string>{"unnamed", "lib:openssl", "lib:openssl", "gm_hud", "lib:openssl",
                                              "unnamed"}));
}

}  // namespace
}  // namespace zuk
