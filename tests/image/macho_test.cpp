#include "macho.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "common/hex.h"
#include "macho_fixture.h"

namespace zuk {
namespace {

using namespace zuk::test;

Result<MachoImage> parse(const std::vector<uint8_t>& bytes) { return parse_macho_slice(bytes, 1); }

MachoImage parse_ok(const std::vector<uint8_t>& bytes) {
  auto image = parse(bytes);
  EXPECT_TRUE(image.ok()) << image.error().message;
  return image.ok() ? std::move(image).value() : MachoImage{};
}

void put_u32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = uint8_t(value >> (8 * i));
}

Section& section(ImageBlueprint& blueprint, std::string_view name) {
  for (auto& seg : blueprint.segments) {
    for (auto& sect : seg.sections) {
      if (sect.sectname == name) return sect;
    }
  }
  throw std::logic_error("no such section in the fixture");
}

TEST(MachoSlice, ReadsEveryTableOfAnExecutable) {
  ExecutableFixture f = make_executable_fixture();
  MachoImage image = parse_ok(build(f));
  const uint32_t text = f.addr_of("__TEXT", "__text");
  const uint32_t stubs = f.addr_of("__TEXT", "__stubs");
  const uint32_t nl = f.addr_of("__DATA", "__nl_symbol_ptr");
  const uint32_t la = f.addr_of("__DATA", "__la_symbol_ptr");
  const uint32_t data = f.addr_of("__DATA", "__data");
  const uint32_t text_seg = f.segment_addr("__TEXT");

  ASSERT_EQ(image.segments.size(), 4u);
  EXPECT_EQ(image.segments[0].vmaddr, 0u);
  EXPECT_EQ(image.segments[0].filesize, 0u);
  EXPECT_EQ(image.segments[1].vmaddr, text_seg);
  ASSERT_EQ(image.sections.size(), 7u);
  EXPECT_EQ(image.sections[1].sectname, "__stubs");
  EXPECT_EQ(image.sections[1].flags & 0xFF, S_SYMBOL_STUBS);
  EXPECT_EQ(image.sections[6].segname, "__DATA");
  EXPECT_EQ(image.text_addr, text);
  EXPECT_EQ(image.text_size, 16u);
  EXPECT_EQ(image.slice_count, 1u);

  ASSERT_EQ(image.code_symbols.size(), 2u);
  EXPECT_EQ(image.code_symbols[0].name, "_main");
  EXPECT_FALSE(image.code_symbols[0].thumb);
  EXPECT_EQ(image.code_symbols[1].name, "_helper");
  EXPECT_TRUE(image.code_symbols[1].thumb);
  ASSERT_EQ(image.data_symbols.size(), 2u);
  EXPECT_EQ(image.data_symbols[0].name, "_table");  // sorted by address
  EXPECT_EQ(image.data_symbols[1].name, "_local_data");

  struct Row {
    uint32_t addr;
    ImportKind kind;
    const char* name;
  };
  const Row imports[] = {{stubs, ImportKind::Stub, "_malloc"},
                         {stubs + 12, ImportKind::Stub, "_free"},
                         {nl, ImportKind::Ptr, "_OBJC_CLASS_$_NSObject"},
                         {la, ImportKind::LazyPtr, "_malloc"},
                         {la + 4, ImportKind::LazyPtr, "_free"}};
  ASSERT_EQ(image.imports.size(), std::size(imports));
  for (size_t i = 0; i < std::size(imports); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(image.imports[i].addr, hex_addr(imports[i].addr));
    EXPECT_EQ(image.imports[i].kind, imports[i].kind);
    EXPECT_EQ(image.imports[i].name, imports[i].name);
  }

  const std::map<uint32_t, std::string> bound = {{nl, "_OBJC_CLASS_$_NSObject"},
                                                 {data + 4, "__ZTVN10__cxxabiv117__class_type_infoE"},
                                                 {la, "_malloc"},
                                                 {la + 4, "_free"}};
  EXPECT_EQ(image.bound_names, bound);
  EXPECT_EQ(image.bound_addends, (std::map<uint32_t, uint32_t>{{data + 4, 8}}));

  ASSERT_EQ(image.exports.size(), 3u);
  std::map<std::string, uint32_t> exports;
  for (const auto& e : image.exports) exports[e.name] = e.addr;
  EXPECT_EQ(exports, (std::map<std::string, uint32_t>{{"_main", text}, {"_helper", text + 4}, {"_table", data}}));
}

TEST(MachoSlice, ErrorsInTheirOrder) {
  struct Case {
    const char* name;
    std::function<void(ImageBlueprint&)> change;
    const char* error;
  };
  const Case cases[] = {
      {"64-bit slice", [](ImageBlueprint& s) { s.is_64 = true; }, "not a 32-bit Mach-O slice"},
      {"64-bit slice without __text",
       [](ImageBlueprint& s) {
         s.is_64 = true;
         section(s, "__text").segname = "__DATA";
       },
       "not a 32-bit Mach-O slice"},
      {"__text in __DATA", [](ImageBlueprint& s) { section(s, "__text").segname = "__DATA"; }, "no __TEXT,__text"},
      {"__Text spelling", [](ImageBlueprint& s) { section(s, "__text").sectname = "__Text"; }, "no __TEXT,__text"},
      {"no __text and no symbol table",
       [](ImageBlueprint& s) {
         section(s, "__text").sectname = "__code";
         s.symtab.reset();
       },
       "no __TEXT,__text"},
      {"no symbol table", [](ImageBlueprint& s) { s.symtab.reset(); }, "no symbol table"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExecutableFixture f = make_executable_fixture();
    c.change(f.blueprint);
    auto image = parse(build(f));
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error().message, c.error);
  }
}

// Malformed files: each ends in a parser error quickly, never a crash, hang
// or huge allocation.
TEST(MachoSlice, MalformedLoadCommandsAndTables) {
  struct Case {
    const char* name;
    std::function<void(ImageBlueprint&)> change;
    const char* error;
  };
  const Case cases[] = {
      {"cmdsize 0", [](ImageBlueprint& s) { s.segments[1].cmdsize = 0; }, "load command 1 has an invalid size 0"},
      {"cmdsize 10", [](ImageBlueprint& s) { s.segments[1].cmdsize = 10; }, "load command 1 has an invalid size 10"},
      {"one section whose header runs past a 120-byte command",
       [](ImageBlueprint& s) {
         s.segments[1].nsects = 1;
         s.segments[1].cmdsize = 120;
       },
       "load command 1: section headers extend past the command"},
      {"cmdsize past sizeofcmds",
       [](ImageBlueprint& s) { s.segments[1].cmdsize = 0x10000; },
       "load command 1 extends past the load command area"},
      {"sizeofcmds past the file",
       [](ImageBlueprint& s) { s.sizeofcmds = 0x7FFFFFF0; },
       "load commands extend past the end of the file"},
      {"ncmds beyond what sizeofcmds holds",
       [](ImageBlueprint& s) { s.ncmds = 0xFFFFFFFF; },
       "load commands extend past the end of the load command area"},
      {"one command too many",
       [](ImageBlueprint& s) { s.ncmds = 11; },
       "load command 10 extends past the load command area"},
      {"sections past the command",
       [](ImageBlueprint& s) { s.segments[1].nsects = 0x01000000; },
       "load command 1: section headers extend past the command"},
      {"symbol table past the file",
       [](ImageBlueprint& s) { s.symtab->nsyms = 0x10000000; },
       "symbol table extends past the end of the file"},
      {"string table past the file",
       [](ImageBlueprint& s) { s.symtab->strsize = 0xFFFFFFF0; },
       "string table extends past the end of the file"},
      {"indirect symbol table past the file",
       [](ImageBlueprint& s) { s.dysymtab->nindirectsyms = 0x40000000; },
       "indirect symbol table extends past the end of the file"},
      {"relocation table past the file",
       [](ImageBlueprint& s) { s.dysymtab->extreloff = 0xFFFFFFFC; },
       "external relocation table extends past the end of the file"},
      {"truncated symtab command",
       [](ImageBlueprint& s) { s.symtab->cmdsize = 16; },
       "load command 5: symtab command too small"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExecutableFixture f = make_executable_fixture();
    c.change(f.blueprint);
    auto start = std::chrono::steady_clock::now();
    auto image = parse(build(f));
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error().message, c.error);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  }
}

TEST(MachoSlice, TruncatedAndForeignHeaders) {
  const std::vector<uint8_t> full = build(make_executable_fixture());
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* error;
  };
  std::vector<uint8_t> bad_magic = full;
  put_u32(bad_magic, 0, 0x12345678);
  const Case cases[] = {
      {"empty", {}, "file too short for a Mach-O header"},
      {"magic only", {0xCE, 0xFA, 0xED, 0xFE}, "file too short for a Mach-O header"},
      {"header cut", std::vector<uint8_t>(full.begin(), full.begin() + 27), "file too short for a Mach-O header"},
      {"commands cut", std::vector<uint8_t>(full.begin(), full.begin() + 200),
       "load commands extend past the end of the file"},
      {"bad magic", bad_magic, "not a Mach-O file (magic 0x12345678)"},
      {"big-endian slice", {0xFE, 0xED, 0xFA, 0xCE, 0, 0, 0, 12, 0, 0, 0, 9, 0, 0, 0, 2, 0, 0, 0, 0,
                            0, 0, 0, 0, 0, 0, 0, 0},
       "not a 32-bit Mach-O slice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = parse(c.bytes);
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error().message, c.error);
  }
}

