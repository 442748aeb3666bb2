// One pump against the fake device: the device rule, the top-up, the queue
// mix and its hand-backs, the player mix, the output conversion, delegate
// messages, and guest stops and registers around every guest call.

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio_fixture.h"

namespace zuk::run {
namespace {

using Frame = std::pair<int16_t, int16_t>;

// Low byte first, whatever the host's byte order: -1000 is 0xFC18 and becomes 0x18, 0xFC. The cast
// to uint16_t keeps the shift off a negative value.
std::vector<uint8_t> le16(std::vector<int16_t> samples) {
  std::vector<uint8_t> bytes;
  for (int16_t s : samples) {
    bytes.push_back(uint8_t(s));
    bytes.push_back(uint8_t(uint16_t(s) >> 8));
  }
  return bytes;
}

// A running queue with one buffer of the bytes.
struct QueueFixture : AudioFixture {
  uint32_t queue = 0;
  // Address of the guest buffer queued at construction, kept so tests can check which buffer came
  // back and queue it again.
  uint32_t first = 0;

  // The defaults give a single stereo frame (1000, -1000) at 44100 Hz. Tests that need another
  // callback register it at OUTPUT_CALLBACK after construction, before their first pump.
  explicit QueueFixture(const StreamDescription& d = {}, std::vector<uint8_t> bytes = le16({1000, -1000})) {
    record_hand_backs();
    queue = new_queue(d);
    first = buffer(std::move(bytes));
    enqueue(queue, first);
    os("AudioQueueStart", {queue});
  }
};

// An output frame takes 4 bytes, and a pump fills up to 6144 frames once the device holds fewer
// than 12288 bytes. With 12287 bytes queued, 12287 / 4 rounds down to 3071 whole frames, so 6144 -
// 3071 = 3073 are sent. With 6 bytes, one whole frame counts and 6143 are sent.
TEST(AudioPump, TopsUpBelowTheLimitOnly) {
  struct Case {
    std::string name;
    uint32_t queued;
    size_t frames;
  };
  const std::vector<Case> cases = {
      {"just below the limit", 12287, 3073},
      {"at the limit", 12288, 0},
      {"empty device queue", 0, 6144},
      {"partial frame counts down", 6, 6143},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QueueFixture f;
    uint32_t renders = 0;
    f.code.add(AudioFixture::RENDER_CALLBACK, [&](Cpu&) { ++renders; });
    f.state.audio.render_callback = AudioFixture::RENDER_CALLBACK;
    f.state.audio.unit_running = true;
    // The fake's level is a plain field that queue() leaves alone, so the pump sees exactly this
    // value however much it sends.
    f.device.queued_bytes = c.queued;
    f.pump();
    EXPECT_EQ(f.device.opens, 1u);
    EXPECT_EQ(f.state.audio.frames_sent, c.frames);
    // At the limit the pump still opens the device but runs no guest code: neither the render
    // callback nor a hand-back, and the buffer stays in the ring for a later pump.
    if (c.frames == 0) {
      EXPECT_TRUE(f.device.blocks.empty());
      EXPECT_EQ(renders, 0u);
      EXPECT_TRUE(f.hand_backs.empty());
      EXPECT_EQ(f.state.audio.queues[0].ring.size(), 1u);
    } else {
      EXPECT_EQ(f.device.blocks, std::vector<size_t>{c.frames});
      EXPECT_GT(renders, 0u);
      EXPECT_EQ(f.hand_backs.size(), 1u);
      EXPECT_EQ(f.last_block()[0], Frame(1000, -1000));
    }
  }
}

// Samples become signed 16-bit. An 8-bit sample is unsigned and maps to (byte - 128) * 256, so
// 0xFF gives 127 * 256 = 32512 and never quite reaches 32767. Flags 0xE differ from the default 12
// by the bit 2, which selects big-endian. The cases leave bytes_per_frame at 4, yet one byte of
// 8-bit mono is a whole frame: the size follows from channels and bits.
TEST(AudioPump, QueueSampleForms) {
  struct Case {
    std::string name;
    StreamDescription description;
    std::vector<uint8_t> bytes;
    Frame expected;
    // Silence unless a case says otherwise; the four-channel case needs it because its one frame
    // is read as two stereo frames.
    Frame second = {0, 0};
  };
  const std::vector<Case> cases = {
      {"8-bit 0x80 is the middle", {.channels = 1, .bits = 8}, {0x80}, {0, 0}},
      {"8-bit 0x00 is the bottom", {.channels = 1, .bits = 8}, {0x00}, {-32768, -32768}},
      {"8-bit 0xFF", {.channels = 1, .bits = 8}, {0xFF}, {32512, 32512}},
      {"8-bit stereo", {.channels = 2, .bits = 8}, {0x81, 0x7F}, {256, -256}},
      {"big-endian 16-bit", {.flags = 0xE, .channels = 1}, {0x12, 0x34}, {0x1234, 0x1234}},
      {"little-endian 16-bit", {.channels = 1}, {0x12, 0x34}, {0x3412, 0x3412}},
      {"stereo 16-bit", {}, le16({-5, 7}), {-5, 7}},
      {"more channels are read as two", {.channels = 4}, le16({-5, 7, 9, 11}), {-5, 7}, {9, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QueueFixture f(c.description, c.bytes);
    f.pump();
    const auto block = f.last_block();
    ASSERT_EQ(block.size(), 6144u);
    EXPECT_EQ(block[0], c.expected);
    EXPECT_EQ(block[1], c.second);
    // Past the end of the buffer the block is padded with silence to its full length; nothing
    // repeats the last sample.
    EXPECT_EQ(block[2], Frame(0, 0));
    EXPECT_EQ(f.hand_backs.size(), 1u);
  }
}

// An empty buffer must finish without using up an output frame, or a gap would open before the
// next one. The second buffer therefore starts at frame 0, while the hand-backs still come in
// queue order.
TEST(AudioPump, EmptyBufferIsHandedBackWithoutAnOutputFrame) {
  QueueFixture f({}, {});
  const uint32_t second = f.buffer(le16({3, 4, 5, 6}));
  f.enqueue(f.queue, second);
  f.pump();
  const auto block = f.last_block();
  EXPECT_EQ(block[0], Frame(3, 4));
  EXPECT_EQ(block[1], Frame(5, 6));
  EXPECT_EQ(block[2], Frame(0, 0));
  ASSERT_EQ(f.hand_backs.size(), 2u);
  EXPECT_EQ(f.hand_backs[0].buffer, f.first);
  EXPECT_EQ(f.hand_backs[1].buffer, second);
  // The time counts source frames consumed: none from the empty buffer and two from the second.
  EXPECT_EQ(f.state.audio.queues[0].sample_time, 2.0);
}

TEST(AudioPump, UnplayableQueueIsConsumedAtItsRateInSilence) {
  // 1000 frames of 32-bit float stereo at half the output rate: 2000
  // output frames each.
  std::vector<uint8_t> loud(8000, 0x7F);
  // At 32 bits and two channels a frame is 8 bytes, so 8000 bytes hold 1000 frames. Consuming them
  // in silence keeps the game's buffers coming back at the pace it expects.
  QueueFixture f({.rate = 22050, .flags = 9, .bits = 32}, loud);
  const uint32_t second = f.buffer(loud), third = f.buffer(loud);
  f.enqueue(f.queue, second);
  f.enqueue(f.queue, third);
  f.pump();
  for (const Frame& frame : f.last_block()) ASSERT_EQ(frame, Frame(0, 0));
  // Three buffers need 3 * 2000 = 6000 output frames, which fits within the 6144 of one pump, so
  // all of them finish here.
  EXPECT_EQ(f.hand_backs.size(), 3u);
  // The ring ran dry after 6000 output frames.
  EXPECT_EQ(f.state.audio.queues[0].sample_time, 3000.0);
  // A peak of 0 shows that the unreadable samples never reached the mix, not merely that they were
  // too quiet to notice.
  EXPECT_EQ(f.state.audio.peak, 0);
}

// The read position advances by 22050 / 44100 = 0.5 per output frame and is rounded down: 0, 0.5,
// 1, 1.5 read samples 0, 0, 1, 1. No value between 100 and 200 appears, since nothing is
// interpolated.
TEST(AudioPump, QueueRateSetsTheStep) {
  // A 22050 Hz buffer of two frames plays each frame twice.
  QueueFixture f({.rate = 22050, .channels = 1}, le16({100, 200}));
  f.pump();
  const auto block = f.last_block();
  EXPECT_EQ(std::vector<Frame>(block.begin(), block.begin() + 5),
            (std::vector<Frame>{{100, 100}, {100, 100}, {200, 200}, {200, 200}, {0, 0}}));
  EXPECT_EQ(f.hand_backs.size(), 1u);
}

// NaN fails every ordered comparison, so a plain clamp can let it through to the integer
// conversion, where the result is undefined. Both paths that take a volume are checked, the queue
// parameter and the player record.
TEST(AudioPump, VolumesAreClampedNaNSafe) {
  struct Case {
    std::string name;
    float volume;
    Frame expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Case> cases = {
      {"above 1 plays at full scale", 2.0f, {1000, -1000}},
      {"negative plays silence", -1.0f, {0, 0}},
      {"NaN plays silence", nan, {0, 0}},
      {"half", 0.5f, {500, -500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      QueueFixture f;
      // Parameter 1 is the volume. Its float travels as raw bits in an integer register, r2 here.
      f.os("AudioQueueSetParameter", {f.queue, 1, f32_bits(c.volume)});
      f.pump();
      EXPECT_EQ(f.last_block()[0], c.expected);
    }
    {
      AudioFixture f;
      // The reference from add_player points into the vector of players, so it is used at once;
      // adding another player may invalidate it.
      f.add_player({1000, -1000}, 2).volume = c.volume;
      f.pump();
      EXPECT_EQ(f.last_block()[0], c.expected);
    }
  }
}

TEST(AudioPump, NoAudioQueueSwitchEvenWhenEmpty) {
  QueueFixture f;
  setenv("ZUK_NO_AUDIOQUEUE", "", 1);
  f.pump();
  // The environment belongs to the whole process, and the second pump below relies on the variable
  // being gone.
  unsetenv("ZUK_NO_AUDIOQUEUE");
  EXPECT_EQ(f.last_block()[0], Frame(0, 0));
  EXPECT_TRUE(f.hand_backs.empty());
  EXPECT_EQ(f.state.audio.queues[0].ring.size(), 1u);
  // Read again on the next pump.
  f.pump();
  EXPECT_EQ(f.last_block()[0], Frame(1000, -1000));
}

// Without a window the pump leaves no trace: no open, no note and no guest call. It must not count
// as a failed open either, since that would bar the device for good once the window appears.
TEST(AudioPump, NoWindowNoDeviceNoCallbacks) {
  QueueFixture f;
  uint32_t renders = 0;
  f.code.add(AudioFixture::RENDER_CALLBACK, [&](Cpu&) { ++renders; });
  f.state.audio.render_callback = AudioFixture::RENDER_CALLBACK;
  f.state.audio.unit_running = true;
  f.window = false;
  f.pump();
  f.pump();
  EXPECT_EQ(f.device.opens, 0u);
  EXPECT_EQ(renders, 0u);
  EXPECT_TRUE(f.hand_backs.empty());
  EXPECT_TRUE(f.state.audio.audio_notes.empty());
  EXPECT_EQ(f.state.audio.frames_sent, 0u);
  f.window = true;
  f.pump();
  f.pump();
  EXPECT_EQ(f.device.opens, 1u);
  EXPECT_GT(renders, 0u);
  // Two pumps ran with the window present, but the single buffer left the ring in the first, so it
  // comes back once.
  EXPECT_EQ(f.hand_backs.size(), 1u);
}

// The failure is remembered in device_failed, which stops the second pump from opening again or
// repeating the note. Queued buffers are kept, not handed back as though they had played.
TEST(AudioPump, FailedOpenIsNotedOnceAndNeverRetried) {
  QueueFixture f;
  f.device.open_error = "no such device";
  f.pump();
  f.pump();
  EXPECT_EQ(f.device.opens, 1u);
  EXPECT_EQ(f.state.audio.audio_notes, std::vector<std::string>{"audio output: no such device"});
  EXPECT_TRUE(f.state.audio.device_failed);
  EXPECT_TRUE(f.hand_backs.empty());
  EXPECT_EQ(f.state.audio.queues[0].ring.size(), 1u);
}

// A positive loop count is the number of repeats after the first play, counted down to 0: two
// loops of 100 frames sound for 300. A count of -1 is never lowered, so that player outlasts the
// pump and its delegate hears nothing.
TEST(AudioPump, PlayerLoops) {
  struct Case {
    std::string name;
    int32_t loops;
    // Output frames that carry the sound.
    size_t sounding;
    int32_t loops_after;
    bool playing_after;
  };
  const std::vector<Case> cases = {
      {"no loops", 0, 100, 0, false},
      {"two loops play three times", 2, 300, 0, false},
      {"forever", -1, 6144, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioFixture f;
    std::vector<uint32_t> told;
    const uint32_t method = 0x33000;
    f.code.add(method, [&](Cpu& cpu) {
      // The message arrives as a method call: r0 is the receiver, r2 the player and r3 the success
      // flag; r1, the selector, is not recorded. The junk left in r0 must not disturb the pump.
      told.insert(told.end(), {cpu.r[0], cpu.r[2], cpu.r[3]});
      cpu.r[0] = 0xBAD;
    });
    const uint32_t cls = f.build.game_class("Listener", class_for_name(f.state, "NSObject"),
                                            f.build.method_list({{"audioPlayerDidFinishPlaying:successfully:", method}}));
    f.build.load({cls});
    const uint32_t delegate = f.build.object(cls);
    AudioPlayerRecord& player = f.add_player(std::vector<int16_t>(100, 500), 1);
    player.loops = c.loops;
    player.delegate = delegate;
    const uint32_t player_address = player.player;
    f.pump();
    const auto block = f.last_block();
    for (size_t j = 0; j < block.size(); ++j) {
      ASSERT_EQ(block[j], j < c.sounding ? Frame(500, 500) : Frame(0, 0)) << j;
    }
    const AudioPlayerRecord& after = f.state.audio.players[0];
    EXPECT_EQ(after.loops, c.loops_after);
    EXPECT_EQ(after.playing, c.playing_after);
    if (c.playing_after) {
      EXPECT_TRUE(told.empty());
    } else {
      EXPECT_EQ(after.position, 0.0);
      // Comparing the whole vector also proves that the message was sent exactly once, as a second
      // one would add three more words.
      EXPECT_EQ(told, (std::vector<uint32_t>{delegate, player_address, 1}));
    }
  }
}

// One sample divided by two channels makes zero whole frames. Endless looping over zero frames
// would never move forward, so the player has to finish despite its count of -1.
TEST(AudioPump, PlayerWithoutAWholeFrameFinishesAtOnce) {
  AudioFixture f;
  // One sample of a stereo sound, repeating forever.
  AudioPlayerRecord& player = f.add_player({1234}, 2);
  player.loops = -1;
  f.pump();
  EXPECT_FALSE(f.state.audio.players[0].playing);
  EXPECT_EQ(f.last_block()[0], Frame(0, 0));
}

// A player takes the first and last channel of a frame, so {1, 2, 3} gives (1, 3). This differs
// from a queue, which reads more than two channels as plain stereo.
TEST(AudioPump, PlayerChannelsAndRate) {
  struct Case {
    std::string name;
    std::vector<int16_t> samples;
    uint32_t channels;
    uint32_t rate;
    std::vector<Frame> expected;
  };
  const std::vector<Case> cases = {
      {"mono doubles", {7, 8}, 1, 44100, {{7, 7}, {8, 8}, {0, 0}}},
      {"no channels count as one", {7, 8}, 0, 44100, {{7, 7}, {8, 8}, {0, 0}}},
      {"three channels: first and last", {1, 2, 3, 4, 5, 6}, 3, 44100, {{1, 3}, {4, 6}, {0, 0}}},
      {"half rate", {7, 8}, 1, 22050, {{7, 7}, {7, 7}, {8, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioFixture f;
    f.add_player(c.samples, c.channels, c.rate);
    f.pump();
    const auto block = f.last_block();
    EXPECT_EQ(std::vector<Frame>(block.begin(), block.begin() + 3), c.expected);
  }
}

// Two equal players are summed before clamping: -20000 twice is -40000, sent as -32768. The peak
// is a magnitude held in 16 signed bits, so it tops out at 32767. It is measured ahead of muting,
// and muted frames still count as sent.
TEST(AudioPump, OutputClampsAndMeasuresThePeak) {
  struct Case {
    std::string name;
    int16_t each;
    bool muted;
    Frame sent;
    int16_t peak;
  };
  const std::vector<Case> cases = {
      {"-40000 goes out as -32768", -20000, false, {-32768, -32768}, 32767},
      {"40000 goes out as 32767", 20000, false, {32767, 32767}, 32767},
      {"inside the range", -3, false, {-6, -6}, 6},
      {"muted sends silence and still measures", -20000, true, {0, 0}, 32767},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioFixture f;
    f.state.audio.muted = c.muted;
    // A single sample looping forever is a constant level, which makes the expected sum the same
    // in the whole block.
    f.add_player({c.each}, 1).loops = -1;
    f.add_player({c.each}, 1).loops = -1;
    f.pump();
    EXPECT_EQ(f.last_block()[0], c.sent);
    EXPECT_EQ(f.state.audio.peak, c.peak);
    EXPECT_EQ(f.state.audio.frames_sent, 6144u);
  }
}

TEST(AudioPump, StopAfterACompletionDropsTheRest) {
  QueueFixture f({}, le16({1, 1}));
  const uint32_t second = f.buffer(le16({2, 2}));
  f.enqueue(f.queue, second);
  uint32_t calls = 0;
  f.code.add(AudioFixture::OUTPUT_CALLBACK, [&](Cpu& cpu) {
    ++calls;
    // A nonzero stop_kind means the guest has stopped, so no further guest code may run in this
    // pump.
    cpu.stop_kind = 9;
  });
  f.pump();
  EXPECT_EQ(calls, 1u);
  // Both have left the queue all the same.
  EXPECT_TRUE(f.state.audio.queues[0].ring.empty());
  // The second buffer was mixed and sent although its callback was dropped, because hand-backs do
  // not decide what the block contains.
  EXPECT_EQ(f.last_block()[1], Frame(2, 2));
}

// A callback may change the very state the pump is working on. Buffers queued again during a
// hand-back wait for the next pump; otherwise this callback would be fed its own buffers without
// end.
TEST(AudioPump, CallbacksMayMakeAndFillQueuesWhileThePumpHandsBack) {
  QueueFixture f;
  const uint32_t second = f.buffer(le16({5, 5}));
  f.enqueue(f.queue, second);
  std::vector<uint32_t> seen;
  f.code.add(AudioFixture::OUTPUT_CALLBACK, [&](Cpu& cpu) {
    // Copied out first, because new_queue and enqueue load their own arguments into r0 to r3 of
    // the fixture's cpu.
    const uint32_t queue = cpu.r[1];
    const uint32_t buffer = cpu.r[2];
    seen.push_back(buffer);
    for (int i = 0; i < 8; ++i) f.new_queue({});
    f.enqueue(queue, buffer);
  });
  f.pump();
  EXPECT_EQ(seen, (std::vector<uint32_t>{f.first, second}));
  // The first queue plus eight from each of two callbacks: 1 + 2 * 8 = 17.
  EXPECT_EQ(f.state.audio.queues.size(), 17u);
  EXPECT_EQ(f.state.audio.queues[0].ring, (std::vector<uint32_t>{f.first, second}));
  f.pump();
  EXPECT_EQ(f.last_block()[0], Frame(1000, -1000));
  EXPECT_EQ(f.last_block()[1], Frame(5, 5));
}

// A guest call borrows the cpu of whatever code was running, so the pump must restore it
// afterwards. The callbacks overwrite r0 to r3, r12, lr and even sp, which well-behaved code would
// preserve.
TEST(AudioPump, EveryGuestCallGivesTheRegistersBack) {
  QueueFixture f;
  int calls = 0;
  auto trash = [&calls](Cpu& cpu) {
    ++calls;
    for (int i : {0, 1, 2, 3, 12, 13, 14}) cpu.r[i] = 0xDEAD0000 + uint32_t(i);
  };
  f.code.add(AudioFixture::OUTPUT_CALLBACK, trash);
  f.code.add(AudioFixture::RENDER_CALLBACK, trash);
  const uint32_t method = 0x33000;
  f.code.add(method, trash);
  const uint32_t cls = f.build.game_class("Trasher", class_for_name(f.state, "NSObject"),
                                          f.build.method_list({{"audioPlayerDidFinishPlaying:successfully:", method}}));
  f.build.load({cls});
  f.add_player({1}, 1).delegate = f.build.object(cls);
  f.state.audio.render_callback = AudioFixture::RENDER_CALLBACK;
  f.state.audio.unit_running = true;
  // Distinct known values, so that a register swapped with another shows up as well as one left
  // overwritten.
  for (int i : {0, 1, 2, 3, 12}) f.cpu.r[i] = 0x500 + uint32_t(i);
  const Cpu before = f.cpu;
  auto expect_kept = [&](const char* after, int from) {
    SCOPED_TRACE(after);
    for (int i = from; i < 16; ++i) EXPECT_EQ(f.cpu.r[i], before.r[i]) << "r" << i;
  };
  // Render, hand-back and delegate.
  f.pump();
  // The list of finished buffers must be drained by the end of a pump, or a later one could hand
  // the same buffers back again.
  ASSERT_TRUE(f.state.audio.scratch.finished.empty());
  EXPECT_FALSE(f.state.audio.players[0].playing);
  // 13 render calls, one hand-back, one delegate message.
  EXPECT_EQ(calls, 15);
  expect_kept("the pump", 0);
  f.enqueue(f.queue, f.first);
  // Enqueueing changed r0 and r1, so the snapshot is put back before Stop is measured on its own.
  f.cpu = before;
  // r0 is the call's answer.
  f.os("AudioQueueStop", {f.queue});
  // Stop hands back the buffer still in the ring during the call itself, without waiting for a
  // pump.
  EXPECT_EQ(calls, 16);
  expect_kept("the hand-back in Stop", 1);
  EXPECT_EQ(f.cpu.stop_kind, 0u);
}

// The notes on audio come first, then those on queues, each indented by two spaces, and the totals
// line closes the report. The state is filled in directly, so no pump is involved.
TEST(AudioReport, NotesThenTheTotals) {
  struct Case {
    std::string name;
    bool muted;
    std::string printed;
  };
  const std::vector<Case> cases = {
      {"playing", false, "  AudioUnit render callback 0x4001\n  audio output: gone\n  AudioQueue 0xa0e00010: q\n"
                         "audio: 12288 frames out, peak 32767\n"},
      {"muted", true, "  AudioUnit render callback 0x4001\n  audio output: gone\n  AudioQueue 0xa0e00010: q\n"
                      "audio: 12288 frames out, peak 32767 (muted)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioFixture f;
    f.state.audio.audio_notes = {"AudioUnit render callback 0x4001", "audio output: gone"};
    f.state.audio.queue_notes = {"AudioQueue 0xa0e00010: q"};
    f.state.audio.frames_sent = 12288;
    f.state.audio.peak = 32767;
    f.state.audio.muted = c.muted;
    // The capture is global to the process and has to be ended by GetCapturedStdout before the
    // next case starts its own.
    testing::internal::CaptureStdout();
    print_audio_report(f.state);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
  }
}

}  // namespace
}  // namespace zuk::run
