#pragma once

// The guest CPU record and the rest of the compiled game library's C
// boundary, as the runtime sees them. This is the only runtime header that
// includes rc_cpu.h: the constants below come from its macros, so the library
// and the runtime cannot disagree on them.
//
// A stop is only recorded in the record (stop_kind and stop_address); every
// compiled call site checks it and returns, so control climbs back to the
// host code that started the run, which reads the stop kind. No longjmp
// crosses host frames.

#include <cstddef>
#include <cstdint>

// The header quiets warnings meant for generated C; keep them on here.
#pragma GCC diagnostic push
#include "rc_cpu.h"
#pragma GCC diagnostic pop

#include "core/guest_map.h"

// The record is shared with compiled code: its layout is fixed.
static_assert(sizeof(Cpu) == RC_CPU_SIZE);
static_assert(offsetof(Cpu, r) == 0);
static_assert(offsetof(Cpu, n) == 64);
static_assert(offsetof(Cpu, z) == 68);
static_assert(offsetof(Cpu, c) == 72);
static_assert(offsetof(Cpu, v) == 76);
static_assert(offsetof(Cpu, mem_base) == 80);
static_assert(offsetof(Cpu, budget) == 88);
static_assert(offsetof(Cpu, stop_kind) == 92);
static_assert(offsetof(Cpu, stop_address) == 96);
static_assert(offsetof(Cpu, ext) == 100);
static_assert(offsetof(Cpu, fpscr) == 356);
static_assert(sizeof(DllInitRecord) == 32);
static_assert(offsetof(DllInitRecord, on_lookup_miss) == 8);
static_assert(offsetof(DllInitRecord, on_call_address) == 16);
static_assert(offsetof(DllInitRecord, on_trap) == 24);
static_assert(sizeof(DllInitImports) == 40);
static_assert(offsetof(DllInitImports, import_row) == 32);

namespace zuk::run {

inline constexpr uint32_t CPU_SIZE = RC_CPU_SIZE;
// The step budget of a fresh record; the library refills it at this value.
inline constexpr uint32_t FRESH_BUDGET = RC_BUDGET_FULL;

// Why guest code stopped; any other value is a halt code of the support code.
inline constexpr uint32_t STOP_NONE = 0;
inline constexpr uint32_t STOP_UNTRANSLATED = RC_STOP_UNTRANSLATED;
inline constexpr uint32_t STOP_NO_HOST_VERSION = 3;
inline constexpr uint32_t STOP_EXIT = 9;
// A halt code of our own: a guest range passed the end of guest memory.
inline constexpr uint32_t STOP_BAD_GUEST_RANGE = 10;

// The coverage map has a byte for every 2 guest bytes below this address.
inline constexpr uint32_t COVERAGE_LIMIT = RC_COVERAGE_LIMIT;
inline constexpr uint8_t COVERAGE_RAN = 1;
inline constexpr uint8_t COVERAGE_TRAP = 2;

static_assert(OS_FUNCTION_STUB_BASE == RC_OS_STUB_BASE);

// A 64-bit argument or result in r(first) and r(first + 1), low word first.
inline uint64_t register_pair(const Cpu& cpu, int first) {
  return uint64_t(cpu.r[first]) | uint64_t(cpu.r[first + 1]) << 32;
}

inline void set_result_pair(Cpu& cpu, uint64_t value) {
  cpu.r[0] = uint32_t(value);
  cpu.r[1] = uint32_t(value >> 32);
}

}  // namespace zuk::run
