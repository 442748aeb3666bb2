/*
 * Works out which controller family the prompts follow and what that family calls its buttons. An
 * event-driven atomic holds the detected family, glyph_family lets a fixed style setting override
 * it, and the family it returns picks the column that button_label reads in the shoulder table.
 */
#include "screens/controls.h"

#include <array>
#include <string>

#include "core/settings.h"

namespace zuk::run {

std::atomic<uint8_t> detected_family{0};

namespace {

struct ShoulderLabels {
  // The Xbox label, which is also the key that button_label looks for.
  std::string_view name;
  // Indexed by family.
  std::array<std::string_view, 4> labels;
};

constexpr ShoulderLabels SHOULDER_LABELS[] = {
    {"LB", {"LB", "L1", "L", "L1"}},
    {"RB", {"RB", "R1", "R", "R1"}},
    {"LT", {"LT", "L2", "ZL", "L2"}},
    {"RT", {"RT", "R2", "ZR", "R2"}},
};

}  // namespace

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
  // Reached only by a value outside the enumeration.
  return "Xbox";
}

ControllerFamily family_from_controller_name(std::optional<std::string_view> name, std::optional<uint16_t> vendor,
                                             std::optional<uint16_t> product) {
  if (vendor == 0x054C) return ControllerFamily::Ps5;
  if (vendor == 0x057E) return ControllerFamily::Switch;
  // The vendor alone does not decide here; another product of the same vendor goes on to the name
  // tests.
  if (vendor == 0x28DE && product == 0x1205) return ControllerFamily::Deck;
  std::string lower(name.value_or(""));
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  auto has = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
  if (has("steam deck")) return ControllerFamily::Deck;
  // A PS4 pad counts as this family as well.
  if (has("dualsense") || has("ps5") || has("ps4") || has("playstation")) return ControllerFamily::Ps5;
  if (has("nintendo") || has("switch")) return ControllerFamily::Switch;
  return ControllerFamily::Xbox;
}

ControllerFamily glyph_family() {
  const uint8_t setting = device_style_setting();
  if (setting != DEVICE_STYLE_FOLLOW) return ControllerFamily(setting);
  const uint8_t detected = detected_family.load(std::memory_order_relaxed);
  // A stored number past Deck falls back to Xbox.
  return detected > uint8_t(ControllerFamily::Deck) ? ControllerFamily::Xbox : ControllerFamily(detected);
}

std::string_view button_label(ControllerFamily family, std::string_view name) {
  size_t column = uint8_t(family);
  if (column > uint8_t(ControllerFamily::Deck)) column = uint8_t(ControllerFamily::Ps5);
  for (const ShoulderLabels& row : SHOULDER_LABELS) {
    if (row.name == name) return row.labels[column];
  }
  // This view is the caller's own text, so it lasts only as long as that text does.
  return name;
}

}  // namespace zuk::run
