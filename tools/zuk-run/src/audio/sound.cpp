// MP3 decoding on libmpg123, from memory, to signed 16-bit samples only.

#include "audio/sound.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <mpg123.h>

#include "core/runtime_state.h"

namespace zuk::run {

namespace {

// Junk the decoder may skip while hunting for the next frame header; beyond
// it the input is no MP3, so noise-like bytes never decode as sound.
constexpr long RESYNC_LIMIT_BYTES = 1024;

struct HandleCloser {
  void operator()(mpg123_handle* handle) const {
    mpg123_close(handle);
    mpg123_delete(handle);
  }
};
using Decoder = std::unique_ptr<mpg123_handle, HandleCloser>;

// The handle's own text for a generic error, else the code's.
std::string decoder_text(mpg123_handle* handle, int code) {
  if (code == MPG123_ERR && handle) return mpg123_strerror(handle);
  return mpg123_plain_strerror(code);
}

Error reason(std::string_view step, mpg123_handle* handle, int code) {
  return Error{fmt::format("{}: {}", step, decoder_text(handle, code))};
}

// An ID3v2 tag, or the 11 set bits that open an MPEG audio frame header.
bool starts_like_mp3(std::span<const uint8_t> bytes) {
  if (bytes.size() >= 3 && bytes[0] == 'I' && bytes[1] == 'D' && bytes[2] == '3') return true;
  return bytes.size() >= 2 && bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0;
}

// No frame was found before the input ended or the resync limit gave up:
// what is wrong with the file, in place of the decoder's "feed me more".
Error probe_failure(std::span<const uint8_t> bytes, std::string_view name) {
  if (bytes.empty()) return Error{fmt::format("probe: {} is empty", name)};
  if (starts_like_mp3(bytes)) {
    return Error{fmt::format("probe: {} holds no complete MP3 audio frame ({} bytes)", name, bytes.size())};
  }
  return Error{fmt::format("probe: {} is not an MP3 file (no MP3 audio frame at its start)", name)};
}

// Every rate the decoder knows, mono and stereo, signed 16-bit only.
Result<Decoder> new_decoder() {
  static const int initialised = mpg123_init();
  if (initialised != MPG123_OK) return reason("decoder", nullptr, initialised);
  int code = MPG123_OK;
  Decoder decoder(mpg123_new(nullptr, &code));
  if (!decoder) return reason("decoder", nullptr, code);
  mpg123_handle* handle = decoder.get();
  // The decoder writes nothing to standard error; its texts come back here.
  code = mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  if (code == MPG123_OK) code = mpg123_param(handle, MPG123_RESYNC_LIMIT, RESYNC_LIMIT_BYTES, 0);
  if (code == MPG123_OK) code = mpg123_format_none(handle);
  const long* rates = nullptr;
  size_t rate_count = 0;
  mpg123_rates(&rates, &rate_count);
  for (size_t k = 0; k < rate_count && code == MPG123_OK; ++k) {
    code = mpg123_format(handle, rates[k], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  }
  if (code == MPG123_OK) code = mpg123_open_feed(handle);
  if (code != MPG123_OK) return reason("decoder", handle, code);
  return decoder;
}

}  // namespace

Result<DecodedSound> decode_mp3(std::span<const uint8_t> bytes, std::string_view name) {
  auto decoder = new_decoder();
  if (!decoder) return decoder.error();
  mpg123_handle* handle = decoder->get();
  // The whole file at once: the decoder then runs out of input only at its
  // end, so a cut-off last frame ends reading as the end of the file does.
  if (!bytes.empty()) {
    if (int code = mpg123_feed(handle, bytes.data(), bytes.size()); code != MPG123_OK) {
      return reason("probe", handle, code);
    }
  }
  DecodedSound sound;
  bool have_format = false;
  // A stream may change its rate or channel count part way (sounds joined
  // end to end, or a false frame header in junk); the samples of one list
  // must share one format, so frames in any format but the first are
  // skipped.
  bool in_first_format = true;
  bool decoded_any = false;
  for (;;) {
    off_t frame = 0;
    unsigned char* audio = nullptr;
    size_t length = 0;
    const int code = mpg123_decode_frame(handle, &frame, &audio, &length);
    if (code == MPG123_NEW_FORMAT) {
      long rate = 0;
      int channels = 0;
      int encoding = 0;
      if (int got = mpg123_getformat(handle, &rate, &channels, &encoding); got != MPG123_OK) {
        return reason(have_format ? "read" : "probe", handle, got);
      }
      if (!have_format) {
        sound.rate = uint32_t(rate);
        sound.channels = uint32_t(channels);
      }
      have_format = true;
      in_first_format = sound.rate == uint32_t(rate) && sound.channels == uint32_t(channels);
      continue;
    }
    if (!have_format) {
      // The input ended, or held no frame within the resync limit, before
      // any sound was found.
      if (code == MPG123_OK) continue;
      const bool no_frame = code == MPG123_NEED_MORE || code == MPG123_DONE ||
                            (code == MPG123_ERR && mpg123_errcode(handle) == MPG123_RESYNC_FAIL);
      if (no_frame) return probe_failure(bytes, name);
      return reason("probe", handle, code);
    }
    if (code == MPG123_OK) {
      if (!in_first_format) continue;
      decoded_any = true;
      if (audio) convert_decoded_samples({audio, length}, sound.samples);
      continue;
    }
    if (code == MPG123_NEED_MORE || code == MPG123_DONE) break;
    return Error{fmt::format("read: {}: {}", name, decoder_text(handle, code))};
  }
  if (!decoded_any) return Error{fmt::format("no audio decoded from {}", name)};
  return sound;
}

uint32_t decode_sound(RuntimeState& state, uint32_t player, std::span<const uint8_t> bytes, std::string_view name) {
  auto sound = decode_mp3(bytes, name);
  AudioOutputState& audio = state.audio;
  if (!sound) {
    audio.audio_notes.push_back(undecoded_sound_note(sound.error().message));
    return 0;
  }
  audio.audio_notes.push_back(decoded_sound_note(*sound));
  remove_player_record(audio.players, player);
  AudioPlayerRecord record;
  record.samples = std::move(sound->samples);
  record.player = player;
  record.rate = sound->rate;
  record.channels = sound->channels;
  audio.players.push_back(std::move(record));
  return player;
}

void remove_player_record(std::vector<AudioPlayerRecord>& players, uint32_t player) {
  std::erase_if(players, [player](const AudioPlayerRecord& record) { return record.player == player; });
}

void convert_decoded_samples(std::span<const uint8_t> decoded, std::vector<int16_t>& samples) {
  const size_t count = decoded.size() / 2;
  // An empty buffer may come without storage, and memcpy takes no null.
  if (count == 0) return;
  const size_t start = samples.size();
  samples.resize(start + count);
  std::memcpy(samples.data() + start, decoded.data(), count * 2);
}

double sound_seconds(size_t sample_count, uint32_t channels, uint32_t rate) {
  if (rate == 0) return 0.0;
  return double(sample_count) / double(std::max<uint32_t>(channels, 1)) / double(rate);
}

std::string decoded_sound_note(const DecodedSound& sound) {
  return fmt::format("AVAudioPlayer: {} Hz, {} ch, {:.1f} s", sound.rate, sound.channels,
                     sound_seconds(sound.samples.size(), sound.channels, sound.rate));
}

std::string undecoded_sound_note(std::string_view reason) {
  return fmt::format("AVAudioPlayer: can't decode ({})", reason);
}

}  // namespace zuk::run
