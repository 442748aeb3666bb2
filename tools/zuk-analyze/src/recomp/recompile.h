#pragma once

// The recompile command: reading back what `functions` wrote for the game and
// each library, translating every mapped function, the printed totals, and
// the generated C files and reports under recomp/.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_writer.h"
#include "common/result.h"
#include "macho.h"
#include "recomp/recomp.h"

namespace zuk {

// What the command reads for one image.
struct RecompInput {
  MachoImage image;
  // One entry per element of functions.json, in file order.
  std::vector<FunctionListEntry> functions;
  // Entry address to the element's "subsystem" text.
  std::map<uint32_t, std::string> families;
  // Table-dispatching branch address to its case targets.
  std::map<uint32_t, std::vector<uint32_t>> switch_tables;
  // Branch address to table address, for "thumb_mov_pc" switches.
  std::map<uint32_t, uint32_t> thumb_mov_pc;
  std::map<uint32_t, uint32_t> stub_imports;
  // Entry address to Thumb flag, for every element of the function list.
  std::map<uint32_t, bool> function_starts;
  uint32_t text_segment_end = 0;
};

// A u32 from a report value: 0 unless it is a text that reads as hex after
// every leading "0x" is removed.
uint32_t json_hex_u32(const Json& value);

// The parsed report `name` of an analyser folder. The error names the file.
Result<Json> read_report_json(const std::filesystem::path& folder, std::string_view name);

// The input of one image from its parsed functions.json and switches.json.
Result<RecompInput> recomp_input_from_reports(MachoImage image, const Json& functions, const Json& switches);

Result<RecompInput> load_recomp_input(const std::filesystem::path& image_path, const std::filesystem::path& folder,
                                      std::optional<uint32_t> base);

// translate_function over the image's function list; a function whose
// range does not lie in the file-backed __text fails without being read.
ImageTranslation translate_recomp_input(const RecompInput& input);

// Whether a translated game function goes into the generated C: always in
// mode "all"; in any other mode only when it calls nothing but imports.
bool keep_in_mode(std::string_view mode, const std::map<uint32_t, std::set<uint32_t>>& callees, uint32_t address,
                  std::string_view text);

// The pieces of a reason between runs of white space, joined by one blank.
std::string normalize_reason(std::string_view reason);

// The game's totals line and the table of first reasons.
std::string game_totals_text(const RecompInput& game, const ImageTranslation& translation);

// The one line of a library; `name` is its image's file name.
std::string library_totals_text(std::string_view name, const RecompInput& library,
                                const ImageTranslation& translation);

// One element of recomp/images.json.
struct ImageEntry {
  std::optional<uint32_t> base;
  std::string dir;
  std::string path;
};

// Everything the files under recomp/ are made of.
struct RecompOutputs {
  std::string mode;
  // Entry address to the C text of every function that goes into the code files.
  std::map<uint32_t, std::string> code;
  // Every function of every image: entry address to Thumb flag.
  std::map<uint32_t, bool> declared;
  // Ascending.
  std::vector<uint32_t> kept_game;
  // Libraries in command-line order, each ascending.
  std::vector<uint32_t> library_addresses;
  std::map<uint32_t, bool> game_starts;
  std::map<uint32_t, std::string> game_failures;
  // The game first, then the libraries.
  std::vector<ImageEntry> images;
};

inline constexpr size_t FUNCTIONS_PER_CODE_FILE = 400;

// rc_funcs_000.c, rc_funcs_001.c, ...: the index in decimal, at least three digits.
std::string code_file_name(size_t index);

size_t code_file_count(const RecompOutputs& outputs);

// Code file `index`: its 400 functions of the code map, ascending.
std::string code_file_text(const RecompOutputs& outputs, size_t index);

// rc_table.c: declarations, rc_miss stubs in mode "all", the table and its length.
std::string table_file_text(const RecompOutputs& outputs);

// The declared functions without C text, ascending.
std::vector<uint32_t> untranslated_addresses(const RecompOutputs& outputs);

std::string write_address_list_json(std::span<const uint32_t> addresses);
std::string write_failed_json(const std::map<uint32_t, std::string>& failures);
std::string write_images_json(std::span<const ImageEntry> images);

// Creates the folder, deletes the .c files of an earlier run and writes every
// file; the error is the system's text for the first operation that failed.
Status write_recomp_outputs(const std::filesystem::path& recomp_dir, const RecompOutputs& outputs);

// The whole command; its summary goes to `out`.
Status run_recompile_command(const std::filesystem::path& game_path, const std::filesystem::path& out_dir,
                             const std::string& mode, const std::vector<std::string>& library_folders,
                             std::string& out);

}  // namespace zuk
