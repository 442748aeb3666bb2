#include "textures/textures.h"

namespace zuk::run {

void start_background_upscale(const std::filesystem::path& build) { (void)build; }

uint64_t extract_textures(const RuntimeState& state, const std::filesystem::path& out) {
  (void)state;
  (void)out;
  return 0;
}

Status upscale_textures(const RuntimeState& state, const std::filesystem::path& build,
                        const std::optional<std::filesystem::path>& realesrgan) {
  (void)state;
  (void)build;
  (void)realesrgan;
  return Error{"image upscaling is not available in this version of zuk-run"};
}

}  // namespace zuk::run
