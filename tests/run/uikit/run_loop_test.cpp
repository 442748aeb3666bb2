// The run loop on a fake clock: timers, in-between frames, the idle stop
// and the game-speed note. Timer callbacks and the frame entry at guest 0
// are host functions served as game code; the clock moves only when a pass
// sleeps or a callback says it took time.

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/game_callbacks.h"
#include "objc/objc_impl.h"
#include "system/os.h"
#include "system/threads.h"
#include "uikit/run_loop.h"
#include "uikit/uikit.h"
#include "uikit_fixture.h"

namespace zuk::run {
namespace {

constexpr uint32_t TICK_IMP = 0x40000;
constexpr uint32_t STEP_IMP = 0x40010;
constexpr uint32_t ONCE_IMP = 0x40020;
constexpr uint32_t ACTIVE_IMP = 0x40030;
constexpr uint32_t WORKER = 0x40040;
constexpr uint32_t FRAME_R0 = 0x00C0FFEE;

using Times = std::vector<double>;

struct RunLoopFixture {
  // Published, so that guest threads find it.
  RuntimeState& state = clean_test_state();
  GuestClassBuilder build{state};
  HostGameCode code;
  Cpu cpu = running_cpu({0, 0, 0, 0});
  double now = 100.0;
  Times sleeps;
  uint32_t ticker_class = 0;
  uint32_t ticker = 0;

  RunLoopFixture() {
    state.uikit.clock = {[this] { return now; }, [this](double seconds) { advance(seconds); }};
    state.system.threads.clock = {[this] { return now; }, [this](double seconds) { advance(seconds); }};
    const uint32_t methods = build.method_list(
        {{"onTick", TICK_IMP}, {"step:", STEP_IMP}, {"once:", ONCE_IMP}, {"applicationDidBecomeActive:", ACTIVE_IMP}});
    ticker_class = build.game_class("Ticker", class_for_name(state, "NSObject"), methods);
    build.load({ticker_class});
    ticker = build.object(ticker_class);
    frame_entry_r0.store(0);
  }

  void advance(double seconds) {
    sleeps.push_back(seconds);
    now += seconds;
  }

  // A timer record as the NSTimer makers leave it, due at `next_fire`.
  uint32_t timer(const char* callback, double interval, double next_fire, uint8_t repeats = 1,
                 uint8_t scheduled = 1) {
    const uint32_t object = build.object(class_for_name(state, "NSTimer"));
    state.uikit.timers.push_back(TimerRecord{interval, next_fire, object, ticker, register_selector(state, callback),
                                             0, repeats, scheduled, 1});
    return object;
  }

  // The loop ends once the callback has run `calls` times.
  void quit_after(uint32_t imp, size_t calls, Times& seen, double took = 0) {
    code.add(imp, [this, calls, &seen, took](Cpu&) {
      seen.push_back(now);
      now += took;
      if (seen.size() >= calls) request_quit(state);
    });
  }

  // The ticker hears of every notification of the name.
  void observe(const char* name, const char* callback) {
    state.uikit.observers.push_back({name, ticker, register_selector(state, callback), 0});
  }

  std::vector<std::string> notes() { return last_exit_notes(state, SIZE_MAX); }

  // A timer as +[NSTimer scheduledTimerWithTimeInterval:...] makes it.
  uint32_t schedule(const char* callback, double interval, uint32_t repeats) {
    constexpr uint32_t STACK = 0x21F10000;
    const Cpu before = cpu;
    const auto bits = std::bit_cast<uint64_t>(interval);
    cpu.r[0] = class_for_name(state, "NSTimer");
    cpu.r[1] = register_selector(state, "scheduledTimerWithTimeInterval:target:selector:userInfo:repeats:");
    cpu.r[2] = uint32_t(bits);
    cpu.r[3] = uint32_t(bits >> 32);
    cpu.r[13] = STACK;
    const uint32_t words[] = {ticker, register_selector(state, callback), 0, repeats};
    for (uint32_t k = 0; k < 4; ++k) state.core.memory.write_u32(STACK + 4 * k, words[k]);
    objc_send(state, cpu, SendKind::Plain);
    const uint32_t timer = cpu.r[0];
    cpu = before;
    return timer;
  }

