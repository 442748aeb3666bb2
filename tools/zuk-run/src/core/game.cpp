/*
 * Connects the runtime to the compiled game library and keeps what the whole process shares: the
 * bound library, the set of traced functions and the runtime state. Loading resolves and checks
 * the library's exports, then publishes the result in a cell that is set once; the state is built
 * and published separately. Both must be published before game_library and runtime_state are
 * called, which otherwise end in a fatal error. Traced and hooked addresses meet in
 * flag_trap_entries, which marks them in a coverage map such as the library's.
 */
#include "core/game.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>

#include <fmt/format.h>

#include "audio/audio.h"
#include "common/fatal.h"
#include "common/hex_parse.h"
#include "common/text_ops.h"
#include "core/game_callbacks.h"
#include "core/game_dispatch.h"
#include "core/once_cell.h"
#include "core/options.h"
#include "core/runtime_state.h"
#include "gfx/gfx.h"
#include "objc/objc.h"
#include "screens/game_screens.h"
#include "system/os.h"
#include "textures/textures.h"
#include "uikit/uikit.h"

namespace zuk::run {

namespace {

using RcCpuSize = uint32_t (*)();
using RcDllInit = uint32_t (*)(const DllInitRecord* record);
using RcCovPtr = uint8_t* (*)();

constexpr uint32_t GUEST_CSTRING_LIMIT = 4096;

OnceCell<GameLibrary> library_cell;

std::string not_set_up(const std::filesystem::path& path, std::string_view what) {
  return fmt::format("{}: {} (the game isn't set up yet: run zuk-prepare)", path.string(), what);
}

// The loader's detail only tells whether it reported anything; it is not shown.
std::string step_failed(std::string_view step, const Error& detail) {
  if (detail.message.empty()) return fmt::format("{} failed, but system did not report the error", step);
  return fmt::format("{} failed", step);
}

// The cast checks nothing: Fn has to match the signature the library gives the export, or the call
// through it is undefined.
template <typename Fn>
Result<Fn> resolve_game_export(const platform::SharedLibrary& library, const std::filesystem::path& path,
                               const std::string& name) {
  auto address = library.symbol(name);
  if (!address) return Error{not_set_up(path, step_failed("GetProcAddress", address.error()))};
  return reinterpret_cast<Fn>(*address);
}

// Each hook module's addresses in the order on_trap runs the modules.
std::vector<uint32_t> collect_hooked_functions() {
  std::vector<uint32_t> list;
  auto append = [&list](std::span<const uint32_t> addresses) { list.insert(list.end(), addresses.begin(), addresses.end()); };
  append(fixed_hook_addresses());
  append(ui_sound_hook_addresses());
  append(action_poll_addresses());
  append(screen_hook_addresses());
  return list;
}

// Lookups share the lock and can run side by side; only a change of the set excludes them.
std::shared_mutex traced_lock;
std::set<uint32_t> traced_set;

// Null until start-up publishes a state. The pointer is atomic so that readers need no lock.
std::atomic<RuntimeState*> published_state{nullptr};

}  // namespace

// The order matters: the size check comes before the library is given callbacks, and the remaining
// exports are looked up only once rc_dll_init has accepted the record. Failures come back as an
// error that names the path, and nothing is published here.
Result<GameLibrary> bind_game_library(const std::filesystem::path& path) {
  auto library = platform::SharedLibrary::open(path);
  if (!library) return Error{not_set_up(path, step_failed("LoadLibraryExW", library.error()))};
  const std::string other_version =
      fmt::format("{}: made for another version of zuk-run (set up the game again)", path.string());

  // Checked before the other exports are looked up, so a library of another
  // version says so even when it also lacks one.
  auto cpu_size = resolve_game_export<RcCpuSize>(*library, path, "rc_cpu_size");
  if (!cpu_size) return cpu_size.error();
  // Both sides work on the same CPU record in memory, so a different size means that they disagree
  // on its layout.
  if ((*cpu_size)() != CPU_SIZE) return Error{other_version};

  auto dll_init = resolve_game_export<RcDllInit>(*library, path, "rc_dll_init");
  if (!dll_init) return dll_init.error();
  DllInitImports record{};
  // The size is that of the whole 40-byte DllInitImports, though the pointer passed is to its
  // leading 32-byte part. This puts import_row, at offset 32, inside the announced length.
  record.callbacks.size = sizeof(DllInitImports);
  record.callbacks.on_lookup_miss = on_lookup_miss;
  record.callbacks.on_call_address = on_call_address;
  record.callbacks.on_trap = on_trap;
  record.import_row = import_row;
  if ((*dll_init)(&record.callbacks) != 1) return Error{other_version};

  auto cov_ptr = resolve_game_export<RcCovPtr>(*library, path, "rc_cov_ptr");
  if (!cov_ptr) return cov_ptr.error();
  auto lookup = resolve_game_export<RcLookup>(*library, path, "rc_lookup");
  if (!lookup) return lookup.error();
  auto trap = resolve_game_export<RcTrap>(*library, path, "rc_trap");
  if (!trap) return trap.error();

  uint8_t* coverage = (*cov_ptr)();
  // The runtime writes trap flags into the map at once: a library without
  // one cannot run.
  if (!coverage) return Error{not_set_up(path, "rc_cov_ptr gave no coverage map")};
  // The handle moves in beside the pointers taken from it, as they are of use only while the
  // library stays loaded.
  return GameLibrary{*lookup, *trap, coverage, std::move(*library)};
}

Status load_game_library(const std::filesystem::path& build) {
  std::filesystem::path path = build / GAME_LIBRARY_NAME;
  auto library = bind_game_library(path);
  if (!library) return library.error();
  publish_game_library(std::move(*library));
  fmt::print("game code: {}\n", path.string());
  return Status::success();
}

void publish_game_library(GameLibrary library) { library_cell.set(std::move(library)); }

const GameLibrary& game_library() {
  const GameLibrary* library = library_cell.get();
  if (!library) fatal("game code not loaded");
  return *library;
}

std::span<const uint32_t> hooked_functions() {
  // Built at the first call, with the language guarding against two threads doing so at once. The
  // list does not change afterwards, so the returned span stays valid.
  static const std::vector<uint32_t> list = collect_hooked_functions();
  return list;
}

// Skips pieces that are not hex and keeps the rest, unlike the console's trace list, which stops
// there: "1000, zz, 2000" gives 0x1000 and 0x2000. Duplicates collapse in the set.
std::set<uint32_t> parse_traced_functions(std::string_view text) {
  std::set<uint32_t> traced;
  for (std::string_view piece : split(text, ',')) {
    if (auto address = parse_hex_u32(trim(piece))) traced.insert(*address);
  }
  return traced;
}

void flag_trap_entries(uint8_t* coverage, const std::set<uint32_t>& traced) {
  auto flag = [&](uint32_t address) {
    // One byte stands for 2 guest bytes, so 0x1000 is flagged at index 0x800. The bit is OR-ed in
    // to keep a COVERAGE_RAN already there. Addresses from the limit up have no byte and are
    // skipped.
    if (address < COVERAGE_LIMIT) coverage[address / 2] |= COVERAGE_TRAP;
  };
  for (uint32_t address : traced) flag(address);
  // Hooked functions are flagged even when nothing is traced.
  for (uint32_t address : hooked_functions()) flag(address);
}

// Changes only the set; the coverage map is not touched here.
void replace_traced_functions(std::set<uint32_t> traced) {
  std::unique_lock lock(traced_lock);
  traced_set = std::move(traced);
}

void add_traced_functions(std::span<const uint32_t> addresses) {
  std::unique_lock lock(traced_lock);
  traced_set.insert(addresses.begin(), addresses.end());
}

bool is_traced_function(uint32_t address) {
  std::shared_lock lock(traced_lock);
  return traced_set.contains(address);
}

CoreState new_core_state(const GuestMemory& memory, const RunOptions& options) {
  CoreState core;
  core.memory = memory;
  core.strict = options.strict;
  core.frame_limit = options.frame_limit;
  core.screenshot = options.screenshot;
  core.shot_frames = options.shot_frames;
  return core;
}

// Takes the options by value so that the touches can be moved out. The initialisers run in the
// order written: the core part reads the options while they are whole, and the later read of mute
// is unaffected, since only the touches were moved.
std::unique_ptr<RuntimeState> new_runtime_state(const GuestMemory& memory, RunOptions options) {
  // Made in place: some parts hold locks and cannot move.
  return std::unique_ptr<RuntimeState>(new RuntimeState{
      .core = new_core_state(memory, options),
      .system = new_system_state(),
      .objc = new_objc_state(),
      .uikit = new_uikit_state(std::move(options.touches)),
      .gfx = new_gfx_state(),
      .audio = new_audio_state(options.mute),
  });
}

void publish_runtime_state(std::unique_ptr<RuntimeState> state) {
  // Ownership is given up here: neither this state nor one it replaces is deleted, so references
  // handed out by runtime_state stay valid. The release store pairs with the acquire loads, so a
  // thread that sees the pointer also sees the finished state.
  published_state.store(state.release(), std::memory_order_release);
  // Rows that call straight hold the earlier state's records.
  reset_import_rows();
}

// Gives null before start-up has published a state, for callers that can handle that;
// runtime_state treats it as fatal.
RuntimeState* published_runtime_state() noexcept { return published_state.load(std::memory_order_acquire); }

std::string read_guest_cstring(const RuntimeState& state, uint32_t address) {
  return state.core.memory.cstring(address, GUEST_CSTRING_LIMIT);
}

std::string read_guest_text(const RuntimeState& state, uint32_t address) {
  return state.core.memory.long_cstring(address, GUEST_TEXT_LIMIT);
}

RuntimeState& runtime_state() {
  RuntimeState* state = published_state.load(std::memory_order_acquire);
  if (!state) fatal("runtime state used before start-up published it");
  return *state;
}

}  // namespace zuk::run
