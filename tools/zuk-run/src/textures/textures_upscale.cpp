// Built without FP contraction or fast-math: every band count must give the
// same bytes, so each value is computed the same way everywhere.

#include "textures/textures_upscale.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "common/fatal.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "textures/textures_sharp.h"
#include "textures/textures_upscale_impl.h"

namespace zuk::run {

namespace {

// Sharp images don't follow a change here: textures_sharp.cpp has a constant of its own.
constexpr uint32_t SCALE = 4;
// Limits only default_band_count; a thread count passed in by a caller is used as it is.
constexpr uint32_t MAX_BANDS = 16;
// From here on a working image gets pages of its own: a 128 x 128 image
// enlarged is 4 MiB.
constexpr size_t OWN_PAGES_BYTES = size_t(1) << 20;
constexpr uint32_t BANDS_WHEN_UNKNOWN = 4;
// Shares of the difference between a pixel and its 5 x 5 mean that sharpening adds to the pixel.
constexpr float PHOTO_SHARPEN = 0.35f;
constexpr float SHARPEN = 0.7f;
// Below this alpha the colour can't be recovered from premultiplied values.
constexpr float VISIBLE_ALPHA = 0.001953125f;

float sq(float v) { return v * v; }

// Products of the brightness gradient with itself. Unlike plain gradients they survive averaging:
// slopes of +1 and -1 on the two sides of a thin line average to 0, their squares to 1.
struct Tensor {
  float xx = 0, yy = 0, xy = 0;
};

// The source planes the resampler reads.
struct Source {
  uint32_t width;
  uint32_t height;
  // Borrowed: the image must outlive the Source and stay unchanged while bands read it.
  const WorkingImage& pixels;
  std::vector<Tensor> tensors;

  // The resampler asks for columns -2 to width + 1, and rows likewise, so border pixels repeat
  // outwards.
  const WorkPixel& pixel(int64_t x, int64_t y) const {
    return pixels[size_t(clamped_coordinate(y, height)) * width + clamped_coordinate(x, width)];
  }
  const Tensor& tensor(int64_t x, int64_t y) const {
    return tensors[size_t(clamped_coordinate(y, height)) * width + clamped_coordinate(x, width)];
  }
};

std::vector<Tensor> tensor_plane(uint32_t width, uint32_t height, const WorkingImage& image) {
  std::vector<float> luma(image.size());
  for (size_t i = 0; i < image.size(); ++i) {
    const WorkPixel& p = image[i];
    // Alpha makes up half, so that shapes show even without colour: opaque black gives 0.5 against
    // 0 for a transparent pixel, and opaque white gives 1.
    luma[i] = 0.5f * p[3] + 0.5f * (0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]);
  }
  auto l = [&](int64_t x, int64_t y) {
    return luma[size_t(clamped_coordinate(y, height)) * width + clamped_coordinate(x, width)];
  };
  std::vector<Tensor> tensors(image.size());
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // Half the difference of the two neighbours, which lie two pixels apart. On the border the
      // clamped neighbour is the pixel itself, so the slope there comes out at half its one-sided
      // value.
      const float gx = (l(int64_t(x) + 1, y) - l(int64_t(x) - 1, y)) * 0.5f;
      const float gy = (l(x, int64_t(y) + 1) - l(x, int64_t(y) - 1)) * 0.5f;
      tensors[size_t(y) * width + x] = Tensor{gx * gx, gy * gy, gx * gy};
    }
  }
  return tensors;
}

// The 16-tap window, a polynomial in the squared distance with support r2 < 4.
float tap_weight(float r2) {
  // The polynomial grows again beyond this distance, so the cut is needed to keep far taps out.
  if (r2 >= 4.0f) return 0.0f;
  // Gives 1 at r2 = 0, 0 at r2 = 1 and about -0.105 at r2 = 2.25. The negative ring keeps edges
  // crisp, but the weights of 16 taps don't add up to 1 in general, hence the division by
  // weight_sum in enlarged_pixel.
  return (1.5625f * sq(0.4f * r2 - 1.0f) - 0.5625f) * sq(0.25f * r2 - 1.0f);
}

