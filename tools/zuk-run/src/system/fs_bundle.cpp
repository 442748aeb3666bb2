// The application folder as the game archive or an unpacked folder holds it.

#include <algorithm>

#include <fmt/format.h>

#include "common/text.h"
#include "platform/files.h"
#include "system/fs.h"

namespace zuk::run {

namespace {

// Finds the game's application folder, in an unpacked folder or in an archive, and answers reads,
// sizes and listings by names relative to it. open_bundle_source settles the form: a folder sets
// app_folder, and later questions go to the host file system; an archive is walked once to fill
// file_index and folder_set, which then answer existence, sizes and listings. read_bundle_entry
// goes back to the open archive for the bytes, using the entry number kept in file_index.
// read_bundle_file uses neither index and does its own search.
constexpr std::string_view PAYLOAD_PREFIX = "Payload/";
constexpr std::string_view APP_SUFFIX = ".app";
constexpr std::string_view NO_APP_FOLDER = "no *.app in the Payload folder";
constexpr std::string_view NO_APP_IN_ARCHIVE = "no Payload/*.app in the ipa";

struct FolderApp {
  std::string app_name;
  std::filesystem::path app_folder;
};

// The first entry of the search folder with the extension "app".
Result<FolderApp> find_folder_app(const std::filesystem::path& path) {
  std::filesystem::path search = path / "Payload";
  // Without a Payload folder the given folder itself is searched, so the *.app may lie directly in
  // it.
  if (!platform::is_folder(search)) search = path;
  auto names = platform::list_folder(search);
  if (!names) return with_context(search.string(), names.error());
  for (const std::string& name : *names) {
    // The host path is built from the name as listed; only app_name goes through utf8_lossy, so
    // the folder is opened by its real name.
    if (std::filesystem::path(name).extension() == APP_SUFFIX) return FolderApp{utf8_lossy(name), search / name};
  }
  return Error{std::string(NO_APP_FOLDER)};
}

Result<std::vector<uint8_t>> read_folder_file(const std::filesystem::path& folder, std::string_view name) {
  auto bytes = platform::read_whole_file(folder / std::string(name));
  if (!bytes) return with_context(name, bytes.error());
  return bytes;
}

// Everything before the last "/"-separated component of each prefix.
void add_parents(std::set<std::string>& folders, std::string_view relative) {
  // "a/b/c.png" adds "a" and "a/b"; a name without "/" adds nothing. An archive need not hold
  // entries for its folders, so they are derived from the files.
  for (size_t slash = relative.find('/'); slash != std::string_view::npos; slash = relative.find('/', slash + 1)) {
    folders.emplace(relative.substr(0, slash));
  }
}

std::string not_in_archive(std::string_view name) { return fmt::format("{}: not in the ipa", name); }

}  // namespace

Result<BundleSource> open_bundle_source(const std::filesystem::path& path) {
  BundleSource source;
  // The empty name is the application folder itself, which bundle_folder_exists then finds in an
  // archive too.
  source.folder_set.emplace();
  if (platform::is_folder(path)) {
    auto app = find_folder_app(path);
    if (!app) return std::move(app).error();
    source.app_name = std::move(app->app_name);
    source.app_folder = std::move(app->app_folder);
    return source;
  }
  auto archive = ZipArchive::open(path);
  if (!archive) return std::move(archive).error();
  bool found = false;
  const uint64_t count = archive->entry_count();
  for (uint64_t i = 0; i < count; ++i) {
    auto stored = archive->entry_name(i);
    if (!stored || stored->size() < PAYLOAD_PREFIX.size() || !stored->starts_with(PAYLOAD_PREFIX)) continue;
    // For "Payload/Game.app/data/x.png" the rest is "Game.app/data/x.png", the folder "Game.app"
    // and the relative name "data/x.png". A file lying directly in Payload has no slash left and
    // is skipped.
    std::string_view rest = std::string_view(*stored).substr(PAYLOAD_PREFIX.size());
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) continue;
    std::string_view folder = rest.substr(0, slash);
    if (!folder.ends_with(APP_SUFFIX)) continue;
    // Entries under a second application folder join the first one's index.
    if (!found) source.app_name = std::string(folder);
    found = true;
    std::string_view relative = rest.substr(slash + 1);
    while (relative.ends_with('/')) relative.remove_suffix(1);
    add_parents(source.folder_set, relative);
    if (archive->is_folder_entry(i)) {
      source.folder_set.emplace(relative);
    } else if (!relative.empty()) {
      // Of two entries with the same name the later one wins. A size the archive can't tell counts
      // as 0.
      source.file_index[std::string(relative)] = BundleFile{i, archive->entry_size(i).value_or(0)};
    }
  }
  if (!found) return Error{std::string(NO_APP_IN_ARCHIVE)};
  source.archive = std::move(*archive);
  return source;
}

