#pragma once

// Controller families, which glyphs and prompts follow.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zuk::run {

enum class ControllerFamily : uint8_t { Xbox = 0, Ps5 = 1, Switch = 2, Deck = 3 };

// "Xbox", "Ps5", "Switch" or "Deck".
std::string_view controller_family_name(ControllerFamily family);

// The family of a controller from its name and USB ids, each possibly
// unknown: the vendor decides first, then words of the name.
ControllerFamily family_from_controller_name(std::optional<std::string_view> name, std::optional<uint16_t> vendor,
                                             std::optional<uint16_t> product);

// The family of the controller that sent the latest controller event, as
// the event pump sets it; kept when the controller is unplugged.
extern std::atomic<uint8_t> detected_family;

// The family the prompts use: the one ZUK_DEVICE names, else the detected
// one.
ControllerFamily glyph_family();

// How the family labels a shoulder button or trigger ("LB", "RB", "LT",
// "RT"); every other name is its own label. A family outside the four
// labels as a PS5 pad does.
std::string_view button_label(ControllerFamily family, std::string_view name);

}  // namespace zuk::run
