#pragma once

// Import binding: every import slot of every image leads to a library
// export, a class, an OS-function stub or an OS data slot.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "macho.h"

namespace zuk::run {

struct RuntimeState;
struct LoadedImage;

struct ImportCounts {
  uint64_t exports = 0;
  uint64_t os_functions = 0;
  uint64_t classes = 0;
  uint64_t data = 0;
};

// Whether import binding keeps the stripped name an OS function even when an
// image exports or contains it.
bool is_compiler_support_routine(std::string_view stripped);

// Whether a data slot bound to the stripped name points at an OS function:
// some OS-function family serves it.
bool is_host_function_name(std::string_view stripped);

// Fills the redirect maps and OS name tables and writes every bound data
// slot of the images (in images.json order, the game first).
ImportCounts bind_image_imports(std::span<const MachoImage* const> images, RuntimeState& state);

// "linked: ..." for the counts, without a line end.
std::string linked_line(const ImportCounts& counts, const RuntimeState& state);

// Binds every image's imports and prints the linked line.
void bind_imports(const std::vector<LoadedImage>& images, RuntimeState& state);

}  // namespace zuk::run
