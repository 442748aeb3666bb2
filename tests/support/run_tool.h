#pragma once

#include <filesystem>
#include <string>

namespace zuk::test {

struct ToolRun {
  int status = -1;
  std::string output;
};

// Runs `tool args 'file'` through the shell with stderr folded into the
// output: that is where the LLVM tools print their warnings.
ToolRun run_tool(const std::string& tool, const std::string& args, const std::filesystem::path& file);

}  // namespace zuk::test
