#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace zuk {

using Json = nlohmann::ordered_json;

// The text of a report: two-space indent, no final newline, invalid UTF-8
// replaced. Keys keep the order in which they were inserted.
std::string json_text(const Json& value);

// Parses JSON text; the error is the parser's own message.
Result<Json> parse_json(std::string_view text);

}  // namespace zuk
