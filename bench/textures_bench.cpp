// The image toolkit's costs: the CPU enlargement by kind and band count, the
// start-up burst of one job per known image, alpha bleeding of a sparse
// image, and writing a large PNG.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "common/text_ops.h"
#include "test_images.h"
#include "textures/textures_kinds.h"
#include "textures/textures_png.h"
#include "textures/textures_upscale.h"
#include "textures/textures_upscale_impl.h"

namespace {

using namespace zuk;
using namespace zuk::run;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// User plus system time of the whole process, summed over its threads, so the difference of two
// calls includes work done on worker threads. 2 s and 500000 us read as 2.5.
double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Reads the kernel's count for this process, the main thread included. "Threads:" is 8 characters
// long, and stoul skips the blank space before the number. If the file can't be opened, the loop
// ends at once and the result is 0.
unsigned thread_count() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("Threads:")) return unsigned(std::stoul(line.substr(8)));
  }
  return 0;
}

// The best of `runs` timings, in milliseconds.
template <typename Work>
double best_ms(int runs, Work work) {
  // Larger than a real timing, so the first run replaces it.
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    work();
    best = std::min(best, ms_since(start));
  }
  return best;
}

void bench_band_counts() {
  struct Case {
    std::string name;
    TextureKind kind;
    uint32_t width, height;
    std::vector<uint8_t> pixels;
  };
  const std::vector<Case> cases = {
      {"ui", TextureKind::Ui, 512, 256, test::icon_image(512, 256)},
      {"font", TextureKind::Font, 128, 256, test::glyph_image(128, 256)},
      {"photo", TextureKind::Photo, 256, 64, test::photo_image(256, 64)},
  };
  fmt::print("upscale_image, best of 5 (ms); default band count here {}\n", default_band_count());
  fmt::print("  {:<18} {:>9} {:>9} {:>9} {:>9}\n", "kind and size", "1 band", "4 bands", "8 bands", "16 bands");
  for (const Case& c : cases) {
    // Name and size are joined before padding so that they fill the header's single 18-character
    // column: "photo 256x64" is 12 characters and gets 6 spaces.
    std::string row = fmt::format("  {:<18}", fmt::format("{} {}x{}", c.name, c.width, c.height));
    // These counts must stay in the order of the header's columns, which are written out by hand
    // above.
    for (uint32_t bands : {1u, 4u, 8u, 16u}) {
      row += fmt::format(" {:>9.1f}",
                         best_ms(5, [&] { upscale_image_in_bands(c.kind, c.width, c.height, c.pixels, bands); }));
    }
    fmt::print("{}\n", row);
  }
}

