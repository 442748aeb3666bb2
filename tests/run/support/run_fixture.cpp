/*
 * Prepares build folders, runs the zuk-run program as a child process and splits or compares what
 * it printed. Failures are reported through gtest; helpers that return a value use EXPECT and hand
 * back an empty result, because gtest's fatal ASSERT macros work only in functions returning void.
 */
#include "run_fixture.h"

#include <algorithm>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/json_writer.h"
#include "common/text_file.h"
#include "fixture_images.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/ipa_builder.h"

namespace zuk::test {

std::filesystem::path test_library(const std::string& name) {
  return std::filesystem::path(ZUK_TEST_LIBRARY_DIR) / name / "rc_game.dll";
}

ProgramRun run_zuk(const std::vector<std::string>& args, const std::filesystem::path& working_folder) {
  platform::ChildCommand command;
  command.program = ZUK_RUN_PROGRAM;
  command.args = args;
  command.working_folder = working_folder;
  auto finished = platform::run_child(command);
  EXPECT_TRUE(finished.ok()) << (finished ? "" : finished.error().message);
  // A child that could not be run leaves exit_code at -1, its default.
  if (!finished) return {};
  ProgramRun run;
  // Follows the shell's convention for a child ended by a signal: signal 11 gives 139.
  run.exit_code = finished->exit.signalled ? 128 + finished->exit.code : finished->exit.code;
  run.out = finished->out;
  run.err = finished->err;
  return run;
}

std::string fixture_image_list() {
  Json list = Json::array();
  list.push_back(Json{{"base", nullptr}, {"dir", "."}, {"path", fixtures::GAME_IPA}});
  list.push_back(Json{{"base", fmt::format("{:#x}", fixtures::LIBGCC_BASE)}, {"dir", "lib/libgcc"},
                      {"path", fixtures::LIBGCC}});
  list.push_back(Json{{"base", fmt::format("{:#x}", fixtures::LIBSTDCXX_BASE)}, {"dir", "lib/libstdc++"},
                      {"path", fixtures::LIBSTDCXX}});
  return json_text(list);
}

// A failed ASSERT returns from this function alone, so the caller carries on with the test marked
// as failed.
void write_file(const std::filesystem::path& path, const std::string& text) {
  ASSERT_TRUE(platform::create_folders(path.parent_path()).ok());
  ASSERT_TRUE(write_text_file(path, text).ok()) << path;
}

std::filesystem::path make_build_folder(const std::string& name, const std::string& library,
                                        const std::string& image_list) {
  auto folder = fresh_temp_folder(name);
  EXPECT_TRUE(folder.has_value());
  if (!folder) return {};
  if (!library.empty()) {
    EXPECT_TRUE(platform::copy_file(test_library(library), *folder / "rc_game.dll").ok());
  }
  if (!image_list.empty()) write_file(*folder / "recomp" / "images.json", image_list);
  return *folder;
}

std::vector<std::string> folder_listing(const std::filesystem::path& folder) {
  std::vector<std::string> paths;
  std::error_code ec;
  // The error_code overloads end the walk on an error instead of throwing, so a folder that does
  // not exist gives an empty list. Folders are listed as well as files, and the sort is needed
  // because directory order is unspecified.
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    paths.push_back(it->path().lexically_relative(folder).string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a line end still counts, while a final line end adds no empty line:
    // "a\n\nb" gives "a", "" and "b", and "a\n" gives just "a".
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

void expect_lines(const std::string& out, const std::vector<std::string>& expected) {
  const auto lines = lines_of(out);
  for (size_t i = 0; i < std::max(lines.size(), expected.size()); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(i < lines.size() ? lines[i] : "<none>", i < expected.size() ? expected[i] : "<none>");
  }
}

}  // namespace zuk::test
