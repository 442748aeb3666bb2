#include "core/game.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>

#include <fmt/format.h>

#include "common/fatal.h"
#include "common/hex_parse.h"
#include "common/text_ops.h"
#include "core/once_cell.h"

namespace zuk::run {

namespace {

using RcCpuSize = uint32_t (*)();
using RcDllInit = uint32_t (*)(const DllInitRecord* record);
using RcCovPtr = uint8_t* (*)();

OnceCell<GameLibrary> library_cell;

std::string not_set_up(const std::filesystem::path& path, std::string_view what) {
  return fmt::format("{}: {} (the game isn't set up yet: run zuk-prepare)", path.string(), what);
}

// The loader's detail only tells whether it reported anything; it is not shown.
std::string step_failed(std::string_view step, const Error& detail) {
  if (detail.message.empty()) return fmt::format("{} failed, but system did not report the error", step);
  return fmt::format("{} failed", step);
}

template <typename Fn>
Result<Fn> resolve_game_export(const platform::SharedLibrary& library, const std::filesystem::path& path,
                               const std::string& name) {
  auto address = library.symbol(name);
  if (!address) return Error{not_set_up(path, step_failed("GetProcAddress", address.error()))};
  return reinterpret_cast<Fn>(*address);
}

// Entry addresses of the supported game that hooks act at.
constexpr auto HOOKED_FUNCTIONS = std::to_array<uint32_t>({
    // fixed game hooks
    0x2912C, 0x290EC, 0x291AC,
    // watched functions without a layout
    0xE4B00, 0xA9728, 0xA974C, 0xCB910, 0x86D14,
    // watched functions with a screen layout
    0xDF6D4, 0xD3A38, 0x7B0B4, 0xF55BE, 0xAEE70, 0xBCED0, 0xF72EC, 0x9A76C, 0xA8838, 0xA08C8, 0xA8A50, 0x9DB26,
    0xAECE4, 0x99288, 0xA85A8,
    // the per-frame function
    0xA5428, 0xA5428,
    // actions, quick-time event
    0xC4DF8, 0xC4F68, 0xA7934,
    // phone pages, then the phone log
    0xD8C28, 0xCECC4, 0xD4C24, 0xCEE08, 0xD7888, 0xD8384, 0xDAD20, 0xCE9B8, 0xD9CDC, 0xD3B38,
    // take, dead, results
    0xCB258, 0xDED7C, 0xC5CC4, 0xB04A4, 0xB0B50,
    // menu screens
    0xD81CC, 0xD4558, 0xCE8B0, 0xD486C, 0xBCFB8, 0xCAF34, 0xD4A38, 0xD5F78, 0xA8710, 0xD1418, 0xD1390,
    // sliders
    0x10AAEC,
    // merchant screens, then their two close functions
    0xD1644, 0xCEB10, 0xD17EC, 0xD60E4, 0xDA00C, 0xDA72A, 0xDA79C, 0xC60F0, 0xC6190,
    // keypad
    0xD253C, 0xD22AC, 0xD2264,
    // memo, chapter end, message
    0xB071C, 0xBD100, 0xA95DC,
});

std::shared_mutex traced_lock;
std::set<uint32_t> traced_set;

std::atomic<RuntimeState*> published_state{nullptr};

}  // namespace

Result<GameLibrary> bind_game_library(const std::filesystem::path& path) {
  auto library = platform::SharedLibrary::open(path);
  if (!library) return Error{not_set_up(path, step_failed("LoadLibraryExW", library.error()))};
  const std::string other_version =
      fmt::format("{}: made for another version of zuk-run (set up the game again)", path.string());

  // Checked before the other exports are looked up, so a library of another
  // version says so even when it also lacks one.
  auto cpu_size = resolve_game_export<RcCpuSize>(*library, path, "rc_cpu_size");
  if (!cpu_size) return cpu_size.error();
  if ((*cpu_size)() != CPU_SIZE) return Error{other_version};

  auto dll_init = resolve_game_export<RcDllInit>(*library, path, "rc_dll_init");
  if (!dll_init) return dll_init.error();
  DllInitRecord record{};
  record.size = sizeof(DllInitRecord);
  record.on_lookup_miss = on_lookup_miss;
  record.on_call_address = on_call_address;
  record.on_trap = on_trap;
  if ((*dll_init)(&record) != 1) return Error{other_version};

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

std::span<const uint32_t> hooked_functions() { return HOOKED_FUNCTIONS; }

std::set<uint32_t> parse_traced_functions(std::string_view text) {
  std::set<uint32_t> traced;
  for (std::string_view piece : split(text, ',')) {
    if (auto address = parse_hex_u32(trim(piece))) traced.insert(*address);
  }
  return traced;
}

void flag_trap_entries(uint8_t* coverage, const std::set<uint32_t>& traced) {
  auto flag = [&](uint32_t address) {
    if (address < COVERAGE_LIMIT) coverage[address / 2] |= COVERAGE_TRAP;
  };
  for (uint32_t address : traced) flag(address);
  for (uint32_t address : HOOKED_FUNCTIONS) flag(address);
}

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

std::unique_ptr<RuntimeState> new_runtime_state(const GuestMemory& memory, RunOptions options) {
  auto state = std::make_unique<RuntimeState>();
  state->core.memory = memory;
  state->core.strict = options.strict;
  state->core.frame_limit = options.frame_limit;
  state->core.screenshot = std::move(options.screenshot);
  state->core.shot_frames = std::move(options.shot_frames);
  state->system.os = new_os_state();
  state->system.fs = new_fs_state();
  state->objc = new_objc_state();
  state->uikit.scripted_touches = std::move(options.touches);
  state->audio.output.muted = options.mute;
  return state;
}

void publish_runtime_state(std::unique_ptr<RuntimeState> state) {
  published_state.store(state.release(), std::memory_order_release);
}

RuntimeState* published_runtime_state() noexcept { return published_state.load(std::memory_order_acquire); }

RuntimeState& runtime_state() {
  RuntimeState* state = published_state.load(std::memory_order_acquire);
  if (!state) fatal("runtime state used before start-up published it");
  return *state;
}

}  // namespace zuk::run
