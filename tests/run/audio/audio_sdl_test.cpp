// The SDL device behind the pump: a tone that a queue plays reaches SDL's
// disk driver, and a driver that cannot open is noted once and never tried
// again.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "audio_fixture.h"
#include "support/ipa_builder.h"

namespace zuk::run {
namespace {

constexpr uint32_t TONE_FRAMES = 4410;

// A square wave of period 100 frames, left and right of opposite sign.
int16_t tone_sample(uint32_t frame) { return frame % 100 < 50 ? 8000 : -8000; }

std::vector<uint8_t> tone_bytes() {
  std::vector<uint8_t> bytes;
  for (uint32_t i = 0; i < TONE_FRAMES; ++i) {
    for (int16_t s : {tone_sample(i), int16_t(-tone_sample(i))}) {
      bytes.push_back(uint8_t(s));
      bytes.push_back(uint8_t(uint16_t(s) >> 8));
    }
  }
  return bytes;
}

std::vector<int16_t> read_samples(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = int16_t(uint16_t(uint8_t(bytes[2 * i])) | uint16_t(uint8_t(bytes[2 * i + 1])) << 8);
  }
  return samples;
}

TEST(AudioSdl, DiskDriverCapturesTheQueuedTone) {
  auto folder = test::fresh_temp_folder("audio_disk");
  ASSERT_TRUE(folder.has_value());
  const std::filesystem::path capture = *folder / "capture.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);

  AudioFixture f;
  f.state.audio.sink = new_sdl_audio_sink();
  const uint32_t queue = f.new_queue({});
  f.enqueue(queue, f.buffer(tone_bytes()));
  f.os("AudioQueueStart", {queue});
  f.pump();
  ASSERT_TRUE(f.state.audio.device_open) << (f.state.audio.audio_notes.empty() ? "" : f.state.audio.audio_notes[0]);
  EXPECT_EQ(f.state.audio.frames_sent, 6144u);
  EXPECT_EQ(f.state.audio.peak, 8000);
  // The driver plays in real time; wait until it has taken the queue.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (f.state.audio.sink->queued_bytes() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(f.state.audio.sink->queued_bytes(), 0u);
  // Closing the device flushes the file.
  f.state.audio.sink.reset();

  const std::vector<int16_t> samples = read_samples(capture);
  size_t start = 0;
  while (start < samples.size() && samples[start] == 0) ++start;
  ASSERT_LE(start + 2 * TONE_FRAMES, samples.size()) << "no tone in " << samples.size() << " samples";
  EXPECT_EQ(start % 2, 0u);
  for (uint32_t i = 0; i < TONE_FRAMES; ++i) {
    ASSERT_EQ(samples[start + 2 * i], tone_sample(i)) << i;
    ASSERT_EQ(samples[start + 2 * i + 1], -tone_sample(i)) << i;
  }
  // The next test of the process picks its own driver.
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

TEST(AudioSdl, DriverThatCannotOpenIsNotedOnce) {
  auto folder = test::fresh_temp_folder("audio_no_driver");
  ASSERT_TRUE(folder.has_value());
  const std::filesystem::path capture = *folder / "capture.raw";
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);

  AudioFixture f;
  f.record_hand_backs();
  f.state.audio.sink = new_sdl_audio_sink();
  const uint32_t queue = f.new_queue({});
  f.enqueue(queue, f.buffer({1, 2, 3, 4}));
  f.os("AudioQueueStart", {queue});
  f.pump();
  ASSERT_EQ(f.state.audio.audio_notes.size(), 1u);
  const std::string note = f.state.audio.audio_notes[0];
  EXPECT_EQ(note.rfind("audio output: ", 0), 0u) << note;
  EXPECT_GT(note.size(), std::string("audio output: ").size());

  // A driver that would open now is not tried.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
  f.pump();
  EXPECT_FALSE(f.state.audio.device_open);
  EXPECT_EQ(f.state.audio.audio_notes, std::vector<std::string>{note});
  EXPECT_FALSE(std::filesystem::exists(capture));
  EXPECT_TRUE(f.hand_backs.empty());
  EXPECT_EQ(f.state.audio.frames_sent, 0u);
}

}  // namespace
}  // namespace zuk::run
