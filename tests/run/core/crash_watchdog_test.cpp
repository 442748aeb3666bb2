// Whole runs of the hand-made game with a main that hangs or crashes: the
// watchdog's report and exit code, the crash lines, and the trace aids.

#include <csignal>
#include <cstdlib>
#include <regex>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "hand_game.h"
#include "run_fixture.h"

namespace zuk::run {
namespace {

using test::make_hand_game_folder;
using test::run_zuk;

// Sets an environment variable for the runs of one test.
class ScopedEnv {
 public:
  // Keeps just the pointer to the name, so the name must outlive the object; the callers here pass
  // string literals.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string before setenv runs, because changing the environment
    // can invalidate the pointer that getenv gave.
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    // A variable that was unset before is removed again instead of being left empty, since a set
    // but empty variable can still count, as ZUK_TRACE_VEC does below.
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Under the address sanitizer its own fault handler would report first and
// end the run; the runtime's handler must see the fault.
ScopedEnv let_crash_handler_run() {
  std::string options = "handle_segv=0:handle_sigbus=0:handle_sigill=0:use_sigaltstack=0";
  // Options already in the environment go first and these last, since the sanitizer lets the later
  // setting of an option win: "detect_leaks=0" becomes "detect_leaks=0:handle_segv=0:" and so on.
  // An unset or empty variable leaves the list as it is, with no stray colon in front.
  if (const char* old = std::getenv("ASAN_OPTIONS"); old && *old) options = std::string(old) + ":" + options;
  // The object is built straight in the caller's variable, so no temporary copy puts the old
  // options back before the runs start.
  return ScopedEnv("ASAN_OPTIONS", options.c_str());
}

// Gives the lines that begin with the prefix, in their order and without the newline. A last line
// that lacks a newline still counts, and a newline at the very end adds no empty line: "ab\nb"
// with the prefix "b" gives just "b".
std::vector<std::string> lines_with(const std::string& text, std::string_view prefix) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (line.starts_with(prefix)) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// A run of the game in the folder that the watchdog ends after 1 s, and its
// watchdog lines but the exit notes it shows ("watchdog ui: ..."); the two
// samples of the game thread are checked here.
std::pair<test::ProgramRun, std::vector<std::string>> run_until_the_watchdog(const std::filesystem::path& folder) {
  ScopedEnv profile("ZUK_PROFILE", "0");
  auto run = run_zuk({folder.string(), "--watchdog=1", "--mute"});
  EXPECT_EQ(run.exit_code, 2) << run.err;
  auto lines = lines_with(run.out, "watchdog");
  // The exit notes also begin with "watchdog" and their number depends on the game, so they go
  // before the count; the callers can then rely on fixed positions 0 to 5.
  std::erase_if(lines, [](const std::string& line) { return line.starts_with("watchdog ui: "); });
  EXPECT_EQ(lines.size(), 6u) << run.out;
  // A failed EXPECT goes on, so a short report is padded with empty strings here. The indexes
  // below and in the callers stay in range, and the missing lines fail their own checks.
  lines.resize(6);
  // The stack holds the runtime's frames that started the guest code.
  const std::regex thread_line(
      R"(watchdog: thread at [^ ]+\+0x[0-9a-f]+; exe return addresses on its stack:( 0x[0-9a-f]+)+)");
  EXPECT_TRUE(std::regex_match(lines[0], thread_line)) << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], thread_line)) << lines[1];
  return {std::move(run), std::move(lines)};
}

TEST(Watchdog, EndsAHangingRunWithItsReport) {
  auto folder = make_hand_game_folder("watchdog", "sleep_loop_library", {"_usleep"});
  const auto [run, lines] = run_until_the_watchdog(folder);
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(watchdog host code offsets: 0x[0-9a-f]+ 0x[0-9a-f]+)")))
      << lines[2];
  EXPECT_EQ(lines[3], "watchdog profile: ");
  EXPECT_EQ(lines[4], "watchdog sample: 40/40  usleep from 0x5048");
  // The number of OS calls is left open because it depends on how many sleeps fit into the second;
  // 0x3e8 is 1000, so each sleep asks for 1000 microseconds. The stub address and the arguments
  // are fixed by the library.
  EXPECT_TRUE(std::regex_match(
      lines[5], std::regex(R"(watchdog: still running after 1 s \(\d+ OS calls\); last OS call )"
                           R"(usleep\(0x3e8, 0xf07fff80, 0xf07fff88\) from 0x5048)")))
      << lines[5];
  EXPECT_NE(run.out.find("\nMethods with no native version yet: 0 (first-use order):\n"), std::string::npos);
  // The line is printed when main returns, as the quiet run below shows, so it must be absent when
  // the watchdog ends the run.
  EXPECT_EQ(run.out.find("end of run"), std::string::npos);
}

