#pragma once

// The life of the zuk-run process from its entry to its exit.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zuk::run {

// Hands run_game the process's arguments; gives the exit code.
int runtime_entry(int argc, char** argv);

// The start-up sequence. Returns when the run ended normally; failures end
// the process with their message.
void run_game(std::vector<std::string> args);

// The given folder, or, when it is relative and has no recomp/images.json,
// the same folder three levels above the executable if that one has it.
std::filesystem::path choose_build_folder(const std::filesystem::path& given,
                                          const std::optional<std::filesystem::path>& executable);

// --home=, where the default "build/home" means the build folder's "home"
// for player 1 and "home_p<N>" for player N.
std::filesystem::path choose_home_folder(const std::string& home_option, const std::filesystem::path& build,
                                         uint32_t player);

// A second player's empty home gets a copy of player 1's save; a failure is
// only reported.
void seed_player_home(const std::filesystem::path& build, const std::filesystem::path& home, uint32_t player);

}  // namespace zuk::run
