#include <chrono>
#include <memory>

#include <fmt/format.h>

#include "common/text.h"
#include "core/settings.h"
#include "platform/threads.h"
#include "textures/textures_upscale.h"
#include "textures/textures_upscale_impl.h"

namespace zuk::run {

namespace {

void run_job(void* argument) {
  std::unique_ptr<UpscaleJob> job(static_cast<UpscaleJob*>(argument));
  upscale_job(std::move(*job));
}

}  // namespace

// Never destroyed: a detached job may finish while the process exits, after
// the destructors of ordinary statics have run.
UpscaleResults& upscale_results() {
  static UpscaleResults* const results = new UpscaleResults;
  return *results;
}

std::atomic<bool>& results_pending() {
  static std::atomic<bool>* const pending = new std::atomic<bool>(false);
  return *pending;
}

std::string upscaled_log_line(TextureHash hash, uint32_t width, uint32_t height, std::chrono::nanoseconds elapsed) {
  return fmt::format("texlog upscaled {:016x} {}x{} in {}", hash, width, height, duration_text(elapsed));
}

void upscale_job(UpscaleJob job) {
  const auto start = std::chrono::steady_clock::now();
  RgbaImage image = upscale_image(job.kind, job.width, job.height, job.pixels);
  if (texture_log_setting()) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    fmt::print("{}\n", upscaled_log_line(job.hash, job.width, job.height, elapsed));
  }
  UpscaleResults& results = upscale_results();
  {
    std::lock_guard lock(results.mutex);
    results.list.push_back(UpscaleResult{std::move(image.pixels), job.hash, job.texture_id, image.width, image.height});
  }
  results_pending().store(true, std::memory_order_release);
}

Status start_upscale_job(UpscaleJob job) {
  auto* owned = new UpscaleJob(std::move(job));
  Status started = platform::start_detached_thread(run_job, owned);
  if (!started) delete owned;
  return started;
}

}  // namespace zuk::run
