/*
 * Assembles a small Mach-O executable in memory, packs it into an .ipa and puts that into a build
 * folder from make_build_folder. The fixed HAND_ addresses tie the layout together: section
 * addresses, symbol values and initialiser words all come from them. Stub order is shared state
 * too, since it decides the stub addresses, the symbol numbers and the start of the indirect
 * entries for the data pointers.
 */
#include "hand_game.h"

#include <gtest/gtest.h>

#include "common/json_writer.h"
#include "platform/files.h"
#include "run_fixture.h"
#include "support/ipa_builder.h"
#include "support/macho_builder.h"

namespace zuk::test {

namespace {

constexpr uint32_t CODE_FLAGS = S_ATTR_PURE_INSTRUCTIONS | S_ATTR_SOME_INSTRUCTIONS;
constexpr uint32_t RX = VM_PROT_READ | VM_PROT_EXECUTE;
constexpr uint32_t RW = VM_PROT_READ | VM_PROT_WRITE;

// Stores the value low byte first, so 0x5020 becomes 20 50 00 00. The vector must already reach
// offset + 4, as nothing is grown here.
void put_word(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value) {
  for (int k = 0; k < 4; ++k) bytes[offset + k] = uint8_t(value >> (8 * k));
}

Section section(const char* name, uint32_t flags, std::vector<uint8_t> content, uint32_t addr) {
  Section s;
  s.sectname = name;
  s.flags = flags;
  s.content = std::move(content);
  s.addr = addr;
  return s;
}

Segment segment(const char* name, uint32_t prot, uint32_t vmaddr, uint32_t fileoff, std::vector<Section> sections) {
  Segment s;
  s.name = name;
  s.maxprot = prot;
  s.initprot = prot;
  s.vmaddr = vmaddr;
  s.fileoff = fileoff;
  s.sections = std::move(sections);
  return s;
}

// Symbols are numbered in push order: four defined ones (0 to 3), the stub imports, then _free and
// _kHandTable. With five stubs these are 4 to 8, 9 and 10.
std::vector<uint8_t> game_executable(const std::vector<std::string>& stub_imports) {
  const uint32_t stub_count = uint32_t(stub_imports.size());
  Section stubs = section("__stubs", S_SYMBOL_STUBS | CODE_FLAGS, std::vector<uint8_t>(stub_count * HAND_STUB_SIZE),
                          HAND_STUBS);
  stubs.reserved1 = 0;
  stubs.reserved2 = HAND_STUB_SIZE;

  std::vector<uint8_t> inits(8);
  put_word(inits, 0, HAND_INIT_OK);
  put_word(inits, 4, HAND_INIT_STOPS);
  Section pointers = section("__nl_symbol_ptr", S_NON_LAZY_SYMBOL_POINTERS, std::vector<uint8_t>(8), HAND_DATA + 0x10);
  // In a symbol pointer section reserved1 is its first index in the indirect symbol table. The
  // stubs take the entries before it, one each.
  pointers.reserved1 = stub_count;
  std::vector<uint8_t> text = {'d', 'b', 'c', 'a', 0};
  text.resize(16);

  ImageBlueprint blueprint;
  blueprint.filetype = MH_EXECUTE;
  // Order matters: the binds below name __DATA by its index 2, and sect = 1 in the defined symbols
  // means __text, the first section counted from one. Sections must not overlap: __text fills
  // 0x5000 to 0x50FF, right up to the stubs.
  blueprint.segments = {
      page_zero_segment(),
      segment("__TEXT", RX, 0x4000, 0,
              {section("__text", CODE_FLAGS, std::vector<uint8_t>(0x100, 0xEE), HAND_TEXT), stubs}),
      segment("__DATA", RW, HAND_DATA, 0x2000,
              {section("__mod_init_func", S_MOD_INIT_FUNC_POINTERS, inits, HAND_DATA), pointers,
               section("__data", S_REGULAR, text, HAND_DATA + 0x20)}),
  };
  blueprint.symtab = Symtab{};
  blueprint.dysymtab = Dysymtab{};
  blueprint.dyld_info = DyldInfo{};
  blueprint.dylibs = {Dylib{.name = "/usr/lib/libSystem.B.dylib"}};
  auto sym = [](const char* name, uint32_t value) {
    return Symbol{.name = name, .type = N_SECT | N_EXT, .sect = 1, .value = value};
  };
  blueprint.symtab->symbols = {sym("_init_ok", HAND_INIT_OK), sym("_init_stops", HAND_INIT_STOPS), sym("_main", HAND_MAIN),
                          sym("_compare", HAND_COMPARE)};
  std::vector<uint32_t> indirect;
  for (const std::string& name : stub_imports) {
    indirect.push_back(uint32_t(blueprint.symtab->symbols.size()));
    // The high byte of desc is the library ordinal, so 0x0100 names the first and only dylib.
    blueprint.symtab->symbols.push_back(Symbol{.name = name, .type = N_UNDF | N_EXT, .desc = 0x0100});
  }
  const auto free_symbol = uint32_t(blueprint.symtab->symbols.size());
  blueprint.symtab->symbols.push_back(Symbol{.name = "_free", .type = N_UNDF | N_EXT, .desc = 0x0100});
  blueprint.symtab->symbols.push_back(Symbol{.name = "_kHandTable", .type = N_UNDF | N_EXT, .desc = 0x0100});
  indirect.push_back(free_symbol);
  indirect.push_back(free_symbol + 1);
  blueprint.dysymtab->indirect_symbols = indirect;
  // Offsets count from the start of __DATA, so these are the two pointer slots at 0x6010 and
  // 0x6014, in the same order as their indirect entries. The addend leaves the second slot
  // pointing 8 bytes past _kHandTable.
  const std::vector<BindEntry> binds = {{.segment = 2, .offset = 0x10, .symbol = "_free"},
                                        {.segment = 2, .offset = 0x14, .symbol = "_kHandTable", .addend = 8}};
  blueprint.dyld_info->bind.bytes = encode_bind(binds);
  return build_image(blueprint);
}

}  // namespace

const std::vector<std::string> HAND_STUB_IMPORTS = {"_malloc", "_strcpy", "_qsort", "_strlen", "_HandMissing"};

std::filesystem::path make_hand_game_folder(const std::string& name, const std::string& library,
                                            const std::vector<std::string>& extra_stubs) {
  Json list = Json::array();
  list.push_back(Json{{"base", nullptr}, {"dir", "."}, {"path", "Hand.ipa"}});
  auto folder = make_build_folder(name, library, json_text(list));
  // Extra stubs go last so that the usual ones keep their addresses; after five usual stubs the
  // first extra one lies at 0x5100 + 5 * 12 = 0x513C.
  std::vector<std::string> stubs = HAND_STUB_IMPORTS;
  stubs.insert(stubs.end(), extra_stubs.begin(), extra_stubs.end());
  auto ipa = build_zip(ipa_entries("Hand.app", "Hand", game_executable(stubs)));
  EXPECT_FALSE(ipa.empty());
  EXPECT_TRUE(platform::write_whole_file(folder / "Hand.ipa", ipa).ok());
  return folder;
}

}  // namespace zuk::test
