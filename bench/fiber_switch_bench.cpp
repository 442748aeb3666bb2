// Times one switch round trip between two fibers: bare host fibers, and two
// guest threads taking turns through sched_yield.
//
//   zuk-fiber-switch-bench [ROUND TRIPS]   (default: 1000000)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

#include "core/game.h"
#include "core/game_calls.h"
#include "core/guest_memory.h"
#include "core/options.h"
#include "core/runtime_state.h"
#include "platform/threads.h"
#include "system/threads.h"

namespace {

using namespace zuk;
using Clock = std::chrono::steady_clock;

constexpr uint32_t YIELDING_ROUTINE = 0x7000;

// Both pointers are borrowed: main's own handles hold the fibers and must outlive the last switch.
struct HostPair {
  platform::HostFiber* thread = nullptr;
  platform::HostFiber* fiber = nullptr;
};

// Never returns. Each switch in from main resumes inside switch_fiber, loops and switches straight
// back, so one pass of main's loop costs two switches.
void bounce(void* argument) noexcept {
  auto* pair = static_cast<HostPair*>(argument);
  while (true) platform::switch_fiber(*pair->fiber, *pair->thread);
}

// A routine that yields for ever, served in place of game code.
class YieldingCode final : public run::GameCode {
 public:
  bool has_code(uint32_t address) const override { return address == YIELDING_ROUTINE; }
  // The loop has no exit, so the guest thread stays available for as many trips as main asks for.
  void run(Cpu& cpu, uint32_t) const override {
    while (true) run::handle_thread_call(run::runtime_state(), cpu, "sched_yield");
  }
};

double nanoseconds_per_trip(Clock::duration elapsed, uint64_t trips) {
  return std::chrono::duration<double, std::nano>(elapsed).count() / double(trips);
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t trips = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  // strtoull also gives 0 for text that is no number, so this catches both cases, and
  // nanoseconds_per_trip never divides by zero.
  if (trips == 0) {
    fmt::print(stderr, "usage: zuk-fiber-switch-bench [ROUND TRIPS]\n");
    return 1;
  }

  auto thread = platform::HostFiber::of_calling_thread();
  // The fiber needs the address of the pair before its own handle exists, so that field stays null
  // until create returns. It must be filled before the first switch, because bounce dereferences
  // it at once.
  HostPair pair{thread.get(), nullptr};
  auto fiber = platform::HostFiber::create(platform::FIBER_STACK_RESERVED, bounce, &pair);
  if (!fiber) {
    fmt::print(stderr, "no fiber: {}\n", fiber.error().message);
    return 1;
  }
  pair.fiber = fiber->get();
  auto start = Clock::now();
  for (uint64_t i = 0; i < trips; ++i) platform::switch_fiber(*thread, **fiber);
  const double host = nanoseconds_per_trip(Clock::now() - start, trips);

  auto memory = run::reserve_guest_memory();
  if (!memory) {
    fmt::print(stderr, "no guest memory: {}\n", memory.error().message);
    return 1;
  }
  // Publishing comes before any guest code runs, because YieldingCode::run fetches the state
  // through runtime_state().
  run::publish_runtime_state(run::new_runtime_state(*memory, run::RunOptions{}));
  run::RuntimeState& state = run::runtime_state();
  const YieldingCode code;
  run::install_game_code(&code);
  if (run::create_guest_thread(state, YIELDING_ROUTINE, 0) != 2) return 1;
  start = Clock::now();
  // Control leaves main here and comes back when the guest routine calls sched_yield, so each pass
  // is again a full round trip.
  for (uint64_t i = 0; i < trips; ++i) run::yield_to_next_fiber(state);
  const double guest = nanoseconds_per_trip(Clock::now() - start, trips);

  fmt::print("switch round trip over {} trips: host fibers {:.1f} ns, guest threads (sched_yield) {:.1f} ns\n", trips,
             host, guest);
  return 0;
}
