#pragma once

// The one layer between the programs and the operating system. Everything
// above it is portable C++; a Windows implementation can stand beside
// platform_posix.cpp.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"

namespace zuk::platform {

// The system's text for an error number ("No such file or directory").
std::string system_error_text(int error_number);

// Reads a whole file. The error is the system's text alone; callers add the path.
Result<std::vector<uint8_t>> read_whole_file(const std::filesystem::path& path);

// Writes a whole file, replacing an older one. The error is the system's text alone.
Status write_whole_file(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// Whether the path names a folder (links followed); false when it can't be examined.
bool is_folder(const std::filesystem::path& path);

// The names in a folder, in the order the system delivers them, without "."
// and "..". The error is the system's text alone.
Result<std::vector<std::string>> list_folder(const std::filesystem::path& path);

// An open read-only file descriptor, for libraries that read a file through
// one (the zip reader). The error is the system's text alone.
Result<int> open_read_only(const std::filesystem::path& path);
void close_descriptor(int fd);

// Whether the path names a regular file (links followed).
bool is_file(const std::filesystem::path& path);

// The size of a file in bytes. The error is the system's text alone.
Result<uint64_t> file_size(const std::filesystem::path& path);

// The canonical absolute form of an existing path, links resolved.
Result<std::filesystem::path> canonical_path(const std::filesystem::path& path);

// The running program's own file.
Result<std::filesystem::path> executable_path();

// Creates the folder and every missing parent; an existing folder is fine.
Status create_folders(const std::filesystem::path& path);

// Copies a file, replacing the target, keeping the source's permissions.
Status copy_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames a file, replacing the target.
Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a file (not a folder); a missing file is an error.
Status remove_file(const std::filesystem::path& path);

// Removes a folder with everything in it; a missing folder is no error.
Status remove_tree(const std::filesystem::path& path);

// The number of processors this process may run on; nothing when the system
// can't tell.
std::optional<unsigned> processor_count();

// The first executable file `name` in a folder of PATH.
std::optional<std::filesystem::path> find_on_path(std::string_view name);

// A write to a closed pipe then fails with an error instead of ending the
// process. Child runs call it themselves.
void ignore_broken_pipe();

// A program to start: never through a shell, the arguments handed over as
// they are. A program path with a slash is taken relative to this process's
// working folder; one without is looked up in PATH.
struct ChildCommand {
  std::filesystem::path program;
  std::vector<std::string> args;
  // The child's working folder; empty: this process's own. Only the child
  // changes folder, so children may start from several threads at once.
  std::filesystem::path working_folder;
  // Standard input: this process's own, or else empty and closed.
  bool inherit_input = false;
};

// How a child ended: its exit code, or the signal that ended it.
struct ChildExit {
  bool signalled = false;
  int code = 0;
};

struct ChildOutput {
  ChildExit exit;
  // Standard output, unless it was handed to a consumer as it arrived.
  std::string out;
  std::string err;
};

// A started child whose two output streams are pipes to this process.
class ChildProcess {
 public:
  // The error is the system's text when the program can't be started.
  static Result<ChildProcess> start(const ChildCommand& command);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ~ChildProcess();

  // Reads both streams together until both end, then waits for the child.
  // Standard output goes to `on_output` chunk by chunk when it is set. The
  // error is the system's text when reading or waiting fails.
  Result<ChildOutput> finish(const std::function<void(std::string_view)>& on_output = {});

 private:
  ChildProcess(int pid, int out_fd, int err_fd) : pid_(pid), out_fd_(out_fd), err_fd_(err_fd) {}
  void close_pipes();

  int pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
};

// Starts the program and finishes it, keeping both outputs whole.
Result<ChildOutput> run_child(const ChildCommand& command);

// ---- Runtime host: environment, guest memory, the compiled game library ----

// The raw bytes of an environment variable; nothing when it is absent.
std::optional<std::string> environment_value(const std::string& name);

// The whole 32-bit guest address space plus the inaccessible guard after it.
inline constexpr uint64_t GUEST_SPACE_SIZE = uint64_t(1) << 32;
inline constexpr uint64_t GUEST_GUARD_SIZE = uint64_t(1) << 16;

// Reserves GUEST_SPACE_SIZE zero-filled read-write bytes, committed on first
// touch, followed by GUEST_GUARD_SIZE bytes that fault on any access, so an
// access or copy that runs past the last guest byte never reaches host
// memory. Never released. The error is the system's text alone.
Result<uint8_t*> reserve_guest_space();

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
