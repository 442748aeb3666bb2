#pragma once

// Frame presentation: the game's renderbuffer letterboxed and turned into
// the window with the native overlays over it, the back buffer kept for
// screenshots, and whole CPU images shown as frames.
//
// Contract: game thread only, with the window's context usable. The game's
// GL state (bindings, matrices, capabilities, pixel-store state and a GL
// error its own calls left pending) looks untouched afterwards.

#include <cstdint>
#include <filesystem>

#include "common/result.h"
#include "gfx/gfx_state.h"

namespace zuk::run {

struct RuntimeState;

// The 3:2 viewport of a dw x dh drawable, centred.
struct LetterboxViewport {
  int32_t x0 = 0;
  int32_t y0 = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const LetterboxViewport&) const = default;
};
LetterboxViewport letterbox_viewport(uint32_t dw, uint32_t dh);

// Presents the bound renderbuffer as one frame (a game frame, or an
// in-between frame while drawing_inbetween is set) and swaps.
void present_frame(RuntimeState& state, GfxWindow& window);

// The window's back buffer, BGR rows from the bottom up.
CapturedFrame read_back_pixels(GfxWindow& window, uint32_t width, uint32_t height);

// The bytes of a 24-bit bottom-up BMP file of the frame.
std::vector<uint8_t> bmp_file_bytes(const CapturedFrame& frame);

// Writes the captured frame as a BMP and consumes it; the folder must
// exist. The error is the write's own text.
Status take_screenshot(GfxWindow& window, const std::filesystem::path& path);

// Shows an RGBA8 image (rows top-down) as one whole frame and swaps.
void show_image_on_window(GfxWindow& window, const uint8_t* pixels, uint32_t width, uint32_t height);

}  // namespace zuk::run
