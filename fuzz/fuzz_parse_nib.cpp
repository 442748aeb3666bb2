// Feeds arbitrary bytes to the interface-file reader: the NIBArchive
// container, then the property-list reader and the keyed-archive
// conversion, and walks the array members of what it accepts.
#include <cstddef>
#include <cstdint>
#include <span>

#include "objc/nib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto objects = zuk::run::parse_nib_file("Fuzz", std::span<const uint8_t>(data, size));
  if (!objects) return 0;
  for (const auto& object : *objects) (void)zuk::run::nib_empty_key_integers(object.entries);
  return 0;
}
