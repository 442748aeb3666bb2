#pragma once

// The stand-in upscaler (esrgan_stand_in.cpp) installed in a folder whose
// path holds blanks, quotes, "$()" and ";", and what it recorded of its runs.

#include <filesystem>
#include <string>
#include <vector>

namespace zuk::test {

struct UpscalerCall {
  std::string cwd;
  int nice = 0;
  std::vector<std::string> args;
};

class StandInUpscaler {
 public:
  // Installs the program as `folder`/realesrgan-ncnn-vulkan.
  explicit StandInUpscaler(const std::filesystem::path& folder);

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path program() const;
  // What the next runs do; "success" until set.
  void set_mode(const std::string& mode) const;
  std::vector<UpscalerCall> calls() const;

 private:
  std::filesystem::path folder_;
};

// A path part that a shell would split, quote or run.
inline constexpr const char* AWKWARD_NAME = "a b \"q\" 'r' $(touch pwned); `touch pwned2`";

// The canonical path of a fresh folder for the running test.
std::filesystem::path fresh_test_folder();

}  // namespace zuk::test
