// Feeds arbitrary save files to the save check and to the home set-up's
// settling of the save pair, in a home of its own. The input:
//
//   byte 0     bits 0-1: how many of savedata1.i3d's put-aside names are
//              taken already, bits 2-3 the same for savedata2.i3d; bit 4
//              and bit 5: savedata1 and savedata2 get their checksum
//              written (so the records behind it are read); bit 6 and bit
//              7: savedata1 and savedata2 are missing
//   bytes 1-8  savedata1's modification time, seconds since 1970 (i64
//              little-endian); the file system keeps the nearest time it
//              holds
//   bytes 9-16 the same for savedata2
//   bytes 17-20 savedata1's length (u32 little-endian), cut to what follows
//   then       savedata1's bytes, then savedata2's
//
// The pair may rename one file but never loses one: every file, with its
// bytes, is still in Documents afterwards.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "platform/files.h"
#include "system/fs.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Home {
  std::filesystem::path root;
  std::filesystem::path game;
  std::filesystem::path home;
  std::filesystem::path documents;
};

Home& fuzz_home() {
  static Home h;
  return h;
}

void remove_fuzz_home() { (void)zuk::platform::remove_tree(fuzz_home().root); }

[[noreturn]] void stop(const char* what) {
  std::fprintf(stderr, "fuzz_save_check: %s\n", what);
  std::abort();
}

constexpr size_t HEADER = 21;

uint64_t little_endian(const uint8_t* at, size_t count) {
  uint64_t value = 0;
  for (size_t i = 0; i < count; ++i) value |= uint64_t(at[i]) << (8 * i);
  return value;
}

void write_checksum(Bytes& bytes) {
  if (bytes.size() < 5) return;
  const size_t at = bytes.size() - 5;
  const auto sum = uint32_t(adler32(adler32(0, nullptr, 0), bytes.data(), uInt(at)));
  for (size_t i = 0; i < 4; ++i) bytes[at + i] = uint8_t(sum >> (8 * i));
}

// Every file of the folder with its bytes.
std::map<std::string, Bytes> contents(const std::filesystem::path& folder) {
  std::map<std::string, Bytes> files;
  auto names = zuk::platform::list_folder(folder);
  if (!names) stop("cannot list Documents");
  for (const std::string& name : *names) {
    auto bytes = zuk::platform::read_whole_file(folder / name);
    if (!bytes) stop("cannot read back a file in Documents");
    files[name] = std::move(*bytes);
  }
  return files;
}

std::vector<Bytes> sorted_bytes(const std::map<std::string, Bytes>& files) {
  std::vector<Bytes> all;
  for (const auto& [name, bytes] : files) all.push_back(bytes);
  std::sort(all.begin(), all.end());
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Home& h = fuzz_home();
  h.root = std::filesystem::temp_directory_path() / ("zuk_fuzz_save_check." + std::to_string(getpid()));
  h.game = h.root / "Game";
  h.home = h.root / "home";
  h.documents = h.home / "Documents";
  if (!zuk::platform::create_folders(h.game / "Payload" / "G.app") ||
      !zuk::platform::write_whole_file(h.game / "Payload" / "G.app" / "Info.plist", Bytes{'p'})) {
    stop("cannot make the game folder");
  }
  std::atexit(remove_fuzz_home);
  // The settled pair's line goes to standard output, once per input.
  if (!std::freopen("/dev/null", "w", stdout)) stop("cannot silence standard output");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < HEADER) {
    (void)zuk::run::check_save_file(std::span<const uint8_t>(data, size));
    return 0;
  }
  const uint8_t flags = data[0];
  const int64_t times[2] = {int64_t(little_endian(data + 1, 8)), int64_t(little_endian(data + 9, 8))};
  const size_t first_length = std::min<size_t>(size - HEADER, little_endian(data + 17, 4));
  Bytes first(data + HEADER, data + HEADER + first_length);
  Bytes second(data + HEADER + first_length, data + size);
  if (flags & 0x10) write_checksum(first);
  if (flags & 0x20) write_checksum(second);
  (void)zuk::run::check_save_file(first);
  (void)zuk::run::check_save_file(second);

  const Home& h = fuzz_home();
  if (!zuk::platform::remove_tree(h.home) || !zuk::platform::create_folders(h.documents)) stop("cannot make the home");
  auto place = [&](const std::string& name, const Bytes& bytes, int64_t seconds) {
    const std::filesystem::path path = h.documents / name;
    if (!zuk::platform::write_whole_file(path, bytes)) stop("cannot write a save");
    const timespec both[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    (void)::utimensat(AT_FDCWD, path.c_str(), both, 0);
  };
  if (!(flags & 0x40)) place("savedata1.i3d", first, times[0]);
  if (!(flags & 0x80)) place("savedata2.i3d", second, times[1]);
  const unsigned taken[2] = {flags & 3u, (flags >> 2) & 3u};
  for (int f = 0; f < 2; ++f) {
    for (unsigned n = 1; n <= taken[f]; ++n) {
      const std::string name = "savedata" + std::to_string(f + 1) + ".i3d.old" + (n == 1 ? "" : std::to_string(n));
      if (!zuk::platform::write_whole_file(h.documents / name, {})) stop("cannot write a taken name");
    }
  }

  const auto before = contents(h.documents);
  zuk::run::FsState fs = zuk::run::new_fs_state();
  if (!zuk::run::open_bundle_and_home(fs, h.game, h.home)) stop("the home set-up failed");
  const auto after = contents(h.documents);
  if (after.size() != before.size() || sorted_bytes(after) != sorted_bytes(before)) stop("a save file was lost");
  return 0;
}
