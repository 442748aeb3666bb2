#pragma once

// Guest threads as fibers on the game thread: what the runtime core needs so
// far.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Cpu;

namespace zuk::run {

struct RuntimeState;

// TODO: holds only the main thread's index until guest threads exist.
struct ThreadState {
  uint32_t current = 0;
};

// The thread family: threads, attributes, keys, mutexes, conditions,
// semaphores, setjmp/longjmp, sched_yield and usleep.
// TODO: serves no name until guest threads exist.
bool handle_thread_call(RuntimeState& state, Cpu& cpu, std::string_view name);

// One line per guest thread, in thread order, for the exit report.
std::vector<std::string> thread_status_lines(const RuntimeState& state);

}  // namespace zuk::run
