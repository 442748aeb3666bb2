// Feeds arbitrary bytes to the slice parser and, when it accepts them, to
// every guest reader over the image's own sections and symbols.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "macho.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto image = zuk::parse_macho_slice(std::vector<uint8_t>(data, data + size), 1);
  if (!image) return 0;
  for (const auto& section : image->sections) {
    (void)zuk::image_bytes_at(*image, section.addr, section.size);
    (void)zuk::image_try_read_u32(*image, section.addr);
    (void)zuk::image_read_cstring(*image, section.addr);
  }
  for (const auto& symbol : image->code_symbols) (void)zuk::image_try_read_u32(*image, symbol.addr);
  (void)zuk::image_find_section(*image, "__TEXT", "__text");
  return 0;
}
