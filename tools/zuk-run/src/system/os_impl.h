#pragma once

// What the files of the C-library family share.

#include <cstdint>
#include <span>
#include <string_view>

#include "core/game.h"

namespace zuk::run {

// One name of the family: reads its arguments from the record and leaves
// its result there.
using OsFunction = void (*)(RuntimeState& state, Cpu& cpu);

struct OsFunctionRow {
  std::string_view name;
  OsFunction serve;
};

std::span<const OsFunctionRow> heap_functions();
std::span<const OsFunctionRow> string_functions();
std::span<const OsFunctionRow> time_functions();
std::span<const OsFunctionRow> arithmetic_functions();
void serve_qsort(RuntimeState& state, Cpu& cpu);

// Whether `length` bytes from `address` lie inside guest memory. When they
// don't, the guest stops with a message naming the function and the range,
// before any host code touches them.
bool guest_range_fits(Cpu& cpu, std::string_view function, uint32_t address, uint64_t length);

// Single guest bytes and words whose addresses wrap as the guest's do.
inline uint8_t peek_u8(const GuestMemory& memory, uint32_t address) { return memory.base[address]; }
inline void poke_u8(const GuestMemory& memory, uint32_t address, uint8_t value) { memory.base[address] = value; }

inline uint32_t peek_u32(const GuestMemory& memory, uint32_t address) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < 4; ++i) value |= uint32_t(peek_u8(memory, address + i)) << (8 * i);
  return value;
}

inline void poke_u32(const GuestMemory& memory, uint32_t address, uint32_t value) {
  for (uint32_t i = 0; i < 4; ++i) poke_u8(memory, address + i, uint8_t(value >> (8 * i)));
}

// A 64-bit argument or result in r(first) and r(first + 1), low word first.
inline uint64_t register_pair(const Cpu& cpu, int first) {
  return uint64_t(cpu.r[first]) | uint64_t(cpu.r[first + 1]) << 32;
}

inline void set_result_pair(Cpu& cpu, uint64_t value) {
  cpu.r[0] = uint32_t(value);
  cpu.r[1] = uint32_t(value >> 32);
}

}  // namespace zuk::run
