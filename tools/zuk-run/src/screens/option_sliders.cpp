#include "screens/option_sliders.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/game_calls.h"
#include "core/runtime_state.h"
#include "input/input.h"
#include "screens/game_screens.h"
#include "screens/screen_addresses.h"

namespace zuk::run {

namespace {

struct SliderRow {
  std::string_view label;
  // The game's function that sets the slider's value: (value).
  uint32_t callback;
};

constexpr std::array<SliderRow, SLIDER_COUNT> SLIDERS = {{
    {"SFX Volume", 0x8E2B0},
    {"Music Volume", 0x8E474},
    {"Brightness", 0x8E370},
}};

// The game's slider record, handed to its slider function in r0.
constexpr uint32_t VALUE_POINTER = 0x08;
constexpr uint32_t MINIMUM = 0x0C;
constexpr uint32_t MAXIMUM = 0x10;
constexpr uint32_t CALLBACK = 0x18;

std::optional<uint8_t> slider_of_callback(uint32_t callback) {
  for (uint8_t i = 0; i < SLIDER_COUNT; ++i) {
    if (SLIDERS[i].callback == (callback & ~1u)) return i;
  }
  return std::nullopt;
}

}  // namespace

OptionSliders& option_sliders() {
  static OptionSliders sliders;
  return sliders;
}

std::optional<uint8_t> parse_slider_name(std::string_view text) {
  for (uint8_t i = 0; i < SLIDER_COUNT; ++i) {
    if (SLIDERS[i].label == text) return i;
  }
  return std::nullopt;
}

void sliders_hook(RuntimeState& state, Cpu& cpu, uint32_t address) {
  if (address != SLIDERS_FUNCTION) return;
  const GuestMemory& memory = state.core.memory;
  const uint32_t record = cpu.r[0];
  const uint32_t callback = memory.read_u32(record + CALLBACK);
  const std::optional<uint8_t> index = slider_of_callback(callback);
  // Another slider of the game's: its requests wait for their own.
  if (!index) return;
  OptionSliders& sliders = option_sliders();
  const int32_t minimum = int32_t(memory.read_u32(record + MINIMUM));
  const int32_t maximum = int32_t(memory.read_u32(record + MAXIMUM));
  const uint32_t value_at = memory.read_u32(record + VALUE_POINTER);
  const int32_t delta = sliders.slider_step_request[*index].exchange(0);
  // An empty range has no value to clamp to: the step is dropped and the
  // slider counts as movable both ways.
  if (minimum > maximum) {
    sliders.slider_state[*index].store(SLIDER_INSIDE);
    return;
  }
  const int32_t old = int32_t(memory.read_u32(value_at));
  // Summed wide: a large step must not wrap past the other end.
  const int32_t wanted = int32_t(std::clamp<int64_t>(int64_t(old) + delta, minimum, maximum));
  int32_t now = old;
  if (wanted != old) {
    const std::array<uint32_t, 1> args = {uint32_t(wanted)};
    call_guest_function(cpu, SLIDERS[*index].callback, args);
    now = int32_t(memory.read_u32(value_at));
    input_log(fmt::format("slider {}: {} -> {}", *index, old, now));
  }
  sliders.slider_state[*index].store(now <= minimum ? SLIDER_AT_MINIMUM
                                     : now >= maximum ? SLIDER_AT_MAXIMUM
                                                      : SLIDER_INSIDE);
}

}  // namespace zuk::run
