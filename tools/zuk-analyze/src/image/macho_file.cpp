/*
 * Checks the structure of a Mach-O slice and decodes its symbol table, dyld binding streams and
 * export trie. parse_macho_file_structure walks the load commands once and hands the known ones to
 * a parser each, which stores its result in the MachoFile. The binding streams and the trie are
 * decoded later, on request, from the ranges kept in dyld_info, so damage there does not fail the
 * parse itself. Binding is a small state machine over opcodes, and the trie is a recursive walk
 * that builds names edge by edge. Both work on borrowed bytes, which must outlive the MachoFile.
 */
#include "macho_file.h"

#include <unordered_set>

#include <fmt/format.h>

#include "common/byte_reader.h"

namespace zuk {

namespace {

constexpr uint32_t NLIST_SIZE = 12;
constexpr uint32_t NLIST_64_SIZE = 16;
constexpr uint32_t SYMTAB_COMMAND_SIZE = 24;
constexpr uint32_t DYSYMTAB_COMMAND_SIZE = 80;
constexpr uint32_t DYLD_INFO_COMMAND_SIZE = 48;
constexpr uint32_t RELOCATION_SIZE = 8;
constexpr uint32_t POINTER_SIZE = 4;
// Longer names or deeper paths than these in an export trie mean a broken trie.
constexpr size_t MAX_EXPORT_NAME = 4096;
constexpr unsigned MAX_TRIE_DEPTH = 1024;

// The error of a file whose structure does not hold together.
Error parse_error(std::string message) { return Error{std::move(message)}; }

// u32 at `offset` of the slice; the caller has checked that it lies inside.
uint32_t word(std::span<const uint8_t> bytes, uint64_t offset) { return *read_u32_at(bytes, offset); }

// The callers pass 32-bit counts and entry sizes of at most 16, so the product cannot overflow 64
// bits.
Status check_table(std::span<const uint8_t> bytes, uint64_t offset, uint64_t count, uint64_t entry_size,
                   const char* what) {
  if (!range_fits(offset, count * entry_size, bytes.size())) {
    return parse_error(fmt::format("{} extends past the end of the file", what));
  }
  return Status::success();
}

// Records the address range of a segment command of either width and makes sure its section
// headers fit, so that later readers can step through them without further checks. The segment's
// file range is not checked here.
Status parse_segment(MachoFile& file, const MachoLoadCommand& lc, size_t index) {
  const bool wide = lc.cmd == LC_SEGMENT_64;
  const uint32_t header = wide ? SEGMENT_COMMAND_64_SIZE : SEGMENT_COMMAND_SIZE;
  const uint32_t section = wide ? SECTION_64_SIZE : SECTION_SIZE;
  if (lc.cmdsize < header) return parse_error(fmt::format("load command {}: segment command too small", index));
  ByteReader r(file.bytes.subspan(lc.offset, lc.cmdsize));
  MachoSegmentRange range;
  uint32_t nsects;
  // Byte 24 follows the command's two words and the 16-byte segment name. nsects stands at 48, or
  // at 64 in the wide form, where addresses and sizes take eight bytes.
  r.seek(24);
  if (wide) {
    range.vmaddr = *r.u64();
    range.vmsize = *r.u64();
    r.seek(64);
  } else {
    range.vmaddr = *r.u32();
    range.vmsize = *r.u32();
    r.seek(48);
  }
  nsects = *r.u32();
  // The subtraction cannot wrap after the size test above. A 32-bit command with two sections
  // needs 56 + 2 * 68 = 192 bytes.
  if (uint64_t(nsects) * section > lc.cmdsize - header) {
    return parse_error(fmt::format("load command {}: section headers extend past the command", index));
  }
  // One entry is added per segment command, even an empty one, because binding opcodes name a
  // segment by its position in this list.
  file.segments.push_back(range);
  return Status::success();
}

Status parse_symtab(MachoFile& file, const MachoLoadCommand& lc, size_t index) {
  if (lc.cmdsize < SYMTAB_COMMAND_SIZE) {
    return parse_error(fmt::format("load command {}: symtab command too small", index));
  }
  // Only the first symbol table counts.
  if (file.has_symtab) return Status::success();
  const auto& bytes = file.bytes;
  uint32_t symoff = word(bytes, lc.offset + 8);
  uint32_t nsyms = word(bytes, lc.offset + 12);
  uint32_t stroff = word(bytes, lc.offset + 16);
  uint32_t strsize = word(bytes, lc.offset + 20);
  const uint32_t entry = file.is_64 ? NLIST_64_SIZE : NLIST_SIZE;
  // Both checks must come before the reserve and the subspans: they cap nsyms by the slice size
  // and keep each entry and the string table inside the bytes.
  if (auto s = check_table(bytes, symoff, nsyms, entry, "symbol table"); !s) return s;
  if (auto s = check_table(bytes, stroff, strsize, 1, "string table"); !s) return s;
  file.has_symtab = true;
  file.symbols.reserve(nsyms);
  auto strings = bytes.subspan(stroff, strsize);
  for (uint32_t i = 0; i < nsyms; ++i) {
    ByteReader r(bytes.subspan(symoff + uint64_t(i) * entry, entry));
    uint32_t strx = *r.u32();
    MachoSymbolEntry sym;
    sym.n_type = *r.u8();
    sym.n_sect = *r.u8();
    sym.n_desc = *r.u16();
    sym.n_value = file.is_64 ? *r.u64() : *r.u32();
    ByteReader names(strings);
    std::optional<std::string> name;
    // The offset comes from the file and may lie past the string table. Such a symbol becomes an
    // empty entry and the rest of the table is still read.
    if (names.seek(strx)) name = names.cstring(strings.size());
    if (!name) {
      file.symbols.push_back(std::nullopt);
      continue;
    }
    sym.name = std::move(*name);
    file.symbols.push_back(std::move(sym));
  }
  return Status::success();
}

// Unlike a second symbol table, a later dysymtab command still has its tables checked and can fail
// the parse, though only the first is kept.
Status parse_dysymtab(MachoFile& file, const MachoLoadCommand& lc, size_t index) {
  if (lc.cmdsize < DYSYMTAB_COMMAND_SIZE) {
    return parse_error(fmt::format("load command {}: dysymtab command too small", index));
  }
  const auto& bytes = file.bytes;
  MachoDysymtab d;
  d.indirectsymoff = word(bytes, lc.offset + 56);
  d.nindirectsyms = word(bytes, lc.offset + 60);
  d.extreloff = word(bytes, lc.offset + 64);
  d.nextrel = word(bytes, lc.offset + 68);
  if (auto s = check_table(bytes, d.indirectsymoff, d.nindirectsyms, 4, "indirect symbol table"); !s) return s;
  if (auto s = check_table(bytes, d.extreloff, d.nextrel, RELOCATION_SIZE, "external relocation table"); !s) {
    return s;
  }
  if (!file.dysymtab) file.dysymtab = d;
  return Status::success();
}

// Copies the ranges without checking them against the slice; walk_bind_stream and read_export_trie
// do that when they use them.
Status parse_dyld_info(MachoFile& file, const MachoLoadCommand& lc, size_t index) {
  if (lc.cmdsize < DYLD_INFO_COMMAND_SIZE) {
    return parse_error(fmt::format("load command {}: dyld info command too small", index));
  }
  if (file.dyld_info) return Status::success();
  const auto& bytes = file.bytes;
  MachoDyldInfo d;
  // The order must match the command, whose ten words start at byte 8: index 2 reads bind_off at
  // byte 16, and index 8 reads export_off at byte 40.
  uint32_t* fields[] = {&d.rebase_off,    &d.rebase_size,    &d.bind_off,      &d.bind_size,
                        &d.weak_bind_off, &d.weak_bind_size, &d.lazy_bind_off, &d.lazy_bind_size,
                        &d.export_off,    &d.export_size};
  for (size_t i = 0; i < std::size(fields); ++i) *fields[i] = word(bytes, lc.offset + 8 + 4 * i);
  file.dyld_info = d;
  return Status::success();
}

// The state of one binding stream walk.
struct BindWalk {
  BindWalk(const MachoFile& f, std::vector<MachoBoundImport>& o, size_t l) : file(f), out(o), limit(l) {}
  const MachoFile& file;
  std::vector<MachoBoundImport>& out;
  // Compared with the size of `out`, which the bind and lazy-bind streams share, so it bounds both
  // together.
  size_t limit;
  uint64_t segment = 0;
  uint64_t offset = 0;
  std::string name;
  int64_t addend = 0;
};

// Records one slot at the current position and leaves the advance to the caller, since each bind
// opcode moves on by a different amount.
Status bind_once(BindWalk& w, const char* stream) {
  if (w.segment >= w.file.segments.size()) return parse_error(fmt::format("{}: bad segment index", stream));
  const auto& seg = w.file.segments[w.segment];
  // The first comparison keeps the subtraction from wrapping. In a segment of 0x1000 bytes the
  // last accepted offset is 0xFFC.
  if (w.offset > seg.vmsize || seg.vmsize - w.offset < POINTER_SIZE) {
    return parse_error(fmt::format("{}: address outside its segment", stream));
  }
  if (w.out.size() >= w.limit) return parse_error(fmt::format("{}: too many entries", stream));
  w.out.push_back({uint32_t(seg.vmaddr + w.offset), w.name, w.addend});
  return Status::success();
}

Status walk_bind_stream(const MachoFile& file, uint32_t off, uint32_t size, bool lazy, const char* stream,
                        std::vector<MachoBoundImport>& out) {
  // An absent stream has size zero, and its offset is then not looked at.
  if (size == 0) return Status::success();
  auto sub = ByteReader(file.bytes).sub(off, size);
  if (!sub) return parse_error(fmt::format("{} extends past the end of the file", stream));
  ByteReader r = *sub;
  // No image has more bound slots than it has pointer-sized words.
  BindWalk w(file, out, file.bytes.size() / POINTER_SIZE);
  // Holds the reader by reference, so the message gives the offset at the moment of failure, not
  // where the walk began.
  auto truncated = [&] { return parse_error(fmt::format("{}: truncated at offset {}", stream, r.offset())); };
  while (!r.at_end()) {
    size_t at = r.offset();
    uint8_t byte = *r.u8();
    uint8_t imm = byte & 0x0F;
    switch (byte & 0xF0) {
      case 0x00:  // done
        // A lazy stream ends each entry with DONE; only its end stops it.
        if (!lazy) return Status::success();
        break;
      // The dylib ordinal and the type are not kept; these opcodes have no operand bytes to step
      // over.
      case 0x10:  // set dylib ordinal (immediate)
      case 0x30:  // set dylib special (immediate)
      case 0x50:  // set type (immediate)
        break;
      case 0x20:  // set dylib ordinal (ULEB)
        if (!r.uleb128()) return truncated();
        break;
      case 0x40: {  // set symbol name and flags
        auto name = r.cstring(r.remaining());
        if (!name) return truncated();
        w.name = std::move(*name);
        break;
      }
      case 0x60: {  // set addend (SLEB)
        auto addend = r.sleb128();
        if (!addend) return truncated();
        w.addend = *addend;
        break;
      }
      case 0x70: {  // set segment and offset (ULEB)
        auto value = r.uleb128();
        if (!value) return truncated();
        w.segment = imm;
        w.offset = *value;
        break;
      }
      case 0x80: {  // add address (ULEB)
        auto value = r.uleb128();
        if (!value) return truncated();
        // Unsigned addition wraps, so a very large operand moves the offset backwards. The
        // position is not tested until something is bound there.
        w.offset += *value;
        break;
      }
      case 0x90:  // bind
        if (auto s = bind_once(w, stream); !s) return s;
        w.offset += POINTER_SIZE;
        break;
      case 0xA0: {  // bind, add address (ULEB)
        // The operand is read before binding, so a truncated opcode adds no entry. The advance
        // counts from the end of the bound pointer: from offset 0x10, an operand of 8 leads to
        // 0x1C.
        auto value = r.uleb128();
        if (!value) return truncated();
        if (auto s = bind_once(w, stream); !s) return s;
        w.offset += *value + POINTER_SIZE;
        break;
      }
      case 0xB0:  // bind, add address (immediate scaled)
        if (auto s = bind_once(w, stream); !s) return s;
        // The immediate counts whole pointers to skip: from offset 0x10, a value of 2 leads to
        // 0x10 + 2 * 4 + 4 = 0x1C.
        w.offset += uint64_t(imm) * POINTER_SIZE + POINTER_SIZE;
        break;
      case 0xC0: {  // bind count times, skipping
        auto count = r.uleb128();
        auto skip = count ? r.uleb128() : std::nullopt;
        if (!skip) return truncated();
        // Bound the count by the segment before looping: each step must land
        // inside it, so a count larger than the segment allows is refused now.
        if (*skip > UINT32_MAX) return parse_error(fmt::format("{}: address outside its segment", stream));
        uint64_t stride = *skip + POINTER_SIZE;
        // A count of 3 with a skip of 4 binds at 0x10, 0x18 and 0x20 and leaves the offset at
        // 0x28. A count that is too large ends in an error from bind_once, at the segment's end or
        // at the entry limit.
        for (uint64_t i = 0; i < *count; ++i) {
          if (auto s = bind_once(w, stream); !s) return s;
          w.offset += stride;
        }
        break;
      }
      // The operands of an unknown opcode have no known length, so the walk could not find the
      // next one.
      default:
        return parse_error(fmt::format("{}: unknown opcode {:#x} at offset {}", stream, byte, at));
    }
  }
  return Status::success();
}

struct TrieWalk {
  std::span<const uint8_t> trie;
  std::unordered_set<uint64_t> visited;
  std::vector<MachoTrieExport>& out;
};

// `prefix` holds the name spelled by the edges from the root to this node. It is one buffer for
// the whole walk: each child's edge is appended before the call and cut off after it, so edges "a"
// and "b" under "_" give "_a" and "_b".
Status walk_trie_node(TrieWalk& w, uint64_t node, std::string& prefix, unsigned depth) {
  // The walk recurses once per level, so the limit also bounds the use of the call stack.
  if (depth > MAX_TRIE_DEPTH) return parse_error("export trie: too deep");
  if (node >= w.trie.size()) return parse_error(fmt::format("export trie: node offset {:#x} out of range", node));
  // Each node is visited once, which rules out cycles and shared subtrees.
  if (!w.visited.insert(node).second) return parse_error(fmt::format("export trie: node {:#x} reached twice", node));
  // Each call has its own reader, so visiting a child does not disturb the position in its
  // parent's edge list.
  ByteReader r(w.trie);
  r.seek(size_t(node));
  auto truncated = [&] { return parse_error(fmt::format("export trie: truncated node at {:#x}", node)); };
  auto terminal_size = r.uleb128();
  if (!terminal_size) return truncated();
  size_t info_start = r.offset();
  if (*terminal_size > r.remaining()) return truncated();
  // A size of zero means that no exported name ends here and the node only leads to children.
  if (*terminal_size != 0) {
    auto flags = r.uleb128();
    if (!flags) return truncated();
    uint64_t offset = 0;
    if (*flags & 0x08) {  // re-export: ordinal and imported name
      if (!r.uleb128() || !r.cstring(r.remaining())) return truncated();
    } else if (*flags & 0x10) {  // stub and resolver: two offsets
      if (!r.uleb128() || !r.uleb128()) return truncated();
    } else {
      auto address = r.uleb128();
      if (!address) return truncated();
      offset = *address;
    }
    w.out.push_back({prefix, offset});
  }
  // The child list starts where the stated size ends, whatever the branches above consumed, so
  // extra terminal data is skipped.
  r.seek(info_start + size_t(*terminal_size));
  auto children = r.u8();
  if (!children) return truncated();
  for (unsigned i = 0; i < *children; ++i) {
    auto edge = r.cstring(r.remaining());
    auto child = edge ? r.uleb128() : std::nullopt;
    if (!child) return truncated();
    if (prefix.size() + edge->size() > MAX_EXPORT_NAME) return parse_error("export trie: name too long");
    size_t keep = prefix.size();
    prefix += *edge;
    if (auto s = walk_trie_node(w, *child, prefix, depth + 1); !s) return s;
    prefix.resize(keep);
  }
  return Status::success();
}

}  // namespace

// Success does not mean the slice can be used: a big-endian one comes back with its flags set and
// no load commands. Callers must look at the magic or the flags first.
Result<MachoFile> parse_macho_file_structure(std::span<const uint8_t> bytes) {
  MachoFile file;
  file.bytes = bytes;
  auto magic = read_u32_at(bytes, 0);
  if (!magic) return parse_error("file too short for a Mach-O header");
  switch (*magic) {
    case MH_MAGIC: break;
    case MH_MAGIC_64: file.is_64 = true; break;
    case MH_CIGAM: file.big_endian = true; break;
    case MH_CIGAM_64: file.big_endian = file.is_64 = true; break;
    default: return parse_error(fmt::format("not a Mach-O file (magic {:#010x})", *magic));
  }
  const uint32_t header_size = file.is_64 ? MACH_HEADER_64_SIZE : MACH_HEADER_SIZE;
  if (bytes.size() < header_size) return parse_error("file too short for a Mach-O header");
  // Big-endian slices are recognised but never read further: no ARM image is one.
  if (file.big_endian) return file;

  uint32_t ncmds = word(bytes, 16);
  uint32_t sizeofcmds = word(bytes, 20);
  if (!range_fits(header_size, sizeofcmds, bytes.size())) {
    return parse_error("load commands extend past the end of the file");
  }
  const uint64_t commands_end = uint64_t(header_size) + sizeofcmds;
  // Every command takes at least 8 bytes, so ncmds is bounded by sizeofcmds.
  if (ncmds > sizeofcmds / 8) return parse_error("load commands extend past the end of the load command area");
  file.load_commands.reserve(ncmds);
  uint64_t offset = header_size;
  for (uint32_t i = 0; i < ncmds; ++i) {
    // Each command is held to the remaining area before the offset moves, so the offset never
    // passes commands_end and this subtraction cannot wrap.
    if (commands_end - offset < 8) {
      return parse_error(fmt::format("load command {} extends past the load command area", i));
    }
    MachoLoadCommand lc{word(bytes, offset), word(bytes, offset + 4), uint32_t(offset)};
    // A command must at least hold its own type and size words.
    if (lc.cmdsize < 8 || lc.cmdsize % 4 != 0) {
      return parse_error(fmt::format("load command {} has an invalid size {}", i, lc.cmdsize));
    }
    if (lc.cmdsize > commands_end - offset) {
      return parse_error(fmt::format("load command {} extends past the load command area", i));
    }
    Status s;
    switch (lc.cmd) {
      case LC_SEGMENT:
      case LC_SEGMENT_64: s = parse_segment(file, lc, i); break;
      case LC_SYMTAB: s = parse_symtab(file, lc, i); break;
      case LC_DYSYMTAB: s = parse_dysymtab(file, lc, i); break;
      case LC_DYLD_INFO:
      case LC_DYLD_INFO_ONLY: s = parse_dyld_info(file, lc, i); break;
      default: break;
    }
    if (!s) return s.error();
    // Added after its parser has accepted it, so users of load_commands can rely on the checks
    // made above.
    file.load_commands.push_back(lc);
    offset += lc.cmdsize;
  }
  return file;
}

// An error in either stream discards the entries of both. The result is empty without dyld
// information, which makes read_bound_names use its fallback.
Result<std::vector<MachoBoundImport>> read_bound_imports(const MachoFile& file) {
  std::vector<MachoBoundImport> out;
  if (!file.dyld_info) return out;
  const auto& d = *file.dyld_info;
  if (auto s = walk_bind_stream(file, d.bind_off, d.bind_size, false, "bind info", out); !s) return s.error();
  // The lazy stream runs second, so where both bind one address its entry comes later in the list,
  // and its name is the one read_bound_names keeps.
  if (auto s = walk_bind_stream(file, d.lazy_bind_off, d.lazy_bind_size, true, "lazy bind info", out); !s) {
    return s.error();
  }
  return out;
}

Result<std::vector<MachoTrieExport>> read_export_trie(const MachoFile& file) {
  std::vector<MachoTrieExport> out;
  if (!file.dyld_info || file.dyld_info->export_size == 0) return out;
  const auto& d = *file.dyld_info;
  if (!range_fits(d.export_off, d.export_size, file.bytes.size())) {
    return parse_error("export trie extends past the end of the file");
  }
  // Node offsets count from the start of the trie, so the walk sees only that part of the slice
  // and begins at node 0 with an empty name.
  TrieWalk w{file.bytes.subspan(d.export_off, d.export_size), {}, out};
  std::string prefix;
  if (auto s = walk_trie_node(w, 0, prefix, 0); !s) return s.error();
  return out;
}

}  // namespace zuk
