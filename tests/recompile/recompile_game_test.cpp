// The whole chain on the synthetic game, as setup runs it: `functions` on the
// game and its two libraries, `recompile` in mode all, every generated file
// compiled with the support code into rc_game.dll, and the game's pure
// functions run through rc_lookup on guest memory that holds the images,
// against the host build of the same source.

#include <algorithm>
#include <filesystem>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/json_writer.h"
#include "fixture_images.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "rc_cpu.h"
#include "support/game_library.h"
#include "support/ipa_builder.h"

extern "C" {
// The host's side of each comparison, declared with C linkage. Only fx_wide returns 64 bits, so
// its guest result needs two registers.
int host_fx_switch(int key);
int host_fx_tables(int n);
int host_fx_count(int slot);
unsigned host_fx_hash(int rounds);
int host_fx_calls(int x);
int host_fx_float(int a, int b);
int host_fx_sort(int seed);
long long host_fx_wide(int a);
int host_fx_cross(int key);
}

namespace zuk {
namespace {

using test::read_text_file;
using test::run_program;

// The game folder with everything setup makes before the link, and rc_game.dll.
struct Chain {
  std::filesystem::path folder;
  // Empty as long as the build has succeeded; SetUp tests it before each test.
  std::string error;
};

// Made on first use and kept until the process ends, so the tests of the suite share one costly
// build.
Chain& chain() {
  static Chain c;
  return c;
}

// The order is fixed: `recompile` reads the reports that the three `functions` runs leave, and the
// link needs the C files that `recompile` writes. The first step that fails ends the chain, and
// its error is returned.
Status build_chain(const std::filesystem::path& folder) {
  // Each run has the folder as its working directory, so the relative paths resolve there and
  // reach images.json as they were typed.
  auto analyze = [&](std::vector<std::string> args) { return run_program(ZUK_ANALYZE, std::move(args), folder); };
  const std::string ipa = fixtures::GAME_IPA;
  if (auto s = analyze({"functions", ipa, "."}); !s) return s;
  // The two bases keep the libraries apart, since `recompile` refuses an address that lies in two
  // images.
  if (auto s = analyze({"functions", fixtures::LIBGCC, "lib/libgcc", "--base=0x700000"}); !s) return s;
  if (auto s = analyze({"functions", fixtures::LIBSTDCXX, "lib/libstdc++", "--base=0x800000"}); !s) return s;
  if (auto s = analyze({"recompile", ipa, ".", "all", "--lib=lib/libgcc", "--lib=lib/libstdc++"}); !s) return s;
  // Each file on its own, as setup compiles them, then one link.
  return test::compile_game_library(folder, ZUK_CC, ZUK_RUNTIME_DIR);
}

class RecompileGame : public ::testing::Test {
 protected:
  // Runs once before the first test. A failure is stored rather than asserted here, and SetUp then
  // reports it for each test.
  static void SetUpTestSuite() {
    auto folder = test::fresh_temp_folder("game");
    if (!folder) {
      chain().error = "no temp folder";
      return;
    }
    chain().folder = *folder;
    if (auto s = build_chain(*folder); !s) chain().error = s.error().message;
  }

  // A fatal failure in SetUp makes googletest skip the test body, so no test looks at a half-built
  // folder.
  void SetUp() override { ASSERT_EQ(chain().error, ""); }

