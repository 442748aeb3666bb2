/*
 * Resolves guest paths and serves the guest's file reads, writes, stats, removals and listings
 * from the app bundle or a host folder. The path operations first go through map_guest_path, which
 * normalizes the text and sorts it into one of four kinds; bundle entries can be read but not
 * changed, and only host paths reach the platform calls. Relative paths depend on one process-wide
 * current folder with its own mutex, while the rest works on the FsState the caller passes. That
 * state's bundle_path and home decide the sorting, so they must be set before paths below them
 * resolve.
 */
#include "system/fs.h"

#include <mutex>

#include "common/text.h"
#include "core/runtime_state.h"
#include "platform/files.h"

namespace zuk::run {

namespace {

// Inclusive: an entry of 16,777,215 bytes is still kept, and a larger one is read from the bundle
// again on each request.
constexpr uint64_t BUNDLE_CACHE_LIMIT = 0xFFFFFF;
// Descriptor 0 stays read-only; 1 and 2 can be written.
constexpr uint32_t FIRST_STD_STREAM_WRITABLE = 1;

// No folder set means SANDBOX_PATH.
struct CurrentFolder {
  std::mutex lock;
  std::optional<std::string> folder;
};

CurrentFolder& current_folder() {
  static CurrentFolder cell;
  return cell;
}

// Exact matches on a normalized path, so "/User/Applications/x" is not one of them.
bool is_sandbox_parent(std::string_view path) { return path == "/" || path == "/User" || path == "/User/Applications"; }

// A host path counts as a folder only when it is no symbolic link.
bool is_host_folder(const platform::PathMetadata& metadata) { return metadata.is_folder && !metadata.is_link; }

// Times before the epoch become 0, since the unsigned cast would turn them into huge values;
// 1,999,999,999 ns gives 1.
uint64_t whole_seconds(int64_t nanos) { return nanos < 0 ? 0 : uint64_t(nanos / 1000000000); }

// b must lie in 1 to 63: at 0 the right shift would be by 64, which is undefined.
uint64_t rotate(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void sip_round(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
  v0 += v1;
  v1 = rotate(v1, 13);
  v1 ^= v0;
  v0 = rotate(v0, 32);
  v2 += v3;
  v3 = rotate(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = rotate(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = rotate(v1, 17);
  v1 ^= v2;
  v2 = rotate(v2, 32);
}

// SipHash-1-3 with both keys 0.
uint64_t siphash13(std::string_view bytes) {
  uint64_t v0 = 0x736f6d6570736575ULL;
  uint64_t v1 = 0x646f72616e646f6dULL;
  uint64_t v2 = 0x6c7967656e657261ULL;
  uint64_t v3 = 0x7465646279746573ULL;
  const size_t whole = bytes.size() / 8 * 8;
  for (size_t i = 0; i < whole; i += 8) {
    uint64_t m = 0;
    // Builds the word from its highest byte down, so bytes[i] lands in the low bits whatever the
    // host's byte order.
    for (int k = 7; k >= 0; --k) m = m << 8 | uint8_t(bytes[i + size_t(k)]);
    v3 ^= m;
    sip_round(v0, v1, v2, v3);
    v0 ^= m;
  }
  // The last word holds the length modulo 256 in its top byte and the 0 to 7 leftover bytes below
  // it. For 10 bytes, whole is 8, the top byte is 10 and bytes 8 and 9 fill the two lowest.
  uint64_t last = uint64_t(bytes.size() & 0xFF) << 56;
  for (size_t k = 0; k < bytes.size() - whole; ++k) last |= uint64_t(uint8_t(bytes[whole + k])) << (8 * k);
  v3 ^= last;
  sip_round(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xFF;
  for (int i = 0; i < 3; ++i) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace

FsState new_fs_state() {
  FsState fs;
  for (uint32_t fd = 0; fd < 3; ++fd) {
    OpenFile stream;
    stream.kind = OpenFileKind::StdStream;
    stream.append = true;
    stream.writable = fd >= FIRST_STD_STREAM_WRITABLE;
    fs.open_files.emplace(fd, std::move(stream));
  }
  return fs;
}

// Returns a copy, because another thread may replace the folder once the lock is released.
std::string current_guest_dir() {
  CurrentFolder& cell = current_folder();
  std::lock_guard guard(cell.lock);
  return cell.folder.value_or(std::string(SANDBOX_PATH));
}

void set_current_guest_dir(std::optional<std::string> folder) {
  CurrentFolder& cell = current_folder();
  std::lock_guard guard(cell.lock);
  cell.folder = std::move(folder);
}

// Works on the text alone and never asks the host: "/a/./b/../c/" becomes "/a/c", and ".." at the
// root is dropped. The result starts with a slash and ends with one only when it is "/".
std::string normalize_guest_path(std::string_view path) {
  std::string absolute;
  if (!path.empty() && path.front() == '/') {
    absolute = path;
  } else {
    absolute = current_guest_dir();
    absolute += '/';
    absolute += path;
  }
  // The parts are views into absolute, which must stay unchanged until the result is joined.
  std::vector<std::string_view> parts;
  std::string_view rest = absolute;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string result;
  for (std::string_view part : parts) {
    result += '/';
    result += part;
  }
  return result.empty() ? "/" : result;
}

GuestPath map_guest_path(const FsState& state, std::string_view path) {
  // The prefix tests below compare plain text, so ".." has to be resolved before them; otherwise a
  // path that climbs out of the sandbox would still match its prefix.
  const std::string normal = normalize_guest_path(path);
  const std::string_view p = normal;
  GuestPath mapped;
  const std::string_view bundle = state.bundle_path;
  // The bundle is tested first, so a bundle path lying below SANDBOX_PATH wins over the host
  // mapping. An empty bundle path matches nothing.
  if (!bundle.empty()) {
    if (p == bundle) {
      mapped.kind = GuestPathKind::BundleEntry;
      return mapped;
    }
    // The slash test keeps sibling names apart: with bundle "/b/App", "/b/App/x" gives the entry
    // "x" while "/b/Apple" does not match.
    if (p.size() > bundle.size() && p.starts_with(bundle) && p[bundle.size()] == '/') {
      mapped.kind = GuestPathKind::BundleEntry;
      mapped.bundle_name = std::string(p.substr(bundle.size() + 1));
      return mapped;
    }
  }
  if (is_sandbox_parent(p)) {
    mapped.kind = GuestPathKind::SyntheticFolder;
    return mapped;
  }
  // Before the home set-up, or after it failed, no sandbox path reaches the
  // host: joined to an empty home it would name a path below the working
  // folder.
  if (state.home.empty()) return mapped;
  if (p == SANDBOX_PATH) {
    mapped.kind = GuestPathKind::HostPath;
    mapped.host_path = state.home;
    return mapped;
  }
  if (p.size() > SANDBOX_PATH.size() + 1 && p.starts_with(SANDBOX_PATH) && p[SANDBOX_PATH.size()] == '/') {
    mapped.kind = GuestPathKind::HostPath;
    // The slash is cut off as well, because joining a path that starts with one would replace home
    // instead of extending it.
    mapped.host_path = state.home / std::string(p.substr(SANDBOX_PATH.size() + 1));
  }
  return mapped;
}

// A failed read is not remembered, so the next request tries the bundle again.
std::optional<SharedBytes> read_bundle_file_cached(FsState& state, std::string_view name) {
  const std::string key(name);
  if (auto hit = state.bundle_cache.find(key); hit != state.bundle_cache.end()) return hit->second;
  if (!state.bundle) return std::nullopt;
  // The reader's text is not needed: callers answer EIO or not-found.
  auto bytes = read_bundle_entry(*state.bundle, name);
  if (!bytes) return std::nullopt;
  auto shared = std::make_shared<const std::vector<uint8_t>>(std::move(*bytes));
  if (shared->size() <= BUNDLE_CACHE_LIMIT) state.bundle_cache.emplace(key, shared);
  return shared;
}

std::optional<std::vector<uint8_t>> read_guest_file(FsState& state, std::string_view path) {
  GuestPath mapped = map_guest_path(state, path);
  if (mapped.kind == GuestPathKind::BundleEntry) {
    auto shared = read_bundle_file_cached(state, mapped.bundle_name);
    if (!shared) return std::nullopt;
    // Copies the bytes, since the cached vector is const and may be shared.
    return **shared;
  }
  if (mapped.kind != GuestPathKind::HostPath) return std::nullopt;
  auto bytes = platform::read_whole_file(mapped.host_path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

bool write_guest_file(const FsState& state, std::string_view path, std::span<const uint8_t> bytes) {
  GuestPath mapped = map_guest_path(state, path);
  if (mapped.kind != GuestPathKind::HostPath) return false;
  // A save cut short by a full disk would be worse than the old one.
  return platform::replace_file(mapped.host_path, bytes).ok();
}

std::optional<GuestStat> stat_guest_path(const FsState& state, std::string_view path) {
  GuestPath mapped = map_guest_path(state, path);
  switch (mapped.kind) {
    case GuestPathKind::BundleEntry:
      if (!state.bundle) return std::nullopt;
      // A file is looked up before a folder; bundle entries carry modification time 0.
      if (auto size = bundle_file_size(*state.bundle, mapped.bundle_name)) return GuestStat{*size, false, 0};
      if (bundle_folder_exists(*state.bundle, mapped.bundle_name)) return GuestStat{0, true, 0};
      return std::nullopt;
    case GuestPathKind::HostPath: {
      auto metadata = platform::path_metadata(mapped.host_path);
      if (!metadata) return std::nullopt;
      const bool folder = is_host_folder(*metadata);
      // A symbolic link is reported as a non-folder, even when it points to one.
      return GuestStat{folder ? 0 : metadata->size, folder, whole_seconds(metadata->modified_nanos)};
    }
    case GuestPathKind::SyntheticFolder:
      return GuestStat{0, true, 0};
    case GuestPathKind::Outside:
      break;
  }
  return std::nullopt;
}

// Refuses the home folder itself and anything outside the host mapping; a missing path also gives
// false.
bool remove_guest_path(const FsState& state, std::string_view path) {
  GuestPath mapped = map_guest_path(state, path);
  if (mapped.kind != GuestPathKind::HostPath) return false;
  // Component by component, so "home/" and "home/." count as the home too.
  if (mapped.host_path.lexically_normal().compare(state.home.lexically_normal()) == 0) return false;
  auto metadata = platform::path_metadata(mapped.host_path);
  if (!metadata) return false;
  // A link to a folder goes to remove_file, so the tree behind it is not walked.
  if (is_host_folder(*metadata)) {
    return platform::remove_tree(mapped.host_path).ok();
  }
  return platform::remove_file(mapped.host_path).ok();
}

// For bundle and synthetic paths nothing is created: true means that the folder already exists.
bool create_guest_dir(const FsState& state, std::string_view path) {
  GuestPath mapped = map_guest_path(state, path);
  switch (mapped.kind) {
    case GuestPathKind::BundleEntry:
      return state.bundle && bundle_folder_exists(*state.bundle, mapped.bundle_name);
    case GuestPathKind::HostPath:
      return platform::create_folders(mapped.host_path).ok();
    case GuestPathKind::SyntheticFolder:
      return true;
    case GuestPathKind::Outside:
      break;
  }
  return false;
}

std::optional<std::vector<std::string>> list_guest_dir(const FsState& state, std::string_view path) {
  GuestPath mapped = map_guest_path(state, path);
  if (mapped.kind == GuestPathKind::BundleEntry) {
    if (!state.bundle || !bundle_folder_exists(*state.bundle, mapped.bundle_name)) return std::nullopt;
    return list_bundle_folder(*state.bundle, mapped.bundle_name);
  }
  if (mapped.kind != GuestPathKind::HostPath) return std::nullopt;
  auto names = platform::list_folder(mapped.host_path);
  if (!names) return std::nullopt;
  std::vector<std::string> result;
  for (const std::string& name : *names) result.push_back(utf8_lossy(name));
  return result;
}

// Depends only on the normalized path, so "/a/../b" and "/b" share a number and the file need not
// exist. The final | 1 keeps the result from being 0. Changing the appended byte or the hash would
// change the numbers the guest sees.
uint64_t guest_path_inode(std::string_view path) {
  std::string bytes = normalize_guest_path(path);
  bytes += char(0xFF);
  return siphash13(bytes) | 1;
}

const std::string& bundle_guest_path(const RuntimeState& state) { return state.system.fs.bundle_path; }

}  // namespace zuk::run
