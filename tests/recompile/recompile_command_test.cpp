// The recompile command: reading the reports back, the totals it prints, the
// mode filter, and whole runs on a small game and library with their errors.

#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/text_ops.h"
#include "ipa.h"
#include "recomp/recompile.h"
#include "support/image_fixtures.h"
#include "support/ipa_builder.h"

namespace zuk {
namespace {

// Binary mode keeps the bytes as they were written, so line ends compare exactly. A file that
// cannot be opened reads as an empty string, so a missing output shows up as a text mismatch
// instead of an exception.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Creates the parent folders first, because an output stream does not make them, and replaces
// whatever the file held. The error cases rely on that replacement to spoil a report that
// make_small_game has already written.
void write_file(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Splits each halfword low byte first, the little-endian order of the guest: 0x2001 becomes the
// bytes 01 20. The shift brings down the high byte, and the casts cut off the rest.
std::vector<uint8_t> code_bytes(const std::vector<uint16_t>& halfwords) {
  std::vector<uint8_t> bytes;
  for (uint16_t h : halfwords) {
    bytes.push_back(uint8_t(h));
    bytes.push_back(uint8_t(h >> 8));
  }
  return bytes;
}

// ARM words as halfwords, low half first.
std::vector<uint16_t> arm(std::initializer_list<uint32_t> words) {
  std::vector<uint16_t> halves;
  for (uint32_t w : words) {
    // The word 0xE3A00001 becomes 0x0001 and then 0xE3A0, so that code_bytes ends with 01 00 A0
    // E3, the little-endian form of the whole word.
    halves.push_back(uint16_t(w));
    halves.push_back(uint16_t(w >> 16));
  }
  return halves;
}

// Takes the left side by value, so the caller's list stays as it was while the copy grows. It lets
// ARM code and Thumb halfwords be joined in one expression.
std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The last digit of each mov is the constant that it loads.
constexpr uint32_t MOV_R0_1 = 0xE3A00001, MOV_R0_2 = 0xE3A00002, MOV_R0_3 = 0xE3A00003;
// The two bx words differ in their last hex digit, the register: E is lr (r14), 3 is r3. A bx lr
// is a return, while a bx r3 can go anywhere, which is why C is no leaf.
constexpr uint32_t BX_LR = 0xE12FFF1E, BX_R3 = 0xE12FFF13, SVC_0 = 0xEF000000, BKPT_1 = 0xE1200071;
// bl to 8 bytes before this word's own address.
constexpr uint32_t BL_BACK_8 = 0xEBFFFFFC;
// Thumb instructions are single halfwords, so these go into the code list directly and not through
// arm().
constexpr uint16_t THUMB_MOVS_R0_1 = 0x2001, THUMB_BX_LR = 0x4770;

// One element of a functions.json report: the address is a hex string such as "0x100", while the
// size is a plain number. A family other than "game" is passed where a function should stay out of
// the totals.
Json function_row(uint32_t addr, uint32_t size, bool thumb = false, std::string family = "game") {
  Json row = Json::object();
  row["addr"] = fmt::format("{:#x}", addr);
  row["size"] = size;
  row["thumb"] = thumb;
  row["subsystem"] = family;
  return row;
}

// The game: an unpacked folder whose __text holds
//   A: mov r0, #1; bx lr          a leaf
//   B: bl A; bx lr                calls A
//   C: bx r3                      calls through a register
//   D: svc #0                     fails
//   E: bkpt #1                    fails
//   F: mov r0, #2; bx lr          a leaf of an uncounted family
//   H: movs r0, #1; bx lr         a Thumb leaf
// and G, a function outside __text. The library lies at 0x300000:
//   L1: mov r0, #3; bx lr
//   L2: svc #0
struct SmallGame {
  // Everything below lives under this one temporary folder, named after the test that asks for it.
  std::filesystem::path root;
  // The unpacked folder that is passed to the command as its input.
  std::filesystem::path game;
  std::filesystem::path executable;
  // Holds the game's functions.json and switches.json. The command adds its recomp folder here.
  std::filesystem::path out;
  // Holds the library's image.json and its two reports. The command writes the library's
  // failed.json here too.
  std::filesystem::path library_folder;
  // Filled in from the laid-out image, except g, which keeps 0x100 so that it lies outside __text.
  uint32_t a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0x100, h = 0;
  uint32_t l1 = 0, l2 = 0;
};

// Lays the blueprint out as it stands and reads the address of __text, so anything that moves the
// sections must be set before the call. The section must exist, since the result of the search is
// dereferenced at once.
uint32_t text_address(const test::ImageBlueprint& blueprint) {
  return test::layout_image(blueprint).find_section("__TEXT", "__text")->addr;
}

// Builds the image, the unpacked folder and the reports that a `functions` run would leave,
// without running it. The reports need real addresses, so each blueprint is laid out before its
// rows are written.
SmallGame make_small_game(std::string_view name) {
  SmallGame s;
  s.root = test::fresh_temp_folder(name).value_or("");
  // The bl is the third word, at offset 8. Its offset field is -4 words, or -16 bytes, counted
  // from its own address plus 8, so it lands at offset 0, which is A. Moving B or putting code
  // between A and B breaks that call.
  auto code = arm({MOV_R0_1, BX_LR, BL_BACK_8, BX_LR, BX_R3, SVC_0, BKPT_1, MOV_R0_2, BX_LR}) +
              std::vector<uint16_t>{THUMB_MOVS_R0_1, THUMB_BX_LR};
  test::ImageBlueprint blueprint = test::game_blueprint(code_bytes(code));
  uint32_t t = text_address(blueprint);
  // The offsets follow the code list: A and B take 8 bytes each, C, D and E take 4 each, and F
  // takes 8. That makes nine ARM words, or 36 bytes, with H right behind them.
  s.a = t, s.b = t + 8, s.c = t + 16, s.d = t + 20, s.e = t + 24, s.f = t + 28, s.h = t + 36;
  s.game = s.root / "game";
  EXPECT_TRUE(test::unpack_entries(test::ipa_entries("Small.app", "Small", test::build_image(blueprint)), s.game));
  s.executable = s.game / "Payload" / "Small.app" / "Small";
  s.out = s.root / "out";
  // F carries the family "drop:objc", so it is translated and written but left out of the printed
  // totals. H is the one row marked as Thumb; its 4 bytes are two halfwords.
  Json functions = Json::array({function_row(s.a, 8), function_row(s.b, 8), function_row(s.c, 4),
                                function_row(s.d, 4), function_row(s.e, 4), function_row(s.f, 8, false, "drop:objc"),
                                function_row(s.g, 4), function_row(s.h, 4, true)});
  write_file(s.out / "functions.json", json_text(functions));
  write_file(s.out / "switches.json", "[]");

  test::ImageBlueprint lib = test::game_blueprint(code_bytes(arm({MOV_R0_3, BX_LR, SVC_0})));
  // Must come before text_address(lib): the layout starts from this segment, and the library has
  // to lie apart from the game because one address may not belong to two images.
  lib.segments[0] = test::page_zero_segment(0x300000);
  uint32_t lt = text_address(lib);
  // The blueprint comes from the game's maker, so its first symbol is set to the library's own
  // __text.
  lib.symtab->symbols[0].value = lt;
  s.l1 = lt, s.l2 = lt + 8;
  auto lib_file = s.root / "libsmall.dylib";
  auto lib_bytes = test::build_image(lib);
  write_file(lib_file, as_text(lib_bytes));
  s.library_folder = s.root / "lib" / "small";
  // Tells the command where the library's image file is and at which base it lies. The folder is
  // what gets passed on the command line, not the dylib.
  write_file(s.library_folder / "image.json",
             fmt::format("{{\"base\": \"0x300000\", \"path\": \"{}\"}}", lib_file.string()));
  write_file(s.library_folder / "functions.json",
             json_text(Json::array({function_row(s.l1, 8), function_row(s.l2, 4)})));
  write_file(s.library_folder / "switches.json", "[]");
  return s;
}

// The expected text of an address list, with the addresses in the order given, so the caller must
// pass them in the order the report uses.
std::string hex_list(std::initializer_list<uint32_t> addresses) {
  Json list = Json::array();
  for (uint32_t addr : addresses) list.push_back(fmt::format("{:#x}", addr));
  return json_text(list);
}

// The names of the functions that a C file defines, in file order.
std::vector<uint32_t> defined_functions(const std::string& text) {
  std::vector<uint32_t> addrs;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // A declaration ends in ";" and a one-line stub ends in "}", so only a definition whose body
    // starts on the next line matches.
    if (line.starts_with("void rc_f_") && line.ends_with("(Cpu *c) {")) {
      // "void rc_f_" is 10 characters long and the address is padded to 8 hex digits, so "void
      // rc_f_00001000(Cpu *c) {" gives 0x1000.
      addrs.push_back(std::stoul(line.substr(10, 8), nullptr, 16));
    }
  }
  return addrs;
}

// Finds the functions whose whole body is a call of rc_miss on the same line. Table rows name
// functions too, but they start with two spaces and so do not match.
std::vector<uint32_t> stubbed_functions(const std::string& text) {
  std::vector<uint32_t> addrs;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("void rc_f_") && line.find("rc_miss") != std::string::npos) {
      addrs.push_back(std::stoul(line.substr(10, 8), nullptr, 16));
    }
  }
  return addrs;
}

