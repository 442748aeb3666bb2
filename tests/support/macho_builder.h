#pragma once

// Builds 32-bit little-endian ARM Mach-O images (and fat files) for tests.
//
// An ImageBlueprint lists segments, sections, symbols, dyld info streams and dylib
// commands. Every layout value is optional: an empty one is filled by the auto
// layout, a set one is written as given, however wrong. Overrides such as
// `cmdsize`, `nsects` or a table's `offset` change only the field written into
// the load command, never where the builder places the bytes, so a malformed
// case is one field away from a well-formed one.
//
// Auto layout: segments follow each other on 4 KiB pages in memory (from
// base_address) and in the file. The first segment with a file-backed section
// maps the header at file offset 0. Sections follow each other at their
// alignment, and a file-backed section keeps offset - fileoff equal to
// addr - vmaddr. Computed filesize and vmsize are whole pages. __LINKEDIT
// follows the last segment and holds, each at a 4-byte boundary: rebase,
// bind, weak bind, lazy bind, export, local and external relocations, nlist
// entries, indirect symbols, strings (starting with a NUL; index 0 means no
// name). Empty tables are recorded with offset 0.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuk::test {

inline constexpr uint32_t MH_MAGIC = 0xFEEDFACE;
inline constexpr uint32_t MH_MAGIC_64 = 0xFEEDFACF;
inline constexpr uint32_t FAT_MAGIC = 0xCAFEBABE;

inline constexpr uint32_t CPU_TYPE_ARM = 12;
inline constexpr uint32_t CPU_SUBTYPE_ARM_V7 = 9;

inline constexpr uint32_t MH_EXECUTE = 2;
inline constexpr uint32_t MH_DYLIB = 6;

inline constexpr uint32_t MH_NOUNDEFS = 0x1;
inline constexpr uint32_t MH_DYLDLINK = 0x4;
inline constexpr uint32_t MH_TWOLEVEL = 0x80;
inline constexpr uint32_t MH_PIE = 0x200000;

inline constexpr uint32_t LC_SEGMENT = 0x1;
inline constexpr uint32_t LC_SYMTAB = 0x2;
inline constexpr uint32_t LC_UNIXTHREAD = 0x5;
inline constexpr uint32_t LC_DYSYMTAB = 0xB;
inline constexpr uint32_t LC_LOAD_DYLIB = 0xC;
inline constexpr uint32_t LC_ID_DYLIB = 0xD;
inline constexpr uint32_t LC_LOAD_DYLINKER = 0xE;
inline constexpr uint32_t LC_SEGMENT_64 = 0x19;
inline constexpr uint32_t LC_LOAD_WEAK_DYLIB = 0x80000018;
inline constexpr uint32_t LC_REEXPORT_DYLIB = 0x8000001F;
inline constexpr uint32_t LC_DYLD_INFO = 0x22;
inline constexpr uint32_t LC_DYLD_INFO_ONLY = 0x80000022;
inline constexpr uint32_t LC_MAIN = 0x80000028;

inline constexpr uint32_t VM_PROT_READ = 0x1;
inline constexpr uint32_t VM_PROT_WRITE = 0x2;
inline constexpr uint32_t VM_PROT_EXECUTE = 0x4;

// Section types (low byte of the flags) and attributes.
inline constexpr uint32_t S_REGULAR = 0x0;
inline constexpr uint32_t S_ZEROFILL = 0x1;
inline constexpr uint32_t S_CSTRING_LITERALS = 0x2;
inline constexpr uint32_t S_NON_LAZY_SYMBOL_POINTERS = 0x6;
inline constexpr uint32_t S_LAZY_SYMBOL_POINTERS = 0x7;
inline constexpr uint32_t S_SYMBOL_STUBS = 0x8;
inline constexpr uint32_t S_MOD_INIT_FUNC_POINTERS = 0x9;
inline constexpr uint32_t S_MOD_TERM_FUNC_POINTERS = 0xA;
inline constexpr uint32_t S_ATTR_PURE_INSTRUCTIONS = 0x80000000;
inline constexpr uint32_t S_ATTR_SOME_INSTRUCTIONS = 0x400;

