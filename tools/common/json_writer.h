#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace zuk {

using Json = nlohmann::ordered_json;

// The text of a report: two-space indent, no final newline, invalid UTF-8
// replaced. Keys keep the order in which they were inserted.
std::string json_text(const Json& value);

// Writes `text` as the whole content of the file, replacing an older one. The
// error is the system's text for the failed write.
Status write_text_file(const std::filesystem::path& path, std::string_view text);

// Parses JSON text; the error is the parser's own message.
Result<Json> parse_json(std::string_view text);

}  // namespace zuk
