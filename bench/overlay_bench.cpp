// The first text_width of labels never measured before; placing the largest
// controls picture: place_layout_items of 1,032 items in the mix of a
// controller layout (boxes, rounded boxes, discs, polygons and labels),
// after the labels' widths are cached as in play; and drawing
// the placed picture plus 20 texts with draw_overlay_cmds into a 960 x 640
// target; and present_frame at 960 x 640 with no overlays and with that
// picture. The drawing needs a GL context: run it under
// tests/run/gles/xvfb_test.sh (without a display only the placing runs).

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <SDL.h>
#include <fmt/format.h>

#include "core/game.h"
#include "core/guest_memory.h"
#include "core/options.h"
#include "core/runtime_state.h"
#include "gfx/gfx_layout.h"
#include "gfx/gfx_present.h"
#include "gfx/systext.h"
#include "gles/gles.h"

using namespace zuk::run;

namespace {

constexpr int ITEMS = 1032;
constexpr int PLACINGS = 2000;
constexpr int ROUNDS = 7;

const std::vector<OverlayPoint>& outline() {
  static const std::vector<OverlayPoint> points = {{0, 0}, {12, 0}, {14, 6}, {12, 12}, {0, 12}, {-2, 6}};
  return points;
}

std::vector<LayoutItem> controller_picture() {
  static const std::string labels[] = {"Jump", "Crouch", "Use", "Leave", "Menu", "Map", "Phone", "Skip"};
  std::vector<LayoutItem> items;
  Rgba colour{0.9f, 0.9f, 0.9f, 0.8f};
  for (int i = 0; i < ITEMS; ++i) {
    float x = float(i % 40) * 12, y = float(i / 40) * 12;
    switch (i % 5) {
      case 0: items.push_back(BoxItem{x, y, 10, 6, colour}); break;
      case 1: items.push_back(RoundBoxItem{3, x, y, 10, 8, colour, colour}); break;
      case 2: items.push_back(DiscItem{4, x, y, colour}); break;
      case 3: items.push_back(PolygonItem{colour, colour, outline()}); break;
      default: items.push_back(TextItem{TextAlign::Centre, 40, 12, x, y, colour, labels[i % 8]}); break;
    }
  }
  return items;
}

// The best of several rounds of `frames` draws, in ms a frame, with glFinish
// so the software rasteriser's work counts.
double draw_ms(const GlEntryPoints& gl, const std::vector<OverlayCmd>& cmds, int frames) {
  double best = 1e300;
  for (int round = 0; round < ROUNDS; ++round) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
      gl.glClear(GL_COLOR_BUFFER_BIT);
      draw_overlay_cmds(gl, cmds, 0);
      gl.glFinish();
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, ms / frames);
  }
  return best;
}

// Frames for instruction counts, each function run under callgrind's
// --toggle-collect (bench/overlay_callgrind.sh): the count over
// COUNTED_FRAMES is one frame's.
constexpr int COUNTED_FRAMES = 10;

__attribute__((noinline)) void counted_draws(const GlEntryPoints& gl, const std::vector<OverlayCmd>& cmds, int frames) {
  for (int i = 0; i < frames; ++i) {
    gl.glClear(GL_COLOR_BUFFER_BIT);
    draw_overlay_cmds(gl, cmds, 0);
    gl.glFinish();
  }
}

__attribute__((noinline)) void counted_presents(RuntimeState& state, GfxWindow& window, int frames) {
  for (int i = 0; i < frames; ++i) {
    present_frame(state, window);
    window.gles_state.gl.glFinish();
  }
}

// The best of several rounds of `frames` presentations of the bound
// renderbuffer with the list published, in ms a frame.
double present_ms(RuntimeState& state, GfxWindow& window, const std::vector<OverlayCmd>& cmds, int frames) {
  window.overlay_cmds = cmds;
  double best = 1e300;
  for (int round = 0; round < ROUNDS; ++round) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
      present_frame(state, window);
      window.gles_state.gl.glFinish();
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, ms / frames);
  }
  return best;
}

void bench_presenting(GfxWindow& window, const std::vector<OverlayCmd>& with_texts) {
  auto memory = reserve_guest_memory();
  if (!memory) {
    fmt::print("presenting skipped: {}\n", memory.error().message);
    return;
  }
  std::unique_ptr<RuntimeState> state = new_runtime_state(*memory, RunOptions{});
  present_ms(*state, window, with_texts, 1);
  fmt::print("present_frame at 960 x 640: no overlays {:.3f} ms, {} placed items plus 20 texts {:.2f} ms "
             "(best of {} rounds)\n",
             present_ms(*state, window, {}, 50), with_texts.size() - 20, present_ms(*state, window, with_texts, 20),
             ROUNDS);
}