// nlist n_type bits and n_desc flags.
inline constexpr uint8_t N_EXT = 0x01;
inline constexpr uint8_t N_UNDF = 0x00;
inline constexpr uint8_t N_ABS = 0x02;
inline constexpr uint8_t N_SECT = 0x0E;
inline constexpr uint8_t N_PEXT = 0x10;
inline constexpr uint16_t N_ARM_THUMB_DEF = 0x0008;
inline constexpr uint16_t N_WEAK_REF = 0x0040;
inline constexpr uint16_t N_WEAK_DEF = 0x0080;

inline constexpr uint32_t INDIRECT_SYMBOL_LOCAL = 0x80000000;
inline constexpr uint32_t INDIRECT_SYMBOL_ABS = 0x40000000;

inline constexpr uint8_t BIND_TYPE_POINTER = 1;
inline constexpr uint8_t BIND_SYMBOL_FLAGS_WEAK_IMPORT = 0x1;
inline constexpr int32_t BIND_SPECIAL_DYLIB_SELF = 0;
inline constexpr int32_t BIND_SPECIAL_DYLIB_MAIN_EXECUTABLE = -1;
inline constexpr int32_t BIND_SPECIAL_DYLIB_FLAT_LOOKUP = -2;

inline constexpr uint64_t EXPORT_SYMBOL_FLAGS_KIND_REGULAR = 0x00;
inline constexpr uint64_t EXPORT_SYMBOL_FLAGS_KIND_THREAD_LOCAL = 0x01;
inline constexpr uint64_t EXPORT_SYMBOL_FLAGS_KIND_ABSOLUTE = 0x02;
inline constexpr uint64_t EXPORT_SYMBOL_FLAGS_WEAK_DEFINITION = 0x04;
inline constexpr uint64_t EXPORT_SYMBOL_FLAGS_REEXPORT = 0x08;
inline constexpr uint64_t EXPORT_SYMBOL_FLAGS_STUB_AND_RESOLVER = 0x10;

inline constexpr uint32_t SEGMENT_PAGE_SIZE = 0x1000;

struct Section {
  std::string sectname{};
  // Empty: the owning segment's name.
  std::string segname{};
  // Empty: placed after the previous section at `align`.
  std::optional<uint32_t> addr{};
  // Empty: the size of `content`.
  std::optional<uint32_t> size{};
  // Empty: segment fileoff + (addr - segment vmaddr); 0 for zerofill.
  std::optional<uint32_t> offset{};
  // Power of two.
  uint32_t align = 2;
  uint32_t reloff = 0;
  uint32_t nreloc = 0;
  uint32_t flags = S_REGULAR;
  uint32_t reserved1 = 0;
  uint32_t reserved2 = 0;
  // Written at the section's file offset (never for zerofill sections).
  std::vector<uint8_t> content{};
};

struct Segment {
  std::string name{};
  std::optional<uint32_t> vmaddr{};
  std::optional<uint32_t> vmsize{};
  std::optional<uint32_t> fileoff{};
  std::optional<uint32_t> filesize{};
  uint32_t maxprot = VM_PROT_READ | VM_PROT_WRITE | VM_PROT_EXECUTE;
  uint32_t initprot = VM_PROT_READ | VM_PROT_WRITE;
  uint32_t flags = 0;
  std::vector<Section> sections{};
  std::optional<uint32_t> nsects{};
  std::optional<uint32_t> cmdsize{};
};

struct Symbol {
  std::string name{};
  uint8_t type = N_SECT | N_EXT;
  // 1-based section ordinal over all sections in command order; 0 = NO_SECT.
  uint8_t sect = 0;
  uint16_t desc = 0;
  uint32_t value = 0;
  // Written instead of the name's string-table index.
  std::optional<uint32_t> strx{};
};

// Bytes placed in __LINKEDIT. `offset` and `size` replace the placed values in
// the load command only.
struct LinkeditTable {
  std::vector<uint8_t> bytes{};
  std::optional<uint32_t> offset{};
  std::optional<uint32_t> size{};
};

// Symbols must come grouped as locals, external definitions, undefined; the
// dysymtab ranges are computed from that order unless overridden.
struct Symtab {
  std::vector<Symbol> symbols{};
  std::optional<uint32_t> symoff{};
  std::optional<uint32_t> nsyms{};
  std::optional<uint32_t> stroff{};
  std::optional<uint32_t> strsize{};
  std::optional<uint32_t> cmdsize{};
};

// r_info = symbolnum | pcrel << 24 | length << 25 | extern << 27 | type << 28.
struct Relocation {
  uint32_t r_address = 0;
  uint32_t r_info = 0;
};

