/*
 * Turns hand-listed right halves of controller shapes into closed, symmetric polygons at compile
 * time. Each half goes through mirrored, which appends the left side as reflected points, so
 * moving one listed point moves both sides alike. The outlines are constants with static storage,
 * so a span over one stays valid for as long as the program runs.
 */
#pragma once

// The look of the controllers that the notice pictograms and the controls
// pictures share: the body colours, and the body outlines in units of the
// pictogram, centred on (0, 0), y downwards. The pictures draw them larger.

#include <array>
#include <cstddef>

#include "gfx/gfx_overlay.h"

namespace zuk::run {

// The body's gradient and its dark buttons.
inline constexpr Rgba BODY_LIGHT{0.7f, 0.94f, 0.93f, 1};
// The lower colour of the gradient; the controls pictures also use it for the caps of the sticks.
inline constexpr Rgba BODY_SHADE{0.33f, 0.52f, 0.52f, 1};
// The holes of the PS5 circle and square marks are painted in this colour too, so it has to match
// the button under them.
inline constexpr Rgba BODY_DARK{0.085f, 0.133f, 0.133f, 1};

// A closed outline from its right half, top centre to bottom centre,
// mirrored about x = 0.
template <size_t N>
constexpr std::array<OverlayPoint, 2 * N - 2> mirrored(const std::array<OverlayPoint, N>& half) {
  // The two ends lie on the axis and are not doubled, hence 2 * N - 2. A half needs at least those
  // two ends.
  std::array<OverlayPoint, 2 * N - 2> points{};
  for (size_t i = 0; i < N; ++i) points[i] = half[i];
  // Walks back up the left side, skipping both ends. With N = 14, i = 1 writes points[14] from
  // half[12], and i = 12 writes points[25] from half[1].
  for (size_t i = 1; i + 1 < N; ++i) points[N - 1 + i] = {-half[N - 1 - i].x, half[N - 1 - i].y};
  return points;
}

inline constexpr auto XBOX_BODY = mirrored<21>(
    {{{0, -6.6f},     {3.5f, -6.8f},  {5.3f, -7.1f}, {7, -7.4f},   {10, -7.6f},   {12.4f, -6.9f}, {14, -5.4f},
      {15.1f, -3.2f}, {15.9f, -0.6f}, {16.6f, 2.4f}, {17, 5.2f},   {16.7f, 7.6f}, {15.6f, 8.9f},  {14, 9.2f},
      {12.4f, 8.4f},  {10.8f, 6.6f},  {9, 4.9f},     {6.8f, 4.1f}, {4.5f, 3.8f},  {2.2f, 3.7f},   {0, 3.6f}}});
// Holds mirrored to dropping exactly the two shared ends: 2 * 21 - 2.
static_assert(XBOX_BODY.size() == 40);

// The count has to match the list: too many points fail to compile, but too few are filled up with
// (0, 0), which would pull the outline into its centre.
inline constexpr auto PS5_BODY = mirrored<14>({{{0, -6.4f},
                                                {4, -6.6f},
                                                {8.5f, -7.2f},
                                                {12, -6.6f},
                                                {14.2f, -4.6f},
                                                {15.6f, -1.2f},
                                                {16.8f, 3.2f},
                                                {17, 6.6f},
                                                {15.8f, 8.6f},
                                                {13.6f, 8.8f},
                                                {11.6f, 6.8f},
                                                {9.4f, 4.4f},
                                                {5.5f, 3.7f},
                                                {0, 3.9f}}});

inline constexpr auto SWITCH_BODY = mirrored<14>({{{0, -6.2f},
                                                   {5, -6.6f},
                                                   {10, -7.3f},
                                                   {13.4f, -6.2f},
                                                   {15.2f, -3.6f},
                                                   {16.2f, 0},
                                                   {17, 4.4f},
                                                   {16.6f, 7.6f},
                                                   {14.8f, 9},
                                                   {12.6f, 8.4f},
                                                   {10.6f, 6.2f},
                                                   {8, 4.8f},
                                                   {4, 4.5f},
                                                   {0, 4.3f}}});

// The widest body, 19 units to each side where the others reach 17.
inline constexpr auto DECK_BODY = mirrored<12>({{{0, -6.4f},
                                                 {9, -6.6f},
                                                 {14.5f, -7.2f},
                                                 {17.2f, -6},
                                                 {18.6f, -3},
                                                 {19, 0.6f},
                                                 {18.4f, 4.2f},
                                                 {16.6f, 6.8f},
                                                 {13.8f, 7.6f},
                                                 {10.5f, 6.6f},
                                                 {6, 5.8f},
                                                 {0, 5.6f}}});

}  // namespace zuk::run
