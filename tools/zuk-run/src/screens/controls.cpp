#include "screens/controls.h"

#include <string>

namespace zuk::run {

std::string_view controller_family_name(ControllerFamily family) {
  switch (family) {
    case ControllerFamily::Xbox:
      return "Xbox";
    case ControllerFamily::Ps5:
      return "Ps5";
    case ControllerFamily::Switch:
      return "Switch";
    case ControllerFamily::Deck:
      return "Deck";
  }
  return "Xbox";
}

ControllerFamily family_from_controller_name(std::optional<std::string_view> name, std::optional<uint16_t> vendor,
                                             std::optional<uint16_t> product) {
  if (vendor == 0x054C) return ControllerFamily::Ps5;
  if (vendor == 0x057E) return ControllerFamily::Switch;
  if (vendor == 0x28DE && product == 0x1205) return ControllerFamily::Deck;
  std::string lower(name.value_or(""));
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  auto has = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
  if (has("steam deck")) return ControllerFamily::Deck;
  if (has("dualsense") || has("ps5") || has("ps4") || has("playstation")) return ControllerFamily::Ps5;
  if (has("nintendo") || has("switch")) return ControllerFamily::Switch;
  return ControllerFamily::Xbox;
}

}  // namespace zuk::run
