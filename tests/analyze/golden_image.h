#pragma once

// The hand-built game image of the golden tests: the code of
// tests/fixtures/functions/golden.s at 0x5000 with three stubs, pointer slots and symbols.

#include <cstdint>
#include <vector>

#include "support/macho_builder.h"

namespace zuk::test {

inline constexpr uint32_t GOLDEN_TEXT = 0x5000;
inline constexpr uint32_t GOLDEN_TEXT_SIZE = 0x240;

// The assembled blob: __text, then __stubs.
std::vector<uint8_t> golden_blob();

ImageBlueprint golden_blueprint();

// An .ipa with the golden image as its executable.
std::vector<uint8_t> golden_ipa();

}  // namespace zuk::test
