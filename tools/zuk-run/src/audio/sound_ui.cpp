// The interface-sound queue: names wait here until the game next enters its
// per-frame function, which plays them through the game's own sound routine
// with the game's sound object.

#include <algorithm>
#include <mutex>
#include <utility>

#include "audio/audio.h"
#include "audio/audio_impl.h"
#include "audio/sound.h"
#include "core/runtime_state.h"
#include "input/input.h"
#include "screens/screen_addresses.h"

namespace zuk::run {

namespace {

struct UiSoundQueue {
  std::mutex lock;
  std::vector<std::string> names;
};

UiSoundQueue& ui_sound_queue() {
  static UiSoundQueue queue;
  return queue;
}

}  // namespace

void queue_ui_sound(std::string_view name) {
  UiSoundQueue& queue = ui_sound_queue();
  std::lock_guard guard(queue.lock);
  if (queue.names.size() >= UI_SOUND_QUEUE_LENGTH) return;
  if (std::find(queue.names.begin(), queue.names.end(), name) != queue.names.end()) return;
  queue.names.emplace_back(name);
}

std::vector<std::string> take_queued_ui_sounds() {
  UiSoundQueue& queue = ui_sound_queue();
  std::lock_guard guard(queue.lock);
  return std::exchange(queue.names, {});
}

uint32_t ui_sound_hash(std::string_view name) {
  uint32_t hash = 5381;
  for (char c : name) {
    uint8_t byte = uint8_t(c);
    if (byte >= 'A' && byte <= 'Z') byte = uint8_t(byte - 'A' + 'a');
    hash = hash * 33 + byte;
  }
  return hash;
}

void play_queued_ui_sounds(RuntimeState& state, Cpu& cpu, uint32_t address) {
  if (address != FRAME_FUNCTION) return;
  // Taken before any guest call, so a sound the game's routine queues waits
  // for the next frame.
  const std::vector<std::string> names = take_queued_ui_sounds();
  if (names.empty()) return;
  const uint32_t sound_object = state.core.memory.read_u32(SOUND_OBJECT_POINTER);
  // Without a sound object the game could play nothing; the names are lost.
  if (sound_object == 0) return;
  for (const std::string& name : names) {
    // As in the pump: once the guest has stopped, no further guest code runs.
    if (stopped(cpu)) return;
    const uint32_t args[] = {sound_object, ui_sound_hash(name), 0, 0};
    call_guest_keeping_sp(cpu, PLAY_SOUND_FUNCTION, args);
    log_ui_sound(name);
  }
}

}  // namespace zuk::run
