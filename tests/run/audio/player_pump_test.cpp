// Players made, set up and started through their selectors, then played by
// the pump into the fake device until they end.

#include <vector>

#include <gtest/gtest.h>

#include "audio/sound.h"
#include "audio_fixture.h"
#include "objc/foundation.h"
#include "test_sounds.h"

namespace zuk::run {
namespace {

using Frame = std::pair<int16_t, int16_t>;

constexpr uint32_t FINISHED_METHOD = 0x33000;

struct PlayerPumpFixture : AudioFixture {
  // (delegate, player, successfully) of every finish message.
  std::vector<std::vector<uint32_t>> told;
  uint32_t delegate = 0;

  PlayerPumpFixture() {
    code.add(FINISHED_METHOD, [this](Cpu& c) {
      told.push_back({c.r[0], c.r[2], c.r[3]});
      c.r[0] = 0xBAD;
    });
    const uint32_t listener =
        build.game_class("Listener", class_for_name(state, "NSObject"),
                         build.method_list({{"audioPlayerDidFinishPlaying:successfully:", FINISHED_METHOD}}));
    build.load({listener});
    delegate = build.object(listener);
  }

  uint32_t player_of(const std::string& sound) {
    const uint32_t player = send(class_for_name(state, "AVAudioPlayer"), "alloc");
    const uint32_t data = new_data_object(state, "NSData", test_sound(sound));
    EXPECT_EQ(send(player, "initWithData:error:", {data, 0}), player);
    return player;
  }

  std::vector<Frame> output() const {
    std::vector<Frame> frames;
    for (size_t k = 0; k + 1 < device.samples.size(); k += 2) frames.emplace_back(device.samples[k], device.samples[k + 1]);
    return frames;
  }
};

TEST(PlayerThroughThePump, TwoLoopsPlayThreeTimesThenTellTheDelegateOnce) {
  PlayerPumpFixture f;
  const uint32_t player = f.player_of("short.mp3");
  f.send(player, "setNumberOfLoops:", {2});
  f.send(player, "setDelegate:", {f.delegate});
  ASSERT_EQ(f.send(player, "play"), 1u);
  const std::vector<int16_t> sound = f.state.audio.players.at(0).samples;
  ASSERT_FALSE(sound.empty());

  for (int pump = 0; pump < 100 && f.told.empty(); ++pump) f.pump();
  ASSERT_EQ(f.told, (std::vector<std::vector<uint32_t>>{{f.delegate, player, 1}}));
  EXPECT_EQ(f.send(player, "isPlaying"), 0u);

  // Mono at the output rate and full volume: each output frame is the
  // sound's sample on both sides, three times over, then silence.
  const std::vector<Frame> out = f.output();
  ASSERT_GE(out.size(), 3 * sound.size());
  for (size_t j = 0; j < out.size(); ++j) {
    const int16_t expected = j < 3 * sound.size() ? sound[j % sound.size()] : 0;
    ASSERT_EQ(out[j], Frame(expected, expected)) << "frame " << j;
  }

  // Ended: later pumps tell nobody again.
  f.pump();
  f.pump();
  EXPECT_EQ(f.told.size(), 1u);
}

TEST(PlayerThroughThePump, ASoundWithoutACompleteFrameEndsWithoutReadingPastIt) {
  PlayerPumpFixture f;
  const uint32_t player = f.player_of("stereo_44100.mp3");
  f.send(player, "setNumberOfLoops:", {0xFFFFFFFF});
  f.send(player, "setDelegate:", {f.delegate});
  // Half a stereo frame: nothing whole to play, even looping forever.
  f.state.audio.players.at(0).samples.assign({1234});
  ASSERT_EQ(f.send(player, "play"), 1u);
  f.pump();
  EXPECT_EQ(f.send(player, "isPlaying"), 0u);
  EXPECT_EQ(f.told, (std::vector<std::vector<uint32_t>>{{f.delegate, player, 1}}));
  for (const Frame& frame : f.output()) ASSERT_EQ(frame, Frame(0, 0));
}

}  // namespace
}  // namespace zuk::run
