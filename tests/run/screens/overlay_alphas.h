#pragma once

// Test support: the colour alphas of an overlay command, to check fades.

#include <type_traits>
#include <variant>
#include <vector>

#include "gfx/gfx_overlay.h"

namespace zuk::run::test {

// Every colour alpha of the command; none for the kinds without one.
inline std::vector<float> command_alphas(const OverlayCmd& cmd) {
  return std::visit(
      [](const auto& c) -> std::vector<float> {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, GradientBox> || std::is_same_v<T, GradientPolygon>) {
          return {c.top.a, c.bottom.a};
        } else if constexpr (std::is_same_v<T, FilledBox> || std::is_same_v<T, Disc> || std::is_same_v<T, GdiText>) {
          return {c.colour.a};
        } else {
          return {};
        }
      },
      cmd);
}

}  // namespace zuk::run::test
