/*
 * Provides the setup program's console output, its log, its argument lookup and its version check.
 * Progress reports go through say, which prints a line and then logs it. The two locks are taken
 * one after the other, never nested, so lines from different threads can appear in the log in
 * another order than on standard output.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include <fmt/format.h>

#include "common/text.h"
#include "common/text_ops.h"
#include "main_setup.h"
#include "platform/files.h"

namespace zuk {

const std::string_view SETUP_USAGE =
    "usage: zuk-prepare --ipa=<game.ipa> [--out=<folder>] [--jobs=N] [--cc=<compiler>]\n";

namespace {

// The one log of the process; compile jobs write to it from several threads.
std::mutex log_mutex;
// Null while no log is open; read and changed only under log_mutex.
std::FILE* log_file = nullptr;

// Keeps whole lines together on standard output.
std::mutex out_mutex;

}  // namespace

// The first match wins. An argument such as --out= yields an empty string, which differs from no
// argument at all, and the form "--out folder" isn't recognised.
std::optional<std::string> arg_value(std::span<const std::string> args, std::string_view name) {
  const std::string prefix = fmt::format("--{}=", name);
  for (const std::string& arg : args) {
    if (arg.starts_with(prefix)) return arg.substr(prefix.size());
  }
  return std::nullopt;
}

void open_log(const std::filesystem::path& game_folder, std::span<const std::string> args) {
  std::lock_guard lock(log_mutex);
  if (log_file) std::fclose(log_file);
  // Mode "wb" discards the log of an earlier run. If opening fails the pointer stays null and
  // log_line does nothing.
  log_file = std::fopen((game_folder / "prepare.log").c_str(), "wb");
  if (!log_file) return;
  std::string header(SETUP_VERSION);
  for (const std::string& arg : args) {
    header += ' ';
    header += arg;
  }
  header += '\n';
  std::fputs(header.c_str(), log_file);
  std::fflush(log_file);
}

void close_log() {
  std::lock_guard lock(log_mutex);
  if (log_file) std::fclose(log_file);
  log_file = nullptr;
}

void log_line(std::string_view text) {
  std::lock_guard lock(log_mutex);
  if (!log_file) return;
  // Write errors are ignored: the log is a help, never a reason to stop.
  std::fwrite(text.data(), 1, text.size(), log_file);
  std::fputc('\n', log_file);
  std::fflush(log_file);
}

void say(std::string_view text) {
  {
    std::lock_guard lock(out_mutex);
    std::string line(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  log_line(text);
}

std::string progress_line(double fraction, std::string_view text) {
  // fmax and fmin also take a NaN to 0.
  double clamped = std::fmin(1.0, std::fmax(0.0, fraction));
  return fmt::format("progress {} {}", fixed(clamped, 3), text);
}

void report_progress(double fraction, std::string_view text) { say(progress_line(fraction, text)); }

bool version_file_current(const std::filesystem::path& path) {
  if (!platform::is_file(path)) return false;
  auto bytes = platform::read_whole_file(path);
  if (!bytes) return false;
  const std::string_view text = as_text(*bytes);
  // Text that changes in the lossy conversion wasn't valid UTF-8 and can't be a current version.
  if (utf8_lossy(text) != text) return false;
  return trim(text) == SETUP_VERSION;
}

}  // namespace zuk