// The totals leave F out: A, B, C and H make 24 of 36 bytes, or 66.7 %, and D, E and G are the
// three failures. The last line of the output counts what is written, F included, hence 5 game
// functions. The three reasons tie at 4 bytes and so come in text order.
TEST(RecompileCommand, GameAndLibraryInModeAll) {
  SmallGame s = make_small_game("all");
  std::string out;
  auto status = run_recompile_command(s.game, s.out, "all", {s.library_folder.string()}, out);
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(out, fmt::format("translated 4 of 7 game functions (66.7 % of 36 code bytes)\n"
                             "not translated, by first reason (functions, bytes):\n"
                             "       1         4  0x100..0x104 lies outside the file-backed __text\n"
                             "       1         4  misc insn e1200071\n"
                             "       1         4  svc\n"
                             "library libsmall.dylib: translated 1 of 2 functions (66.7 % of 12 code bytes)\n"
                             "wrote 5 game + 1 library functions (all) to {}\n",
                             (s.out / "recomp").string()));
  auto recomp = s.out / "recomp";
  EXPECT_EQ(read_file(recomp / "translated.json"), hex_list({s.a, s.b, s.c, s.f, s.h}));
  EXPECT_EQ(read_file(recomp / "translated_thumb.json"), hex_list({s.h}));
  EXPECT_EQ(read_file(recomp / "translated_libs.json"), hex_list({s.l1}));
  EXPECT_EQ(read_file(recomp / "failed.json"),
            fmt::format("{{\n  \"0x100\": \"0x100..0x104 lies outside the file-backed __text\",\n"
                        "  \"{:#x}\": \"svc\",\n  \"{:#x}\": \"misc insn e1200071\"\n}}",
                        s.d, s.e));
  // A library's failures go into its own folder, not into the game's failed.json.
  EXPECT_EQ(read_file(s.library_folder / "failed.json"), fmt::format("{{\n  \"{:#x}\": \"svc\"\n}}", s.l2));
  // The game has a null base and its path is the input folder in canonical form, not the
  // executable inside it. The library's base and path are the ones from its image.json.
  EXPECT_EQ(read_file(recomp / "images.json"),
            fmt::format("[\n  {{\n    \"base\": null,\n    \"dir\": \"{}\",\n    \"path\": \"{}\"\n  }},\n"
                        "  {{\n    \"base\": \"0x300000\",\n    \"dir\": \"{}\",\n    \"path\": \"{}\"\n  }}\n]",
                        s.out.string(), std::filesystem::canonical(s.game).string(), s.library_folder.string(),
                        (s.root / "libsmall.dylib").string()));
  std::string code = read_file(recomp / "rc_funcs_000.c");
  // Game and library functions share one code file in address order. L1 comes last because the
  // library lies above the game.
  EXPECT_EQ(defined_functions(code), (std::vector<uint32_t>{s.a, s.b, s.c, s.f, s.h, s.l1}));
  std::string table = read_file(recomp / "rc_table.c");
  // In mode "all" each declared function without a translation gets a stub, library functions
  // included. G comes first because 0x100 is the lowest address.
  EXPECT_EQ(stubbed_functions(table), (std::vector<uint32_t>{s.g, s.d, s.e, s.l2}));
  // The final row is L1, and the length 6 is the 5 game functions plus the 1 library function;
  // stubs have no row.
  EXPECT_NE(table.find(fmt::format("  {{0x{:x}u, rc_f_{:08x}}},\n}};\nconst uint32_t rc_table_len = 6;\n", s.l1, s.l1)),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(recomp / "rc_funcs_001.c"));
}

