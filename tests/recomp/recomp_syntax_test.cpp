// The generated C compiles under clang with every warning of -Wall and
// -Wextra an error, and the compiled library exports only its five entry points.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "recomp/recomp_fixture.h"
#include "support/run_tool.h"

namespace zuk::test {
namespace {

constexpr uint32_t BASE = 0x10000;

// Single-word functions over random words of every condition and space; with
// the exits, literals and calls of the whole-function forms.
struct Sample {
  MachoImage image;
  ImageTranslation translation;
  std::map<uint32_t, bool> declared;
};

Sample translate_sample() {
  std::mt19937_64 rng(0xC0FFEE);
  std::vector<uint32_t> words;
  for (int i = 0; i < 20000; ++i) words.push_back(uint32_t(rng()));
  // Forms random words rarely hit.
  for (uint32_t w : {0xE1A0F00Eu, 0xE8BD8030u, 0xE49DF004u, 0xE5BDF004u, 0xE59F0000u, 0xE1A0E00Fu, 0xE593F000u,
                     0x0593F000u, 0xE320F000u, 0xF57FF05Fu, 0xE1802F91u, 0xE6CF0071u, 0x16820071u}) {
    words.push_back(w);
  }
  Sample s;
  s.image = words_image(BASE, words);
  std::vector<FunctionListEntry> functions;
  for (size_t i = 0; i < words.size(); ++i) {
    uint32_t addr = BASE + 4 * uint32_t(i);
    functions.push_back({addr, 4, false});
    // Every other function falls into a mapped neighbour.
    if (i % 2 == 0) s.declared[addr] = false;
  }
  TranslatorContext context = context_for(s.image, s.declared);
  s.translation = translate_function(context, functions);
  for (const auto& f : functions) s.declared.emplace(f.addr, false);
  return s;
}

// Writes the sample's C files into their own folder and runs the compiler on them with `args`.
ToolRun compile(const std::string& args, const Sample& s, const std::string& folder) {
  std::filesystem::path dir = std::filesystem::path(ZUK_SYNTAX_DIR) / folder;
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "rc_funcs_000.c") << generated_code_file(s.translation.texts, s.declared);
  std::ofstream(dir / "rc_table.c") << generated_table_file(s.translation.texts, s.declared);
  return run_tool(ZUK_CC, fmt::format("{} -I'{}' '{}'", args, ZUK_RUNTIME_DIR, (dir / "rc_funcs_000.c").string()),
                  dir / "rc_table.c");
}

TEST(RecompSyntax, GeneratedCCompilesWithoutWarnings) {
  Sample s = translate_sample();
  ASSERT_GT(s.translation.texts.size(), 1000u);
  ToolRun run = compile("-fsyntax-only -Wall -Wextra -Werror", s, "syntax");
  EXPECT_EQ(run.status, 0) << run.output.substr(0, 20000);
}

TEST(RecompSyntax, LibraryExportsOnlyItsEntryPoints) {
  Sample s = translate_sample();
  std::filesystem::path library = std::filesystem::path(ZUK_SYNTAX_DIR) / "library" / "rc_game.so";
  ToolRun run =
      compile(fmt::format("-shared -fPIC -O0 -fvisibility=hidden -Wall -Wextra -Werror -o '{}' '{}/rc_runtime.c'",
                          library.string(), ZUK_RUNTIME_DIR),
              s, "library");
  ASSERT_EQ(run.status, 0) << run.output.substr(0, 20000);
  ToolRun nm = run_tool(ZUK_LLVM_NM, "-D --defined-only --format=just-symbols", library);
  ASSERT_EQ(nm.status, 0) << nm.output;
  EXPECT_EQ(nm.output, "rc_cov_ptr\nrc_cpu_size\nrc_dll_init\nrc_lookup\nrc_trap\n");
}

}  // namespace
}  // namespace zuk::test
