/*
 * Tops up the output device from three kinds of source: the audio unit's render callback, the
 * audio queues and the players. pump_audio works out how many frames are wanted, lets each source
 * add into one 32-bit mix, then clamps the sum to 16 bits and queues it. The scratch lists carry
 * finished buffers and finished players from the mixing steps, which run no guest code, to the
 * steps that call the guest. Between pumps the carry, the resample tail and the positions keep
 * each stream continuous.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "audio/audio.h"
#include "audio/audio_impl.h"
#include "common/saturating_cast.h"
#include "core/game_calls.h"
#include "core/runtime_state.h"
#include "objc/objc.h"
#include "objc/objc_send.h"
#include "platform/process.h"
#include "system/os_heap.h"

namespace zuk::run {

namespace {

// The device queue is topped up to 6144 frames (140 ms) whenever it holds
// 3072 frames or fewer.
constexpr uint32_t TOP_UP_LIMIT = 0x2FFF;
constexpr uint32_t TARGET_FRAMES = 6144;
// Each of the two render buffers fits its 2048-byte half of the data block.
constexpr uint32_t RENDER_CHUNK_FRAMES = 512;
// A count word and two 12-byte buffer entries: 4 + 2 * 12.
constexpr uint32_t RENDER_LIST_SIZE = 28;
constexpr uint32_t RENDER_DATA_SIZE = 4096;
constexpr uint32_t RENDER_BUFFER_1 = 2048;
constexpr uint32_t RENDER_FLAGS_SIZE = 4;
constexpr uint32_t TIME_STAMP_SIZE = 64;
constexpr uint32_t TIME_STAMP_FLAGS = 56;
constexpr uint32_t SAMPLE_TIME_VALID = 1;
// Subtracted from sp as bytes: room for four words, of which the callback's two stack arguments
// use the first two. A multiple of 8 keeps the stack's alignment.
constexpr uint32_t RENDER_STACK_WORDS = 16;
// A higher input rate would ask one pump for billions of frames.
constexpr double MAX_INPUT_RATE = 384000.0;
constexpr uint32_t BUFFER_DATA = 4;
constexpr uint32_t BUFFER_VALID_SIZE = 8;
constexpr const char* FINISHED_SELECTOR = "audioPlayerDidFinishPlaying:successfully:";

// Opens the device once a window exists; false while there is none to
// feed.
bool ensure_device(RuntimeState& state) {
  AudioOutputState& audio = state.audio;
  if (audio.device_open) return true;
  // A failed open is remembered, so it is neither tried again nor noted twice.
  if (audio.device_failed || !audio.window_exists(state)) return false;
  if (Status opened = audio.sink->open(); !opened) {
    audio.audio_notes.push_back(fmt::format("audio output: {}", opened.error().message));
    audio.device_failed = true;
    return false;
  }
  audio.device_open = true;
  return true;
}

// The sum isn't clamped to 16 bits here: a loud source may still be brought back into range by a
// later one of opposite sign.
void add_to_mix(std::vector<int32_t>& mix, uint32_t frame, float volume, int32_t left, int32_t right) {
  mix[2 * size_t(frame)] += saturating_cast<int32_t>(volume * float(left));
  mix[2 * size_t(frame) + 1] += saturating_cast<int32_t>(volume * float(right));
}

const Format& render_format(const AudioOutputState& audio) {
  if (audio.input_format) return *audio.input_format;
  if (audio.output_format) return *audio.output_format;
  return audio.default_format;
}

// Guest memory taken once and reused by every later batch.
void allocate_render_blocks(RuntimeState& state) {
  RenderBlocks& blocks = state.audio.render_blocks;
  if (blocks.allocated) return;
  blocks.list = guest_malloc(state, RENDER_LIST_SIZE);
  blocks.data = guest_malloc(state, RENDER_DATA_SIZE);
  blocks.flags = guest_malloc(state, RENDER_FLAGS_SIZE);
  blocks.time_stamp = guest_malloc(state, TIME_STAMP_SIZE);
  blocks.allocated = true;
}

// Calls the render callback for k frames with its six arguments, the last
// two on the stack; every register it may change is given back.
void call_render_callback(RuntimeState& state, Cpu& cpu, uint32_t k) {
  const AudioOutputState& audio = state.audio;
  const RenderBlocks& blocks = audio.render_blocks;
  const GuestMemory& memory = state.core.memory;
  const uint32_t saved_sp = cpu.r[13];
  cpu.r[13] = saved_sp - RENDER_STACK_WORDS;
  memory.write_u32(cpu.r[13], k);
  memory.write_u32(cpu.r[13] + 4, blocks.list);
  const uint32_t args[] = {audio.render_ref_con, blocks.flags, blocks.time_stamp, 0};
  call_guest_keeping_sp(cpu, audio.render_callback, args);
  // The call gives back the sp it was entered with, which is the lowered one; this line undoes the
  // lowering itself.
  cpu.r[13] = saved_sp;
}

// The batch's frames, after the previous batch's last one, resampled into
// the carry: the batches read as one stream.
void resample_batch(AudioOutputState& audio, double step, size_t needed) {
  // The previous batch's last frame acts as index 0, so that interpolation can cross the seam.
  // With step 0.5 and no tail, a batch of 4 frames gives 6 outputs (positions 0 to 2.5); the next
  // batch of 4, now with a tail, gives 8.
  const std::vector<StereoFrame>& batch = audio.scratch.batch;
  const bool tail = audio.resample_tail.has_value();
  const size_t m = batch.size() + (tail ? 1 : 0);
  auto frame_at = [&](size_t i) -> StereoFrame {
    if (tail) return i == 0 ? *audio.resample_tail : batch[i - 1];
    return batch[i];
  };
  // At a very low input rate one input frame spans far more output than was asked for; the limit
  // keeps a batch from growing the carry without need.
  const size_t limit = audio.carry.size() + 2 * needed;
  double p = audio.resample_position;
  while (audio.carry.size() < limit) {
    const double whole = std::floor(p);
    const uint64_t i = saturating_cast<uint64_t>(whole);
    // Each output needs a right-hand neighbour, so the last frame alone produces nothing yet.
    if (i + 1 >= m) break;
    const float f = float(p - whole);
    const StereoFrame a = frame_at(size_t(i));
    const StereoFrame b = frame_at(size_t(i) + 1);
    const float left = float(a.left) + f * (float(b.left) - float(a.left));
    const float right = float(a.right) + f * (float(b.right) - float(a.right));
    audio.carry.push_back({saturating_cast<int16_t>(left), saturating_cast<int16_t>(right)});
    p += step;
  }
  // Index m - 1 becomes index 0 of the next batch, so the position moves back by that much. It
  // would be negative when the limit ended the loop early, hence the floor at 0.
  audio.resample_position = std::max(p - double(m == 0 ? 0 : m - 1), 0.0);
  if (m > 0) audio.resample_tail = frame_at(m - 1);
}

// One render batch; false when the guest stopped in it, whose frames are
// then dropped.
bool render_batch(RuntimeState& state, Cpu& cpu, uint32_t n) {
  // Needs a carry shorter than n, which render_unit's loop ensures; otherwise the subtraction
  // below would wrap. The format is read before the first callback, so a change the guest makes in
  // one counts from the next batch.
  AudioOutputState& audio = state.audio;
  const GuestMemory& memory = state.core.memory;
  const Format& format = render_format(audio);
  const uint32_t channels = format.channels == 0 ? 1 : std::min(format.channels, 2u);
  const uint32_t frame_bytes = 2 * channels;
  // Only an input format is resampled; otherwise frames pass one to one. fmax also turns a NaN
  // rate into 1.
  const double step =
      audio.input_format ? std::fmin(std::fmax(format.rate, 1.0), MAX_INPUT_RATE) / OUTPUT_RATE : 1.0;
  const size_t needed = n - audio.carry.size();
  const uint32_t count = saturating_cast<uint32_t>(std::ceil(double(needed) * step));
  const uint32_t buffers = !audio.input_format && audio.output_format ? 2 : 1;
  allocate_render_blocks(state);
  const RenderBlocks blocks = audio.render_blocks;

  std::vector<StereoFrame>& batch = audio.scratch.batch;
  batch.clear();
  for (uint32_t requested = 0; requested < count;) {
    // 6144 frames at step 0.5 need 3072 input frames, rendered as six chunks of 512. A full stereo
    // chunk is 512 * 4 = 2048 bytes.
    const uint32_t k = std::min(count - requested, RENDER_CHUNK_FRAMES);
    // The list, flags and time stamp are written afresh for each chunk, as the callback may have
    // changed them.
    memory.write_u32(blocks.list, buffers);
    for (uint32_t entry = 0; entry < 2; ++entry) {
      const uint32_t at = blocks.list + 4 + 12 * entry;
      memory.write_u32(at, channels);
      memory.write_u32(at + 4, k * frame_bytes);
      memory.write_u32(at + 8, blocks.data + entry * RENDER_BUFFER_1);
    }
    memory.write_u32(blocks.flags, 0);
    memory.write_f64(blocks.time_stamp, audio.sample_time);
    memory.write_u32(blocks.time_stamp + TIME_STAMP_FLAGS, SAMPLE_TIME_VALID);
    call_render_callback(state, cpu, k);
    if (stopped(cpu)) {
      batch.clear();
      return false;
    }
    for (uint32_t i = 0; i < k; ++i) {
      const uint32_t left = blocks.data + i * frame_bytes;
      // Mono samples feed both sides.
      const uint32_t right = channels == 2 ? left + 2 : left;
      batch.push_back({int16_t(memory.read_u16(left)), int16_t(memory.read_u16(right))});
    }
    audio.sample_time += k;
    requested += k;
  }
  resample_batch(audio, step, needed);
  return true;
}

void render_unit(RuntimeState& state, Cpu& cpu, uint32_t n) {
  AudioOutputState& audio = state.audio;
  while (audio.carry.size() < n) {
    const size_t before = audio.carry.size();
    // Usually takes two batches at first: at step 1 with no tail, 6144 input frames give 6143
    // outputs, and a second batch of one frame supplies the last. A batch that adds nothing ends
    // the loop, which could otherwise run forever.
    if (!render_batch(state, cpu, n) || audio.carry.size() == before) return;
  }
}

void mix_carry(AudioOutputState& audio, uint32_t n) {
  // If the carry is short, the remaining frames stay silent; if it is long, the surplus waits for
  // the next pump.
  const uint32_t t = uint32_t(std::min<size_t>(audio.carry.size(), n));
  for (uint32_t j = 0; j < t; ++j) add_to_mix(audio.scratch.mix, j, 1.0f, audio.carry[j].left, audio.carry[j].right);
  audio.carry.erase(audio.carry.begin(), audio.carry.begin() + t);
}

int32_t read_queue_sample(const GuestMemory& memory, const AudioQueueRecord& queue, uint32_t address) {
  // Unsigned 8-bit samples are centred on 128: 0 becomes -32768, 128 becomes 0 and 255 becomes
  // 32512.
  if (queue.bits == 8) return 256 * int32_t(memory.read_u8(address)) - 32768;
  const uint16_t raw = memory.read_u16(address);
  return int16_t(queue.big_endian ? uint16_t(raw << 8 | raw >> 8) : raw);
}

void mix_queue(const GuestMemory& memory, AudioQueueRecord& queue, uint32_t n, PumpScratch& scratch) {
  const double step = std::fmax(queue.rate, 1.0) / OUTPUT_RATE;
  const uint32_t frame_bytes = queue.bits * queue.channels / 8;
  const float volume = clamp_unit(queue.volume);
  const uint32_t s = queue.bits / 8;
  const uint32_t second_offset = queue.channels != 1 ? 1 : 0;
  // An empty ring leaves the rest of the mix silent. A buffer that ends exactly at frame n is
  // completed by the next pump.
  for (uint32_t j = 0; j < n && !queue.ring.empty();) {
    // No guest code runs during the mix, so the front buffer's words hold
    // while it plays.
    const uint32_t buffer = queue.ring.front();
    const uint32_t valid = memory.read_u32(buffer + BUFFER_VALID_SIZE);
    // A zero frame size counts as an empty buffer, which completes at once instead of dividing by
    // zero.
    const uint32_t frames = frame_bytes == 0 ? 0 : valid / frame_bytes;
    if (queue.position >= frames) {
      queue.ring.erase(queue.ring.begin());
      // The overshoot carries into the next buffer: position 1000.5 in a buffer of 1000 frames
      // starts the next one at 0.5.
      queue.position = frames == 0 ? 0 : std::max(queue.position - frames, 0.0);
      scratch.completions.push_back({queue.callback, queue.user_data, queue.id, buffer});
      continue;
    }
    const uint32_t data = memory.read_u32(buffer + BUFFER_DATA);
    for (; j < n && queue.position < frames; ++j) {
      // A queue that isn't playable adds no sound but still advances, so its buffers complete in
      // their usual time.
      if (queue.playable) {
        const uint32_t first = saturating_cast<uint32_t>(queue.position) * queue.channels;
        add_to_mix(scratch.mix, j, volume, read_queue_sample(memory, queue, data + first * s),
                   read_queue_sample(memory, queue, data + (first + second_offset) * s));
      }
      queue.position += step;
      queue.sample_time += step;
    }
  }
}

// The list is out of the state only while no guest code runs.
void mix_queues(RuntimeState& state, uint32_t n) {
  AudioOutputState& audio = state.audio;
  std::vector<AudioQueueRecord> queues = std::move(audio.queues);
  for (AudioQueueRecord& queue : queues) {
    if (queue.running && !queue.disposed) mix_queue(state.core.memory, queue, n, audio.scratch);
  }
  audio.queues = std::move(queues);
}

// Once the guest has stopped, no further callback runs; the buffers have
// left their queues all the same.
void deliver_completions(RuntimeState& state, Cpu& cpu) {
  std::vector<QueueCompletion>& completions = state.audio.scratch.completions;
  for (const QueueCompletion& done : completions) {
    if (stopped(cpu)) break;
    const uint32_t args[] = {done.user_data, done.queue, done.buffer};
    call_guest_keeping_sp(cpu, done.callback, args);
  }
  completions.clear();
}

// The delegate isn't called here, since the caller is walking the player list; notify_delegates
// does it once the output is queued.
void finish_player(AudioPlayerRecord& player, PumpScratch& scratch) {
  player.playing = false;
  player.position = 0;
  scratch.finished.push_back({player.player, player.delegate});
}

void mix_player(AudioPlayerRecord& player, uint32_t n, PumpScratch& scratch) {
  const uint64_t channels = std::max(player.channels, 1u);
  const uint64_t total = player.samples.size() / channels;
  const double step = double(player.rate) / OUTPUT_RATE;
  const float volume = clamp_unit(player.volume);
  // A sound without one whole frame has nothing to repeat.
  if (total == 0) {
    finish_player(player, scratch);
    return;
  }
  for (uint32_t j = 0; j < n; ++j) {
    uint64_t f = saturating_cast<uint64_t>(player.position);
    if (f >= total) {
      if (player.loops == 0) {
        finish_player(player, scratch);
        return;
      }
      // A count of 2 plays the sound three times; a negative count is never lowered and repeats
      // without end.
      if (player.loops > 0) --player.loops;
      player.position = 0;
      f = 0;
    }
    // The first and the last channel go left and right; for mono both are the same sample.
    add_to_mix(scratch.mix, j, volume, player.samples[f * channels], player.samples[f * channels + channels - 1]);
    player.position += step;
  }
}

void convert_output(AudioOutputState& audio, uint32_t n) {
  const std::vector<int32_t>& mix = audio.scratch.mix;
  std::vector<int16_t>& output = audio.scratch.output;
  output.resize(2 * size_t(n));
  for (size_t i = 0; i < output.size(); ++i) {
    const int16_t sample = int16_t(std::clamp(mix[i], -32768, 32767));
    // 32768 doesn't fit 16 bits, so the lowest sample counts as 32767.
    const int16_t magnitude = sample == -32768 ? int16_t(32767) : int16_t(sample < 0 ? -sample : sample);
    audio.peak = std::max(audio.peak, magnitude);
    output[i] = audio.muted ? 0 : sample;
  }
  audio.frames_sent += n;
  audio.sink->queue(output);
}

void notify_delegates(RuntimeState& state, Cpu& cpu) {
  std::vector<FinishedPlayer>& finished = state.audio.scratch.finished;
  if (finished.empty()) return;
  const uint32_t selector = register_selector(state, FINISHED_SELECTOR);
  for (const FinishedPlayer& done : finished) {
    if (done.delegate == 0) continue;
    if (stopped(cpu)) break;
    const uint32_t cls = state.core.memory.read_u32(done.delegate);
    // A delegate whose class lacks the method is passed over instead of being sent a message it
    // can't answer.
    if (lookup_method(state, cls, selector).kind == MethodLookup::Kind::None) continue;
    const uint32_t sp = cpu.r[13];
    send_message(state, cpu, done.delegate, FINISHED_SELECTOR, {done.player, 1});
    cpu.r[13] = sp;
  }
  finished.clear();
}

}  // namespace

void pump_audio(RuntimeState& state, Cpu& cpu) {
  if (!ensure_device(state)) return;
  AudioOutputState& audio = state.audio;
  const uint32_t queued = audio.sink->queued_bytes();
  // The limit is in bytes: at 12288 queued the pump does nothing, at 12287 it mixes.
  if (queued > TOP_UP_LIMIT) return;
  // With 12000 bytes queued at four bytes a frame, 3000 frames are waiting and n is 3144.
  const uint32_t n = TARGET_FRAMES - queued / OUTPUT_BYTES_PER_FRAME;
  audio.scratch.mix.assign(2 * size_t(n), 0);

  if (audio.unit_running && audio.render_callback != 0) {
    render_unit(state, cpu, n);
    mix_carry(audio, n);
  }
  if (!platform::environment_has("ZUK_NO_AUDIOQUEUE")) {
    mix_queues(state, n);
    // Comes after mix_queues has put the list back, so callbacks meet the queues in the state. A
    // buffer queued again here is heard from the next pump on.
    deliver_completions(state, cpu);
  }
  for (AudioPlayerRecord& player : audio.players) {
    if (player.playing) mix_player(player, n, audio.scratch);
  }
  // Reached even when the guest stopped in a callback, so what was mixed still goes out.
  convert_output(audio, n);
  notify_delegates(state, cpu);
}

}  // namespace zuk::run
