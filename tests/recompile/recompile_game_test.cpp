// The whole chain on the synthetic game, as setup runs it: `functions` on the
// game and its two libraries, `recompile` in mode all, every generated file
// compiled with the support code into rc_game.dll, and the game's pure
// functions run through rc_lookup on guest memory that holds the images,
// against the host build of the same source.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/hex_parse.h"
#include "common/json_writer.h"
#include "fixture_images.h"
#include "ipa.h"
#include "platform/platform.h"
#include "rc_cpu.h"
#include "support/ipa_builder.h"

extern "C" {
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

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs a program with an argument vector; the error holds its command line and output.
Status run(const std::filesystem::path& program, std::vector<std::string> args,
           const std::filesystem::path& folder = {}) {
  std::string line = program.string();
  for (const auto& arg : args) line += " " + arg;
  auto result = platform::run_child({program, std::move(args), folder, false});
  if (!result) return Error{line + ": " + result.error().message};
  if (result->exit.signalled || result->exit.code != 0) {
    return Error{fmt::format("{}: exit {}\n{}{}", line, result->exit.code, result->out, result->err)};
  }
  return {};
}

// The game folder with everything setup makes before the link, and rc_game.dll.
struct Chain {
  std::filesystem::path folder;
  std::string error;
};

Chain& chain() {
  static Chain c;
  return c;
}

Status build_chain(const std::filesystem::path& folder) {
  const std::filesystem::path analyze = ZUK_ANALYZE;
  const std::string ipa = fixtures::GAME_IPA;
  if (auto s = run(analyze, {"functions", ipa, "."}, folder); !s) return s;
  if (auto s = run(analyze, {"functions", fixtures::LIBGCC, "lib/libgcc", "--base=0x700000"}, folder); !s) return s;
  if (auto s = run(analyze, {"functions", fixtures::LIBSTDCXX, "lib/libstdc++", "--base=0x800000"}, folder); !s) {
    return s;
  }
  if (auto s = run(analyze, {"recompile", ipa, ".", "all", "--lib=lib/libgcc", "--lib=lib/libstdc++"}, folder); !s) {
    return s;
  }
  // Each file on its own, as setup compiles them, then one link.
  std::vector<std::filesystem::path> sources;
  for (const auto& entry : std::filesystem::directory_iterator(folder / "recomp")) {
    if (entry.path().extension() == ".c") sources.push_back(entry.path());
  }
  std::sort(sources.begin(), sources.end());
  sources.push_back(std::filesystem::path(ZUK_RUNTIME_DIR) / "rc_runtime.c");
  std::filesystem::create_directories(folder / "obj");
  std::vector<std::string> link = {"-shared", "-Wl,-Bsymbolic", "-o", (folder / "rc_game.dll").string()};
  for (size_t i = 0; i < sources.size(); ++i) {
    std::string object = (folder / "obj" / fmt::format("{}.o", i)).string();
    if (auto s = run(ZUK_CC, {"-c", "-O2", "-fPIC", "-fvisibility=hidden", "-Wall", "-Wextra", "-Werror",
                              "-I" ZUK_RUNTIME_DIR, sources[i].string(), "-o", object});
        !s) {
      return s;
    }
    link.push_back(object);
  }
  link.push_back("-lm");
  return run(ZUK_CC, link);
}

class RecompileGame : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto folder = test::fresh_temp_folder("game");
    if (!folder) {
      chain().error = "no temp folder";
      return;
    }
    chain().folder = *folder;
    if (auto s = build_chain(*folder); !s) chain().error = s.error().message;
  }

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
  auto images = parse_json(read_file(folder() / "recomp" / "images.json"));
  ASSERT_TRUE(images);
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
  EXPECT_EQ(nm->out, "rc_cov_ptr\nrc_cpu_size\nrc_dll_init\nrc_lookup\nrc_trap\n");
}

// ---- Running the compiled functions ----

// Where translated code returns to: no image has code there.
constexpr uint32_t RETURN_ADDRESS = 0xF0000000;
constexpr uint32_t STACK_TOP = 0xF07FFF00;

void (*library_trap)(Cpu*, uint32_t, uint32_t) = nullptr;

// Returning to the harness ends the run; any other uncompiled code stops it.
void on_call_address(Cpu* c, uint32_t addr) {
  if ((addr & ~1u) == RETURN_ADDRESS) return;
  library_trap(c, addr, RC_STOP_UNTRANSLATED);
}

void on_lookup_miss(Cpu* c, uint32_t addr) { library_trap(c, addr, RC_STOP_UNTRANSLATED); }

uint32_t on_trap(Cpu*, uint32_t) { return 0; }

struct PureCase {
  std::string name;
  std::vector<uint32_t> args;
  uint64_t (*host)(const std::vector<uint32_t>&);
  bool wide = false;
};

