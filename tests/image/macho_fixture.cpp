/*
 * Assembles the blueprint of a small ARM executable in which symbols, stubs, pointers, fixups and
 * exports all refer to one another consistently. The segments and sections come first, the layout
 * is then computed from them, and the addresses it yields fill in the symbol table, the dynamic
 * linking data and the entry point. Many values are indices into lists built here, so reordering a
 * list means updating the numbers that point into it. The build function turns the finished
 * blueprint into file bytes.
 */
#include "macho_fixture.h"

namespace zuk::test {

namespace {

// Writes the values in little-endian order whatever the host's own order: 0xE12FFF1E becomes 1E FF
// 2F E1.
std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> out;
  for (uint32_t v : values) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  }
  return out;
}

}  // namespace

ExecutableFixture make_executable_fixture() {
  ExecutableFixture f;
  ImageBlueprint& s = f.blueprint;
  s.filetype = MH_EXECUTE;
  // Page zero is the first segment, so __TEXT has index 1 and __DATA index 2. The fixups below
  // name their segment by this index.
  s.segments.push_back(page_zero_segment(FIXTURE_BASE));

  Segment text{.name = "__TEXT"};
  text.initprot = VM_PROT_READ | VM_PROT_EXECUTE;
  // The second word holds two Thumb halfwords, both 0x4770, so _helper starts 4 bytes into the
  // section.
  text.sections.push_back({.sectname = "__text",
                           .align = 2,
                           .flags = S_REGULAR | S_ATTR_PURE_INSTRUCTIONS | S_ATTR_SOME_INSTRUCTIONS,
                           // main: bx lr; helper: bx lr (Thumb); two spare words
                           .content = words({0xE12FFF1E, 0x47704770, 0xE1A00000, 0xE1A00000})});
  // For stubs, reserved1 is the first entry in the indirect symbol table and reserved2 the size of
  // one stub: 24 bytes at 12 each make two stubs, using entries 0 and 1.
  text.sections.push_back({.sectname = "__stubs",
                           .align = 2,
                           .flags = S_SYMBOL_STUBS | S_ATTR_PURE_INSTRUCTIONS | S_ATTR_SOME_INSTRUCTIONS,
                           .reserved1 = 0,
                           .reserved2 = 12,
                           .content = std::vector<uint8_t>(24, 0)});
  // The explicit length keeps the inner NUL, and copying size() + 1 bytes adds the final one: 12
  // bytes holding two terminated strings.
  const std::string hello("hello\0world", 11);
  text.sections.push_back({.sectname = "__cstring",
                           .align = 0,
                           .flags = S_CSTRING_LITERALS,
                           .content = std::vector<uint8_t>(hello.c_str(), hello.c_str() + hello.size() + 1)});
  s.segments.push_back(text);

  // One page of file bytes and one of zero fill.
  Segment data{.name = "__DATA", .vmsize = 0x2000};
  // Its two pointers use indirect entries 4 and 5, after the two for stubs and the two for lazy
  // pointers. Slot 0 leads to entry 4, which is symbol 6, the NSObject class.
  data.sections.push_back({.sectname = "__nl_symbol_ptr",
                           .flags = S_NON_LAZY_SYMBOL_POINTERS,
                           .reserved1 = 4,
                           .content = words({0, 0})});
  data.sections.push_back({.sectname = "__la_symbol_ptr",
                           .flags = S_LAZY_SYMBOL_POINTERS,
                           .reserved1 = 2,
                           .content = words({0, 0})});
  // The first word is the one the rebase data points at. The second is bound to the type-info
  // symbol, and its 8 matches the addend of that bind.
  data.sections.push_back({.sectname = "__data", .content = words({0x11111111, 8, 0x33333333, 0})});
  data.sections.push_back({.sectname = "__bss", .size = 64, .flags = S_ZEROFILL});
  s.segments.push_back(data);

  // The layout does not depend on symbols or linkedit bytes.
  f.layout = layout_image(s);
  // These lookups need the finished layout; a section added after this point could make the
  // addresses wrong.
  const uint32_t text_addr = f.addr_of("__TEXT", "__text");
  const uint32_t data_addr = f.addr_of("__DATA", "__data");
  const uint32_t data_seg = f.segment_addr("__DATA");

  // Indices count from 0, so _malloc is 4, _free 5 and the class 6. Local symbols come first, then
  // defined external ones, then undefined ones, as the dynamic symbol table expects. The high byte
  // of desc in an undefined symbol is its library ordinal: 0x100 means library 1 and 0x200 library
  // 2. _helper keeps an even address and is marked as Thumb through desc.
  s.symtab = Symtab{.symbols = {
                        {.name = "_local_data", .type = N_SECT, .sect = SECT_DATA, .value = data_addr + 4},
                        {.name = "_main", .type = N_SECT | N_EXT, .sect = SECT_TEXT, .value = text_addr},
                        {.name = "_helper",
                         .type = N_SECT | N_EXT,
                         .sect = SECT_TEXT,
                         .desc = N_ARM_THUMB_DEF,
                         .value = text_addr + 4},
                        {.name = "_table", .type = N_SECT | N_EXT, .sect = SECT_DATA, .value = data_addr},
                        {.name = "_malloc", .type = N_UNDF | N_EXT, .desc = 0x100},
                        {.name = "_free", .type = N_UNDF | N_EXT, .desc = 0x100},
                        {.name = "_OBJC_CLASS_$_NSObject", .type = N_UNDF | N_EXT, .desc = 0x100},
                        {.name = "__ZTVN10__cxxabiv117__class_type_infoE", .type = N_UNDF | N_EXT, .desc = 0x200},
                    }};
  s.dysymtab = Dysymtab{.indirect_symbols = {4, 5,  // stubs: _malloc, _free
                                             4, 5,  // lazy pointers
                                             6, INDIRECT_SYMBOL_LOCAL}};
  // Binds and rebases take offsets from the start of their segment, not addresses.
  const uint32_t nl_off = f.addr_of("__DATA", "__nl_symbol_ptr") - data_seg;
  const uint32_t la_off = f.addr_of("__DATA", "__la_symbol_ptr") - data_seg;
  const uint32_t data_off = data_addr - data_seg;
  std::vector<BindEntry> binds = {
      {.segment = SEG_DATA, .offset = nl_off, .symbol = "_OBJC_CLASS_$_NSObject", .ordinal = 1},
      {.segment = SEG_DATA,
       .offset = data_off + 4,
       .symbol = "__ZTVN10__cxxabiv117__class_type_infoE",
       .ordinal = 2,
       .addend = 8},
  };
  std::vector<BindEntry> lazy = {
      {.segment = SEG_DATA, .offset = la_off, .symbol = "_malloc", .ordinal = 1},
      {.segment = SEG_DATA, .offset = la_off + 4, .symbol = "_free", .ordinal = 1},
  };
  const uint32_t text_seg = f.segment_addr("__TEXT");
  // Exported addresses are offsets from the start of __TEXT, even for _table, which lies in
  // __DATA.
  std::vector<ExportEntry> exports = {
      {.name = "_main", .address = text_addr - text_seg},
      {.name = "_helper", .address = text_addr + 4 - text_seg},
      {.name = "_table", .address = data_addr - text_seg},
  };
  s.dyld_info = DyldInfo{.rebase = {.bytes = encode_rebase(std::vector<RebaseFixup>{{SEG_DATA, data_off}})},
                         .bind = {.bytes = encode_bind(binds)},
                         .lazy_bind = {.bytes = encode_lazy_bind(lazy).bytes},
                         .exports = {.bytes = encode_export_trie(exports)}};
  // Ordinals count from 1 in this order, so libSystem is 1 and libstdc++ is 2, matching the binds
  // and symbols above.
  s.dylibs = {{.name = "/usr/lib/libSystem.B.dylib"}, {.name = "/usr/lib/libstdc++.6.0.9.dylib"}};
  s.entry_point = EntryPoint{.entryoff = text_addr - text_seg};
  return f;
}

// Reads the blueprint alone, so a test that changes sections in it must not rely on the stored
// layout afterwards.
std::vector<uint8_t> build(const ExecutableFixture& fixture) { return build_image(fixture.blueprint); }

}  // namespace zuk::test
