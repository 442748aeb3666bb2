#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "common/text.h"
#include "core/settings.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/threads.h"
#include "textures/textures_upscale.h"
#include "textures/textures_upscale_impl.h"

namespace zuk::run {

namespace {

constexpr uint32_t WORKERS_WHEN_UNKNOWN = 3;
// Jobs enlarged at the same time. At its peak a job holds four enlarged
// working images (256 bytes per source pixel each); two keep every worker
// busy while one of them is in the steps that run on its own thread.
constexpr uint32_t JOBS_AT_ONCE = 2;

// One pass of a running job, on the job's stack: its bands wait in the
// pool's queue, and the job waits until none is left unfinished.
struct Pass {
  Pass(BandBody body, void* context) : body(body), context(context) {}
  BandBody body;
  void* context;
  // Queued or running; guarded by the pool's lock.
  uint32_t unfinished = 0;
  // A band was dropped by a stop.
  bool cut_short = false;
  std::condition_variable done;
};

struct BandTask {
  Pass* pass;
  uint32_t band, first_row, end_row;
};

// Workers at below-normal priority take the bands of running jobs first,
// then the next job while fewer than JOBS_AT_ONCE run. Made once and never
// destroyed: a worker may still run while the process exits.
struct UpscalePool {
  std::mutex mutex;
  // New jobs, new bands, a free job place, a stop.
  std::condition_variable work;
  std::deque<UpscaleJob> jobs;
  std::deque<BandTask> bands;
  uint32_t running_jobs = 0;
  bool stopping = false;
  std::vector<std::thread> workers;
  // Held for the whole of a stop, so that two stops never join one thread.
  std::mutex stop_mutex;
};

UpscalePool& upscale_pool() {
  static UpscalePool* const pool = new UpscalePool;
  return *pool;
}

// Runs the band at the head of the queue, or drops it during a stop. Called
// and returns with the pool's lock held.
void run_queued_band(UpscalePool& pool, std::unique_lock<std::mutex>& lock) {
  const BandTask task = pool.bands.front();
  pool.bands.pop_front();
  if (pool.stopping) {
    task.pass->cut_short = true;
  } else {
    lock.unlock();
    task.pass->body(task.pass->context, task.band, task.first_row, task.end_row);
    lock.lock();
  }
  // Under the lock: the job may return, and its pass go, as soon as it sees
  // the count reach 0.
  if (--task.pass->unfinished == 0) task.pass->done.notify_one();
}

// The bands of a pool job's passes, queued for every worker; the job's own
// thread runs queued bands too while it waits for its own.
class PoolBands final : public BandRunner {
 public:
  explicit PoolBands(UpscalePool& pool) : pool_(pool), bands_(default_band_count()) {}

 private:
  bool run_every_band(uint32_t rows, BandBody body, void* context) override {
    Pass pass(body, context);
    std::unique_lock lock(pool_.mutex);
    if (pool_.stopping) return false;
    const uint32_t band_rows = rows_per_band(rows, bands_);
    uint32_t band = 0;
    for (uint32_t first = 0; first < rows; first += band_rows, ++band) {
      pool_.bands.push_back(BandTask{&pass, band, first, std::min(rows, first + band_rows)});
      ++pass.unfinished;
    }
    pool_.work.notify_all();
    while (pass.unfinished != 0) {
      if (!pool_.bands.empty()) {
        run_queued_band(pool_, lock);
      } else {
        pass.done.wait(lock);
      }
    }
    return !pass.cut_short;
  }

  UpscalePool& pool_;
  uint32_t bands_;
};

// A job's enlargement, trace line and result; nothing of a job that a stop
// cut short.
void finish_job(UpscaleJob job, BandRunner& bands) {
  const auto start = std::chrono::steady_clock::now();
  std::optional<RgbaImage> image = upscale_image_in_bands(job.kind, job.width, job.height, job.pixels, bands);
  if (!image) return;
  if (texture_log_setting()) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    fmt::print("{}\n", upscaled_log_line(job.hash, job.width, job.height, elapsed));
  }
  UpscaleResults& results = upscale_results();
  {
    std::lock_guard lock(results.mutex);
    results.list.push_back(
        UpscaleResult{std::move(image->pixels), job.hash, job.texture_id, image->width, image->height});
  }
  results_pending().store(true, std::memory_order_release);
}

void run_worker(UpscalePool& pool) {
  platform::lower_current_thread_priority();
  std::unique_lock lock(pool.mutex);
  while (true) {
    if (!pool.bands.empty()) {
      run_queued_band(pool, lock);
    } else if (pool.stopping) {
      return;
    } else if (!pool.jobs.empty() && pool.running_jobs < JOBS_AT_ONCE) {
      UpscaleJob job = std::move(pool.jobs.front());
      pool.jobs.pop_front();
      ++pool.running_jobs;
      lock.unlock();
      PoolBands bands(pool);
      finish_job(std::move(job), bands);
      lock.lock();
      --pool.running_jobs;
    } else {
      pool.work.wait(lock);
    }
  }
}

uint32_t worker_count() {
  const std::optional<unsigned> processors = platform::processor_count();
  if (!processors || *processors == 0) return WORKERS_WHEN_UNKNOWN;
  // One processor stays with the game.
  return std::max<uint32_t>(*processors - 1, 1);
}

// Called with the pool's lock held. std::thread reports a failed start by
// throwing; the pool makes do with the workers that started.
Status start_workers(UpscalePool& pool) {
  const uint32_t count = worker_count();
  pool.workers.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    try {
      pool.workers.emplace_back(run_worker, std::ref(pool));
    } catch (const std::system_error& error) {
      if (pool.workers.empty()) return Error{platform::system_error_text(error.code().value())};
      break;
    }
  }
  return Status::success();
}

}  // namespace

// Never destroyed: a worker may finish a job while the process exits, after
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
  BandThreads bands(default_band_count());
  finish_job(std::move(job), bands);
}

Status start_upscale_job(UpscaleJob job) {
  UpscalePool& pool = upscale_pool();
  std::lock_guard lock(pool.mutex);
  // A stop drops every queued job, and one that arrives during it too.
  if (pool.stopping) return Status::success();
  if (pool.workers.empty()) {
    if (Status started = start_workers(pool); !started) return started;
  }
  pool.jobs.push_back(std::move(job));
  pool.work.notify_one();
  return Status::success();
}

void stop_upscale_jobs() {
  UpscalePool& pool = upscale_pool();
  std::lock_guard stopping(pool.stop_mutex);
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(pool.mutex);
    pool.stopping = true;
    pool.jobs.clear();
    workers.swap(pool.workers);
    pool.work.notify_all();
  }
  for (std::thread& worker : workers) worker.join();
  std::lock_guard lock(pool.mutex);
  pool.stopping = false;
}

}  // namespace zuk::run
