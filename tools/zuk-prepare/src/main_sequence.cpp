/*
 * Runs the setup from command line to exit code. prepare_main has three ways through: return at
 * once when everything is current, keep a current library and redo only the textures, or rebuild
 * from the game archive. Stamp files decide between them, and each is written after the work it
 * vouches for, so an interrupted run is repeated instead of taken for finished. The first step
 * that fails ends the run, and setup_entry reports its error.
 */
#include <algorithm>
#include <cctype>
#include <cstdio>

#include <fmt/format.h>

#include "common/text_file.h"
#include "ipa.h"
#include "main_setup.h"
#include "platform/files.h"

namespace zuk {

namespace {

// The game's system libraries, with the folder names and guest bases the
// analyser and the runtime use for them.
struct SystemLibrary {
  std::string_view file;
  std::string_view short_name;
  // When empty, the analyser is started without a --base option.
  std::optional<std::string_view> base;
};

// The order sets the order of the --lib arguments and the progress values, 0.06 and 0.08. A fourth
// entry would reach 0.12, the value reported for recompiling.
constexpr SystemLibrary DYLIBS[] = {
    {"libgcc_s.1.dylib", "libgcc", "0x700000"},
    {"libstdc++.6.0.9.dylib", "libstdc++", "0x800000"},
};

std::optional<std::filesystem::path> canonical_or_none(const std::filesystem::path& path) {
  auto resolved = platform::canonical_path(path);
  if (!resolved) return std::nullopt;
  return *resolved;
}

// The given archive is the copy already in the game folder: the same file,
// or one with the same bytes. Anything that can't be read counts as different.
bool same_game(const std::filesystem::path& given, const std::filesystem::path& kept) {
  auto a = platform::canonical_path(given);
  auto b = platform::canonical_path(kept);
  if (a && b && *a == *b) return true;
  // Goes from cheap to costly: paths first, then sizes, and only for equal sizes are both archives
  // read whole into memory.
  auto size_a = platform::file_size(given);
  auto size_b = platform::file_size(kept);
  if (!size_a || !size_b || *size_a != *size_b) return false;
  auto bytes_a = platform::read_whole_file(given);
  auto bytes_b = platform::read_whole_file(kept);
  return bytes_a && bytes_b && *bytes_a == *bytes_b;
}

std::string capitalised(std::string text) {
  // The cast is needed because std::toupper is undefined for negative values, which a plain char
  // can hold for bytes outside ASCII.
  if (!text.empty()) text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

// The archive ends up as game.ipa in the game folder, checked unless it was
// already there and none was given.
Status place_game(std::span<const std::string> args, const std::filesystem::path& game_folder,
                  uint64_t expected_fingerprint) {
  const std::filesystem::path kept = game_folder / "game.ipa";
  std::optional<std::string> ipa = arg_value(args, "ipa");
  // An empty --ipa= counts as not given, the same rule prepare_main uses when it decides whether
  // to reuse the library.
  if (!ipa || ipa->empty()) {
    if (platform::is_file(kept)) return Status::success();
    return Error{fmt::format("no game given: pass --ipa=<your Hollowmere: Quellfire {} .ipa>", SUPPORTED_GAME_VERSION)};
  }
  if (!platform::is_file(*ipa)) return Error{fmt::format("{} not found", *ipa)};
  // The check comes before the copy, so a wrong archive doesn't replace the kept one. The extra
  // line on standard output is separate from the error returned.
  if (Status checked = check_game(*ipa, expected_fingerprint); !checked) {
    say(fmt::format("wrong-input game {}", capitalised(checked.error().message)));
    return with_context(*ipa, checked.error());
  }
  // Skips copying the kept archive onto itself. A kept path that can't be resolved yields nothing
  // and so differs from a resolved one.
  if (canonical_or_none(*ipa) == canonical_or_none(kept)) return Status::success();
  if (Status copied = platform::copy_file(*ipa, kept); !copied) {
    return Error{fmt::format("copying {}: {}", *ipa, copied.error().message)};
  }
  return Status::success();
}

// Puts the libraries in the game folder because the analyser runs there and is given them as
// relative paths.
Status place_system_libraries(const std::filesystem::path& release_folder, const std::filesystem::path& game_folder) {
  if (Status made = platform::create_folders(game_folder / "dylibs"); !made) return made;
  for (const SystemLibrary& library : DYLIBS) {
    const std::filesystem::path from = release_folder / "dylibs" / library.file;
    if (Status copied = platform::copy_file(from, game_folder / "dylibs" / library.file); !copied) {
      return Error{fmt::format("{}: {} (is the release complete?)", from.string(), copied.error().message)};
    }
  }
  return Status::success();
}

// Each mapping must finish before the recompile step, which is pointed at the mapped folders. For
// the first library the arguments are functions, dylibs/libgcc_s.1.dylib, lib/libgcc and
// --base=0x700000, and the recompile step then gets --lib=lib/libgcc.
Status analyse(const std::filesystem::path& release_folder, const std::filesystem::path& game_folder) {
  const std::filesystem::path analyser = release_folder / "zuk-analyze";
  report_progress(0.02, "Mapping the game's code");
  if (Status ran = run_tool_args(analyser, {"functions", "game.ipa", "."}, game_folder); !ran) return ran;

  std::vector<std::string> translation = {"recompile", "game.ipa", ".", "all"};
  for (size_t i = 0; i < std::size(DYLIBS); ++i) {
    const SystemLibrary& library = DYLIBS[i];
    report_progress(0.06 + 0.02 * double(i), fmt::format("Mapping {}", library.file));
    std::vector<std::string> mapping = {"functions", fmt::format("dylibs/{}", library.file),
                                        fmt::format("lib/{}", library.short_name)};
    if (library.base) mapping.push_back(fmt::format("--base={}", *library.base));
    if (Status ran = run_tool_args(analyser, std::move(mapping), game_folder); !ran) return ran;
    translation.push_back(fmt::format("--lib=lib/{}", library.short_name));
  }

  report_progress(0.12, "Recompiling the game to C");
  return run_tool_args(analyser, std::move(translation), game_folder);
}

}  // namespace

Status prepare_main(std::span<const std::string> args, uint64_t expected_fingerprint) {
  auto program = platform::executable_path();
  if (!program) return std::move(program).error();
  // The analyser, the runtime, the libraries and the bundled compiler are all looked up beside
  // this program, not in the current folder.
  const std::filesystem::path release_folder = program->parent_path();

  std::filesystem::path game_folder = release_folder / "game";
  if (auto out = arg_value(args, "out")) game_folder = *out;
  if (Status made = platform::create_folders(game_folder); !made) {
    return with_context(game_folder.string(), made.error());
  }
  // Paths here have no long-path prefix to drop; the canonical form is final.
  auto resolved = platform::canonical_path(game_folder);
  // fix_images_json compares resolved paths with this folder component by component, so an
  // unresolved one here could make inner paths look like outside ones.
  if (!resolved) return std::move(resolved).error();
  game_folder = *resolved;

  // The log lives in the game folder and can't open earlier; failures before this point reach
  // standard error alone.
  open_log(game_folder, args);

  const std::filesystem::path library = game_folder / "rc_game.dll";
  const std::filesystem::path library_stamp = game_folder / "rc_game.version";
  const std::filesystem::path setup_stamp = game_folder / "setup.version";
  const std::filesystem::path marker = game_folder / "textures" / "upscaled.txt";

  std::optional<std::string> ipa = arg_value(args, "ipa");
  // Must be decided before place_game, which can overwrite the kept archive. Giving no archive
  // counts as the same game.
  const bool same = !ipa || ipa->empty() || same_game(*ipa, game_folder / "game.ipa");
  const bool reuse = same && platform::is_file(library) && version_file_current(library_stamp);
  // The shortcut needs all of it: the same game, the library with its stamp, the texture marker
  // and the stamp of the whole setup.
  if (reuse && platform::is_file(marker) && version_file_current(setup_stamp)) {
    report_progress(1.0, "Already built");
    return Status::success();
  }

  // Leftovers of an earlier run; whatever is missing is fine.
  (void)platform::remove_file(setup_stamp);
  (void)platform::remove_file(game_folder / "rc_game.dll.tmp");
  (void)platform::remove_tree(game_folder / "obj");
  (void)platform::remove_file(marker);

  if (reuse) {
    say(fmt::format("{} is the one this release makes: keeping it", library.string()));
  } else {
    // A half-built library must never be taken for a current one.
    (void)platform::remove_file(library_stamp);
    (void)platform::remove_file(library);
    report_progress(0.0, "Checking your copy of the game");
    if (Status placed = place_game(args, game_folder, expected_fingerprint); !placed) return placed;
    if (Status placed = place_system_libraries(release_folder, game_folder); !placed) return placed;
    if (Status analysed = analyse(release_folder, game_folder); !analysed) return analysed;
    if (Status fixed = fix_images_json(game_folder); !fixed) return fixed;
    if (Status built = compile_and_link(args, release_folder, game_folder); !built) return built;
  }

  // Runs for a kept library as well, since the marker was cleared above.
  if (Status textures = run_texture_step(release_folder, game_folder); !textures) return textures;
  // A successful status isn't enough: the marker must exist, or the next run couldn't take the
  // shortcut.
  if (!platform::is_file(marker)) return Error{fmt::format("{} wasn't written", marker.string())};
  if (Status stamped = write_text_file(setup_stamp, SETUP_VERSION); !stamped) return stamped;
  report_progress(1.0, "Done");
  say(fmt::format("set up: {}", library.string()));
  return Status::success();
}

int setup_entry(std::span<const std::string> args, uint64_t expected_fingerprint) {
  platform::ignore_broken_pipe();
  // Matches whole arguments at any position, so --help also works after other options.
  auto has = [&](std::string_view word) { return std::find(args.begin(), args.end(), word) != args.end(); };
  // This and the build id are answered before prepare_main, so asking creates no folder and no
  // log.
  if (has("-h") || has("--help")) {
    std::fwrite(SETUP_USAGE.data(), 1, SETUP_USAGE.size(), stdout);
    return 0;
  }
  if (has("--build-id")) {
    fmt::print(stdout, "{}\n", SETUP_VERSION);
    return 0;
  }
  Status status = prepare_main(args, expected_fingerprint);
  int code = 0;
  if (!status) {
    const std::string line = fmt::format("setup failed: {}", status.error().message);
    fmt::print(stderr, "{}\n", line);
    // Has no effect if the run failed before the log was opened; close_log must come after it.
    log_line(line);
    code = 1;
  }
  close_log();
  return code;
}

}  // namespace zuk
