#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace zuk {

struct ImageSegment {
  uint32_t vmaddr = 0;
  uint32_t vmsize = 0;
  uint32_t fileoff = 0;
  uint32_t filesize = 0;
};

struct ImageSection {
  std::string segname;
  std::string sectname;
  uint32_t addr = 0;
  uint32_t size = 0;
  // The low byte is the section type.
  uint32_t flags = 0;
};

struct ImageSymbol {
  std::string name;
  uint32_t addr = 0;
  bool thumb = false;
};

// The section type of an imported-symbol slot: non-lazy pointer, lazy
// pointer or symbol stub.
enum class ImportKind : uint8_t { Ptr, LazyPtr, Stub };

// "ptr", "lazy_ptr" or "stub" as the reports write it.
std::string_view import_kind_text(ImportKind kind);

// One imported-symbol slot. `addr` is kept as its report text ("0x1f04").
struct ImageImport {
  std::string addr;
  ImportKind kind = ImportKind::Ptr;
  std::string name;
};

struct ImageExport {
  std::string name;
  uint32_t addr = 0;
};

// One 32-bit little-endian ARM Mach-O slice. All file offsets are relative
// to the slice start; every address sum wraps modulo 2^32.
struct MachoImage {
  std::vector<uint8_t> data;
  std::vector<ImageSegment> segments;
  std::vector<ImageSection> sections;
  std::vector<ImageSymbol> code_symbols;
  std::vector<ImageSymbol> data_symbols;
  std::vector<ImageImport> imports;
  std::map<uint32_t, std::string> bound_names;
  std::map<uint32_t, uint32_t> bound_addends;
  std::vector<ImageExport> exports;
  uint32_t text_addr = 0;
  uint32_t text_size = 0;
  uint32_t slice_count = 0;
};

Result<MachoImage> parse_macho_slice(std::vector<uint8_t> slice, uint32_t slice_count);

// Readers of guest memory straight from the slice bytes. The two that return
// plain values are for addresses the caller knows to be file-backed; any other
// address stops the program.
uint16_t image_read_u16(const MachoImage& image, uint32_t addr);
uint32_t image_read_u32(const MachoImage& image, uint32_t addr);
std::optional<uint32_t> image_try_read_u32(const MachoImage& image, uint32_t addr);
std::optional<std::span<const uint8_t>> image_bytes_at(const MachoImage& image, uint32_t addr, uint32_t n);
std::optional<std::string> image_read_cstring(const MachoImage& image, uint32_t addr);
const ImageSection* image_find_section(const MachoImage& image, std::string_view segname,
                                       std::string_view sectname);

}  // namespace zuk
