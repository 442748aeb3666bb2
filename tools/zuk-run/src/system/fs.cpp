#include "system/fs.h"

#include <fmt/format.h>

#include "core/os_function_table.h"
#include "core/runtime_state.h"
#include "ipa.h"

namespace zuk::run {

FsState new_fs_state() {
  FsState fs;
  fs.descriptors = {0, 1, 2};
  return fs;
}

Status open_bundle_and_home(RuntimeState& state, const std::filesystem::path& bundle,
                            const std::filesystem::path& home) {
  FsState& fs = state.system.fs;
  fs.home = home;
  auto executable = read_ipa_executable(bundle);
  if (!executable) return with_context(bundle.string(), executable.error());
  fs.bundle = bundle;
  fs.bundle_guest_path = fmt::format("{}/{}.app", GUEST_SANDBOX, executable->name);
  return Status::success();
}

const std::string& bundle_guest_path(const RuntimeState& state) { return state.system.fs.bundle_guest_path; }

uint32_t image_load_address(const MachoImage& image) {
  for (const auto& segment : image.segments) {
    if (segment.filesize != 0) return segment.vmaddr;
  }
  return 0;
}

const OsFunctionTable& file_functions() {
  static const OsFunctionTable table;
  return table;
}

bool handle_file_call(RuntimeState& state, Cpu& cpu, std::string_view name) {
  return file_functions().serve(state, cpu, name);
}

// TODO: finds no path missing and shows no game output until guest file
// access exists.
void print_file_report(const RuntimeState& state) {
  fmt::print("files: {} opened, 0 not found (first ones):\n", state.system.fs.files_opened);
}

}  // namespace zuk::run
