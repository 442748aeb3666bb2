/*
 * Reads and writes guest memory from the host, and uses that access to place images and the
 * argument block there. Guest addresses are offsets from the base of one reserved region, which
 * reserve_guest_memory obtains before anything else here can work. Words are stored little-endian
 * byte by byte, and block writes are checked against the size of the region. Image loading goes
 * from entry to file to copy_image, which leaves guest memory untouched if its checks fail.
 */
#include <cstring>

#include <fmt/format.h>

#include "common/hex_parse.h"
#include "common/text.h"
#include "core/game.h"
#include "ipa.h"

namespace zuk::run {

// Built from single bytes, so the address needs no alignment and the host's byte order does not
// matter: bytes 78 56 34 12 give 0x12345678.
uint32_t GuestMemory::read_u32(uint32_t address) const {
  uint8_t bytes[4];
  std::memcpy(bytes, base + address, 4);
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void GuestMemory::write_u32(uint32_t address, uint32_t value) const {
  const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  std::memcpy(base + address, bytes, 4);
}

Status GuestMemory::write_bytes(uint32_t address, std::span<const uint8_t> bytes) const {
  // The sum is 64-bit so it cannot wrap. A block that ends exactly at the end of guest memory is
  // accepted.
  if (uint64_t(address) + bytes.size() > platform::GUEST_SPACE_SIZE) {
    return Error{fmt::format("{} bytes at {:#x} pass the end of guest memory", bytes.size(), address)};
  }
  // An empty span may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!bytes.empty()) std::memcpy(base + address, bytes.data(), bytes.size());
  return Status::success();
}

std::string read_guest_cstring(const RuntimeState& state, uint32_t address) {
  // Bounds the scan when no terminator turns up: a longer string is cut to its first 4096 bytes,
  // without an error.
  constexpr uint32_t MAX_BYTES = 4096;
  std::string bytes;
  for (uint32_t i = 0; i < MAX_BYTES; ++i) {
    uint8_t byte = state.core.memory.read_u8(address + i);
    if (byte == 0) break;
    bytes.push_back(char(byte));
  }
  // Converted as a whole after the loop, since one UTF-8 character can span several bytes.
  return utf8_lossy(bytes);
}

Result<GuestMemory> reserve_guest_memory() {
  auto base = platform::reserve_guest_space();
  if (!base) return Error{std::string(NO_GUEST_MEMORY)};
  return GuestMemory{*base};
}

Result<ImageEntry> read_image_entry(const Json& element, const std::filesystem::path& build) {
  const Json* path = element.is_object() && element.contains("path") ? &element["path"] : nullptr;
  if (!path || !path->is_string()) return Error{"the image entry has no text \"path\""};
  ImageEntry entry;
  // An absolute path stands for itself when joined.
  entry.path = build / path->get<std::string>();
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
    if (uint64_t(seg.fileoff) + seg.filesize > image.data.size()) {
      return Error{fmt::format("segment {} at {:#x}: its {} file bytes at offset {:#x} pass the end of the file ({} bytes)",
                               i, seg.vmaddr, seg.filesize, seg.fileoff, image.data.size())};
    }
    // The same limit as in write_bytes, tested ahead of the copy loop so that a bad later segment
    // cannot leave earlier ones already written.
    if (uint64_t(seg.vmaddr) + seg.filesize > platform::GUEST_SPACE_SIZE) {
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
  memory.write_u32(GUEST_ARGV + 4, 0);
  memory.write_u32(GUEST_ENVP, 0);
  // A string_view has no terminator to copy, so the zero is written separately: "hollowmere" fills
  // offsets 0 to 9 and the zero goes to offset 10.
  std::memcpy(memory.host(GUEST_PROGRAM_NAME), GUEST_PROGRAM.data(), GUEST_PROGRAM.size());
  *memory.host(GUEST_PROGRAM_NAME + uint32_t(GUEST_PROGRAM.size())) = 0;
}

}  // namespace zuk::run