uint32_t relocation_info(uint32_t symbolnum, bool pcrel, uint32_t length, bool is_extern,
                         uint32_t type);

struct Dysymtab {
  std::vector<uint32_t> indirect_symbols{};
  std::vector<Relocation> external_relocations{};
  std::vector<Relocation> local_relocations{};
  std::optional<uint32_t> ilocalsym{};
  std::optional<uint32_t> nlocalsym{};
  std::optional<uint32_t> iextdefsym{};
  std::optional<uint32_t> nextdefsym{};
  std::optional<uint32_t> iundefsym{};
  std::optional<uint32_t> nundefsym{};
  std::optional<uint32_t> indirectsymoff{};
  std::optional<uint32_t> nindirectsyms{};
  std::optional<uint32_t> extreloff{};
  std::optional<uint32_t> nextrel{};
  std::optional<uint32_t> locreloff{};
  std::optional<uint32_t> nlocrel{};
  std::optional<uint32_t> cmdsize{};
};

struct DyldInfo {
  // false: LC_DYLD_INFO.
  bool only = true;
  LinkeditTable rebase{};
  LinkeditTable bind{};
  LinkeditTable weak_bind{};
  LinkeditTable lazy_bind{};
  LinkeditTable exports{};
  std::optional<uint32_t> cmdsize{};
};

struct Dylib {
  std::string name{};
  // LC_LOAD_DYLIB, LC_LOAD_WEAK_DYLIB, LC_REEXPORT_DYLIB (ignored for the id).
  uint32_t cmd = LC_LOAD_DYLIB;
  uint32_t timestamp = 2;
  uint32_t current_version = 0x10000;
  uint32_t compatibility_version = 0x10000;
  std::optional<uint32_t> cmdsize{};
};

struct EntryPoint {
  // File offset of main (LC_MAIN).
  uint32_t entryoff = 0;
  uint64_t stacksize = 0;
  std::optional<uint32_t> cmdsize{};
};

// ARM_THREAD_STATE: r0-r12, sp, lr, pc, cpsr.
struct UnixThread {
  uint32_t pc = 0;
  uint32_t sp = 0;
  uint32_t cpsr = 0;
  uint32_t flavor = 1;
  uint32_t count = 17;
  std::optional<uint32_t> cmdsize{};
};

struct RawCommand {
  // The command's index in the final command list; past the end appends.
  size_t index = 0;
  // The whole command, cmd and cmdsize included.
  std::vector<uint8_t> bytes{};
};

// Load commands are written in this order: segments (then the automatic
// __LINKEDIT), LC_DYLD_INFO(_ONLY), LC_SYMTAB, LC_DYSYMTAB, LC_LOAD_DYLINKER,
// LC_ID_DYLIB, the dylibs, LC_MAIN, LC_UNIXTHREAD; raw commands go in at their
// index.
struct ImageBlueprint {
  // 0xFEEDFACF header, LC_SEGMENT_64 and nlist_64; only for negative tests.
  bool is_64 = false;
  std::optional<uint32_t> magic{};
  uint32_t cputype = CPU_TYPE_ARM;
  uint32_t cpusubtype = CPU_SUBTYPE_ARM_V7;
  uint32_t filetype = MH_EXECUTE;
  uint32_t flags = MH_DYLDLINK | MH_TWOLEVEL;
  std::optional<uint32_t> ncmds{};
  std::optional<uint32_t> sizeofcmds{};

  // First automatic vmaddr (segments after an explicit one continue from its end).
  uint32_t base_address = 0;
  // File offset where the automatic sections of the segment mapping the header
  // start, unless the load commands end later (then right after them). The
  // default keeps addresses stable while commands are added.
  uint32_t sections_start = SEGMENT_PAGE_SIZE;
  std::vector<Segment> segments{};

  std::optional<Symtab> symtab{};
  std::optional<Dysymtab> dysymtab{};
  std::optional<DyldInfo> dyld_info{};
  std::optional<std::string> dylinker{};
  std::optional<Dylib> id_dylib{};
  std::vector<Dylib> dylibs{};
  std::optional<EntryPoint> entry_point{};
  std::optional<UnixThread> unix_thread{};
  std::vector<RawCommand> raw_commands{};

