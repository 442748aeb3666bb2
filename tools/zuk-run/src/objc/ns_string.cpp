// -[NSString ...] and +[NSString ...]: making strings, length and
// characters, comparison, hashing, C strings and number parsing. Texts are
// read with string_of_object, so constant strings answer alike.

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/game.h"
#include "core/runtime_state.h"
#include "objc/host_call.h"
#include "objc/host_methods.h"
#include "objc/inline_methods.h"
#include "objc/objc.h"
#include "objc/objc_text.h"
#include "system/os_heap.h"

namespace zuk::run {

namespace {

// Answers string messages by reading receiver and arguments as UTF-8 text and turning the result
// into guest values. Length and character access convert to UTF-16 first, because guests count in
// 16-bit units. Class methods create a new string object, while the init methods store their text
// under the receiver that alloc made. The number selectors use the parsers after the table, which
// give 0 when no number is found. What lasts between calls is the host object table and the cache
// of C strings in utf8_copies.
constexpr uint32_t REPLACEMENT = 0xFFFD;

// The scalar value at `at`, moving past it; a broken sequence is one
// U+FFFD per byte.
uint32_t next_scalar(std::string_view text, size_t& at) {
  // The position moves before any check, so loops over a text always advance, even on broken
  // bytes. The caller must make sure that `at` is inside the text.
  const auto lead = uint8_t(text[at++]);
  if (lead < 0x80) return lead;
  // The lead byte tells how many bytes follow: 0xE2 gives 2. A stray continuation byte such as
  // 0x82 gives 0 and is refused on the next line.
  const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  if (extra == 0 || at + extra > text.size()) return REPLACEMENT;
  // Keeps the lead's payload bits: the mask is 0x1F, 0x0F or 0x07 for one, two or three following
  // bytes.
  uint32_t value = lead & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    const auto byte = uint8_t(text[at + i]);
    // `at` still stands just behind the lead, so the bytes already looked at are read again on
    // their own: E2 41 42 gives U+FFFD, then A, then B.
    if ((byte & 0xC0) != 0x80) return REPLACEMENT;
    // Each following byte adds six bits: E2 82 AC goes from 0x2 over 0x82 to 0x20AC.
    value = value << 6 | (byte & 0x3F);
  }
  at += extra;
  return value;
}

std::u16string utf16_of(std::string_view text) {
  std::u16string units;
  for (size_t at = 0; at < text.size();) {
    const uint32_t scalar = next_scalar(text, at);
    if (scalar >= 0x10000) {
      // Scalars beyond 16 bits become a surrogate pair. For U+1F600 the remainder is 0xF600, which
      // gives 0xD83D and 0xDE00.
      units += char16_t(0xD800 + ((scalar - 0x10000) >> 10));
      units += char16_t(0xDC00 + ((scalar - 0x10000) & 0x3FF));
    } else {
      units += char16_t(scalar);
    }
  }
  return units;
}

// Takes decoded scalars and not bytes: 0x85 and 0xA0 also occur as bytes inside other characters,
// and trimming by byte would cut those apart.
bool is_white_space(uint32_t scalar) {
  return (scalar >= 0x09 && scalar <= 0x0D) || scalar == 0x20 || scalar == 0x85 || scalar == 0xA0 ||
         scalar == 0x1680 || (scalar >= 0x2000 && scalar <= 0x200A) || scalar == 0x2028 || scalar == 0x2029 ||
         scalar == 0x202F || scalar == 0x205F || scalar == 0x3000;
}

std::string_view trim_start(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    // A copy of the position is tried first, so the character that ends the loop stays in the
    // result.
    size_t next = at;
    if (!is_white_space(next_scalar(text, next))) break;
    at = next;
  }
  return text.substr(at);
}

std::string_view trim_end(std::string_view text) {
  size_t end = 0;
  for (size_t at = 0; at < text.size();) {
    // next_scalar has moved `at` behind the character, so `end` marks the end of the last one that
    // is not white space. " a b  " stops at 4 and keeps " a b"; a text of spaces alone keeps 0 and
    // comes out empty.
    if (!is_white_space(next_scalar(text, at))) end = at;
  }
  return text.substr(0, end);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

size_t digit_run(std::string_view text, size_t at) {
  while (at < text.size() && is_digit(text[at])) ++at;
  // Gives back the starting position when no digit stands there, which callers use to recognise an
  // empty run.
  return at;
}

// Only the text is lowered, so `word` has to be given in lower case.
bool starts_with_word(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    // The cast matters: std::tolower is undefined for the negative values a plain char can have.
    if (std::tolower(uint8_t(text[i])) != word[i]) return false;
  }
  return true;
}

