/*
 * Reads argument slots as the phone's calling convention lays them out, and holds the fixed-answer
 * methods that many rows share.
 */
#include "objc/host_methods.h"

#include <bit>

#include "core/cpu.h"
#include "core/guest_memory.h"
#include "objc/host_call.h"

namespace zuk::run {

uint32_t argument_slot(const Cpu& cpu, uint32_t slot) {
  if (slot <= 3) return cpu.r[slot];
  // Slot 4 is the word at sp itself, slot 5 the one at sp + 4; r13 is the stack pointer.
  return GuestMemory::of(cpu).read_u32(cpu.r[13] + 4 * (slot - 4));
}

uint32_t host_method_nil(RuntimeState&, Cpu& cpu, const HostCall&) {
  // The high word of a double result.
  cpu.r[1] = 0;
  return 0;
}

uint32_t host_method_self(RuntimeState&, Cpu&, const HostCall& call) { return call.receiver; }

uint32_t host_method_yes(RuntimeState&, Cpu&, const HostCall&) { return 1; }

uint32_t host_method_one_float(RuntimeState&, Cpu&, const HostCall&) { return std::bit_cast<uint32_t>(1.0f); }

}  // namespace zuk::run
