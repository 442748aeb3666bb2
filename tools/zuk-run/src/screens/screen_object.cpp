#include "screens/screen_object.h"

#include "core/game_calls.h"

namespace zuk::run {

namespace {

constexpr uint32_t STATE_METHOD_OFFSET = 24;

}  // namespace

std::optional<ScreenObjectState> screen_object_state(const GuestMemory& memory, Cpu& cpu, uint32_t object) {
  const uint32_t method = memory.read_u32(memory.read_u32(object) + STATE_METHOD_OFFSET);
  const uint32_t args[] = {object};
  const uint32_t answer = call_guest_function(cpu, method, args);
  if (cpu.stop_kind != 0) return std::nullopt;
  switch (answer) {
    case 1: return ScreenObjectState::Opens;
    case 2: return ScreenObjectState::Closes;
    case 3: return ScreenObjectState::Up;
    default: return std::nullopt;
  }
}

}  // namespace zuk::run