// fx_tables reads the counts that fx_count changes: every copy runs the
// cases in this order from its image's first state, as the host did once.
std::vector<PureCase> pure_cases() {
  std::vector<PureCase> cases;
  for (uint32_t key : {0u, 5u, 11u, 12u, 0xFFFFFFF6u, 100u}) {
    cases.push_back(
        {"fx_switch", {key}, [](const auto& a) -> uint64_t { return uint32_t(host_fx_switch(int(a[0]))); }});
  }
  for (uint32_t n : {0u, 3u, 6u}) {
    cases.push_back({"fx_tables", {n}, [](const auto& a) -> uint64_t { return uint32_t(host_fx_tables(int(a[0]))); }});
  }
  for (uint32_t slot : {1u, 9u, 1u}) {
    cases.push_back({"fx_count", {slot}, [](const auto& a) -> uint64_t { return uint32_t(host_fx_count(int(a[0]))); }});
  }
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

struct GuestSpace {
  uint8_t* base = nullptr;
  MachoImage game;
};

// Loads every image of recomp/images.json at its base, as the runtime does.
Result<GuestSpace> load_guest_space(const std::filesystem::path& folder) {
  auto list = parse_json(read_file(folder / "recomp" / "images.json"));
  if (!list || !list->is_array()) return Error{"recomp/images.json is no list"};
  auto memory = platform::reserve_guest_space();
  if (!memory) return memory.error();
  GuestSpace space{*memory, {}};
  for (const Json& element : *list) {
    std::optional<uint32_t> base;
    if (element["base"].is_string()) base = parse_hex_u32(element["base"].get<std::string>());
    std::filesystem::path path = folder / element["path"].get<std::string>();
    auto image = load_image(path, base);
    if (!image) return with_context(path.string(), image.error());
    for (const ImageSegment& seg : image->segments) {
      if (seg.filesize == 0) continue;
      if (uint64_t(seg.fileoff) + seg.filesize > image->data.size() ||
          uint64_t(seg.vmaddr) + seg.filesize > platform::GUEST_SPACE_SIZE) {
        return Error{fmt::format("{}: a segment at {:#x} leaves its file or guest memory", path.string(), seg.vmaddr)};
      }
      std::memcpy(space.base + seg.vmaddr, image->data.data() + seg.fileoff, seg.filesize);
    }
    if (!base) space.game = std::move(*image);
  }
  return space;
}

TEST_F(RecompileGame, TranslatedFunctionsGiveTheHostResults) {
  auto library = platform::SharedLibrary::open(folder() / "rc_game.dll");
  ASSERT_TRUE(library) << library.error().message;
  auto symbol = [&](const char* name) {
    auto address = library->symbol(name);
    EXPECT_TRUE(address) << name;
    return address ? *address : nullptr;
  };
  auto cpu_size = reinterpret_cast<uint32_t (*)()>(symbol("rc_cpu_size"));
  auto dll_init = reinterpret_cast<uint32_t (*)(const DllInitRecord*)>(symbol("rc_dll_init"));
  auto lookup = reinterpret_cast<RcFn (*)(uint32_t)>(symbol("rc_lookup"));
  library_trap = reinterpret_cast<void (*)(Cpu*, uint32_t, uint32_t)>(symbol("rc_trap"));
  ASSERT_TRUE(cpu_size && dll_init && lookup && library_trap && symbol("rc_cov_ptr"));
  ASSERT_EQ(cpu_size(), 360u);
  DllInitRecord record{sizeof(DllInitRecord), on_lookup_miss, on_call_address, on_trap};
  ASSERT_EQ(dll_init(&record), 1u);

  auto space = load_guest_space(folder());
  ASSERT_TRUE(space) << space.error().message;
  auto failed = parse_json(read_file(folder() / "recomp" / "failed.json"));
  ASSERT_TRUE(failed && failed->is_object());
  auto untranslated = [&](uint32_t addr) { return failed->contains(fmt::format("{:#x}", addr)); };

  std::vector<PureCase> cases = pure_cases();
  std::vector<uint64_t> expected;
  for (const auto& c : cases) expected.push_back(c.host(c.args));

  std::set<std::string> waiting;
  for (const char* copy : {"arm", "thumb", "arm0", "thumb0"}) {
    for (size_t i = 0; i < cases.size(); ++i) {
      const PureCase& pc = cases[i];
      std::string name = fmt::format("_{}_{}", copy, pc.name);
      SCOPED_TRACE(fmt::format("{}({:#x}{})", name, pc.args[0], pc.args.size() > 1 ? ", ..." : ""));
      auto sym = std::find_if(space->game.code_symbols.begin(), space->game.code_symbols.end(),
                              [&](const ImageSymbol& s) { return s.name == name; });
      ASSERT_NE(sym, space->game.code_symbols.end());
      uint32_t entry = sym->addr & ~1u;
      RcFn fn = lookup(entry);
      // In mode all exactly the translated functions have a table row.
      ASSERT_EQ(fn == nullptr, untranslated(entry));
      if (!fn) {
        waiting.insert(fmt::format("{} (untranslated)", name));
        continue;
      }
      Cpu cpu{};
      cpu.mem_base = reinterpret_cast<uintptr_t>(space->base);
      cpu.budget = RC_BUDGET_FULL;
      cpu.r[13] = STACK_TOP;
      cpu.r[14] = RETURN_ADDRESS;
      for (size_t k = 0; k < pc.args.size(); ++k) cpu.r[k] = pc.args[k];
      fn(&cpu);
      if (cpu.stop_kind != 0) {
        // Only a function the translator refused may stop a run.
        ASSERT_EQ(cpu.stop_kind, RC_STOP_UNTRANSLATED);
        ASSERT_TRUE(untranslated(cpu.stop_address)) << fmt::format("stopped at {:#x}", cpu.stop_address);
        waiting.insert(fmt::format("{} (reaches untranslated {:#x})", name, cpu.stop_address));
        continue;
      }
      uint64_t result = pc.wide ? (uint64_t(cpu.r[1]) << 32) | cpu.r[0] : cpu.r[0];
      EXPECT_EQ(result, expected[i]) << fmt::format("guest {:#x}, host {:#x}", result, expected[i]);
    }
  }
  for (const auto& line : waiting) fmt::print("waiting: {}\n", line);
}

}  // namespace
}  // namespace zuk
