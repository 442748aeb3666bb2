#include "screens/screen_requests.h"

namespace zuk::run {

// TODO: no control set until the merchant screens follow their pages.
std::optional<ScreenControls> shop_screen_controls(const RuntimeState&, uint64_t) { return std::nullopt; }

// TODO: no control set until the keypad screen follows its cells.
std::optional<ScreenControls> keypad_screen_controls(const RuntimeState&, uint64_t) { return std::nullopt; }

// TODO: no control set until the memo, chapter end and message screens are
// followed.
std::optional<ScreenControls> chapter_screen_controls(const RuntimeState&, uint64_t) { return std::nullopt; }

}  // namespace zuk::run
