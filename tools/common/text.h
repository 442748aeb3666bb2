#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace zuk {

// "Some(v)" or "None": the optional debug form of a value.
template <typename T>
std::string optional_text(const std::optional<T>& value) {
  if (!value) return "None";
  return fmt::format("Some({})", *value);
}

// The shortest decimal text that reads back as the same double, never in
// exponent form, without a fraction for whole numbers ("44100", "0.5").
std::string float_display(double value);
// The same for a single-precision value, with the shortest digits that
// read back as the same float ("0.1" for 0.1f).
std::string float32_display(float value);

// The same, but whole numbers keep a ".0" ("44100.0") and very large or very
// small magnitudes use the exponent form ("1e20", "1e-7").
std::string float_debug(double value);

// A fixed number of decimals, rounded half to even on the exact binary value.
std::string fixed(double value, int decimals);

// A duration as a decimal number with the unit s, ms, µs or ns, trailing
// zeros of the fraction dropped ("1.5s", "250ms", "12µs", "7ns").
std::string duration_text(std::chrono::nanoseconds duration);

// A text between double quotes, with backslash, quote and control characters
// escaped.
std::string debug_quoted(std::string_view text);

// Replaces every invalid UTF-8 sequence by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// UTF-16 code units as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16_lossy(std::u16string_view units);

}  // namespace zuk
