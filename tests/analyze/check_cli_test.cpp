/*
 * Checks the analyzer's command line at three levels: the parse of argument words into an
 * AnalyzerCommand, the `check` command run in-process with a captured console, and the built
 * program started as a child process. The last two share a fixture that writes a packed game, the
 * same entries as an unpacked folder and a loose library to temporary paths, and takes the
 * fingerprint from the packed one. The expected texts are built from that computed fingerprint, so
 * no fixed number ties them to the sample code. Streams are compared as whole strings, so any
 * change of wording in a tested message shows up here.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ipa.h"
#include "main_cli.h"
#include "support/image_fixtures.h"
#include "support/ipa_builder.h"
#include "support/macho_builder.h"

// POSIX leaves this declaration to the program. It stands outside the namespace so that it names
// the C library's variable, which run_analyzer hands to the child as its environment.
extern char** environ;

namespace zuk {
namespace {

// The parser gets the words as main does, with the program's own name first. argv_of({}) therefore
// still holds one word, which is a different case from an empty vector; the table tests both.
std::vector<std::string> argv_of(std::initializer_list<std::string> words) {
  std::vector<std::string> args = {"zuk-analyze"};
  args.insert(args.end(), words);
  return args;
}

struct ParseCase {
  std::string name;
  std::vector<std::string> args;
  // Nothing: the usage text.
  std::optional<AnalyzerCommand> expected;
};

// The fields are filled by position: kind, input, output folder, mode, base, libraries. A field
// added in the middle of AnalyzerCommand would shift the values in all three helpers.
AnalyzerCommand functions(std::string input, std::string out, std::optional<uint32_t> base) {
  return {AnalyzerCommandKind::Functions, std::move(input), std::move(out), "", base, {}};
}

AnalyzerCommand recompile(std::string input, std::string out, std::string mode, std::vector<std::string> libs) {
  return {
      AnalyzerCommandKind::Recompile, std::move(input), std::move(out), std::move(mode), std::nullopt, std::move(libs)};
}

AnalyzerCommand check(std::string input) { return {AnalyzerCommandKind::Check, std::move(input), "", "", {}, {}}; }

// The base is read as hexadecimal with or without 0x. A base that can't be read leaves the field
// empty but doesn't reject the command: 0x100000000 is one more than 32 bits hold, and the row
// still expects a parsed `functions`. Options are taken out before the operands are counted, so
// two --base words alone don't pass as input and output.
TEST(AnalyzerCommandLineTest, OptionsAndOperands) {
  const std::vector<ParseCase> cases = {
      {"base at the end", argv_of({"functions", "lib.dylib", "out", "--base=0x800000"}),
       functions("lib.dylib", "out", 0x800000)},
      {"base first, without 0x", argv_of({"functions", "--base=800000", "lib.dylib", "out"}),
       functions("lib.dylib", "out", 0x800000)},
      {"repeated 0x", argv_of({"functions", "lib.dylib", "out", "--base=0x0x800000"}),
       functions("lib.dylib", "out", 0x800000)},
      {"leading zeros", argv_of({"functions", "lib.dylib", "out", "--base=0x00000000800000"}),
       functions("lib.dylib", "out", 0x800000)},
      {"upper-case X", argv_of({"functions", "lib.dylib", "out", "--base=0X800000"}),
       functions("lib.dylib", "out", std::nullopt)},
      {"prefix only", argv_of({"functions", "lib.dylib", "out", "--base=0x"}),
       functions("lib.dylib", "out", std::nullopt)},
      {"negative", argv_of({"functions", "lib.dylib", "out", "--base=-5"}),
       functions("lib.dylib", "out", std::nullopt)},
      {"too large", argv_of({"functions", "lib.dylib", "out", "--base=0x100000000"}),
       functions("lib.dylib", "out", std::nullopt)},
      {"only the first base is read", argv_of({"functions", "--base=zz", "lib.dylib", "--base=0x800000"}),
       functions("lib.dylib", "build", std::nullopt)},
      {"a later base is ignored", argv_of({"functions", "--base=0x700000", "lib.dylib", "--base=0x800000"}),
       functions("lib.dylib", "build", 0x700000)},
      {"both bases go before counting", argv_of({"functions", "--base=1", "--base=2"}), std::nullopt},
      {"a blank is no equals sign", argv_of({"functions", "--base", "0x800000"}),
       functions("--base", "0x800000", std::nullopt)},
      {"option prefix is case-sensitive", argv_of({"functions", "--BASE=1", "lib.dylib"}),
       functions("--BASE=1", "lib.dylib", std::nullopt)},
      {"functions ignores a third operand", argv_of({"functions", "game.ipa", "out", "all"}),
       functions("game.ipa", "out", std::nullopt)},
      {"recompile defaults", argv_of({"recompile", "game.ipa"}), recompile("game.ipa", "build", "leaf", {})},
      {"libraries in order", argv_of({"--lib=a", "recompile", "game.ipa", "out", "--lib=b", "all"}),
       recompile("game.ipa", "out", "all", {"a", "b"})},
      {"an empty library folder", argv_of({"recompile", "game.ipa", "--lib="}),
       recompile("game.ipa", "build", "leaf", {""})},
      {"mode handed on unchecked", argv_of({"recompile", "game.ipa", "out", "everything"}),
       recompile("game.ipa", "out", "everything", {})},
      {"check takes options out too", argv_of({"check", "--base=5", "--lib=x", "game.ipa", "more"}),
       [] {
         // The helper sets neither base nor libraries, so the row adds them by hand: `check` keeps
         // the options it was given, while the extra operand "more" leaves no trace.
         AnalyzerCommand c = check("game.ipa");
         c.base = 5;
         c.libs = {"x"};
         return c;
       }()},
      {"no arguments", {}, std::nullopt},
      {"program only", argv_of({}), std::nullopt},
      {"command word in another case", argv_of({"Check", "game.ipa"}), std::nullopt},
      {"unknown command", argv_of({"help"}), std::nullopt},
      {"functions without operand", argv_of({"functions", "--base=0x800000"}), std::nullopt},
      {"check without operand", argv_of({"check"}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_analyzer_command(c.args);
    // This must be an ASSERT: it ends the test when just one side is empty, so the dereferences
    // below run with both filled. The `continue` handles the rows where both are empty.
    ASSERT_EQ(parsed.has_value(), c.expected.has_value());
    if (!parsed) continue;
    EXPECT_EQ(parsed->kind, c.expected->kind);
    EXPECT_EQ(parsed->input, c.expected->input);
    EXPECT_EQ(parsed->out_dir, c.expected->out_dir);
    EXPECT_EQ(parsed->mode, c.expected->mode);
    EXPECT_EQ(parsed->base, c.expected->base);
    EXPECT_EQ(parsed->libs, c.expected->libs);
  }
}

// The number is padded to 16 digits, so 0x1f reads 000000000000001f and a fingerprint with leading
// zeros keeps its width.
std::string mismatch_line(uint64_t fingerprint) {
  return fmt::format(
      "this isn't the unedited game the port needs (version 1.03.00, Hollowmere: Quellfire for iOS): its code "
      "doesn't match (fingerprint {:016x}).\n",
      fingerprint);
}

struct GameFixture {
  std::filesystem::path archive;
  std::filesystem::path folder;
  std::filesystem::path library;
  uint64_t fingerprint = 0;
};

// Failures are recorded with EXPECT because ASSERT can't be used in a function that returns a
// value. After a failed step the fixture goes on with an empty path or a fingerprint of 0, so look
// at the first failure reported.
GameFixture make_game() {
  GameFixture f;
  // The archive and the folder are made from the same entries, which is why the check test may
  // expect one fingerprint for both.
  auto entries = test::ipa_entries("Game.app", "Game", test::build_image(test::game_blueprint(test::sample_code())));
  f.archive = test::write_temp_file("game.ipa", test::build_zip(entries)).value_or("");
  f.folder = test::fresh_temp_folder("unpacked").value_or("");
  EXPECT_TRUE(test::unpack_entries(entries, f.folder));
  f.library = test::write_temp_file("libfixture.dylib", test::build_image(test::library_blueprint())).value_or("");
  auto fingerprint = game_code_fingerprint(f.archive);
  EXPECT_TRUE(fingerprint);
  f.fingerprint = fingerprint ? *fingerprint : 0;
  return f;
}

// The code starts at -1, which no table expects, so a run that never got going can't pass for a
// real exit.
struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

struct CheckCase {
  std::string name;
  std::filesystem::path path;
  uint64_t expected_fingerprint;
  Outcome expected;
};

TEST(CheckCommandTest, PrintsFingerprintAndAnswer) {
  const GameFixture game = make_game();
  const std::string line = fmt::format("code fingerprint {:016x}\n", game.fingerprint);
  const std::string not_zip = "not an iOS game .ipa (Not a zip archive)\n";
  const std::filesystem::path missing = game.folder / "missing.ipa";
  const std::string missing_text =
      fmt::format("not an iOS game .ipa ({}: No such file or directory)\n", missing.string());
  // "Another build" flips the lowest bit of the expected fingerprint, while the message still has
  // to show the game's own. For the library and the missing file the reason is expected twice
  // after a single "error: ".
  const std::vector<CheckCase> cases = {
      {"the expected game", game.archive, game.fingerprint, {0, line + "ok: version 1.03.00\n", ""}},
      {"the same game unpacked", game.folder, game.fingerprint, {0, line + "ok: version 1.03.00\n", ""}},
      {"another build", game.archive, game.fingerprint ^ 1, {1, line, mismatch_line(game.fingerprint)}},
      {"a loose library", game.library, game.fingerprint, {1, "", "error: " + not_zip + not_zip}},
      {"a missing file", missing, game.fingerprint, {1, "", "error: " + missing_text + missing_text}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleText console;
    // The expected fingerprint is an argument here, so the "ok" answer can be reached with fixture
    // code.
    int code = analyzer_main({"zuk-analyze", "check", c.path.string()}, c.expected_fingerprint, console);
    EXPECT_EQ(code, c.expected.code);
    EXPECT_EQ(console.out, c.expected.out);
    EXPECT_EQ(console.err, c.expected.err);
  }
}

// Runs the real program with its outputs in files.
Outcome run_analyzer(const std::vector<std::string>& args) {
  Outcome run;
  auto folder = test::fresh_temp_folder("run");
  if (!folder) return run;
  const std::string out_path = (*folder / "out").string();
  const std::string err_path = (*folder / "err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptors 1 and 2 go to files rather than pipes, so a child that prints a lot can't block on
  // a full pipe while the parent sits in waitpid.
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> words = {ZUK_ANALYZE};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `words`, so that vector must stay unchanged until the
  // spawn. The null after the loop ends the list, as posix_spawn requires.
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, ZUK_ANALYZE, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal has no exit code and is reported as -1. The files are read after
  // the wait, when the child has finished writing.
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  auto slurp = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    // With an empty file this sets the fail bit of `text`, but str() still gives the empty string
    // the tables expect.
    text << in.rdbuf();
    return text.str();
  };
  run.out = slurp(out_path);
  run.err = slurp(err_path);
  return run;
}

// Code 2 goes with the usage text and code 1 with a command that was understood but failed; no row
// expects 0. The output folder below the library fails because its parent is a regular file, and
// `recompile` fails because its folder has no functions.json.
TEST(AnalyzerProgramTest, ExitCodesAndStreams) {
  const GameFixture game = make_game();
  const std::string usage(ANALYZER_USAGE);
  const std::string not_zip = "not an iOS game .ipa (Not a zip archive)\n";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    Outcome expected;
  };
  // The program is built with the fingerprint of the real game, which the
  // fixture's code can't have.
  const std::vector<Case> cases = {
      {"no arguments", {}, {2, "", usage}},
      {"command in another case", {"Check", game.archive.string()}, {2, "", usage}},
      {"functions without operand", {"functions"}, {2, "", usage}},
      {"check on a game of another build",
       {"check", game.archive.string()},
       {1, fmt::format("code fingerprint {:016x}\n", game.fingerprint), mismatch_line(game.fingerprint)}},
      {"check on a loose library", {"check", game.library.string()}, {1, "", "error: " + not_zip + not_zip}},
      {"functions into a folder below a file",
       {"functions", game.library.string(), (game.library / "out").string(), "--base=0x700000"},
       {1, "", "error: Not a directory\n"}},
      {"recompile before functions",
       {"recompile", game.archive.string(), (game.folder / "none").string()},
       {1, "", fmt::format("error: {}: No such file or directory (run `functions` first)\n",
                           (game.folder / "none" / "functions.json").string())}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome run = run_analyzer(c.args);
    EXPECT_EQ(run.code, c.expected.code);
    EXPECT_EQ(run.out, c.expected.out);
    EXPECT_EQ(run.err, c.expected.err);
  }
}

}  // namespace
}  // namespace zuk
