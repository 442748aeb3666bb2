// The AudioQueue family: queue creation and its notes, buffers, the calls
// that read and change a queue, the hand-back inside Stop and Reset, and
// the loudness lines of the audio log.

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio_fixture.h"
#include "core/settings.h"
#include "system/os_heap.h"

namespace zuk::run {
namespace {

TEST(AudioQueueCalls, NewOutputNotesAndRecords) {
  struct Case {
    std::string name;
    StreamDescription description;
    std::string note;
    uint32_t channels;
    bool playable;
    bool big_endian;
  };
  // The notes repeat the channel count the game gave, while the record holds the one used for
  // playing: 0 becomes 1 and 6 becomes 2. Playable takes 8 or 16 bits and the lpcm code. The rows'
  // order matters, because each note contains the id its queue gets.
  const std::vector<Case> cases = {
      {"16-bit stereo", {}, "AudioQueue 0xa0e00010: 44100 Hz, 2 ch, 16 bits, format \"lpcm\", flags 0xc", 2, true,
       false},
      {"8-bit mono, big-endian flag, fractional rate",
       {.rate = 22050.5, .flags = 0xE, .channels = 1, .bits = 8},
       "AudioQueue 0xa0e00020: 22050.5 Hz, 1 ch, 8 bits, format \"lpcm\", flags 0xe", 1, true, true},
      {"floats are not played",
       {.rate = 48000, .flags = 9, .channels = 2, .bits = 32},
       "AudioQueue 0xa0e00030: 48000 Hz, 2 ch, 32 bits, format \"lpcm\", flags 0x9 (not played)", 2, false, false},
      {"no channels count as one, 24 bits are not played",
       {.channels = 0, .bits = 24},
       "AudioQueue 0xa0e00040: 44100 Hz, 0 ch, 24 bits, format \"lpcm\", flags 0xc (not played)", 1, false, false},
      {"six channels stored as two",
       {.channels = 6},
       "AudioQueue 0xa0e00050: 44100 Hz, 6 ch, 16 bits, format \"lpcm\", flags 0xc", 2, true, false},
      {"a code that is not text: escapes and U+FFFD",
       {.format_id = 0x41FF0A22},
       "AudioQueue 0xa0e00060: 44100 Hz, 2 ch, 16 bits, format \"A\xEF\xBF\xBD\\n\\\"\", flags 0xc (not played)", 2,
       false, false},
  };
  // One fixture for all rows, since the ids and the notes build up from row to row.
  AudioFixture f;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const uint32_t id = f.new_queue(c.description);
    // Ids go up in steps of 16 from 0xA0E00010, so the third queue is 0xA0E00030.
    EXPECT_EQ(id, 0xA0E00010 + 16 * i);
    ASSERT_EQ(f.state.audio.queue_notes.size(), i + 1);
    EXPECT_EQ(f.state.audio.queue_notes[i], c.note);
    // Taken anew for each row: making a queue can move the list, and an older reference would then
    // dangle.
    const AudioQueueRecord& record = f.state.audio.queues[i];
    EXPECT_EQ(record.id, id);
    EXPECT_EQ(record.channels, c.channels);
    EXPECT_EQ(record.playable, c.playable);
    EXPECT_EQ(record.big_endian, c.big_endian);
    EXPECT_EQ(record.callback, AudioFixture::OUTPUT_CALLBACK);
    EXPECT_EQ(record.user_data, AudioFixture::USER_DATA);
    EXPECT_EQ(record.volume, 1.0f);
    EXPECT_FALSE(record.running);
  }
  // A null reference address is skipped; the queue still exists.
  f.os("AudioQueueNewOutput", {f.description({}), 0, 0, 0, 0, 0, 0});
  // The seventh queue: 0xA0E00010 + 6 x 16 = 0xA0E00070. Its id can only be learned from the
  // record, as the call had no address to write it to.
  EXPECT_EQ(f.state.audio.queues.back().id, 0xA0E00070u);
  EXPECT_EQ(f.cpu.r[0], 0u);
}

TEST(AudioQueueCalls, BuffersAreZeroFilledWithTheirOwnDataBlock) {
  AudioFixture f;
  for (uint32_t size : {0u, 3u, 4096u}) {
    SCOPED_TRACE(size);
    const uint32_t out = f.build.alloc(4);
    // 0xDEAD names no queue, so allocating a buffer doesn't depend on the queue being found.
    EXPECT_EQ(f.os("AudioQueueAllocateBuffer", {0xDEAD, size, out}), 0u);
    const uint32_t buffer = f.memory().read_u32(out);
    // Word 0 of the buffer is its capacity as asked for, even 0, and word 1 the address of its
    // data.
    EXPECT_EQ(f.memory().read_u32(buffer), size);
    const uint32_t data = f.memory().read_u32(buffer + 4);
    EXPECT_NE(data, 0u);
    // Words 2 to 6 start at zero, among them the byte count the game fills in before it enqueues.
    for (uint32_t word = 2; word < 7; ++word) EXPECT_EQ(f.memory().read_u32(buffer + 4 * word), 0u) << word;
    const auto header = live_block_header(f.state, data);
    ASSERT_TRUE(header.has_value());
    // At least 4 bytes are requested from the heap, so sizes 0 and 3 also get a live block with an
    // address of its own.
    EXPECT_EQ(header->requested, std::max(size, 4u));
  }
}

TEST(AudioQueueCalls, StopAndResetHandBackInsideTheCallDisposeNever) {
  AudioFixture f;
  f.record_hand_backs();
  const uint32_t queue = f.new_queue({});
  const uint32_t a = f.buffer({1, 2, 3, 4}), b = f.buffer({5, 6, 7, 8}), c = f.buffer({9, 9, 9, 9});
  f.os("AudioQueueStart", {queue});
  for (uint32_t buffer : {a, b, c}) f.enqueue(queue, buffer);
  // A position other than 0, so that the rewind done by Stop can be seen.
  f.state.audio.queues[0].position = 0.5;
  f.os("AudioQueueStop", {queue});
  using H = AudioFixture::HandBack;
  // The hand-backs are complete when the call returns, with no pump between, and come in the order
  // the buffers were enqueued. The callback gets the user data, the queue and the buffer.
  EXPECT_EQ(f.hand_backs, (std::vector<H>{{AudioFixture::USER_DATA, queue, a, 0},
                                          {AudioFixture::USER_DATA, queue, b, 0},
                                          {AudioFixture::USER_DATA, queue, c, 0}}));
  EXPECT_FALSE(f.state.audio.queues[0].running);
  EXPECT_TRUE(f.state.audio.queues[0].ring.empty());
  EXPECT_EQ(f.state.audio.queues[0].position, 0.0);

  // Reset of a running queue keeps it running.
  f.hand_backs.clear();
  f.os("AudioQueueStart", {queue});
  f.enqueue(queue, a);
  f.state.audio.queues[0].position = 3;
  // Reset rewinds the position inside the front buffer but leaves the running sample time alone,
  // which is why the two get different values here.
  f.state.audio.queues[0].sample_time = 99;
  f.os("AudioQueueReset", {queue});
  EXPECT_EQ(f.hand_backs, (std::vector<H>{{AudioFixture::USER_DATA, queue, a, 0}}));
  EXPECT_TRUE(f.state.audio.queues[0].running);
  EXPECT_TRUE(f.state.audio.queues[0].ring.empty());
  EXPECT_EQ(f.state.audio.queues[0].position, 0.0);
  EXPECT_EQ(f.state.audio.queues[0].sample_time, 99.0);

  f.hand_backs.clear();
  f.enqueue(queue, b);
  // Dispose empties the queue without telling the game: b was enqueued and is never handed back.
  f.os("AudioQueueDispose", {queue});
  EXPECT_TRUE(f.hand_backs.empty());
  EXPECT_TRUE(f.state.audio.queues[0].disposed);
  // A disposed queue is found by no call.
  f.os("AudioQueueStart", {queue});
  f.enqueue(queue, b);
  EXPECT_FALSE(f.state.audio.queues[0].running);
  EXPECT_TRUE(f.state.audio.queues[0].ring.empty());
}

TEST(AudioQueueCalls, HandBackSurvivesCallbacksThatMakeAndFillQueues) {
  AudioFixture f;
  const uint32_t queue = f.new_queue({});
  std::vector<uint32_t> seen;
  // Each hand-back makes a queue (moving the list) and enqueues its
  // buffer again, as a game that refills at once does.
  f.code.add(AudioFixture::OUTPUT_CALLBACK, [&](Cpu& c) {
    // Kept in a local before the nested calls below, which pass their own arguments in registers.
    const uint32_t buffer = c.r[2];
    seen.push_back(buffer);
    for (int i = 0; i < 8; ++i) f.new_queue({});
    f.enqueue(queue, buffer);
  });
  const uint32_t a = f.buffer({1, 2, 3, 4}), b = f.buffer({5, 6, 7, 8});
  f.enqueue(queue, a);
  f.enqueue(queue, b);
  f.os("AudioQueueStop", {queue});
  // Each buffer comes back once. The ones enqueued again during the Stop are not handed back by
  // that same Stop, which would otherwise never end.
  EXPECT_EQ(seen, (std::vector<uint32_t>{a, b}));
  // The first queue and 8 more from each of the two hand-backs: 1 + 2 x 8 = 17.
  EXPECT_EQ(f.state.audio.queues.size(), 17u);
  EXPECT_EQ(f.state.audio.queues[0].ring, (std::vector<uint32_t>{a, b}));
}

TEST(AudioQueueCalls, FreeRemovesEveryOccurrence) {
  AudioFixture f;
  const uint32_t queue = f.new_queue({});
  const uint32_t a = f.buffer({}), b = f.buffer({}), c = f.buffer({});
  // Buffer a stands first, in the middle and last, so removing just one, or skipping an element
  // after a removal, would show. The rest keep their order.
  for (uint32_t buffer : {a, b, a, c, a}) f.enqueue(queue, buffer);
  f.os("AudioQueueFreeBuffer", {queue, a});
  EXPECT_EQ(f.state.audio.queues[0].ring, (std::vector<uint32_t>{b, c}));
}

TEST(AudioQueueCalls, ReadsAnswerForLiveAndMissingQueues) {
  AudioFixture f;
  const uint32_t queue = f.new_queue({});
  const uint32_t missing = 0xA0E00FF0;
  const uint32_t out = f.build.alloc(64);
  const uint32_t size = f.build.alloc(4);
  auto fill = [&] {
    for (uint32_t i = 0; i < 64; ++i) f.memory().write_u8(out + i, 0xEE);
  };

  // Volume: parameter 1 only, unclamped; any id reads it back.
  f.os("AudioQueueSetParameter", {queue, 1, f32_bits(2.5f)});
  // Must be ignored: were it stored as the volume, the reads below would give 0.1 and not 2.5.
  f.os("AudioQueueSetParameter", {queue, 2, f32_bits(0.1f)});
  for (uint32_t parameter : {1u, 7u}) {
    f.os("AudioQueueGetParameter", {queue, parameter, out});
    EXPECT_EQ(f.memory().read_f32(out), 2.5f);
  }
  f.os("AudioQueueGetParameter", {missing, 1, out});
  // A missing queue reads as full volume rather than leaving the output unwritten.
  EXPECT_EQ(f.memory().read_f32(out), 1.0f);

  // Running.
  f.os("AudioQueueStart", {queue});
  f.os("AudioQueueGetProperty", {queue, 0x6171726E, out, 0});
  EXPECT_EQ(f.memory().read_u32(out), 1u);
  f.os("AudioQueuePause", {queue});
  f.os("AudioQueueGetProperty", {queue, 0x6171726E, out, 0});
  EXPECT_EQ(f.memory().read_u32(out), 0u);
  // The live queue runs again, so the 0 read for the missing id can't be its state.
  f.os("AudioQueueStart", {queue});
  f.os("AudioQueueGetProperty", {missing, 0x6171726E, out, 0});
  EXPECT_EQ(f.memory().read_u32(out), 0u);

  // Other properties zero at most 64 bytes and leave the size word.
  struct Case {
    std::string name;
    uint32_t size_word;
    uint32_t zeroed;
  };
  // The size word sets how many bytes are zeroed, up to 64: 100 gives 64, 5 gives 5 and 0 gives
  // none.
  const std::vector<Case> cases = {{"size 100", 100, 64}, {"size 5", 5, 5}, {"size 0", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fill();
    f.memory().write_u32(size, c.size_word);
    f.os("AudioQueueGetProperty", {queue, 0x12345678, out, size});
    for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(f.memory().read_u8(out + i), i < c.zeroed ? 0 : 0xEE) << i;
    EXPECT_EQ(f.memory().read_u32(size), c.size_word);
  }
  fill();
  f.os("AudioQueueGetProperty", {queue, 0x12345678, out, 0});
  // Without a size address there is no length to go by, and nothing is written.
  EXPECT_EQ(f.memory().read_u8(out), 0xEE);

  // Current time: sample time, its valid flag and the discontinuity byte.
  f.state.audio.queues[0].sample_time = 1234.5;
  const uint32_t stamp = f.build.alloc(64);
  const uint32_t flag = f.build.alloc(4);
  // Set to 1 first, so that the clearing is visible.
  f.memory().write_u8(flag, 1);
  f.os("AudioQueueGetCurrentTime", {queue, 0, stamp, flag});
  EXPECT_EQ(f.memory().read_f64(stamp), 1234.5);
  EXPECT_EQ(f.memory().read_u32(stamp + 56), 1u);
  EXPECT_EQ(f.memory().read_u8(flag), 0u);
  // A missing queue reports time 0, and the flag's address may be null.
  f.os("AudioQueueGetCurrentTime", {missing, 0, stamp, 0});
  EXPECT_EQ(f.memory().read_f64(stamp), 0.0);

  for (const char* name : {"AudioQueuePrime", "AudioQueueFlush", "AudioQueueSetProperty",
                           "AudioQueueAddPropertyListener", "AudioQueueRemovePropertyListener"}) {
    f.cpu.r[0] = 77;
    EXPECT_EQ(f.os(name, {queue}), 0u) << name;
  }
  EXPECT_FALSE(handle_audio_queue_call(f.state, f.cpu, "AudioQueueNewInput"));
}

TEST(AudioQueueLog, PrintsWhenLoudnessChanges) {
  const ScopedSettingVariable audio_log("ZUK_AUDIOLOG", "");
  // The remaining checks compare printed lines, which appear only while the setting is on.
  ASSERT_TRUE(audio_log_setting());
  AudioFixture f;
  // Ids no other test of the process uses.
  f.state.audio.next_queue_id = 0x1000;
  const uint32_t queue = f.new_queue({});
  // 16-bit samples, low byte first, matching the default description. For example, -300 is 0xFED4
  // and is stored as D4 FE.
  auto samples = [](int16_t value, size_t count) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < count; ++i) {
      bytes.push_back(uint8_t(value));
      bytes.push_back(uint8_t(uint16_t(value) >> 8));
    }
    return bytes;
  };
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string printed;
  };
  // The rows build on each other: a line is printed only when a queue changes between quiet and
  // loud. A peak of 300 is still quiet and 301 is not. The peak of -32768 is 32768, which doesn't
  // fit in 16 bits and so needs a wider type.
  const std::vector<Case> cases = {
      {"silence first prints nothing", samples(300, 8), ""},
      {"empty buffer", {}, ""},
      {"first loud buffer", samples(-32768, 4), "audio: queue 0xa0e01010 sound (peak 32768), frame 0\n"},
      {"still loud", samples(301, 4), ""},
      {"quiet again", samples(-300, 4), "audio: queue 0xa0e01010 quiet (peak 300), frame 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t buffer = f.buffer(c.bytes);
    // Capturing starts after the buffer is made, so only what the enqueue prints is compared.
    testing::internal::CaptureStdout();
    f.enqueue(queue, buffer);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
  }
}

}  // namespace
}  // namespace zuk::run
