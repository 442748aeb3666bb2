// Runs zuk-prepare (its test build) on the synthetic game in a temp release
// folder with the real analyser, the repository's runtime and the system's
// clang, once per job count and round, and prints the compile step's time:
// from the "Compiling the game (this takes a few minutes)" line to "Linking",
// as the lines arrive. The texture step is a stand-in that writes the marker.
//
//   zuk-prepare-jobs-bench [ROUNDS] [JOBS ...]   (default: 5 1 8)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/text_file.h"
#include "fixture_images.h"
#include "ipa.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/ipa_builder.h"

namespace {

using namespace zuk;
using Clock = std::chrono::steady_clock;

// Both are matched as prefixes of a whole output line, progress number included, so text after
// these words may vary. A change to either number or wording in the driver's output leaves
// compile_seconds without a mark, and it then returns an error.
constexpr std::string_view COMPILE_START = "progress 0.250 Compiling the game";
constexpr std::string_view LINK_START = "progress 0.810 Linking";

// The permission is added to the file's existing mode, not set in place of it. The error_code
// overload reports a failure through the return value instead of an exception.
bool write_script(const std::filesystem::path& path, std::string_view text) {
  if (!write_text_file(path, text)) return false;
  std::error_code ec;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  return !ec;
}

// Lays out the folder that compile_seconds starts zuk-prepare from. The two folders come first
// because the copies go into them; the first failing step ends the work and its error is returned,
// with the source path as context for a copy.
Status make_release(const std::filesystem::path& release) {
  for (const char* folder : {"runtime", "dylibs"}) {
    if (Status made = platform::create_folders(release / folder); !made) return made;
  }
  const std::vector<std::pair<std::filesystem::path, std::filesystem::path>> copies = {
      {ZUK_PREPARE_DRIVER, release / "zuk-prepare"},
      {ZUK_ANALYZE, release / "zuk-analyze"},
      {std::filesystem::path(ZUK_RUNTIME_DIR) / "rc_runtime.c", release / "runtime" / "rc_runtime.c"},
      {std::filesystem::path(ZUK_RUNTIME_DIR) / "rc_cpu.h", release / "runtime" / "rc_cpu.h"},
      {fixtures::LIBGCC, release / "dylibs" / "libgcc_s.1.dylib"},
      {fixtures::LIBSTDCXX, release / "dylibs" / "libstdc++.6.0.9.dylib"},
  };
  for (const auto& [from, to] : copies) {
    if (Status copied = platform::copy_file(from, to); !copied) return with_context(from.string(), copied.error());
  }
  // The script takes its first argument as the game folder. The marker is written only if mkdir
  // succeeds, and a failure of either becomes the script's exit status.
  if (!write_script(release / "zuk-run",
                    "#!/bin/sh\nmkdir -p \"$1/textures\" && printf 'zuk-run\\n' > \"$1/textures/upscaled.txt\"\n")) {
    return Error{"writing the stand-in zuk-run"};
  }
  return Status::success();
}

// The compile step of one full run in a fresh game folder, in seconds.
Result<double> compile_seconds(const std::filesystem::path& release, const std::filesystem::path& game,
                               uint64_t jobs) {
  (void)platform::remove_tree(game);
  platform::ChildCommand command{release / "zuk-prepare",
                                 {std::string("--ipa=") + fixtures::GAME_IPA, "--out=" + game.string(),
                                  fmt::format("--jobs={}", jobs)},
                                 {},
                                 false};
  auto child = platform::ChildProcess::start(command);
  if (!child) return std::move(child).error();
  std::string pending;
  std::optional<Clock::time_point> started;
  std::optional<Clock::time_point> linked;
  // Output arrives in chunks that need not end at a line break, so an unfinished line waits in
  // pending. If "progress 0.8" comes first and "10 Linking" with its newline later, the mark gets
  // the time of the second chunk. Lines completed by the same chunk share one time.
  auto finished = child->finish([&](std::string_view data) {
    const Clock::time_point now = Clock::now();
    pending.append(data);
    size_t feed;
    while ((feed = pending.find('\n')) != std::string::npos) {
      std::string_view line(pending.data(), feed);
      // Only the first match counts; a repeated line does not move the mark.
      if (line.starts_with(COMPILE_START) && !started) started = now;
      if (line.starts_with(LINK_START) && !linked) linked = now;
      // The view called line points into pending, so the erase has to come after both comparisons.
      pending.erase(0, feed + 1);
    }
  });
  if (!finished) return std::move(finished).error();
  // A finish that succeeds still has to be checked for how the child ended: a signal or a non-zero
  // code makes the timing void, and the child's error output goes into the message.
  if (finished->exit.signalled || finished->exit.code != 0) {
    return Error{fmt::format("zuk-prepare --jobs={} failed: {}", jobs, finished->err)};
  }
  if (!started || !linked) return Error{"no compile step in the output"};
  return std::chrono::duration<double>(*linked - *started).count();
}

int run(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  std::vector<uint64_t> job_counts;
  for (int i = 2; i < argc; ++i) job_counts.push_back(std::strtoull(argv[i], nullptr, 10));
  if (job_counts.empty()) job_counts = {1, 8};
  // atoi gives 0 for text that is not a number, and that becomes one round here. At least one
  // round is needed because the summary reads the front, middle and back of times.
  if (rounds < 1) rounds = 1;

  auto root = test::fresh_temp_folder("prepare-jobs-bench");
  if (!root) {
    fmt::print(stderr, "no temp folder\n");
    return 1;
  }
  const std::filesystem::path release = *root / "release";
  if (Status made = make_release(release); !made) {
    fmt::print(stderr, "{}\n", made.error().message);
    return 1;
  }
  auto fingerprint = game_code_fingerprint(fixtures::GAME_IPA);
  if (!fingerprint) {
    fmt::print(stderr, "{}\n", fingerprint.error().message);
    return 1;
  }
  // Written as 16 hex digits with leading zeros, so 0x1f becomes 000000000000001f. It is set
  // before the first child is started.
  setenv("ZUK_TEST_FINGERPRINT", fmt::format("{:016x}", *fingerprint).c_str(), 1);

  fmt::print("compile step of zuk-prepare on {}, {} rounds, {} processors\n", fixtures::GAME_IPA, rounds,
             platform::processor_count().value_or(0));
  for (uint64_t jobs : job_counts) {
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
      // Every run uses the same game path, which compile_seconds empties first, so no run builds
      // on the results of an earlier one.
      auto seconds = compile_seconds(release, *root / "game", jobs);
      if (!seconds) {
        fmt::print(stderr, "{}\n", seconds.error().message);
        return 1;
      }
      times.push_back(*seconds);
    }
    // The summary relies on this order: front is the best and back the worst. With 5 rounds the
    // median is the third value; with an even count it is the upper of the two middle ones, as
    // times[2] of 4.
    std::sort(times.begin(), times.end());
    fmt::print("--jobs={}: median {:.3f} s, best {:.3f} s, worst {:.3f} s\n", jobs, times[times.size() / 2],
               times.front(), times.back());
  }
  (void)platform::remove_tree(*root);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
