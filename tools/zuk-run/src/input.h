#pragma once

// The input dispatcher: what start-up needs of it so far.

#include <string>
#include <vector>

namespace zuk::run {

// Queues the scripted input of every --key= argument.
// TODO: queues nothing until the input dispatcher exists to consume it.
inline void parse_key_options(const std::vector<std::string>& args) { (void)args; }

}  // namespace zuk::run
