#pragma once

// Audio output: the part of the runtime state it owns.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Cpu;

namespace zuk::run {

struct RuntimeState;

inline constexpr uint32_t FOURCC_LPCM = 0x6C70636D;

struct AudioStreamFormat {
  double sample_rate = 44100;
  uint32_t format_id = FOURCC_LPCM;
  uint32_t format_flags = 12;
  uint32_t bytes_per_frame = 4;
  uint32_t channels = 2;
  uint32_t bits_per_channel = 16;
};

struct AudioOutputState {
  AudioStreamFormat format;
  bool device_open = false;
  bool muted = false;
  uint64_t frames_sent = 0;
  uint32_t peak = 0;
};

struct AudioState {
  AudioOutputState output;
  std::vector<std::string> decode_lines;
  std::vector<std::string> queue_lines;
};

// The AudioQueue family.
// TODO: serves no name until AudioQueue playback exists.
bool handle_audio_queue_call(RuntimeState& state, Cpu& cpu, std::string_view name);

// The AudioSession, AudioComponent and AudioUnit family.
// TODO: serves no name until AudioUnit playback exists.
bool handle_audio_unit_call(RuntimeState& state, Cpu& cpu, std::string_view name);

// At the game's per-frame function, plays the queued interface sounds
// through the game's own sound routine.
// TODO: plays nothing until the interface-sound queue exists.
void play_queued_ui_sounds(RuntimeState& state, Cpu& cpu, uint32_t address);

}  // namespace zuk::run
