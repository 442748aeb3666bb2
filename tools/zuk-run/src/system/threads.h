#pragma once

// Guest threads as fibers on the game thread: what the runtime core needs so
// far.

#include <string>
#include <string_view>
#include <vector>

#include "system/system_state.h"

struct Cpu;

namespace zuk::run {

struct RuntimeState;
class OsFunctionTable;

ThreadState new_thread_state();

// The thread family: threads, attributes, keys, mutexes, conditions,
// semaphores, setjmp/longjmp, sched_yield and usleep.
// TODO: serves no name until guest threads exist.
bool handle_thread_call(RuntimeState& state, Cpu& cpu, std::string_view name);
const OsFunctionTable& thread_functions();

// One line per guest thread, in thread order, for the exit report.
std::vector<std::string> thread_status_lines(const RuntimeState& state);

// The exit report's thread lines.
void print_thread_report(const RuntimeState& state);

}  // namespace zuk::run
