/*
 * Asks a guest screen object for its state by running the game's own method on it, then turns the
 * answer into changes of that screen's presence. The query comes first, so a stopped guest or an
 * answer outside 1 to 3 leaves the presence untouched. Stamps are stored as frame + 1, which keeps
 * 0 free for "not seen" even at frame 0.
 */
#include "screens/screen_object.h"

#include <fmt/format.h>

#include "core/game_calls.h"
#include "input/input.h"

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

ScreenChange follow_screen_object(const GuestMemory& memory, Cpu& cpu, uint32_t object, ScreenPresence& presence,
                                  std::string_view screen, uint64_t frame) {
  std::optional<ScreenObjectState> reported = screen_object_state(memory, cpu, object);
  if (!reported) return ScreenChange::None;
  switch (*reported) {
    case ScreenObjectState::Opens:
      presence.seen.store(frame + 1);
      presence.open.store(true);
      input_log(fmt::format("{} screen opens, frame {}", screen, frame));
      return ScreenChange::Opened;
    case ScreenObjectState::Closes:
      // The exchange tests and clears the flag in one step, so a repeated close report neither
      // moves closed_at nor logs again.
      if (!presence.open.exchange(false)) return ScreenChange::None;
      presence.closed_at.store(frame + 1);
      input_log(fmt::format("{} screen closes, frame {}", screen, frame));
      return ScreenChange::Closed;
    case ScreenObjectState::Up:
      // An up report never opens a screen by itself; without an earlier open report the stamp
      // stays as it was.
      if (!presence.open.load()) return ScreenChange::None;
      presence.seen.store(frame + 1);
      return ScreenChange::Up;
  }
  return ScreenChange::None;
}

}  // namespace zuk::run
