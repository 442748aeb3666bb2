#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zuk {

// An optional "+" and one or more ASCII digits, nothing else, within the
// type's range; leading zeros are fine.
std::optional<uint64_t> parse_decimal_u64(std::string_view text);
std::optional<uint32_t> parse_decimal_u32(std::string_view text);

// The same, also allowing a leading "-".
std::optional<int32_t> parse_decimal_i32(std::string_view text);

// A decimal floating-point number taking the whole text, with an optional
// sign, an exponent, or inf and nan. A number past the range of a double
// reads as the nearest value there is: infinity, or zero for one too close
// to it.
std::optional<double> parse_decimal_f64(std::string_view text);
// The same as a float: past its range the infinity of the sign.
std::optional<float> parse_decimal_f32(std::string_view text);

}  // namespace zuk
