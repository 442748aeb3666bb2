#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuk {

// The texts between separators, empty ones kept: "a,,b" gives "a", "", "b",
// and "" gives one empty text. They view `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator);

// The text without ASCII whitespace (space, \t, \n, \v, \f, \r) at either end.
std::string_view trim(std::string_view text);

// The runs of non-whitespace, as `trim` counts whitespace; none for a blank text.
std::vector<std::string_view> words(std::string_view text);

// Only A-Z change; every other byte, UTF-8 included, stays as it is.
std::string ascii_lower(std::string_view text);

// The same bytes seen as the other type, without a copy.
std::span<const uint8_t> as_bytes(std::string_view text);
std::string_view as_text(std::span<const uint8_t> bytes);

}  // namespace zuk
