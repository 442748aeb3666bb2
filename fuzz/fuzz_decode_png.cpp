// Feeds arbitrary bytes to the replacement-image reader; an image it accepts
// must hold exactly its pixels and come back unchanged through the writer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "textures/textures_png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto image = zuk::run::decode_png(std::span<const uint8_t>(data, size));
  if (!image) return 0;
  if (image->pixels.size() != uint64_t(image->width) * image->height * 4) std::abort();
  auto again = zuk::run::decode_png(zuk::run::encode_png(image->width, image->height, image->pixels));
  if (!again || again->width != image->width || again->height != image->height || again->pixels != image->pixels) {
    std::abort();
  }
  return 0;
}
