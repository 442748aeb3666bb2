/*
 * Maps anonymous memory with mmap and loads shared libraries through the dl functions. A library
 * handle moves from open into a SharedLibrary, whose destructor unloads it, so addresses obtained
 * from symbol are valid only while that object lives.
 */
#include "platform/memory.h"

#include <cerrno>
#include <dlfcn.h>
#include <sys/mman.h>
#include <system_error>

#include "platform/crash.h"
#include "platform/files.h"

namespace zuk::platform {

Result<uint8_t*> reserve_guest_space() {
  // 4294967296 + 65536 bytes, mapped as one block so that the guard directly follows the last
  // guest byte.
  const size_t total = size_t(GUEST_SPACE_SIZE + GUEST_GUARD_SIZE);
  void* block = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (block == MAP_FAILED) return Error{system_error_text(errno)};
  auto* base = static_cast<uint8_t*>(block);
  if (::mprotect(base + GUEST_SPACE_SIZE, size_t(GUEST_GUARD_SIZE), PROT_NONE) != 0) {
    // Kept because munmap may change errno.
    int error_number = errno;
    ::munmap(block, total);
    return Error{system_error_text(error_number)};
  }
  return base;
}

Result<void*> map_pages(size_t size) {
  void* pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) return Error{system_error_text(errno)};
  return pages;
}

void unmap_pages(void* pages, size_t size) { ::munmap(pages, size); }

namespace {

// dlerror() clears itself when read; an empty text means the loader said nothing.
std::string loader_detail() {
  // The text belongs to the loader and may be replaced by later calls, hence the copy.
  const char* text = ::dlerror();
  return text ? std::string(text) : std::string();
}

}  // namespace

Result<SharedLibrary> SharedLibrary::open(const std::filesystem::path& path) {
  ::dlerror();
  // An absolute path keeps the loader from searching its own folders.
  std::filesystem::path absolute = path;
  if (!absolute.is_absolute()) {
    std::error_code ec;
    absolute = std::filesystem::current_path(ec) / path;
    if (ec) return Error{ec.message()};
  }
  void* handle = ::dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return Error{loader_detail()};
  // Crash reports and samples name addresses by module.
  refresh_host_modules();
  return SharedLibrary(handle);
}

SharedLibrary::~SharedLibrary() {
  // A moved-from object holds null and unloads nothing.
  if (handle_) ::dlclose(handle_);
}

Result<void*> SharedLibrary::symbol(const std::string& name) const {
  ::dlerror();
  // The dlerror call before this discards an older message, so the detail below belongs to this
  // lookup.
  void* address = ::dlsym(handle_, name.c_str());
  if (!address) return Error{loader_detail()};
  return address;
}

}  // namespace zuk::platform
