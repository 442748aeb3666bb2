#pragma once

#include <cmath>
#include <concepts>
#include <limits>

namespace zuk {

// A floating value as an integer type: truncated toward zero, clamped to
// the type's range, NaN as 0. A plain cast of an out-of-range value is
// undefined behaviour.
template <std::integral To, std::floating_point From>
constexpr To saturating_cast(From value) {
  const double v = double(value);
  if (std::isnan(v)) return 0;
  // The 64-bit maxima round up to a power of two as doubles, so a value
  // that compares below them converts safely.
  if (v >= double(std::numeric_limits<To>::max())) return std::numeric_limits<To>::max();
  if (v <= double(std::numeric_limits<To>::min())) return std::numeric_limits<To>::min();
  return To(v);
}

// The value clamped to 0..1, NaN as 0; std::clamp would keep a NaN.
constexpr float clamp_unit(float value) {
  if (!(value > 0.0f)) return 0.0f;
  return value < 1.0f ? value : 1.0f;
}

}  // namespace zuk
