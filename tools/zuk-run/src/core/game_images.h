#pragma once

// The images of recomp/images.json in guest memory, and the guest's
// argument block.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_writer.h"
#include "common/result.h"
#include "macho.h"

namespace zuk::run {

struct GuestMemory;

// One element of recomp/images.json.
struct ImageEntry {
  std::filesystem::path path;
  std::optional<uint32_t> base;
};

struct LoadedImage {
  // The path's last component; empty when it has none.
  std::string name;
  MachoImage image;
};

// The path joined to the build folder and the base, if the element has a
// usable one. Fails when "path" is not a text.
Result<ImageEntry> read_image_entry(const Json& element, const std::filesystem::path& build);

// Copies every segment's file bytes to its vmaddr; tails stay as they are.
// Fails, copying nothing, when a segment leaves its file or guest memory.
Status copy_image(const MachoImage& image, const GuestMemory& memory);

// Loads and copies one image. The error names the image path.
Result<LoadedImage> load_image_entry(const ImageEntry& entry, const GuestMemory& memory);

inline constexpr std::string_view GUEST_PROGRAM = "hollowmere";

// argv = {program name, 0} and an empty environment, above the main stack.
void write_argument_block(const GuestMemory& memory);

}  // namespace zuk::run
