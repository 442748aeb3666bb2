#include "screens/game_screens.h"

#include <array>

namespace zuk::run {

namespace {

// The watched functions: five without a screen layout, then fifteen with one.
constexpr auto WATCHED_FUNCTIONS = std::to_array<uint32_t>({
    0xE4B00, 0xA9728, 0xA974C, 0xCB910, 0x86D14, 0xDF6D4, 0xD3A38, 0x7B0B4, 0xF55BE, 0xAEE70,
    0xBCED0, 0xF72EC, 0x9A76C, 0xA8838, 0xA08C8, 0xA8A50, 0x9DB26, 0xAECE4, 0x99288, 0xA85A8,
});

// Read by other host threads through the frame code.
std::array<std::atomic<FrameStamp>, WATCHED_FUNCTIONS.size()> stamps{};

}  // namespace

void actions_hook(RuntimeState&, Cpu&, uint32_t) {}
void qte_hook(RuntimeState&, Cpu&, uint32_t) {}
bool phone_log_hook(RuntimeState&, Cpu&, uint32_t) { return false; }
void phone_hook(RuntimeState&, Cpu&, uint32_t, uint64_t) {}
void take_hook(RuntimeState&, Cpu&, uint32_t, uint64_t) {}
void dead_hook(RuntimeState&, Cpu&, uint32_t, uint64_t) {}
void results_hook(RuntimeState&, Cpu&, uint32_t, uint64_t) {}
void menus_hook(RuntimeState&, Cpu&, uint32_t, uint64_t) {}
void shop_hook(RuntimeState&, Cpu&, uint32_t, uint64_t) {}
void keypad_hook(RuntimeState&, Cpu&, uint32_t, uint64_t) {}
void chapter_screens_hook(RuntimeState&, Cpu&, uint32_t, uint64_t) {}
void sliders_hook(RuntimeState&, Cpu&, uint32_t) {}

// TODO: keeps no r0 until the screens that read it exist.
void stamp_watched_functions(uint32_t address, uint32_t, uint64_t frame) {
  for (size_t i = 0; i < WATCHED_FUNCTIONS.size(); ++i) {
    if (WATCHED_FUNCTIONS[i] == address) stamps[i].store(frame + 1, std::memory_order_relaxed);
  }
}

FrameStamp watched_function_stamp(uint32_t address) {
  for (size_t i = 0; i < WATCHED_FUNCTIONS.size(); ++i) {
    if (WATCHED_FUNCTIONS[i] == address) return stamps[i].load(std::memory_order_relaxed);
  }
  return 0;
}

}  // namespace zuk::run