WorkPixel enlarged_pixel(const Source& src, uint32_t ox, uint32_t oy) {
  // Centre to centre: ox = 0 gives sx = -0.375, so x0 = -1 and fx = 0.625.
  const float sx = (float(ox) + 0.5f) / float(SCALE) - 0.5f;
  const float sy = (float(oy) + 0.5f) / float(SCALE) - 0.5f;
  const int64_t x0 = int64_t(std::floor(sx));
  const int64_t y0 = int64_t(std::floor(sy));
  const float fx = sx - float(x0);
  const float fy = sy - float(y0);

  const Tensor& t00 = src.tensor(x0, y0);
  const Tensor& t10 = src.tensor(x0 + 1, y0);
  const Tensor& t01 = src.tensor(x0, y0 + 1);
  const Tensor& t11 = src.tensor(x0 + 1, y0 + 1);
  // Bilinear weights. Blending the tensors rather than taking the nearest lets the edge direction
  // turn gradually from one output pixel to the next.
  const float w00 = (1.0f - fx) * (1.0f - fy), w10 = fx * (1.0f - fy), w01 = (1.0f - fx) * fy, w11 = fx * fy;
  const float jxx = w00 * t00.xx + w10 * t10.xx + w01 * t01.xx + w11 * t11.xx;
  const float jyy = w00 * t00.yy + w10 * t10.yy + w01 * t01.yy + w11 * t11.yy;
  const float jxy = w00 * t00.xy + w10 * t10.xy + w01 * t01.xy + w11 * t11.xy;

  // The eigenvalues of the blended tensor in closed form: e1 is the squared slope across the edge,
  // e2 the one along it. For a clean vertical edge with jxx = 0.04 and the rest 0, q and e1 are
  // 0.04 and e2 is 0. e1 is a sum of terms that can't be negative, so its square root below is
  // defined.
  const float q = std::sqrt(sq(jxx - jyy) + 4.0f * sq(jxy));
  const float e1 = (jxx + jyy + q) / 2.0f;
  const float e2 = (jxx + jyy - q) / 2.0f;
  float nx, ny;
  // (e1 - jyy, jxy) points across the edge, but shrinks to (0, 0) when jxy is 0 and jyy is the
  // larger term. Without a mixed term the edge lies along an axis, and the larger diagonal term
  // tells which.
  if (std::fabs(jxy) > 1e-12f) {
    nx = e1 - jyy, ny = jxy;
  } else if (jxx >= jyy) {
    nx = 1.0f, ny = 0.0f;
  } else {
    nx = 0.0f, ny = 1.0f;
  }
  const float length = std::max(std::sqrt(nx * nx + ny * ny), 1e-12f);
  const float dx = nx / length, dy = ny / length;
  // Near 1 where the brightness changes in one direction only, 0 where it changes equally in both.
  // The threshold keeps flat areas from dividing 0 by 0.
  const float coherence = e1 + e2 > 1e-10f ? (e1 - e2) / (e1 + e2) : 0.0f;
  // The root of e1 is a slope in brightness per source pixel. Slopes up to 0.01 count as flat and
  // those from 0.08 as full edges; 0.045 gives 0.5, which the smooth step in g leaves at 0.5.
  const float strength = std::clamp((std::sqrt(e1) - 0.01f) / 0.07f, 0.0f, 1.0f);
  const float g = coherence * (strength * strength * (3.0f - 2.0f * strength));
  // Taps across the edge count as farther, along it as nearer.
  const float k1 = 1.0f + 0.5f * g;
  // At g = 1 a tap one pixel across the edge counts as 1.5 away and one along it as 0.4. At g = 0
  // both factors are 1 and the window is round.
  const float k2 = 1.0f + 1.5f * g;

  WorkPixel sum{};
  float weight_sum = 0.0f;
  for (int64_t ty = y0 - 1; ty <= y0 + 2; ++ty) {
    for (int64_t tx = x0 - 1; tx <= x0 + 2; ++tx) {
      // Distances from the unclamped tap position; only the fetch clamps.
      const float ex = float(tx) - sx;
      const float ey = float(ty) - sy;
      // The tap's offset turned into the edge's own axes: u across it, v along it.
      const float u = (ex * dx + ey * dy) * k1;
      const float v = (ey * dx - ex * dy) / k2;
      const float w = tap_weight(u * u + v * v);
      const WorkPixel& p = src.pixel(tx, ty);
      for (int c = 0; c < 4; ++c) sum[c] += w * p[c];
      weight_sum += w;
    }
  }
  WorkPixel out{};
  // Negative weights could cancel the sum almost to 0. The pixel then stays 0 here and the range
  // below lifts it to the lowest of its neighbours.
  if (std::fabs(weight_sum) > 1e-6f) {
    for (int c = 0; c < 4; ++c) out[c] = sum[c] / weight_sum;
  }
  // Within the four nearest source pixels, so edges don't ring.
  const WorkPixel* near[4] = {&src.pixel(x0, y0), &src.pixel(x0 + 1, y0), &src.pixel(x0, y0 + 1),
                              &src.pixel(x0 + 1, y0 + 1)};
  for (int c = 0; c < 4; ++c) {
    float lo = (*near[0])[c], hi = lo;
    for (const WorkPixel* p : near) {
      lo = std::min(lo, (*p)[c]);
      hi = std::max(hi, (*p)[c]);
    }
    out[c] = std::min(std::max(out[c], lo), hi);
  }
  // The channels were limited one by one, so colour may still exceed alpha, which premultiplied
  // colour must not.
  for (int c = 0; c < 3; ++c) out[c] = std::min(out[c], out[3]);
  return out;
}