TEST(MachoSlice, SymbolFilteringAndOrder) {
  ExecutableFixture f = make_executable_fixture();
  const uint32_t text = f.addr_of("__TEXT", "__text");
  const uint32_t data = f.addr_of("__DATA", "__data");
  f.blueprint.symtab->symbols = {
      {.name = "_b_second", .type = N_SECT | N_EXT, .sect = SECT_TEXT, .value = text + 8},
      {.name = "_a_first_same", .type = N_SECT, .sect = SECT_TEXT, .value = text + 8},
      {.name = "_private_ext", .type = N_SECT | N_PEXT, .sect = SECT_TEXT, .value = text},
      {.name = "_thumb_odd", .type = N_SECT, .sect = SECT_TEXT, .desc = N_ARM_THUMB_DEF, .value = text + 5},
      {.name = "_stab", .type = 0x24, .sect = SECT_TEXT, .value = text},  // debugging entry
      {.name = "_abs", .type = N_ABS | N_EXT, .value = 0x1234},
      {.name = "_odd_data", .type = N_SECT, .sect = SECT_DATA, .desc = N_ARM_THUMB_DEF, .value = data + 1},
      {.name = "_bad_name", .type = N_SECT, .sect = SECT_TEXT, .value = text, .strx = 0x00FFFFFF},
      {.name = "_malloc", .type = N_UNDF | N_EXT},
      {.name = "_free", .type = N_UNDF | N_EXT},
      {.name = "_OBJC_CLASS_$_NSObject", .type = N_UNDF | N_EXT},
  };
  f.blueprint.dysymtab->indirect_symbols = {7, 8, 7, 8, 9, INDIRECT_SYMBOL_LOCAL};
  f.blueprint.dysymtab->iextdefsym = 0, f.blueprint.dysymtab->nextdefsym = 0;
  f.blueprint.dysymtab->ilocalsym = 0, f.blueprint.dysymtab->nlocalsym = 0;
  f.blueprint.dysymtab->iundefsym = 8, f.blueprint.dysymtab->nundefsym = 3;
  MachoImage image = parse_ok(build(f));

  std::vector<std::pair<std::string, uint32_t>> code;
  for (const auto& s : image.code_symbols) code.emplace_back(s.name, s.addr);
  // Equal addresses keep table order; the odd Thumb address loses bit 0.
  EXPECT_EQ(code, (std::vector<std::pair<std::string, uint32_t>>{
                      {"_private_ext", text}, {"_thumb_odd", text + 4}, {"_b_second", text + 8},
                      {"_a_first_same", text + 8}}));
  EXPECT_TRUE(image.code_symbols[1].thumb);
  ASSERT_EQ(image.data_symbols.size(), 1u);
  EXPECT_EQ(image.data_symbols[0].addr, data + 1);
  EXPECT_FALSE(image.data_symbols[0].thumb);
  // The unreadable entry is dropped, so indirect entry 7 names _malloc, the
  // eighth readable entry, not the eighth entry of the table.
  ASSERT_GE(image.imports.size(), 2u);
  EXPECT_EQ(image.imports[0].name, "_malloc");
  EXPECT_EQ(image.imports[1].name, "_free");
}

