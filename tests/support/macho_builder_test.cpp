#include "support/macho_builder.h"

#include "support/run_tool.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace zuk::test {
namespace {

std::string lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The rows of a listing with whitespace runs collapsed, without file-name and
// table titles (lines ending in ':') or column headers; sorted, because the
// order the tools walk a table in is theirs, not the image's.
std::vector<std::string> table_rows(const std::string& output) {
  std::vector<std::string> rows;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string word;
    std::string row;
    while (words >> word) row += (row.empty() ? "" : " ") + word;
    if (row.empty() || row.back() == ':' || row.starts_with("segment ") || row.starts_with("address ") ||
        row.starts_with("Idx ")) {
      continue;
    }
    rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::vector<std::string> sorted(std::vector<std::string> rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::filesystem::path write_image(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::optional<std::filesystem::path> path = write_temp_file(name, bytes);
  EXPECT_TRUE(path.has_value()) << name;
  return path.value_or(std::filesystem::path());
}

constexpr uint32_t CODE_FLAGS = S_ATTR_PURE_INSTRUCTIONS | S_ATTR_SOME_INSTRUCTIONS;

Section section(std::string name, uint32_t flags, uint32_t size) {
  Section s;
  s.sectname = std::move(name);
  s.flags = flags;
  if ((flags & 0xFF) == S_ZEROFILL) {
    s.size = size;
  } else {
    s.content.assign(size, 0);
  }
  return s;
}

Segment segment(std::string name, uint32_t prot, std::vector<Section> sections) {
  Segment s;
  s.name = std::move(name);
  s.maxprot = prot;
  s.initprot = prot;
  s.sections = std::move(sections);
  return s;
}

Symbol symbol(std::string name, uint8_t type, uint8_t sect, uint32_t value, uint16_t desc = 0) {
  return Symbol{.name = std::move(name), .type = type, .sect = sect, .desc = desc, .value = value};
}

constexpr uint32_t RX = VM_PROT_READ | VM_PROT_EXECUTE;
constexpr uint32_t RW = VM_PROT_READ | VM_PROT_WRITE;

// An executable laid out as a linker does: __PAGEZERO, __TEXT at 0x4000 with code
// and two stubs, __DATA with non-lazy and lazy pointers, data and bss.
// Segment indices: 0 __PAGEZERO, 1 __TEXT, 2 __DATA. Section ordinals:
// 1 __text, 2 __stubs, 3 __nl_symbol_ptr, 4 __la_symbol_ptr, 5 __data, 6 __bss.
ImageBlueprint executable_blueprint() {
  ImageBlueprint blueprint;
  blueprint.filetype = MH_EXECUTE;
  blueprint.flags |= MH_PIE;
  Section stubs = section("__stubs", S_SYMBOL_STUBS | CODE_FLAGS, 24);
  stubs.reserved1 = 0;
  stubs.reserved2 = 12;
  Section nl_pointers = section("__nl_symbol_ptr", S_NON_LAZY_SYMBOL_POINTERS, 12);
  nl_pointers.reserved1 = 2;
  Section la_pointers = section("__la_symbol_ptr", S_LAZY_SYMBOL_POINTERS, 8);
  la_pointers.reserved1 = 5;
  blueprint.segments = {
      page_zero_segment(),
      segment("__TEXT", RX, {section("__text", CODE_FLAGS, 0x40), stubs}),
      segment("__DATA", RW,
              {nl_pointers, la_pointers, section("__data", S_REGULAR, 0x40), section("__bss", S_ZEROFILL, 0x100)}),
  };
  // __text 0x5000, __stubs 0x5040, __nl_symbol_ptr 0x6000, __la_symbol_ptr
  // 0x600c, __data 0x6014, __bss 0x6054.
  blueprint.symtab = Symtab{};
  blueprint.symtab->symbols = {
      symbol("_helper", N_SECT, 1, 0x5010, N_ARM_THUMB_DEF),
      symbol("_counter", N_SECT, 6, 0x6054),
      symbol("_main", N_SECT | N_EXT, 1, 0x5000),
      symbol("_table", N_SECT | N_EXT, 5, 0x6014),
      symbol("_thumb_entry", N_SECT | N_EXT, 1, 0x5020, N_ARM_THUMB_DEF),
      symbol("_exit", N_UNDF | N_EXT, 0, 0, 0x0100),
      symbol("_free", N_UNDF | N_EXT, 0, 0, 0x0100),
      symbol("_malloc", N_UNDF | N_EXT, 0, 0, 0x0100),
      symbol("_printf", N_UNDF | N_EXT, 0, 0, 0x0100),
  };
  blueprint.dysymtab = Dysymtab{};
  blueprint.dysymtab->indirect_symbols = {8, 5, 7, INDIRECT_SYMBOL_LOCAL, INDIRECT_SYMBOL_ABS, 8, 5};

  std::vector<RebaseFixup> rebases = {{2, 0x4}, {2, 0x8}, {2, 0xC}, {2, 0x10}, {2, 0x14}, {2, 0x18}, {2, 0x34}};
  std::vector<BindEntry> binds = {
      {.segment = 2, .offset = 0x0, .symbol = "_malloc"},
      {.segment = 2, .offset = 0x1C, .symbol = "_free", .addend = 8},
  };
  std::vector<BindEntry> lazy_binds = {
      {.segment = 2, .offset = 0xC, .symbol = "_printf"},
      {.segment = 2, .offset = 0x10, .symbol = "_exit"},
  };
  std::vector<ExportEntry> exports = {
      {.name = "_main", .address = 0x1000},
      {.name = "_thumb_entry", .address = 0x1021},
      {.name = "_table", .address = 0x2014},
  };
  blueprint.dyld_info = DyldInfo{};
  blueprint.dyld_info->rebase.bytes = encode_rebase(rebases);
  blueprint.dyld_info->bind.bytes = encode_bind(binds);
  blueprint.dyld_info->lazy_bind.bytes = encode_lazy_bind(lazy_binds).bytes;
  blueprint.dyld_info->exports.bytes = encode_export_trie(exports);
  blueprint.dylinker = "/usr/lib/dyld";
  blueprint.dylibs = {Dylib{.name = "/usr/lib/libSystem.B.dylib"}};
  blueprint.entry_point = EntryPoint{.entryoff = 0x1000};
  return blueprint;
}

// A dylib at base 0 with a re-exported library. Segment indices: 0 __TEXT,
// 1 __DATA. Section ordinals: 1 __text, 2 __data.
ImageBlueprint dylib_blueprint() {
  ImageBlueprint blueprint;
  blueprint.filetype = MH_DYLIB;
  blueprint.segments = {
      segment("__TEXT", RX, {section("__text", CODE_FLAGS, 0x40)}),
      segment("__DATA", RW, {section("__data", S_REGULAR, 0x20)}),
  };
  // __text 0x1000, __data 0x2000.
  blueprint.symtab = Symtab{};
  blueprint.symtab->symbols = {
      symbol("_api", N_SECT | N_EXT, 1, 0x1000),
      symbol("_api_thumb", N_SECT | N_EXT, 1, 0x1010, N_ARM_THUMB_DEF),
      symbol("_shared", N_SECT | N_EXT, 2, 0x2000, N_WEAK_DEF),
      symbol("_abort", N_UNDF | N_EXT, 0, 0, 0x0100),
      symbol("_weak_hook", N_UNDF | N_EXT, 0, 0, 0x0100 | N_WEAK_REF),
  };
  blueprint.dysymtab = Dysymtab{};
  std::vector<BindEntry> binds = {
      {.segment = 1, .offset = 0x8, .symbol = "_abort"},
      {.segment = 1, .offset = 0xC, .symbol = "_weak_hook", .symbol_flags = BIND_SYMBOL_FLAGS_WEAK_IMPORT},
  };
  std::vector<BindEntry> weak_binds = {{.segment = 1, .offset = 0x0, .symbol = "_shared"}};
  std::vector<ExportEntry> exports = {
      {.name = "_api", .address = 0x1000},
      {.name = "_api_thumb", .address = 0x1011},
      {.name = "_shared", .flags = EXPORT_SYMBOL_FLAGS_WEAK_DEFINITION, .address = 0x2000},
      {.name = "_apiary", .flags = EXPORT_SYMBOL_FLAGS_REEXPORT, .ordinal = 2, .import_name = "_hive"},
      {.name = "_same", .flags = EXPORT_SYMBOL_FLAGS_REEXPORT, .ordinal = 2},
      {.name = "_resolved", .flags = EXPORT_SYMBOL_FLAGS_STUB_AND_RESOLVER, .address = 0x1020, .resolver = 0x1030},
      {.name = "_version", .flags = EXPORT_SYMBOL_FLAGS_KIND_ABSOLUTE, .address = 0x12345},
  };
  blueprint.dyld_info = DyldInfo{};
  blueprint.dyld_info->rebase.bytes = encode_rebase(std::vector<RebaseFixup>{{1, 0x0}, {1, 0x4}});
  blueprint.dyld_info->bind.bytes = encode_bind(binds);
  blueprint.dyld_info->weak_bind.bytes = encode_weak_bind(weak_binds);
  blueprint.dyld_info->exports.bytes = encode_export_trie(exports);
  blueprint.id_dylib = Dylib{.name = "/usr/lib/libgame.dylib"};
  blueprint.dylibs = {
      Dylib{.name = "/usr/lib/libSystem.B.dylib"},
      Dylib{.name = "/usr/lib/libhive.dylib", .cmd = LC_REEXPORT_DYLIB},
  };
  return blueprint;
}

// Old-style executable: LC_UNIXTHREAD entry and LC_DYLD_INFO, relocations in
// the dysymtab instead of opcodes.
ImageBlueprint unixthread_blueprint() {
  ImageBlueprint blueprint = executable_blueprint();
  blueprint.entry_point.reset();
  blueprint.unix_thread = UnixThread{.pc = 0x5000};
  blueprint.dyld_info->only = false;
  blueprint.dysymtab->external_relocations = {{0x6018, relocation_info(6, false, 2, true, 0)}};
  blueprint.dysymtab->local_relocations = {{0x6014, relocation_info(5, false, 2, false, 0)}};
  return blueprint;
}

struct ToolCase {
  std::string tool;
  std::string args;
};

const std::vector<ToolCase> ALL_TOOLS = {
    {ZUK_LLVM_OBJDUMP, "--macho --private-headers"}, {ZUK_LLVM_OBJDUMP, "--macho --section-headers"},
    {ZUK_LLVM_OBJDUMP, "--macho --syms"},            {ZUK_LLVM_OBJDUMP, "--macho --indirect-symbols"},
    {ZUK_LLVM_OBJDUMP, "--macho --bind"},            {ZUK_LLVM_OBJDUMP, "--macho --lazy-bind"},
    {ZUK_LLVM_OBJDUMP, "--macho --weak-bind"},       {ZUK_LLVM_OBJDUMP, "--macho --rebase"},
    {ZUK_LLVM_OBJDUMP, "--macho --exports-trie"},    {ZUK_LLVM_OBJDUMP, "--macho --dylibs-used"},
    {ZUK_LLVM_OBJDUMP, "--macho -r"},                {ZUK_LLVM_NM, "-m"},                             {ZUK_LLVM_OTOOL, "-l"},
    {ZUK_LLVM_OTOOL, "-L"},
};

void expect_clean(const ToolRun& run) {
  EXPECT_EQ(run.status, 0) << run.output;
  std::string text = lowercase(run.output);
  EXPECT_EQ(text.find("warning"), std::string::npos) << run.output;
  EXPECT_EQ(text.find("error"), std::string::npos) << run.output;
  EXPECT_EQ(text.find("truncated"), std::string::npos) << run.output;
}

TEST(MachoBuilderTest, WellFormedImagesReadCleanlyByEveryTool) {
  FatBlueprint fat;
  fat.slices = {FatSlice{.bytes = build_image(executable_blueprint())},
                FatSlice{.bytes = build_image(unixthread_blueprint()), .cpusubtype = 11, .align = 14}};
  ImageBlueprint wide = dylib_blueprint();
  wide.is_64 = true;
  struct Image {
    std::string name;
    std::vector<uint8_t> bytes;
  };
  const std::vector<Image> images = {
      {"executable", build_image(executable_blueprint())},
      {"unixthread", build_image(unixthread_blueprint())},
      {"dylib", build_image(dylib_blueprint())},
      {"dylib64", build_image(wide)},
      {"fat", build_fat(fat)},
  };
  for (const Image& image : images) {
    std::filesystem::path path = write_image(image.name, image.bytes);
    for (const ToolCase& tool : ALL_TOOLS) {
      SCOPED_TRACE(image.name + ": " + tool.args);
      std::string args = tool.args;
      if (image.name == "fat" && tool.tool == ZUK_LLVM_OBJDUMP) args += " --arch=all";
      expect_clean(run_tool(tool.tool, args, path));
    }
  }
}

struct ListingCase {
  std::string image;
  std::string tool;
  std::string args;
  std::vector<std::string> rows;
  // false: the rows need only appear among the listing's rows.
  bool whole = true;
};

TEST(MachoBuilderTest, ListingsShowWhatWasBuilt) {
  const std::vector<ListingCase> cases = {
      {"executable", ZUK_LLVM_OBJDUMP, "--macho --section-headers",
       {"0 __text 00000040 00005000 TEXT", "1 __stubs 00000018 00005040 TEXT",
        "2 __nl_symbol_ptr 0000000c 00006000 DATA", "3 __la_symbol_ptr 00000008 0000600c DATA",
        "4 __data 00000040 00006014 DATA", "5 __bss 00000100 00006054 BSS"}},
      {"executable", ZUK_LLVM_NM, "-m",
       {"00006054 (__DATA,__bss) non-external _counter", "00005010 (__TEXT,__text) non-external [Thumb] _helper",
        "00005000 (__TEXT,__text) external _main", "00006014 (__DATA,__data) external _table",
        "00005020 (__TEXT,__text) external [Thumb] _thumb_entry", "(undefined) external _exit (from libSystem)",
        "(undefined) external _free (from libSystem)", "(undefined) external _malloc (from libSystem)",
        "(undefined) external _printf (from libSystem)"}},
      {"executable", ZUK_LLVM_OBJDUMP, "--macho --indirect-symbols",
       {"Indirect symbols for (__TEXT,__stubs) 2 entries", "0x00005040 8 _printf", "0x0000504c 5 _exit",
        "Indirect symbols for (__DATA,__nl_symbol_ptr) 3 entries", "0x00006000 7 _malloc", "0x00006004 LOCAL",
        "0x00006008 ABSOLUTE", "Indirect symbols for (__DATA,__la_symbol_ptr) 2 entries", "0x0000600c 8 _printf",
        "0x00006010 5 _exit"}},
      {"executable", ZUK_LLVM_OBJDUMP, "--macho --rebase",
       {"__DATA __nl_symbol_ptr 0x00006004 pointer", "__DATA __nl_symbol_ptr 0x00006008 pointer",
        "__DATA __la_symbol_ptr 0x0000600C pointer", "__DATA __la_symbol_ptr 0x00006010 pointer",
        "__DATA __data 0x00006014 pointer", "__DATA __data 0x00006018 pointer", "__DATA __data 0x00006034 pointer"}},
      {"executable", ZUK_LLVM_OBJDUMP, "--macho --bind",
       {"__DATA __nl_symbol_ptr 0x00006000 pointer 0 libSystem _malloc",
        "__DATA __data 0x0000601C pointer 8 libSystem _free"}},
      {"executable", ZUK_LLVM_OBJDUMP, "--macho --lazy-bind",
       {"__DATA __la_symbol_ptr 0x0000600C libSystem _printf", "__DATA __la_symbol_ptr 0x00006010 libSystem _exit"}},
      // Export addresses are offsets from the header, which __TEXT maps at 0x4000.
      {"executable", ZUK_LLVM_OBJDUMP, "--macho --exports-trie",
       {"0x00005000 _main", "0x00005021 _thumb_entry", "0x00006014 _table"}},
      {"executable", ZUK_LLVM_OBJDUMP, "--macho --private-headers",
       {"cmd LC_DYLD_INFO_ONLY", "cmd LC_MAIN", "entryoff 4096", "name /usr/lib/dyld (offset 12)",
        "MH_MAGIC ARM V7 0x00 EXECUTE 10 888 DYLDLINK TWOLEVEL PIE"},
       false},
      {"unixthread", ZUK_LLVM_OBJDUMP, "--macho --private-headers",
       {"cmd LC_DYLD_INFO", "cmd LC_UNIXTHREAD", "r12 0x00000000 sp 0x00000000 lr 0x00000000 pc 0x00005000"},
       false},
      {"unixthread", ZUK_LLVM_OBJDUMP, "--macho -r",
       {"External relocation information 1 entries", "00006018 False long True VANILLA False _free",
        "Local relocation information 1 entries", "00006014 False long False VANILLA False 5 (__DATA,__data)"}},
      {"dylib", ZUK_LLVM_OBJDUMP, "--macho --exports-trie",
       {"0x00001000 _api", "0x00001011 _api_thumb", "0x00002000 _shared [weak_def]", "[re-export] _apiary (_hive from libhive)",
        "[re-export] _same (from libhive)", "0x00001020 _resolved [resolver=0x00001030]",
        "0x00012345 _version [absolute]"}},
      {"dylib", ZUK_LLVM_OBJDUMP, "--macho --bind",
       {"__DATA __data 0x00002008 pointer 0 libSystem _abort",
        "__DATA __data 0x0000200C pointer 0 libSystem _weak_hook (weak_import)"}},
      {"dylib", ZUK_LLVM_OBJDUMP, "--macho --weak-bind", {"__DATA __data 0x00002000 pointer 0 _shared"}},
      {"dylib", ZUK_LLVM_OBJDUMP, "--macho --dylib-id", {"/usr/lib/libgame.dylib"}},
  };
  std::map<std::string, std::filesystem::path> paths = {
      {"executable", write_image("listing_executable", build_image(executable_blueprint()))},
      {"unixthread", write_image("listing_unixthread", build_image(unixthread_blueprint()))},
      {"dylib", write_image("listing_dylib", build_image(dylib_blueprint()))},
  };
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.image + ": " + c.args);
    ToolRun run = run_tool(c.tool, c.args, paths.at(c.image));
    expect_clean(run);
    std::vector<std::string> rows = table_rows(run.output);
    if (c.whole) {
      EXPECT_EQ(rows, sorted(c.rows)) << run.output;
      continue;
    }
    for (const std::string& row : c.rows) {
      EXPECT_TRUE(std::binary_search(rows.begin(), rows.end(), row)) << row << "\n" << run.output;
    }
  }
}

// Three data-bearing segments for the encoder cases: 0 __TEXT (__text at
// 0x1000), 1 __DATA (__data at 0x2000, 0x1000 bytes), 2 __CONST (__const at
// 0x3000), and seventeen dylibs so that every ordinal form is valid.
ImageBlueprint encoder_blueprint() {
  ImageBlueprint blueprint;
  blueprint.filetype = MH_DYLIB;
  blueprint.segments = {
      segment("__TEXT", RX, {section("__text", CODE_FLAGS, 0x40)}),
      segment("__DATA", RW, {section("__data", S_REGULAR, 0x1000)}),
      segment("__CONST", VM_PROT_READ, {section("__const", S_REGULAR, 0x100)}),
  };
  blueprint.symtab = Symtab{};
  blueprint.dyld_info = DyldInfo{};
  blueprint.id_dylib = Dylib{.name = "/usr/lib/libencoded.dylib"};
  blueprint.dylibs.push_back(Dylib{.name = "/usr/lib/libSystem.B.dylib"});
  for (int ordinal = 2; ordinal <= 17; ++ordinal) {
    blueprint.dylibs.push_back(Dylib{.name = fmt::format("/usr/lib/libd{}.dylib", ordinal)});
  }
  return blueprint;
}

// llvm-objdump takes a segment's first section as the segment start, so the
// cases leave __TEXT, whose first section follows the header, alone.
const char* const ENCODER_SEGMENTS[] = {"__TEXT __text", "__DATA __data", "__CONST __const"};
constexpr uint32_t ENCODER_SEGMENT_BASES[] = {0x0, 0x2000, 0x3000};

uint32_t encoder_address(uint32_t segment, uint32_t offset) { return ENCODER_SEGMENT_BASES[segment] + offset; }

std::string dylib_column(int32_t ordinal) {
  switch (ordinal) {
    case BIND_SPECIAL_DYLIB_SELF: return "this-image";
    case BIND_SPECIAL_DYLIB_MAIN_EXECUTABLE: return "main-executable";
    case BIND_SPECIAL_DYLIB_FLAT_LOOKUP: return "flat-namespace";
    case 1: return "libSystem";
    default: return fmt::format("libd{}", ordinal);
  }
}

std::vector<std::string> listing_of(const ImageBlueprint& blueprint, const std::string& name, const std::string& args) {
  ToolRun run = run_tool(ZUK_LLVM_OBJDUMP, args, write_image(name, build_image(blueprint)));
  expect_clean(run);
  return table_rows(run.output);
}

struct RebaseCase {
  std::string name;
  std::vector<RebaseFixup> fixups;
  // Bound on the stream: runs must not degrade into one opcode per pointer.
  size_t max_bytes;
};

TEST(MachoBuilderTest, RebaseEncoderListsEveryPointerOnce) {
  std::vector<RebaseFixup> forty;
  for (uint32_t i = 0; i < 40; ++i) forty.push_back({1, 0x100 + 4 * i});
  std::vector<RebaseFixup> strided;
  for (uint32_t i = 0; i < 6; ++i) strided.push_back({1, 12 * i});
  const std::vector<RebaseCase> cases = {
      {"one pointer", {{1, 0x10}}, 5},
      {"run of five", {{1, 0}, {1, 4}, {1, 8}, {1, 12}, {1, 16}}, 5},
      {"run of forty", forty, 7},
      {"stride of twelve", strided, 8},
      // A stride run must stop before the fixup that comes closer than a stride.
      {"stride then a nearer pointer", {{1, 0}, {1, 16}, {1, 32}, {1, 36}, {1, 40}}, 12},
      {"sparse", {{1, 0}, {1, 0x404}, {1, 0x800}, {1, 0xFFC}}, 14},
      {"runs with gaps", {{1, 0}, {1, 4}, {1, 8}, {1, 0x20}, {1, 0x24}, {1, 0x400}, {1, 0x404}}, 12},
      {"unsorted, repeated, two segments", {{2, 8}, {1, 4}, {2, 0}, {1, 4}, {1, 0}}, 12},
  };
  for (const RebaseCase& c : cases) {
    SCOPED_TRACE(c.name);
    ImageBlueprint blueprint = encoder_blueprint();
    blueprint.dyld_info->rebase.bytes = encode_rebase(c.fixups);
    EXPECT_LE(blueprint.dyld_info->rebase.bytes.size(), c.max_bytes);
    std::vector<std::string> expected;
    for (const RebaseFixup& f : c.fixups) {
      std::string row = fmt::format("{} 0x{:08X} pointer", ENCODER_SEGMENTS[f.segment], encoder_address(f.segment, f.offset));
      if (std::find(expected.begin(), expected.end(), row) == expected.end()) expected.push_back(row);
    }
    EXPECT_EQ(listing_of(blueprint, "rebase", "--macho --rebase"), sorted(expected));
  }
}

std::string bind_row(const BindEntry& e) {
  std::string row = fmt::format("{} 0x{:08X} pointer {} {} {}", ENCODER_SEGMENTS[e.segment],
                                encoder_address(e.segment, e.offset), e.addend, dylib_column(e.ordinal), e.symbol);
  if (e.symbol_flags & BIND_SYMBOL_FLAGS_WEAK_IMPORT) row += " (weak_import)";
  return row;
}

std::string lazy_bind_row(const BindEntry& e) {
  return fmt::format("{} 0x{:08X} {} {}", ENCODER_SEGMENTS[e.segment], encoder_address(e.segment, e.offset),
                     dylib_column(e.ordinal), e.symbol);
}

struct BindCase {
  std::string name;
  std::vector<BindEntry> entries;
};

const std::vector<BindCase> BIND_CASES = {
    {"one symbol at a stride",
     {{.segment = 1, .offset = 0, .symbol = "_p"},
      {.segment = 1, .offset = 16, .symbol = "_p"},
      {.segment = 1, .offset = 32, .symbol = "_p"},
      {.segment = 1, .offset = 48, .symbol = "_p"},
      {.segment = 1, .offset = 0x100, .symbol = "_p"}}},
    {"neighbours and gaps",
     {{.segment = 1, .offset = 0, .symbol = "_a"},
      {.segment = 1, .offset = 4, .symbol = "_a"},
      {.segment = 1, .offset = 0x40, .symbol = "_b"},
      {.segment = 1, .offset = 0x400, .symbol = "_b"},
      {.segment = 1, .offset = 0x404, .symbol = "_c"}}},
    {"addends",
     {{.segment = 1, .offset = 0, .symbol = "_a", .addend = -8},
      {.segment = 1, .offset = 4, .symbol = "_a", .addend = 0x12345678},
      {.segment = 1, .offset = 8, .symbol = "_b"}}},
    {"ordinals",
     {{.segment = 1, .offset = 0, .symbol = "_self", .ordinal = BIND_SPECIAL_DYLIB_SELF},
      {.segment = 1, .offset = 4, .symbol = "_main_exe", .ordinal = BIND_SPECIAL_DYLIB_MAIN_EXECUTABLE},
      {.segment = 1, .offset = 8, .symbol = "_flat", .ordinal = BIND_SPECIAL_DYLIB_FLAT_LOOKUP},
      {.segment = 1, .offset = 12, .symbol = "_fifteen", .ordinal = 15},
      {.segment = 1, .offset = 16, .symbol = "_seventeen", .ordinal = 17}}},
    {"backwards and across segments",
     {{.segment = 1, .offset = 0x100, .symbol = "_a"},
      {.segment = 1, .offset = 0x10, .symbol = "_a"},
      {.segment = 2, .offset = 0, .symbol = "_b"},
      {.segment = 1, .offset = 0x20, .symbol = "_b"}}},
    {"weak import", {{.segment = 2, .offset = 8, .symbol = "_maybe", .symbol_flags = BIND_SYMBOL_FLAGS_WEAK_IMPORT}}},
};

TEST(MachoBuilderTest, BindEncoderListsEveryEntry) {
  for (const BindCase& c : BIND_CASES) {
    SCOPED_TRACE(c.name);
    ImageBlueprint blueprint = encoder_blueprint();
    blueprint.dyld_info->bind.bytes = encode_bind(c.entries);
    std::vector<std::string> expected;
    for (const BindEntry& e : c.entries) expected.push_back(bind_row(e));
    EXPECT_EQ(listing_of(blueprint, "bind", "--macho --bind"), sorted(expected));
  }
}

// Each reported offset starts a sequence: the stream from there on lists that
// entry and the ones after it.
TEST(MachoBuilderTest, LazyBindOffsetsStartEachEntry) {
  const std::vector<BindEntry> entries = {
      {.segment = 1, .offset = 0x20, .symbol = "_first"},
      {.segment = 2, .offset = 0x4, .symbol = "_second", .ordinal = 17},
      {.segment = 1, .offset = 0x8, .symbol = "_third", .ordinal = BIND_SPECIAL_DYLIB_FLAT_LOOKUP},
  };
  LazyBindStream stream = encode_lazy_bind(entries);
  ASSERT_EQ(stream.entry_offsets.size(), entries.size());
  for (size_t k = 0; k < entries.size(); ++k) {
    SCOPED_TRACE(k);
    ImageBlueprint blueprint = encoder_blueprint();
    blueprint.dyld_info->lazy_bind.bytes.assign(stream.bytes.begin() + stream.entry_offsets[k], stream.bytes.end());
    std::vector<std::string> expected;
    for (size_t i = k; i < entries.size(); ++i) expected.push_back(lazy_bind_row(entries[i]));
    EXPECT_EQ(listing_of(blueprint, "lazy_bind", "--macho --lazy-bind"), sorted(expected));
  }
}

struct ExportCase {
  std::string name;
  std::vector<ExportEntry> entries;
};

TEST(MachoBuilderTest, ExportTrieListsEveryName) {
  std::vector<ExportEntry> many;
  // Enough nodes that child offsets need two-byte ULEBs.
  for (uint32_t i = 0; i < 300; ++i) many.push_back({.name = fmt::format("_sym{:03}", i), .address = 0x1000 + 4 * i});
  const std::vector<ExportCase> cases = {
      {"one name", {{.name = "_only", .address = 0x1000}}},
      {"names that are prefixes of others",
       {{.name = "_foobar", .address = 0x1010},
        {.name = "_f", .address = 0x1000},
        {.name = "_foo", .address = 0x1008},
        {.name = "_fo", .address = 0x1004},
        {.name = "_fob", .address = 0x100C},
        {.name = "_bar", .address = 0x1018},
        {.name = "_ba", .address = 0x1014}}},
      {"three hundred names", many},
      {"large address", {{.name = "_far", .address = 0xFFFFF000}}},
  };
  for (const ExportCase& c : cases) {
    SCOPED_TRACE(c.name);
    ImageBlueprint blueprint = encoder_blueprint();
    blueprint.dyld_info->exports.bytes = encode_export_trie(c.entries);
    std::vector<std::string> expected;
    for (const ExportEntry& e : c.entries) expected.push_back(fmt::format("0x{:08X} {}", e.address, e.name));
    EXPECT_EQ(listing_of(blueprint, "exports", "--macho --exports-trie"), sorted(expected));
  }
}

TEST(MachoBuilderTest, FatSlicesSitAtTheirAlignment) {
  std::vector<uint8_t> first = build_image(executable_blueprint());
  std::vector<uint8_t> second = build_image(dylib_blueprint());
  FatBlueprint fat;
  fat.slices = {FatSlice{.bytes = first}, FatSlice{.bytes = second, .cpusubtype = 11, .align = 14}};
  uint64_t second_offset = (0x1000 + first.size() + 0x3FFF) / 0x4000 * 0x4000;
  ToolRun run = run_tool(ZUK_LLVM_OTOOL, "-f", write_image("fat", build_fat(fat)));
  expect_clean(run);
  std::vector<std::string> rows = table_rows(run.output);
  for (const std::string& row :
       {std::string("nfat_arch 2"), std::string("offset 4096"), fmt::format("size {}", first.size()),
        std::string("align 2^12 (4096)"), std::string("cpusubtype 11"), fmt::format("offset {}", second_offset),
        fmt::format("size {}", second.size()), std::string("align 2^14 (16384)")}) {
    EXPECT_TRUE(std::binary_search(rows.begin(), rows.end(), row)) << row << "\n" << run.output;
  }
}

// Raw bytes keep their place among the generated commands.
TEST(MachoBuilderTest, RawCommandsGoInAtTheirIndex) {
  ImageBlueprint blueprint = dylib_blueprint();
  blueprint.raw_commands = {
      {.index = 1, .bytes = {0x7F, 0, 0, 0, 16, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
      // LC_FUNCTION_STARTS, past the end: appended.
      {.index = 99, .bytes = {0x26, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  ToolRun run = run_tool(ZUK_LLVM_OBJDUMP, "--macho --private-headers", write_image("raw", build_image(blueprint)));
  expect_clean(run);
  EXPECT_NE(run.output.find("Load command 1\n      cmd ?(0x0000007f)\n  cmdsize 16\n"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("Load command 10\n      cmd LC_FUNCTION_STARTS\n"), std::string::npos) << run.output;
}

struct MalformedCase {
  std::string name;
  std::vector<uint8_t> bytes;
  std::string message;
};

std::vector<uint8_t> executable_with(const std::function<void(ImageBlueprint&)>& change) {
  ImageBlueprint blueprint = executable_blueprint();
  change(blueprint);
  return build_image(blueprint);
}

// Each override must reach the file: the tools then reject it for that reason.
TEST(MachoBuilderTest, OverridesProduceTheMalformedField) {
  FatBlueprint fat;
  fat.slices = {FatSlice{.bytes = build_image(dylib_blueprint()), .size = 0x100000}};
  const std::vector<MalformedCase> cases = {
      {"bad magic", executable_with([](ImageBlueprint& s) { s.magic = 0x12345678; }), "is not an object file"},
      {"cmdsize 0", executable_with([](ImageBlueprint& s) { s.segments[1].cmdsize = 0; }),
       "load command 1 with size less than 8 bytes"},
      {"cmdsize past sizeofcmds", executable_with([](ImageBlueprint& s) { s.segments[2].cmdsize = 0x300; }),
       "load command 3 extends past the end all load commands in the file"},
      {"sizeofcmds past the file", executable_with([](ImageBlueprint& s) { s.sizeofcmds = 0x100000; }),
       "load commands extend past the end of the file"},
      {"ncmds past the commands", executable_with([](ImageBlueprint& s) { s.ncmds = 40; }),
       "load command 10 extends past the end all load commands in the file"},
      {"sections past the command", executable_with([](ImageBlueprint& s) { s.segments[1].nsects = 5; }),
       "load command 1 inconsistent cmdsize in LC_SEGMENT for the number of sections"},
      {"symbols past the file", executable_with([](ImageBlueprint& s) { s.symtab->symoff = 0x100000; }),
       "symoff field of LC_SYMTAB command 5 extends past the end of the file"},
      {"bad string index", executable_with([](ImageBlueprint& s) { s.symtab->symbols[2].strx = 0x10000; }),
       "bad string index: 65536 for symbol at index 2"},
      {"indirect table past the file", executable_with([](ImageBlueprint& s) { s.dysymtab->nindirectsyms = 0x10000; }),
       "indirectsymoff field plus nindirectsyms field times sizeof(uint32_t) of LC_DYSYMTAB command 6 extends "
       "past the end of the file"},
      {"rebase past the file", executable_with([](ImageBlueprint& s) { s.dyld_info->rebase.size = 0x100000; }),
       "rebase_off field plus rebase_size field of LC_DYLD_INFO_ONLY command 4 extends past the end of the file"},
      {"truncated linkedit", executable_with([](ImageBlueprint& s) { s.file_size = 0x3010; }),
       "load command 3 fileoff field plus filesize field in LC_SEGMENT extends past the end of the file"},
      {"fat slice past the file", build_fat(fat),
       "offset plus size of cputype (12) cpusubtype (9) extends past the end of the file"},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.name);
    ToolRun run = run_tool(ZUK_LLVM_OBJDUMP, "--macho --private-headers --syms", write_image("malformed", c.bytes));
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
}

}  // namespace
}  // namespace zuk::test
