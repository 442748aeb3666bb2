#pragma once

// The debug console steered through a command file.

#include <optional>
#include <string>
#include <vector>

namespace zuk::run {

// Keeps the first --control= value as the command source, then removes every
// --control= argument from the list.
void read_control_option(std::vector<std::string>& args);

// The command file, when one was given.
std::optional<std::string> control_source_setting();

}  // namespace zuk::run
