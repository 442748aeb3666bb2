// The AudioSession and AudioUnit family, and the render batches the pump
// asks of the unit's callback: arguments, buffer lists, resampling across
// batches and pumps, the rate bound and guest stops.

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio_fixture.h"

namespace zuk::run {
namespace {

using Frame = std::pair<int16_t, int16_t>;

// Each row runs one property read on its own fixture and checks three things: the zero answer,
// every byte of a 64-byte area, and the size word. A row without a size passes address 0 for it,
// so the call must settle the length by itself.
TEST(AudioUnitCalls, SessionPropertiesAnswerFixedHardware) {
  struct Case {
    std::string name;
    uint32_t property;
    // Nothing: no size address.
    std::optional<uint32_t> size;
    std::vector<uint8_t> expected;
  };
  // Little-endian bytes: 44100.0 as a double is 0x40E5888000000000, and 1.0 as a float is
  // 0x3F800000.
  const std::vector<uint8_t> rate = {0, 0, 0, 0, 0x80, 0x88, 0xE5, 0x40};
  const std::vector<uint8_t> one = {0, 0, 0x80, 0x3F};
  const std::vector<Case> cases = {
      {"output volume", 0x63686F75, 4, one},
      {"output volume without a size", 0x63686F75, std::nullopt, one},
      {"sample rate in 8 bytes", 0x63687372, 8, rate},
      {"sample rate in 4 bytes zeroes them", 0x63687372, 4, std::vector<uint8_t>(4, 0)},
      {"other property zeroes at most 16", 0x12345678, 40, std::vector<uint8_t>(16, 0)},
      {"other property without a size zeroes 4", 0x12345678, std::nullopt, std::vector<uint8_t>(4, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioFixture f;
    const uint32_t data = f.build.alloc(64);
    // The 0xEE fill tells a byte the call zeroed from one it never touched, and 64 bytes leave
    // room past the longest expected write of 16.
    for (uint32_t i = 0; i < 64; ++i) f.memory().write_u8(data + i, 0xEE);
    uint32_t size_address = 0;
    if (c.size) {
      size_address = f.build.alloc(4);
      f.memory().write_u32(size_address, *c.size);
    }
    EXPECT_EQ(f.os("AudioSessionGetProperty", {c.property, size_address, data}), 0u);
    for (uint32_t i = 0; i < 64; ++i) {
      // Both the written prefix and the untouched rest are compared. With size 40, bytes 0 to 15
      // must be 0 and bytes 16 to 63 must still be 0xEE, so the cap of 16 is seen and not the size
      // asked for.
      EXPECT_EQ(f.memory().read_u8(data + i), i < c.expected.size() ? c.expected[i] : 0xEE) << i;
    }
    if (c.size) {
      // The size word is input only here: it stays 40 even though just 16 bytes were written.
      EXPECT_EQ(f.memory().read_u32(size_address), *c.size);
    }
  }
}

TEST(AudioUnitCalls, HandlesAndRunningState) {
  AudioFixture f;
  EXPECT_EQ(f.os("AudioComponentFindNext", {0, 0}), 0xA0D10000u);
  const uint32_t out = f.build.alloc(4);
  EXPECT_EQ(f.os("AudioComponentInstanceNew", {0xA0D10000, out}), 0u);
  EXPECT_EQ(f.memory().read_u32(out), 0xA0D10001u);
  // The handle 0x1234 was never given out, yet Start and Stop take effect: there is one running
  // flag for the unit and the handle isn't checked against it.
  f.os("AudioOutputUnitStart", {0x1234});
  EXPECT_TRUE(f.state.audio.unit_running);
  f.os("AudioOutputUnitStop", {0x1234});
  EXPECT_FALSE(f.state.audio.unit_running);
  for (const char* name : {"AudioSessionInitialize", "AudioSessionSetActive", "AudioSessionAddPropertyListener",
                           "AudioSessionSetProperty", "AudioComponentInstanceDispose", "AudioUnitInitialize",
                           "AudioUnitUninitialize"}) {
    // A non-zero r0 beforehand, so that an answer of 0 can't be a value left over from the call
    // before.
    f.cpu.r[0] = 77;
    EXPECT_EQ(f.os(name, {}), 0u) << name;
  }
  // A name the family doesn't serve is answered with false, which is how a caller learns that the
  // call was not handled.
  EXPECT_FALSE(handle_audio_unit_call(f.state, f.cpu, "AudioUnitRender"));
  EXPECT_TRUE(f.state.audio.audio_notes.empty());
}

struct UnitFixture : AudioFixture {
  // Sends property 8 with a 40-byte description, the same layout get_format reads back. The bus is
  // passed through so that a test can show it reaches the note.
  uint32_t set_format(uint32_t scope, uint32_t bus, const StreamDescription& d) {
    return os("AudioUnitSetProperty", {0xA0D10001, 8, scope, bus, description(d), 40});
  }
  // The 40 bytes AudioUnitGetProperty writes for the scope, as words
  // after the rate.
  std::pair<double, std::vector<uint32_t>> get_format(uint32_t scope) {
    const uint32_t data = build.alloc(40);
    // Filled first so that a field the call skips comes back as 0xEEEEEEEE and fails the
    // comparison. The 40 bytes are one 8-byte rate and eight 4-byte words, and the size address
    // passed below is 0.
    for (uint32_t i = 0; i < 40; ++i) memory().write_u8(data + i, 0xEE);
    os("AudioUnitGetProperty", {0xA0D10001, 8, scope, 0, data, 0});
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < 8; ++i) words.push_back(memory().read_u32(data + 8 + 4 * i));
    return {memory().read_f64(data), words};
  }
  // Property 23 takes 8 bytes: the callback's address, then the reference value handed to it in r0
  // on every call.
  void set_render_callback(uint32_t callback, uint32_t ref_con) {
    const uint32_t data = build.alloc(8);
    memory().write_u32(data, callback);
    memory().write_u32(data + 4, ref_con);
    os("AudioUnitSetProperty", {0xA0D10001, 23, 0, 0, data, 8});
  }
};

TEST(AudioUnitCalls, FormatsPerScope) {
  UnitFixture f;
  using Words = std::vector<uint32_t>;
  // In order: format id, flags, bytes per packet, frames per packet, bytes per frame, channels,
  // bits and a last word of 0. This is what a scope reports while neither it nor the global scope
  // has been set.
  const Words lpcm_default = {FOURCC_LPCM, 12, 4, 1, 4, 2, 16, 0};
  EXPECT_EQ(f.get_format(1), std::make_pair(44100.0, lpcm_default));

  // The global scope changes what the unset scopes report.
  f.set_format(0, 0, {.rate = 48000, .flags = 4, .bytes_per_frame = 2, .channels = 1});
  const Words global = {FOURCC_LPCM, 4, 2, 1, 2, 1, 16, 0};
  // Scope 9 was never set and is no known scope, and it falls back to the global format just as
  // scopes 1 and 2 do.
  for (uint32_t scope : {0u, 1u, 2u, 9u}) {
    SCOPED_TRACE(scope);
    EXPECT_EQ(f.get_format(scope), std::make_pair(48000.0, global));
  }

  // Packet fields come from the frame size, whatever the game put there.
  f.set_format(1, 3, {.rate = 22050, .bytes_per_packet = 99, .frames_per_packet = 7, .bytes_per_frame = 6,
                      .channels = 3});
  // The format was set on bus 3 and is read on bus 0, so formats are kept per scope and not per
  // bus. Bytes per packet is 6 and frames per packet 1, not the 99 and 7 passed in.
  EXPECT_EQ(f.get_format(1), std::make_pair(22050.0, Words{FOURCC_LPCM, 12, 6, 1, 6, 3, 16, 0}));
  EXPECT_EQ(f.get_format(2), std::make_pair(48000.0, global));
  // A scope's own format hides the global one even when it equals the built-in default, so scope 2
  // goes from 48000 back to 44100.
  f.set_format(2, 0, {});
  EXPECT_EQ(f.get_format(2), std::make_pair(44100.0, lpcm_default));

  // One note for each setting, in call order, with the bus as given. The reads between them add
  // none, and the packet fields don't appear.
  EXPECT_EQ(f.state.audio.audio_notes,
            (std::vector<std::string>{
                "AudioUnit format (scope 0, bus 0): Format { rate: 48000.0, format_id: 1819304813, flags: 4, "
                "bytes_per_frame: 2, channels: 1, bits: 16 }",
                "AudioUnit format (scope 1, bus 3): Format { rate: 22050.0, format_id: 1819304813, flags: 12, "
                "bytes_per_frame: 6, channels: 3, bits: 16 }",
                "AudioUnit format (scope 2, bus 0): Format { rate: 44100.0, format_id: 1819304813, flags: 12, "
                "bytes_per_frame: 4, channels: 2, bits: 16 }",
            }));

  // No data address, or another property: nothing written.
  f.os("AudioUnitGetProperty", {0xA0D10001, 8, 1, 0, 0, 0});
  const uint32_t data = f.build.alloc(4);
  f.memory().write_u32(data, 0xEEEEEEEE);
  // Property 23 can be set but not read back, so the word keeps its fill.
  f.os("AudioUnitGetProperty", {0xA0D10001, 23, 1, 0, data, 0});
  EXPECT_EQ(f.memory().read_u32(data), 0xEEEEEEEEu);
}

TEST(AudioUnitCalls, RenderCallbackNotesEachSetting) {
  UnitFixture f;
  f.set_render_callback(0x4001, 11);
  f.set_render_callback(0x5003, 22);
  // The last setting wins, and the address is kept whole, low bit included.
  EXPECT_EQ(f.state.audio.render_callback, 0x5003u);
  EXPECT_EQ(f.state.audio.render_ref_con, 22u);
  EXPECT_EQ(f.state.audio.audio_notes,
            (std::vector<std::string>{"AudioUnit render callback 0x4001", "AudioUnit render callback 0x5003"}));
}

// A running unit whose callback renders a signal, a ramp unless set: frame
// v holds (s(v), -s(v)) in stereo, or s(v) in mono, counting on across calls.
struct RenderFixture : UnitFixture {
  // One call as the callback saw it, copied out at once because the argument blocks are used again
  // for the next call.
  struct Call {
    uint32_t r0, r1, r2, r3, sp, frames, list, flags_word;
    double sample_time;
    uint32_t time_flags;
    std::vector<uint32_t> list_words;
  };
  std::vector<Call> calls;
  int32_t next_value = 0;
  std::function<int16_t(int32_t)> signal = [](int32_t v) { return int16_t(v); };
  // Counts from 1: a value of 2 stops inside the second call.
  std::optional<size_t> stop_at_call;
  uint32_t caller_sp = 0;

  RenderFixture() {
    // Host code standing at the callback's guest address. The first four arguments come in r0 to
    // r3; the frame count and the buffer list are on the stack, at sp and sp + 4. The time stamp
    // holds its sample time at offset 0 and its flags at offset 56.
    code.add(RENDER_CALLBACK, [this](Cpu& c) {
      const GuestMemory& m = memory();
      Call call{c.r[0], c.r[1], c.r[2], c.r[3], c.r[13], m.read_u32(c.r[13]), m.read_u32(c.r[13] + 4),
                m.read_u32(c.r[1]), m.read_f64(c.r[2]), m.read_u32(c.r[2] + 56), {}};
      // Seven words cover the buffer count and two entries of channels, bytes and data address.
      // The second entry is recorded even when the count is 1, since it is filled in either way.
      for (uint32_t i = 0; i < 7; ++i) call.list_words.push_back(m.read_u32(call.list + 4 * i));
      const uint32_t channels = call.list_words[1];
      const uint32_t data = call.list_words[3];
      // next_value outlives the call, so a frame that is skipped or asked for twice shifts all the
      // later values and shows in the mixed output.
      for (uint32_t i = 0; i < call.frames; ++i, ++next_value) {
        const int16_t value = signal(next_value);
        if (channels == 2) {
          m.write_u16(data + 4 * i, uint16_t(value));
          m.write_u16(data + 4 * i + 2, uint16_t(-value));
        } else {
          m.write_u16(data + 2 * i, uint16_t(value));
        }
      }
      calls.push_back(call);
      // Stops the guest only after the samples are written and the call is recorded. What is then
      // missing from the output was dropped by the pump, not left unwritten here.
      if (stop_at_call && calls.size() == *stop_at_call) c.stop_kind = 9;
    });
    set_render_callback(RENDER_CALLBACK, 0xC0FFEE);
    os("AudioOutputUnitStart", {});
    caller_sp = cpu.r[13];
  }

  std::vector<uint32_t> frames_asked() const {
    std::vector<uint32_t> frames;
    for (const Call& call : calls) frames.push_back(call.frames);
    return frames;
  }
};

// The calls expected for one batch: full 512s and then the rest. The comparison is strict, so a
// multiple of 512 ends in a full call and not an empty one: 6144 gives twelve 512s, and 3144 gives
// six and a 72.
std::vector<uint32_t> chunks(uint32_t total) {
  std::vector<uint32_t> frames;
  for (; total > 512; total -= 512) frames.push_back(512);
  frames.push_back(total);
  return frames;
}

TEST(AudioRender, AtStepOneEveryRenderedFrameIsMixed) {
  RenderFixture f;
  f.pump();
  // n frames, then the one that completes the pump.
  std::vector<uint32_t> first = chunks(6144);
  // Mixing an output frame reads the input frame after it too. Frame 6143 therefore needs input
  // 6144, which takes one more call.
  first.push_back(1);
  EXPECT_EQ(f.frames_asked(), first);
  auto block = f.last_block();
  ASSERT_EQ(block.size(), 6144u);
  for (int32_t j = 0; j < 6144; ++j) ASSERT_EQ(block[size_t(j)], Frame(int16_t(j), int16_t(-j))) << j;

  // The next pump carries on where this one stopped, without a gap.
  f.calls.clear();
  // 3000 frames of 4 bytes are still queued, so the pump tops up with 6144 - 3000 = 3144.
  f.device.queued_bytes = 4 * 3000;
  f.pump();
  // No extra call this time: input 6144 was carried over from the first pump, and the 3144 new
  // frames end with the neighbour the last output frame needs.
  EXPECT_EQ(f.frames_asked(), chunks(3144));
  block = f.last_block();
  ASSERT_EQ(block.size(), 3144u);
  for (int32_t j = 0; j < 3144; ++j) ASSERT_EQ(block[size_t(j)], Frame(int16_t(6144 + j), int16_t(-6144 - j))) << j;
  EXPECT_EQ(f.state.audio.sample_time, 6145.0 + 3144.0);
}

TEST(AudioRender, AtStepOneHalfTheInputIsInterpolated) {
  RenderFixture f;
  f.set_format(1, 0, {.rate = 22050, .bytes_per_frame = 2, .channels = 1});
  for (int pump = 0; pump < 2; ++pump) {
    SCOPED_TRACE(pump);
    f.pump();
    const auto block = f.last_block();
    ASSERT_EQ(block.size(), 6144u);
    // Input frame i is i; output frame k lies at i = k / 2, the halfway
    // values truncated toward zero.
    for (int32_t j = 0; j < 6144; ++j) {
      // Integer division gives the truncated halfway value: output 3 lies at 1.5 and reads 1. The
      // second pump goes on from 6144, so its first frame is 3072. Mono input fills both sides.
      const int16_t v = int16_t((6144 * pump + j) / 2);
      ASSERT_EQ(block[size_t(j)], Frame(v, v)) << j;
    }
  }
  // The first pump asked for 3072 frames and one more; the second for 3072.
  EXPECT_EQ(f.state.audio.sample_time, 3073.0 + 3072.0);
}

// At any step, output frame k is the input read at k x step, one stream
// across batches and pumps: the two frames around it weighed by the
// fraction, truncated toward zero. The steps are exact in binary, so every
// position is, and the signal's slope shows each fraction in the result.
TEST(AudioRender, OtherStepsInterpolateBetweenTheFramesAround) {
  struct Case {
    std::string name;
    double rate;
    double step;
  };
  // Each rate is the step times 44100, for instance 0.375 x 44100 = 16537.5.
  const std::vector<Case> cases = {
      {"three eighths", 16537.5, 0.375},
      {"three quarters", 33075, 0.75},
      {"one and three eighths", 60637.5, 1.375},
      {"two and a half", 110250, 2.5},
  };
  // A sawtooth of slope 37 between -2000 and 2000.
  auto saw = [](int32_t v) { return int16_t(v * 37 % 4001 - 2000); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderFixture f;
    f.signal = saw;
    f.set_format(1, 0, {.rate = c.rate, .bytes_per_frame = 2, .channels = 1});
    std::vector<std::pair<int16_t, int16_t>> out;
    // The second pump is shorter, 3144 frames after 6144, so the seam is crossed with a position
    // and a carry that came from a batch of another length.
    for (uint32_t queued : {0u, 4u * 3000}) {
      f.device.queued_bytes = queued;
      f.pump();
      const auto block = f.last_block();
      out.insert(out.end(), block.begin(), block.end());
    }
    ASSERT_EQ(out.size(), 6144u + 3144u);
    for (size_t k = 0; k < out.size(); ++k) {
      const double p = double(k) * c.step;
      const auto i = int32_t(p);
      const float fraction = float(p - i);
      const float a = saw(i);
      const float b = saw(i + 1);
      // Computed in float, and the cast truncates toward zero. At step 0.375, frame 1 lies between
      // -2000 and -1963: -2000 + 0.375 x 37 = -1986.125, which gives -1986.
      const auto v = int16_t(a + fraction * (b - a));
      ASSERT_EQ(out[k], Frame(v, v)) << "frame " << k << " at " << p;
    }
  }
}

TEST(AudioRender, CallbackArgumentsAndBufferLists) {
  struct Case {
    std::string name;
    std::optional<StreamDescription> input;
    std::optional<StreamDescription> output;
    uint32_t buffers;
    uint32_t channels;
  };
  // An input format decides the channel count when there is one, with 0 read as 1 and 5 as 2. With
  // an output format alone, the list names two buffers of one channel each.
  const std::vector<Case> cases = {
      {"no format set", std::nullopt, std::nullopt, 1, 2},
      {"output format only: two buffers", std::nullopt, StreamDescription{.channels = 1}, 2, 1},
      {"input format wins", StreamDescription{.channels = 0}, StreamDescription{.channels = 2}, 1, 1},
      {"more channels read as two", StreamDescription{.channels = 5}, std::nullopt, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderFixture f;
    if (c.input) f.set_format(1, 0, *c.input);
    if (c.output) f.set_format(2, 0, *c.output);
    // 3073 frames to render, and the one that completes them.
    f.device.queued_bytes = 12287;
    f.pump();
    std::vector<uint32_t> asked = chunks(3073);
    asked.push_back(1);
    ASSERT_EQ(f.frames_asked(), asked);
    double sample_time = 0;
    const RenderBlocks& blocks = f.state.audio.render_blocks;
    ASSERT_TRUE(blocks.allocated);
    for (size_t i = 0; i < f.calls.size(); ++i) {
      SCOPED_TRACE(i);
      const RenderFixture::Call& call = f.calls[i];
      EXPECT_EQ(call.r0, 0xC0FFEEu);
      EXPECT_EQ(call.r1, blocks.flags);
      EXPECT_EQ(call.flags_word, 0u);
      EXPECT_EQ(call.r2, blocks.time_stamp);
      EXPECT_EQ(call.sample_time, sample_time);
      sample_time += call.frames;
      EXPECT_EQ(call.time_flags, 1u);
      EXPECT_EQ(call.r3, 0u);
      // The callback runs 16 bytes below the caller's stack pointer, and the two stack arguments
      // lie in that space.
      EXPECT_EQ(call.sp, f.caller_sp - 16);
      EXPECT_EQ(call.list, blocks.list);
      const uint32_t bytes = call.frames * 2 * c.channels;
      // The second data area starts 2048 bytes after the first, which is exactly 512 stereo frames
      // of 4 bytes, the largest call.
      EXPECT_EQ(call.list_words, (std::vector<uint32_t>{c.buffers, c.channels, bytes, blocks.data, c.channels, bytes,
                                                        blocks.data + 2048}));
    }
    const auto block = f.last_block();
    ASSERT_EQ(block.size(), 3073u);
    for (int32_t j = 0; j < 3073; ++j) {
      // With one channel, the callback fills only the first buffer, so both sides of the output
      // must come from it, in the two-buffer case as well.
      const Frame expected = c.channels == 2 ? Frame(int16_t(j), int16_t(-j)) : Frame(int16_t(j), int16_t(j));
      ASSERT_EQ(block[size_t(j)], expected) << j;
    }
    EXPECT_EQ(f.cpu.r[13], f.caller_sp);
  }
}

TEST(AudioRender, AbsurdInputRateIsBounded) {
  RenderFixture f;
  f.set_format(1, 0, {.rate = 1e12});
  f.pump();
  // The rate is held to 384000, so 6144 output frames need about 53499 input frames instead of the
  // many billions that 1e12 would ask for.
  const double step = 384000.0 / 44100.0;
  const auto asked = static_cast<uint32_t>(std::ceil(6144 * step));
  uint64_t total = 0;
  for (uint32_t frames : f.frames_asked()) total += frames;
  // One batch, and perhaps a short one that completes the pump.
  EXPECT_GE(total, asked);
  EXPECT_LE(total, asked + 16);
  EXPECT_EQ(f.last_block().size(), 6144u);
}

TEST(AudioRender, StopInsideTheCallbackDropsThatBatch) {
  struct Case {
    std::string name;
    size_t stop_at;
    // Output frames that carry rendered sound.
    size_t rendered;
  };
  // Stopping in call 2 loses the 512 frames of call 1 as well, since both belong to one batch.
  // Call 13 is the single frame after twelve 512s: by then outputs 0 to 6142 have both their
  // neighbours, and only output 6143 stays silent.
  const std::vector<Case> cases = {
      {"in the first batch", 2, 0},
      {"in the batch that completes the pump", 13, 6143},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderFixture f;
    f.record_hand_backs();
    const uint32_t queue = f.new_queue({});
    // One silent frame: it adds nothing to the mix, but it is used up within the pump and so makes
    // a hand-back due.
    f.enqueue(queue, f.buffer({0, 0, 0, 0}));
    f.os("AudioQueueStart", {queue});
    f.stop_at_call = c.stop_at;
    f.pump();
    EXPECT_EQ(f.calls.size(), c.stop_at);
    // The stack pointer and the return address must be the caller's again even though the callback
    // never ran to its end.
    EXPECT_EQ(f.cpu.r[13], f.caller_sp);
    EXPECT_EQ(f.cpu.r[14], CALLER_LR);
    const auto block = f.last_block();
    ASSERT_EQ(block.size(), 6144u);
    for (size_t j = 0; j < block.size(); ++j) {
      const Frame expected = j < c.rendered ? Frame(int16_t(j), int16_t(-int32_t(j))) : Frame(0, 0);
      ASSERT_EQ(block[j], expected) << j;
    }
    EXPECT_TRUE(f.state.audio.carry.empty());
    // No further guest code runs on the stopped record; the buffer has
    // left its queue all the same.
    EXPECT_TRUE(f.hand_backs.empty());
    EXPECT_TRUE(f.state.audio.queues[0].ring.empty());
  }
}

TEST(AudioRender, NothingRendersUnlessRunningWithACallback) {
  RenderFixture f;
  f.os("AudioOutputUnitStop", {});
  f.pump();
  EXPECT_TRUE(f.calls.empty());
  f.os("AudioOutputUnitStart", {});
  // Cleared directly in the state, so that the unit is running and only the callback is missing.
  f.state.audio.render_callback = 0;
  f.pump();
  EXPECT_TRUE(f.calls.empty());
  // The guest blocks are allocated when something is first rendered, not when the unit starts.
  EXPECT_FALSE(f.state.audio.render_blocks.allocated);
  // Silence is still sent: both pumps queue their full 6144 frames.
  EXPECT_EQ(f.state.audio.frames_sent, 2 * 6144u);
}

}  // namespace
}  // namespace zuk::run
