// Edge cases of what the image's data says about its code: Objective-C
// method lists, vtables and typeinfo records, code pointers and the blobs of
// unnamed code, each on a few words laid out in memory by hand.

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "functions/code.h"
#include "functions/code_impl.h"
#include "functions/data.h"

namespace zuk {
namespace {

// With these values __data covers 0x8000 to 0x8FFF and the class list starts at 0x9000 without a
// gap. A reader that overruns __data can therefore meet readable bytes, and has to stop at the
// section's end by itself.
constexpr uint32_t T = 0x1000;
constexpr uint32_t D = 0x8000;
constexpr uint32_t D_SIZE = 0x1000;
constexpr uint32_t CLASSLIST = D + D_SIZE;
// Lies far above the end of the segment, so a read through this address has to fail.
constexpr uint32_t UNMAPPED = 0xFFFFFF00;

// One file-backed segment from T: __text, then __data at D, then the class
// list. Everything the readers see is in `bytes`.
class Memory {
 public:
  // The bytes start out as zeros and always reach up to CLASSLIST. `text_size` changes the size
  // given to __text, not the layout, so it must stay below D - T = 0x7000.
  explicit Memory(uint32_t text_size = 0x400, uint32_t classlist_words = 0)
      : bytes_(CLASSLIST + 4 * classlist_words - T), text_size_(text_size), classlist_words_(classlist_words) {}

  // Stores the word little-endian. at() throws for an address outside the buffer; one below T
  // wraps to a huge index and throws too, so a mistake in a table can't write elsewhere.
  Memory& word(uint32_t addr, uint32_t value) {
    for (int k = 0; k < 4; ++k) bytes_.at(addr - T + k) = uint8_t(value >> (8 * k));
    return *this;
  }
  Memory& words(uint32_t addr, const std::vector<uint32_t>& values) {
    for (size_t i = 0; i < values.size(); ++i) word(addr + 4 * uint32_t(i), values[i]);
    return *this;
  }
  Memory& halves(uint32_t addr, const std::vector<uint16_t>& values) {
    for (size_t i = 0; i < values.size(); ++i) {
      bytes_.at(addr - T + 2 * i) = uint8_t(values[i]);
      bytes_.at(addr - T + 2 * i + 1) = uint8_t(values[i] >> 8);
    }
    return *this;
  }
  Memory& text(uint32_t addr, const std::string& s) {
    // The loop runs one step past the last character to write the terminating zero, so a string
    // put over older bytes still ends.
    for (size_t i = 0; i <= s.size(); ++i) bytes_.at(addr - T + i) = i < s.size() ? uint8_t(s[i]) : 0;
    return *this;
  }

  // Copies the bytes, so one Memory can serve several images with different symbols, as
  // `hierarchy` does below. The segment's bytes begin at the front of `data`, so address a is
  // found at index a - T.
  MachoImage image(std::vector<ImageSymbol> data_symbols = {}, std::map<uint32_t, std::string> bound = {},
                   std::vector<ImageSymbol> code_symbols = {}) const {
    MachoImage image;
    image.data = bytes_;
    image.segments = {{T, uint32_t(bytes_.size()), 0, uint32_t(bytes_.size())}};
    image.sections = {{"__TEXT", "__text", T, text_size_, 0x80000400}, {"__DATA", "__data", D, D_SIZE, 0}};
    // Without class list words the section is left out altogether, which is what the "no class
    // list" case needs.
    if (classlist_words_ > 0) image.sections.push_back({"__DATA", "__objc_classlist", CLASSLIST, 4 * classlist_words_, 0});
    image.text_addr = T;
    image.text_size = text_size_;
    image.data_symbols = std::move(data_symbols);
    image.bound_names = std::move(bound);
    image.code_symbols = std::move(code_symbols);
    return image;
  }