// "All" runs beside "leaf" to show that only the exact text "all" turns the filter off. B goes
// because it calls A, and C because it calls through a register.
TEST(RecompileCommand, LeafModeKeepsGameFunctionsThatCallNothing) {
  for (const std::string mode : {"leaf", "All"}) {
    SCOPED_TRACE(mode);
    SmallGame s = make_small_game("leaf");
    std::string out;
    ASSERT_TRUE(run_recompile_command(s.game, s.out, mode, {s.library_folder.string()}, out));
    // The mode is printed as it was typed, even when it is not one of the known words.
    EXPECT_TRUE(out.ends_with(fmt::format("wrote 3 game + 1 library functions ({}) to {}\n", mode,
                                          (s.out / "recomp").string())));
    auto recomp = s.out / "recomp";
    EXPECT_EQ(read_file(recomp / "translated.json"), hex_list({s.a, s.f, s.h}));
    // Library functions are written whatever the mode.
    EXPECT_EQ(defined_functions(read_file(recomp / "rc_funcs_000.c")), (std::vector<uint32_t>{s.a, s.f, s.h, s.l1}));
    // The dropped and failed functions get no stub here, unlike in mode "all".
    EXPECT_TRUE(stubbed_functions(read_file(recomp / "rc_table.c")).empty());
  }
}

