// The descriptor table: what stands behind a guest descriptor and how it
// reads, writes, seeks and sizes.

#include <algorithm>
#include <bit>
#include <chrono>
#include <limits>

#include "common/text.h"
#include "platform/files.h"
#include "system/fs.h"

namespace zuk::run {

namespace {

// Numbers 0 to 2 are left to the standard streams, and close_guest_file keeps them open.
constexpr uint32_t FIRST_FREE_FD = 3;
constexpr size_t RANDOM_DEVICE_BYTES = 65536;
constexpr size_t GAME_OUTPUT_LIMIT = 2000;
constexpr uint32_t WHENCE_SET = 0;
constexpr uint32_t WHENCE_CURRENT = 1;
constexpr uint32_t WHENCE_END = 2;

// An error of 0 means success, so callers test the error and not the value; a value of 0 is also a
// proper result, such as a read at the end.
FileResult failed(int32_t error) { return FileResult{0, error}; }
FileResult done(uint64_t value) { return FileResult{value, 0}; }

int32_t error_of(platform::FileFailure failure) {
  switch (failure) {
    case platform::FileFailure::NotFound:
      return GUEST_ENOENT;
    case platform::FileFailure::PermissionDenied:
      return GUEST_EACCES;
    case platform::FileFailure::AlreadyExists:
      return GUEST_EEXIST;
    case platform::FileFailure::Other:
      break;
  }
  return GUEST_EIO;
}

// Fresh bytes of a xorshift64 stream seeded from the clock: the game only
// wants them to differ between runs.
SharedBytes random_device_bytes() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  // A xorshift state of zero would stay zero for good. Setting the lowest bit rules that out, and
  // a clock before the epoch starts from 1.
  uint64_t state = nanos < 0 ? 1 : uint64_t(nanos) | 1;
  auto bytes = std::make_shared<std::vector<uint8_t>>(RANDOM_DEVICE_BYTES);
  for (uint8_t& byte : *bytes) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // Each step of the stream gives one byte, the low eight bits of the state.
    byte = uint8_t(state);
  }
  return bytes;
}

// A descriptor before it has its number, or the error that stopped it.
struct Opened {
  OpenFile file;
  int32_t error = 0;
};

// A folder becomes a Directory descriptor without a host file behind it. A path without metadata
// goes on to the open call, since the flags may ask for the file to be created.
Opened open_host_path(const std::filesystem::path& path, uint32_t access, uint32_t flags) {
  Opened opened;
  auto metadata = platform::path_metadata(path);
  // Links are left to HostFile::open, even where the metadata calls them folders.
  if (metadata && metadata->is_folder && !metadata->is_link) {
    if (access != 0) opened.error = GUEST_EISDIR;
    opened.file.kind = OpenFileKind::Directory;
    return opened;
  }
  platform::FileOpenMode mode;
  // Access 0 gives reading alone and GUEST_O_WRONLY writing alone; other values give both.
  mode.read = access != GUEST_O_WRONLY;
  mode.write = access != 0;
  mode.create = (flags & GUEST_O_CREAT) != 0;
  mode.exclusive = (flags & GUEST_O_EXCL) != 0;
  mode.truncate = (flags & GUEST_O_TRUNC) != 0;
  // Starts as Other, so an open that fails without setting a reason is reported as GUEST_EIO.
  platform::FileFailure failure = platform::FileFailure::Other;
  auto file = platform::HostFile::open(path, mode, failure);
  if (!file) {
    opened.error = error_of(failure);
    return opened;
  }
  opened.file.kind = OpenFileKind::HostFile;
  opened.file.file = std::move(*file);
  return opened;
}

Opened open_bundle_path(FsState& state, const std::string& name, uint32_t flags) {
  Opened opened;
  // Bundle entries are read-only. This test stands before the lookup, so asking to write to an
  // entry that doesn't exist gives GUEST_EACCES, not GUEST_ENOENT.
  if ((flags & (GUEST_O_ACCMODE | GUEST_O_CREAT | GUEST_O_TRUNC)) != 0) {
    opened.error = GUEST_EACCES;
  } else if (!state.bundle) {
    opened.error = GUEST_ENOENT;
  } else if (bundle_file_size(*state.bundle, name)) {
    auto bytes = read_bundle_file_cached(state, name);
    if (!bytes) {
      opened.error = GUEST_EIO;
    } else {
      opened.file.kind = OpenFileKind::BundleBytes;
      opened.file.bytes = std::move(*bytes);
    }
  } else if (bundle_folder_exists(*state.bundle, name)) {
    opened.file.kind = OpenFileKind::Directory;
  } else {
    opened.error = GUEST_ENOENT;
  }
  return opened;
}

}  // namespace

