#include "common/json_writer.h"

namespace zuk {

std::string json_text(const Json& value) {
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<Json> parse_json(std::string_view text) {
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return Error{"invalid JSON"};
  return value;
}

}  // namespace zuk
