// The GL ES layer's cost: draw-call overhead against direct GL for one
// scene (float arrays, converted fixed-point arrays, element draws), and
// decode_pvrtc of a 1024 x 1024 4 bpp and a 512 x 512 2 bpp texture.
// Needs a GL context: run it under tests/run/gles/xvfb_test.sh.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include <SDL.h>
#include <fmt/format.h>

#include "gles/gles.h"

using namespace zuk::run;

namespace {

constexpr int VERTICES = 96;
constexpr int DRAWS = 20000;

constexpr int ROUNDS = 7;

// The best of several rounds: the software rasteriser's own time varies
// more than the layer's.
template <typename F>
double ns_per_call(int calls, GlesApi& gles, F&& body) {
  // Larger than any real time, so the first round replaces it.
  double best = 1e300;
  for (int round = 0; round < ROUNDS; ++round) {
    // An untimed call and a glFinish start each round with the arrays already used once and no
    // earlier work pending. The second glFinish, inside the time, makes the figure include the
    // drawing itself and not just its submission.
    body();
    gles.glFinish();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) body();
    gles.glFinish();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    best = std::min(best, std::chrono::duration<double, std::nano>(elapsed).count() / calls);
  }
  return best;
}

// The overhead is a plain difference, so it can come out negative when noise exceeds the layer's
// cost.
void report(const char* name, double layer, double direct) {
  fmt::print("{:<34} layer {:>8.0f} ns  direct GL {:>8.0f} ns  overhead {:>7.0f} ns\n", name, layer, direct,
             layer - direct);
}

}  // namespace

