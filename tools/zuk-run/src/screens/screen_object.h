#pragma once

// How a hook asks a game screen object for its state: the game's own
// method at the object's method table + 24, run with r0 = the object.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/cpu.h"
#include "core/guest_memory.h"
#include "screens/screen_tracking.h"

namespace zuk::run {

enum class ScreenObjectState : uint32_t { Opens = 1, Closes = 2, Up = 3 };

// The state the object reports, with the caller's registers as they were
// afterwards; none for an answer outside the three or when the guest
// stopped.
std::optional<ScreenObjectState> screen_object_state(const GuestMemory& memory, Cpu& cpu, uint32_t object);

// What a report did to a native screen's presence.
enum class ScreenChange { None, Opened, Closed, Up };

// Asks the object and follows the presence: an open stamps it open and
// logs "<screen> screen opens, frame N"; a close of an open screen stamps
// its closing and logs "<screen> screen closes, frame N" (a second close
// changes nothing); an up report of an open screen stamps it seen.
ScreenChange follow_screen_object(const GuestMemory& memory, Cpu& cpu, uint32_t object, ScreenPresence& presence,
                                  std::string_view screen, uint64_t frame);

}  // namespace zuk::run
