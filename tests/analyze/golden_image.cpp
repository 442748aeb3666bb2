/*
 * Builds a small Mach-O executable from an assembled blob, as a blueprint or packed into an .ipa.
 * The blob is read from disk and cut into __text and __stubs; pointer sections, symbols and the
 * indirect symbol table are then added by hand. These refer to each other by index, so the order
 * of sections and symbols matters.
 */
#include "analyze/golden_image.h"

#include <fstream>
#include <iterator>

#include "support/ipa_builder.h"

namespace zuk::test {

namespace {

constexpr uint32_t CODE_FLAGS = S_ATTR_PURE_INSTRUCTIONS | S_ATTR_SOME_INSTRUCTIONS;

Section section(const char* name, uint32_t flags, std::vector<uint8_t> content, uint32_t reserved1 = 0,
                uint32_t reserved2 = 0) {
  Section s;
  s.sectname = name;
  s.flags = flags;
  s.content = std::move(content);
  s.reserved1 = reserved1;
  s.reserved2 = reserved2;
  return s;
}

Symbol defined(const char* name, uint32_t offset, bool thumb = false) {
  return Symbol{.name = name, .type = N_SECT | N_EXT, .sect = 1, .desc = uint16_t(thumb ? N_ARM_THUMB_DEF : 0),
                .value = GOLDEN_TEXT + offset};
}

Symbol undefined(const char* name) { return Symbol{.name = name, .type = N_UNDF | N_EXT, .desc = 0x0100}; }

}  // namespace

std::vector<uint8_t> golden_blob() {
  // A blob that cannot be opened reads as empty, and no error is raised here.
  std::ifstream in(ZUK_GOLDEN_BLOB, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ImageBlueprint golden_blueprint() {
  std::vector<uint8_t> blob = golden_blob();
  std::vector<uint8_t> text(blob.begin(), blob.begin() + std::min<size_t>(blob.size(), GOLDEN_TEXT_SIZE));
  // Has to come before `text` is moved into its section, since its size marks the cut.
  std::vector<uint8_t> stubs(blob.begin() + text.size(), blob.end());
  ImageBlueprint blueprint;
  blueprint.filetype = MH_EXECUTE;
  Segment text_segment{.name = "__TEXT", .maxprot = VM_PROT_READ | VM_PROT_EXECUTE,
                       .initprot = VM_PROT_READ | VM_PROT_EXECUTE};
  text_segment.sections = {section("__text", CODE_FLAGS, std::move(text)),
                           section("__stubs", S_SYMBOL_STUBS | CODE_FLAGS, std::move(stubs), 0, 12)};
  Segment data_segment{.name = "__DATA"};
  data_segment.sections = {section("__nl_symbol_ptr", S_NON_LAZY_SYMBOL_POINTERS, std::vector<uint8_t>(8), 3),
                           section("__la_symbol_ptr", S_LAZY_SYMBOL_POINTERS, std::vector<uint8_t>(12), 5),
                           section("__data", S_REGULAR, std::vector<uint8_t>(16))};
  blueprint.segments = {page_zero_segment(), text_segment, data_segment};
  blueprint.symtab = Symtab{};
  // The indirect symbols name entries by position in this list: _main is 0, _malloc 6 and _abort
  // 9. Inserting a symbol shifts them.
  blueprint.symtab->symbols = {
      defined("_main", 0x000),           defined("_arm_named", 0x0c0), defined("__ZN3Foo3barEv", 0x100, true),
      defined("_veneer_sym", 0x1a0, true), defined("_sjlj_user", 0x1c0), defined("___switch8", 0x200),
      undefined("_malloc"),              undefined("_free"),           undefined("__Unwind_SjLj_Register"),
      undefined("_abort"),
  };
  // The sections share one list, each starting at its reserved1: the stubs use entries 0 to 2, the
  // two non-lazy pointers 3 and 4, the three lazy ones 5 to 7.
  blueprint.dysymtab = Dysymtab{};
  // Stubs: _malloc, _free, SjLj; non-lazy: _abort, a local; lazy: the three stubs'.
  blueprint.dysymtab->indirect_symbols = {6, 7, 8, 9, INDIRECT_SYMBOL_LOCAL, 6, 7, 8};
  return blueprint;
}

std::vector<uint8_t> golden_ipa() {
  return build_zip(ipa_entries("Golden.app", "Golden", build_image(golden_blueprint())));
}

}  // namespace zuk::test
