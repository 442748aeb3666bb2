/*
 * Turns the argument list into a RunOptions record and holds the process-wide copy of its
 * settings. read_options works on its own copy of the list and takes options out once they are
 * read, so what is left at the end becomes rest. Reading does not fill the cell: the setting
 * functions give defaults until publish_option_settings has run. coverage_from has an atomic of
 * its own beside the cell, so publishing and resetting each handle both.
 */
#include "core/options.h"

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "common/decimal_parse.h"
#include "common/text_ops.h"
#include "core/ctl.h"
#include "core/once_cell.h"
#include "core/record_reset.h"
#include "input/scripted_input.h"

namespace zuk::run {

namespace {

bool has_exact(const std::vector<std::string>& args, std::string_view text) {
  return std::find(args.begin(), args.end(), text) != args.end();
}

bool has_prefix(const std::vector<std::string>& args, std::string_view prefix) {
  return std::any_of(args.begin(), args.end(), [&](const std::string& arg) { return arg.starts_with(prefix); });
}

// The first argument with the prefix whose value parses; the others are skipped.
template <typename Parse>
auto first_valid(const std::vector<std::string>& args, std::string_view prefix, Parse parse)
    -> decltype(parse(std::string_view())) {
  for (const auto& arg : args) {
    if (!arg.starts_with(prefix)) continue;
    // A value that does not parse leaves the search running: --frames=x --frames=30 gives 30,
    // where first_with_prefix would give "x".
    if (auto value = parse(std::string_view(arg).substr(prefix.size()))) return value;
  }
  return std::nullopt;
}

// Pieces split at ","; the list ends at the first piece that is not a frame.
std::vector<uint64_t> frame_list(std::string_view text) {
  std::vector<uint64_t> frames;
  for (std::string_view piece : split(text, ',')) {
    auto frame = parse_decimal_u64(piece);
    // "10,20,x,30" gives 10 and 20; the 30 is lost without an error.
    if (!frame) break;
    frames.push_back(*frame);
  }
  return frames;
}

constexpr std::string_view DUMP_USAGE = "--dump=FRAME[,FRAME...]:FILE";

// Nothing without a ":"; every frame before it must be valid.
Result<std::optional<DumpRequest>> dump_request(std::string_view value) {
  // The first colon splits the value, so the file name may hold more of them: "5,9:out:1" gives
  // frames 5 and 9 and the file "out:1".
  size_t colon = value.find(':');
  if (colon == std::string_view::npos) return std::optional<DumpRequest>();
  DumpRequest request;
  request.file = std::string(value.substr(colon + 1));
  for (std::string_view piece : split(value.substr(0, colon), ',')) {
    auto frame = parse_decimal_u64(piece);
    if (!frame) return Error{fmt::format("{}: invalid frame number \"{}\"", DUMP_USAGE, piece)};
    request.frames.push_back(*frame);
  }
  // The Result tells whether the value was malformed, the optional inside it whether there is a
  // request at all.
  return std::optional<DumpRequest>(std::move(request));
}

OnceCell<OptionSettings> settings_cell;
std::atomic<uint64_t> coverage_from{UINT64_MAX};

const OptionSettings& published_settings() {
  // Static, so that the reference returned while nothing is published stays good after the call.
  static const OptionSettings defaults;
  const OptionSettings* settings = settings_cell.get();
  return settings ? *settings : defaults;
}

}  // namespace

std::optional<std::string> first_with_prefix(const std::vector<std::string>& args, std::string_view prefix) {
  for (const auto& arg : args) {
    if (arg.starts_with(prefix)) return arg.substr(prefix.size());
  }
  return std::nullopt;
}

void remove_arguments(std::vector<std::string>& args, std::initializer_list<std::string_view> exact,
                      std::initializer_list<std::string_view> prefixes) {
  std::erase_if(args, [&](const std::string& arg) {
    return std::find(exact.begin(), exact.end(), arg) != exact.end() ||
           std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return arg.starts_with(p); });
  });
}

