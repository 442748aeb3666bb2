// -[NSFileManager ...] and NSSearchPathForDirectoriesInDomains over the
// file layer's whole-file helpers, which decide what a guest path means and
// which paths may be written. The receiver is never looked at.

#include "core/cpu.h"
#include "core/runtime_state.h"
#include "objc/foundation.h"
#include "objc/host_call.h"
#include "objc/objc.h"
#include "system/fs.h"

namespace zuk::run {

namespace {

// Answers file manager messages without keeping anything between calls: a function takes its paths
// from the arguments, hands them to the file layer and turns the result into a flag, an object or
// nil. No error: argument is read or written, so a guest learns of a failure only from the answer.
// The function for search paths stands outside the selector table and builds its answer from a
// small table of folders.
std::string path_argument(const RuntimeState& state, const Cpu& cpu, const HostCall& call, uint32_t k = 0) {
  return argument_text(state, cpu, call, k);
}

// Files and folders both count as existing; only file_exists_is_directory tells the guest which it
// is.
uint32_t file_exists(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  return stat_guest_path(state.system.fs, path_argument(state, cpu, call)).has_value();
}

uint32_t file_exists_is_directory(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const auto found = stat_guest_path(state.system.fs, path_argument(state, cpu, call));
  if (!found) return 0;
  // The guest may pass a null pointer when it does not care. For a missing path the function has
  // already returned, so the guest's flag keeps its old value.
  if (const uint32_t flag = call_argument(cpu, call, 1); flag != 0) {
    // One byte only, the size of a BOOL; a wider write would run over whatever the guest keeps
    // next to it.
    state.core.memory.write_u8(flag, found->is_folder ? 1 : 0);
  }
  return 1;
}

uint32_t is_readable_file(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const auto found = stat_guest_path(state.system.fs, path_argument(state, cpu, call));
  // A folder answers 0 here although fileExistsAtPath: answers 1 for it.
  return found && !found->is_folder;
}

uint32_t create_directory(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  // Only the path is used, so the flag for intermediate directories makes no difference to the
  // result.
  return create_guest_dir(state.system.fs, path_argument(state, cpu, call));
}

uint32_t contents_of_directory(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const auto names = list_guest_dir(state.system.fs, path_argument(state, cpu, call));
  // No list gives nil, while an empty list goes on and gives an empty array, so a guest can tell
  // the two apart.
  if (!names) return 0;
  std::vector<uint32_t> strings;
  for (const std::string& name : *names) strings.push_back(new_string_object(state, name));
  return new_array_object(state, std::move(strings));
}

uint32_t remove_item(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  return remove_guest_path(state.system.fs, path_argument(state, cpu, call));
}

uint32_t create_file(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  // Nil contents, or an object that holds no data, become zero bytes, so the call still writes an
  // empty file.
  const auto bytes = data_bytes_of_object(state, call_argument(cpu, call, 1)).value_or(std::vector<uint8_t>{});
  return write_guest_file(state.system.fs, path_argument(state, cpu, call), bytes);
}

// Never overwrites; a move whose source cannot be removed (a bundle
// resource) still leaves the copy and answers YES.
uint32_t copy_or_move_item(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  FsState& fs = state.system.fs;
  const std::string source = path_argument(state, cpu, call, 0);
  const std::string destination = path_argument(state, cpu, call, 1);
  // Tested before anything is read or written. It also stops a path moved onto itself, which would
  // otherwise be written and then removed.
  if (stat_guest_path(fs, destination)) return 0;
  const auto bytes = read_guest_file(fs, source);
  // The source is removed further down only once this write has succeeded, so a failed move leaves
  // it in place.
  if (!bytes || !write_guest_file(fs, destination, *bytes)) return 0;
  const std::string selector = call_selector_name(state, call);
  if (selector.size() > 3 && selector.starts_with("move")) (void)remove_guest_path(fs, source);
  return 1;
}

uint32_t contents_at_path(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const auto bytes = read_guest_file(state.system.fs, path_argument(state, cpu, call));
  // Nil means the file could not be read; an empty file gives a data object of length 0.
  if (!bytes) return 0;
  return new_data_object(state, "NSData", *bytes);
}

constexpr InlineMethodRow NS_FILE_MANAGER_METHODS[] = {
    {"NSFileManager", INSTANCE_SIDE, "fileExistsAtPath:", file_exists},
    {"NSFileManager", INSTANCE_SIDE, "fileExistsAtPath:isDirectory:", file_exists_is_directory},
    {"NSFileManager", INSTANCE_SIDE, "isReadableFileAtPath:", is_readable_file},
    {"NSFileManager", INSTANCE_SIDE, "createDirectoryAtPath:withIntermediateDirectories:attributes:error:",
     create_directory},
    {"NSFileManager", INSTANCE_SIDE, "directoryContentsAtPath:", contents_of_directory},
    {"NSFileManager", INSTANCE_SIDE, "contentsOfDirectoryAtPath:error:", contents_of_directory},
    {"NSFileManager", INSTANCE_SIDE, "removeItemAtPath:error:", remove_item},
    {"NSFileManager", INSTANCE_SIDE, "createFileAtPath:contents:attributes:", create_file},
    {"NSFileManager", INSTANCE_SIDE, "copyItemAtPath:toPath:error:", copy_or_move_item},
    {"NSFileManager", INSTANCE_SIDE, "moveItemAtPath:toPath:error:", copy_or_move_item},
    {"NSFileManager", INSTANCE_SIDE, "contentsAtPath:", contents_at_path},
};

// Pairs the directory number a guest passes with a folder relative to the sandbox root. The folder
// has no leading slash, because search_path_array adds one when it joins the parts.
struct SearchFolder {
  uint32_t directory;
  std::string_view folder;
};

constexpr SearchFolder SEARCH_FOLDERS[] = {
    {5, "Library"},
    {9, "Documents"},
    {13, "Library/Caches"},
    {14, "Library/Application Support"},
};

}  // namespace

std::span<const InlineMethodRow> ns_file_manager_methods() { return NS_FILE_MANAGER_METHODS; }

// The unnamed parameter has no influence on the answer.
uint32_t search_path_array(RuntimeState& state, uint32_t directory, uint32_t, uint32_t tilde_flag) {
  for (const SearchFolder& row : SEARCH_FOLDERS) {
    if (row.directory != directory) continue;
    // The flag is a BOOL, so only its low byte counts: 0x100 is taken as NO. Directory 9 gives
    // "~/Documents" with flag 0, and the same folder below SANDBOX_PATH with flag 1.
    const std::string path = (tilde_flag & 0xFF) != 0 ? std::string(SANDBOX_PATH) + "/" + std::string(row.folder)
                                                      : "~/" + std::string(row.folder);
    return new_array_object(state, {new_string_object(state, path)});
  }
  // An unlisted directory gives an empty array and not nil.
  return new_array_object(state, {});
}

}  // namespace zuk::run
