#pragma once

// The runtime host's memory: the guest address space and the compiled game
// library.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/result.h"

namespace zuk::platform {

// The whole 32-bit guest address space plus the inaccessible guard after it.
inline constexpr uint64_t GUEST_SPACE_SIZE = uint64_t(1) << 32;
inline constexpr uint64_t GUEST_GUARD_SIZE = uint64_t(1) << 16;

// Reserves GUEST_SPACE_SIZE zero-filled read-write bytes, committed on first
// touch, followed by GUEST_GUARD_SIZE bytes that fault on any access, so an
// access or copy that runs past the last guest byte never reaches host
// memory. Never released. The error is the system's text alone.
Result<uint8_t*> reserve_guest_space();

// `size` zero-filled read-write bytes of pages of their own, committed on
// first touch, for a large buffer that goes back to the system as soon as
// unmap_pages frees it (the heap may keep what is freed, and a burst of large
// buffers freed on many threads would stay resident). The error is the
// system's text alone.
Result<void*> map_pages(size_t size);
// Frees what map_pages gave for the same size.
void unmap_pages(void* pages, size_t size);

// A loaded shared library, unloaded when its owner goes.
class SharedLibrary {
 public:
  // Loads with every symbol resolved now and none made global. The error is
  // the loader's own detail, empty when it gave none.
  static Result<SharedLibrary> open(const std::filesystem::path& path);

  SharedLibrary(SharedLibrary&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  SharedLibrary& operator=(SharedLibrary&&) = delete;
  SharedLibrary(const SharedLibrary&) = delete;
  ~SharedLibrary();

  // The address of an exported symbol. The error is the loader's own detail,
  // empty when it gave none.
  Result<void*> symbol(const std::string& name) const;

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;
};

}  // namespace zuk::platform
