#pragma once

// A small but complete executable image for the parser tests: every table
// the parser reads is present, so a test changes one field and checks one text.

#include <cstdint>
#include <string>
#include <vector>

#include "support/macho_builder.h"

namespace zuk::test {

// Section ordinals (1-based, over all sections in command order).
inline constexpr uint8_t SECT_TEXT = 1;
inline constexpr uint8_t SECT_STUBS = 2;
inline constexpr uint8_t SECT_CSTRING = 3;
inline constexpr uint8_t SECT_NL_PTR = 4;
inline constexpr uint8_t SECT_LA_PTR = 5;
inline constexpr uint8_t SECT_DATA = 6;
inline constexpr uint8_t SECT_BSS = 7;

inline constexpr uint32_t FIXTURE_BASE = 0x1000;
// Segment indexes in the dyld streams: __PAGEZERO 0, __TEXT 1, __DATA 2.
inline constexpr uint32_t SEG_TEXT = 1;
inline constexpr uint32_t SEG_DATA = 2;

struct ExecutableFixture {
  ImageBlueprint blueprint;
  Layout layout;

  uint32_t addr_of(std::string_view segname, std::string_view sectname) const {
    return layout.find_section(segname, sectname)->addr;
  }
  uint32_t segment_addr(std::string_view name) const { return layout.find_segment(name)->vmaddr; }
};

// __PAGEZERO, __TEXT (__text, __stubs with 12-byte stubs, __cstring), __DATA
// (__nl_symbol_ptr, __la_symbol_ptr, __data, __bss) and __LINKEDIT, with a
// symbol table, indirect symbols for two stubs, two lazy pointers and two
// non-lazy pointers, bind and lazy-bind streams and an export trie.
ExecutableFixture make_executable_fixture();

// Rebuilds the layout-dependent parts after a test changed the ImageBlueprint's
// sections and returns the image bytes.
std::vector<uint8_t> build(const ExecutableFixture& fixture);

}  // namespace zuk::test
