// The synthetic game and its libraries: every function symbol the fixture
// linker placed becomes a mapped function in its mode.

#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "code.h"
#include "common/json_writer.h"
#include "fixture_images.h"
#include "support/fixture_link.h"
#include "support/ipa_builder.h"

namespace zuk {
namespace {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct GameImage {
  const char* name;
  const char* image;
  const char* map;
  std::optional<uint32_t> base;
};

TEST(SyntheticGameTest, EveryFunctionSymbolIsMappedInItsMode) {
  const GameImage images[] = {
      {"game", fixtures::GAME_IPA, fixtures::GAME_MAP, std::nullopt},
      {"libgcc", fixtures::LIBGCC, fixtures::LIBGCC_MAP, fixtures::LIBGCC_BASE},
      {"libstdcxx", fixtures::LIBSTDCXX, fixtures::LIBSTDCXX_MAP, fixtures::LIBSTDCXX_BASE},
  };
  for (const auto& image : images) {
    SCOPED_TRACE(image.name);
    auto map = test::parse_link_map(read_text(image.map));
    ASSERT_TRUE(map) << map.error().message;
    const test::MapSection* text = map->find_section("__TEXT", "__text");
    ASSERT_NE(text, nullptr);
    auto out_dir = test::fresh_temp_folder(std::string("game_") + image.name);
    ASSERT_TRUE(out_dir);
    std::string out;
    std::string err;
    Status status = run_functions_command(image.image, *out_dir, image.base, out, err);
    ASSERT_TRUE(status) << status.error().message;
    auto functions = parse_json(read_text(*out_dir / "functions.json"));
    ASSERT_TRUE(functions);
    std::map<std::string, const Json*> by_addr;
    for (const auto& f : *functions) by_addr[f["addr"].get<std::string>()] = &f;

    std::map<uint32_t, std::string> symbols;
    for (const auto& symbol : map->symbols) {
      if (symbol.addr < text->addr || symbol.addr >= text->addr + text->size) continue;
      symbols[symbol.addr] = symbol.name;
      std::string addr = fmt::format("{:#x}", symbol.addr);
      auto it = by_addr.find(addr);
      ASSERT_NE(it, by_addr.end()) << symbol.name << " at " << addr;
      EXPECT_EQ((*it->second)["thumb"].get<bool>(), symbol.thumb) << symbol.name;
      EXPECT_EQ((*it->second)["name"], symbol.name);
    }
    // Starts without a symbol: where they lie, for the record.
    for (const auto& f : *functions) {
      if (!f["name"].is_null()) continue;
      uint32_t addr = uint32_t(std::stoul(f["addr"].get<std::string>(), nullptr, 16));
      auto owner = symbols.upper_bound(addr);
      std::string inside = owner == symbols.begin() ? "before every symbol" : std::prev(owner)->second;
      fmt::print("{}: unnamed start {} ({}) after {}, found by {}\n", image.name, f["addr"].get<std::string>(),
                 f["thumb"].get<bool>() ? "Thumb" : "ARM", inside, f["sources"].dump());
    }
  }
}

}  // namespace
}  // namespace zuk
