// The synthetic game and its two libraries, mapped by the functions command's
// own passes and translated whole: ARM and Thumb-2 code of clang at -O0 to -O2.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "functions/code_impl.h"
#include "fixture_images.h"
#include "ipa.h"
#include "recomp/recomp.h"
#include "recomp/recomp_fixture.h"

namespace zuk::test {
namespace {

struct GameImage {
  const char* name;
  const char* path;
  std::optional<uint32_t> base;
};

struct Mapped {
  std::vector<FunctionListEntry> functions;
  std::map<uint32_t, bool> starts;
  std::map<uint32_t, std::vector<uint32_t>> switch_tables;
  std::map<uint32_t, uint32_t> thumb_mov_pc;
};

Mapped map_functions(const MachoImage& image) {
  std::string out, err;
  CommandConsole console{out, err};
  Discovery discovery = discover_functions(image, console);
  Analysis analysis = analyse_functions(image, discovery, console);
  Mapped m;
  for (const FunctionRecord& r : analysis.records) {
    m.functions.push_back({r.addr, r.size, r.thumb});
    m.starts[r.addr] = r.thumb;
  }
  for (const BranchScan& scan : analysis.scans) {
    for (const SwitchRecord& s : scan.switches) {
      m.switch_tables[s.addr] = s.targets;
      if (s.kind == "thumb_mov_pc") m.thumb_mov_pc[s.addr] = s.table;
    }
  }
  return m;
}

// What the translator refuses by design: the ARM -O0 switch that adds the
// loaded table entry to pc.
const std::set<std::string> REFUSED = {"write to pc by data processing"};

TEST(RecompGame, EveryFunctionTranslatesButTheRefusedForms) {
  const GameImage images[] = {
      {"game", fixtures::GAME_EXECUTABLE, std::nullopt},
      {"libgcc", fixtures::LIBGCC, fixtures::LIBGCC_BASE},
      {"libstdcxx", fixtures::LIBSTDCXX, fixtures::LIBSTDCXX_BASE},
  };
  for (const auto& game : images) {
    SCOPED_TRACE(game.name);
    auto image = load_image(game.path, game.base);
    ASSERT_TRUE(image) << image.error().message;
    Mapped m = map_functions(*image);
    TranslatorContext context{*image,          m.starts,       map_stub_imports(*image),
                              m.switch_tables, m.thumb_mov_pc, text_segment_end(*image)};
    ImageTranslation t = translate_function(context, m.functions);
    // The callees recorded while emitting are the functions each body calls by name.
    for (const auto& [addr, text] : t.texts) {
      std::string_view body = std::string_view(text).substr(text.find('\n') + 1);
      EXPECT_EQ(t.callees.at(addr), functions_named_in(body)) << fmt::format("{:#x}", addr);
    }
    size_t thumb = 0;
    for (const auto& f : m.functions) {
      thumb += f.thumb;
      if (f.thumb && !t.texts.contains(f.addr))
        ADD_FAILURE() << fmt::format("Thumb function {:#x}: {}", f.addr, t.failures.at(f.addr));
    }
    fmt::print("{}: {} functions ({} Thumb), {} translated\n", game.name, m.functions.size(), thumb, t.texts.size());
    for (const auto& [addr, reason] : t.failures) {
      EXPECT_TRUE(REFUSED.contains(reason)) << fmt::format("{:#x}: {}", addr, reason);
    }
  }
}

}  // namespace
}  // namespace zuk::test
