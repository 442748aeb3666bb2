// Our parser and the LLVM Mach-O tools read the same builder-made images and
// must agree on sections, symbols, import slots, bindings and exports.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "common/hex.h"
#include "macho.h"
#include "macho_fixture.h"
#include "support/run_tool.h"

namespace zuk {
namespace {

using namespace zuk::test;

// The tool's listing of `file`; the run must succeed without warnings.
std::string listing(const char* tool, const std::string& args, const std::string& file) {
  ToolRun run = run_tool(tool, args, file);
  EXPECT_EQ(run.status, 0) << tool << " " << args << "\n" << run.output;
  EXPECT_EQ(run.output.find("warning"), std::string::npos) << run.output;
  return run.output;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

uint32_t hex(const std::string& text) { return uint32_t(std::stoul(text, nullptr, 16)); }

struct Images {
  std::string name;
  ExecutableFixture fixture;
};

// The fixture, and a variant whose pointer sections and bindings are long
// enough for the encoders' compact forms.
std::vector<Images> images() {
  std::vector<Images> out;
  out.push_back({"executable", make_executable_fixture()});
  ExecutableFixture big = make_executable_fixture();
  for (auto& seg : big.blueprint.segments) {
    for (auto& s : seg.sections) {
      if (s.sectname == "__nl_symbol_ptr") s.content.assign(40, 0);
    }
  }
  big.layout = layout_image(big.blueprint);
  const uint32_t nl_off = big.addr_of("__DATA", "__nl_symbol_ptr") - big.segment_addr("__DATA");
  std::vector<uint32_t> indirect = {4, 5, 4, 5};
  std::vector<BindEntry> binds;
  for (uint32_t i = 0; i < 10; ++i) {
    uint32_t sym = i < 6 ? 6 : 7;
    indirect.push_back(sym);
    binds.push_back({.segment = SEG_DATA,
                     .offset = nl_off + 4 * i,
                     .symbol = big.blueprint.symtab->symbols[sym].name,
                     .ordinal = sym == 6 ? 1 : 2,
                     .addend = sym == 6 ? 0 : int64_t(i)});
  }
  for (auto& seg : big.blueprint.segments) {
    for (auto& s : seg.sections) {
      if (s.sectname == "__la_symbol_ptr") s.reserved1 = 2;
      if (s.sectname == "__nl_symbol_ptr") s.reserved1 = 4;
    }
  }
  big.blueprint.dysymtab->indirect_symbols = indirect;
  big.blueprint.dyld_info->bind.bytes = encode_bind(binds);
  out.push_back({"long pointer sections", big});
  return out;
}

TEST(MachoOracle, ParserAgreesWithLlvmTools) {
  for (auto& [name, fixture] : images()) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = build(fixture);
    auto path = write_temp_file("oracle_" + std::to_string(std::hash<std::string>{}(name)), bytes);
    ASSERT_TRUE(path.has_value());
    auto parsed = parse_macho_slice(bytes, 1);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    const MachoImage& image = *parsed;
    const std::string file = path->string();

    // Sections: "  0 __text          00000010 00002000 TEXT"
    std::vector<std::tuple<std::string, uint32_t, uint32_t>> llvm_sections, our_sections;
    std::regex section_row(R"(^\s*\d+ (\S+)\s+([0-9a-f]{8}) ([0-9a-f]{8}))");
    for (const auto& line : lines(listing(ZUK_LLVM_OBJDUMP, "--macho --section-headers", file))) {
      std::smatch m;
      if (std::regex_search(line, m, section_row)) llvm_sections.emplace_back(m[1], hex(m[2]), hex(m[3]));
    }
    for (const auto& s : image.sections) our_sections.emplace_back(s.sectname, s.size, s.addr);
    EXPECT_EQ(our_sections, llvm_sections);

    // Defined symbols: "00002004 (__TEXT,__text) external [Thumb] _helper"
    std::set<std::tuple<std::string, uint32_t, bool, bool>> llvm_symbols, our_symbols;
    std::regex symbol_row(R"(^([0-9a-f]{8}) \((\S+),(\S+)\) .*?(\[Thumb\] )?(\S+)$)");
    for (const auto& line : lines(listing(ZUK_LLVM_NM, "-m", file))) {
      std::smatch m;
      if (!std::regex_search(line, m, symbol_row)) continue;
      bool code = m[2] == "__TEXT" && m[3] == "__text";
      llvm_symbols.emplace(m[5], hex(m[1]), code, m[4].matched);
    }
    for (const auto& s : image.code_symbols) our_symbols.emplace(s.name, s.addr, true, s.thumb);
    for (const auto& s : image.data_symbols) our_symbols.emplace(s.name, s.addr, false, false);
    EXPECT_EQ(our_symbols, llvm_symbols);

    // Indirect symbols: "Indirect symbols for (__TEXT,__stubs) 2 entries", then
    // "0x00002010     4 _malloc" or "0x00003004 LOCAL".
    std::vector<std::tuple<std::string, std::string, std::string>> llvm_imports, our_imports;
    std::regex header(R"(^Indirect symbols for \((\S+),(\S+)\))");
    std::regex slot(R"(^0x([0-9a-f]{8})\s+\d+ (\S+)$)");
    std::string kind;
    for (const auto& line : lines(listing(ZUK_LLVM_OBJDUMP, "--macho --indirect-symbols", file))) {
      std::smatch m;
      if (std::regex_search(line, m, header)) {
        const auto* sect = image_find_section(image, m[1].str(), m[2].str());
        ASSERT_NE(sect, nullptr);
        uint32_t type = sect->flags & 0xFF;
        kind = type == 6 ? "ptr" : type == 7 ? "lazy_ptr" : "stub";
      } else if (std::regex_search(line, m, slot)) {
        llvm_imports.emplace_back(hex_addr(hex(m[1])), kind, m[2]);
      }
    }
    for (const auto& i : image.imports) our_imports.emplace_back(i.addr, import_kind_text(i.kind), i.name);
    EXPECT_EQ(our_imports, llvm_imports);

    // Bindings: "__DATA   __data   0x00003014 pointer   8 libstdc++.6  __ZTV..." and
    // "__DATA   __la_symbol_ptr    0x00003008 libSystem        _malloc".
    std::map<uint32_t, std::string> llvm_bound;
    std::map<uint32_t, uint32_t> llvm_addends;
    std::regex bind_row(R"(^\S+\s+\S+\s+0x([0-9A-Fa-f]{8}) pointer\s+(-?\d+) \S+\s+(\S+)$)");
    for (const auto& line : lines(listing(ZUK_LLVM_OBJDUMP, "--macho --bind", file))) {
      std::smatch m;
      if (!std::regex_search(line, m, bind_row)) continue;
      llvm_bound[hex(m[1])] = m[3];
      if (std::stoll(m[2]) != 0) llvm_addends[hex(m[1])] = uint32_t(std::stoll(m[2]));
    }
    std::regex lazy_row(R"(^\S+\s+\S+\s+0x([0-9A-Fa-f]{8}) \S+\s+(\S+)$)");
    for (const auto& line : lines(listing(ZUK_LLVM_OBJDUMP, "--macho --lazy-bind", file))) {
      std::smatch m;
      if (std::regex_search(line, m, lazy_row)) llvm_bound[hex(m[1])] = m[2];
    }
    EXPECT_EQ(image.bound_names, llvm_bound);
    EXPECT_EQ(image.bound_addends, llvm_addends);

    // Exports: "0x00002004  _helper"
    std::set<std::pair<std::string, uint32_t>> llvm_exports, our_exports;
    std::regex export_row(R"(^0x([0-9A-Fa-f]+)\s+(\S+)$)");
    for (const auto& line : lines(listing(ZUK_LLVM_OBJDUMP, "--macho --exports-trie", file))) {
      std::smatch m;
      if (std::regex_search(line, m, export_row)) llvm_exports.emplace(m[2], hex(m[1]));
    }
    for (const auto& e : image.exports) our_exports.emplace(e.name, e.addr);
    EXPECT_EQ(our_exports, llvm_exports);
    EXPECT_FALSE(llvm_exports.empty());
  }
}

}  // namespace
}  // namespace zuk
