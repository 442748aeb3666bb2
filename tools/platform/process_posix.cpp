#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

#include "platform/descriptor_posix.h"
#include "platform/files.h"

extern char** environ;

namespace zuk::platform {

Result<std::filesystem::path> executable_path() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  if (n < 0) return Error{system_error_text(errno)};
  if (size_t(n) == sizeof buf) return Error{system_error_text(ENAMETOOLONG)};
  return std::filesystem::path(std::string(buf, size_t(n)));
}

std::optional<unsigned> processor_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return unsigned(count);
  }
  long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (online > 0) return unsigned(online);
  return std::nullopt;
}

std::optional<std::filesystem::path> find_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest = path;
  while (true) {
    size_t colon = rest.find(':');
    std::string_view folder = rest.substr(0, colon);
    std::filesystem::path candidate = std::filesystem::path(folder.empty() ? "." : folder) / name;
    if (is_file(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

void ignore_broken_pipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}

namespace {

// The ends of one pipe, both close-on-exec so that children started from
// other threads at the same time never inherit them.
struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
};

int open_pipe(Pipe& pipe) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  pipe.read = fds[0];
  pipe.write = fds[1];
  return 0;
}

// Frees the spawn attributes whatever path start() leaves by.
struct SpawnActions {
  posix_spawn_file_actions_t actions;
  bool ready = false;
  ~SpawnActions() {
    if (ready) posix_spawn_file_actions_destroy(&actions);
  }
};

}  // namespace

Result<ChildProcess> ChildProcess::start(const ChildCommand& command) {
  ignore_broken_pipe();
  std::string program = command.program.string();
  const bool search_path = program.find('/') == std::string::npos;
  // The child changes folder before it starts the program, so a relative
  // path must be made absolute against ours first.
  if (!search_path && command.program.is_relative()) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(command.program, ec);
    if (ec) return Error{ec.message()};
    program = absolute.string();
  }

  Pipe out, err;
  if (int e = open_pipe(out)) return Error{system_error_text(e)};
  if (int e = open_pipe(err)) return Error{system_error_text(e)};
  FileDescriptor null_input;
  if (!command.inherit_input) {
    null_input.fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_input.fd < 0) return Error{system_error_text(errno)};
  }

  SpawnActions spawn;
  if (int e = posix_spawn_file_actions_init(&spawn.actions)) return Error{system_error_text(e)};
  spawn.ready = true;
  int e = 0;
  if (null_input.fd >= 0) e = posix_spawn_file_actions_adddup2(&spawn.actions, null_input.fd, 0);
  if (!e) e = posix_spawn_file_actions_adddup2(&spawn.actions, out.write, 1);
  if (!e) e = posix_spawn_file_actions_adddup2(&spawn.actions, err.write, 2);
  if (!e && !command.working_folder.empty()) {
    e = posix_spawn_file_actions_addchdir_np(&spawn.actions, command.working_folder.c_str());
  }
  if (e) return Error{system_error_text(e)};

  std::vector<char*> argv;
  argv.push_back(program.data());
  std::vector<std::string> args = command.args;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  e = search_path ? ::posix_spawnp(&pid, program.c_str(), &spawn.actions, nullptr, argv.data(), environ)
                  : ::posix_spawn(&pid, program.c_str(), &spawn.actions, nullptr, argv.data(), environ);
  if (e) return Error{system_error_text(e)};
  // posix_spawn has no niceness attribute. The child may run a moment at
  // ours first; a failure leaves it there, which costs only speed.
  if (command.below_normal) {
    errno = 0;
    const int ours = ::getpriority(PRIO_PROCESS, 0);
    if (errno == 0) ::setpriority(PRIO_PROCESS, id_t(pid), ours + 10);
  }

  ChildProcess child(pid, out.read, err.read);
  out.read = -1;
  err.read = -1;
  return Result<ChildProcess>(std::move(child));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), out_fd_(other.out_fd_), err_fd_(other.err_fd_) {
  other.pid_ = -1;
  other.out_fd_ = -1;
  other.err_fd_ = -1;
}

void ChildProcess::close_pipes() {
  if (out_fd_ >= 0) ::close(out_fd_);
  if (err_fd_ >= 0) ::close(err_fd_);
  out_fd_ = -1;
  err_fd_ = -1;
}

ChildProcess::~ChildProcess() {
  close_pipes();
  if (pid_ > 0) {
    // Abandoned before it was finished: it must not outlive its owner.
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

Result<ChildOutput> ChildProcess::finish(const std::function<void(std::string_view)>& on_output) {
  ChildOutput result;
  char chunk[8192];
  while (out_fd_ >= 0 || err_fd_ >= 0) {
    pollfd fds[2];
    nfds_t count = 0;
    if (out_fd_ >= 0) fds[count++] = {out_fd_, POLLIN, 0};
    if (err_fd_ >= 0) fds[count++] = {err_fd_, POLLIN, 0};
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      return Error{system_error_text(errno)};
    }
    for (nfds_t k = 0; k < count; ++k) {
      if (fds[k].revents == 0) continue;
      int& fd = fds[k].fd == out_fd_ ? out_fd_ : err_fd_;
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return Error{system_error_text(errno)};
      }
      if (n == 0) {
        ::close(fd);
        fd = -1;
        continue;
      }
      std::string_view data(chunk, size_t(n));
      if (&fd == &err_fd_) {
        result.err.append(data);
      } else if (on_output) {
        on_output(data);
      } else {
        result.out.append(data);
      }
    }
  }
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) return Error{system_error_text(errno)};
  }
  pid_ = -1;
  if (WIFSIGNALED(status)) {
    result.exit = {true, WTERMSIG(status)};
  } else {
    result.exit = {false, WEXITSTATUS(status)};
  }
  return result;
}

Result<ChildOutput> run_child(const ChildCommand& command) {
  auto child = ChildProcess::start(command);
  if (!child) return std::move(child).error();
  return child->finish();
}

std::optional<std::string> environment_value(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

bool environment_has(const char* name) { return std::getenv(name) != nullptr; }

}  // namespace zuk::platform
