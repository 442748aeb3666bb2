/*
 * Runs the analyser on the command line, then prints its collected output and errors and returns
 * its exit code.
 */
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "main_cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  zuk::ConsoleText console;
  int code = zuk::analyzer_main(std::move(args), ZUK_GAME_FINGERPRINT, console);
  fmt::print(stdout, "{}", console.out);
  fmt::print(stderr, "{}", console.err);
  return code;
}
