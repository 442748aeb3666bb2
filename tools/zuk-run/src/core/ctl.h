#pragma once

// The debug console steered through a command file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuk::run {

struct RuntimeState;

// Keeps the first --control= value as the command source, then removes every
// --control= argument from the list.
void read_control_option(std::vector<std::string>& args);

// The command file, when one was given.
std::optional<std::string> control_source_setting();

// Runs the whole lines appended to the command source since the last pass.
void run_ctl_commands(RuntimeState& state, uint64_t frame);

// The same for a given command file; the offset only grows. A line that is
// not valid text is skipped.
void run_ctl_commands_from(RuntimeState& state, uint64_t frame, const std::string& source);

// Whether a queued shot is due exactly at the frame.
bool has_ctl_commands_at(uint64_t frame);

// The files of the shots due exactly at the frame, in queue order; shots due
// at or before it leave the queue.
std::vector<std::string> take_due_ctl_commands(uint64_t frame);

// Hex, with any leading "0x"; decimal is not accepted.
std::optional<uint32_t> parse_ctl_number(std::string_view text);

}  // namespace zuk::run
