// Feeds arbitrary bytes to the property-list reader: binary lists to our
// own reader, anything else through the nesting scan to libplist's XML one.
#include <cstddef>
#include <cstdint>
#include <span>

#include "objc/plist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto list = zuk::run::parse_plist(std::span<const uint8_t>(data, size));
  if (!list) return 0;
  (void)list->find("$objects");
  (void)list->text();
  return 0;
}
