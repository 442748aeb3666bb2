/*
 * Turns environment variables into typed values and keeps each one after its first use. The read_
 * functions are pure rules from raw text to value, and the _setting functions join such a rule to
 * a variable name through once(), which holds the answer in a cell of its own. Each filled cell
 * also leaves a function in one shared, locked list, and reset_settings_for_tests walks that list
 * to empty them. A variable changed after its first read therefore has no effect until a reset.
 */
#include "core/settings.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <string_view>
#include <vector>

#include "common/decimal_parse.h"
#include "common/text.h"
#include "common/text_ops.h"
#include "core/once_cell.h"
#include "core/options.h"
#include "core/record_reset.h"
#include "objc/plist.h"
#include "platform/process.h"
#include "system/fs.h"

namespace zuk::run {

namespace {

std::optional<std::string> env(const char* name) { return platform::environment_value(name); }

// Splits at the first separator and needs both halves to parse: "3-5-7" with '-' leaves "5-7" as
// the second half, so the whole text gives nothing. The order of the two numbers is not checked,
// so "9-3" gives (9, 3).
std::optional<std::pair<uint64_t, uint64_t>> number_pair(std::string_view text, char separator) {
  size_t at = text.find(separator);
  if (at == std::string_view::npos) return std::nullopt;
  auto a = parse_decimal_u64(text.substr(0, at));
  auto b = parse_decimal_u64(text.substr(at + 1));
  if (!a || !b) return std::nullopt;
  return std::pair(*a, *b);
}

// How to empty each setting's cell that was filled, for test programs.
struct FilledCells {
  std::mutex lock;
  std::vector<void (*)()> empty;
};

// A local static is built at the first call, so the list exists however early a setting is read.
FilledCells& filled_cells() {
  static FilledCells cells;
  return cells;
}

void note_filled(void (*empty)()) {
  FilledCells& cells = filled_cells();
  std::lock_guard hold(cells.lock);
  // A function already in the list is not added again, so a reset runs each one once.
  if (std::find(cells.empty.begin(), cells.empty.end(), empty) == cells.empty.end()) cells.empty.push_back(empty);
}

// Every lambda is a type of its own, so each setting gets its own cell.
template <typename Read>
auto once(Read read) {
  using T = decltype(read());
  // Static per instantiation: two settings with the same value type still get separate cells,
  // because their lambdas differ.
  static OnceCell<T> cell;
  return cell.get_or_init([&] {
    // The cell is static, so this lambda needs no capture, and the plus turns it into the plain
    // function pointer that the list stores. The list's lock is released again before read() runs,
    // which matters because read() may itself fill another setting's cell.
    note_filled(+[] { rebuild_record(cell); });
    return read();
  });
}

}  // namespace

bool read_flag(const std::optional<std::string>& raw) { return raw.has_value(); }

// An absent variable compares unequal to "1", and so do "01", "true" and the empty text.
bool read_exactly_one(const std::optional<std::string>& raw) { return raw == std::optional<std::string>("1"); }

std::optional<uint64_t> read_number_u64(const std::optional<std::string>& raw) {
  if (!raw) return std::nullopt;
  return parse_decimal_u64(*raw);
}

std::optional<uint32_t> read_number_u32(const std::optional<std::string>& raw) {
  if (!raw) return std::nullopt;
  return parse_decimal_u32(*raw);
}

// "7" gives (7, 7) and "3-9" gives (3, 9); a dash anywhere selects the pair form.
std::optional<std::pair<uint64_t, uint64_t>> read_extra_shots(const std::optional<std::string>& raw) {
  if (!raw) return std::nullopt;
  if (raw->find('-') == std::string::npos) {
    auto n = parse_decimal_u64(*raw);
    if (!n) return std::nullopt;
    return std::pair(*n, *n);
  }
  return number_pair(*raw, '-');
}

std::optional<std::pair<uint64_t, uint64_t>> read_stall(const std::optional<std::string>& raw) {
  if (!raw) return std::nullopt;
  return number_pair(*raw, ':');
}

uint8_t read_device_style(const std::optional<std::string>& raw) {
  if (!raw) return DEVICE_STYLE_FOLLOW;
  const std::string lower = ascii_lower(*raw);
  // The position in this list is the returned value, so the order must stay: "PS5" is lowered to
  // "ps5", found at index 1, and gives 1.
  constexpr std::array<std::string_view, 4> WORDS = {"xbox", "ps5", "switch", "deck"};
  for (size_t i = 0; i < WORDS.size(); ++i) {
    if (lower == WORDS[i]) return uint8_t(i);
  }
  return DEVICE_STYLE_FOLLOW;
}

uint32_t read_extra_render(const std::optional<std::string>& raw, std::optional<uint32_t> frame_rate) {
  // A valid number wins even when it is 0; malformed text falls through to the frame rate, just as
  // an absent variable does.
  if (auto n = read_number_u32(raw)) return *n;
  // Below 20 the division gives 0, and subtracting 1 would wrap the unsigned result. Above that,
  // 60 gives 60 / 20 - 1 = 2, and 59 gives 1.
  if (!frame_rate || *frame_rate < 20) return 0;
  return *frame_rate / 20 - 1;
}

uint8_t device_style_setting() {
  return once([] { return read_device_style(env("ZUK_DEVICE")); });
}

std::optional<std::pair<uint64_t, uint64_t>> extra_shots_setting() {
  return once([] { return read_extra_shots(env("ZUK_EXTRA_SHOTS")); });
}

std::optional<std::pair<uint64_t, uint64_t>> stall_setting() {
  return once([] { return read_stall(env("ZUK_STALL")); });
}

std::optional<uint64_t> render_diff_setting() {
  return once([] { return read_number_u64(env("ZUK_RENDER_DIFF")); });
}

std::optional<uint64_t> epoch_setting() {
  return once([] { return read_number_u64(env("ZUK_EPOCH")); });
}

std::optional<uint64_t> glstate_setting() {
  return once([] { return read_number_u64(env("ZUK_GLSTATE")); });
}

bool trace_spans_setting() {
  return once([] { return read_flag(env("ZUK_TRACE_SPANS")); });
}

bool audio_log_setting() {
  return once([] { return read_flag(env("ZUK_AUDIOLOG")); });
}

bool gl_debug_setting() {
  return once([] { return read_flag(env("ZUK_GLDEBUG")); });
}

bool gl_error_setting() {
  return once([] { return read_flag(env("ZUK_GLERR")); });
}

bool hud_log_setting() {
  return once([] { return read_flag(env("ZUK_HUDLOG")); });
}

bool texture_log_setting() {
  return once([] { return read_flag(env("ZUK_TEXLOG")); });
}

bool kbm_trace_setting() {
  return once([] { return read_exactly_one(env("ZUK_KBM_TRACE")); });
}

bool gl_check_setting() {
  return once([] { return read_flag(env("ZUK_GLCHECK")); });
}

bool rb_check_setting() {
  return once([] { return env("ZUK_RBCHECK").has_value(); });
}

bool gl_no_cache_setting() {
  return once([] { return read_flag(env("ZUK_GLNOCACHE")); });
}

uint32_t extra_render_setting() {
  // The frame rate goes into the kept answer, so the options must be published before the first
  // call.
  return once([] { return read_extra_render(env("ZUK_EXTRA_RENDER"), frame_rate_setting()); });
}

uint32_t trace_max_setting() {
  // Absent and malformed values both end up as the default.
  return once([] { return read_number_u32(env("ZUK_TRACE_MAX")).value_or(DEFAULT_TRACE_MAX); });
}

uint64_t trace_from_setting() {
  return once([] { return read_number_u64(env("ZUK_TRACE_FROM")).value_or(0); });
}

uint64_t call_log_setting() {
  return once([] { return read_number_u64(env("ZUK_CALLLOG")).value_or(0); });
}

std::optional<std::string> fntest_setting() {
  return once([]() -> std::optional<std::string> {
    auto raw = env("ZUK_FNTEST");
    // utf8_lossy changes text that is not valid, so a difference from the raw bytes means the
    // value has to be dropped.
    if (!raw || utf8_lossy(*raw) != *raw) return std::nullopt;
    return raw;
  });
}

std::string read_interface_orientation(const std::filesystem::path& bundle) {
  auto bytes = read_bundle_file(bundle, "Info.plist");
  if (!bytes) return {};
  auto list = parse_plist(*bytes);
  if (!list) return {};
  const PlistValue* entry = list->find("UIInterfaceOrientation");
  const std::string* text = entry ? entry->text() : nullptr;
  return text ? *text : std::string();
}

std::string interface_orientation_setting(const std::filesystem::path& bundle) {
  // `bundle` is captured by reference, which is enough because the lambda runs, if at all, during
  // this call.
  return once([&] { return read_interface_orientation(bundle); });
}

// Not a setting: guest clocks count from it, so test programs keep it too.
std::chrono::steady_clock::time_point process_time_origin() {
  // Held outside once(), so no emptying function is noted for it and a reset cannot reach it.
  static OnceCell<std::chrono::steady_clock::time_point> origin;
  return origin.get_or_init([] { return std::chrono::steady_clock::now(); });
}

void reset_settings_for_tests() {
  FilledCells& cells = filled_cells();
  // The lock is held across the calls and std::mutex is not recursive, so an emptying function
  // must not read a setting that would call note_filled.
  std::lock_guard hold(cells.lock);
  for (void (*empty)() : cells.empty) empty();
  cells.empty.clear();
}

}  // namespace zuk::run
