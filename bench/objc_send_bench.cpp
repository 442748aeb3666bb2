// Times one cached message send: to a game IMP (a host function served in
// place of compiled code, as a test does) and to a host method. Counts the
// heap allocations of the timed sends, which must be none.
//
//   zuk-objc-send-bench [SENDS]   (default: 10000000)

#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "core/game.h"
#include "core/game_calls.h"
#include "core/guest_memory.h"
#include "core/options.h"
#include "core/runtime_state.h"
#include "objc/objc.h"
#include "objc/objc_send.h"
#include "heap_count.h"
#include "system/os_heap.h"

namespace {

using namespace zuk;
using Clock = std::chrono::steady_clock;

constexpr uint32_t GAME_IMP = 0x7001;

class CountingCode final : public run::GameCode {
 public:
  bool has_code(uint32_t address) const override { return address == GAME_IMP; }
  void run(Cpu& cpu, uint32_t) const override { cpu.r[0] += 1; }
};

// A game class under NSObject with one method at GAME_IMP, made by hand.
uint32_t game_class(run::RuntimeState& state) {
  const run::GuestMemory& memory = state.core.memory;
  const uint32_t root = run::class_for_name(state, "NSObject");
  const uint32_t cls = 0x20000000, meta = cls + 0x20, ro = cls + 0x40, meta_ro = cls + 0x70, list = cls + 0xA0;
  memory.write_u32(cls, meta);
  memory.write_u32(cls + 4, root);
  memory.write_u32(cls + 16, ro);
  memory.write_u32(meta, memory.read_u32(root));
  memory.write_u32(meta + 4, memory.read_u32(root));
  memory.write_u32(meta + 16, meta_ro);
  memory.write_u32(ro + 8, 8);
  memory.write_u32(meta_ro, 1);
  memory.write_u32(list, 12);
  memory.write_u32(list + 4, 1);
  memory.write_u32(list + 8, run::register_selector(state, "tick"));
  memory.write_u32(list + 16, GAME_IMP);
  run::add_game_methods(state, cls, list);
  return cls;
}

double time_sends(run::RuntimeState& state, Cpu& cpu, uint32_t receiver, uint32_t selector, uint64_t sends,
                  uint64_t& allocated) {
  const uint64_t before = heap_allocations();
  const auto start = Clock::now();
  for (uint64_t i = 0; i < sends; ++i) {
    cpu.r[0] = receiver;
    cpu.r[1] = selector;
    run::objc_send(state, cpu, run::SendKind::Plain);
  }
  const auto elapsed = Clock::now() - start;
  allocated = heap_allocations() - before;
  return std::chrono::duration<double, std::nano>(elapsed).count() / double(sends);
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t sends = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000000;
  if (sends == 0) {
    fmt::print(stderr, "usage: zuk-objc-send-bench [SENDS]\n");
    return 1;
  }
  auto memory = run::reserve_guest_memory();
  if (!memory) {
    fmt::print(stderr, "{}\n", memory.error().message);
    return 1;
  }
  auto state = run::new_runtime_state(*memory, run::RunOptions{});
  CountingCode code;
  run::install_game_code(&code);
  const uint32_t cls = game_class(*state);
  const uint32_t object = run::guest_malloc(*state, 8);
  memory->write_u32(object, cls);
  Cpu cpu = run::fresh_cpu(*memory, 0, {0, 0, 0, 0});

  const uint32_t tick = run::register_selector(*state, "tick");
  const uint32_t hash = run::register_selector(*state, "hash");
  // The first send of each fills the cache and runs +initialize.
  uint64_t allocated = 0;
  time_sends(*state, cpu, object, tick, 1, allocated);
  time_sends(*state, cpu, object, hash, 1, allocated);

  const double game_ns = time_sends(*state, cpu, object, tick, sends, allocated);
  fmt::print("cached send to a game IMP:   {:.1f} ns ({} allocations in {} sends)\n", game_ns, allocated, sends);
  const double host_ns = time_sends(*state, cpu, object, hash, sends, allocated);
  fmt::print("cached send to a host method: {:.1f} ns ({} allocations in {} sends)\n", host_ns, allocated, sends);
  run::install_game_code(nullptr);
  return 0;
}
