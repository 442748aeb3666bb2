#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zuk {

// An optional single "+" and one or more hex digits (either case) whose value
// fits in 32 bits; leading zeros are allowed. No prefix is accepted here.
std::optional<uint32_t> parse_hex_digits_u32(std::string_view text);
// The same digit rule for values of up to 64 bits.
std::optional<uint64_t> parse_hex_digits_u64(std::string_view text);

// Command-line and report form: every leading "0x" (lower-case x) is removed
// first, so "0x0x700000" and "700000" both read as 0x700000.
std::optional<uint32_t> parse_hex_u32(std::string_view text);

// The import-row form: the text must begin with "0x", and exactly that one
// prefix is removed; "0x0x10" and "10" read as nothing.
std::optional<uint32_t> parse_prefixed_hex_u32(std::string_view text);

// The lenient form used when moving addresses kept as text: one leading "0x"
// is removed when present, and a text that does not read counts as 0.
uint32_t parse_hex_u32_or_zero(std::string_view text);

}  // namespace zuk
