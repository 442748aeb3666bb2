// The synthetic game and its libraries: every function symbol the fixture
// linker placed becomes a mapped function in its mode.

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "functions/code.h"
#include "common/json_writer.h"
#include "fixture_images.h"
#include "support/fixture_link.h"
#include "support/ipa_builder.h"
#include "support/macho_builder.h"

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

struct Reports {
  std::string out;
  std::filesystem::path dir;
};

Reports run_on(const std::filesystem::path& image, const std::string& name) {
  auto out_dir = test::fresh_temp_folder(name);
  EXPECT_TRUE(out_dir);
  Reports reports{"", out_dir.value_or("")};
  std::string err;
  Status status = run_functions_command(image, reports.dir, std::nullopt, reports.out, err);
  EXPECT_TRUE(status) << status.error().message;
  return reports;
}

Json report(const Reports& reports, const char* file) {
  auto parsed = parse_json(read_text(reports.dir / file));
  EXPECT_TRUE(parsed) << file;
  return parsed ? *parsed : Json();
}

// The methods the linker placed under "-[...]" and "+[...]" symbols, by
// address; a category's ("-[Class(Category) ...]") are not in the class
// list's metadata.
Json methods_of(const test::LinkMap& map) {
  std::vector<const test::MapSymbol*> methods;
  for (const auto& symbol : map.symbols) {
    const bool method = symbol.name.starts_with("-[") || symbol.name.starts_with("+[");
    if (method && symbol.name.substr(0, symbol.name.find(' ')).find('(') == std::string::npos) {
      methods.push_back(&symbol);
    }
  }
  std::stable_sort(methods.begin(), methods.end(), [](auto* a, auto* b) { return a->addr < b->addr; });
  Json rows = Json::array();
  for (const auto* m : methods) {
    rows.push_back({{"name", m->name}, {"imp", fmt::format("{:#x}", m->addr)}, {"thumb", m->thumb}});
  }
  return rows;
}

std::vector<std::string> sources_at(const Json& functions, uint32_t addr) {
  for (const auto& f : functions) {
    if (f["addr"] == fmt::format("{:#x}", addr)) return f["sources"].get<std::vector<std::string>>();
  }
  return {};
}

TEST(SyntheticGameTest, ObjcMethodsOfThumbAndArmClasses) {
  auto game_map = test::parse_link_map(read_text(fixtures::GAME_MAP));
  ASSERT_TRUE(game_map) << game_map.error().message;
  Reports game = run_on(fixtures::GAME_IPA, "objc_game");
  EXPECT_EQ(report(game, "objc_methods.json"), methods_of(*game_map));
  EXPECT_NE(game.out.find("\nobjc: 3 classes, 4 methods; vtables: 4\n"), std::string::npos) << game.out;

  // ARM classes with class methods, one class without instance methods.
  test::LinkOptions options;
  options.objects.push_back({"methods.o", {}});
  std::string object = read_text(std::filesystem::path(fixtures::OBJECT_DIR) / "methods.o");
  options.objects[0].bytes.assign(object.begin(), object.end());
  options.libraries.push_back({"/usr/lib/libobjc.A.dylib", {"__objc_empty_cache"}});
  auto linked = test::link_image(options);
  ASSERT_TRUE(linked) << linked.error().message;
  auto path = test::write_temp_file("Zukobjc", linked->image);
  ASSERT_TRUE(path);
  Reports classes = run_on(*path, "objc_arm");
  Json methods = report(classes, "objc_methods.json");
  EXPECT_EQ(methods, methods_of(linked->map));
  std::vector<std::string> names;
  for (const auto& m : methods) names.push_back(m["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"+[Counter limit]", "-[Counter bump]", "-[Counter value]",
                                             "+[Clock limit]", "+[Clock ticksPerSecond]"}));
  EXPECT_NE(classes.out.find("\nobjc: 2 classes, 5 methods; vtables: 0\n"), std::string::npos) << classes.out;
  Json functions = report(classes, "functions.json");
  for (const auto& m : methods) {
    uint32_t imp = uint32_t(std::stoul(m["imp"].get<std::string>(), nullptr, 16));
    EXPECT_EQ(sources_at(functions, imp), (std::vector<std::string>{"symbol", "objc"})) << m["name"];
  }
}

