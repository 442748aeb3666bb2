/*
 * Answers the guest's C string and memory calls: a handler takes its arguments from r0 to r3 and
 * leaves its result in r0, or leaves r0 alone where the call returns its destination. Block calls
 * check their ranges with guest_range_fits and then work on host pointers. Scans and comparisons
 * go byte by byte through guest addresses, which wrap at 32 bits, so their counters are 64-bit and
 * bounded by SPACE. The table at the end pairs each guest name with its handler, and
 * string_functions hands it out.
 */
#include <cstring>
#include <string>
#include <vector>

#include "core/game.h"
#include "system/os_impl.h"

namespace zuk::run {

namespace {

// Scans never run more than once around the address space.
constexpr uint64_t SPACE = uint64_t(1) << 32;

const GuestMemory& memory_of(const RuntimeState& state) { return state.core.memory; }

uint32_t guest_strlen(const GuestMemory& memory, uint32_t s) {
  // The count is 64-bit and stops at 0xFFFFFFFF, so memory without a NUL ends the scan and the
  // result still fits 32 bits.
  uint64_t n = 0;
  while (n + 1 < SPACE && memory.read_u8(s + uint32_t(n)) != 0) ++n;
  return uint32_t(n);
}

// The bytes at src and then written at dst, so that overlapping ranges get
// what a copy through a temporary gives.
void copy_wrapping(const GuestMemory& memory, uint32_t dst, uint32_t src, uint32_t n) {
  // All source bytes are read before the first write; a direct forward copy would reread bytes it
  // had just written when dst lies inside the source.
  std::vector<uint8_t> bytes(n);
  for (uint32_t i = 0; i < n; ++i) bytes[i] = memory.read_u8(src + i);
  for (uint32_t i = 0; i < n; ++i) memory.write_u8(dst + i, bytes[i]);
}

// Folds ASCII letters only: 'A' (65) becomes 'a' (97), and bytes from 0x80 up stay as they are.
uint8_t fold(uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : c; }

// At most `limit` bytes, up to and including the first NUL of either.
template <bool Fold>
uint32_t compare_strings(const GuestMemory& memory, uint32_t a, uint32_t b, uint64_t limit) {
  for (uint64_t i = 0; i < limit && i < SPACE; ++i) {
    uint8_t x = memory.read_u8(a + uint32_t(i));
    uint8_t y = memory.read_u8(b + uint32_t(i));
    if constexpr (Fold) {
      x = fold(x);
      y = fold(y);
    }
    // Bytes compare as unsigned and the sign travels as two's complement: "a" against "b" gives 97
    // - 98, so r0 holds 0xFFFFFFFF.
    if (x != y) return uint32_t(int32_t(x) - int32_t(y));
    if (x == 0) return 0;
  }
  // Reached when the limit runs out without a difference, so a limit of 0 makes any two strings
  // equal.
  return 0;
}

void serve_bzero(RuntimeState& state, Cpu& cpu) {
  if (guest_range_fits(cpu, "bzero", cpu.r[0], cpu.r[1])) std::memset(memory_of(state).host(cpu.r[0]), 0, cpu.r[1]);
  cpu.r[0] = 0;
}

void move_bytes(RuntimeState& state, Cpu& cpu, std::string_view name, uint64_t n) {
  const uint32_t dst = cpu.r[0], src = cpu.r[1];
  // Both ranges are checked before a byte moves, so a refused call changes no memory. r0 still
  // holds the destination, which is the result.
  if (guest_range_fits(cpu, name, dst, n) && guest_range_fits(cpu, name, src, n) && n != 0) {
    std::memmove(memory_of(state).host(dst), memory_of(state).host(src), n);
  }
}

void serve_memcpy(RuntimeState& state, Cpu& cpu) { move_bytes(state, cpu, "memcpy", cpu.r[2]); }
void serve_memmove(RuntimeState& state, Cpu& cpu) { move_bytes(state, cpu, "memmove", cpu.r[2]); }
// The count is in 4-byte characters and is multiplied in 64 bits: 0x40000001 of them make
// 0x100000004 bytes, not a wrapped 4.
void serve_wmemcpy(RuntimeState& state, Cpu& cpu) { move_bytes(state, cpu, "wmemcpy", uint64_t(cpu.r[2]) * 4); }

void serve_memset(RuntimeState& state, Cpu& cpu) {
  if (guest_range_fits(cpu, "memset", cpu.r[0], cpu.r[2])) {
    std::memset(memory_of(state).host(cpu.r[0]), uint8_t(cpu.r[1]), cpu.r[2]);
  }
}

void serve_memcmp(RuntimeState& state, Cpu& cpu) {
  const uint32_t a = cpu.r[0], b = cpu.r[1], n = cpu.r[2];
  uint32_t result = 0;
  // A refused range leaves the result at 0, the same answer as for equal blocks.
  if (guest_range_fits(cpu, "memcmp", a, n) && guest_range_fits(cpu, "memcmp", b, n)) {
    const uint8_t* x = memory_of(state).host(a);
    const uint8_t* y = memory_of(state).host(b);
    for (uint32_t i = 0; i < n; ++i) {
      if (x[i] != y[i]) {
        result = uint32_t(int32_t(x[i]) - int32_t(y[i]));
        break;
      }
    }
  }
  cpu.r[0] = result;
}

void serve_memchr(RuntimeState& state, Cpu& cpu) {
  const uint32_t s = cpu.r[0], n = cpu.r[2];
  uint32_t found = 0;
  if (guest_range_fits(cpu, "memchr", s, n) && n != 0) {
    const uint8_t* host = memory_of(state).host(s);
    if (const void* at = std::memchr(host, uint8_t(cpu.r[1]), n)) {
      // The host pointer is turned back into a guest address through its offset from the block's
      // start.
      found = s + uint32_t(static_cast<const uint8_t*>(at) - host);
    }
  }
  cpu.r[0] = found;
}

void serve_strlen(RuntimeState& state, Cpu& cpu) { cpu.r[0] = guest_strlen(memory_of(state), cpu.r[0]); }

void serve_wcslen(RuntimeState& state, Cpu& cpu) {
  // Counts 4-byte characters; the address space holds SPACE / 4 of them, so 4 * n stays within 32
  // bits.
  uint64_t n = 0;
  while (n + 1 < SPACE / 4 && memory_of(state).read_u32(cpu.r[0] + uint32_t(4 * n)) != 0) ++n;
  cpu.r[0] = uint32_t(n);
}

void serve_strcmp(RuntimeState& state, Cpu& cpu) {
  cpu.r[0] = compare_strings<false>(memory_of(state), cpu.r[0], cpu.r[1], SPACE);
}

void serve_strncmp(RuntimeState& state, Cpu& cpu) {
  cpu.r[0] = compare_strings<false>(memory_of(state), cpu.r[0], cpu.r[1], cpu.r[2]);
}

void serve_strcasecmp(RuntimeState& state, Cpu& cpu) {
  cpu.r[0] = compare_strings<true>(memory_of(state), cpu.r[0], cpu.r[1], SPACE);
}

void serve_strncasecmp(RuntimeState& state, Cpu& cpu) {
  cpu.r[0] = compare_strings<true>(memory_of(state), cpu.r[0], cpu.r[1], cpu.r[2]);
}

void serve_strcpy(RuntimeState& state, Cpu& cpu) {
  const GuestMemory& memory = memory_of(state);
  // The added 1 carries the terminator along.
  copy_wrapping(memory, cpu.r[0], cpu.r[1], guest_strlen(memory, cpu.r[1]) + 1);
}

void serve_strncpy(RuntimeState& state, Cpu& cpu) {
  const GuestMemory& memory = memory_of(state);
  const uint32_t dst = cpu.r[0], src = cpu.r[1], n = cpu.r[2];
  // The whole of n is checked, not just the string's length, because the padding below is written
  // through a host pointer.
  if (!guest_range_fits(cpu, "strncpy", dst, n)) return;
  uint32_t len = 0;
  while (len < n && memory.read_u8(src + len) != 0) ++len;
  // The copy comes before the padding, which could otherwise zero source bytes that overlap the
  // end of dst. With n = 5, "ab" gives two letters and three zeros; a source of n or more letters
  // gets no terminator.
  copy_wrapping(memory, dst, src, len);
  std::memset(memory.host(dst + len), 0, n - len);
}

void serve_strcat(RuntimeState& state, Cpu& cpu) {
  const GuestMemory& memory = memory_of(state);
  // The end and the length are both measured before anything is written, so appending "ab" to
  // itself copies three bytes to offset 2 and gives "abab".
  const uint32_t end = cpu.r[0] + guest_strlen(memory, cpu.r[0]);
  copy_wrapping(memory, end, cpu.r[1], guest_strlen(memory, cpu.r[1]) + 1);
}

// The terminator counts as a position of the string.
void serve_strchr(RuntimeState& state, Cpu& cpu) {
  const uint32_t s = cpu.r[0];
  const auto c = uint8_t(cpu.r[1]);
  uint32_t found = 0;
  for (uint64_t i = 0; i < SPACE; ++i) {
    uint8_t byte = memory_of(state).read_u8(s + uint32_t(i));
    // The match is tested before the terminator, so a search for 0 finds the terminator's address.
    if (byte == c) {
      found = s + uint32_t(i);
      break;
    }
    if (byte == 0) break;
  }
  cpu.r[0] = found;
}

void serve_strrchr(RuntimeState& state, Cpu& cpu) {
  const uint32_t s = cpu.r[0];
  const auto c = uint8_t(cpu.r[1]);
  const uint32_t len = guest_strlen(memory_of(state), s);
  uint32_t found = 0;
  // Runs through the terminator and keeps the latest match, which is the last one in the string.
  for (uint64_t i = 0; i <= len; ++i) {
    if (memory_of(state).read_u8(s + uint32_t(i)) == c) found = s + uint32_t(i);
  }
  cpu.r[0] = found;
}

void serve_strstr(RuntimeState& state, Cpu& cpu) {
  const GuestMemory& memory = memory_of(state);
  const uint32_t h = cpu.r[0], k = cpu.r[1];
  const uint32_t hay = guest_strlen(memory, h), needle = guest_strlen(memory, k);
  uint32_t found = 0;
  if (needle == 0) {
    found = h;
  } else if (needle <= hay) {
    // needle <= hay holds here, so the subtraction cannot go below zero: 5 and 2 give the start
    // positions 0 to 3.
    for (uint32_t p = 0; p <= hay - needle && found == 0; ++p) {
      uint32_t i = 0;
      while (i < needle && memory.read_u8(h + p + i) == memory.read_u8(k + i)) ++i;
      if (i == needle) found = h + p;
    }
  }
  cpu.r[0] = found;
}

// One code point of valid UTF-8 and its length.
std::pair<uint32_t, size_t> decode_utf8(std::string_view text) {
  const auto lead = uint8_t(text[0]);
  // The lead byte alone sets the length; the text must not be empty. E3 80 80 takes three bytes
  // and gives 0x3000.
  size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  // A sequence cut off by the end of the text is shortened, so the loop below stays inside it.
  if (len > text.size()) len = text.size();
  uint32_t cp = len == 1 ? lead : len == 2 ? lead & 0x1F : len == 3 ? lead & 0x0F : lead & 0x07;
  for (size_t i = 1; i < len; ++i) cp = cp << 6 | (uint8_t(text[i]) & 0x3F);
  return {cp, len};
}

bool is_unicode_white_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

void serve_atoi(RuntimeState& state, Cpu& cpu) {
  const std::string text = read_guest_cstring(state, cpu.r[0]);
  // A view into `text`, which must therefore live until the digits are read.
  std::string_view rest = text;
  while (!rest.empty()) {
    auto [cp, len] = decode_utf8(rest);
    if (!is_unicode_white_space(cp)) break;
    rest.remove_prefix(len);
  }
  bool negative = false;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  uint32_t value = 0;
  while (!rest.empty() && rest[0] >= '0' && rest[0] <= '9') {
    // Unsigned arithmetic wraps on long numbers: "4294967297" gives 1. Text without digits leaves
    // 0.
    value = value * 10 + uint32_t(rest[0] - '0');
    rest.remove_prefix(1);
  }
  cpu.r[0] = negative ? 0u - value : value;
}

void serve_tolower(RuntimeState&, Cpu& cpu) {
  // Values outside the letter range pass through unchanged, 0xFFFFFFFF for end of file among them.
  if (cpu.r[0] >= 'A' && cpu.r[0] <= 'Z') cpu.r[0] += 32;
}

void serve_toupper(RuntimeState&, Cpu& cpu) {
  if (cpu.r[0] >= 'a' && cpu.r[0] <= 'z') cpu.r[0] -= 32;
}

void serve_btowc(RuntimeState&, Cpu& cpu) {
  if (cpu.r[0] != 0xFFFFFFFF) cpu.r[0] &= 0xFF;
}

void serve_wctob(RuntimeState&, Cpu& cpu) {
  if (cpu.r[0] >= 256) cpu.r[0] = 0xFFFFFFFF;
}

constexpr OsFunctionRow STRING_FUNCTIONS[] = {
    {"bzero", serve_bzero},
    {"memcpy", serve_memcpy},
    {"memmove", serve_memmove},
    {"wmemcpy", serve_wmemcpy},
    {"memset", serve_memset},
    {"memcmp", serve_memcmp},
    {"memchr", serve_memchr},
    {"strlen", serve_strlen},
    {"wcslen", serve_wcslen},
    {"strcmp", serve_strcmp},
    {"strncmp", serve_strncmp},
    {"strcasecmp", serve_strcasecmp},
    {"strncasecmp", serve_strncasecmp},
    {"strcpy", serve_strcpy},
    {"strncpy", serve_strncpy},
    {"strcat", serve_strcat},
    {"strchr", serve_strchr},
    {"strrchr", serve_strrchr},
    {"strstr", serve_strstr},
    {"atoi", serve_atoi},
    {"__tolower", serve_tolower},
    {"__toupper", serve_toupper},
    {"btowc", serve_btowc},
    {"wctob", serve_wctob},
};

}  // namespace

std::span<const OsFunctionRow> string_functions() { return STRING_FUNCTIONS; }

}  // namespace zuk::run
