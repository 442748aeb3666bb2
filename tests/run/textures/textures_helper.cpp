// Runs the texture code in ways a test can only watch from outside: jobs on
// detached threads while the process ends, and decoding under a memory limit.
//
//   textures_helper job                    one small job, then its result
//   textures_helper exit-during-job        main returns while a long job runs
//   textures_helper decode FILE LIMIT_MIB  decode_png under an address-space limit
//   textures_helper esrgan BUILD FILES     the background worker started on BUILD
//                                          gets three uploads (one repeated);
//                                          waits for FILES files in its load
//                                          folder, then lists them

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/files.h"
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
  if (args.size() == 3 && args[0] == "decode") return run_decode(args[1], args[2]);
  if (args.size() == 3 && args[0] == "esrgan") return run_esrgan(args[1], std::stoul(args[2]));
  fmt::print(stderr, "usage: textures_helper job | exit-during-job | decode FILE LIMIT_MIB | esrgan BUILD FILES\n");
  return 2;
}