// One pixel of a box pass; the mode is a template argument so that the tap
// loop has no branch on it. Inlined into the pixel loops, which call it for
// every pixel.
template <BoxMode mode>
[[gnu::always_inline]] inline WorkPixel box_pixel(uint32_t width, uint32_t height, const WorkingImage& in,
                                                  bool horizontal, uint32_t radius, uint32_t x, uint32_t y) {
  WorkPixel acc;
  if constexpr (mode == BoxMode::Mean) acc.fill(0.0f);
  // If every tap is NaN this start value is the result, and likewise the lowest float for Max.
  if constexpr (mode == BoxMode::Min) acc.fill(std::numeric_limits<float>::max());
  if constexpr (mode == BoxMode::Max) acc.fill(std::numeric_limits<float>::lowest());
  // The radius is made signed before the minus; negated as unsigned it would wrap round.
  for (int64_t k = -int64_t(radius); k <= int64_t(radius); ++k) {
    const size_t at = horizontal ? size_t(y) * width + clamped_coordinate(int64_t(x) + k, width)
                                 : size_t(clamped_coordinate(int64_t(y) + k, height)) * width + x;
    const WorkPixel& p = in[at];
    for (int c = 0; c < 4; ++c) {
      if constexpr (mode == BoxMode::Mean) {
        acc[c] += p[c];
      } else if constexpr (mode == BoxMode::Min) {
        // A NaN compares false and is skipped.
        if (p[c] < acc[c]) acc[c] = p[c];
      } else {
        if (p[c] > acc[c]) acc[c] = p[c];
      }
    }
  }
  if constexpr (mode == BoxMode::Mean) {
    // Clamped taps at the border are added again each time, so the divisor is the same everywhere:
    // 5 for radius 2.
    const float taps = float(2 * radius + 1);
    for (float& v : acc) v /= taps;
  }
  return acc;
}

