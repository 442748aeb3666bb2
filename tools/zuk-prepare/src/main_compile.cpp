/*
 * Builds rc_game.dll from the generated C and the runtime source. compile_and_link gathers the
 * sources and picks a compiler, then worker threads draw indexes from one shared counter and
 * compile each source to a numbered object. A source's position in the list names its object, so
 * the list must stay unchanged between compiling and linking. The first recorded failure stops
 * further work. The version file is written last, after the finished library has its final name.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "common/decimal_parse.h"
#include "common/fatal.h"
#include "common/text_file.h"
#include "game_library_flags.h"
#include "main_setup.h"
#include "platform/files.h"

namespace zuk {

namespace {

constexpr uint64_t MAX_DEFAULT_JOBS = 8;
constexpr uint64_t JOBS_WHEN_UNKNOWN = 4;
// Retries come on top of the first attempt, so a source is compiled at most three times, with half
// a second between attempts.
constexpr int RETRIES = 2;
constexpr auto RETRY_PAUSE = std::chrono::milliseconds(500);


// What every compile job shares.
struct JobState {
  // Borrowed from the vector in compile_and_link, which outlives the threads. This span and the
  // four paths are set before the first thread starts and are only read afterwards, so they need
  // no lock.
  std::span<const std::filesystem::path> sources;
  std::filesystem::path compiler;
  std::filesystem::path runtime_folder;
  std::filesystem::path object_folder;
  std::filesystem::path game_folder;
  // Hands out each index once and runs past the end: with 10 sources and 4 workers it finishes at
  // 14 when nothing fails.
  std::atomic<size_t> next{0};
  // Counts successful compiles for the progress text; it plays no part in choosing work.
  std::atomic<size_t> done{0};
  std::mutex failure_mutex;
  // Empty means no job has failed. Workers touch it under failure_mutex, and a later failure
  // replaces an earlier one.
  std::optional<std::string> failure;

  // Takes the lock itself, so it must not be called while failure_mutex is held: std::mutex can't
  // be locked twice by one thread.
  bool failed() {
    std::lock_guard lock(failure_mutex);
    return failure.has_value();
  }
};

platform::ChildCommand compile_command(const JobState& state, size_t index) {
  std::vector<std::string> args = GAME_COMPILE_FLAGS;
  args.insert(args.end(), {"-I", state.runtime_folder.string(), "-c", state.sources[index].string(), "-o",
                           (state.object_folder / object_name(index)).string()});
  return {state.compiler, std::move(args), state.game_folder, false};
}

void compile_worker(JobState& state) {
  const size_t total = state.sources.size();
  while (true) {
    size_t index = state.next.fetch_add(1);
    // An index claimed after another job failed is simply dropped, because the build as a whole
    // already fails.
    if (index >= total || state.failed()) return;
    Status status = run_tool(compile_command(state, index));
    for (int retry = 0; !status && retry < RETRIES; ++retry) {
      // Another job's failure ends the retries early. The status still holds this job's own error,
      // which is then recorded below.
      if (state.failed()) break;
      std::this_thread::sleep_for(RETRY_PAUSE);
      status = run_tool(compile_command(state, index));
    }
    if (!status) {
      std::lock_guard lock(state.failure_mutex);
      state.failure = with_context(state.sources[index].string(), status.error()).message;
      return;
    }
    size_t done = state.done.fetch_add(1) + 1;
    // Compiling covers 0.25 to 0.80 of the whole: 10 of 20 files give 0.5 * 0.55 + 0.25 = 0.525,
    // and the last file stays just under the 0.81 reported for linking.
    report_progress(double(done) * 0.55 / double(total) + 0.25, fmt::format("Compiling the game ({} of {})", done, total));
  }
}

// std::thread reports a failed start by throwing; here it ends the program.
std::thread start_job(JobState& state) {
  try {
    return std::thread(compile_worker, std::ref(state));
  } catch (...) {
    fatal("failed to spawn thread");
  }
}

void run_compile_jobs(JobState& state, uint64_t jobs) {
  std::vector<std::thread> threads;
  for (uint64_t i = 0; i < jobs; ++i) threads.push_back(start_job(state));
  // Each thread holds a reference to the state, so all must end before this returns. The caller
  // can then read the failure without the lock.
  for (std::thread& thread : threads) thread.join();
}

}  // namespace

std::vector<std::string> compile_flags() { return GAME_COMPILE_FLAGS; }
std::vector<std::string> link_flags() { return GAME_LINK_FLAGS; }

std::optional<uint64_t> parse_job_count(std::string_view text) { return parse_decimal_u64(text); }

uint64_t default_jobs() {
  std::optional<unsigned> count = platform::processor_count();
  if (!count) return JOBS_WHEN_UNKNOWN;
  // 16 processors give 8 jobs and 2 give 2.
  return std::min<uint64_t>(*count, MAX_DEFAULT_JOBS);
}

bool keep_c_sources(const std::filesystem::path& path) { return path.extension() == ".c"; }

// Used for both compiling and linking, so the two agree on the names: index 7 is 007.o.
std::string object_name(size_t index) { return fmt::format("{:03}.o", index); }

Result<std::vector<std::filesystem::path>> source_list(const std::filesystem::path& release_folder,
                                                       const std::filesystem::path& game_folder) {
  const std::filesystem::path recomp = game_folder / "recomp";
  auto names = platform::list_folder(recomp);
  if (!names) return std::move(names).error();
  std::vector<std::filesystem::path> sources;
  for (const std::string& name : *names) {
    std::filesystem::path path = recomp / name;
    if (keep_c_sources(path)) sources.push_back(std::move(path));
  }
  // Sorting makes the order, and with it the object numbers, independent of how the folder happens
  // to be listed. The runtime source always comes last.
  std::sort(sources.begin(), sources.end());
  sources.push_back(release_folder / "runtime" / "rc_runtime.c");
  return sources;
}

Result<std::filesystem::path> find_compiler(std::span<const std::string> args,
                                            const std::filesystem::path& release_folder) {
  // A compiler named by the user wins and is taken as given, without a check that it exists.
  if (auto cc = arg_value(args, "cc")) return std::filesystem::path(*cc);
  const std::filesystem::path bundled = release_folder / "clang" / "bin" / "clang";
  if (platform::is_file(bundled)) return bundled;
  // A release without its own tool chain uses the system's clang.
  if (auto system = platform::find_on_path("clang")) return *system;
  return Error{fmt::format("{} not found (is the release complete?)", bundled.string())};
}

Status compile_and_link(std::span<const std::string> args, const std::filesystem::path& release_folder,
                        const std::filesystem::path& game_folder) {
  auto sources = source_list(release_folder, game_folder);
  if (!sources) return std::move(sources).error();
  auto compiler = find_compiler(args, release_folder);
  if (!compiler) return std::move(compiler).error();

  const std::filesystem::path object_folder = game_folder / "obj";
  // A leftover from an earlier run may hold objects of other sources.
  (void)platform::remove_tree(object_folder);
  if (Status made = platform::create_folders(object_folder); !made) return made;

  uint64_t jobs = default_jobs();
  // A count that can't be parsed falls back to the default, and 0 is raised to 1, since with no
  // workers nothing would be compiled. The cap on the default doesn't apply to a count given here.
  if (auto value = arg_value(args, "jobs")) jobs = parse_job_count(*value).value_or(jobs);
  jobs = std::max<uint64_t>(jobs, 1);
  const size_t total = sources->size();
  say(fmt::format("\ncompiling {} files with {} ({} at a time)", total, compiler->string(), jobs));
  report_progress(0.25, "Compiling the game (this takes a few minutes)");

  JobState state;
  state.sources = *sources;
  state.compiler = *compiler;
  state.runtime_folder = release_folder / "runtime";
  state.object_folder = object_folder;
  state.game_folder = game_folder;
  run_compile_jobs(state, jobs);
  if (state.failure) return Error{*state.failure};

  report_progress(0.81, "Linking");
  // The linker writes under another name, so a failed link leaves no partial rc_game.dll behind.
  const std::filesystem::path temporary = game_folder / "rc_game.dll.tmp";
  std::vector<std::string> link_args = GAME_LINK_FLAGS;
  link_args.insert(link_args.end(), {"-o", temporary.string()});
  for (size_t i = 0; i < total; ++i) link_args.push_back((object_folder / object_name(i)).string());
  if (Status linked = run_tool_args(*compiler, std::move(link_args), game_folder); !linked) return linked;
  if (Status renamed = platform::rename_file(temporary, game_folder / "rc_game.dll"); !renamed) return renamed;

  // The generated C is of no further use and is the user's game in another
  // form; the release's runtime source stays.
  const std::filesystem::path recomp = game_folder / "recomp";
  for (const std::filesystem::path& source : *sources) {
    if (source.parent_path() == recomp) (void)platform::remove_file(source);
  }
  (void)platform::remove_tree(object_folder);
  // prepare_main keeps an existing library only when this file is current, so it must not be
  // written before the steps above have succeeded.
  return write_text_file(game_folder / "rc_game.version", SETUP_VERSION);
}

}  // namespace zuk