TEST(Watchdog, WritesTheCoverageFileBeforeEnding) {
  auto folder = make_hand_game_folder("watchdog_cov", "sleep_loop_library", {"_usleep"});
  const std::string cov = (folder / "cov.txt").string();
  // Zero is a real limit of 0 s and does not switch the watchdog off: the run must still end with
  // exit code 2 and a report.
  auto run = run_zuk({folder.string(), "--watchdog=0", "--coverage=" + cov});
  EXPECT_EQ(run.exit_code, 2) << run.err;
  EXPECT_EQ(lines_with(run.out, "watchdog: still running after 0 s").size(), 1u) << run.out;
  EXPECT_EQ(lines_with(run.out, "coverage: "), std::vector<std::string>{
                                                   fmt::format("coverage: 2 game functions ran, written to {}", cov)});
}

TEST(Watchdog, ARunThatEndsFirstPrintsNothingOfIt) {
  auto folder = make_hand_game_folder("watchdog_quiet");
  auto run = run_zuk({folder.string(), "--watchdog=600", "--mute"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(lines_with(run.out, "watchdog"), std::vector<std::string>{}) << run.out;
  EXPECT_NE(run.out.find("end of run: main returned 4397"), std::string::npos);
}

TEST(CrashReport, ABadPointerIsReportedAndTheRunDiesOfIt) {
  auto folder = make_hand_game_folder("crash", "bad_pointer_library");
  auto asan = let_crash_handler_run();
  // Back to back: no run may hang in or after the handler.
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    auto run = run_zuk({folder.string(), "--mute"});
    // The exit code follows the shell's rule for a death by signal, 128 plus the signal number:
    // 139 where SIGSEGV is 11.
    EXPECT_EQ(run.exit_code, 128 + SIGSEGV) << run.err;
    const std::regex expected(
        R"(crash: exception 0xc0000005 at rc_game\.dll\+0x[0-9a-f]+ \(data address 0x8\)
stack 0x[0-9a-f]+\.\.0x[0-9a-f]+
guest memory base 0x[0-9a-f]+
last OS call: malloc from 0x5048
)");
    EXPECT_TRUE(std::regex_search(run.err, expected)) << run.err;
    // One failing run is enough to read; the remaining runs would repeat the same message.
    if (HasFailure()) break;
  }
}

const std::vector<std::string> THREAD_STUBS = {"_pthread_create", "_pthread_join"};

TEST(CrashReport, ADeepHostRecursionIsReportedFromTheAlternateStack) {
  struct Case {
    const char* name;
    const char* library;
    // Left empty for the game thread, whose size is then not compared; the fiber's is 64 << 20, or
    // 67108864 bytes.
    std::vector<std::string> stubs;
    // The stack's size when known ahead.
    std::optional<uint64_t> stack_size;
    // Empty means that the report must hold no last-call line at all. Otherwise the text is used
    // as a regular expression.
    std::string last_call;
  };
  const Case cases[] = {
      {"on the game thread", "recursion_library", {}, std::nullopt, ""},
      {"on a thread's fiber", "fiber_recursion_library", THREAD_STUBS, 64 << 20,
       "last OS call: pthread_join from 0x5050\n"},
  };
  auto asan = let_crash_handler_run();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto folder = make_hand_game_folder(std::string("overflow_") + c.library, c.library, c.stubs);
    auto run = run_zuk({folder.string(), "--mute"});
    EXPECT_EQ(run.exit_code, 128 + SIGSEGV) << run.err;
    std::smatch match;
    // The groups are parsed as numbers below, so a report of another shape must end the test here.
    ASSERT_TRUE(std::regex_search(run.err, match,
                                  std::regex(R"(crash: exception 0xc00000fd at [^ ]+ \(data address (0x[0-9a-f]+)\)
stack (0x[0-9a-f]+)\.\.(0x[0-9a-f]+)
)")))
        << run.err;
    const uint64_t data = std::stoull(match[1], nullptr, 16);
    const uint64_t low = std::stoull(match[2], nullptr, 16);
    const uint64_t high = std::stoull(match[3], nullptr, 16);
    // Stacks grow downwards, so an overflow touches an address under the low end; an address
    // inside the range would be some other fault.
    EXPECT_LT(data, low);
    if (c.stack_size) {
      EXPECT_EQ(high - low, *c.stack_size);
    }
    if (c.last_call.empty()) {
      EXPECT_EQ(run.err.find("last OS call"), std::string::npos) << "main made no OS call";
    } else {
      EXPECT_TRUE(std::regex_search(run.err, std::regex(c.last_call))) << run.err;
    }
  }
}

TEST(Watchdog, SamplesAThreadThatRunsOnAFiber) {
  auto folder = make_hand_game_folder("watchdog_fiber", "fiber_spin_library", THREAD_STUBS);
  const auto [run, lines] = run_until_the_watchdog(folder);
  EXPECT_EQ(lines[4], "watchdog sample: 40/40  pthread_join from 0x5050");
  // Here the count is exact: main creates the thread and then waits in the join, and the spinning
  // thread adds no calls of its own.
  EXPECT_TRUE(std::regex_match(lines[5], std::regex(R"(watchdog: still running after 1 s \(2 OS calls\); )"
                                                    R"(last OS call pthread_join\(0x2, 0x0, 0x5080\) from 0x5050)")))
      << lines[5];
  // The exit notes so far: the thread the game made.
  EXPECT_EQ(lines_with(run.out, "watchdog ui: "), std::vector<std::string>{"watchdog ui: thread 2 created at 0x5080"});
  // Taking the samples must not be mistaken for a fault of the sampled thread.
  EXPECT_EQ(run.err.find("crash"), std::string::npos) << run.err;
}

TEST(TraceAids, TracedFunctionsPrintTheirEntries) {
  auto folder = make_hand_game_folder("trace");
  // The list order does not matter: 0x5040 stands second but is entered first, so its line is
  // printed first. The blank after the comma is accepted.
  ScopedEnv traced("ZUK_TRACE_FN", "0x50c0, 0x5040");
  ScopedEnv most("ZUK_TRACE_MAX", "2");
  // Being set is enough for this one; even an empty value brings the vector lines checked below.
  ScopedEnv vectors("ZUK_TRACE_VEC", "");
  ScopedEnv matrix("ZUK_TRACE_MTX", "7");
  auto run = run_zuk({folder.string(), "--mute"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const auto traces = lines_with(run.out, "trace ");
  ASSERT_EQ(traces.size(), 2u) << run.out;
  EXPECT_EQ(traces[0], "trace f0 0x5040(r0=0x1, r1=0xf07fff80, r2=0xf07fff88, r3=0x0) lr=0x0");
  EXPECT_TRUE(traces[1].starts_with("trace f0 0x50c0(r0=0x4000000")) << traces[1];
  // main's r1 and r2 point at the argument block: two words and a zero.
  const auto vector_lines = lines_with(run.out, "     ");
  ASSERT_FALSE(vector_lines.empty());
  // The five-space prefix also catches the matrix lines, so this check fixes the order too: the r1
  // line comes before them.
  EXPECT_TRUE(vector_lines[0].starts_with("      *r1=(")) << vector_lines[0];
  // One matrix line for each of the two entries that ZUK_TRACE_MAX lets through.
  const auto matrix_lines = lines_with(run.out, "      mtx r7: [");
  EXPECT_EQ(matrix_lines.size(), 2u) << run.out;
}

TEST(TraceAids, SpansGatherEntriesIntoTheExitReport) {
  auto folder = make_hand_game_folder("spans");
  ScopedEnv traced("ZUK_TRACE_FN", "0x50c0");
  ScopedEnv spans("ZUK_TRACE_SPANS", "1");
  auto run = run_zuk({folder.string(), "--mute"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // With spans on, an entry is gathered and not printed, so the trace lines must be gone; 0-0
  // below is a span that begins and ends in frame 0.
  EXPECT_EQ(lines_with(run.out, "trace "), std::vector<std::string>{});
  EXPECT_EQ(lines_with(run.out, "spans "), std::vector<std::string>{"spans 0x50c0: 0-0"});
}

}  // namespace
}  // namespace zuk::run
