#pragma once

// Build folders for zuk-run made by hand, as the recompile chain and setup
// would leave them, and runs of the zuk-run program on them.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zuk::test {

// rc_game.dll of a test library: "good_library", "cpu_size_library", ...
std::filesystem::path test_library(const std::string& name);

// The first line of every run that gets as far as the texture state: the
// built-in kind table names the real game's images, which test games never
// upload.
inline constexpr const char* KIND_TABLE_LINE =
    "textures: the port enlarges 38 2D images itself (--upscale=off: as the game drew them)";

struct ProgramRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// zuk-run with the arguments, in `working_folder` when given.
ProgramRun run_zuk(const std::vector<std::string>& args, const std::filesystem::path& working_folder = {});

// recomp/images.json naming the fixture game and its two libraries.
std::string fixture_image_list();

// A fresh folder holding the library's rc_game.dll (unless `library` is
// empty) and recomp/images.json with `image_list` (unless it is empty).
std::filesystem::path make_build_folder(const std::string& name, const std::string& library,
                                        const std::string& image_list);

// Writes a file, creating its folder.
void write_file(const std::filesystem::path& path, const std::string& text);

// Every path below the folder, relative to it, sorted.
std::vector<std::string> folder_listing(const std::filesystem::path& folder);

// The lines of a program's output, without their line ends.
std::vector<std::string> lines_of(const std::string& text);

// Compares the output line by line with the expected lines, naming each
// line that differs, is missing or is extra.
void expect_lines(const std::string& out, const std::vector<std::string>& expected);

}  // namespace zuk::test