 private:
  std::vector<uint8_t> bytes_;
  uint32_t text_size_;
  uint32_t classlist_words_;
};

// A class at `cls` with its read-only data at cls + 0x20 and its name at
// cls + 0x40; `methods` is the method list address or 0.
void put_class(Memory& m, uint32_t cls, uint32_t isa, const std::string& name, uint32_t methods) {
  // The two low bits of the data pointer are set on purpose: for a class at 0x8000 the word is
  // 0x8023, and a reader has to clear them to get to 0x8020.
  m.word(cls, isa).word(cls + 16, (cls + 0x20) | 3);
  m.word(cls + 0x20 + 16, cls + 0x40).word(cls + 0x20 + 20, methods).text(cls + 0x40, name);
}

// Both are stored as raw words: `selector` is the address of the name's text, and bit 0 of `imp`
// marks Thumb code.
struct Method {
  uint32_t selector;
  uint32_t imp;
};

// The entry size shares its word with two low flag bits, so 15 and 12 both mean entries of 12
// bytes. The selector is at +0 and the implementation at +8; the word between stays 0. `count` is
// given apart from `methods` so that a list can claim more entries than it has.
void put_methods(Memory& m, uint32_t list, uint32_t entry_word, uint32_t count, const std::vector<Method>& methods) {
  m.word(list, entry_word).word(list + 4, count);
  uint32_t entry_size = entry_word & ~3u;
  for (size_t i = 0; i < methods.size(); ++i) {
    m.word(list + 8 + uint32_t(i) * entry_size, methods[i].selector);
    m.word(list + 8 + uint32_t(i) * entry_size + 8, methods[i].imp);
  }
}

struct ObjcCase {
  std::string name;
  Memory memory;
  std::vector<ObjcMethodRecord> methods;
  uint32_t class_count;
};

TEST(DataSourcesTest, ObjcMethodLists) {
  // Selectors at D + 0x800...
  auto selectors = [](Memory& m) { m.text(D + 0x800, "tick").text(D + 0x810, "make").text(D + 0x820, "draw"); };
  // Builds a class at D whose isa leads to its metaclass at D + 0x100. Methods listed there are
  // the ones expected with "+". Further class list words stay 0, but they count as classes all the
  // same.
  auto game = [&](uint32_t instance_list, uint32_t class_list, uint32_t classlist_words = 1) {
    Memory m(0x400, classlist_words);
    selectors(m);
    m.word(CLASSLIST, D);
    put_class(m, D, D + 0x100, "Game", instance_list);
    put_class(m, D + 0x100, D + 0x100, "Game", class_list);
    return m;
  };
  std::vector<ObjcCase> cases;
  {
    Memory m = game(D + 0x200, D + 0x300);
    // The Thumb bit of the stored implementation is the mode; equal
    // implementations keep their reading order.
    put_methods(m, D + 0x200, 15, 2, {{D + 0x800, 0x1235}, {D + 0x820, 0x1100}});
    // Shares the address 0x1100 with "draw" of the instance list. The instance list is read first,
    // so "-[Game draw]" has to come before "+[Game make]", and "tick", though read before both,
    // sorts last.
    put_methods(m, D + 0x300, 12, 1, {{D + 0x810, 0x1100}});
    cases.push_back({"instance and class methods, sorted by imp", m,
                     {{"-[Game draw]", 0x1100, false}, {"+[Game make]", 0x1100, false}, {"-[Game tick]", 0x1234, true}},
                     1});
  }
  {
    Memory m = game(0, D + 0x300);
    put_methods(m, D + 0x300, 12, 1, {{D + 0x810, 0x1101}});
    cases.push_back({"no instance methods, the metaclass is still read", m, {{"+[Game make]", 0x1100, true}}, 1});
  }
  {
    Memory m = game(D + 0x200, 0);
    // The third entry has a valid implementation, so only its selector can stop the reader; the
    // two entries before it must be kept.
    put_methods(m, D + 0x200, 12, 3, {{D + 0x800, 0x1000}, {D + 0x820, 0x1010}, {UNMAPPED, 0x1020}});
    cases.push_back({"an unreadable third selector ends the list", m,
                     {{"-[Game tick]", 0x1000, false}, {"-[Game draw]", 0x1010, false}}, 1});
  }
  {
    Memory m = game(D + 0x200, 0);
    // With a step of 0 all of the claimed entries would lie on the same address, and the one valid
    // entry there would be read over and over.
    put_methods(m, D + 0x200, 0, 0x7FFFFFFF, {{D + 0x800, 0x1000}});
    cases.push_back({"entry size 0 is no list", m, {}, 1});
  }
  {
    // The list lies at the end of __data, the readable class list right
    // after it; the count claims 4 G entries.
    Memory m = game(D + D_SIZE - 8 - 24, 0, 8);
    // The list starts at 0x8FE0: 8 bytes of header and two entries of 12 end exactly at 0x9000. A
    // third entry would come out of the class list, so failing reads can't be relied on to stop
    // the loop. The claimed count times 12 doesn't fit in 32 bits either.
    put_methods(m, D + D_SIZE - 8 - 24, 12, 0xFFFFFFFF, {{D + 0x800, 0x1000}, {D + 0x820, 0x1010}});
    cases.push_back({"a count past the section ends at the section", m,
                     {{"-[Game tick]", 0x1000, false}, {"-[Game draw]", 0x1010, false}}, 8});
  }
  {
    Memory m(0x400, 2);
    m.words(CLASSLIST, {UNMAPPED, 0});
    cases.push_back({"class pointers that lead nowhere still count", m, {}, 2});
  }
  cases.push_back({"no class list", Memory(), {}, 0});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ObjcMethods found = collect_objc_methods(c.memory.image());
    EXPECT_EQ(found.methods, c.methods);
    EXPECT_EQ(found.class_count, c.class_count);
  }
}

// symbols[0] is the table under test; later symbols only mark where it ends. A group is written as
// its slots, its offset-to-top and the address of its first slot.
struct VtableCase {
  std::string name;
  Memory memory;
  std::vector<ImageSymbol> symbols;
  std::vector<VtableGroup> groups;
};

TEST(DataSourcesTest, VtableGroups) {
  const ImageSymbol vtable{"__ZTV3Foo", D, false};
  auto with = [](std::vector<uint32_t> words) {
    Memory m;
    m.words(D, words);
    return m;
  };
  // Two header words and 300 slots make 1208 bytes. Reading stops at 1024 bytes, or 256 words, and
  // without the header 254 slots remain.
  std::vector<uint32_t> long_table = {0, D + 0x900};
  for (int i = 0; i < 300; ++i) long_table.push_back(T + 0x11);
  // A group starts with the offset-to-top and the typeinfo pointer, so the slots of the first one
  // are at D + 8. In the row with -8 that word is the sixth, at D + 20, which puts the second
  // group's slots at D + 28. Its trailing 0 is the last word before the symbol at D + 36 and still
  // counts as a slot.
  std::vector<VtableCase> cases = {
      {"the next symbol 12 bytes on limits the table",
       with({0, D + 0x900, T + 0x11, T + 0x21}),
       {vtable, {"_next", D + 12, false}},
       {{{T + 0x11}, 0, D + 8}}},
      {"the last symbol's table is read for 1024 bytes",
       with(long_table),
       {vtable},
       {{std::vector<uint32_t>(254, T + 0x11), 0, D + 8}}},
      {"a first slot outside __text: an empty group ends the table",
       with({0, D + 0x900, D + 0x40, T + 0x10}),
       {vtable},
       {{{}, 0, D + 8}}},
      {"zeros followed by zeros or code are slots; offset-to-top -8 starts a group",
       with({0, D + 0x900, 0, 0, T + 0x20, 0xFFFFFFF8, D + 0x900, T + 0x31, 0}),
       {vtable, {"_next", D + 36, false}},
       {{{0, 0, T + 0x20}, 0, D + 8}, {{T + 0x31, 0}, -8, D + 28}}},
      {"an unreadable table has no groups", with({}), {{"__ZTV3Bad", UNMAPPED, false}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto vtables = collect_vtables(c.memory.image(c.symbols));
    // Even a table that can't be read has to give an entry, with no groups in it; the lines below
    // index the first one.
    ASSERT_FALSE(vtables.empty());
    EXPECT_EQ(vtables[0].groups, c.groups);
    EXPECT_EQ(vtables[0].addr, c.symbols[0].addr);
  }
}

// The class name comes from demangling the symbol. A symbol that doesn't demangle is kept whole,
// prefix included, so the name isn't left empty.
TEST(DataSourcesTest, ClassAndVtableNames) {
  struct Case {
    std::string symbol;
    std::string vtable_class;
  };
  const std::vector<Case> cases = {
      {"__ZTV3Foo", "Foo"},
      {"__ZTVN4game5ShapeE", "game::Shape"},
      {"__ZTVnot_mangled", "__ZTVnot_mangled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbol);
    auto vtables = collect_vtables(Memory().image({{c.symbol, D, false}}));
    ASSERT_EQ(vtables.size(), 1u);
    EXPECT_EQ(vtables[0].class_name, c.vtable_class);
  }
}

// `bound` maps the address of a word to the symbol the loader would put there; the word in memory
// may stay 0.
struct ClassCase {
  std::string name;
  Memory memory;
  std::vector<ImageSymbol> symbols;
  std::map<uint32_t, std::string> bound;
  // name, kind, bases, vtable
  std::vector<std::tuple<std::string, ClassKind, std::vector<std::string>, std::optional<uint32_t>>> classes;
};

TEST(DataSourcesTest, ClassesFromTypeinfo) {
  const std::string root_vt = "__ZTVN10__cxxabiv117__class_type_infoE";
  const std::string si_vt = "__ZTVN10__cxxabiv120__si_class_type_infoE";
  const std::string vmi_vt = "__ZTVN10__cxxabiv121__vmi_class_type_infoE";
  Memory hierarchy;
  // Base at D, Derived at D + 0x10 (base pointer at +8), Both at D + 0x20
  // with a base bound to another image, Base, and an unnamed one.
  hierarchy.word(D + 0x18, D).words(D + 0x2C, {3, 0, 0, D, 0x2, UNMAPPED, 0});
  std::vector<ImageSymbol> symbols = {{"__ZTI4Base", D, false},
                                      {"__ZTI7Derived", D + 0x10, false},
                                      {"__ZTI4Both", D + 0x20, false},
                                      {"__ZTV7Derived", D + 0x100, false}};
  std::map<uint32_t, std::string> bound = {
      {D, root_vt}, {D + 0x10, si_vt}, {D + 0x20, vmi_vt}, {D + 0x30, "__ZTI8External"}};

  Memory wide;
  // The count is at +12 and the 100 pairs of 8 bytes end at D + 0x330, well before Base at D +
  // 0x900. All of them can be read, so the stop at 64 comes from the reader's limit and not from
  // bad memory.
  wide.word(D + 12, 100);
  for (uint32_t i = 0; i < 100; ++i) wide.word(D + 16 + 8 * i, D + 0x900);
  std::vector<std::string> capped(64, "Base");

  // The kind follows from the name bound to the first word of the typeinfo record. That is why the
  // same memory gives no classes without bindings, and why a fitting name at D + 4 doesn't help.
  std::vector<ClassCase> cases = {
      {"root, single and multiple bases, with and without a vtable",
       hierarchy,
       symbols,
       bound,
       {{"Base", ClassKind::Root, {}, std::nullopt},
        {"Derived", ClassKind::Single, {"Base"}, D + 0x100},
        {"Both", ClassKind::Multiple, {"External", "Base"}, std::nullopt}}},
      {"no bound names: no classes", hierarchy, symbols, {}, {}},
      {"a first word bound to something else is no class",
       hierarchy,
       {{"__ZTI4Base", D, false}},
       {{D, "__ZTVN10__cxxabiv119__pointer_type_infoE"}, {D + 4, root_vt}},
       {}},
      {"a base count of 100 reads 64 bases",
       wide,
       {{"__ZTI4Wide", D, false}, {"__ZTI4Base", D + 0x900, false}},
       {{D, vmi_vt}, {D + 0x900, root_vt}},
       {{"Wide", ClassKind::Multiple, capped, std::nullopt}, {"Base", ClassKind::Root, {}, std::nullopt}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MachoImage image = c.memory.image(c.symbols, c.bound);
    // The vtables are collected first because a class takes its table from them. Derived is
    // expected with D + 0x100, the address of the table's symbol and not that of its first slot.
    auto classes = collect_cxx_classes(image, collect_vtables(image));
    ASSERT_EQ(classes.size(), c.classes.size());
    for (size_t i = 0; i < classes.size(); ++i) {
      const auto& [name, kind, bases, vtable] = c.classes[i];
      EXPECT_EQ(classes[i].name, name);
      EXPECT_EQ(classes[i].kind, kind);
      EXPECT_EQ(classes[i].bases, bases);
      EXPECT_EQ(classes[i].vtable, vtable);
    }
  }
}

TEST(DataSourcesTest, DataWordsIntoText) {
  Memory m;
  // __text ends before T + 0x400, so the second and third words just miss it on either side. T +
  // 0x3FF is its last byte: bit 0 is taken off as the Thumb mark, which leaves T + 0x3FE.
  m.words(D, {0x1235, T - 4, T + 0x400, T + 0x3FF, 0});
  MachoImage image = m.image();
  // Pointer and stub slots, code and C strings hold no code pointers; nor does
  // a section named as selector names.
  image.sections.push_back({"__DATA", "__la_symbol_ptr", D, 4, 7});
  image.sections.push_back({"__DATA", "__nl_symbol_ptr", D, 4, 6});
  image.sections.push_back({"__TEXT", "__cstring", D, 4, 2});
  image.sections.push_back({"__TEXT", "__objc_methname", D, 4, 0});
  image.sections.push_back({"__TEXT", "__code", D, 4, 0x80000000});
  // A section that starts off a word boundary is read from the next one.
  image.sections.push_back({"__DATA", "__odd", D + 9, 8, 0});
  auto pointers = find_data_code_pointers(image);
  ASSERT_EQ(pointers.size(), 3u);
  EXPECT_EQ(pointers[0].from, CodePointerSource::Data);
  EXPECT_EQ(pointers[0].at, D);
  EXPECT_EQ(pointers[0].target, 0x1234u);
  EXPECT_TRUE(pointers[0].thumb);
  EXPECT_EQ(pointers[1].at, D + 12);
  EXPECT_EQ(pointers[1].target, T + 0x3FE);
  EXPECT_EQ(pointers[2].at, D + 12) << "the odd section's one whole word";
}

// `ends_before` is the answer expected of arm_code_ends_before and `literal_starts` that of
// arm_literal_target_starts_function. The second is the stricter check: no row has it true with
// the first one false.
struct SplitCase {
  std::string name;
  std::vector<uint32_t> code;
  // Offsets from T.
  uint32_t target;
  bool thumb;
  bool ends_before;
  bool literal_starts;
};

TEST(DataSourcesTest, ArmSplitChecks) {
  const uint32_t NOP = 0xE1A00000;
  const uint32_t BX_LR = 0xE12FFF1E;
  const uint32_t B = 0xEA000010;
  // Jumps to its own address + 8 + 4 * Rm, so the table's first entry is two words on. B words
  // behind it are table entries, and a B there doesn't end the code as it does elsewhere.
  const uint32_t ADD_PC = 0xE08FF100;
  // In the pool rows the load at T reads from T + 8, because PC is 8 ahead in ARM code. The word
  // at 8 is therefore data, and the search backwards from 12 has to step over it to find the
  // return at 4. In the branch row, the word at 12 jumps three words back from 12 + 8, which is 8:
  // the target is a label inside the function, not a new start.
  const std::vector<SplitCase> cases = {
      {"after BX LR", {NOP, BX_LR, 0xE3A00001, BX_LR}, 8, false, true, true},
      {"a Thumb pointer", {NOP, BX_LR, 0xE3A00001, BX_LR}, 8, true, false, false},
      {"after a literal pool behind POP {..., PC}", {0xE59F0000, 0xE8BD8010, 0x12345678, 0xE3A00001}, 12, false, true,
       true},
      {"on the literal word itself", {0xE59F0000, 0xE8BD8010, 0x12345678, 0xE3A00001}, 8, false, false, false},
      {"a VFP literal behind BX LR", {0xED9F0A00, BX_LR, 0x3F800000, 0xE3A00001}, 12, false, true, true},
      {"a conditional word at the target", {NOP, BX_LR, 0x03A00001, BX_LR}, 8, false, false, false},
      {"the word before does not end the code", {NOP, NOP, 0xE3A00001, BX_LR}, 8, false, false, false},
      {"a no-operation after BX LR", {NOP, BX_LR, NOP, BX_LR}, 8, false, true, false},
      {"after a B only", {NOP, B, 0xE3A00001, BX_LR}, 8, false, true, false},
      {"a label a branch reaches", {NOP, BX_LR, 0xE3A00001, 0x0AFFFFFD}, 8, false, true, false},
      {"inside the branch table of ADD PC, PC, Rm, LSL #2", {ADD_PC, B, B, B}, 12, false, false, false},
      {"a run of B words after other code", {NOP, B, B, B}, 12, false, true, false},
      {"B words down to the function start", {B, B, B, B}, 8, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Memory m;
    m.words(T, c.code);
    MachoImage image = m.image();
    // The literal check also gets the end of the code, which bounds the search for branches that
    // reach the target.
    uint32_t end = T + 4 * uint32_t(c.code.size());
    EXPECT_EQ(arm_code_ends_before(image, T, T + c.target, c.thumb), c.ends_before);
    EXPECT_EQ(arm_literal_target_starts_function(image, T, end, T + c.target, c.thumb), c.literal_starts);
  }
}

// The two target lists hold addresses that the code itself already uses, as switch cases or
// through pc-relative sums. A row that names the pointer's target in one of them expects a
// refusal.
struct PointerRuleCase {
  std::string name;
  std::vector<uint32_t> code;
  // Known starts (offset, thumb); the code runs to T + 0x40.
  std::vector<std::pair<uint32_t, bool>> starts;
  CodePointer pointer;
  std::vector<uint32_t> case_targets;
  std::vector<uint32_t> pic_targets;
  bool accepted;
};

// What counts as proof depends on the pointer's source. The same target after BX LR is accepted
// from data and from a literal, but refused from a vtable slot and from an ARM pc-relative
// address.
TEST(DataSourcesTest, CodePointerDiscoveryRule) {
  using enum CodePointerSource;
  const uint32_t NOP = 0xE1A00000;
  const uint32_t BX_LR = 0xE12FFF1E;
  const uint32_t B = 0xEA000010;
  const uint32_t PUSH = 0xE92D4010;
  // The BX LR at offset 8 ends the first function, so offset 12 is a possible start although it
  // has no push.
  const std::vector<uint32_t> arm_pair = {PUSH, NOP, BX_LR, 0xE3A00001, BX_LR};
  const std::vector<uint32_t> table = {0xE08FF100, B, B, B};
  // Stored little-endian, the low half 0x4770 comes first at T, and the ADDS is at T + 2, the
  // address the Thumb row points to.
  const uint32_t thumb_after_bx = 0x1C004770;  // BX LR, then ADDS
  const std::vector<PointerRuleCase> cases = {
      {"data after BX LR inside an ARM function", arm_pair, {{0, false}}, {Data, D, T + 12, false}, {}, {}, true},
      {"data into a branch table", table, {{0, false}}, {Data, D, T + 12, false}, {}, {}, false},
      {"data with bit 0 into an ARM function", {NOP, BX_LR, PUSH, BX_LR}, {{0, false}}, {Data, D, T + 8, true}, {},
       {}, false},
      {"data to a push after the end, outside every function", {BX_LR, PUSH}, {{0x20, false}},
       {Data, D, T + 4, false}, {}, {}, true},
      {"data to a switch case", arm_pair, {{0, false}}, {Data, D, T + 12, false}, {T + 12}, {}, false},
      {"data to a start", arm_pair, {{0, false}, {12, false}}, {Data, D, T + 12, false}, {}, {}, false},
      {"a literal after BX LR", arm_pair, {{0, false}}, {Literal, 0, T + 12, false}, {}, {}, true},
      {"a literal that a pc-relative address also reaches", arm_pair, {{0, false}}, {Literal, 0, T + 12, false},
       {}, {T + 12}, false},
      {"a Thumb pc-relative address after BX LR", {thumb_after_bx}, {{0, true}}, {Pic, T, T + 2, true}, {}, {}, true},
      {"an ARM pc-relative address", arm_pair, {{0, false}}, {Pic, T, T + 12, false}, {}, {}, false},
      {"a vtable slot adds nothing here", arm_pair, {{0, false}}, {Vtable, D, T + 12, false}, {}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Memory m;
    m.words(T, c.code);
    MachoImage image = m.image();
    FunctionMap map;
    for (auto [offset, thumb] : c.starts) add_function_start(map, T + offset, thumb, FoundBy::Prologue, std::nullopt);
    // The ranges are derived from the map, so all the starts have to be added before this call.
    auto ranges = collect_scan_ranges(map, T + 0x40);
    auto starts = code_pointer_starts(image, {c.pointer}, PassFacts{map, ranges, c.case_targets, c.pic_targets});
    // One pointer goes in, so the answer is one start or none. The ASSERT also protects the access
    // to starts[0].
    ASSERT_EQ(starts.size(), c.accepted ? 1u : 0u);
    if (c.accepted) {
      EXPECT_EQ(starts[0].address, c.pointer.target);
      EXPECT_EQ(starts[0].thumb, c.pointer.thumb);
    }
  }
}

TEST(DataSourcesTest, DataPointerBecomesAStartDuringDiscovery) {
  Memory m;
  // The second function starts with a MOV at T + 12 and has no push to give it away, so the word
  // at D is what has to reveal it. Hence the exact match on the single source CodePointer below.
  m.words(T, {0xE92D4080, 0xE28D7000, 0xE8BD8080, 0xE3A00001, 0xE12FFF1E}).word(D, T + 12);
  std::string out;
  std::string err;
  Discovery found = discover_functions(m.image(), {out, err});
  ASSERT_TRUE(found.map.contains(T + 12));
  EXPECT_EQ(found.map.at(T + 12).sources, std::vector<FoundBy>{FoundBy::CodePointer});
  EXPECT_FALSE(found.map.at(T + 12).thumb);
  // Pins the moment as well as the result: the pointer's start is the one new function of pass 1,
  // and the later passes find nothing more.
  EXPECT_EQ(out, "pass 1: 2 functions, 1 new\npass 2: 2 functions, 0 new\npass 3: 2 functions, 0 new\n");
}

struct BlobCase {
  std::string name;
  Memory memory;
  std::vector<ImageSymbol> code_symbols;
  // (offset, thumb, sources)
  std::vector<std::tuple<uint32_t, bool, std::vector<FoundBy>>> starts;
  // Pairs of limit and end, as offsets from T like the starts.
  std::vector<std::pair<uint32_t, uint32_t>> excluded;
};

TEST(DataSourcesTest, BlobScans) {
  using enum FoundBy;
  const ImageSymbol blob{"_g_s3e_code", T, true};
  const uint16_t FILL = 0x1C00;  // ADDS R0, R0, #0: no end, push or lead-in
  auto thumb_code = [&](std::vector<std::pair<uint32_t, std::vector<uint16_t>>> parts, uint32_t size = 0x100) {
    Memory m;
    // Covers the first `size` bytes with harmless code before the parts go on top. Left as zeros,
    // the gaps could count as the end of a function and make more addresses plausible.
    m.halves(T, std::vector<uint16_t>(size / 2, FILL));
    for (const auto& [offset, halves] : parts) m.halves(T + offset, halves);
    return m;
  };
  // A at 0x80 (push after BX LR), X at 0x8a (nothing before it ends), B at
  // 0x90 (after BX LR), Z at 0xa0 (push); then the table {A, X, B}.
  auto pointer_table = [&](uint32_t first) {
    Memory m = thumb_code({{0x7E, {0x4770, 0xB510}},
                           {0x86, {0xBD10}},
                           {0x8E, {0x4770}},
                           {0x94, {0xBD10}},
                           {0x9E, {0x4770, 0xB510}},
                           {0xA4, {0xBD10}}});
    // X has no function end before it, so it's accepted only for lying between two known starts. A
    // is known from its push and B from the BX LR before it. When the first word is D + 1 instead,
    // X loses its lower neighbour and is missing from the result, while B stays. The zeros fill
    // the rest up to 0x100.
    m.words(T + 0xA8, {first, T + 0x8B, T + 0x91}).words(T + 0xB4, std::vector<uint32_t>(19, 0));
    return m;
  };
  // __text is enlarged so that both tables fit: from 0x40 on, 0x1000 words end at 0x4040, below
  // 0x4100. The longer table is thus refused for its length and not for leaving the section.
  Memory offsets_ok(0x4100);
  Memory offsets_big(0x4100);
  for (Memory* m : {&offsets_ok, &offsets_big}) {
    uint32_t words = m == &offsets_ok ? 0xFFF : 0x1000;
    // LDR R4, [PC, #4]; ADD R4, PC; LDR R5, [PC, #4]; ADD R5, PC at T + 4.
    m->halves(T + 4, {0x4C01, 0x447C, 0x4D01, 0x447D});
    // In Thumb code PC is 4 ahead. The ADD at T + 6 adds T + 10, which is (T + 4) + 6, so taking
    // that off makes R4 the table's start, T + 0x40. The second ADD, at T + 10, adds (T + 4) + 10
    // and makes R5 the table's end.
    m->word(T + 12, (T + 0x40) - (T + 4) - 6).word(T + 16, (T + 0x40 + 4 * words) - (T + 4) - 10);
    // Offsets that lead out of the blob, then one to T + 0x21.
    for (uint32_t i = 0; i + 1 < words; ++i) m->word(T + 0x40 + 4 * i, 0x40000000);
    uint32_t last = T + 0x40 + 4 * (words - 1);
    // Each entry is relative to its own address, so this one leads to T + 0x21: Thumb code at
    // offset 0x20. Being the last word, it's found only if the table is read to its end.
    m->word(last, T + 0x21 - last);
  }
  // In the MOVS row the BX LR is at 6, the MOVS at 8 and the push at 0xA, and the start has to be
  // 8. In the pool row the POP is at 4 and a filler at 6; three words from 8 to 0x13 follow, so
  // the push is at 0x14.
  std::vector<BlobCase> cases = {
      {"no blob symbol", thumb_code({}), {}, {}, {}},
      {"MOVS before a push right after BX LR starts the function",
       thumb_code({{0, {0xB510, 0x2000, 0xBD10, 0x4770, 0x2001, 0xB510, 0x2002, 0xBD10}}}),
       {blob},
       {{0, true, {Symbol}}, {8, true, {Prologue}}},
       {{8, 0x400}}},
      {"a 4-aligned push after a 3-word literal pool behind POP",
       thumb_code({{0, {0xB510, 0x2000, 0xBD10, FILL, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0xB510, 0x2001,
                        0xBD10}}}),
       {blob},
       {{0, true, {Symbol}}, {0x14, true, {Prologue}}},
       {{0x14, 0x400}}},
      {"a pointer between two known starts, once its neighbour is known",
       pointer_table(T + 0x81),
       {blob},
       {{0, true, {Symbol}},
        {0x80, true, {Prologue}},
        {0x8a, true, {CodePointer}},
        {0x90, true, {CodePointer}},
        {0xA0, true, {Prologue}}},
       {{0xA0, 0x400}}},
      {"the same table with an unknown first neighbour",
       pointer_table(D + 1),
       {blob},
       {{0, true, {Symbol}}, {0x80, true, {Prologue}}, {0x90, true, {CodePointer}}, {0xA0, true, {Prologue}}},
       {{0xA0, 0x400}}},
      {"a blob above the last prologue start: everything from it is excluded",
       [] {
         // A plain ARM function at T, with the blob's symbol 0x40 bytes above it. The symbol
         // becomes a start of its own, yet the excluded part begins at offset 0, the last start
         // found by its prologue.
         Memory m;
         m.words(T, {0xE92D4080, 0xE28D7000, 0xE8BD8080});
         return m;
       }(),
       {{"_g_s3e_code", T + 0x40, false}},
       {{0, false, {Prologue}}, {0x40, false, {Symbol}}},
       {{0, 0x400}}},
      {"an offset table of 0xfff words", offsets_ok, {blob}, {{0, true, {Symbol}}, {0x20, true, {CodePointer}}},
       {{0x4100, 0x4100}}},
      {"an offset table of 0x1000 words is too long", offsets_big, {blob}, {{0, true, {Symbol}}}, {{0x4100, 0x4100}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    std::string err;
    Discovery found = discover_functions(c.memory.image({}, {}, c.code_symbols), {out, err});
    std::vector<std::tuple<uint32_t, bool, std::vector<FoundBy>>> starts;
    for (const auto& [addr, entry] : found.map) starts.emplace_back(addr - T, entry.thumb, entry.sources);
    EXPECT_EQ(starts, c.starts);
    std::vector<std::pair<uint32_t, uint32_t>> excluded;
    // In these rows the excluded part runs from the last prologue start to the end of __text, such
    // as 8 to 0x400. With a blob but no prologue start both numbers are the end, 0x4100, and the
    // range is empty.
    for (const auto& r : found.excluded) excluded.emplace_back(r.limit - T, r.end - T);
    EXPECT_EQ(excluded, c.excluded);
  }
}

TEST(DataSourcesTest, PlausibleThumbStarts) {
  struct Case {
    std::string name;
    std::vector<std::pair<uint32_t, std::vector<uint16_t>>> code;
    uint32_t t;
    bool plausible;
  };
  // The pool rows both test 0x44. A POP at 6 ends at 8, and 0x44 - 8 is 60 bytes or 15 words. A
  // POP at 0 ends at 2, the pool starts at the next word boundary, 4, and 64 bytes make 16 words,
  // one too many. After an ARM return the same 64 bytes are accepted.
  const std::vector<Case> cases = {
      {"after BX LR", {{0x40, {0x4770}}}, 0x42, true},
      {"at a 32-bit push", {{0x42, {0xE92D}}}, 0x42, true},
      {"after a zero halfword", {{0x40, {0}}}, 0x42, true},
      {"unaligned after other code", {}, 0x42, false},
      {"after a literal pool of 15 words behind POP", {{0x06, {0xBD10}}}, 0x44, true},
      {"a pool of 16 words is too long", {{0x00, {0xBD10}}}, 0x44, false},
      {"64 bytes after an ARM return", {{0x00, {0xFF1E, 0xE12F}}}, 0x44, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Memory m;
    // Lays 0x100 bytes of filler first, because a zero halfword before the address is enough to
    // make it plausible, and the "other code" row would then fail.
    m.halves(T, std::vector<uint16_t>(0x80, 0x1C00));
    for (const auto& [offset, halves] : c.code) m.halves(T + offset, halves);
    EXPECT_EQ(plausible_thumb_start(m.image(), T + c.t), c.plausible);
  }
}

}  // namespace
}  // namespace zuk
