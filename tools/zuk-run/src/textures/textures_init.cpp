// The texture state that start-up builds from the build folder.

#include <cstdio>
#include <set>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "common/hex_parse.h"
#include "common/text.h"
#include "common/text_ops.h"
#include "platform/files.h"
#include "platform/process.h"
#include "textures/textures.h"

namespace zuk::run {

namespace {

// A name "<16 hex digits>...png" in any case; byte 16 must start a
// character so that the digits are the first 16 characters. A "part.png"
// is an upscaler's output not yet finished: an earlier version wrote it
// here, and a run stopped part-way left it.
std::optional<TextureHash> replacement_hash(std::string_view name) {
  const std::string lower = ascii_lower(name);
  if (!lower.ends_with(".png") || lower.ends_with(".part.png") || name.size() <= 16) return std::nullopt;
  if ((uint8_t(name[16]) & 0xC0) == 0x80) return std::nullopt;
  return parse_hex_digits_u64(name.substr(0, 16));
}

std::unordered_map<TextureHash, std::filesystem::path> list_replacements(const std::filesystem::path& load) {
  std::unordered_map<TextureHash, std::filesystem::path> replacements;
  // A folder that can't be listed holds no replacements.
  auto names = platform::list_folder(load);
  if (!names) return replacements;
  for (const std::string& raw : *names) {
    const std::string name = utf8_lossy(raw);
    if (auto hash = replacement_hash(name)) replacements[*hash] = load / raw;
  }
  return replacements;
}

// The hashes ZUK_UPSCALE_ONLY lists, comma-separated; nothing when the
// variable is absent or not valid text, so that every kind stays.
std::optional<std::set<TextureHash>> upscale_only_setting() {
  auto raw = platform::environment_value("ZUK_UPSCALE_ONLY");
  if (!raw || utf8_lossy(*raw) != *raw) return std::nullopt;
  std::set<TextureHash> only;
  for (std::string_view piece : split(*raw, ',')) {
    if (auto hash = parse_hex_digits_u64(trim(piece))) only.insert(*hash);
  }
  return only;
}

}  // namespace

TextureStateCell& texture_state_cell() {
  static TextureStateCell* const cell = new TextureStateCell;
  return *cell;
}

TextureFacts& texture_facts() {
  static TextureFacts* const facts = new TextureFacts{
      .kind_table = KIND_TABLE,
      .known_hashes = {0x93334f7e46ba0015ull, 0x6bc6fcb755bc6a7cull, 0x754013118359aef2ull, 0xbaadcbdd273bc18bull,
                       0x2f40e92f67708114ull, 0xb40274ca1995eda3ull},
  };
  return *facts;
}

void init_textures(const std::filesystem::path& build, bool dump, bool upscale) {
  const std::filesystem::path textures = build / "textures";
  const std::filesystem::path load = textures / "load";
  TextureState made;
  made.replacements = list_replacements(load);
  if (dump) {
    made.dump_dir = textures / "dump";
    // A folder that can't be made only means that the dumps fail later.
    (void)platform::create_folders(*made.dump_dir);
    fmt::print("textures: saving 2D images to {}\n", made.dump_dir->string());
  }
  if (!made.replacements.empty()) {
    fmt::print("textures: {} replacements in {}\n", made.replacements.size(), load.string());
  }
  if (upscale) made.kinds = parse_kind_table(texture_facts().kind_table);
  if (auto only = upscale_only_setting()) {
    std::erase_if(made.kinds, [&](const auto& entry) { return !only->contains(entry.first); });
  }
  if (!made.kinds.empty()) {
    fmt::print("textures: the port enlarges {} 2D images itself (--upscale=off: as the game drew them)\n",
               made.kinds.size());
  }
  std::fflush(stdout);
  TextureStateCell& cell = texture_state_cell();
  std::lock_guard lock(cell.mutex);
  cell.state = std::move(made);
}

}  // namespace zuk::run
