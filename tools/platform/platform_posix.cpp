#include "platform/platform.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace zuk::platform
