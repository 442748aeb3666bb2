// Feeds arbitrary bytes to the audio player's sound decoder, which probes
// for MPEG audio frames and decodes every one it finds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "audio/sound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto sound = zuk::run::decode_mp3(std::span<const uint8_t>(data, size), "fuzz input");
  if (!sound) return 0;
  // A decoded sound has a rate, and whole frames of its channels.
  if (sound->rate == 0 || sound->channels == 0 || sound->samples.size() % sound->channels != 0) std::abort();
  (void)zuk::run::decoded_sound_note(*sound);
  return 0;
}