// One band of a box pass.
template <BoxMode mode>
void box_rows(uint32_t width, uint32_t height, const WorkingImage& in, WorkingImage& out, bool horizontal,
              uint32_t radius, uint32_t first_row, uint32_t end_row) {
  // Writes only the rows of its band but may read any row of `in`, so the two images must be
  // different ones.
  for (uint32_t y = first_row; y < end_row; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      out[size_t(y) * width + x] = box_pixel<mode>(width, height, in, horizontal, radius, x, y);
    }
  }
}

// std::thread reports a failed start by throwing; a band that gets no thread
// runs on the caller instead, which gives the same bytes.
void run_band_on_thread(std::vector<std::thread>& threads, BandBody body, void* context, uint32_t band,
                        uint32_t first_row, uint32_t end_row) {
  try {
    threads.emplace_back(body, context, band, first_row, end_row);
  } catch (...) {
    body(context, band, first_row, end_row);
  }
}

}  // namespace

// The byte count alone picks the source. At 16 bytes per pixel, a 256 x 256 working image is the
// first square power of two with pages of its own.
void* allocate_working_pixels(size_t bytes) {
  if (bytes < OWN_PAGES_BYTES) return ::operator new(bytes);
  auto pages = platform::map_pages(bytes);
  // As the heap does when it runs out.
  if (!pages) fatal(fmt::format("out of memory for a working image of {} bytes: {}", bytes, pages.error().message));
  return *pages;
}

// Must get the same byte count as the allocation: nothing else records whether the memory came
// from the heap or from mapped pages.
void free_working_pixels(void* pixels, size_t bytes) {
  if (bytes < OWN_PAGES_BYTES) return ::operator delete(pixels);
  platform::unmap_pages(pixels, bytes);
}

uint32_t default_band_count() {
  std::optional<unsigned> count = platform::processor_count();
  if (!count || *count == 0) return BANDS_WHEN_UNKNOWN;
  return std::min<uint32_t>(*count, MAX_BANDS);
}

// 10 rows over 4 threads make bands of 3, 3, 3 and 1 rows; 5 rows make only three bands, of 2, 2
// and 1. Zero rows start no thread.
void run_band_threads(uint32_t rows, uint32_t threads, BandBody body, void* context) {
  const uint32_t band_rows = rows_per_band(rows, threads);
  std::vector<std::thread> running;
  // There are never more bands than this, so the vector doesn't grow while bands are running.
  running.reserve(std::max<uint32_t>(threads, 1));
  uint32_t band = 0;
  for (uint32_t first = 0; first < rows; first += band_rows, ++band) {
    run_band_on_thread(running, body, context, band, first, std::min(rows, first + band_rows));
  }
  // The bands use the caller's context through a bare pointer, so none may outlive this call.
  for (std::thread& thread : running) thread.join();
}

WorkingImage premultiply(std::span<const uint8_t> pixels) {
  WorkingImage image(pixels.size() / 4);
  for (size_t i = 0; i < image.size(); ++i) {
    const float a = float(pixels[i * 4 + 3]) / 255.0f;
    // Weighting by alpha keeps the hidden colour of transparent pixels from bleeding into their
    // neighbours when they are blended.
    for (int c = 0; c < 3; ++c) image[i][c] = float(pixels[i * 4 + c]) / 255.0f * a;
    image[i][3] = a;
  }
  return image;
}

WorkingImage enlarge_working(uint32_t width, uint32_t height, const WorkingImage& image, BandRunner& bands) {
  // Built in full on the calling thread; the bands afterwards only read it.
  const Source src{width, height, image, tensor_plane(width, height, image)};
  const uint32_t out_width = width * SCALE;
  WorkingImage out(size_t(out_width) * height * SCALE);
  // Every output row belongs to one band and depends on the source alone, so the bands need no
  // lock and their split doesn't show in the result.
  auto band = [&](uint32_t, uint32_t first_row, uint32_t end_row) {
    for (uint32_t oy = first_row; oy < end_row; ++oy) {
      for (uint32_t ox = 0; ox < out_width; ++ox) out[size_t(oy) * out_width + ox] = enlarged_pixel(src, ox, oy);
    }
  };
  run_bands(bands, height * SCALE, band);
  return out;
}