  void run() { run_main_loop(state, cpu); }
};

void expect_times(const Times& seen, const Times& expected) {
  ASSERT_EQ(seen.size(), expected.size()) << fmt::format("{}", fmt::join(seen, " "));
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], expected[i], 1e-9) << "call " << i;
}

TEST(RunLoop, ADelegateBecomesActiveBeforeTheFirstPassAndObserversHearOfIt) {
  RunLoopFixture f;
  std::vector<std::string> log;
  f.state.objc.application = f.build.object(class_for_name(f.state, "UIApplication"));
  f.state.objc.app_delegate = f.ticker;
  f.code.add(ACTIVE_IMP, [&](Cpu& cpu) {
    log.push_back(fmt::format("active {:#x} {:#x}", cpu.r[0], cpu.r[2]));
    // Registers the game leaves behind must not reach the loop.
    cpu.r[0] = cpu.r[1] = cpu.r[2] = cpu.r[3] = cpu.r[12] = cpu.r[14] = 0xDEAD;
  });
  Times ticks;
  f.quit_after(TICK_IMP, 1, ticks);
  f.timer("onTick", 0.05, 100.0);
  f.observe("UIApplicationDidBecomeActiveNotification", "step:");
  f.code.add(STEP_IMP, [&](Cpu&) { log.push_back("notified"); });
  const Cpu before = f.cpu;
  f.run();
  EXPECT_EQ(log, (std::vector<std::string>{fmt::format("active {:#x} {:#x}", f.ticker, f.state.objc.application),
                                           "notified"}));
  EXPECT_EQ(ticks.size(), 1u);
  for (int r : {0, 1, 2, 3, 12, 14}) EXPECT_EQ(f.cpu.r[r], before.r[r]) << "r" << r;
}

