#pragma once

// The setup driver: its command line and output helpers, the child runs, the
// parallel compile and link, the image-list rewrite and the whole sequence,
// kept apart from the process entry so that tests can drive each piece.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/process.h"

namespace zuk {

// The whole content of both stamps, and the version text.
inline constexpr std::string_view SETUP_VERSION = "zuk-prepare 1.0.0";
extern const std::string_view SETUP_USAGE;

using ArgList = std::vector<std::string>;

// The value of the first argument "--<name>=...", or nothing.
std::optional<std::string> arg_value(std::span<const std::string> args, std::string_view name);

// The log, prepare.log in the game folder, recreated; its first line is the
// version and the whole argument list. Logging stays off when it can't be made.
void open_log(const std::filesystem::path& game_folder, std::span<const std::string> args);
void close_log();

// A line for the log only.
void log_line(std::string_view text);
// A line for the user: standard output, flushed at once, and the log.
void say(std::string_view text);
// "progress 0.250 text", the fraction clamped to 0..1.
std::string progress_line(double fraction, std::string_view text);
void report_progress(double fraction, std::string_view text);

// The file reads as the version text once white space is trimmed.
bool version_file_current(const std::filesystem::path& path);

// Child runs. The command text quotes the program and every argument.
std::string command_text(const platform::ChildCommand& command);
// "exit code: 1", or "signal 9" for a child ended by a signal.
std::string status_text(const platform::ChildExit& exit);
// The lines of a child's error output: split at line feeds, a carriage
// return before one dropped, no empty line after a final line feed.
std::vector<std::string_view> output_lines(std::string_view text);
// The last 8 lines joined by " | ".
std::string error_tail(std::string_view err);

// Runs a tool to its end in the given working folder, logging its command
// line and both outputs; a failure names the command, the status and the tail
// of its error output.
Status run_tool(const platform::ChildCommand& command);
Status run_tool_args(const std::filesystem::path& program, std::vector<std::string> args,
                     const std::filesystem::path& working_folder);

// A runtime progress line turned into the setup's (fraction, text).
struct RuntimeProgress {
  double fraction;
  std::string text;
};
std::optional<RuntimeProgress> runtime_progress(std::string_view line);

// The runtime's texture preparation run, its progress turned into ours.
Status run_texture_step(const std::filesystem::path& release_folder, const std::filesystem::path& game_folder);

// Compile and link.
std::optional<uint64_t> parse_job_count(std::string_view text);
uint64_t default_jobs();
bool keep_c_sources(const std::filesystem::path& path);
std::string object_name(size_t index);
// Every generated C file of recomp in path order, then the runtime source.
Result<std::vector<std::filesystem::path>> source_list(const std::filesystem::path& release_folder,
                                                       const std::filesystem::path& game_folder);
Result<std::filesystem::path> find_compiler(std::span<const std::string> args,
                                            const std::filesystem::path& release_folder);
// The compiler and linker options for this host, in one place.
std::vector<std::string> compile_flags();
std::vector<std::string> link_flags();
Status compile_and_link(std::span<const std::string> args, const std::filesystem::path& release_folder,
                        const std::filesystem::path& game_folder);

// Makes the "path" and "dir" members of recomp/images.json relative to the
// game folder where they lie inside it.
Status fix_images_json(const std::filesystem::path& game_folder);

// The whole setup after the command line was read.
Status prepare_main(std::span<const std::string> args, uint64_t expected_fingerprint);

// The program: help, version, or the setup with its failure line; the exit code.
int setup_entry(std::span<const std::string> args, uint64_t expected_fingerprint);

}  // namespace zuk
