/*
 * Keeps one process-wide record of input: two press counters and the first log lines, all guarded
 * by the record's own lock. Lines are formatted and stored by write_input_log, which can also echo
 * them as they arrive, and the summary prints the counters followed by the kept lines.
 */
#include "input/input.h"

#include <array>
#include <utility>

#include <SDL.h>

#include "core/record_reset.h"
#include "platform/process.h"

namespace zuk::run {

namespace {

// Once this many lines are kept, later ones are not stored; the oldest stay.
constexpr size_t KEPT_LINES = 120;

// By SDL game-controller button number.
constexpr std::array<std::string_view, 21> BUTTON_NAMES = {
    "A",         "B",      "X",        "Y",        "Back",     "Guide",   "Start",
    "LeftStick", "RightStick", "LeftShoulder", "RightShoulder", "DPadUp", "DPadDown",
    "DPadLeft",  "DPadRight", "Misc1", "Paddle1", "Paddle2", "Paddle3", "Paddle4",
    "Touchpad",
};
}  // namespace

InputLog& process_input_log() {
  static InputLog log;
  return log;
}

void write_input_log(InputLog& log, fmt::string_view format, fmt::format_args args) {
  std::lock_guard guard(log.lock);
  // Read anew for every line, so it can be switched on while the game runs.
  const bool echo = platform::environment_value("ZUK_INPUTLOG").has_value();
  // Leaves before formatting, so a full log costs little when nothing is echoed.
  if (!echo && log.lines.size() >= KEPT_LINES) return;
  std::string text = fmt::vformat(format, args);
  if (echo) fmt::print("input: {}\n", text);
  // The text is moved away here, so the echo has to come first.
  if (log.lines.size() < KEPT_LINES) log.lines.push_back(std::move(text));
}

void print_input_summary(InputLog& log) {
  std::lock_guard guard(log.lock);
  fmt::print("input: {} key presses, {} controller button presses\n", log.key_presses, log.button_presses);
  for (const std::string& line : log.lines) fmt::print("  {}\n", line);
}

// The text goes in as an argument, so braces in it are not read as format fields.
void input_log(std::string_view text) { input_log_format("{}", text); }

void count_key_press() {
  InputLog& log = process_input_log();
  std::lock_guard guard(log.lock);
  ++log.key_presses;
}

void count_button_press() {
  InputLog& log = process_input_log();
  std::lock_guard guard(log.lock);
  ++log.button_presses;
}

// Numbers past the table come back as digits: 20 gives "Touchpad", 21 gives "21".
std::string controller_button_name(uint32_t button) {
  if (button < BUTTON_NAMES.size()) return std::string(BUTTON_NAMES[button]);
  return fmt::format("{}", button);
}

std::string key_name(uint32_t scancode) {
  // A number past SDL's table is no value of its enumeration.
  if (scancode >= SDL_NUM_SCANCODES) return "";
  return SDL_GetScancodeName(SDL_Scancode(scancode));
}

void log_game_action(uint32_t id, uint32_t aux, uint32_t flag, uint32_t extra) {
  input_log_format("action id {:#010x} aux {:#x} flag {} extra {:#x}", id, aux, flag, extra);
}

void log_ui_sound(std::string_view name) { input_log_format("sound {}", name); }

void print_input_summary() { print_input_summary(process_input_log()); }

// Returns a copy made under the lock, so the caller can walk it while new lines arrive.
std::vector<std::string> input_log_lines() {
  InputLog& log = process_input_log();
  std::lock_guard guard(log.lock);
  return log.lines;
}

void reset_input_records_for_tests() {
  rebuild_record(process_input_log());
  reset_input_state_record();
  reset_scripted_input_record();
}

}  // namespace zuk::run
