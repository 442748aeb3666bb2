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
#include <string_view>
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

// ---- Runtime host: crash reports, host modules, thread sampling ----
// Everything here that a signal handler calls is async-signal-safe.

// A thread's stack, [low, high); both 0 when unknown.
struct StackRange {
  uintptr_t low = 0;
  uintptr_t high = 0;
};

// Windows exception codes, which the crash report names.
inline constexpr uint32_t EXCEPTION_ACCESS_VIOLATION = 0xC0000005;
inline constexpr uint32_t EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001D;
inline constexpr uint32_t EXCEPTION_PRIV_INSTRUCTION = 0xC0000096;
inline constexpr uint32_t EXCEPTION_STACK_OVERFLOW = 0xC00000FD;

// How far below a stack's low limit a fault still counts as overflowing it.
inline constexpr uintptr_t STACK_GUARD_SPAN = uintptr_t(1) << 20;

// The exception code of a fault signal with its si_code and fault address,
// taken on a thread with the given stack; 0 for signals the report skips.
uint32_t crash_exception_code(int signal, int code, uintptr_t data_address, StackRange stack);

struct CrashInfo {
  uint32_t exception_code = 0;
  // The faulting instruction.
  uintptr_t address = 0;
  uintptr_t data_address = 0;
  StackRange stack;
};

using CrashHandler = void (*)(const CrashInfo& info) noexcept;

// Calls `handler` on an alternate stack of the calling thread for SIGSEGV,
// SIGBUS and SIGILL with a reported code; after it returns, the signal ends
// the process as it would have without a handler.
Status install_crash_handler(CrashHandler handler);

// Writes all the bytes to standard error with write(2).
void write_standard_error(std::string_view text) noexcept;

// The stack of the calling thread, kept for its crash reports and samples.
StackRange current_thread_stack();

// A loaded module: the executable or a shared library.
struct HostModule {
  // The file name, without its folder.
  const char* name = "";
  uintptr_t base = 0;
};

// The module holding the address, from the table taken at the last refresh.
std::optional<HostModule> find_host_module(uintptr_t address) noexcept;

// Takes the table of loaded modules again; loading a SharedLibrary does it.
void refresh_host_modules();

// The base of the running executable's own module.
uintptr_t executable_base() noexcept;

// A thread that another thread can sample.
struct SampledThread {
  uint64_t id = 0;
};

// The calling thread, made ready for sampling.
SampledThread sampled_current_thread();

struct ThreadSample {
  uintptr_t instruction = 0;
  uintptr_t stack_pointer = 0;
  // The high limit of the thread's stack; 0 when unknown.
  uintptr_t stack_high = 0;
};

// Interrupts the thread with a signal whose handler copies where it was, and
// waits for that copy; nothing when the thread did not answer in time. Only
// one thread may sample at a time.
std::optional<ThreadSample> sample_thread(SampledThread thread);

// Starts a thread that runs body(argument) and is never joined. The error is
// the system's text alone.
Status start_detached_thread(void (*body)(void* argument), void* argument);

// The 8-byte word at the address of a stack that another thread is using;
// read without the address sanitizer's checks, which know nothing of it.
uint64_t read_foreign_stack_word(uintptr_t address) noexcept;

// The bytes of a file from the offset to its end; none when it is shorter.
// The error is the system's text alone.
Result<std::vector<uint8_t>> read_file_from(const std::filesystem::path& path, uint64_t offset);

// Writes the pieces one after the other into a file, replacing it, without
// joining them in memory. The error is the system's text alone.
Status write_file_pieces(const std::filesystem::path& path, std::span<const std::span<const uint8_t>> pieces);

}  // namespace zuk::platform
