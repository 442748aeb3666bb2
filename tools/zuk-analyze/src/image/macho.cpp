/*
 * Turns the bytes of one 32-bit Mach-O slice into a MachoImage, and later reads guest memory out
 * of that image by address. parse_macho_slice has the file layer validate the slice, then fills
 * sections, symbols, import slots, bound names and exports in that order, because later steps use
 * what earlier ones found. Full section headers travel beside the image, since their reserved
 * words matter only while import slots are located. The memory readers all map an address through
 * file_offset_of, so an address without file bytes is refused instead of read as zero.
 */
#include "macho.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "common/byte_reader.h"
#include "common/fatal.h"
#include "common/hex.h"
#include "common/text.h"
#include "common/text_ops.h"
#include "macho_file.h"

namespace zuk {

namespace {

constexpr uint8_t S_NON_LAZY_SYMBOL_POINTERS = 6;
constexpr uint8_t S_LAZY_SYMBOL_POINTERS = 7;
constexpr uint8_t S_SYMBOL_STUBS = 8;
constexpr size_t MAX_CSTRING = 4096;

// Indexed by the value of ImportKind, so the texts must stand in enumerator order; the assertion
// checks their number, not their order.
constexpr std::array<std::string_view, 3> IMPORT_KIND_TEXTS = {"ptr", "lazy_ptr", "stub"};
static_assert(IMPORT_KIND_TEXTS.size() == size_t(ImportKind::Stub) + 1);

// A section header's fields, including the two the image does not keep.
struct SectionHeader {
  ImageSection section;
  // For pointer and stub sections, the index of the first slot's entry in the indirect symbol
  // table.
  uint32_t reserved1 = 0;
  // For stub sections, the size of one stub in bytes.
  uint32_t reserved2 = 0;
};

std::string fixed_name(std::span<const uint8_t> bytes) {
  // A name that fills all 16 bytes has no terminating zero, so the end of the span must stop the
  // scan too.
  size_t n = 0;
  while (n < bytes.size() && bytes[n] != 0) ++n;
  return utf8_lossy(as_text(bytes.first(n)));
}

// The file offset of n bytes at a guest address, when they are file-backed.
// Only the first segment that covers the address is asked.
std::optional<size_t> file_offset_of(const MachoImage& image, uint32_t addr, uint32_t n) {
  for (const auto& seg : image.segments) {
    // The end is computed in 32 bits: a segment whose end wraps covers nothing.
    uint32_t end = seg.vmaddr + seg.vmsize;
    if (!(seg.vmaddr <= addr && addr < end)) continue;
    uint64_t off = addr - seg.vmaddr;
    // The part of a segment beyond filesize has no bytes in the slice. With vmaddr 0x4000,
    // filesize 0x1000 and fileoff 0x2000, four bytes at 0x4FFC map to 0x2FFC, while four at 0x4FFE
    // are refused.
    if (off + n > seg.filesize) return std::nullopt;
    uint64_t start = uint32_t(seg.fileoff + uint32_t(off));
    // The file layer does not compare a segment's file range with the slice size, so this test
    // keeps reads inside image.data.
    if (start + n > image.data.size()) return std::nullopt;
    return size_t(start);
  }
  return std::nullopt;
}

// Appends segments and sections in load-command order, which the section numbering in
// parse_macho_slice relies on. The plain dereferences hold because parse_segment has refused
// commands smaller than their fixed part.
void read_segments(const MachoFile& file, MachoImage& image, std::vector<SectionHeader>& headers) {
  const auto bytes = file.bytes;
  for (const auto& lc : file.load_commands) {
    if (lc.cmd != LC_SEGMENT) continue;
    ByteReader r(bytes.subspan(lc.offset, lc.cmdsize));
    r.seek(24);
    ImageSegment seg;
    seg.vmaddr = *r.u32();
    seg.vmsize = *r.u32();
    seg.fileoff = *r.u32();
    seg.filesize = *r.u32();
    image.segments.push_back(seg);
    r.seek(48);
    uint32_t nsects = *r.u32();
    for (uint32_t k = 0; k < nsects; ++k) {
      // The file layer has checked that every section header lies in the command.
      ByteReader s(bytes.subspan(lc.offset + SEGMENT_COMMAND_SIZE + k * SECTION_SIZE, SECTION_SIZE));
      SectionHeader h;
      h.section.sectname = fixed_name(*s.bytes(16));
      h.section.segname = fixed_name(*s.bytes(16));
      h.section.addr = *s.u32();
      h.section.size = *s.u32();
      s.seek(56);
      h.section.flags = *s.u32();
      h.reserved1 = *s.u32();
      h.reserved2 = *s.u32();
      image.sections.push_back(h.section);
      headers.push_back(std::move(h));
    }
  }
}

void read_symbols(const std::vector<const MachoSymbolEntry*>& symbols, uint32_t text_section, MachoImage& image) {
  for (const MachoSymbolEntry* sym : symbols) {
    // The mask drops the external (0x01) and private-external (0x10) bits and keeps the type and
    // debug bits. Types 0x0E, 0x0F and 0x1E pass; an undefined 0x01 or a debug entry 0x24 does
    // not.
    if ((sym->n_type & 0xEE) != 0x0E) continue;
    uint32_t value = uint32_t(sym->n_value);
    if (sym->n_sect == text_section) {
      // Bit 3 of n_desc marks a Thumb definition. Bit 0 of the address is cleared, so 0x2F01 is
      // stored as 0x2F00.
      image.code_symbols.push_back({sym->name, value & ~1u, (sym->n_desc & 0x0008) != 0});
    } else {
      image.data_symbols.push_back({sym->name, value, false});
    }
  }
  auto by_addr = [](const ImageSymbol& a, const ImageSymbol& b) { return a.addr < b.addr; };
  // A stable sort keeps symbols that share an address in symbol-table order.
  std::stable_sort(image.code_symbols.begin(), image.code_symbols.end(), by_addr);
  std::stable_sort(image.data_symbols.begin(), image.data_symbols.end(), by_addr);
}

// Pairs each slot with one indirect-table entry, counted from reserved1: a 12-byte pointer section
// with reserved1 = 5 has three slots, using entries 5, 6 and 7. The caller must have checked that
// file.dysymtab is set.
void read_import_slots(const MachoFile& file, const std::vector<SectionHeader>& headers,
                       const std::vector<const MachoSymbolEntry*>& symbols, MachoImage& image) {
  const MachoDysymtab& d = *file.dysymtab;
  for (const auto& h : headers) {
    ImportKind kind;
    uint32_t stride = 4;
    switch (h.section.flags & 0xFF) {
      case S_NON_LAZY_SYMBOL_POINTERS: kind = ImportKind::Ptr; break;
      case S_LAZY_SYMBOL_POINTERS: kind = ImportKind::LazyPtr; break;
      case S_SYMBOL_STUBS:
        kind = ImportKind::Stub;
        // A stub size of zero would divide by zero below.
        stride = h.reserved2 == 0 ? 1 : h.reserved2;
        break;
      default: continue;
    }
    uint32_t slots = h.section.size / stride;
    for (uint32_t j = 0; j < slots; ++j) {
      // The sum is 64-bit so that a large reserved1 cannot wrap back into the table.
      uint64_t index = uint64_t(h.reserved1) + j;
      if (index >= d.nindirectsyms) break;
      // The file layer has checked that the whole indirect table is in the file.
      uint32_t e = *read_u32_at(file.bytes, d.indirectsymoff + index * 4);
      // Larger values have the local or absolute flag in their top two bits and name no symbol.
      if (e > 0x3FFFFFFF || e >= symbols.size()) continue;
      image.imports.push_back({hex_addr(h.section.addr + j * stride), kind, symbols[e]->name});
    }
  }
}

// Needs image.imports and image.segments filled. In the fallback, external relocations come after
// the pointer slots and replace the name of a slot at the same address.
void read_bound_names(const MachoFile& file, const std::vector<const MachoSymbolEntry*>& symbols,
                      MachoImage& image) {
  auto bound = read_bound_imports(file);
  // Unreadable binding information is not an error: it only selects the
  // fallback through the pointer slots and the external relocations.
  if (bound && !bound->empty()) {
    for (const auto& b : *bound) {
      image.bound_names[b.address] = b.name;
      if (b.addend != 0) image.bound_addends[b.address] = uint32_t(b.addend);
    }
    return;
  }
  for (const auto& import : image.imports) {
    if (import.kind == ImportKind::Stub) continue;
    image.bound_names[uint32_t(std::strtoul(import.addr.c_str() + 2, nullptr, 16))] = import.name;
  }
  if (!file.dysymtab) return;
  const MachoDysymtab& d = *file.dysymtab;
  uint32_t first_vmaddr = image.segments.empty() ? 0 : image.segments.front().vmaddr;
  for (uint32_t i = 0; i < d.nextrel; ++i) {
    uint32_t r_address = *read_u32_at(file.bytes, d.extreloff + uint64_t(i) * 8);
    uint32_t r_info = *read_u32_at(file.bytes, d.extreloff + uint64_t(i) * 8 + 4);
    // Tests the extern bit and the two length bits: extern must be set and the length 2, meaning a
    // four-byte word. For 0x0C000007 the low 24 bits then give symbol 7.
    if ((r_info & 0x0E000000) != 0x0C000000) continue;
    uint32_t symbol = r_info & 0x00FFFFFF;
    if (symbol >= symbols.size()) continue;
    uint32_t address = r_address + first_vmaddr;
    image.bound_names[address] = symbols[symbol]->name;
    for (const auto& seg : image.segments) {
      // The addend is the word already stored at the relocated address. Testing against filesize
      // leaves out zero-filled words, and the 64-bit sums cannot wrap.
      if (seg.vmaddr <= address && uint64_t(address) + 4 <= uint64_t(seg.vmaddr) + seg.filesize) {
        auto addend = read_u32_at(image.data, uint32_t(seg.fileoff + (address - seg.vmaddr)));
        if (addend && *addend != 0) image.bound_addends[address] = *addend;
        break;
      }
    }
  }
}

void read_exports(const MachoFile& file, const std::vector<const MachoSymbolEntry*>& symbols, MachoImage& image) {
  uint32_t base = 0;
  for (const auto& seg : image.segments) {
    // Trie offsets count from the image base, so a segment without file content, such as
    // __PAGEZERO, is passed over. With the base at 0x4000, offset 0x1230 becomes 0x5230.
    if (seg.filesize != 0) {
      base = seg.vmaddr;
      break;
    }
  }
  auto trie = read_export_trie(file);
  // A broken or empty trie is not an error: the external symbols stand in.
  if (trie && !trie->empty()) {
    for (const auto& e : *trie) image.exports.push_back({e.name, base + uint32_t(e.offset)});
    return;
  }
  for (const MachoSymbolEntry* sym : symbols) {
    if ((sym->n_type & 0x0F) == 0x0F) image.exports.push_back({sym->name, uint32_t(sym->n_value)});
  }
}

}  // namespace

std::string_view import_kind_text(ImportKind kind) { return IMPORT_KIND_TEXTS[size_t(kind)]; }

Result<MachoImage> parse_macho_slice(std::vector<uint8_t> slice, uint32_t slice_count) {
  MachoImage image;
  // The slice moves into the image before parsing because MachoFile borrows the bytes; image.data
  // must not change while `file` is in use.
  image.data = std::move(slice);
  auto parsed = parse_macho_file_structure(image.data);
  if (!parsed) return std::move(parsed).error();
  const MachoFile& file = *parsed;
  // 64-bit and big-endian slices get through the file layer, so they are turned away here, before
  // 32-bit layouts are applied to them.
  if (*read_u32_at(image.data, 0) != MH_MAGIC) return Error{"not a 32-bit Mach-O slice"};

  std::vector<SectionHeader> headers;
  read_segments(file, image, headers);

  auto text = std::find_if(image.sections.begin(), image.sections.end(), [](const ImageSection& s) {
    return s.sectname == "__text" && s.segname == "__TEXT";
  });
  if (text == image.sections.end()) return Error{"no __TEXT,__text"};
  image.text_addr = text->addr;
  image.text_size = text->size;
  // n_sect numbers sections from 1 across all segments, so the third section is 3.
  const uint32_t text_section = uint32_t(text - image.sections.begin()) + 1;

  if (!file.has_symtab) return Error{"no symbol table"};
  // The pointers lead into file.symbols, which must not change while they are used; the names are
  // copied into the image.
  std::vector<const MachoSymbolEntry*> symbols;
  symbols.reserve(file.symbols.size());
  for (const auto& entry : file.symbols) {
    if (entry) symbols.push_back(&*entry);
  }
  read_symbols(symbols, text_section, image);
  if (file.dysymtab) read_import_slots(file, headers, symbols, image);
  read_bound_names(file, symbols, image);
  read_exports(file, symbols, image);
  image.slice_count = slice_count;
  return image;
}

uint16_t image_read_u16(const MachoImage& image, uint32_t addr) {
  auto off = file_offset_of(image, addr, 2);
  if (!off) fatal("address outside the file-backed segments");
  return *read_u16_at(image.data, *off);
}

uint32_t image_read_u32(const MachoImage& image, uint32_t addr) {
  auto value = image_try_read_u32(image, addr);
  if (!value) fatal("address outside the file-backed segments");
  return *value;
}

std::optional<uint32_t> image_try_read_u32(const MachoImage& image, uint32_t addr) {
  auto off = file_offset_of(image, addr, 4);
  if (!off) return std::nullopt;
  return read_u32_at(image.data, *off);
}

// The span borrows image.data and must not outlive it.
std::optional<std::span<const uint8_t>> image_bytes_at(const MachoImage& image, uint32_t addr, uint32_t n) {
  auto off = file_offset_of(image, addr, n);
  if (!off) return std::nullopt;
  return std::span<const uint8_t>(image.data).subspan(*off, n);
}

// Each byte is mapped on its own, so a text may run on into an adjoining segment. Meeting an
// address without file bytes before the zero gives nothing, not the part read so far.
std::optional<std::string> image_read_cstring(const MachoImage& image, uint32_t addr) {
  std::string collected;
  for (uint32_t a = addr;; ++a) {
    auto off = file_offset_of(image, a, 1);
    if (!off) return std::nullopt;
    uint8_t byte = image.data[*off];
    if (byte == 0) break;
    // The byte after the limit is fetched before the limit ends the text, so
    // an unterminated text comes back one byte over the limit.
    if (collected.size() > MAX_CSTRING) break;
    collected += char(byte);
  }
  return utf8_lossy(collected);
}

// The first match wins, and the pointer holds only while image.sections is unchanged.
const ImageSection* image_find_section(const MachoImage& image, std::string_view segname,
                                       std::string_view sectname) {
  for (const auto& s : image.sections) {
    if (s.segname == segname && s.sectname == sectname) return &s;
  }
  return nullptr;
}

}  // namespace zuk