// The length of the longest leading decimal literal: sign, digits with an
// optional fraction (one digit at least), an optional complete exponent; or
// inf, infinity or nan in any case. 0 for none.
size_t float_literal_length(std::string_view text) {
  const size_t sign = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  // The longer word must come before its own beginning, or "infinity" would be measured as three
  // letters.
  for (std::string_view word : {"infinity", "inf", "nan"}) {
    if (starts_with_word(text.substr(sign), word)) return sign + word.size();
  }
  size_t at = digit_run(text, sign);
  size_t digits = at - sign;
  if (at < text.size() && text[at] == '.') {
    const size_t fraction_end = digit_run(text, at + 1);
    // Digits on both sides of the point are counted together, so "5." and ".5" pass and a lone "."
    // does not.
    digits += fraction_end - at - 1;
    at = fraction_end;
  }
  if (digits == 0) return 0;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    size_t exponent = at + 1;
    if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
    const size_t exponent_end = digit_run(text, exponent);
    // The exponent is taken only when it has a digit: "2e+" has length 1, while "-.5e3x" has
    // length 5.
    if (exponent_end > exponent) at = exponent_end;
  }
  return at;
}

// Whether a decimal literal beyond the range of a double is too large
// rather than too small: whether its first significant digit stands before
// the decimal point once the exponent is applied.
bool literal_overflows(std::string_view literal) {
  // Without an exponent this is npos, and the mantissa is then the whole literal. The literal must
  // have passed float_literal_length, since the digits are not checked again.
  const size_t e = literal.find_first_of("eE");
  std::string_view mantissa = literal.substr(0, e);
  if (!mantissa.empty() && (mantissa[0] == '+' || mantissa[0] == '-')) mantissa.remove_prefix(1);
  const size_t point = mantissa.find('.');
  const std::string_view whole = mantissa.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? "" : mantissa.substr(point + 1);
  // Where the first significant digit stands relative to the point: "25" gives 2, "0.004" gives
  // -2.
  int64_t scale = 0;
  if (const size_t first = whole.find_first_not_of('0'); first != std::string_view::npos) {
    scale = int64_t(whole.size() - first);
  } else if (const size_t zeros = fraction.find_first_not_of('0'); zeros != std::string_view::npos) {
    scale = -int64_t(zeros);
  } else {
    return false;
  }
  int64_t exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = literal.substr(e + 1);
    const bool negative = !digits.empty() && digits[0] == '-';
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    // The cap keeps an exponent of many digits from overflowing the integer, and it is far beyond
    // a double's range in either direction.
    for (char c : digits) exponent = std::min<int64_t>(exponent * 10 + (c - '0'), 1'000'000'000);
    if (negative) exponent = -exponent;
  }
  // "1e400" gives 1 + 400 and is too large; "0.001e-400" gives -2 - 400 and is too small.
  return scale + exponent > 0;
}

std::string argument_text(const RuntimeState& state, const Cpu& cpu, const HostCall& call, uint32_t k) {
  // Nil, or an object that has no text, reads as an empty string.
  return string_of_object(state, call_argument(cpu, call, k)).value_or("");
}

std::string formatted_text(const RuntimeState& state, const Cpu& cpu, const HostCall& call) {
  // The values to format start in the place right after the format string itself, hence the 1.
  return format_with_objects(state, cpu, argument_text(state, cpu, call, 0), call.first_register + 1);
}

std::string argument_cstring(const RuntimeState& state, const Cpu& cpu, const HostCall& call) {
  return read_guest_text(state, call_argument(cpu, call, 0));
}

std::string receiver_text(const RuntimeState& state, const HostCall& call) {
  return string_of_object(state, call.receiver).value_or("");
}

// The init methods fill the object they were sent to and answer it, so the address that alloc gave
// out stays the string's address.
uint32_t set_text(RuntimeState& state, uint32_t receiver, std::string text) {
  state.objc.host_objects.insert(receiver, HostString{std::move(text)});
  return receiver;
}

uint32_t empty_string(RuntimeState& state, Cpu&, const HostCall&) { return new_string_object(state, ""); }

uint32_t string_with_string(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  return new_string_object(state, argument_text(state, cpu, call, 0));
}

uint32_t string_with_format(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  return new_string_object(state, formatted_text(state, cpu, call));
}

uint32_t string_with_cstring(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  return new_string_object(state, argument_cstring(state, cpu, call));
}

