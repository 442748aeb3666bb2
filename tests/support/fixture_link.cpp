/*
 * Links ARM and Thumb Mach-O object files into one executable or dylib image, and describes the
 * result in a link map that can be written as text and read back. The linker works in passes that
 * share its member tables: it reads the objects, picks one definition per external name, counts
 * pointer slots and stubs, fixes section sizes, places the functions, lays out the image, then
 * patches the copied bytes. Until the layout is known, everything is held as indices and old
 * object addresses; after it, a per-object table of ranges turns old addresses into new ones. The
 * passes must run in that order, because each one sizes or fills what the next relies on. The last
 * pass builds the symbol table, dyld data and map, and fails if a section has moved since the code
 * was patched.
 */
#include "support/fixture_link.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "macho_file.h"
#include "support/macho_builder.h"
#include "support/macho_object.h"

namespace zuk::test {

namespace {

// These sizes are the lengths of the sequences that write_synthetic emits, and must change with
// them. An executable stub is two instructions and a literal word, 12 bytes; a
// position-independent one has an extra add, 16 bytes.
constexpr uint32_t EXECUTABLE_STUB_SIZE = 12;
constexpr uint32_t PIC_STUB_SIZE = 16;
// The helper header is seven instructions and two literals, 9 * 4 = 36 bytes. Each import then
// adds a load, a branch and a literal, 12 bytes.
constexpr uint32_t STUB_HELPER_HEADER_SIZE = 36;
constexpr uint32_t STUB_HELPER_ENTRY_SIZE = 12;
// Both veneer sizes are multiples of four, so once the first veneer is aligned the ones after it
// are too. The Thumb-to-ARM veneer needs that, because its bx pc lands on a word boundary.
constexpr uint32_t ARM_TO_THUMB_VENEER_SIZE = 12;
constexpr uint32_t THUMB_TO_ARM_VENEER_SIZE = 20;
constexpr uint8_t N_TYPE_MASK = 0x0E;
// The name stands here without the leading underscore of its symbol; scan_references adds it.
constexpr std::string_view STUB_BINDER = "dyld_stub_binder";

// Division rather than a mask, so the alignment need not be a power of two, but it must not be
// zero. For example, 13 aligned to 4 is (13 + 3) / 4 * 4 = 16.
uint32_t align_up(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// Reads little-endian and checks no bounds, as do the three helpers after it: the caller must know
// that the whole value lies inside the bytes.
uint32_t read_u32(std::span<const uint8_t> bytes, size_t at) {
  return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
         uint32_t{bytes[at + 3]} << 24;
}

uint16_t read_u16(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

void write_u32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void write_u16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Flips the sign bit and subtracts it again, which needs all bits above the field to be clear. For
// the 24-bit value 0xFFFFFE, m is 0x800000, the flip gives 0x7FFFFE and the subtraction gives -2.
int32_t sign_extend(uint32_t value, int bits) {
  uint32_t m = uint32_t{1} << (bits - 1);
  return static_cast<int32_t>((value ^ m) - m);
}

// Code that goes into __text, split into functions. Static initialisers get
// a section of their own from clang; they join __text so that everything
// reading code finds them there.
bool is_code_section(const ObjectSection& section) {
  return section.segname == "__TEXT" && (section.sectname == "__text" || section.sectname == "__StaticInit");
}

// Names that the assembler keeps for itself. C symbols start with an underscore and so are not
// caught. emit leaves such names out of the symbol table unless they are external.
bool is_temporary_name(std::string_view name) { return !name.empty() && (name[0] == 'l' || name[0] == 'L'); }

// Output section order within each segment, as the phone's binaries have it;
// sections not listed follow in the order they are first met, zero-fill last.
constexpr std::string_view TEXT_ORDER[] = {
    "__text",           "__symbol_stub4",   "__picsymbolstub4", "__stub_helper", "__const",
    "__cstring",        "__objc_methname",  "__objc_classname", "__objc_methtype", "__literal4",
    "__literal8",       "__literal16",      "__ustring",
};
// The position in the list is the rank of the section. __const stands in both lists, so the
// segment has to be settled before the name is looked up.
constexpr std::string_view DATA_ORDER[] = {
    "__nl_symbol_ptr", "__la_symbol_ptr",  "__mod_init_func", "__mod_term_func", "__const",
    "__cfstring",      "__objc_classlist", "__objc_nlclslist", "__objc_catlist", "__objc_nlcatlist",
    "__objc_protolist", "__objc_imageinfo", "__objc_const",   "__objc_selrefs", "__objc_protorefs",
    "__objc_classrefs", "__objc_superrefs", "__objc_ivar",    "__objc_data",    "__data",
};

// One whole input section inside an output section. The offset counts from the start of the output
// section, since no address is known when pieces are collected.
struct Piece {
  size_t object = 0;
  size_t section = 0;
  uint32_t offset = 0;
};

// One section of the image, unique by segment and section name. Its size is settled before layout,
// its address and content after. __text keeps no pieces: its bytes come from atoms and veneers.
struct OutSection {
  std::string segname;
  std::string sectname;
  uint32_t flags = 0;
  // A power of two, as in Mach-O: 2 means four-byte alignment.
  uint32_t align = 2;
  uint32_t reserved1 = 0;
  uint32_t reserved2 = 0;
  uint32_t size = 0;
  uint32_t addr = 0;
  // Ranks the sections that neither order list names, so that they keep the order in which they
  // were met.
  size_t first_seen = 0;
  std::vector<uint8_t> content;
  std::vector<Piece> pieces;

  // The low byte of the flags is the section type. Such a section takes up addresses but no bytes
  // in the image, so its content must stay empty.
  bool zerofill() const {
    uint32_t t = flags & 0xFF;
    return t == S_ZEROFILL || t == 0xC;
  }
};

// A function (or the bytes before the first symbol) of an input __text.
struct Atom {
  size_t object = 0;
  size_t section = 0;
  uint32_t start = 0;
  uint32_t size = 0;
  // The new address keeps the old one's remainder modulo this, so pc-relative
  // literal loads and aligned tables inside the function stay valid.
  uint32_t modulus = 4;
  // Empty for bytes before the first symbol and for a section that is kept whole. Such an atom
  // cannot be named in a placement.
  std::optional<size_t> symbol;
  // An absolute address asked for by a placement, whereas offset below counts from the start of
  // __text.
  std::optional<uint32_t> placed_at;
  uint32_t offset = 0;
};

// Old object address range -> new address.
struct Range {
  // Half open: end is the first address after the range. Both are addresses in the numbering of
  // the input object.
  uint32_t start = 0;
  uint32_t end = 0;
  // Zero-based index of the input section, while symbols and relocations count sections from one;
  // callers subtract one before comparing.
  size_t section = 0;
  uint32_t new_start = 0;
  std::optional<bool> thumb;
};

struct Import {
  std::string name;
  // One-based position of the providing library in the link options, which is also how dyld counts
  // the dylib load commands.
  int32_t ordinal = 0;
  // Set when the first branch to the import is seen, so that further calls share one stub.
  bool stub = false;
  // Known only in emit, once the locals and definitions that come before the imports have been
  // counted.
  uint32_t symtab_index = 0;
};

// Indices rather than pointers: the object's place in the link order and the symbol's place in
// that object's table.
struct Definition {
  size_t object = 0;
  size_t symbol = 0;
};

// A non-lazy pointer slot: an import, a named symbol defined here, or an
// anonymous pointer to a local address of one object.
struct PointerSlot {
  // Empty for an anonymous pointer, which is neither looked up by name nor shared with another
  // object.
  std::string name;
  std::optional<size_t> import;
  std::optional<Definition> definition;
  size_t object = 0;
  // Address in the numbering of the object, used when the slot has neither an import nor a
  // definition.
  uint32_t old_target = 0;
};

// What a relocation points at, before addresses are known.
struct TargetRef {
  // An import resolves to its stub, a symbol through its chosen definition, and a local reference
  // through the old address in its own object.
  enum Kind { ImportRef, SymbolRef, LocalRef } kind = LocalRef;
  size_t import = 0;
  Definition definition;
  size_t object = 0;
  uint32_t old_addr = 0;
  // Empty while the instruction set is unknown. Local references start out that way, and the
  // branch code fills it in from the function that covers the address.
  std::optional<bool> thumb;

  // Names the target so that all branches to it can share one veneer. place_text and apply_one
  // both append the target's Thumb state, giving text such as "local 0 1f4 true"; the two must
  // keep building it alike.
  std::string key() const {
    switch (kind) {
      case ImportRef: return fmt::format("import {}", import);
      case SymbolRef: return fmt::format("symbol {} {}", definition.object, definition.symbol);
      case LocalRef: break;
    }
    return fmt::format("local {} {:x}", object, old_addr);
  }
};

// A small piece of code after the last function that changes instruction set on the way to its
// target. The offset is set while text is placed, the address after layout.
struct Veneer {
  bool to_thumb = false;
  TargetRef target;
  uint32_t offset = 0;
  uint32_t addr = 0;
};

// Bl and Blx can be turned into each other to suit the target. Plain stands for branches that have
// no mode-switching form and so may need a veneer.
enum class BranchKind { Bl, Blx, Plain };

struct ArmBranch {
  BranchKind kind = BranchKind::Plain;
  int32_t offset = 0;
};

// The offset is relative to pc, which reads as the instruction's address plus 8. For 0xEBFFFFFE
// the field is -2 and the offset -8, a bl to itself.
ArmBranch decode_arm_branch(uint32_t insn) {
  if ((insn >> 28) == 0xF) {
    // Condition 0xF marks blx with an immediate. Its bit 24 adds a halfword, so that it can reach
    // Thumb code at an address that is not a multiple of four.
    return {BranchKind::Blx, sign_extend(insn & 0xFFFFFF, 24) * 4 + static_cast<int32_t>((insn >> 23) & 2)};
  }
  // A conditional bl counts as Plain, because blx with an immediate has no condition field to
  // carry the condition over.
  bool link = ((insn >> 24) & 1) != 0;
  bool always = (insn >> 28) == 0xE;
  return {link && always ? BranchKind::Bl : BranchKind::Plain, sign_extend(insn & 0xFFFFFF, 24) * 4};
}

struct ThumbBranch {
  BranchKind kind = BranchKind::Plain;
  int32_t offset = 0;
};

// Returns nothing for halfwords that are not a bl, blx or unconditional b.w. The offset is
// relative to the branch's address plus 4: 0xF7FF 0xFFFE decodes to -4, a bl to itself.
std::optional<ThumbBranch> decode_thumb_branch(uint16_t hw1, uint16_t hw2) {
  if ((hw1 & 0xF800) != 0xF000) return std::nullopt;
  BranchKind kind;
  switch (hw2 & 0xD000) {
    case 0xD000: kind = BranchKind::Bl; break;
    case 0xC000: kind = BranchKind::Blx; break;
    case 0x9000: kind = BranchKind::Plain; break;
    default: return std::nullopt;
  }
  uint32_t s = (hw1 >> 10) & 1;
  // The two high offset bits are stored as the inverse of their XOR with the sign bit, so they are
  // recovered by doing the same again.
  uint32_t i1 = (~((hw2 >> 13) ^ s)) & 1;
  uint32_t i2 = (~((hw2 >> 11) ^ s)) & 1;
  uint32_t imm = s << 24 | i1 << 23 | i2 << 22 | uint32_t{hw1 & 0x3FFu} << 12 | uint32_t{hw2 & 0x7FFu} << 1;
  return ThumbBranch{kind, sign_extend(imm, 25)};
}

// The inverse of decode_thumb_branch. It drops what does not fit the 25-bit field, so range has to
// be checked beforehand, as apply_one does for the branches it patches.
void encode_thumb_branch(std::vector<uint8_t>& bytes, size_t at, BranchKind kind, int32_t offset) {
  auto off = static_cast<uint32_t>(offset);
  uint32_t s = (off >> 24) & 1;
  uint32_t j1 = (~((off >> 23) & 1) ^ s) & 1;
  uint32_t j2 = (~((off >> 22) & 1) ^ s) & 1;
  uint16_t kind_bits = kind == BranchKind::Bl ? 0xD000 : kind == BranchKind::Blx ? 0xC000 : 0x9000;
  write_u16(bytes, at, static_cast<uint16_t>(0xF000 | s << 10 | ((off >> 12) & 0x3FF)));
  write_u16(bytes, at + 2, static_cast<uint16_t>(kind_bits | j1 << 13 | j2 << 11 | ((off >> 1) & 0x7FF)));
}

// An ARM movw or movt splits its 16 bits into 4 and 12. For 0xE30C1234 the upper field is 0xC and
// the lower 0x234, which gives 0xC234.
uint32_t arm_half(uint32_t insn) { return (insn >> 4 & 0xF000) | (insn & 0xFFF); }

// Thumb scatters the same 16 bits over four fields of 4, 1, 3 and 8 bits. The halfwords 0xF24C
// 0x2134 hold 0xC, 0, 2 and 0x34, which gives 0xC234.
uint32_t thumb_half(uint16_t hw1, uint16_t hw2) {
  return uint32_t{hw1 & 0xFu} << 12 | uint32_t{(hw1 >> 10) & 1u} << 11 | uint32_t{(hw2 >> 12) & 7u} << 8 |
         (hw2 & 0xFFu);
}

// Holds the state of a single link. The passes append to the member tables and don't clear them,
// so a second link needs a new Linker.
class Linker {
 public:
  explicit Linker(const LinkOptions& options) : options_(options) {}

  Result<LinkResult> run();

 private:
  // The install name alone chooses the kind of output. It decides the stub form, the base address,
  // which references are accepted and whether an entry point is needed.
  bool is_dylib() const { return !options_.install_name.empty(); }
  uint32_t stub_size() const { return is_dylib() ? PIC_STUB_SIZE : EXECUTABLE_STUB_SIZE; }

  Status read_objects();
  Status resolve_symbols();
  Result<TargetRef> target_of(size_t object, const ObjectSection& section, const ObjectRelocation& r,
                              uint32_t old_target);
  Result<size_t> import_for(const std::string& name, const std::string& where);
  Status scan_references();
  Status collect_sections();
  OutSection& out_section(const std::string& segname, const std::string& sectname, uint32_t flags);
  const OutSection* find_out(std::string_view segname, std::string_view sectname) const;
  std::string_view stub_section_name() const { return is_dylib() ? "__picsymbolstub4" : "__symbol_stub4"; }
  Status split_text();
  Status place_text(uint32_t text_start);
  ImageBlueprint make_blueprint() const;
  Status assign_addresses();
  std::optional<uint32_t> map_address(size_t object, uint32_t old, std::optional<size_t> section) const;
  std::optional<bool> thumb_at(size_t object, uint32_t old) const;
  uint32_t thumb_bit(size_t object, uint32_t old, uint32_t addend) const;
  uint32_t address_of(const TargetRef& target) const;
  bool thumb_of(const TargetRef& target) const;
  Status apply_relocations();
  Status apply_one(size_t object, size_t section_index, const ObjectRelocation& r, OutSection& out,
                   uint32_t out_offset, uint32_t p_new);
  void write_synthetic();
  Result<LinkResult> emit();

  void add_rebase(uint32_t addr) { rebases_.push_back(addr); }
  std::string where(size_t object) const { return objects_[object].name; }

  // A reference, so the options must outlive the linker.
  const LinkOptions& options_;
  std::vector<MachoObject> objects_;
  // The chosen definition for each external name. Static symbols are not in here, so equal static
  // names in two objects do not clash.
  std::map<std::string, Definition> globals_;
  std::vector<Import> imports_;
  std::map<std::string, size_t> import_by_name_;
  std::vector<PointerSlot> slots_;
  std::map<std::string, size_t> slot_by_name_;
  // Per object: input nl-pointer slot address -> output slot.
  std::vector<std::map<uint32_t, size_t>> slot_of_input_;
  // The position in this list is the shared index of an import's stub, helper entry, lazy pointer
  // and lazy-bind offset.
  std::vector<size_t> stub_imports_;
  std::vector<OutSection> sections_;
  std::vector<Atom> atoms_;
  std::vector<Veneer> veneers_;
  std::map<std::string, size_t> veneer_by_key_;
  // Per object, the map from old addresses to new ones. It is empty until assign_addresses, so
  // map_address finds nothing before then.
  std::vector<std::vector<Range>> ranges_;
  std::vector<uint32_t> rebases_;
  // Holds eager and lazy binds together; emit separates them.
  std::vector<MapBind> binds_;
  // Zero until place_text has chosen the address; make_blueprint takes zero to mean that __text is
  // not pinned yet.
  uint32_t text_start_ = 0;
  uint32_t atoms_end_ = 0;
  uint32_t dyld_private_ = 0;
  // Set whenever there is at least one stub, which is what write_synthetic relies on when it reads
  // the slot.
  std::optional<size_t> binder_slot_;
  std::vector<uint8_t> lazy_bind_;
  Layout layout_;
};

Status Linker::read_objects() {
  for (const LinkObject& input : options_.objects) {
    auto object = read_macho_object(input.bytes, input.name);
    if (!object) return object.error();
    objects_.push_back(std::move(*object));
  }
  if (objects_.empty()) return Error{"no objects to link"};
  // These tables are indexed by object number, so they get an entry for every object, even one
  // without pointers or ranges.
  slot_of_input_.resize(objects_.size());
  ranges_.resize(objects_.size());
  return {};
}

// Picks one definition for each external name. A strong definition beats a weak one whatever the
// order of objects, the first of several weak ones stays, and two strong ones are an error.
Status Linker::resolve_symbols() {
  for (size_t o = 0; o < objects_.size(); ++o) {
    for (size_t i = 0; i < objects_[o].symbols.size(); ++i) {
      const ObjectSymbol& symbol = objects_[o].symbols[i];
      if (symbol.is_debug() || !symbol.is_extern() || !symbol.is_defined()) continue;
      auto found = globals_.find(symbol.name);
      if (found == globals_.end()) {
        globals_[symbol.name] = {o, i};
        continue;
      }
      const ObjectSymbol& old = objects_[found->second.object].symbols[found->second.symbol];
      if (!old.is_weak_def() && !symbol.is_weak_def()) {
        return Error{fmt::format("duplicate symbol {} in {} and {}", symbol.name, where(found->second.object),
                                 where(o))};
      }
      // With a weak copy in object 0 and a strong one in object 2, the entry moves to object 2.
      // The weak bytes still go into the image, but external references no longer lead to them.
      if (old.is_weak_def() && !symbol.is_weak_def()) found->second = {o, i};
    }
  }
  return {};
}

// Finds or makes the import for a name. Libraries are searched in the order of the options and the
// first that lists the name wins; a hit in the second library gives ordinal 2.
Result<size_t> Linker::import_for(const std::string& name, const std::string& whence) {
  auto found = import_by_name_.find(name);
  if (found != import_by_name_.end()) return found->second;
  for (size_t l = 0; l < options_.libraries.size(); ++l) {
    const auto& symbols = options_.libraries[l].symbols;
    if (std::find(symbols.begin(), symbols.end(), name) != symbols.end()) {
      imports_.push_back({name, static_cast<int32_t>(l + 1)});
      import_by_name_[name] = imports_.size() - 1;
      // Callers get an index and not a reference, because a later import may make the vector move
      // its elements.
      return imports_.size() - 1;
    }
  }
  return Error{fmt::format("undefined symbol {} (referenced from {})", name, whence)};
}

// Works out what a relocation means without needing any new address, so it can run both before and
// after layout. It may add an import as it goes.
Result<TargetRef> Linker::target_of(size_t object, const ObjectSection& section, const ObjectRelocation& r,
                                    uint32_t old_target) {
  TargetRef target;
  if (r.is_extern) {
    const ObjectSymbol& symbol = objects_[object].symbols[r.symbolnum];
    Definition definition{object, r.symbolnum};
    // Only an external or undefined symbol is looked up by name across objects. A static one stays
    // with its own object, whatever other objects call theirs.
    if (symbol.is_extern() || symbol.is_undefined()) {
      auto found = globals_.find(symbol.name);
      if (found != globals_.end()) {
        // The chosen definition may be in another object even though this one defines the symbol
        // too, as with weak functions.
        definition = found->second;
      } else if (!symbol.is_defined()) {
        auto import = import_for(symbol.name, fmt::format("{} ({},{})", where(object), section.segname,
                                                          section.sectname));
        if (!import) return import.error();
        target.kind = TargetRef::ImportRef;
        target.import = *import;
        return target;
      }
    }
    target.kind = TargetRef::SymbolRef;
    target.definition = definition;
    target.thumb = objects_[definition.object].symbols[definition.symbol].is_thumb();
    return target;
  }
  // No symbol is given, so the old address is all there is. The Thumb state stays empty for the
  // caller to find out.
  target.kind = TargetRef::LocalRef;
  target.object = object;
  target.old_addr = old_target;
  return target;
}

// Finds the section or makes it. The flags count only when it is made, which is why later passes
// give 0 for sections that exist already. The reference holds only until another section is added
// or the list is sorted.
OutSection& Linker::out_section(const std::string& segname, const std::string& sectname, uint32_t flags) {
  for (OutSection& s : sections_) {
    if (s.segname == segname && s.sectname == sectname) return s;
  }
  OutSection s;
  s.segname = segname;
  s.sectname = sectname;
  s.flags = flags;
  s.first_seen = sections_.size();
  sections_.push_back(std::move(s));
  return sections_.back();
}

const OutSection* Linker::find_out(std::string_view segname, std::string_view sectname) const {
  for (const OutSection& s : sections_) {
    if (s.segname == segname && s.sectname == sectname) return &s;
  }
  return nullptr;
}

// Counts the pointer slots and stubs, whose number collect_sections needs for its sizes. Imports
// that only data points at are met later, in apply_one: they need a bind but no space here.
Status Linker::scan_references() {
  // Non-lazy pointers the objects made themselves.
  for (size_t o = 0; o < objects_.size(); ++o) {
    const MachoObject& object = objects_[o];
    for (const ObjectSection& section : object.sections) {
      if (section.type() == S_LAZY_SYMBOL_POINTERS || section.type() == S_SYMBOL_STUBS) {
        // Stubs are made here for the whole image, so an object that brings its own is refused
        // instead of being merged.
        return Error{fmt::format("{}: ({},{}) holds stubs or lazy pointers, which objects never should",
                                 where(o), section.segname, section.sectname)};
      }
      if (section.type() != S_NON_LAZY_SYMBOL_POINTERS) continue;
      for (uint32_t j = 0; j < section.size / 4; ++j) {
        uint32_t index = section.reserved1 + j;
        if (index >= object.indirect_symbols.size()) {
          return Error{fmt::format("{}: pointer slot without an indirect symbol", where(o))};
        }
        uint32_t entry = object.indirect_symbols[index];
        uint32_t old_slot = section.addr + 4 * j;
        // A local entry names no symbol; the address is in the slot's own bytes. Each such pointer
        // gets an output slot of its own.
        if (entry & INDIRECT_SYMBOL_LOCAL) {
          PointerSlot slot;
          slot.object = o;
          slot.old_target = read_u32(section.content, 4 * j);
          slots_.push_back(slot);
          slot_of_input_[o][old_slot] = slots_.size() - 1;
          continue;
        }
        if (entry >= object.symbols.size()) return Error{fmt::format("{}: bad indirect symbol {}", where(o), entry)};
        const ObjectSymbol& symbol = object.symbols[entry];
        // Slots are shared by name: when three objects point at one symbol, their three input
        // slots lead to one output word.
        auto known = slot_by_name_.find(symbol.name);
        if (known != slot_by_name_.end()) {
          slot_of_input_[o][old_slot] = known->second;
          continue;
        }
        PointerSlot slot;
        slot.name = symbol.name;
        auto global = globals_.find(symbol.name);
        if (global != globals_.end()) {
          slot.definition = global->second;
        } else if (symbol.is_defined()) {
          slot.definition = Definition{o, entry};
        } else {
          auto import = import_for(symbol.name, where(o));
          if (!import) return import.error();
          slot.import = *import;
        }
        slots_.push_back(slot);
        slot_by_name_[symbol.name] = slots_.size() - 1;
        slot_of_input_[o][old_slot] = slots_.size() - 1;
      }
    }
  }
  // Calls to imports go through stubs.
  for (size_t o = 0; o < objects_.size(); ++o) {
    for (const ObjectSection& section : objects_[o].sections) {
      for (const ObjectRelocation& r : section.relocations) {
        // Only a branch can go through a stub. An import whose address is merely stored gets a
        // bind at that place instead.
        if (r.type != ARM_RELOC_BR24 && r.type != ARM_THUMB_RELOC_BR22) continue;
        if (!r.is_extern) continue;
        // The old target can be 0 here because only import results are used, and they do not
        // depend on it.
        auto target = target_of(o, section, r, 0);
        if (!target) return target.error();
        if (target->kind != TargetRef::ImportRef) continue;
        Import& import = imports_[target->import];
        if (!import.stub) {
          import.stub = true;
          stub_imports_.push_back(target->import);
        }
      }
    }
  }
  // Stubs bind on first call, which takes dyld's binder. The binder itself is bound eagerly
  // through a non-lazy slot, since the helper jumps through that slot to bind anything else.
  if (!stub_imports_.empty()) {
    int32_t ordinal = 0;
    for (size_t l = 0; l < options_.libraries.size(); ++l) {
      if (options_.libraries[l].install_name == LIBSYSTEM_INSTALL_NAME) ordinal = static_cast<int32_t>(l + 1);
    }
    if (ordinal == 0) return Error{fmt::format("lazy binding needs {}", LIBSYSTEM_INSTALL_NAME)};
    std::string binder = "_" + std::string(STUB_BINDER);
    if (!import_by_name_.count(binder)) {
      imports_.push_back({binder, ordinal});
      import_by_name_[binder] = imports_.size() - 1;
    }
    PointerSlot slot;
    slot.name = binder;
    slot.import = import_by_name_[binder];
    // An object may already have asked for a pointer to the binder, and then its slot serves.
    if (!slot_by_name_.count(binder)) {
      slots_.push_back(slot);
      slot_by_name_[binder] = slots_.size() - 1;
    }
    binder_slot_ = slot_by_name_[binder];
  }
  return {};
}

// Settles the output sections, their order and the offset of each piece. The size of __text stays
// open until place_text.
Status Linker::collect_sections() {
  // Made first so that __text exists with its proper flags even when no object holds code; the
  // lookups further down pass none.
  out_section("__TEXT", "__text", S_ATTR_PURE_INSTRUCTIONS | S_ATTR_SOME_INSTRUCTIONS);
  if (!stub_imports_.empty()) {
    OutSection& stubs = out_section("__TEXT", std::string(stub_section_name()),
                                    S_SYMBOL_STUBS | S_ATTR_PURE_INSTRUCTIONS | S_ATTR_SOME_INSTRUCTIONS);
    // Mach-O keeps the size of one stub in reserved2, from which readers tell the stubs apart.
    stubs.reserved2 = stub_size();
    stubs.size = stub_size() * static_cast<uint32_t>(stub_imports_.size());
    OutSection& helper =
        out_section("__TEXT", "__stub_helper", S_ATTR_PURE_INSTRUCTIONS | S_ATTR_SOME_INSTRUCTIONS);
    helper.size = STUB_HELPER_HEADER_SIZE + STUB_HELPER_ENTRY_SIZE * static_cast<uint32_t>(stub_imports_.size());
  }
  if (!slots_.empty()) {
    out_section("__DATA", "__nl_symbol_ptr", S_NON_LAZY_SYMBOL_POINTERS).size =
        4 * static_cast<uint32_t>(slots_.size());
  }
  if (!stub_imports_.empty()) {
    out_section("__DATA", "__la_symbol_ptr", S_LAZY_SYMBOL_POINTERS).size =
        4 * static_cast<uint32_t>(stub_imports_.size());
    // __dyld_private, the word the stub helper hands to the binder.
    out_section("__DATA", "__data", S_REGULAR).size = 4;
  }
  bool have_image_info = false;
  for (size_t o = 0; o < objects_.size(); ++o) {
    for (size_t s = 0; s < objects_[o].sections.size(); ++s) {
      const ObjectSection& section = objects_[o].sections[s];
      // Linker hints and debug data stay out of the image. apply_relocations skips the same
      // segments.
      if (section.segname == "__LD" || section.segname == "__DWARF") continue;
      if (section.segname != "__TEXT" && section.segname != "__DATA") {
        return Error{fmt::format("{}: section {},{} is in no segment this linker makes", where(o), section.segname,
                                 section.sectname)};
      }
      // The objects' own pointer sections are not copied. The merged slots replace them, and
      // assign_addresses maps each old slot to its new one.
      if (section.type() == S_NON_LAZY_SYMBOL_POINTERS) continue;
      if (section.sectname == "__objc_imageinfo") {
        // An image has one such record, so the first is kept. Later copies get no range, which
        // makes apply_relocations pass over their relocations.
        if (have_image_info) continue;
        have_image_info = true;
      }
      if (is_code_section(section)) {
        OutSection& text = out_section("__TEXT", "__text", 0);
        // Code is not added as a piece, because split_text breaks it into functions. Only its
        // alignment counts here.
        text.align = std::max(text.align, section.align);
        continue;
      }
      OutSection& out = out_section(section.segname, section.sectname, section.flags);
      // The first object to use a section sets its flags. Mixing, say, zero-fill with ordinary
      // data under one name would leave bytes that the output cannot hold.
      if ((out.flags & 0xFF) != section.type()) {
        return Error{fmt::format("{}: section {},{} has type {} here and {} elsewhere", where(o), section.segname,
                                 section.sectname, section.type(), out.flags & 0xFF)};
      }
      out.align = std::max(out.align, section.align);
      // With 10 bytes present and four-byte alignment, the next piece starts at 12; if it has 6
      // bytes, the section grows to 18.
      uint32_t offset = align_up(out.size, uint32_t{1} << section.align);
      out.pieces.push_back({o, s, offset});
      out.size = offset + section.size;
    }
  }
  // Sorts by segment first and by place in the segment second. An unlisted section ranks after the
  // whole list, by when it was first met.
  auto rank = [](const OutSection& s) {
    std::span<const std::string_view> order =
        s.segname == "__TEXT" ? std::span<const std::string_view>(TEXT_ORDER) : std::span<const std::string_view>(DATA_ORDER);
    size_t segment = s.segname == "__TEXT" ? 0 : 1;
    auto at = std::find(order.begin(), order.end(), s.sectname);
    size_t within = at != order.end() ? static_cast<size_t>(at - order.begin()) : order.size() + s.first_seen;
    // Zero-fill must come last in its segment, because it has no bytes in the file; the large step
    // puts it after both listed and unlisted sections.
    if (s.zerofill()) within += 1000000;
    return std::pair{segment, within};
  };
  // References and pointers to sections taken before this point no longer fit. From here on the
  // order stands, and emit takes section numbers from it.
  std::stable_sort(sections_.begin(), sections_.end(),
                   [&](const OutSection& a, const OutSection& b) { return rank(a) < rank(b); });
  return {};
}

// Cuts code into atoms that can move on their own, then marks those that a placement gives a fixed
// address.
Status Linker::split_text() {
  for (size_t o = 0; o < objects_.size(); ++o) {
    const MachoObject& object = objects_[o];
    for (size_t s = 0; s < object.sections.size(); ++s) {
      const ObjectSection& section = object.sections[s];
      if (!is_code_section(section) || section.size == 0) continue;
      // Symbol starts inside this section, first symbol per address.
      std::map<uint32_t, size_t> starts;
      // Only with this flag does an object promise that its code may be cut at symbols. Without it
      // a section stays one atom, as its functions may rely on lying next to each other.
      if (object.flags & MH_SUBSECTIONS_VIA_SYMBOLS) {
        for (size_t i = 0; i < object.symbols.size(); ++i) {
          const ObjectSymbol& symbol = object.symbols[i];
          if (symbol.is_debug() || !symbol.is_defined() || symbol.sect != s + 1) continue;
          if (symbol.value < section.addr || symbol.value >= section.addr + section.size) continue;
          // emplace keeps the first symbol at an address; a second name for the same function
          // makes no new atom.
          starts.emplace(symbol.value, i);
        }
      }
      // SIZE_MAX stands for no symbol. The entry makes sure that the bytes before the first
      // function are carried over too.
      if (starts.empty() || starts.begin()->first != section.addr) {
        starts.emplace(section.addr, SIZE_MAX);
      }
      for (auto it = starts.begin(); it != starts.end(); ++it) {
        auto next = std::next(it);
        Atom atom;
        atom.object = o;
        atom.section = s;
        atom.start = it->first;
        // An atom reaches to the next start or the section's end. A section at 0 of size 0x30 with
        // symbols at 0x8 and 0x20 gives 0 to 0x8, 0x8 to 0x20 and 0x20 to 0x30.
        atom.size = (next == starts.end() ? section.addr + section.size : next->first) - it->first;
        // The alignment, capped at 4: a section aligned to 2 gives 2, one aligned to 16 gives 4.
        atom.modulus = std::max<uint32_t>(std::min<uint32_t>(uint32_t{1} << section.align, 4), 1);
        if (it->second != SIZE_MAX) atom.symbol = it->second;
        atoms_.push_back(atom);
      }
    }
  }
  for (const Placement& placement : options_.placements) {
    Atom* chosen = nullptr;
    for (Atom& atom : atoms_) {
      if (atom.symbol && objects_[atom.object].symbols[*atom.symbol].name == placement.symbol) {
        const ObjectSymbol& symbol = objects_[atom.object].symbols[*atom.symbol];
        auto global = globals_.find(placement.symbol);
        // For an external name only the copy that resolve_symbols chose can be placed; moving
        // another would leave callers going elsewhere. If the name is static only, the first match
        // is taken.
        if (global != globals_.end() &&
            (global->second.object != atom.object || global->second.symbol != *atom.symbol)) {
          continue;
        }
        if (!chosen || symbol.is_extern()) chosen = &atom;
      }
    }
    if (!chosen) return Error{fmt::format("cannot place {}: no function of that name", placement.symbol)};
    if (chosen->placed_at) return Error{fmt::format("{} is placed twice", placement.symbol)};
    // A function that began at an address ending in 2 with modulus 4 can go to 0x2002 but not to
    // 0x2000, where its pc-relative loads would read the wrong words.
    if (placement.address % chosen->modulus != chosen->start % chosen->modulus) {
      return Error{fmt::format("cannot place {} at {:#x}: it needs an address of {} modulo {}", placement.symbol,
                               placement.address, chosen->start % chosen->modulus, chosen->modulus)};
    }
    chosen->placed_at = placement.address;
  }
  return {};
}

// Gives every atom its offset and adds the veneers behind them. Placed atoms keep their address,
// and the others fill the space between in input order.
Status Linker::place_text(uint32_t text_start) {
  text_start_ = text_start;
  std::vector<Atom*> placed;
  for (Atom& atom : atoms_) {
    if (atom.placed_at) placed.push_back(&atom);
  }
  // Placed atoms must be taken by rising address, because the cursor only moves forward.
  std::sort(placed.begin(), placed.end(), [](const Atom* a, const Atom* b) { return *a->placed_at < *b->placed_at; });
  size_t next_placed = 0;
  uint32_t cursor = text_start;
  // Steps up to the next address with the atom's remainder, at most modulus - 1 bytes on. From
  // 0x1001 an atom that wants remainder 2 goes to 0x1002.
  auto congruent = [](uint32_t at, const Atom& atom) {
    uint32_t want = atom.start % atom.modulus;
    while (at % atom.modulus != want) ++at;
    return at;
  };
  auto put_placed = [&]() -> Status {
    Atom& p = *placed[next_placed++];
    // Two placements that overlap, or one that lies before the start of the text, end up here.
    if (*p.placed_at < cursor) {
      return Error{fmt::format("cannot place {} at {:#x}: code before it reaches {:#x}",
                               objects_[p.object].symbols[*p.symbol].name, *p.placed_at, cursor)};
    }
    p.offset = *p.placed_at - text_start;
    cursor = *p.placed_at + p.size;
    return {};
  };
  for (Atom& atom : atoms_) {
    if (atom.placed_at) continue;
    uint32_t at = congruent(cursor, atom);
    // An atom that would run into the next placed one goes behind it. With the cursor at 0x1000, a
    // size of 0x40 and a placed function of 0x10 bytes at 0x1020, the atom goes to 0x1030. The gap
    // is not filled later.
    while (next_placed < placed.size() && (at + atom.size > *placed[next_placed]->placed_at)) {
      if (auto status = put_placed(); !status) return status;
      at = congruent(cursor, atom);
    }
    atom.offset = at - text_start;
    cursor = at + atom.size;
  }
  while (next_placed < placed.size()) {
    if (auto status = put_placed(); !status) return status;
  }
  atoms_end_ = cursor - text_start;

  // Interworking veneers for branches that cannot switch mode themselves.
  uint32_t veneer_cursor = align_up(atoms_end_, 4);
  // Veneers have to be planned now, since they add to the size of __text and so decide where
  // everything after it lies. The scan reads the objects' original bytes, as nothing has been
  // copied yet.
  for (size_t o = 0; o < objects_.size(); ++o) {
    for (const ObjectSection& section : objects_[o].sections) {
      for (const ObjectRelocation& r : section.relocations) {
        if (r.type != ARM_RELOC_BR24 && r.type != ARM_THUMB_RELOC_BR22) continue;
        bool plain = false;
        uint32_t old_target = 0;
        uint32_t p_old = section.addr + r.address;
        if (r.type == ARM_RELOC_BR24) {
          ArmBranch branch = decode_arm_branch(read_u32(section.content, r.address));
          plain = branch.kind == BranchKind::Plain;
          old_target = p_old + 8 + branch.offset;
        } else {
          auto branch = decode_thumb_branch(read_u16(section.content, r.address),
                                            read_u16(section.content, r.address + 2));
          if (!branch) return Error{fmt::format("{}: no Thumb branch at {:#x}", where(o), p_old)};
          plain = branch->kind == BranchKind::Plain;
          old_target = p_old + 4 + branch->offset;
        }
        // A bl or blx is switched in place by apply_one and needs no veneer.
        if (!plain) continue;
        auto target = target_of(o, section, r, r.scattered ? r.value : old_target);
        if (!target) return target.error();
        // A local target has no symbol to tell its mode, so the function covering the old address
        // is asked.
        if (target->kind == TargetRef::LocalRef) target->thumb = thumb_at(o, target->old_addr);
        // Stubs are ARM code. A target of unknown mode is taken to have the branch's own mode,
        // which asks for no veneer; apply_one makes the same choice.
        bool target_thumb = target->kind == TargetRef::ImportRef ? false : target->thumb.value_or(r.type != ARM_RELOC_BR24);
        bool from_thumb = r.type == ARM_THUMB_RELOC_BR22;
        if (target_thumb == from_thumb) continue;
        std::string key = fmt::format("{} {}", target->key(), target_thumb);
        // One veneer serves all branches to the same target in the same mode.
        if (veneer_by_key_.count(key)) continue;
        Veneer veneer;
        veneer.to_thumb = target_thumb;
        veneer.target = *target;
        veneer.offset = veneer_cursor;
        veneer_cursor += target_thumb ? ARM_TO_THUMB_VENEER_SIZE : THUMB_TO_ARM_VENEER_SIZE;
        veneers_.push_back(veneer);
        veneer_by_key_[key] = veneers_.size() - 1;
      }
    }
  }
  OutSection& text = out_section("__TEXT", "__text", 0);
  text.size = veneers_.empty() ? atoms_end_ : veneer_cursor;
  return {};
}

// Searches atoms instead of ranges because place_text calls it before any range exists. Empty for
// data and for code without a symbol.
std::optional<bool> Linker::thumb_at(size_t object, uint32_t old) const {
  for (const Atom& atom : atoms_) {
    if (atom.object == object && old >= atom.start && old < atom.start + atom.size && atom.symbol) {
      return objects_[object].symbols[*atom.symbol].is_thumb();
    }
  }
  return std::nullopt;
}

// clang leaves the Thumb bit out of a section-relative pointer to one of the
// object's own Thumb functions (in data words and in movw/movt differences
// alike); the linker adds it, as it does for symbol references. An odd
// addend means the bit is there already.
uint32_t Linker::thumb_bit(size_t object, uint32_t old, uint32_t addend) const {
  if (addend & 1) return 0;
  for (const Atom& atom : atoms_) {
    // Only the exact start of a function gets the bit. An address inside one, such as a jump
    // table's target, stays even.
    if (atom.object == object && atom.start == old && atom.symbol) {
      return objects_[object].symbols[*atom.symbol].is_thumb() ? 1 : 0;
    }
  }
  return 0;
}

// Describes the image as far as it is known. It is used three times: for a first layout to find
// the header's size, for the real layout once text is placed, and for the output.
ImageBlueprint Linker::make_blueprint() const {
  ImageBlueprint blueprint;
  blueprint.filetype = is_dylib() ? MH_DYLIB : MH_EXECUTE;
  blueprint.flags = MH_NOUNDEFS | MH_DYLDLINK | MH_TWOLEVEL;
  if (is_dylib()) {
    blueprint.base_address = options_.base;
  } else {
    blueprint.segments.push_back(page_zero_segment(options_.base));
  }
  for (const char* name : {"__TEXT", "__DATA"}) {
    Segment segment;
    segment.name = name;
    bool text = std::string_view(name) == "__TEXT";
    segment.maxprot = text ? VM_PROT_READ | VM_PROT_EXECUTE : VM_PROT_READ | VM_PROT_WRITE;
    segment.initprot = segment.maxprot;
    for (const OutSection& out : sections_) {
      if (out.segname != name) continue;
      Section section;
      section.sectname = out.sectname;
      section.align = out.align;
      section.flags = out.flags;
      section.reserved1 = out.reserved1;
      section.reserved2 = out.reserved2;
      section.size = out.size;
      if (!out.zerofill()) section.content = out.content;
      // Pins __text to the address for which place_text worked out its offsets, so that placed
      // functions end up exactly where they were asked for.
      if (text && out.sectname == "__text" && text_start_ != 0) section.addr = text_start_;
      segment.sections.push_back(std::move(section));
    }
    if (!segment.sections.empty()) blueprint.segments.push_back(std::move(segment));
  }
  // The tables are present even while empty, so that all three blueprints contain the same set of
  // them. emit fills them in.
  blueprint.symtab = Symtab{};
  blueprint.dysymtab = Dysymtab{};
  blueprint.dyld_info = DyldInfo{};
  if (is_dylib()) {
    blueprint.id_dylib = Dylib{options_.install_name};
  } else {
    blueprint.dylinker = "/usr/lib/dyld";
    blueprint.entry_point = EntryPoint{};
  }
  // The order must be that of the options, because import ordinals are positions in this list.
  for (const LinkLibrary& library : options_.libraries) blueprint.dylibs.push_back(Dylib{library.install_name});
  return blueprint;
}

// Turns an old address of one object into its new one. Naming a section settles which of two
// touching sections a boundary address belongs to; without one, the first range that covers it
// wins.
std::optional<uint32_t> Linker::map_address(size_t object, uint32_t old, std::optional<size_t> section) const {
  const std::vector<Range>& ranges = ranges_[object];
  for (const Range& range : ranges) {
    if (section && range.section != *section) continue;
    if (old >= range.start && old < range.end) return range.new_start + (old - range.start);
  }
  // One past the end of a section, as `array + count` gives.
  for (const Range& range : ranges) {
    if (section && range.section != *section) continue;
    if (old == range.end && range.end > range.start) {
      // The end of an atom is taken as the end of its section only if no other range of that
      // section starts there. For an array at 0x100 to 0x140 moved to 0x5000, the end 0x140
      // becomes 0x5040.
      bool later = std::any_of(ranges.begin(), ranges.end(), [&](const Range& other) {
        return other.section == range.section && other.start == range.end;
      });
      if (!later) return range.new_start + (old - range.start);
    }
  }
  return std::nullopt;
}

// Takes the addresses from the finished layout, copies the unpatched bytes into the output
// sections and records where each input range went.
Status Linker::assign_addresses() {
  for (const OutSection& out : sections_) {
    const SectionLayout* placed = layout_.find_section(out.segname, out.sectname);
    if (!placed) return Error{fmt::format("section {},{} was not laid out", out.segname, out.sectname)};
  }
  for (OutSection& out : sections_) {
    out.addr = layout_.find_section(out.segname, out.sectname)->addr;
    // Starting from zeros means that alignment padding and the gaps before placed functions read
    // as zero.
    if (!out.zerofill()) out.content.assign(out.size, 0);
    for (const Piece& piece : out.pieces) {
      const ObjectSection& section = objects_[piece.object].sections[piece.section];
      ranges_[piece.object].push_back(
          {section.addr, section.addr + section.size, piece.section, out.addr + piece.offset, std::nullopt});
      if (!out.zerofill()) {
        std::copy(section.content.begin(), section.content.end(), out.content.begin() + piece.offset);
      }
    }
  }
  OutSection& text = out_section("__TEXT", "__text", 0);
  // Atom and veneer offsets count from text_start_, so a different section address would shift
  // every placed function.
  if (text.addr != text_start_) return Error{"the __text section moved during layout"};
  for (const Atom& atom : atoms_) {
    const ObjectSection& section = objects_[atom.object].sections[atom.section];
    std::optional<bool> thumb;
    if (atom.symbol) thumb = objects_[atom.object].symbols[*atom.symbol].is_thumb();
    ranges_[atom.object].push_back({atom.start, atom.start + atom.size, atom.section, text.addr + atom.offset, thumb});
    std::copy_n(section.content.begin() + (atom.start - section.addr), atom.size, text.content.begin() + atom.offset);
  }
  for (Veneer& veneer : veneers_) veneer.addr = text.addr + veneer.offset;
  if (!slots_.empty()) {
    uint32_t base = out_section("__DATA", "__nl_symbol_ptr", 0).addr;
    for (size_t o = 0; o < objects_.size(); ++o) {
      // Code in the object still refers to its own pointer slot. Mapping that word to the merged
      // slot lets the ordinary relocation code find it.
      for (const auto& [old_slot, slot] : slot_of_input_[o]) {
        // The section index is looked up so that a search narrowed to one section finds the slot
        // as well.
        for (size_t s = 0; s < objects_[o].sections.size(); ++s) {
          const ObjectSection& section = objects_[o].sections[s];
          if (section.type() == S_NON_LAZY_SYMBOL_POINTERS && old_slot >= section.addr &&
              old_slot < section.addr + section.size) {
            ranges_[o].push_back({old_slot, old_slot + 4, s, base + 4 * static_cast<uint32_t>(slot), std::nullopt});
          }
        }
      }
    }
  }
  // collect_sections reserved the first word of __data before it added any input piece, so the
  // section's address is the word's address.
  if (!stub_imports_.empty()) dyld_private_ = out_section("__DATA", "__data", 0).addr;
  return {};
}

// Gives the plain address; callers add the Thumb bit where they need it. For an import this is its
// stub, so it may be asked only of imports that have one.
uint32_t Linker::address_of(const TargetRef& target) const {
  switch (target.kind) {
    case TargetRef::ImportRef: {
      auto at = std::find(stub_imports_.begin(), stub_imports_.end(), target.import);
      uint32_t base = find_out("__TEXT", stub_section_name())->addr;
      return base + stub_size() * static_cast<uint32_t>(at - stub_imports_.begin());
    }
    case TargetRef::SymbolRef: {
      const ObjectSymbol& symbol = objects_[target.definition.object].symbols[target.definition.symbol];
      return map_address(target.definition.object, symbol.value, symbol.sect - 1).value_or(0);
    }
    case TargetRef::LocalRef: break;
  }
  return map_address(target.object, target.old_addr, std::nullopt).value_or(0);
}

bool Linker::thumb_of(const TargetRef& target) const {
  if (target.kind == TargetRef::ImportRef) return false;
  return target.thumb.value_or(false);
}

// Patches the copied bytes. Addresses must be final, because each value is written as an absolute
// address or a distance.
Status Linker::apply_relocations() {
  for (size_t o = 0; o < objects_.size(); ++o) {
    for (size_t s = 0; s < objects_[o].sections.size(); ++s) {
      const ObjectSection& section = objects_[o].sections[s];
      // Pointer sections have no copy to patch; write_synthetic computes the merged slots.
      if (section.relocations.empty() || section.type() == S_NON_LAZY_SYMBOL_POINTERS) continue;
      if (section.segname == "__LD" || section.segname == "__DWARF") continue;
      for (const ObjectRelocation& r : section.relocations) {
        uint32_t p_old = section.addr + r.address;
        auto p_new = map_address(o, p_old, s);
        if (!p_new) continue;  // a dropped duplicate, such as a second __objc_imageinfo
        OutSection* out = nullptr;
        for (OutSection& candidate : sections_) {
          // Static initialisers lie in __text now, so code is looked for there whatever its input
          // section was called.
          if (is_code_section(section) ? candidate.sectname == "__text" && candidate.segname == "__TEXT"
                                       : candidate.segname == section.segname && candidate.sectname == section.sectname) {
            out = &candidate;
          }
        }
        if (auto status = apply_one(o, s, r, *out, *p_new - out->addr, *p_new); !status) return status;
      }
    }
  }
  return {};
}

// Reads the old value from the copied bytes, works out which part of it is an addend, and writes
// the value for the new addresses. Binds and rebases that dyld needs for the place are recorded on
// the way.
Status Linker::apply_one(size_t object, size_t section_index, const ObjectRelocation& r, OutSection& out,
                         uint32_t at, uint32_t p_new) {
  const ObjectSection& section = objects_[object].sections[section_index];
  uint32_t p_old = section.addr + r.address;
  std::string site = fmt::format("{} ({},{}+{:#x})", where(object), section.segname, section.sectname, r.address);
  auto mapped = [&](uint32_t old) -> Result<uint32_t> {
    auto value = map_address(object, old, std::nullopt);
    if (!value) return Error{fmt::format("{}: {:#x} lies in no section", site, old)};
    return *value;
  };
  std::vector<uint8_t>& bytes = out.content;

  switch (r.type) {
    case ARM_RELOC_VANILLA: {
      // The length is a power of two: 2 means a four-byte word.
      if (r.length != 2 || r.pcrel) return Error{site + ": unsupported VANILLA relocation form"};
      uint32_t word = read_u32(bytes, at);
      if (r.scattered) {
        auto base = mapped(r.value);
        if (!base) return base.error();
        // The relocation names the item and the word holds item plus offset. With r.value 0x1000,
        // a word of 0x1010 and the item now at 0x5000, the result is 0x5010, even if the offset
        // reaches outside the item.
        write_u32(bytes, at, *base + (word - r.value) + thumb_bit(object, r.value, word - r.value));
        add_rebase(p_new);
        return {};
      }
      auto target = target_of(object, section, r, word);
      if (!target) return target.error();
      if (target->kind == TargetRef::ImportRef) {
        const Import& import = imports_[target->import];
        // The old word becomes the bind's addend and the place is zeroed. dyld writes the full
        // address there, so no rebase is recorded.
        binds_.push_back({import.name, p_new, import.ordinal, static_cast<int32_t>(word), false});
        write_u32(bytes, at, 0);
        return {};
      }
      if (target->kind == TargetRef::SymbolRef) {
        // For a symbol reference the word holds only the addend. A Thumb function at 0x5000 with a
        // word of 0 is stored as 0x5001.
        write_u32(bytes, at, address_of(*target) + (thumb_of(*target) ? 1 : 0) + word);
      } else {
        // Without a symbol the word is a full old address. The section number decides when the
        // address is the end of one section and the start of the next.
        auto value = map_address(object, word, r.symbolnum - 1);
        if (!value) return Error{fmt::format("{}: {:#x} lies outside section {}", site, word, r.symbolnum)};
        write_u32(bytes, at, *value + thumb_bit(object, word, 0));
      }
      // An absolute address inside the image has to follow when dyld loads it elsewhere.
      add_rebase(p_new);
      return {};
    }
    case ARM_RELOC_SECTDIFF:
    case ARM_RELOC_LOCAL_SECTDIFF: {
      if (r.length != 2 || !r.pair_value) return Error{site + ": unsupported section difference form"};
      uint32_t word = read_u32(bytes, at);
      // Recovers the constant on top of the difference. With ends 0x100 and 0x40 and a word of
      // 0xC4, the addend is 4; if the ends move to 0x5100 and 0x5010, the result is 0xF4.
      uint32_t addend = word - (r.value - *r.pair_value);
      auto a = mapped(r.value);
      auto b = mapped(*r.pair_value);
      if (!a) return a.error();
      if (!b) return b.error();
      // No rebase, because both ends move together with the image.
      write_u32(bytes, at, *a - *b + addend);
      return {};
    }
    case ARM_RELOC_HALF:
    case ARM_RELOC_HALF_SECTDIFF: {
      // For this type the length is not a size: its low bit tells movt from movw, the next one
      // Thumb from ARM.
      bool high = (r.length & 1) != 0;
      bool thumb = (r.length & 2) != 0;
      if (!r.pair_address) return Error{site + ": movw/movt relocation without its other half"};
      uint16_t hw1 = read_u16(bytes, at), hw2 = read_u16(bytes, at + 2);
      uint32_t insn = read_u32(bytes, at);
      uint32_t half = thumb ? thumb_half(hw1, hw2) : arm_half(insn);
      uint32_t other = *r.pair_address & 0xFFFF;
      // Each instruction holds 16 bits and the relocation's pair holds the other 16. A movt of 1
      // with the other half 0xFFF0 gives 0x1FFF0.
      uint32_t full = high ? (half << 16 | other) : (other << 16 | half);
      uint32_t value = 0;
      if (r.type == ARM_RELOC_HALF_SECTDIFF) {
        if (!r.scattered || !r.pair_value) return Error{site + ": HALF_SECTDIFF without its subtrahend"};
        auto a = mapped(r.value);
        auto b = mapped(*r.pair_value);
        if (!a) return a.error();
        if (!b) return b.error();
        uint32_t addend = full - (r.value - *r.pair_value);
        // The Thumb bit is added to the difference as well, since code adds pc to it and then
        // jumps to or stores the sum.
        value = *a - *b + addend + thumb_bit(object, r.value, addend);
      } else if (r.scattered) {
        auto a = mapped(r.value);
        if (!a) return a.error();
        value = *a + (full - r.value) + thumb_bit(object, r.value, full - r.value);
      } else {
        auto target = target_of(object, section, r, full);
        if (!target) return target.error();
        if (target->kind == TargetRef::ImportRef) {
          // A bind fills a whole word and cannot be spread over two instructions.
          // Position-independent code loads the address from a pointer slot instead.
          return Error{site + ": movw/movt of an imported symbol's address (compile as PIC)"};
        }
        if (target->kind == TargetRef::SymbolRef) {
          value = address_of(*target) + (thumb_of(*target) ? 1 : 0) + full;
        } else {
          auto mapped_full = map_address(object, full, r.symbolnum - 1);
          if (!mapped_full) return Error{fmt::format("{}: {:#x} lies outside section {}", site, full, r.symbolnum)};
          value = *mapped_full + thumb_bit(object, full, 0);
        }
        if (is_dylib()) return Error{site + ": absolute movw/movt address in a dylib, which moves"};
      }
      // The half is cut from the full new value, so a carry reaches the movt. When 0x1FFF0 becomes
      // 0x20010, the movt changes from 1 to 2 although it holds none of the low bits.
      uint32_t v = high ? value >> 16 : value & 0xFFFF;
      if (thumb) {
        // The masks keep the opcode and destination register and clear just the immediate fields.
        write_u16(bytes, at, static_cast<uint16_t>((hw1 & 0xFBF0) | ((v >> 12) & 0xF) | ((v >> 11) & 1) << 10));
        write_u16(bytes, at + 2, static_cast<uint16_t>((hw2 & 0x8F00) | ((v >> 8) & 7) << 12 | (v & 0xFF)));
      } else {
        write_u32(bytes, at, (insn & 0xFFF0F000) | ((v >> 12) & 0xF) << 16 | (v & 0xFFF));
      }
      return {};
    }
    case ARM_RELOC_BR24:
    case ARM_THUMB_RELOC_BR22: {
      bool from_thumb = r.type == ARM_THUMB_RELOC_BR22;
      uint32_t old_target = 0;
      BranchKind kind;
      uint32_t insn = read_u32(bytes, at);
      if (from_thumb) {
        auto branch = decode_thumb_branch(read_u16(bytes, at), read_u16(bytes, at + 2));
        if (!branch) return Error{site + ": no Thumb branch here"};
        kind = branch->kind;
        // In Thumb code pc reads as the branch's address plus 4, and blx rounds that down to a
        // word boundary. The new offset is worked out by the same rule.
        uint32_t pc = p_old + 4;
        if (kind == BranchKind::Blx) pc &= ~3u;
        old_target = pc + branch->offset;
      } else {
        ArmBranch branch = decode_arm_branch(insn);
        kind = branch.kind;
        old_target = p_old + 8 + branch.offset;
      }
      auto target = target_of(object, section, r, r.scattered ? r.value : old_target);
      if (!target) return target.error();
      uint32_t dest = 0;
      bool dest_thumb = false;
      if (target->kind == TargetRef::LocalRef) {
        // Without a symbol the branch leads to an old address in this object, which the
        // relocation's section number narrows down.
        auto value = map_address(object, old_target, r.scattered ? std::nullopt : std::optional<size_t>(r.symbolnum - 1));
        if (!value) return Error{fmt::format("{}: branch target {:#x} lies in no section", site, old_target)};
        dest = *value;
        dest_thumb = thumb_at(object, old_target).value_or(from_thumb);
        target->thumb = dest_thumb;
      } else {
        // For a symbol the old branch holds only an addend. A bl at 0x20 with offset -0x28 gives
        // 0x20 + 8 - 0x28 = 0, the symbol itself. A stub takes no addend.
        dest = address_of(*target) + (target->kind == TargetRef::SymbolRef ? old_target : 0);
        dest_thumb = thumb_of(*target);
      }
      if (kind == BranchKind::Plain && dest_thumb != from_thumb) {
        // place_text planned the veneers with the same key, so a miss means that the two passes
        // saw the branch differently.
        auto veneer = veneer_by_key_.find(fmt::format("{} {}", target->key(), dest_thumb));
        if (veneer == veneer_by_key_.end()) return Error{site + ": branch needs a veneer nobody planned"};
        dest = veneers_[veneer->second].addr;
        // The veneer starts in the branch's own mode and does the switch itself.
        dest_thumb = from_thumb;
      }
      if (from_thumb) {
        // The target's mode picks the instruction, whatever the compiler had put there: bl stays
        // in Thumb, blx goes to ARM.
        BranchKind new_kind = kind == BranchKind::Plain ? kind : dest_thumb ? BranchKind::Bl : BranchKind::Blx;
        uint32_t pc = p_new + 4;
        if (new_kind == BranchKind::Blx) {
          pc &= ~3u;
          if (dest & 3) return Error{fmt::format("{}: blx to unaligned ARM code at {:#x}", site, dest)};
        }
        // Worked out in 64 bits, so that a backward branch stays negative and an offset too far is
        // seen before it is cut to the field.
        int64_t offset = int64_t{dest} - pc;
        if (offset < -(int64_t{1} << 24) || offset >= (int64_t{1} << 24)) {
          return Error{fmt::format("{}: branch to {:#x} out of range", site, dest)};
        }
        encode_thumb_branch(bytes, at, new_kind, static_cast<int32_t>(offset));
      } else {
        int64_t offset = int64_t{dest} - (p_new + 8);
        // 24 bits counted in words reach 32 MiB either way; the Thumb form above reaches 16 MiB.
        if (offset < -(int64_t{1} << 25) || offset >= (int64_t{1} << 25)) {
          return Error{fmt::format("{}: branch to {:#x} out of range", site, dest)};
        }
        auto off = static_cast<uint32_t>(offset);
        uint32_t imm24 = (off >> 2) & 0xFFFFFF;
        // Only bl and blx get here with a Thumb target. The halfword bit goes to bit 24: offset
        // 0x106 gives a word field of 0x41 with the bit set, 0xFB000041.
        if (dest_thumb) {
          write_u32(bytes, at, 0xFA000000 | ((off >> 1) & 1) << 24 | imm24);
        } else if (kind == BranchKind::Blx) {
          write_u32(bytes, at, 0xEB000000 | imm24);
        } else {
          if (off & 3) return Error{fmt::format("{}: ARM branch to unaligned {:#x}", site, dest)};
          // Keeps the top byte, and with it the condition and link bit.
          write_u32(bytes, at, (insn & 0xFF000000) | imm24);
        }
      }
      return {};
    }
    default: break;
  }
  return Error{fmt::format("{}: unsupported relocation type {}", site, r.type)};
}

// Writes the parts that come from no object: pointer slots, veneers, stubs, the stub helper and
// lazy pointers. emit needs the binds, rebases and lazy-bind stream that it adds.
void Linker::write_synthetic() {
  uint32_t nl_base = slots_.empty() ? 0 : out_section("__DATA", "__nl_symbol_ptr", 0).addr;
  if (!slots_.empty()) {
    OutSection& nl = out_section("__DATA", "__nl_symbol_ptr", 0);
    for (size_t k = 0; k < slots_.size(); ++k) {
      const PointerSlot& slot = slots_[k];
      uint32_t addr = nl.addr + 4 * static_cast<uint32_t>(k);
      // An import's slot stays zero in the file and is filled by dyld at load time.
      if (slot.import) {
        const Import& import = imports_[*slot.import];
        binds_.push_back({import.name, addr, import.ordinal, 0, false});
        continue;
      }
      uint32_t value = 0;
      if (slot.definition) {
        TargetRef target;
        target.kind = TargetRef::SymbolRef;
        target.definition = *slot.definition;
        target.thumb = objects_[slot.definition->object].symbols[slot.definition->symbol].is_thumb();
        value = address_of(target) + (thumb_of(target) ? 1 : 0);
      } else {
        value = map_address(slot.object, slot.old_target, std::nullopt).value_or(0) +
                thumb_bit(slot.object, slot.old_target, 0);
      }
      write_u32(nl.content, 4 * k, value);
      add_rebase(addr);
    }
  }
  OutSection& text = out_section("__TEXT", "__text", 0);
  for (const Veneer& veneer : veneers_) {
    uint32_t dest = address_of(veneer.target);
    uint32_t at = veneer.offset;
    // The add reads pc as the veneer's address plus 8, so ip becomes the address of the third word
    // with the Thumb bit set, and the bx carries on there in Thumb.
    if (veneer.to_thumb) {
      // add ip, pc, #1; bx ip; then b.w to the Thumb target.
      write_u32(text.content, at, 0xE28FC001);
      write_u32(text.content, at + 4, 0xE12FFF1C);
      // The b.w lies 8 bytes into the veneer and pc reads 4 further on, so the offset counts from
      // 12.
      encode_thumb_branch(text.content, at + 8, BranchKind::Plain,
                          static_cast<int32_t>(dest - (veneer.addr + 8 + 4)));
    } else {
      // bx pc; nop; ldr ip, [pc]; ldr pc, [pc]; then two literal words.
      write_u32(text.content, at, 0x46C04778);
      // The bx pc lands in ARM code at offset 4. The load there reads pc as 12 and the next one as
      // 16, hence the address is stored twice.
      write_u32(text.content, at + 4, 0xE59FC000);
      write_u32(text.content, at + 8, 0xE59FF000);
      write_u32(text.content, at + 12, dest);
      write_u32(text.content, at + 16, dest);
      // The two literals are absolute addresses and must move with a dylib.
      if (is_dylib()) {
        add_rebase(veneer.addr + 12);
        add_rebase(veneer.addr + 16);
      }
    }
  }
  if (stub_imports_.empty()) return;
  OutSection& stubs = out_section("__TEXT", std::string(stub_section_name()), 0);
  OutSection& helper = out_section("__TEXT", "__stub_helper", 0);
  OutSection& lazy = out_section("__DATA", "__la_symbol_ptr", 0);
  uint32_t h = helper.addr;
  uint32_t binder_ptr = nl_base + 4 * static_cast<uint32_t>(*binder_slot_);
  // Pushes the lazy-bind offset that the entry left in ip, then the address of __dyld_private, and
  // jumps through the binder's pointer. Both addresses are distances from the pc that their add
  // reads, 16 and 28 bytes into the helper, so the code works wherever the image is loaded.
  const uint32_t header[] = {0xE52DC004, 0xE59FC010, 0xE08FC00C, 0xE52DC004, 0xE59FC008,
                             0xE08FC00C, 0xE59CF000, dyld_private_ - (h + 16), binder_ptr - (h + 28)};
  for (size_t i = 0; i < std::size(header); ++i) write_u32(helper.content, 4 * i, header[i]);

  std::vector<BindEntry> lazy_entries;
  for (size_t k = 0; k < stub_imports_.size(); ++k) {
    const Import& import = imports_[stub_imports_[k]];
    uint32_t lazy_addr = lazy.addr + 4 * static_cast<uint32_t>(k);
    const SegmentLayout* data = layout_.find_segment("__DATA");
    uint32_t data_index = static_cast<uint32_t>(data - layout_.segments.data());
    lazy_entries.push_back({data_index, lazy_addr - data->vmaddr, import.name, import.ordinal});
  }
  // All entries are encoded before the loop below, since each helper entry stores the offset of
  // its own import in this stream.
  LazyBindStream stream = encode_lazy_bind(lazy_entries);
  lazy_bind_ = stream.bytes;
  for (size_t k = 0; k < stub_imports_.size(); ++k) {
    const Import& import = imports_[stub_imports_[k]];
    uint32_t kk = static_cast<uint32_t>(k);
    uint32_t stub = stubs.addr + stub_size() * kk;
    uint32_t lazy_addr = lazy.addr + 4 * kk;
    uint32_t entry = h + STUB_HELPER_HEADER_SIZE + STUB_HELPER_ENTRY_SIZE * kk;
    if (is_dylib()) {
      // ldr ip, [pc, #4]; add ip, pc, ip; ldr pc, [ip]; .long lazy - (stub + 12)
      write_u32(stubs.content, stub_size() * kk, 0xE59FC004);
      write_u32(stubs.content, stub_size() * kk + 4, 0xE08FC00C);
      write_u32(stubs.content, stub_size() * kk + 8, 0xE59CF000);
      // The add is the stub's second instruction and reads pc as stub + 12, so the distance counts
      // from there.
      write_u32(stubs.content, stub_size() * kk + 12, lazy_addr - (stub + 12));
    } else {
      // ldr ip, [pc]; ldr pc, [ip]; .long lazy
      write_u32(stubs.content, stub_size() * kk, 0xE59FC000);
      write_u32(stubs.content, stub_size() * kk + 4, 0xE59CF000);
      write_u32(stubs.content, stub_size() * kk + 8, lazy_addr);
    }
    uint32_t e = entry - h;
    // ldr ip, [pc]; b helper; .long lazy-bind offset
    write_u32(helper.content, e, 0xE59FC000);
    // The branch is at entry + 4 and reads pc 8 further on. For the first entry, 36 bytes into the
    // helper, that is -48 bytes or -12 words, a field of 0xFFFFF4.
    write_u32(helper.content, e + 4, 0xEA000000 | (((h - (entry + 4 + 8)) >> 2) & 0xFFFFFF));
    write_u32(helper.content, e + 8, stream.entry_offsets[k]);
    // The lazy pointer starts out at its helper entry, so the first call goes to the binder. Once
    // dyld has stored the real address, later calls skip the helper.
    write_u32(lazy.content, 4 * k, entry);
    // Until it is bound, the pointer holds an address inside the image and has to follow a move
    // like any other.
    add_rebase(lazy_addr);
    binds_.push_back({import.name, lazy_addr, import.ordinal, 0, true});
  }
}

// Builds the symbol table, indirect symbols, dyld streams and map from the finished sections,
// checks that nothing moved, and writes the image.
Result<LinkResult> Linker::emit() {
  LinkResult result;
  LinkMap& map = result.map;

  // Symbols: locals, then external definitions by name, then imports by name.
  struct OutSymbol {
    Symbol symbol;
    bool global = false;
    bool exported = false;
    bool weak = false;
  };
  std::vector<OutSymbol> locals, defined;
  // Sections are numbered from one through the whole image, in the order of sections_, which
  // make_blueprint follows too.
  auto section_ordinal = [&](size_t object, uint8_t sect) -> std::optional<uint8_t> {
    const ObjectSection& section = objects_[object].sections[sect - 1];
    std::string_view sectname = is_code_section(section) ? "__text" : std::string_view(section.sectname);
    for (size_t i = 0; i < sections_.size(); ++i) {
      if (sections_[i].segname == section.segname && sections_[i].sectname == sectname) {
        return static_cast<uint8_t>(i + 1);
      }
    }
    return std::nullopt;
  };
  for (size_t o = 0; o < objects_.size(); ++o) {
    for (size_t i = 0; i < objects_[o].symbols.size(); ++i) {
      const ObjectSymbol& symbol = objects_[o].symbols[i];
      if (symbol.is_debug() || !symbol.is_defined()) continue;
      if (symbol.is_extern()) {
        auto global = globals_.find(symbol.name);
        // Drops weak copies that lost. The lookup can count on an entry, as resolve_symbols
        // recorded every external definition.
        if (global->second.object != o || global->second.symbol != i) continue;
      } else if (is_temporary_name(symbol.name)) {
        continue;
      }
      auto ordinal = section_ordinal(o, symbol.sect);
      auto addr = map_address(o, symbol.value, symbol.sect - 1);
      // Symbols in sections that were left out have no address and are passed over.
      if (!ordinal || !addr) continue;
      OutSymbol out;
      out.symbol.name = symbol.name;
      out.symbol.sect = *ordinal;
      out.symbol.value = *addr;
      out.symbol.desc = static_cast<uint16_t>(symbol.desc & (N_ARM_THUMB_DEF | N_WEAK_DEF));
      // A private external symbol can be used across the objects of this link, but it goes out as
      // a local and is not exported.
      bool private_extern = (symbol.type & N_PEXT) != 0;
      out.global = symbol.is_extern() && !private_extern;
      out.exported = out.global;
      out.weak = symbol.is_weak_def();
      out.symbol.type = out.global ? (N_SECT | N_EXT) : (private_extern ? (N_SECT | N_PEXT) : N_SECT);
      (out.global ? defined : locals).push_back(std::move(out));
    }
  }
  std::stable_sort(defined.begin(), defined.end(),
                   [](const OutSymbol& a, const OutSymbol& b) { return a.symbol.name < b.symbol.name; });
  std::vector<size_t> undefined(imports_.size());
  // Sorts indices and leaves imports_ as it is, because stubs, slots and binds refer to imports by
  // position.
  for (size_t i = 0; i < undefined.size(); ++i) undefined[i] = i;
  std::sort(undefined.begin(), undefined.end(),
            [&](size_t a, size_t b) { return imports_[a].name < imports_[b].name; });

  ImageBlueprint blueprint = make_blueprint();
  Symtab& symtab = *blueprint.symtab;
  // Mach-O wants locals, external definitions and undefined symbols as three unbroken runs in this
  // order.
  for (const OutSymbol& s : locals) symtab.symbols.push_back(s.symbol);
  for (const OutSymbol& s : defined) symtab.symbols.push_back(s.symbol);
  for (size_t index : undefined) {
    Import& import = imports_[index];
    import.symtab_index = static_cast<uint32_t>(symtab.symbols.size());
    Symbol symbol;
    symbol.name = import.name;
    symbol.type = N_UNDF | N_EXT;
    // In a two-level image the library ordinal sits in the high byte: ordinal 2 is stored as
    // 0x200.
    symbol.desc = static_cast<uint16_t>(import.ordinal << 8);
    symtab.symbols.push_back(symbol);
  }
  for (const auto* group : {&locals, &defined}) {
    for (const OutSymbol& s : *group) {
      map.symbols.push_back({s.symbol.name, s.symbol.value, (s.symbol.desc & N_ARM_THUMB_DEF) != 0, s.global});
    }
  }

  // Indirect symbols: stubs, then non-lazy pointers, then lazy pointers.
  std::vector<uint32_t>& indirect = blueprint.dysymtab->indirect_symbols;
  // Each section finds its entries through a start index in reserved1, set below. With 3 stubs and
  // 5 slots, the stubs start at 0, the pointers at 3 and the lazy pointers at 8, so both places
  // must keep one order.
  for (size_t index : stub_imports_) indirect.push_back(imports_[index].symtab_index);
  for (const PointerSlot& slot : slots_) {
    indirect.push_back(slot.import ? imports_[*slot.import].symtab_index : INDIRECT_SYMBOL_LOCAL);
  }
  for (size_t index : stub_imports_) indirect.push_back(imports_[index].symtab_index);
  for (Segment& segment : blueprint.segments) {
    for (Section& section : segment.sections) {
      uint32_t type = section.flags & 0xFF;
      if (type == S_SYMBOL_STUBS) section.reserved1 = 0;
      if (type == S_NON_LAZY_SYMBOL_POINTERS) section.reserved1 = static_cast<uint32_t>(stub_imports_.size());
      if (type == S_LAZY_SYMBOL_POINTERS) {
        section.reserved1 = static_cast<uint32_t>(stub_imports_.size() + slots_.size());
      }
    }
  }

  auto segment_of = [&](uint32_t addr) -> std::optional<std::pair<uint32_t, uint32_t>> {
    for (size_t i = 0; i < layout_.segments.size(); ++i) {
      const SegmentLayout& segment = layout_.segments[i];
      if (addr >= segment.vmaddr && addr < segment.vmaddr + segment.vmsize) {
        return std::pair{static_cast<uint32_t>(i), addr - segment.vmaddr};
      }
    }
    return std::nullopt;
  };

  std::sort(rebases_.begin(), rebases_.end());
  // dyld adds the slide once per entry, so an address listed twice would be moved twice.
  rebases_.erase(std::unique(rebases_.begin(), rebases_.end()), rebases_.end());
  std::vector<RebaseFixup> fixups;
  for (uint32_t addr : rebases_) {
    auto at = segment_of(addr);
    if (!at) return Error{fmt::format("rebase at {:#x} lies in no segment", addr)};
    fixups.push_back({at->first, at->second});
  }
  std::vector<MapBind> eager;
  for (const MapBind& bind : binds_) {
    if (!bind.lazy) eager.push_back(bind);
  }
  std::stable_sort(eager.begin(), eager.end(), [](const MapBind& a, const MapBind& b) { return a.addr < b.addr; });
  std::vector<BindEntry> bind_entries;
  for (const MapBind& bind : eager) {
    auto at = segment_of(bind.addr);
    if (!at) return Error{fmt::format("bind at {:#x} lies in no segment", bind.addr)};
    bind_entries.push_back({at->first, at->second, bind.name, bind.ordinal, bind.addend});
  }

  uint32_t export_base = layout_.find_segment("__TEXT")->vmaddr;
  std::vector<ExportEntry> exports;
  for (const OutSymbol& s : defined) {
    if (!s.exported) continue;
    // The trie holds the address to jump to, so a Thumb function carries its low bit, while the
    // symbol table keeps the bit in desc.
    uint32_t addr = s.symbol.value | ((s.symbol.desc & N_ARM_THUMB_DEF) ? 1 : 0);
    ExportEntry entry;
    entry.name = s.symbol.name;
    entry.flags = s.weak ? EXPORT_SYMBOL_FLAGS_WEAK_DEFINITION : EXPORT_SYMBOL_FLAGS_KIND_REGULAR;
    // Exports and the entry point are stored as distances from the start of __TEXT.
    entry.address = addr - export_base;
    exports.push_back(entry);
    map.exports.push_back({s.symbol.name, addr});
  }
  blueprint.dyld_info->rebase.bytes = encode_rebase(fixups);
  blueprint.dyld_info->bind.bytes = encode_bind(bind_entries);
  blueprint.dyld_info->lazy_bind.bytes = lazy_bind_;
  blueprint.dyld_info->exports.bytes = encode_export_trie(exports);

  if (!is_dylib()) {
    // Only external definitions are searched, so a static or private external function cannot be
    // the entry.
    auto entry = std::find_if(defined.begin(), defined.end(),
                              [&](const OutSymbol& s) { return s.symbol.name == options_.entry; });
    if (entry == defined.end()) return Error{fmt::format("no entry point {}", options_.entry)};
    uint32_t addr = entry->symbol.value | ((entry->symbol.desc & N_ARM_THUMB_DEF) ? 1 : 0);
    blueprint.entry_point->entryoff = addr - export_base;
    map.entry = addr;
  }

  // All code is already patched for the earlier layout. Filling the tables must therefore not have
  // shifted a section, and this compares each address.
  Layout check = layout_image(blueprint);
  for (const OutSection& out : sections_) {
    const SectionLayout* placed = check.find_section(out.segname, out.sectname);
    if (!placed || placed->addr != out.addr) {
      return Error{fmt::format("section {},{} moved between layout and output", out.segname, out.sectname)};
    }
    map.sections.push_back({out.segname, out.sectname, out.addr, out.size});
  }
  result.image = build_image(blueprint);

  for (size_t k = 0; k < stub_imports_.size(); ++k) {
    const Import& import = imports_[stub_imports_[k]];
    uint32_t kk = static_cast<uint32_t>(k);
    map.stubs.push_back({import.name, find_out("__TEXT", stub_section_name())->addr + stub_size() * kk});
    map.lazy_pointers.push_back({import.name, find_out("__DATA", "__la_symbol_ptr")->addr + 4 * kk});
  }
  for (size_t k = 0; k < slots_.size(); ++k) {
    std::string name = slots_[k].name.empty() ? "-" : slots_[k].name;
    map.pointers.push_back({name, find_out("__DATA", "__nl_symbol_ptr")->addr + 4 * static_cast<uint32_t>(k)});
  }
  // The map lists eager binds by address first, then lazy ones in stub order.
  map.binds = eager;
  for (const MapBind& bind : binds_) {
    if (bind.lazy) map.binds.push_back(bind);
  }
  map.rebases = rebases_;
  for (const Veneer& veneer : veneers_) {
    // The target carries the Thumb bit here, so a reader of the map can tell which way the veneer
    // switches.
    map.veneers.push_back({veneer.addr, address_of(veneer.target) | (veneer.to_thumb ? 1u : 0u)});
  }
  return result;
}

// Runs the passes in the order in which they depend on each other and stops at the first error.
Result<LinkResult> Linker::run() {
  if (auto s = read_objects(); !s) return s.error();
  if (auto s = resolve_symbols(); !s) return s.error();
  if (auto s = scan_references(); !s) return s.error();
  if (auto s = collect_sections(); !s) return s.error();
  if (auto s = split_text(); !s) return s.error();
  ImageBlueprint skeleton = make_blueprint();
  // The size of __text is not known yet. This layout serves to find where __TEXT begins and how
  // far the header reaches.
  Layout first = layout_image(skeleton);
  const SegmentLayout* text_segment = first.find_segment("__TEXT");
  uint32_t text_align = uint32_t{1} << find_out("__TEXT", "__text")->align;
  // Text may not begin inside the header, nor before the place where the blueprint wants its
  // sections to start.
  uint32_t start = std::max(first.header_end, skeleton.sections_start);
  if (auto s = place_text(text_segment->vmaddr + align_up(start, text_align)); !s) return s.error();
  // With text sized and pinned, this layout gives the addresses that the code is patched for.
  layout_ = layout_image(make_blueprint());
  if (auto s = assign_addresses(); !s) return s.error();
  if (auto s = apply_relocations(); !s) return s.error();
  write_synthetic();
  return emit();
}

}  // namespace

// Returns the first match, or null. A linked map lists locals before globals, so a static symbol
// hides a global of the same name. The pointer holds as long as the map's list is not changed.
const MapSymbol* LinkMap::find_symbol(std::string_view name) const {
  for (const MapSymbol& symbol : symbols) {
    if (symbol.name == name) return &symbol;
  }
  return nullptr;
}

const MapSection* LinkMap::find_section(std::string_view segname, std::string_view sectname) const {
  for (const MapSection& section : sections) {
    if (section.segname == segname && section.sectname == sectname) return &section;
  }
  return nullptr;
}

// The options are used by reference for the length of this call only.
Result<LinkResult> link_image(const LinkOptions& options) {
  Linker linker(options);
  return linker.run();
}

// One record per line, its kind as the first word. Names come last because they may hold blanks,
// and parse_link_map depends on these word positions. Symbol addresses go without the Thumb bit,
// export and entry addresses with it.
std::string format_link_map(const LinkMap& map) {
  std::string out;
  for (const MapSection& s : map.sections) {
    out += fmt::format("section {:#x} {:#x} {} {}\n", s.addr, s.size, s.segname, s.sectname);
  }
  for (const MapSymbol& s : map.symbols) {
    out += fmt::format("symbol {:#x} {} {} {}\n", s.addr, s.thumb ? "thumb" : "arm", s.global ? "global" : "local",
                       s.name);
  }
  for (const MapSlot& s : map.stubs) out += fmt::format("stub {:#x} {}\n", s.addr, s.name);
  for (const MapSlot& s : map.lazy_pointers) out += fmt::format("lazy_ptr {:#x} {}\n", s.addr, s.name);
  for (const MapSlot& s : map.pointers) out += fmt::format("ptr {:#x} {}\n", s.addr, s.name);
  for (const MapBind& b : map.binds) {
    out += fmt::format("{} {:#x} {} {} {}\n", b.lazy ? "lazy_bind" : "bind", b.addr, b.ordinal, b.addend, b.name);
  }
  for (uint32_t r : map.rebases) out += fmt::format("rebase {:#x}\n", r);
  for (const MapExport& e : map.exports) out += fmt::format("export {:#x} {}\n", e.addr, e.name);
  for (const MapVeneer& v : map.veneers) out += fmt::format("veneer {:#x} {:#x}\n", v.addr, v.target);
  if (map.entry) out += fmt::format("entry {:#x}\n", *map.entry);
  return out;
}

namespace {

// Splits at spaces only and treats a run of them as one, so no empty word comes out.
std::vector<std::string> split_words(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ') ++j;
    if (j > i) words.emplace_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

// Takes decimal, or hexadecimal with 0x and lower-case digits, with an optional minus as addends
// need. "0x1f" gives 31, "-12" gives -12, and "0x", "-" and "12k" give nothing.
std::optional<int64_t> parse_number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  size_t i = 0;
  bool negative = text[0] == '-';
  if (negative) ++i;
  int base = 10;
  if (text.compare(i, 2, "0x") == 0) {
    base = 16;
    i += 2;
  }
  if (i >= text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    // A character that is no digit becomes 99, which is above either base, so one test refuses
    // both it and a hex digit in a decimal number.
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : 99;
    if (digit >= base) return std::nullopt;
    value = value * base + digit;
  }
  return negative ? -value : value;
}

}  // namespace

// The inverse of format_link_map. Blank lines are skipped but still counted, so that the error
// names the right line; the first line that fits no form ends the reading.
Result<LinkMap> parse_link_map(std::string_view text) {
  LinkMap map;
  size_t line_number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++line_number;
    auto w = split_words(line);
    if (w.empty()) continue;
    // Empty when the word is missing or not a number. addr below reads the result unchecked, so
    // each branch tests num on the same word first.
    auto num = [&](size_t i) -> std::optional<int64_t> { return i < w.size() ? parse_number(w[i]) : std::nullopt; };
    auto addr = [&](size_t i) { return static_cast<uint32_t>(*num(i)); };
    // Names come last and may hold blanks (Objective-C methods).
    auto rest = [&](size_t i) {
      // Steps over i words in the original line instead of joining them again, so blanks inside a
      // name survive. For "symbol 0x1000 thumb local -[Foo bar]", rest(4) gives "-[Foo bar]".
      std::string_view tail = line;
      for (size_t k = 0; k < i; ++k) {
        // find gives npos at the end of the line; the min turns that into removing what is left.
        tail.remove_prefix(std::min(tail.find_first_not_of(' '), tail.size()));
        tail.remove_prefix(std::min(tail.find(' '), tail.size()));
      }
      tail.remove_prefix(std::min(tail.find_first_not_of(' '), tail.size()));
      return std::string(tail);
    };
    const std::string& kind = w[0];
    if (kind == "section" && w.size() == 5 && num(1) && num(2)) {
      map.sections.push_back({w[3], w[4], addr(1), addr(2)});
    } else if (kind == "symbol" && w.size() >= 5 && num(1)) {
      map.symbols.push_back({rest(4), addr(1), w[2] == "thumb", w[3] == "global"});
    } else if ((kind == "stub" || kind == "lazy_ptr" || kind == "ptr") && w.size() >= 3 && num(1)) {
      // These three kinds have the same form and differ only in the list they go to.
      auto& list = kind == "stub" ? map.stubs : kind == "lazy_ptr" ? map.lazy_pointers : map.pointers;
      list.push_back({rest(2), addr(1)});
    } else if ((kind == "bind" || kind == "lazy_bind") && w.size() >= 5 && num(1) && num(2) && num(3)) {
      map.binds.push_back({rest(4), addr(1), static_cast<int32_t>(*num(2)), *num(3), kind == "lazy_bind"});
    } else if (kind == "rebase" && w.size() == 2 && num(1)) {
      map.rebases.push_back(addr(1));
    } else if (kind == "export" && w.size() >= 3 && num(1)) {
      map.exports.push_back({rest(2), addr(1)});
    } else if (kind == "veneer" && w.size() == 3 && num(1) && num(2)) {
      map.veneers.push_back({addr(1), addr(2)});
    } else if (kind == "entry" && w.size() == 2 && num(1)) {
      map.entry = addr(1);
    } else {
      return Error{fmt::format("link map line {}: {}", line_number, line)};
    }
  }
  return map;
}

// Reads the two things that linking against a dylib takes: its install name and the names it
// exports.
Result<DylibInterface> read_dylib_interface(std::span<const uint8_t> bytes) {
  auto file = parse_macho_file_structure(bytes);
  if (!file) return file.error();
  DylibInterface out;
  for (const MachoLoadCommand& command : file->load_commands) {
    if (command.cmd != LC_ID_DYLIB) continue;
    // The offset of the name is the third word of the load command and counts from the command's
    // start.
    uint32_t name_offset = read_u32(bytes, command.offset + 8);
    // Ends at the zero byte or at the end of the command, so a name that fills its space without a
    // zero is still read.
    for (uint32_t i = command.offset + name_offset; i < command.offset + command.cmdsize && bytes[i] != 0; ++i) {
      out.install_name.push_back(static_cast<char>(bytes[i]));
    }
  }
  if (out.install_name.empty()) return Error{"not a dylib: no LC_ID_DYLIB"};
  auto exports = read_export_trie(*file);
  if (!exports) return exports.error();
  for (const MachoTrieExport& entry : *exports) out.exports.push_back(entry.name);
  return out;
}

}  // namespace zuk::test
