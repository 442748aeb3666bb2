#include "common/text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace zuk {

namespace {

// The shortest round-trip digits of |value| and the decimal exponent of the
// first digit: value = 0.d1d2d3... * 10^(exp + 1).
struct ShortestDigits {
  std::string digits;
  int exp = 0;
};

template <typename Float>
ShortestDigits shortest_digits(Float value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  std::string_view text(buf, size_t(res.ptr - buf));
  size_t e = text.find('e');
  ShortestDigits out;
  for (char c : text.substr(0, e)) {
    if (c != '.') out.digits += c;
  }
  out.exp = std::atoi(std::string(text.substr(e + 1)).c_str());
  return out;
}

std::string special_text(double value) {
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-inf" : "inf";
}

// `value` as a double, with the shortest digits of its own precision.
std::string plain_decimal(double value, bool force_fraction, const ShortestDigits& d) {
  std::string out = std::signbit(value) ? "-" : "";
  if (value == 0) {
    out += force_fraction ? "0.0" : "0";
    return out;
  }
  int point = d.exp + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    out.append(size_t(-point), '0');
    out += d.digits;
  } else if (size_t(point) >= d.digits.size()) {
    out += d.digits;
    out.append(size_t(point) - d.digits.size(), '0');
    if (force_fraction) out += ".0";
  } else {
    out += d.digits.substr(0, size_t(point));
    out += '.';
    out += d.digits.substr(size_t(point));
  }
  return out;
}

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string float_display(double value) {
  if (!std::isfinite(value)) return special_text(value);
  return plain_decimal(value, false, shortest_digits(value));
}

std::string float32_display(float value) {
  if (!std::isfinite(value)) return special_text(value);
  return plain_decimal(value, false, shortest_digits(value));
}

std::string float_debug(double value) {
  if (!std::isfinite(value)) return special_text(value);
  double magnitude = std::fabs(value);
  if (magnitude != 0 && (magnitude < 1e-4 || magnitude >= 1e16)) {
    ShortestDigits d = shortest_digits(value);
    std::string out = std::signbit(value) ? "-" : "";
    out += d.digits.substr(0, 1);
    if (d.digits.size() > 1) {
      out += '.';
      out += d.digits.substr(1);
    }
    out += fmt::format("e{}", d.exp);
    return out;
  }
  return plain_decimal(value, true, shortest_digits(value));
}

std::string fixed(double value, int decimals) {
  if (!std::isfinite(value)) return special_text(value);
  return fmt::format("{:.{}f}", value, decimals);
}

std::string duration_text(std::chrono::nanoseconds duration) {
  uint64_t total = duration.count() < 0 ? 0 : uint64_t(duration.count());
  uint64_t secs = total / 1'000'000'000;
  uint64_t nanos = total % 1'000'000'000;
  uint64_t whole;
  uint64_t fraction;
  uint64_t unit_digits;  // decimal digits the fraction holds
  const char* unit;
  if (secs > 0) {
    whole = secs, fraction = nanos, unit_digits = 9, unit = "s";
  } else if (nanos >= 1'000'000) {
    whole = nanos / 1'000'000, fraction = nanos % 1'000'000, unit_digits = 6, unit = "ms";
  } else if (nanos >= 1'000) {
    whole = nanos / 1'000, fraction = nanos % 1'000, unit_digits = 3, unit = "\u00b5s";
  } else {
    whole = nanos, fraction = 0, unit_digits = 0, unit = "ns";
  }
  std::string out = fmt::format("{}", whole);
  if (fraction != 0) {
    std::string digits = fmt::format("{:0{}}", fraction, unit_digits);
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    out += '.';
    out += digits;
  }
  out += unit;
  return out;
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += char(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  const size_t n = bytes.size();
  auto byte = [&](size_t k) { return uint8_t(bytes[k]); };
  while (i < n) {
    uint8_t b = byte(i);
    if (b < 0x80) {
      out += char(b);
      ++i;
      continue;
    }
    // Length and the allowed range of the second byte, per the UTF-8 table;
    // a maximal invalid prefix becomes one replacement character.
    size_t len = 0;
    uint8_t lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) len = 2;
    else if (b == 0xE0) len = 3, lo = 0xA0;
    else if (b >= 0xE1 && b <= 0xEC) len = 3;
    else if (b == 0xED) len = 3, hi = 0x9F;
    else if (b >= 0xEE && b <= 0xEF) len = 3;
    else if (b == 0xF0) len = 4, lo = 0x90;
    else if (b >= 0xF1 && b <= 0xF3) len = 4;
    else if (b == 0xF4) len = 4, hi = 0x8F;
    if (len == 0) {
      append_utf8(out, 0xFFFD);
      ++i;
      continue;
    }
    size_t k = 1;
    bool valid = true;
    for (; k < len; ++k) {
      if (i + k >= n) { valid = false; break; }
      uint8_t c = byte(i + k);
      uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
      if (c < l || c > h) { valid = false; break; }
    }
    if (!valid) {
      append_utf8(out, 0xFFFD);
      i += k;
      continue;
    }
    out.append(bytes.substr(i, len));
    i += len;
  }
  return out;
}

std::string utf16_lossy(std::u16string_view units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    const uint32_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (uint32_t(units[i + 1]) - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

}  // namespace zuk