// Keeps the map and the bit set in step, which lowest_free relies on. A number that is out of
// range or already taken is refused, and the entry there stays. Descriptor 70 is bit 6 of the
// second 64-bit word.
bool DescriptorTable::emplace(uint32_t fd, OpenFile file) {
  if (fd >= OPEN_FILE_LIMIT || files_.contains(fd)) return false;
  files_.emplace(fd, std::move(file));
  in_use_[fd / WORD_BITS] |= uint64_t(1) << (fd % WORD_BITS);
  return true;
}

// The bit is cleared only when an entry was really removed; the result is the number of entries
// removed, 0 or 1.
size_t DescriptorTable::erase(uint32_t fd) {
  if (files_.erase(fd) == 0) return 0;
  in_use_[fd / WORD_BITS] &= ~(uint64_t(1) << (fd % WORD_BITS));
  return 1;
}

// Searches a word at a time from the one that holds `first`. With `first` 3 the mask is binary
// 111; if 3 and 4 are in use, the word ends in 11111, five ones, and the answer is 5.
std::optional<uint32_t> DescriptorTable::lowest_free(uint32_t first) const {
  for (uint32_t word = first / WORD_BITS; word < in_use_.size(); ++word) {
    uint64_t taken = in_use_[word];
    // The numbers below `first` count as taken.
    if (word == first / WORD_BITS) taken |= (uint64_t(1) << (first % WORD_BITS)) - 1;
    // A word of all ones has no free number, so the search moves on to the next.
    if (taken != ~uint64_t(0)) return word * WORD_BITS + uint32_t(std::countr_one(taken));
  }
  return std::nullopt;
}

// Picks the number, lets the kind of mapped path choose how to open, and enters the descriptor in
// the table only once no error is left.
FileResult open_guest_file(FsState& state, std::string_view path, uint32_t flags) {
  // Asked first, as the phone does, so that a refused open creates or
  // truncates nothing.
  const std::optional<uint32_t> fd = state.open_files.lowest_free(FIRST_FREE_FD);
  if (!fd) return failed(GUEST_EMFILE);
  const uint32_t access = flags & GUEST_O_ACCMODE;
  GuestPath mapped = map_guest_path(state, path);
  Opened opened;
  switch (mapped.kind) {
    case GuestPathKind::HostPath:
      opened = open_host_path(mapped.host_path, access, flags);
      break;
    case GuestPathKind::SyntheticFolder:
      if (access != 0) opened.error = GUEST_EISDIR;
      opened.file.kind = OpenFileKind::Directory;
      break;
    case GuestPathKind::Outside:
      // Only the exact texts: the devices are no part of the mapping.
      if (access == 0 && (path == "/dev/random" || path == "/dev/urandom")) {
        // A device is served as a fixed block of bytes made anew for each open. Once its 65536
        // bytes are read, further reads return 0.
        opened.file.kind = OpenFileKind::BundleBytes;
        opened.file.bytes = random_device_bytes();
      } else {
        opened.error = GUEST_ENOENT;
      }
      break;
    case GuestPathKind::BundleEntry:
      opened = open_bundle_path(state, mapped.bundle_name, flags);
      break;
  }
  // The kind may be set beside an error, as for a folder opened for writing, so the error alone
  // decides.
  if (opened.error != 0) return failed(opened.error);
  opened.file.position = 0;
  opened.file.append = (flags & GUEST_O_APPEND) != 0;
  opened.file.writable = access != 0;
  // The result is not looked at: the number came from lowest_free at the top and must still be
  // free here.
  state.open_files.emplace(*fd, std::move(opened.file));
  ++state.files_opened;
  return done(*fd);
}

// A positional read starts at `offset` and leaves the descriptor's position alone; other reads
// start at the position and move it by the bytes obtained.
FileResult read_open_file(FsState& state, uint32_t fd, std::span<uint8_t> destination, bool positional,
                          uint64_t offset) {
  auto found = state.open_files.find(fd);
  if (found == state.open_files.end()) return failed(GUEST_EBADF);
  OpenFile& file = found->second;
  const uint64_t start = positional ? offset : file.position;
  uint64_t count = 0;
  switch (file.kind) {
    case OpenFileKind::Directory:
      return failed(GUEST_EISDIR);
    case OpenFileKind::BundleBytes: {
      const uint64_t size = file.bytes->size();
      // Clamping the start keeps the subtraction below from wrapping. Of 100 bytes, a read of 20
      // from 90 yields 10, and one from 150 yields 0.
      const uint64_t from = std::min(start, size);
      count = std::min<uint64_t>(destination.size(), size - from);
      std::copy_n(file.bytes->begin() + ptrdiff_t(from), size_t(count), destination.begin());
      break;
    }
    case OpenFileKind::HostFile: {
      auto read = file.file.read_at(start, destination);
      if (!read) return failed(GUEST_EIO);
      count = *read;
      break;
    }
    case OpenFileKind::StdStream:
      // Standard input is always at its end.
      break;
  }
  if (!positional) file.position += count;
  return done(count);
}