TEST(RecompileCommand, WithoutLibraries) {
  SmallGame s = make_small_game("alone");
  std::string out;
  ASSERT_TRUE(run_recompile_command(s.game, s.out, "all", {}, out));
  // The list is written even when it is empty, so a reader of the folder finds the file in any
  // case.
  EXPECT_EQ(read_file(s.out / "recomp" / "translated_libs.json"), "[]");
  EXPECT_TRUE(
      out.ends_with(fmt::format("wrote 5 game + 0 library functions (all) to {}\n", (s.out / "recomp").string())));
}

TEST(RecompileCommand, ErrorsNameTheFileAndWriteNothingUnderRecomp) {
  struct Case {
    std::string name;
    // Damages one input of a fresh game before the run. The lambdas capture nothing, which lets
    // them convert to plain function pointers.
    void (*spoil)(const SmallGame&);
    // Builds the expected text from the game at hand, since its paths are only known at run time.
    // Reports that are valid JSON but not a list are named without their folder, while unreadable
    // ones are named with the full path.
    std::string (*message)(const SmallGame&);
  };
  const Case cases[] = {
      {"functions.json missing", [](const SmallGame& s) { std::filesystem::remove(s.out / "functions.json"); },
       [](const SmallGame& s) {
         return fmt::format("{}: No such file or directory (run `functions` first)",
                            (s.out / "functions.json").string());
       }},
      {"switches.json missing", [](const SmallGame& s) { std::filesystem::remove(s.out / "switches.json"); },
       [](const SmallGame& s) {
         return fmt::format("{}: No such file or directory (run `functions` first)",
                            (s.out / "switches.json").string());
       }},
      {"functions.json cut short", [](const SmallGame& s) { write_file(s.out / "functions.json", "[{\"addr\": "); },
       [](const SmallGame& s) { return fmt::format("{}: invalid JSON", (s.out / "functions.json").string()); }},
      // Both broken: functions.json is read first.
      {"both not JSON",
       [](const SmallGame& s) {
         write_file(s.out / "functions.json", "nope");
         write_file(s.out / "switches.json", "nope");
       },
       [](const SmallGame& s) { return fmt::format("{}: invalid JSON", (s.out / "functions.json").string()); }},
      {"functions.json not a list", [](const SmallGame& s) { write_file(s.out / "functions.json", "{}"); },
       [](const SmallGame&) { return std::string("functions.json"); }},
      {"switches.json not a list", [](const SmallGame& s) { write_file(s.out / "switches.json", "{\"a\": 1}"); },
       [](const SmallGame&) { return std::string("switches.json"); }},
      {"library without image.json",
       [](const SmallGame& s) { std::filesystem::remove(s.library_folder / "image.json"); },
       [](const SmallGame& s) {
         return fmt::format("{}: no image.json (run `functions` on the library first)", s.library_folder.string());
       }},
      {"library functions.json missing",
       [](const SmallGame& s) { std::filesystem::remove(s.library_folder / "functions.json"); },
       [](const SmallGame& s) {
         return fmt::format("{}: No such file or directory (run `functions` first)",
                            (s.library_folder / "functions.json").string());
       }},
      {"game image missing", [](const SmallGame& s) { std::filesystem::remove_all(s.game / "Payload"); },
       [](const SmallGame& s) { return load_image(s.game, std::nullopt).error().message; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new game for each case, so that the damage done by one does not reach the next.
    SmallGame s = make_small_game("errors");
    c.spoil(s);
    std::string out;
    auto status = run_recompile_command(s.game, s.out, "all", {s.library_folder.string()}, out);
    ASSERT_FALSE(status);
    // For the missing game image the expected text comes from load_image itself, so the command
    // has to pass that message on unchanged.
    EXPECT_EQ(status.error().message, c.message(s));
    // Checks that the inputs are read before the output folder is made: a failed run must not
    // leave a folder that looks like a result.
    EXPECT_FALSE(std::filesystem::exists(s.out / "recomp"));
  }
}

// A second library that holds the game's own code: the first library's
// failed.json is written, nothing under recomp is.
TEST(RecompileCommand, AddressInTwoImages) {
  SmallGame s = make_small_game("twice");
  auto twin = s.root / "lib" / "twin";
  // The path is the game's own executable and the base is null, so the twin's function keeps the
  // address that A has in the game.
  write_file(twin / "image.json", fmt::format("{{\"base\": null, \"path\": \"{}\"}}", s.executable.string()));
  // One shared address is enough to set off the error, so the twin lists A alone.
  write_file(twin / "functions.json", json_text(Json::array({function_row(s.a, 8)})));
  write_file(twin / "switches.json", "[]");
  std::string out;
  // The order of the libraries matters: the first one is finished, its failed.json included,
  // before the twin's clash with the game stops the run.
  auto status = run_recompile_command(s.game, s.out, "all", {s.library_folder.string(), twin.string()}, out);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, fmt::format("{:#x} is in two images", s.a));
  EXPECT_TRUE(std::filesystem::exists(s.library_folder / "failed.json"));
  EXPECT_FALSE(std::filesystem::exists(twin / "failed.json"));
  EXPECT_FALSE(std::filesystem::exists(s.out / "recomp"));
}

// Bad fields turn into zero, false or empty text instead of failing the whole report, and each
// element still yields an entry.
TEST(RecompileCommand, ReportElementsReadLeniently) {
  // In turn: a doubled 0x prefix is accepted; a numeric address, a negative size, a thumb of 1 and
  // a numeric family are all refused; a size of 4.0 is no integer and gives 0; an address above 32
  // bits gives 0, while the size 4294967302 keeps its low 32 bits, 6; a string in place of an
  // object gives an empty entry.
  Json functions = Json::parse(R"([
    {"addr": "0x0x1a2b", "size": 12, "thumb": true, "subsystem": "game"},
    {"addr": 4096, "size": -4, "thumb": 1, "subsystem": 7},
    {"addr": "+1f00", "size": 4.0},
    {"addr": "0x100000000", "size": 4294967302},
    "not an object",
    {"addr": "0x1a2b", "size": 8, "thumb": false, "subsystem": "later"}
  ])");
  // A target that is no hex string becomes 0 and keeps its place, so the positions of the other
  // targets do not shift. Absent targets, or targets that are not a list, give an empty table, and
  // the bare 7 becomes an entry at address 0.
  Json switches = Json::parse(R"([
    {"addr": "0x2000", "kind": "arm_ldr_pc", "table": "0x2008", "targets": ["0x2010", 5, "zz"]},
    {"addr": "0x3000", "kind": "thumb_mov_pc", "table": "0x3010"},
    {"addr": "0x3004", "kind": "THUMB_MOV_PC", "table": "0x3020", "targets": "0x1"},
    7
  ])");
  auto input = recomp_input_from_reports(MachoImage{}, functions, switches);
  ASSERT_TRUE(input) << input.error().message;
  std::vector<std::tuple<uint32_t, uint32_t, bool>> list;
  // The list keeps all six elements in report order, duplicates included, while the maps below
  // hold one entry per address.
  for (const auto& f : input->functions) list.emplace_back(f.addr, f.size, f.thumb);
  EXPECT_EQ(list, (std::vector<std::tuple<uint32_t, uint32_t, bool>>{
                      {0x1a2b, 12, true}, {0, 0, false}, {0x1f00, 0, false}, {0, 6, false}, {0, 0, false},
                      {0x1a2b, 8, false}}));
  // Later elements replace earlier ones in the maps.
  EXPECT_EQ(input->function_starts, (std::map<uint32_t, bool>{{0, false}, {0x1a2b, false}, {0x1f00, false}}));
  EXPECT_EQ(input->families, (std::map<uint32_t, std::string>{{0, ""}, {0x1a2b, "later"}, {0x1f00, ""}}));
  EXPECT_EQ(input->switch_tables, (std::map<uint32_t, std::vector<uint32_t>>{
                                      {0, {}}, {0x2000, {0x2010, 0, 0}}, {0x3000, {}}, {0x3004, {}}}));
  // Only the exact kind "thumb_mov_pc" is recorded here; the upper-case spelling at 0x3004 still
  // gets its entry in switch_tables.
  EXPECT_EQ(input->thumb_mov_pc, (std::map<uint32_t, uint32_t>{{0x3000, 0x3010}}));
}

