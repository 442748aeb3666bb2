#pragma once

// The analyser's command line: option extraction, command choice and the
// check command, kept apart from the process so that each rule can be
// tested on an argument list.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuk {

// The three usage lines, each ending in a line break.
extern const std::string_view ANALYZER_USAGE;

// The arguments with every `--base=` and `--lib=` option taken out.
struct AnalyzerArgs {
  // Program path first, then the command and its operands.
  std::vector<std::string> positional;
  // The first `--base=` value, when it reads as hex.
  std::optional<uint32_t> base;
  // Every `--lib=` value, in command-line order.
  std::vector<std::string> libs;
};

AnalyzerArgs extract_analyzer_options(std::vector<std::string> args);

enum class AnalyzerCommandKind { Check, Functions, Recompile };

struct AnalyzerCommand {
  AnalyzerCommandKind kind = AnalyzerCommandKind::Check;
  std::string input;
  // `functions` and `recompile`; "build" when not given.
  std::string out_dir;
  // `recompile`; "leaf" when not given, handed on unchecked.
  std::string mode;
  std::optional<uint32_t> base;
  std::vector<std::string> libs;
};

// Nothing when the arguments call for the usage text.
std::optional<AnalyzerCommand> parse_analyzer_command(std::vector<std::string> args);

// What a command writes to standard output and standard error.
struct ConsoleText {
  std::string out;
  std::string err;
};

// Prints the fingerprint and the check's answer; gives the exit code.
int run_check_command(const std::filesystem::path& game, uint64_t expected_fingerprint, ConsoleText& console);

// The whole program on an argument list (program path first); gives the
// exit code: 0 success, 1 a failed command, 2 usage.
int analyzer_main(std::vector<std::string> args, uint64_t expected_fingerprint, ConsoleText& console);

}  // namespace zuk
