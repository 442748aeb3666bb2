// MP3 decoding over tones the build encodes with lame.

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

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
    const char* file;
    uint32_t rate;
    uint32_t channels;
    // To one decimal: the encoder pads each kind of stream differently.
    const char* note;
  };
  const Case cases[] = {
      {"stereo_44100.mp3", 44100, 2, "AVAudioPlayer: 44100 Hz, 2 ch, 5.0 s"},
      {"mono_22050.mp3", 22050, 1, "AVAudioPlayer: 22050 Hz, 1 ch, 2.0 s"},
      {"tagged.mp3", 44100, 2, "AVAudioPlayer: 44100 Hz, 2 ch, 5.0 s"},
      // The frames before the cut; the broken last one ends reading.
      {"cut.mp3", 44100, 2, "AVAudioPlayer: 44100 Hz, 2 ch, 2.4 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto sound = decode_mp3(test_sound(c.file));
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
  auto sound = decode_mp3(test_sound("stereo_44100.mp3"));
  ASSERT_TRUE(sound) << sound.error().message;
  int worst = 0;
  for (size_t k = 0; k + 1 < sound->samples.size(); k += 2) {
    worst = std::max(worst, std::abs(sound->samples[k] - sound->samples[k + 1]));
  }
  EXPECT_LT(worst, 64);
}

TEST(DecodeMp3, InputWithoutMp3FramesFailsAtTheProbe) {
  std::mt19937 random(7);
  std::vector<uint8_t> noise(64 * 1024);
  for (uint8_t& b : noise) b = uint8_t(random());
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"random bytes", noise},
      {"wav file", test_sound("tone.wav")},
      {"ten bytes of an mp3", [] {
         auto bytes = test_sound("stereo_44100.mp3");
         bytes.resize(10);
         return bytes;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sound = decode_mp3(c.bytes);
    ASSERT_FALSE(sound);
    const std::string& reason = sound.error().message;
    EXPECT_EQ(reason.rfind("probe: ", 0), 0u) << reason;
    EXPECT_GT(reason.size(), std::string("probe: ").size());
  }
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
