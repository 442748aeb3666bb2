/*
 * Runs guest code for host callers, taking it from the installed test code or else from the bound
 * library. A call either borrows the running record, with the scratch registers put back
 * afterwards, or starts on a fresh one whose stop is turned into an error text. Both end in
 * GameCode::run, which reports missing code as a stop in the record, not as a return value.
 */
#include "core/game_calls.h"

#include <fmt/format.h>

#include "core/game.h"
#include "core/runtime_state.h"

namespace zuk::run {

namespace {

// The registers a host call into guest code gives back as they were.
struct SavedRegisters {
  // These are the registers an ARM callee may overwrite; it must itself preserve r4 to r11 and sp.
  uint32_t r0_r3[4];
  uint32_t r12;
  uint32_t lr;

  explicit SavedRegisters(const Cpu& cpu)
      : r0_r3{cpu.r[0], cpu.r[1], cpu.r[2], cpu.r[3]}, r12(cpu.r[12]), lr(cpu.r[14]) {}

  void restore(Cpu& cpu) const {
    for (int i = 0; i < 4; ++i) cpu.r[i] = r0_r3[i];
    cpu.r[12] = r12;
    cpu.r[14] = lr;
  }
};

class LibraryCode final : public GameCode {
 public:
  bool has_code(uint32_t address) const override { return game_library().rc_lookup(address) != nullptr; }

  void run(Cpu& cpu, uint32_t address) const override {
    // The library is fetched at each call, so the static object below can exist before one is
    // bound.
    const GameLibrary& library = game_library();
    if (RcFn fn = library.rc_lookup(address)) {
      fn(&cpu);
    } else {
      library.rc_trap(&cpu, address, STOP_UNTRANSLATED);
    }
  }
};

const LibraryCode library_code;
// Only the game thread runs guest code; a test installs its code there too.
const GameCode* installed_code = nullptr;

}  // namespace

const GameCode& game_code() { return installed_code ? *installed_code : library_code; }

void install_game_code(const GameCode* code) { installed_code = code; }

void enter_guest(Cpu& cpu, uint32_t address) { game_code().run(cpu, address); }

Cpu fresh_cpu(const GuestMemory& memory, uint32_t address, std::array<uint32_t, 4> args) {
  Cpu cpu{};
  for (int i = 0; i < 4; ++i) cpu.r[i] = args[size_t(i)];
  // Every fresh record starts at the same stack top, so two in use at once would overwrite each
  // other's frames.
  cpu.r[13] = MAIN_STACK_TOP;
  cpu.r[15] = address;
  cpu.mem_base = uint64_t(reinterpret_cast<uintptr_t>(memory.base));
  cpu.budget = FRESH_BUDGET;
  return cpu;
}

// Arguments past the fourth are ignored: the caller must put them on the guest stack and move sp
// itself, as poll_action_context does. With fewer than four, the remaining registers keep their
// current values.
uint32_t call_guest_function(Cpu& cpu, uint32_t address, std::span<const uint32_t> args) {
  SavedRegisters saved(cpu);
  for (size_t i = 0; i < args.size() && i < 4; ++i) cpu.r[i] = args[i];
  enter_guest(cpu, address);
  // Read before the restore, which overwrites r0.
  uint32_t result = cpu.r[0];
  saved.restore(cpu);
  return result;
}

Result<uint32_t> run_guest_function(const RuntimeState& state, uint32_t address, std::array<uint32_t, 4> args) {
  // Held in one reference so that the check and the run ask the same source.
  const GameCode& code = game_code();
  if (!code.has_code(address)) return Error{fmt::format("{:#x} is not translated", address)};
  Cpu cpu = fresh_cpu(state.core.memory, address, args);
  code.run(cpu, address);
  const uint32_t at = cpu.stop_address;
  switch (cpu.stop_kind) {
    case STOP_NONE:
      return cpu.r[0];
    case STOP_UNTRANSLATED: {
      // Any address inside a data slot names that import; a slot past the name table gets the
      // plain message below.
      if (at >= OS_DATA_BASE && at < OS_DATA_END) {
        uint32_t slot = (at - OS_DATA_BASE) / OS_DATA_SLOT_SIZE;
        if (slot < state.core.os_data_names.size()) {
          return Error{fmt::format("called imported data {}", state.core.os_data_names[slot])};
        }
      }
      return Error{fmt::format("reached untranslated code at {:#x}", at)};
    }
    case STOP_NO_HOST_VERSION: {
      // Only the runtime's own stubs stop this way, but the name table is
      // checked anyway.
      uint32_t index = (at - OS_FUNCTION_STUB_BASE) / 4;
      // The index wraps when the address is below the stub base, so the base comparison must stay
      // in this condition.
      if (at >= OS_FUNCTION_STUB_BASE && index < state.core.os_function_names.size()) {
        return Error{fmt::format("OS function {} has no native version yet", state.core.os_function_names[index])};
      }
      break;
    }
    default:
      break;
  }
  // Reached by the other stop kinds and by a stub address without a name.
  return Error{fmt::format("halted ({}) at {:#x}", cpu.stop_kind, at)};
}

}  // namespace zuk::run
