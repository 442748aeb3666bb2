#pragma once

// Audio: the part of the runtime state it owns. Data only: audio/audio.h
// makes and reports it. Everything here is used on the game thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_sink.h"

namespace zuk::run {

struct RuntimeState;

inline constexpr uint32_t FOURCC_LPCM = 0x6C70636D;

// The host form of a guest stream description.
struct Format {
  double rate = 44100.0;
  uint32_t format_id = FOURCC_LPCM;
  uint32_t flags = 12;
  uint32_t bytes_per_frame = 4;
  uint32_t channels = 2;
  uint32_t bits = 16;
};

struct StereoFrame {
  int16_t left = 0;
  int16_t right = 0;
};

// One AudioQueue.
struct AudioQueueRecord {
  // Guest addresses of enqueued buffers, oldest first.
  std::vector<uint32_t> ring;
  double rate = 0;
  // Read position in frames inside the front buffer.
  double position = 0;
  // Frames played since creation, in the queue's own rate.
  double sample_time = 0;
  uint32_t id = 0;
  // 1 or 2.
  uint32_t channels = 1;
  uint32_t bits = 0;
  uint32_t callback = 0;
  uint32_t user_data = 0;
  float volume = 1.0f;
  bool playable = false;
  bool big_endian = false;
  bool running = false;
  // The record stays in the list, but no call finds it again.
  bool disposed = false;
};

// One AVAudioPlayer with its decoded sound.
struct AudioPlayerRecord {
  // Interleaved by frame.
  std::vector<int16_t> samples;
  // Read position in frames.
  double position = 0;
  uint32_t player = 0;
  uint32_t rate = 0;
  uint32_t channels = 0;
  float volume = 1.0f;
  // Extra repeats; negative repeats forever.
  int32_t loops = 0;
  uint32_t delegate = 0;
  bool playing = false;
};

// Guest blocks of the render calls, allocated at the first render batch
// and reused for the whole run.
struct RenderBlocks {
  bool allocated = false;
  // The two-entry buffer list, 28 bytes.
  uint32_t list = 0;
  // 4096 bytes: buffer 0 at offset 0, buffer 1 at offset 2048.
  uint32_t data = 0;
  // The render action flags word.
  uint32_t flags = 0;
  // The 64-byte time stamp.
  uint32_t time_stamp = 0;
};

// An AudioQueue buffer played out in this pump, to hand back.
struct QueueCompletion {
  uint32_t callback = 0;
  uint32_t user_data = 0;
  uint32_t queue = 0;
  uint32_t buffer = 0;
};

// An AVAudioPlayer that reached its end in this pump.
struct FinishedPlayer {
  uint32_t player = 0;
  uint32_t delegate = 0;
};

// What one pump works in; kept so that pumps after the first allocate
// nothing.
struct PumpScratch {
  // Left and right accumulators per output frame.
  std::vector<int32_t> mix;
  std::vector<int16_t> output;
  std::vector<StereoFrame> batch;
  std::vector<QueueCompletion> completions;
  std::vector<FinishedPlayer> finished;
};

struct AudioOutputState {
  // The device's sink; opened by the first pump that finds a window.
  std::unique_ptr<AudioSink> sink;
  bool device_open = false;
  // The open failed once; never retried.
  bool device_failed = false;
  // Whether the game window exists yet; tests answer for it.
  std::function<bool(const RuntimeState&)> window_exists;
  bool muted = false;
  uint64_t frames_sent = 0;
  // Largest output sample magnitude, 0 to 32767.
  int16_t peak = 0;
  // Notes of the AudioUnit and sound-decoding sides, printed at exit.
  std::vector<std::string> audio_notes;
  // Notes of the AudioQueue side, printed after them.
  std::vector<std::string> queue_notes;
  std::optional<Format> input_format;
  std::optional<Format> output_format;
  Format default_format;
  uint32_t render_callback = 0;
  uint32_t render_ref_con = 0;
  bool unit_running = false;
  RenderBlocks render_blocks;
  // Render time stamp in callback frames.
  double sample_time = 0;
  // Fractional read position into the rendered stream, counted from
  // resample_tail when there is one.
  double resample_position = 0;
  // The last rendered frame, the first input frame of the next batch.
  std::optional<StereoFrame> resample_tail;
  // Rendered and resampled frames not mixed yet.
  std::vector<StereoFrame> carry;
  // Every queue ever created, in creation order.
  std::vector<AudioQueueRecord> queues;
  uint32_t next_queue_id = 0;
  std::vector<AudioPlayerRecord> players;
  PumpScratch scratch;
};

}  // namespace zuk::run
