#pragma once

// The audio families called as compiled code calls them (arguments past r3
// in the words at sp), guest callbacks served by host functions, and a
// fake output device whose queue level the test sets.

#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "audio/audio.h"
#include "audio/audio_sink.h"
#include "core/runtime_state.h"
#include "objc_fixture.h"

namespace zuk::run {

// What the fake device saw.
struct FakeDevice {
  uint32_t queued_bytes = 0;
  std::optional<std::string> open_error;
  uint32_t opens = 0;
  // Every sample queued, interleaved.
  std::vector<int16_t> samples;
  // Frames of each queue call.
  std::vector<size_t> blocks;
};

class FakeSink final : public AudioSink {
 public:
  explicit FakeSink(FakeDevice& device) : device_(device) {}
  Status open() override {
    ++device_.opens;
    if (device_.open_error) return Error{*device_.open_error};
    return {};
  }
  uint32_t queued_bytes() override { return device_.queued_bytes; }
  void queue(std::span<const int16_t> samples) override {
    device_.samples.insert(device_.samples.end(), samples.begin(), samples.end());
    device_.blocks.push_back(samples.size() / 2);
  }

 private:
  FakeDevice& device_;
};

inline uint32_t f32_bits(float value) { return std::bit_cast<uint32_t>(value); }

// A stream description as the game fills one.
struct StreamDescription {
  double rate = 44100;
  uint32_t format_id = FOURCC_LPCM;
  uint32_t flags = 12;
  uint32_t bytes_per_packet = 4;
  uint32_t frames_per_packet = 1;
  uint32_t bytes_per_frame = 4;
  uint32_t channels = 2;
  uint32_t bits = 16;
};

struct AudioFixture : ObjcFixture {
  static constexpr uint32_t STACK = 0x22F10000;
  static constexpr uint32_t OUTPUT_CALLBACK = 0x31000;
  static constexpr uint32_t RENDER_CALLBACK = 0x32000;
  static constexpr uint32_t USER_DATA = 0x5EED;

  FakeDevice device;
  bool window = true;

  AudioFixture() {
    state.audio.sink = std::make_unique<FakeSink>(device);
    state.audio.window_exists = [this](const RuntimeState&) { return window; };
    cpu.r[13] = STACK;
  }

  const GuestMemory& memory() const { return state.core.memory; }

  // Calls the named function of either family with its arguments; the
  // record's r0 afterwards.
  uint32_t os(std::string_view name, std::vector<uint32_t> args = {}) {
    for (size_t k = 0; k < args.size(); ++k) {
      if (k < 4) {
        cpu.r[k] = args[k];
      } else {
        memory().write_u32(cpu.r[13] + 4 * uint32_t(k - 4), args[k]);
      }
    }
    const bool served = handle_audio_queue_call(state, cpu, name) || handle_audio_unit_call(state, cpu, name);
    EXPECT_TRUE(served) << name;
    return cpu.r[0];
  }

  uint32_t description(const StreamDescription& d) {
    const uint32_t at = build.alloc(40);
    memory().write_f64(at, d.rate);
    const uint32_t words[] = {d.format_id, d.flags, d.bytes_per_packet, d.frames_per_packet,
                              d.bytes_per_frame, d.channels, d.bits, 0};
    for (uint32_t i = 0; i < 8; ++i) memory().write_u32(at + 8 + 4 * i, words[i]);
    return at;
  }

  // AudioQueueNewOutput with the description; the queue reference.
  uint32_t new_queue(const StreamDescription& d, uint32_t callback = OUTPUT_CALLBACK) {
    const uint32_t out = build.alloc(4);
    os("AudioQueueNewOutput", {description(d), callback, USER_DATA, 0, 0, 0, out});
    return memory().read_u32(out);
  }

  // A buffer of the bytes, allocated and filled as the game does.
  uint32_t buffer(std::vector<uint8_t> bytes, uint32_t capacity = 0) {
    const uint32_t out = build.alloc(4);
    os("AudioQueueAllocateBuffer", {0, std::max<uint32_t>(capacity, uint32_t(bytes.size())), out});
    const uint32_t buffer = memory().read_u32(out);
    const uint32_t data = memory().read_u32(buffer + 4);
    for (size_t i = 0; i < bytes.size(); ++i) memory().write_u8(data + uint32_t(i), bytes[i]);
    memory().write_u32(buffer + 8, uint32_t(bytes.size()));
    return buffer;
  }

  void enqueue(uint32_t queue, uint32_t buffer) { os("AudioQueueEnqueueBuffer", {queue, buffer}); }

  // Records every output callback as (queue, buffer, valid size then).
  struct HandBack {
    uint32_t user_data;
    uint32_t queue;
    uint32_t buffer;
    uint32_t valid_size;
    bool operator==(const HandBack&) const = default;
  };
  std::vector<HandBack> hand_backs;
  void record_hand_backs(uint32_t callback = OUTPUT_CALLBACK) {
    code.add(callback, [this](Cpu& c) {
      hand_backs.push_back({c.r[0], c.r[1], c.r[2], memory().read_u32(c.r[2] + 8)});
    });
  }

  // The frames the last pump queued: (left, right) pairs.
  std::vector<std::pair<int16_t, int16_t>> last_block() const {
    std::vector<std::pair<int16_t, int16_t>> frames;
    if (device.blocks.empty()) return frames;
    const size_t n = device.blocks.back();
    const size_t start = device.samples.size() - 2 * n;
    for (size_t j = 0; j < n; ++j) frames.emplace_back(device.samples[start + 2 * j], device.samples[start + 2 * j + 1]);
    return frames;
  }

  void pump() { pump_audio(state, cpu); }

  // A player record as the AVAudioPlayer side makes it, playing.
  AudioPlayerRecord& add_player(std::vector<int16_t> samples, uint32_t channels, uint32_t rate = 44100) {
    AudioPlayerRecord record;
    record.samples = std::move(samples);
    record.player = 0x7000 + 16 * uint32_t(state.audio.players.size());
    record.rate = rate;
    record.channels = channels;
    record.playing = true;
    state.audio.players.push_back(std::move(record));
    return state.audio.players.back();
  }
};

}  // namespace zuk::run
