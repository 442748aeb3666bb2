/*
 * Runs a shell command through popen, collecting its output and exit code.
 */
#include "support/run_tool.h"

#include <sys/wait.h>

#include <cstdio>

#include <fmt/format.h>

namespace zuk::test {

ToolRun run_tool(const std::string& tool, const std::string& args, const std::filesystem::path& file) {
  std::string command = fmt::format("'{}' {} '{}' 2>&1", tool, args, file.string());
  ToolRun run;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  int status = pclose(pipe);
  // pclose returns a wait status, not an exit code. Anything but a normal exit becomes -1, which
  // is also what a failed popen leaves.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace zuk::test