FileResult write_open_file(FsState& state, uint32_t fd, std::span<const uint8_t> source, bool positional,
                           uint64_t offset) {
  auto found = state.open_files.find(fd);
  if (found == state.open_files.end()) return failed(GUEST_EBADF);
  OpenFile& file = found->second;
  // Descriptors opened for reading alone stop here, before their kind matters.
  if (!file.writable) return failed(GUEST_EBADF);
  switch (file.kind) {
    // open_guest_file gives these kinds no write access, so its descriptors are already refused
    // above.
    case OpenFileKind::BundleBytes:
    case OpenFileKind::Directory:
      return failed(GUEST_EBADF);
    case OpenFileKind::HostFile: {
      uint64_t start = offset;
      // The end is looked up at each write, not at open. With 100 bytes in the file and the
      // position at 10, appending 5 writes at 100 and leaves the position at 105. A positional
      // write ignores the append flag.
      if (!positional && file.append) {
        auto size = file.file.size();
        if (!size) return failed(GUEST_EIO);
        start = *size;
      } else if (!positional) {
        start = file.position;
      }
      if (!file.file.write_at(start, source)) return failed(GUEST_EIO);
      if (!positional) file.position = start + source.size();
      break;
    }
    case OpenFileKind::StdStream:
      // Shown by the exit report; later texts are lost.
      if (state.game_output.size() < GAME_OUTPUT_LIMIT) {
        state.game_output.push_back(
            utf8_lossy(std::string_view(reinterpret_cast<const char*>(source.data()), source.size())));
      }
      break;
  }
  return done(source.size());
}

FileResult seek_open_file(FsState& state, uint32_t fd, int64_t offset, uint32_t whence) {
  // The size is asked for whatever `whence` says, which also checks the descriptor: an unknown one
  // gives GUEST_EBADF before a bad `whence` can give GUEST_EINVAL.
  FileResult size = open_file_size(state, fd);
  if (size.error != 0) return size;
  OpenFile& file = state.open_files.at(fd);
  // The sum of an unsigned 64-bit base and a signed offset may not fit in 64 bits, so the wider
  // type lets the range check see the true value.
  __int128 base = 0;
  if (whence == WHENCE_SET) {
    base = 0;
  } else if (whence == WHENCE_CURRENT) {
    base = file.position;
  } else if (whence == WHENCE_END) {
    base = size.value;
  } else {
    return failed(GUEST_EINVAL);
  }
  const __int128 position = base + offset;
  // A position past the end is accepted; reading bundle bytes from there yields 0.
  if (position < 0 || position > std::numeric_limits<int64_t>::max()) return failed(GUEST_EINVAL);
  file.position = uint64_t(position);
  file.at_eof = false;
  return done(file.position);
}

std::optional<uint64_t> open_file_position(const FsState& state, uint32_t fd) {
  auto found = state.open_files.find(fd);
  if (found == state.open_files.end()) return std::nullopt;
  return found->second.position;
}

bool close_guest_file(FsState& state, uint32_t fd) {
  // Closing a standard stream reports success but leaves its entry in the table, so later output
  // still finds it.
  if (fd < 3) return true;
  return state.open_files.erase(fd) != 0;
}

// Folders and standard streams have size 0, so seek_open_file measures from 0 when asked to seek
// from their end.
FileResult open_file_size(const FsState& state, uint32_t fd) {
  auto found = state.open_files.find(fd);
  if (found == state.open_files.end()) return failed(GUEST_EBADF);
  const OpenFile& file = found->second;
  switch (file.kind) {
    case OpenFileKind::BundleBytes:
      return done(file.bytes->size());
    case OpenFileKind::HostFile: {
      auto size = file.file.size();
      if (!size) return failed(GUEST_EIO);
      return done(*size);
    }
    case OpenFileKind::Directory:
    case OpenFileKind::StdStream:
      break;
  }
  return done(0);
}

}  // namespace zuk::run
