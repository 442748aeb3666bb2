// The printf formatter with %@: NSLog, the string-format methods and the C
// library's printf family share it.

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "common/text.h"
#include "core/game.h"
#include "core/guest_memory.h"
#include "core/runtime_state.h"
#include "objc/host_call.h"
#include "objc/objc_text.h"

namespace zuk::run {

namespace {

// A guest format cannot ask for more fill characters or digits than this.
constexpr uint32_t FORMAT_NUMBER_CAP = 65535;
constexpr uint32_t DEFAULT_PRECISION = 6;

// The values of one formatting, one 32-bit slot after another.
class ValueCursor {
 public:
  ValueCursor(const Cpu& cpu, uint32_t first_register, std::optional<uint32_t> va_list)
      : cpu_(cpu), next_(first_register), va_list_(va_list) {}

  uint32_t next_u32() {
    const uint32_t slot = next_++;
    if (va_list_) return GuestMemory::of(cpu_).read_u32(*va_list_ + 4 * slot);
    return argument_slot(cpu_, slot);
  }

  // Two slots, low word first, wherever the next slot falls.
  uint64_t next_u64() {
    const uint64_t low = next_u32();
    return low | uint64_t(next_u32()) << 32;
  }

  double next_double() { return std::bit_cast<double>(next_u64()); }

