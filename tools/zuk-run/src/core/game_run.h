#pragma once

// Running the game: its static initialisers, ZUK_FNTEST, main and the exit
// reports.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "macho.h"

namespace zuk::run {

struct RuntimeState;
struct LoadedImage;

// One ZUK_FNTEST item: a function and its arguments.
struct FntestItem {
  uint32_t address = 0;
  std::vector<uint32_t> args;
};

std::vector<FntestItem> parse_fntest(std::string_view text);

// Runs every image's static initialisers, libraries first and the game last,
// and prints a line per image that has any; gives the lines of those that
// stopped.
std::vector<std::string> run_static_initialisers(const RuntimeState& state, const std::vector<LoadedImage>& images);

// Calls each item's compiled function on a fresh record and prints its
// registers afterwards; items without compiled code are skipped.
void run_fntest(const RuntimeState& state, std::string_view text);

// Runs the game image's _main; gives the main message.
std::string run_main(const RuntimeState& state, const MachoImage& game);

// The reports printed when the game has finished, each subsystem's in turn.
void print_exit_reports(RuntimeState& state, const std::vector<std::string>& initialiser_failures,
                        const std::string& main_message);

}  // namespace zuk::run
