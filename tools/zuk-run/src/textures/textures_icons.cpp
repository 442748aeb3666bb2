/*
 * Defines the one shared instance, starting at 0, before any drawing.
 */
#include "textures/textures_icons.h"

namespace zuk::run {

std::atomic<uint32_t> key_icon_texture{0};

}  // namespace zuk::run
