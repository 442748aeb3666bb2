// Times one audio pump that fills the whole device queue (6144 frames):
// with 0, 4 and 16 AudioQueues and as many AVAudioPlayers, and with the
// AudioUnit rendering at step 1.0 and 0.5. Guest callbacks are host
// functions served in place of compiled code: the queues' callbacks
// enqueue their buffer again, the render callback writes a ramp. Counts
// the heap allocations of the timed pumps, which should be none.
//
//   zuk-audio-pump-bench [PUMPS]   (default: 2000)

#include <chrono>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "audio/audio.h"
#include "audio/audio_sink.h"
#include "core/game.h"
#include "core/game_calls.h"
#include "core/guest_memory.h"
#include "core/options.h"
#include "core/runtime_state.h"
#include "heap_count.h"
#include "system/os_heap.h"

namespace {

using namespace zuk;
using Clock = std::chrono::steady_clock;

constexpr uint32_t OUTPUT_CALLBACK = 0x31000;
constexpr uint32_t RENDER_CALLBACK = 0x32000;
constexpr uint32_t BUFFER_FRAMES = 4096;
constexpr uint32_t STACK_TOP = 0x22F10000;

// A device that always wants a full top-up and drops what it gets.
class DropSink final : public run::AudioSink {
 public:
  Status open() override { return {}; }
  uint32_t queued_bytes() override { return 0; }
  void queue(std::span<const int16_t> samples) override { dropped_ += samples.size(); }

 private:
  uint64_t dropped_ = 0;
};

class BenchCode final : public run::GameCode {
 public:
  explicit BenchCode(run::RuntimeState& state) : state_(state) {}
  bool has_code(uint32_t address) const override { return address == OUTPUT_CALLBACK || address == RENDER_CALLBACK; }
  void run(Cpu& cpu, uint32_t address) const override {
    const run::GuestMemory& memory = state_.core.memory;
    if (address == OUTPUT_CALLBACK) {
      // AudioQueueEnqueueBuffer(queue, buffer) with the full buffer again.
      memory.write_u32(cpu.r[2] + 8, BUFFER_FRAMES * 4);
      cpu.r[0] = cpu.r[1];
      cpu.r[1] = cpu.r[2];
      run::handle_audio_queue_call(state_, cpu, "AudioQueueEnqueueBuffer");
      return;
    }
    const uint32_t frames = memory.read_u32(cpu.r[13]);
    const uint32_t list = memory.read_u32(cpu.r[13] + 4);
    const uint32_t data = memory.read_u32(list + 12);
    for (uint32_t i = 0; i < frames; ++i) {
      memory.write_u16(data + 4 * i, uint16_t(i * 7));
      memory.write_u16(data + 4 * i + 2, uint16_t(i * 5));
    }
  }