 private:
  const Cpu& cpu_;
  uint32_t next_;
  std::optional<uint32_t> va_list_;
};

struct Conversion {
  bool left = false;
  bool zero = false;
  bool plus = false;
  bool space = false;
  bool alternate = false;
  uint32_t width = 0;
  std::optional<uint32_t> precision;
  bool wide = false;
};

uint32_t capped(uint64_t value) { return uint32_t(std::min<uint64_t>(value, FORMAT_NUMBER_CAP)); }

// The length of the UTF-8 sequence that starts with this byte.
size_t sequence_length(uint8_t lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

size_t scalar_count(std::string_view text) {
  return size_t(std::count_if(text.begin(), text.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; }));
}

// At most `limit` bytes, ending on a character boundary.
std::string_view cut_to_bytes(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  while (end > 0 && (uint8_t(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string byte_character(uint8_t byte) {
  if (byte < 0x80) return std::string(1, char(byte));
  return {char(0xC0 | byte >> 6), char(0x80 | (byte & 0x3F))};
}

std::optional<std::string> non_finite_text(double value, bool upper) {
  if (std::isfinite(value)) return std::nullopt;
  std::string text = std::isnan(value) ? "nan" : value < 0 ? "-inf" : "inf";
  if (upper) std::transform(text.begin(), text.end(), text.begin(), [](char c) { return char(std::toupper(c)); });
  return text;
}

// The exact decimal digits, as C prints them at any precision.
std::string digits_of(double value, std::chars_format form, uint32_t precision) {
  // Room for 309 digits before the point, the sign, the point and an
  // exponent.
  std::string text(size_t(precision) + 400, '\0');
  auto end = std::to_chars(text.data(), text.data() + text.size(), value, form, int(precision)).ptr;
  text.resize(size_t(end - text.data()));
  return text;
}

std::string fixed_text(double value, uint32_t precision, bool upper) {
  if (auto special = non_finite_text(value, upper)) return *special;
  return digits_of(value, std::chars_format::fixed, precision);
}

// "1.500000e2": no plus sign and no leading zeros in the exponent.
std::string exponent_text(double value, uint32_t precision) {
  if (auto special = non_finite_text(value, false)) return *special;
  std::string text = digits_of(value, std::chars_format::scientific, precision);
  const size_t e = text.find('e');
  const bool negative = text[e + 1] == '-';
  const size_t digits = text.find_first_not_of('0', e + 2);
  std::string exponent = digits == std::string::npos ? "0" : text.substr(digits);
  return text.substr(0, e + 1) + (negative ? "-" : "") + exponent;
}

// The sign that the "+" and " " flags give a number that has none.
std::string_view sign_flag(std::string_view text, const Conversion& conversion) {
  if (!text.empty() && text[0] == '-') return "";
  if (conversion.plus) return "+";
  if (conversion.space) return " ";
  return "";
}

size_t sign_length(std::string_view text) {
  return !text.empty() && (text[0] == '+' || text[0] == '-' || text[0] == ' ') ? 1 : 0;
}

// Zeros for the "0" flag go after the first `prefix` bytes (a sign, 0x).
std::string filled(const std::string& text, const Conversion& conversion, size_t prefix = 0) {
  const size_t count = scalar_count(text);
  if (count >= conversion.width) return text;
  const size_t missing = conversion.width - count;
  if (conversion.left) return text + std::string(missing, ' ');
  if (!conversion.zero) return std::string(missing, ' ') + text;
  return text.substr(0, prefix) + std::string(missing, '0') + text.substr(prefix);
}

// An integer conversion as C writes it: at least `precision` digits (none
// for zero at precision 0); "#" puts 0x or 0X before non-zero hexadecimal
// and makes octal begin with 0; the "0" flag yields to a precision.
std::string integer_text(uint64_t magnitude, bool negative, char letter, Conversion& conversion) {
  std::string digits;
  switch (letter) {
    case 'x': digits = fmt::format("{:x}", magnitude); break;
    case 'X': digits = fmt::format("{:X}", magnitude); break;
    case 'o': digits = fmt::format("{:o}", magnitude); break;
    default: digits = fmt::format("{}", magnitude); break;
  }
  if (conversion.precision) {
    conversion.zero = false;
    if (magnitude == 0 && *conversion.precision == 0) digits.clear();
    if (digits.size() < *conversion.precision) digits.insert(0, *conversion.precision - digits.size(), '0');
  }
  if (letter == 'o' && conversion.alternate && (digits.empty() || digits[0] != '0')) digits.insert(0, 1, '0');
  std::string prefix;
  if (letter == 'd' || letter == 'i') {
    prefix = negative ? "-" : conversion.plus ? "+" : conversion.space ? " " : "";
  } else if ((letter == 'x' || letter == 'X') && conversion.alternate && magnitude != 0) {
    prefix = letter == 'x' ? "0x" : "0X";
  }
  return filled(prefix + digits, conversion, prefix.size());
}

// A floating-point conversion: the sign flags, a point kept by "#" at
// precision 0, and no zeros before inf or nan.
std::string float_text(std::string text, double value, Conversion& conversion) {
  if (!std::isfinite(value)) {
    conversion.zero = false;
  } else if (conversion.alternate && text.find('.') == std::string::npos) {
    text.insert(std::min(text.find('e'), text.size()), 1, '.');
  }
  const std::string signed_text = std::string(sign_flag(text, conversion)) + text;
  return filled(signed_text, conversion, sign_length(signed_text));
}

std::string format_values(const RuntimeState& state, std::string_view format, ValueCursor values) {
  std::string out;
  size_t at = 0;
  const auto more = [&] { return at < format.size(); };
  while (more()) {
    const char c = format[at++];
    if (c != '%') {
      out += c;
      continue;
    }
    Conversion conversion;
    // Flags, until "*" or anything else.
    for (bool flags = true; flags && more();) {
      switch (format[at]) {
        case '-': conversion.left = true; break;
        case '0': conversion.zero = true; break;
        case '+': conversion.plus = true; break;
        case ' ': conversion.space = true; break;
        case '#': conversion.alternate = true; break;
        case '*': {
          // A value of 2^31 or more is a negative int: left alignment.
          const auto star = int32_t(values.next_u32());
          if (star < 0) conversion.left = true;
          conversion.width = capped(star < 0 ? -int64_t(star) : star);
          flags = false;
          break;
        }
        default: flags = false; continue;
      }
      ++at;
    }
    uint64_t width = conversion.width;
    for (; more() && format[at] >= '0' && format[at] <= '9'; ++at) width = capped(width * 10 + (format[at] - '0'));
    conversion.width = uint32_t(width);
    if (more() && format[at] == '.') {
      ++at;
      uint64_t precision = 0;
      if (more() && format[at] == '*') {
        precision = capped(values.next_u32());
        ++at;
      }
      for (; more() && format[at] >= '0' && format[at] <= '9'; ++at) {
        precision = capped(precision * 10 + (format[at] - '0'));
      }
      conversion.precision = uint32_t(precision);
    }
    int longs = 0;
    for (; more() && std::string_view("hjlqtz").find(format[at]) != std::string_view::npos; ++at) {
      if (format[at] == 'l' || format[at] == 'q') ++longs;
    }
    conversion.wide = longs >= 2;
    // An unfinished conversion at the end is dropped.
    if (!more()) break;
    const char letter = format[at++];
    const auto unsigned_value = [&] { return conversion.wide ? values.next_u64() : values.next_u32(); };
    const uint32_t precision = conversion.precision.value_or(DEFAULT_PRECISION);
    std::string text;
    switch (letter) {
      case '%':
        out += '%';
        continue;
      case '@':
        conversion.zero = false;
        text = object_description(state, values.next_u32());
        break;
      case 'd':
      case 'i': {
        const int64_t value = conversion.wide ? int64_t(values.next_u64()) : int64_t(int32_t(values.next_u32()));
        // The magnitude of the most negative value too.
        const uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
        out += integer_text(magnitude, value < 0, letter, conversion);
        continue;
      }
      case 'u':
      case 'x':
      case 'X':
      case 'o': out += integer_text(unsigned_value(), false, letter, conversion); continue;
      case 'p': out += filled(fmt::format("{:#x}", values.next_u32()), conversion, 2); continue;
      case 'c':
        conversion.zero = false;
        text = byte_character(uint8_t(values.next_u32()));
        break;
      case 's': {
        conversion.zero = false;
        // As on the phone, a null pointer prints as (null), cut like any
        // other text.
        const uint32_t address = values.next_u32();
        text = address == 0 ? std::string("(null)") : read_guest_text(state, address);
        if (conversion.precision) text = std::string(cut_to_bytes(text, *conversion.precision));
        break;
      }
      case 'f':
      case 'F': {
        const double value = values.next_double();
        out += float_text(fixed_text(value, precision, letter == 'F'), value, conversion);
        continue;
      }
      case 'e': {
        const double value = values.next_double();
        out += float_text(exponent_text(value, precision), value, conversion);
        continue;
      }
      case 'g':
      case 'G': {
        // Shortest text, so "#" keeps nothing here.
        const double value = values.next_double();
        conversion.alternate = false;
        out += float_text(non_finite_text(value, letter == 'G').value_or(float_display(value)), value, conversion);
        continue;
      }
      default: {
        conversion.zero = false;
        // The whole character, however many bytes it takes.
        const size_t length = std::min(sequence_length(uint8_t(letter)), format.size() - at + 1);
        text = "%" + std::string(format.substr(at - 1, length));
        at += length - 1;
        break;
      }
    }
    out += filled(text, conversion);
  }
  return out;
}

}  // namespace

std::string format_with_objects(const RuntimeState& state, const Cpu& cpu, std::string_view format,
                                uint32_t first_register) {
  return format_values(state, format, ValueCursor(cpu, first_register, std::nullopt));
}

std::string format_with_va_list(const RuntimeState& state, const Cpu& cpu, std::string_view format, uint32_t va_list) {
  return format_values(state, format, ValueCursor(cpu, 0, va_list));
}

}  // namespace zuk::run