Result<std::vector<uint8_t>> read_bundle_entry(const BundleSource& source, std::string_view name) {
  if (source.app_folder) return read_folder_file(*source.app_folder, name);
  auto found = source.file_index.find(std::string(name));
  // A folder's name is not in file_index, so reading one fails with the same error as an unknown
  // name.
  if (found == source.file_index.end() || !source.archive) return Error{not_in_archive(name)};
  auto entry = source.archive->open_entry(found->second.index);
  if (!entry) return std::move(entry).error();
  return entry->read_all();
}

bool bundle_folder_exists(const BundleSource& source, std::string_view name) {
  if (source.app_folder) {
    auto metadata = platform::path_metadata(*source.app_folder / std::string(name));
    return metadata && metadata->is_folder;
  }
  return source.folder_set.contains(std::string(name));
}

std::optional<uint64_t> bundle_file_size(const BundleSource& source, std::string_view name) {
  if (source.app_folder) {
    auto metadata = platform::path_metadata(*source.app_folder / std::string(name));
    // Links count as missing here, even when they lead to a file.
    if (!metadata || metadata->is_folder || metadata->is_link || !metadata->is_file) return std::nullopt;
    return metadata->size;
  }
  auto found = source.file_index.find(std::string(name));
  if (found == source.file_index.end()) return std::nullopt;
  return found->second.size;
}

std::vector<std::string> list_bundle_folder(const BundleSource& source, std::string_view name) {
  std::vector<std::string> names;
  if (source.app_folder) {
    auto listed = platform::list_folder(*source.app_folder / std::string(name));
    // A folder that can't be listed looks the same as an empty one.
    if (!listed) return names;
    for (const std::string& entry : *listed) names.push_back(utf8_lossy(entry));
    return names;
  }
  // The "/" belongs to the prefix, so that listing "data" does not take in "data2/x".
  const std::string prefix = name.empty() ? std::string() : fmt::format("{}/", name);
  // Keeps direct children: for "data", the key "data/a.png" gives "a.png", while
  // "data/levels/1.bin" still has a slash and is left out.
  auto take = [&](const std::string& key) {
    if (!key.starts_with(prefix)) return;
    std::string_view remainder = std::string_view(key).substr(prefix.size());
    if (!remainder.empty() && remainder.find('/') == std::string_view::npos) names.emplace_back(remainder);
  };
  for (const auto& [key, file] : source.file_index) take(key);
  for (const std::string& key : source.folder_set) take(key);
  std::sort(names.begin(), names.end());
  // Removes neighbours only, hence the sort before it. A name may stand in both the file index and
  // the folder set.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

Result<std::vector<uint8_t>> read_bundle_file(const std::filesystem::path& path, std::string_view name) {
  if (platform::is_folder(path)) {
    auto app = find_folder_app(path);
    if (!app) return std::move(app).error();
    return read_folder_file(app->app_folder, name);
  }
  auto archive = ZipArchive::open(path);
  if (!archive) return std::move(archive).error();
  const uint64_t count = archive->entry_count();
  for (uint64_t i = 0; i < count; ++i) {
    auto stored = archive->entry_name(i);
    if (!stored || !stored->starts_with(PAYLOAD_PREFIX)) continue;
    const size_t app = stored->find(".app/");
    // The 5 skips ".app/": in "Payload/Game.app/Info.plist" it is found at 12, and the text from
    // 17 on, "Info.plist", must equal the name exactly.
    if (app == std::string::npos || std::string_view(*stored).substr(app + 5) != name) continue;
    auto index = archive->find(*stored);
    if (!index) return std::move(index).error();
    auto entry = archive->open_entry(*index);
    if (!entry) return std::move(entry).error();
    return entry->read_all();
  }
  return Error{not_in_archive(name)};
}

uint32_t image_load_address(const MachoImage& image) {
  for (const auto& segment : image.segments) {
    // Segments that only reserve addresses, such as __PAGEZERO, have no file bytes and are passed
    // over.
    if (segment.filesize != 0) return segment.vmaddr;
  }
  return 0;
}

}  // namespace zuk::run
