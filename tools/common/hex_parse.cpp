#include "common/hex_parse.h"

namespace zuk {

namespace {

constexpr std::string_view HEX_PREFIX = "0x";

std::optional<uint32_t> hex_digit(char c) {
  if (c >= '0' && c <= '9') return uint32_t(c - '0');
  if (c >= 'a' && c <= 'f') return uint32_t(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return uint32_t(c - 'A' + 10);
  return std::nullopt;
}

std::optional<uint64_t> hex_digits_up_to(std::string_view text, uint64_t max) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    auto digit = hex_digit(c);
    if (!digit) return std::nullopt;
    // Checked before each digit, so any number of leading zeros is fine and
    // no length of text can overflow.
    if (value > (max - *digit) / 16) return std::nullopt;
    value = value * 16 + *digit;
  }
  return value;
}

}  // namespace

std::optional<uint32_t> parse_hex_digits_u32(std::string_view text) {
  auto value = hex_digits_up_to(text, UINT32_MAX);
  if (!value) return std::nullopt;
  return uint32_t(*value);
}

std::optional<uint64_t> parse_hex_digits_u64(std::string_view text) { return hex_digits_up_to(text, UINT64_MAX); }

std::optional<uint32_t> parse_hex_u32(std::string_view text) {
  while (text.starts_with(HEX_PREFIX)) text.remove_prefix(HEX_PREFIX.size());
  return parse_hex_digits_u32(text);
}

std::optional<uint32_t> parse_prefixed_hex_u32(std::string_view text) {
  if (!text.starts_with(HEX_PREFIX)) return std::nullopt;
  text.remove_prefix(HEX_PREFIX.size());
  return parse_hex_digits_u32(text);
}

uint32_t parse_hex_u32_or_zero(std::string_view text) {
  if (text.starts_with(HEX_PREFIX)) text.remove_prefix(HEX_PREFIX.size());
  return parse_hex_digits_u32(text).value_or(0);
}

}  // namespace zuk
