#pragma once

// Reads the 32-bit ARM Mach-O relocatable objects (MH_OBJECT) that clang makes
// for armv7 iOS: sections with their relocations (each PAIR folded into the
// entry it belongs to), the symbol table and the indirect symbol table.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"

namespace zuk::test {

inline constexpr uint32_t MH_OBJECT = 1;
inline constexpr uint32_t MH_SUBSECTIONS_VIA_SYMBOLS = 0x2000;

enum ArmRelocationType : uint8_t {
  ARM_RELOC_VANILLA = 0,
  ARM_RELOC_PAIR = 1,
  ARM_RELOC_SECTDIFF = 2,
  ARM_RELOC_LOCAL_SECTDIFF = 3,
  ARM_RELOC_PB_LA_PTR = 4,
  ARM_RELOC_BR24 = 5,
  ARM_THUMB_RELOC_BR22 = 6,
  ARM_THUMB_32BIT_BRANCH = 7,
  ARM_RELOC_HALF = 8,
  ARM_RELOC_HALF_SECTDIFF = 9,
};

struct ObjectRelocation {
  // Offset of the fixed-up bytes in the section.
  uint32_t address = 0;
  uint8_t type = 0;
  // For HALF and HALF_SECTDIFF: bit 0 set for movt, bit 1 set for Thumb.
  uint8_t length = 0;
  bool pcrel = false;
  bool is_extern = false;
  bool scattered = false;
  // Symbol index when extern, else the 1-based section ordinal.
  uint32_t symbolnum = 0;
  // Scattered entries: the address the relocation refers to.
  uint32_t value = 0;
  // From the following PAIR: its address field (the other half of a
  // movw/movt pair) and, when scattered, its value (the subtrahend).
  std::optional<uint32_t> pair_address;
  std::optional<uint32_t> pair_value;
};

struct ObjectSection {
  std::string segname;
  std::string sectname;
  uint32_t addr = 0;
  uint32_t size = 0;
  uint32_t align = 0;
  uint32_t flags = 0;
  uint32_t reserved1 = 0;
  uint32_t reserved2 = 0;
  // Empty for zero-fill sections.
  std::vector<uint8_t> content;
  std::vector<ObjectRelocation> relocations;

  uint32_t type() const { return flags & 0xFF; }
  bool zerofill() const;
};

struct ObjectSymbol {
  std::string name;
  uint8_t type = 0;
  // 1-based section ordinal; 0 = none.
  uint8_t sect = 0;
  uint16_t desc = 0;
  uint32_t value = 0;

  bool is_extern() const { return (type & 0x01) != 0; }
  bool is_defined() const { return (type & 0x0E) == 0x0E; }
  bool is_undefined() const { return (type & 0x0E) == 0 && (type & 0xE0) == 0; }
  bool is_thumb() const { return (desc & 0x0008) != 0; }
  bool is_weak_def() const { return (desc & 0x0080) != 0; }
  bool is_debug() const { return (type & 0xE0) != 0; }
};

struct MachoObject {
  std::string name;
  uint32_t flags = 0;
  std::vector<ObjectSection> sections;
  std::vector<ObjectSymbol> symbols;
  std::vector<uint32_t> indirect_symbols;
};

// `name` only labels error messages.
Result<MachoObject> read_macho_object(std::span<const uint8_t> bytes, std::string name);

}  // namespace zuk::test
