#pragma once

// What the image's data says about its code: Objective-C methods, C++
// virtual tables and classes, words that point into __text, and the blobs of
// unnamed code behind "_g_s3e_code" symbols. Each is one source of function
// starts for the functions command and one of its reports.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "functions/code.h"
#include "common/json_writer.h"
#include "macho.h"

namespace zuk {

struct ObjcMethodRecord {
  // "-[Class selector]" or "+[Class selector]".
  std::string name;
  // Thumb bit clear.
  uint32_t imp = 0;
  bool thumb = false;

  bool operator==(const ObjcMethodRecord&) const = default;
};

struct ObjcMethods {
  // Sorted by `imp`, reading order kept among equal ones.
  std::vector<ObjcMethodRecord> methods;
  // Class pointers that could be read.
  uint32_t class_count = 0;
};

ObjcMethods collect_objc_methods(const MachoImage& image);

struct VtableGroup {
  // As stored: bit 0 and zero words included.
  std::vector<uint32_t> slots;
  int32_t offset_to_top = 0;
  uint32_t slots_at = 0;

  bool operator==(const VtableGroup&) const = default;
};

struct VtableRecord {
  std::string class_name;
  std::vector<VtableGroup> groups;
  uint32_t addr = 0;
};

std::vector<VtableRecord> collect_vtables(const MachoImage& image);

// Which typeinfo record describes a class: one without bases, one with a
// single base, one with several or virtual bases.
enum class ClassKind : uint8_t { Root, Single, Multiple };

// "root", "single" or "multiple" as classes.json writes it.
std::string_view class_kind_text(ClassKind kind);

struct ClassRecord {
  std::string name;
  std::vector<std::string> bases;
  std::optional<uint32_t> vtable;
  ClassKind kind = ClassKind::Root;
  uint32_t typeinfo = 0;
};

std::vector<ClassRecord> collect_cxx_classes(const MachoImage& image, const std::vector<VtableRecord>& vtables);
uint32_t count_classes_of_kind(const std::vector<ClassRecord>& classes, ClassKind kind);

// Where a code pointer was found: a vtable slot, a data word, a literal
// word that code loads, an address that code forms pc-relative.
enum class CodePointerSource : uint8_t { Vtable, Data, Literal, Pic };

// "vtable", "data", "literal" or "pic" as code_pointers.json writes it.
std::string_view code_pointer_source_text(CodePointerSource source);

// A word that points into __text.
struct CodePointer {
  CodePointerSource from = CodePointerSource::Data;
  // Where the pointer lies: the slot, the data word, the instruction that
  // forms it; 0 for literal words.
  uint32_t at = 0;
  // Thumb bit clear; always inside __text.
  uint32_t target = 0;
  bool thumb = false;
};

std::vector<CodePointer> find_data_code_pointers(const MachoImage& image);

// Whether an ARM function can begin at `target` inside the one at
// `function_start`: the code before it ends, literal words skipped, and it is
// no case of a branch table. False for a Thumb pointer.
bool arm_code_ends_before(const MachoImage& image, uint32_t function_start, uint32_t target, bool thumb);
// As above for an address loaded from a literal pool: also no label that a
// branch of the function reaches, and the code before returns.
bool arm_literal_target_starts_function(const MachoImage& image, uint32_t function_start, uint32_t function_end,
                                        uint32_t target, bool thumb);

// The literal and pc-relative pointers of one pass's scans, ranges in order.
void append_scan_code_pointers(const MachoImage& image, const std::vector<BranchScan>& scans,
                               std::vector<CodePointer>& pointers);

struct CodeStart {
  uint32_t address = 0;
  bool thumb = false;
};

// What one discovery pass knows when it weighs the code pointers.
struct PassFacts {
  const FunctionMap& map;
  const std::vector<ScanRange>& ranges;
  // Case targets of the pass's switches and targets of its pc-relative
  // pointers, both sorted.
  const std::vector<uint32_t>& case_targets;
  const std::vector<uint32_t>& pic_targets;
};

// The pointers that the pass takes as new function starts, in list order.
std::vector<CodeStart> code_pointer_starts(const MachoImage& image, const std::vector<CodePointer>& pointers,
                                           const PassFacts& facts);

// What a code pointer hits in the final map: a start in the pointer's mode
// or the other, a switch case, the middle of a function in either mode, or
// no function.
enum class CodePointerHit : uint8_t {
  StartSameMode,
  StartOtherMode,
  SwitchCase,
  MidFunctionSameMode,
  MidFunctionOtherMode,
  Outside
};

// "start, same mode", "switch case", ... as code_pointers.json writes it.
std::string_view code_pointer_hit_text(CodePointerHit hit);

struct CodePointerRecord {
  CodePointerSource from = CodePointerSource::Data;
  CodePointerHit hit = CodePointerHit::Outside;
  uint32_t at = 0;
  uint32_t target = 0;
  // The start of the function that holds the target, 0 when none does.
  uint32_t function = 0;
  bool thumb = false;
};

// Every pointer with what it hits in the final map; `case_targets` sorted.
std::vector<CodePointerRecord> classify_code_pointers(const std::vector<CodePointer>& pointers,
                                                      const FunctionMap& map,
                                                      const std::vector<ScanRange>& ranges,
                                                      const std::vector<uint32_t>& case_targets);
// Literal words that do not hit a start are counted but not written.
bool code_pointer_is_written(const CodePointerRecord& record);

struct S3eSymbol {
  uint32_t addr = 0;
  bool thumb = false;
  std::string name;
};

// The code symbols named exactly "_g_s3e_code", in symbol order.
std::vector<S3eSymbol> collect_s3e_symbols(const std::vector<ImageSymbol>& code_symbols);

// Addresses at or above `limit` and below `end` are data, not code.
struct ExcludedRange {
  uint32_t limit = 0;
  uint32_t end = 0;
};

// Whether Thumb code may begin at `t`: the code before it ends, perhaps
// before a literal pool, or it begins with a push.
bool plausible_thumb_start(const MachoImage& image, uint32_t t);

// The instruction-pattern scan over each blob, before the veneer scans.
void scan_s3e_blob_starts(const MachoImage& image, const std::vector<S3eSymbol>& symbols, FunctionMap& map);

// The pointer sweeps and offset tables over each blob, after the veneer
// scans; one excluded range per symbol.
std::vector<ExcludedRange> scan_s3e_blob_pointers(const MachoImage& image, const std::vector<S3eSymbol>& symbols,
                                                  FunctionMap& map);

Json objc_methods_json(const std::vector<ObjcMethodRecord>& methods);
Json vtables_json(const std::vector<VtableRecord>& vtables);
Json classes_json(const std::vector<ClassRecord>& classes);
Json code_pointers_json(const std::vector<CodePointerRecord>& records);

}  // namespace zuk
