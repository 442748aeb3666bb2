#pragma once

// The core of the runtime: the compiled game library and its coverage map,
// guest memory and the images in it, the runtime-wide state, and host calls
// into guest code.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "audio/audio.h"
#include "common/json_writer.h"
#include "common/result.h"
#include "system/fs.h"
#include "gfx/gfx.h"
#include "core/guest_map.h"
#include "macho.h"
#include "objc/objc.h"
#include "core/options.h"
#include "system/os.h"
#include "platform/memory.h"
#include "textures/textures.h"
#include "system/threads.h"
#include "uikit/uikit.h"

// The header quiets warnings meant for generated C; keep them on here.
#pragma GCC diagnostic push
#include "rc_cpu.h"
#pragma GCC diagnostic pop

// The record is shared with compiled code: its layout is fixed.
static_assert(sizeof(Cpu) == 360);
static_assert(offsetof(Cpu, r) == 0);
static_assert(offsetof(Cpu, n) == 64);
static_assert(offsetof(Cpu, z) == 68);
static_assert(offsetof(Cpu, c) == 72);
static_assert(offsetof(Cpu, v) == 76);
static_assert(offsetof(Cpu, mem_base) == 80);
static_assert(offsetof(Cpu, budget) == 88);
static_assert(offsetof(Cpu, stop_kind) == 92);
static_assert(offsetof(Cpu, stop_address) == 96);
static_assert(offsetof(Cpu, ext) == 100);
static_assert(offsetof(Cpu, fpscr) == 356);
static_assert(sizeof(DllInitRecord) == 32);
static_assert(offsetof(DllInitRecord, on_lookup_miss) == 8);
static_assert(offsetof(DllInitRecord, on_call_address) == 16);
static_assert(offsetof(DllInitRecord, on_trap) == 24);

namespace zuk::run {

inline constexpr uint32_t CPU_SIZE = 360;
inline constexpr uint32_t FRESH_BUDGET = 0x7FFFFFFF;

// Why guest code stopped; any other value is a halt code of the support code.
inline constexpr uint32_t STOP_NONE = 0;
inline constexpr uint32_t STOP_UNTRANSLATED = 2;
inline constexpr uint32_t STOP_NO_HOST_VERSION = 3;
inline constexpr uint32_t STOP_EXIT = 9;

// ---- The compiled game library ----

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

// Entry addresses that hooks act at; each gets an on_trap call.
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

// ---- Guest memory ----

// The whole guest address space: guest address a lies at base + a.
struct GuestMemory {
  uint8_t* base = nullptr;

