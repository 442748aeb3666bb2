/*
 * Runs the process from its arguments to its exit reports, with run_game as the one long sequence.
 * The options settle the build folder, which locates the game library, the textures and the image
 * list, and the build folder together with the player number settles the home. The save is put in
 * place before the home is opened; then the images are loaded and bound, the state is published
 * and the game's main runs. The order matters, since later steps use what earlier ones loaded or
 * published. Most failures go to fatal, and the two texture-only modes return before any image is
 * loaded.
 */
#include "core/startup.h"

#include <fmt/format.h>

#include "common/fatal.h"
#include "common/json_writer.h"
#include "common/text.h"
#include "common/text_ops.h"
#include "core/game.h"
#include "core/game_images.h"
#include "core/game_imports.h"
#include "core/game_run.h"
#include "core/options.h"
#include "core/runtime_state.h"
#include "core/save_import.h"
#include "core/settings.h"
#include "core/watchdog.h"
#include "gfx/gfx.h"
#include "objc/objc.h"
#include "platform/crash.h"
#include "platform/files.h"
#include "platform/process.h"
#include "system/fs.h"
#include "textures/textures.h"
#include "textures/textures_upscale.h"

namespace zuk::run {

namespace {

constexpr std::string_view IMAGE_LIST = "recomp/images.json";

// Gives a JSON array or ends the process, so callers need no error path. The array may still be
// empty; run_game checks that before it takes the first entry.
Json read_image_list(const std::filesystem::path& build) {
  std::filesystem::path path = build / IMAGE_LIST;
  auto bytes = platform::read_whole_file(path);
  if (!bytes) fatal(fmt::format("{}: {} (run `zuk-analyze recompile` first)", path.string(), bytes.error().message));
  auto doc = parse_json(as_text(*bytes));
  if (!doc) fatal(fmt::format("{}: {}", path.string(), doc.error().message));
  if (!doc->is_array()) fatal(fmt::format("{}: not a JSON array", path.string()));
  return std::move(*doc);
}

}  // namespace

std::filesystem::path choose_build_folder(const std::filesystem::path& given,
                                          const std::optional<std::filesystem::path>& executable) {
  if (given.is_absolute() || platform::is_file(given / IMAGE_LIST) || !executable) return given;
  // For /w/out/bin/zuk-run the three steps give /w/out/bin, /w/out and /w, so a given "build" is
  // tried as /w/build.
  std::filesystem::path ancestor = executable->parent_path().parent_path().parent_path();
  if (ancestor.empty()) return given;
  std::filesystem::path candidate = ancestor / given;
  // Falling back to the given path makes later error messages name the folder that was asked for.
  return platform::is_file(candidate / IMAGE_LIST) ? candidate : given;
}

std::filesystem::path choose_home_folder(const std::string& home_option, const std::filesystem::path& build,
                                         uint32_t player) {
  // Compared as paths, so the spelling "build//home" counts as the default too. Passing the
  // default explicitly cannot be told from leaving it out, and both follow the build folder.
  if (std::filesystem::path(home_option) != std::filesystem::path(DEFAULT_HOME)) return home_option;
  // Players 0 and 1 share "home"; player 3 with build /w/build gets /w/build/home_p3.
  if (player <= 1) return build / "home";
  return build / fmt::format("home_p{}", player);
}

void seed_player_home(const std::filesystem::path& build, const std::filesystem::path& home, uint32_t player) {
  // An existing Documents folder, even an empty one, stops the copy, so a later start does not
  // replace the player's own progress.
  if (platform::is_folder(home / "Documents") || !platform::is_folder(build / "home" / "Documents")) return;
  if (auto seeded = import_save(build / "home", home); !seeded) {
    fmt::print("player {}: couldn't copy player 1's save: {}\n", player, seeded.error().message);
  }
}

void run_game(std::vector<std::string> args) {
  // Comes first so that a crash in any later step is reported.
  install_crash_report();

  for (const std::string& arg : args) {
    // Checked before parsing, so that the options are read only from valid text; the message
    // quotes a repaired form.
    if (utf8_lossy(arg) != arg) fatal(fmt::format("argument {} is not valid text", debug_quoted(utf8_lossy(arg))));
  }
  auto read = read_options(std::move(args), platform::environment_value("ZUK_HIDDEN") == std::optional<std::string>("1"));
  if (!read) fatal(read.error().message);
  RunOptions options = std::move(*read);
  // Settings that depend on the options keep their first answer, so publishing has to come before
  // anything reads them.
  publish_option_settings(options.settings);
  if (auto scale = options.settings.render_scale) set_render_scale(int32_t(*scale));
  const uint32_t player = options.settings.player;

  auto executable = platform::executable_path();
  const std::filesystem::path build = choose_build_folder(
      build_folder_argument(options), executable ? std::optional(*executable) : std::nullopt);

  init_textures(build, options.dump_textures, options.upscale);
  start_background_upscale(build);

  if (auto loaded = load_game_library(build); !loaded) fatal(loaded.error().message);

  std::set<uint32_t> traced;
  // A list that is not valid text is ignored, which leaves the set empty.
  if (auto list = platform::environment_value("ZUK_TRACE_FN"); list && utf8_lossy(*list) == *list) {
    traced = parse_traced_functions(*list);
  }
  // Needs the library loaded above, and must run before the next line moves `traced` away.
  flag_trap_entries(game_library().coverage, traced);
  replace_traced_functions(std::move(traced));

  const std::filesystem::path home = choose_home_folder(options.home, build, player);
  // With an explicit import, seeding first would only create files for that import to move aside.
  if (player >= 2 && !options.import_save) seed_player_home(build, home, player);
  if (options.import_save) {
    // The player asked for this import, so its failure ends the run, unlike a failed seeding.
    if (auto imported = import_save(*options.import_save, home); !imported) {
      fatal(fmt::format("import: {}", imported.error().message));
    }
  }

  const Json images = read_image_list(build);

  auto memory = reserve_guest_memory();
  if (!memory) fatal(memory.error().message);

  // Freed only when a texture-only mode ends the run before it is published.
  std::unique_ptr<RuntimeState> owned = new_runtime_state(*memory, options);
  // Refers to the object itself, so it stays usable when `owned` is moved into
  // publish_runtime_state.
  RuntimeState& state = *owned;

  // Guards images[0] here and loaded.front() further down: each entry is either pushed to `loaded`
  // or ends the process.
  if (images.empty()) fatal(fmt::format("{}: lists no images", (build / IMAGE_LIST).string()));
  auto bundle = read_image_entry(images[0], build);
  if (!bundle) fatal(with_context((build / IMAGE_LIST).string(), bundle.error()).message);
  // A failure here is printed and the run goes on.
  if (auto opened = open_bundle_and_home(state.system.fs, bundle->path, home); opened) {
    fmt::print("files: bundle {} from the .ipa (read-only), home {}\n", bundle_guest_path(state), home.string());
  } else {
    fmt::print("files: {}\n", opened.error().message);
  }

  if (options.extract_textures) {
    std::filesystem::path out = build / "textures" / "dump";
    uint64_t count = extract_textures(state.system.fs, out);
    fmt::print("textures: saved {} textures to {} (list: index.txt)\n", count, out.string());
    return;
  }
  if (options.prepare_textures) {
    std::optional<std::filesystem::path> realesrgan;
    if (options.realesrgan) realesrgan = *options.realesrgan;
    if (auto prepared = upscale_textures(state.system.fs, build, realesrgan); !prepared) {
      fatal(fmt::format("textures: {}", prepared.error().message));
    }
    return;
  }

  std::vector<LoadedImage> loaded;
  for (const Json& element : images) {
    auto entry = read_image_entry(element, build);
    if (!entry) fatal(with_context((build / IMAGE_LIST).string(), entry.error()).message);
    auto image = load_image_entry(*entry, state.core.memory);
    if (!image) fatal(image.error().message);
    fmt::print("loaded {} at {:#x}\n", image->name, image_load_address(image->image));
    loaded.push_back(std::move(*image));
  }

  // Takes the whole list, so it has to wait until the loop above has loaded every image.
  bind_imports(loaded, state);
  load_image_objc(state, loaded.front().image);
  set_bundle_archive(state, bundle->path);
  bind_os_data_symbols(state);

  write_argument_block(state.core.memory);

  if (options.watchdog_seconds) {
    // Passes the current thread as the one to sample, so this must be called on the thread that
    // goes on to run the game.
    start_watchdog({*options.watchdog_seconds, platform::sampled_current_thread(), state.core.os_function_names});
  }

  publish_runtime_state(std::move(owned));

  const std::vector<std::string> failures = run_static_initialisers(state, loaded);
  if (auto fntest = fntest_setting()) run_fntest(state, *fntest);
  // Pushes out the start-up lines before the game's main takes over.
  std::fflush(stdout);
  const std::string main_message = run_main(state, loaded.front().image);
  // Enlargements the game will never draw: dropped, and no worker outlives
  // the run.
  stop_upscale_jobs();
  fmt::print("{}\n", main_message);
  print_exit_reports(state, failures, main_message);
}

int runtime_entry(int argc, char** argv) {
  // The program's own name stays in the list as element 0.
  std::vector<std::string> args(argv, argv + argc);
  run_game(std::move(args));
  std::fflush(stdout);
  return 0;
}

}  // namespace zuk::run
