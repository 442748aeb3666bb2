#pragma once

// The file layer of the guest: what start-up needs of it so far.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "macho.h"

struct Cpu;

namespace zuk::run {

struct RuntimeState;

inline constexpr std::string_view GUEST_SANDBOX = "/User/Applications/00000000-0000-0000-0000-ZUK-PORT0000";

struct FsState {
  // The game archive, read-only; unset when it could not be opened.
  std::optional<std::filesystem::path> bundle;
  // The sandbox folder, "/" and the application folder's name.
  std::string bundle_guest_path;
  std::optional<std::filesystem::path> home;
  // Guest descriptors in use; 0, 1 and 2 are the standard streams.
  std::vector<int> descriptors;
  uint64_t files_opened = 0;
};

FsState new_fs_state();

// Opens the game archive as the bundle and sets the home folder. On error
// the home is still set and the state has no bundle.
// TODO: only finds the application folder until guest file access exists.
Status open_bundle_and_home(FsState& fs, const std::filesystem::path& bundle, const std::filesystem::path& home);

// The vmaddr of the first segment, in load-command order, with file bytes;
// 0 when none has any.
uint32_t image_load_address(const MachoImage& image);

// The POSIX file family: files, stdio, folders, the environment and the
// home-folder queries.
// TODO: serves no name until guest file access exists.
bool handle_file_call(RuntimeState& state, Cpu& cpu, std::string_view name);

// The file layer's exit report.
void print_file_report(const RuntimeState& state);

}  // namespace zuk::run
