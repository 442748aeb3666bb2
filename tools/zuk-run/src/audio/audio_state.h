#pragma once

// Audio output: the part of the runtime state it owns.

#include <cstdint>
#include <string>
#include <vector>

namespace zuk::run {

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

}  // namespace zuk::run
