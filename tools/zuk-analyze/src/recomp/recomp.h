#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "macho.h"

namespace zuk {

// What the translator knows about one image; read-only while it translates.
struct TranslatorContext {
  const MachoImage& image;
  // Every mapped function of the image: entry address to Thumb flag.
  std::map<uint32_t, bool> function_starts;
  // Import stub address to its index among the image's "stub" import rows.
  std::map<uint32_t, uint32_t> stub_imports;
  // Table-dispatching branch address to its case targets, in case order.
  std::map<uint32_t, std::vector<uint32_t>> switch_tables;
  // Thumb `mov pc` branch address to its table address.
  std::map<uint32_t, uint32_t> thumb_mov_pc;
  uint32_t text_segment_end = 0;
};

// One function to translate: [addr, addr + size), entry with bit 0 clear.
struct FunctionListEntry {
  uint32_t addr = 0;
  uint32_t size = 0;
  bool thumb = false;
};

// One translated guest instruction (or an exit from the function).
struct InsnTranslation {
  std::string statement;
  // ARM condition number; 14 = always.
  uint32_t condition = 14;
  uint32_t size = 4;
  // Branch targets inside the function.
  std::vector<uint32_t> targets;
  // Mapped functions the statement calls by name.
  std::vector<uint32_t> callees;
  bool falls_through = false;
};

// The translator's result for a list of functions, keyed by entry address.
// Every function is in exactly one of `texts` and `failures`; `callees` has
// an entry for each text: the mapped functions it calls by name.
struct ImageTranslation {
  std::map<uint32_t, std::string> texts;
  std::map<uint32_t, std::set<uint32_t>> callees;
  std::map<uint32_t, std::string> failures;
};

ImageTranslation translate_function(const TranslatorContext& context, std::span<const FunctionListEntry> functions);

// The C name of the translated function at an entry address: rc_f_ and 8 hex digits.
std::string function_name(uint32_t addr);

// Stub address to stub index, counting the image's import rows of kind "stub"
// from 0; a row whose address text does not read still takes its number.
std::map<uint32_t, uint32_t> map_stub_imports(const MachoImage& image);

// vmaddr + vmsize of the first segment with file offset 0 and a nonzero file
// size; 0 when there is none.
uint32_t text_segment_end(const MachoImage& image);

}  // namespace zuk
