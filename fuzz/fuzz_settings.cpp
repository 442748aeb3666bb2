// Feeds arbitrary settings to zuk-run's settings reader and reads every
// setting afresh for each input. The input is entries separated by NUL:
//
//   NAME=VALUE        one of the ZUK_ variables the reader knows; entries
//                     of other names are dropped, so the rest of the
//                     environment stays as it was
//   --fps=N           read as the command line and published, as start-up
//                     does before any setting is read
//   Info.plist=BYTES  the game's Info.plist, to the end of the input
//
// A variable without an entry is absent.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "core/options.h"
#include "core/settings.h"
#include "platform/files.h"

namespace {

constexpr std::array<const char*, 21> VARIABLES = {
    "ZUK_DEVICE",      "ZUK_EXTRA_SHOTS", "ZUK_STALL",     "ZUK_RENDER_DIFF", "ZUK_EPOCH",       "ZUK_GLSTATE",
    "ZUK_TRACE_SPANS", "ZUK_AUDIOLOG",    "ZUK_GLDEBUG",   "ZUK_GLERR",       "ZUK_HUDLOG",      "ZUK_TEXLOG",
    "ZUK_KBM_TRACE",   "ZUK_GLCHECK",     "ZUK_RBCHECK",   "ZUK_GLNOCACHE",   "ZUK_EXTRA_RENDER", "ZUK_TRACE_MAX",
    "ZUK_TRACE_FROM",  "ZUK_CALLLOG",     "ZUK_FNTEST",
};

constexpr std::string_view INFO_PLIST = "Info.plist=";

// setenv keeps every value it was ever given; putenv keeps the harness's
// own text, one per variable, so nothing grows from input to input. A
// variable is unset before its text changes.
struct Environment {
  std::array<std::string, VARIABLES.size()> entries;
};

Environment& environment() {
  static Environment e;
  return e;
}

std::filesystem::path& game_folder() {
  static std::filesystem::path folder;
  return folder;
}

void remove_game_folder() { (void)zuk::platform::remove_tree(game_folder().parent_path()); }

[[noreturn]] void stop(const char* what) {
  std::fprintf(stderr, "fuzz_settings: %s\n", what);
  std::abort();
}

void unset_all() {
  for (const char* name : VARIABLES) ::unsetenv(name);
}

void set_variable(size_t index, std::string_view value) {
  ::unsetenv(VARIABLES[index]);
  std::string& entry = environment().entries[index];
  entry.assign(VARIABLES[index]).append("=").append(value);
  if (::putenv(entry.data()) != 0) stop("cannot set a variable");
}

void read_every_setting() {
  using namespace zuk::run;
  (void)device_style_setting();
  (void)extra_shots_setting();
  (void)stall_setting();
  (void)render_diff_setting();
  (void)epoch_setting();
  (void)glstate_setting();
  (void)trace_spans_setting();
  (void)audio_log_setting();
  (void)gl_debug_setting();
  (void)gl_error_setting();
  (void)hud_log_setting();
  (void)texture_log_setting();
  (void)kbm_trace_setting();
  (void)gl_check_setting();
  (void)rb_check_setting();
  (void)gl_no_cache_setting();
  (void)extra_render_setting();
  (void)trace_max_setting();
  (void)trace_from_setting();
  (void)call_log_setting();
  (void)fntest_setting();
  (void)interface_orientation_setting(game_folder());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("zuk_fuzz_settings." + std::to_string(getpid()));
  game_folder() = root / "Game";
  if (!zuk::platform::create_folders(game_folder() / "Payload" / "G.app")) stop("cannot make the game folder");
  std::atexit(remove_game_folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  unset_all();
  std::vector<std::string> args = {"zuk-run"};
  const std::filesystem::path info = game_folder() / "Payload" / "G.app" / "Info.plist";
  bool has_info = false;
  size_t at = 0;
  while (at <= input.size()) {
    if (input.substr(at).starts_with(INFO_PLIST)) {
      const std::string_view list = input.substr(at + INFO_PLIST.size());
      if (!zuk::platform::write_whole_file(info, std::span(reinterpret_cast<const uint8_t*>(list.data()), list.size()))) {
        stop("cannot write the Info.plist");
      }
      has_info = true;
      break;
    }
    size_t end = input.find('\0', at);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view entry = input.substr(at, end - at);
    at = end + 1;
    if (entry.starts_with("--fps=")) {
      args.emplace_back(entry);
      continue;
    }
    const size_t equals = entry.find('=');
    if (equals == std::string_view::npos) continue;
    for (size_t i = 0; i < VARIABLES.size(); ++i) {
      if (entry.substr(0, equals) == VARIABLES[i]) set_variable(i, entry.substr(equals + 1));
    }
  }
  if (!has_info) (void)zuk::platform::remove_file(info);

  zuk::run::reset_settings_for_tests();
  zuk::run::reset_option_settings_for_tests();
  auto options = zuk::run::read_options(args, false);
  if (options) zuk::run::publish_option_settings(options->settings);
  read_every_setting();
  return 0;
}
