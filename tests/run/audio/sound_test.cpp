// MP3 decoding over tones the build encodes with lame.

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "audio/sound.h"
#include "test_sounds.h"

namespace zuk::run {
namespace {

int16_t peak_of(const std::vector<int16_t>& samples) {
  int peak = 0;
  for (int16_t s : samples) peak = std::max(peak, std::abs(int(s)));
  return int16_t(std::min(peak, 32767));
}

TEST(DecodeMp3, DecodesEachKindOfFileToItsRateChannelsAndLength) {
  struct Case {
    // Joined end to end when more than one.
    std::vector<std::string> files;
    uint32_t rate;
    uint32_t channels;
    // To one decimal: the encoder pads each kind of stream differently.
    const char* note;
  };
  const Case cases[] = {
      {{"stereo_44100.mp3"}, 44100, 2, "AVAudioPlayer: 44100 Hz, 2 ch, 5.0 s"},
      {{"mono_22050.mp3"}, 22050, 1, "AVAudioPlayer: 22050 Hz, 1 ch, 2.0 s"},
      {{"tagged.mp3"}, 44100, 2, "AVAudioPlayer: 44100 Hz, 2 ch, 5.0 s"},
      // The frames before the cut; the broken last one ends reading.
      {{"cut.mp3"}, 44100, 2, "AVAudioPlayer: 44100 Hz, 2 ch, 2.4 s"},
      // A stream that changes format part way keeps the first one's: the
      // other frames are left out, not played at the wrong rate or with
      // their channels crossed.
      {{"mono_22050.mp3", "stereo_44100.mp3"}, 22050, 1, "AVAudioPlayer: 22050 Hz, 1 ch, 2.0 s"},
      {{"stereo_44100.mp3", "mono_22050.mp3"}, 44100, 2, "AVAudioPlayer: 44100 Hz, 2 ch, 5.0 s"},
      {{"mono_22050.mp3", "short.mp3"}, 22050, 1, "AVAudioPlayer: 22050 Hz, 1 ch, 2.0 s"},
  };
  for (const Case& c : cases) {
    const std::string name = fmt::format("{}", fmt::join(c.files, " + "));
    SCOPED_TRACE(name);
    std::vector<uint8_t> bytes;
    for (const std::string& file : c.files) {
      const std::vector<uint8_t> part = test_sound(file);
      bytes.insert(bytes.end(), part.begin(), part.end());
    }
    auto sound = decode_mp3(bytes, name);
    ASSERT_TRUE(sound) << sound.error().message;
    EXPECT_EQ(sound->rate, c.rate);
    EXPECT_EQ(sound->channels, c.channels);
    EXPECT_EQ(sound->samples.size() % c.channels, 0u);
    EXPECT_EQ(decoded_sound_note(*sound), c.note);
    // The tone was written at half of full scale: samples that are the
    // tone, not bytes taken for samples the wrong way.
    EXPECT_GT(peak_of(sound->samples), 15000);
    EXPECT_LT(peak_of(sound->samples), 18000);
  }
}

TEST(DecodeMp3, StereoToneHasTheSameSoundInBothChannels) {
  auto sound = decode_mp3(test_sound("stereo_44100.mp3"), "stereo_44100.mp3");
  ASSERT_TRUE(sound) << sound.error().message;
  int worst = 0;
  for (size_t k = 0; k + 1 < sound->samples.size(); k += 2) {
    worst = std::max(worst, std::abs(sound->samples[k] - sound->samples[k + 1]));
  }
  EXPECT_LT(worst, 64);
}

// The first bytes of a file.
std::vector<uint8_t> head_of(const char* file, size_t length) {
  std::vector<uint8_t> bytes = test_sound(file);
  bytes.resize(std::min(length, bytes.size()));
  return bytes;
}

// The length of the ID3v2 tag a file opens with, header included.
size_t id3_tag_length(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 10 || bytes[0] != 'I' || bytes[1] != 'D' || bytes[2] != '3') return 0;
  return 10 + ((size_t(bytes[6]) << 21) | (size_t(bytes[7]) << 14) | (size_t(bytes[8]) << 7) | size_t(bytes[9]));
}

TEST(DecodeMp3, InputWithoutMp3FramesSaysWhatIsWrongWithTheFile) {
  std::mt19937 random(7);
  std::vector<uint8_t> noise(64 * 1024);
  for (uint8_t& b : noise) b = uint8_t(random());
  // Noise that happens to open like a frame header is no case of its own.
  noise[0] = 0x12;
  const std::vector<uint8_t> tagged = test_sound("tagged.mp3");
  const size_t tag = id3_tag_length(tagged);
  ASSERT_GT(tag, 10u);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string reason;
  };
  const Case cases[] = {
      // The decoder's own word for these is "Feed me more input data!".
      {"empty", {}, "probe: sounds/a.mp3 is empty"},
      {"random bytes", noise, "probe: sounds/a.mp3 is not an MP3 file (no MP3 audio frame at its start)"},
      {"wav file", test_sound("tone.wav"), "probe: sounds/a.mp3 is not an MP3 file (no MP3 audio frame at its start)"},
      {"ten bytes of an mp3", head_of("stereo_44100.mp3", 10),
       "probe: sounds/a.mp3 holds no complete MP3 audio frame (10 bytes)"},
      {"an ID3 tag without frames", head_of("tagged.mp3", tag),
       fmt::format("probe: sounds/a.mp3 holds no complete MP3 audio frame ({} bytes)", tag)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sound = decode_mp3(c.bytes, "sounds/a.mp3");
    ASSERT_FALSE(sound);
    EXPECT_EQ(sound.error().message, c.reason);
  }
}

TEST(DecodeMp3, ConvertingAnEmptyBufferAppendsNothing) {
  std::vector<int16_t> samples;
  convert_decoded_samples({}, samples);
  EXPECT_TRUE(samples.empty());
  const uint8_t odd[] = {0x34, 0x12, 0x99};
  convert_decoded_samples(odd, samples);
  convert_decoded_samples({}, samples);
  EXPECT_EQ(samples, std::vector<int16_t>{0x1234});
}

TEST(DecodeMp3, NotesOfSoundsAndFailures) {
  DecodedSound five_seconds{std::vector<int16_t>(441000), 44100, 2};
  DecodedSound one_second{std::vector<int16_t>(44100), 22050, 2};
  EXPECT_EQ(decoded_sound_note(five_seconds), "AVAudioPlayer: 44100 Hz, 2 ch, 5.0 s");
  EXPECT_EQ(decoded_sound_note(one_second), "AVAudioPlayer: 22050 Hz, 2 ch, 1.0 s");
  EXPECT_EQ(undecoded_sound_note("no audio decoded"), "AVAudioPlayer: can't decode (no audio decoded)");
}

}  // namespace
}  // namespace zuk::run
