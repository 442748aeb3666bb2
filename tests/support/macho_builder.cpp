/*
 * Turns a blueprint of a Mach-O image into file bytes, computing the sizes, addresses and offsets
 * that the blueprint leaves unset and recording the set ones as given, even where they contradict
 * the rest. build_image serialises the linkedit tables first, as their size goes into the
 * placement, then places segments and sections, and at last writes header, load commands, section
 * contents and tables. Command sizes are counted before the commands exist, so the counting and
 * writing functions must agree. The rebase, bind and export encoders make table bytes on their
 * own, and build_fat wraps slices without looking into them.
 */
#include "support/macho_builder.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

namespace zuk::test {
namespace {

// An opcode byte holds the operation in its high four bits and a small immediate in the low four:
// 0x53 is REBASE_OPCODE_DO_REBASE_IMM_TIMES with a count of 3. Larger operands follow as ULEB128
// numbers.
constexpr uint8_t REBASE_TYPE_POINTER = 1;
constexpr uint8_t REBASE_OPCODE_DONE = 0x00;
constexpr uint8_t REBASE_OPCODE_SET_TYPE_IMM = 0x10;
constexpr uint8_t REBASE_OPCODE_SET_SEGMENT_AND_OFFSET_ULEB = 0x20;
constexpr uint8_t REBASE_OPCODE_ADD_ADDR_ULEB = 0x30;
constexpr uint8_t REBASE_OPCODE_ADD_ADDR_IMM_SCALED = 0x40;
constexpr uint8_t REBASE_OPCODE_DO_REBASE_IMM_TIMES = 0x50;
constexpr uint8_t REBASE_OPCODE_DO_REBASE_ULEB_TIMES = 0x60;
constexpr uint8_t REBASE_OPCODE_DO_REBASE_ADD_ADDR_ULEB = 0x70;
constexpr uint8_t REBASE_OPCODE_DO_REBASE_ULEB_TIMES_SKIPPING_ULEB = 0x80;

// The same values mean other things here than in the rebase table: 0x50 repeats a rebase there but
// sets the type here. The compiler can't notice a constant taken from the wrong family.
constexpr uint8_t BIND_OPCODE_DONE = 0x00;
constexpr uint8_t BIND_OPCODE_SET_DYLIB_ORDINAL_IMM = 0x10;
constexpr uint8_t BIND_OPCODE_SET_DYLIB_ORDINAL_ULEB = 0x20;
constexpr uint8_t BIND_OPCODE_SET_DYLIB_SPECIAL_IMM = 0x30;
constexpr uint8_t BIND_OPCODE_SET_SYMBOL_TRAILING_FLAGS_IMM = 0x40;
constexpr uint8_t BIND_OPCODE_SET_TYPE_IMM = 0x50;
constexpr uint8_t BIND_OPCODE_SET_ADDEND_SLEB = 0x60;
constexpr uint8_t BIND_OPCODE_SET_SEGMENT_AND_OFFSET_ULEB = 0x70;
constexpr uint8_t BIND_OPCODE_ADD_ADDR_ULEB = 0x80;
constexpr uint8_t BIND_OPCODE_DO_BIND = 0x90;
constexpr uint8_t BIND_OPCODE_DO_BIND_ADD_ADDR_ULEB = 0xA0;
constexpr uint8_t BIND_OPCODE_DO_BIND_ADD_ADDR_IMM_SCALED = 0xB0;
constexpr uint8_t BIND_OPCODE_DO_BIND_ULEB_TIMES_SKIPPING_ULEB = 0xC0;

// The encoders count in 4-byte pointers. A reader moves its address on by this much after each
// fixup, which is why skips are written with 4 taken off the distance.
constexpr uint32_t POINTER_SIZE = 4;
constexpr uint32_t MACH_HEADER_SIZE = 28;
constexpr uint32_t MACH_HEADER_64_SIZE = 32;
// Two more section types without file bytes, used by is_zerofill.
constexpr uint32_t S_GB_ZEROFILL = 0xC;
constexpr uint32_t S_THREAD_LOCAL_ZEROFILL = 0x12;

void put_u8(std::vector<uint8_t>& out, uint8_t value) { out.push_back(value); }

void put_u16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void put_u32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void put_u64(std::vector<uint8_t>& out, uint64_t value) {
  for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// Fat headers are big-endian whatever the byte order of the slices; the image itself is written
// little-endian by the helpers above.
void put_u32_be(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// Fixed-size name fields are NUL-padded and not NUL-terminated when full.
void put_name16(std::vector<uint8_t>& out, std::string_view name) {
  // A name longer than 16 bytes is cut here.
  for (size_t i = 0; i < 16; ++i) out.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
}

void put_cstring(std::vector<uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}

void pad_to(std::vector<uint8_t>& out, size_t alignment) {
  while (out.size() % alignment != 0) out.push_back(0);
}

// Fills a gap before `offset` with zeros and overwrites bytes already in the range, so pieces can
// be written in any order. An empty range changes nothing, not even the size when `offset` lies
// past the end.
void write_at(std::vector<uint8_t>& file, uint64_t offset, std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  if (file.size() < offset + bytes.size()) file.resize(offset + bytes.size());
  std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<ptrdiff_t>(offset));
}

// Rounds up to a multiple of `alignment`, which must not be 0: 5000 with 4096 gives 8192, while 0
// and 4096 stay as they are.
uint64_t align_up(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// Has to count exactly the bytes that append_uleb128 writes, since export trie offsets are
// computed from it: 127 takes one byte, 128 takes two.
uint32_t uleb128_size(uint64_t value) {
  uint32_t size = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++size;
  }
  return size;
}

// The low byte of the flags is the section type and the rest are attributes, so the mask is needed
// before comparing. Sections of these types take up addresses but no file bytes.
bool is_zerofill(uint32_t flags) {
  uint32_t type = flags & 0xFF;
  return type == S_ZEROFILL || type == S_GB_ZEROFILL || type == S_THREAD_LOCAL_ZEROFILL;
}

// An explicit size wins over the length of the content. That gives a zerofill section its size,
// and lets a section record a size that its content doesn't have.
uint32_t section_size(const Section& section) {
  return section.size.value_or(static_cast<uint32_t>(section.content.size()));
}

uint32_t command_alignment(const ImageBlueprint& blueprint) { return blueprint.is_64 ? 8 : 4; }

// The fixed part plus one record per section, as segment_command writes them: two sections make 56
// + 136 = 192 bytes in a 32-bit image and 72 + 160 = 232 in a 64-bit one.
uint32_t segment_command_size(const ImageBlueprint& blueprint, size_t nsects) {
  return static_cast<uint32_t>(blueprint.is_64 ? 72 + 80 * nsects : 56 + 68 * nsects);
}

// Counts the terminating NUL and the padding. A 19-character path after 24 fixed bytes needs 44
// bytes, which stays 44 in a 32-bit image and becomes 48 in a 64-bit one.
uint32_t path_command_size(const ImageBlueprint& blueprint, uint32_t fixed, std::string_view path) {
  return static_cast<uint32_t>(align_up(fixed + path.size() + 1, command_alignment(blueprint)));
}

// Without any table there is no segment, even if the blueprint asks for one. With the flag off,
// tables are still written at the linkedit offset, but no segment covers them.
bool has_linkedit_segment(const ImageBlueprint& blueprint) {
  return blueprint.linkedit_segment &&
         (blueprint.symtab.has_value() || blueprint.dysymtab.has_value() || blueprint.dyld_info.has_value());
}

// The load commands other than segments and raw ones, in the order they are
// written, as the size each occupies.
std::vector<uint32_t> other_command_sizes(const ImageBlueprint& blueprint) {
  // Must list the same commands with the same sizes as other_commands produces. The end of the
  // header is computed from these numbers, so a command known to just one of the two would leave
  // sections overlapping the commands or a wrong sizeofcmds. A cmdsize override is ignored here
  // because it changes the recorded number and not the bytes written.
  std::vector<uint32_t> sizes;
  if (blueprint.dyld_info) sizes.push_back(48);
  if (blueprint.symtab) sizes.push_back(24);
  if (blueprint.dysymtab) sizes.push_back(80);
  if (blueprint.dylinker) sizes.push_back(path_command_size(blueprint, 12, *blueprint.dylinker));
  if (blueprint.id_dylib) sizes.push_back(path_command_size(blueprint, 24, blueprint.id_dylib->name));
  for (const Dylib& dylib : blueprint.dylibs) sizes.push_back(path_command_size(blueprint, 24, dylib.name));
  if (blueprint.entry_point) sizes.push_back(24);
  if (blueprint.unix_thread) sizes.push_back(16 + 17 * 4);
  return sizes;
}

uint32_t header_size(const ImageBlueprint& blueprint) {
  return blueprint.is_64 ? MACH_HEADER_64_SIZE : MACH_HEADER_SIZE;
}

// Gives the real length of the command area, raw commands included. Those count with the bytes
// they have and get no padding, so their alignment is up to the blueprint.
uint32_t commands_size(const ImageBlueprint& blueprint) {
  uint64_t total = 0;
  for (const Segment& segment : blueprint.segments) {
    total += segment_command_size(blueprint, segment.sections.size());
  }
  if (has_linkedit_segment(blueprint)) total += segment_command_size(blueprint, 0);
  for (uint32_t size : other_command_sizes(blueprint)) total += size;
  for (const RawCommand& raw : blueprint.raw_commands) total += raw.bytes.size();
  return static_cast<uint32_t>(total);
}

// Adds to the layout one number that build_image needs for padding the file and that layout_image
// drops.
struct PlacedLayout {
  Layout layout;
  // The file end that segments with a computed filesize ask for.
  uint64_t segments_file_end = 0;
};

// Walks the segments with an address cursor and a file cursor. An unset position is the cursor
// rounded up to a page; an explicit one replaces it, and the address cursor then goes on from
// there, while the file cursor never moves back. `linkedit_size` affects the sizes of the
// __LINKEDIT entry and no position.
PlacedLayout place(const ImageBlueprint& blueprint, uint32_t linkedit_size) {
  PlacedLayout placed;
  Layout& layout = placed.layout;
  layout.header_end = header_size(blueprint) + commands_size(blueprint);

  // The header is mapped by the first segment with file-backed content.
  std::optional<size_t> header_segment;
  // Segments without sections, such as __PAGEZERO, or with zerofill sections alone are passed
  // over, as they have no file bytes the header could share.
  for (size_t i = 0; i < blueprint.segments.size() && !header_segment; ++i) {
    for (const Section& section : blueprint.segments[i].sections) {
      if (!is_zerofill(section.flags)) {
        header_segment = i;
        break;
      }
    }
  }

  uint64_t vm_cursor = blueprint.base_address;
  uint64_t file_cursor = 0;
  for (size_t i = 0; i < blueprint.segments.size(); ++i) {
    const Segment& segment = blueprint.segments[i];
    // An unset optional equals no index, so without a file-backed section no segment is treated as
    // holding the header.
    bool maps_header = header_segment == i;
    SegmentLayout out;
    out.name = segment.name;
    out.vmaddr = segment.vmaddr.value_or(static_cast<uint32_t>(align_up(vm_cursor, SEGMENT_PAGE_SIZE)));
    // The header lies at the start of the file, so the segment that maps it begins at offset 0
    // wherever the cursor stands.
    uint64_t default_fileoff = maps_header ? 0 : align_up(file_cursor, SEGMENT_PAGE_SIZE);
    out.fileoff = segment.fileoff.value_or(static_cast<uint32_t>(default_fileoff));

    // In the segment that maps the header, header and commands already take up the first bytes.
    // `sections_start` can push the first section further back but not into the commands: with the
    // commands ending at 400, a value of 4096 gives 4096 and a value of 0 gives 400, before the
    // section's own alignment.
    uint64_t used_start = maps_header ? layout.header_end : 0;
    uint64_t first_section = maps_header ? std::max(used_start, uint64_t{blueprint.sections_start}) : 0;
    uint64_t address_cursor = out.vmaddr + first_section;
    uint64_t file_extent = used_start;
    uint64_t vm_extent = used_start;
    for (const Section& section : segment.sections) {
      SectionLayout sl;
      sl.segname = section.segname.empty() ? segment.name : section.segname;
      sl.sectname = section.sectname;
      sl.size = section_size(section);
      // `align` is a power of two given as an exponent: 4 means 16 bytes. The cap keeps a huge
      // exponent from overflowing the shift and the sums after it; segment_command still records
      // the value as given.
      uint64_t alignment = uint64_t{1} << std::min<uint32_t>(section.align, 31);
      sl.addr = section.addr.value_or(static_cast<uint32_t>(align_up(address_cursor, alignment)));
      bool zerofill = is_zerofill(section.flags);
      // A section lies as far into the file range of its segment as into its address range. With
      // the segment at address 0x4000 and file offset 0x1000, a section at 0x4010 gets offset
      // 0x1010.
      uint32_t default_offset = zerofill ? 0 : out.fileoff + (sl.addr - out.vmaddr);
      sl.offset = section.offset.value_or(default_offset);
      // Continues from the address the section really got, so an explicit address moves the
      // sections after it as well.
      address_cursor = uint64_t{sl.addr} + sl.size;
      // An explicit address or offset may lie before the start of the segment. The unsigned
      // subtraction would then wrap to a huge extent, so such a section doesn't count towards the
      // segment's size.
      if (sl.addr >= out.vmaddr) vm_extent = std::max<uint64_t>(vm_extent, address_cursor - out.vmaddr);
      if (!zerofill && sl.offset >= out.fileoff) {
        file_extent = std::max<uint64_t>(file_extent, uint64_t{sl.offset} + sl.size - out.fileoff);
      }
      out.sections.push_back(std::move(sl));
    }
    out.filesize = segment.filesize.value_or(
        static_cast<uint32_t>(file_extent == 0 ? 0 : align_up(file_extent, SEGMENT_PAGE_SIZE)));
    // The memory size covers at least the file size, so the file range of a segment with computed
    // sizes fits into its address range.
    out.vmsize = segment.vmsize.value_or(static_cast<uint32_t>(
        align_up(std::max<uint64_t>(vm_extent, out.filesize), SEGMENT_PAGE_SIZE)));
    vm_cursor = uint64_t{out.vmaddr} + out.vmsize;
    file_cursor = std::max<uint64_t>(file_cursor, uint64_t{out.fileoff} + out.filesize);
    // A filesize set in the blueprint is recorded but doesn't lengthen the file, so a segment can
    // claim bytes past the end of it.
    if (!segment.filesize) {
      placed.segments_file_end =
          std::max<uint64_t>(placed.segments_file_end, uint64_t{out.fileoff} + out.filesize);
    }
    layout.segments.push_back(std::move(out));
  }

  // The header end counts too: with no segment to map the header, the file cursor alone could
  // place the tables over the load commands.
  uint64_t linkedit_default = align_up(std::max<uint64_t>(file_cursor, layout.header_end), SEGMENT_PAGE_SIZE);
  layout.linkedit_offset = blueprint.linkedit_offset.value_or(static_cast<uint32_t>(linkedit_default));
  if (has_linkedit_segment(blueprint)) {
    SegmentLayout linkedit;
    linkedit.name = "__LINKEDIT";
    linkedit.vmaddr = static_cast<uint32_t>(align_up(vm_cursor, SEGMENT_PAGE_SIZE));
    linkedit.vmsize = static_cast<uint32_t>(align_up(linkedit_size, SEGMENT_PAGE_SIZE));
    linkedit.fileoff = layout.linkedit_offset;
    linkedit.filesize = linkedit_size;
    layout.segments.push_back(std::move(linkedit));
  }
  return placed;
}

// Linkedit tables as offsets relative to the start of __LINKEDIT.
struct LinkeditPlan {
  std::vector<uint8_t> bytes;
  uint32_t rebase = 0, bind = 0, weak_bind = 0, lazy_bind = 0, exports = 0;
  uint32_t local_relocations = 0, external_relocations = 0;
  uint32_t symbols = 0, indirect_symbols = 0, strings = 0, strings_size = 0;
  // One entry per symbol in blueprint order, 0 for a symbol without a name.
  std::vector<uint32_t> string_indices;
};

// Pads before the table, not after it, and returns where the table really starts: after a table of
// 5 bytes at 0 the next one starts at 8. The offset is relative, as the place of __LINKEDIT isn't
// known yet.
uint32_t append_table(LinkeditPlan& plan, std::span<const uint8_t> bytes) {
  pad_to(plan.bytes, POINTER_SIZE);
  auto offset = static_cast<uint32_t>(plan.bytes.size());
  plan.bytes.insert(plan.bytes.end(), bytes.begin(), bytes.end());
  return offset;
}

std::vector<uint8_t> relocation_bytes(std::span<const Relocation> relocations) {
  std::vector<uint8_t> out;
  for (const Relocation& r : relocations) {
    put_u32(out, r.r_address);
    put_u32(out, r.r_info);
  }
  return out;
}

// Lays the tables out one after another in a fixed order, with the strings last. Overrides of
// table offsets and sizes are left to other_commands; they change what is recorded and not what is
// stored here.
LinkeditPlan plan_linkedit(const ImageBlueprint& blueprint) {
  LinkeditPlan plan;
  if (blueprint.dyld_info) {
    plan.rebase = append_table(plan, blueprint.dyld_info->rebase.bytes);
    plan.bind = append_table(plan, blueprint.dyld_info->bind.bytes);
    plan.weak_bind = append_table(plan, blueprint.dyld_info->weak_bind.bytes);
    plan.lazy_bind = append_table(plan, blueprint.dyld_info->lazy_bind.bytes);
    plan.exports = append_table(plan, blueprint.dyld_info->exports.bytes);
  }
  if (blueprint.dysymtab) {
    plan.local_relocations = append_table(plan, relocation_bytes(blueprint.dysymtab->local_relocations));
    plan.external_relocations = append_table(plan, relocation_bytes(blueprint.dysymtab->external_relocations));
  }
  if (blueprint.symtab) {
    // The table starts with a NUL, so index 0 is the empty string that unnamed symbols refer to.
    // The names \"_a\", \"\" and \"_bc\" get the indices 1, 0 and 4, and the table is 8 bytes
    // long.
    std::vector<uint8_t> strings(1, 0);
    for (const Symbol& symbol : blueprint.symtab->symbols) {
      uint32_t index = 0;
      if (!symbol.name.empty()) {
        index = static_cast<uint32_t>(strings.size());
        put_cstring(strings, symbol.name);
      }
      plan.string_indices.push_back(index);
    }
    pad_to(strings, POINTER_SIZE);

    std::vector<uint8_t> nlists;
    for (size_t i = 0; i < blueprint.symtab->symbols.size(); ++i) {
      const Symbol& symbol = blueprint.symtab->symbols[i];
      // An explicit strx replaces the index in the record; the name stays in the string table.
      put_u32(nlists, symbol.strx.value_or(plan.string_indices[i]));
      put_u8(nlists, symbol.type);
      put_u8(nlists, symbol.sect);
      put_u16(nlists, symbol.desc);
      if (blueprint.is_64) {
        put_u64(nlists, symbol.value);
      } else {
        put_u32(nlists, symbol.value);
      }
    }
    plan.symbols = append_table(plan, nlists);
    if (blueprint.dysymtab) {
      std::vector<uint8_t> indirect;
      for (uint32_t entry : blueprint.dysymtab->indirect_symbols) put_u32(indirect, entry);
      plan.indirect_symbols = append_table(plan, indirect);
    }
    plan.strings = append_table(plan, strings);
    plan.strings_size = static_cast<uint32_t>(strings.size());
  } else if (blueprint.dysymtab) {
    std::vector<uint8_t> indirect;
    for (uint32_t entry : blueprint.dysymtab->indirect_symbols) put_u32(indirect, entry);
    plan.indirect_symbols = append_table(plan, indirect);
  }
  return plan;
}

// Empty tables are recorded with offset 0, as linkers write them.
uint32_t table_offset(uint32_t linkedit_offset, uint32_t relative, size_t size) {
  // `size` is just compared with 0, so callers may pass a byte count or a number of entries.
  return size == 0 ? 0 : linkedit_offset + relative;
}

// Offset and size can be overridden independently of each other, and the table bytes stay where
// plan_linkedit put them.
void put_table_fields(std::vector<uint8_t>& out, const LinkeditTable& table, uint32_t linkedit_offset,
                      uint32_t relative) {
  put_u32(out, table.offset.value_or(table_offset(linkedit_offset, relative, table.bytes.size())));
  put_u32(out, table.size.value_or(static_cast<uint32_t>(table.bytes.size())));
}

// `segment` is null for the __LINKEDIT segment that place adds. That one gets read-only protection
// and has no sections, so the loop over the sections doesn't touch the null pointer.
std::vector<uint8_t> segment_command(const ImageBlueprint& blueprint, const Segment* segment,
                                     const SegmentLayout& layout) {
  std::vector<uint8_t> out;
  size_t nsects = layout.sections.size();
  put_u32(out, blueprint.is_64 ? LC_SEGMENT_64 : LC_SEGMENT);
  // An override changes the recorded size alone. The same bytes are written, and the next command
  // still follows directly after them.
  put_u32(out, segment && segment->cmdsize ? *segment->cmdsize : segment_command_size(blueprint, nsects));
  put_name16(out, layout.name);
  if (blueprint.is_64) {
    put_u64(out, layout.vmaddr);
    put_u64(out, layout.vmsize);
    put_u64(out, layout.fileoff);
    put_u64(out, layout.filesize);
  } else {
    put_u32(out, layout.vmaddr);
    put_u32(out, layout.vmsize);
    put_u32(out, layout.fileoff);
    put_u32(out, layout.filesize);
  }
  put_u32(out, segment ? segment->maxprot : VM_PROT_READ);
  put_u32(out, segment ? segment->initprot : VM_PROT_READ);
  put_u32(out, segment && segment->nsects ? *segment->nsects : static_cast<uint32_t>(nsects));
  put_u32(out, segment ? segment->flags : 0);
  for (size_t i = 0; i < nsects; ++i) {
    const Section& section = segment->sections[i];
    const SectionLayout& sl = layout.sections[i];
    put_name16(out, sl.sectname);
    put_name16(out, sl.segname);
    if (blueprint.is_64) {
      put_u64(out, sl.addr);
      put_u64(out, sl.size);
    } else {
      put_u32(out, sl.addr);
      put_u32(out, sl.size);
    }
    put_u32(out, sl.offset);
    put_u32(out, section.align);
    put_u32(out, section.reloff);
    put_u32(out, section.nreloc);
    put_u32(out, section.flags);
    put_u32(out, section.reserved1);
    put_u32(out, section.reserved2);
    if (blueprint.is_64) put_u32(out, 0);
  }
  return out;
}

std::vector<uint8_t> dylib_command(const ImageBlueprint& blueprint, const Dylib& dylib, uint32_t cmd) {
  std::vector<uint8_t> out;
  put_u32(out, cmd);
  put_u32(out, dylib.cmdsize.value_or(path_command_size(blueprint, 24, dylib.name)));
  // Offset of the path from the start of the command, which is the length of the six 32-bit fields
  // before it.
  put_u32(out, 24);
  put_u32(out, dylib.timestamp);
  put_u32(out, dylib.current_version);
  put_u32(out, dylib.compatibility_version);
  put_cstring(out, dylib.name);
  pad_to(out, command_alignment(blueprint));
  return out;
}

struct SymbolRanges {
  uint32_t nlocal = 0, nextdef = 0, nundef = 0;
};

// Counts the symbols by kind and neither sorts them nor checks their order; the LC_DYSYMTAB code
// derives the start of each range from the counts.
SymbolRanges symbol_ranges(const ImageBlueprint& blueprint) {
  SymbolRanges ranges;
  if (!blueprint.symtab) return ranges;
  for (const Symbol& symbol : blueprint.symtab->symbols) {
    if (!(symbol.type & N_EXT)) {
      ++ranges.nlocal;
    } else if ((symbol.type & N_SECT) == N_UNDF) {
      ++ranges.nundef;
    } else {
      ++ranges.nextdef;
    }
  }
  return ranges;
}

// Writes the commands in the order and with the lengths that other_command_sizes has counted.
// `linkedit` is the file offset that turns the relative offsets of the plan into absolute ones.
std::vector<std::vector<uint8_t>> other_commands(const ImageBlueprint& blueprint, const LinkeditPlan& plan,
                                                 uint32_t linkedit) {
  std::vector<std::vector<uint8_t>> commands;
  if (blueprint.dyld_info) {
    const DyldInfo& info = *blueprint.dyld_info;
    std::vector<uint8_t> out;
    put_u32(out, info.only ? LC_DYLD_INFO_ONLY : LC_DYLD_INFO);
    put_u32(out, info.cmdsize.value_or(48));
    put_table_fields(out, info.rebase, linkedit, plan.rebase);
    put_table_fields(out, info.bind, linkedit, plan.bind);
    put_table_fields(out, info.weak_bind, linkedit, plan.weak_bind);
    put_table_fields(out, info.lazy_bind, linkedit, plan.lazy_bind);
    put_table_fields(out, info.exports, linkedit, plan.exports);
    commands.push_back(std::move(out));
  }
  if (blueprint.symtab) {
    const Symtab& symtab = *blueprint.symtab;
    size_t nsyms = symtab.symbols.size();
    std::vector<uint8_t> out;
    put_u32(out, LC_SYMTAB);
    put_u32(out, symtab.cmdsize.value_or(24));
    put_u32(out, symtab.symoff.value_or(table_offset(linkedit, plan.symbols, nsyms)));
    put_u32(out, symtab.nsyms.value_or(static_cast<uint32_t>(nsyms)));
    // Needs no check for an empty table, as the string table holds at least its leading NUL.
    put_u32(out, symtab.stroff.value_or(linkedit + plan.strings));
    put_u32(out, symtab.strsize.value_or(plan.strings_size));
    commands.push_back(std::move(out));
  }
  if (blueprint.dysymtab) {
    const Dysymtab& d = *blueprint.dysymtab;
    SymbolRanges ranges = symbol_ranges(blueprint);
    size_t nindirect = d.indirect_symbols.size();
    size_t nextrel = d.external_relocations.size();
    size_t nlocrel = d.local_relocations.size();
    std::vector<uint8_t> out;
    put_u32(out, LC_DYSYMTAB);
    put_u32(out, d.cmdsize.value_or(80));
    put_u32(out, d.ilocalsym.value_or(0));
    put_u32(out, d.nlocalsym.value_or(ranges.nlocal));
    // The ranges follow one another: 2 local, 3 defined external and 1 undefined symbol start at
    // 0, 2 and 5. This matches the symbol table only if the blueprint lists its symbols in that
    // order.
    put_u32(out, d.iextdefsym.value_or(ranges.nlocal));
    put_u32(out, d.nextdefsym.value_or(ranges.nextdef));
    put_u32(out, d.iundefsym.value_or(ranges.nlocal + ranges.nextdef));
    put_u32(out, d.nundefsym.value_or(ranges.nundef));
    // tocoff, ntoc, modtaboff, nmodtab, extrefsymoff, nextrefsyms
    for (int i = 0; i < 6; ++i) put_u32(out, 0);
    put_u32(out, d.indirectsymoff.value_or(table_offset(linkedit, plan.indirect_symbols, nindirect)));
    put_u32(out, d.nindirectsyms.value_or(static_cast<uint32_t>(nindirect)));
    put_u32(out, d.extreloff.value_or(table_offset(linkedit, plan.external_relocations, nextrel)));
    put_u32(out, d.nextrel.value_or(static_cast<uint32_t>(nextrel)));
    put_u32(out, d.locreloff.value_or(table_offset(linkedit, plan.local_relocations, nlocrel)));
    put_u32(out, d.nlocrel.value_or(static_cast<uint32_t>(nlocrel)));
    commands.push_back(std::move(out));
  }
  if (blueprint.dylinker) {
    std::vector<uint8_t> out;
    put_u32(out, LC_LOAD_DYLINKER);
    put_u32(out, path_command_size(blueprint, 12, *blueprint.dylinker));
    // Offset of the path within the command, after three 32-bit fields.
    put_u32(out, 12);
    put_cstring(out, *blueprint.dylinker);
    pad_to(out, command_alignment(blueprint));
    commands.push_back(std::move(out));
  }
  if (blueprint.id_dylib) commands.push_back(dylib_command(blueprint, *blueprint.id_dylib, LC_ID_DYLIB));
  for (const Dylib& dylib : blueprint.dylibs) commands.push_back(dylib_command(blueprint, dylib, dylib.cmd));
  if (blueprint.entry_point) {
    std::vector<uint8_t> out;
    put_u32(out, LC_MAIN);
    put_u32(out, blueprint.entry_point->cmdsize.value_or(24));
    put_u64(out, blueprint.entry_point->entryoff);
    put_u64(out, blueprint.entry_point->stacksize);
    commands.push_back(std::move(out));
  }
  if (blueprint.unix_thread) {
    const UnixThread& thread = *blueprint.unix_thread;
    std::vector<uint8_t> out;
    put_u32(out, LC_UNIXTHREAD);
    put_u32(out, thread.cmdsize.value_or(16 + 17 * 4));
    put_u32(out, thread.flavor);
    put_u32(out, thread.count);
    // Zeros for r0 to r12; then come sp, lr as 0, pc and cpsr, 17 words in all, which is what the
    // size above counts. `count` is recorded as given and doesn't change how many words are
    // written.
    for (int r = 0; r < 13; ++r) put_u32(out, 0);
    put_u32(out, thread.sp);
    put_u32(out, 0);
    put_u32(out, thread.pc);
    put_u32(out, thread.cpsr);
    commands.push_back(std::move(out));
  }
  return commands;
}

// Ordinals from 1 to 15 fit into the immediate and larger ones follow as ULEB128. Zero and the
// negative special ordinals keep their low four bits, which a reader sign-extends: -1 becomes 0x3F
// and -2 becomes 0x3E.
void put_bind_ordinal(std::vector<uint8_t>& out, int32_t ordinal) {
  if (ordinal <= 0) {
    put_u8(out, static_cast<uint8_t>(BIND_OPCODE_SET_DYLIB_SPECIAL_IMM | (ordinal & 0xF)));
  } else if (ordinal <= 0xF) {
    put_u8(out, static_cast<uint8_t>(BIND_OPCODE_SET_DYLIB_ORDINAL_IMM | ordinal));
  } else {
    put_u8(out, BIND_OPCODE_SET_DYLIB_ORDINAL_ULEB);
    append_uleb128(out, static_cast<uint64_t>(ordinal));
  }
}

void put_bind_symbol(std::vector<uint8_t>& out, const BindEntry& entry) {
  put_u8(out, static_cast<uint8_t>(BIND_OPCODE_SET_SYMBOL_TRAILING_FLAGS_IMM | (entry.symbol_flags & 0xF)));
  put_cstring(out, entry.symbol);
}

// Leaves out the offset: entries equal in all the rest can be written as one run whatever their
// distance.
bool same_bind_state(const BindEntry& a, const BindEntry& b) {
  return a.segment == b.segment && a.symbol == b.symbol && a.symbol_flags == b.symbol_flags &&
         a.ordinal == b.ordinal && a.addend == b.addend && a.type == b.type;
}

// Writes a program for the state machine that reads bind tables, emitting an opcode only where an
// entry differs from the state its predecessor left. Entries keep their given order and aren't
// sorted, unlike in encode_rebase. An empty list still gives one byte, the final DONE.
std::vector<uint8_t> encode_bind_table(std::span<const BindEntry> entries, bool with_ordinals) {
  std::vector<uint8_t> out;
  const BindEntry* state = nullptr;
  // Address that the next bind would use, once a segment is set.
  std::optional<uint64_t> address;
  size_t i = 0;
  while (i < entries.size()) {
    const BindEntry& entry = entries[i];
    if (with_ordinals && (!state || state->ordinal != entry.ordinal)) put_bind_ordinal(out, entry.ordinal);
    if (!state || state->symbol != entry.symbol || state->symbol_flags != entry.symbol_flags) {
      put_bind_symbol(out, entry);
    }
    if (!state || state->type != entry.type) {
      put_u8(out, static_cast<uint8_t>(BIND_OPCODE_SET_TYPE_IMM | (entry.type & 0xF)));
    }
    // A reader starts with addend 0, so the first entry needs the opcode only for another value.
    // Later a return to 0 has to be written out, as the old addend would stay in force.
    if (state ? state->addend != entry.addend : entry.addend != 0) {
      put_u8(out, BIND_OPCODE_SET_ADDEND_SLEB);
      append_sleb128(out, entry.addend);
    }
    // ADD_ADDR takes an unsigned distance, so it serves to move forward. An entry that lies before
    // the current address sets segment and offset anew.
    if (!state || state->segment != entry.segment || !address || entry.offset < *address) {
      put_u8(out, static_cast<uint8_t>(BIND_OPCODE_SET_SEGMENT_AND_OFFSET_ULEB | (entry.segment & 0xF)));
      append_uleb128(out, entry.offset);
    } else if (entry.offset > *address) {
      put_u8(out, BIND_OPCODE_ADD_ADDR_ULEB);
      append_uleb128(out, entry.offset - *address);
    }
    state = &entry;

    // Looks for entries that share the whole state and lie at equal distances of at least one
    // pointer.
    size_t run = 1;
    uint64_t stride = 0;
    if (i + 1 < entries.size() && same_bind_state(entry, entries[i + 1]) &&
        entries[i + 1].offset >= uint64_t{entry.offset} + POINTER_SIZE) {
      stride = entries[i + 1].offset - entry.offset;
      run = 2;
      while (i + run < entries.size() && same_bind_state(entry, entries[i + run]) &&
             entries[i + run].offset == uint64_t{entries[i + run - 1].offset} + stride) {
        ++run;
      }
    }
    // Three equal binds at 0, 8 and 16 become 0xC0, 3, 4: the count, then the stride less the
    // pointer itself. The reader ends one stride past the last bind, here at 24, and `address` has
    // to say the same.
    if (run >= 3) {
      put_u8(out, BIND_OPCODE_DO_BIND_ULEB_TIMES_SKIPPING_ULEB);
      append_uleb128(out, run);
      append_uleb128(out, stride - POINTER_SIZE);
      address = entry.offset + run * stride;
      i += run;
      continue;
    }
    const BindEntry* next = i + 1 < entries.size() ? &entries[i + 1] : nullptr;
    // Binds and moves on to the next entry with one opcode. From offset 0 to 8 the skip is 4, one
    // pointer, which gives 0xB1; a skip that is no multiple of 4 or exceeds 15 pointers goes into
    // a ULEB128. The symbol may change in between, as setting it leaves the address alone.
    if (next && next->segment == entry.segment && next->offset >= uint64_t{entry.offset} + POINTER_SIZE) {
      uint64_t skip = next->offset - entry.offset - POINTER_SIZE;
      if (skip % POINTER_SIZE == 0 && skip / POINTER_SIZE <= 0xF) {
        put_u8(out, static_cast<uint8_t>(BIND_OPCODE_DO_BIND_ADD_ADDR_IMM_SCALED | (skip / POINTER_SIZE)));
      } else {
        put_u8(out, BIND_OPCODE_DO_BIND_ADD_ADDR_ULEB);
        append_uleb128(out, skip);
      }
      address = next->offset;
    } else {
      put_u8(out, BIND_OPCODE_DO_BIND);
      address = uint64_t{entry.offset} + POINTER_SIZE;
    }
    ++i;
  }
  put_u8(out, BIND_OPCODE_DONE);
  return out;
}

// Children are indices and not pointers, as the node vector moves its elements when it grows.
struct TrieNode {
  std::optional<std::vector<uint8_t>> terminal;
  // Edge label and child node index.
  std::vector<std::pair<std::string, size_t>> children;
  // Position in the encoded trie. It starts at 0 for all nodes, and encode_export_trie raises it
  // until it settles.
  uint32_t offset = 0;
};

// The flags decide what follows them: ordinal and import name for a re-export, address and
// resolver for a stub, else the address alone. The re-export bit is tested first, so it wins if
// both are set.
std::vector<uint8_t> export_terminal(const ExportEntry& entry) {
  std::vector<uint8_t> out;
  append_uleb128(out, entry.flags);
  if (entry.flags & EXPORT_SYMBOL_FLAGS_REEXPORT) {
    append_uleb128(out, entry.ordinal);
    put_cstring(out, entry.import_name);
  } else if (entry.flags & EXPORT_SYMBOL_FLAGS_STUB_AND_RESOLVER) {
    append_uleb128(out, entry.address);
    append_uleb128(out, entry.resolver);
  } else {
    append_uleb128(out, entry.address);
  }
  return out;
}

// No two children of a node have labels that start with the same byte, so at most one edge can
// match. With \"_main\" present, \"_malloc\" shares 3 bytes: the edge is split into \"_ma\"
// leading to a new node with the edges \"in\" and \"lloc\". A name added twice keeps the later
// terminal, and an empty name puts it on the root.
void trie_insert(std::vector<TrieNode>& nodes, std::string_view name, std::vector<uint8_t> terminal) {
  size_t node = 0;
  while (!name.empty()) {
    auto& children = nodes[node].children;
    auto child = std::find_if(children.begin(), children.end(),
                              [&](const auto& edge) { return edge.first[0] == name[0]; });
    if (child == children.end()) {
      // The edge is added before the node because growing `nodes` invalidates the `children`
      // reference.
      size_t leaf = nodes.size();
      children.emplace_back(std::string(name), leaf);
      nodes.emplace_back();
      nodes[leaf].terminal = std::move(terminal);
      return;
    }
    const std::string& edge = child->first;
    size_t common = 0;
    while (common < edge.size() && common < name.size() && edge[common] == name[common]) ++common;
    if (common < edge.size()) {
      // Split the edge so that `name` ends or branches at the new node.
      size_t middle = nodes.size();
      // Takes the old target and the rest of the label before the edge is overwritten. The subtree
      // below keeps its index; it just hangs one level deeper.
      size_t below = child->second;
      std::string tail = edge.substr(common);
      child->first = edge.substr(0, common);
      child->second = middle;
      // After this line `children` may dangle. `child` still holds, as it points into the heap
      // block of the child list, which passes to the new place when the node is moved.
      nodes.emplace_back();
      nodes[middle].children.emplace_back(std::move(tail), below);
    }
    node = child->second;
    name.remove_prefix(common);
  }
  nodes[node].terminal = std::move(terminal);
}

// Lists a parent before its children, so the root comes first and lands at offset 0, where a
// reader starts.
void trie_preorder(const std::vector<TrieNode>& nodes, size_t node, std::vector<size_t>& order) {
  order.push_back(node);
  for (const auto& [edge, child] : nodes[node].children) trie_preorder(nodes, child, order);
}

// Must agree byte for byte with the writing loop in encode_export_trie. A leaf with a 3-byte
// terminal takes 1 + 3 + 1 = 5 bytes: terminal size, terminal and child count. Child offsets enter
// with their current value, so the result can grow between passes.
uint32_t trie_node_size(const std::vector<TrieNode>& nodes, const TrieNode& node) {
  uint32_t size = 0;
  if (node.terminal) {
    auto terminal_size = static_cast<uint32_t>(node.terminal->size());
    size += uleb128_size(terminal_size) + terminal_size;
  } else {
    size += 1;
  }
  size += 1;
  for (const auto& [edge, child] : node.children) {
    size += static_cast<uint32_t>(edge.size()) + 1 + uleb128_size(nodes[child].offset);
  }
  return size;
}

// Declared ahead because temp_folder registers this function and its body calls temp_folder.
void remove_temp_folder();

// One folder per process, as test runners start many test processes at once;
// it goes when the process exits.
const std::optional<std::filesystem::path>& temp_folder() {
  // Decided once per process: a failure to find a base folder is remembered as well. Only the path
  // is formed here; write_temp_file creates the folder.
  static const std::optional<std::filesystem::path> folder = []() -> std::optional<std::filesystem::path> {
    std::error_code error;
    std::filesystem::path root;
    if (const char* env = std::getenv("TEST_TMPDIR"); env && *env) {
      root = env;
    } else {
      root = std::filesystem::temp_directory_path(error);
      if (error) return std::nullopt;
    }
    return root / fmt::format("zuk-test-{}", getpid());
  }();
  // Registered after `folder` is built, so it runs before `folder` is destroyed.
  [[maybe_unused]] static const bool cleanup = std::atexit(remove_temp_folder) == 0;
  return folder;
}

void remove_temp_folder() {
  if (!temp_folder()) return;
  std::error_code ignored;
  std::filesystem::remove_all(*temp_folder(), ignored);
}

}  // namespace

// Packs the second word of a relocation entry: 24 bits of symbol number, then pcrel, two bits of
// length, extern and four bits of type. Symbol 5, pcrel, length 2, extern and type 1 give
// 0x1D000005. Values too large for their field are cut.
uint32_t relocation_info(uint32_t symbolnum, bool pcrel, uint32_t length, bool is_extern,
                         uint32_t type) {
  return (symbolnum & 0xFFFFFF) | (uint32_t{pcrel} << 24) | ((length & 3) << 25) |
         (uint32_t{is_extern} << 27) | ((type & 0xF) << 28);
}

// Compares the segment name recorded in the section, which a blueprint can set apart from the name
// of the enclosing segment. The first match wins, and the pointer is valid as long as this layout
// is alive and unchanged.
const SectionLayout* Layout::find_section(std::string_view segname, std::string_view sectname) const {
  for (const SegmentLayout& segment : segments) {
    for (const SectionLayout& section : segment.sections) {
      if (section.segname == segname && section.sectname == sectname) return &section;
    }
  }
  return nullptr;
}

const SegmentLayout* Layout::find_segment(std::string_view name) const {
  for (const SegmentLayout& segment : segments) {
    if (segment.name == name) return &segment;
  }
  return nullptr;
}

// Positions don't depend on the table bytes, so they are the ones that build_image uses. The size
// of the tables isn't worked out here, and the __LINKEDIT entry shows 0 for its sizes.
Layout layout_image(const ImageBlueprint& blueprint) { return place(blueprint, 0).layout; }

std::vector<uint8_t> build_image(const ImageBlueprint& blueprint) {
  // The tables come first because place needs their total size for the __LINKEDIT segment.
  LinkeditPlan plan = plan_linkedit(blueprint);
  PlacedLayout placed = place(blueprint, static_cast<uint32_t>(plan.bytes.size()));
  const Layout& layout = placed.layout;

  std::vector<std::vector<uint8_t>> commands;
  for (size_t i = 0; i < layout.segments.size(); ++i) {
    // The layout has one segment more than the blueprint when place has added __LINKEDIT; null
    // marks that one.
    const Segment* segment = i < blueprint.segments.size() ? &blueprint.segments[i] : nullptr;
    commands.push_back(segment_command(blueprint, segment, layout.segments[i]));
  }
  for (auto& command : other_commands(blueprint, plan, layout.linkedit_offset)) {
    commands.push_back(std::move(command));
  }
  std::vector<const RawCommand*> raws;
  for (const RawCommand& raw : blueprint.raw_commands) raws.push_back(&raw);
  std::stable_sort(raws.begin(), raws.end(),
                   [](const RawCommand* a, const RawCommand* b) { return a->index < b->index; });
  // The index counts positions in the final command list. Going from low to high, an insertion
  // doesn't shift raw commands with a lower index, and an index past the end appends.
  for (const RawCommand* raw : raws) {
    size_t at = std::min(raw->index, commands.size());
    commands.insert(commands.begin() + static_cast<ptrdiff_t>(at), raw->bytes);
  }

  std::vector<uint8_t> file;
  put_u32(file, blueprint.magic.value_or(blueprint.is_64 ? MH_MAGIC_64 : MH_MAGIC));
  put_u32(file, blueprint.cputype);
  put_u32(file, blueprint.cpusubtype);
  put_u32(file, blueprint.filetype);
  // Counts the commands really written, raw ones included, unless the blueprint gives another
  // number.
  put_u32(file, blueprint.ncmds.value_or(static_cast<uint32_t>(commands.size())));
  put_u32(file, blueprint.sizeofcmds.value_or(commands_size(blueprint)));
  put_u32(file, blueprint.flags);
  if (blueprint.is_64) put_u32(file, 0);
  for (const auto& command : commands) file.insert(file.end(), command.begin(), command.end());

  for (size_t i = 0; i < blueprint.segments.size(); ++i) {
    const Segment& segment = blueprint.segments[i];
    for (size_t j = 0; j < segment.sections.size(); ++j) {
      const Section& section = segment.sections[j];
      // Content given to a zerofill section is not written: its default offset is 0, and the bytes
      // would land on the header.
      if (is_zerofill(section.flags)) continue;
      // Uses the offset from the layout, so an explicit offset moves the bytes too. The whole
      // content is written even when the section records a smaller size.
      write_at(file, layout.segments[i].sections[j].offset, section.content);
    }
  }
  write_at(file, layout.linkedit_offset, plan.bytes);
  // Segment file sizes are rounded up to pages, so the last one can reach past the last byte
  // written; zeros fill the rest.
  if (file.size() < placed.segments_file_end) file.resize(placed.segments_file_end);
  // Comes last so that it decides the final length, either cutting the file off or extending it
  // with zeros.
  if (blueprint.file_size) file.resize(*blueprint.file_size);
  return file;
}

// Sets address and sizes explicitly, as a segment without sections would otherwise get size 0.
// Placed first, it reserves the addresses below `size`, and the next segment without an address of
// its own starts there, rounded up to a page.
Segment page_zero_segment(uint32_t size) {
  Segment segment;
  segment.name = "__PAGEZERO";
  segment.vmaddr = 0;
  segment.vmsize = size;
  segment.fileoff = 0;
  segment.filesize = 0;
  segment.maxprot = 0;
  segment.initprot = 0;
  return segment;
}

std::vector<uint8_t> build_fat(const FatBlueprint& blueprint) {
  std::vector<uint8_t> out;
  put_u32_be(out, FAT_MAGIC);
  put_u32_be(out, blueprint.nfat_arch.value_or(static_cast<uint32_t>(blueprint.slices.size())));
  // The header takes 8 bytes and each architecture record 20. With one slice the data can start at
  // 28, which an align of 14 rounds up to 16384.
  uint64_t cursor = 8 + 20 * blueprint.slices.size();
  std::vector<uint64_t> offsets;
  for (const FatSlice& slice : blueprint.slices) {
    uint64_t offset = align_up(cursor, uint64_t{1} << std::min<uint32_t>(slice.align, 31));
    // Keeps the computed place for the copying below. An explicit offset or size changes the
    // record alone, and the slice bytes stay here.
    offsets.push_back(offset);
    cursor = offset + slice.bytes.size();
    put_u32_be(out, slice.cputype);
    put_u32_be(out, slice.cpusubtype);
    put_u32_be(out, slice.offset.value_or(static_cast<uint32_t>(offset)));
    put_u32_be(out, slice.size.value_or(static_cast<uint32_t>(slice.bytes.size())));
    put_u32_be(out, slice.align);
  }
  for (size_t i = 0; i < blueprint.slices.size(); ++i) write_at(out, offsets[i], blueprint.slices[i].bytes);
  return out;
}

// Seven bits per byte, lowest first, with the top bit set on all but the last: 300 becomes AC 02.
// The loop tests at the end so that 0 still gives one byte.
void append_uleb128(std::vector<uint8_t>& out, uint64_t value) {
  do {
    uint8_t byte = value & 0x7F;
    value >>= 7;
    if (value != 0) byte |= 0x80;
    out.push_back(byte);
  } while (value != 0);
}

void append_sleb128(std::vector<uint8_t>& out, int64_t value) {
  bool more = true;
  while (more) {
    uint8_t byte = value & 0x7F;
    // Arithmetic shift keeps the sign for the termination test.
    value >>= 7;
    // Stops once the remaining bits are just copies of the sign and bit 6 of this byte shows that
    // sign. 64 needs two bytes, C0 00, since 40 alone would read as -64; -2 fits into 7E.
    more = !((value == 0 && !(byte & 0x40)) || (value == -1 && (byte & 0x40)));
    if (more) byte |= 0x80;
    out.push_back(byte);
  }
}

// Sorts a copy and drops duplicates, since a pointer listed twice would have the slide added
// twice. Then it picks the opcode that fits the distance to the next fixups: offsets 0, 16, 20 and
// 24 become a rebase that skips 12 bytes, then 0x53 for the three adjacent pointers. `address`
// follows the reader's position throughout. An empty list gives no bytes, not even DONE.
std::vector<uint8_t> encode_rebase(std::span<const RebaseFixup> fixups) {
  std::vector<RebaseFixup> sorted(fixups.begin(), fixups.end());
  auto key = [](const RebaseFixup& f) { return std::pair(f.segment, f.offset); };
  std::sort(sorted.begin(), sorted.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
  sorted.erase(std::unique(sorted.begin(), sorted.end(),
                           [&](const auto& a, const auto& b) { return key(a) == key(b); }),
               sorted.end());

  std::vector<uint8_t> out;
  if (sorted.empty()) return out;
  put_u8(out, REBASE_OPCODE_SET_TYPE_IMM | REBASE_TYPE_POINTER);
  std::optional<uint32_t> segment;
  uint64_t address = 0;
  size_t i = 0;
  auto same_segment = [&](size_t k) { return k < sorted.size() && sorted[k].segment == sorted[i].segment; };
  while (i < sorted.size()) {
    const RebaseFixup& fixup = sorted[i];
    // The unset optional differs from any segment, so the first fixup always sets one. A new
    // segment also sets the offset, which makes the old address irrelevant.
    if (segment != fixup.segment) {
      put_u8(out, static_cast<uint8_t>(REBASE_OPCODE_SET_SEGMENT_AND_OFFSET_ULEB | (fixup.segment & 0xF)));
      append_uleb128(out, fixup.offset);
      segment = fixup.segment;
    } else if (fixup.offset != address) {
      uint64_t delta = fixup.offset - address;
      // A distance of up to 15 whole pointers fits into the opcode: 64 bytes are 16 pointers and
      // already need the ULEB128 form.
      if (delta % POINTER_SIZE == 0 && delta / POINTER_SIZE <= 0xF) {
        put_u8(out, static_cast<uint8_t>(REBASE_OPCODE_ADD_ADDR_IMM_SCALED | (delta / POINTER_SIZE)));
      } else {
        put_u8(out, REBASE_OPCODE_ADD_ADDR_ULEB);
        append_uleb128(out, delta);
      }
    }
    address = fixup.offset;

    // Counts fixups that lie directly one after another; up to 15 of them fit into the immediate.
    size_t run = 1;
    while (same_segment(i + run) && sorted[i + run].offset == sorted[i + run - 1].offset + POINTER_SIZE) ++run;
    if (run >= 2) {
      if (run <= 0xF) {
        put_u8(out, static_cast<uint8_t>(REBASE_OPCODE_DO_REBASE_IMM_TIMES | run));
      } else {
        put_u8(out, REBASE_OPCODE_DO_REBASE_ULEB_TIMES);
        append_uleb128(out, run);
      }
      address += uint64_t{POINTER_SIZE} * run;
      i += run;
      continue;
    }

    // Tries for equal gaps when at least three fixups are left in the segment. Offsets 0, 12 and
    // 24 become 0x80, 3, 8 and leave the address at 36. Were there a fourth at 28, the count would
    // drop to 2, too few for this opcode, and the single form below would take over.
    if (same_segment(i + 2)) {
      uint64_t stride = sorted[i + 1].offset - fixup.offset;
      size_t count = 2;
      while (same_segment(i + count) && sorted[i + count].offset == sorted[i + count - 1].offset + stride) {
        ++count;
      }
      // The run leaves the address one stride past its last fixup, which
      // must not pass the next fixup: addresses only move forward.
      if (same_segment(i + count) && sorted[i + count].offset < sorted[i + count - 1].offset + stride) {
        --count;
      }
      if (count >= 3) {
        put_u8(out, REBASE_OPCODE_DO_REBASE_ULEB_TIMES_SKIPPING_ULEB);
        append_uleb128(out, count);
        append_uleb128(out, stride - POINTER_SIZE);
        address += stride * count;
        i += count;
        continue;
      }
    }

    // Rebases one pointer and moves straight to the next fixup, so the next round finds `address`
    // already right and emits no move.
    if (same_segment(i + 1)) {
      put_u8(out, REBASE_OPCODE_DO_REBASE_ADD_ADDR_ULEB);
      append_uleb128(out, sorted[i + 1].offset - fixup.offset - POINTER_SIZE);
      address = sorted[i + 1].offset;
    } else {
      put_u8(out, REBASE_OPCODE_DO_REBASE_IMM_TIMES | 1);
      address += POINTER_SIZE;
    }
    ++i;
  }
  put_u8(out, REBASE_OPCODE_DONE);
  return out;
}

std::vector<uint8_t> encode_bind(std::span<const BindEntry> entries) {
  return encode_bind_table(entries, true);
}

// Leaves the library ordinals out, as weak symbols are looked up by name across the loaded images.
std::vector<uint8_t> encode_weak_bind(std::span<const BindEntry> entries) {
  return encode_bind_table(entries, false);
}

// Each entry is complete in itself and ends with DONE, because lazy binding starts reading at the
// offset of a single entry and can't rely on state left by earlier ones. entry_offsets holds those
// starts in the order of the entries. The bind type is not written.
LazyBindStream encode_lazy_bind(std::span<const BindEntry> entries) {
  LazyBindStream stream;
  for (const BindEntry& entry : entries) {
    stream.entry_offsets.push_back(static_cast<uint32_t>(stream.bytes.size()));
    put_u8(stream.bytes,
           static_cast<uint8_t>(BIND_OPCODE_SET_SEGMENT_AND_OFFSET_ULEB | (entry.segment & 0xF)));
    append_uleb128(stream.bytes, entry.offset);
    put_bind_ordinal(stream.bytes, entry.ordinal);
    put_bind_symbol(stream.bytes, entry);
    if (entry.addend != 0) {
      put_u8(stream.bytes, BIND_OPCODE_SET_ADDEND_SLEB);
      append_sleb128(stream.bytes, entry.addend);
    }
    put_u8(stream.bytes, BIND_OPCODE_DO_BIND);
    put_u8(stream.bytes, BIND_OPCODE_DONE);
  }
  return stream;
}

std::vector<uint8_t> encode_export_trie(std::span<const ExportEntry> entries) {
  std::vector<uint8_t> out;
  if (entries.empty()) return out;
  std::vector<TrieNode> nodes(1);
  for (const ExportEntry& entry : entries) trie_insert(nodes, entry.name, export_terminal(entry));
  // Sorted labels make the bytes independent of the order in which distinct names were given. Only
  // the child lists are reordered; the nodes keep their indices.
  for (TrieNode& node : nodes) std::sort(node.children.begin(), node.children.end());

  std::vector<size_t> order;
  trie_preorder(nodes, 0, order);
  // Child offsets are ULEBs whose sizes move the nodes after them; repeat
  // until no offset changes.
  bool changed = true;
  // Offsets start at 0 and can only grow, since a larger offset never takes fewer bytes, so the
  // passes come to an end. A child moving from offset 127 to 128 adds a byte to its parent and
  // shifts the nodes after that parent.
  while (changed) {
    changed = false;
    uint32_t offset = 0;
    for (size_t index : order) {
      if (nodes[index].offset != offset) {
        nodes[index].offset = offset;
        changed = true;
      }
      offset += trie_node_size(nodes, nodes[index]);
    }
  }

  for (size_t index : order) {
    const TrieNode& node = nodes[index];
    if (node.terminal) {
      append_uleb128(out, node.terminal->size());
      out.insert(out.end(), node.terminal->begin(), node.terminal->end());
    } else {
      // A terminal size of 0 marks a node where no name ends.
      put_u8(out, 0);
    }
    put_u8(out, static_cast<uint8_t>(node.children.size()));
    for (const auto& [edge, child] : node.children) {
      put_cstring(out, edge);
      append_uleb128(out, nodes[child].offset);
    }
  }
  return out;
}

// Creates the folder when it is first needed. Using the same name again overwrites the earlier
// file, and the file is deleted with the folder at exit.
std::optional<std::filesystem::path> write_temp_file(std::string_view name, std::span<const uint8_t> bytes) {
  const std::optional<std::filesystem::path>& folder = temp_folder();
  if (!folder) return std::nullopt;
  std::error_code error;
  std::filesystem::create_directories(*folder, error);
  if (error) return std::nullopt;
  std::filesystem::path path = *folder / std::filesystem::path(std::string(name));
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return std::nullopt;
  bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose stands on the left so that it runs after a failed write too; a failure to flush the
  // last bytes also counts as not written.
  written = std::fclose(file) == 0 && written;
  if (!written) return std::nullopt;
  return path;
}

}  // namespace zuk::test
