#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "macho.h"
#include "recomp/recomp.h"

namespace zuk::test {

// An image whose only segment, __TEXT at file offset 0, holds `bytes` at
// `segment_addr`; its __text section is [text_addr, text_addr + text_size).
MachoImage code_image(uint32_t segment_addr, std::vector<uint8_t> bytes, uint32_t text_addr, uint32_t text_size);

// Little-endian bytes of ARM words.
std::vector<uint8_t> word_bytes(const std::vector<uint32_t>& words);

// An image with `words` from `addr` on, __text exactly covering them and
// `margin` zero bytes of __TEXT on either side.
MachoImage words_image(uint32_t addr, const std::vector<uint32_t>& words, uint32_t margin = 0x100);

// The entries of the functions a C text names: each rc_f_ and its 8 hex digits.
std::set<uint32_t> functions_named_in(std::string_view text);

// The context for one image: function starts as given, the __TEXT end from the image.
TranslatorContext context_for(const MachoImage& image, std::map<uint32_t, bool> function_starts = {});

// The ARM words llvm-mc encodes for an assembly text (one instruction per
// line or separated by ';'). An empty list when it fails.
std::vector<uint32_t> assemble_arm(const std::string& source);

// The generated C as the recompile command lays it out: a code file with the
// translated functions, and the table file with a stub for every declared
// function that has no text.
std::string generated_code_file(const std::map<uint32_t, std::string>& texts, const std::map<uint32_t, bool>& declared);
std::string generated_table_file(const std::map<uint32_t, std::string>& texts,
                                 const std::map<uint32_t, bool>& declared);

// One line per word: its hex and capstone's disassembly.
std::string disassemble_arm(const std::vector<uint32_t>& words, uint32_t addr);
// The same for Thumb code held in words, the lower halfword first.
std::string disassemble_thumb(const std::vector<uint32_t>& words, uint32_t addr);

}  // namespace zuk::test
