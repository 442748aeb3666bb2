/*
 * Rewrites recomp/images.json in place so that paths inside the game folder become relative to it,
 * with forward slashes. Paths outside the folder, values that aren't strings and entries that
 * aren't objects stay as they are.
 */
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/json_writer.h"
#include "common/text.h"
#include "common/text_file.h"
#include "common/text_ops.h"
#include "main_setup.h"
#include "platform/files.h"

namespace zuk {

namespace {

// The value relative to the game folder, or nothing when it lies outside.
std::optional<std::string> relative_to_game(const std::filesystem::path& game_folder, const std::string& value) {
  // An absolute value replaces the folder in this join; a relative one is appended to it.
  std::filesystem::path joined = game_folder / value;
  auto resolved = platform::canonical_path(joined);
  const std::filesystem::path& full = resolved ? *resolved : joined;

  auto part = full.begin();
  // Comparing whole components keeps /a/game2 from passing as part of /a/game. The folder must
  // already be canonical, as prepare_main makes it. With /a/game, the value /a/game/lib/x becomes
  // lib/x, and the folder itself becomes an empty string.
  for (const std::filesystem::path& component : game_folder) {
    if (part == full.end() || *part != component) return std::nullopt;
    ++part;
  }
  std::string rest;
  for (; part != full.end(); ++part) {
    if (!rest.empty()) rest += '/';
    rest += part->string();
  }
  std::string text = utf8_lossy(rest);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

}  // namespace

Status fix_images_json(const std::filesystem::path& game_folder) {
  const std::filesystem::path file = game_folder / "recomp" / "images.json";
  auto bytes = platform::read_whole_file(file);
  if (!bytes) return Error{fmt::format("{}: {}", file.string(), bytes.error().message)};
  auto parsed = parse_json(as_text(*bytes));
  if (!parsed) return std::move(parsed).error();
  // The sorting kind of document: members come back in name order.
  nlohmann::json document = *parsed;
  if (!document.is_array()) return Error{"images.json: not a list"};

  for (nlohmann::json& entry : document) {
    if (!entry.is_object()) continue;
    for (const char* member : {"path", "dir"}) {
      auto found = entry.find(member);
      if (found == entry.end() || !found->is_string()) continue;
      if (auto relative = relative_to_game(game_folder, found->get<std::string>())) *found = *relative;
    }
  }
  return write_text_file(file, json_text(Json(document)));
}

}  // namespace zuk
