/*
 * Runs small shell scripts as child processes and checks what the callers see: exit state, both
 * output streams, error texts and the log. ChildRunTest gives each test its own folder for scripts
 * and results, and TextureRunTest builds on it by placing a script where the texture step looks
 * for the runtime. The log is opened, written by the run and closed before it is read back. Tests
 * of the pure text functions need no child and stand apart from the fixtures.
 */
#include <algorithm>
#include <cerrno>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "main_setup.h"
#include "platform/files.h"
#include "platform/process.h"
#include "prepare/stand_ins.h"
#include "support/ipa_builder.h"

namespace zuk {
namespace {

using test::read_text;
using test::write_script;

// The log lines after the header line.
std::string logged_body(const std::filesystem::path& folder) {
  std::string text = read_text(folder / "prepare.log");
  // Without any line feed, find returns npos and adding 1 wraps to 0, so the whole text comes
  // back.
  return text.substr(text.find('\n') + 1);
}

// Backslashes, quotes, line feeds and tabs are escaped, and an empty argument still shows as a
// pair of quotes, so the items stay distinguishable on one line.
TEST(CommandTextTest, QuotesAndEscapesEachItem) {
  platform::ChildCommand command{"C:\\Port\\zuk-analyze.exe", {"functions", "game.ipa", "."}, {}, false};
  EXPECT_EQ(command_text(command), R"("C:\\Port\\zuk-analyze.exe" "functions" "game.ipa" ".")");
  command = {"cc", {"say \"hi\"", "a\nb\tc", ""}, {}, false};
  EXPECT_EQ(command_text(command), R"("cc" "say \"hi\"" "a\nb\tc" "")");
}

TEST(ErrorTailTest, LastEightLines) {
  std::string twenty;
  for (int i = 1; i <= 20; ++i) twenty += fmt::format("line {}\n", i);
  struct Case {
    std::string name;
    std::string err;
    std::string tail;
  };
  // A line feed ends a line and doesn't start a new one: "\n" is one empty line and gives an empty
  // tail, while "\n\n" is two and gives the separator alone.
  const std::vector<Case> cases = {
      {"nothing", "", ""},
      {"one line without a line feed", "oops", "oops"},
      {"twenty lines", twenty, "line 13 | line 14 | line 15 | line 16 | line 17 | line 18 | line 19 | line 20"},
      {"carriage returns dropped", "a\r\nb\r\n", "a | b"},
      {"empty lines count", "a\n\nb\n", "a |  | b"},
      {"only a line feed", "\n", ""},
      {"two line feeds", "\n\n", " | "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_tail(c.err), c.tail);
  }
}

class ChildRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Named after the running test, so tests don't share a folder.
    auto made = test::fresh_temp_folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(made);
    folder = *made;
  }
  // Also runs when a test stops early with its log open. Some tests have closed the log already,
  // so a second close has to be harmless.
  void TearDown() override { close_log(); }

  std::filesystem::path script(std::string_view name, std::string_view body) {
    std::filesystem::path path = folder / name;
    // Not fatal, because the function returns the path; a loop that writes the same name again
    // replaces the script of the case before.
    EXPECT_TRUE(write_script(path, body));
    return path;
  }

  std::filesystem::path folder;
};

