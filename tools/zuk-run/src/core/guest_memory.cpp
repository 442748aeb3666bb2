/*
 * Reserves the 4 GiB block that guest addresses index into, copies byte ranges into it and reads C
 * strings out of it as valid UTF-8.
 */
#include "core/guest_memory.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/text.h"
#include "core/cpu.h"
#include "platform/memory.h"

namespace zuk::run {

static_assert(GUEST_MEMORY_SIZE == platform::GUEST_SPACE_SIZE);

GuestMemory GuestMemory::of(const Cpu& cpu) { return GuestMemory{reinterpret_cast<uint8_t*>(uintptr_t(cpu.mem_base))}; }

Status GuestMemory::write_bytes(uint32_t address, std::span<const uint8_t> source) const {
  auto target = bytes(address, source.size());
  if (!target) return Error{fmt::format("{} bytes at {:#x} pass the end of guest memory", source.size(), address)};
  // An empty span may hold a null pointer, which memcpy must not be given even for a length of 0.
  if (!source.empty()) std::memcpy(target->data(), source.data(), source.size());
  return Status::success();
}

std::string GuestMemory::cstring(uint32_t address, uint32_t max) const {
  std::string text;
  for (uint32_t i = 0; i < max; ++i) {
    const uint8_t byte = read_u8(address + i);
    if (byte == 0) break;
    text.push_back(char(byte));
  }
  return utf8_lossy(text);
}

std::string GuestMemory::long_cstring(uint32_t address, uint64_t max) const {
  // The difference is taken in 64 bits and is at least 1: for address 0xFFFFFFF0 it is 16, so
  // memchr never looks past the last guest byte.
  const size_t room = size_t(std::min<uint64_t>(max, GUEST_MEMORY_SIZE - address));
  const auto* first = reinterpret_cast<const char*>(base + address);
  const void* nul = std::memchr(first, 0, room);
  const size_t length = nul ? size_t(static_cast<const char*>(nul) - first) : room;
  return utf8_lossy(std::string_view(first, length));
}

Result<GuestMemory> reserve_guest_memory() {
  auto base = platform::reserve_guest_space();
  if (!base) return Error{std::string(NO_GUEST_MEMORY)};
  return GuestMemory{*base};
}

}  // namespace zuk::run