uint32_t init_with_string(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  return set_text(state, call.receiver, argument_text(state, cpu, call, 0));
}

uint32_t init_with_format(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  return set_text(state, call.receiver, formatted_text(state, cpu, call));
}

uint32_t init_with_cstring(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  return set_text(state, call.receiver, argument_cstring(state, cpu, call));
}

uint32_t length(RuntimeState& state, Cpu&, const HostCall& call) {
  // Counts UTF-16 units and not bytes: a character of two UTF-8 bytes counts 1, one beyond U+FFFF
  // counts 2.
  return uint32_t(utf16_of(receiver_text(state, call)).size());
}

uint32_t character_at_index(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  // The whole text is converted again on each call, so a guest loop over all characters takes
  // quadratic time.
  const std::u16string units = utf16_of(receiver_text(state, call));
  const uint32_t index = call_argument(cpu, call, 0);
  // An index at or past the end answers 0, where Foundation would raise an exception.
  return index < units.size() ? units[index] : 0;
}

uint32_t is_equal_to_string(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const auto other = string_of_object(state, call_argument(cpu, call, 0));
  // The argument must have a text of its own; otherwise two objects without any would compare as
  // equal.
  return other && string_of_object(state, call.receiver) == other;
}

// Made from the text alone, so strings that isEqual: calls equal also have equal hashes.
uint32_t hash(RuntimeState& state, Cpu&, const HostCall& call) { return string_hash(receiver_text(state, call)); }

uint32_t utf8_string(RuntimeState& state, Cpu&, const HostCall& call) { return c_string_of(state, call.receiver); }

uint32_t string_by_appending_string(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  return new_string_object(state, receiver_text(state, call) + argument_text(state, cpu, call, 0));
}

uint32_t int_value(RuntimeState& state, Cpu&, const HostCall& call) {
  return uint32_t(parse_int32(receiver_text(state, call)));
}

uint32_t long_long_value(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const auto value = uint64_t(parse_int64(receiver_text(state, call)));
  // A 64-bit answer has its low word in r0, which is the return value, and its high word in r1,
  // set here by hand. For -1 both are 0xFFFFFFFF.
  cpu.r[1] = uint32_t(value >> 32);
  return uint32_t(value);
}

uint32_t float_value(RuntimeState& state, Cpu&, const HostCall& call) {
  // The answer travels as the float's bit pattern in an integer register, so the bits are copied
  // and not converted.
  return std::bit_cast<uint32_t>(float(parse_float(receiver_text(state, call))));
}

uint32_t double_value(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  // Split over two registers like a 64-bit integer: 1.0 gives 0x3FF00000 in r1 and 0 in r0.
  const auto bits = std::bit_cast<uint64_t>(parse_float(receiver_text(state, call)));
  cpu.r[1] = uint32_t(bits >> 32);
  return uint32_t(bits);
}

constexpr InlineMethodRow NS_STRING_METHODS[] = {
    {"NSString", CLASS_SIDE, "string", empty_string},
    {"NSString", CLASS_SIDE, "stringWithString:", string_with_string},
    {"NSString", CLASS_SIDE, "stringWithFormat:", string_with_format},
    {"NSString", CLASS_SIDE, "stringWithCString:", string_with_cstring},
    {"NSString", CLASS_SIDE, "stringWithUTF8String:", string_with_cstring},
    {"NSString", CLASS_SIDE, "stringWithCString:encoding:", string_with_cstring},
    {"NSString", INSTANCE_SIDE, "initWithString:", init_with_string},
    {"NSString", INSTANCE_SIDE, "initWithFormat:", init_with_format},
    {"NSString", INSTANCE_SIDE, "initWithCString:", init_with_cstring},
    {"NSString", INSTANCE_SIDE, "initWithUTF8String:", init_with_cstring},
    {"NSString", INSTANCE_SIDE, "initWithCString:encoding:", init_with_cstring},
    {"NSString", INSTANCE_SIDE, "copy", host_method_self},
    {"NSString", INSTANCE_SIDE, "description", host_method_self},
    {"NSString", INSTANCE_SIDE, "length", length},
    {"NSString", INSTANCE_SIDE, "characterAtIndex:", character_at_index},
    {"NSString", INSTANCE_SIDE, "isEqual:", is_equal_to_string},
    {"NSString", INSTANCE_SIDE, "isEqualToString:", is_equal_to_string},
    {"NSString", INSTANCE_SIDE, "hash", hash},
    {"NSString", INSTANCE_SIDE, "UTF8String", utf8_string},
    {"NSString", INSTANCE_SIDE, "cString", utf8_string},
    {"NSString", INSTANCE_SIDE, "cStringUsingEncoding:", utf8_string},
    {"NSString", INSTANCE_SIDE, "stringByAppendingString:", string_by_appending_string},
    {"NSString", INSTANCE_SIDE, "intValue", int_value},
    {"NSString", INSTANCE_SIDE, "integerValue", int_value},
    {"NSString", INSTANCE_SIDE, "longLongValue", long_long_value},
    {"NSString", INSTANCE_SIDE, "floatValue", float_value},
    {"NSString", INSTANCE_SIDE, "doubleValue", double_value},
};

}  // namespace

