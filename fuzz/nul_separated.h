#pragma once

// A fuzz input read as a command line: the pieces between NUL bytes, as
// an argument vector holds them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zuk::fuzz {

inline std::vector<std::string> nul_separated(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> pieces;
  for (size_t at = 0; at <= input.size();) {
    size_t end = input.find('\0', at);
    if (end == std::string_view::npos) end = input.size();
    pieces.emplace_back(input.substr(at, end - at));
    at = end + 1;
  }
  return pieces;
}

}  // namespace zuk::fuzz