int main() {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    fmt::print(stderr, "SDL_Init: {}\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("gles bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (window == nullptr) {
    fmt::print(stderr, "SDL_CreateWindow: {}\n", SDL_GetError());
    return 1;
  }
  auto record = create_gles_state(window);
  if (!record) {
    fmt::print(stderr, "{}\n", record.error().message);
    return 1;
  }
  GlesApi gles = make_gles(*record, window);
  fmt::print("{}\n", gles.driver_description());

  // Small triangles in a strip of cells; float and 16.16 copies.
  std::vector<float> positions(VERTICES * 2);
  std::vector<GLfixed> fixed_positions(VERTICES * 2);
  std::vector<float> colours(VERTICES * 4, 0.5f);
  // 32768 is 0.5 in 16.16, the same colour as the float copy.
  std::vector<GLfixed> fixed_colours(VERTICES * 4, 32768);
  std::vector<uint16_t> indices(VERTICES);
  for (int i = 0; i < VERTICES; ++i) {
    // x runs from -1 in steps of 2/96, so vertex 48 is at 0. Each group of three vertices has one
    // low and two high corners, which makes 32 thin triangles.
    positions[i * 2] = -1.0f + 2.0f * float(i) / VERTICES;
    positions[i * 2 + 1] = (i % 3 == 0) ? -0.05f : 0.05f;
    fixed_positions[i * 2] = GLfixed(positions[i * 2] * 65536);
    fixed_positions[i * 2 + 1] = GLfixed(positions[i * 2 + 1] * 65536);
    // Descending, 95 to 0, so element draws use all the vertices but not in array order.
    indices[i] = uint16_t(VERTICES - 1 - i);
  }
  // A byte view of a vector's storage. It owns nothing, so the vectors must not be resized while
  // client_memory refers to them.
  const auto span_of = [](const auto& v) {
    return std::span(reinterpret_cast<const uint8_t*>(v.data()), v.size() * sizeof(v[0]));
  };
  gles.glEnableClientState(GL_VERTEX_ARRAY);
  gles.glEnableClientState(GL_COLOR_ARRAY);
  // The driver's own functions; calling them skips the layer and gives the direct figures.
  GlEntryPoints& gl = gles.state.gl;

  const auto float_arrays = [&] {
    gles.glVertexPointer(2, GL_FLOAT, 0, positions.data());
    gles.glColorPointer(4, GL_FLOAT, 0, colours.data());
  };
  const auto fixed_arrays = [&](std::span<const uint8_t> memory) {
    gles.state.client_memory = memory;
    gles.glVertexPointer(2, GL_FIXED, 0, fixed_positions.data());
    gles.glColorPointer(4, GL_FIXED, 0, fixed_colours.data());
  };

  // Set once through the layer and used by the next three measurements, direct and layered alike.
  float_arrays();
  const double direct_arrays = ns_per_call(DRAWS, gles, [&] { gl.glDrawArrays(GL_TRIANGLES, 0, VERTICES); });
  const double layer_float = ns_per_call(DRAWS, gles, [&] { gles.glDrawArrays(GL_TRIANGLES, 0, VERTICES); });
  // Taken while the float arrays are still set, because this is the baseline for the fixed-point
  // element draws further down. Their overhead therefore includes the cost of handling fixed-point
  // data.
  const double direct_elements = ns_per_call(
      DRAWS, gles, [&] { gl.glDrawElements(GL_TRIANGLES, VERTICES, GL_UNSIGNED_SHORT, indices.data()); });

  // The fixed copies live in two allocations; let client memory span both.
  const uint8_t* low = std::min(span_of(fixed_positions).data(), span_of(fixed_colours).data());
  const uint8_t* high = std::max(span_of(fixed_positions).data() + span_of(fixed_positions).size(),
                                 span_of(fixed_colours).data() + span_of(fixed_colours).size());
  // The indices are a third allocation that the element draws read by pointer, so the range is
  // widened to take them in too. Whatever lies between the three is covered as well.
  const uint8_t* index_end = span_of(indices).data() + span_of(indices).size();
  low = std::min(low, span_of(indices).data());
  high = std::max(high, index_end);
  fixed_arrays(std::span(low, size_t(high - low)));
  const double layer_fixed = ns_per_call(DRAWS, gles, [&] { gles.glDrawArrays(GL_TRIANGLES, 0, VERTICES); });
  const double layer_fixed_elements = ns_per_call(
      DRAWS, gles, [&] { gles.glDrawElements(GL_TRIANGLES, VERTICES, GL_UNSIGNED_SHORT, indices.data()); });

  fmt::print("draw calls of {} vertices, {} each:\n", VERTICES, DRAWS);
  report("glDrawArrays, float arrays", layer_float, direct_arrays);
  report("glDrawArrays, fixed arrays", layer_fixed, direct_arrays);
  report("glDrawElements, fixed arrays", layer_fixed_elements, direct_elements);

  // A fixed seed, so each run decodes the same bytes.
  std::mt19937 random(1234);
  struct Texture {
    uint32_t side;
    bool two_bit;
  };
  for (const Texture t : {Texture{1024, false}, Texture{512, true}}) {
    // At 4 bits a byte holds two pixels, at 2 bits four: 1024 x 1024 takes 524288 bytes and 512 x
    // 512 takes 65536.
    const uint32_t bytes = t.side * t.side / (t.two_bit ? 4 : 2);
    std::vector<uint8_t> data(bytes);
    for (uint8_t& b : data) b = uint8_t(random());
    const int runs = 10;
    // An untimed call keeps first-use costs out of the average.
    decode_pvrtc(data.data(), bytes, t.two_bit, t.side, t.side);
    const auto start = std::chrono::steady_clock::now();
    size_t checksum = 0;
    // One element of each result goes into a sum that is printed, so the compiler can't drop the
    // decoding as unused. The index stays below runs, well inside the output.
    for (int i = 0; i < runs; ++i) checksum += decode_pvrtc(data.data(), bytes, t.two_bit, t.side, t.side)[i];
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / runs;
    // Pixels per millisecond divided by 1000 are megapixels per second: 1048576 pixels in 10 ms
    // give 104.9.
    fmt::print("decode_pvrtc {} x {} {} bpp: {:.2f} ms ({:.1f} Mpixel/s) [{}]\n", t.side, t.side, t.two_bit ? 2 : 4,
               ms, double(t.side) * t.side / ms / 1000.0, checksum % 10);
  }
  return 0;
}