 private:
  run::RuntimeState& state_;
};

uint32_t call(run::RuntimeState& state, Cpu& cpu, const char* name, std::initializer_list<uint32_t> args) {
  uint32_t k = 0;
  for (uint32_t value : args) {
    if (k < 4) {
      cpu.r[k] = value;
    } else {
      state.core.memory.write_u32(cpu.r[13] + 4 * (k - 4), value);
    }
    ++k;
  }
  if (!run::handle_audio_queue_call(state, cpu, name) && !run::handle_audio_unit_call(state, cpu, name)) {
    fmt::print(stderr, "{} is not served\n", name);
    std::abort();
  }
  return cpu.r[0];
}

uint32_t description(run::RuntimeState& state, double rate) {
  const uint32_t at = run::guest_malloc(state, 40);
  const run::GuestMemory& memory = state.core.memory;
  memory.write_f64(at, rate);
  const uint32_t words[] = {run::FOURCC_LPCM, 12, 4, 1, 4, 2, 16, 0};
  for (uint32_t i = 0; i < 8; ++i) memory.write_u32(at + 8 + 4 * i, words[i]);
  return at;
}

// `sources` queues of three full buffers each and `sources` looping
// players; the unit renders at the step when it is given.
void set_up(run::RuntimeState& state, Cpu& cpu, uint32_t sources, std::optional<double> unit_step) {
  const run::GuestMemory& memory = state.core.memory;
  const uint32_t out = run::guest_malloc(state, 4);
  for (uint32_t q = 0; q < sources; ++q) {
    call(state, cpu, "AudioQueueNewOutput", {description(state, 44100), OUTPUT_CALLBACK, q, 0, 0, 0, out});
    const uint32_t queue = memory.read_u32(out);
    for (int b = 0; b < 3; ++b) {
      call(state, cpu, "AudioQueueAllocateBuffer", {queue, BUFFER_FRAMES * 4, out});
      const uint32_t buffer = memory.read_u32(out);
      memory.write_u32(buffer + 8, BUFFER_FRAMES * 4);
      call(state, cpu, "AudioQueueEnqueueBuffer", {queue, buffer});
    }
    call(state, cpu, "AudioQueueStart", {queue});
    run::AudioPlayerRecord player;
    player.samples.assign(2 * 10000, 1000);
    player.player = 0x7000 + 16 * q;
    player.rate = 22050;
    player.channels = 2;
    player.loops = -1;
    player.playing = true;
    state.audio.players.push_back(std::move(player));
  }
  if (unit_step) {
    const uint32_t callback = run::guest_malloc(state, 8);
    memory.write_u32(callback, RENDER_CALLBACK);
    call(state, cpu, "AudioUnitSetProperty", {0, 23, 0, 0, callback, 8});
    if (*unit_step != 1.0) {
      call(state, cpu, "AudioUnitSetProperty", {0, 8, 1, 0, description(state, 44100 * *unit_step), 40});
    }
    call(state, cpu, "AudioOutputUnitStart", {});
  }
}

void bench(const std::string& label, uint32_t sources, std::optional<double> unit_step, uint64_t pumps) {
  auto memory = run::reserve_guest_memory();
  if (!memory) {
    fmt::print(stderr, "{}\n", memory.error().message);
    std::exit(1);
  }
  auto state = run::new_runtime_state(*memory, run::RunOptions{});
  state->audio.sink = std::make_unique<DropSink>();
  state->audio.window_exists = [](const run::RuntimeState&) { return true; };
  BenchCode code(*state);
  run::install_game_code(&code);
  Cpu cpu = run::fresh_cpu(*memory, 0, {0, 0, 0, 0});
  cpu.r[13] = STACK_TOP;
  set_up(*state, cpu, sources, unit_step);
  // The first pumps open the device and size every buffer.
  for (int i = 0; i < 4; ++i) run::pump_audio(*state, cpu);

  const uint64_t before = heap_allocations();
  const auto start = Clock::now();
  for (uint64_t i = 0; i < pumps; ++i) run::pump_audio(*state, cpu);
  const auto elapsed = Clock::now() - start;
  const uint64_t allocated = heap_allocations() - before;
  run::install_game_code(nullptr);
  const double us = std::chrono::duration<double, std::micro>(elapsed).count() / double(pumps);
  fmt::print("{:<34} {:>8.1f} us per pump, {:.2f} allocations per pump\n", label, us,
             double(allocated) / double(pumps));
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t pumps = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2000;
  if (pumps == 0) {
    fmt::print(stderr, "usage: zuk-audio-pump-bench [PUMPS]\n");
    return 1;
  }
  bench("no sources", 0, std::nullopt, pumps);
  bench("4 queues and 4 players", 4, std::nullopt, pumps);
  bench("16 queues and 16 players", 16, std::nullopt, pumps);
  bench("AudioUnit at step 1.0", 0, 1.0, pumps);
  bench("AudioUnit at step 0.5", 0, 0.5, pumps);
  return 0;
}