TEST(MachoSlice, ImportSlotStridesAndMarkers) {
  struct Case {
    const char* name;
    uint32_t stub_size;      // section size
    uint32_t stub_reserved2;  // stride, 0 meaning 1
    std::vector<uint32_t> indirect;
    std::vector<std::pair<uint32_t, std::string>> stub_slots;  // offset, name
  };
  const Case cases[] = {
      {"12-byte stubs", 120, 12, {4, 5, 4, 5, 4, 5, 4, 5, 4, 5},
       {{0, "_malloc"}, {12, "_free"}, {24, "_malloc"}, {36, "_free"}, {48, "_malloc"},
        {60, "_free"}, {72, "_malloc"}, {84, "_free"}, {96, "_malloc"}, {108, "_free"}}},
      {"stride 1", 3, 0, {4, 5, 4}, {{0, "_malloc"}, {1, "_free"}, {2, "_malloc"}}},
      {"local and absolute markers advance the slot", 36, 12, {INDIRECT_SYMBOL_LOCAL, INDIRECT_SYMBOL_ABS, 5},
       {{24, "_free"}}},
      {"symbol index past the table", 24, 12, {99, 4}, {{12, "_malloc"}}},
      {"table ends inside the section", 36, 12, {4}, {{0, "_malloc"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExecutableFixture f = make_executable_fixture();
    Section& stubs = section(f.blueprint, "__stubs");
    stubs.content.assign(c.stub_size, 0);
    stubs.reserved2 = c.stub_reserved2;
    f.layout = layout_image(f.blueprint);
    // Only the stub section reads the table; the pointer sections start past it.
    section(f.blueprint, "__nl_symbol_ptr").reserved1 = 1000;
    section(f.blueprint, "__la_symbol_ptr").reserved1 = 1000;
    f.blueprint.dysymtab->indirect_symbols = c.indirect;
    MachoImage image = parse_ok(build(f));
    const uint32_t base = f.addr_of("__TEXT", "__stubs");
    std::vector<std::pair<uint32_t, std::string>> got;
    for (const auto& i : image.imports) {
      EXPECT_EQ(i.kind, ImportKind::Stub);
      got.emplace_back(uint32_t(std::stoul(i.addr, nullptr, 16)) - base, i.name);
    }
    EXPECT_EQ(got, c.stub_slots);
  }
}

TEST(MachoSlice, BoundNamesFallBackWithoutBindingInformation) {
  ExecutableFixture f = make_executable_fixture();
  const uint32_t data_seg = f.segment_addr("__DATA");
  const uint32_t nl = f.addr_of("__DATA", "__nl_symbol_ptr");
  const uint32_t la = f.addr_of("__DATA", "__la_symbol_ptr");
  const uint32_t data = f.addr_of("__DATA", "__data");
  // External relocations are relative to the first segment's address (0 here
  // for __PAGEZERO): one names the class-info vtable in __data, whose word 8
  // becomes the addend; one is not 4 bytes long; one names a missing symbol.
  f.blueprint.dysymtab->external_relocations = {
      {data + 4, relocation_info(7, false, 2, true, 0)},
      {data + 8, relocation_info(7, false, 1, true, 0)},
      {data + 12, relocation_info(50, false, 2, true, 0)},
      {data, relocation_info(4, true, 2, true, 5)},  // pc-relative bit and type are not examined
  };
  (void)data_seg;
  struct Case {
    const char* name;
    std::function<void(DyldInfo&)> change;
    bool uses_fallback;
  };
  const Case cases[] = {
      {"binding information present", [](DyldInfo&) {}, false},
      {"no binding streams",
       [](DyldInfo& d) {
         d.bind.bytes.clear();
         d.lazy_bind.bytes.clear();
       },
       true},
      {"unknown bind opcode", [](DyldInfo& d) { d.bind.bytes.insert(d.bind.bytes.begin(), 0xE0); }, true},
      {"huge bind repeat count",
       [](DyldInfo& d) {
         // set segment 2 offset 0; bind 2^62 times skipping 0
         d.bind.bytes = {0x72, 0x00, 0x40, '_', 'x', 0, 0xC0, 0x80, 0x80, 0x80, 0x80, 0x80,
                         0x80, 0x80, 0x80, 0x40, 0x00, 0x00};
       },
       true},
      {"bind stream past the file", [](DyldInfo& d) { d.bind.offset = 0xFFFFFF00; }, true},
      {"a pointer straddling the segment's end",
       [](DyldInfo& d) {
         // segment 2 (vmsize 0x2000) offset 0x1FFE; bind _x there
         d.bind.bytes = {0x72, 0xFE, 0x3F, 0x40, '_', 'x', 0, 0x90, 0x00};
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExecutableFixture g = f;
    c.change(*g.blueprint.dyld_info);
    auto start = std::chrono::steady_clock::now();
    MachoImage image = parse_ok(build(g));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    if (!c.uses_fallback) {
      EXPECT_EQ(image.bound_names.count(data + 4), 1u);
      EXPECT_EQ(image.bound_names.count(data), 0u);  // relocations are ignored
      continue;
    }
    const std::map<uint32_t, std::string> bound = {{nl, "_OBJC_CLASS_$_NSObject"},
                                                   {la, "_malloc"},
                                                   {la + 4, "_free"},
                                                   {data, "_malloc"},
                                                   {data + 4, "__ZTVN10__cxxabiv117__class_type_infoE"}};
    EXPECT_EQ(image.bound_names, bound);
    EXPECT_EQ(image.bound_addends, (std::map<uint32_t, uint32_t>{{data, 0x11111111}, {data + 4, 8}}));
  }
}

TEST(MachoSlice, LazyBindEntriesEachEndWithDone) {
  ExecutableFixture f = make_executable_fixture();
  const uint32_t la = f.addr_of("__DATA", "__la_symbol_ptr");
  const uint32_t data_seg = f.segment_addr("__DATA");
  std::vector<BindEntry> lazy;
  for (uint32_t i = 0; i < 2; ++i) {
    lazy.push_back({.segment = SEG_DATA, .offset = la - data_seg + 4 * i, .symbol = i ? "_b" : "_a"});
  }
  LazyBindStream stream = encode_lazy_bind(lazy);
  ASSERT_EQ(stream.entry_offsets.size(), 2u);
  ASSERT_EQ(stream.bytes[stream.entry_offsets[1] - 1], 0x00);  // DONE between the entries
  f.blueprint.dyld_info->bind.bytes.clear();
  f.blueprint.dyld_info->lazy_bind.bytes = stream.bytes;
  MachoImage image = parse_ok(build(f));
  EXPECT_EQ(image.bound_names, (std::map<uint32_t, std::string>{{la, "_a"}, {la + 4, "_b"}}));
}

TEST(MachoSlice, ExportsFromTheTrieOrTheSymbolTable) {
  ExecutableFixture f = make_executable_fixture();
  const uint32_t text_seg = f.segment_addr("__TEXT");
  const uint32_t text = f.addr_of("__TEXT", "__text");
  const uint32_t data = f.addr_of("__DATA", "__data");
  using Exports = std::vector<std::pair<std::string, uint32_t>>;
  // Without a usable trie: external N_SECT symbols in table order.
  const Exports from_symbols = {{"_main", text}, {"_helper", text + 4}, {"_table", data}};
  struct Case {
    const char* name;
    std::vector<uint8_t> trie;
    Exports expected;
  };
  const Case cases[] = {
      {"re-export and resolver sit at the base",
       encode_export_trie(std::vector<ExportEntry>{
           {.name = "_f", .address = 0x40},
           {.name = "_re", .flags = EXPORT_SYMBOL_FLAGS_REEXPORT, .ordinal = 1, .import_name = "_other"},
           {.name = "_res", .flags = EXPORT_SYMBOL_FLAGS_STUB_AND_RESOLVER, .address = 0x10, .resolver = 0x20}}),
       {{"_f", text_seg + 0x40}, {"_re", text_seg}, {"_res", text_seg}}},
      {"empty trie", {0x00, 0x00}, from_symbols},
      // Root with one child edge "_a" pointing back at the root.
      {"cyclic trie", {0x00, 0x01, '_', 'a', 0x00, 0x00}, from_symbols},
      {"child offset past the trie", {0x00, 0x01, '_', 'a', 0x00, 0x7F}, from_symbols},
      {"truncated terminal", {0x05, 0x00}, from_symbols},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExecutableFixture g = f;
    g.blueprint.dyld_info->exports.bytes = c.trie;
    MachoImage image = parse_ok(build(g));
    Exports got;
    for (const auto& e : image.exports) got.emplace_back(e.name, e.addr);
    std::sort(got.begin(), got.end());
    Exports want = c.expected;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
  }
}

TEST(MachoSlice, DeepTrieEndsInFallbackNotInAStackOverflow) {
  ExecutableFixture f = make_executable_fixture();
  // A chain of 100000 nodes, each with one empty edge to the next.
  std::vector<uint8_t> trie;
  for (uint32_t i = 0; i < 100000; ++i) {
    // Fixed 7-byte nodes: the child offset is padded to 4 ULEB bytes.
    uint32_t next = uint32_t(trie.size()) + 7;
    trie.insert(trie.end(), {0x00, 0x01, 0x00, uint8_t(0x80 | (next & 0x7F)), uint8_t(0x80 | ((next >> 7) & 0x7F)),
                             uint8_t(0x80 | ((next >> 14) & 0x7F)), uint8_t(next >> 21)});
  }
  f.blueprint.dyld_info->exports.bytes = trie;
  MachoImage image = parse_ok(build(f));
  EXPECT_EQ(image.exports.size(), 3u);
}

TEST(MachoReaders, FileBackedBytesOnly) {
  ExecutableFixture f = make_executable_fixture();
  MachoImage image = parse_ok(build(f));
  const uint32_t text = f.addr_of("__TEXT", "__text");
  const uint32_t bss = f.addr_of("__DATA", "__bss");
  const auto& data_seg = image.segments[2];
  const uint32_t file_end = data_seg.vmaddr + data_seg.filesize;

  EXPECT_EQ(image_read_u32(image, text), 0xE12FFF1Eu);
  EXPECT_EQ(image_read_u16(image, text + 4), 0x4770u);
  EXPECT_EQ(image_try_read_u32(image, file_end - 4), image_read_u32(image, file_end - 4));
  EXPECT_EQ(image_try_read_u32(image, file_end - 2), std::nullopt);
  ASSERT_GT(data_seg.vmsize, data_seg.filesize);
  ASSERT_GE(data_seg.vmaddr + data_seg.vmsize, bss + 64);
  EXPECT_EQ(image_try_read_u32(image, file_end), std::nullopt);  // zero-fill
  EXPECT_EQ(image_try_read_u32(image, 0x10), std::nullopt);  // __PAGEZERO
  EXPECT_EQ(image_try_read_u32(image, 0xFFFFFFFE), std::nullopt);
  auto bytes = image_bytes_at(image, text, 8);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ((*bytes)[0], 0x1E);
  EXPECT_EQ(image_bytes_at(image, text, 0x100000), std::nullopt);
  EXPECT_EQ(image_read_cstring(image, f.addr_of("__TEXT", "__cstring")), "hello");
  EXPECT_EQ(image_read_cstring(image, f.addr_of("__TEXT", "__cstring") + 6), "world");
  ASSERT_NE(image_find_section(image, "__DATA", "__data"), nullptr);
  EXPECT_EQ(image_find_section(image, "__DATA", "__data")->size, 16u);
  EXPECT_EQ(image_find_section(image, "__data", "__DATA"), nullptr);
}

TEST(MachoReadersDeathTest, ReadPastTheFileBytesStops) {
  MachoImage image = parse_ok(build(make_executable_fixture()));
  const auto& seg = image.segments[2];
  EXPECT_EXIT(image_read_u32(image, seg.vmaddr + seg.filesize - 2), testing::ExitedWithCode(1),
              "address outside the file-backed segments");
  EXPECT_EXIT(image_read_u16(image, 0x20), testing::ExitedWithCode(1), "address outside the file-backed segments");
}

TEST(MachoReaders, FirstCoveringSegmentDecides) {
  MachoImage image;
  image.data.assign(0x100, 0xAB);
  image.data[0x10] = 'x';
  image.data[0x11] = 0;
  // The first segment covers 0x1000-0x1FFF but has only 8 file bytes; the
  // second covers the same addresses with all its bytes.
  image.segments = {{0x1000, 0x1000, 0x80, 8}, {0x1000, 0x1000, 0x00, 0x100}, {0xFFFFFF00, 0x100, 0, 0x100}};
  EXPECT_EQ(image_try_read_u32(image, 0x1000), 0xABABABABu);
  EXPECT_EQ(image_try_read_u32(image, 0x1008), std::nullopt);
  // A segment whose end wraps past 2^32 covers nothing.
  EXPECT_EQ(image_try_read_u32(image, 0xFFFFFF00), std::nullopt);
}

TEST(MachoReaders, CstringLimits) {
  MachoImage image;
  image.data.assign(6000, 'a');
  image.data[10] = 0xFF;  // invalid UTF-8 is replaced
  image.data[11] = 0;
  image.segments = {{0x1000, 6000, 0, 6000}};
  EXPECT_EQ(image_read_cstring(image, 0x1000 + 8), "aa\xEF\xBF\xBD");
  // Without a NUL: 4097 bytes, once the byte after them is file-backed.
  auto long_text = image_read_cstring(image, 0x1000 + 12);
  ASSERT_TRUE(long_text.has_value());
  EXPECT_EQ(long_text->size(), 4097u);
  // Running off the file bytes before a NUL gives nothing.
  EXPECT_EQ(image_read_cstring(image, 0x1000 + 6000 - 100), std::nullopt);
  image.data.resize(12 + 4097);
  image.segments = {{0x1000, 12 + 4097, 0, 12 + 4097}};
  EXPECT_EQ(image_read_cstring(image, 0x1000 + 12), std::nullopt);
}

}  // namespace
}  // namespace zuk
