#pragma once

// The sound-effect, music and brightness sliders of the two settings
// screens, moved one step at a time from the keyboard or a controller: the
// menu handler leaves a step per slider, and the hook applies it when the
// game next runs its slider function for that slider.
//
// Contract: game thread. The cells are atomics the input side writes and
// reads between guest calls; the hook takes a request by exchanging it
// with 0.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zuk::run {

// Slider indexes.
inline constexpr uint8_t SLIDER_SOUND_EFFECTS = 0;
inline constexpr uint8_t SLIDER_MUSIC = 1;
inline constexpr uint8_t SLIDER_BRIGHTNESS = 2;
inline constexpr size_t SLIDER_COUNT = 3;

// Where a slider last was.
inline constexpr uint32_t SLIDER_INSIDE = 0;
inline constexpr uint32_t SLIDER_AT_MINIMUM = 1;
inline constexpr uint32_t SLIDER_AT_MAXIMUM = 2;

struct OptionSliders {
  // The step asked for, added as it is (the menu handler asks -1 or +1).
  std::array<std::atomic<int32_t>, SLIDER_COUNT> slider_step_request{};
  // SLIDER_INSIDE, SLIDER_AT_MINIMUM or SLIDER_AT_MAXIMUM as the slider was
  // last handled.
  std::array<std::atomic<uint32_t>, SLIDER_COUNT> slider_state{};
};

OptionSliders& option_sliders();

// The slider of a settings row label, matched exactly.
std::optional<uint8_t> parse_slider_name(std::string_view text);

}  // namespace zuk::run
