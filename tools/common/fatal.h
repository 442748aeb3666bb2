#pragma once

#include <string_view>

namespace zuk {

// Stops the program at once with a plain message on standard error. For
// exhausted guest areas and broken invariants only.
[[noreturn]] void fatal(std::string_view message);

}  // namespace zuk