TEST(SyntheticGameTest, VtablesAndClassesOfTheShapes) {
  auto map = test::parse_link_map(read_text(fixtures::GAME_MAP));
  ASSERT_TRUE(map) << map.error().message;
  auto addr_of = [&](const std::string& name) {
    const test::MapSymbol* symbol = map->find_symbol(name);
    EXPECT_NE(symbol, nullptr) << name;
    return symbol ? symbol->addr : 0;
  };
  auto hex_of = [&](const std::string& name) { return fmt::format("{:#x}", addr_of(name)); };
  // A slot holds the function's address with its Thumb bit.
  auto slot = [&](const std::string& name) {
    const test::MapSymbol* symbol = map->find_symbol(name);
    return fmt::format("{:#x}", symbol ? symbol->addr | uint32_t(symbol->thumb) : 0);
  };
  // Mangled names in the anonymous namespace; classes as length and name.
  const std::string ns = "N12_GLOBAL__N_1";
  auto fn = [&](const std::string& cls, const std::string& member) { return slot("__ZN" + ns.substr(1) + cls + member); };
  auto cfn = [&](const std::string& cls, const std::string& member) {
    return slot("__ZNK" + ns.substr(1) + cls + member);
  };
  struct Group {
    int offset_to_top;
    std::vector<std::string> slots;
  };
  auto vtable = [&](const std::string& cls, std::vector<Group> groups) {
    std::string symbol = "__ZTV" + ns + cls + "E";
    uint32_t at = addr_of(symbol) + 8;
    Json list = Json::array();
    for (const auto& g : groups) {
      list.push_back({{"offset_to_top", g.offset_to_top}, {"slots_at", fmt::format("{:#x}", at)}, {"slots", g.slots}});
      at += 4 * uint32_t(g.slots.size()) + 8;
    }
    return Json{{"class", "(anonymous namespace)::" + cls.substr(1)},
                {"addr", hex_of(symbol)},
                {"groups", list}};
  };
  const std::string rect_area = cfn("4Rect", "4areaEv");
  const std::string rect_corners = cfn("4Rect", "7cornersEv");
  Json vtables = Json::array({
      vtable("4Rect", {{0, {fn("4Rect", "D1Ev"), fn("4Rect", "D0Ev"), rect_area, rect_corners}}}),
      vtable("6Square", {{0, {fn("6Square", "D1Ev"), fn("6Square", "D0Ev"), rect_area, rect_corners}}}),
      vtable("6Circle",
             {{0, {fn("6Circle", "D1Ev"), fn("6Circle", "D0Ev"), cfn("6Circle", "4areaEv"), cfn("5Shape", "7cornersEv")}}}),
      vtable("5Badge", {{0, {fn("5Badge", "D1Ev"), fn("5Badge", "D0Ev"), rect_area, rect_corners,
                             cfn("5Badge", "5labelEv")}},
                        {-12, {slot("__ZThn12_" + ns + "5BadgeD1Ev"), slot("__ZThn12_" + ns + "5BadgeD0Ev"),
                               slot("__ZThn12_NK12_GLOBAL__N_15Badge5labelEv")}}}),
  });
  Reports game = run_on(fixtures::GAME_IPA, "vtables_game");
  EXPECT_EQ(report(game, "vtables.json"), vtables);

  auto cls = [&](const std::string& name, const char* kind, std::vector<std::string> bases, bool with_vtable) {
    std::string mangled = ns + name + "E";
    Json record{{"name", "(anonymous namespace)::" + name.substr(1)},
                {"typeinfo", hex_of("__ZTI" + mangled)},
                {"kind", kind},
                {"bases", bases},
                {"vtable", with_vtable ? Json(hex_of("__ZTV" + mangled)) : Json(nullptr)}};
    return std::make_pair(addr_of("__ZTI" + mangled), record);
  };
  const std::string a = "(anonymous namespace)::";
  std::vector<std::pair<uint32_t, Json>> expected = {
      cls("5Shape", "root", {}, false),
      cls("4Rect", "single", {a + "Shape"}, true),
      cls("6Square", "single", {a + "Rect"}, true),
      cls("6Circle", "single", {a + "Shape"}, true),
      cls("8Labelled", "root", {}, false),
      cls("5Badge", "multiple", {a + "Square", a + "Labelled"}, true),
  };
  std::sort(expected.begin(), expected.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  Json classes = Json::array();
  for (const auto& [addr, record] : expected) classes.push_back(record);
  EXPECT_EQ(report(game, "classes.json"), classes);
  EXPECT_NE(game.out.find("\nc++ classes (typeinfo): 6 (2 root, 3 single base, 1 multiple), 4 with a vtable\n"),
            std::string::npos)
      << game.out;

  // Every slot is a start found through its vtable, and a "vtable" code pointer.
  Json functions = report(game, "functions.json");
  Json pointers = report(game, "code_pointers.json");
  for (const auto& table : vtables) {
    for (const auto& group : table["groups"]) {
      uint32_t at = uint32_t(std::stoul(group["slots_at"].get<std::string>(), nullptr, 16));
      for (const auto& word : group["slots"]) {
        uint32_t w = uint32_t(std::stoul(word.get<std::string>(), nullptr, 16));
        std::string target = fmt::format("{:#x}", w & ~1u);
        auto sources = sources_at(functions, w & ~1u);
        EXPECT_NE(std::find(sources.begin(), sources.end(), "vtable"), sources.end()) << target;
        Json row{{"from", "vtable"}, {"at", fmt::format("{:#x}", at)}, {"target", target}, {"thumb", (w & 1) != 0},
                 {"hit", "start, same mode"}, {"function", target}};
        EXPECT_NE(std::find(pointers.begin(), pointers.end(), row), pointers.end()) << row.dump();
        at += 4;
      }
    }
  }
}

}  // namespace
}  // namespace zuk
