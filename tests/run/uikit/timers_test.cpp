// Timers made by both NSTimer class methods on an injected clock, their
// notes and log line, and the instance methods that read and change them.

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "system/os.h"
#include "uikit/uikit.h"
#include "uikit_fixture.h"

namespace zuk::run {
namespace {

// The two halves of a double's bit pattern, since the guest call takes 32-bit words: 1.0 is
// 0x3FF0000000000000, so low gives 0 and high gives 0x3FF00000.
uint32_t low(double value) { return uint32_t(std::bit_cast<uint64_t>(value)); }
uint32_t high(double value) { return uint32_t(std::bit_cast<uint64_t>(value) >> 32); }

// The clock function captures this and reads now at the time of each call, so a test moves time by
// assigning now. The fixture has to stay where it was built, or the function would read the old
// object.
struct TimerFixture : UikitFixture {
  double now = 10.0;
  uint32_t ticker_class = 0;
  uint32_t other_class = 0;

  TimerFixture() {
    state.uikit.clock.now = [this] { return now; };
    ticker_class = build.game_class("Ticker", class_for_name(state, "NSObject"));
    other_class = build.game_class("Other", class_for_name(state, "NSObject"));
    build.load({ticker_class, other_class});
  }

  // The interval takes two argument words, low before high, and the remaining words follow the
  // order of the selector's parts. Both makers share this list, so only the selector differs.
  // Gives back the address of the new timer object.
  uint32_t make(const char* maker, double interval, uint32_t target, const char* callback, uint32_t repeats,
                uint32_t user_info = 0) {
    return call(class_for_name(state, "NSTimer"), maker,
                {low(interval), high(interval), target, selector(callback), user_info, repeats});
  }

