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

#include "audio/audio_state.h"
#include "common/result.h"
#include "objc/inline_methods.h"

namespace zuk::run {

struct RuntimeState;

// The instance methods of the host class AVAudioPlayer
// (audio/av_audio_player.cpp); lookup_audio_player_method answers from
// them.
std::span<const InlineMethodRow> av_audio_player_methods();

// A sound decoded to signed 16-bit samples, interleaved by frame.
struct DecodedSound {
  std::vector<int16_t> samples;
  uint32_t rate = 0;
  uint32_t channels = 0;
};

// Decodes a complete MP3 file held in memory, in the rate and channel count
// of its first frame: frames in another format are skipped. The error is
// the reason a note gives, naming the file by `name`: "probe: " with what
// is wrong with it (empty, not an MP3, no complete frame) or the decoder's
// text, "decoder: " or "read: " with the decoder's text, or "no audio
// decoded".
Result<DecodedSound> decode_mp3(std::span<const uint8_t> bytes, std::string_view name);

// Decodes the file and gives the player a fresh record of its sound, not
// playing, in place of any earlier one; adds the note of the outcome. The
// player on success, 0 when the bytes did not decode (an earlier record
// then stays). `name` names the file in the note of a failure.
uint32_t decode_sound(RuntimeState& state, uint32_t player, std::span<const uint8_t> bytes, std::string_view name);

// Removes every record of the player, keeping the others' order.
void remove_player_record(std::vector<AudioPlayerRecord>& players, uint32_t player);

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
