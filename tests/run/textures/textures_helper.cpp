// Runs the texture code in ways a test can only watch from outside: jobs
// while the pool stops or the process ends, and decoding under a memory limit.
//
//   textures_helper job                    one small job, then its result
//   textures_helper exit-during-job        main returns while a long job runs
//   textures_helper stop-with-queued-jobs  stops the pool with jobs running and
//                                          queued, then runs one more job
//   textures_helper exit-with-queued-jobs  main returns with jobs running and
//                                          queued, without a stop
//   textures_helper decode FILE LIMIT_MIB  decode_png under an address-space limit
//   textures_helper esrgan BUILD FILES     the background worker started on BUILD
//                                          gets three uploads (one repeated);
//                                          waits for FILES files in its load
//                                          folder, then lists them

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/files.h"
#include "platform/process.h"
#include "test_images.h"
#include "textures/textures.h"
#include "textures/textures_png.h"
#include "textures/textures_upscale.h"

namespace {

using namespace zuk;
using namespace zuk::run;

bool wait_for_result(std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!results_pending().load(std::memory_order_acquire)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

int start(UpscaleJob job) {
  Status started = start_upscale_job(std::move(job));
  if (!started) {
    fmt::print(stderr, "start_upscale_job: {}\n", started.error().message);
    return 1;
  }
  return 0;
}

int run_job() {
  if (int failed = start(UpscaleJob{test::glyph_image(3, 2), 0xab, 3, 2, 7, TextureKind::Font})) return failed;
  if (!wait_for_result(std::chrono::seconds(60))) return 1;
  std::vector<UpscaleResult> taken;
  {
    std::lock_guard lock(upscale_results().mutex);
    taken.swap(upscale_results().list);
  }
  for (const UpscaleResult& result : taken) {
    fmt::print("result {:016x} tex={} {}x{} bytes={}\n", result.hash, result.texture_id, result.width, result.height,
               result.pixels.size());
  }
  return 0;
}

// The handler runs during exit, among the destructors of statics, and keeps
// the process there until the job has added its result.
void wait_during_exit() {
  const bool finished = wait_for_result(std::chrono::seconds(120));
  fmt::print("exit handler: job {}\n", finished ? "finished" : "still running");
  std::fflush(stdout);
}

int run_exit_during_job() {
  std::atexit(wait_during_exit);
  const uint32_t width = 768, height = 512;
  if (int failed = start(UpscaleJob{test::icon_image(width, height), 0xcd, width, height, 9, TextureKind::Ui})) {
    return failed;
  }
  fmt::print("main returns\n");
  return 0;
}

unsigned thread_count() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("Threads:")) return unsigned(std::stoul(line.substr(8)));
  }
  return 0;
}

// The niceness of each thread of this process but the calling one, and of
// the calling one.
std::pair<std::vector<int>, int> thread_niceness() {
  std::vector<int> others;
  int own = 0;
  const std::string self = std::to_string(gettid());
  auto tasks = platform::list_folder("/proc/self/task");
  if (!tasks) return {others, own};
  for (const std::string& task : *tasks) {
    std::ifstream stat("/proc/self/task/" + task + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the name in parentheses: niceness is the 17th.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 0; i < 17; ++i) fields >> field;
    (task == self ? own : others.emplace_back()) = std::stoi(field);
  }
  return {others, own};
}

constexpr uint32_t QUEUED_JOBS = 24;

int start_many_jobs() {
  const uint32_t width = 256, height = 128;
  for (uint32_t i = 0; i < QUEUED_JOBS; ++i) {
    if (int failed = start(UpscaleJob{test::icon_image(width, height), i, width, height, i, TextureKind::Ui})) {
      return failed;
    }
  }
  return 0;
}

std::vector<UpscaleResult> take_results() {
  std::vector<UpscaleResult> taken;
  std::lock_guard lock(upscale_results().mutex);
  taken.swap(upscale_results().list);
  return taken;
}

