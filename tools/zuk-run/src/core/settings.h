#pragma once

// The ZUK_ environment settings and the game's interface orientation: each
// read at its first use and kept for the rest of the process.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace zuk::run {

// The reading rules; `raw` is the variable's bytes, nothing when absent.
// A flag is on whenever the variable is present, whatever its value.
bool read_flag(const std::optional<std::string>& raw);
// On only for the exact text "1".
bool read_exactly_one(const std::optional<std::string>& raw);
// An optional "+" and decimal digits that fit; anything else counts as absent.
std::optional<uint64_t> read_number_u64(const std::optional<std::string>& raw);
std::optional<uint32_t> read_number_u32(const std::optional<std::string>& raw);
// "A-B" split at the first "-", or "N" meaning (N, N).
std::optional<std::pair<uint64_t, uint64_t>> read_extra_shots(const std::optional<std::string>& raw);
// "A:B" split at the first ":".
std::optional<std::pair<uint64_t, uint64_t>> read_stall(const std::optional<std::string>& raw);
// The ControllerFamily value of "xbox", "ps5", "switch" or "deck" in any case;
// 255 (follow the connected controller) otherwise.
uint8_t read_device_style(const std::optional<std::string>& raw);
// The number, else one in-between frame per 20 frames per second above 20.
uint32_t read_extra_render(const std::optional<std::string>& raw, std::optional<uint32_t> frame_rate);

inline constexpr uint8_t DEVICE_STYLE_FOLLOW = 255;
inline constexpr uint32_t DEFAULT_TRACE_MAX = 2000;

uint8_t device_style_setting();
std::optional<std::pair<uint64_t, uint64_t>> extra_shots_setting();
std::optional<std::pair<uint64_t, uint64_t>> stall_setting();
std::optional<uint64_t> render_diff_setting();
std::optional<uint64_t> epoch_setting();
std::optional<uint64_t> glstate_setting();
bool trace_spans_setting();
bool audio_log_setting();
bool gl_debug_setting();
bool gl_error_setting();
bool hud_log_setting();
bool texture_log_setting();
// On only when ZUK_KBM_TRACE is exactly "1".
bool kbm_trace_setting();
bool gl_check_setting();
// On when ZUK_RBCHECK is set to anything.
bool rb_check_setting();
bool gl_no_cache_setting();
uint32_t extra_render_setting();
uint32_t trace_max_setting();
uint64_t trace_from_setting();
uint64_t call_log_setting();
// ZUK_FNTEST when it is set and valid text.
std::optional<std::string> fntest_setting();

// The "UIInterfaceOrientation" text of the Info.plist of the game at
// `bundle` (archive or unpacked folder); the empty text when the file, the
// list or the entry is missing, or the entry is not a text.
std::string read_interface_orientation(const std::filesystem::path& bundle);
// Read from the game at `bundle` at the first use and kept; later calls get
// that first answer whatever they pass.
std::string interface_orientation_setting(const std::filesystem::path& bundle);

// The monotonic clock reading at the first use; guest clocks count from it.
std::chrono::steady_clock::time_point process_time_origin();

// Test programs only, which run many cases in one process: every setting
// above is read again at its next use, from the variables (and published
// frame rate) as they are then and from the game's Info.plist. The clock
// origin stays. No thread may read a setting meanwhile.
void reset_settings_for_tests();

}  // namespace zuk::run
