#include "audio/audio.h"

namespace zuk::run {

bool handle_audio_queue_call(RuntimeState&, Cpu&, std::string_view) { return false; }

bool handle_audio_unit_call(RuntimeState&, Cpu&, std::string_view) { return false; }

void play_queued_ui_sounds(RuntimeState&, Cpu&, uint32_t) {}

}  // namespace zuk::run
