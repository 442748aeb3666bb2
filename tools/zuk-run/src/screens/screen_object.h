#pragma once

// How a hook asks a game screen object for its state: the game's own
// method at the object's method table + 24, run with r0 = the object.

#include <cstdint>
#include <optional>

#include "core/cpu.h"
#include "core/guest_memory.h"

namespace zuk::run {

enum class ScreenObjectState : uint32_t { Opens = 1, Closes = 2, Up = 3 };

// The state the object reports, with the caller's registers as they were
// afterwards; none for an answer outside the three or when the guest
// stopped.
std::optional<ScreenObjectState> screen_object_state(const GuestMemory& memory, Cpu& cpu, uint32_t object);

}  // namespace zuk::run
