#pragma once

// The arguments of a host method and of the formatter, as the phone's ABI
// passes them: r0-r3, then the words at the stack pointer. A 64-bit value
// takes two consecutive slots, low word first, and is never moved to an
// even one.

#include <cstdint>

#include "core/cpu.h"
#include "objc/objc_state.h"

namespace zuk::run {

// Slot i: r[i] while i is at most 3, else the guest word at sp + 4 * (i - 4).
uint32_t argument_slot(const Cpu& cpu, uint32_t slot);

// Argument k of the call, counting from the first after the selector.
inline uint32_t call_argument(const Cpu& cpu, const HostCall& call, uint32_t k) {
  return argument_slot(cpu, call.first_register + k);
}

// A 64-bit argument in arguments k and k + 1.
inline uint64_t call_argument_u64(const Cpu& cpu, const HostCall& call, uint32_t k) {
  return uint64_t(call_argument(cpu, call, k)) | uint64_t(call_argument(cpu, call, k + 1)) << 32;
}

}  // namespace zuk::run
