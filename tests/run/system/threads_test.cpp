// Guest threads as fibers and the thread family, through handle_thread_call.
// Thread routines are host functions served as game code; each calls the
// family on its own record, as compiled code would. Time is the test's own:
// it moves only when a wait sleeps the host.

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/settings.h"
#include "platform/crash.h"
#include "runtime_fixture.h"
#include "system/threads.h"

namespace zuk::run {
namespace {

// The same value as the C-library tests of this program, before any test
// reads the setting, which keeps its first value: guest time runs behind the
// host's.
constexpr uint64_t TEST_EPOCH = 1000000000;
// Being the initializer of a namespace-scope variable, setenv runs ahead of the tests, and SetUp
// fails them if it did not work. The text must stay equal to TEST_EPOCH.
const bool epoch_set = setenv("ZUK_EPOCH", "1000000000", 1) == 0;

// Host functions are registered at these guest addresses with code_.add, and pthread_create is
// given the address.
constexpr uint32_t ROUTINE = 0x7000;
constexpr uint32_t OTHER_ROUTINE = 0x7100;
// The thread state finds a mutex by its guest address, so the tests need only distinct numbers
// here.
constexpr uint32_t MUTEX = 0x1000;
constexpr uint32_t CONDITION = 0x1100;
constexpr uint32_t OUT = 0x00320000;
// Holds two words, the seconds and, 4 bytes on, the nanoseconds.
constexpr uint32_t TIMESPEC = 0x00320100;
// The stack top of thread 2, the first one created. Thread n has its own at FIRST_STACK_TOP + (n -
// 2) * 0x100000.
constexpr uint32_t FIRST_STACK_TOP = 0xF10FFFF0;

// Guest threads are fibers that take turns on one host thread, and they switch only inside a call,
// so the routines can share log_ and the locals of a test without locks.
class GuestThreads : public ::testing::Test {
 protected:
  // Also called by hand in the middle of a test that needs a clean state for each case.
  void SetUp() override {
    ASSERT_TRUE(epoch_set);
    state_ = &clean_test_state();
    // The clock's two functions capture this fixture, so every test has to install its own. The
    // second one stands in for a host sleep: it notes the length and moves now_ on, and a wait
    // ends without real time passing.
    state_->system.threads.clock = {[this] { return now_; },
                                    [this](double seconds) {
                                      sleeps_.push_back(seconds);
                                      now_ += seconds;
                                    }};
  }

  ThreadState& threads() { return state_->system.threads; }
  const GuestMemory& memory() { return state_->core.memory; }
  const std::vector<std::string>& notes() { return state_->system.os.exit_notes; }

  // Serves the thread-family name on the calling thread's record.
  uint32_t call(Cpu& cpu, std::string_view name, std::array<uint32_t, 4> args = {}, uint32_t lr = CALLER_LR) {
    // Overwrites r0 to r3 and lr of the caller's record, so a routine must copy its incoming
    // registers before its first call.
    for (size_t i = 0; i < 4; ++i) cpu.r[i] = args[i];
    // The return address shows up in last_call and in the exit notes, which is why some tests pass
    // one of their own.
    cpu.r[14] = lr;
    // For a call that waits or yields, other fibers run in here, and control comes back when this
    // thread has its turn again.
    EXPECT_TRUE(handle_thread_call(*state_, cpu, name)) << name;
    return cpu.r[0];
  }

  // Every create stores the number at the same OUT, so it is read back at once. The new thread has
  // not run yet at that point.
  uint32_t create(Cpu& cpu, uint32_t routine, uint32_t argument = 0) {
    EXPECT_EQ(call(cpu, "pthread_create", {OUT, 0, routine, argument}), 0u);
    return memory().read_u32(OUT);
  }

  void log(std::string text) { log_.push_back(std::move(text)); }

