#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "analyze/golden_image.h"
#include "functions/code.h"
#include "common/json_writer.h"
#include "support/image_fixtures.h"
#include "support/ipa_builder.h"
#include "support/macho_builder.h"

namespace zuk {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> REPORTS = {"functions.json",     "imports.json", "objc_methods.json",
                                          "vtables.json",       "switches.json", "code_pointers.json",
                                          "classes.json",       "indirect_calls.json"};

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

fs::path temp_folder(const std::string& name) {
  auto path = test::fresh_temp_folder(name);
  EXPECT_TRUE(path) << name;
  return path.value_or("");
}

fs::path write_input(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
  fs::path dir = temp_folder(folder);
  write_text(dir / name, std::string(bytes.begin(), bytes.end()));
  return dir / name;
}

class EdgeLog {
 public:
  explicit EdgeLog(bool on) {
    if (on) {
      setenv("ZUK_EDGE_LOG", "", 1);
    } else {
      unsetenv("ZUK_EDGE_LOG");
    }
  }
  ~EdgeLog() { unsetenv("ZUK_EDGE_LOG"); }
};

struct CommandRun {
  Status status;
  std::string out;
  std::string err;
};

CommandRun run_functions(const fs::path& input, const fs::path& out_dir, std::optional<uint32_t> base = std::nullopt) {
  CommandRun run;
  run.status = run_functions_command(input, out_dir, base, run.out, run.err);
  return run;
}

// With ZUK_UPDATE_GOLDEN set the expected files are rewritten from this run.
void expect_golden(const std::string& name, const std::string& actual) {
  fs::path expected_path = fs::path(ZUK_GOLDEN_DIR) / name;
  if (std::getenv("ZUK_UPDATE_GOLDEN")) write_text(expected_path, actual);
  EXPECT_EQ(read_text(expected_path), actual) << name;
}

TEST(FunctionsGoldenTest, ReportsAndSummaryOfTheHandBuiltImage) {
  ASSERT_EQ(test::golden_blob().size(), test::GOLDEN_TEXT_SIZE + 36) << "assembled blob";
  test::Layout layout = test::layout_image(test::golden_blueprint());
  ASSERT_EQ(layout.find_section("__TEXT", "__text")->addr, test::GOLDEN_TEXT);
  // tests/fixtures/functions/golden.s relies on the lazy pointer of _free being here.
  ASSERT_EQ(layout.find_section("__DATA", "__la_symbol_ptr")->addr + 4, 0x600cu);

  fs::path input = write_input("golden_in", "golden.ipa", test::golden_ipa());
  fs::path out_dir = temp_folder("golden_out") / "reports";
  EdgeLog log(false);
  CommandRun run = run_functions(input, out_dir);
  ASSERT_TRUE(run.status) << run.status.error().message;
  for (const auto& report : REPORTS) expect_golden(report, read_text(out_dir / report));
  std::string out = run.out;
  // The last line names the temporary folder.
  std::string wrote = fmt::format("wrote {}\n", out_dir.string());
  ASSERT_TRUE(out.ends_with(wrote)) << out;
  out.resize(out.size() - wrote.size());
  expect_golden("stdout.txt", out);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(read_text(out_dir / "image.json"),
            fmt::format("{{\n  \"base\": null,\n  \"path\": \"{}\"\n}}", input.string()));
}

TEST(FunctionsGoldenTest, EdgeLogLinesEvenWhenTheVariableIsEmpty) {
  fs::path input = write_input("edge_in", "golden.ipa", test::golden_ipa());
  EdgeLog log(true);
  CommandRun run = run_functions(input, temp_folder("edge_out"));
  ASSERT_TRUE(run.status) << run.status.error().message;
  expect_golden("edge_log.txt", run.err);
}

std::string shifted(const std::string& text, uint32_t base) {
  std::string result;
  size_t pos = 0;
  while (true) {
    size_t at = text.find("\"0x", pos);
    if (at == std::string::npos) break;
    size_t end = text.find('"', at + 1);
    result += text.substr(pos, at - pos);
    uint32_t value = uint32_t(std::stoul(text.substr(at + 3, end - at - 3), nullptr, 16));
    result += fmt::format("\"{:#x}\"", value + base);
    pos = end + 1;
  }
  return result + text.substr(pos);
}

TEST(FunctionsCommandTest, LibraryAtABaseShiftsEveryAddress) {
  fs::path input = write_input("lib_in", "libfixture.dylib", test::build_image(test::library_blueprint(0)));
  fs::path game_dir = temp_folder("lib_out");
  CommandRun linked = run_functions(input, game_dir / "lib" / "linked");
  ASSERT_TRUE(linked.status) << linked.status.error().message;
  CommandRun moved = run_functions(input, game_dir / "lib" / "libgcc", 0x700000);
  ASSERT_TRUE(moved.status) << moved.status.error().message;

  std::string image_json = read_text(game_dir / "lib" / "libgcc" / "image.json");
  EXPECT_EQ(image_json, fmt::format("{{\n  \"base\": \"0x700000\",\n  \"path\": \"{}\"\n}}", input.string()));
  for (const auto& report : REPORTS) {
    SCOPED_TRACE(report);
    std::string before = read_text(game_dir / "lib" / "linked" / report);
    std::string after = read_text(game_dir / "lib" / "libgcc" / report);
    EXPECT_EQ(after, shifted(before, 0x700000));
  }
  EXPECT_NE(read_text(game_dir / "lib" / "libgcc" / "functions.json").find("\"0x70"), std::string::npos);
  EXPECT_TRUE(moved.out.starts_with("libfixture.dylib: slice 0 of 1 (")) << moved.out;
}

TEST(FunctionsCommandTest, RelativePathIsStoredAbsolute) {
  fs::path input = write_input("relative_in", "golden.ipa", test::golden_ipa());
  fs::path out_dir = temp_folder("relative_out");
  std::error_code ec;
  fs::path previous = fs::current_path(ec);
  fs::current_path(input.parent_path().parent_path(), ec);
  ASSERT_FALSE(ec);
  CommandRun run = run_functions(fs::path("relative_in") / "." / "golden.ipa", out_dir);
  fs::current_path(previous, ec);
  ASSERT_TRUE(run.status) << run.status.error().message;
  EXPECT_EQ(read_text(out_dir / "image.json"),
            fmt::format("{{\n  \"base\": null,\n  \"path\": \"{}\"\n}}", input.string()));
}

TEST(FunctionsCommandTest, WriteFailures) {
  fs::path input = write_input("fail_in", "golden.ipa", test::golden_ipa());

  // An output folder that is a file: nothing runs.
  fs::path blocked = temp_folder("fail_file") / "out";
  write_text(blocked, "x");
  CommandRun file_run = run_functions(input, blocked);
  ASSERT_FALSE(file_run.status);
  EXPECT_EQ(file_run.status.error().message, "Not a directory");
  EXPECT_EQ(file_run.out, "");

  // A report that cannot be written stops the command there.
  fs::path out_dir = temp_folder("fail_report");
  fs::create_directories(out_dir / "switches.json");
  CommandRun report_run = run_functions(input, out_dir);
  ASSERT_FALSE(report_run.status);
  EXPECT_EQ(report_run.status.error().message, "Is a directory");
  for (const char* written : {"image.json", "functions.json", "imports.json", "objc_methods.json", "vtables.json"}) {
    EXPECT_TRUE(fs::is_regular_file(out_dir / written)) << written;
  }
  for (const char* missing : {"code_pointers.json", "classes.json", "indirect_calls.json"}) {
    EXPECT_FALSE(fs::exists(out_dir / missing)) << missing;
  }
  EXPECT_EQ(report_run.out.find("functions:"), std::string::npos) << "no summary before all reports";

  // The image itself must load.
  CommandRun missing = run_functions(temp_folder("fail_missing") / "none.dylib", out_dir);
  ASSERT_FALSE(missing.status);
  EXPECT_EQ(missing.out, "");
}

TEST(FunctionsCommandTest, RerunReplacesEveryReport) {
  fs::path input = write_input("rerun_in", "golden.ipa", test::golden_ipa());
  fs::path out_dir = temp_folder("rerun_out");
  for (const auto& report : REPORTS) write_text(out_dir / report, "stale");
  CommandRun run = run_functions(input, out_dir);
  ASSERT_TRUE(run.status) << run.status.error().message;
  for (const auto& report : REPORTS) {
    EXPECT_TRUE(parse_json(read_text(out_dir / report)).ok()) << report;
  }
}

}  // namespace
}  // namespace zuk