  // Appends a __LINKEDIT segment over the linkedit bytes when LC_SYMTAB,
  // LC_DYSYMTAB or LC_DYLD_INFO is present.
  bool linkedit_segment = true;
  // Empty: the page after the last segment's file range.
  std::optional<uint32_t> linkedit_offset{};
  // Resizes (truncates or zero-extends) the output.
  std::optional<uint32_t> file_size{};
};

struct SectionLayout {
  std::string segname{};
  std::string sectname{};
  uint32_t addr = 0;
  uint32_t size = 0;
  uint32_t offset = 0;
};

struct SegmentLayout {
  std::string name{};
  uint32_t vmaddr = 0;
  uint32_t vmsize = 0;
  uint32_t fileoff = 0;
  uint32_t filesize = 0;
  std::vector<SectionLayout> sections{};
};

// Where build_image puts everything; segments include the automatic
// __LINKEDIT. It depends on which commands are present and on section sizes,
// not on symbols or linkedit bytes, so it can be taken before those are known
// (layout_image leaves the __LINKEDIT sizes at 0). With the default
// sections_start the set of commands matters only once they pass that offset.
struct Layout {
  std::vector<SegmentLayout> segments{};
  uint32_t header_end = 0;
  uint32_t linkedit_offset = 0;

  const SectionLayout* find_section(std::string_view segname, std::string_view sectname) const;
  const SegmentLayout* find_segment(std::string_view name) const;
};

Layout layout_image(const ImageBlueprint& blueprint);
std::vector<uint8_t> build_image(const ImageBlueprint& blueprint);

// A segment mapping nothing from address 0, as executables have.
Segment page_zero_segment(uint32_t size = 0x4000);

struct FatSlice {
  std::vector<uint8_t> bytes{};
  uint32_t cputype = CPU_TYPE_ARM;
  uint32_t cpusubtype = CPU_SUBTYPE_ARM_V7;
  // Power of two.
  uint32_t align = 12;
  std::optional<uint32_t> offset{};
  std::optional<uint32_t> size{};
};

struct FatBlueprint {
  std::vector<FatSlice> slices{};
  std::optional<uint32_t> nfat_arch{};
};

std::vector<uint8_t> build_fat(const FatBlueprint& blueprint);

void append_uleb128(std::vector<uint8_t>& out, uint64_t value);
void append_sleb128(std::vector<uint8_t>& out, int64_t value);

struct RebaseFixup {
  uint32_t segment = 0;
  uint32_t offset = 0;
};

// Pointer rebases, sorted and deduplicated, in compact opcodes.
std::vector<uint8_t> encode_rebase(std::span<const RebaseFixup> fixups);

struct BindEntry {
  uint32_t segment = 0;
  uint32_t offset = 0;
  std::string symbol{};
  int32_t ordinal = 1;
  int64_t addend = 0;
  uint8_t type = BIND_TYPE_POINTER;
  uint8_t symbol_flags = 0;
};

// Entries are written in the given order; runs that share symbol state and
// move forward in one segment are merged into the add-address and
// times-skipping forms.
std::vector<uint8_t> encode_bind(std::span<const BindEntry> entries);
// As encode_bind, without dylib ordinals.
std::vector<uint8_t> encode_weak_bind(std::span<const BindEntry> entries);

struct LazyBindStream {
  std::vector<uint8_t> bytes{};
  // Offset of each entry's sequence, in input order.
  std::vector<uint32_t> entry_offsets{};
};

// One sequence per entry, each ending with DONE.
LazyBindStream encode_lazy_bind(std::span<const BindEntry> entries);

struct ExportEntry {
  std::string name{};
  uint64_t flags = EXPORT_SYMBOL_FLAGS_KIND_REGULAR;
  // Offset from the image base; the stub offset for a stub-and-resolver.
  uint64_t address = 0;
  uint64_t resolver = 0;
  // Re-exports: ordinal and the name in that dylib (empty = same name).
  uint64_t ordinal = 0;
  std::string import_name{};
};

std::vector<uint8_t> encode_export_trie(std::span<const ExportEntry> entries);

// Writes `bytes` to `name` inside this process's temp folder (under
// $TEST_TMPDIR or the system temp folder, removed when the process exits);
// returns the path, or nullopt when writing failed.
std::optional<std::filesystem::path> write_temp_file(std::string_view name,
                                                     std::span<const uint8_t> bytes);

}  // namespace zuk::test