TEST_F(ChildRunTest, FailureTexts) {
  struct Case {
    std::string name;
    std::string body;
    // Nothing: success. "{}" stands for the command text.
    std::optional<std::string> error;
  };
  std::string twenty = "i=1; while [ $i -le 20 ]; do echo \"e$i\" >&2; i=$((i+1)); done; exit 2";
  const std::vector<Case> cases = {
      {"exit 1 without error output", "exit 1", "{} failed (exit code: 1): "},
      {"long error output", twenty, "{} failed (exit code: 2): e13 | e14 | e15 | e16 | e17 | e18 | e19 | e20"},
      {"carriage returns", "printf 'one\\r\\ntwo\\r\\n' >&2; exit 5", "{} failed (exit code: 5): one | two"},
      {"ended by a signal", "echo dying >&2; kill -9 $$", "{} failed (signal 9): dying"},
      {"error output but exit 0", "echo warning >&2", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The argument holds a space, so the expected message depends on the quoting done by
    // command_text.
    platform::ChildCommand command{script("tool", c.body), {"an arg"}, folder, false};
    Status status = run_tool(command);
    // Success depends on the exit state alone: a tool that writes to its error stream and exits
    // with 0 has not failed.
    if (!c.error) {
      EXPECT_TRUE(status) << status.error().message;
      continue;
    }
    ASSERT_FALSE(status);
    std::string expected = *c.error;
    // The command text contains the test's temporary folder, so it can only be filled in at run
    // time.
    expected.replace(expected.find("{}"), 2, command_text(command));
    EXPECT_EQ(status.error().message, expected);
  }
}

TEST_F(ChildRunTest, StartFailuresNameTheCommand) {
  std::filesystem::path tool = script("tool", "exit 0");
  // Written as plain text and not through write_script, so it exists but can't be executed.
  ASSERT_TRUE(test::write_text(folder / "plain.txt", "echo\n"));
  struct Case {
    std::string name;
    platform::ChildCommand command;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"no such program", {folder / "missing", {"x"}, folder, false}, "No such file or directory"},
      {"no such working folder", {tool, {}, folder / "gone", false}, "No such file or directory"},
      {"not executable", {folder / "plain.txt", {}, folder, false}, "Permission denied"},
  };
  // A child at a lower priority starts another way and fails the same.
  for (bool below_normal : {false, true}) {
    // A copy, because the priority flag is changed for each pass while the table stays const.
    for (Case c : cases) {
      SCOPED_TRACE(fmt::format("{}, below normal {}", c.name, below_normal));
      c.command.below_normal = below_normal;
      Status status = run_tool(c.command);
      ASSERT_FALSE(status);
      EXPECT_EQ(status.error().message, command_text(c.command) + ": " + c.reason);
    }
  }
}

// The program's first instruction already runs at the lower priority, and
// its streams and working folder are as for any child.
TEST_F(ChildRunTest, BelowNormalHoldsFromTheChildsStart) {
  // Without arguments, nice prints the priority value the script itself runs at.
  std::filesystem::path tool = script("tool", "nice; pwd; echo oops >&2");
  // getpriority may return -1 as a valid value, so only errno, cleared beforehand, tells a
  // failure.
  errno = 0;
  const int ours = ::getpriority(PRIO_PROCESS, 0);
  ASSERT_EQ(errno, 0);
  auto run = platform::run_child({tool, {}, folder, false, true});
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(run->exit.code, 0);
  // The value is raised by 10 and stops at 19, the highest there is: a parent at 0 gives 10, a
  // parent at 15 gives 19.
  EXPECT_EQ(run->out, fmt::format("{}\n{}\n", std::min(ours + 10, 19), folder.string()));
  EXPECT_EQ(run->err, "oops\n");
}

TEST_F(ChildRunTest, ArgumentsReachTheChildUnchangedWithoutAShell) {
  // The brackets make empty arguments and inner spaces visible in the result. The relative file
  // name lands in the child's working folder.
  std::filesystem::path tool = script("tool", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > args.txt");
  std::vector<std::string> args = {"two words", "$(touch pwned)", "; touch pwned2", "*", "\"q\"", "", "a\\b"};
  ASSERT_TRUE(run_tool_args(tool, args, folder));
  EXPECT_EQ(read_text(folder / "args.txt"), "[two words]\n[$(touch pwned)]\n[; touch pwned2]\n[*]\n[\"q\"]\n[]\n[a\\b]\n");
  // Had a shell expanded the arguments, touch would have left these files in the working folder.
  EXPECT_FALSE(std::filesystem::exists(folder / "pwned"));
  EXPECT_FALSE(std::filesystem::exists(folder / "pwned2"));
}

TEST_F(ChildRunTest, WorkingFolderIsTheChildsOnly) {
  // The pause makes the children overlap, so a working folder set for the whole process would show
  // up as a wrong path in some of them.
  std::filesystem::path tool = script("tool", "sleep 0.1; pwd > here.txt");
  const std::filesystem::path before = std::filesystem::current_path();
  std::vector<std::filesystem::path> folders;
  for (int i = 0; i < 8; ++i) {
    folders.push_back(folder / fmt::format("job{}", i));
    ASSERT_TRUE(platform::create_folders(folders.back()));
  }
  std::vector<std::thread> threads;
  // Each thread writes its own int. In a vector<bool> neighbouring elements share memory, and the
  // writes would race.
  std::vector<int> ok(folders.size(), 0);
  for (size_t i = 0; i < folders.size(); ++i) {
    // The index is captured by value, since the loop goes on changing it while the thread runs.
    threads.emplace_back([&, i] { ok[i] = bool(run_tool_args(tool, {}, folders[i])); });
  }
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < folders.size(); ++i) {
    EXPECT_TRUE(ok[i]);
    EXPECT_EQ(read_text(folders[i] / "here.txt"), folders[i].string() + "\n");
  }
  EXPECT_EQ(std::filesystem::current_path(), before);
}