TEST(RecompileCommand, HexTextsOfReports) {
  // Repeated "0x" prefixes, a leading plus and digits of either case are read. An upper-case "0X",
  // a minus, a trailing space, a value above 32 bits and anything that is no string give 0, which
  // cannot be told apart from a real address 0.
  const std::pair<Json, uint32_t> cases[] = {
      {"0x1a2b", 0x1a2b}, {"0x0x1a2b", 0x1a2b}, {"1A2B", 0x1a2b}, {"+ff", 0xff}, {"0xffffffff", 0xffffffff},
      {"0x100000000", 0}, {"0X10", 0}, {"", 0}, {"0x", 0}, {"-1", 0}, {"12 ", 0}, {4096, 0}, {nullptr, 0},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value.dump());
    EXPECT_EQ(json_hex_u32(value), expected);
  }
}

TEST(RecompileCommand, ModeFilter) {
  // 0x10 calls nothing and 0x20 calls 0x10. 0x30 has no entry, which counts as calling nothing.
  const std::map<uint32_t, std::set<uint32_t>> callees = {{0x10, {}}, {0x20, {0x10}}};
  struct Case {
    std::string mode;
    uint32_t addr;
    std::string text;
    bool keep;
  };
  // Outside mode "all" a function stays only if it has no callees and its text holds neither
  // rc_call nor rc_trap. An rc_import is allowed, and the upper-case RC_AFTER_CALL does not count
  // as a call.
  const Case cases[] = {
      {"all", 0x20, "rc_call(c, 1u);", true},
      {"leaf", 0x10, "{ rc_import(c, 0x4000u, 2u); RC_AFTER_CALL(); }", true},
      {"leaf", 0x20, "", false},
      {"leaf", 0x10, "{ rc_call(c, c->r[3]); return; }", false},
      {"leaf", 0x10, "rc_trap(c, 0x10u, 5u);", false},
      {"ALL", 0x10, "rc_call(c, 1u);", false},
      {"", 0x30, "return;", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode + " " + c.text);
    EXPECT_EQ(keep_in_mode(c.mode, callees, c.addr, c.text), c.keep);
  }
}

