/*
 * Answers the guest's calls to process, run loop and C++ runtime functions, and joins them with
 * the heap, string, time and arithmetic groups in one table. handle_os_call looks a name up there;
 * the handlers here take their arguments from the guest registers and leave the result in r0.
 * Stopping the guest is done through the stop kind and address in the Cpu, as exit and a bad
 * memory range do. Exit notes are shared behind a lock, while the request to quit is a separate
 * flag.
 */
#include "system/os.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "core/game_calls.h"
#include "system/fs.h"
#include "system/os_impl.h"
#include "system/threads.h"

namespace zuk::run {

namespace {

// The value that stands for the current run loop; no object lives there.
constexpr uint32_t CURRENT_RUN_LOOP = 0xA0F00000;
constexpr uint32_t RUN_LOOP_TIMED_OUT = 3;
constexpr double RUN_LOOP_LONGEST_WAIT = 0.1;
constexpr uint32_t GUEST_PID = 1;
constexpr uint32_t GUEST_UID = 501;

void answer(Cpu& cpu, uint32_t value) { cpu.r[0] = value; }

// Nothing is torn down here: the note, the quit flag and the stop kind tell the rest of the
// program. The status is shown signed, so 0xFFFFFFFF reads as exit(-1). r14 holds the guest's
// return address.
void serve_exit(RuntimeState& state, Cpu& cpu) {
  append_exit_note(state, fmt::format("game called exit({})", int32_t(cpu.r[0])));
  request_quit(state);
  cpu.stop_kind = STOP_EXIT;
  cpu.stop_address = cpu.r[14];
}

void serve_getpid(RuntimeState&, Cpu& cpu) { answer(cpu, GUEST_PID); }
void serve_getuid(RuntimeState&, Cpu& cpu) { answer(cpu, GUEST_UID); }
void serve_zero(RuntimeState&, Cpu& cpu) { answer(cpu, 0); }
// CFRetain returns its argument, which is already in r0.
void serve_keep_r0(RuntimeState&, Cpu&) {}
void serve_run_loop_get_current(RuntimeState&, Cpu& cpu) { answer(cpu, CURRENT_RUN_LOOP); }

// Other guest threads run during the wait.
void serve_run_loop_run_in_mode(RuntimeState& state, Cpu& cpu) {
  // The mode takes r0, so the seconds come from the register pair that starts at r1.
  const double seconds = std::bit_cast<double>(register_pair(cpu, 1));
  // NaN and negative times wait not at all.
  const double wait = seconds > 0 ? std::min(seconds, RUN_LOOP_LONGEST_WAIT) : 0.0;
  if (wait > 0) guest_usleep(state, wait);
  answer(cpu, RUN_LOOP_TIMED_OUT);
}

// Answers 1 while the guard's first byte is 0, which tells the caller to run the initialiser and
// then release the guard. The release sets the byte, and later calls get 0.
void serve_guard_acquire(RuntimeState& state, Cpu& cpu) {
  answer(cpu, state.core.memory.read_u8(cpu.r[0]) == 0 ? 1 : 0);
}

void serve_guard_release(RuntimeState& state, Cpu& cpu) {
  state.core.memory.write_u8(cpu.r[0], 1);
  answer(cpu, 0);
}

void serve_cxa_atexit(RuntimeState& state, Cpu& cpu) {
  state.system.atexit_list.push_back({cpu.r[0], cpu.r[1]});
  answer(cpu, 0);
}

// The contexts form a list through their first word. Registering A and then B makes B the head
// with A stored in it, and unregistering B brings A back. Contexts must therefore be unregistered
// in the reverse order.
void serve_sjlj_register(RuntimeState& state, Cpu& cpu) {
  // The old head must be saved before the next line replaces it.
  state.core.memory.write_u32(cpu.r[0], state.system.sjlj_head);
  state.system.sjlj_head = cpu.r[0];
  answer(cpu, 0);
}

void serve_sjlj_unregister(RuntimeState& state, Cpu& cpu) {
  state.system.sjlj_head = state.core.memory.read_u32(cpu.r[0]);
  answer(cpu, 0);
}

void serve_pthread_once(RuntimeState& state, Cpu& cpu) {
  // The second word of the control block serves as the done flag.
  const uint32_t done = cpu.r[0] + 4;
  // Marked before the routine runs, so a call from inside it does nothing.
  if (state.core.memory.read_u32(done) == 0) {
    state.core.memory.write_u32(done, 1);
    call_guest_function(cpu, cpu.r[1], {});
  }
  answer(cpu, 0);
}

constexpr OsFunctionRow PROCESS_FUNCTIONS[] = {
    {"exit", serve_exit},
    {"getpid", serve_getpid},
    {"getuid", serve_getuid},
    {"geteuid", serve_getuid},
    {"sigaction", serve_zero},
    {"CFRetain", serve_keep_r0},
    {"CFRelease", serve_zero},
    {"CFRunLoopGetCurrent", serve_run_loop_get_current},
    {"CFRunLoopRunInMode", serve_run_loop_run_in_mode},
    {"CFRunLoopStop", serve_zero},
    {"__cxa_guard_acquire", serve_guard_acquire},
    {"__cxa_guard_release", serve_guard_release},
    {"__cxa_guard_abort", serve_zero},
    {"__cxa_atexit", serve_cxa_atexit},
    {"_Unwind_SjLj_Register", serve_sjlj_register},
    {"_Unwind_SjLj_Unregister", serve_sjlj_unregister},
    {"pthread_once", serve_pthread_once},
    // Every mutex is recursive: the attributes change nothing.
    {"pthread_mutexattr_init", serve_zero},
    {"pthread_mutexattr_settype", serve_zero},
    {"pthread_mutexattr_destroy", serve_zero},
    {"qsort", serve_qsort},
};

}  // namespace

// Made in place: the notes' lock cannot move.
OsState new_os_state() {
  return OsState{
      .exit_notes = {}, .notes_lock = {}, .start_instant = std::chrono::steady_clock::now(), .quit_requested = false};
}

SystemState new_system_state() {
  return SystemState{.heap = {},
                     .os = new_os_state(),
                     .fs = new_fs_state(),
                     .threads = new_thread_state(),
                     .atexit_list = {},
                     .sjlj_head = 0};
}

// On false the guest is already marked to stop, and the caller must not touch the range.
bool guest_range_fits(Cpu& cpu, std::string_view function, uint32_t address, uint64_t length) {
  // The sum is taken in 64 bits: 0xFFFFFFF0 plus 0x20 would wrap to 0x10 in 32 and seem to fit.
  if (uint64_t(address) + length <= GUEST_MEMORY_SIZE) return true;
  fmt::print(stderr, "{}: {} bytes at {:#x} pass the end of guest memory; the guest stops\n", function, length,
             address);
  std::fflush(stderr);
  cpu.stop_kind = STOP_BAD_GUEST_RANGE;
  cpu.stop_address = cpu.r[14];
  return false;
}

const OsFunctionTable& c_library_functions() {
  // Built at the first call and shared from then on.
  static const OsFunctionTable table{heap_functions(), string_functions(), time_functions(), PROCESS_FUNCTIONS,
                                     arithmetic_functions()};
  return table;
}

bool handle_os_call(RuntimeState& state, Cpu& cpu, std::string_view name) {
  return c_library_functions().serve(state, cpu, name);
}

void request_quit(RuntimeState& state) { state.system.os.quit_requested = true; }

bool quit_requested(const RuntimeState& state) { return state.system.os.quit_requested; }

void append_exit_note(RuntimeState& state, std::string note) {
  OsState& os = state.system.os;
  std::lock_guard lock(os.notes_lock);
  os.exit_notes.push_back(std::move(note));
}

// The caller holds the lock for as long as it keeps the result. Calling append_exit_note or
// last_exit_notes on the same thread meanwhile would deadlock, since the mutex is not recursive.
std::unique_lock<std::mutex> lock_exit_notes(const RuntimeState& state) {
  return std::unique_lock(state.system.os.notes_lock);
}

std::vector<std::string> last_exit_notes(const RuntimeState& state, size_t count) {
  const OsState& os = state.system.os;
  std::lock_guard lock(os.notes_lock);
  // With five notes and a count of 2, copying starts at index 3; a count above the number of notes
  // takes them from the start.
  const size_t first = os.exit_notes.size() > count ? os.exit_notes.size() - count : 0;
  return {os.exit_notes.begin() + ptrdiff_t(first), os.exit_notes.end()};
}

void print_exit_notes(const RuntimeState& state) {
  // Prints from a copy, so the lock is not held during output.
  for (const std::string& note : last_exit_notes(state, SIZE_MAX)) fmt::print("  {}\n", note);
}

}  // namespace zuk::run