  uint8_t* host(uint32_t address) const { return base + address; }
  uint32_t read_u32(uint32_t address) const;
  void write_u32(uint32_t address, uint32_t value) const;
  uint8_t read_u8(uint32_t address) const { return base[address]; }
  // Fails when the bytes would pass the end of guest memory.
  Status write_bytes(uint32_t address, std::span<const uint8_t> bytes) const;
};

inline constexpr std::string_view NO_GUEST_MEMORY = "could not allocate 4 GiB of guest memory";

// Zero-filled, never released; an access past its end faults.
Result<GuestMemory> reserve_guest_memory();

// ---- Images ----

// One element of recomp/images.json.
struct ImageEntry {
  std::filesystem::path path;
  std::optional<uint32_t> base;
};

struct LoadedImage {
  // The path's last component; empty when it has none.
  std::string name;
  MachoImage image;
};

// The path joined to the build folder and the base, if the element has a
// usable one. Fails when "path" is not a text.
Result<ImageEntry> read_image_entry(const Json& element, const std::filesystem::path& build);

// Copies every segment's file bytes to its vmaddr; tails stay as they are.
// Fails, copying nothing, when a segment leaves its file or guest memory.
Status copy_image(const MachoImage& image, const GuestMemory& memory);

// Loads and copies one image. The error names the image path.
Result<LoadedImage> load_image_entry(const ImageEntry& entry, const GuestMemory& memory);

inline constexpr std::string_view GUEST_PROGRAM = "hollowmere";

// argv = {program name, 0} and an empty environment, above the main stack.
void write_argument_block(const GuestMemory& memory);

// ---- Runtime-wide state ----

// Where an import stub leads: an OS function or a library export.
struct StubTarget {
  uint32_t value = 0;
  bool is_os_function = false;
};

// The calls of one OS-function name.
struct OsCallRecord {
  uint64_t count = 0;
  // How many names were recorded before this one.
  uint32_t order = 0;
  // lr of the first call.
  uint32_t first_caller = 0;
  // Whether a family served the first call.
  bool served = false;
};

struct UntranslatedCall {
  // How many addresses were counted before this one.
  uint32_t order = 0;
  uint64_t count = 0;
};

// The runtime core's own part.
struct CoreState {
  GuestMemory memory;
  // Index = stub index.
  std::vector<std::string> os_function_names;
  std::unordered_map<std::string, uint32_t> os_function_index;
  // Index = OS data slot.
  std::vector<std::string> os_data_names;
  std::unordered_map<std::string, uint32_t> os_data_index;
  std::unordered_map<uint32_t, StubTarget> stub_redirects;
  std::unordered_map<uint32_t, uint32_t> support_redirects;
  std::unordered_map<std::string, OsCallRecord> os_calls;
  // Keyed by the address with bit 0 cleared.
  std::unordered_map<uint32_t, UntranslatedCall> untranslated_calls;
  uint32_t constant_string_class = 0;
  bool strict = false;
  std::optional<uint64_t> frame_limit;
  std::optional<std::string> screenshot;
  std::vector<uint64_t> shot_frames;
};

// The system library services' part.
struct SystemState {
  GuestHeap heap;
  OsState os;
  FsState fs;
  ThreadState threads;
  std::vector<AtexitEntry> atexit_list;
  // Head of the chain of unwinding function contexts; 0 when empty.
  uint32_t sjlj_head = 0;
};

// One part per subsystem; built once, never freed.
struct RuntimeState {
  CoreState core;
  SystemState system;
  ObjcState objc;
  UikitState uikit;
  GfxState gfx;
  TextureState textures;
  AudioState audio;
};

// The guest's C string at the address: the bytes up to the first NUL, at
// most 4096 of them, the address wrapping at 4 GiB; invalid UTF-8 is
// replaced. Never fails.
std::string read_guest_cstring(const RuntimeState& state, uint32_t address);

// A fresh state over the guest memory with the option fields filled.
std::unique_ptr<RuntimeState> new_runtime_state(const GuestMemory& memory, RunOptions options);

// From here on every part of the runtime reaches the state through
// runtime_state(); it is never replaced or freed.
void publish_runtime_state(std::unique_ptr<RuntimeState> state);
RuntimeState& runtime_state();
// Null before publication; safe in a signal handler.
RuntimeState* published_runtime_state() noexcept;

// ---- Host calls into guest code ----

// A record as guest code starts in it: the arguments in r0-r3, sp at the top
// of the main stack, r15 the address, everything else zero.
Cpu fresh_cpu(const GuestMemory& memory, uint32_t address, std::array<uint32_t, 4> args);

// Runs the compiled function at the address on the record as it is, or
// hands the record to rc_trap when there is none.
void enter_guest(Cpu& cpu, uint32_t address);

// Runs the guest function on the running record with up to four arguments
// and gives r0; r0-r3, r12 and lr are as they were afterwards, and a stop
// stays in the record.
uint32_t call_guest_function(Cpu& cpu, uint32_t address, std::span<const uint32_t> args);

// Runs the guest function on a fresh record; a stop becomes its message.
Result<uint32_t> run_guest_function(const RuntimeState& state, uint32_t address, std::array<uint32_t, 4> args);

struct GuestComparator {
  Cpu& cpu;
  uint32_t compare = 0;
  uint32_t base = 0;
  uint32_t size = 0;
};

// A stable sort of element indexes: i before j when the guest compare
// function gives a negative r0 for the elements at i and j. Safe whatever
// the guest function answers; once the record holds a stop, the function is
// not called again and the list is left as some order of its indexes.
void sort_with_guest_comparator(std::vector<uint32_t>& indexes, const GuestComparator& comparator);

// ---- OS functions ----

// An OS-function family: serves `name` (the imported symbol less its first
// underscore) on the calling record and tells whether it did.
using OsFamily = bool (*)(RuntimeState& state, Cpu& cpu, std::string_view name);

// The families in the order they are asked; the first that serves a name
// wins, so a name two families know always goes to the earlier one.
std::span<const OsFamily> os_function_families();

// The most recent OS call, for the watchdog and the crash report, which read
// them from other threads: (lr << 32) | index, all bits set before the first.
inline constexpr uint64_t NO_OS_CALL = UINT64_MAX;
extern std::atomic<uint64_t> last_os_call;
// Its r0, r1 and r2; r0 is stored last, with release order.
extern std::atomic<uint32_t> last_os_call_r0;
extern std::atomic<uint32_t> last_os_call_r1;
extern std::atomic<uint32_t> last_os_call_r2;
extern std::atomic<uint64_t> os_call_count;

// The OS-function index of the name, appended when new; indexes never change.
uint32_t intern_os_function(RuntimeState& state, std::string_view name);

inline uint32_t os_function_stub(uint32_t index) { return OS_FUNCTION_STUB_BASE + 4 * index; }

// A stub row's address and name; nothing when the address does not read.
std::optional<std::pair<uint32_t, std::string>> read_stub_row(const ImageImport& row);

// Serves OS function `index` on the record; a name no family serves is
// reported once and answers 0 in r0 and r1, or stops the guest under
// --strict. The index must be below the number of names.
void call_os_function(RuntimeState& state, Cpu& cpu, uint32_t index);

// ---- Import binding ----

struct ImportCounts {
  uint64_t exports = 0;
  uint64_t os_functions = 0;
  uint64_t classes = 0;
  uint64_t data = 0;
};

// Whether import binding keeps the stripped name an OS function even when an
// image exports or contains it.
bool is_compiler_support_routine(std::string_view stripped);

// Whether a data slot bound to the stripped name points at an OS function.
bool is_host_function_name(std::string_view stripped);

// Fills the redirect maps and OS name tables and writes every bound data
// slot of the images (in images.json order, the game first).
ImportCounts bind_image_imports(std::span<const MachoImage* const> images, RuntimeState& state);

// "linked: ..." for the counts, without a line end.
std::string linked_line(const ImportCounts& counts, const RuntimeState& state);

// Binds every image's imports and prints the linked line.
void bind_imports(const std::vector<LoadedImage>& images, RuntimeState& state);

// ---- The callbacks' hooks ----

// r0 of the last entry into the game's render entry at guest 0; in-between
// frames and the render diff run that entry again with it.
extern std::atomic<uint32_t> frame_entry_r0;
// The game's current action as poll_action_context last read it.
extern std::atomic<uint32_t> current_action_id;
extern std::atomic<uint32_t> current_action_aux;
extern std::atomic<uint8_t> current_action_flag;

struct HookAnswer {
  bool taken = false;
  uint32_t value = 0;
};

// Game routines the runtime replaces outright.
HookAnswer fixed_game_hooks(RuntimeState& state, Cpu& cpu, uint32_t address);

// At the game's per-frame function: asks the game which action it offers.
void poll_action_context(RuntimeState& state, Cpu& cpu, uint32_t address, uint64_t frame);

// The number of frames presented so far; 0 without a window.
uint64_t current_frame(const RuntimeState& state);

// ---- Running the game ----

// One ZUK_FNTEST item: a function and its arguments.
struct FntestItem {
  uint32_t address = 0;
  std::vector<uint32_t> args;
};

std::vector<FntestItem> parse_fntest(std::string_view text);

// Runs every image's static initialisers, libraries first and the game last,
// and prints a line per image that has any; gives the lines of those that
// stopped.
std::vector<std::string> run_static_initialisers(const RuntimeState& state, const std::vector<LoadedImage>& images);

// Calls each item's compiled function on a fresh record and prints its
// registers afterwards; items without compiled code are skipped.
void run_fntest(const RuntimeState& state, std::string_view text);

// Runs the game image's _main; gives the main message.
std::string run_main(const RuntimeState& state, const MachoImage& game);

// The reports printed when the game has finished.
void print_exit_reports(RuntimeState& state, const std::vector<std::string>& initialiser_failures,
                        const std::string& main_message);

}  // namespace zuk::run
