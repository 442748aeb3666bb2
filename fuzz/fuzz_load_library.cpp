// Feeds arbitrary bytes to the library loader, once as they were linked and
// once moved to a guest base, which runs the rebase interpreter over them;
// a moved image is then read through its own (moved) sections and symbols.
#include <cstddef>
#include <cstdint>
#include <span>

#include "ipa.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  (void)zuk::load_library_image(bytes, std::nullopt);
  auto image = zuk::load_library_image(bytes, 0x700000);
  if (!image) return 0;
  for (const auto& section : image->sections) {
    (void)zuk::image_bytes_at(*image, section.addr, section.size);
    (void)zuk::image_try_read_u32(*image, section.addr);
  }
  for (const auto& symbol : image->data_symbols) (void)zuk::image_try_read_u32(*image, symbol.addr);
  for (const auto& e : image->exports) (void)zuk::image_try_read_u32(*image, e.addr);
  return 0;
}
