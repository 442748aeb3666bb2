/*
 * Puts a program into a test's folder, tells it through mode.txt how to behave, and turns the
 * calls.txt found beside it into one record per run. A missing calls.txt reads as no runs.
 */
#include "stand_in_upscaler.h"

#include <gtest/gtest.h>

#include "common/text_ops.h"
#include "platform/files.h"
#include "run_fixture.h"
#include "support/ipa_builder.h"
#include "textures/esrgan.h"

namespace zuk::test {

StandInUpscaler::StandInUpscaler(const std::filesystem::path& folder) : folder_(folder) {
  // ASSERT macros can't be used in a constructor, so a failed step marks the test as failed and
  // carries on.
  EXPECT_TRUE(platform::create_folders(folder_));
  EXPECT_TRUE(platform::copy_file(ZUK_ESRGAN_STAND_IN, program()));
}

std::filesystem::path StandInUpscaler::program() const { return folder_ / run::REALESRGAN_PROGRAM; }

void StandInUpscaler::set_mode(const std::string& mode) const { write_file(folder_ / "mode.txt", mode); }

std::vector<UpscalerCall> StandInUpscaler::calls() const {
  std::vector<UpscalerCall> calls;
  auto bytes = platform::read_whole_file(folder_ / "calls.txt");
  if (!bytes) return calls;
  for (const std::string& line : lines_of(std::string(as_text(*bytes)))) {
    if (line == "call") {
      calls.emplace_back();
    } else if (calls.empty()) {
      // Details ahead of the first "call" line have no record to go to, and back() on an empty
      // vector is undefined.
      continue;
    } else if (line.starts_with("cwd ")) {
      calls.back().cwd = line.substr(4);
    } else if (line.starts_with("nice ")) {
      calls.back().nice = std::stoi(line.substr(5));
    } else if (line.starts_with("arg ")) {
      calls.back().args.push_back(line.substr(4));
    }
  }
  return calls;
}

std::filesystem::path fresh_test_folder() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  auto made = fresh_temp_folder(std::string(info->test_suite_name()) + "." + info->name());
  EXPECT_TRUE(made);
  // After a failure the current folder stands in, so the caller still gets a usable path.
  auto resolved = platform::canonical_path(made ? *made : std::filesystem::path("."));
  EXPECT_TRUE(resolved);
  return resolved ? *resolved : std::filesystem::path(".");
}

}  // namespace zuk::test
