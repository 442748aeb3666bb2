#pragma once

// The cell through which overlay drawing learns which GL texture holds the
// game's 512 x 256 HUD and menu icon sheet.
// TODO: stays 0 until the upload hook records the sheet's hash.

#include <atomic>
#include <cstdint>

namespace zuk::run {

// 0 while not seen.
extern std::atomic<uint32_t> key_icon_texture;

}  // namespace zuk::run
