#include "common/json_writer.h"

#include "platform/files.h"

namespace zuk {

std::string json_text(const Json& value) {
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

Status write_text_file(const std::filesystem::path& path, std::string_view text) {
  return platform::write_whole_file(
      path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

Result<Json> parse_json(std::string_view text) {
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return Error{"invalid JSON"};
  return value;
}

}  // namespace zuk
