/*
 * Runs the guest's threads as fibers that take turns and serves their pthread, semaphore and sleep
 * calls. Control passes between them only in yield_to_next_fiber, so code that does not yield
 * cannot be interrupted by another guest thread, and the tables in ThreadState are used here
 * without locks. A blocking call polls: it tests its condition, gives its turn away through
 * wait_turn and tests again. `current` names the running thread and must be right before a fiber
 * starts, because handlers find their caller through it. A finished thread keeps its slot until it
 * is joined or detached, and create_guest_thread may then reuse the slot.
 */
#include "system/threads.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "core/game.h"
#include "core/game_calls.h"
#include "core/os_function_table.h"
#include "core/runtime_state.h"
#include "platform/crash.h"
#include "system/os.h"

namespace zuk::run {

namespace {

// Thread index i starts its 1 MiB of guest stack 16 bytes below the i-th
// 1 MiB boundary above the main thread's stack.
constexpr uint32_t THREAD_STACK_BASE = 0xF0FFFFF0;
constexpr uint32_t THREAD_STACK_SPAN = 0x100000;
// The next index's stack would cover the OS-function stubs, and the ones
// after it wrap onto the game image.
constexpr uint32_t LAST_THREAD_INDEX = (OS_FUNCTION_STUB_BASE - THREAD_STACK_BASE) / THREAD_STACK_SPAN;
// Pins the stack layout to the stub address, so moving either fails the build. Index 239 starts
// its stack at 0xFFEFFFF0; with the main thread that makes 240 threads at a time.
static_assert(LAST_THREAD_INDEX == 239);

constexpr double SWITCH_PAUSE = 0.0005;
// A lone waiter sleeps in slices of at most this many seconds and reads the clock again after
// each.
constexpr double LONGEST_LONE_SLEEP = 0.05;

// The phone's answers.
constexpr uint32_t GUEST_EAGAIN = 11;
constexpr uint32_t GUEST_EBUSY = 16;
constexpr uint32_t GUEST_EINVAL = 22;
// These are the guest's numbers and must not be replaced by the host's macros: ETIMEDOUT is 60
// here but 110 on Linux.
constexpr uint32_t GUEST_ETIMEDOUT = 60;
constexpr uint32_t KERN_ABORTED = 49;
constexpr uint32_t JOINABLE = 1;
constexpr uint32_t DETACHED = 2;
constexpr uint32_t NORMAL_MUTEX = 0;
constexpr uint32_t SCHED_POLICY = 1;
constexpr uint32_t SCHED_PRIORITY = 31;

ThreadState& threads_of(RuntimeState& state) { return state.system.threads; }

// The reference points into a vector that create_guest_thread can grow, so do not keep it across a
// yield or a creation.
GuestThread& calling_thread(RuntimeState& state) {
  ThreadState& threads = threads_of(state);
  return threads.threads[threads.current];
}

void host_sleep(RuntimeState& state, double seconds) {
  if (const auto& sleep = threads_of(state).clock.sleep) {
    sleep(seconds);
    return;
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Whether some thread other than the caller could run (the main thread
// always counts).
bool another_thread_can_run(const ThreadState& threads) {
  // Only finished threads are left out. One that is itself blocked in a wait still counts, since
  // its turn lets it test its condition again.
  for (size_t i = 0; i < threads.threads.size(); ++i) {
    if (i != threads.current && !threads.threads[i].finished) return true;
  }
  return false;
}

void say_waits_forever(const ThreadState& threads) {
  fmt::print(stderr, "thread {} waits forever (no other thread)\n", threads.current + 1);
  std::fflush(stderr);
}

// Marks the calling thread finished, unless it already is, and leaves its
// fiber for good.
[[noreturn]] void finish_calling_thread(RuntimeState& state, uint32_t exit_value) {
  GuestThread& thread = calling_thread(state);
  if (!thread.finished) {
    thread.finished = true;
    thread.exit_value = exit_value;
  }
  // Its fiber goes when a new thread takes the slot, never while it runs.
  if (thread.detached) thread.slot_free = true;
  // A finished thread is never chosen again.
  while (true) yield_to_next_fiber(state);
}

// The parameter carries the thread's index, not a pointer to its record, which may move when the
// vector grows. The function must not return or throw: it ends in finish_calling_thread, which
// gives the fiber up.
void guest_thread_entry(void* parameter) noexcept {
  const auto index = uint32_t(reinterpret_cast<uintptr_t>(parameter));
  RuntimeState& state = runtime_state();
  ThreadState& threads = threads_of(state);
  // Copied out and cleared before guest code runs; create_guest_thread fills it in before the
  // fiber can get its first turn.
  const ThreadStart start = *threads.threads[index].start;
  threads.threads[index].start.reset();
  Cpu cpu = fresh_cpu(state.core.memory, start.routine, {start.argument, 0, 0, 0});
  // r13 is the guest's stack pointer, and each index has its own stack.
  cpu.r[13] = threads.threads[index].stack_top;
  game_code().run(cpu, start.routine);
  if (cpu.stop_kind == STOP_NONE) {
    append_exit_note(state, fmt::format("thread {} returned {:#x}", index + 1, cpu.r[0]));
  } else {
    append_exit_note(state, fmt::format("thread {} stopped: halt {} at {:#x} (lr {:#x})", index + 1,
                                                     cpu.stop_kind, cpu.stop_address, cpu.r[14]));
  }
  // Whatever is in r0 becomes the exit value, both after a normal return and after a stop.
  finish_calling_thread(state, cpu.r[0]);
}

// The lowest index a finished thread gave back, unless it still owns a
// mutex: a new thread there would count as its owner.
std::optional<uint32_t> reusable_slot(const ThreadState& threads) {
  // Starts at 1 because the main thread's slot is never given back.
  for (uint32_t i = 1; i < threads.threads.size(); ++i) {
    if (!threads.threads[i].slot_free) continue;
    const bool owns_mutex = std::any_of(threads.mutexes.begin(), threads.mutexes.end(),
                                        [&](const auto& entry) { return entry.second.owner == i; });
    if (!owns_mutex) return i;
  }
  return std::nullopt;
}

// ---- Mutexes, conditions and semaphores ----

bool mutex_free_for(const ThreadState& threads, uint32_t address) {
  // An address without an entry counts as unlocked, and so does a mutex the caller already owns,
  // which makes locking recursive.
  auto found = threads.mutexes.find(address);
  return found == threads.mutexes.end() || !found->second.owner || *found->second.owner == threads.current;
}

// Waits until the mutex is unowned or the caller's; with no other thread
// left to release it, says so and lets the caller take it over.
void wait_for_mutex(RuntimeState& state, uint32_t address) {
  ThreadState& threads = threads_of(state);
  // Adds an unlocked entry for a new address and leaves an existing one as it is.
  threads.mutexes.try_emplace(address);
  // Getting a free mutex at once is not the end of a wait, so switch_count stays. Resetting it
  // here would let a thread that locks in a polling loop keep putting off the pause in wait_turn.
  if (mutex_free_for(threads, address)) return;
  while (true) {
    if (mutex_free_for(threads, address)) {
      threads.switch_count = 0;
      return;
    }
    if (!another_thread_can_run(threads)) {
      say_waits_forever(threads);
      return;
    }
    wait_turn(state);
  }
}

// Call it only after wait_for_mutex or mutex_free_for, with no yield in between, because the owner
// is overwritten without a test. The depth counts nested locks: two locks need two unlocks.
void take_mutex(ThreadState& threads, uint32_t address) {
  GuestMutex& mutex = threads.mutexes[address];
  mutex.owner = threads.current;
  ++mutex.depth;
}

uint64_t signal_count(const ThreadState& threads, uint32_t condition) {
  auto found = threads.conditions.find(condition);
  return found == threads.conditions.end() ? 0 : found->second;
}

// The condition wait with an optional deadline on the monotonic clock:
// 0 when a signal came, else 60.
uint32_t wait_condition(RuntimeState& state, uint32_t condition, uint32_t mutex_address,
                        std::optional<double> deadline) {
  ThreadState& threads = threads_of(state);
  // The count is remembered before the mutex is released and before the first yield, so a signal
  // sent from then on is noticed.
  const uint64_t seen = threads.conditions[condition];
  uint32_t depth = 0;
  if (auto found = threads.mutexes.find(mutex_address);
      found != threads.mutexes.end() && found->second.owner == threads.current) {
    depth = found->second.depth;
    // Releases every level at once, since another thread could not take the mutex while any
    // remained. A depth of 3 is kept here and put back after the wait.
    found->second = GuestMutex{};
  }
  bool signalled = false;
  while (true) {
    // Tested before the deadline, so a signal that arrived while the time ran out still counts as
    // a signal.
    if (signal_count(threads, condition) != seen) {
      signalled = true;
      threads.switch_count = 0;
      break;
    }
    if (deadline && thread_clock_now(state) >= *deadline) break;
    if (another_thread_can_run(threads)) {
      wait_turn(state);
    } else if (!deadline) {
      say_waits_forever(threads);
      break;
    } else {
      // No other thread is left to send a signal, so only the deadline can end this wait: 0.12 s
      // left becomes sleeps of about 0.05, 0.05 and 0.02 s.
      host_sleep(state, std::clamp(*deadline - thread_clock_now(state), 0.0, LONGEST_LONE_SLEEP));
    }
  }
  // The mutex is waited for after a timeout too, as the caller expects to hold it either way.
  wait_for_mutex(state, mutex_address);
  // Only a caller that held the mutex gets it back, at its old depth.
  if (depth != 0) threads.mutexes[mutex_address] = GuestMutex{threads.current, depth};
  return signalled ? 0 : GUEST_ETIMEDOUT;
}

// ---- The family's names ----

void answer(Cpu& cpu, uint32_t value) { cpu.r[0] = value; }

// For results the guest may decline by passing a null address.
void write_when_given(RuntimeState& state, uint32_t address, uint32_t value) {
  if (address != 0) state.core.memory.write_u32(address, value);
}

// The call text a blocked thread shows in the exit report.
void note_blocking_call(RuntimeState& state, const Cpu& cpu, std::string_view name) {
  // Must run before the handler writes its answer, which replaces r0. The text stays while the
  // thread is blocked, and clear_last_call removes it when the call returns.
  calling_thread(state).last_call = fmt::format("{}({:#x}, {:#x}) from {:#x}", name, cpu.r[0], cpu.r[1], cpu.r[14]);
}

void serve_zero(RuntimeState&, Cpu& cpu) { answer(cpu, 0); }

void serve_create(RuntimeState& state, Cpu& cpu) {
  const uint32_t number = create_guest_thread(state, cpu.r[2], cpu.r[3]);
  // Creation does not yield, so the detached mark is in place before the new thread first runs.
  if (number != 0 && cpu.r[1] != 0 && threads_of(state).detached_attributes.contains(cpu.r[1])) {
    threads_of(state).threads[number - 1].detached = true;
  }
  // On failure the number written is 0, which no thread has.
  write_when_given(state, cpu.r[0], number);
  answer(cpu, number == 0 ? GUEST_EAGAIN : 0);
}

void serve_join(RuntimeState& state, Cpu& cpu) {
  note_blocking_call(state, cpu, "pthread_join");
  const uint32_t value = join_guest_thread(state, cpu.r[0]);
  // The answer is success even for a number that cannot be joined; the value is then 0.
  write_when_given(state, cpu.r[1], value);
  answer(cpu, 0);
}

void serve_exit(RuntimeState& state, Cpu& cpu) { exit_guest_thread(state, cpu.r[0]); }

void serve_self(RuntimeState& state, Cpu& cpu) { answer(cpu, threads_of(state).current + 1); }

void serve_equal(RuntimeState&, Cpu& cpu) { answer(cpu, cpu.r[0] == cpu.r[1] ? 1 : 0); }

void serve_detach(RuntimeState& state, Cpu& cpu) {
  ThreadState& threads = threads_of(state);
  const uint32_t index = cpu.r[0] - 1;
  // Zero, the main thread and unknown numbers change nothing. Zero needs its own test because the
  // index computed from it wraps to 0xFFFFFFFF.
  if (cpu.r[0] != 0 && index != 0 && index < threads.threads.size()) {
    GuestThread& thread = threads.threads[index];
    thread.detached = true;
    // A thread that has already finished is past its own test of `detached`, so its slot has to be
    // given back here.
    if (thread.finished) thread.slot_free = true;
  }
  answer(cpu, 0);
}

// Fresh attributes make joinable threads.
void serve_attr_forget(RuntimeState& state, Cpu& cpu) {
  // Used for init and destroy alike, so a new record at the same address does not inherit the
  // detached state.
  threads_of(state).detached_attributes.erase(cpu.r[0]);
  answer(cpu, 0);
}

void serve_attr_setdetachstate(RuntimeState& state, Cpu& cpu) {
  std::set<uint32_t>& detached = threads_of(state).detached_attributes;
  // Other values leave the record as it was and are still answered with success.
  if (cpu.r[1] == DETACHED) detached.insert(cpu.r[0]);
  if (cpu.r[1] == JOINABLE) detached.erase(cpu.r[0]);
  answer(cpu, 0);
}

void serve_attr_getdetachstate(RuntimeState& state, Cpu& cpu) {
  write_when_given(state, cpu.r[1], threads_of(state).detached_attributes.contains(cpu.r[0]) ? DETACHED : JOINABLE);
  answer(cpu, 0);
}

void serve_mutexattr_gettype(RuntimeState& state, Cpu& cpu) {
  write_when_given(state, cpu.r[1], NORMAL_MUTEX);
  answer(cpu, 0);
}

void serve_getschedparam(RuntimeState& state, Cpu& cpu) {
  write_when_given(state, cpu.r[1], SCHED_POLICY);
  write_when_given(state, cpu.r[2], SCHED_PRIORITY);
  answer(cpu, 0);
}

void serve_mutex_forget(RuntimeState& state, Cpu& cpu) {
  // No entry means unlocked, so init and destroy both just drop it; the next lock makes a new one.
  threads_of(state).mutexes.erase(cpu.r[0]);
  answer(cpu, 0);
}

void serve_mutex_lock(RuntimeState& state, Cpu& cpu) {
  note_blocking_call(state, cpu, "pthread_mutex_lock");
  wait_for_mutex(state, cpu.r[0]);
  // Nothing yields between the end of the wait and this line, so no other thread can take the
  // mutex first.
  take_mutex(threads_of(state), cpu.r[0]);
  answer(cpu, 0);
}

void serve_mutex_trylock(RuntimeState& state, Cpu& cpu) {
  ThreadState& threads = threads_of(state);
  threads.mutexes.try_emplace(cpu.r[0]);
  // Never yields: a mutex held by another thread is reported as busy at once, while the owner
  // itself goes one level deeper.
  if (!mutex_free_for(threads, cpu.r[0])) {
    answer(cpu, GUEST_EBUSY);
    return;
  }
  take_mutex(threads, cpu.r[0]);
  answer(cpu, 0);
}

// The caller is not compared with the owner.
void serve_mutex_unlock(RuntimeState& state, Cpu& cpu) {
  GuestMutex& mutex = threads_of(state).mutexes[cpu.r[0]];
  // Unlocking a mutex that is not locked leaves it at depth 0. After two locks the first unlock
  // brings the depth to 1 and keeps the owner; the second clears it.
  if (mutex.depth > 0) --mutex.depth;
  if (mutex.depth == 0) mutex.owner.reset();
  answer(cpu, 0);
}

// Signal and broadcast are one: every waiter sees the count change.
void serve_cond_signal(RuntimeState& state, Cpu& cpu) {
  // A signal without a waiter has no later effect, because a new wait starts from the raised
  // count. The waiters wake when they next get a turn, not here.
  ++threads_of(state).conditions[cpu.r[0]];
  answer(cpu, 0);
}

void serve_cond_wait(RuntimeState& state, Cpu& cpu) {
  note_blocking_call(state, cpu, "pthread_cond_wait");
  answer(cpu, wait_condition(state, cpu.r[0], cpu.r[1], std::nullopt));
}

void serve_cond_timedwait(RuntimeState& state, Cpu& cpu) {
  note_blocking_call(state, cpu, "pthread_cond_timedwait");
  const GuestMemory& memory = state.core.memory;
  const GuestTime until{memory.read_u32(cpu.r[2]), memory.read_u32(cpu.r[2] + 4)};
  // The guest passes an absolute wall-clock time. It is measured against the guest's own clock,
  // which may follow the epoch setting, and carried over to the monotonic clock that the wait
  // reads.
  const double deadline = timed_wait_deadline(thread_clock_now(state), until, guest_wall_clock());
  answer(cpu, wait_condition(state, cpu.r[0], cpu.r[1], deadline));
}

// Destructors are never run.
void serve_key_create(RuntimeState& state, Cpu& cpu) {
  ThreadState& threads = threads_of(state);
  // Keys are handed out in order from 0 and not reused, since pthread_key_delete does nothing.
  state.core.memory.write_u32(cpu.r[0], threads.next_key);
  ++threads.next_key;
  answer(cpu, 0);
}

void serve_setspecific(RuntimeState& state, Cpu& cpu) {
  const uint32_t key = cpu.r[0];
  // A key never handed out would grow the list up to it.
  if (key >= threads_of(state).next_key) {
    answer(cpu, GUEST_EINVAL);
    return;
  }
  std::vector<uint32_t>& values = calling_thread(state).specific_values;
  // Each thread's list grows only when it first stores under a key; the gaps are filled with 0,
  // the value of a key not set.
  if (values.size() <= key) values.resize(size_t(key) + 1, 0);
  values[key] = cpu.r[1];
  answer(cpu, 0);
}

void serve_getspecific(RuntimeState& state, Cpu& cpu) {
  const std::vector<uint32_t>& values = calling_thread(state).specific_values;
  // A key beyond the thread's list has not been set by this thread and reads as 0.
  answer(cpu, cpu.r[0] < values.size() ? values[cpu.r[0]] : 0);
}

void serve_semaphore_create(RuntimeState& state, Cpu& cpu) {
  ThreadState& threads = threads_of(state);
  const uint32_t id = threads.next_semaphore_id++;
  // The starting count is signed: one of -1 needs two signals before a wait succeeds.
  threads.semaphores[id] = int32_t(cpu.r[3]);
  state.core.memory.write_u32(cpu.r[1], id);
  answer(cpu, 0);
}

void serve_semaphore_signal(RuntimeState& state, Cpu& cpu) {
  ++threads_of(state).semaphores[cpu.r[0]];
  answer(cpu, 0);
}

void serve_semaphore_wait(RuntimeState& state, Cpu& cpu) {
  note_blocking_call(state, cpu, "semaphore_wait");
  ThreadState& threads = threads_of(state);
  while (true) {
    // Looked up without adding an entry, so an unknown id waits like a count of 0. The test and
    // the decrement share one turn, so two waiters cannot take the same signal.
    if (auto found = threads.semaphores.find(cpu.r[0]); found != threads.semaphores.end() && found->second > 0) {
      threads.switch_count = 0;
      --found->second;
      answer(cpu, 0);
      return;
    }
    if (!another_thread_can_run(threads)) {
      say_waits_forever(threads);
      // With no other thread left to signal, the wait fails with 49 instead of polling for ever.
      answer(cpu, KERN_ABORTED);
      return;
    }
    wait_turn(state);
  }
}

void serve_sched_yield(RuntimeState& state, Cpu& cpu) {
  // Goes around wait_turn, so yielding does not count toward the pause and never sleeps the host.
  yield_to_next_fiber(state);
  answer(cpu, 0);
}

void serve_usleep(RuntimeState& state, Cpu& cpu) {
  note_blocking_call(state, cpu, "usleep");
  // The argument is in microseconds: 1500 becomes 0.0015 s.
  guest_usleep(state, cpu.r[0] * 1e-6);
  answer(cpu, 0);
}

// Nothing was saved by setjmp, so the jump cannot return there: it ends the
// thread.
void serve_longjmp(RuntimeState& state, Cpu& cpu) {
  ThreadState& threads = threads_of(state);
  std::string note = fmt::format("longjmp from {:#x}: thread {} ends", cpu.r[14], threads.current + 1);
  // The process ends without its report: the note must show somewhere.
  if (threads.current == 0) platform::write_standard_error(note + "\n");
  append_exit_note(state, std::move(note));
  // The jump's value becomes the thread's exit value. On the main thread this call ends the
  // process, which is why the notes are written first.
  exit_guest_thread(state, cpu.r[1]);
}

// Names mapped to serve_zero report success and do nothing else.
constexpr OsFunctionRow THREAD_FUNCTIONS[] = {
    {"pthread_create", serve_create},
    {"pthread_join", serve_join},
    {"pthread_exit", serve_exit},
    {"pthread_self", serve_self},
    {"pthread_equal", serve_equal},
    {"pthread_detach", serve_detach},
    {"pthread_kill", serve_zero},
    {"pthread_sigmask", serve_zero},
    // Of the attributes only the detach state counts, and only for when a
    // thread gives its slot back: every thread gets 1 MiB of guest stack and
    // can be joined.
    {"pthread_attr_init", serve_attr_forget},
    {"pthread_attr_destroy", serve_attr_forget},
    {"pthread_attr_setscope", serve_zero},
    {"pthread_attr_setstacksize", serve_zero},
    {"pthread_attr_setdetachstate", serve_attr_setdetachstate},
    {"pthread_attr_getdetachstate", serve_attr_getdetachstate},
    {"pthread_mutexattr_gettype", serve_mutexattr_gettype},
    {"pthread_getschedparam", serve_getschedparam},
};

constexpr OsFunctionRow SYNC_FUNCTIONS[] = {
    {"pthread_mutex_init", serve_mutex_forget},
    {"pthread_mutex_destroy", serve_mutex_forget},
    {"pthread_mutex_lock", serve_mutex_lock},
    {"pthread_mutex_trylock", serve_mutex_trylock},
    {"pthread_mutex_unlock", serve_mutex_unlock},
    // A condition's count survives both, so a new wait waits for the next
    // signal.
    {"pthread_cond_init", serve_zero},
    {"pthread_cond_destroy", serve_zero},
    {"pthread_cond_signal", serve_cond_signal},
    {"pthread_cond_broadcast", serve_cond_signal},
    {"pthread_cond_wait", serve_cond_wait},
    {"pthread_cond_timedwait", serve_cond_timedwait},
    {"pthread_key_create", serve_key_create},
    {"pthread_key_delete", serve_zero},
    {"pthread_setspecific", serve_setspecific},
    {"pthread_getspecific", serve_getspecific},
    {"semaphore_create", serve_semaphore_create},
    {"semaphore_signal", serve_semaphore_signal},
    {"semaphore_wait", serve_semaphore_wait},
    {"sched_yield", serve_sched_yield},
    {"usleep", serve_usleep},
    {"setjmp", serve_zero},
    {"_setjmp", serve_zero},
    {"longjmp", serve_longjmp},
    {"_longjmp", serve_longjmp},
};

}  // namespace

ThreadState new_thread_state() {
  ThreadState threads;
  // The main thread takes index 0 from the start, so `current`, which begins at 0, refers to an
  // existing entry.
  threads.threads.emplace_back();
  return threads;
}

bool other_thread_unfinished(const RuntimeState& state) {
  const std::vector<GuestThread>& threads = state.system.threads.threads;
  // The main thread is skipped; the minimum keeps the start within an empty list.
  return std::any_of(threads.begin() + std::min<size_t>(1, threads.size()), threads.end(),
                     [](const GuestThread& thread) { return !thread.finished; });
}

double thread_clock_now(const RuntimeState& state) {
  const ThreadState& threads = state.system.threads;
  if (threads.clock.now) return threads.clock.now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - state.system.os.start_instant).count();
}

double timed_wait_deadline(double now, GuestTime until, GuestTime guest_now) {
  // A wait until 100.5 when the guest clock reads 100.0 and the monotonic clock 7.0 ends at 7.5. A
  // time already past gives `now`, so the wait times out at its first test of the deadline.
  const double left = (double(until.seconds) + until.nanoseconds * 1e-9) -
                      (double(guest_now.seconds) + guest_now.nanoseconds * 1e-9);
  return now + std::max(0.0, left);
}

uint32_t create_guest_thread(RuntimeState& state, uint32_t routine, uint32_t argument) {
  ThreadState& threads = threads_of(state);
  const std::optional<uint32_t> free_slot = reusable_slot(threads);
  // A slot given back is preferred to a new index, which keeps the number of guest stacks down and
  // lets old thread numbers return.
  const uint32_t index = free_slot.value_or(uint32_t(threads.threads.size()));
  if (index > LAST_THREAD_INDEX) {
    fmt::print(stderr,
               "pthread_create: at most {} threads at a time: their guest stacks would reach the OS-function "
               "stubs\n",
               LAST_THREAD_INDEX + 1);
    std::fflush(stderr);
    return 0;
  }
  // The main thread becomes a fiber with the first creation. Switching needs a fiber on both
  // sides, so this must happen before any switch.
  if (!threads.threads[0].fiber) threads.threads[0].fiber = platform::HostFiber::of_calling_thread();
  auto fiber = platform::HostFiber::create(platform::FIBER_STACK_RESERVED, guest_thread_entry,
                                           reinterpret_cast<void*>(uintptr_t(index)));
  if (!fiber) {
    fmt::print(stderr, "pthread_create: no memory for its stack\n");
    std::fflush(stderr);
    return 0;
  }
  // Built as a new record, so a reused slot keeps no flags, specific values or call text of its
  // former thread.
  GuestThread thread;
  thread.fiber = std::move(*fiber);
  thread.start = ThreadStart{routine, argument};
  // Index 1 starts at 0xF10FFFF0 and index 2 at 0xF11FFFF0; stacks grow down from there.
  thread.stack_top = THREAD_STACK_BASE + index * THREAD_STACK_SPAN;
  if (free_slot) {
    // The finished thread's fiber never runs again: its stack goes with it.
    threads.threads[index] = std::move(thread);
  } else {
    threads.threads.push_back(std::move(thread));
  }
  append_exit_note(state, fmt::format("thread {} created at {:#x}", index + 1, routine));
  return index + 1;
}

void exit_guest_thread(RuntimeState& state, uint32_t exit_value) {
  if (threads_of(state).current == 0) {
    // _Exit flushes no streams and runs no exit handlers, so output still buffered would be lost
    // without this.
    std::fflush(stdout);
    platform::write_standard_error("pthread_exit on the main thread\n");
    std::_Exit(0);
  }
  finish_calling_thread(state, exit_value);
}

uint32_t join_guest_thread(RuntimeState& state, uint32_t number) {
  ThreadState& threads = threads_of(state);
  const uint32_t target = number - 1;
  // A thread joining itself would wait for ever, so it gets 0 at once, as do zero and numbers
  // without an entry.
  if (number == 0 || target == threads.current || target >= threads.threads.size()) return 0;
  while (!threads.threads[target].finished) {
    if (!another_thread_can_run(threads)) {
      say_waits_forever(threads);
      return threads.threads[target].exit_value;
    }
    wait_turn(state);
  }
  threads.switch_count = 0;
  // The slot may be taken from now on, but the exit value stays readable until a new thread
  // overwrites the record.
  threads.threads[target].slot_free = true;
  return threads.threads[target].exit_value;
}

void yield_to_next_fiber(RuntimeState& state) {
  ThreadState& threads = threads_of(state);
  const auto count = uint32_t(threads.threads.size());
  if (count < 2) return;
  const uint32_t from = threads.current;
  uint32_t to = from;
  // Goes round from the next index and ends at the caller itself. With four threads, a caller at
  // index 2 and index 3 finished, the turn goes to index 0. The main thread is always eligible, so
  // a finished caller always finds somewhere to go.
  for (uint32_t k = 1; k <= count; ++k) {
    const uint32_t candidate = (from + k) % count;
    if (candidate == 0 || !threads.threads[candidate].finished) {
      to = candidate;
      break;
    }
  }
  if (to == from) return;
  // Set before the switch, because a fiber running for the first time reads it at once.
  threads.current = to;
  // Returns only when another fiber switches back to this one. The vector may have grown by then,
  // but the fibers are held by pointer and do not move.
  platform::switch_fiber(*threads.threads[from].fiber, *threads.threads[to].fiber);
  threads.current = from;
}

void wait_turn(RuntimeState& state) {
  ThreadState& threads = threads_of(state);
  ++threads.switch_count;
  // Pauses after about two rounds in which no wait ended: with two threads, every fourth switch
  // sleeps 0.5 ms. This keeps waiting threads from using a whole host core. Finished threads that
  // still have a slot count as well.
  if (threads.switch_count >= 2 * threads.threads.size()) {
    host_sleep(state, SWITCH_PAUSE);
    threads.switch_count = 0;
  }
  yield_to_next_fiber(state);
}

void guest_usleep(RuntimeState& state, double seconds) {
  ThreadState& threads = threads_of(state);
  const double deadline = thread_clock_now(state) + seconds;
  // A length of zero returns without giving up the turn. The sleep may run longer than asked,
  // since the time is read again only when this thread's turn comes back.
  while (thread_clock_now(state) < deadline) {
    if (another_thread_can_run(threads)) {
      wait_turn(state);
    } else {
      host_sleep(state, std::clamp(deadline - thread_clock_now(state), 0.0, LONGEST_LONE_SLEEP));
    }
  }
  threads.switch_count = 0;
}

// A thread that comes back from a call is no longer blocked in it.
static void clear_last_call(RuntimeState& state, Cpu&) { calling_thread(state).last_call.clear(); }

const OsFunctionTable& thread_functions() {
  static const OsFunctionTable table({THREAD_FUNCTIONS, SYNC_FUNCTIONS}, clear_last_call);
  return table;
}

bool handle_thread_call(RuntimeState& state, Cpu& cpu, std::string_view name) {
  return thread_functions().serve(state, cpu, name);
}

std::vector<std::string> thread_status_lines(const RuntimeState& state) {
  std::vector<std::string> lines;
  const auto& threads = state.system.threads.threads;
  for (size_t i = 0; i < threads.size(); ++i) {
    const GuestThread& thread = threads[i];
    std::string_view status = "running";
    // Tested first, because a thread that ended inside a call never came back to clear its text.
    if (thread.finished) {
      status = "finished";
    } else if (!thread.last_call.empty()) {
      status = thread.last_call;
    }
    lines.push_back(fmt::format("thread {}: {}", i + 1, status));
  }
  return lines;
}

void print_thread_report(const RuntimeState& state) {
  for (const std::string& line : thread_status_lines(state)) fmt::print("{}\n", line);
}

}  // namespace zuk::run
