/*
 * Gives start-up an empty texture state and an initialisation that does nothing.
 */
#include "textures/textures.h"

namespace zuk::run {

TextureState new_texture_state() { return {}; }

void init_textures(const std::filesystem::path& build, bool dump, bool upscale) {
  (void)build;
  (void)dump;
  (void)upscale;
}

}  // namespace zuk::run
