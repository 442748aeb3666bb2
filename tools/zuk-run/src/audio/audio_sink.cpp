/*
 * Plays interleaved 16-bit stereo by pushing it into an SDL device opened without a callback, so
 * SDL drains the queue itself. The device id stays 0 until open succeeds, and queueing, the size
 * query and the destructor all take 0 to mean that there is no device.
 */
#include "audio/audio_sink.h"

#include <SDL.h>

namespace zuk::run {

namespace {

constexpr uint16_t DEVICE_BUFFER_SAMPLES = 1024;

class SdlAudioSink final : public AudioSink {
 public:
  ~SdlAudioSink() override {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
  }

  Status open() override {
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      return Error{SDL_GetError()};
    }
    SDL_AudioSpec desired{};
    desired.freq = int(OUTPUT_RATE);
    desired.format = AUDIO_S16LSB;
    desired.channels = 2;
    desired.samples = DEVICE_BUFFER_SAMPLES;
    desired.callback = nullptr;
    SDL_AudioSpec obtained{};
    // With 0 allowed changes SDL converts from the desired format itself, so obtained needs no
    // check.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &desired, &obtained, 0);
    if (device == 0) return Error{SDL_GetError()};
    // SDL opens a device paused; without this the queue would fill and never play.
    SDL_PauseAudioDevice(device, 0);
    device_ = device;
    return {};
  }

  uint32_t queued_bytes() override { return device_ != 0 ? SDL_GetQueuedAudioSize(device_) : 0; }

  void queue(std::span<const int16_t> samples) override {
    if (device_ == 0) return;
    if (SDL_QueueAudio(device_, samples.data(), uint32_t(samples.size_bytes())) != 0) {
      // Fetched so that the text does not linger for a later caller.
      SDL_GetError();
      SDL_ClearError();
    }
  }

 private:
  SDL_AudioDeviceID device_ = 0;
};

}  // namespace

std::unique_ptr<AudioSink> new_sdl_audio_sink() { return std::make_unique<SdlAudioSink>(); }

}  // namespace zuk::run
