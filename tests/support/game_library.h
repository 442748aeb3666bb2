#pragma once

// Builds and runs the compiled game library the way setup and the runtime do:
// the generated C of a game folder compiled into rc_game.dll, the images of
// recomp/images.json placed in guest memory, and translated functions called
// through rc_lookup from a fresh Cpu.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "macho.h"
#include "platform/memory.h"
#include "rc_cpu.h"

namespace zuk::test {

// The whole file, or an empty text when it can't be read.
std::string read_text_file(const std::filesystem::path& path);

// Runs a program with an argument vector; the error holds its command line and output.
Status run_program(const std::filesystem::path& program, std::vector<std::string> args,
                   const std::filesystem::path& folder = {});

// Compiles each recomp/*.c of the game folder on its own at -O2, as setup
// does, with rc_runtime.c of `runtime_dir`, and links folder/rc_game.dll.
Status compile_game_library(const std::filesystem::path& folder, const std::filesystem::path& cc,
                            const std::filesystem::path& runtime_dir);

struct GuestSpace {
  uint8_t* base = nullptr;
  MachoImage game;
};

// Loads every image of recomp/images.json at its base, as the runtime does.
Result<GuestSpace> load_guest_space(const std::filesystem::path& folder);

// The five exports of rc_game.dll.
struct GameLibraryExports {
  uint32_t (*cpu_size)() = nullptr;
  uint32_t (*dll_init)(const DllInitRecord*) = nullptr;
  uint8_t* (*cov_ptr)() = nullptr;
  RcFn (*lookup)(uint32_t) = nullptr;
  void (*trap)(Cpu*, uint32_t, uint32_t) = nullptr;
};

// The error names the first export that is missing.
Result<GameLibraryExports> bind_exports(const platform::SharedLibrary& library);

// Calls rc_dll_init with callbacks under which a return to RETURN_ADDRESS ends
// a run and any other uncompiled code stops it; gives rc_dll_init's result.
uint32_t init_with_harness_callbacks(const GameLibraryExports& exports);

// Where translated code returns to: no image has code there.
inline constexpr uint32_t RETURN_ADDRESS = 0xF0000000;
inline constexpr uint32_t STACK_TOP = 0xF07FFF00;

// A Cpu ready to call a function: full budget, the harness stack and return
// address, up to four arguments in r0-r3.
Cpu call_state(const GuestSpace& space, std::span<const uint32_t> args);

}  // namespace zuk::test
