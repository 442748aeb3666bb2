/*
 * Sets up the audio state of a fresh runtime with its SDL sink, and prints what the pump gathered
 * in it at exit.
 */
#include "audio/audio.h"

#include <fmt/format.h>

#include "core/runtime_state.h"
#include "gfx/gfx.h"
#include "screens/screen_addresses.h"

namespace zuk::run {

namespace {

constexpr uint32_t UI_SOUND_HOOK_ADDRESSES[] = {FRAME_FUNCTION};

void print_lines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) fmt::print("  {}\n", line);
}

}  // namespace

AudioOutputState new_audio_state(bool muted) {
  AudioOutputState audio;
  audio.sink = new_sdl_audio_sink();
  // Stored as a function because the window appears later than this state; the pump asks it until
  // the device has opened or failed.
  audio.window_exists = [](const RuntimeState& state) { return window_of(state) != nullptr; };
  audio.muted = muted;
  return audio;
}

std::span<const uint32_t> ui_sound_hook_addresses() { return UI_SOUND_HOOK_ADDRESSES; }

void print_audio_report(const RuntimeState& state) {
  const AudioOutputState& audio = state.audio;
  print_lines(audio.audio_notes);
  print_lines(audio.queue_notes);
  // The peak is measured before muting, so a muted run still reports its loudness.
  fmt::print("audio: {} frames out, peak {}{}\n", audio.frames_sent, audio.peak, audio.muted ? " (muted)" : "");
}

}  // namespace zuk::run