std::span<const InlineMethodRow> ns_string_methods() { return NS_STRING_METHODS; }

uint32_t c_string_of(RuntimeState& state, uint32_t object) {
  // An object without a text gives a pointer to a single zero byte, not a null pointer.
  const std::string text = string_of_object(state, object).value_or("");
  auto& copies = state.objc.utf8_copies;
  // The text is compared as well as the address, because an init method can give the same object a
  // new text. While it is unchanged, repeated calls answer one address and take no further guest
  // memory.
  if (auto found = copies.find(object); found != copies.end() && found->second.text == text) {
    return found->second.address;
  }
  // A changed text gets a fresh copy; the old one stays valid.
  const uint32_t address = guest_malloc(state, uint32_t(text.size()) + 1);
  const GuestMemory& memory = state.core.memory;
  std::memcpy(memory.host(address), text.data(), text.size());
  // The copy above leaves out the terminator, so it is written into the extra byte that was
  // allocated for it.
  memory.write_u8(address + uint32_t(text.size()), 0);
  copies[object] = {address, text};
  return address;
}

uint32_t string_hash(std::string_view text) {
  uint32_t hash = 0;
  // The cast makes bytes from 0x80 up count as 128 to 255 on every host, whether or not char is
  // signed. "ab" gives 97 * 31 + 98 = 3105, and longer texts wrap at 32 bits.
  for (char c : text) hash = hash * 31 + uint8_t(c);
  return hash;
}

int32_t parse_int32(std::string_view text) {
  const std::string_view trimmed = trim_end(trim_start(text));
  // Cuts the text at the first character that is neither a digit nor a minus, so "12abc" is parsed
  // as 12.
  const std::string_view run = trimmed.substr(0, trimmed.find_first_not_of("-0123456789"));
  int32_t value = 0;
  const auto parsed = std::from_chars(run.data(), run.data() + run.size(), value);
  // An empty run, a number beyond 32 bits such as 3000000000, and a minus in the middle as in
  // "3-4", where parsing stops early, all give 0.
  if (parsed.ec != std::errc() || parsed.ptr != run.data() + run.size()) return 0;
  return value;
}

int64_t parse_int64(std::string_view text) {
  std::string_view rest = trim_start(text);
  const bool negative = !rest.empty() && rest[0] == '-';
  // The sign is taken off here because the digits are parsed as an unsigned number.
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) rest.remove_prefix(1);
  const std::string_view run = rest.substr(0, digit_run(rest, 0));
  uint64_t value = 0;
  const auto parsed = std::from_chars(run.data(), run.data() + run.size(), value);
  // Limiting the magnitude to the largest int64_t means the negation below cannot overflow.
  if (run.empty() || parsed.ec != std::errc() || value > uint64_t(std::numeric_limits<int64_t>::max())) return 0;
  return negative ? -int64_t(value) : int64_t(value);
}

double parse_float(std::string_view text) {
  const std::string_view rest = trim_start(text);
  // Measured first, so that from_chars sees only the literal: "3.5abc" is passed on as "3.5".
  std::string_view literal = rest.substr(0, float_literal_length(rest));
  if (literal.empty()) return 0.0;
  // Needed only for the out-of-range case below; otherwise from_chars handles the minus itself.
  const bool negative = literal[0] == '-';
  // from_chars takes no plus sign.
  if (literal[0] == '+') literal.remove_prefix(1);
  double value = 0.0;
  // On a range error from_chars leaves `value` untouched and does not say in which direction it
  // failed, so literal_overflows decides. "-1e400" becomes minus infinity, "1e-400" becomes 0.
  if (std::from_chars(literal.data(), literal.data() + literal.size(), value).ec == std::errc::result_out_of_range) {
    value = literal_overflows(literal) ? std::numeric_limits<double>::infinity() : 0.0;
    if (negative) value = -value;
  }
  return value;
}

}  // namespace zuk::run
