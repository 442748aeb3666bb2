/*
 * Compiles a game folder's generated C into a library, copies its images into guest memory and
 * prepares calls into the translated code. A test builds the library, loads the guest space, binds
 * the exports, calls init_with_harness_callbacks, and then makes a fresh call_state for a call.
 * The callbacks are plain functions without a context argument, so they reach the library's trap
 * through one file-level pointer. That pointer belongs to the library initialised last, so two
 * libraries can't be in use side by side.
 */
#include "support/game_library.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "common/hex_parse.h"
#include "common/json_writer.h"
#include "game_library_flags.h"
#include "ipa.h"
#include "platform/files.h"
#include "platform/process.h"

namespace zuk::test {

std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  // An unopened or empty file has no characters to insert; that sets failbit on text, and str()
  // then still gives an empty string.
  text << in.rdbuf();
  return text.str();
}

Status run_program(const std::filesystem::path& program, std::vector<std::string> args,
                   const std::filesystem::path& folder) {
  // Built before args is moved into the call, because both error messages need it.
  std::string line = program.string();
  for (const auto& arg : args) line += " " + arg;
  auto result = platform::run_child({program, std::move(args), folder, false});
  if (!result) return Error{line + ": " + result.error().message};
  // A child ended by a signal counts as failed whatever its exit code holds.
  if (result->exit.signalled || result->exit.code != 0) {
    return Error{fmt::format("{}: exit {}\n{}{}", line, result->exit.code, result->out, result->err)};
  }
  return {};
}

Status compile_game_library(const std::filesystem::path& folder, const std::filesystem::path& cc,
                            const std::filesystem::path& runtime_dir) {
  std::vector<std::filesystem::path> sources;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder / "recomp", error)) {
    if (entry.path().extension() == ".c") sources.push_back(entry.path());
  }
  // A folder that can't be opened yields an end iterator, so the loop above runs zero times and
  // the error is seen only here.
  if (error) return Error{fmt::format("{}: {}", (folder / "recomp").string(), error.message())};
  // Directory order is unspecified; sorting fixes the object numbers and the link order. The
  // runtime is added afterwards and so comes last: with three generated files it becomes 3.o.
  std::sort(sources.begin(), sources.end());
  sources.push_back(runtime_dir / "rc_runtime.c");
  if (auto s = platform::create_folders(folder / "obj"); !s) return s;
  // Compiled and linked as setup does it.
  std::vector<std::string> link = GAME_LINK_FLAGS;
  link.insert(link.end(), {"-o", (folder / "rc_game.dll").string()});
  for (size_t i = 0; i < sources.size(); ++i) {
    std::string object = (folder / "obj" / fmt::format("{}.o", i)).string();
    std::vector<std::string> args = GAME_COMPILE_FLAGS;
    args.insert(args.end(), {"-I", runtime_dir.string(), "-c", sources[i].string(), "-o", object});
    if (auto s = run_program(cc, std::move(args)); !s) return s;
    link.push_back(object);
  }
  return run_program(cc, link);
}

Result<GuestSpace> load_guest_space(const std::filesystem::path& folder) {
  auto list = parse_json(read_text_file(folder / "recomp" / "images.json"));
  if (!list || !list->is_array()) return Error{"recomp/images.json is no list"};
  auto memory = platform::reserve_guest_space();
  if (!memory) return memory.error();
  GuestSpace space{*memory, {}};
  for (const Json& element : *list) {
    std::optional<uint32_t> base;
    // A base that isn't a string leaves this empty; the image is then loaded without a chosen base
    // and kept as the game below.
    if (element["base"].is_string()) base = parse_hex_u32(element["base"].get<std::string>());
    std::filesystem::path path = folder / element["path"].get<std::string>();
    auto image = load_image(path, base);
    if (!image) return with_context(path.string(), image.error());
    for (const ImageSegment& seg : image->segments) {
      // A segment without file bytes, such as page zero, has nothing to copy and skips the range
      // check too.
      if (seg.filesize == 0) continue;
      // Summed in 64 bits because a 32-bit sum can wrap: 0xFFFFF000 + 0x2000 would come out as
      // 0x1000 and pass.
      if (uint64_t(seg.fileoff) + seg.filesize > image->data.size() ||
          uint64_t(seg.vmaddr) + seg.filesize > platform::GUEST_SPACE_SIZE) {
        return Error{fmt::format("{}: a segment at {:#x} leaves its file or guest memory", path.string(), seg.vmaddr)};
      }
      std::memcpy(space.base + seg.vmaddr, image->data.data() + seg.fileoff, seg.filesize);
    }
    // Moved only after its segments are copied, as the loop above reads image->data. If several
    // entries have no base, the last one is kept.
    if (!base) space.game = std::move(*image);
  }
  return space;
}