// The script lies in the parent's current folder and not in the child's, so the start succeeds
// only if the path is resolved before the child changes folder.
TEST_F(ChildRunTest, RelativeProgramPathIsOursNotTheChilds) {
  std::filesystem::path tool = script("tool", "echo ran > ran.txt");
  ASSERT_TRUE(platform::create_folders(folder / "work"));
  const std::filesystem::path before = std::filesystem::current_path();
  ASSERT_EQ(::chdir(folder.c_str()), 0);
  Status status = run_tool_args("./tool", {}, folder / "work");
  // Restored before the checks, so a failed one can't leave later tests in the temporary folder.
  ASSERT_EQ(::chdir(before.c_str()), 0);
  EXPECT_TRUE(status) << status.error().message;
  EXPECT_EQ(read_text(folder / "work" / "ran.txt"), "ran\n");
}

TEST_F(ChildRunTest, BothStreamsDrainedTogetherAndInputEmpty) {
  // Each stream gets far more than a pipe holds, the error stream first: a
  // parent reading one stream to its end before the other would hang.
  std::filesystem::path tool = script("tool",
                                      "head -c 1000000 /dev/zero | tr '\\0' e >&2\n"
                                      "head -c 1000000 /dev/zero | tr '\\0' o\n"
                                      "cat\n");
  // The closing cat copies the child's input to its output. Only an empty input lets it end at
  // once and leaves exactly the million bytes expected below.
  auto run = platform::run_child({tool, {}, folder, false});
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_FALSE(run->exit.signalled);
  EXPECT_EQ(run->exit.code, 0);
  EXPECT_EQ(run->out, std::string(1000000, 'o'));
  EXPECT_EQ(run->err, std::string(1000000, 'e'));
}

TEST_F(ChildRunTest, ToolRunIsLogged) {
  open_log(folder, std::vector<std::string>{"zuk-prepare"});
  // The byte 0xFF never occurs in UTF-8; the log must hold the replacement character U+FFFD, bytes
  // EF BF BD, in its place.
  std::filesystem::path tool = script("tool", "printf 'out\\n'; printf 'bad \\377 byte\\n' >&2");
  platform::ChildCommand command{tool, {"x"}, folder, false};
  ASSERT_TRUE(run_tool(command));
  ASSERT_TRUE(run_tool_args(script("quiet", "exit 0"), {"quiet"}, folder));
  close_log();
  // Output and error text are each followed by a line feed, even when empty, so the quiet tool
  // leaves two blank lines after its command.
  EXPECT_EQ(logged_body(folder), fmt::format("> {}\nout\n\nbad \xEF\xBF\xBD byte\n\n> {}\n\n\n", command_text(command),
                                             command_text({folder / "quiet", {"quiet"}, folder, false})));
}