  static std::filesystem::path folder() { return chain().folder; }
};

TEST_F(RecompileGame, WritesEveryFileSetupReads) {
  for (const char* name : {"rc_funcs_000.c", "rc_table.c", "images.json", "failed.json", "translated.json",
                           "translated_libs.json", "translated_thumb.json"}) {
    EXPECT_TRUE(std::filesystem::exists(folder() / "recomp" / name)) << name;
  }
  for (const char* lib : {"lib/libgcc", "lib/libstdc++"}) {
    EXPECT_TRUE(std::filesystem::exists(folder() / lib / "failed.json")) << lib;
  }
  auto images = parse_json(read_text_file(folder() / "recomp" / "images.json"));
  ASSERT_TRUE(images);
  // The game comes first, then the libraries in the order of their --lib options.
  ASSERT_EQ(images->size(), 3u);
  EXPECT_EQ((*images)[0]["base"], nullptr);
  EXPECT_EQ((*images)[0]["dir"], ".");
  EXPECT_EQ((*images)[1]["base"], "0x700000");
  EXPECT_EQ((*images)[1]["dir"], "lib/libgcc");
  EXPECT_EQ((*images)[2]["base"], "0x800000");
  EXPECT_EQ((*images)[2]["dir"], "lib/libstdc++");
}

TEST_F(RecompileGame, LibraryExportsOnlyTheFiveEntryPoints) {
  auto nm = platform::run_child(
      {ZUK_LLVM_NM, {"-D", "--defined-only", "--format=just-symbols", (folder() / "rc_game.dll").string()}, {}, false});
  ASSERT_TRUE(nm);
  EXPECT_EQ(nm->exit.code, 0) << nm->err;
  // Compares the whole list, so an extra export fails the test just as a missing one does.
  EXPECT_EQ(nm->out, "rc_cov_ptr\nrc_cpu_size\nrc_dll_init\nrc_lookup\nrc_trap\n");
}

// ---- Running the compiled functions ----

struct PureCase {
  std::string name;
  // Register words as the guest receives them; a negative argument is written in two's complement,
  // so 0xFFFFFFF6 is -10.
  std::vector<uint32_t> args;
  // Calls the host function with the same words, turned back into int.
  uint64_t (*host)(const std::vector<uint32_t>&);
  // Set when the result fills both r0 and r1.
  bool wide = false;
};

// fx_tables reads the counts that fx_count changes: every copy runs the
// cases in this order from its image's first state, as the host did once.
std::vector<PureCase> pure_cases() {
  std::vector<PureCase> cases;
  for (uint32_t key : {0u, 5u, 11u, 12u, 0xFFFFFFF6u, 100u}) {
    // The cast to uint32_t comes before the widening, so a result of -1 becomes 0xFFFFFFFF and
    // matches a zero-extended r0. Widening the int directly would fill the upper half with ones.
    cases.push_back(
        {"fx_switch", {key}, [](const auto& a) -> uint64_t { return uint32_t(host_fx_switch(int(a[0]))); }});
  }
  for (uint32_t n : {0u, 3u, 6u}) {
    cases.push_back({"fx_tables", {n}, [](const auto& a) -> uint64_t { return uint32_t(host_fx_tables(int(a[0]))); }});
  }
  // Slot 1 comes twice, so the second call has to see what the first one stored.
  for (uint32_t slot : {1u, 9u, 1u}) {
    cases.push_back({"fx_count", {slot}, [](const auto& a) -> uint64_t { return uint32_t(host_fx_count(int(a[0]))); }});
  }
  // Repeats fx_tables after the counts have changed; moving it up would lose the check that the
  // change is seen.
  cases.push_back({"fx_tables", {1}, [](const auto& a) -> uint64_t { return uint32_t(host_fx_tables(int(a[0]))); }});
  cases.push_back({"fx_hash", {2}, [](const auto& a) -> uint64_t { return host_fx_hash(int(a[0])); }});
  for (uint32_t x : {4u, 0xFFFFFFF9u}) {
    cases.push_back({"fx_calls", {x}, [](const auto& a) -> uint64_t { return uint32_t(host_fx_calls(int(a[0]))); }});
  }
  for (auto ab : {std::vector<uint32_t>{7, 11}, std::vector<uint32_t>{0xFFFFFF38, 3}}) {
    cases.push_back(
        {"fx_float", ab, [](const auto& a) -> uint64_t { return uint32_t(host_fx_float(int(a[0]), int(a[1]))); }});
  }
  cases.push_back({"fx_sort", {12345}, [](const auto& a) -> uint64_t { return uint32_t(host_fx_sort(int(a[0]))); }});
  cases.push_back(
      {"fx_wide", {0x7654321}, [](const auto& a) -> uint64_t { return uint64_t(host_fx_wide(int(a[0]))); }, true});
  for (uint32_t key : {4u, 40u}) {
    cases.push_back({"fx_cross", {key}, [](const auto& a) -> uint64_t { return uint32_t(host_fx_cross(int(a[0]))); }});
  }
  return cases;
}

TEST_F(RecompileGame, TranslatedFunctionsGiveTheHostResults) {
  auto library = platform::SharedLibrary::open(folder() / "rc_game.dll");
  ASSERT_TRUE(library) << library.error().message;
  auto exports = test::bind_exports(*library);
  ASSERT_TRUE(exports) << exports.error().message;
  // Checked before a Cpu built in this program goes to the library, because both sides must agree
  // on its layout.
  ASSERT_EQ(exports->cpu_size(), 360u);
  ASSERT_EQ(test::init_with_harness_callbacks(*exports), 1u);

  auto space = test::load_guest_space(folder());
  ASSERT_TRUE(space) << space.error().message;
  auto failed = parse_json(read_text_file(folder() / "recomp" / "failed.json"));
  ASSERT_TRUE(failed && failed->is_object());
  auto untranslated = [&](uint32_t addr) { return failed->contains(fmt::format("{:#x}", addr)); };

  std::vector<PureCase> cases = pure_cases();
  std::vector<uint64_t> expected;
  // The host functions run once, before the loop over the copies. Running them again for each copy
  // would carry their counts on while each guest copy starts from fresh ones.
  for (const auto& c : cases) expected.push_back(c.host(c.args));

  // A set, so a function that waits for the same reason under several arguments is printed once.
  std::set<std::string> waiting;
  for (const char* copy : {"arm", "thumb", "arm0", "thumb0"}) {
    for (size_t i = 0; i < cases.size(); ++i) {
      const PureCase& pc = cases[i];
      std::string name = fmt::format("_{}_{}", copy, pc.name);
      SCOPED_TRACE(fmt::format("{}({:#x}{})", name, pc.args[0], pc.args.size() > 1 ? ", ..." : ""));
      auto sym = std::find_if(space->game.code_symbols.begin(), space->game.code_symbols.end(),
                              [&](const ImageSymbol& s) { return s.name == name; });
      ASSERT_NE(sym, space->game.code_symbols.end());
      // Clears the low bit, which marks Thumb code in an address, because table rows and
      // failed.json use the even address: 0x1235 is looked up as 0x1234.
      uint32_t entry = sym->addr & ~1u;
      RcFn fn = exports->lookup(entry);
      // In mode all exactly the translated functions have a table row.
      ASSERT_EQ(fn == nullptr, untranslated(entry));
      if (!fn) {
        waiting.insert(fmt::format("{} (untranslated)", name));
        continue;
      }
      // The registers are fresh for each call, but the guest memory in space stays, so counts
      // build up from case to case.
      Cpu cpu = test::call_state(*space, pc.args);
      fn(&cpu);
      if (cpu.stop_kind != 0) {
        // Only a function the translator refused may stop a run.
        ASSERT_EQ(cpu.stop_kind, RC_STOP_UNTRANSLATED);
        ASSERT_TRUE(untranslated(cpu.stop_address)) << fmt::format("stopped at {:#x}", cpu.stop_address);
        waiting.insert(fmt::format("{} (reaches untranslated {:#x})", name, cpu.stop_address));
        continue;
      }
      // A 64-bit result has its low half in r0 and its high half in r1: r1 = 1 and r0 = 2 give
      // 0x100000002.
      uint64_t result = pc.wide ? (uint64_t(cpu.r[1]) << 32) | cpu.r[0] : cpu.r[0];
      EXPECT_EQ(result, expected[i]) << fmt::format("guest {:#x}, host {:#x}", result, expected[i]);
    }
  }
  // Untranslated functions are listed but do not fail the test.
  for (const auto& line : waiting) fmt::print("waiting: {}\n", line);
}

}  // namespace
}  // namespace zuk
