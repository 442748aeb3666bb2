#include "system/fs.h"

#include <fmt/format.h>

#include "core/game.h"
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
    if (segment.filesize != 0) return segment.vmaddr;
  }
  return 0;
}

bool handle_file_call(RuntimeState&, Cpu&, std::string_view) { return false; }

// TODO: finds no path missing and shows no game output until guest file
// access exists.
void print_file_report(const RuntimeState& state) {
  fmt::print("files: {} opened, 0 not found (first ones):\n", state.system.fs.files_opened);
}

}  // namespace zuk::run
