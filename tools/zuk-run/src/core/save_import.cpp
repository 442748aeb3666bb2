/*
 * Brings a save into the home in a fixed order: find the sandbox, refuse it if it is the home's
 * own, move the home's filled folders aside, then copy. import_save drives this and returns at the
 * first error, so a refused source leaves the home untouched, while a failed copy leaves the old
 * files under their new name. copy_folder_tree does the copying for Documents and Preferences
 * alike and hands back the names for the printed line.
 */
#include "core/save_import.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/text.h"
#include "platform/files.h"

namespace zuk::run {

namespace {

// Whether `inner` is `outer` or lies below it; both canonical.
bool within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  // The walk goes by path components, not characters, so /a/home2 is not within /a/home, while
  // /a/home/x and /a/home itself are. Reaching the end of `outer` means that all its components
  // matched.
  return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
}

// Refuses a source whose files the import itself would move aside or
// overwrite: the home's own save, or any folder inside the home.
bool is_own_save(const std::filesystem::path& sandbox, const std::filesystem::path& home) {
  // Documents is compared on its own because two different roots can resolve to one Documents
  // folder. Where either path does not resolve, that comparison counts as no match.
  auto source_docs = platform::canonical_path(sandbox / "Documents");
  auto home_docs = platform::canonical_path(home / "Documents");
  if (source_docs && home_docs && *source_docs == *home_docs) return true;
  auto source_root = platform::canonical_path(sandbox);
  auto home_root = platform::canonical_path(home);
  return source_root && home_root && within(*source_root, *home_root);
}

uint64_t seconds_since_1970() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 gives 0, since casting a negative count would wrap to a huge number.
  return seconds > 0 ? uint64_t(seconds) : 0;
}

// Moves a folder that holds anything to "<name>.before-import-<t>" beside it.
Status keep_aside(const std::filesystem::path& folder, uint64_t t) {
  auto entries = platform::list_folder(folder);
  // A folder that is empty or cannot be listed stays where it is, and the caller goes on.
  if (!entries || entries->empty()) return Status::success();
  // A path that ends in a separator has no filename, so "old" takes its place. With t = 100,
  // Documents becomes Documents.before-import-100 in the same parent.
  std::string name = folder.filename().empty() ? "old" : folder.filename().string();
  std::filesystem::path aside = folder.parent_path() / fmt::format("{}.before-import-{}", name, t);
  if (auto moved = platform::rename_file(folder, aside); !moved) {
    return Error{fmt::format("{} -> {}: {}", folder.string(), aside.string(), moved.error().message)};
  }
  fmt::print("import: kept the port's previous files in {}\n", aside.string());
  return Status::success();
}

Status copy_and_report(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto names = copy_folder_tree(from, to);
  if (!names) return names.error();
  fmt::print("import: {} -> {}: {}\n", from.string(), to.string(), fmt::join(*names, ", "));
  return Status::success();
}

}  // namespace

// The first failure ends the loop and leaves the files copied so far in `to`.
Result<std::vector<std::string>> copy_folder_tree(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (auto made = platform::create_folders(to); !made) return with_context(to.string(), made.error());
  auto entries = platform::list_folder(from);
  if (!entries) return with_context(from.string(), entries.error());
  std::vector<std::string> names;
  for (const std::string& entry : *entries) {
    std::filesystem::path file = from / entry;
    if (!platform::is_file(file)) continue;
    if (auto copied = platform::copy_file(file, to / entry); !copied) return with_context(file.string(), copied.error());
    // The copy uses the raw entry name; only the reported name is turned into valid text.
    names.push_back(utf8_lossy(entry));
  }
  std::sort(names.begin(), names.end());
  return names;
}

Status import_save(const std::filesystem::path& given, const std::filesystem::path& home) {
  // "save/Documents/" names the same folder as "save/Documents".
  std::filesystem::path source = given;
  // Without this, parent_path() of "save/Documents/" would be "save/Documents" and not "save", and
  // the sandbox would lie one level too deep.
  if (!source.has_filename() && source.has_parent_path()) source = source.parent_path();
  std::filesystem::path sandbox;
  if (platform::is_file(source / "Documents" / SAVE_FILE_NAME)) {
    sandbox = source;
  } else if (platform::is_file(source / SAVE_FILE_NAME) && source.has_parent_path()) {
    // The source is the Documents folder itself.
    sandbox = source.parent_path();
  } else {
    return Error{fmt::format("{}: no {} there or in its Documents folder (expected touchHLE_sandbox/{})",
                             given.string(), SAVE_FILE_NAME, GAME_BUNDLE_IDENTIFIER)};
  }
  if (is_own_save(sandbox, home)) return Error{"the source is the port's own save folder"};

  // Taken once, so that both kept folders carry the same suffix and can be matched later.
  const uint64_t t = seconds_since_1970();
  const bool has_preferences = platform::is_folder(sandbox / "Library" / "Preferences");
  if (auto kept = keep_aside(home / "Documents", t); !kept) return kept;
  // A source without Preferences leaves the home's own in place. Both moves come before the first
  // copy, so a failed move ends the import with nothing copied.
  if (has_preferences) {
    if (auto kept = keep_aside(home / "Library" / "Preferences", t); !kept) return kept;
  }
  if (auto copied = copy_and_report(sandbox / "Documents", home / "Documents"); !copied) return copied;
  if (has_preferences) {
    if (auto copied = copy_and_report(sandbox / "Library" / "Preferences", home / "Library" / "Preferences"); !copied) {
      return copied;
    }
  }
  return Status::success();
}

}  // namespace zuk::run