Result<RunOptions> read_options(std::vector<std::string> args, bool hidden_env) {
  RunOptions o;
  OptionSettings& s = o.settings;

  o.strict = has_exact(args, "--strict");
  remove_arguments(args, {"--strict"}, {});

  o.watchdog_seconds = first_valid(args, "--watchdog=", parse_decimal_u64);
  remove_arguments(args, {}, {"--watchdog="});

  o.frame_limit = first_valid(args, "--frames=", parse_decimal_u64);
  o.screenshot = first_with_prefix(args, "--screenshot=");
  remove_arguments(args, {}, {"--frames=", "--screenshot="});

  // An empty value counts as given: --home= alone replaces the default with an empty path.
  if (auto home = first_with_prefix(args, "--home=")) o.home = *home;
  remove_arguments(args, {}, {"--home="});

  o.import_save = first_with_prefix(args, "--import-save=");
  remove_arguments(args, {}, {"--import-save="});

  auto player = first_valid(args, "--player=", parse_decimal_u32);
  // A missing or unreadable number and 0 all become player 1, so the subtraction of 1 further down
  // cannot wrap.
  s.player = std::max<uint32_t>(player.value_or(1), 1);
  auto controller = first_valid(args, "--controller=", parse_decimal_u32);
  // Has to be asked before the removal below. It looks at the prefix alone: --player=x gives
  // player 1 and still counts as given.
  bool player_given = has_prefix(args, "--player=");
  remove_arguments(args, {}, {"--player=", "--controller=", "--gk-peer="});

  bool windowed = has_exact(args, "--windowed");
  remove_arguments(args, {"--windowed"}, {});

  bool hidden = has_exact(args, "--hidden");
  remove_arguments(args, {"--hidden"}, {});

  // Clamped while still signed; cast first, a negative number would turn into a huge scale instead
  // of 1.
  if (auto scale = first_valid(args, "--scale=", parse_decimal_i32)) s.render_scale = uint32_t(std::clamp(*scale, 1, 8));
  remove_arguments(args, {}, {"--scale="});

  // A frame limit or a player number implies a window. The limit is tested for presence, so
  // --frames=0 counts too.
  s.windowed = windowed || o.frame_limit || player_given;
  s.hidden = hidden || hidden_env;
  // A hidden run keeps the controllers closed unless --controller= gave a number or --player= is
  // present.
  s.controllers_closed = s.hidden && !controller && !player_given;
  // --controller= counts from 1, so 2 gives index 1. With 0 the index stays unset, and --player=
  // is not consulted then; without --controller=, --player=2 gives index 1.
  if (controller) {
    if (*controller > 0) s.controller_index = *controller - 1;
  } else if (player_given) {
    s.controller_index = s.player - 1;
  }

  o.touches = parse_touch_script(args);
  remove_arguments(args, {}, {"--tap=", "--hold="});

  parse_key_options(args);
  remove_arguments(args, {}, {"--key="});

  read_control_option(args);

  if (auto shots = first_with_prefix(args, "--shots=")) o.shot_frames = frame_list(*shots);
  remove_arguments(args, {}, {"--shots="});

  s.coverage_file = first_with_prefix(args, "--coverage=");
  if (auto from = first_with_prefix(args, "--coverage-from=")) {
    // Only the first --coverage-from= is looked at; if its value does not parse, the setting keeps
    // UINT64_MAX.
    if (auto frame = parse_decimal_u64(*from)) s.coverage_from = *frame;
  }
  if (auto at = first_with_prefix(args, "--coverage-at=")) s.coverage_frames = frame_list(*at);
  // This prefix has no "=", so it takes out --coverage=, --coverage-from= and --coverage-at=
  // together and must come after all three reads.
  remove_arguments(args, {}, {"--coverage"});

  if (auto dump = first_with_prefix(args, "--dump=")) {
    auto request = dump_request(*dump);
    if (!request) return std::move(request).error();
    s.dump = std::move(*request);
  }
  // The "=" in the prefix keeps --dump-textures in the list for its own check below.
  remove_arguments(args, {}, {"--dump="});

  // Clamped first, then rounded down to a multiple of 20 by integer division: 10 gives 20, 59
  // gives 40 and 100 gives 60.
  if (auto fps = first_valid(args, "--fps=", parse_decimal_u32)) s.frame_rate = std::clamp<uint32_t>(*fps, 20, 60) / 20 * 20;
  remove_arguments(args, {}, {"--fps="});

  o.mute = has_exact(args, "--mute");
  remove_arguments(args, {"--mute"}, {});
  o.dump_textures = has_exact(args, "--dump-textures");
  remove_arguments(args, {"--dump-textures"}, {});
  o.extract_textures = has_exact(args, "--extract-textures");
  remove_arguments(args, {"--extract-textures"}, {});
  o.prepare_textures = has_exact(args, "--prepare-textures");
  remove_arguments(args, {"--prepare-textures"}, {});
  o.realesrgan = first_with_prefix(args, "--realesrgan=");
  remove_arguments(args, {}, {"--realesrgan="});
  // Only the exact text --upscale=off turns upscaling off; any other --upscale= value is dropped
  // without effect.
  o.upscale = !has_exact(args, "--upscale=off");
  remove_arguments(args, {}, {"--upscale="});

  o.rest = std::move(args);
  return o;
}

std::string build_folder_argument(const RunOptions& options) {
  if (options.rest.size() > 1) return options.rest[1];
  return std::string(DEFAULT_BUILD_FOLDER);
}

void publish_option_settings(const OptionSettings& settings) {
  // Tied to the result of set, so a refused later call cannot change coverage_from while the cell
  // keeps the first call's values.
  if (settings_cell.set(settings)) coverage_from.store(settings.coverage_from, std::memory_order_relaxed);
}

void reset_option_settings_for_tests() {
  // A used once_flag cannot be set back, so the whole cell is built anew.
  rebuild_record(settings_cell);
  coverage_from.store(UINT64_MAX, std::memory_order_relaxed);
}

uint32_t player_setting() { return published_settings().player; }
bool windowed_setting() { return published_settings().windowed; }
bool hidden_setting() { return published_settings().hidden; }
bool controllers_closed_setting() { return published_settings().controllers_closed; }
std::optional<uint32_t> controller_index_setting() { return published_settings().controller_index; }
std::optional<uint32_t> render_scale_setting() { return published_settings().render_scale; }
std::optional<uint32_t> frame_rate_setting() { return published_settings().frame_rate; }
std::optional<std::string> coverage_file_setting() { return published_settings().coverage_file; }
std::optional<std::vector<uint64_t>> coverage_frames_setting() { return published_settings().coverage_frames; }
std::optional<DumpRequest> dump_request_setting() { return published_settings().dump; }
uint64_t coverage_from_setting() { return coverage_from.load(std::memory_order_relaxed); }

}  // namespace zuk::run