WorkingImage enlarge_working(uint32_t width, uint32_t height, const WorkingImage& image, uint32_t threads) {
  BandThreads bands(threads);
  return enlarge_working(width, height, image, bands);
}

WorkingImage box_filter_pass_in_bands(uint32_t width, uint32_t height, const WorkingImage& image, bool horizontal,
                                      uint32_t radius, BoxMode mode, BandRunner& bands) {
  WorkingImage out(image.size());
  auto band = [&](uint32_t, uint32_t first_row, uint32_t end_row) {
    // Chosen once per band, outside the pixel loops.
    switch (mode) {
      case BoxMode::Mean:
        box_rows<BoxMode::Mean>(width, height, image, out, horizontal, radius, first_row, end_row);
        break;
      case BoxMode::Min:
        box_rows<BoxMode::Min>(width, height, image, out, horizontal, radius, first_row, end_row);
        break;
      case BoxMode::Max:
        box_rows<BoxMode::Max>(width, height, image, out, horizontal, radius, first_row, end_row);
        break;
    }
  };
  run_bands(bands, height, band);
  return out;
}

WorkingImage box_filter_pass_in_bands(uint32_t width, uint32_t height, const WorkingImage& image, bool horizontal,
                                      uint32_t radius, BoxMode mode, uint32_t threads) {
  BandThreads bands(threads);
  return box_filter_pass_in_bands(width, height, image, horizontal, radius, mode, bands);
}

WorkingImage box_filter_pass(uint32_t width, uint32_t height, const WorkingImage& image, bool horizontal,
                             uint32_t radius, BoxMode mode) {
  return box_filter_pass_in_bands(width, height, image, horizontal, radius, mode, default_band_count());
}

void sharpen_image_in_bands(uint32_t width, uint32_t height, WorkingImage& image, float amount, BandRunner& bands) {
  // The horizontal halves of the 5 x 5 mean and the 3 x 3 minimum and
  // maximum; the vertical halves are taken per pixel where they are used,
  // so that no whole image holds them.
  const WorkingImage mean_rows = box_filter_pass_in_bands(width, height, image, true, 2, BoxMode::Mean, bands);
  // After a stop the pass may have left pixels unset, so nothing may read them. Up to the last
  // pass `image` is still untouched; a stop during that one leaves it partly sharpened.
  if (bands.stopped()) return;
  const WorkingImage min_rows = box_filter_pass_in_bands(width, height, image, true, 1, BoxMode::Min, bands);
  if (bands.stopped()) return;
  const WorkingImage max_rows = box_filter_pass_in_bands(width, height, image, true, 1, BoxMode::Max, bands);
  if (bands.stopped()) return;
  // Works in place: neighbours are read from the three row images, and `image` only at the pixel
  // being replaced.
  auto band = [&](uint32_t, uint32_t first_row, uint32_t end_row) {
    for (uint32_t y = first_row; y < end_row; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        // Five rows of five-wide means give the 5 x 5 mean; three rows of minima and maxima give
        // the 3 x 3 range.
        const WorkPixel blur = box_pixel<BoxMode::Mean>(width, height, mean_rows, false, 2, x, y);
        const WorkPixel low = box_pixel<BoxMode::Min>(width, height, min_rows, false, 1, x, y);
        const WorkPixel high = box_pixel<BoxMode::Max>(width, height, max_rows, false, 1, x, y);
        WorkPixel& p = image[size_t(y) * width + x];
        for (int c = 0; c < 4; ++c) {
          // min of max rather than std::clamp: low may exceed high where
          // every neighbour was NaN.
          p[c] = std::min(std::max(p[c] + (p[c] - blur[c]) * amount, low[c]), high[c]);
        }
        for (int c = 0; c < 3; ++c) p[c] = std::min(p[c], p[3]);
      }
    }
  };
  run_bands(bands, height, band);
}

