#pragma once

// Where the mixed output goes: the host's queued playback device, 44100
// frames per second, 2 channels of signed 16-bit samples, interleaved. The
// game thread queues; the device plays the queue on a thread of its own.

#include <cstdint>
#include <memory>
#include <span>

#include "common/result.h"

namespace zuk::run {

inline constexpr uint32_t OUTPUT_RATE = 44100;
inline constexpr uint32_t OUTPUT_BYTES_PER_FRAME = 4;

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // Opens and starts the device; the error is the device layer's text.
  virtual Status open() = 0;
  // Bytes queued and not yet played.
  virtual uint32_t queued_bytes() = 0;
  // Appends interleaved samples to the queue; a failure is dropped.
  virtual void queue(std::span<const int16_t> samples) = 0;
};

// The default playback device through SDL, not opened yet; it is closed
// when the sink is destroyed.
std::unique_ptr<AudioSink> new_sdl_audio_sink();

}  // namespace zuk::run
