#pragma once

// The input log's lines as ZUK_INPUTLOG echoes them to standard output, for
// tests: the log itself keeps only the process's first lines, which earlier
// tests may have used.

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zuk::run::test {

// The input log's lines written while `run` runs, without their prefix.
inline std::vector<std::string> logged_input_lines(const std::function<void()>& run) {
  setenv("ZUK_INPUTLOG", "1", 1);
  testing::internal::CaptureStdout();
  run();
  const std::string out = testing::internal::GetCapturedStdout();
  unsetenv("ZUK_INPUTLOG");
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("input: ")) lines.push_back(line.substr(7));
  }
  return lines;
}

}  // namespace zuk::run::test