  // Points at a state the fixture does not own.
  RuntimeState* state_ = nullptr;
  HostGameCode code_;
  double now_ = 100;
  // The length of each host sleep in order, in seconds.
  std::vector<double> sleeps_;
  std::vector<std::string> log_;
};

using Log = std::vector<std::string>;

TEST_F(GuestThreads, ANewThreadGetsTheNextNumberAndItsStackAndRunsWhenItsCreatorYields) {
  struct Seen {
    uint32_t r0, sp, lr, pc, self;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  code_.add(ROUTINE, [&](Cpu& cpu) {
    // Taken before pthread_self, whose call replaces r0 and lr.
    const Seen s{cpu.r[0], cpu.r[13], cpu.r[14], cpu.r[15], 0};
    seen.push_back(s);
    seen.back().self = call(cpu, "pthread_self");
    cpu.r[0] = 0;
  });
  Cpu main = running_cpu({});
  // With no other thread a yield returns at once and does not even make a fiber for the main
  // thread. That happens when the first thread is created.
  EXPECT_EQ(call(main, "sched_yield"), 0u);
  EXPECT_EQ(threads().threads[0].fiber, nullptr);
  EXPECT_EQ(call(main, "pthread_self"), 1u);

  EXPECT_EQ(create(main, ROUTINE, 0x11), 2u);
  EXPECT_EQ(create(main, ROUTINE, 0x22), 3u);
  EXPECT_NE(threads().threads[0].fiber, nullptr);
  EXPECT_TRUE(seen.empty());
  // A null place for the number is allowed: nothing is stored, and the thread is made all the
  // same.
  EXPECT_EQ(call(main, "pthread_create", {0, 0, ROUTINE, 0x33}), 0u);

  call(main, "sched_yield");
  // Each routine starts with its argument in r0, lr 0 and pc at its own address, on a stack
  // 0x100000 above the one before.
  const std::vector<Seen> expected = {{0x11, FIRST_STACK_TOP, 0, ROUTINE, 2},
                                      {0x22, FIRST_STACK_TOP + 0x100000, 0, ROUTINE, 3},
                                      {0x33, FIRST_STACK_TOP + 0x200000, 0, ROUTINE, 4}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(notes(), (Log{"thread 2 created at 0x7000", "thread 3 created at 0x7000", "thread 4 created at 0x7000",
                          "thread 2 returned 0x0", "thread 3 returned 0x0", "thread 4 returned 0x0"}));
  EXPECT_EQ(call(main, "pthread_self"), 1u);
}

// The first yield runs 2 to its end, then 3 up to its own yield, then main. The second passes over
// the finished 2 and goes to 3, which yields back to main. Thread 3 is still inside that yield
// when the test ends, so "3 ends" is never logged.
TEST_F(GuestThreads, TurnsGoRoundPastAFinishedThread) {
  code_.add(ROUTINE, [&](Cpu&) { log("2 ran"); });
  code_.add(OTHER_ROUTINE, [&](Cpu& cpu) {
    log("3 ran");
    call(cpu, "sched_yield");
    log("3 again");
    call(cpu, "sched_yield");
    log("3 ends");
  });
  Cpu main = running_cpu({});
  create(main, ROUTINE);
  create(main, OTHER_ROUTINE);
  call(main, "sched_yield");
  log("main");
  call(main, "sched_yield");
  log("main again");
  EXPECT_EQ(log_, (Log{"2 ran", "3 ran", "main", "3 again", "main again"}));
  EXPECT_TRUE(threads().threads[1].finished);
}

TEST_F(GuestThreads, JoinGivesTheExitValueOnceTheThreadHasFinished) {
  code_.add(ROUTINE, [](Cpu& cpu) { cpu.r[0] = 42; });
  code_.add(OTHER_ROUTINE, [&](Cpu& cpu) {
    log("slow starts");
    call(cpu, "sched_yield");
    call(cpu, "sched_yield");
    log("slow ends");
    cpu.r[0] = 7;
  });
  Cpu main = running_cpu({});
  struct Case {
    const char* name;
    uint32_t number;
    uint32_t value;
    Log log_after;
  };
  // Joining oneself or a number that is not in use must not wait. It answers 0 and stores 0 over
  // the 0xEEEE.
  const Case before_any[] = {{"its own number", 1, 0, {}}, {"number 0", 0, 0, {}}, {"no such thread", 9, 0, {}}};
  for (const Case& c : before_any) {
    SCOPED_TRACE(c.name);
    memory().write_u32(OUT + 8, 0xEEEE);
    EXPECT_EQ(call(main, "pthread_join", {c.number, OUT + 8}), 0u);
    EXPECT_EQ(memory().read_u32(OUT + 8), c.value);
  }
  create(main, ROUTINE);
  create(main, OTHER_ROUTINE);
  // The cases go on from each other with the same two threads and a growing log. The first join
  // also lets thread 3 start. The last one sees thread 3 yield once more before it ends, so join
  // has to keep waiting after a switch that did not finish its thread.
  const Case cases[] = {
      {"a running thread", 2, 42, {"slow starts"}},
      {"a finished thread, without switching", 2, 42, {"slow starts"}},
      {"a thread that finishes later", 3, 7, {"slow starts", "slow ends"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call(main, "pthread_join", {c.number, OUT + 8}), 0u);
    EXPECT_EQ(memory().read_u32(OUT + 8), c.value);
    EXPECT_EQ(log_, c.log_after);
  }
  // The first two notes are those of the creations; 0x2a is 42.
  EXPECT_EQ(notes()[2], "thread 2 returned 0x2a");
  // The count is back at 0 after the waits, although the joins did switch fibers.
  EXPECT_EQ(threads().switch_count, 0u);
}

// Main holds the mutex at depth 2. The first unlock leaves depth 1, so the worker goes on waiting,
// and only the second lets it in.
TEST_F(GuestThreads, AMutexLockedTwiceNeedsTwoUnlocksAndTryLockDoesNotWait) {
  code_.add(ROUTINE, [&](Cpu& cpu) {
    // 16 is the answer for a mutex held by another thread; the worker gets it without giving up
    // its turn.
    log(fmt::format("trylock {}", call(cpu, "pthread_mutex_trylock", {MUTEX})));
    call(cpu, "pthread_mutex_lock", {MUTEX, 0}, 0x2000);
    log("locked");
    call(cpu, "pthread_mutex_unlock", {MUTEX});
  });
  Cpu main = running_cpu({});
  call(main, "pthread_mutex_lock", {MUTEX});
  call(main, "pthread_mutex_lock", {MUTEX});
  create(main, ROUTINE);
  call(main, "sched_yield");
  EXPECT_EQ(log_, Log{"trylock 16"});
  // last_call describes the call a thread is waiting in, and it is empty again once the wait is
  // over.
  EXPECT_EQ(threads().threads[1].last_call, "pthread_mutex_lock(0x1000, 0x0) from 0x2000");
  call(main, "pthread_mutex_unlock", {MUTEX});
  call(main, "sched_yield");
  EXPECT_EQ(log_, Log{"trylock 16"});
  call(main, "pthread_mutex_unlock", {MUTEX});
  call(main, "sched_yield");
  EXPECT_EQ(log_, (Log{"trylock 16", "locked"}));
  EXPECT_TRUE(threads().threads[1].finished);
  EXPECT_EQ(threads().threads[1].last_call, "");
  EXPECT_EQ(threads().threads[0].last_call, "");
}

TEST_F(GuestThreads, UnlockingInitAndDestroyLeaveTheMutexUnowned) {
  struct Case {
    const char* name;
    uint32_t locks;
    const char* then;
  };
  const Case cases[] = {
      {"unlock of a mutex never locked", 0, "pthread_mutex_unlock"},
      {"init of a locked mutex", 2, "pthread_mutex_init"},
      {"destroy of a locked mutex", 1, "pthread_mutex_destroy"},
  };
  Cpu main = running_cpu({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The lock counts 0, 2 and 1 differ, so each case has a mutex address of its own and no
    // ownership carries over.
    const uint32_t mutex = MUTEX + 0x40 * c.locks;
    for (uint32_t i = 0; i < c.locks; ++i) call(main, "pthread_mutex_lock", {mutex});
    EXPECT_EQ(call(main, c.then, {mutex}), 0u);
    // find is used because the index operator would add an entry. A mutex with no entry is as good
    // as one with no owner.
    auto found = threads().mutexes.find(mutex);
    if (found != threads().mutexes.end()) {
      EXPECT_EQ(found->second.owner, std::nullopt);
      EXPECT_EQ(found->second.depth, 0u);
    }
  }
}

// The early signal finds no waiter and is lost, so three yields leave the worker waiting. It has
// released the mutex meanwhile, which the check for no owner shows.
TEST_F(GuestThreads, ASignalBeforeAnyWaitIsNotKeptForIt) {
  code_.add(ROUTINE, [&](Cpu& cpu) {
    call(cpu, "pthread_mutex_lock", {MUTEX});
    log("waits");
    log(fmt::format("woke {}", call(cpu, "pthread_cond_wait", {CONDITION, MUTEX})));
    call(cpu, "pthread_mutex_unlock", {MUTEX});
  });
  Cpu main = running_cpu({});
  call(main, "pthread_cond_signal", {CONDITION});
  create(main, ROUTINE);
  for (int i = 0; i < 3; ++i) call(main, "sched_yield");
  EXPECT_EQ(log_, Log{"waits"});
  EXPECT_EQ(threads().mutexes[MUTEX].owner, std::nullopt);
  call(main, "pthread_cond_signal", {CONDITION});
  call(main, "sched_yield");
  EXPECT_EQ(log_, (Log{"waits", "woke 0"}));
}

// All three wait on one mutex. Each woken thread must take it again before its wait returns, so
// the unlock at the end of the routine is what lets the next one through.
TEST_F(GuestThreads, OneBroadcastReleasesEveryWaiter) {
  code_.add(ROUTINE, [&](Cpu& cpu) {
    call(cpu, "pthread_mutex_lock", {MUTEX});
    const uint32_t answer = call(cpu, "pthread_cond_wait", {CONDITION, MUTEX});
    log(fmt::format("{} woke {}", call(cpu, "pthread_self"), answer));
    call(cpu, "pthread_mutex_unlock", {MUTEX});
  });
  Cpu main = running_cpu({});
  for (int i = 0; i < 3; ++i) create(main, ROUTINE);
  call(main, "sched_yield");
  EXPECT_TRUE(log_.empty());
  call(main, "pthread_cond_broadcast", {CONDITION});
  for (uint32_t number = 2; number <= 4; ++number) call(main, "pthread_join", {number});
  EXPECT_EQ(log_, (Log{"2 woke 0", "3 woke 0", "4 woke 0"}));
}

TEST_F(GuestThreads, AConditionWaitGivesBackTheMutexAtItsDepth) {
  std::optional<GuestMutex> after;
  code_.add(ROUTINE, [&](Cpu& cpu) {
    // Three levels are taken. The wait must drop them all at once, or main's trylock below would
    // fail, and must bring back all three.
    for (int i = 0; i < 3; ++i) call(cpu, "pthread_mutex_lock", {MUTEX});
    EXPECT_EQ(call(cpu, "pthread_cond_wait", {CONDITION, MUTEX}), 0u);
    // Copied inside the routine, while the thread holds the mutex again after its wait.
    after = threads().mutexes[MUTEX];
  });
  Cpu main = running_cpu({});
  create(main, ROUTINE);
  call(main, "sched_yield");
  EXPECT_EQ(call(main, "pthread_mutex_trylock", {MUTEX}), 0u);
  // The waiter cannot return from its wait while main owns the mutex, so this has to come before
  // the join.
  call(main, "pthread_mutex_unlock", {MUTEX});
  call(main, "pthread_cond_signal", {CONDITION});
  call(main, "pthread_join", {2});
  ASSERT_TRUE(after);
  // The owner is an index into the thread table, one less than the thread number: thread 2 is
  // owner 1, and main is owner 0.
  EXPECT_EQ(after->owner, 1u);
  EXPECT_EQ(after->depth, 3u);
}

TEST_F(GuestThreads, TimedWaitsMeasureTheDeadlineOnTheGuestClock) {
  ASSERT_EQ(epoch_setting(), TEST_EPOCH);
  struct Case {
    const char* name;
    double from_guest_now;
    bool signaller;
    uint32_t answer;
    double slept;
  };
  // 60 is the answer for a wait that timed out. A deadline in the past gives it without a sleep;
  // one 0.25 seconds ahead gives it after sleeps that add up to 0.25. In the last case the new
  // thread signals at the first switch, so the wait ends at once with 0.
  const Case cases[] = {
      {"in the past", -5.0, false, 60, 0.0},
      {"in the future, alone", 0.25, false, 60, 0.25},
      {"in the future, with a signal", 10.0, true, 0, 0.0},
  };
  code_.add(ROUTINE, [&](Cpu& cpu) { call(cpu, "pthread_cond_signal", {CONDITION}); });
  Cpu main = running_cpu({});
  call(main, "pthread_mutex_lock", {MUTEX});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sleeps_.clear();
    if (c.signaller) create(main, ROUTINE);
    // As the game makes it: from its own clock.
    const GuestTime guest = guest_wall_clock();
    // The deadline is an absolute time on the guest clock. It is then split into whole seconds and
    // the fraction times 1e9, as the two words of TIMESPEC.
    const double until = double(guest.seconds) + guest.nanoseconds * 1e-9 + c.from_guest_now;
    memory().write_u32(TIMESPEC, uint32_t(until));
    memory().write_u32(TIMESPEC + 4, uint32_t((until - std::floor(until)) * 1e9));
    EXPECT_EQ(call(main, "pthread_cond_timedwait", {CONDITION, MUTEX, TIMESPEC}), c.answer);
    double slept = 0;
    for (double s : sleeps_) {
      // A long wait is cut into sleeps of at most 0.05 seconds.
      EXPECT_LE(s, 0.05);
      slept += s;
    }
    EXPECT_NEAR(slept, c.slept, 1e-3);
    // The mutex is held again at depth 1 whether the wait timed out or was signalled, which is why
    // the one lock before the loop serves all cases.
    EXPECT_EQ(threads().mutexes[MUTEX].owner, 0u);
    EXPECT_EQ(threads().mutexes[MUTEX].depth, 1u);
  }
}

TEST(TimedWaitDeadline, IsTheGuestTimeLeftFromNowAndNeverBeforeIt) {
  struct Case {
    const char* name;
    GuestTime until;
    GuestTime guest_now;
    double expected;
  };
  const Case cases[] = {
      {"guest clock behind the host's", {1000000002, 500000000}, {1000000000, 0}, 12.5},
      {"guest clock ahead of the host's", {4000000001, 0}, {4000000000, 250000000}, 10.75},
      {"a time already past", {1000000000, 0}, {1000000005, 0}, 10.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(timed_wait_deadline(10.0, c.until, c.guest_now), c.expected, 1e-6);
  }
}

// The count starts at 2, so two waits pass without a switch. The third finds 0 and waits until the
// worker signals; it then takes that signal, which leaves 0 again.
TEST_F(GuestThreads, SemaphoresCountDownAndWaitAtZero) {
  code_.add(ROUTINE, [&](Cpu& cpu) {
    log("signals");
    call(cpu, "semaphore_signal", {0x5E00});
  });
  Cpu main = running_cpu({});
  // The handle is stored where r1 points, and r3 holds the starting count. Handles count up from
  // 0x5E00.
  EXPECT_EQ(call(main, "semaphore_create", {0, OUT, 0, 2}), 0u);
  EXPECT_EQ(memory().read_u32(OUT), 0x5E00u);
  call(main, "semaphore_create", {0, OUT + 4, 0, 0});
  EXPECT_EQ(memory().read_u32(OUT + 4), 0x5E01u);
  EXPECT_EQ(call(main, "semaphore_wait", {0x5E00}), 0u);
  EXPECT_EQ(call(main, "semaphore_wait", {0x5E00}), 0u);
  EXPECT_TRUE(log_.empty());
  create(main, ROUTINE);
  EXPECT_EQ(call(main, "semaphore_wait", {0x5E00}), 0u);
  EXPECT_EQ(log_, Log{"signals"});
  EXPECT_EQ(threads().semaphores[0x5E00], 0);
}

TEST_F(GuestThreads, KeysHoldOneValuePerThreadAndAWildKeyIsRefused) {
  code_.add(ROUTINE, [&](Cpu& cpu) {
    log(fmt::format("{:#x}", call(cpu, "pthread_getspecific", {1})));
    call(cpu, "pthread_setspecific", {1, 0xBBBB});
    log(fmt::format("{:#x}", call(cpu, "pthread_getspecific", {1})));
  });
  Cpu main = running_cpu({});
  // Keys are numbered from 0, so after three of them 3 is the first number that is not a key.
  for (uint32_t key = 0; key < 3; ++key) {
    EXPECT_EQ(call(main, "pthread_key_create", {OUT, 0x9999}), 0u);
    EXPECT_EQ(memory().read_u32(OUT), key);
  }
  EXPECT_EQ(call(main, "pthread_setspecific", {1, 0xAAAA}), 0u);
  create(main, ROUTINE);
  call(main, "pthread_join", {2});
  EXPECT_EQ(log_, (Log{"0x0", "0xbbbb"}));
  EXPECT_EQ(call(main, "pthread_getspecific", {1}), 0xAAAAu);
  EXPECT_EQ(call(main, "pthread_getspecific", {0}), 0u);

  for (uint32_t wild : {3u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(wild);
    EXPECT_EQ(call(main, "pthread_setspecific", {wild, 5}), 22u);
    EXPECT_EQ(call(main, "pthread_getspecific", {wild}), 0u);
    // Setting key 1 gave main slots for keys 0 and 1. A refused key must not enlarge the table;
    // 0xFFFFFFFF would ask for about 4 billion entries.
    EXPECT_EQ(threads().threads[0].specific_values.size(), 2u);
  }
}

TEST_F(GuestThreads, ExitAndLongjmpEndOnlyTheirThread) {
  struct Case {
    const char* name;
    std::array<uint32_t, 4> args;
    uint32_t exit_value;
    std::vector<std::string> notes;
  };
  // The second argument of longjmp becomes the exit value, and no jump takes place. An exit
  // through pthread_exit leaves no note.
  const Case cases[] = {
      {"pthread_exit", {5}, 5, {}},
      {"longjmp", {OUT, 7}, 7, {"longjmp from 0x3000: thread 2 ends"}},
      {"_longjmp", {OUT, 8}, 8, {"longjmp from 0x3000: thread 2 ends"}},
  };
  Cpu main = running_cpu({});
  // Each joined thread gives its number to the next, whose fiber replaces
  // the one left inside the call.
  const uint32_t number = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Registered anew for each case, since the routine captures the current one. The call does not
    // come back, so "went on" must stay out of the log.
    code_.add(ROUTINE, [&](Cpu& cpu) {
      call(cpu, c.name, c.args, 0x3000);
      log("went on");
    });
    state_->system.os.exit_notes.clear();
    EXPECT_EQ(create(main, ROUTINE), number);
    // Drops the creation note, so that only what the ending thread writes is compared.
    state_->system.os.exit_notes.clear();
    call(main, "pthread_join", {number, OUT + 8});
    EXPECT_EQ(memory().read_u32(OUT + 8), c.exit_value);
    EXPECT_EQ(notes(), c.notes);
  }
  EXPECT_TRUE(log_.empty());
}

TEST_F(GuestThreads, ExitOnAWorkerEndsThatThreadAndAsksTheRunToStop) {
  code_.add(ROUTINE, [&](Cpu& cpu) {
    cpu.r[0] = 3;
    cpu.r[14] = 0x2500;
    // Unlike pthread_exit, this call does come back. It sets a stop on the worker's record, and
    // the routine has to return by itself.
    EXPECT_TRUE(handle_os_call(*state_, cpu, "exit"));
    // Compiled code returns at a stop.
    if (cpu.stop_kind != STOP_NONE) return;
    log("went on");
  });
  Cpu main = running_cpu({});
  create(main, ROUTINE);
  call(main, "pthread_join", {2});
  EXPECT_TRUE(log_.empty());
  // The worker only raises this flag. Main's own record is not stopped, as the last check shows,
  // and its join returns normally.
  EXPECT_TRUE(state_->system.os.quit_requested);
  EXPECT_EQ(notes(), (Log{"thread 2 created at 0x7000", "game called exit(3)",
                          "thread 2 stopped: halt 9 at 0x2500 (lr 0x2500)"}));
  EXPECT_EQ(main.stop_kind, STOP_NONE);
}

// No code is registered at 0x7777. The thread is created all the same and stops when it first
// runs, while main's join still returns.
TEST_F(GuestThreads, AnUntranslatedRoutineStopsItsThreadOnly) {
  Cpu main = running_cpu({});
  create(main, 0x7777);
  call(main, "pthread_join", {2});
  EXPECT_EQ(notes().back(), "thread 2 stopped: halt 2 at 0x7777 (lr 0x0)");
}

TEST_F(GuestThreads, AWaitNoOtherThreadCanEndGivesUp) {
  struct Case {
    const char* name;
    std::array<uint32_t, 4> args;
    uint32_t answer;
  };
  // With nobody left to wake main, each wait reports that and returns its own answer. The
  // condition wait uses a different mutex, so that the state of MUTEX after the loop comes from
  // the lock alone.
  const Case cases[] = {
      {"pthread_mutex_lock", {MUTEX}, 0},
      {"pthread_cond_wait", {CONDITION, MUTEX + 0x80}, 60},
      {"semaphore_wait", {0x5E77}, 49},
  };
  // The mutex is left locked by a thread that has finished.
  code_.add(ROUTINE, [&](Cpu& cpu) { call(cpu, "pthread_mutex_lock", {MUTEX}); });
  Cpu main = running_cpu({});
  create(main, ROUTINE);
  call(main, "pthread_join", {2});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    EXPECT_EQ(call(main, c.name, c.args), c.answer);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "thread 1 waits forever (no other thread)\n");
  }
  // The lock that gave up answers 0 and makes main the owner. The level left by the finished
  // thread still counts, so the depth is 1 + 1 = 2.
  EXPECT_EQ(threads().mutexes[MUTEX].owner, 0u);
  EXPECT_EQ(threads().mutexes[MUTEX].depth, 2u);
}

// Main counts as one of the 240, so 239 can be created. None of them runs, because main never
// yields, and so ROUTINE needs no code here.
TEST_F(GuestThreads, ThreadsEndBelowTheOsFunctionStubs) {
  Cpu main = running_cpu({});
  for (uint32_t number = 2; number <= 240; ++number) ASSERT_EQ(create(main, ROUTINE), number);
  // 0xF10FFFF0 + 238 * 0x100000 = 0xFFEFFFF0 for thread 240.
  EXPECT_EQ(threads().threads.back().stack_top, 0xFFEFFFF0u);
  testing::internal::CaptureStderr();
  memory().write_u32(OUT, 0xEEEE);
  EXPECT_EQ(call(main, "pthread_create", {OUT, 0, ROUTINE, 0}), 11u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "pthread_create: at most 240 threads at a time: their guest stacks would reach the OS-function "
            "stubs\n");
  // A refused creation answers 11 and clears the word for the number, so the 0xEEEE does not
  // survive.
  EXPECT_EQ(memory().read_u32(OUT), 0u);
  EXPECT_EQ(threads().threads.size(), 240u);
}

// Each thread returns its argument plus one, so an exit value mixed up between two threads or left
// over from an earlier round would show.
TEST_F(GuestThreads, JoinedThreadsGiveBackTheirNumbersAndStacks) {
  code_.add(ROUTINE, [](Cpu& cpu) { cpu.r[0] += 1; });
  Cpu main = running_cpu({});
  // Two full tables of threads in one run, each joined.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    for (uint32_t number = 2; number <= 240; ++number) {
      ASSERT_EQ(create(main, ROUTINE, number), number);
      EXPECT_EQ(threads().threads[number - 1].stack_top, FIRST_STACK_TOP + (number - 2) * 0x100000);
    }
    // The first join already gives the other threads their turns. Their exit values have to be
    // kept until each is joined in its own turn.
    for (uint32_t number = 2; number <= 240; ++number) {
      ASSERT_EQ(call(main, "pthread_join", {number, OUT + 8}), 0u);
      EXPECT_EQ(memory().read_u32(OUT + 8), number + 1);
    }
  }
  // And 240 more one at a time, each on the first thread's slot.
  for (uint32_t k = 0; k < 240; ++k) {
    // The lowest free number is given out, so with all slots free it is 2 every time. The table
    // itself stays at 240 entries.
    ASSERT_EQ(create(main, ROUTINE, k), 2u);
    ASSERT_EQ(call(main, "pthread_join", {2, OUT + 8}), 0u);
    EXPECT_EQ(memory().read_u32(OUT + 8), k + 1);
  }
  EXPECT_EQ(threads().threads.size(), 240u);
}

// A slot is free again once its thread has finished, has been joined or detached in either order,
// and owns no mutex. The next thread then gets number 2; otherwise the slot is kept and it gets 3.
TEST_F(GuestThreads, WhenAFinishedThreadsSlotComesBack) {
  constexpr uint32_t ATTRIBUTES = 0x00320200;
  struct Case {
    const char* name;
    std::function<void(Cpu& main)> first_thread;
    // The number the next thread gets.
    uint32_t next;
  };
  const Case cases[] = {
      {"joined",
       [&](Cpu& main) {
         create(main, ROUTINE);
         call(main, "pthread_join", {2});
       },
       2},
      {"finished and never joined",
       [&](Cpu& main) {
         create(main, ROUTINE);
         call(main, "sched_yield");
       },
       3},
      {"detached while it runs, then finished",
       [&](Cpu& main) {
         create(main, ROUTINE);
         call(main, "pthread_detach", {2});
         call(main, "sched_yield");
       },
       2},
      {"finished, then detached",
       [&](Cpu& main) {
         create(main, ROUTINE);
         call(main, "sched_yield");
         call(main, "pthread_detach", {2});
       },
       2},
      {"made detached by its attributes",
       [&](Cpu& main) {
         call(main, "pthread_attr_init", {ATTRIBUTES});
         // 2 marks a thread made with these attributes as detached, and 1 sets them back to
         // joinable.
         call(main, "pthread_attr_setdetachstate", {ATTRIBUTES, 2});
         call(main, "pthread_attr_getdetachstate", {ATTRIBUTES, OUT + 8});
         EXPECT_EQ(memory().read_u32(OUT + 8), 2u);
         EXPECT_EQ(call(main, "pthread_create", {OUT, ATTRIBUTES, ROUTINE, 0}), 0u);
         call(main, "sched_yield");
       },
       2},
      {"made with attributes set back to joinable",
       [&](Cpu& main) {
         call(main, "pthread_attr_init", {ATTRIBUTES});
         call(main, "pthread_attr_setdetachstate", {ATTRIBUTES, 2});
         call(main, "pthread_attr_setdetachstate", {ATTRIBUTES, 1});
         EXPECT_EQ(call(main, "pthread_create", {OUT, ATTRIBUTES, ROUTINE, 0}), 0u);
         call(main, "sched_yield");
       },
       3},
      {"joined, but it still owns a mutex",
       [&](Cpu& main) {
         // A mutex records its owner as a table index. Were this slot used again, the new thread
         // would count as the owner of a mutex it never locked.
         create(main, OTHER_ROUTINE);
         call(main, "pthread_join", {2});
       },
       3},
  };
  code_.add(ROUTINE, [](Cpu& cpu) { cpu.r[0] = 0; });
  code_.add(OTHER_ROUTINE, [&](Cpu& cpu) { call(cpu, "pthread_mutex_lock", {MUTEX}); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs an empty thread table, or the numbers would depend on the cases before it.
    SetUp();
    Cpu main = running_cpu({});
    c.first_thread(main);
    ASSERT_TRUE(threads().threads[1].finished);
    EXPECT_EQ(create(main, ROUTINE), c.next);
    // The slot's record must be a new one, without the finished mark of the thread that had it
    // before.
    EXPECT_FALSE(threads().threads[c.next - 1].finished);
  }
}

// The worker waits on a semaphore that nobody signals, so the two threads only pass the turn to
// and fro. The host then sleeps once for the whole 500 microseconds, and the switch count starts
// again from 0.
TEST_F(GuestThreads, WaitersSleepTheHostOnceAfterTwiceAsManySwitchesAsThreads) {
  code_.add(ROUTINE, [&](Cpu& cpu) { call(cpu, "semaphore_wait", {0x5E99}); });
  Cpu main = running_cpu({});
  create(main, ROUTINE);
  call(main, "usleep", {500});
  EXPECT_EQ(sleeps_, std::vector<double>{0.0005});
  EXPECT_EQ(threads().switch_count, 0u);
}

// 120000 microseconds become 0.05, 0.05 and the 0.02 that remains. The last piece is compared with
// a tolerance because it is what is left after subtractions from a clock that starts at 100.
TEST_F(GuestThreads, AThreadAloneSleepsTheHostInPieces) {
  Cpu main = running_cpu({});
  call(main, "usleep", {0});
  EXPECT_TRUE(sleeps_.empty());
  call(main, "usleep", {120000});
  ASSERT_EQ(sleeps_.size(), 3u);
  EXPECT_DOUBLE_EQ(sleeps_[0], 0.05);
  EXPECT_DOUBLE_EQ(sleeps_[1], 0.05);
  EXPECT_NEAR(sleeps_[2], 0.02, 1e-9);
}

TEST_F(GuestThreads, TheRunLoopWaitLetsOtherThreadsRun) {
  code_.add(ROUTINE, [&](Cpu&) { log("ran"); });
  Cpu main = running_cpu({});
  create(main, ROUTINE);
  // The seconds are a double passed in two registers, low word in r1 and high word in r2. 2.0 is
  // 0x4000000000000000, so r1 is 0 and r2 is 0x40000000.
  const auto seconds = std::bit_cast<uint64_t>(2.0);
  main.r[1] = uint32_t(seconds);
  main.r[2] = uint32_t(seconds >> 32);
  ASSERT_TRUE(handle_os_call(*state_, main, "CFRunLoopRunInMode"));
  EXPECT_EQ(main.r[0], 3u);
  EXPECT_EQ(log_, Log{"ran"});
  // Two seconds are asked for, but the clock moves by 0.1 only.
  EXPECT_NEAR(now_, 100.1, 1e-9);
}

TEST_F(GuestThreads, TheExitReportListsEachThreadsState) {
  code_.add(ROUTINE, [](Cpu&) {});
  code_.add(OTHER_ROUTINE, [&](Cpu& cpu) {
    call(cpu, "pthread_mutex_lock", {MUTEX});
    call(cpu, "pthread_cond_wait", {CONDITION, MUTEX}, 0x2400);
  });
  Cpu main = running_cpu({});
  create(main, ROUTINE);
  create(main, OTHER_ROUTINE);
  call(main, "sched_yield");
  // Thread 2 has finished but was not joined, so this one becomes thread 4. It has not had a turn
  // yet and is still listed as running.
  create(main, ROUTINE);
  EXPECT_EQ(thread_status_lines(*state_), (Log{"thread 1: running", "thread 2: finished",
                                               "thread 3: pthread_cond_wait(0x1100, 0x1000) from 0x2400",
                                               "thread 4: running"}));
}

TEST_F(GuestThreads, CrashReportsAndSamplesSeeTheRunningFibersStack) {
  // Taken on the main thread's stack, yet it names the host thread, so it stays valid when that
  // thread runs a fiber.
  const platform::SampledThread game_thread = platform::sampled_current_thread();
  const platform::StackRange own = platform::running_stack();
  platform::StackRange seen;
  std::optional<platform::ThreadSample> sample;
  code_.add(ROUTINE, [&](Cpu&) {
    seen = platform::running_stack();
    std::atomic<bool> sampled{false};
    // The sample is taken from a second host thread while this one is busy on the fiber's stack.
    std::thread sampler([&] {
      sample = platform::sample_thread(game_thread);
      sampled = true;
    });
    // Spinning keeps the game thread running on the fiber until the sample is stored; the flag is
    // set only after that.
    while (!sampled) {
    }
    sampler.join();
  });
  Cpu main = running_cpu({});
  create(main, ROUTINE);
  call(main, "sched_yield");
  const platform::StackRange fiber = threads().threads[1].fiber->stack();
  EXPECT_EQ(seen.low, fiber.low);
  EXPECT_EQ(seen.high, fiber.high);
  EXPECT_EQ(fiber.high - fiber.low, platform::FIBER_STACK_RESERVED);
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->stack_high, fiber.high);
  EXPECT_GE(sample->stack_pointer, fiber.low);
  EXPECT_LT(sample->stack_pointer, fiber.high);
  // Back on the main thread, the reported range must be its own again and not that of the fiber
  // that has ended.
  EXPECT_EQ(platform::running_stack().low, own.low);
  EXPECT_EQ(platform::running_stack().high, own.high);
}

using GuestThreadsDeathTest = GuestThreads;

// Each EXPECT_EXIT runs its call in a child process, so both can start from the same main record.
// The patterns are anchored at both ends, so any other output on stderr, such as a crash report,
// fails the test. The process exits with 0, not with the 3 given to pthread_exit.
TEST_F(GuestThreadsDeathTest, EndingTheMainThreadEndsTheProcessWithoutAReport) {
  Cpu main = running_cpu({});
  EXPECT_EXIT(call(main, "pthread_exit", {3}), testing::ExitedWithCode(0), "^pthread_exit on the main thread\n$");
  EXPECT_EXIT(call(main, "longjmp", {OUT, 1}, 0x3000), testing::ExitedWithCode(0),
              "^longjmp from 0x3000: thread 1 ends\npthread_exit on the main thread\n$");
}

}  // namespace
}  // namespace zuk::run
