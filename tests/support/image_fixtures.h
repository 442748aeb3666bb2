#pragma once

// Small images that the image-loading tests, the command-line tests and the
// fuzz seeds share: a game executable around given code bytes, and a system
// library linked at 0 whose data holds pointers that its rebase information
// lists.

#include <cstdint>
#include <vector>

#include "support/macho_builder.h"

namespace zuk::test {

// 64 bytes of ARM code: a few distinct instruction words.
std::vector<uint8_t> sample_code();

// Segments __PAGEZERO, __TEXT (__text holding `code`), __DATA (__data);
// a symbol table with _main at the start of the code.
ImageBlueprint game_blueprint(std::vector<uint8_t> code);

// A dylib linked at `linked_base`. Segments: 0 __TEXT (__text, __stubs), 1 __DATA
// (__nl_symbol_ptr, __la_symbol_ptr, __data), 2 __DATA_CONST (__const), 3
// __LINKEDIT. Pointer words in __la_symbol_ptr, __data and __const are
// rebased; every other word of those sections holds a pattern that no fixup
// may change. It binds, lazy-binds and exports symbols, and has stub and
// pointer import slots.
ImageBlueprint library_blueprint(uint32_t linked_base = 0);

// The fixups of library_blueprint, as (segment index, offset in segment).
std::vector<RebaseFixup> library_fixups();

}  // namespace zuk::test