TEST(RuntimeProgressTest, LinesOfTheRuntime) {
  struct Case {
    std::string line;
    std::optional<std::string> expected;
  };
  // The runtime's share starts at 0.82 and covers the remaining 0.18: 0.5 becomes 0.82 + 0.5 *
  // 0.18 = 0.910. The limits apply after this mapping, so -10 gives 0.000 and not 0.820. A number
  // that can't be read counts as 0, but a line without a second space after the word isn't
  // progress at all.
  const std::vector<Case> cases = {
      {"progress 0.5 Packing textures", "progress 0.910 Packing textures"},
      {"progress x y", "progress 0.820 y"},
      {"progress done", std::nullopt},
      {"progress  empty number", "progress 0.820 empty number"},
      {"progress 2 Over", "progress 1.000 Over"},
      {"progress -10 Under", "progress 0.000 Under"},
      {"progress +0.5 a b", "progress 0.910 a b"},
      {"progress 1e-1 exponent", "progress 0.838 exponent"},
      {"progress 1e999 too large", "progress 1.000 too large"},
      {"progress -1e999 too small", "progress 0.000 too small"},
      {"progress 1e-999 too near zero", "progress 0.820 too near zero"},
      {"progress 0.5 ", "progress 0.910 "},
      {"Progress 0.5 capital", std::nullopt},
      {"progress0.5 glued", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto progress = runtime_progress(c.line);
    ASSERT_EQ(progress.has_value(), c.expected.has_value());
    if (progress) {
      EXPECT_EQ(progress_line(progress->fraction, progress->text), *c.expected);
    }
  }
}

class TextureRunTest : public ChildRunTest {
 protected:
  // Puts the given script in the runtime's place and runs the texture step with the log in the
  // game folder. It can be called repeatedly in one test: the script is replaced and the existing
  // game folder is accepted.
  Status run(std::string_view runtime_body) {
    release = folder / "release";
    game = folder / "game";
    EXPECT_TRUE(platform::create_folders(game));
    EXPECT_TRUE(write_script(release / "zuk-run", runtime_body));
    open_log(game, std::vector<std::string>{"zuk-prepare"});
    Status status = run_texture_step(release, game);
    // Closed before returning, so the caller can read the complete log.
    close_log();
    return status;
  }

  // What each logged run starts with. The command stands here without the quotes that command_text
  // would add.
  std::string opening() const {
    return fmt::format("progress 0.820 Upscaling the game's images\n> {} {} --prepare-textures\n",
                       (release / "zuk-run").string(), game.string());
  }

  std::filesystem::path release;
  std::filesystem::path game;
};

TEST_F(TextureRunTest, ProgressLinesBecomeOurs) {
  Status status = run(test::STAND_IN_RUNTIME);
  ASSERT_TRUE(status) << status.error().message;
  // Lines that carry progress are rewritten to the overall fraction; "progress done" has no number
  // and text, so it passes through like any plain line.
  EXPECT_EQ(logged_body(game), opening() +
                                   "progress 0.910 Packing textures\n"
                                   "progress 0.820 y\n"
                                   "progress done\n"
                                   "plain line\n"
                                   "\n");
  EXPECT_EQ(read_text(game / "runtime-calls.txt"), fmt::format("{} {} --prepare-textures\n", game.string(), game.string()));
  EXPECT_TRUE(platform::is_file(game / "textures" / "upscaled.txt"));
}

TEST_F(TextureRunTest, Failures) {
  struct Case {
    std::string name;
    std::string body;
    std::string error;
  };
  // Only the last error line is reported, without its carriage return. If there is none, or it
  // isn't valid text, the message falls back to "failed".
  const std::vector<Case> cases = {
      {"last error line", "echo first >&2; printf 'textures: out of memory\\r\\n' >&2; exit 1",
       "upscaling the images: textures: out of memory"},
      {"no error output", "exit 4", "upscaling the images: failed"},
      {"error output that isn't text", "printf 'bad \\377\\n' >&2; exit 1", "upscaling the images: failed"},
      {"ended by a signal", "echo crashed >&2; kill -9 $$", "upscaling the images: crashed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Status status = run(c.body);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message, c.error);
  }
}

TEST_F(TextureRunTest, MissingRuntime) {
  // Set by hand instead of through run, which would install a runtime. No log is open here either,
  // so the step has to cope without one.
  release = folder / "release";
  game = folder;
  Status status = run_texture_step(release, game);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message,
            (release / "zuk-run").string() + ": No such file or directory (is the release complete?)");
}

TEST_F(TextureRunTest, LineThatIsNotTextEndsTheReadingButNotTheRuntime) {
  // After the bad line the runtime writes much more than a pipe holds; it
  // must still end normally.
  Status status = run(
      "echo 'progress 0.5 half'\n"
      "printf 'bad \\377\\n'\n"
      "echo 'progress 0.9 late'\n"
      "head -c 1000000 /dev/zero | tr '\\0' x\n"
      "echo 'all done' >&2\n");
  ASSERT_TRUE(status) << status.error().message;
  // Neither the bad line nor anything after it on the output stream is logged, yet the error
  // stream is still kept in full and the run counts as a success.
  EXPECT_EQ(logged_body(game), opening() + "progress 0.910 half\nall done\n\n");
}

}  // namespace
}  // namespace zuk
