/*
 * Builds the file state with descriptors 0, 1 and 2 taken, then fills in its paths, and finds an
 * image's load address.
 */
#include "fs.h"

#include <fmt/format.h>

#include "ipa.h"

namespace zuk::run {

FsState new_fs_state() {
  FsState fs;
  fs.descriptors = {0, 1, 2};
  return fs;
}

Status open_bundle_and_home(FsState& fs, const std::filesystem::path& bundle, const std::filesystem::path& home) {
  fs.home = home;
  auto executable = read_ipa_executable(bundle);
  if (!executable) return with_context(bundle.string(), executable.error());
  fs.bundle = bundle;
  fs.bundle_guest_path = fmt::format("{}/{}.app", GUEST_SANDBOX, executable->name);
  return Status::success();
}

uint32_t image_load_address(const MachoImage& image) {
  for (const auto& segment : image.segments) {
    // Segments without file bytes, such as __PAGEZERO, do not count as the load address.
    if (segment.filesize != 0) return segment.vmaddr;
  }
  return 0;
}

}  // namespace zuk::run
