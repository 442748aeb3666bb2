#pragma once

// The file layer of the guest: what start-up needs of it so far.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"
#include "macho.h"
#include "system/system_state.h"

struct Cpu;

namespace zuk::run {

struct RuntimeState;
class OsFunctionTable;

FsState new_fs_state();

// Opens the game archive as the bundle and sets the home folder. On error
// the home is still set and the state has no bundle.
// TODO: only finds the application folder until guest file access exists.
Status open_bundle_and_home(RuntimeState& state, const std::filesystem::path& bundle,
                            const std::filesystem::path& home);

// The application folder's guest path; empty without a bundle.
const std::string& bundle_guest_path(const RuntimeState& state);

// The vmaddr of the first segment, in load-command order, with file bytes;
// 0 when none has any.
uint32_t image_load_address(const MachoImage& image);

// The POSIX file family: files, stdio, folders, the environment and the
// home-folder queries.
// TODO: serves no name until guest file access exists.
bool handle_file_call(RuntimeState& state, Cpu& cpu, std::string_view name);
const OsFunctionTable& file_functions();

// The file layer's exit report.
void print_file_report(const RuntimeState& state);

}  // namespace zuk::run
