#pragma once

// The input log: one line for each thing the input side and the screen
// hooks did, printed as "input: " lines while ZUK_INPUTLOG is set (read
// anew for every line, any value, the empty one included) and the first
// 120 of the run kept for the exit summary whether or not it is. The
// counters of key and controller button presses count on past that.
//
// Writers run on the game thread. One lock guards the lines and the
// counters and is taken for one line at a time; a caller holding the input
// state's lock takes it inside that one, never the other way round.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace zuk::run {

struct InputLog {
  std::mutex lock;
  // Never more than 120.
  std::vector<std::string> lines;
  uint64_t key_presses = 0;
  uint64_t button_presses = 0;
};

// The one log of the run, never cleared but by test programs between
// cases (reset_input_records_for_tests).
InputLog& process_input_log();

// One line into `log`. Once the kept lines are full and ZUK_INPUTLOG is
// not set, the text is not even formatted.
void write_input_log(InputLog& log, fmt::string_view format, fmt::format_args args);

// The summary: the two counters, then each kept line after two blanks.
void print_input_summary(InputLog& log);

// One line of the run's log.
void input_log(std::string_view text);

// One line of the run's log, formatted only when it is printed or kept.
template <typename... Args>
void input_log_format(fmt::format_string<Args...> format, const Args&... args) {
  write_input_log(process_input_log(), format, fmt::make_format_args(args...));
}

// A Key down event the dispatcher handles, scripted ones included.
void count_key_press();
// A ControllerButton down event the dispatcher handles.
void count_button_press();

// The name lines use for an SDL controller button: "A" for 0 to
// "Touchpad" for 20; a number beyond them as its decimal text.
std::string controller_button_name(uint32_t button);

// The name lines use for a key: SDL's name of the scancode.
std::string key_name(uint32_t scancode);

// The line of a change of the action the game offers.
void log_game_action(uint32_t id, uint32_t aux, uint32_t flag, uint32_t extra);

// The line of an interface sound the game was asked to play.
void log_ui_sound(std::string_view name);

// The run's summary, printed after the run loop whether or not
// ZUK_INPUTLOG is set.
void print_input_summary();

// The kept lines of the run's log, oldest first.
std::vector<std::string> input_log_lines();

// Test programs only, which run many cases in one process: the input
// part's process-wide records (the log, the shared input state, the
// scripted queue) back to how the program starts. Game thread, with no
// lock of the part held.
void reset_input_records_for_tests();

// The shares of the files whose records no header names; only
// reset_input_records_for_tests calls them.
void reset_input_state_record();
void reset_scripted_input_record();

}  // namespace zuk::run
