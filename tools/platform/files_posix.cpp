/*
 * Carries out file and folder operations with POSIX calls, plus the standard library for creating
 * folder chains, copying and removing trees. Failures come back as system text read from errno, as
 * a coarse FileFailure, or as an empty optional or false. An errno value has to be taken before a
 * cleanup call such as close can overwrite it. Reads and writes loop, because one system call may
 * move fewer bytes than asked or be interrupted by a signal. Replacing a file runs in a fixed
 * order: new file beside it, permissions, flush, rename, folder flush.
 */
#include "platform/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <system_error>
#include <utility>
#include <unistd.h>

#include "platform/descriptor_posix.h"

namespace zuk::platform {

std::string system_error_text(int error_number) {
  char buf[256];
  // The GNU strerror_r may return a static text instead of filling buf.
  const char* text = strerror_r(error_number, buf, sizeof buf);
  // The std::string is built before buf goes out of scope, so the caller gets its own copy
  // whichever storage text points to.
  return text;
}

Result<std::vector<uint8_t>> read_whole_file(const std::filesystem::path& path) {
  FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return Error{system_error_text(errno)};
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return Error{system_error_text(errno)};
  // A folder can be opened read-only, so it is turned away here with the system's own text for
  // that case.
  if (S_ISDIR(st.st_mode)) return Error{system_error_text(EISDIR)};
  std::vector<uint8_t> bytes;
  // The reported size only saves reallocations. The loop reads until the end, so a file that grows
  // meanwhile, or one that reports size 0 yet has content, still comes back whole.
  if (st.st_size > 0) bytes.reserve(size_t(st.st_size));
  uint8_t chunk[65536];
  while (true) {
    ssize_t n = ::read(file.fd, chunk, sizeof chunk);
    if (n < 0) {
      // A signal arrived before any byte was read; nothing is lost by asking again.
      if (errno == EINTR) continue;
      return Error{system_error_text(errno)};
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return bytes;
}

Status write_whole_file(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  // O_TRUNC empties an older file at once, so a write that fails later leaves the new, partial
  // content. replace_file is the one that keeps the old bytes on failure.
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
  // Takes the descriptor away from its guard, so that it is closed once and the result of close,
  // which can report a late write error, reaches the caller.
  int fd = file.fd;
  file.fd = -1;
  if (::close(fd) != 0) return Error{system_error_text(errno)};
  return Status::success();
}

namespace {

// Writes all bytes at the descriptor's position; the errno of a failure, 0
// when all were written.
int write_all(int fd, std::span<const uint8_t> bytes) {
  // One write hands over at most this much, whatever the system allows.
  constexpr size_t CHUNK = size_t(1) << 30;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, std::min(CHUNK, bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // No progress and no error: the disk took nothing, as when it is full.
    if (n == 0) return ENOSPC;
    done += size_t(n);
  }
  return 0;
}

// A new file beside `path` that no one else opened: a hidden name made of
// the file's name, the process and a counter.
std::optional<std::pair<int, std::filesystem::path>> create_file_beside(const std::filesystem::path& path,
                                                                         int& error_number) {
  // Shared by all threads of the process, so two simultaneous calls get different numbers and
  // therefore different names.
  static std::atomic<uint32_t> counter{0};
  // A bare name such as "a.txt" has no parent part and belongs to the current folder.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  // Cut so that the additions keep a long name within the system's limit.
  constexpr size_t NAME_KEPT = 200;
  const std::string stem = path.filename().string().substr(0, NAME_KEPT);
  // Others' leftovers of the same name are stepped over, not reused.
  constexpr int ATTEMPTS = 100;
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    // For "save.dat" in process 412 with the counter at 0 this gives ".save.dat.new-412-0".
    // Staying in the same folder keeps the later rename within one file system, where it can
    // replace the target in one step.
    const std::string name = "." + stem + ".new-" + std::to_string(::getpid()) + "-" +
                             std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
    std::filesystem::path candidate = folder / name;
    // O_EXCL makes the call fail with EEXIST if the name is already there, so the descriptor
    // belongs to a file created by this very call.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) return std::pair(fd, std::move(candidate));
    if (errno != EEXIST) {
      error_number = errno;
      return std::nullopt;
    }
  }
  // Reached only when each attempt met an existing name; other errors have already returned.
  error_number = EEXIST;
  return std::nullopt;
}

// Makes a rename in the folder last through a power cut; where the system
// can't say, the rename stands anyway.
void flush_folder(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  FileDescriptor dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd >= 0) (void)::fsync(dir.fd);
}

}  // namespace

Status replace_file(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  // A file that may not be written is not replaced either.
  if (::access(path.c_str(), W_OK) != 0 && errno != ENOENT) return Error{system_error_text(errno)};
  int error_number = 0;
  auto created = create_file_beside(path, error_number);
  if (!created) return Error{system_error_text(error_number)};
  // From here fd is a plain number without a guard: later steps note their error in error_number
  // instead of returning, so that the close and the unlink below are still reached.
  auto [fd, temporary] = std::move(*created);
  error_number = write_all(fd, bytes);
  struct stat old {};
  // The mask keeps the permission bits and drops the file type: 0100600 becomes 0600. When there
  // is no older regular file, the new one keeps the mode it was created with.
  if (error_number == 0 && ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
      ::fchmod(fd, old.st_mode & 07777) != 0) {
    error_number = errno;
  }
  // The content must be on disk before the rename; otherwise a power cut could leave the final
  // name pointing to a file whose data was not yet stored.
  if (error_number == 0 && ::fsync(fd) != 0) error_number = errno;
  // Closes even after an earlier failure, and keeps that first error rather than its own.
  if (::close(fd) != 0 && error_number == 0) error_number = errno;
  if (error_number == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error_number = errno;
  if (error_number != 0) {
    ::unlink(temporary.c_str());
    return Error{system_error_text(error_number)};
  }
  flush_folder(path);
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
    // readdir returns null both at the end and on failure. Clearing errno before the call is what
    // tells the two apart after the loop.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) break;
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  // Saved first because closedir may change errno. Names gathered before a read error are dropped,
  // so a caller doesn't take a partial list for a full one.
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
  // With a null buffer realpath allocates the text itself, which is why it is freed after being
  // copied into the path.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return Error{system_error_text(errno)};
  std::filesystem::path result(resolved);
  std::free(resolved);
  return result;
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
  // unlink acts on the name itself: for a symbolic link the link goes and its target stays.
  if (::unlink(path.c_str()) != 0) return Error{system_error_text(errno)};
  return Status::success();
}

Status remove_tree(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return Error{ec.message()};
  return Status::success();
}

Result<std::vector<uint8_t>> read_file_from(const std::filesystem::path& path, uint64_t offset) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error{system_error_text(errno)};
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  while (true) {
    // The position is computed from what has been gathered: with offset 100 and a first chunk of
    // 65536 bytes, the next read starts at 65636.
    ssize_t n = ::pread(fd, chunk, sizeof chunk, off_t(offset + bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error_number = errno;
      ::close(fd);
      return Error{system_error_text(error_number)};
    }
    // An offset at or past the end arrives here on the first read and gives an empty result, not
    // an error.
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  return bytes;
}

Status write_file_pieces(const std::filesystem::path& path, std::span<const std::span<const uint8_t>> pieces) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Error{system_error_text(errno)};
  // One write hands over at most this much, whatever the system allows.
  constexpr size_t CHUNK = size_t(1) << 30;
  // The pieces share the descriptor's position, so each begins where the one before ended; an
  // empty piece writes nothing.
  for (std::span<const uint8_t> piece : pieces) {
    size_t done = 0;
    while (done < piece.size()) {
      ssize_t n = ::write(fd, piece.data() + done, std::min(CHUNK, piece.size() - done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int error_number = errno;
        ::close(fd);
        return Error{system_error_text(error_number)};
      }
      done += size_t(n);
    }
  }
  if (::close(fd) != 0) return Error{system_error_text(errno)};
  return Status::success();
}

namespace {

// Sorts an errno into the few kinds callers tell apart; HostFile::open and create_folder share it.
FileFailure failure_of(int error_number) {
  switch (error_number) {
    case ENOENT:
    // Some part of the path that should be a folder is something else, so nothing can exist below
    // it.
    case ENOTDIR:
      return FileFailure::NotFound;
    case EACCES:
    case EPERM:
    // A read-only file system counts as a refusal, like missing rights.
    case EROFS:
      return FileFailure::PermissionDenied;
    case EEXIST:
      return FileFailure::AlreadyExists;
    default:
      return FileFailure::Other;
  }
}

// off_t is signed: larger offsets can't be asked for.
bool offset_fits(uint64_t offset, uint64_t length) {
  // Subtracting avoids the wrap-around that offset + length could have, and the first test keeps
  // the subtraction from going below zero. With offset INT64_MAX - 10, a length of 10 fits and 11
  // does not.
  return offset <= uint64_t(INT64_MAX) && length <= uint64_t(INT64_MAX) - offset;
}

}  // namespace

// The source is left with -1, which its destructor skips, so a descriptor has one owner at a time.
HostFile::HostFile(HostFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

HostFile& HostFile::operator=(HostFile&& other) noexcept {
  // Without this test, moving an object to itself would close its own file and then lose the
  // number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

HostFile::~HostFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<HostFile> HostFile::open(const std::filesystem::path& path, const FileOpenMode& mode,
                                       FileFailure& failure) {
  int flags = O_CLOEXEC;
  // A mode that asks for neither reading nor writing ends up read-only.
  if (mode.read && mode.write) {
    flags |= O_RDWR;
  } else if (mode.write) {
    flags |= O_WRONLY;
  } else {
    flags |= O_RDONLY;
  }
  if (mode.create) flags |= O_CREAT;
  // O_EXCL is passed only together with O_CREAT; exclusive on its own has no effect.
  if (mode.create && mode.exclusive) flags |= O_EXCL;
  if (mode.truncate) flags |= O_TRUNC;
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) {
    // Set only on this path; after a successful open the caller's variable keeps its old value.
    failure = failure_of(errno);
    return std::nullopt;
  }
  HostFile file;
  file.fd_ = fd;
  // The optional takes the descriptor by move, so the local object's destructor has nothing to
  // close.
  return file;
}

std::optional<uint64_t> HostFile::read_at(uint64_t offset, std::span<uint8_t> to) const {
  uint64_t done = 0;
  // One read hands over at most this much, whatever the system allows.
  constexpr size_t CHUNK = size_t(1) << 30;
  while (done < to.size()) {
    // Checks the position of the coming read, not the whole span: a large buffer near the upper
    // limit is fine as long as the file ends first.
    if (!offset_fits(offset, done)) return std::nullopt;
    ssize_t n = ::pread(fd_, to.data() + done, std::min(CHUNK, size_t(to.size() - done)), off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    // End of file: the count returned is smaller than the span, and 0 when the offset lies at or
    // past the end. Neither is a failure.
    if (n == 0) break;
    done += uint64_t(n);
  }
  return done;
}

bool HostFile::write_at(uint64_t offset, std::span<const uint8_t> from) const {
  // Tests the whole range up front, so a write that would pass the limit is refused before a byte
  // is changed.
  if (!offset_fits(offset, from.size())) return false;
  constexpr size_t CHUNK = size_t(1) << 30;
  uint64_t done = 0;
  while (done < from.size()) {
    ssize_t n = ::pwrite(fd_, from.data() + done, std::min(CHUNK, size_t(from.size() - done)), off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes written counts as failure too, since retrying could loop forever. Bytes from
    // earlier rounds stay in the file.
    if (n <= 0) return false;
    done += uint64_t(n);
  }
  return true;
}

std::optional<uint64_t> HostFile::size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return std::nullopt;
  return uint64_t(st.st_size);
}

bool HostFile::set_size(uint64_t size) const {
  // The limit is tested before the cast, which would turn a larger value negative. Growing fills
  // the new part with zeros; shrinking drops the end.
  return size <= uint64_t(INT64_MAX) && ::ftruncate(fd_, off_t(size)) == 0;
}

namespace {

// File systems hold times that 64 bits of nanoseconds do not (ext4 goes on
// to 2446): those stay at the nearest time that fits.
int64_t nanos_since_1970(const timespec& time) {
  constexpr int64_t PER_SECOND = 1000000000;
  const int64_t seconds = int64_t(time.tv_sec);
  // INT64_MAX / PER_SECOND is 9223372036, so 9223372035 is the last second converted. Stopping one
  // short leaves room to add up to 999999999 nanoseconds without overflow.
  if (seconds > INT64_MAX / PER_SECOND - 1) return INT64_MAX;
  if (seconds < INT64_MIN / PER_SECOND + 1) return INT64_MIN;
  return seconds * PER_SECOND + int64_t(time.tv_nsec);
}

}  // namespace

std::optional<PathMetadata> path_metadata(const std::filesystem::path& path) {
  struct stat st {};
  // Follows links, so a link whose target is missing gives no metadata at all.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  struct stat link {};
  PathMetadata metadata;
  // Needs its own lstat, because stat has already gone through the link and describes the target.
  metadata.is_link = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  metadata.is_folder = S_ISDIR(st.st_mode);
  metadata.is_file = S_ISREG(st.st_mode);
  metadata.size = uint64_t(st.st_size);
  metadata.modified_nanos = nanos_since_1970(st.st_mtim);
  return metadata;
}

std::optional<FileFailure> create_folder(const std::filesystem::path& path) {
  // Anything already at the path, even a file, yields AlreadyExists.
  if (::mkdir(path.c_str(), 0755) != 0) return failure_of(errno);
  return std::nullopt;
}

Status remove_empty_folder(const std::filesystem::path& path) {
  if (::rmdir(path.c_str()) != 0) return Error{system_error_text(errno)};
  return Status::success();
}

Result<std::filesystem::path> create_private_folder(const std::filesystem::path& parent, std::string_view prefix) {
  // mkdtemp requires the six X at the end and overwrites them in place, so the pattern must be a
  // writable string; afterwards it holds the real name.
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return Error{system_error_text(errno)};
  return std::filesystem::path(pattern);
}

}  // namespace zuk::platform
