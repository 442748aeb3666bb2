#pragma once

// The command line of zuk-run: every option is read once, in a fixed order,
// and removed from the argument list after it is read.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "uikit/touch.h"

namespace zuk::run {

struct DumpRequest {
  std::vector<uint64_t> frames;
  std::string file;
};

// The values that live in process-wide cells once start-up has read them.
struct OptionSettings {
  uint32_t player = 1;
  bool windowed = false;
  bool hidden = false;
  // The game-controller subsystem is not opened.
  bool controllers_closed = false;
  // 0-based.
  std::optional<uint32_t> controller_index;
  // 1 to 8.
  std::optional<uint32_t> render_scale;
  // 20, 40 or 60; unset without --fps=.
  std::optional<uint32_t> frame_rate;
  std::optional<std::string> coverage_file;
  std::optional<std::vector<uint64_t>> coverage_frames;
  std::optional<DumpRequest> dump;
  // A frame that never comes without --coverage-from=.
  uint64_t coverage_from = UINT64_MAX;
};

inline constexpr std::string_view DEFAULT_HOME = "build/home";
inline constexpr std::string_view DEFAULT_BUILD_FOLDER = "build";

struct RunOptions {
  bool strict = false;
  std::optional<uint64_t> watchdog_seconds;
  std::optional<uint64_t> frame_limit;
  std::optional<std::string> screenshot;
  std::string home = std::string(DEFAULT_HOME);
  std::optional<std::string> import_save;
  std::vector<uint64_t> shot_frames;
  bool mute = false;
  bool dump_textures = false;
  bool extract_textures = false;
  bool prepare_textures = false;
  std::optional<std::string> realesrgan;
  bool upscale = true;
  OptionSettings settings;
  std::vector<ScriptedTouch> touches;
  // What no option claimed, the program path first.
  std::vector<std::string> rest;
};

// Reads every option of `args` (element 0 the program path). `hidden_env`
// tells whether ZUK_HIDDEN is exactly "1". The error is the stop text of a
// malformed --dump= frame.
Result<RunOptions> read_options(std::vector<std::string> args, bool hidden_env);

// Element 1 of what the options left, else "build".
std::string build_folder_argument(const RunOptions& options);

// Stores the settings in their process-wide cells; only the first call counts.
void publish_option_settings(const OptionSettings& settings);

// Test programs only, which run many cases in one process: nothing
// published, so every setting gives its default until the next publish.
// Settings read from the published ones (ZUK_EXTRA_RENDER's default) keep
// their value until reset_settings_for_tests. No thread may read a setting
// meanwhile.
void reset_option_settings_for_tests();

// The published settings; each gives its option's default while unset.
uint32_t player_setting();
bool windowed_setting();
bool hidden_setting();
bool controllers_closed_setting();
std::optional<uint32_t> controller_index_setting();
std::optional<uint32_t> render_scale_setting();
std::optional<uint32_t> frame_rate_setting();
std::optional<std::string> coverage_file_setting();
std::optional<std::vector<uint64_t>> coverage_frames_setting();
std::optional<DumpRequest> dump_request_setting();
uint64_t coverage_from_setting();

// The value after `prefix` of the first argument that has it.
std::optional<std::string> first_with_prefix(const std::vector<std::string>& args, std::string_view prefix);

// Drops every argument equal to one of `exact` or beginning with one of
// `prefixes`, keeping the order of the others.
void remove_arguments(std::vector<std::string>& args, std::initializer_list<std::string_view> exact,
                      std::initializer_list<std::string_view> prefixes);

}  // namespace zuk::run
