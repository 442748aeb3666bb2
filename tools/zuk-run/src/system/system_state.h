#pragma once

// The system library services' part of the runtime state: the guest heap,
// the C-library family's state, the file layer and the guest threads.
//
// Run-loop timers live with UIKit and the frame options with the core: each
// has one owner there, next to the code that uses them.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ipa_zip.h"
#include "platform/files.h"
#include "platform/threads.h"
#include "system/os_heap.h"

namespace zuk::run {

// The state of the C-library, POSIX and CoreFoundation host functions.
struct OsState {
  // Notable events of the run, printed by the exit report one line each.
  // The watchdog reads them and the run-loop timers from its own thread:
  // both are changed under `notes_lock`.
  std::vector<std::string> exit_notes;
  mutable std::mutex notes_lock;
  // Zero of the runtime's monotonic clock.
  std::chrono::steady_clock::time_point start_instant;
  // The run loop stops at its next pass.
  bool quit_requested = false;
};

// A function registered with __cxa_atexit; never called.
struct AtexitEntry {
  uint32_t function = 0;
  uint32_t argument = 0;
};

// The guest path of the home folder; the application folder lies inside it.
inline constexpr std::string_view SANDBOX_PATH = "/User/Applications/00000000-0000-0000-0000-ZUK-PORT0000";

// One file of the application folder in the archive.
struct BundleFile {
  uint64_t index = 0;
  uint64_t size = 0;
};

// The game's application folder, read from the archive or an unpacked
// folder. Names are relative to the application folder, "/" between
// components, compared byte for byte.
struct BundleSource {
  // Ends with ".app".
  std::string app_name;
  // Set for an unpacked folder, which answers every question itself.
  std::optional<std::filesystem::path> app_folder;
  std::unordered_map<std::string, BundleFile> file_index;
  // Always holds the empty name, the application folder itself.
  std::set<std::string> folder_set;
  // Open for the whole run; unset for an unpacked folder.
  std::optional<ZipArchive> archive;
};

enum class GuestPathKind { BundleEntry, HostPath, SyntheticFolder, Outside };

// Where a guest path leads: a name inside the application folder, a host
// path under the home folder, one of the sandbox's parent folders, or
// nowhere.
struct GuestPath {
  GuestPathKind kind = GuestPathKind::Outside;
  // BundleEntry: relative to the application folder, empty for itself.
  std::string bundle_name;
  // HostPath.
  std::filesystem::path host_path;
};

enum class OpenFileKind { BundleBytes, Directory, HostFile, StdStream };

using SharedBytes = std::shared_ptr<const std::vector<uint8_t>>;

// One open guest descriptor.
struct OpenFile {
  OpenFileKind kind = OpenFileKind::StdStream;
  // BundleBytes.
  SharedBytes bytes;
  // HostFile.
  platform::HostFile file;
  uint64_t position = 0;
  // Every sequential write goes to the end of the host file.
  bool append = false;
  bool writable = false;
  // The stdio layer's flags.
  bool at_eof = false;
  bool has_error = false;
};

// The phone's default limit of open files in a process: descriptors are the
// numbers below it. It also keeps every number inside the 16 bits that a
// guest FILE record holds.
inline constexpr uint32_t OPEN_FILE_LIMIT = 256;

// The open guest descriptors by number, below OPEN_FILE_LIMIT, with a record
// of the numbers in use so that the lowest free one is found without a walk
// over the table (system/fs_open.cpp).
class DescriptorTable {
 public:
  using Map = std::map<uint32_t, OpenFile>;

  Map::iterator find(uint32_t fd) { return files_.find(fd); }
  Map::const_iterator find(uint32_t fd) const { return files_.find(fd); }
  Map::iterator begin() { return files_.begin(); }
  Map::iterator end() { return files_.end(); }
  Map::const_iterator begin() const { return files_.begin(); }
  Map::const_iterator end() const { return files_.end(); }
  OpenFile& at(uint32_t fd) { return files_.at(fd); }
  const OpenFile& at(uint32_t fd) const { return files_.at(fd); }
  bool contains(uint32_t fd) const { return files_.contains(fd); }
  size_t size() const { return files_.size(); }

