#pragma once

// Where things live in the 32-bit guest address space.

#include <cstdint>

namespace zuk::run {

inline constexpr uint32_t GUEST_HEAP_START = 0x40000000;
inline constexpr uint32_t GUEST_HEAP_END = 0xD0000000;
// Class records, their read-only parts and names live here, bump-allocated
// and never freed.
inline constexpr uint32_t OBJC_AREA_BASE = 0xD0000000;
inline constexpr uint32_t OS_DATA_BASE = 0xE0000000;
inline constexpr uint32_t OS_DATA_END = 0xF0000000;
inline constexpr uint32_t OS_DATA_SLOT_SIZE = 256;
inline constexpr uint32_t MAIN_STACK_TOP = 0xF07FFF00;
inline constexpr uint32_t GUEST_ARGV = 0xF07FFF80;
inline constexpr uint32_t GUEST_ENVP = 0xF07FFF88;
inline constexpr uint32_t GUEST_PROGRAM_NAME = 0xF07FFFC0;
inline constexpr uint32_t OS_FUNCTION_STUB_BASE = 0xFFF00000;

}  // namespace zuk::run
