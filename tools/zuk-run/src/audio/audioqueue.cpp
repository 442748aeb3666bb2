/*
 * Keeps the guest's AudioQueues as records in the audio state. The calls create a record, append
 * guest buffer addresses to its ring, switch it between running and paused, and empty it again;
 * playing the ring is left to the pump. A call looks its record up by id each time, and an unknown
 * or disposed id changes no queue, yet the call still answers 0. Stop and reset run guest code in
 * the middle of the call, so record pointers must not outlive that point.
 */
#include <algorithm>
#include <bit>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "audio/audio.h"
#include "audio/audio_impl.h"
#include "common/text.h"
#include "core/game_calls.h"
#include "core/os_function_table.h"
#include "core/runtime_state.h"
#include "core/settings.h"
#include "gfx/gfx.h"
#include "objc/host_call.h"
#include "system/os_heap.h"

namespace zuk::run {

namespace {

constexpr uint32_t FIRST_QUEUE_ID = 0xA0E00010;
constexpr uint32_t QUEUE_ID_STEP = 16;
// Size of the guest's buffer header. This code uses its first three words: capacity at 0, data
// address at 4 and valid byte count at 8.
constexpr uint32_t QUEUE_BUFFER_SIZE = 28;
constexpr uint32_t BUFFER_DATA = 4;
constexpr uint32_t BUFFER_VALID_SIZE = 8;
constexpr uint32_t PARAMETER_VOLUME = 1;
constexpr uint32_t PROPERTY_IS_RUNNING = 0x6171726E;
constexpr uint32_t PROPERTY_ZEROED_MAX = 64;
constexpr uint32_t TIME_STAMP_FLAGS = 56;
constexpr uint32_t SAMPLE_TIME_VALID = 1;
constexpr uint32_t FLAG_FLOAT = 1;
constexpr uint32_t FLAG_BIG_ENDIAN = 2;
constexpr uint32_t LOG_BYTES_MAX = 65536;
constexpr uint32_t LOUD_PEAK = 300;

// Per queue id, whether its last logged buffer was loud.
struct QueueLoudness {
  std::mutex lock;
  std::vector<std::pair<uint32_t, bool>> queues;
};

QueueLoudness& queue_loudness() {
  // One table for the whole process rather than part of the runtime state, which is why it carries
  // its own lock.
  static QueueLoudness loudness;
  return loudness;
}

const GuestMemory& memory_of(const RuntimeState& state) { return state.core.memory; }

// The four characters in big-endian order, as the debug form of a text.
std::string four_char_code(uint32_t code) {
  // Taken from the top byte down, so 0x6C70636D reads as lpcm.
  const char bytes[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
  return debug_quoted(utf8_lossy(std::string_view(bytes, 4)));
}

void answer_zero(Cpu& cpu) { cpu.r[0] = 0; }

void serve_nothing(RuntimeState&, Cpu& cpu) { answer_zero(cpu); }

void serve_new_output(RuntimeState& state, Cpu& cpu) {
  const GuestMemory& memory = memory_of(state);
  AudioOutputState& audio = state.audio;
  const uint32_t description = cpu.r[0];
  const double rate = memory.read_f64(description);
  const uint32_t format_id = memory.read_u32(description + 8);
  const uint32_t flags = memory.read_u32(description + 12);
  const uint32_t channels = memory.read_u32(description + 28);
  const uint32_t bits = memory.read_u32(description + 32);

  // The first queue is 0xA0E00010, the next 0xA0E00020. Disposing doesn't lower the counter, so an
  // old id is not handed to the next queue.
  const uint32_t id = FIRST_QUEUE_ID + audio.next_queue_id;
  audio.next_queue_id += QUEUE_ID_STEP;
  // Only integer linear PCM of 8 or 16 bits can be played. Other queues still get a record and an
  // id, so the guest's later calls on them work as usual.
  const bool playable = format_id == FOURCC_LPCM && (flags & FLAG_FLOAT) == 0 && (bits == 16 || bits == 8);
  audio.queue_notes.push_back(fmt::format("AudioQueue {:#x}: {} Hz, {} ch, {} bits, format {}, flags {:#x}{}", id,
                                          float_display(rate), channels, bits, four_char_code(format_id), flags,
                                          playable ? "" : " (not played)"));
  AudioQueueRecord record;
  record.rate = rate;
  record.id = id;
  // Keeps the record's range of 1 or 2: 0 becomes 1, and 6 becomes 2.
  record.channels = channels == 0 ? 1 : std::min(channels, 2u);
  record.bits = bits;
  record.callback = cpu.r[1];
  record.user_data = cpu.r[2];
  record.playable = playable;
  record.big_endian = (flags & FLAG_BIG_ENDIAN) != 0;
  audio.queues.push_back(std::move(record));

  // The seventh argument, on the stack: where the guest wants the new id.
  const uint32_t out = argument_slot(cpu, 6);
  if (out != 0) memory.write_u32(out, id);
  answer_zero(cpu);
}

// Makes two guest blocks, the header and its sample data. The queue in r0 isn't consulted: a
// buffer becomes tied to a queue only when it is enqueued. The data block has at least 4 bytes, so
// a size of 0 still gets storage.
void serve_allocate_buffer(RuntimeState& state, Cpu& cpu) {
  const uint32_t size = cpu.r[1];
  const uint32_t out = cpu.r[2];
  const uint32_t buffer = guest_malloc(state, QUEUE_BUFFER_SIZE);
  const uint32_t data = guest_malloc(state, std::max(size, 4u));
  const GuestMemory& memory = memory_of(state);
  memory.write_u32(buffer, size);
  memory.write_u32(buffer + BUFFER_DATA, data);
  if (out != 0) memory.write_u32(out, buffer);
  answer_zero(cpu);
}

void serve_enqueue_buffer(RuntimeState& state, Cpu& cpu) {
  // Logging looks only at guest memory and the id, so it also covers queues that have no record.
  log_audio_queue_buffer(state, cpu.r[0], cpu.r[1]);
  if (AudioQueueRecord* queue = find_queue(state.audio, cpu.r[0])) queue->ring.push_back(cpu.r[1]);
  answer_zero(cpu);
}

void serve_free_buffer(RuntimeState& state, Cpu& cpu) {
  if (AudioQueueRecord* queue = find_queue(state.audio, cpu.r[0])) remove_queued_buffer(*queue, cpu.r[1]);
  answer_zero(cpu);
}

void set_running(RuntimeState& state, Cpu& cpu, bool running) {
  // The ring and the position are left alone, so a start after a pause goes on inside the same
  // buffer.
  if (AudioQueueRecord* queue = find_queue(state.audio, cpu.r[0])) queue->running = running;
  answer_zero(cpu);
}

void serve_start(RuntimeState& state, Cpu& cpu) { set_running(state, cpu, true); }
void serve_pause(RuntimeState& state, Cpu& cpu) { set_running(state, cpu, false); }

// Hands every queued buffer back, emptied, inside the caller's call. The
// callbacks may enqueue again or make queues, so nothing of the record is
// held across them.
void drain_with_hand_back(RuntimeState& state, Cpu& cpu, bool stop) {
  // Read before any callback runs, because guest calls reuse r0 for their own arguments and
  // results.
  const uint32_t id = cpu.r[0];
  AudioQueueRecord* queue = find_queue(state.audio, id);
  if (!queue) return;
  if (stop) queue->running = false;
  // The loop walks this copy: a callback that enqueues appends to the record's ring, and those new
  // buffers must stay queued instead of being handed back in the same call.
  const std::vector<uint32_t> taken = queue->ring;
  queue->ring.clear();
  // The position belongs to the front buffer just removed; kept, it would make the next one start
  // part way in.
  queue->position = 0;
  const uint32_t callback = queue->callback;
  const uint32_t user_data = queue->user_data;
  const GuestMemory& memory = memory_of(state);
  for (uint32_t buffer : taken) {
    // Emptied before the callback, so the guest sees 0 valid bytes and can refill the buffer
    // there.
    memory.write_u32(buffer + BUFFER_VALID_SIZE, 0);
    // A stop does not end the series: every buffer is handed back.
    const uint32_t args[] = {user_data, id, buffer};
    call_guest_keeping_sp(cpu, callback, args);
  }
}

void serve_stop(RuntimeState& state, Cpu& cpu) {
  drain_with_hand_back(state, cpu, true);
  // Must follow the drain, since the callbacks leave their own values in r0.
  answer_zero(cpu);
}

void serve_reset(RuntimeState& state, Cpu& cpu) {
  drain_with_hand_back(state, cpu, false);
  answer_zero(cpu);
}

// Unlike stop, this drops the queued buffers without calling the guest. The record itself remains,
// but find_queue skips it from now on.
void serve_dispose(RuntimeState& state, Cpu& cpu) {
  if (AudioQueueRecord* queue = find_queue(state.audio, cpu.r[0])) {
    queue->running = false;
    queue->ring.clear();
    queue->position = 0;
    queue->disposed = true;
  }
  answer_zero(cpu);
}

void serve_set_parameter(RuntimeState& state, Cpu& cpu) {
  AudioQueueRecord* queue = find_queue(state.audio, cpu.r[0]);
  // The float arrives as raw bits in an integer register: 0x3F800000 is 1.0. A numeric conversion
  // would give a huge volume.
  if (queue && cpu.r[1] == PARAMETER_VOLUME) queue->volume = std::bit_cast<float>(cpu.r[2]);
  answer_zero(cpu);
}

void serve_get_parameter(RuntimeState& state, Cpu& cpu) {
  const AudioQueueRecord* queue = find_queue(state.audio, cpu.r[0]);
  if (cpu.r[2] != 0) memory_of(state).write_f32(cpu.r[2], queue ? queue->volume : 1.0f);
  answer_zero(cpu);
}

void serve_get_property(RuntimeState& state, Cpu& cpu) {
  const GuestMemory& memory = memory_of(state);
  const AudioQueueRecord* queue = find_queue(state.audio, cpu.r[0]);
  const uint32_t data = cpu.r[2];
  const uint32_t size_address = cpu.r[3];
  if (cpu.r[1] == PROPERTY_IS_RUNNING) {
    if (data != 0) memory.write_u32(data, queue && queue->running ? 1 : 0);
  } else if (data != 0 && size_address != 0) {
    // Other properties read as zero bytes, at most 64: a size word of 100 clears 64.
    const uint32_t count = std::min(memory.read_u32(size_address), PROPERTY_ZEROED_MAX);
    for (uint32_t i = 0; i < count; ++i) memory.write_u8(data + i, 0);
  }
  answer_zero(cpu);
}

void serve_get_current_time(RuntimeState& state, Cpu& cpu) {
  const GuestMemory& memory = memory_of(state);
  const AudioQueueRecord* queue = find_queue(state.audio, cpu.r[0]);
  if (const uint32_t stamp = cpu.r[2]; stamp != 0) {
    memory.write_f64(stamp, queue ? queue->sample_time : 0.0);
    // Tells the guest that the sample time is the one field of the stamp it may use; the others
    // are not written.
    memory.write_u32(stamp + TIME_STAMP_FLAGS, SAMPLE_TIME_VALID);
  }
  if (cpu.r[3] != 0) memory.write_u8(cpu.r[3], 0);
  answer_zero(cpu);
}

constexpr OsFunctionRow AUDIO_QUEUE_FUNCTIONS[] = {
    {"AudioQueueNewOutput", serve_new_output},
    {"AudioQueueAllocateBuffer", serve_allocate_buffer},
    {"AudioQueueEnqueueBuffer", serve_enqueue_buffer},
    {"AudioQueueFreeBuffer", serve_free_buffer},
    {"AudioQueueStart", serve_start},
    {"AudioQueuePause", serve_pause},
    {"AudioQueuePrime", serve_nothing},
    {"AudioQueueFlush", serve_nothing},
    {"AudioQueueStop", serve_stop},
    {"AudioQueueReset", serve_reset},
    {"AudioQueueDispose", serve_dispose},
    {"AudioQueueSetParameter", serve_set_parameter},
    {"AudioQueueGetParameter", serve_get_parameter},
    {"AudioQueueSetProperty", serve_nothing},
    {"AudioQueueGetProperty", serve_get_property},
    {"AudioQueueGetCurrentTime", serve_get_current_time},
    {"AudioQueueAddPropertyListener", serve_nothing},
    {"AudioQueueRemovePropertyListener", serve_nothing},
};

}  // namespace

// The pointer is into the vector of queues, so it goes stale when a new queue is added, which a
// guest callback may do.
AudioQueueRecord* find_queue(AudioOutputState& audio, uint32_t id) {
  for (AudioQueueRecord& queue : audio.queues) {
    if (queue.id == id && !queue.disposed) return &queue;
  }
  return nullptr;
}

// Restores the stack pointer (r13) whatever the callee did with it, so a series of callbacks can't
// drift the caller's stack.
void call_guest_keeping_sp(Cpu& cpu, uint32_t address, std::span<const uint32_t> args) {
  const uint32_t sp = cpu.r[13];
  call_guest_function(cpu, address, args);
  cpu.r[13] = sp;
}

// Erases every occurrence: a ring of A, B, A without A leaves B.
void remove_queued_buffer(AudioQueueRecord& record, uint32_t buffer) { std::erase(record.ring, buffer); }

void log_audio_queue_buffer(RuntimeState& state, uint32_t queue, uint32_t buffer) {
  if (!audio_log_setting()) return;
  const GuestMemory& memory = memory_of(state);
  const uint32_t data = memory.read_u32(buffer + BUFFER_DATA);
  // Caps the scan at 32768 samples; an odd last byte is dropped, so 5 valid bytes give 2 samples.
  const uint32_t samples = std::min(memory.read_u32(buffer + BUFFER_VALID_SIZE), LOG_BYTES_MAX) / 2;
  uint32_t peak = 0;
  for (uint32_t i = 0; i < samples; ++i) {
    // Widened to 32 bits before negation, so -32768 gives 32768 instead of overflowing.
    const int32_t sample = int16_t(memory.read_u16(data + 2 * i));
    peak = std::max(peak, uint32_t(sample < 0 ? -sample : sample));
  }
  const bool loud = peak > LOUD_PEAK;
  bool changed = false;
  {
    QueueLoudness& loudness = queue_loudness();
    std::lock_guard<std::mutex> hold(loudness.lock);
    auto known = std::find_if(loudness.queues.begin(), loudness.queues.end(),
                              [&](const auto& entry) { return entry.first == queue; });
    // A queue seen for the first time counts as quiet before: a first peak of 300 prints nothing,
    // 301 prints sound. After that only a change between the two prints.
    changed = known == loudness.queues.end() ? loud : known->second != loud;
    std::erase_if(loudness.queues, [&](const auto& entry) { return entry.first == queue; });
    loudness.queues.emplace_back(queue, loud);
  }
  if (changed) {
    fmt::print("audio: queue {:#x} {} (peak {}), frame {}\n", queue, loud ? "sound" : "quiet", peak,
               current_frame(state));
  }
}

const OsFunctionTable& audio_queue_functions() {
  static const OsFunctionTable table({AUDIO_QUEUE_FUNCTIONS});
  return table;
}

bool handle_audio_queue_call(RuntimeState& state, Cpu& cpu, std::string_view name) {
  return audio_queue_functions().serve(state, cpu, name);
}

}  // namespace zuk::run
