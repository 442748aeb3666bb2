#pragma once

// Whole sound files decoded for the audio player, and the interface-sound
// queue that screens and input fill and the game's per-frame function
// plays.
//
// Decoding runs on the game thread, synchronously. queue_ui_sound may be
// called from any thread; its lock is held only to append or to take the
// list, never across a guest call.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace zuk::run {

// A sound decoded to signed 16-bit samples, interleaved by frame.
struct DecodedSound {
  std::vector<int16_t> samples;
  uint32_t rate = 0;
  uint32_t channels = 0;
};

// Decodes a complete MP3 file held in memory. The error is the reason a
// note gives: "probe: ", "decoder: " or "read: " with the decoder's text,
// or "no audio decoded".
Result<DecodedSound> decode_mp3(std::span<const uint8_t> bytes);

// Appends one decoded buffer of native-order signed 16-bit samples.
void convert_decoded_samples(std::span<const uint8_t> decoded, std::vector<int16_t>& samples);

// Seconds of sound: frames over the rate, 0 without a rate.
double sound_seconds(size_t sample_count, uint32_t channels, uint32_t rate);

// The note of a decoded sound: "AVAudioPlayer: 44100 Hz, 2 ch, 5.0 s".
std::string decoded_sound_note(const DecodedSound& sound);

// The note of a sound that did not decode.
std::string undecoded_sound_note(std::string_view reason);

// The names of interface sounds waiting for the game's next frame: at most
// UI_SOUND_QUEUE_LENGTH, all different, in the order queued.
inline constexpr size_t UI_SOUND_QUEUE_LENGTH = 4;

// Appends the name unless it waits already or the queue is full.
void queue_ui_sound(std::string_view name);

// Takes every waiting name and leaves the queue empty.
std::vector<std::string> take_queued_ui_sounds();

// djb2 over the bytes with A-Z lower-cased, wrapping: the game's sound
// name hash.
uint32_t ui_sound_hash(std::string_view name);

}  // namespace zuk::run
