#include "common/hex.h"

#include <fmt/format.h>

namespace zuk {

std::string hex_addr(uint64_t value) { return fmt::format("{:#x}", value); }

std::string hex16(uint64_t value) { return fmt::format("{:016x}", value); }

}  // namespace zuk