void bench_drawing(const std::vector<OverlayCmd>& picture, bool counting) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    fmt::print("drawing skipped: SDL_Init: {}\n", SDL_GetError());
    return;
  }
  SDL_Window* window = SDL_CreateWindow("overlay bench", 0, 0, 960, 640, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (window == nullptr) {
    fmt::print("drawing skipped: SDL_CreateWindow: {}\n", SDL_GetError());
    return;
  }
  auto record = create_gles_state(window);
  if (!record) {
    fmt::print("drawing skipped: {}\n", record.error().message);
    return;
  }
  GlesApi gles = make_gles(*record, window);
  const GlEntryPoints& gl = gles.state.gl;
  GLuint framebuffer = 0, colour = 0;
  gl.glGenFramebuffersEXT(1, &framebuffer);
  gl.glGenRenderbuffersEXT(1, &colour);
  gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
  gl.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, colour);
  gl.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, 960, 640);
  gl.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, colour);
  gl.glViewport(0, 0, 960, 640);
  text_scale = 2;
  std::vector<OverlayCmd> with_texts = picture;
  for (int i = 0; i < 20; ++i) {
    with_texts.push_back(GdiText{16, float(i % 4) * 110 + 10, float(i / 4) * 40 + 100, {1, 1, 1, 1},
                                 fmt::format("Prompt {}", i)});
  }
  // The first frame renders and uploads the texts; play only sees cached ones.
  draw_ms(gl, with_texts, 1);
  if (counting) {
    counted_draws(gl, with_texts, COUNTED_FRAMES);
  } else {
    fmt::print("draw_overlay_cmds at 960 x 640: empty list {:.3f} ms, {} placed items plus 20 texts {:.2f} ms "
               "(best of {} rounds, llvmpipe: {})\n",
               draw_ms(gl, {}, 50), picture.size(), draw_ms(gl, with_texts, 20), ROUNDS, gles.driver_description());
    // What the rasteriser itself needs for each part: the shapes alone
    // reach GL as a few runs, so their time is their triangles' own.
    std::vector<OverlayCmd> shapes, texts;
    for (const OverlayCmd& cmd : with_texts) (std::holds_alternative<GdiText>(cmd) ? texts : shapes).push_back(cmd);
    fmt::print("  the same picture's {} shapes alone {:.2f} ms, its {} texts alone {:.2f} ms\n", shapes.size(),
               draw_ms(gl, shapes, 20), texts.size(), draw_ms(gl, texts, 20));
  }
  // Presentation copies the renderbuffer bound now into the window.
  GfxWindow presented;
  presented.sdl.window = window;
  presented.gles_state = std::move(*record);
  if (counting) {
    auto memory = reserve_guest_memory();
    if (!memory) return;
    std::unique_ptr<RuntimeState> state = new_runtime_state(*memory, RunOptions{});
    presented.overlay_cmds = with_texts;
    present_frame(*state, presented);
    counted_presents(*state, presented, COUNTED_FRAMES);
    return;
  }
  bench_presenting(presented, with_texts);
}

// The first measurement of labels never measured before, ten a round as a
// screen of new labels asks for them, each after a text rendered at
// another pixel size, as drawing the screen leaves the face.
void bench_first_measurements() {
  static const std::string words[] = {"Jump", "Crouch", "Reload", "Leave", "Menu", "Aim", "Phone", "Skip",
                                      "Interact", "Close", "Dodge", "Step"};
  constexpr int LABELS = 10;
  int serial = 0;
  double best = 1e300;
  for (int round = 0; round < ROUNDS; ++round) {
    double us = 0;
    for (int i = 0; i < LABELS; ++i, ++serial) {
      std::string label = fmt::format("{} {} {}", words[serial % 12], words[(serial / 12) % 12], serial);
      render_text_gdi("Prompt", 22, true);
      auto start = std::chrono::steady_clock::now();
      float width = text_width(label, 16);
      us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
      if (!(width > 0)) fmt::print("no width for {}\n", label);
    }
    best = std::min(best, us / LABELS);
  }
  fmt::print("text_width, first measurement of a new label: {:.1f} us (best of {} rounds of {})\n", best, ROUNDS,
             LABELS);
}

}  // namespace

int main(int argc, char** argv) {
  // --count: only the frames that bench/overlay_callgrind.sh counts.
  bool counting = argc > 1 && std::string_view(argv[1]) == "--count";
  if (counting) {
    bench_drawing(place_layout_items(controller_picture(), 1, 0, 0), true);
    return 0;
  }
  bench_first_measurements();
  std::vector<LayoutItem> items = controller_picture();
  // The first placing measures every label; play only ever sees cached ones.
  size_t kept = place_layout_items(items, 1, 0, 0).size();
  double best = 1e300;
  for (int round = 0; round < ROUNDS; ++round) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < PLACINGS; ++i) kept += place_layout_items(items, 1, 0, 0).size();
    double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, us / PLACINGS);
  }
  fmt::print("place_layout_items, {} items: {:.1f} us a placing (best of {} rounds; {} commands)\n", ITEMS, best,
             ROUNDS, kept);
  bench_drawing(place_layout_items(items, 1, 0, 0), false);
  return 0;
}
