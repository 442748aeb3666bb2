// The files under recomp/, byte for byte: code files and their split, the
// table file in both modes and empty, the JSON reports, and what an earlier
// run leaves behind.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "recomp/recompile.h"
#include "support/ipa_builder.h"

namespace zuk {
namespace {

// Code files and the table file both open with these lines, so a change of the generated wording
// has to be repeated here.
const std::string HEADER =
    "/* GENERATED from the user's own .ipa (and libraries). Do not commit or share. */\n"
    "#include \"rc_cpu.h\"\n";

// A stand-in for a translated function: only its place in the files matters here.
std::string body(uint32_t addr) { return fmt::format("void rc_f_{:08x}(Cpu *c) {{ /* {:x} */ }}\n", addr, addr); }

// Declared 0x1000 (Thumb), 0x2000 (untranslated), 0x3000; 0x1000 and 0x3000 translated.
RecompOutputs small_outputs(std::string mode) {
  RecompOutputs o;
  o.mode = std::move(mode);
  // 0x2000 is declared but has no code, and that gap is what asks for a stub in mode "all".
  o.declared = {{0x1000, true}, {0x2000, false}, {0x3000, false}};
  o.code = {{0x1000, body(0x1000)}, {0x3000, body(0x3000)}};
  return o;
}

// The untranslated function is declared as well, since a translated body may still call it. The
// names pad the address to eight digits.
const std::string SMALL_DECLARATIONS =
    "void rc_f_00001000(Cpu *c);\n"
    "void rc_f_00002000(Cpu *c);\n"
    "void rc_f_00003000(Cpu *c);\n";

// Reads in binary so that line ends are compared as written. A missing file gives an empty string,
// which differs from each text expected here.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  // A directory iterator promises no order, so the names are sorted before they are compared.
  // Folders are listed along with files.
  std::sort(names.begin(), names.end());
  return names;
}

// The declarations stand before the bodies, so the order in which functions call each other does
// not matter to the C compiler.
TEST(RecompOutputs, CodeFileHoldsHeaderPragmaDeclarationsAndBodies) {
  EXPECT_EQ(code_file_text(small_outputs("all"), 0),
            HEADER + "#pragma warning(disable: 4102 4189 4101)\n" + SMALL_DECLARATIONS + body(0x1000) + body(0x3000));
}

TEST(RecompOutputs, TableFileInEachMode) {
  // Only functions with code get a row, in address order. 0x2000 is missing here even when it has
  // a stub, and the length of 2 leaves it out too.
  const std::string rows =
      "const RcEntry rc_table[] = {\n"
      "  {0x1000u, rc_f_00001000},\n"
      "  {0x3000u, rc_f_00003000},\n"
      "};\n"
      "const uint32_t rc_table_len = 2;\n";
  const std::string start =
      HEADER + "typedef struct RcEntry { uint32_t addr; RcFn fn; } RcEntry;\n" + SMALL_DECLARATIONS;
  struct Case {
    std::string mode;
    std::string expected;
  };
  // The stub stands between the declarations and the table, and passes its own address to rc_miss.
  // Other modes differ by that line alone.
  const Case cases[] = {
      {"all", start + "void rc_f_00002000(Cpu *c) { rc_miss(c, 0x2000u); }\n" + rows},
      {"leaf", start + rows},
      // Only the exact text asks for stubs.
      {"All", start + rows},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(table_file_text(small_outputs(c.mode)), c.expected);
  }
}

TEST(RecompOutputs, EmptyTableKeepsAPlaceholderRowThatDoesNotCount) {
  // Standard C has no arrays of length zero, so the table keeps one {0, 0} row, while rc_table_len
  // = 0 tells readers to use none of it.
  RecompOutputs o;
  o.mode = "all";
  o.declared = {{0x5000, false}};
  EXPECT_EQ(table_file_text(o), HEADER +
                                    "typedef struct RcEntry { uint32_t addr; RcFn fn; } RcEntry;\n"
                                    "void rc_f_00005000(Cpu *c);\n"
                                    "void rc_f_00005000(Cpu *c) { rc_miss(c, 0x5000u); }\n"
                                    "const RcEntry rc_table[] = {\n"
                                    "  {0, 0},\n"
                                    "};\n"
                                    "const uint32_t rc_table_len = 0;\n");
  // No code means no code file at all, not one that holds only declarations.
  EXPECT_EQ(code_file_count(o), 0u);
}

TEST(RecompOutputs, JsonReports) {
  struct Case {
    std::string name;
    std::string text;
    std::string expected;
  };
  const uint32_t addresses[] = {0x9f0, 0x10a0, 0x2000};
  // The double space in the second reason must survive: white space is joined for the printed
  // totals, not in the report. The third reason tests the escaping of backslashes and quotes.
  std::map<uint32_t, std::string> failures = {
      {0x9f0, "svc"}, {0x10a0, "unknown insn  ee000010"}, {0x2000, "path \\ \"quoted\""}};
  // An absent base is written as null, and a present one as a hex string.
  const ImageEntry images[] = {
      {std::nullopt, ".", "/games/one/game.ipa"},
      {0x700000, "lib/libgcc", "C:\\rel\\libgcc_s.1.dylib"},
  };
  const Case cases[] = {
      {"address list keeps its order",
       write_address_list_json(addresses),
       "[\n  \"0x9f0\",\n  \"0x10a0\",\n  \"0x2000\"\n]"},
      {"empty address list", write_address_list_json({}), "[]"},
      // Byte order of the names: 0x10a0 < 0x2000 < 0x9f0; reasons kept as recorded.
      {"failures",
       write_failed_json(failures),
       "{\n  \"0x10a0\": \"unknown insn  ee000010\",\n  \"0x2000\": \"path \\\\ \\\"quoted\\\"\",\n"
       "  \"0x9f0\": \"svc\"\n}"},
      {"no failures", write_failed_json({}), "{}"},
      {"images",
       write_images_json(images),
       "[\n  {\n    \"base\": null,\n    \"dir\": \".\",\n    \"path\": \"/games/one/game.ipa\"\n  },\n"
       "  {\n    \"base\": \"0x700000\",\n    \"dir\": \"lib/libgcc\",\n"
       "    \"path\": \"C:\\\\rel\\\\libgcc_s.1.dylib\"\n  }\n]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.text, c.expected);
  }
}

TEST(RecompOutputs, CodeFileNames) {
  // Three digits are the least width, not the most, so index 1000 keeps all four.
  const std::pair<size_t, std::string> cases[] = {
      {0, "rc_funcs_000.c"}, {9, "rc_funcs_009.c"}, {10, "rc_funcs_010.c"}, {1000, "rc_funcs_1000.c"}};
  for (const auto& [index, name] : cases) EXPECT_EQ(code_file_name(index), name);
}

// Function count to the code files written and the functions in each.
TEST(RecompOutputs, CodeFilesSplitAt400Functions) {
  struct Case {
    size_t functions;
    std::vector<size_t> per_file;
  };
  // 400 functions still fit in one file and the 401st opens a second. 4400 fill eleven files, so
  // the index passes from 009 to 010.
  const Case cases[] = {
      {400, {400}},
      {401, {400, 1}},
      {4400, std::vector<size_t>(11, 400)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.functions);
    auto folder = test::fresh_temp_folder("split");
    ASSERT_TRUE(folder);
    RecompOutputs o;
    o.mode = "all";
    for (uint32_t i = 0; i < c.functions; ++i) {
      // Descending insertion: the files follow the addresses, not the order of arrival.
      uint32_t addr = 0x100000 - 4 * i;
      o.declared[addr] = false;
      o.code[addr] = body(addr);
    }
    ASSERT_TRUE(write_recomp_outputs(*folder, o));
    std::vector<uint32_t> addresses;
    // The map hands the addresses out in ascending order, which is the order expected in the
    // files.
    for (const auto& [addr, text] : o.code) addresses.push_back(addr);
    // Runs on across the files, so a function that was repeated or skipped at a split would shift
    // all the later bodies.
    size_t next = 0;
    for (size_t k = 0; k < c.per_file.size(); ++k) {
      std::string text = read_file(*folder / code_file_name(k));
      ASSERT_TRUE(text.starts_with(HEADER + "#pragma warning(disable: 4102 4189 4101)\n"));
      std::string bodies;
      for (size_t i = 0; i < c.per_file[k]; ++i) bodies += body(addresses[next++]);
      // Each file declares all functions, not just its own. The highest address is declared last,
      // so this line must stand right before the bodies.
      EXPECT_TRUE(text.ends_with("void rc_f_00100000(Cpu *c);\n" + bodies)) << code_file_name(k);
    }
    // The first index past the end must be free, which shows that no further file was begun.
    EXPECT_FALSE(std::filesystem::exists(*folder / code_file_name(c.per_file.size())));
  }
}

TEST(RecompOutputs, EarlierCodeFilesGoOtherFilesStay) {
  auto folder = test::fresh_temp_folder("stale");
  ASSERT_TRUE(folder);
  // The two numbered files and old.c end in ".c" and are cleared, but only index 000 is written
  // again. The upper-case ending in notes.C does not match, and the other endings are not touched.
  for (const char* name : {"rc_funcs_000.c", "rc_funcs_012.c", "old.c", "notes.C", "table.h", "translated.json"}) {
    std::ofstream(*folder / name) << "old";
  }
  std::filesystem::create_directory(*folder / "keep.d");
  RecompOutputs o = small_outputs("all");
  o.kept_game = {0x1000, 0x3000};
  // The Thumb list is drawn from these flags: 0x1000 is marked as Thumb and 0x3000 is not, so
  // translated_thumb.json holds the first alone.
  o.game_starts = o.declared;
  o.game_failures = {{0x2000, "svc"}};
  o.images = {{std::nullopt, ".", "/g/game.ipa"}};
  ASSERT_TRUE(write_recomp_outputs(*folder, o));
  // The full listing catches a leftover as well as a missing file: old.c and rc_funcs_012.c must
  // be gone, and the keep.d folder must still be there.
  EXPECT_EQ(folder_names(*folder),
            (std::vector<std::string>{"failed.json", "images.json", "keep.d", "notes.C", "rc_funcs_000.c",
                                      "rc_table.c", "table.h", "translated.json", "translated_libs.json",
                                      "translated_thumb.json"}));
  EXPECT_EQ(read_file(*folder / "notes.C"), "old");
  EXPECT_EQ(read_file(*folder / "rc_funcs_000.c"), code_file_text(o, 0));
  EXPECT_EQ(read_file(*folder / "rc_table.c"), table_file_text(o));
  // This file existed before with other contents, so the check also shows that it is replaced and
  // not added to.
  EXPECT_EQ(read_file(*folder / "translated.json"), "[\n  \"0x1000\",\n  \"0x3000\"\n]");
  EXPECT_EQ(read_file(*folder / "translated_thumb.json"), "[\n  \"0x1000\"\n]");
  EXPECT_EQ(read_file(*folder / "translated_libs.json"), "[]");
  EXPECT_EQ(read_file(*folder / "failed.json"), "{\n  \"0x2000\": \"svc\"\n}");
}

TEST(RecompOutputs, EmptyCodeMapWritesNoCodeFile) {
  auto folder = test::fresh_temp_folder("empty");
  ASSERT_TRUE(folder);
  std::ofstream(*folder / "rc_funcs_000.c") << "old";
  RecompOutputs o;
  o.mode = "leaf";
  // The folder does not exist yet, so the writer has to create it.
  ASSERT_TRUE(write_recomp_outputs(*folder / "recomp", o));
  // The second call writes into the folder that holds the old code file. With no code to write,
  // the file has to be removed without a new one taking its place.
  ASSERT_TRUE(write_recomp_outputs(*folder, o));
  EXPECT_FALSE(std::filesystem::exists(*folder / "rc_funcs_000.c"));
  EXPECT_EQ(read_file(*folder / "recomp" / "rc_table.c"), table_file_text(o));
}

TEST(RecompOutputs, UnwritableFolderGivesTheSystemText) {
  auto folder = test::fresh_temp_folder("blocked");
  ASSERT_TRUE(folder);
  // The temporary stream closes at the end of the statement, so the file is in place before the
  // writer tries to use its path as a folder.
  std::ofstream(*folder / "recomp") << "a file where the folder should be";
  auto status = write_recomp_outputs(*folder / "recomp", small_outputs("all"));
  ASSERT_FALSE(status);
  // The message is the bare system text, without the path.
  EXPECT_EQ(status.error().message, "Not a directory");
}

}  // namespace
}  // namespace zuk
