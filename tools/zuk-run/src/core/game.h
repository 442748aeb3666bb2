#pragma once

// The compiled game library and its callbacks, the functions that get an
// on_trap call, and the published runtime state.
//
// The library calls the three callbacks on the game thread only, in the
// middle of guest code; they reach the state through runtime_state(). A
// callback that cannot go on records a stop in the record and returns.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "core/cpu.h"
#include "platform/memory.h"

namespace zuk::run {

struct RuntimeState;
struct RunOptions;
struct GuestMemory;

inline constexpr std::string_view GAME_LIBRARY_NAME = "rc_game.dll";

using RcLookup = RcFn (*)(uint32_t address);
using RcTrap = void (*)(Cpu* cpu, uint32_t address, uint32_t kind);

struct GameLibrary {
  RcLookup rc_lookup = nullptr;
  RcTrap rc_trap = nullptr;
  // One byte per 2 guest bytes below COVERAGE_LIMIT; owned by the library.
  uint8_t* coverage = nullptr;
  platform::SharedLibrary handle;
};

// Loads the library at `path`, checks it was made for this runtime and
// hands it the callbacks. The error is the text start-up prints.
Result<GameLibrary> bind_game_library(const std::filesystem::path& path);

// Binds the build folder's rc_game.dll, publishes it and says so.
Status load_game_library(const std::filesystem::path& build);

// The first record stays; a later one is dropped and its library unloaded.
void publish_game_library(GameLibrary library);

// The bound library; stops the program with "game code not loaded" before.
const GameLibrary& game_library();

// The callbacks the library calls when compiled code cannot go on alone.
void on_lookup_miss(Cpu* cpu, uint32_t address) noexcept;
void on_call_address(Cpu* cpu, uint32_t address) noexcept;
// 1: a hook took the call over and the guest function must not run.
uint32_t on_trap(Cpu* cpu, uint32_t address) noexcept;

// ---- Hooked and traced functions ----

// Entry addresses that hooks act at, each hook module's list in turn; each
// gets an on_trap call.
std::span<const uint32_t> hooked_functions();

// The ZUK_TRACE_FN list: comma-separated hex addresses, each with any
// leading "0x"; pieces that don't read are skipped.
std::set<uint32_t> parse_traced_functions(std::string_view text);

// Asks for on_trap at every address of both lists that has a coverage byte.
void flag_trap_entries(uint8_t* coverage, const std::set<uint32_t>& traced);

void replace_traced_functions(std::set<uint32_t> traced);
// Addresses already traced stay.
void add_traced_functions(std::span<const uint32_t> addresses);
bool is_traced_function(uint32_t address);

// ---- The runtime state ----

struct CoreState;

// The core's part of a fresh state: guest memory and the frame options.
CoreState new_core_state(const GuestMemory& memory, const RunOptions& options);

// A fresh state over the guest memory: every part as its subsystem makes
// it, with the options it takes.
std::unique_ptr<RuntimeState> new_runtime_state(const GuestMemory& memory, RunOptions options);

// From here on every part of the runtime reaches the state through
// runtime_state(); it is never replaced or freed.
void publish_runtime_state(std::unique_ptr<RuntimeState> state);
RuntimeState& runtime_state();
// Null before publication; safe in a signal handler.
RuntimeState* published_runtime_state() noexcept;

// The guest's C string at the address: the bytes up to the first NUL, at
// most 4096 of them, the address wrapping at 4 GiB; invalid UTF-8 is
// replaced. Never fails.
std::string read_guest_cstring(const RuntimeState& state, uint32_t address);

// The guest's text at the address, for texts handed over whole (string
// objects made from C strings, %s): the bytes up to the first NUL, at most
// GUEST_TEXT_LIMIT of them, ending at the top of guest memory rather than
// wrapping; invalid UTF-8 is replaced. Never fails.
inline constexpr uint64_t GUEST_TEXT_LIMIT = uint64_t(64) << 20;
std::string read_guest_text(const RuntimeState& state, uint32_t address);

}  // namespace zuk::run
