/*
 * Hands the command line to setup_entry and exits with its result.
 */
#include <string>
#include <vector>

#include "main_setup.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return zuk::setup_entry(args, ZUK_GAME_FINGERPRINT);
}