TEST(RecompileCommand, ReasonsJoinAtWhiteSpace) {
  // Runs of white space become one space and the ends are trimmed, Unicode spaces included. The
  // accented letters guard against working on bytes: the last one is C3 A0 in UTF-8, and its A0 is
  // also the second byte of the non-breaking space C2 A0.
  const std::pair<std::string, std::string> cases[] = {
      {"svc", "svc"},
      {"  unknown   insn\t\nee000010 ", "unknown insn ee000010"},
      {"a\u00a0b\u3000c\u2028d", "a b c d"},
      {"caf\u00e9 \u00e0", "caf\u00e9 \u00e0"},
      {" \r\n", ""},
  };
  for (const auto& [reason, expected] : cases) EXPECT_EQ(normalize_reason(reason), expected);
}

TEST(RecompileCommand, TotalsAndReasonTable) {
  RecompInput game;
  ImageTranslation translation;
  // 27 reasons; "r04" and "r13" tie on bytes and keep their text order; only 25 rows print.
  for (uint32_t i = 0; i < 27; ++i) {
    uint32_t addr = 0x1000 + 0x100 * i;
    // Function i has 4 * (i + 1) bytes, except that i = 4 gets 40 instead of 20, the same as i =
    // 9. So r04 and r09 tie, and r04 prints first.
    uint32_t size = i == 4 ? 40 : 4 * (i + 1);
    game.functions.push_back({addr, size, false});
    translation.failures[addr] = fmt::format("r{:02}", i);
  }
  // Two spellings of one reason, and two translated functions, one of them uncounted.
  game.functions.push_back({0x9000, 100, false});
  game.functions.push_back({0x9100, 200, false});
  // Both spellings become "two words", so they share one row of 2 functions and 300 bytes, the
  // largest.
  translation.failures[0x9000] = "two  words";
  translation.failures[0x9100] = "two\nwords";
  game.functions.push_back({0xa000, 50, false});
  game.functions.push_back({0xa100, 1000, true});
  // This family keeps the 1000 bytes out of both sides of the sum. The counted bytes are 1532 for
  // the 27 reasons, 300 for the pair and 50 for the translated function, 1882 in all, and 50 of
  // 1882 is 2.7 %.
  game.families[0xa100] = "lib:openssl";
  translation.texts[0xa000] = "";
  translation.texts[0xa100] = "";
  std::string expected =
      "translated 1 of 30 game functions (2.7 % of 1882 code bytes)\n"
      "not translated, by first reason (functions, bytes):\n"
      "       2       300  two words\n";
  // With the row above, these 23 rows and r03 fill the limit of 25, so r02, r01 and r00, the
  // smallest, are left out.
  for (int i = 26; i >= 4; --i) {
    if (i == 9) expected += "       1        40  r04\n";
    if (i != 4) expected += fmt::format("       1 {:>9}  r{:02}\n", 4 * (i + 1), i);
  }
  expected += "       1        16  r03\n";
  EXPECT_EQ(game_totals_text(game, translation), expected);
}

