/*
 * Turns an argument list into one analyser command and runs it. Options are taken out first,
 * wherever they stand, so the words left over can be read by position: program path, command,
 * input, then optional operands. The chosen command adds its text to the caller's ConsoleText
 * instead of printing, and its outcome becomes the exit code.
 */
#include "main_cli.h"

#include <fmt/format.h>

#include "functions/code.h"
#include "common/hex.h"
#include "common/hex_parse.h"
#include "ipa.h"
#include "recomp/recompile.h"

namespace zuk {

const std::string_view ANALYZER_USAGE =
    "usage: zuk-analyze check <game.ipa>   (is it the game version the port supports?)\n"
    "       zuk-analyze functions <game.ipa | library.dylib> [out_dir] [--base=0x...]\n"
    "       zuk-analyze recompile <game.ipa> [out_dir] [leaf|all] [--lib=<library out_dir>]...   "
    "(run `functions` first)\n";

namespace {

constexpr std::string_view BASE_OPTION = "--base=";
constexpr std::string_view LIB_OPTION = "--lib=";

// Takes out every argument that starts with `prefix` and gives their values.
std::vector<std::string> take_option(std::vector<std::string>& args, std::string_view prefix) {
  // Both lists keep command-line order, and a bare prefix such as `--lib=` still gives one empty
  // value.
  std::vector<std::string> values;
  std::vector<std::string> rest;
  for (auto& arg : args) {
    if (arg.starts_with(prefix)) {
      values.push_back(arg.substr(prefix.size()));
    } else {
      rest.push_back(std::move(arg));
    }
  }
  args = std::move(rest);
  return values;
}

// The result refers into `args` or to `fallback` itself, so both must outlive its use; the callers
// here copy it at once.
const std::string& operand_or(const std::vector<std::string>& args, size_t index, const std::string& fallback) {
  return index < args.size() ? args[index] : fallback;
}

}  // namespace

// For `zuk-analyze --base=0x4000 functions a.dylib`, `positional` becomes the program path,
// `functions` and `a.dylib`, so the command is still found at index 1.
AnalyzerArgs extract_analyzer_options(std::vector<std::string> args) {
  AnalyzerArgs result;
  auto bases = take_option(args, BASE_OPTION);
  // Only the first value counts; an unreadable one leaves the base out quietly.
  if (!bases.empty()) result.base = parse_hex_u32(bases.front());
  result.libs = take_option(args, LIB_OPTION);
  result.positional = std::move(args);
  return result;
}

std::optional<AnalyzerCommand> parse_analyzer_command(std::vector<std::string> args) {
  AnalyzerArgs parsed = extract_analyzer_options(std::move(args));
  const auto& pos = parsed.positional;
  if (pos.size() < 2) return std::nullopt;
  AnalyzerCommand command;
  if (pos[1] == "check") {
    command.kind = AnalyzerCommandKind::Check;
  } else if (pos[1] == "functions") {
    command.kind = AnalyzerCommandKind::Functions;
  } else if (pos[1] == "recompile") {
    command.kind = AnalyzerCommandKind::Recompile;
  } else {
    return std::nullopt;
  }
  // An input is required by every command; operands past the ones a command reads are ignored.
  if (pos.size() < 3) return std::nullopt;
  static const std::string default_out = "build";
  static const std::string default_mode = "leaf";
  command.input = pos[2];
  if (command.kind != AnalyzerCommandKind::Check) command.out_dir = operand_or(pos, 3, default_out);
  // The mode is found by position alone, so it can only follow an output directory: `recompile
  // a.ipa all` writes to "all" in "leaf" mode.
  if (command.kind == AnalyzerCommandKind::Recompile) command.mode = operand_or(pos, 4, default_mode);
  command.base = parsed.base;
  command.libs = std::move(parsed.libs);
  return command;
}

// Only check_game decides the exit code. A fingerprint that can't be computed is reported, and the
// check still runs.
int run_check_command(const std::filesystem::path& game, uint64_t expected_fingerprint, ConsoleText& console) {
  auto fingerprint = game_code_fingerprint(game);
  if (fingerprint) {
    console.out += fmt::format("code fingerprint {}\n", hex16(*fingerprint));
  } else {
    console.err += fmt::format("error: {}\n", fingerprint.error().message);
  }
  // The check reads the archive again, and reports a failure without the prefix.
  auto status = check_game(game, expected_fingerprint);
  if (!status) {
    console.err += fmt::format("{}\n", status.error().message);
    return 1;
  }
  console.out += fmt::format("ok: version {}\n", SUPPORTED_GAME_VERSION);
  return 0;
}

int analyzer_main(std::vector<std::string> args, uint64_t expected_fingerprint, ConsoleText& console) {
  auto command = parse_analyzer_command(std::move(args));
  if (!command) {
    console.err += ANALYZER_USAGE;
    return 2;
  }
  switch (command->kind) {
    case AnalyzerCommandKind::Check:
      return run_check_command(command->input, expected_fingerprint, console);
    case AnalyzerCommandKind::Functions: {
      // The base goes to this command alone and the libraries to `recompile` alone; given to
      // another command, either option is accepted without effect.
      auto status = run_functions_command(command->input, command->out_dir, command->base, console.out, console.err);
      if (!status) {
        console.err += fmt::format("error: {}\n", status.error().message);
        return 1;
      }
      return 0;
    }
    case AnalyzerCommandKind::Recompile: {
      auto status = run_recompile_command(command->input, command->out_dir, command->mode, command->libs, console.out);
      if (!status) {
        console.err += fmt::format("error: {}\n", status.error().message);
        return 1;
      }
      return 0;
    }
  }
  // Each enumerator returns above, so only a value outside the enum gets here, and it counts as a
  // failure.
  return 1;
}

}  // namespace zuk
