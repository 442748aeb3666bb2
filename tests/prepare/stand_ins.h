#pragma once

// Helpers for the setup tests: files, and the small shell scripts that stand
// in for the analyser, the compiler and the runtime.

#include <filesystem>
#include <string>
#include <string_view>

namespace zuk::test {

std::string read_text(const std::filesystem::path& path);
bool write_text(const std::filesystem::path& path, std::string_view text);

// An executable /bin/sh script with the given body, its folders made.
bool write_script(const std::filesystem::path& path, std::string_view body);

// Stand-in analyser: `functions` writes image.json into its output folder,
// `recompile` writes three C files, an empty rc_table.c and an images.json with
// absolute paths. Every call is appended to analyze-calls.txt in the working
// folder; a file fail-<command> there makes that command fail with three
// error lines and exit code 3.
extern const std::string_view STAND_IN_ANALYZER;

// Stand-in compiler: `-c src -o obj` copies the source to the object, a link
// writes the argument list to its output. Calls go to cc-calls.txt in the
// working folder. A file cc-fail-<source file name> holding a number fails
// that many runs first; holding "always" fails every run; cc-fail-link fails
// the link.
extern const std::string_view STAND_IN_COMPILER;

// Stand-in runtime for --prepare-textures: prints progress lines and writes
// textures/upscaled.txt, unless the game folder's runtime-mode file says
// "fail" (two error lines, exit 1) or "no-marker" (exit 0, nothing written).
extern const std::string_view STAND_IN_RUNTIME;

}  // namespace zuk::test
