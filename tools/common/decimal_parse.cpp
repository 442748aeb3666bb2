#include "common/decimal_parse.h"

#include <charconv>
#include <cstdlib>
#include <string>

#include "common/saturating_cast.h"

namespace zuk {

namespace {

// The magnitude of the digits after at most one sign, up to `limit`.
std::optional<uint64_t> magnitude(std::string_view digits, uint64_t limit) {
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t digit = uint64_t(c - '0');
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::optional<uint64_t> parse_decimal_u64(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  return magnitude(text, UINT64_MAX);
}

std::optional<uint32_t> parse_decimal_u32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  auto value = magnitude(text, UINT32_MAX);
  if (!value) return std::nullopt;
  return uint32_t(*value);
}

std::optional<int32_t> parse_decimal_i32(std::string_view text) {
  bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  auto value = magnitude(text, negative ? uint64_t(INT32_MAX) + 1 : uint64_t(INT32_MAX));
  if (!value) return std::nullopt;
  return negative ? int32_t(-int64_t(*value)) : int32_t(*value);
}

std::optional<double> parse_decimal_f64(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
  }
  if (text.empty() || text.find('(') != std::string_view::npos) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (end != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) return std::strtod(std::string(text).c_str(), nullptr);
  if (ec != std::errc()) return std::nullopt;
  return value;
}

std::optional<float> parse_decimal_f32(std::string_view text) {
  const auto value = parse_decimal_f64(text);
  if (!value) return std::nullopt;
  return narrow_float(*value);
}

}  // namespace zuk
