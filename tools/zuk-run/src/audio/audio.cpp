#include "audio/audio.h"

#include <fmt/format.h>

#include "core/os_function_table.h"
#include "core/runtime_state.h"
#include "screens/screen_addresses.h"

namespace zuk::run {

namespace {

constexpr uint32_t UI_SOUND_HOOK_ADDRESSES[] = {FRAME_FUNCTION};

void print_lines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) fmt::print("  {}\n", line);
}

}  // namespace

AudioState new_audio_state(bool muted) {
  AudioState audio;
  audio.output.muted = muted;
  return audio;
}

const OsFunctionTable& audio_queue_functions() {
  static const OsFunctionTable table;
  return table;
}

bool handle_audio_queue_call(RuntimeState& state, Cpu& cpu, std::string_view name) {
  return audio_queue_functions().serve(state, cpu, name);
}

const OsFunctionTable& audio_unit_functions() {
  static const OsFunctionTable table;
  return table;
}

bool handle_audio_unit_call(RuntimeState& state, Cpu& cpu, std::string_view name) {
  return audio_unit_functions().serve(state, cpu, name);
}

std::span<const uint32_t> ui_sound_hook_addresses() { return UI_SOUND_HOOK_ADDRESSES; }

void print_audio_report(const RuntimeState& state) {
  print_lines(state.audio.decode_lines);
  print_lines(state.audio.queue_lines);
  const AudioOutputState& output = state.audio.output;
  fmt::print("audio: {} frames out, peak {}{}\n", output.frames_sent, output.peak, output.muted ? " (muted)" : "");
}

}  // namespace zuk::run
