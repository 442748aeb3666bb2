#pragma once

// A line built without allocation or locks, for signal handlers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zuk::run {

class SignalText {
 public:
  // What does not fit is dropped.
  SignalText& add(std::string_view text) noexcept {
    for (char ch : text) {
      if (length_ == bytes_.size()) break;
      bytes_[length_++] = ch;
    }
    return *this;
  }

  // "0x" and lower-case digits without leading zeros.
  SignalText& add_hex(uint64_t value) noexcept {
    char digits[16];
    size_t count = 0;
    do {
      digits[count++] = "0123456789abcdef"[value & 0xF];
      value >>= 4;
    } while (value != 0);
    add("0x");
    while (count > 0) add(std::string_view(&digits[--count], 1));
    return *this;
  }

  std::string_view view() const noexcept { return std::string_view(bytes_.data(), length_); }

 private:
  std::array<char, 512> bytes_{};
  size_t length_ = 0;
};

}  // namespace zuk::run