void sharpen_image_in_bands(uint32_t width, uint32_t height, WorkingImage& image, float amount, uint32_t threads) {
  BandThreads bands(threads);
  sharpen_image_in_bands(width, height, image, amount, bands);
}

void sharpen_image(uint32_t width, uint32_t height, WorkingImage& image, float amount) {
  sharpen_image_in_bands(width, height, image, amount, default_band_count());
}

uint8_t rounded_byte(float value) {
  // Written as a negation so that NaN, which fails every comparison, ends here along with the
  // negatives.
  if (!(value >= 0.0f)) return 0;
  // Before the cast, since converting a float beyond the range of uint8_t is undefined.
  if (value >= 255.0f) return 255;
  // Exact in double, so truncating rounds halves up like std::round, which
  // is a library call here and too slow for every byte of a large image.
  return uint8_t(double(value) + 0.5);
}

std::vector<uint8_t> working_to_rgba8(const WorkingImage& image) {
  std::vector<uint8_t> bytes(image.size() * 4);
  for (size_t i = 0; i < image.size(); ++i) {
    const float a = std::clamp(image[i][3], 0.0f, 1.0f);
    // Undoes premultiply: colour 0.25 at alpha 0.5 becomes 0.5, or 127.5 as a byte value, stored
    // as 128.
    const float m = a > VISIBLE_ALPHA ? 1.0f / a : 0.0f;
    for (int c = 0; c < 3; ++c) bytes[i * 4 + c] = rounded_byte(image[i][c] * m * 255.0f);
    bytes[i * 4 + 3] = rounded_byte(a * 255.0f);
  }
  return bytes;
}

uint8_t font_alpha(uint8_t alpha) {
  // A smooth step over the alphas from 0.2 to 0.55: 96 gives f of about 0.504 and comes out as
  // 129.
  const float f = std::clamp((float(alpha) / 255.0f - 0.2f) / 0.35f, 0.0f, 1.0f);
  return rounded_byte((3.0f - 2.0f * f) * (f * 255.0f * f));
}

std::optional<RgbaImage> upscale_image_in_bands(TextureKind kind, uint32_t width, uint32_t height,
                                                std::span<const uint8_t> pixels, BandRunner& bands) {
  // Runs whole on the calling thread without the runner, so a stop neither shortens it nor makes
  // it return none.
  if (kind == TextureKind::Sharp) return upscale_sharp(width, height, pixels);
  if (width == 0 || height == 0) return RgbaImage{width * SCALE, height * SCALE, {}};
  // `pixels` must hold at least width * height * 4 bytes; any beyond that are ignored.
  WorkingImage image = enlarge_working(width, height, premultiply(pixels.first(size_t(width) * height * 4)), bands);
  if (bands.stopped()) return std::nullopt;
  const uint32_t out_width = width * SCALE, out_height = height * SCALE;
  sharpen_image_in_bands(out_width, out_height, image, kind == TextureKind::Photo ? PHOTO_SHARPEN : SHARPEN, bands);
  if (bands.stopped()) return std::nullopt;
  RgbaImage out{out_width, out_height, working_to_rgba8(image)};
  if (kind == TextureKind::Font) {
    // Changes alpha only, after the colour has been divided by the alpha it was blended with;
    // applied earlier, it would shift the colours.
    for (size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = font_alpha(out.pixels[i]);
  }
  return out;
}

RgbaImage upscale_image_in_bands(TextureKind kind, uint32_t width, uint32_t height, std::span<const uint8_t> pixels,
                                 uint32_t threads) {
  BandThreads bands(threads);
  // Threads of its own never stop.
  return *upscale_image_in_bands(kind, width, height, pixels, bands);
}

RgbaImage upscale_image(TextureKind kind, uint32_t width, uint32_t height, std::span<const uint8_t> pixels) {
  return upscale_image_in_bands(kind, width, height, pixels, default_band_count());
}

}  // namespace zuk::run
