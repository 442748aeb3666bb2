/*
 * Checks the rules that turn a controller's name and ids into a family, a family into button
 * labels, and the detected family or the ZUK_DEVICE setting into the family used for prompts. The
 * prompt tests share detected_family and set it back to 0 when done. The environment tests only
 * hold in a process started with the value named above them.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "screens/controls.h"

namespace zuk::run {
namespace {

// Vendors 0x054C and 0x057E settle the family before the name is looked at, and so does 0x28DE
// with product 0x1205. Otherwise the lower-cased name is searched for words in a fixed order, and
// with no match the family is Xbox.
TEST(ControllerFamilyRules, VendorThenLowerCasedName) {
  struct Case {
    std::string name;
    std::optional<std::string_view> controller;
    std::optional<uint16_t> vendor;
    std::optional<uint16_t> product;
    ControllerFamily expected;
  };
  // Several names hold words of two or more families, so that swapping two of the searches fails a
  // row. In "\xC3\x89 switch" the space also ends the hex escape.
  const std::vector<Case> cases = {
      {"capital PS4 without a vendor", "WIRELESS PS4 PAD", std::nullopt, std::nullopt, ControllerFamily::Ps5},
      {"Sony named Xbox", "Xbox Wireless Controller", 0x054C, std::nullopt, ControllerFamily::Ps5},
      {"Nintendo named PS5", "PS5 pad", 0x057E, 0x2009, ControllerFamily::Switch},
      {"Valve 0x1205 whatever the name", "Xbox 360 pad", 0x28DE, 0x1205, ControllerFamily::Deck},
      {"Valve other product, no words", "Steam Controller", 0x28DE, 0x1102, ControllerFamily::Xbox},
      {"Valve without a product goes by name", "Nintendo Switch Pro", 0x28DE, std::nullopt,
       ControllerFamily::Switch},
      {"deck before the other words", "steam deck ps5 switch", std::nullopt, std::nullopt, ControllerFamily::Deck},
      {"playstation before nintendo", "PlayStation pad for Nintendo", 0x045E, 0x028E, ControllerFamily::Ps5},
      {"dualsense", "DualSense Wireless Controller", std::nullopt, std::nullopt, ControllerFamily::Ps5},
      {"bytes beyond ASCII are left as they are", "\xC3\x89 switch", std::nullopt, std::nullopt,
       ControllerFamily::Switch},
      {"no name", std::nullopt, std::nullopt, std::nullopt, ControllerFamily::Xbox},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(family_from_controller_name(c.controller, c.vendor, c.product), c.expected);
  }
}

TEST(ButtonLabels, ShouldersAndTriggersByFamily) {
  struct Case {
    std::string name;
    std::array<std::string_view, 4> labels;  // Xbox, Ps5, Switch, Deck
  };
  // Only the exact names LB, RB, LT and RT are translated. Longer, lower-case and empty names come
  // back unchanged.
  const std::vector<Case> cases = {
      {"LB", {"LB", "L1", "L", "L1"}},   {"RB", {"RB", "R1", "R", "R1"}},
      {"LT", {"LT", "L2", "ZL", "L2"}},  {"RT", {"RT", "R2", "ZR", "R2"}},
      {"A", {"A", "A", "A", "A"}},       {"Start", {"Start", "Start", "Start", "Start"}},
      {"LBX", {"LBX", "LBX", "LBX", "LBX"}}, {"lb", {"lb", "lb", "lb", "lb"}},
      {"", {"", "", "", ""}},
  };
  for (const Case& c : cases) {
    for (uint8_t family = 0; family < 4; ++family) {
      SCOPED_TRACE(c.name + " for family " + std::to_string(family));
      EXPECT_EQ(button_label(ControllerFamily(family), c.name), c.labels[family]);
    }
  }
}

// Labels fall back to Ps5 here, while glyph_family turns an unknown detected value into Xbox. The
// two defaults differ, so a raw detected value must not be cast and passed to button_label.
TEST(ButtonLabels, UnknownFamilyLabelsAsPs5) {
  for (uint8_t family : {4, 9, 255}) {
    SCOPED_TRACE(family);
    EXPECT_EQ(button_label(ControllerFamily(family), "RT"), "R2");
    EXPECT_EQ(button_label(ControllerFamily(family), "LB"), "L1");
  }
}

// Without ZUK_DEVICE the prompts follow the detected controller.
TEST(GlyphFamily, FollowsTheDetectedController) {
  struct Case {
    std::string name;
    uint8_t detected;
    ControllerFamily expected;
  };
  const std::vector<Case> cases = {
      {"Xbox", 0, ControllerFamily::Xbox},   {"Ps5", 1, ControllerFamily::Ps5},
      {"Switch", 2, ControllerFamily::Switch}, {"Deck", 3, ControllerFamily::Deck},
      {"4 counts as Xbox", 4, ControllerFamily::Xbox}, {"255 counts as Xbox", 255, ControllerFamily::Xbox},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    detected_family.store(c.detected);
    EXPECT_EQ(glyph_family(), c.expected);
  }
  detected_family.store(0);
}

// Run with ZUK_DEVICE=sWiTcH.
TEST(DeviceSwitchEnv, TheSettingWinsOverTheController) {
  // 2 is left out because it gives Switch with or without the setting.
  for (uint8_t detected : {0, 1, 3}) {
    SCOPED_TRACE(detected);
    detected_family.store(detected);
    EXPECT_EQ(glyph_family(), ControllerFamily::Switch);
    EXPECT_EQ(button_label(glyph_family(), "RT"), "ZR");
  }
  detected_family.store(0);
}

// Run with ZUK_DEVICE=gamecube, a word that names no family.
TEST(DeviceOtherEnv, AnyOtherWordFollowsTheController) {
  // Ps5 is stored rather than 0, since a result of Xbox could also come from a plain default.
  detected_family.store(uint8_t(ControllerFamily::Ps5));
  EXPECT_EQ(glyph_family(), ControllerFamily::Ps5);
  EXPECT_EQ(button_label(glyph_family(), "RT"), "R2");
  detected_family.store(0);
}

}  // namespace
}  // namespace zuk::run
