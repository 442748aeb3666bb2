#pragma once

// The Mach-O file layer under MachoImage: validates a slice's header and load
// commands and reads the symbol table, the dyld binding streams and the export
// trie. Every count and offset is checked against the bytes that hold it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"

namespace zuk {

inline constexpr uint32_t MH_MAGIC = 0xFEEDFACE;
inline constexpr uint32_t MH_MAGIC_64 = 0xFEEDFACF;
inline constexpr uint32_t MH_CIGAM = 0xCEFAEDFE;
inline constexpr uint32_t MH_CIGAM_64 = 0xCFFAEDFE;
inline constexpr uint32_t FAT_MAGIC_LE = 0xBEBAFECA;  // bytes CA FE BA BE

inline constexpr uint32_t LC_SEGMENT = 0x1;
inline constexpr uint32_t LC_SYMTAB = 0x2;
inline constexpr uint32_t LC_DYSYMTAB = 0xB;
inline constexpr uint32_t LC_SEGMENT_64 = 0x19;
inline constexpr uint32_t LC_DYLD_INFO = 0x22;
inline constexpr uint32_t LC_DYLD_INFO_ONLY = 0x80000022;

inline constexpr uint32_t MACH_HEADER_SIZE = 28;
inline constexpr uint32_t MACH_HEADER_64_SIZE = 32;
inline constexpr uint32_t SEGMENT_COMMAND_SIZE = 56;
inline constexpr uint32_t SECTION_SIZE = 68;
inline constexpr uint32_t SEGMENT_COMMAND_64_SIZE = 72;
inline constexpr uint32_t SECTION_64_SIZE = 80;

struct MachoLoadCommand {
  uint32_t cmd = 0;
  uint32_t cmdsize = 0;
  // Offset of the command in the slice.
  uint32_t offset = 0;
};

struct MachoSegmentRange {
  uint64_t vmaddr = 0;
  uint64_t vmsize = 0;
};

struct MachoSymbolEntry {
  std::string name;
  uint8_t n_type = 0;
  uint8_t n_sect = 0;
  uint16_t n_desc = 0;
  uint64_t n_value = 0;
};

struct MachoDysymtab {
  uint32_t indirectsymoff = 0;
  uint32_t nindirectsyms = 0;
  uint32_t extreloff = 0;
  uint32_t nextrel = 0;
};

struct MachoDyldInfo {
  uint32_t rebase_off = 0, rebase_size = 0;
  uint32_t bind_off = 0, bind_size = 0;
  uint32_t weak_bind_off = 0, weak_bind_size = 0;
  uint32_t lazy_bind_off = 0, lazy_bind_size = 0;
  uint32_t export_off = 0, export_size = 0;
};

struct MachoBoundImport {
  uint32_t address = 0;
  std::string name;
  int64_t addend = 0;
};

struct MachoTrieExport {
  std::string name;
  // Offset from the image base; 0 for re-exports and stub-and-resolver entries.
  uint64_t offset = 0;
};

// A validated view of one slice. It borrows the bytes it was parsed from.
struct MachoFile {
  std::span<const uint8_t> bytes;
  bool is_64 = false;
  bool big_endian = false;
  std::vector<MachoLoadCommand> load_commands;
  // Segment commands of either width, in load-command order: the segment
  // indexes of the dyld streams count these.
  std::vector<MachoSegmentRange> segments;
  bool has_symtab = false;
  // Symbol-table entries in table order; an entry whose name lies outside
  // the string table is nothing.
  std::vector<std::optional<MachoSymbolEntry>> symbols;
  std::optional<MachoDysymtab> dysymtab;  // the first one
  std::optional<MachoDyldInfo> dyld_info;  // the first one
};

Result<MachoFile> parse_macho_file_structure(std::span<const uint8_t> bytes);

// The slots bound by the bind and lazy-bind streams, in stream order (weak
// bindings are not imports). Empty without binding information.
Result<std::vector<MachoBoundImport>> read_bound_imports(const MachoFile& file);

// Every entry of the export trie, depth first, each node before its children.
// Empty without an export trie.
Result<std::vector<MachoTrieExport>> read_export_trie(const MachoFile& file);

}  // namespace zuk
