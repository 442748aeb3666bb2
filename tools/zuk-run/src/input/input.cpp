#include "input/input.h"

#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "platform/process.h"

namespace zuk::run {

namespace {

constexpr size_t KEPT_LINES = 120;

struct InputLog {
  std::mutex lock;
  std::vector<std::string> lines;
  uint64_t key_presses = 0;
  uint64_t button_presses = 0;
};

std::mutex scripted_lock;
std::vector<ScriptedInputRequest> scripted_requests;

InputLog& input_log() {
  static InputLog log;
  return log;
}

// One line: printed under ZUK_INPUTLOG, kept while fewer than KEPT_LINES
// are; once they are full and nothing is printed, the text is never built.
template <typename... Args>
void write_log_line(fmt::format_string<Args...> format, Args&&... args) {
  InputLog& log = input_log();
  std::lock_guard guard(log.lock);
  // Read anew for every line, so it can be switched on while the game runs.
  const bool echo = platform::environment_value("ZUK_INPUTLOG").has_value();
  if (!echo && log.lines.size() >= KEPT_LINES) return;
  std::string text = fmt::format(format, std::forward<Args>(args)...);
  if (echo) fmt::print("input: {}\n", text);
  if (log.lines.size() < KEPT_LINES) log.lines.push_back(std::move(text));
}

}  // namespace

void queue_scripted_input(uint64_t press, uint64_t release, const std::string& keys) {
  std::lock_guard guard(scripted_lock);
  scripted_requests.push_back({press, release, keys});
}

std::vector<ScriptedInputRequest> queued_scripted_input() {
  std::lock_guard guard(scripted_lock);
  return scripted_requests;
}

void input_log(std::string_view text) { write_log_line("{}", text); }

void log_game_action(uint32_t id, uint32_t aux, uint32_t flag, uint32_t extra) {
  write_log_line("action id {:#010x} aux {:#x} flag {} extra {:#x}", id, aux, flag, extra);
}

void log_ui_sound(std::string_view name) { write_log_line("sound {}", name); }

void note_key_press() {
  InputLog& log = input_log();
  std::lock_guard guard(log.lock);
  ++log.key_presses;
}

void note_button_press() {
  InputLog& log = input_log();
  std::lock_guard guard(log.lock);
  ++log.button_presses;
}

void print_input_summary() {
  InputLog& log = input_log();
  std::lock_guard guard(log.lock);
  fmt::print("input: {} key presses, {} controller button presses\n", log.key_presses, log.button_presses);
  for (const std::string& line : log.lines) fmt::print("  {}\n", line);
}

std::vector<std::string> input_log_lines() {
  InputLog& log = input_log();
  std::lock_guard guard(log.lock);
  return log.lines;
}

}  // namespace zuk::run
