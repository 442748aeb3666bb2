/*
 * Builds blueprints of two Mach-O images for tests: a small executable, and a dylib with stubs,
 * import pointers, rebased words, symbols and exports. Each lists its segments first and asks
 * layout_image for addresses, which then go into the symbols and, for the dylib, into section
 * contents and dyld tables. The offset arrays are shared by the code that writes the dylib's
 * pointers and the code that lists its fixups, which keeps the two in step. Segment indexes,
 * section ordinals and symbol indexes are plain numbers, so reordering any of these means updating
 * each place that uses them.
 */
#include "support/image_fixtures.h"

namespace zuk::test {

namespace {

constexpr uint32_t CODE_FLAGS = S_ATTR_PURE_INSTRUCTIONS | S_ATTR_SOME_INSTRUCTIONS;
constexpr uint32_t RX = VM_PROT_READ | VM_PROT_EXECUTE;
constexpr uint32_t RW = VM_PROT_READ | VM_PROT_WRITE;

// Stores the low byte first: 0x11223344 becomes 44 33 22 11. The vector must already reach offset
// + 4, as it isn't grown here.
void put_word(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value) {
  for (int k = 0; k < 4; ++k) bytes[offset + k] = uint8_t(value >> (8 * k));
}

// Words that no fixup touches: recognisable, and different per position.
std::vector<uint8_t> pattern(uint32_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  // Seed 4 at offset 0x10 gives 0xA5040010. Offsets have to stay below 0x10000 or they run into
  // the seed's bits; a tail shorter than four bytes stays zero.
  for (uint32_t off = 0; off + 4 <= size; off += 4) put_word(bytes, off, 0xA5000000u | (seed << 16) | off);
  return bytes;
}

Section section(const char* name, uint32_t flags, std::vector<uint8_t> content) {
  Section s;
  s.sectname = name;
  s.flags = flags;
  s.content = std::move(content);
  return s;
}

Segment segment(const char* name, uint32_t prot, std::vector<Section> sections) {
  Segment s;
  s.name = name;
  s.maxprot = prot;
  s.initprot = prot;
  s.sections = std::move(sections);
  return s;
}

Symbol symbol(const char* name, uint8_t type, uint8_t sect, uint32_t value, uint16_t desc = 0) {
  return Symbol{.name = name, .type = type, .sect = sect, .desc = desc, .value = value};
}

// Offsets inside their sections of the words library_blueprint rebases: in
// __la_symbol_ptr and __data (segment 1) and in __const (segment 2).
constexpr uint32_t CONST_POINTERS[] = {0x0, 0x8};
// These two words fill the 8-byte section.
constexpr uint32_t LAZY_POINTERS[] = {0x0, 0x4};
// Pairs one to one with targets in library_blueprint, so both lists must keep the same length and
// order. 0x3C is the last word of the 0x40-byte section.
constexpr uint32_t DATA_POINTERS[] = {0x0, 0x4, 0x10, 0x24, 0x3C};

}  // namespace

std::vector<uint8_t> sample_code() {
  // push {r7, lr}; add r7, sp, #0; mov r0, #1; add r0, r0, #2; ...; pop {r7, pc}
  const uint32_t words[] = {0xE92D4080, 0xE28D7000, 0xE3A00001, 0xE2800002, 0xE1A01000, 0xE0810000,
                            0xE3500003, 0x03A00000, 0x13A00001, 0xE1A02001, 0xE0822002, 0xE2422001,
                            0xE1A00002, 0xE3A01000, 0xE1A00000, 0xE8BD8080};
  // Sixteen words make 0x40 bytes. library_blueprint points as far as 0x21 into this code, so it
  // must stay longer than that.
  std::vector<uint8_t> code(sizeof words);
  for (size_t i = 0; i < std::size(words); ++i) put_word(code, uint32_t(i * 4), words[i]);
  return code;
}

ImageBlueprint game_blueprint(std::vector<uint8_t> code) {
  ImageBlueprint blueprint;
  blueprint.filetype = MH_EXECUTE;
  blueprint.segments = {
      page_zero_segment(),
      segment("__TEXT", RX, {section("__text", CODE_FLAGS, std::move(code))}),
      segment("__DATA", RW, {section("__data", S_REGULAR, pattern(0x20, 1))}),
  };
  Layout layout = layout_image(blueprint);
  const SectionLayout* text = layout.find_section("__TEXT", "__text");
  blueprint.symtab = Symtab{};
  // Section ordinals count from 1 across all segments, and page zero has no sections, so 1 is
  // __text.
  blueprint.symtab->symbols = {symbol("_main", N_SECT | N_EXT, 1, text ? text->addr : 0)};
  return blueprint;
}

namespace {

// Takes only a layout of library_blueprint, since the lookups are used without a null check.
// Subtracting the segment's address turns each section address into an offset from the segment
// start, the form a fixup needs. Segment indexes count from 0: 1 is __DATA and 2 is __DATA_CONST.
// The entries come out in ascending order within each segment, because __la_symbol_ptr stands
// before __data.
std::vector<RebaseFixup> fixups_for(const Layout& layout) {
  const uint32_t data_seg = layout.find_segment("__DATA")->vmaddr;
  const uint32_t const_seg = layout.find_segment("__DATA_CONST")->vmaddr;
  const uint32_t constants = layout.find_section("__DATA_CONST", "__const")->addr - const_seg;
  const uint32_t lazy = layout.find_section("__DATA", "__la_symbol_ptr")->addr - data_seg;
  const uint32_t data = layout.find_section("__DATA", "__data")->addr - data_seg;
  std::vector<RebaseFixup> fixups;
  for (uint32_t off : LAZY_POINTERS) fixups.push_back({1, lazy + off});
  for (uint32_t off : DATA_POINTERS) fixups.push_back({1, data + off});
  for (uint32_t off : CONST_POINTERS) fixups.push_back({2, constants + off});
  return fixups;
}

}  // namespace

// The offsets count from segment starts, so the linked base is no part of them.
std::vector<RebaseFixup> library_fixups() { return fixups_for(layout_image(library_blueprint())); }

ImageBlueprint library_blueprint(uint32_t linked_base) {
  ImageBlueprint blueprint;
  blueprint.filetype = MH_DYLIB;
  blueprint.base_address = linked_base;
  Section stubs = section("__stubs", S_SYMBOL_STUBS | CODE_FLAGS, pattern(24, 2));
  stubs.reserved1 = 0;
  // The size of one stub, so the 24 bytes above hold two. reserved1 is the section's first index
  // in the indirect symbol table.
  stubs.reserved2 = 12;
  Section nl_pointers = section("__nl_symbol_ptr", S_NON_LAZY_SYMBOL_POINTERS, std::vector<uint8_t>(8));
  // The two stubs use indirect entries 0 and 1, so these pointers start at 2.
  nl_pointers.reserved1 = 2;
  Section la_pointers = section("__la_symbol_ptr", S_LAZY_SYMBOL_POINTERS, std::vector<uint8_t>(8));
  // The 8 bytes of __nl_symbol_ptr are two pointers with entries 2 and 3, so the lazy ones take 4
  // and 5. Another stub or pointer shifts every start after it.
  la_pointers.reserved1 = 4;
  blueprint.segments = {
      segment("__TEXT", RX, {section("__text", CODE_FLAGS, sample_code()), stubs}),
      segment("__DATA", RW, {nl_pointers, la_pointers, section("__data", S_REGULAR, pattern(0x40, 4))}),
      segment("__DATA_CONST", RW, {section("__const", S_REGULAR, pattern(0x20, 3))}),
  };
  // Section ordinals: 1 __text, 2 __stubs, 3 __nl_symbol_ptr,
  // 4 __la_symbol_ptr, 5 __data, 6 __const.
  blueprint.symtab = Symtab{};
  // Still empty, but they must be present before layout_image runs, because their load commands
  // take up room ahead of the sections.
  blueprint.dysymtab = Dysymtab{};
  blueprint.dyld_info = DyldInfo{};
  blueprint.id_dylib = Dylib{.name = "/usr/lib/libfixture.dylib"};
  blueprint.dylibs = {Dylib{.name = "/usr/lib/libSystem.B.dylib"}};
  // The layout depends on the commands and section sizes only, so what
  // follows can fill in contents and tables without moving anything.
  const Layout layout = layout_image(blueprint);
  const uint32_t text = layout.find_section("__TEXT", "__text")->addr;
  const uint32_t stubs_addr = layout.find_section("__TEXT", "__stubs")->addr;
  const uint32_t data = layout.find_section("__DATA", "__data")->addr;
  const uint32_t data_seg = layout.find_segment("__DATA")->vmaddr;
  const uint32_t nl_off = layout.find_section("__DATA", "__nl_symbol_ptr")->addr - data_seg;
  const uint32_t la_off = layout.find_section("__DATA", "__la_symbol_ptr")->addr - data_seg;

  // Rebased words hold linked addresses: code, stubs, data, and one null.
  auto& constants = blueprint.segments[2].sections[0].content;
  put_word(constants, CONST_POINTERS[0], text);
  // An odd address marks Thumb code: this one means the code at text + 0x10.
  put_word(constants, CONST_POINTERS[1], text + 0x11);
  auto& lazy = blueprint.segments[1].sections[1].content;
  // Each lazy pointer starts out at the stub of the same import; the second stub lies 12 bytes on,
  // the stub size set above.
  put_word(lazy, LAZY_POINTERS[0], stubs_addr);
  put_word(lazy, LAZY_POINTERS[1], stubs_addr + 12);
  auto& words = blueprint.segments[1].sections[2].content;
  // data + 0x30 is no pointer slot, so the word there keeps its pattern value 0xA5040030. The
  // final 0 replaces the pattern at 0x3C, which gives a null word that is still listed as a fixup.
  const uint32_t targets[] = {text, text + 0x21, data + 0x30, data, 0};
  for (size_t i = 0; i < std::size(DATA_POINTERS); ++i) put_word(words, DATA_POINTERS[i], targets[i]);

  // Local symbols come first, then defined externals, then undefined ones, as a dynamic symbol
  // table groups them. The indirect symbols below refer to positions in this list: 4 is _abort, 5
  // is _free and 6 is _malloc, so a symbol inserted earlier shifts them.
  blueprint.symtab->symbols = {
      symbol("_local_data", N_SECT, 5, data + 0x30),
      symbol("_api", N_SECT | N_EXT, 1, text),
      symbol("_api_thumb", N_SECT | N_EXT, 1, text + 0x21, N_ARM_THUMB_DEF),
      symbol("_table", N_SECT | N_EXT, 5, data),
      symbol("_abort", N_UNDF | N_EXT, 0, 0, 0x0100),
      symbol("_free", N_UNDF | N_EXT, 0, 0, 0x0100),
      symbol("_malloc", N_UNDF | N_EXT, 0, 0, 0x0100),
  };
  // Stubs: _malloc, _free; non-lazy: _abort, a local; lazy: _malloc, _free.
  blueprint.dysymtab->indirect_symbols = {6, 5, 4, INDIRECT_SYMBOL_LOCAL, 6, 5};

  // Both slots bind _abort, the second with an addend, so it receives the address of _abort plus
  // 4. Its indirect entry is INDIRECT_SYMBOL_LOCAL and names no import.
  std::vector<BindEntry> binds = {{.segment = 1, .offset = nl_off, .symbol = "_abort"},
                                  {.segment = 1, .offset = nl_off + 4, .symbol = "_abort", .addend = 4}};
  std::vector<BindEntry> lazy_binds = {{.segment = 1, .offset = la_off, .symbol = "_malloc"},
                                       {.segment = 1, .offset = la_off + 4, .symbol = "_free"}};
  // Export addresses count from the image's base, while the symbol table above holds absolute
  // ones. _api_thumb keeps its odd bit here too.
  std::vector<ExportEntry> exports = {
      {.name = "_api", .address = text - linked_base},
      {.name = "_api_thumb", .address = text + 0x21 - linked_base},
      {.name = "_table", .address = data - linked_base},
  };
  // Uses the same layout and offset arrays as the pointer writes above, so each listed fixup is a
  // word that was filled in.
  blueprint.dyld_info->rebase.bytes = encode_rebase(fixups_for(layout));
  blueprint.dyld_info->bind.bytes = encode_bind(binds);
  blueprint.dyld_info->lazy_bind.bytes = encode_lazy_bind(lazy_binds).bytes;
  blueprint.dyld_info->exports.bytes = encode_export_trie(exports);
  return blueprint;
}

}  // namespace zuk::test
