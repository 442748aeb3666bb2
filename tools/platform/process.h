#pragma once

// Child processes and what this process knows of itself: its environment,
// its own file, the processors it may use.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace zuk::platform {

// The running program's own file.
Result<std::filesystem::path> executable_path();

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
  // Runs at a niceness 10 above ours, so that it yields the processor to
  // this process's own threads.
  bool below_normal = false;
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

// The raw bytes of an environment variable; nothing when it is absent.
std::optional<std::string> environment_value(const std::string& name);

// Whether the environment variable exists, whatever its value; copies
// nothing, for checks made on every pass of a loop.
bool environment_has(const char* name);

}  // namespace zuk::platform
