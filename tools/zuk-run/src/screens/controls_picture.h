#pragma once

// The controls picture of the help action: a keyboard-and-mouse picture
// under the keyboard scheme, else one of the controller family, each
// naming the gameplay actions of the fixed bindings. It fades in and out
// over 0.2 s and cross-fades when the scheme or the family changes.
//
// Contract: game thread. Every operation takes the record's lock; the
// pictures are built once, at their first use, and never freed.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "gfx/gfx_layout.h"

namespace zuk::run {

// Picture 0 is the keyboard's, 1 + f the one of ControllerFamily f.
inline constexpr size_t CONTROLS_PICTURE_COUNT = 5;

struct ControlsPictureState {
  bool shown = false;
  std::array<float, CONTROLS_PICTURE_COUNT> opacity{};
  // Seconds of the previous draw; 0 before the first.
  std::atomic<double> previous_time{0};
};

struct ControlsPictureRecord {
  std::mutex lock;
  ControlsPictureState state;
};

ControlsPictureRecord& controls_picture_record();

void toggle_controls_picture();
void hide_controls_picture();
// Hidden at once, every fade finished: for when the picture stops being
// drawn (gameplay gave way to a screen), since its fades move only while
// it is drawn and would otherwise flash back part-faded when it is drawn
// again.
void drop_controls_picture();
bool controls_picture_shown();

// The frame's commands; `glyphs` while the controller scheme is active.
// Empty while every picture is faded out.
std::vector<OverlayCmd> draw_controls_picture(double now, bool glyphs);

// The elements of one picture, in drawing order.
std::span<const LayoutItem> controls_picture_elements(size_t picture);

}  // namespace zuk::run
