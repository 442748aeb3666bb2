/*
 * Parses a 32-bit ARM Mach-O object from memory into a MachoObject that owns copies of its names,
 * contents and tables. read_macho_object checks the header, then walks the load commands once,
 * reading sections with their relocations on the spot but only noting where the symbol tables lie.
 * Those tables are read after the walk, and relocations are checked against sections and symbols
 * last, when both lists are complete. Tables are cut out with ByteReader::sub first, so one range
 * check covers the unchecked dereferences that follow. The first failure returns an Error that
 * starts with the object's name.
 */
#include "support/macho_object.h"

#include <fmt/format.h>

#include "common/byte_reader.h"

namespace zuk::test {

namespace {

constexpr uint32_t OBJECT_MAGIC = 0xFEEDFACE;
constexpr uint32_t ARM_CPU_TYPE = 12;
constexpr uint32_t SEGMENT_COMMAND = 0x1;
constexpr uint32_t SYMTAB_COMMAND = 0x2;
constexpr uint32_t DYSYMTAB_COMMAND = 0xB;
constexpr uint32_t SCATTERED = 0x80000000;

// A name that fills its whole field has no NUL, so the end of the span also ends it.
std::string fixed_name(std::span<const uint8_t> bytes) {
  std::string out;
  for (uint8_t b : bytes) {
    if (b == 0) break;
    out.push_back(static_cast<char>(b));
  }
  return out;
}

// These types take their second operand from the next raw entry, so read_relocations consumes two
// entries for one result.
bool needs_pair(uint8_t type) {
  return type == ARM_RELOC_SECTDIFF || type == ARM_RELOC_LOCAL_SECTDIFF || type == ARM_RELOC_HALF ||
         type == ARM_RELOC_HALF_SECTDIFF;
}

struct RawRelocation {
  uint32_t word0 = 0;
  uint32_t word1 = 0;
};

ObjectRelocation decode_relocation(RawRelocation raw) {
  ObjectRelocation r;
  // The top bit of word0 selects the layout. When set, word0 packs every small field and leaves 24
  // bits for the address: 0xA2000010 is address 0x10, type 2, length 2, not pc-relative.
  if (raw.word0 & SCATTERED) {
    r.scattered = true;
    r.address = raw.word0 & 0x00FFFFFF;
    r.type = (raw.word0 >> 24) & 0xF;
    r.length = (raw.word0 >> 28) & 0x3;
    r.pcrel = ((raw.word0 >> 30) & 1) != 0;
    r.value = raw.word1;
  } else {
    // In the plain layout word1 holds the small fields: 0x5D000003 is symbolnum 3, pc-relative,
    // length 2, extern, type 5.
    r.address = raw.word0;
    r.symbolnum = raw.word1 & 0x00FFFFFF;
    r.pcrel = ((raw.word1 >> 24) & 1) != 0;
    r.length = (raw.word1 >> 25) & 0x3;
    r.is_extern = ((raw.word1 >> 27) & 1) != 0;
    r.type = static_cast<uint8_t>(raw.word1 >> 28);
  }
  return r;
}

Result<std::vector<ObjectRelocation>> read_relocations(const ByteReader& file, uint32_t offset, uint32_t count,
                                                       const std::string& where) {
  // The count is widened before multiplying; in 32 bits, 0x20000000 entries of 8 bytes would wrap
  // to 0 and pass the check.
  auto table = file.sub(offset, uint64_t{count} * 8);
  if (!table) return Error{where + ": relocations reach past the end of the file"};
  std::vector<RawRelocation> raws;
  for (uint32_t i = 0; i < count; ++i) {
    // Braced initialisers are evaluated left to right, which guarantees that word0 is read before
    // word1.
    raws.push_back({*table->u32(), *table->u32()});
  }
  std::vector<ObjectRelocation> out;
  for (size_t i = 0; i < raws.size(); ++i) {
    ObjectRelocation r = decode_relocation(raws[i]);
    // A PAIR that belongs to an entry is stepped over below, so one that turns up here has no
    // owner.
    if (r.type == ARM_RELOC_PAIR) return Error{fmt::format("{}: PAIR without a relocation before it", where)};
    if (needs_pair(r.type)) {
      if (i + 1 >= raws.size()) return Error{where + ": relocation without its PAIR"};
      ObjectRelocation pair = decode_relocation(raws[i + 1]);
      if (pair.type != ARM_RELOC_PAIR) return Error{where + ": relocation without its PAIR"};
      r.pair_address = pair.address;
      // pair_value stays empty for a plain PAIR, whose word1 is not an address.
      if (pair.scattered) r.pair_value = pair.value;
      ++i;
    }
    out.push_back(r);
  }
  return out;
}

}  // namespace

bool ObjectSection::zerofill() const {
  // Sections of these types take up addresses but no bytes in the file, so their file offset must
  // not be used to fetch content.
  uint32_t t = type();
  return t == 0x1 || t == 0xC || t == 0x12;
}

Result<MachoObject> read_macho_object(std::span<const uint8_t> bytes, std::string name) {
  ByteReader file(bytes);
  MachoObject object;
  object.name = std::move(name);
  const std::string& where = object.name;

  ByteReader header = file;
  auto magic = header.u32();
  auto cputype = header.u32();
  header.u32();
  auto filetype = header.u32();
  auto ncmds = header.u32();
  auto sizeofcmds = header.u32();
  auto flags = header.u32();
  // A failed read leaves the cursor in place, so once one u32 fails the later ones fail too, and
  // testing the last covers all seven.
  if (!flags) return Error{where + ": file too short for a Mach-O header"};
  if (*magic != OBJECT_MAGIC || *cputype != ARM_CPU_TYPE) return Error{where + ": not a 32-bit ARM Mach-O file"};
  if (*filetype != MH_OBJECT) return Error{where + ": not a relocatable object"};
  object.flags = *flags;
  auto commands = file.sub(28, *sizeofcmds);
  if (!commands) return Error{where + ": load commands reach past the end of the file"};

  std::optional<uint32_t> symoff, nsyms, stroff, strsize, indirectoff, nindirect;
  for (uint32_t i = 0; i < *ncmds; ++i) {
    // Relative to the end of the 28-byte header, hence the 28 added when the command is cut out of
    // the whole file.
    size_t start = commands->offset();
    auto cmd = commands->u32();
    auto cmdsize = commands->u32();
    // cmdsize counts its own 8-byte head; a smaller value would not even move the cursor past the
    // words just read.
    if (!cmdsize || *cmdsize < 8) return Error{where + ": truncated load command"};
    auto body = file.sub(28 + start, *cmdsize);
    // The seek both keeps the command inside sizeofcmds and places the cursor on the next command,
    // however much of the body is used.
    if (!body || !commands->seek(start + *cmdsize)) return Error{where + ": truncated load command"};
    body->skip(8);
    if (*cmd == SEGMENT_COMMAND) {
      body->skip(16 + 4 * 6);
      auto nsects = body->u32();
      body->u32();
      // The fixed part is 56 bytes and each section header 68, so two sections need a cmdsize of
      // at least 192. This check is what allows the unchecked reads in the loop.
      if (!nsects || uint64_t{*nsects} * 68 + 56 > *cmdsize) return Error{where + ": truncated segment command"};
      for (uint32_t s = 0; s < *nsects; ++s) {
        ObjectSection section;
        section.sectname = fixed_name(*body->bytes(16));
        section.segname = fixed_name(*body->bytes(16));
        section.addr = *body->u32();
        section.size = *body->u32();
        uint32_t offset = *body->u32();
        section.align = *body->u32();
        uint32_t reloff = *body->u32();
        uint32_t nreloc = *body->u32();
        section.flags = *body->u32();
        section.reserved1 = *body->u32();
        section.reserved2 = *body->u32();
        std::string label = fmt::format("{} ({},{})", where, section.segname, section.sectname);
        if (!section.zerofill()) {
          auto content = file.sub(offset, section.size);
          if (!content) return Error{label + ": contents reach past the end of the file"};
          auto view = *content->bytes(section.size);
          section.content.assign(view.begin(), view.end());
        }
        auto relocations = read_relocations(file, reloff, nreloc, label);
        if (!relocations) return relocations.error();
        section.relocations = std::move(*relocations);
        // Sections are appended in file order across all segments, so ordinal n is sections[n -
        // 1].
        object.sections.push_back(std::move(section));
      }
    } else if (*cmd == SYMTAB_COMMAND) {
      symoff = body->u32();
      nsyms = body->u32();
      stroff = body->u32();
      strsize = body->u32();
      // With the last field present the other three are too, so a set symoff later implies that
      // nsyms, stroff and strsize are set.
      if (!strsize) return Error{where + ": truncated symbol table command"};
    } else if (*cmd == DYSYMTAB_COMMAND) {
      body->skip(48);
      indirectoff = body->u32();
      nindirect = body->u32();
      if (!nindirect) return Error{where + ": truncated dynamic symbol table command"};
    }
  }

  if (symoff) {
    auto table = file.sub(*symoff, uint64_t{*nsyms} * 12);
    auto strings = file.sub(*stroff, *strsize);
    if (!table || !strings) return Error{where + ": symbol table reaches past the end of the file"};
    for (uint32_t i = 0; i < *nsyms; ++i) {
      ObjectSymbol symbol;
      uint32_t strx = *table->u32();
      symbol.type = *table->u8();
      symbol.sect = *table->u8();
      symbol.desc = *table->u16();
      symbol.value = *table->u32();
      // Each symbol seeks in its own copy of the reader, leaving the shared one at the start. An
      // strx equal to the table size passes the seek but then fails as unterminated.
      ByteReader text = *strings;
      if (!text.seek(strx)) return Error{fmt::format("{}: symbol {} has a name outside the string table", where, i)};
      auto name_text = text.cstring(text.remaining());
      if (!name_text) return Error{fmt::format("{}: symbol {} has an unterminated name", where, i)};
      symbol.name = std::move(*name_text);
      // Ordinal 0 passes, since it means no section.
      if (symbol.sect > object.sections.size()) {
        return Error{fmt::format("{}: symbol {} names section {}", where, symbol.name, symbol.sect)};
      }
      object.symbols.push_back(std::move(symbol));
    }
  }
  if (indirectoff && *nindirect > 0) {
    auto table = file.sub(*indirectoff, uint64_t{*nindirect} * 4);
    if (!table) return Error{where + ": indirect symbol table reaches past the end of the file"};
    for (uint32_t i = 0; i < *nindirect; ++i) object.indirect_symbols.push_back(*table->u32());
  }
  for (const ObjectSection& section : object.sections) {
    for (const ObjectRelocation& r : section.relocations) {
      // The 64-bit sum keeps an address near the 32-bit limit from wrapping. In an 8-byte section
      // the last accepted address is 4.
      if (r.address + uint64_t{4} > section.size && !section.zerofill()) {
        return Error{fmt::format("{} ({},{}): relocation at {:#x} outside the section", where, section.segname,
                                 section.sectname, r.address)};
      }
      if (r.is_extern && r.symbolnum >= object.symbols.size()) {
        return Error{fmt::format("{}: relocation names symbol {}", where, r.symbolnum)};
      }
      // Section ordinals start at 1 whereas symbol indices start at 0, so the bounds differ.
      // Scattered entries carry an address in value instead of an ordinal.
      if (!r.is_extern && !r.scattered && (r.symbolnum == 0 || r.symbolnum > object.sections.size())) {
        return Error{fmt::format("{}: relocation names section {}", where, r.symbolnum)};
      }
    }
  }
  return object;
}

}  // namespace zuk::test