// Each case: the timers' callbacks record the clock at each call; the loop
// ends at the stated call.
TEST(RunLoop, TimersFireByTheirRules) {
  struct Case {
    const char* name;
    double interval;
    double next_fire;
    double took;
    Times expected;
  };
  const Case cases[] = {
      // Far behind: caught up at once, fired once per pass, not once per
      // missed interval.
      {"far behind", 1.0, 90.0, 0.01, {100.0, 100.01, 101.0, 102.0}},
      {"on time", 0.5, 100.0, 0.0, {100.0, 100.5, 101.0, 101.5}},
      {"interval 0", 0.0, 100.0, 0.0, {100.0, 100.001, 100.002, 100.003}},
      {"negative interval", -2.0, 100.0, 0.0, {100.0, 100.001, 100.002, 100.003}},
      // NaN once kept itself as the step: the timer fired in every pass and
      // the clock, which moves only when the loop sleeps, stood still.
      {"NaN interval", std::nan(""), 100.0, 0.0, {100.0, 100.001, 100.002, 100.003}},
      {"interval -infinity", -INFINITY, 100.0, 0.0, {100.0, 100.001, 100.002, 100.003}},
      // Further behind than the step: at once again.
      {"interval 0 behind", 0.0, 99.0, 0.0, {100.0, 100.0, 100.001, 100.002}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunLoopFixture f;
    Times seen;
    f.quit_after(STEP_IMP, c.expected.size(), seen, c.took);
    f.timer("step:", c.interval, c.next_fire);
    f.run();
    expect_times(seen, c.expected);
    // A pass that fired never sleeps; an idle one at most 0.05 s.
    EXPECT_FALSE(f.sleeps.empty());
    for (double s : f.sleeps) EXPECT_LE(s, 0.05);
  }
}

// Made by the NSTimer maker: an interval that is no positive number is due
// at once and then every millisecond, with the loop sleeping in between;
// one of +infinity never fires.
TEST(RunLoop, MadeTimersWithoutAPositiveIntervalFireEachMillisecondAndTheLoopSleeps) {
  for (double interval : std::initializer_list<double>{std::nan(""), -INFINITY, -2.0, 0.0}) {
    SCOPED_TRACE(interval);
    RunLoopFixture f;
    Times seen;
    f.quit_after(STEP_IMP, 4, seen);
    f.schedule("step:", interval, 1);
    f.run();
    expect_times(seen, {100.0, 100.001, 100.002, 100.003});
    EXPECT_FALSE(f.sleeps.empty());
  }
  RunLoopFixture f;
  Times never;
  Times seen;
  f.code.add(ONCE_IMP, [&](Cpu&) { never.push_back(f.now); });
  f.quit_after(STEP_IMP, 3, seen);
  f.schedule("once:", INFINITY, 1);
  f.schedule("once:", INFINITY, 0);
  f.schedule("step:", 0.5, 1);
  f.run();
  EXPECT_TRUE(never.empty());
  expect_times(seen, {100.5, 101.0, 101.5});
  EXPECT_EQ(f.state.uikit.timers.size(), 3u);
}

TEST(RunLoop, TheCallbackGetsItsTimerAndTimersItMakesFireInTheSamePass) {
  RunLoopFixture f;
  std::vector<std::string> log;
  const uint32_t first = f.timer("step:", 1.0, 100.0);
  f.code.add(STEP_IMP, [&](Cpu& cpu) {
    log.push_back(fmt::format("step {:#x} {} at {}", cpu.r[2], selector_name(f.state, cpu.r[1]), f.now));
    if (log.size() == 1) f.timer("once:", 0, f.now, 0);
  });
  f.code.add(ONCE_IMP, [&](Cpu& cpu) {
    log.push_back(fmt::format("once at {} with {} records", f.now, f.state.uikit.timers.size()));
    (void)cpu;
    request_quit(f.state);
  });
  f.run();
  EXPECT_EQ(log, (std::vector<std::string>{fmt::format("step {:#x} step: at 100", first), "once at 100 with 2 records"}));
  // The one-shot timer went at the end of its pass.
  ASSERT_EQ(f.state.uikit.timers.size(), 1u);
  EXPECT_EQ(f.state.uikit.timers[0].timer, first);
}

TEST(RunLoop, OneShotAndInvalidatedTimersStayUntilTheEndOfThePass) {
  RunLoopFixture f;
  std::vector<std::string> log;
  const uint32_t once = f.timer("once:", 5.0, 100.0, 0);
  const uint32_t quitter = f.timer("step:", 0.25, 100.0);
  f.timer("onTick", 0.5, 100.0);
  auto flags = [&] {
    std::string text;
    for (const TimerRecord& t : f.state.uikit.timers) text += fmt::format("{}{} ", t.timer == once ? 'o' : t.timer == quitter ? 'q' : 'k', t.valid);
    return text;
  };
  f.code.add(ONCE_IMP, [&](Cpu&) { log.push_back("once: " + flags()); });
  f.code.add(STEP_IMP, [&](Cpu& cpu) {
    send_message(f.state, cpu, cpu.r[2], "invalidate");
    log.push_back("step: " + flags());
  });
  f.code.add(TICK_IMP, [&](Cpu&) {
    log.push_back("tick: " + flags());
    if (log.size() >= 4) request_quit(f.state);
  });
  f.run();
  EXPECT_EQ(log, (std::vector<std::string>{"once: o0 q1 k1 ", "step: o0 q0 k1 ", "tick: o0 q0 k1 ", "tick: k1 "}));
}

TEST(RunLoop, WithNothingScheduledTheLoopStopsAfterTenIdleSeconds) {
  struct Case {
    const char* name;
    // The worker runs until then.
    double worker_until;
    double stops_at;
  };
  const Case cases[] = {
      {"no timer, no thread", 0, 110.0},
      {"a live worker", 115.0, 115.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunLoopFixture f;
    if (c.worker_until > 0) {
      f.code.add(WORKER, [&](Cpu&) {
        while (f.now < c.worker_until) yield_to_next_fiber(f.state);
      });
      ASSERT_NE(create_guest_thread(f.state, WORKER, 0), 0u);
    }
    f.run();
    EXPECT_NEAR(f.now, c.stops_at, 0.06);
    EXPECT_GT(f.now, c.stops_at);
    const std::vector<std::string> notes = f.notes();
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back(), "run loop: no timers for 10 s, stopping");
    EXPECT_FALSE(other_thread_unfinished(f.state));
  }
}

TEST(RunLoop, AValidUnscheduledTimerKeepsTheLoopAlive) {
  RunLoopFixture f;
  f.timer("step:", 1.0, 100.0, 1, 0);
  f.code.add(STEP_IMP, [&](Cpu&) { ADD_FAILURE() << "an unscheduled timer fired"; });
  f.state.uikit.clock.sleep = [&](double seconds) {
    f.advance(seconds);
    if (f.now > 130) request_quit(f.state);
  };
  f.run();
  EXPECT_GT(f.now, 130);
  for (const std::string& note : f.notes()) EXPECT_NE(note, "run loop: no timers for 10 s, stopping");
}

TEST(RunLoop, AStopInACallbackEndsTheWalkAndTheLoop) {
  RunLoopFixture f;
  std::vector<std::string> log;
  f.code.add(STEP_IMP, [&](Cpu& cpu) {
    log.push_back("step");
    cpu.stop_kind = 9;
  });
  f.code.add(ONCE_IMP, [&](Cpu&) { log.push_back("once"); });
  f.timer("step:", 1.0, 100.0);
  f.timer("once:", 1.0, 100.0);
  f.run();
  EXPECT_EQ(log, std::vector<std::string>{"step"});
  EXPECT_EQ(f.cpu.stop_kind, 9u);
}

TEST(RunLoop, EachSkippedMovieIsFinishedOnceInTheNextPass) {
  RunLoopFixture f;
  std::vector<uint32_t> finished;
  f.observe("MPMoviePlayerPlaybackDidFinishNotification", "once:");
  f.code.add(ONCE_IMP, [&](Cpu& cpu) {
    finished.push_back(send_message(f.state, cpu, cpu.r[2], "object"));
  });
  Times ticks;
  f.code.add(TICK_IMP, [&](Cpu&) {
    ticks.push_back(f.now);
    if (ticks.size() == 1) f.state.uikit.skipped_movies = {0x1111, 0x2222};
    if (ticks.size() == 3) request_quit(f.state);
  });
  f.timer("onTick", 0.5, 100.0);
  f.run();
  EXPECT_EQ(finished, (std::vector<uint32_t>{0x1111, 0x2222}));
  std::vector<std::string> notes = f.notes();
  EXPECT_EQ(std::count(notes.begin(), notes.end(), "movie skipped (no video decoder yet)"), 2);
}

TEST(RunLoop, WithoutExtraRenderingNoInBetweenFrameIsDrawn) {
  RunLoopFixture f;
  frame_entry_r0.store(FRAME_R0);
  f.code.add(0, [&](Cpu&) { ADD_FAILURE() << "an in-between frame was drawn"; });
  Times ticks;
  f.quit_after(TICK_IMP, 3, ticks);
  f.timer("onTick", 0.05, 100.0);
  f.run();
  EXPECT_EQ(f.state.uikit.run_loop.inbetween_queue.count, 0u);
  EXPECT_EQ(f.state.uikit.run_loop.steps, 3u);
}

// The game-speed note at the end: the first onTick's time and interval,
// the steps since, the lateness and the overruns.
TEST(RunLoop, TheGameSpeedNoteSumsTheTicks) {
  struct Case {
    const char* name;
    double interval;
    double next_fire;
    double took;
    size_t ticks;
    std::string expected;
  };
  const Case cases[] = {
      // Five ticks half a second apart end two seconds after the first.
      {"full speed", 0.5, 100.0, 0.0, 5,
       "game speed: 5 steps in 2.0 s (100 % of full speed; 0.0 s lost to steps starting late, 0.0 s to steps "
       "longer than 500 ms, as when loading); 0 in-between frames skipped to keep up"},
      {"slow steps", 0.5, 100.0, 1.2, 3,
       "game speed: 3 steps in 3.6 s (42 % of full speed; 0.9 s lost to steps starting late, 2.1 s to steps "
       "longer than 500 ms, as when loading); 0 in-between frames skipped to keep up"},
      // Catching up would count more than full speed.
      {"behind", 1.0, 90.0, 0.0, 4,
       "game speed: 4 steps in 2.0 s (100 % of full speed; 9.0 s lost to steps starting late, 0.0 s to steps "
       "longer than 1000 ms, as when loading); 0 in-between frames skipped to keep up"},
      {"under a second", 0.25, 100.0, 0.0, 4, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunLoopFixture f;
    Times seen;
    f.quit_after(TICK_IMP, c.ticks, seen, c.took);
    f.timer("onTick", c.interval, c.next_fire);
    f.run();
    const std::vector<std::string> notes = f.notes();
    std::string line = "none";
    for (const std::string& note : notes) {
      if (note.starts_with("game speed: ")) line = note;
    }
    EXPECT_EQ(line, c.expected);
  }
}

TEST(RunLoop, AnExtraShotNamesTheFrameAndTheInBetweenCount) {
  constexpr uint64_t LAST = UINT64_MAX;
  struct Case {
    const char* name;
    std::optional<std::string> screenshot;
    std::optional<std::pair<uint64_t, uint64_t>> range;
    uint64_t frame;
    uint64_t n;
    std::string expected;
  };
  const Case cases[] = {
      {"inside", "shots/out.bmp", std::pair<uint64_t, uint64_t>{10, 20}, 10, 7, "shots/out_10_7.bmp"},
      {"last of the range", "out.bmp", std::pair<uint64_t, uint64_t>{10, 20}, 20, 0, "out_20_0.bmp"},
      {"after", "out.bmp", std::pair<uint64_t, uint64_t>{10, 20}, 21, 0, "none"},
      {"before", "out.bmp", std::pair<uint64_t, uint64_t>{10, 20}, 9, 0, "none"},
      {"no stem", "shots/", std::pair<uint64_t, uint64_t>{3, 3}, 3, 999, "shots/shot_3_999.bmp"},
      {"no range", "out.bmp", std::nullopt, 10, 0, "none"},
      {"no screenshot", std::nullopt, std::pair<uint64_t, uint64_t>{0, 5}, 1, 0, "none"},
      // The top end is the last frame number itself; nothing wraps.
      {"up to the last frame", "out.bmp", std::pair<uint64_t, uint64_t>{5, LAST}, LAST, 1,
       fmt::format("out_{}_1.bmp", LAST)},
      {"from the last frame", "out.bmp", std::pair<uint64_t, uint64_t>{LAST, LAST}, 0, 1, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = extra_shot_path(c.screenshot, c.range, c.frame, c.n);
    EXPECT_EQ(path ? path->string() : "none", c.expected);
  }
}

// Run with ZUK_EXTRA_RENDER=2.
TEST(RunLoopInBetweenEnv, TwoSlotsFallAtAThirdAndTwoThirdsOfTheWayToTheNextTick) {
  RunLoopFixture f;
  frame_entry_r0.store(FRAME_R0);
  std::vector<std::string> log;
  f.code.add(0, [&](Cpu& cpu) {
    log.push_back(fmt::format("frame {:.4f} r0 {:#x}", f.now, cpu.r[0]));
    cpu.r[0] = 0;
  });
  f.code.add(TICK_IMP, [&](Cpu&) {
    log.push_back(fmt::format("tick {:.4f}", f.now));
    if (log.size() >= 7) request_quit(f.state);
  });
  f.timer("onTick", 0.05, 100.0);
  f.run();
  EXPECT_EQ(log, (std::vector<std::string>{"tick 100.0000", "frame 100.0167 r0 0xc0ffee", "frame 100.0333 r0 0xc0ffee",
                                           "tick 100.0500", "frame 100.0667 r0 0xc0ffee", "frame 100.0833 r0 0xc0ffee",
                                           "tick 100.1000"}));
  const RunLoopState& loop = f.state.uikit.run_loop;
  EXPECT_EQ(loop.inbetween_skipped, 0u);
  // The last tick's series is still to come.
  EXPECT_EQ(loop.inbetween_queue.next, 1u);
  EXPECT_EQ(loop.inbetween_queue.count, 2u);
  EXPECT_NEAR(loop.inbetween_queue.start + loop.inbetween_queue.spacing, 100.1 + 0.05 / 3, 1e-9);
}

// Run with ZUK_EXTRA_RENDER=2.
TEST(RunLoopInBetweenEnv, ASlowSlotDropsTheNextSeriesWhole) {
  RunLoopFixture f;
  frame_entry_r0.store(FRAME_R0);
  std::vector<std::string> log;
  // Slower than the whole gap between two ticks.
  f.code.add(0, [&](Cpu&) {
    log.push_back(fmt::format("frame {:.4f}", f.now));
    f.now += 0.04;
  });
  f.code.add(TICK_IMP, [&](Cpu&) {
    log.push_back(fmt::format("tick {:.4f}", f.now));
    if (f.state.uikit.run_loop.steps >= 3) request_quit(f.state);
  });
  f.timer("onTick", 0.05, 100.0);
  f.run();
  // The second slot of the first series and the whole second series are
  // dropped; the estimate decays with each drop.
  EXPECT_EQ(log, (std::vector<std::string>{"tick 100.0000", "frame 100.0167", "tick 100.0567", "tick 100.1000"}));
  const RunLoopState& loop = f.state.uikit.run_loop;
  EXPECT_EQ(loop.inbetween_skipped, 3u);
  EXPECT_NEAR(loop.inbetween_cost, 0.04 * 0.98 * 0.98, 1e-9);
}

// Run with ZUK_EXTRA_RENDER=4294967295: a series that large costs no memory.
TEST(RunLoopManySlotsEnv, TheLargestCountIsASeriesLikeAnyOther) {
  RunLoopFixture f;
  frame_entry_r0.store(FRAME_R0);
  uint64_t frames = 0;
  f.code.add(0, [&](Cpu&) {
    frames += 1;
    f.now += 0.06;
  });
  Times ticks;
  f.quit_after(TICK_IMP, 2, ticks);
  f.timer("onTick", 0.05, 100.0);
  f.run();
  EXPECT_EQ(frames, 1u);
  EXPECT_EQ(f.state.uikit.run_loop.inbetween_skipped, uint64_t(UINT32_MAX) - 1);
  EXPECT_EQ(f.state.uikit.run_loop.inbetween_queue.count, uint64_t(UINT32_MAX));
  EXPECT_EQ(f.state.uikit.run_loop.inbetween_queue.next, 1u);
}

TEST(RunLoop, WithoutCodeAtGuestZeroAnInBetweenFrameStopsTheGuest) {
  RunLoopFixture f;
  frame_entry_r0.store(FRAME_R0);
  f.state.uikit.run_loop.inbetween_queue = {100.0, 0.0, 1, 1};
  f.timer("step:", 1.0, 100.0);
  f.code.add(STEP_IMP, [&](Cpu&) { ADD_FAILURE() << "a timer fired after the stop"; });
  f.run();
  EXPECT_EQ(f.cpu.stop_kind, uint32_t(STOP_UNTRANSLATED));
  EXPECT_EQ(f.cpu.stop_address, 0u);
}

}  // namespace
}  // namespace zuk::run
