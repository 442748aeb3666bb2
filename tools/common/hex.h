#pragma once

#include <cstdint>
#include <string>

namespace zuk {

// "0x" and lower-case hex digits without leading zeros ("0x0" for zero): the
// form of every guest address in reports.
std::string hex_addr(uint64_t value);

// 16 lower-case hex digits with leading zeros.
std::string hex16(uint64_t value);

}  // namespace zuk
