// The recompile command: reads the reports of `functions` back, translates
// the game and the libraries, prints the totals and hands the combined
// result to the output writers.

#include <algorithm>

#include <fmt/format.h>

#include "common/hex.h"
#include "common/hex_parse.h"
#include "common/text.h"
#include "common/text_file.h"
#include "common/text_ops.h"
#include "ipa.h"
#include "platform/files.h"
#include "recomp/recompile.h"

namespace zuk {
namespace {

// The cut is made after sorting by bytes, so the reasons dropped are those with the fewest bytes.
// The totals line above the table still counts their functions.
constexpr size_t MAX_REASON_ROWS = 25;

// Families that the game's totals leave out; their functions are still written.
constexpr std::string_view UNCOUNTED_FAMILIES[] = {"drop:objc", "lib:openssl"};

// Returns a reference into `element`, or to one shared null value when the element is no object or
// lacks the key. Callers can therefore test the type of the result at once, but must not keep it
// longer than the parsed report.
const Json& member(const Json& element, const char* key) {
  static const Json absent;
  if (!element.is_object()) return absent;
  auto it = element.find(key);
  return it == element.end() ? absent : *it;
}

// The low 32 bits of a non-negative integer; 0 for anything else.
uint32_t json_size_u32(const Json& value) {
  // The cast keeps the low half of a larger number: 0x100000010 becomes 0x10.
  if (value.is_number_unsigned()) return uint32_t(value.get<uint64_t>());
  if (value.is_number_integer() && value.get<int64_t>() >= 0) return uint32_t(value.get<int64_t>());
  return 0;
}

// The length of the Unicode white-space character at the start of `text`, or 0.
size_t white_space_length(std::string_view text) {
  // An index past the end reads as 0, so the tests below can look at later bytes without comparing
  // lengths.
  auto byte = [&](size_t i) { return i < text.size() ? uint8_t(text[i]) : uint8_t(0); };
  uint8_t b0 = byte(0);
  if (b0 == ' ' || (b0 >= '\t' && b0 <= '\r')) return 1;
  // U+0085 (next line) and U+00A0 (no-break space), in their UTF-8 form.
  if (b0 == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
  if (b0 == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;
  if (b0 == 0xE2 && byte(1) == 0x80) {
    uint8_t b2 = byte(2);
    // The last byte 0x8A is U+200A, the end of the run of typographic spaces; U+200B, the
    // zero-width space, is not counted. The other three are the line separator, the paragraph
    // separator and the narrow no-break space.
    if (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) return 3;
  }
  if (b0 == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;
  if (b0 == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;
  return 0;
}

// A total of 0 is divided as 1, so an image without code bytes shows zero per cent instead of the
// result of 0/0.
std::string percent_text(uint64_t part, uint64_t total) {
  return fixed(double(part) * 100.0 / double(std::max<uint64_t>(total, 1)), 1);
}

std::string path_file_name(const std::string& path) {
  return utf8_lossy(std::filesystem::path(path).filename().string());
}

// The lossy conversion changes a text only where it is not valid UTF-8, so any difference means
// that the path could not be written to images.json unaltered.
Status check_utf8_path(const std::string& path) {
  if (utf8_lossy(path) != path) return Error{"path contains invalid UTF-8 characters"};
  return {};
}

TranslatorContext context_for(const RecompInput& input) {
  // The values are matched to the fields by position. The stub imports and the "thumb_mov_pc"
  // tables have the same map type here, so mixing them up need not stop the build.
  return TranslatorContext{input.image,         input.function_starts, input.stub_imports,
                           input.switch_tables, input.thumb_mov_pc,    input.text_segment_end};
}

bool inside_text(const MachoImage& image, const FunctionListEntry& function) {
  // An empty range holds no bytes to check, so it passes whatever its address is and goes on to
  // the translator.
  if (function.size == 0) return true;
  // The sum needs 64 bits: 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and pass the upper
  // bound.
  uint64_t end = uint64_t(function.addr) + function.size;
  if (function.addr < image.text_addr || end > uint64_t(image.text_addr) + image.text_size) return false;
  // Lying between the section's addresses is not enough; the image must also be able to supply all
  // the bytes.
  return image_bytes_at(image, function.addr, function.size).has_value();
}

}  // namespace

uint32_t json_hex_u32(const Json& value) {
  if (!value.is_string()) return 0;
  return parse_hex_u32(value.get_ref<const std::string&>()).value_or(0);
}

Result<Json> read_report_json(const std::filesystem::path& folder, std::string_view name) {
  std::filesystem::path path = folder / name;
  auto bytes = platform::read_whole_file(path);
  // The usual cause is that the analysis has not been run for this folder, hence the hint in the
  // message.
  if (!bytes) return Error{fmt::format("{}: {} (run `functions` first)", path.string(), bytes.error().message)};
  auto value = parse_json(as_text(*bytes));
  // The reader's message alone would not say which of the reports is broken.
  if (!value) return with_context(path.string(), value.error());
  return value;
}

Result<RecompInput> recomp_input_from_reports(MachoImage image, const Json& functions, const Json& switches) {
  // Only the outermost shape is an error. A missing or mistyped member inside an element turns
  // into 0, false or an empty text, so one odd element does not stop the command.
  if (!functions.is_array()) return Error{"functions.json"};
  if (!switches.is_array()) return Error{"switches.json"};
  RecompInput input;
  input.image = std::move(image);
  for (const Json& element : functions) {
    FunctionListEntry entry;
    entry.addr = json_hex_u32(member(element, "addr"));
    const Json& thumb = member(element, "thumb");
    entry.thumb = thumb.is_boolean() && thumb.get<bool>();
    entry.size = json_size_u32(member(element, "size"));
    const Json& family = member(element, "subsystem");
    // When an address is listed twice, the maps keep the last element's values while `functions`
    // keeps both entries.
    input.families[entry.addr] = family.is_string() ? family.get<std::string>() : std::string();
    input.function_starts[entry.addr] = entry.thumb;
    input.functions.push_back(entry);
  }
  for (const Json& element : switches) {
    uint32_t addr = json_hex_u32(member(element, "addr"));
    std::vector<uint32_t> targets;
    const Json& items = member(element, "targets");
    if (items.is_array()) {
      for (const Json& item : items) targets.push_back(json_hex_u32(item));
    }
    // The entry is made even when there are no targets, so the branch address is present with an
    // empty list.
    input.switch_tables[addr] = std::move(targets);
    const Json& kind = member(element, "kind");
    if (kind.is_string() && kind.get_ref<const std::string&>() == "thumb_mov_pc") {
      input.thumb_mov_pc[addr] = json_hex_u32(member(element, "table"));
    }
  }
  // These two read `input.image` because the parameter was moved from above.
  input.stub_imports = map_stub_imports(input.image);
  input.text_segment_end = text_segment_end(input.image);
  return input;
}

Result<RecompInput> load_recomp_input(const std::filesystem::path& image_path, const std::filesystem::path& folder,
                                      std::optional<uint32_t> base) {
  auto image = load_image(image_path, base);
  if (!image) return image.error();
  auto functions = read_report_json(folder, "functions.json");
  if (!functions) return functions.error();
  auto switches = read_report_json(folder, "switches.json");
  if (!switches) return switches.error();
  return recomp_input_from_reports(std::move(*image), *functions, *switches);
}

ImageTranslation translate_recomp_input(const RecompInput& input) {
  TranslatorContext context = context_for(input);
  ImageTranslation result;
  // One function at a time, so that a later entry with the same address
  // replaces an earlier one whichever way each of them ends.
  for (const FunctionListEntry& function : input.functions) {
    // The erasing is needed because merge() keeps a key that is already there: without it the
    // earlier text would survive, or an address could have both a text and a failure.
    result.texts.erase(function.addr);
    result.callees.erase(function.addr);
    result.failures.erase(function.addr);
    if (!inside_text(input.image, function)) {
      // The end is computed in 64 bits, so a range past the 32-bit limit is printed as it is. An
      // entry at 0x1000 of size 0x20 reads "0x1000..0x1020 lies outside the file-backed __text".
      result.failures[function.addr] = fmt::format("{:#x}..{:#x} lies outside the file-backed __text", function.addr,
                                                   uint64_t(function.addr) + function.size);
      continue;
    }
    // A span over the single entry, so the result holds this function's outcome alone.
    ImageTranslation one = translate_function(context, std::span<const FunctionListEntry>(&function, 1));
    result.texts.merge(one.texts);
    result.callees.merge(one.callees);
    result.failures.merge(one.failures);
  }
  return result;
}

bool keep_in_mode(std::string_view mode, const std::map<uint32_t, std::set<uint32_t>>& callees, uint32_t address,
                  std::string_view text) {
  if (mode == "all") return true;
  auto it = callees.find(address);
  // Recorded callees settle the matter before the text is looked at.
  if (it != callees.end() && !it->second.empty()) return false;
  // A plain substring search: any name that begins with rc_call or rc_trap also excludes the
  // function, even when no callee was recorded for it.
  return text.find("rc_call") == std::string_view::npos && text.find("rc_trap") == std::string_view::npos;
}

std::string normalize_reason(std::string_view reason) {
  std::string out;
  std::string piece;
  size_t i = 0;
  // The loop runs one step past the last byte and treats the end as a blank of length 1, which
  // flushes the last piece. " no  pc" gives "no", then "pc" at the end, so "no pc".
  while (i <= reason.size()) {
    size_t space = i < reason.size() ? white_space_length(reason.substr(i)) : 1;
    if (space == 0) {
      piece += reason[i++];
      continue;
    }
    if (!piece.empty()) {
      if (!out.empty()) out += ' ';
      out += piece;
      piece.clear();
    }
    i += space;
  }
  return out;
}

std::string game_totals_text(const RecompInput& game, const ImageTranslation& translation) {
  uint32_t total = 0, translated = 0;
  uint64_t total_bytes = 0, translated_bytes = 0;
  std::map<std::string, std::pair<uint32_t, uint64_t>> reasons;
  for (const FunctionListEntry& function : game.functions) {
    auto family = game.families.find(function.addr);
    if (family != game.families.end() &&
        std::find(std::begin(UNCOUNTED_FAMILIES), std::end(UNCOUNTED_FAMILIES), family->second) !=
            std::end(UNCOUNTED_FAMILIES)) {
      continue;
    }
    // Counted per list entry, after the uncounted families have been skipped, so those are missing
    // from the percentage's total as well.
    ++total;
    total_bytes += function.size;
    if (auto failure = translation.failures.find(function.addr); failure != translation.failures.end()) {
      // Normalising first puts reasons that differ only in spacing into the same row.
      auto& row = reasons[normalize_reason(failure->second)];
      ++row.first;
      row.second += function.size;
    } else {
      // Whatever has no failure counts as translated, whether or not the mode later keeps it in
      // the generated C.
      ++translated;
      translated_bytes += function.size;
    }
  }
  std::string text = fmt::format("translated {} of {} game functions ({} % of {} code bytes)\n", translated, total,
                                 percent_text(translated_bytes, total_bytes), total_bytes);
  text += "not translated, by first reason (functions, bytes):\n";
  std::vector<std::pair<std::string, std::pair<uint32_t, uint64_t>>> rows(reasons.begin(), reasons.end());
  // The rows start in the map's text order and the sort is stable, so reasons with equal bytes
  // stay alphabetical and the output is the same on every run.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.second.second > b.second.second; });
  if (rows.size() > MAX_REASON_ROWS) rows.resize(MAX_REASON_ROWS);
  for (const auto& [reason, totals] : rows) {
    text += fmt::format("  {:>6} {:>9}  {}\n", totals.first, totals.second, reason);
  }
  return text;
}

std::string library_totals_text(std::string_view name, const RecompInput& library,
                                const ImageTranslation& translation) {
  uint64_t total_bytes = 0, translated_bytes = 0;
  for (const FunctionListEntry& function : library.functions) {
    // Bytes are summed per list entry, while the function count printed below is the number of
    // distinct addresses with a text.
    total_bytes += function.size;
    if (translation.texts.contains(function.addr)) translated_bytes += function.size;
  }
  return fmt::format("library {}: translated {} of {} functions ({} % of {} code bytes)\n", name,
                     translation.texts.size(), library.functions.size(), percent_text(translated_bytes, total_bytes),
                     total_bytes);
}

Status run_recompile_command(const std::filesystem::path& game_path, const std::filesystem::path& out_dir,
                             const std::string& mode, const std::vector<std::string>& library_folders,
                             std::string& out) {
  RecompOutputs outputs;
  outputs.mode = mode;
  {
    // The game's reports lie in the output folder itself. The surrounding block ends the life of
    // its image and reports before the first library is loaded.
    auto game = load_recomp_input(game_path, out_dir, std::nullopt);
    if (!game) return game.error();
    ImageTranslation translation = translate_recomp_input(*game);
    // Must come before the texts are moved out below, and covers all translated functions, not
    // just the kept ones.
    out += game_totals_text(*game, translation);
    for (const auto& [addr, text] : translation.texts) {
      if (keep_in_mode(mode, translation.callees, addr, text)) outputs.kept_game.push_back(addr);
    }
    // If the path cannot be resolved, it is recorded as the user gave it.
    auto canonical = platform::canonical_path(game_path);
    ImageEntry entry{std::nullopt, out_dir.string(), canonical ? canonical->string() : game_path.string()};
    if (auto status = check_utf8_path(entry.path); !status) return status;
    if (auto status = check_utf8_path(entry.dir); !status) return status;
    outputs.images.push_back(std::move(entry));
    // This has to be a copy, since the same map is moved into `game_starts` a few lines down.
    // Libraries add to `declared` only, so `game_starts` stays the game's own.
    outputs.declared = game->function_starts;
    for (uint32_t addr : outputs.kept_game) outputs.code.emplace(addr, std::move(translation.texts[addr]));
    outputs.game_starts = std::move(game->function_starts);
    outputs.game_failures = std::move(translation.failures);
  }

  for (const std::string& folder_text : library_folders) {
    std::filesystem::path folder(folder_text);
    auto info = read_image_info(folder);
    if (!info) return Error{fmt::format("{}: no image.json (run `functions` on the library first)", folder_text)};
    // Uses the path and base recorded in image.json, so the addresses agree with those in the
    // library's reports.
    auto library = load_recomp_input(info->path, folder, info->base);
    if (!library) return library.error();
    ImageTranslation translation = translate_recomp_input(*library);
    out += library_totals_text(path_file_name(info->path), *library, translation);

    for (auto& [addr, text] : translation.texts) {
      // emplace refuses an address that already has C text, from the game or an earlier library.
      // The code map has one entry per address, so a clash ends the command.
      if (!outputs.code.emplace(addr, std::move(text)).second) {
        return Error{fmt::format("{} is in two images", hex_addr(addr))};
      }
      outputs.library_addresses.push_back(addr);
    }
    for (const auto& [addr, thumb] : library->function_starts) outputs.declared.insert_or_assign(addr, thumb);
    // Goes into the library's own folder, and at once: it stays there even if a later library
    // fails.
    if (auto status = write_text_file(folder / "failed.json", write_failed_json(translation.failures)); !status) {
      return status;
    }

    ImageEntry entry{info->base, folder_text, info->path};
    if (auto status = check_utf8_path(entry.path); !status) return status;
    if (auto status = check_utf8_path(entry.dir); !status) return status;
    outputs.images.push_back(std::move(entry));
  }

  std::filesystem::path recomp_dir = out_dir / "recomp";
  // Reached only after every image has been loaded and translated, so an error before this point
  // leaves the files under recomp/ from an earlier run as they were.
  if (auto status = write_recomp_outputs(recomp_dir, outputs); !status) return status;
  out += fmt::format("wrote {} game + {} library functions ({}) to {}\n", outputs.kept_game.size(),
                     outputs.library_addresses.size(), mode, recomp_dir.string());
  return {};
}

}  // namespace zuk