  // False, changing nothing, for a number in use or not below the limit.
  bool emplace(uint32_t fd, OpenFile file);
  // Closes the descriptor's file; the number of descriptors removed.
  size_t erase(uint32_t fd);
  // The lowest free number of `first` or more; none when every one up to
  // the limit is in use.
  std::optional<uint32_t> lowest_free(uint32_t first) const;

 private:
  static constexpr uint32_t WORD_BITS = 64;
  Map files_;
  // Bit fd % 64 of word fd / 64 is set while fd is open.
  std::array<uint64_t, OPEN_FILE_LIMIT / WORD_BITS> in_use_{};
};

struct MissingPath {
  std::string path;
  int32_t error_number = 0;
};

// An open folder stream of the guest, keyed by its DIR block.
struct DirStream {
  std::vector<std::string> names;
  size_t next = 0;
  // The normalised guest path that was listed.
  std::string folder;
};

// The file layer. The guest current folder is process-wide and lives with
// the path functions (system/fs.h).
struct FsState {
  // SANDBOX_PATH, "/" and the bundle's app_name; empty until the home set-up.
  std::string bundle_path;
  // Empty until the home set-up has finished.
  std::filesystem::path home;
  // Each path once, at most 200.
  std::vector<MissingPath> missing_paths;
  // What the game wrote to its standard streams, at most 2000 texts.
  std::vector<std::string> game_output;
  std::optional<BundleSource> bundle;
  DescriptorTable open_files;
  // Application-folder files already read, by relative name.
  std::unordered_map<std::string, SharedBytes> bundle_cache;
  std::unordered_map<uint32_t, DirStream> dir_streams;
  // The last error number a file call set (the guest's errno).
  int32_t errno_value = 0;
  // Guest addresses of lazily made blocks; 0 until first needed.
  uint32_t errno_cell = 0;
  uint32_t strerror_buffer = 0;
  uint32_t home_env_string = 0;
  uint32_t files_opened = 0;
};

// A guest thread's routine and argument, kept until it first runs.
struct ThreadStart {
  uint32_t routine = 0;
  uint32_t argument = 0;
};

// One guest thread; its number is its index + 1, the main thread's 1.
struct GuestThread {
  // Thread-specific values, indexed by key.
  std::vector<uint32_t> specific_values;
  // The blocking call the thread is inside; empty when none.
  std::string last_call;
  // None for the main thread until the first thread is made.
  std::unique_ptr<platform::HostFiber> fiber;
  std::optional<ThreadStart> start;
  uint32_t exit_value = 0;
  // The initial guest sp.
  uint32_t stack_top = 0;
  bool finished = false;
  // Made detached or detached later: nobody joins it, so it gives its slot
  // back when it finishes.
  bool detached = false;
  // Finished and joined, or finished detached: a new thread may take the
  // index, its number and its stack.
  bool slot_free = false;
};

// Every mutex is recursive.
struct GuestMutex {
  // A thread index; none when unlocked.
  std::optional<uint32_t> owner;
  uint32_t depth = 0;
};

// What the waits of guest threads read and how they pause the host; empty
// functions are the runtime's monotonic clock and a real sleep. Tests move
// time and count sleeps instead of waiting.
struct ThreadClock {
  // Seconds since OsState.start_instant.
  std::function<double()> now;
  std::function<void(double seconds)> sleep;
};

struct ThreadState {
  // Index 0 is the main thread.
  std::vector<GuestThread> threads;
  // Keyed by guest address.
  std::map<uint32_t, GuestMutex> mutexes;
  // Signal counts, keyed by guest address.
  std::map<uint32_t, uint64_t> conditions;
  std::map<uint32_t, int64_t> semaphores;
  // The index of the thread whose fiber runs now.
  uint32_t current = 0;
  uint32_t next_semaphore_id = 0x5E00;
  // Guest addresses of attribute records set to make detached threads.
  std::set<uint32_t> detached_attributes;
  uint32_t next_key = 0;
  // Switches made by waiting threads since a wait last ended or the host
  // last slept.
  uint32_t switch_count = 0;
  ThreadClock clock;
};

struct SystemState {
  GuestHeap heap;
  OsState os;
  FsState fs;
  ThreadState threads;
  std::vector<AtexitEntry> atexit_list;
  // Head of the chain of unwinding function contexts; 0 when empty.
  uint32_t sjlj_head = 0;
};

}  // namespace zuk::run