// Every row of the kind table, all its jobs started at once, as the upload
// hook does when the game loads its images.
void bench_start_up_burst() {
  struct Image {
    TextureKind kind;
    uint32_t width, height;
  };
  std::vector<Image> images;
  const auto kinds = parse_kind_table(KIND_TABLE);
  for (std::string_view line : split(KIND_TABLE, '\n')) {
    std::vector<std::string_view> parts = words(line);
    // Rows with fewer than four words, blank ones among them, are skipped, as are comments whose
    // "#" stands as a word of its own.
    if (parts.size() < 4 || parts[0] == "#") continue;
    const std::string size(parts[3]);
    // The fourth word holds width and height around an x: "128x64" splits at index 3 into 128 and
    // 64. The first word is the image's key in kinds, read as hexadecimal.
    const size_t x = size.find('x');
    images.push_back({kinds.at(std::stoull(std::string(parts[0]), nullptr, 16)),
                      uint32_t(std::stoul(size.substr(0, x))), uint32_t(std::stoul(size.substr(x + 1)))});
  }
  uint64_t source_pixels = 0;
  for (const Image& image : images) source_pixels += uint64_t(image.width) * image.height;

  // All three starting values are taken before the first job. Making the test pictures in the loop
  // below therefore counts towards both the wall and the CPU time.
  const unsigned threads_before = thread_count();
  const double cpu_before = cpu_seconds();
  const auto start = Clock::now();
  for (size_t i = 0; i < images.size(); ++i) {
    const Image& image = images[i];
    std::vector<uint8_t> pixels = image.kind == TextureKind::Font    ? test::glyph_image(image.width, image.height)
                                  : image.kind == TextureKind::Photo ? test::photo_image(image.width, image.height)
                                                                     : test::icon_image(image.width, image.height);
    // The pixels are moved into the job, so each job owns its own picture; the index i keeps jobs
    // apart even when their kind and size are equal.
    Status started =
        start_upscale_job(UpscaleJob{std::move(pixels), i, image.width, image.height, uint32_t(i), image.kind});
    if (!started) fmt::print("start_upscale_job: {}\n", started.error().message);
  }
  unsigned peak = 0;
  size_t done = 0;
  // Sampled every millisecond; the sampling itself costs little CPU.
  while (done < images.size()) {
    peak = std::max(peak, thread_count());
    {
      // The inner scope releases the lock before the sleep, so finished jobs can add their results
      // meanwhile. The wait ends when the list holds one result for each image.
      std::lock_guard lock(upscale_results().mutex);
      done = upscale_results().list.size();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const double wall = ms_since(start);
  const double cpu = cpu_seconds() - cpu_before;
  // The output size is reckoned, not measured, as 16 pixels for each source pixel: 2.00 Mpixel in
  // prints as 32.0 out.
  fmt::print("start-up burst: {} images ({:.2f} Mpixel in, {:.1f} Mpixel out) started at once\n", images.size(),
             double(source_pixels) / 1e6, double(source_pixels) * 16 / 1e6);
  // ru_maxrss is the highest value since the process started and never falls again. Linux gives it
  // in KiB, hence the division by 1024 for MiB.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  fmt::print("  wall {:.0f} ms, CPU {:.2f} s, peak threads {} (the process had {} before), peak RSS {:.0f} MiB\n", wall,
             cpu, peak, threads_before, double(usage.ru_maxrss) / 1024);
  // Empties the shared list so that the finished pictures don't stay in memory during the later
  // measurements.
  std::lock_guard lock(upscale_results().mutex);
  upscale_results().list.clear();
}

void bench_bleed() {
  const uint32_t width = 2048, height = 1024;
  // The fixed seed gives the same picture on every run, which keeps timings comparable.
  std::mt19937 random(11);
  std::vector<uint8_t> pixels(size_t(width) * height * 4);
  // About one pixel in 200 visible, and a few glyph-like strokes.
  for (size_t i = 0; i < size_t(width) * height; ++i) {
    // The vector starts as zeros, so pixels not chosen here stay fully transparent black. A chosen
    // one gets a random red value and full alpha.
    if (random() % 200 == 0) pixels[i * 4] = uint8_t(random()), pixels[i * 4 + 3] = 255;
  }
  for (uint32_t y = 100; y < 900; ++y) pixels[(size_t(y) * width + 700) * 4 + 3] = 255;
  const double ms = best_ms(3, [&] {
    // bleed_alpha changes the buffer it is given, so each run needs a fresh sparse copy; a second
    // pass over the same buffer would measure different input. The time of copying 8 MiB is part
    // of the result.
    std::vector<uint8_t> copy = pixels;
    bleed_alpha(width, height, copy);
  });
  fmt::print("bleed_alpha, sparse {}x{} (0.5% visible), best of 3: {:.1f} ms\n", width, height, ms);
}

void bench_encode() {
  const uint32_t width = 2048, height = 1024;
  // The first element spells out its type so that the list's type can be deduced; the other two
  // convert to it. The pictures are made before the loop starts, outside the timing.
  for (const auto& image : {std::pair<std::string, std::vector<uint8_t>>{"icon", test::icon_image(width, height)},
                             {"photo", test::photo_image(width, height)},
                             {"noise", test::noise_image(width, height, 12)}}) {
    size_t size = 0;
    // Keeping the encoded size gives the report its file size without another encoding; the value
    // left is that of the last run.
    const double ms = best_ms(3, [&] { size = encode_png(width, height, image.second).size(); });
    fmt::print("encode_png, {} {}x{} (8 MiB), best of 3: {:.0f} ms, file {:.2f} MiB\n", image.first, width, height,
               ms, double(size) / (1 << 20));
  }
}

}  // namespace

int main() {
  // First, so that the peak memory it reports is its own.
  bench_start_up_burst();
  bench_band_counts();
  bench_bleed();
  bench_encode();
  return 0;
}
