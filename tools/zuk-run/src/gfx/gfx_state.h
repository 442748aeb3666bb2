#pragma once

// The window and the OpenGL ES layer: the part of the runtime state they
// own. Data only: gfx/gfx.h makes and reports it.

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gfx/gfx_overlay.h"
#include "gfx/window.h"
#include "gles/gles_state.h"

namespace zuk::run {

// The back buffer read after a frame: BGR, rows from the bottom up, no
// padding.
struct CapturedFrame {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> bytes;
};

struct PointerPosition {
  float x = 0;
  float y = 0;
};

// The sizes the render scale multiplies, as the game set them in its own
// pixels, and the factor GL holds them at: the render scale while a
// renderbuffer (whose storage the scale multiplied) is the draw target, 1
// for a texture or the window.
struct GameDrawSizes {
  // x, y, width, height; none until the game sets one.
  std::optional<std::array<int32_t, 4>> viewport;
  std::optional<std::array<int32_t, 4>> scissor;
  float point_size = 1;
  float line_width = 1;
  int32_t applied_scale = 1;
};

// A client array as the game's calls declared and enabled it, for the
// range check before each draw.
struct SeenClientArray {
  uint8_t declared = 0;
  uint8_t enabled = 0;
  // The array buffer it was declared in, 0 for client memory.
  uint32_t buffer = 0;
  int32_t size = 0;
  uint32_t type = 0;
  int32_t stride = 0;
  // Guest address, or offset into the bound buffer.
  uint32_t pointer = 0;
};

struct SeenClientArrays {
  SeenClientArray vertex;
  SeenClientArray normal;
  SeenClientArray colour;
  // By client texture unit, 0 first.
  std::map<uint32_t, SeenClientArray> texture_coords;
  uint32_t client_unit = 0;
  int32_t unpack_alignment = 4;
};

// The one window of a run, made by open_window and never replaced.
struct GfxWindow {
  SdlWindow sdl;
  Gles1OnGl2 gles_state;
  std::optional<CapturedFrame> captured_frame;
  // GL ES string enumerant -> the guest text handed out for it.
  std::unordered_map<uint32_t, uint32_t> gl_string_cache;
  // Also the frame number of every per-frame decision; the watchdog reads
  // it from its own thread.
  std::atomic<uint64_t> frames_presented{0};
  std::atomic<uint64_t> inbetween_presented{0};
  // The overlay list the input side publishes once per pass, with the
  // fields after it.
  std::vector<OverlayCmd> overlay_cmds;
  uint64_t screen_items_end = 0;
  std::pair<uint64_t, uint64_t> hidden_range{0, 0};
  // Window coordinates; none while the pointer is hidden.
  std::optional<PointerPosition> pointer_pos;
  SelectionRect selection_default;
  uint32_t copy_fbo = 0;
  uint32_t frame_texture = 0;
  float rotation_degrees = 0;
  uint8_t drawing_inbetween = 0;
  uint8_t track_system_mouse = 0;
  uint8_t glyph_style = 0;
  uint8_t capture_next = 0;
  // A screen code presentation never computes, so the first frames keep
  // only the screen-independent items.
  uint8_t overlay_screen = 6;
  SeenClientArrays client_arrays;
  GameDrawSizes draw_sizes;
  // The size a record without an SDL window reports: the tests' own.
  std::pair<float, float> size_without_sdl{0, 0};
};

struct GfxState {
  // Null until the game's EAGLContext or a CoreGraphics image opens it; set
  // once on the game thread, read by the watchdog too. Never freed.
  std::atomic<GfxWindow*> window{nullptr};
  // Set once the GL handler noted a call made before the window.
  uint8_t early_gl_call_noted = 0;
  // The ZUK_GLSTATE lines printed for clears and draws, for the whole run.
  uint32_t glstate_clears = 0;
  uint32_t glstate_draws = 0;
};

}  // namespace zuk::run