Result<GameLibraryExports> bind_exports(const platform::SharedLibrary& library) {
  GameLibraryExports exports;
  std::string missing;
  // Looks up every export even after a failure but remembers just the first missing name. The null
  // pointers it gives don't reach the caller, since any missing name turns the result into an
  // error.
  auto symbol = [&](const char* name) -> void* {
    auto address = library.symbol(name);
    if (!address && missing.empty()) missing = name;
    return address ? *address : nullptr;
  };
  exports.cpu_size = reinterpret_cast<uint32_t (*)()>(symbol("rc_cpu_size"));
  exports.dll_init = reinterpret_cast<uint32_t (*)(const DllInitRecord*)>(symbol("rc_dll_init"));
  exports.cov_ptr = reinterpret_cast<uint8_t* (*)()>(symbol("rc_cov_ptr"));
  exports.lookup = reinterpret_cast<RcFn (*)(uint32_t)>(symbol("rc_lookup"));
  exports.trap = reinterpret_cast<void (*)(Cpu*, uint32_t, uint32_t)>(symbol("rc_trap"));
  if (!missing.empty()) return Error{"rc_game.dll exports no " + missing};
  return exports;
}

namespace {

// Null until init_with_harness_callbacks sets it; the callbacks below call it without a check.
void (*library_trap)(Cpu*, uint32_t, uint32_t) = nullptr;

// Returning to the harness ends the run; any other uncompiled code stops it.
void on_call_address(Cpu* c, uint32_t addr) {
  // Bit 0 is masked off because it may carry the Thumb state: 0xF0000000 and 0xF0000001 both end
  // the run.
  if ((addr & ~1u) == RETURN_ADDRESS) return;
  library_trap(c, addr, RC_STOP_UNTRANSLATED);
}

void on_lookup_miss(Cpu* c, uint32_t addr) { library_trap(c, addr, RC_STOP_UNTRANSLATED); }

uint32_t on_trap(Cpu*, uint32_t) { return 0; }

}  // namespace

uint32_t init_with_harness_callbacks(const GameLibraryExports& exports) {
  // Set before dll_init receives the callbacks, so they never run with a null trap.
  library_trap = exports.trap;
  DllInitRecord record{sizeof(DllInitRecord), on_lookup_miss, on_call_address, on_trap};
  return exports.dll_init(&record);
}

Cpu call_state(const GuestSpace& space, std::span<const uint32_t> args) {
  Cpu cpu{};
  cpu.mem_base = reinterpret_cast<uintptr_t>(space.base);
  cpu.budget = RC_BUDGET_FULL;
  // r13 is the stack pointer and r14 the link register, so a function that returns normally goes
  // to RETURN_ADDRESS, which on_call_address recognises.
  cpu.r[13] = STACK_TOP;
  cpu.r[14] = RETURN_ADDRESS;
  // Arguments after the fourth are dropped without an error; nothing is put on the guest stack.
  for (size_t k = 0; k < args.size() && k < 4; ++k) cpu.r[k] = args[k];
  return cpu;
}

}  // namespace zuk::test
