#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace zuk::platform {

namespace {

// Closes the descriptor when it goes out of scope.
struct FileDescriptor {
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::string system_error_text(int error_number) {
  char buf[256];
  // The GNU strerror_r may return a static text instead of filling buf.
  const char* text = strerror_r(error_number, buf, sizeof buf);
  return text;
}

Result<std::vector<uint8_t>> read_whole_file(const std::filesystem::path& path) {
  FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return Error{system_error_text(errno)};
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return Error{system_error_text(errno)};
  if (S_ISDIR(st.st_mode)) return Error{system_error_text(EISDIR)};
  std::vector<uint8_t> bytes;
  if (st.st_size > 0) bytes.reserve(size_t(st.st_size));
  uint8_t chunk[65536];
  while (true) {
    ssize_t n = ::read(file.fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{system_error_text(errno)};
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return bytes;
}

Status write_whole_file(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  FileDescriptor file{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
  if (file.fd < 0) return Error{system_error_text(errno)};
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(file.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{system_error_text(errno)};
    }
    done += size_t(n);
  }
  int fd = file.fd;
  file.fd = -1;
  if (::close(fd) != 0) return Error{system_error_text(errno)};
  return Status::success();
}

bool is_folder(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<std::vector<std::string>> list_folder(const std::filesystem::path& path) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return Error{system_error_text(errno)};
  std::vector<std::string> names;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) break;
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  int read_error = errno;
  ::closedir(dir);
  if (read_error != 0) return Error{system_error_text(read_error)};
  return names;
}

Result<int> open_read_only(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error{system_error_text(errno)};
  return fd;
}

void close_descriptor(int fd) { ::close(fd); }

bool is_file(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<uint64_t> file_size(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Error{system_error_text(errno)};
  return uint64_t(st.st_size);
}

Result<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return Error{system_error_text(errno)};
  std::filesystem::path result(resolved);
  std::free(resolved);
  return result;
}

Result<std::filesystem::path> executable_path() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  if (n < 0) return Error{system_error_text(errno)};
  if (size_t(n) == sizeof buf) return Error{system_error_text(ENAMETOOLONG)};
  return std::filesystem::path(std::string(buf, size_t(n)));
}

Status create_folders(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return Error{ec.message()};
  return Status::success();
}

Status copy_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return Error{ec.message()};
  return Status::success();
}

Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return Error{system_error_text(errno)};
  return Status::success();
}

Status remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return Error{system_error_text(errno)};
  return Status::success();
}

Status remove_tree(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return Error{ec.message()};
  return Status::success();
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

// ---- Runtime host: environment, guest memory, the compiled game library ----

std::optional<std::string> environment_value(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

Result<uint8_t*> reserve_guest_space() {
  const size_t total = size_t(GUEST_SPACE_SIZE + GUEST_GUARD_SIZE);
  void* block = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (block == MAP_FAILED) return Error{system_error_text(errno)};
  auto* base = static_cast<uint8_t*>(block);
  if (::mprotect(base + GUEST_SPACE_SIZE, size_t(GUEST_GUARD_SIZE), PROT_NONE) != 0) {
    int error_number = errno;
    ::munmap(block, total);
    return Error{system_error_text(error_number)};
  }
  return base;
}

namespace {

// dlerror() clears itself when read; an empty text means the loader said nothing.
std::string loader_detail() {
  const char* text = ::dlerror();
  return text ? std::string(text) : std::string();
}

}  // namespace

Result<SharedLibrary> SharedLibrary::open(const std::filesystem::path& path) {
  ::dlerror();
  // An absolute path keeps the loader from searching its own folders.
  std::filesystem::path absolute = path;
  if (!absolute.is_absolute()) {
    std::error_code ec;
    absolute = std::filesystem::current_path(ec) / path;
    if (ec) return Error{ec.message()};
  }
  void* handle = ::dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return Error{loader_detail()};
  // Crash reports and samples name addresses by module.
  refresh_host_modules();
  return SharedLibrary(handle);
}

SharedLibrary::~SharedLibrary() {
  if (handle_) ::dlclose(handle_);
}

Result<void*> SharedLibrary::symbol(const std::string& name) const {
  ::dlerror();
  void* address = ::dlsym(handle_, name.c_str());
  if (!address) return Error{loader_detail()};
  return address;
}


}  // namespace zuk::platform
