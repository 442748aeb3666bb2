#pragma once

// The input dispatcher: what the runtime core needs of it so far.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zuk::run {

// Queues the scripted input of every --key= argument.
// TODO: queues nothing until the input dispatcher exists to consume it.
inline void parse_key_options(const std::vector<std::string>& args) { (void)args; }

struct ScriptedInputRequest {
  uint64_t press = 0;
  uint64_t release = 0;
  std::string keys;
};

// Queues scripted input pressed at `press` and released at `release`.
// TODO: keeps the request as given until the input dispatcher reads the
// --key= grammar and plays the events.
void queue_scripted_input(uint64_t press, uint64_t release, const std::string& keys);

// The requests queued so far, in order.
std::vector<ScriptedInputRequest> queued_scripted_input();

// Adds one line to the input log: printed under ZUK_INPUTLOG, and kept
// while fewer than the log's limit are.
void input_log(std::string_view text);

// Adds the line of a change of the game's offered action to the input log.
void log_game_action(uint32_t id, uint32_t aux, uint32_t flag, uint32_t extra);

// Adds the line of an interface sound the game was asked to play.
void log_ui_sound(std::string_view name);

// The summary's counters: one key press, one controller button press.
void note_key_press();
void note_button_press();

// The input summary of the exit report: the counts and the kept lines.
void print_input_summary();

// The kept lines of the input log, oldest first.
std::vector<std::string> input_log_lines();

}  // namespace zuk::run
