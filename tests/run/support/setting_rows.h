#pragma once

// The ZUK_ settings of the settings tests: a variable's text (nothing when
// absent), the frame-rate option published beside it, and what its
// setting reads as. The fuzzers' seeds are written from them too.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zuk::test {

struct SettingRow {
  const char* variable;
  std::optional<std::string> raw;
  const char* expected;
  std::optional<uint32_t> frame_rate = std::nullopt;
};

inline std::vector<SettingRow> setting_rows() {
  return {
      {"ZUK_DEVICE", "PS5", "1"},
      {"ZUK_DEVICE", "Deck", "3"},
      {"ZUK_DEVICE", "ps4", "255"},
      {"ZUK_DEVICE", std::nullopt, "255"},
      {"ZUK_TRACE_MAX", "-1", "2000"},
      {"ZUK_TRACE_MAX", "+7", "7"},
      {"ZUK_TRACE_MAX", "4294967296", "2000"},
      {"ZUK_TRACE_MAX", "0004294967295", "4294967295"},
      {"ZUK_CALLLOG", " 5", "0"},
      {"ZUK_CALLLOG", "\xff", "0"},
      {"ZUK_RENDER_DIFF", "18446744073709551615", "Some(18446744073709551615)"},
      {"ZUK_RENDER_DIFF", "18446744073709551616", "None"},
      {"ZUK_RENDER_DIFF", "+", "None"},
      {"ZUK_KBM_TRACE", "true", "false"},
      {"ZUK_KBM_TRACE", "1", "true"},
      {"ZUK_GLDEBUG", "", "true"},
      {"ZUK_GLDEBUG", "\xff", "true"},
      {"ZUK_GLDEBUG", std::nullopt, "false"},
      {"ZUK_EXTRA_SHOTS", "120", "(120, 120)"},
      {"ZUK_EXTRA_SHOTS", "100-140", "(100, 140)"},
      {"ZUK_EXTRA_SHOTS", "100-", "unset"},
      {"ZUK_EXTRA_SHOTS", "-100", "unset"},
      {"ZUK_STALL", "300", "unset"},
      {"ZUK_STALL", "300:2000", "(300, 2000)"},
      {"ZUK_STALL", "300:20:00", "unset"},
      {"ZUK_EXTRA_RENDER", "3", "3", 60},
      {"ZUK_EXTRA_RENDER", std::nullopt, "2", 60},
      {"ZUK_EXTRA_RENDER", "x", "1", 40},
      {"ZUK_EXTRA_RENDER", std::nullopt, "0"},
  };
}

}  // namespace zuk::test
