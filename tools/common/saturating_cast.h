#pragma once

#include <cfloat>
#include <cmath>
#include <concepts>
#include <cstdint>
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

// a + b, or the largest value where the sum would wrap.
constexpr uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

// A double as a float; past the float range it is the infinity of its
// sign, as a plain conversion is not guaranteed to give.
constexpr float narrow_float(double value) {
  if (value > double(FLT_MAX)) return std::numeric_limits<float>::infinity();
  if (value < -double(FLT_MAX)) return -std::numeric_limits<float>::infinity();
  return float(value);
}

}  // namespace zuk