  // Returns a copy, so a list fetched earlier does not grow with later timers.
  std::vector<std::string> notes() { return state.system.os.exit_notes; }
};

constexpr const char* SCHEDULED = "scheduledTimerWithTimeInterval:target:selector:userInfo:repeats:";
constexpr const char* UNSCHEDULED = "timerWithTimeInterval:target:selector:userInfo:repeats:";

TEST(UikitTimers, BothMakersRecordTheirTimers) {
  TimerFixture f;
  const uint32_t ticker = f.build.object(f.ticker_class);
  f.cpu.r[13] = UikitFixture::STACK;
  // Made at 10.0, so the first fire is expected one interval later, at 10 + 1/60.
  const uint32_t first = f.make(SCHEDULED, 1.0 / 60, ticker, "tick:", 1, 0x4444);
  // The clock moves between the two makers: 12.5 + 2.0 gives the 14.5 below, which shows that the
  // start is read when each timer is made.
  f.now = 12.5;
  const uint32_t second = f.make(UNSCHEDULED, 2.0, ticker, "once:", 0x100);
  ASSERT_EQ(f.state.uikit.timers.size(), 2u);
  // This refers into the vector itself, so making another timer while it is in use could leave it
  // dangling.
  const TimerRecord& a = f.state.uikit.timers[0];
  EXPECT_EQ(a.timer, first);
  // The first word of an Objective-C object is its class pointer.
  EXPECT_EQ(f.state.core.memory.read_u32(first), class_for_name(f.state, "NSTimer"));
  EXPECT_EQ(a.interval, 1.0 / 60);
  EXPECT_EQ(a.next_fire, 10.0 + 1.0 / 60);
  EXPECT_EQ(a.target, ticker);
  EXPECT_EQ(a.selector, f.selector("tick:"));
  EXPECT_EQ(a.user_info, 0x4444u);
  EXPECT_EQ(std::vector<int>({a.repeats, a.scheduled, a.valid}), std::vector<int>({1, 1, 1}));
  const TimerRecord& b = f.state.uikit.timers[1];
  EXPECT_EQ(b.timer, second);
  EXPECT_EQ(b.next_fire, 14.5);
  // Only the low byte of repeats counts; waits for addTimer:forMode:.
  EXPECT_EQ(std::vector<int>({b.repeats, b.scheduled, b.valid}), std::vector<int>({0, 0, 1}));

  EXPECT_EQ(f.call(second, "userInfo"), 0u);
  EXPECT_EQ(f.call(first, "userInfo"), 0x4444u);
  EXPECT_EQ(f.call_f64(second, "timeInterval"), 2.0);
  const uint32_t run_loop = f.call(class_for_name(f.state, "NSRunLoop"), "currentRunLoop");
  // Adding the timer to the run loop marks its existing record as scheduled; the count checked at
  // the end shows that no second record appears.
  f.call(run_loop, "addTimer:forMode:", {second, new_string_object(f.state, "NSDefaultRunLoopMode")});
  EXPECT_EQ(f.state.uikit.timers[1].scheduled, 1);
  EXPECT_EQ(f.call(second, "isValid"), 1u);
  // Invalidating clears the flag but keeps the record, so index 1 still names this timer
  // afterwards.
  f.call(second, "invalidate");
  EXPECT_EQ(f.call(second, "isValid"), 0u);
  EXPECT_EQ(f.state.uikit.timers[1].valid, 0);
  EXPECT_EQ(f.call(first, "isValid"), 1u);
  // A timer object without a record.
  const uint32_t stray = f.host_object("NSTimer");
  EXPECT_EQ(f.call(stray, "isValid"), 0u);
  f.cpu.r[1] = 0x5555;
  EXPECT_EQ(f.call_f64(stray, "timeInterval"), 0.0);
  // The run loop makes no record for a timer it does not know, so the list stays at two.
  f.call(run_loop, "addTimer:forMode:", {stray, 0});
  EXPECT_EQ(f.state.uikit.timers.size(), 2u);
}

// The first fire of a timer whose interval is no positive number is now;
// the record keeps the interval as the game passed it.
TEST(UikitTimers, IntervalsWithoutAPositiveNumberAreDueAtOnce) {
  struct Case {
    const char* name;
    double interval;
    double next_fire;
  };
  // With the clock at 10.0, NaN, zero and both negative intervals give 10.0, and 0.25 gives 10.25.
  // Positive infinity does count as a positive number: its first fire is infinity, so it is never
  // due.
  const Case cases[] = {
      {"NaN", std::nan(""), 10.0},
      {"negative", -2.0, 10.0},
      {"-infinity", -INFINITY, 10.0},
      {"zero", 0.0, 10.0},
      {"+infinity", INFINITY, INFINITY},
      {"a quarter second", 0.25, 10.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case puts the clock back to 10.0 and leaves the case's timer at index
    // 0.
    TimerFixture f;
    const uint32_t timer = f.make(SCHEDULED, c.interval, f.build.object(f.ticker_class), "tick:", 1);
    ASSERT_EQ(f.state.uikit.timers.size(), 1u);
    EXPECT_EQ(f.state.uikit.timers[0].next_fire, c.next_fire);
    const double interval = f.call_f64(timer, "timeInterval");
    // NaN is unequal even to itself, so that case needs its own test; the other intervals must
    // come back exactly.
    EXPECT_TRUE(interval == c.interval || (std::isnan(interval) && std::isnan(c.interval)));
  }
}

// Five timers leave four notes. The second has another target object and another interval, but the
// same class and selector as the first, so it adds none. A new selector or a new target class
// does, and a target of 0 is written as nil.
TEST(UikitTimers, EachKindOfTimerIsNotedOnce) {
  TimerFixture f;
  const uint32_t ticker = f.build.object(f.ticker_class);
  const uint32_t other = f.build.object(f.other_class);
  f.make(SCHEDULED, 1.0 / 60, ticker, "tick:", 1);
  f.make(SCHEDULED, 0.5, f.build.object(f.ticker_class), "tick:", 1);
  f.make(UNSCHEDULED, 0.25, ticker, "tock:", 0);
  f.make(SCHEDULED, 1.0, other, "tick:", 0);
  f.make(SCHEDULED, 3.0, 0, "tick:", 0);
  EXPECT_EQ(f.notes(), (std::vector<std::string>{
                           "timer every 0.0167 s -> -[Ticker tick:] (repeats of this one not logged)",
                           "timer every 0.2500 s -> -[Ticker tock:] (repeats of this one not logged)",
                           "timer every 1.0000 s -> -[Other tick:] (repeats of this one not logged)",
                           "timer every 3.0000 s -> -[nil tick:] (repeats of this one not logged)",
                       }));
  EXPECT_EQ(f.state.uikit.timers.size(), 5u);
}

TEST(UikitTimers, TheTimerLogIsLookedUpAtEveryCallAndTheEmptyValueCounts) {
  TimerFixture f;
  const uint32_t ticker = f.build.object(f.ticker_class);
  ::unsetenv("ZUK_TIMER_LOG");
  // Capturing starts before the first timer, so a line printed while the variable is unset would
  // break the comparison at the end.
  testing::internal::CaptureStdout();
  f.make(SCHEDULED, 0.5, ticker, "tick:", 1);
  ::setenv("ZUK_TIMER_LOG", "", 1);
  // The only timer made while the variable is set; its time is rounded to four places, 1.23456 to
  // 1.2346.
  f.now = 1.23456;
  f.make(SCHEDULED, 0.5, ticker, "tick:", 1);
  ::unsetenv("ZUK_TIMER_LOG");
  f.make(SCHEDULED, 0.5, ticker, "tick:", 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "timer t=1.2346 interval=0.5000 frame=0\n");
}

// Making the timer adds a note of its own after the twenty, 21 in all. The last 15 are shown,
// notes 7 to 20 and the timer's, and one line for the timer record makes 16.
TEST(UikitTimers, TheWatchdogShowsTheLastNotesAndEveryTimer) {
  TimerFixture f;
  for (int i = 1; i <= 20; ++i) append_exit_note(f.state, fmt::format("note {}", i));
  const uint32_t timer = f.make(SCHEDULED, 0.5, f.build.object(f.ticker_class), "tick:", 1);
  // The time is passed in and differs from the fixture's clock: the timer is due at 10.0 + 0.5,
  // which is 0.250 s after 10.25.
  const std::vector<std::string> lines = uikit_watchdog_lines(f.state, 10.25);
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines[0], "watchdog ui: note 7");
  EXPECT_EQ(lines[13], "watchdog ui: note 20");
  EXPECT_EQ(lines[14], "watchdog ui: timer every 0.5000 s -> -[Ticker tick:] (repeats of this one not logged)");
  EXPECT_EQ(lines[15], fmt::format("watchdog timer {:#x}: every 0.500 s, valid true, scheduled true, repeats true, "
                                   "due in 0.250 s",
                                   timer));
}

}  // namespace
}  // namespace zuk::run