// The one job started after the stop must be the only one that ever runs
// after it: a job the stop left queued would run first, one it left running
// would add its result late.
int run_stop_with_queued_jobs() {
  const unsigned threads_before = thread_count();
  if (int failed = start_many_jobs()) return failed;
  if (!wait_for_result(std::chrono::seconds(120))) return 1;
  const unsigned processors = platform::processor_count().value_or(4);
  const bool all_workers = thread_count() - threads_before == std::max(processors, 2u) - 1;
  fmt::print("workers: {}\n", all_workers ? "one per processor but one" : "another number");
  // A worker lowers its own priority first thing, which on a busy machine
  // may come after this process's first result.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool below = false;
  while (!below && std::chrono::steady_clock::now() < end) {
    const auto [workers, own] = thread_niceness();
    below = std::all_of(workers.begin(), workers.end(), [&](int nice) { return nice > own || own == 19; });
    if (!below) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  fmt::print("workers below the game's priority: {}\n", below ? "yes" : "no");
  stop_upscale_jobs();
  fmt::print("threads left after the stop: {}\n", thread_count() - threads_before);
  const size_t finished = take_results().size();
  fmt::print("finished before the stop: {}\n", finished < QUEUED_JOBS ? "some" : "all");
  results_pending().store(false);
  if (int failed = start(UpscaleJob{test::glyph_image(3, 2), 0xab, 3, 2, 7, TextureKind::Font})) return failed;
  if (!wait_for_result(std::chrono::seconds(120))) return 1;
  stop_upscale_jobs();
  for (const UpscaleResult& result : take_results()) {
    fmt::print("result after the stop {:016x} tex={} {}x{}\n", result.hash, result.texture_id, result.width,
               result.height);
  }
  return 0;
}

int run_exit_with_queued_jobs() {
  if (int failed = start_many_jobs()) return failed;
  if (!wait_for_result(std::chrono::seconds(120))) return 1;
  fmt::print("main returns\n");
  return 0;
}

int run_decode(const std::string& path, const std::string& limit_mib) {
  const rlim_t limit = rlim_t(std::stoull(limit_mib)) << 20;
  const rlimit address_space{limit, limit};
  if (setrlimit(RLIMIT_AS, &address_space) != 0) {
    fmt::print(stderr, "setrlimit failed\n");
    return 1;
  }
  auto file = platform::read_whole_file(path);
  if (!file) {
    fmt::print(stderr, "{}\n", file.error().message);
    return 1;
  }
  auto image = decode_png(*file);
  if (!image) {
    fmt::print("error: {}\n", image.error().message);
  } else {
    fmt::print("decoded {}x{}\n", image->width, image->height);
  }
  return 0;
}

size_t count_files(const std::filesystem::path& folder) {
  auto names = platform::list_folder(folder);
  return names ? names->size() : 0;
}

int run_esrgan(const std::filesystem::path& build, size_t files) {
  start_background_upscale(build);
  const std::vector<uint8_t> icon = test::icon_image(2, 2);
  esrgan_queue_texture(0xab, TextureKind::Ui, 2, 2, icon);
  esrgan_queue_texture(0xab, TextureKind::Ui, 2, 2, icon);
  esrgan_queue_texture(0xcd, TextureKind::Sharp, 2, 2, test::glyph_image(2, 2));
  const std::filesystem::path load = build / "textures" / "load";
  // Nothing to wait for when no worker is expected; a short pause still
  // gives a wrongly started one the time to show.
  const auto end = std::chrono::steady_clock::now() + (files ? std::chrono::seconds(60) : std::chrono::seconds(1));
  while (count_files(load) < files && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!files) std::this_thread::sleep_until(end);
  auto names = platform::list_folder(load);
  std::vector<std::string> sorted = names ? *names : std::vector<std::string>{};
  std::sort(sorted.begin(), sorted.end());
  std::fflush(stdout);
  for (const std::string& name : sorted) fmt::print("load {}\n", name);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "job") return run_job();
  if (args.size() == 1 && args[0] == "exit-during-job") return run_exit_during_job();
  if (args.size() == 1 && args[0] == "stop-with-queued-jobs") return run_stop_with_queued_jobs();
  if (args.size() == 1 && args[0] == "exit-with-queued-jobs") return run_exit_with_queued_jobs();
  if (args.size() == 3 && args[0] == "decode") return run_decode(args[1], args[2]);
  if (args.size() == 3 && args[0] == "esrgan") return run_esrgan(args[1], std::stoul(args[2]));
  fmt::print(stderr,
             "usage: textures_helper job | exit-during-job | stop-with-queued-jobs | exit-with-queued-jobs | "
             "decode FILE LIMIT_MIB | esrgan BUILD FILES\n");
  return 2;
}
