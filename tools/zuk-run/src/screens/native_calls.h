#pragma once

// What the native screen hooks share when they call the game's own
// functions inside a screen's call: the caller's registers kept for the
// whole hook, and the game's methods found through an object's table.
//
// Contract: game thread. A guest stop stays in the record; a hook that sees
// one calls nothing more, and its caller's registers still come back.

#include <cstdint>

#include "core/cpu.h"
#include "core/guest_memory.h"

namespace zuk::run {

// Gives r0-r3, r12, sp and lr back as the game passed them when the hook
// ends, on every path, a stop included.
class KeptCallerRegisters {
 public:
  explicit KeptCallerRegisters(Cpu& cpu)
      : cpu_(cpu), r0_r3_{cpu.r[0], cpu.r[1], cpu.r[2], cpu.r[3]}, r12_(cpu.r[12]), sp_(cpu.r[13]), lr_(cpu.r[14]) {}
  ~KeptCallerRegisters() {
    for (int i = 0; i < 4; ++i) cpu_.r[i] = r0_r3_[i];
    cpu_.r[12] = r12_;
    cpu_.r[13] = sp_;
    cpu_.r[14] = lr_;
  }
  KeptCallerRegisters(const KeptCallerRegisters&) = delete;
  KeptCallerRegisters& operator=(const KeptCallerRegisters&) = delete;

 private:
  Cpu& cpu_;
  uint32_t r0_r3_[4];
  uint32_t r12_;
  uint32_t sp_;
  uint32_t lr_;
};

inline bool guest_stopped(const Cpu& cpu) { return cpu.stop_kind != 0; }

// The method at `offset` of the object's method table (its first word).
inline uint32_t object_method(const GuestMemory& memory, uint32_t object, uint32_t offset) {
  return memory.read_u32(memory.read_u32(object) + offset);
}

}  // namespace zuk::run