TEST(RecompileCommand, TotalsOfNothing) {
  // No bytes at all must print as 0.0 % and not as the result of a division by zero. The game text
  // keeps the heading of its reason table even without rows; the library text has no such table.
  EXPECT_EQ(game_totals_text(RecompInput{}, ImageTranslation{}),
            "translated 0 of 0 game functions (0.0 % of 0 code bytes)\n"
            "not translated, by first reason (functions, bytes):\n");
  EXPECT_EQ(library_totals_text("libgcc_s.1.dylib", RecompInput{}, ImageTranslation{}),
            "library libgcc_s.1.dylib: translated 0 of 0 functions (0.0 % of 0 code bytes)\n");
}

// A function list that only a broken report could hold: nothing is read
// outside the image, and the later of two entries for one address wins.
TEST(RecompileCommand, FunctionsOutsideTextFailWithoutReading) {
  test::ImageBlueprint blueprint = test::game_blueprint(code_bytes(arm({MOV_R0_1, BX_LR})));
  auto image = parse_macho_slice(test::build_image(blueprint), 1);
  ASSERT_TRUE(image) << image.error().message;
  uint32_t t = text_address(blueprint);
  RecompInput input;
  input.image = std::move(*image);
  // For t the oversized second entry wins and fails. For t + 4 the last entry is good again, so
  // the huge one before it leaves no failure. The entry at 0 has no bytes and yields a text, not
  // an error.
  input.functions = {{t, 8, false}, {t, 0x10000, false}, {0xFFFFFFF0, 0x20, false}, {0, 0, false},
                     {t + 4, 4, false}, {t + 4, 0xFFFFFFFF, false}, {t + 4, 4, false}};
  ImageTranslation translation = translate_recomp_input(input);
  // The end is reckoned in 64 bits: 0xFFFFFFF0 plus 0x20 is 0x100000010. In 32 bits it would wrap
  // round to 0x10 and lie below the start.
  EXPECT_EQ(translation.failures,
            (std::map<uint32_t, std::string>{
                {t, fmt::format("{:#x}..{:#x} lies outside the file-backed __text", t, uint64_t(t) + 0x10000)},
                {0xFFFFFFF0, "0xfffffff0..0x100000010 lies outside the file-backed __text"}}));
  EXPECT_TRUE(translation.texts.contains(0));
  EXPECT_TRUE(translation.texts.contains(t + 4));
}

}  // namespace
}  // namespace zuk
