#pragma once

// A game made by hand for whole runs of zuk-run: a Mach-O executable whose
// code is hand_library.c, with import stubs, bound data slots and static
// initialisers at fixed addresses.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zuk::test {

// Where the hand-made game has its pieces; hand_library.c uses the same.
inline constexpr uint32_t HAND_TEXT = 0x5000;
inline constexpr uint32_t HAND_INIT_OK = HAND_TEXT;
inline constexpr uint32_t HAND_INIT_STOPS = HAND_TEXT + 0x20;
inline constexpr uint32_t HAND_MAIN = HAND_TEXT + 0x40;
inline constexpr uint32_t HAND_COMPARE = HAND_TEXT + 0xC0;
inline constexpr uint32_t HAND_STUBS = 0x5100;
inline constexpr uint32_t HAND_STUB_SIZE = 12;
inline constexpr uint32_t HAND_DATA = 0x6000;

// The stub imports, in stub order.
extern const std::vector<std::string> HAND_STUB_IMPORTS;

// A build folder holding the game as an .ipa, the hand-made rc_game.dll and
// recomp/images.json listing the game alone. Another test library may stand
// in for the hand-made one; `extra_stubs` are imported after the usual ones.
std::filesystem::path make_hand_game_folder(const std::string& name, const std::string& library = "hand_library",
                                            const std::vector<std::string>& extra_stubs = {});

}  // namespace zuk::test
