#pragma once

// Controller families, which glyphs and prompts follow.

#include <cstdint>
#include <optional>
#include <string_view>

namespace zuk::run {

enum class ControllerFamily : uint8_t { Xbox = 0, Ps5 = 1, Switch = 2, Deck = 3 };

// "Xbox", "Ps5", "Switch" or "Deck".
std::string_view controller_family_name(ControllerFamily family);

// The family of a controller from its name and USB ids, each possibly
// unknown: the vendor decides first, then words of the name.
// TODO: the rule stays this coarse until the button names exist.
ControllerFamily family_from_controller_name(std::optional<std::string_view> name, std::optional<uint16_t> vendor,
                                             std::optional<uint16_t> product);

}  // namespace zuk::run
