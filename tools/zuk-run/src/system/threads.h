#pragma once

// Guest threads as fibers on the game thread, and the thread family that
// serves their calls.
//
// Every guest thread runs on a fiber of the one game thread, so guest code
// never runs in parallel and no host lock guards guest state. Control passes
// between fibers only inside the functions below and the thread family's
// waits; each thread sees itself as current whenever it runs. A wait that
// no other thread could ever end says so on standard error and gives up.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "system/os.h"
#include "system/system_state.h"

struct Cpu;

namespace zuk::run {

struct RuntimeState;
class OsFunctionTable;

// The main thread alone, running.
ThreadState new_thread_state();

// The new thread's number, or 0 when it could not be made; it first runs
// when a switch reaches it. A thread that was joined, or finished detached,
// gives its number and stack to a later one, lowest first, so at most 240
// threads live at a time however many a run makes.
uint32_t create_guest_thread(RuntimeState& state, uint32_t routine, uint32_t argument);

// Ends the calling thread with the value; on the main thread ends the
// process with code 0 and no exit report.
[[noreturn]] void exit_guest_thread(RuntimeState& state, uint32_t exit_value);

// Waits until the thread has finished and gives its exit value; 0 at once
// for the caller's own number or one that names no thread.
uint32_t join_guest_thread(RuntimeState& state, uint32_t number);

// Lets the next runnable thread in turn run; returns when this one's turn
// comes again.
void yield_to_next_fiber(RuntimeState& state);

// One round of a blocking wait; the caller has made sure another thread can
// run.
void wait_turn(RuntimeState& state);

// Waits the seconds on the monotonic clock while other threads run.
void guest_usleep(RuntimeState& state, double seconds);

// Whether a guest thread other than the main one has not finished.
bool other_thread_unfinished(const RuntimeState& state);

// Seconds on the monotonic clock that every wait reads.
double thread_clock_now(const RuntimeState& state);

// The monotonic deadline of a timed wait until the guest time `until`. The
// game takes that time from its own clock, so it is measured against the
// guest's clock now, never before `now`.
double timed_wait_deadline(double now, GuestTime until, GuestTime guest_now);

// The thread family: threads, attributes, keys, mutexes, conditions,
// semaphores, setjmp/longjmp, sched_yield and usleep.
bool handle_thread_call(RuntimeState& state, Cpu& cpu, std::string_view name);
const OsFunctionTable& thread_functions();

// One line per guest thread, in thread order, for the exit report.
std::vector<std::string> thread_status_lines(const RuntimeState& state);

// The exit report's thread lines.
void print_thread_report(const RuntimeState& state);

}  // namespace zuk::run
