#pragma once

// Four-times enlargement of game images on the processor, and the jobs that
// do it for texture uploads.
//
// Threads: `upscale_image` may run on any thread; it starts and joins its
// own band threads and keeps nothing between calls. Jobs run on one pool of
// workers (one per processor but one, at below-normal priority), two jobs
// at a time, first come first served, each job's bands spread over the same
// workers. Workers may still run while the process exits unless
// `stop_upscale_jobs` was called, so the pool, the result list, its mutex
// and the pending flag are made once and never destroyed. The pool's lock
// is taken after the TextureState lock and held with no other; the result
// list's mutex is held only to append a result or take the whole list, and
// no other lock is taken while it is held.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "common/result.h"
#include "textures/textures_image.h"
#include "textures/textures_kinds.h"

namespace zuk::run {

// Premultiplied colour and alpha on the scale 0..1: (r a, g a, b a, a).
using WorkPixel = std::array<float, 4>;

// Large working images live in pages of their own, which go back to the
// system when the image is freed. Made on many threads during a burst of
// enlargements, they would otherwise stay resident in each thread's heap.
void* allocate_working_pixels(size_t bytes);
void free_working_pixels(void* pixels, size_t bytes);

// Leaves new pixels unset: every pass writes each pixel of its output, and
// pages first touched by the band threads fault in parallel rather than
// one by one on the caller.
template <typename T>
struct UnsetAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UnsetAllocator<U>;
  };
  UnsetAllocator() = default;
  template <typename U>
  UnsetAllocator(const UnsetAllocator<U>&) {}
  T* allocate(size_t count) { return static_cast<T*>(allocate_working_pixels(count * sizeof(T))); }
  void deallocate(T* at, size_t count) { free_working_pixels(at, count * sizeof(T)); }
  template <typename U>
  void construct(U* at) {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

using WorkingImage = std::vector<WorkPixel, UnsetAllocator<WorkPixel>>;

// 4 x width by 4 x height. Sharp images take the bicubic path; the other
// kinds the edge-directed resampler, sharpened, fonts with a firmer alpha.
// An image without rows or columns gives one without pixels.
RgbaImage upscale_image(TextureKind kind, uint32_t width, uint32_t height, std::span<const uint8_t> pixels);

// Pushes every pixel away from its 5 x 5 mean by `amount`, within the
// range of its 3 x 3 neighbourhood; colour stays at most alpha.
void sharpen_image(uint32_t width, uint32_t height, WorkingImage& image, float amount);

enum class BoxMode { Mean, Min, Max };

// Each pixel from the 2 radius + 1 pixels around it on its row or column,
// coordinates clamped into the image. Min and max ignore NaN channels.
WorkingImage box_filter_pass(uint32_t width, uint32_t height, const WorkingImage& image, bool horizontal,
                             uint32_t radius, BoxMode mode);

// The firmer alpha of enlarged fonts: 51 and below become 0, 140 and above 255.
uint8_t font_alpha(uint8_t alpha);

// What an enlargement job receives; it owns the pixels.
struct UpscaleJob {
  std::vector<uint8_t> pixels;
  TextureHash hash = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t texture_id = 0;
  TextureKind kind = TextureKind::Ui;
};

// One finished enlargement, waiting for the game thread.
struct UpscaleResult {
  std::vector<uint8_t> pixels;
  TextureHash hash = 0;
  uint32_t texture_id = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

struct UpscaleResults {
  std::mutex mutex;
  // In completion order.
  std::vector<UpscaleResult> list;
};

// The process-wide result list.
UpscaleResults& upscale_results();
// Stored true with release ordering after each result is added.
std::atomic<bool>& results_pending();

// One job on the calling thread, its bands on threads of its own:
// enlarges, traces under ZUK_TEXLOG, adds the result.
void upscale_job(UpscaleJob job);

// Queues the job for the pool, which starts its workers with the first job.
// The error is the system's text when no worker could start. A job that
// arrives while a stop runs is dropped, which is no error.
Status start_upscale_job(UpscaleJob job);

// Drops the queued jobs, cuts the running ones short and waits for every
// worker to end: after it returns no job runs or adds a result. A later job
// starts the pool afresh. Never called from a job.
void stop_upscale_jobs();

}  // namespace zuk::run
