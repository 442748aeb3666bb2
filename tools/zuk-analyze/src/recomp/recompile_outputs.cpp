// What the recompile command leaves under recomp/: the code files, the
// address table and the reports.

#include <cerrno>

#include <fmt/format.h>

#include "common/hex.h"
#include "common/text_file.h"
#include "platform/files.h"
#include "recomp/recompile.h"

namespace zuk {
namespace {

constexpr std::string_view HEADER =
    "/* GENERATED from the user's own .ipa (and libraries). Do not commit or share. */\n"
    "#include \"rc_cpu.h\"\n";
// The count ties the header to its exact length: an edit that changes it fails to compile until
// the number is changed too. Each escape such as \n counts as one byte.
static_assert(HEADER.size() == 102);

// The Windows compiler's warnings for unused labels and locals.
constexpr std::string_view CODE_PRAGMA = "#pragma warning(disable: 4102 4189 4101)\n";

// Declares every function, not just those of one file, because a body in one code file may call a
// function defined in another.
std::string declarations_text(const std::map<uint32_t, bool>& declared) {
  std::string text;
  for (const auto& [addr, thumb] : declared) text += fmt::format("void {}(Cpu *c);\n", function_name(addr));
  return text;
}

Status create_recomp_folder(const std::filesystem::path& folder) {
  if (auto status = platform::create_folders(folder); !status) return status;
  // A path that still isn't a folder after the create call is reported with the system's text for
  // ENOTDIR.
  if (!platform::is_folder(folder)) return Error{platform::system_error_text(ENOTDIR)};
  return {};
}

// Code files of a larger earlier run must not be compiled into this one.
Status delete_old_code_files(const std::filesystem::path& folder) {
  // Everything with the extension .c goes, rc_table.c included, while the JSON reports stay until
  // they are overwritten. If an earlier run made five code files and this one makes three, numbers
  // 003 and 004 would otherwise remain and be compiled as well.
  auto names = platform::list_folder(folder);
  if (!names) return names.error();
  for (const std::string& name : *names) {
    if (std::filesystem::path(name).extension() != ".c") continue;
    // A file that cannot be deleted is overwritten below or left alone.
    (void)platform::remove_file(folder / name);
  }
  return {};
}

}  // namespace

// Index 7 gives rc_funcs_007.c. The zero padding makes sorting by name match sorting by index up
// to 999.
std::string code_file_name(size_t index) { return fmt::format("rc_funcs_{:03}.c", index); }

// Rounds up so that a partly filled last file counts. With 100 functions per file, 250 functions
// give (250 + 99) / 100 = 3 files, and no functions give none.
size_t code_file_count(const RecompOutputs& outputs) {
  return (outputs.code.size() + FUNCTIONS_PER_CODE_FILE - 1) / FUNCTIONS_PER_CODE_FILE;
}

std::string code_file_text(const RecompOutputs& outputs, size_t index) {
  std::string text(HEADER);
  text += CODE_PRAGMA;
  text += declarations_text(outputs.declared);
  // Clamping keeps std::next from walking past the end: an index beyond the last file yields the
  // header and declarations with no bodies.
  size_t first = std::min(index * FUNCTIONS_PER_CODE_FILE, outputs.code.size());
  size_t last = std::min(first + FUNCTIONS_PER_CODE_FILE, outputs.code.size());
  auto it = std::next(outputs.code.begin(), ptrdiff_t(first));
  for (size_t i = first; i < last; ++i, ++it) text += it->second;
  return text;
}

std::vector<uint32_t> untranslated_addresses(const RecompOutputs& outputs) {
  std::vector<uint32_t> addresses;
  for (const auto& [addr, thumb] : outputs.declared) {
    if (!outputs.code.contains(addr)) addresses.push_back(addr);
  }
  return addresses;
}

std::string table_file_text(const RecompOutputs& outputs) {
  std::string text(HEADER);
  text += "typedef struct RcEntry { uint32_t addr; RcFn fn; } RcEntry;\n";
  text += declarations_text(outputs.declared);
  // In this mode each declared function without code gets a body that passes its own address to
  // rc_miss, so calls to it still link. Other modes leave such functions declared but not defined
  // here.
  if (outputs.mode == "all") {
    for (uint32_t addr : untranslated_addresses(outputs)) {
      // Doubled braces are fmt's escape for single ones, so address 0x1234 yields a body of {
      // rc_miss(c, 0x1234u); }.
      text += fmt::format("void {}(Cpu *c) {{ rc_miss(c, 0x{:x}u); }}\n", function_name(addr), addr);
    }
  }
  text += "const RcEntry rc_table[] = {\n";
  // Rows come from the translated code alone. With 0x1000 and 0x2000 declared but only 0x1000
  // translated, the table has one row and rc_table_len is 1, even when 0x2000 has a stub above.
  for (const auto& [addr, code] : outputs.code) text += fmt::format("  {{0x{:x}u, {}}},\n", addr, function_name(addr));
  // C has no empty arrays; the placeholder row is not counted.
  if (outputs.code.empty()) text += "  {0, 0},\n";
  text += fmt::format("}};\nconst uint32_t rc_table_len = {};\n", outputs.code.size());
  return text;
}

std::string write_address_list_json(std::span<const uint32_t> addresses) {
  Json list = Json::array();
  for (uint32_t addr : addresses) list.push_back(hex_addr(addr));
  return json_text(list);
}

std::string write_failed_json(const std::map<uint32_t, std::string>& failures) {
  // Members in the byte order of their names, not in address order.
  std::map<std::string, std::string> by_text;
  for (const auto& [addr, reason] : failures) by_text.emplace(hex_addr(addr), reason);
  Json object = Json::object();
  for (auto& [name, reason] : by_text) object[name] = reason;
  return json_text(object);
}

std::string write_images_json(std::span<const ImageEntry> images) {
  Json list = Json::array();
  for (const ImageEntry& image : images) {
    Json element = Json::object();
    // An image without a base keeps the member, with null as its value.
    element["base"] = image.base ? Json(hex_addr(*image.base)) : Json(nullptr);
    element["dir"] = image.dir;
    element["path"] = image.path;
    list.push_back(std::move(element));
  }
  return json_text(list);
}

// Old code files are deleted before new ones are written, since both use the same names. The first
// failure returns at once and leaves the files written so far in place.
Status write_recomp_outputs(const std::filesystem::path& recomp_dir, const RecompOutputs& outputs) {
  if (auto status = create_recomp_folder(recomp_dir); !status) return status;
  if (auto status = delete_old_code_files(recomp_dir); !status) return status;
  for (size_t k = 0; k < code_file_count(outputs); ++k) {
    if (auto status = write_text_file(recomp_dir / code_file_name(k), code_file_text(outputs, k)); !status) {
      return status;
    }
  }
  std::vector<uint32_t> thumb;
  for (uint32_t addr : outputs.kept_game) {
    auto start = outputs.game_starts.find(addr);
    // An address is listed here when its game_starts flag is true. One that game_starts doesn't
    // know is left out of this list but still appears in translated.json.
    if (start != outputs.game_starts.end() && start->second) thumb.push_back(addr);
  }
  const std::pair<std::string_view, std::string> files[] = {
      {"rc_table.c", table_file_text(outputs)},
      {"translated.json", write_address_list_json(outputs.kept_game)},
      {"translated_libs.json", write_address_list_json(outputs.library_addresses)},
      {"translated_thumb.json", write_address_list_json(thumb)},
      {"failed.json", write_failed_json(outputs.game_failures)},
      {"images.json", write_images_json(outputs.images)},
  };
  for (const auto& [name, text] : files) {
    if (auto status = write_text_file(recomp_dir / name, text); !status) return status;
  }
  return {};
}

}  // namespace zuk
