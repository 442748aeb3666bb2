/*
 * Turns an element of the image list into a Mach-O image lying in guest memory, and lays out the
 * argument block that main is given. An entry is read first; load_image_entry then loads its file
 * and hands the result to copy_image, which checks the segments in one pass and writes them in a
 * second. Failures come back as values, with the image path added on the way out. No state is kept
 * between calls.
 */
#include "core/game_images.h"

#include <cstring>

#include <fmt/format.h>

#include "common/hex_parse.h"
#include "common/text.h"
#include "core/guest_map.h"
#include "core/guest_memory.h"
#include "ipa.h"

namespace zuk::run {

Result<ImageEntry> read_image_entry(const Json& element, const std::filesystem::path& build) {
  const Json* path = element.is_object() && element.contains("path") ? &element["path"] : nullptr;
  if (!path || !path->is_string()) return Error{"the image entry has no text \"path\""};
  ImageEntry entry;
  // An absolute path stands for itself when joined.
  entry.path = build / path->get<std::string>();
  // A base that is missing, not a text or not readable leaves the optional empty, and the entry
  // still succeeds.
  if (element.contains("base") && element["base"].is_string()) {
    entry.base = parse_hex_u32(element["base"].get<std::string>());
  }
  return entry;
}

Status copy_image(const MachoImage& image, const GuestMemory& memory) {
  // Every segment is checked before anything is copied.
  for (size_t i = 0; i < image.segments.size(); ++i) {
    const ImageSegment& seg = image.segments[i];
    if (seg.filesize == 0) continue;
    // Summed in 64 bits because 32 would wrap: offset 0xfffff000 with 0x2000 bytes would come to
    // 0x1000 and pass the check.
    if (uint64_t(seg.fileoff) + seg.filesize > image.data.size()) {
      return Error{fmt::format("segment {} at {:#x}: its {} file bytes at offset {:#x} pass the end of the file ({} bytes)",
                               i, seg.vmaddr, seg.filesize, seg.fileoff, image.data.size())};
    }
    if (!memory.bytes(seg.vmaddr, seg.filesize)) {
      return Error{fmt::format("segment {} at {:#x}: its {} file bytes pass the end of guest memory", i, seg.vmaddr,
                               seg.filesize)};
    }
  }
  for (const ImageSegment& seg : image.segments) {
    if (seg.filesize == 0) continue;
    auto bytes = std::span<const uint8_t>(image.data).subspan(seg.fileoff, seg.filesize);
    if (auto copied = memory.write_bytes(seg.vmaddr, bytes); !copied) return copied.error();
  }
  return Status::success();
}

Result<LoadedImage> load_image_entry(const ImageEntry& entry, const GuestMemory& memory) {
  auto image = load_image(entry.path, entry.base);
  if (!image) return with_context(entry.path.string(), image.error());
  if (auto copied = copy_image(*image, memory); !copied) return with_context(entry.path.string(), copied.error());
  return LoadedImage{utf8_lossy(entry.path.filename().string()), std::move(*image)};
}

void write_argument_block(const GuestMemory& memory) {
  memory.write_u32(GUEST_ARGV, GUEST_PROGRAM_NAME);
  // The zero word ends argv after its one pointer; the zero at GUEST_ENVP is an empty, already
  // ended list.
  memory.write_u32(GUEST_ARGV + 4, 0);
  memory.write_u32(GUEST_ENVP, 0);
  for (uint32_t i = 0; i < GUEST_PROGRAM.size(); ++i) memory.write_u8(GUEST_PROGRAM_NAME + i, uint8_t(GUEST_PROGRAM[i]));
  memory.write_u8(GUEST_PROGRAM_NAME + uint32_t(GUEST_PROGRAM.size()), 0);
}

}  // namespace zuk::run
